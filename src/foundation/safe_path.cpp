#include "foundation/safe_path.h"

#include <vector>

#include "foundation/code_page.h"
#include "foundation/common.h"

namespace cvc::foundation {

namespace {

// Control characters (C0, DEL and the C1 block, which the undefined
// Windows-1252 bytes map to) have no place in a file name: each becomes "_".
std::string CleanPart(const std::string& part) {
    std::string out;
    out.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
        auto c = static_cast<unsigned char>(part[i]);
        if (c < 0x20 || c == 0x7F) {
            out += '_';
        } else if (c == 0xC2 && i + 1 < part.size() && static_cast<unsigned char>(part[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(part[i + 1]) <= 0x9F) {
            out += '_';
            ++i;
        } else {
            out += part[i];
        }
    }
    // A drive letter such as "C:" at the start of a part.
    if (out.size() >= 2 && out[1] == ':' && std::isalpha(static_cast<unsigned char>(out[0]))) out.erase(0, 2);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (out == "." || out == "..") return std::string();
    // A part longer than the file system takes stays whole: writing it fails
    // with the system's reason rather than landing under another name.
    return out;
}

std::vector<std::string> Parts(std::string_view entryName, bool utf8, bool slashOnly) {
    std::string text = utf8 && IsValidUtf8(entryName) ? std::string(entryName) : Cp1252ToUtf8(entryName);
    std::vector<std::string> parts;
    std::string current;
    auto flush = [&] {
        std::string p = CleanPart(current);
        if (!p.empty()) parts.push_back(p);
        current.clear();
    };
    for (char c : text) {
        if (c == '/' || (c == '\\' && !slashOnly)) flush();
        else current += c;
    }
    flush();
    return parts;
}

// Most names need no change at all: printable ASCII, "/" between parts
// that are neither empty, "." nor "..", none ending in a blank.
// Those are taken as they stand, without building the parts.
bool AlreadyPlain(std::string_view name) {
    std::size_t partStart = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/') {
            std::string_view part = name.substr(partStart, i - partStart);
            if (part.empty() || part == "." || part == ".." || part.back() == ' ')
                return false;
            partStart = i + 1;
            continue;
        }
        auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c >= 0x7F || c == '\\' || c == ':') return false;
    }
    return true;
}

}  // namespace

std::string SafeRelativeName(std::string_view entryName, bool keepFolders, bool utf8, bool slashOnly) {
    if (AlreadyPlain(entryName)) {
        if (keepFolders) return std::string(entryName);
        return std::string(entryName.substr(entryName.rfind('/') + 1));
    }
    auto parts = Parts(entryName, utf8, slashOnly);
    if (parts.empty()) return std::string();
    if (!keepFolders) return parts.back();
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

std::filesystem::path SafeEntryPath(const std::filesystem::path& folder, std::string_view entryName, bool keepFolders,
                                    bool utf8, const std::string& fallback, bool slashOnly) {
    std::string rel = SafeRelativeName(entryName, keepFolders, utf8, slashOnly);
    if (rel.empty()) rel = fallback.empty() ? "entry-" + GetRandomHex() + ".raw" : SafeRelativeName(fallback, false, true);
    if (rel.empty()) rel = "entry-" + GetRandomHex() + ".raw";
    return folder / std::filesystem::path(rel);
}

bool IsInside(const std::filesystem::path& folder, const std::filesystem::path& path) {
    auto base = folder.lexically_normal();
    auto p = path.lexically_normal();
    auto rel = p.lexically_relative(base);
    if (rel.empty()) return false;
    auto first = *rel.begin();
    return first != ".." && first != "." && !rel.is_absolute();
}

}  // namespace cvc::foundation

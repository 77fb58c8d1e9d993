#include "scanner/skf_rename.h"

#include <string>

#include "foundation/binary_file.h"
#include "foundation/common.h"
#include "foundation/replacing_file.h"
#include "foundation/texts.h"
#include "scanner/scan_kinds.h"
#include "scanner/skf_writer.h"

namespace cvc::scanner {
namespace {

constexpr std::size_t kNameField = 32;
constexpr std::uint8_t kOwnNameType = 199;
constexpr std::int64_t kVersionOffset = 5;
constexpr std::int64_t kCountOffset = 110;

struct SplitName {
    std::string_view head;
    std::string_view tail;
};

SplitName Split(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

std::int32_t I32At(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + i])) << (8 * i);
    return static_cast<std::int32_t>(v);
}

foundation::Message Refused(const char* key, const std::filesystem::path& path) {
    foundation::Message m;
    m.key = key;
    m.path = path.string();
    m.icon = foundation::Icon::Warning;
    return m;
}

}  // namespace

std::uint8_t TypeOfName(std::string_view name) {
    const std::string tail = foundation::UpperBytes(std::string(Split(name).tail));
    if (tail.empty()) return kOwnNameType;
    for (int code = 0; code < 256; ++code) {
        const std::string_view extension = ExtensionOfType(static_cast<std::uint8_t>(code));
        if (code == kOwnNameType || extension == ".---") continue;
        if (foundation::UpperBytes(std::string(extension.substr(1))) == tail) return static_cast<std::uint8_t>(code);
    }
    return kOwnNameType;
}

std::optional<foundation::Message> RenameSKFEntry(const std::filesystem::path& skfPath, std::string_view newName,
                                                  std::string_view oldName, std::int64_t size, std::int64_t offset) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(skfPath, ec)) return Refused("ERR201", skfPath);
    auto opened = foundation::BinaryFile::Open(skfPath, foundation::BinaryFile::Mode::Read);
    if (!opened) return Refused("ERR201", skfPath);
    auto read = opened->ReadRange(0, opened->Size());
    opened->Close();
    if (!read) return Refused("ERR201", skfPath);
    std::string bytes = std::move(read.value());
    if (bytes.size() < static_cast<std::size_t>(kSkfHeaderBytes) || bytes.compare(0, kSkfMagic.size(), kSkfMagic) != 0 ||
        static_cast<std::uint8_t>(bytes[kVersionOffset]) > 1)
        return Refused("ERR306", skfPath);
    if (bytes[kVersionOffset] == 0) return std::nullopt;
    // Blanks alone would leave an entry with no name, as a PAK rename would.
    if (newName.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos) {
        foundation::Message m = Refused("REN950", skfPath);
        m.detail = foundation::GetLanguageText("REN951");
        return m;
    }

    const std::uint8_t newType = TypeOfName(newName);
    const SplitName fresh = Split(newName);
    std::string stored(newType != kOwnNameType || fresh.tail.empty() ? fresh.head : newName);
    stored = stored.substr(0, kNameField);
    stored.resize(kNameField, ' ');

    const std::uint8_t oldType = TypeOfName(oldName);
    const std::string oldStored(oldType == kOwnNameType ? oldName : Split(oldName).head);

    // The count bounds the search, and so does the file.
    const std::int64_t entryBytes = SkfEntryBytes(1);
    const std::int64_t count = I32At(bytes, kCountOffset);
    const std::int64_t fits = (static_cast<std::int64_t>(bytes.size()) - kSkfHeaderBytes) / entryBytes;
    bool changed = false;
    for (std::int64_t i = 0; i < count && i < fits; ++i) {
        const auto at = static_cast<std::size_t>(kSkfHeaderBytes + i * entryBytes);
        const auto type = static_cast<std::uint8_t>(bytes[at + kNameField]);
        const std::int64_t storedOffset = I32At(bytes, at + kNameField + 1);
        const std::int64_t storedSize = I32At(bytes, at + kNameField + 5);
        const std::string name = TrimBlanks(foundation::CutAtNul(std::string_view(bytes).substr(at, kNameField)));
        if (type != oldType || storedOffset != offset + 1 || storedSize != size || name != oldStored) continue;
        bytes.replace(at, kNameField, stored);
        bytes[at + kNameField] = static_cast<char>(newType);
        changed = true;
    }
    if (!changed) return std::nullopt;
    if (auto written = foundation::ReplaceFileContents(skfPath, bytes); !written) {
        foundation::Message m;
        m.key = "ERR001";
        m.detail = "\r\n\r\n" + written.error().detail;
        m.path = skfPath.string();
        return m;
    }
    return std::nullopt;
}

}  // namespace cvc::scanner

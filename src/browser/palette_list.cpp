/*
 * Fills a list of palette sources whose positions count from 1. The collection takes the first
 * positions, one for each palette it declares up to the limit, and user palettes with a valid
 * header are appended, so the collection's count decides where they begin. Only file heads are
 * read here, not the palettes themselves.
 */
#include "browser/palette_list.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "foundation/binary_file.h"
#include "foundation/common.h"
#include "foundation/data_dirs.h"
#include "pictures/palette_files.h"

namespace cvc::browser {

namespace fs = std::filesystem;

std::string PaletteList::At(std::size_t position) const {
    return position >= 1 && position <= files.size() ? files[position - 1] : std::string();
}

namespace {

std::string HeadOf(const fs::path& path, std::size_t n) {
    auto file = foundation::BinaryFile::Open(path, foundation::BinaryFile::Mode::Read);
    if (!file) return {};
    std::string bytes(n, '\0');
    // Cut to the bytes really read, so that a caller can tell a short file by the size.
    bytes.resize(file->ReadAt(0, bytes.data(), n));
    return bytes;
}

bool IsKpalName(const std::string& name) {
    return name.size() > 5 && foundation::UpperBytes(name.substr(name.size() - 5)) == ".KPAL";
}

}  // namespace

PaletteList FillPaletteList() {
    PaletteList list;
    if (auto common = foundation::FindDataFile(pictures::kCommonPaletteFile)) {
        std::string head = HeadOf(*common, pictures::kGKPFHeaderBytes);
        if (head.size() == pictures::kGKPFHeaderBytes) {
            auto h = pictures::ParseGKPFHeader(head);
            // A count of 3 stores the same file name three times, and the user palettes then start
            // at position 4.
            if (h.Magic == pictures::kGKPFMagic && h.Version == pictures::kGKPFVersion && h.Count >= 1)
                list.files.assign(std::min<std::size_t>(static_cast<std::size_t>(h.Count), kMaxPalettes),
                                  pictures::kCommonPaletteFile);
        }
    }
    // User palettes: the user's folder first, a name found there hides the
    // shipped file of the same name.
    std::set<std::string> seen;
    for (const fs::path& folder : {foundation::UserDataDir(), foundation::ShippedDataDir()}) {
        std::error_code ec;
        std::vector<fs::path> found;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec) && IsKpalName(it->path().filename().string())) found.push_back(it->path());
        // Directory order is unspecified; sorting keeps the positions the same from run to run
        // while the files stay the same.
        std::sort(found.begin(), found.end());
        for (const fs::path& path : found) {
            if (list.Count() >= kMaxPalettes) return list;
            std::string name = path.filename().string();
            // The name is taken before the header is read, so a user file with a bad header still
            // hides the shipped one. Case is ignored.
            if (!seen.insert(foundation::UpperBytes(name)).second) continue;
            auto h = pictures::ParseKPALHeader(HeadOf(path, pictures::kKPALHeaderBytes));
            if (h.Magic == pictures::kKPALMagic && h.Version == pictures::kKPALVersion) list.files.push_back(name);
        }
    }
    return list;
}

}  // namespace cvc::browser

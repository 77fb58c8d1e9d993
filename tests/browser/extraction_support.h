#pragma once
// What the extraction tests share: entry bytes, the files a run left, the
// same entries in a PAK and a ZIP archive, and the settings a run leaves.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/extraction.h"
#include "drivers/zip_archive.h"
#include "foundation/settings_store.h"
#include "foundation/texts.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"
#include "testkit/pak_fixture.h"
#include "testkit/zip_fixture.h"

namespace cvc::extractiontest {

// The names the extraction tests use, for a `using namespace` of this one.
using namespace browser;
using foundation::BinaryFile;
using foundation::GetLanguageText;
using foundation::NullProgress;
using testkit::OpenPakFixture;
using testkit::ReadFileBytes;
using testkit::RecordingProgress;
using testkit::RecordingPrompter;
using testkit::TempFolder;
namespace fs = std::filesystem;

inline std::string Bytes(std::size_t n, char seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7);
    return s;
}

// Every regular file below `root`, relative, with "/" between levels.
inline std::vector<std::string> FilesBelow(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

// The same entries in a PAK archive (copied out by range) and in a ZIP
// archive (expanded by the library), both open.
struct PakAndZip {
    OpenArchive pak;
    cvc::drivers::OpenOutcome zip;
    PakAndZip(const fs::path& dir, const std::vector<cvc::testkit::PakItem>& items)
        : pak(OpenPakFixture(dir / "a.pak", items)), zip(OpenZip(dir / "a.zip", items)) {}
    static cvc::drivers::OpenOutcome OpenZip(const fs::path& path, const std::vector<cvc::testkit::PakItem>& items) {
        std::vector<cvc::testkit::ZipItem> zipItems;
        for (const auto& item : items) zipItems.emplace_back(item.name, item.bytes);
        cvc::testkit::WriteZip(path, zipItems);
        NullProgress quiet;
        return cvc::drivers::OpenZIP({path, &quiet, nullptr});
    }
};

inline std::vector<SelectionRow> AllRows(const OpenArchive& a) {
    std::vector<SelectionRow> rows;
    for (std::size_t i = 0; i < a.entries.size(); ++i) rows.push_back({i, true});
    return rows;
}

inline std::string LastExtract() {
    return cvc::foundation::ReadUserKey(cvc::foundation::SettingsPath("\\Paths"), "LastExtract", "<none>");
}

}  // namespace cvc::extractiontest

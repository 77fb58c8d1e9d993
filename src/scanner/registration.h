#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "foundation/archive_entry.h"
#include "scanner/detectors/detectors.h"
#include "scanner/scan_kinds.h"

namespace cvc::scanner {

// One registered file: where it lies in the source and what the entry list
// shows of it. Names are Windows-1252 bytes like every entry name.
//
// A scan that finds a file every few dozen bytes registers hundreds of
// thousands, each allocation for them costing more than the check that found
// it: a finding holds no text of its own. Its views are of texts kept for the
// life of the program (the scan's stem, the kind's extension, icon key and
// FIL... text as they were when it was found, also after the language
// changes), and its name is put together when asked for.
struct Finding {
    ScanKind kind = ScanKind::Bik;
    std::uint8_t typeCode = 0;
    std::int64_t offset = 0;  // 0-based
    std::int64_t size = 0;
    std::int64_t number = 0;  // the kind's counter: 1 for the first of its kind
    std::string_view stem;       // the scan's NameStem
    std::string_view extension;  // with its dot
    std::string_view iconKey;
    std::string_view description;  // the kind's FIL... text

    // The name without its extension (what an SKF entry stores): the stem
    // and the counter as FindingDigits writes it.
    std::string StemDigits() const;
    void AppendStemDigits(std::string& out) const;
    std::string Name() const;  // StemDigits() + extension
};

// The prefix of every name: the source's file name, "." turned into "_",
// ending in "_" (Game.dat gives Game_dat_).
std::string NameStem(const std::filesystem::path& source);

// The counter as at least four digits: 0001, 0123, 9999, 10000.
std::string FindingDigits(std::int64_t counter);

// The entry of the archive that the findings become.
foundation::ArchiveEntry EntryOf(const Finding& finding);

// Numbers and names findings in the order they are accepted: one counter per
// kind (AVI and WAVE apart, one for every MPEG layer), the total of sizes.
class Registry {
public:
    explicit Registry(std::string stem);
    // `statusLine` gets the status box line of the finding in place of what
    // it held (a scan reuses one string for them all).
    Finding Register(const Detection& detection, std::string& statusLine);
    std::int64_t Count() const { return count_; }
    std::int64_t TotalBytes() const { return totalBytes_; }
    const std::string& Stem() const { return stem_; }

private:
    std::string stem_;
    std::string_view lastingStem_;
    std::string bytesWord_;
    std::map<std::string, std::string_view, std::less<>> descriptions_;
    std::array<std::int64_t, kKindCount> counters_{};
    std::int64_t count_ = 0;
    std::int64_t totalBytes_ = 0;
};

}  // namespace cvc::scanner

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
struct Finding {
    ScanKind kind = ScanKind::Bik;
    std::uint8_t typeCode = 0;
    std::int64_t offset = 0;  // 0-based
    std::int64_t size = 0;
    std::int64_t number = 0;  // the kind's counter: 1 for the first of its kind
    std::string stemDigits;   // the name without its extension (what an SKF entry stores)
    std::string name;         // stemDigits + extension
    // Shared by every finding of a kind, and kept for the life of the
    // program: a scan that finds a file every few dozen bytes registers
    // hundreds of thousands, each allocation of them costing more than the
    // check that found it.
    std::string_view iconKey;
    std::string_view description;  // the kind's FIL... text
    std::string statusLine;   // the status box line of the finding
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
    Finding Register(const Detection& detection);
    std::int64_t Count() const { return count_; }
    std::int64_t TotalBytes() const { return totalBytes_; }
    const std::string& Stem() const { return stem_; }

private:
    std::string stem_;
    std::string bytesWord_;
    std::map<std::string, std::string_view, std::less<>> descriptions_;
    std::array<std::int64_t, kKindCount> counters_{};
    std::int64_t count_ = 0;
    std::int64_t totalBytes_ = 0;
};

}  // namespace cvc::scanner

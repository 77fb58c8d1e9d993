#pragma once
#include <array>
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The findings of a scan in the order found. A scan that finds a file every
// few dozen bytes keeps hundreds of thousands, and each new page of memory
// costs more than the check that found a file: a finding is kept in 32 bytes,
// its texts once per list, in blocks that stay where they are as it grows.
// Findings are handed out by value.
class FindingList {
    struct Texts {
        std::string_view stem, extension, iconKey, description;
    };
    struct Kept {
        std::int64_t offset;
        std::int64_t size;
        std::int64_t number;
        ScanKind kind;
        std::uint8_t typeCode;
        std::uint32_t texts;  // index in texts_
    };
    static_assert(sizeof(Kept) == 32);
    static constexpr std::size_t kBlockShift = 10;
    static constexpr std::size_t kBlockLength = std::size_t{1} << kBlockShift;

public:
    class Iterator {
    public:
        using value_type = Finding;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::input_iterator_tag;
        Iterator() = default;
        Iterator(const FindingList* list, std::size_t index) : list_(list), index_(index) {}
        Finding operator*() const { return (*list_)[index_]; }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }

    private:
        const FindingList* list_ = nullptr;
        std::size_t index_ = 0;
    };

    FindingList() = default;
    // What a list was moved from is empty, as a container's is.
    FindingList(FindingList&& other) noexcept { *this = std::move(other); }
    FindingList& operator=(FindingList&& other) noexcept {
        blocks_ = std::move(other.blocks_);
        texts_ = std::move(other.texts_);
        lastTexts_ = std::exchange(other.lastTexts_, 0);
        last_ = std::exchange(other.last_, nullptr);
        block_ = std::exchange(other.block_, nullptr);
        size_ = std::exchange(other.size_, 0);
        other.blocks_.clear();
        other.texts_.clear();
        return *this;
    }

    void push_back(const Finding& finding);
    Finding operator[](std::size_t index) const;
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size_}; }

private:
    static bool SameTexts(const Texts& texts, const Finding& finding);
    static bool SameViews(const Texts& texts, const Finding& finding);
    void PushAnew(const Finding& finding);
    std::uint32_t FindTexts(const Finding& finding);

    std::vector<std::unique_ptr<Kept[]>> blocks_;
    std::vector<Texts> texts_;
    std::size_t lastTexts_ = 0;
    const Texts* last_ = nullptr;  // texts_[lastTexts_], when there is one
    Kept* block_ = nullptr;        // the last block
    std::size_t size_ = 0;
};

// The prefix of every name: the source's file name, "." turned into "_",
// ending in "_" (Game.dat gives Game_dat_). A name that Windows-1252 cannot
// hold is spelt as foundation::ReadableCp1252Name spells it (Ωμέγα.img
// gives Omega_img_).
std::string NameStem(const std::filesystem::path& source);

// The counter as at least four digits: 0001, 0123, 9999, 10000.
std::string FindingDigits(std::int64_t counter);

// The entry of the archive that the findings become.
foundation::ArchiveEntry EntryOf(const Finding& finding);

// The numbers of a finding's status line: decimal two digits at a time,
// hexadecimal eight at once, since a scan that finds a file every few dozen
// bytes writes hundreds of thousands of lines. DecimalLength/HexLength give
// the length that "%lld"/"%08llX" would write; the Put functions write
// exactly `length` characters at `out`.
namespace digits {
int DecimalLength(std::int64_t value);
int HexLength(std::uint64_t value);  // 8 at least
// Zeros before the digits up to `length` (after the sign when negative).
void PutDecimal(char* out, std::int64_t value, int length);
void PutHex(char* out, std::uint64_t value, int length);
}  // namespace digits

// Numbers and names findings in the order they are accepted: one counter per
// kind (AVI and WAVE apart, one for every MPEG layer), the total of sizes.
class Registry {
public:
    explicit Registry(std::string stem);
    // The texts of a detection are lasting ones (its kind's, its subtype's).
    // The finding returned stays until the next one is registered.
    const Finding& Register(const Detection& detection);
    // The status box line of the last finding registered. Its prefix and
    // words stay in place from one finding to the next; mostly only the
    // numbers are written.
    const std::string& StatusLine() const { return line_; }
    std::int64_t Count() const { return count_; }
    std::int64_t TotalBytes() const { return totalBytes_; }
    const std::string& Stem() const { return stem_; }

private:
    bool WriteNumbers(std::string_view prefix, std::int64_t number, std::int64_t offset, std::int64_t size);
    void WriteStatusLine(std::string_view prefix, std::int64_t number, std::int64_t offset, std::int64_t size);

    // The description of the last key seen for a kind: findings mostly come
    // in runs of one kind, and MPEG layers are one kind.
    struct KindTexts {
        std::string_view key;
        std::string_view description;
        std::string_view iconKey;
    };
    void LookUp(KindTexts& texts, std::string_view key);
    const Finding& RegisterAnew(const Detection& detection);
    const Finding& Found(const Detection& detection, std::int64_t number, const KindTexts& texts);
    std::string stem_;
    std::string_view lastingStem_;
    std::string bytesWord_;
    std::map<std::string, std::string_view, std::less<>> descriptions_;
    std::array<KindTexts, kKindCount> kindTexts_{};
    std::array<std::int64_t, kKindCount> counters_{};
    // The line and what is known of its parts.
    std::string line_;
    std::string_view linePrefix_;  // a lasting text equal to the line's first prefixLength_ characters
    std::size_t prefixLength_ = 0;
    std::int64_t lineNumber_ = INT64_MAX;  // none follows it
    std::size_t numberEnd_ = 0;
    std::int64_t lineSize_ = 0;
    int sizeLength_ = 0;
    std::int64_t sizeFrom_ = 0;  // the sizes written in sizeLength_ digits, when the rest fits in place
    std::int64_t sizeTo_ = 0;
    Finding found_;
    std::int64_t count_ = 0;
    std::int64_t totalBytes_ = 0;
};

}  // namespace cvc::scanner

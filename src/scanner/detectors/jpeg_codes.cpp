#include "scanner/detectors/jpeg_codes.h"

#include <algorithm>

namespace cvc::scanner {
namespace {

// The first bytes of a scan are enough: a program's bytes break a code
// within a few blocks, and filler shows in its first blocks.
constexpr std::size_t kCheckedBytes = 256;
constexpr int kCheckedBlocks = 48;
constexpr int kFillerBlocks = 4;
constexpr std::size_t kFillerBytes = 64;

// A Huffman table as decoders hold it: for each code length, the range of
// its codes and where their values start.
struct HuffmanTable {
    std::array<int, 17> minCode{};
    std::array<int, 17> maxCode{};
    std::array<int, 17> firstValue{};
    std::array<std::uint8_t, 256> values{};
};

// The table whose class and identifier byte lies at `at`, as the walk
// checked it: 16 counts of at most 256 codes in all, then their values.
bool LoadTable(SourceReader& src, std::int64_t at, HuffmanTable& t) {
    std::uint8_t counts[17];
    if (!src.Within(at, 17)) return false;
    src.Read(at, counts, sizeof counts);
    int total = 0;
    for (int l = 1; l <= 16; ++l) total += counts[l];
    if (total == 0 || total > 256 || !src.Within(at + 17, total)) return false;
    src.Read(at + 17, t.values.data(), static_cast<std::size_t>(total));
    int code = 0;
    int value = 0;
    for (int l = 1; l <= 16; ++l) {
        t.minCode[l] = code;
        t.firstValue[l] = value;
        code += counts[l];
        value += counts[l];
        t.maxCode[l] = counts[l] ? code - 1 : -1;
        code <<= 1;
    }
    return true;
}

// The bits of entropy-coded data: stuffed zero bytes after FF are skipped,
// and a marker (FF then any other byte) ends the data.
class CodedBits {
public:
    CodedBits(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    // The next bit; -1 where the data ends.
    int Next() {
        if (left_ == 0) {
            if (at_ >= size_) return -1;
            const std::uint8_t b = bytes_[at_];
            if (b == 0xFF) {
                if (at_ + 1 >= size_ || bytes_[at_ + 1] != 0x00) {
                    // A lone FF at the end of what was read may still be stuffed.
                    marker_ = at_ + 1 < size_;
                    size_ = at_;
                    return -1;
                }
                current_ = b;
                at_ += 2;
            } else {
                current_ = b;
                at_ += 1;
            }
            left_ = 8;
        }
        --left_;
        ++read_;
        return (current_ >> left_) & 1;
    }
    // Bits read so far.
    std::int64_t BitsRead() const { return read_; }
    // Whether the data ended at a marker (rather than where the bytes read end).
    bool AtMarker() const { return marker_; }
    // Past the byte that holds the last bit read.
    std::size_t Consumed() const { return at_; }

private:
    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::uint8_t current_ = 0;
    int left_ = 0;
    std::int64_t read_ = 0;
    bool marker_ = false;
};

enum class Read { Ok, End, Broken };

// One value of table `t`; End where the data ends inside a code.
Read Decode(CodedBits& bits, const HuffmanTable& t, int& value) {
    int code = 0;
    for (int l = 1; l <= 16; ++l) {
        const int bit = bits.Next();
        if (bit < 0) return Read::End;
        code = (code << 1) | bit;
        if (code <= t.maxCode[l]) {
            value = t.values[static_cast<std::size_t>(t.firstValue[l] + code - t.minCode[l])];
            return Read::Ok;
        }
    }
    return Read::Broken;
}

Read Skip(CodedBits& bits, int count) {
    for (int i = 0; i < count; ++i)
        if (bits.Next() < 0) return Read::End;
    return Read::Ok;
}

// One block: its DC code with its extra bits, then (when `ac`) its AC codes
// up to the end-of-block code or the 64th coefficient. `full` tells whether
// it ran to the 64th.
Read DecodeBlock(CodedBits& bits, const HuffmanTable& dc, const HuffmanTable* ac, int maxCategory, bool& full) {
    int symbol = 0;
    if (Read r = Decode(bits, dc, symbol); r != Read::Ok) return r;
    if (symbol > maxCategory + 1) return Read::Broken;
    if (Read r = Skip(bits, symbol); r != Read::Ok) return r;
    full = false;
    if (!ac) return Read::Ok;
    for (int k = 1; k < 64;) {
        if (Read r = Decode(bits, *ac, symbol); r != Read::Ok) return r;
        const int run = symbol >> 4;
        const int size = symbol & 15;
        if (size == 0) {
            if (run != 15) return Read::Ok;
            k += 16;
            if (k > 64) return Read::Broken;
            continue;
        }
        if (size > maxCategory) return Read::Broken;
        k += run;
        if (k > 63) return Read::Broken;
        if (Read r = Skip(bits, size); r != Read::Ok) return r;
        ++k;
    }
    full = true;
    return Read::Ok;
}

}  // namespace

JpegCodesCheck CheckJpegCodes(SourceReader& src, std::int64_t data, const JpegFrame& frame,
                              const std::uint8_t* scanHeader, const JpegHuffmanSlots& slots) {
    JpegCodesCheck result;
    if (frame.arithmetic || frame.process == JpegProcess::Lossless) return result;
    const int count = scanHeader[4];
    const std::uint8_t* tail = scanHeader + 5 + 2 * count;
    const bool withAc = frame.process == JpegProcess::Sequential;
    // A progressive picture's refinement and AC scans code no DC values.
    if (!withAc && (tail[0] != 0 || (tail[2] >> 4) != 0)) return result;

    struct Component {
        int dc = 0;
        int ac = 0;
        int blocks = 1;
        int seen = 0;
        int full = 0;
    };
    std::array<Component, 4> components;
    std::array<HuffmanTable, 8> tables;
    std::array<bool, 8> loaded{};
    for (int i = 0; i < count; ++i) {
        Component& c = components[static_cast<std::size_t>(i)];
        const std::uint8_t id = scanHeader[5 + 2 * i];
        const std::uint8_t selectors = scanHeader[6 + 2 * i];
        c.dc = selectors >> 4;
        c.ac = 4 + (selectors & 15);
        const int h = frame.sampling[id] >> 4, v = frame.sampling[id] & 15;
        if (c.dc > 3 || c.ac > 7 || h < 1 || h > 4 || v < 1 || v > 4) return result;
        // One component alone is coded block by block, whatever its sampling.
        if (count > 1) c.blocks = h * v;
        for (const int slot : {c.dc, c.ac}) {
            if (slot >= 4 && !withAc) continue;
            const auto s = static_cast<std::size_t>(slot);
            if (slots[s] < 0) return result;
            if (!loaded[s] && !LoadTable(src, slots[s], tables[s])) return result;
            loaded[s] = true;
        }
    }

    std::uint8_t bytes[kCheckedBytes];
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(kCheckedBytes, src.Length() - data));
    src.Read(data, bytes, size);
    CodedBits bits(bytes, size);
    // The magnitude categories the precision allows: 11 bits of DC
    // difference and 10 of AC coefficient at 8 bits a sample.
    const int maxCategory = frame.precision > 8 ? 14 : 10;
    bool ended = false;
    std::int64_t unitStart = 0;
    for (int blocks = 0; !ended && blocks < kCheckedBlocks;) {
        unitStart = bits.BitsRead();
        for (int i = 0; i < count && !ended; ++i) {
            Component& c = components[static_cast<std::size_t>(i)];
            for (int b = 0; b < c.blocks; ++b) {
                bool full = false;
                const Read r = DecodeBlock(bits, tables[static_cast<std::size_t>(c.dc)],
                                           withAc ? &tables[static_cast<std::size_t>(c.ac)] : nullptr, maxCategory,
                                           full);
                if (r == Read::Broken) {
                    result.brokenAt = data + static_cast<std::int64_t>(bits.Consumed());
                    return result;
                }
                if (r == Read::End) {
                    ended = true;
                    break;
                }
                ++blocks;
                ++c.seen;
                if (full) ++c.full;
            }
        }
    }
    // A coder ends a scan's data, or a restart interval, after a whole unit
    // of blocks and fills the last byte with up to 7 bits.
    if (ended && bits.AtMarker() && bits.BitsRead() - unitStart > 7) {
        result.brokenAt = data + static_cast<std::int64_t>(bits.Consumed());
        return result;
    }
    // Filler repeats one byte; a coder's blocks that all run to their 64th
    // coefficient (noise kept at the highest quality) vary.
    const std::size_t consumed = bits.Consumed();
    if (consumed < kFillerBytes || std::count(bytes, bytes + consumed, bytes[0]) != static_cast<std::ptrdiff_t>(consumed))
        return result;
    for (int i = 0; i < count; ++i) {
        const Component& c = components[static_cast<std::size_t>(i)];
        if (withAc && c.seen >= kFillerBlocks && c.full == c.seen) result.filler = true;
    }
    return result;
}

}  // namespace cvc::scanner

#include "scanner/detectors/jpeg_codes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "scanner/detectors/jpeg_huffman.h"

namespace cvc::scanner {
namespace {

// The first bytes of a scan are enough: a program's bytes break a code
// within a few blocks, and filler shows in its first blocks.
constexpr std::size_t kCheckedBytes = 256;
constexpr int kCheckedBlocks = 48;
constexpr int kFillerBlocks = 4;
constexpr std::size_t kFillerBytes = 64;

// The bytes that UnstuffedBits reads, apart from it: its fields then stay
// in registers while it reads.
struct UnstuffedData {
    std::array<std::uint8_t, kCheckedBytes + 16> bytes;
    std::array<std::uint16_t, kCheckedBytes / 2> stuffed;
};

// The bits of entropy-coded data: stuffed zero bytes after FF are skipped,
// and a marker (FF then any other byte) ends the data.
class CodedBits {
public:
    CodedBits(const std::uint8_t* bytes, std::size_t size, UnstuffedData&) : bytes_(bytes), size_(size) {}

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

// One value of table `t`, bit by bit as the standard's decoder reads it; End
// where the data ends inside a code.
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

// The same bits, with the stuffed zero bytes taken out at once, read by
// whole codes: most codes are found in one look at the next 8 bits.
class UnstuffedBits {
public:
    UnstuffedBits(const std::uint8_t* bytes, std::size_t size, UnstuffedData& d)
        : data_(d.bytes.data()), stuffed_(d.stuffed.data()) {
        for (std::size_t at = 0; at < size;) {
            // Up to the next FF: coded data holds about one in 256 bytes, so
            // 16 bytes are copied at a time, past the FF too (what lies past
            // count_ is written again or cleared below).
#if defined(__SSE2__)
            const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF));
            unsigned mask = 0;
            while (size - at >= 16) {
                const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(data_ + count_), here);
                mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, ff)));
                if (mask) break;
                count_ += 16;
                at += 16;
            }
            if (mask) {
                const auto run = static_cast<std::size_t>(__builtin_ctz(mask));
                count_ += run;
                at += run;
            } else
#endif
            {
                while (at < size && bytes[at] != 0xFF) data_[count_++] = bytes[at++];
                if (at == size) break;
            }
            if (at + 1 >= size || bytes[at + 1] != 0x00) {
                marker_ = at + 1 < size;
                break;
            }
            data_[count_] = 0xFF;
            stuffed_[stuffedCount_++] = static_cast<std::uint16_t>(count_++);
            at += 2;
        }
        // Bits past the data read as zeros.
        std::memset(data_ + count_, 0, kCheckedBytes + 16 - count_);
        total_ = 8 * static_cast<std::int64_t>(count_);
        left_ = total_;
    }

    std::int64_t BitsRead() const { return total_ - left_; }
    bool AtMarker() const { return marker_; }
    // Each stuffed FF before the last byte read took a zero byte after it.
    std::size_t Consumed() const {
        const std::int64_t read = BitsRead();
        if (read == 0) return 0;
        const auto last = static_cast<std::size_t>((read - 1) >> 3);
        std::size_t at = last + 1;
        for (std::size_t i = 0; i < stuffedCount_ && stuffed_[i] <= last; ++i) ++at;
        return at;
    }

    Read Decode(const HuffmanTable& t, int& value) {
        const std::int64_t left = left_;
        Fill();
        if (const std::uint32_t e = t.fast[static_cast<std::size_t>(bits_ >> 56)]) {
            if (FastLength(e) > left) return End();
            Take(FastLength(e));
            value = FastValue(e);
            return Read::Ok;
        }
        // The bits past the data read as zeros: only the first `left` count.
        const int next16 = static_cast<int>(bits_ >> 48);
        for (int l = 9; l <= 16; ++l) {
            if (l > left) return End();
            const int code = next16 >> (16 - l);
            if (code <= t.maxCode[l]) {
                Take(l);
                value = t.values[static_cast<std::size_t>(t.firstValue[l] + code - t.minCode[l])];
                return Read::Ok;
            }
        }
        Take(16);
        return Read::Broken;
    }

    // Steps over the codes and values that the table's groups give for the
    // next bits, when they keep the block within its coefficients (`k`
    // counts them) and within the data: as many codes read one at a time
    // would. Whether an end-of-block code ended them in `ended`.
    bool Group(const HuffmanTable& t, int& k, bool& ended) {
        Fill();
        const std::uint16_t g = t.groups[static_cast<std::size_t>(bits_ >> (64 - kGroupBits))];
        const int used = g & 63;
        const int advance = (g >> kGroupAdvanceShift) & 63;
        // A group that is none steps past the 63rd coefficient.
        if (k + advance > 63 || used > left_) return false;
        Take(used);
        k += advance;
        ended = (g & kGroupEnds) != 0;
        return true;
    }

    // Steps over the DC code and value and the AC codes after it that the
    // table's starts give for the next bits, when they lie within the data;
    // `k` gets the coefficient they lead to, and `ended` whether an
    // end-of-block code ended them.
    bool Start(const std::uint16_t* starts, int& k, bool& ended) {
        Fill();
        const std::uint16_t e = starts[static_cast<std::size_t>(bits_ >> (64 - kGroupBits))];
        const int used = e & 63;
        if (e == 0 || used > left_) return false;
        Take(used);
        k = (e >> kGroupAdvanceShift) & 63;
        ended = (e & kGroupEnds) != 0;
        return true;
    }
    // Steps over the DC code and value bits that the next bits start with,
    // when the table's steps (or, for a table met less often, its fast
    // codes) hold them whole within the data; false leaves them to be read
    // code by code.
    bool DcStep(const HuffmanTable& t) {
        // A fast DC step takes at most 19 bits (8 of code, 11 of value).
        if (t.grouped)
            Fill();
        else
            HoldAtLeast(19);
        const int used = t.grouped ? t.dcSteps[static_cast<std::size_t>(bits_ >> (64 - kStepBits))]
                                   : FastDcStep(t.fast[static_cast<std::size_t>(bits_ >> 56)]);
        if (used == 0 || used > left_) return false;
        Take(used);
        return true;
    }
    // The same for one AC code by the table's steps, when it keeps the
    // block within its coefficients (`k` counts them); whether it ended the
    // block in `ended`.
    bool AcStep(const HuffmanTable& t, int& k, bool& ended) {
        Fill();
        const std::uint16_t e = t.acSteps[static_cast<std::size_t>(bits_ >> (64 - kStepBits))];
        const int used = e & 63;
        const int next = k + ((e >> kStepAdvanceShift) & 31);
        if (used == 0 || used > left_ || next > 64) return false;
        Take(used);
        k = next;
        ended = (e & kStepEnds) != 0;
        return true;
    }

    // Steps over AC codes one after another by the fast entries `fast`
    // while each holds its code and value whole within the data and keeps
    // the block within its coefficients (`k` counts them): true when an
    // end-of-block code ended the block, false at the first code that needs
    // a closer look or once the block is full. The loop most codes of a
    // table met once pass through: its state stays in registers.
    bool FastAcRun(const std::uint32_t* fast, int& k) {
        std::uint64_t bits = bits_;
        int held = held_;
        std::int64_t left = left_;
        std::size_t loaded = loaded_;
        int at = k;
        bool ended = false;
        for (;;) {
            // A step takes at most 18 bits (8 of code, 10 of value).
            if (held < 18) Refill(data_, bits, held, loaded);
            const std::uint32_t e = fast[bits >> 56];
            const int used = static_cast<int>(e & 63);
            const int next = at + static_cast<int>((e >> kStepAdvanceShift) & 31);
            // A zero entry (used 0) reads as past the data too.
            if (static_cast<std::uint64_t>(used - 1) >= static_cast<std::uint64_t>(left) || next > 64) break;
            bits <<= used;
            held -= used;
            left -= used;
            at = next;
            if (e & kStepEnds) {
                ended = true;
                break;
            }
            if (at == 64) break;
        }
        bits_ = bits;
        held_ = held;
        left_ = left;
        loaded_ = loaded;
        k = at;
        return ended;
    }

    Read Skip(int count) {
        if (count > left_) return End();
        Fill();
        Take(count);
        return Read::Ok;
    }

private:
    // Reads the next 8 bytes in whole and takes as many of their bits as
    // then fit: 56 or more are held after it, so that one read lasts
    // several steps (a byte read again gives the same bits).
    static void Refill(const std::uint8_t* data, std::uint64_t& bits, int& held, std::size_t& loaded) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + loaded, sizeof word);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        bits |= word >> held;
        loaded += static_cast<std::size_t>((63 - held) >> 3);
        held |= 56;
    }
    // Keeps at least `n` bits ahead (at most 56): after a block's AC codes
    // fewer than 32 are left about as often as not, fewer than 19 seldom.
    void HoldAtLeast(int n) {
        if (held_ < n) Refill(data_, bits_, held_, loaded_);
    }
    Read End() {
        left_ = 0;
        return Read::End;
    }
    // Keeps at least 32 bits ahead in `bits_`, from its top bit on.
    void Fill() {
        if (held_ >= 32) return;
        std::uint32_t word = 0;
        std::memcpy(&word, data_ + loaded_, sizeof word);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
        bits_ |= static_cast<std::uint64_t>(word) << (32 - held_);
        loaded_ += 4;
        held_ += 32;
    }
    void Take(int n) {
        bits_ <<= n;
        held_ -= n;
        left_ -= n;
    }

    std::uint8_t* data_;
    std::uint16_t* stuffed_;
    std::size_t stuffedCount_ = 0;
    std::size_t count_ = 0;
    std::int64_t total_ = 0;
    // The bits not yet read.
    std::int64_t left_ = 0;
    std::uint64_t bits_ = 0;
    int held_ = 0;
    std::size_t loaded_ = 0;
    bool marker_ = false;
};

Read Decode(UnstuffedBits& bits, const HuffmanTable& t, int& value) { return bits.Decode(t, value); }
Read Skip(UnstuffedBits& bits, int count) { return bits.Skip(count); }

// One block: its DC code with its extra bits, then (when `ac`) its AC codes
// up to the end-of-block code or the 64th coefficient. `full` tells whether
// it ran to the 64th.
template <class Bits>
Read DecodeBlock(Bits& bits, const HuffmanTable& dc, const HuffmanTable* ac, int maxCategory, bool& full) {
    int symbol = 0;
    int k = 1;
    bool stepped = false;
    if constexpr (std::is_same_v<Bits, UnstuffedBits>) {
        if (ac && ac->startsFor != 0 && ac->startsFor == dc.serial) {
            bool ended = false;
            if (bits.Start(ac->starts.data(), k, ended)) {
                full = false;
                if (ended) return Read::Ok;
                stepped = true;
            }
        }
        if (!stepped) stepped = bits.DcStep(dc);
    }
    if (!stepped) {
        if (Read r = Decode(bits, dc, symbol); r != Read::Ok) return r;
        if (symbol > maxCategory + 1) return Read::Broken;
        if (Read r = Skip(bits, symbol); r != Read::Ok) return r;
    }
    full = false;
    if (!ac) return Read::Ok;
    for (; k < 64;) {
        if constexpr (std::is_same_v<Bits, UnstuffedBits>) {
            if (!ac->grouped) {
                // A table met once or a few times: its fast codes, up to the
                // first that needs a closer look.
                if (bits.FastAcRun(ac->fast.data(), k)) return Read::Ok;
                if (k == 64) break;
            } else {
                bool ended = false;
                if (bits.Group(*ac, k, ended) || bits.AcStep(*ac, k, ended)) {
                    if (ended) return Read::Ok;
                    continue;
                }
            }
        }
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

template <class Bits>
JpegCodesCheck CheckCodes(SourceReader& src, std::int64_t data, const JpegFrame& frame,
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
    // Held until the check ends: the thread's cache may give them up meanwhile.
    std::array<std::shared_ptr<HuffmanTable>, 8> tables{};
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
            if (!tables[s] && !(tables[s] = LoadTable(src, slots[s]))) return result;
        }
    }
    // Each AC table starts the blocks of the first DC table it is met with,
    // once both are met often enough to have groups.
    for (int i = 0; i < count && withAc; ++i) {
        const Component& c = components[static_cast<std::size_t>(i)];
        HuffmanTable& ac = *tables[static_cast<std::size_t>(c.ac)];
        const HuffmanTable& dc = *tables[static_cast<std::size_t>(c.dc)];
        if (ac.startsFor == 0 && ac.grouped && dc.grouped) BuildStarts(ac, dc);
    }

    std::uint8_t piece[kCheckedBytes];
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(kCheckedBytes, src.Length() - data));
    const std::uint8_t* bytes = src.View(data, size);
    if (!bytes) {
        src.Read(data, piece, size);
        bytes = piece;
    }
    UnstuffedData unstuffed;
    Bits bits(bytes, size, unstuffed);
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
                const Read r = DecodeBlock(bits, *tables[static_cast<std::size_t>(c.dc)],
                                           withAc ? tables[static_cast<std::size_t>(c.ac)].get() : nullptr, maxCategory,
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
    const auto differs = [&](std::uint8_t b) { return b != bytes[0]; };
    if (consumed < kFillerBytes || std::find_if(bytes + 1, bytes + consumed, differs) != bytes + consumed) return result;
    for (int i = 0; i < count; ++i) {
        const Component& c = components[static_cast<std::size_t>(i)];
        if (withAc && c.seen >= kFillerBlocks && c.full == c.seen) result.filler = true;
    }
    return result;
}

}  // namespace

JpegCodesCheck CheckJpegCodes(SourceReader& src, std::int64_t data, const JpegFrame& frame,
                              const std::uint8_t* scanHeader, const JpegHuffmanSlots& slots) {
    return CheckCodes<UnstuffedBits>(src, data, frame, scanHeader, slots);
}

JpegCodesCheck CheckJpegCodesBitByBit(SourceReader& src, std::int64_t data, const JpegFrame& frame,
                                      const std::uint8_t* scanHeader, const JpegHuffmanSlots& slots) {
    return CheckCodes<CodedBits>(src, data, frame, scanHeader, slots);
}

}  // namespace cvc::scanner

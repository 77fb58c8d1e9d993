// The check values of PNG chunks: computed as zlib computes them, and
// checked before the image data only once a walk gets somewhere the checks
// decide (its image data, its end chunk), with what a walk that checks each
// chunk as it goes would find. Heads whose chunks lead nowhere then check
// nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "scanner/crafted_shapes.h"
#include "scanner/detectors/png_check_value.h"
#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest {
namespace {

using namespace std::string_literals;

const std::string kSignature("\x89PNG\r\n\x1A\n");

TEST(PngChecks, CheckValueIsZlibs) {
    std::mt19937_64 rng(85);
    const std::string bytes = RandomBytes(rng, 4096);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const bool folds = scanner::png_check_detail::HasProducts();
    for (const std::uint32_t before : {0u, 0xFFFFFFFFu, 0x12345678u}) {
        for (std::size_t at : {0, 1, 3, 7}) {
            for (std::size_t n = 0; n <= 600; ++n) {
                const auto zlib = static_cast<std::uint32_t>(crc32(before, data + at, static_cast<uInt>(n)));
                ASSERT_EQ(scanner::PngCheckValue(before, data + at, n), zlib) << "at " << at << ", " << n << " bytes";
                if (folds && n >= 16) {
                    ASSERT_EQ(scanner::PngCheckValueFolded(before, data + at, n), zlib)
                        << "folded, at " << at << ", " << n << " bytes";
                }
            }
        }
        const auto whole = static_cast<std::uint32_t>(crc32(before, data, static_cast<uInt>(bytes.size())));
        EXPECT_EQ(scanner::PngCheckValue(before, data, bytes.size()), whole);
        if (folds) {
            EXPECT_EQ(scanner::PngCheckValueFolded(before, data, bytes.size()), whole);
        }
    }
}

// The values every 64 bytes, by folding where the processor has products,
// are zlib's over the bytes up to there; and undoing the steps over the
// last bytes of a run gives zlib's value of the bytes before them.
TEST(PngChecks, ValuesEvery64AndUndoneStepsAreZlibs) {
    std::mt19937_64 rng(87);
    const std::string bytes = RandomBytes(rng, 1024);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (const std::uint32_t before : {0u, 0xFFFFFFFFu, 0x12345678u}) {
        std::vector<std::uint32_t> values(bytes.size() / 64);
        scanner::PngCheckValuesEvery64(before, data, values.size(), values.data());
        for (std::size_t k = 0; k < values.size(); ++k)
            ASSERT_EQ(values[k], static_cast<std::uint32_t>(crc32(before, data, static_cast<uInt>(64 * (k + 1))))) << k;
        for (std::size_t end = 0; end <= 100; ++end) {
            const auto after = static_cast<std::uint32_t>(crc32(before, data, static_cast<uInt>(end)));
            for (std::size_t n = 0; n <= end; ++n) {
                const auto expected = static_cast<std::uint32_t>(crc32(before, data, static_cast<uInt>(end - n)));
                ASSERT_EQ(scanner::PngCheckValueBefore(after, data + end - n, n), expected) << end << " less " << n;
            }
        }
    }
}

// Taking a check value on over n zero bytes by products gives, for every
// length up to the largest a range may have, what taking it on bit by bit
// of n gives, and both what zlib's combining gives.
TEST(PngChecks, ShiftsByProductsAreShiftsByBits) {
    const scanner::PngCheckShifts& shifts = scanner::PngShifts();
    if (!shifts.HasProducts()) GTEST_SKIP() << "no carry-less products on this processor";
    std::mt19937_64 rng(86);
    std::vector<std::int64_t> lengths = {0, 1, 2, 63, 64, 255, 256, 257, 65535, 65536, (std::int64_t{1} << 32) - 1,
                                         std::int64_t{1} << 32, (std::int64_t{1} << 33) - 1};
    for (int i = 0; i < 2000; ++i) lengths.push_back(static_cast<std::int64_t>(rng() >> (31 + i % 33)));
    for (const std::int64_t n : lengths) {
        for (const std::uint32_t check : {0u, 1u, 0x80000000u, 0xFFFFFFFFu, static_cast<std::uint32_t>(rng())}) {
            const std::uint32_t bits = shifts.ByBits(check, n);
            ASSERT_EQ(shifts.ByProducts(check, n), bits) << check << " over " << n;
            ASSERT_EQ(bits, static_cast<std::uint32_t>(crc32_combine(check, 0, static_cast<z_off_t>(n))))
                << check << " over " << n;
        }
    }
}

std::string Describe(const std::optional<scanner::Detection>& d) {
    if (!d) return "none";
    return std::to_string(d->start) + "+" + std::to_string(d->size) + (d->openEnded ? " open, vouched " : " to ") +
           std::to_string(d->vouched);
}

// The walk that checks each chunk as it reaches it, with no memo.
std::optional<scanner::Detection> CheckingEachChunk(const std::string& bytes, std::int64_t s) {
    using scanner::ScanKind;
    const auto size = static_cast<std::int64_t>(bytes.size());
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto within = [&](std::int64_t at, std::int64_t n) { return at >= 0 && at + n <= size; };
    const auto letter = [](std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const auto chunkEnd = [&](std::int64_t at) -> std::int64_t {
        const std::uint32_t length = scanner::Be32(b + at);
        for (int i = 4; i < 8; ++i)
            if (!letter(b[at + i])) return -1;
        return length > 0x7FFFFFFF ? -1 : at + length + 12;
    };
    const auto holds = [&](std::int64_t at) {
        const std::int64_t end = chunkEnd(at) - 4;
        const auto value = static_cast<std::uint32_t>(crc32(0, b + at + 4, static_cast<uInt>(end - at - 4)));
        return scanner::Be32(b + end) == value;
    };
    if (!within(s, 8) || bytes.compare(static_cast<std::size_t>(s), 8, kSignature) != 0) return std::nullopt;
    const std::int64_t first = s + 8;
    bool image = false;
    std::int64_t held = -1;
    std::int64_t damaged = -1;
    std::int64_t q = first;
    const auto cut = [&](std::int64_t limit) -> std::optional<scanner::Detection> {
        if (!image) return std::nullopt;
        return scanner::CutShort(ScanKind::Png, s, damaged >= 0 ? damaged : q, limit);
    };
    for (;;) {
        if (!within(q, 8)) return cut(size);
        const std::string type = bytes.substr(static_cast<std::size_t>(q + 4), 4);
        const std::int64_t next = chunkEnd(q);
        if (q == first && (next < 0 || (type != "CgBI" && (type != "IHDR" || scanner::Be32(b + q) != 13))))
            return std::nullopt;
        if (next < 0) {
            std::int64_t bad = b[q] > 0x7F ? 0 : 4;
            while (bad < 8 && letter(b[q + bad])) ++bad;
            return cut(bad == 4 ? q : q + bad);  // a length with no letter after it is no head
        }
        image = image || type == "IDAT";
        if (next > size) return cut(next);
        if (q != held && !holds(q)) {
            if (!within(next, 8)) return cut(next);
            const std::int64_t afterEnd = chunkEnd(next);
            if (afterEnd < 0 || afterEnd > size || !holds(next)) return cut(next);
            held = next;
            if (damaged < 0) damaged = q;
        }
        if (type == "IEND") {
            if (damaged < 0) return scanner::Found(ScanKind::Png, s, next - s);
            if (!image) return std::nullopt;
            return scanner::CutShort(ScanKind::Png, s, damaged, next);
        }
        q = next;
    }
}

// Pictures whose chunks before the image data are damaged in place, cut
// (the next chunk holding no check value, or being no chunk), or many, each
// then cut at every few bytes and followed by another picture; and heads
// whose chunks lead to bytes that are no chunk. The walks of every head,
// with and without the memo, find what the walk checking each chunk finds.
TEST(PngChecks, ChecksBeforeTheImageDataFindWhatCheckingEachChunkFinds) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += PngChunk("tEXt", "Key\0value "s + std::to_string(i));
    const std::string header = kSignature + PngChunk("IHDR", std::string(13, '\x02'));
    const std::string image = PngChunk("IDAT", std::string(30, '\x44'));
    const std::string end = PngChunk("IEND", "");
    std::vector<std::string> pictures = {
        header + text + image + end,                     // whole, many chunks before the image data
        header + text + end,                             // no image data
        header + text.substr(0, 60) + image + image + end,
    };
    // A text chunk damaged in place: a byte of its data, then of its check value.
    for (const std::size_t at : {8 + 25 + 10, 8 + 25 + 8 + 18}) {
        for (const std::string& whole : {pictures[0], pictures[1]}) {
            std::string damaged = whole;
            damaged[at] ^= 0x20;
            pictures.push_back(damaged);
        }
    }
    // The header chunk's last data byte, then its check value's, wrong, each
    // after the same picture with its header whole.
    for (const std::size_t at : {8 + 8 + 12, 8 + 8 + 13 + 3}) {
        std::string odd = header + image + end;
        pictures.push_back(odd);
        odd[at] ^= 0x01;
        pictures.push_back(odd);
    }
    // The ninth text chunk damaged in place, and the tenth's check value wrong too.
    std::string twice = pictures[0];
    const std::size_t ninth = 8 + 25 + 8 * text.size() / 12;
    twice[ninth + 9] ^= 0x01;
    twice[ninth + text.size() / 12 + 9] ^= 0x01;
    pictures.push_back(twice);
    // A length that leads into the next chunk's data.
    std::string astray = pictures[0];
    astray[8 + 25 + 3] = 5;
    pictures.push_back(astray);
    std::string all;
    for (const std::string& picture : pictures) {
        for (std::size_t cut = 20; cut <= picture.size(); cut += 23) all += picture.substr(0, cut) + "\x01\x02"s;
        all += picture;
    }
    // Every byte value in each place of a chunk type, before the image data
    // and after it (where the picture is cut at the first byte no type holds).
    for (std::size_t place = 0; place < 4; ++place) {
        for (int value = 0; value < 256; ++value) {
            std::string odd = PngChunk("tEXt", "Key\0odd"s);
            odd[4 + place] = static_cast<char>(value);
            all += header + odd + image + end + header + image + odd + end;
        }
    }
    all += PngDamagedTextHeads(40) + PngDamagedTextHeads(30, true) + PngHeadsIntoOneChain(40, 50) +
           PngHeadsBeforeOneLongChunk(8 << 10, 49) + Png(20);

    for (const bool withMemo : {true, false}) {
        SCOPED_TRACE(withMemo ? "with the memo" : "without the memo");
        DetectSource source(all, withMemo);
        source.reader.EnableCache(64 << 10);
        std::size_t heads = 0;
        for (std::size_t at = all.find(kSignature); at != std::string::npos; at = all.find(kSignature, at + 1), ++heads) {
            const auto s = static_cast<std::int64_t>(at);
            ASSERT_EQ(Describe(scanner::DetectPNG(source.context, s)), Describe(CheckingEachChunk(all, s))) << "head at " << at;
        }
        EXPECT_GT(heads, 300u);
    }
}

// Heads whose empty text chunk, damaged in place, lands on a chunk that
// holds the next head and all after it, itself landing on bytes that are no
// chunk: with no image data before, nothing is found whatever the check
// values, and no check value is computed. A handful of reads for each head,
// and the bytes near the end of the source, where each walk stops a few
// bytes before the last one's stop, read from the file once.
TEST(PngChecks, HeadsLeadingToNoChunkComputeNoCheckValue) {
    // The work the caches spare at their normal size.
    const WalkCaches normal(false);
    constexpr std::size_t kHeads = 4000;
    const std::string source = PngDamagedTextHeads(kHeads);
    DetectSource opened(source);
    opened.reader.EnableCache(64 << 10);
    std::size_t heads = 0;
    for (std::size_t at = source.find(kSignature); at != std::string::npos; at = source.find(kSignature, at + 1), ++heads)
        ASSERT_FALSE(scanner::Detect(scanner::DetectorId::Png, opened.context, static_cast<std::int64_t>(at))) << at;
    EXPECT_EQ(heads, kHeads);
    // Its signature, and the head of each of its chunks.
    EXPECT_LE(opened.reader.Reads(), static_cast<std::int64_t>(6 * kHeads));
    EXPECT_LE(opened.reader.FileBytes(), static_cast<std::int64_t>(4 * source.size()));
    EXPECT_TRUE(opened.memo.pngChecks.values.empty());
}

}  // namespace
}  // namespace cvc::scantest

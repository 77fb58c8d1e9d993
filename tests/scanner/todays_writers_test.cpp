// Files as today's writers write them by default (bitmaps of the larger
// and the OS/2 headers, top-down, with a colour profile; GIFs stating a
// pixel aspect or sorted colours; MP3s of a few frames; voice files of more
// than two channels), each found whole wherever it lies: alone, between
// other files, on disk images on block boundaries or off them, in a stored
// ZIP, and cut short, up to the cut, the file after it whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scanner/cut_records_support.h"
#include "scanner/fixtures/common.h"
#include "scanner/real_writers.h"

namespace cvc::scantest {
namespace {

std::int64_t N(std::size_t v) { return static_cast<std::int64_t>(v); }

// A ZIP whose members are stored, as `zip -0` writes one.
struct ZippedFiles {
    std::string bytes;
    std::vector<std::int64_t> offsets;  // of each member's data
};

ZippedFiles Zipped(const std::vector<WrittenFile>& files) {
    ZippedFiles zip;
    std::vector<const std::string*> members;
    for (const WrittenFile& f : files) members.push_back(&f.bytes);
    zip.bytes = StoredZip(members, zip.offsets);
    return zip;
}

// Each file found whole where it was put, and nothing else.
void ExpectEachWhole(const std::string& source, const std::vector<WrittenFile>& files,
                     const std::vector<std::int64_t>& offsets, const std::string& what) {
    std::vector<Finding> wanted;
    for (std::size_t i = 0; i < files.size(); ++i) wanted.emplace_back(files[i].kind, offsets[i], N(files[i].bytes.size()));
    std::sort(wanted.begin(), wanted.end(), [](const Finding& a, const Finding& b) { return std::get<1>(a) < std::get<1>(b); });
    testkit::TempFolder folder;
    EXPECT_EQ(Scan(folder, source), wanted) << what;
}

TEST(TodaysWriters, EachIsFoundWholeAloneAndBetweenOtherFiles) {
    const std::vector<WrittenFile>& files = TodaysWriterFiles();
    ASSERT_EQ(files.size(), 19u);
    testkit::TempFolder folder;
    const std::string wave = Riff("WAVE", 400);
    const std::string png = Png(60);
    for (const WrittenFile& f : files) {
        SCOPED_TRACE(f.name);
        const auto size = N(f.bytes.size());
        EXPECT_EQ(Scan(folder, f.bytes), (std::vector<Finding>{{f.kind, 0, size}}));
        EXPECT_EQ(Scan(folder, wave + f.bytes + png),
                  (std::vector<Finding>{{K::Wave, 0, N(wave.size())},
                                        {f.kind, N(wave.size()), size},
                                        {K::Png, N(wave.size()) + size, N(png.size())}}));
    }
}

// Disk images of 4 KiB blocks, each file at a block's start and random
// bytes after it to the next block; then each file after a random number
// of random bytes, off the blocks; and a ZIP of them stored.
TEST(TodaysWriters, EachIsFoundWholeOnDiskImagesAndInAStoredZip) {
    const std::vector<WrittenFile>& files = TodaysWriterFiles();
    ASSERT_FALSE(files.empty());
    std::mt19937_64 rng(101);
    std::string aligned;
    std::string unaligned;
    std::vector<std::int64_t> alignedAt;
    std::vector<std::int64_t> unalignedAt;
    for (const WrittenFile& f : files) {
        alignedAt.push_back(N(aligned.size()));
        aligned += f.bytes + RandomBytes(rng, (4096 - f.bytes.size() % 4096) % 4096);
        unaligned += RandomBytes(rng, 1 + rng() % 4095);
        unalignedAt.push_back(N(unaligned.size()));
        unaligned += f.bytes;
    }
    unaligned += RandomBytes(rng, 777);
    ExpectEachWhole(aligned, files, alignedAt, "on 4 KiB blocks");
    ExpectEachWhole(unaligned, files, unalignedAt, "off the blocks");
    const ZippedFiles zip = Zipped(files);
    ExpectEachWhole(zip.bytes, files, zip.offsets, "in a stored ZIP");
}

// Cut in its pixels, frames or samples, each is found from its start to
// the cut (an MP3 up to the bytes of its last frame's head that the cut
// kept; sox's voice file, whose last block's length it states 8 bytes
// short, up to that stated end), and the WAVE and PNG after the cut are
// found whole. A BMP3 whose profile no header field points to is dropped
// when cut before the profile's head, which alone accounts for its size.
TEST(TodaysWriters, EachCutShortIsFoundToTheCutAndTheFilesAfterWhole) {
    testkit::TempFolder folder;
    const std::string wave = Riff("WAVE", 400);
    const std::string png = Png(60);
    for (const WrittenFile& f : TodaysWriterFiles()) {
        const std::size_t size = f.bytes.size();
        const bool unpointed = f.name == "convert BMP3, a colour profile";
        for (const std::size_t cut : {size / 3, size / 2, size - 100, size - 1}) {
            SCOPED_TRACE(testing::Message() << f.name << ", cut at " << cut << " of " << size);
            const std::vector<Finding> found = Scan(folder, f.bytes.substr(0, cut) + wave + png);
            const bool dropped = unpointed && cut < size - 132 + 40;
            ASSERT_EQ(found.size(), dropped ? 2u : 3u);
            if (!dropped) {
                EXPECT_EQ(std::get<0>(found[0]), f.kind);
                EXPECT_EQ(std::get<1>(found[0]), 0);
                EXPECT_LE(std::get<2>(found[0]), N(cut));
                EXPECT_GE(std::get<2>(found[0]), N(cut) - (f.kind == K::Voc ? 8 : 3));
            }
            EXPECT_EQ(found[found.size() - 2], Finding(K::Wave, N(cut), N(wave.size())));
            EXPECT_EQ(found.back(), Finding(K::Png, N(cut + wave.size()), N(png.size())));
        }
    }
}

}  // namespace
}  // namespace cvc::scantest

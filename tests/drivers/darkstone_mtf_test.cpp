/*
 * Checks the MTF decoder on hand-made streams, then whole archives: opening, extraction and
 * refusal. Mtf writes the directory and payloads, and Block puts a 12-byte head before a
 * compressed stream. An entry's size is what extraction must produce, not what is stored, so
 * damage inside a stream surfaces at extraction while the archive itself still opens.
 */
#include <gtest/gtest.h>

#include "browser/extraction.h"
#include "drivers/darkstone_mtf.h"
#include "open_descriptors.h"
#include "open_fixture.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

using namespace cvc::drivers;
using cvc::foundation::BinaryFile;
using cvc::testkit::ByteWriter;
using cvc::testkit::ReadFileBytes;
using cvc::testkit::RecordingProgress;
using cvc::testkit::TempFolder;

namespace {

std::string Hex(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

struct MtfItem {
    std::string name;
    std::int32_t size;     // what extraction produces
    std::string payload;   // stored bytes, or block head and stream
};

ByteWriter Mtf(const std::vector<MtfItem>& items) {
    // A first pass finds where the data begins: 4 bytes of count, then 12 bytes plus the name for
    // each item. The second pass advances the same variable by the stored payload size, not by the
    // extracted size.
    std::int32_t at = 4;
    for (const auto& it : items) at += 12 + static_cast<std::int32_t>(it.name.size());
    ByteWriter w;
    w.I32(static_cast<std::int32_t>(items.size()));
    for (const auto& it : items) {
        w.I32(static_cast<std::int32_t>(it.name.size())).Text(it.name).I32(at).I32(it.size);
        at += static_cast<std::int32_t>(it.payload.size());
    }
    for (const auto& it : items) w.Text(it.payload);
    return w;
}

std::string Block(int second, const std::string& stream) { return Hex({second, 0xBE}) + std::string(10, '\x77') + stream; }

OpenOutcome OpenBytes(const TempFolder& dir, const ByteWriter& w) { return OpenFixture("OpenMTF", dir, w, "a.mtf"); }

}  // namespace

TEST(Mtf, DecoderTable) {
    struct Case {
        const char* what;
        std::string stream;
        std::int64_t length;
        std::string expected;  // empty: a corrupt entry
    };
    // A flag byte leads each group, read from the lowest bit: 1 is a literal, 0 a two-byte copy.
    // In the first case 0x03 gives the literals a and b, then a copy from distance 2 that reads
    // bytes it has just written. The wanted length ends decoding, even with flags left over.
    const std::vector<Case> cases = {
        {"two literals then an overlapping copy", Hex({0x03, 0x61, 0x62, 0x02, 0x04}), 6, "ababab"},
        {"distance 0 writes zeros", Hex({0x00, 0x00, 0x00}), 3, std::string(3, '\0')},
        {"a copy longer than the room left stops at the size", Hex({0x01, 0x41, 0x01, 0x04}), 3, "AAA"},
        {"ends inside a group", Hex({0xFF, 0x41, 0x42}), 2, "AB"},
        {"distance beyond what was written", Hex({0x00, 0x05, 0x00}), 3, ""},
        {"stream ends early", Hex({0x01, 0x41}), 5, ""},
        {"size no stream could expand to", Hex({0x01, 0x41}), 1000000000, ""},
    };
    for (const auto& c : cases) {
        auto got = MtfDecompress(c.stream, c.length);
        if (c.expected.empty()) {
            EXPECT_FALSE(got.ok()) << c.what;
        } else {
            ASSERT_TRUE(got.ok()) << c.what << ": " << got.error().detail;
            EXPECT_EQ(*got, c.expected) << c.what;
        }
    }
}

TEST(Mtf, OpensWithTreeAndExtractsBlocksAndStoredEntries) {
    TempFolder dir;
    std::string big;  // a long run: a literal, then copies of distance 1
    big += '\x01';
    big += 'z';
    // The flag byte 0x01 covers one literal and seven copies; the next group holds the eighth.
    // Together the copies must supply 499 bytes, so each has to run to more than 62 on average.
    for (int i = 0; i < 7; ++i) big += Hex({0x01, 0xFC});
    big += Hex({0x00, 0x01, 0xFC});
    ByteWriter w = Mtf({{"sound\\a.wav", 6, Block(0xAE, Hex({0x03, 0x61, 0x62, 0x02, 0x04}))},
                        {std::string("sound\\b.wav\0junk", 16), 6, Block(0xAF, Hex({0x03, 0x61, 0x62, 0x02, 0x04}))},
                        {"readme.txt", 4, "ABcd"},
                        {"sound\\run.bin", 500, Block(0xAE, big)}});
    auto out = OpenBytes(dir, w);
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "MTF");
    EXPECT_EQ(a.rootIconKey, "darkstone");
    EXPECT_NE(a.source, nullptr);
    ASSERT_EQ(a.entries.size(), 4u);
    EXPECT_EQ(a.entries[0].Name, "readme.txt");
    EXPECT_EQ(a.entries[2].Name, "sound\\b.wav");
    ASSERT_EQ(a.folders.size(), 1u);
    EXPECT_EQ(FolderKey(a, 0), "sound");
    EXPECT_EQ(a.folders[0].Tag, 1u);

    // In the order of the opened entries, not of writing: readme.txt was written third but comes
    // first. The name of the second WAV ends at its embedded zero byte.
    const std::vector<std::string> expected = {"ABcd", "ababab", "ababab", std::string(500, 'z')};
    // A one-byte buffer puts a read boundary at every position, so block heads and copies must
    // work across chunks.
    for (std::size_t bufferLen : {std::size_t{1}, std::size_t{4096}}) {
        for (std::size_t i = 0; i < a.entries.size(); ++i) {
            auto target = dir / ("out" + std::to_string(i));
            auto file = BinaryFile::Open(target, BinaryFile::Mode::Create);
            ASSERT_TRUE(file.ok());
            RecordingProgress progress;
            auto s = MTF_Extract(*a.ArchiveFile, *file, a.entries[i].Offset, a.entries[i].Size, &progress, bufferLen);
            ASSERT_TRUE(s.ok()) << a.entries[i].Name << ": " << s.error().detail;
            // The output is closed before it is read back, so that all written bytes are in the
            // file.
            file->Close();
            EXPECT_EQ(ReadFileBytes(target), expected[i]) << a.entries[i].Name << " buffer " << bufferLen;
            // The stored entry and the compressed ones report different phases, which shows the
            // path taken.
            EXPECT_EQ(progress.phases, i == 0 ? "E-" : "D-");
        }
    }
}

TEST(Mtf, CorruptBlockIsReportedAndReplacesNothing) {
    TempFolder dir;
    ByteWriter w = Mtf({{"bad.wav", 3, Block(0xAE, Hex({0x00, 0x05, 0x00}))}, {"short.wav", 9, Block(0xAE, Hex({0x01, 0x41}))}});
    auto out = OpenBytes(dir, w);
    ASSERT_TRUE(out.ok());
    // A folder of its own keeps the archive out of the file count below. A count of 1 means the
    // failed extraction left no temporary file beside the old one.
    std::filesystem::create_directories(dir / "x");
    for (std::size_t i = 0; i < out.archive().entries.size(); ++i) {
        cvc::testkit::WriteFileBytes(dir / "x/o", "old");
        auto s = cvc::browser::ExtractEntryToPath(out.archive(), i, dir / "x/o");
        EXPECT_FALSE(s.ok()) << out.archive().entries[i].Name;
        EXPECT_EQ(ReadFileBytes(dir / "x/o"), "old") << out.archive().entries[i].Name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "x"), {}), 1);
    }
}

TEST(Mtf, Refusals) {
    TempFolder dir;
    auto empty = OpenBytes(dir, ByteWriter().I32(0));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.archive().entries.empty());

    ByteWriter nameLong;
    nameLong.I32(1).I32(500).Text("abc").I32(0).I32(0);
    ByteWriter offsetPast = Mtf({{"a", 1, "x"}});
    // The offset field follows the count, the name length and the one-byte name, at 4 + 4 + 1 = 9.
    offsetPast.PatchU32(4 + 4 + 1, 9999);
    // A size past the end is not enough for a refusal: run.bin above claims 500 bytes from a
    // payload of 31. Here two stored bytes could not expand to 100000.
    const std::vector<std::pair<const char*, ByteWriter>> cases = {
        {"count beyond the file", ByteWriter().I32(1000).I32(0)},
        {"negative count", ByteWriter().I32(-1)},
        {"name longer than the file", nameLong},
        {"offset beyond the file", offsetPast},
        {"stored size past the end, no block could expand to it", Mtf({{"a", 100000, "xy"}})},
        {"empty file", ByteWriter()},
    };
    for (const auto& [what, bytes] : cases) {
        // Taken before opening, so an equal count afterwards shows that the refused file was
        // closed.
        const std::size_t held = OpenDescriptorCount();
        auto out = OpenBytes(dir, bytes);
        ASSERT_FALSE(out.ok()) << what;
        EXPECT_EQ(OpenDescriptorCount(), held) << what;
        EXPECT_EQ(out.refusal().message.key, "ERR203") << what;
    }
}

/*
 * Tests the RES driver with archives whose names live in one block at the very end of the file.
 * Res writes the header, the data, the directory and that block; records point into the block by
 * offset and length, so they can overlap, repeat or point outside it. The first test shows what
 * names such records get and how the archive's own file name affects them. The others cover an
 * empty directory and the fields that lead to a refusal.
 */
#include <gtest/gtest.h>

#include "drivers/driver.h"
#include "expect_refusals.h"
#include "open_fixture.h"
#include "testkit/byte_writer.h"

using namespace cvc::drivers;
using cvc::foundation::Icon;
using cvc::testkit::ByteWriter;
using cvc::testkit::TempFolder;

namespace {

// The name length and offset are set by hand and not derived from a name, so a record can point
// anywhere in the block or beyond it.
struct ResRecord {
    std::string data;
    std::int16_t nameLength;
    std::int32_t nameOffset;
};

// Header, data, directory, then the name block as the file's last bytes.
ByteWriter Res(const std::vector<ResRecord>& records, const std::string& names) {
    ByteWriter w;
    // The directory offset is written as 0 and patched once the data is in place. The block's
    // position is not stored, only its size: it is found by counting back from the end of the
    // file.
    w.U32(0x019CE23C).I32(static_cast<std::int32_t>(records.size())).I32(0).I32(static_cast<std::int32_t>(names.size()));
    std::vector<std::int32_t> offsets;
    for (const auto& r : records) {
        offsets.push_back(static_cast<std::int32_t>(w.Size()));
        w.Text(r.data);
    }
    w.PatchU32(8, static_cast<std::uint32_t>(w.Size()));
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        // A record is 22 bytes, with the data size at 4 and the data offset at 8. The refusal test
        // relies on these positions.
        w.I32(0).I32(static_cast<std::int32_t>(r.data.size())).I32(offsets[i]).I32(0).I16(r.nameLength).I32(r.nameOffset);
    }
    w.Text(names);
    return w;
}

// The file name is a parameter because it changes the result: TEXTS.res gets its names by another
// rule than t.res.
OpenOutcome OpenResBytes(const TempFolder& dir, const ByteWriter& w, const std::string& file = "t.res") {
    return OpenFixture("OpenEIRES", dir, w, file);
}

}  // namespace

TEST(EiRes, NamesFromTheBlockAndTheTextRule) {
    TempFolder dir;
    // The explicit length of 27 keeps the zero byte and the zz after it. With tail the block is 31
    // bytes. The record at 27 asks for 10 and gets the 4 that are left; the one at 40 starts past
    // the end and gets an empty name. Neither makes the archive unreadable.
    const std::string block = std::string("readmemaps\\lake.mmpnotes\0zz", 27) + "tail";
    const std::vector<ResRecord> records = {{"r", 6, 0},  {"mm", 13, 6},   {"n", 8, 19}, {"t", 10, 27},
                                            {"p", 5, 40}, {"d", 6, 0}};
    // In the block: "readme", "maps\lake.mmp", "notes\0zz" (cut at the NUL),
    // "tail" running past the end, one starting past it, and "readme" again.
    struct Case {
        const char* file;
        std::vector<const char*> names;  // sorted
    };
    // In TEXTS.res a name without an extension gains .txt, even the empty one, while lake.mmp
    // keeps its own. The two readme records both stay, so equal names are not merged.
    const Case cases[] = {
        {"t.res", {"", "maps\\lake.mmp", "notes", "readme", "readme", "tail"}},
        {"TEXTS.res", {".txt", "maps\\lake.mmp", "notes.txt", "readme.txt", "readme.txt", "tail.txt"}},
    };
    for (const auto& c : cases) {
        auto out = OpenResBytes(dir, Res(records, block), c.file);
        ASSERT_TRUE(out.ok()) << c.file;
        auto& a = out.archive();
        EXPECT_EQ(a.FormatTag, "EIRES");
        EXPECT_EQ(a.rootIconKey, "evilislands");
        EXPECT_EQ(a.separator, '\\');
        ASSERT_EQ(a.entries.size(), c.names.size()) << c.file;
        for (std::size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(a.entries[i].Name, c.names[i]) << c.file << i;
        // Data starts after the 16-byte header. The first record holds one byte, so mm is at 17,
        // and it is entry 1 because only the empty name sorts before it.
        EXPECT_EQ(a.entries[1].Offset, 17);
        EXPECT_EQ(a.entries[1].Size, 2);
        ASSERT_EQ(a.folders.size(), 1u);
        EXPECT_EQ(FolderKey(a, 0), "maps");
    }
}

TEST(EiRes, DirectoryAtTheEndOfTheFileHoldsNothing) {
    TempFolder dir;
    // The file is 16 bytes long, so a directory offset of 16 is the last one accepted, and it fits
    // because there are no records. An offset of 17 is refused in the test below.
    auto out = OpenResBytes(dir, ByteWriter().U32(0x019CE23C).I32(0).I32(16).I32(0));
    ASSERT_TRUE(out.ok());
    EXPECT_TRUE(out.archive().entries.empty());
}

TEST(EiRes, Refusals) {
    // Writes a bare 16-byte header, so each case is judged on its four fields alone. A count of 2,
    // for instance, asks for 44 bytes of directory where none follow.
    auto head = [](std::uint32_t magic, std::int32_t count, std::int32_t directory, std::int32_t names) {
        ByteWriter w;
        w.U32(magic).I32(count).I32(directory).I32(names);
        return w;
    };
    ByteWriter past = Res({{"abc", 1, 0}}, "a");
    // The directory starts at 16 + 3 = 19, so the size field is at 23. Data starting at 16 with
    // 100 bytes would end well past the 42 bytes of the file.
    past.PatchU32(16 + 3 + 4, 100);
    ExpectRefusals("OpenEIRES", "a.res", {
        {"other magic", head(0x019CE23D, 0, 16, 0).Bytes(), "ERR339", Icon::Information},
        {"directory beyond the file", head(0x019CE23C, 0, 17, 0).Bytes(), "ERR339", Icon::Information},
        {"short header", ByteWriter().U32(0x019CE23C).Bytes(), "ERR339", Icon::Information},
        {"name block larger than the file", head(0x019CE23C, 0, 16, 17).Bytes(), "ERR339", Icon::Information},
        {"negative name block", head(0x019CE23C, 0, 16, -1).Bytes(), "ERR339", Icon::Information},
        {"count beyond the file", head(0x019CE23C, 2, 16, 0).Bytes(), "ERR339", Icon::Information},
        {"negative directory offset", head(0x019CE23C, 0, -4, 0).Bytes(), "ERR339", Icon::Information},
        {"negative name length", Res({{"a", -1, 0}}, "a").Bytes(), "ERR339", Icon::Information},
        {"negative name offset", Res({{"a", 1, -1}}, "a").Bytes(), "ERR339", Icon::Information},
        {"data past the end", past.Bytes(), "ERR339", Icon::Information},
    });
}

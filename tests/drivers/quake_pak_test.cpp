/*
 * Builds small PACK images in memory, saves them to a temporary folder and checks what the driver
 * makes of them: the sorted entries, the folder tree, the panel totals, the extracted bytes and
 * the key of a refusal. Pak() lays out a well-formed image, which the tests save as it is or after
 * overwriting single header or record fields. Open() hands the saved file straight to the driver,
 * and the outcome holds either an archive or a refusal. Entries come back sorted, so DataX, the
 * index in stored order, ties an entry to the item it was built from.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "browser/extraction.h"
#include "browser/listing.h"
#include "drivers/quake_pak.h"
#include "foundation/settings_store.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

using namespace cvc::drivers;
using cvc::foundation::Icon;
using cvc::testkit::ByteWriter;
using cvc::testkit::TempFolder;

namespace {

struct Item {
    std::string name;
    std::string data;
};

// Header, the data back to back, then the directory.
ByteWriter Pak(const std::vector<Item>& items) {
    ByteWriter w;
    // Data starts right after the 12-byte header. The directory loop below advances this by each
    // size, giving positions 12, 17 and 19 for data of 5, 2 and 5 bytes; it must walk the items in
    // the same order as the loop that joins the data.
    std::uint32_t at = 12;
    std::string data;
    for (const auto& it : items) data += it.data;
    // For those three items the header says directory at 12 + 12 = 24 and length 3 * 64 = 192. The
    // length is in bytes, not in records.
    w.Text("PACK").U32(12 + static_cast<std::uint32_t>(data.size())).U32(64 * static_cast<std::uint32_t>(items.size()));
    w.Text(data);
    for (const auto& it : items) {
        w.Fixed(it.name, 56).U32(at).U32(static_cast<std::uint32_t>(it.data.size()));
        at += static_cast<std::uint32_t>(it.data.size());
    }
    return w;
}

// Descriptors of this process that refer to `path`.
int OpenDescriptorsOf(const std::filesystem::path& path) {
    // The links under /proc/self/fd hold resolved paths, so the wanted path is resolved too; a
    // temporary folder reached through a symlink would otherwise match nothing.
    const auto wanted = std::filesystem::weakly_canonical(path);
    int n = 0;
    std::error_code ec;
    // If the folder cannot be opened, the error code leaves an end iterator and the result is 0,
    // so a zero means something only beside a case that counts 1.
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        auto target = std::filesystem::read_symlink(fd.path(), ec);
        if (!ec && target == wanted) ++n;
    }
    return n;
}

OpenOutcome Open(const std::filesystem::path& path) {
    // One recorder serves all the calls, as no test here looks at what was drawn.
    static cvc::testkit::RecordingProgress progress;
    return OpenQPACK(OpenRequest{path, &progress, nullptr});
}

}  // namespace

TEST(QuakePak, OpensSortedWithFoldersAndRootPanels) {
    TempFolder dir;
    // Stored out of order, so sorting has to move them: the sorted entries carry DataX 2, 1 and 0.
    std::vector<Item> items = {{"pak0.txt", "hello"}, {"maps/sub/x.bsp", "XX"}, {"maps/e1m1.bsp", "BSP29"}};
    Pak(items).Save(dir / "pak0.pak");
    // Open() calls the driver directly, so this is the check that its registered name leads to the
    // budgeted wrapper around it.
    ASSERT_EQ(FindDriver("OpenQPACK"), &BudgetedOpen<OpenQPACK>);

    OpenOutcome out = Open(dir / "pak0.pak");
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "PACK");
    EXPECT_EQ(a.rootIconKey, "pack");
    EXPECT_EQ(a.rootText, "pak0.pak");
    EXPECT_EQ(a.separator, '/');
    EXPECT_EQ(a.driverInfo.OpenProcName, "OpenQPACK");
    EXPECT_EQ(a.driverInfo.Version, "3.1 Final");
    ASSERT_EQ(a.entries.size(), 3u);
    EXPECT_EQ(a.entries[0].Name, "maps/e1m1.bsp");
    EXPECT_EQ(a.entries[1].Name, "maps/sub/x.bsp");
    EXPECT_EQ(a.entries[2].Name, "pak0.txt");
    ASSERT_EQ(a.folders.size(), 2u);
    EXPECT_EQ(FolderKey(a, 0), "maps");
    EXPECT_EQ(a.folders[0].Text, "maps");
    // Tag matches the sorted index of the first entry under the folder: 0 for maps and 1 for
    // maps/sub.
    EXPECT_EQ(a.folders[0].Tag, 0u);
    EXPECT_EQ(FolderKey(a, 1), "maps/sub");
    EXPECT_EQ(a.folders[1].Text, "sub");
    EXPECT_EQ(FolderKey(a, a.folders[1].Parent), "maps");
    EXPECT_EQ(a.folders[1].Tag, 1u);
    // Only pak0.txt lies at the root: the panels count it alone.
    EXPECT_EQ(a.panelCount, 1);
    EXPECT_EQ(a.panelBytes, 5);
    cvc::browser::Listing root = cvc::browser::ShowDirectory(a, "");
    ASSERT_EQ(root.rows.size(), 1u);
    EXPECT_EQ(cvc::browser::RowName(a, root.rows[0]), "pak0.txt");
    // The row refers to the sorted list, where pak0.txt is last, and not to its stored index 0.
    EXPECT_EQ(root.rows[0].entryIndex, 2u);
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        // Going back through DataX compares each entry with its own source, so a name, position or
        // size swapped while sorting shows up here or in the extracted bytes.
        const Item& source = items[static_cast<std::size_t>(a.entries[i].DataX)];
        EXPECT_EQ(source.name, a.entries[i].Name);
        auto extracted = dir / ("out" + std::to_string(i));
        ASSERT_TRUE(cvc::browser::ExtractEntryToPath(a, i, extracted).ok()) << source.name;
        EXPECT_EQ(cvc::testkit::ReadFileBytes(extracted), source.data) << source.name;
    }
    EXPECT_TRUE(a.editable);
}

// The format is editable whatever the option: the browser applies it.
TEST(QuakePak, EditableWhateverTheOption) {
    TempFolder dir;
    Pak({{"a.txt", "a"}}).Save(dir / "e.pak");
    const std::string options = cvc::foundation::SettingsPath("\\Options");
    for (const char* value : {"1", "0", "NO"}) {
        // Written before each open, so every pass runs under its own value of the option.
        cvc::foundation::WriteUserKey(options, "DisableCreate", value);
        auto out = Open(dir / "e.pak");
        ASSERT_TRUE(out.ok());
        EXPECT_TRUE(out.archive().editable) << value;
    }
    // The loop ends on "NO"; the setting is stored outside this test's folder, so it is put to "1"
    // for whatever reads it next.
    cvc::foundation::WriteUserKey(options, "DisableCreate", "1");
}

TEST(QuakePak, RefusesBadHeadersAndRecords) {
    TempFolder dir;
    struct Case {
        const char* what;
        std::string bytes;
        const char* key;
        Icon icon;
    };
    std::string good = Pak({{"a.txt", "abcd"}}).Bytes();  // directory at 16, 64 bytes, file 80
    // Starts from a fresh copy of the good image, so a case built this way has one wrong field.
    auto patched = [&](std::size_t pos, std::uint32_t v) {
        ByteWriter w;
        w.Text(good).PatchU32(pos, v);
        return w.Bytes();
    };
    // The limits follow from the 80-byte file. A directory at 17 would end at 17 + 64 = 81, one
    // byte too far. 0xFFFFFFC0 is -64, itself a multiple of 64, so the divisibility rule alone
    // would not stop it. In the record at 16 the position is at +56 and the size at +60; data at
    // 12 with size 100 would end at 112.
    std::vector<Case> cases = {
        {"11 bytes", std::string("PACK\0\0\0\0\0\0\0", 11), "ERR203", Icon::Warning},
        {"lower-case magic", std::string("pack", 4) + std::string(8, '\0'), "ERR304", Icon::Information},
        {"directory offset past the end", patched(4, 81), "ERR203", Icon::Warning},
        {"directory one byte past the end", patched(4, 17), "ERR203", Icon::Warning},
        {"negative offset", patched(4, 0xFFFFFFF0u), "ERR203", Icon::Warning},
        {"negative length", patched(8, 0xFFFFFFC0u), "ERR203", Icon::Warning},
        {"length not a multiple of 64", good.substr(0, 12 + 4) + std::string(100, '\0'), "ERR203", Icon::Warning},
        {"entry data past the end", patched(16 + 60, 100), "ERR203", Icon::Warning},
        {"negative entry position", patched(16 + 56, 0xFFFFFFFFu), "ERR203", Icon::Warning},
    };
    // The directory-length case needs its header to say 100.
    {
        // The directory then runs from 16 to 116, exactly the end of the file, which leaves the
        // 100 not divisible by 64 as the reason to refuse. Index 6 has to follow its row if the
        // table is reordered.
        ByteWriter w;
        w.Text(cases[6].bytes).PatchU32(4, 16).PatchU32(8, 100);
        cases[6].bytes = w.Bytes();
    }
    {
        // The count sees an archive that is held open.
        cvc::testkit::WriteFileBytes(dir / "bad.pak", good);
        // Counting 1 here shows that the helper can see the driver's descriptor, which gives the
        // zeros below their meaning. The inner block releases this archive before the loop reuses
        // the file name.
        OpenOutcome held = Open(dir / "bad.pak");
        ASSERT_TRUE(held.ok());
        EXPECT_EQ(OpenDescriptorsOf(dir / "bad.pak"), 1);
    }
    for (const auto& c : cases) {
        cvc::testkit::WriteFileBytes(dir / "bad.pak", c.bytes);
        // The outcome is still alive when the descriptors are counted, so a refusal that kept the
        // file open would be noticed.
        OpenOutcome out = Open(dir / "bad.pak");
        ASSERT_FALSE(out.ok()) << c.what;
        EXPECT_EQ(out.refusal().message.key, c.key) << c.what;
        EXPECT_EQ(out.refusal().message.icon, c.icon) << c.what;
        EXPECT_EQ(OpenDescriptorsOf(dir / "bad.pak"), 0) << c.what;  // nothing is left open
    }
    EXPECT_EQ(Open(dir / "missing.pak").refusal().message.key, "ERR201");
}

TEST(QuakePak, EdgesOfTheDirectory) {
    TempFolder dir;
    // A directory that ends exactly at the end of the file, with no records.
    ByteWriter empty;
    // The file is 12 bytes long, so a directory offset equal to the file size is accepted when the
    // length is 0.
    empty.Text("PACK").U32(12).U32(0);
    empty.Save(dir / "empty.pak");
    auto out = Open(dir / "empty.pak");
    ASSERT_TRUE(out.ok());
    EXPECT_TRUE(out.archive().entries.empty());
    EXPECT_EQ(out.archive().panelCount, 0);
    EXPECT_EQ(out.archive().panelBytes, 0);

    // A name filling all 56 bytes is kept whole; what follows a NUL is ignored.
    std::string full(56, 'n');
    ByteWriter w;
    w.Text("PACK").U32(12).U32(128);
    w.Text(full).U32(0).U32(0);
    // The explicit length 10 keeps the NUL and the junk in the string; a bare literal would stop
    // at "short". With 46 fill bytes the name field reaches its 56 bytes.
    w.Text(std::string("short\0junk", 10)).Fill(46).U32(0).U32(0);
    w.Save(dir / "names.pak");
    auto names = Open(dir / "names.pak");
    ASSERT_TRUE(names.ok());
    EXPECT_EQ(names.archive().entries[0].Name, full);
    EXPECT_EQ(names.archive().entries[1].Name, "short");
}

// A directory larger than one read: every record keeps its own index, the
// editors' reading sees the same records, and a bad record in the last part
// still refuses the archive.
TEST(QuakePak, ALargeDirectoryIsReadWhole) {
    TempFolder dir;
    std::vector<Item> items;
    // 2500 records make a directory of 160000 bytes. Stored order runs from d0/e2499 down to
    // d0/e0, so it differs from the sorted order and DataX is put to the test.
    for (int i = 2499; i >= 0; --i) items.push_back({"d" + std::to_string(i % 7) + "/e" + std::to_string(i), "z"});
    ByteWriter w = Pak(items);
    w.Save(dir / "big.pak");
    auto out = Open(dir / "big.pak");
    ASSERT_TRUE(out.ok());
    ASSERT_EQ(out.archive().entries.size(), items.size());
    for (const auto& e : out.archive().entries)
        EXPECT_EQ(items[static_cast<std::size_t>(e.DataX)].name, e.Name);
    auto file = cvc::foundation::BinaryFile::Open(dir / "big.pak", cvc::foundation::BinaryFile::Mode::Read);
    ASSERT_TRUE(file.ok());
    // This reading keeps stored order, so the first and last records are compared with the items
    // directly, without DataX.
    auto read = ReadPakDirectory(*file, dir / "big.pak");
    ASSERT_TRUE(std::holds_alternative<PakDirectory>(read));
    const auto& records = std::get<PakDirectory>(read).records;
    ASSERT_EQ(records.size(), items.size());
    EXPECT_EQ(records.front().Name, items.front().name);
    EXPECT_EQ(records.back().Name, items.back().name);

    // The last 8 bytes are that record's position and size. With the position set to the file
    // size, its single byte of data would end one byte past the end.
    w.PatchU32(w.Size() - 8, static_cast<std::uint32_t>(w.Size()));  // the last record's data lies past the file
    w.Save(dir / "big.pak");
    EXPECT_EQ(Open(dir / "big.pak").refusal().message.key, "ERR203");
}

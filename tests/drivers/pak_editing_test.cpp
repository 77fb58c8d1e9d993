/*
 * Edits real PAK files in a temporary folder and compares the result byte for byte with archives
 * built by hand, or reads it back through OpenQPACK. The add, create, rename, remove and batch
 * calls are checked for layout, names, permissions and refusals, and a refused edit has to leave
 * the old bytes in place. A replace hook, called when the new archive is written but not yet
 * renamed over the old one, lets tests inject a failure, a delay, a foreign change or a nested
 * edit at that point. The hook outlives the call that sets it, so it is cleared after each test.
 * Tests of overlapping edits fork, which gives each child its own hook.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "drivers/pak_editing.h"
#include "drivers/quake_pak.h"
#include "foundation/texts.h"
#include "testkit/byte_writer.h"
#include "testkit/pak_fixture.h"
#include "testkit/recording_prompter.h"

using namespace cvc::drivers;
using cvc::foundation::Status;
using cvc::testkit::ByteWriter;
using cvc::testkit::ReadFileBytes;
using cvc::testkit::TempFolder;
using cvc::testkit::WriteFileBytes;

namespace {

// Repeats a run of seven characters, so Pattern(1000, 'a') is "abcdefgabc...". Lower case for one
// source and upper case for the other makes bytes that land in the wrong entry show up.
std::string Pattern(std::size_t n, char seed) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(seed + i % 7);
    return s;
}

// What every entry of the archive holds, in directory order.
std::vector<std::pair<std::string, std::string>> Contents(const std::filesystem::path& pak) {
    cvc::testkit::RecordingProgress progress;
    OpenOutcome out = OpenQPACK(OpenRequest{pak, &progress, nullptr});
    EXPECT_TRUE(out.ok());
    if (!out.ok()) return {};
    auto& a = out.archive();
    std::vector<std::pair<std::string, std::string>> items(a.entries.size());
    // DataX serves as the entry's directory position, so the result does not depend on the order
    // in which the driver lists entries. The vector is sized beforehand because the slots may be
    // filled out of order; DataX has to stay below the number of entries.
    for (const auto& e : a.entries) items[static_cast<std::size_t>(e.DataX)] = {e.Name, *a.ArchiveFile->ReadRange(e.Offset, e.Size)};
    return items;
}

// Counts whatever lies directly in the folder, hidden names included, so a forgotten temporary
// file raises the number.
std::size_t FilesIn(const std::filesystem::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

// Gives each test a fresh folder with two source files, 1000 and 500 bytes long. The sizes differ
// so that the expected offsets tell the two apart.
class PakEditing : public ::testing::Test {
protected:
    void SetUp() override {
        readme_ = Pattern(1000, 'a');
        extra_ = Pattern(500, 'A');
        WriteFileBytes(dir_ / "readme.txt", readme_);
        WriteFileBytes(dir_ / "extra.bin", extra_);
    }
    // Without this a hook left by a failed assertion, which ends its test early, would run in the
    // edits of the next one.
    void TearDown() override { SetPakReplaceHook(nullptr); }

    // The two-entry archive of the layouts below.
    std::filesystem::path TwoEntries() {
        // The result holds readme.txt at 12 with 1000 bytes, extra.bin at 1012 with 500 and the
        // directory at 1512. A second call in the same test makes the archive anew at the same
        // path, over the edited one.
        auto pak = dir_ / "two.pak";
        EXPECT_TRUE(CreatePAK(pak, dir_ / "readme.txt", "readme.txt").ok());
        EXPECT_TRUE(AddFileToPAK(pak, dir_ / "extra.bin", "extra.bin").ok());
        return pak;
    }

    TempFolder dir_;
    std::string readme_, extra_;
};

}  // namespace

TEST_F(PakEditing, CreateThenAddGiveTheExactLayouts) {
    auto pak = dir_ / "new.pak";
    ASSERT_TRUE(CreatePAK(pak, dir_ / "readme.txt", "readme.txt").ok());
    ByteWriter created;
    // The header takes 12 bytes, so the data starts at 12 and the directory at 12 + 1000 = 1012.
    // One record is a 56-byte name, a position and a size, 64 bytes together, which gives 1076 in
    // total.
    created.Text("PACK").U32(1012).U32(64).Text(readme_).Fixed("readme.txt", 56).U32(12).U32(1000);
    ASSERT_EQ(created.Size(), 1076u);
    EXPECT_EQ(ReadFileBytes(pak), created.Bytes());

    ASSERT_TRUE(AddFileToPAK(pak, dir_ / "extra.bin", "maps/extra.bin").ok());
    ByteWriter added;
    // The added data goes where the directory began, at 1012, and the directory moves behind it to
    // 1512, now with two records (128 bytes). The first entry keeps its position.
    added.Text("PACK").U32(1512).U32(128).Text(readme_).Text(extra_);
    added.Fixed("readme.txt", 56).U32(12).U32(1000).Fixed("maps/extra.bin", 56).U32(1012).U32(500);
    EXPECT_EQ(ReadFileBytes(pak), added.Bytes());
    // The three are readme.txt, extra.bin and new.pak.
    EXPECT_EQ(FilesIn(dir_.Path()), 3u);  // no temporary file left beside it
}

TEST_F(PakEditing, RemoveClosesUpDataAndPositions) {
    auto pak = TwoEntries();
    cvc::testkit::RecordingProgress progress;
    ASSERT_TRUE(RemovePAKEntry(pak, 0, &progress).ok());
    ByteWriter expected;
    // With readme.txt gone, extra.bin moves from 1012 down to 12 and its record has to follow it.
    // The directory then starts at 12 + 500 = 512 and the file ends at 576.
    expected.Text("PACK").U32(512).U32(64).Text(extra_).Fixed("extra.bin", 56).U32(12).U32(500);
    ASSERT_EQ(expected.Size(), 576u);
    EXPECT_EQ(ReadFileBytes(pak), expected.Bytes());
    // Progress has to start at 0 and finish at 100; the steps between are left open.
    EXPECT_EQ(progress.drawn.front(), 0);
    EXPECT_EQ(progress.drawn.back(), 100);

    // Removing the later entry keeps the earlier one where it was.
    auto other = TwoEntries();
    ASSERT_TRUE(RemovePAKEntry(other, 1).ok());
    ByteWriter first;
    first.Text("PACK").U32(1012).U32(64).Text(readme_).Fixed("readme.txt", 56).U32(12).U32(1000);
    EXPECT_EQ(ReadFileBytes(other), first.Bytes());
    // One entry is left, so index 1 now lies past the directory's end.
    EXPECT_EQ(RemovePAKEntry(other, 1).error().key, "ERR203");
}

TEST_F(PakEditing, EntriesAreAddressedByDirectoryIndex) {
    // Two empty entries at the same position: only the chosen one changes.
    ByteWriter w;
    // The directory follows the header directly, at 12, and both records point to that same place
    // with size 0. Position and size therefore cannot tell the entries apart, and the index has
    // to.
    w.Text("PACK").U32(12).U32(128).Fixed("a.txt", 56).U32(12).U32(0).Fixed("b.txt", 56).U32(12).U32(0);
    auto pak = dir_ / "empty.pak";
    w.Save(pak);
    auto renamed = RenamePAKEntry(pak, 1, "c d.txt");
    ASSERT_TRUE(renamed.ok());
    // The call returns the name as it was stored, which differs from the typed one when blanks
    // inside it were replaced.
    EXPECT_EQ(*renamed, "c_d.txt");
    auto items = Contents(pak);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].first, "a.txt");
    EXPECT_EQ(items[1].first, "c_d.txt");
    ASSERT_TRUE(RemovePAKEntry(pak, 0).ok());
    items = Contents(pak);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].first, "c_d.txt");
}

TEST_F(PakEditing, RenameKeepsTheFolderAndRefusesSeparators) {
    auto pak = TwoEntries();
    ASSERT_TRUE(AddFileToPAK(pak, dir_ / "extra.bin", "sound/x.wav").ok());
    // The typed text replaces the part after the last "/" and the folder stays, so the stored name
    // is "sound/" plus the cleaned text.
    EXPECT_EQ(*RenamePAKEntry(pak, 2, "my file.wav"), "sound/my_file.wav");
    EXPECT_EQ(*RenamePAKEntry(pak, 0, "root.txt"), "root.txt");  // no leading "/"
    // Blanks typed at the ends go; those inside become "_".
    EXPECT_EQ(*RenamePAKEntry(pak, 2, "\tmy song.wav "), "sound/my_song.wav");
    // Taken after the accepted renames, so the comparison below covers the refused ones alone.
    std::string before = ReadFileBytes(pak);
    // The refusals cover separators, an empty name, a name that entry 1 already has, a full name
    // that is too long once the folder is counted, and an index past the three entries.
    struct Case {
        std::size_t index;
        std::string name;
        const char* key;
    } cases[] = {
        {0, "a/b", "ADD910"},
        {0, "a\\b", "ADD910"},
        {0, "", "REN951"},
        {0, "extra.bin", "CRE903"},
        {2, std::string(50, 'x'), "CREQPK"},  // "sound/" + 50 bytes = 56
        {3, "x", "ERR203"},
    };
    for (const auto& c : cases) {
        auto r = RenamePAKEntry(pak, c.index, c.name);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().key, c.key) << c.name;
    }
    EXPECT_EQ(ReadFileBytes(pak), before);
    // The renames changed the record's name; its position and size still lead to the same bytes.
    EXPECT_EQ(Contents(pak)[2].second, extra_);
}

TEST_F(PakEditing, NamesAndSourcesAreChecked) {
    auto pak = TwoEntries();
    std::string before = ReadFileBytes(pak);
    // A name of 55 bytes fits the 56-byte field with its closing NUL, while 56 bytes would fill
    // the field and leave no room for it.
    struct Case {
        std::string name;
        const char* key;  // nullptr: accepted
    } cases[] = {
        {std::string(55, 'n'), nullptr},
        {std::string(56, 'n'), "CREQPK"},
        {"readme.txt", "CRE903"},
        {"Readme.txt", nullptr},  // names compare exactly
        {"", "ADD910"},
        {"/abs.txt", "ADD910"},
        {"a//b.txt", "ADD910"},
        {"a\\b.txt", "ADD910"},
        {"dir/", "ADD910"},
    };
    for (const auto& c : cases) {
        // Puts the two-entry archive back first, so a name accepted in one round is not there as a
        // duplicate or an extra entry in the next.
        WriteFileBytes(pak, before);
        Status s = AddFileToPAK(pak, dir_ / "extra.bin", c.name);
        if (!c.key) {
            EXPECT_TRUE(s.ok()) << c.name;
            EXPECT_EQ(Contents(pak).back().first, c.name);
        } else {
            ASSERT_FALSE(s.ok()) << c.name;
            EXPECT_EQ(s.error().key, c.key) << c.name;
            EXPECT_EQ(ReadFileBytes(pak), before) << c.name;
        }
    }
    WriteFileBytes(pak, before);
    EXPECT_EQ(AddFileToPAK(pak, dir_ / "missing.bin", "m.bin").error().key, "ERR201");
    // The archive cannot be its own source.
    EXPECT_EQ(AddFileToPAK(pak, pak, "self.pak").error().key, "ADD910");
    EXPECT_EQ(CreatePAK(dir_ / "c.pak", dir_ / "missing.bin", "m.bin").error().key, "ERR201");
    EXPECT_EQ(CreatePAK(dir_ / "c.pak", dir_ / "readme.txt", std::string(56, 'n')).error().key, "CREQPK");
    // Neither refused create may leave a file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "c.pak"));
    EXPECT_EQ(ReadFileBytes(pak), before);
}

// "." and ".." stand for folders: as a name, or as a part of one, they name
// no file, and extracting them would write the folder's own name (or the one
// above) as a file. Every editor refuses them, the archive as it was; names
// that only hold dots besides are file names.
TEST_F(PakEditing, DotNamesAreNoFileNames) {
    auto pak = TwoEntries();
    ASSERT_TRUE(AddFileToPAK(pak, dir_ / "extra.bin", "maps/sub/x.bsp").ok());
    const std::string before = ReadFileBytes(pak);
    struct Case {
        std::string name;
        bool refused;
    };
    // A part is refused when it is exactly "." or "..", wherever it stands in the name. Three
    // dots, or dots beside other characters, pass: "maps/..x" is accepted while "maps/../x.txt" is
    // not.
    const std::vector<Case> cases{
        {".", true},         {"..", true},        {"maps/.", true},      {"maps/sub/..", true},
        {"./x.txt", true},   {"../x.txt", true},  {"maps/./x.txt", true}, {"maps/../x.txt", true},
        {"...", false},      {".x", false},       {"x.", false},         {"maps/..x", false},
        {"maps/.../x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto created = dir_ / "created.pak";
        // Removed before each case, because a file left by an accepted name would make the
        // existence check below pass or fail for the wrong reason.
        std::filesystem::remove(created);
        Status s = CreatePAK(created, dir_ / "readme.txt", c.name);
        EXPECT_EQ(s.ok() ? "" : s.error().key, c.refused ? "CRE908" : "");
        EXPECT_EQ(std::filesystem::exists(created), !c.refused);

        // In this form a refused name fails the whole call with CRE908; the call on an existing
        // archive further down reports it per item instead.
        auto many = WritePAKWithAdditions(created, {{dir_ / "readme.txt", c.name}}, true);
        EXPECT_EQ(many.ok() ? "" : many.error().key, c.refused ? "CRE908" : "");

        WriteFileBytes(pak, before);
        s = AddFileToPAK(pak, dir_ / "readme.txt", c.name);
        EXPECT_EQ(s.ok() ? "" : s.error().key, c.refused ? "ADD910" : "");
        if (c.refused) {
            EXPECT_EQ(ReadFileBytes(pak), before);
        } else {
            EXPECT_EQ(Contents(pak).back().first, c.name);
        }

        WriteFileBytes(pak, before);
        auto added = WritePAKWithAdditions(pak, {{dir_ / "readme.txt", c.name}, {dir_ / "readme.txt", "fine.txt"}}, false);
        // A refused item does not fail the batch: it is reported by its index in the list with its
        // key, and the rest is written. Starting from three entries, a bad first name gives 4 and
        // a good one gives 5.
        ASSERT_TRUE(added.ok());
        using Refused = std::vector<std::pair<std::size_t, std::string>>;
        const Refused expected = c.refused ? Refused{{0, "ADD910"}} : Refused{};
        EXPECT_EQ(added->refused, expected);
        EXPECT_EQ(Contents(pak).size(), c.refused ? 4u : 5u);
    }

    // A rename: the typed part, and the whole name its folder makes.
    const struct {
        // Entry 2 is "maps/sub/x.bsp", so accepted names come back with "maps/sub/" in front. The
        // case " .. " shows that the blanks at the ends go before the dots are checked.
        std::string typed;
        const char* result;  // the new name, or the key of the refusal
    } renames[] = {
        {".", "REN954"}, {"..", "REN954"}, {" .. ", "REN954"}, {"...", "maps/sub/..."}, {".x", "maps/sub/.x"},
    };
    for (const auto& r : renames) {
        SCOPED_TRACE("[" + r.typed + "]");
        WriteFileBytes(pak, before);
        auto renamed = RenamePAKEntry(pak, 2, r.typed);
        EXPECT_EQ(renamed.ok() ? *renamed : renamed.error().key, r.result);
        if (!renamed.ok()) {
            EXPECT_EQ(ReadFileBytes(pak), before);
        }
    }
    // The first entry already has ".." in its folder part. The typed "y.bsp" is a proper name by
    // itself, but with the kept folder it would make "maps/../y.bsp", so the rename is refused.
    WriteFileBytes(pak, cvc::testkit::PakBytes({{"maps/../x.bsp", "X"}, {"maps/x.bsp", "Y"}}));
    const std::string foreign = ReadFileBytes(pak);
    auto renamed = RenamePAKEntry(pak, 0, "y.bsp");
    ASSERT_FALSE(renamed.ok());
    EXPECT_EQ(renamed.error().key, "REN954");
    EXPECT_EQ(ReadFileBytes(pak), foreign);
}

// The archive made from one file takes its entry name as a rename takes a
// typed one: without the blanks at its ends, which the list would not show,
// and refused when nothing else is left.
TEST_F(PakEditing, CreatedEntryNamesLoseTheBlanksAtTheirEnds) {
    const struct {
        // Blanks inside a name stay here, as in "sound/my song.wav", whereas a rename turns them
        // into "_". " . " is trimmed to "." and then refused as a folder name, and the byte A0
        // does not count as a blank.
        std::string name;
        const char* listed;  // nullptr: refused with CRE908
    } cases[] = {
        {"song.wav ", "song.wav"}, {" song.wav", "song.wav"}, {"\t sound/my song.wav \r\n", "sound/my song.wav"},
        {" ", nullptr},            {" \t\r\n\v\f", nullptr}, {" . ", nullptr},
        {" .. ", nullptr},          {"\xA0", "\xA0"},
    };
    const auto created = dir_ / "created.pak";
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.name + "]");
        // An archive left from the previous case would hide whether a refused name wrote one.
        std::filesystem::remove(created);
        Status s = CreatePAK(created, dir_ / "readme.txt", c.name);
        if (!c.listed) {
            ASSERT_FALSE(s.ok());
            EXPECT_EQ(s.error().key, "CRE908");
            EXPECT_FALSE(std::filesystem::exists(created));
            continue;
        }
        ASSERT_TRUE(s.ok());
        const auto contents = Contents(created);
        ASSERT_EQ(contents.size(), 1u);
        EXPECT_EQ(contents[0].first, c.listed);
        // The record holds the name as listed, nothing after it but the NULs.
        const std::string record = ReadFileBytes(created).substr(12 + readme_.size(), 56);
        EXPECT_EQ(record, std::string(c.listed) + std::string(56 - std::string(c.listed).size(), '\0'));
    }
}

TEST_F(PakEditing, AFailureBeforeTheRenameLeavesTheArchiveIdentical) {
    auto pak = TwoEntries();
    std::string before = ReadFileBytes(pak);
    std::size_t filesBefore = FilesIn(dir_.Path());
    std::vector<std::filesystem::path> seen;
    // The hook receives the path of the finished new archive and returns an error, which has to
    // end the edit there. Recording the paths proves that the edits really got this far.
    SetPakReplaceHook([&](const std::filesystem::path& newFile) -> Status {
        seen.push_back(newFile);
        struct stat written {}, archive {};
        // A rename replaces a file in one step only within one file system, so the new archive has
        // to be on the same device as the old one.
        EXPECT_TRUE(::stat(newFile.c_str(), &written) == 0 && ::stat(pak.c_str(), &archive) == 0 &&
                    written.st_dev == archive.st_dev);  // on the archive's own file system, renamed over it whole
        return cvc::foundation::Error{"ERR001", "injected"};
    });
    // The hook's own error comes back to the caller, detail included.
    EXPECT_EQ(AddFileToPAK(pak, dir_ / "readme.txt", "again.txt").error().detail, "injected");
    EXPECT_FALSE(RemovePAKEntry(pak, 0).ok());
    EXPECT_FALSE(RenamePAKEntry(pak, 0, "new.txt").ok());
    EXPECT_FALSE(CreatePAK(pak, dir_ / "readme.txt", "over.txt").ok());
    // One path each from add, remove, rename and create: none of them goes around the hook or
    // fails before it.
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(ReadFileBytes(pak), before);
    // The new archive that the hook saw has to be deleted after the failure.
    EXPECT_EQ(FilesIn(dir_.Path()), filesBefore);
}

TEST_F(PakEditing, DataAfterTheDirectorySurvivesEdits) {
    // Header, a.txt, the directory, then b.txt's data after it.
    ByteWriter w;
    // Header and "AAA" end at 15, where the directory starts; its 128 bytes end at 143, which is
    // the position given for b.txt. An edit that treats the directory as the end of the file would
    // lose "BBBB".
    w.Text("PACK").U32(15).U32(128).Text("AAA");
    w.Fixed("a.txt", 56).U32(12).U32(3).Fixed("b.txt", 56).U32(143).U32(4);
    w.Text("BBBB");
    auto pak = dir_ / "odd.pak";
    w.Save(pak);
    ASSERT_TRUE(AddFileToPAK(pak, dir_ / "extra.bin", "c.bin").ok());
    auto items = Contents(pak);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].second, "AAA");
    EXPECT_EQ(items[1].second, "BBBB");
    EXPECT_EQ(items[2].second, extra_);
    ASSERT_TRUE(RemovePAKEntry(pak, 0).ok());
    items = Contents(pak);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].second, "BBBB");
    EXPECT_EQ(items[1].second, extra_);
    // What remains is the header, "BBBB", the 500 added bytes and two records, 644 bytes in all.
    // Neither the removed "AAA" nor the place of the old directory leaves a gap.
    EXPECT_EQ(ReadFileBytes(pak).size(), 12u + 4 + 500 + 128);
}

TEST_F(PakEditing, SharedDataStaysWithTheOtherEntry) {
    ByteWriter w;
    // Both records point to the same four bytes at 12. Removing one.txt must drop its record but
    // keep the data, since two.txt still needs it.
    w.Text("PACK").U32(16).U32(128).Text("DATA");
    w.Fixed("one.txt", 56).U32(12).U32(4).Fixed("two.txt", 56).U32(12).U32(4);
    auto pak = dir_ / "shared.pak";
    w.Save(pak);
    ASSERT_TRUE(RemovePAKEntry(pak, 0).ok());
    auto items = Contents(pak);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], std::make_pair(std::string("two.txt"), std::string("DATA")));

    // Data that overlaps the directory cannot be moved safely.
    ByteWriter overlap;
    // The entry claims bytes 12 to 21, which lie inside the directory at 12 to 75.
    overlap.Text("PACK").U32(12).U32(64).Fixed("x", 56).U32(12).U32(10);
    overlap.Save(pak);
    EXPECT_EQ(AddFileToPAK(pak, dir_ / "extra.bin", "y").error().key, "ERR203");
}

TEST_F(PakEditing, NewFilesTakeTheUsualPermissionsAndLinksStayLinks) {
    auto pak = dir_ / "perm.pak";
    ASSERT_TRUE(CreatePAK(pak, dir_ / "readme.txt", "readme.txt").ok());
    // The mask can be read only by setting a new one, so it is set to 0 and put back at once.
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(std::filesystem::status(pak).permissions() & std::filesystem::perms::all,
              static_cast<std::filesystem::perms>(0666 & ~mask));

    // Owner-only access differs from what a usual mask gives, so the last check tells a mode
    // carried over from the old archive from one made afresh.
    std::filesystem::permissions(pak, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto link = dir_ / "link.pak";
    std::filesystem::create_symlink(pak, link);
    // The edit is given the link, yet the file it points to has to be replaced: renaming over the
    // link itself would turn it into a plain file and leave perm.pak with one entry.
    ASSERT_TRUE(AddFileToPAK(link, dir_ / "extra.bin", "extra.bin").ok());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Contents(pak).size(), 2u);
    EXPECT_EQ(std::filesystem::status(pak).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The archive changed after it was listed (another window removed an entry):
// an edit at a listed position that no longer holds the listed record is
// refused before anything is written.
TEST_F(PakEditing, EditsCheckTheListedRecordFirst) {
    ByteWriter w;
    // The data is "zz" at 12 and "deep" at 14, and the directory starts at 18. empty.dat has size
    // 0 and sits at 18, just behind the data.
    w.Text("PACK").U32(12 + 6).U32(3 * 64).Text("zzdeep");
    w.Fixed("Zeta.cfg", 56).U32(12).U32(2).Fixed("alpha/beta/gamma/deep.txt", 56).U32(14).U32(4);
    w.Fixed("empty.dat", 56).U32(18).U32(0);
    auto pak = dir_ / "two-windows.pak";
    w.Save(pak);
    // A listed record is the index, name, position and size as the window saw them; the edit
    // compares them with the file. These three are taken before the first removal and go stale
    // with it.
    const ListedRecord zeta{0, "Zeta.cfg", 12, 2};
    const ListedRecord empty{2, "empty.dat", 18, 0};
    const ListedRecord deep{1, "alpha/beta/gamma/deep.txt", 14, 4};

    // Afterwards "deep" is entry 0 at 12 and empty.dat is entry 1 at 16, both two bytes lower than
    // listed.
    ASSERT_TRUE(RemovePAKEntry(pak, zeta).ok());  // the first window
    const std::string after = ReadFileBytes(pak);
    struct Case {
        const char* what;
        std::function<Status()> edit;
    };
    // In the last case index, name and size are right and the position alone is stale (14 instead
    // of 12), so matching the name is not enough.
    std::vector<Case> cases = {
        {"remove at a position now holding another entry", [&] { return RemovePAKEntry(pak, zeta); }},
        {"remove past the directory's end", [&] { return RemovePAKEntry(pak, empty); }},
        {"rename past the directory's end",
         [&]() -> Status {
             auto r = RenamePAKEntry(pak, empty, "other.dat");
             return r ? Status::Ok() : Status(r.error());
         }},
        {"remove with a stale position", [&] { return RemovePAKEntry(pak, ListedRecord{0, deep.name, 14, 4}); }},
    };
    for (auto& c : cases) {
        Status s = c.edit();
        ASSERT_FALSE(s.ok()) << c.what;
        EXPECT_EQ(s.error().key, "ERR203") << c.what;
        // ERR203 stands for other refusals too; the PAK950 text in the detail is what marks a
        // changed archive.
        EXPECT_NE(s.error().detail.find(cvc::foundation::GetLanguageText("PAK950")), std::string::npos) << c.what;
        EXPECT_EQ(ReadFileBytes(pak), after) << c.what;
    }
    // The record as the file now holds it is edited.
    EXPECT_EQ(*RenamePAKEntry(pak, ListedRecord{1, "empty.dat", 16, 0}, "e.dat"), "e.dat");
    // The rename before this did not move any data, so "deep" is still entry 0 at 12.
    ASSERT_TRUE(RemovePAKEntry(pak, ListedRecord{0, deep.name, 12, 4}).ok());
    EXPECT_EQ(Contents(pak), (std::vector<std::pair<std::string, std::string>>{{"e.dat", ""}}));
}

// An archive without write permission is refused before anything is
// written; an edit keeps the archive's mode, owner and group.
TEST_F(PakEditing, WriteProtectedArchivesAreRefusedAndOwnersKept) {
    auto pak = TwoEntries();
    namespace fs = std::filesystem;
    // Renaming a new file over the old one needs write permission on the folder, not on the
    // archive. A read-only archive would therefore be replaced without complaint unless the edit
    // checks its mode itself.
    fs::permissions(pak, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string before = ReadFileBytes(pak);
    const std::size_t filesBefore = FilesIn(dir_.Path());
    std::vector<std::pair<const char*, Status>> edits;
    edits.push_back({"add", AddFileToPAK(pak, dir_ / "readme.txt", "again.txt")});
    edits.push_back({"remove", RemovePAKEntry(pak, 0)});
    auto renamed = RenamePAKEntry(pak, 0, "new.txt");
    // A rename returns the new name or an error, so it is turned into a plain status to be listed
    // with the others.
    edits.push_back({"rename", renamed ? Status::Ok() : Status(renamed.error())});
    edits.push_back({"create over it", CreatePAK(pak, dir_ / "readme.txt", "over.txt")});
    for (const auto& [what, s] : edits) {
        ASSERT_FALSE(s.ok()) << what;
        EXPECT_EQ(s.error().key, "ERR001") << what;
        // The message has to name the archive that could not be written.
        EXPECT_NE(s.error().detail.find(pak.string()), std::string::npos) << what;
    }
    EXPECT_EQ(ReadFileBytes(pak), before);
    EXPECT_EQ(FilesIn(dir_.Path()), filesBefore);
    EXPECT_EQ(fs::status(pak).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    fs::permissions(pak, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    struct stat st {};
    ASSERT_EQ(::stat(pak.c_str(), &st), 0);
    // Giving a file to another owner takes root and may still fail, so the owner checks below run
    // only when it worked. The mode is checked either way.
    const bool canGiveAway = ::geteuid() == 0 && ::chown(pak.c_str(), 4321, 4322) == 0;
    ASSERT_TRUE(AddFileToPAK(pak, dir_ / "readme.txt", "again.txt").ok());
    // The edit put a new file at this path, so the earlier stat result describes the old one and
    // has to be read again.
    ASSERT_EQ(::stat(pak.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    if (canGiveAway) {
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }
}

namespace {

// Runs each edit in a process of its own, all released at once; each pauses
// between its read and its rename so that the edits overlap. The result of
// each: 0 done, 2 refused because the archive changed, 1 anything else.
std::vector<int> RunAtOnce(const std::vector<std::function<Status()>>& edits) {
    // The pipe is a starting gate: nothing is written to it, and the children's reads return when
    // the last write end is closed. That is why each child closes its own copy before it reads;
    // otherwise it would hold the gate shut for itself.
    int gate[2];
    EXPECT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (const auto& edit : edits) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(gate[1]);
            char go;
            (void)!::read(gate[0], &go, 1);
            // The quarter of a second falls after the new archive is written and before the
            // rename, which gives the other process time to get in between.
            SetPakReplaceHook([](const std::filesystem::path&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                return Status::Ok();
            });
            Status s = edit();
            // _exit skips the destructors and exit handlers of the copied test process, which
            // belong to the parent.
            if (s.ok()) ::_exit(0);
            ::_exit(s.error().key == "ERR203" && s.error().detail.find(cvc::foundation::GetLanguageText("PAK950")) != std::string::npos
                        ? 2
                        : 1);
        }
        children.push_back(child);
    }
    ::close(gate[0]);
    ::close(gate[1]);  // both start
    std::vector<int> results;
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child ended by a signal gives -1, which the caller counts as a failure. The results
        // keep the order of the edits, whichever child finished first.
        results.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    return results;
}

// Name and bytes have to match in the same entry, so a right name with damaged data does not
// count.
bool Holds(const std::vector<std::pair<std::string, std::string>>& items, const std::string& name,
           const std::string& bytes) {
    return std::find(items.begin(), items.end(), std::make_pair(name, bytes)) != items.end();
}

// Looks at names alone: an entry that should be gone is a fault whatever it holds.
bool Lacks(const std::vector<std::pair<std::string, std::string>>& items, const std::string& name) {
    for (const auto& item : items)
        if (item.first == name) return false;
    return true;
}

}  // namespace

// Two instances editing one archive at once: every edit that says it is done
// is in the file afterwards; one that cannot go on is refused as a changed
// archive. Never is an edit lost in silence.
TEST_F(PakEditing, TwoProcessesEditingOneArchiveLoseNothing) {
    WriteFileBytes(dir_ / "a.bin", "AAAA");
    WriteFileBytes(dir_ / "b.bin", "BB");
    using Items = std::vector<std::pair<std::string, std::string>>;
    // Pairs an edit with the test for its effect, so that a reported success can be checked
    // against the file.
    struct Edit {
        std::function<Status(const std::filesystem::path&)> run;
        std::function<bool(const Items&)> done;
    };
    // These have to match what TwoEntries writes. No pair below moves the other edit's record:
    // adds go behind the data, and extra.bin is the last entry, so removing it leaves readme.txt
    // at 12.
    const ListedRecord readme{0, "readme.txt", 12, 1000};
    const ListedRecord extra{1, "extra.bin", 1012, 500};
    const Edit addA{[&](const auto& pak) { return AddFileToPAK(pak, dir_ / "a.bin", "a.bin"); },
                    [](const Items& i) { return Holds(i, "a.bin", "AAAA"); }};
    const Edit addB{[&](const auto& pak) { return AddFileToPAK(pak, dir_ / "b.bin", "b.bin"); },
                    [](const Items& i) { return Holds(i, "b.bin", "BB"); }};
    const Edit batch{[&](const auto& pak) -> Status {
                         auto r = WritePAKWithAdditions(pak, {{dir_ / "a.bin", "x/a.bin"}, {dir_ / "b.bin", "x/b.bin"}},
                                                        false);
                         return r ? Status::Ok() : Status(r.error());
                     },
                     [](const Items& i) { return Holds(i, "x/a.bin", "AAAA") && Holds(i, "x/b.bin", "BB"); }};
    // The new name has to hold the old bytes and the old name has to be gone; a file with both
    // would mean that the rename was mixed with another edit's copy.
    const Edit rename{[&](const auto& pak) -> Status {
                          auto r = RenamePAKEntry(pak, readme, "renamed.txt");
                          return r ? Status::Ok() : Status(r.error());
                      },
                      [this](const Items& i) { return Holds(i, "renamed.txt", readme_) && Lacks(i, "readme.txt"); }};
    const Edit remove{[&](const auto& pak) { return RemovePAKEntry(pak, extra); },
                      [](const Items& i) { return Lacks(i, "extra.bin"); }};
    struct Case {
        const char* what;
        Edit first, second;
    } cases[] = {
        {"two adds", addA, addB},
        {"an add beside a rename", addA, rename},
        {"a batch add beside a removal", batch, remove},
        {"a removal beside a rename", remove, rename},
    };
    for (const auto& c : cases) {
        // Each pair starts from a fresh two-entry archive, so the listed records are valid when
        // both children begin.
        auto pak = TwoEntries();
        auto results = RunAtOnce({[&] { return c.first.run(pak); }, [&] { return c.second.run(pak); }});
        const Items items = Contents(pak);
        // One refusal is allowed, but not two: an edit is refused because another one changed the
        // archive, so at least one has to have gone through.
        EXPECT_NE(results[0] == 2 && results[1] == 2, true) << c.what;
        const Edit* edits[] = {&c.first, &c.second};
        for (int e = 0; e < 2; ++e) {
            // Anything but done or refused as changed, such as another error or death by a signal,
            // fails here.
            EXPECT_TRUE(results[e] == 0 || results[e] == 2) << c.what << ": edit " << e << " gave " << results[e];
            if (results[e] == 0) {
                EXPECT_TRUE(edits[e]->done(items)) << c.what << ": edit " << e << " was lost";
            }
        }
        // Whatever came out, the entries no edit touched are whole.
        for (const auto& [name, bytes] : {std::pair{"readme.txt", readme_}, std::pair{"extra.bin", extra_}}) {
            // A missing name is accepted because the pair may have removed or renamed that entry;
            // if it is there, its bytes have to be intact.
            if (!Lacks(items, name)) {
                EXPECT_TRUE(Holds(items, name, bytes)) << c.what;
            }
        }
        // Four sources (readme.txt, extra.bin, a.bin and b.bin) and two.pak.
        EXPECT_EQ(FilesIn(dir_.Path()), 5u) << c.what;  // the sources and the archive, no temporary
    }
}

// A program that takes no lock writes or replaces the archive while an edit
// runs: the edit is refused before its rename and the other program's file
// stays as it wrote it.
TEST_F(PakEditing, AnArchiveChangedDuringTheEditIsNotReplaced) {
    struct Case {
        const char* what;
        // "more" makes the file longer. The empty tail keeps the size the same, so comparing sizes
        // would not notice the second case.
        std::string tail;  // what the other program adds
        std::function<void(const std::filesystem::path& pak, const std::string& bytes)> meddle;
    } cases[] = {
        {"written in place", "more", [](const auto& pak, const std::string& bytes) { WriteFileBytes(pak, bytes); }},
        {"replaced by another file of the same size", "",
         [](const auto& pak, const std::string& bytes) {
             // Written beside the archive and renamed over it, so the path leads to a different
             // file than the one the edit read.
             auto other = pak.parent_path() / "other.tmp";
             WriteFileBytes(other, bytes);
             std::filesystem::rename(other, pak);
         }},
    };
    for (const auto& c : cases) {
        auto pak = TwoEntries();
        std::string theirs = ReadFileBytes(pak);
        // Byte 20 lies inside readme.txt's data, which starts at 12. Header and directory stay
        // valid, so the refusal cannot come from a broken archive.
        theirs[20] ^= 0x55;
        theirs += c.tail;
        // The hook meddles after the new archive is complete and still returns Ok, so the edit has
        // to look at the archive again after the hook and before its rename.
        SetPakReplaceHook([&](const std::filesystem::path&) {
            c.meddle(pak, theirs);
            return Status::Ok();
        });
        Status s = AddFileToPAK(pak, dir_ / "readme.txt", "again.txt");
        // Cleared inside the loop, because TwoEntries in the next round edits the archive too and
        // would otherwise be meddled with.
        SetPakReplaceHook(nullptr);
        ASSERT_FALSE(s.ok()) << c.what;
        EXPECT_EQ(s.error().key, "ERR203") << c.what;
        EXPECT_NE(s.error().detail.find(pak.string() + " " + cvc::foundation::GetLanguageText("PAK950")), std::string::npos)
            << c.what;
        // The other program's bytes have to survive exactly, and the edit's own new archive has to
        // be gone, which leaves the two sources and the archive.
        EXPECT_EQ(ReadFileBytes(pak), theirs) << c.what;
        EXPECT_EQ(FilesIn(dir_.Path()), 3u) << c.what;
    }
}

// An edit that starts while another edit of the same archive is under way in
// this process (through a link to it, as a second name) must not wait for
// the first: it goes through, and the first is refused as changed.
TEST_F(PakEditing, AnEditInsideAnotherOfTheSameArchiveNeverWaits) {
    auto pak = TwoEntries();
    std::filesystem::create_symlink(pak, dir_ / "alias.pak");
    // The edits run in a child so that a deadlock ends with the child's alarm after ten seconds
    // instead of hanging the whole test run.
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(10);
        Status inner;
        // The inner edit calls the hook as well. The flag is set before the inner edit starts, so
        // the second call just returns Ok instead of starting another edit without end.
        bool nested = false;
        SetPakReplaceHook([&](const std::filesystem::path&) {
            if (!std::exchange(nested, true)) inner = AddFileToPAK(dir_ / "alias.pak", dir_ / "extra.bin", "inner.bin");
            return Status::Ok();
        });
        // By the time the hook returns, the inner edit has replaced the archive, so the outer one
        // has to find it changed and give ERR203.
        const Status outer = AddFileToPAK(pak, dir_ / "readme.txt", "outer.txt");
        const bool refused = !outer.ok() && outer.error().key == "ERR203";
        ::_exit(inner.ok() && refused ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Death by SIGALRM is told apart from a wrong result, so that a deadlock is reported as such.
    ASSERT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) << "the second edit waited for the first";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Read by the parent from the file itself: the inner entry is there, and nothing of the
    // refused outer edit is.
    const auto items = Contents(pak);
    EXPECT_TRUE(Holds(items, "inner.bin", extra_));
    EXPECT_TRUE(Lacks(items, "outer.txt"));
}

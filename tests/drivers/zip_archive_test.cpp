#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "browser/entry_commands.h"
#include "browser/extraction.h"
#include "drivers/zip_archive.h"
#include "drivers/zip_directory.h"
#include "foundation/code_page.h"
#include "foundation/safe_path.h"
#include "foundation/temp_dir.h"
#include "foundation/texts.h"
#include "open_descriptors.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"
#include "testkit/zip_fixture.h"
#include "zip_readers.h"

using namespace cvc::drivers;
using cvc::browser::ExtractFolder;
using cvc::browser::MakeTempCopy;
using cvc::browser::ReadEntryBytes;
using cvc::foundation::Icon;
using cvc::testkit::ByteWriter;
using cvc::testkit::ReadFileBytes;
using cvc::testkit::ReadZipBothWays;
using cvc::testkit::RecordingProgress;
using cvc::testkit::RecordingPrompter;
using cvc::testkit::TempFolder;
using cvc::testkit::MarkUtf8;
using cvc::testkit::PatchBytes;
using cvc::testkit::WriteZip;
using cvc::testkit::ZipItem;

namespace {

OpenOutcome Open(const std::filesystem::path& path, RecordingProgress* progress = nullptr) {
    RecordingProgress local;
    return OpenZIP(OpenRequest{path, progress ? progress : &local, nullptr});
}

std::size_t IndexOf(const OpenArchive& a, const std::string& name) {
    for (std::size_t i = 0; i < a.entries.size(); ++i)
        if (a.entries[i].Name == name) return i;
    ADD_FAILURE() << name;
    return a.entries.size();
}

// The line of a run's summary that says why `name` failed names `failure`,
// a reason of the program's own.
bool FailedWith(const ExtractSummary& s, const std::string& name, ZipFailure failure) {
    for (const auto& line : s.refusals)
        if (line.rfind(name + ": ", 0) == 0) return line.find(ZipFailureText(failure)) != std::string::npos;
    return false;
}

std::size_t FilesIn(const std::filesystem::path& dir) {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) ++n;
    return n;
}

const std::vector<ZipItem> kMaps = {
    {"maps/", ""},
    {"maps/e1m1.bsp", "BSP29 level data"},
    {"readme.txt", "read me"},
    {"maps/sub/x.bsp", std::string(70000, 'x') + "tail"},
    {"Maps/y.txt", "y"},
};

}  // namespace

TEST(Zip, OpensListsAndBuildsTheTree) {
    TempFolder dir;
    WriteZip(dir / "maps.pk3", kMaps);
    RecordingProgress progress;
    auto out = Open(dir / "maps.pk3", &progress);
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_TRUE(a.IsOpen());
    EXPECT_EQ(a.ArchiveFile, nullptr);
    EXPECT_EQ(a.FormatTag, "ZIP");
    EXPECT_EQ(a.rootIconKey, "zip");
    EXPECT_EQ(a.rootText, "maps.pk3");
    EXPECT_EQ(a.separator, '/');
    EXPECT_EQ(a.ArchiveLength, static_cast<std::int64_t>(std::filesystem::file_size(dir / "maps.pk3")));
    EXPECT_EQ(a.driverInfo.OpenProcName, "OpenZIP");
    EXPECT_EQ(progress.phases, "LRSI-");
    EXPECT_EQ(progress.drawn.back(), 100);

    ASSERT_EQ(a.entries.size(), 4u);
    const std::vector<std::string> names = {"maps/e1m1.bsp", "maps/sub/x.bsp", "Maps/y.txt", "readme.txt"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(a.entries[i].Name, names[i]);
        EXPECT_EQ(a.entries[i].Offset, static_cast<std::int64_t>(i));
    }
    EXPECT_EQ(a.entries[1].Size, 70004);
    EXPECT_EQ(a.panelCount, 4);
    EXPECT_EQ(a.panelBytes, 16 + 70004 + 1 + 7);

    ASSERT_EQ(a.folders.size(), 2u);
    EXPECT_EQ(FolderKey(a, 0), "MAPS");
    EXPECT_EQ(a.folders[0].Text, "maps");
    EXPECT_EQ(a.folders[0].Tag, 0u);
    EXPECT_EQ(FolderKey(a, 1), "MAPS/SUB");
    EXPECT_EQ(a.folders[1].Text, "sub");
    EXPECT_EQ(FolderKey(a, a.folders[1].Parent), "MAPS");
    EXPECT_EQ(a.folders[1].Tag, 1u);
    EXPECT_EQ(FindDriver("OpenZIP"), &BudgetedOpen<OpenZIP>);
}

TEST(Zip, RefusesWhatIsNoZip) {
    TempFolder dir;
    ByteWriter notZip;
    notZip.Text("PK\5\6").Fill(18);
    notZip.Save(dir / "empty.zip");
    ByteWriter broken;
    broken.Text("PK\3\4").Fill(40, 0x11);
    broken.Save(dir / "broken.zip");
    ByteWriter tiny;
    tiny.Text("PK");
    tiny.Save(dir / "tiny.zip");

    struct Case {
        const char* file;
        const char* key;
        Icon icon;
        bool recognised;
    };
    for (const Case& c : {Case{"empty.zip", "ERR303", Icon::Information, false},
                          Case{"tiny.zip", "ERR303", Icon::Information, false},
                          Case{"missing.zip", "ERR201", Icon::Warning, false},
                          Case{"broken.zip", "ERR303", Icon::Warning, true}}) {
        const std::size_t held = OpenDescriptorCount();
        auto out = Open(dir / c.file);
        ASSERT_FALSE(out.ok()) << c.file;
        EXPECT_EQ(OpenDescriptorCount(), held) << c.file;
        EXPECT_EQ(out.refusal().message.key, c.key) << c.file;
        EXPECT_EQ(out.refusal().message.icon, c.icon) << c.file;
        EXPECT_EQ(out.refusal().recognised, c.recognised) << c.file;
    }
}

TEST(Zip, EveryEntryExtractsByteForByte) {
    TempFolder dir;
    WriteZip(dir / "maps.zip", kMaps);
    auto out = Open(dir / "maps.zip");
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    const auto temp = cvc::foundation::TempDirPath();
    for (const auto& item : kMaps) {
        if (item.name.back() == '/') continue;
        auto got = MakeTempCopy(a, IndexOf(a, item.name), nullptr);
        ASSERT_TRUE(got.ok()) << item.name << ": " << got.error().detail;
        EXPECT_TRUE(cvc::foundation::IsInside(temp, *got));
        EXPECT_EQ(ReadFileBytes(*got), item.data);
        EXPECT_EQ(got->filename(), std::filesystem::path(item.name).filename());
        std::filesystem::remove(*got);
    }
    auto none = MakeTempCopy(a, a.entries.size(), nullptr);
    EXPECT_FALSE(none.ok());
    EXPECT_EQ(FilesIn(temp), 0u);

    RecordingProgress progress;
    auto report = ExtractFolder(a, "", dir / "out", 0, progress);
    EXPECT_EQ(report.files, 4u);
    EXPECT_EQ(report.failed, 0u);
    EXPECT_EQ(ReadFileBytes(dir / "out" / "maps" / "sub" / "x.bsp"), kMaps[3].data);
    EXPECT_EQ(ReadFileBytes(dir / "out" / "Maps" / "y.txt"), "y");
    EXPECT_EQ(ReadFileBytes(dir / "out" / "readme.txt"), "read me");
    EXPECT_EQ(progress.drawn.back(), 100);
    EXPECT_EQ(FilesIn(dir / "out"), 4u);
}

TEST(Zip, EntryNamesNeverLeaveTheTarget) {
    TempFolder dir;
    WriteZip(dir / "evil.zip", {{"../evil.txt", "e"},
                                {"/abs.txt", "a"},
                                {"a/../../../up.txt", "u"},
                                {"C:\\x.txt", "c"},
                                {"linked/in.txt", "l"},
                                {"Linked/sub/in.txt", "l"},
                                {"blank/   ", "b"}});
    // A link inside the target folder to a folder outside it is never followed.
    std::filesystem::create_directories(dir / "outside");
    std::filesystem::create_directories(dir / "target");
    std::filesystem::create_directory_symlink(dir / "outside", dir / "target" / "linked");
    auto out = Open(dir / "evil.zip");
    ASSERT_TRUE(out.ok());
    RecordingProgress progress;
    auto report = ExtractFolder(out.archive(), "", dir / "target", 0, progress);
    EXPECT_EQ(report.files, 6u);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].rfind("linked/in.txt: ", 0), 0u) << report.failures[0];
    EXPECT_NE(report.failures[0].find("symbolic link"), std::string::npos) << report.failures[0];
    EXPECT_EQ(FilesIn(dir / "outside"), 0u);
    EXPECT_EQ(FilesIn(dir / "target"), 6u);
    EXPECT_EQ(FilesIn(dir.Path()), 6u + 1u);  // the six and the archive itself
    EXPECT_EQ(ReadFileBytes(dir / "target" / "evil.txt"), "e");
    EXPECT_EQ(ReadFileBytes(dir / "target" / "abs.txt"), "a");
    // A blank file name gets a generated one in its folder.
    ASSERT_TRUE(std::filesystem::is_directory(dir / "target" / "blank"));
    for (const auto& f : std::filesystem::directory_iterator(dir / "target" / "blank"))
        EXPECT_EQ(f.path().filename().string().rfind("entry-", 0), 0u) << f.path();
    EXPECT_EQ(FilesIn(dir / "target" / "blank"), 1u);

    auto one = MakeTempCopy(out.archive(), IndexOf(out.archive(), "../evil.txt"), nullptr);
    ASSERT_TRUE(one.ok());
    EXPECT_TRUE(cvc::foundation::IsInside(cvc::foundation::TempDirPath(), *one));
    std::filesystem::remove(*one);
}

TEST(Zip, EntriesOfOneNameStayApart) {
    // Twice the same name, two long names equal in all but their last bytes,
    // and "a/b" beside "a\b": every entry is reached by its own record.
    TempFolder dir;
    const std::string longA = std::string(250, 'n') + "A.txt";
    const std::string longB = std::string(250, 'n') + "B.txt";
    WriteZip(dir / "dup.zip", {{"dup.txt", "first"}, {"dup.tx_", "second"}, {longA, "long A"}, {longB, "long B"},
                               {"a/b", "slash"}, {"a\\b", "backslash"}});
    PatchBytes(dir / "dup.zip", "dup.tx_", "dup.txt");
    auto out = Open(dir / "dup.zip");
    ASSERT_TRUE(out.ok());
    const auto& a = out.archive();
    ASSERT_EQ(a.entries.size(), 6u);
    std::multiset<std::string> bytes;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        auto one = ReadEntryBytes(a, i, 1000);
        ASSERT_TRUE(one.ok()) << a.entries[i].Name << ": " << one.error().detail;
        bytes.insert(*one);
    }
    EXPECT_EQ(bytes, (std::multiset<std::string>{"first", "second", "long A", "long B", "slash", "backslash"}));

    RecordingProgress progress;
    auto report = ExtractFolder(a, "", dir / "t", 0, progress);
    EXPECT_EQ(report.files, 6u);
    EXPECT_EQ(report.failed, 0u);
    // The long names are told apart by their ends; "a\\b" of a Unix host is
    // a file of that name beside the folder "a".
    EXPECT_EQ(report.renamed.size(), 1u) << ::testing::PrintToString(report.renamed);
    EXPECT_EQ(ReadFileBytes(dir / "t" / "a\\b"), "backslash");
    EXPECT_EQ(FilesIn(dir / "t"), 6u);
    std::multiset<std::string> written;
    for (const auto& f : std::filesystem::recursive_directory_iterator(dir / "t"))
        if (f.is_regular_file()) written.insert(ReadFileBytes(f.path()));
    EXPECT_EQ(written, bytes);
    EXPECT_EQ(report.bytes, 5 + 6 + 6 + 6 + 5 + 9);
}

TEST(Zip, NamesMarkedAsUtf8AreReadAsUtf8) {
    TempFolder dir;
    const std::string utf8Name = "utf8_\xC3\xA9t\xC3\xA9_\xE6\x97\xA5\xE6\x9C\xAC.txt";
    const std::string utf8Folder = "d\xC3\xA9j\xC3\xA0/x.txt";
    WriteZip(dir / "u.zip", {{utf8Name, "u"}, {utf8Folder, "x"}, {"caf\xE9.txt", "c"}, {"ctl\x01\x81.txt", "k"}});
    MarkUtf8(dir / "u.zip", utf8Name);
    MarkUtf8(dir / "u.zip", utf8Folder);
    auto out = Open(dir / "u.zip");
    ASSERT_TRUE(out.ok());
    const auto& a = out.archive();
    EXPECT_TRUE(a.entries[IndexOf(a, utf8Name)].Utf8);
    EXPECT_TRUE(a.entries[IndexOf(a, utf8Folder)].Utf8);
    EXPECT_FALSE(a.entries[IndexOf(a, "caf\xE9.txt")].Utf8);
    ASSERT_EQ(a.folders.size(), 1u);
    EXPECT_TRUE(a.folders[0].Utf8);
    EXPECT_EQ(a.folders[0].Text, "d\xC3\xA9j\xC3\xA0");

    RecordingProgress progress;
    auto report = ExtractFolder(a, "", dir / "t", 0, progress);
    EXPECT_EQ(report.files, 4u);
    EXPECT_EQ(ReadFileBytes(dir / "t" / utf8Name), "u");
    EXPECT_EQ(ReadFileBytes(dir / "t" / utf8Folder), "x");
    EXPECT_EQ(ReadFileBytes(dir / "t" / "caf\xC3\xA9.txt"), "c");
    EXPECT_EQ(ReadFileBytes(dir / "t" / "ctl__.txt"), "k");
    EXPECT_EQ(FilesIn(dir / "t"), 4u);
    auto one = MakeTempCopy(a, IndexOf(a, utf8Name), nullptr);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one->filename().string(), utf8Name);
    std::filesystem::remove(*one);
}

namespace {

// One stored entry "big/one.txt" holding "abc", its sizes in the ZIP64 extra
// field, found through the ZIP64 end record and its locator.
std::string Zip64Bytes() {
    ByteWriter w;
    const std::string name = "big/one.txt";
    auto extra = [&] { w.U16(1).U16(16).U64(3).U64(3); };
    w.U32(0x04034B50).U16(45).U16(0).U16(0).U32(0).U32(0x352441C2).U32(0xFFFFFFFF).U32(0xFFFFFFFF);
    w.U16(static_cast<std::uint16_t>(name.size())).U16(20).Text(name);
    extra();
    w.Text("abc");
    const std::uint64_t directory = w.Size();
    w.U32(0x02014B50).U16(45).U16(45).U16(0).U16(0).U32(0).U32(0x352441C2).U32(0xFFFFFFFF).U32(0xFFFFFFFF);
    w.U16(static_cast<std::uint16_t>(name.size())).U16(20).U16(0).U16(0).U16(0).U32(0).U32(0).Text(name);
    extra();
    const std::uint64_t end64 = w.Size();
    w.U32(0x06064B50).U64(44).U16(45).U16(45).U32(0).U32(0).U64(1).U64(1).U64(end64 - directory).U64(directory);
    w.U32(0x07064B50).U32(0).U64(end64).U32(1);
    w.U32(0x06054B50).U16(0).U16(0).U16(0xFFFF).U16(0xFFFF).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U16(0);
    return w.Bytes();
}

}  // namespace

TEST(Zip, TheDirectoryIsListedAsTheLibraryListsIt) {
    TempFolder dir;
    WriteZip(dir / "maps.zip", kMaps);
    WriteZip(dir / "names.zip", {{"dup.txt", "1"}, {"dup.tx_", "2"}, {"caf\xC3\xA9.txt", "3"}, {"e/", ""}, {"e/f", "4"}});
    PatchBytes(dir / "names.zip", "dup.tx_", "dup.txt");
    MarkUtf8(dir / "names.zip", "caf\xC3\xA9.txt");
    {  // A comment that holds what looks like an end record, pointing nowhere.
        WriteZip(dir / "comment.zip", kMaps);
        int err = 0;
        zip_t* za = zip_open((dir / "comment.zip").c_str(), 0, &err);
        ASSERT_NE(za, nullptr);
        ByteWriter fake;
        fake.Text("fake: ").U32(0x06054B50).U16(0).U16(0).U16(1).U16(1).U32(46).U32(0).U16(0);
        const std::string placeholder(fake.Size(), 'c');
        ASSERT_EQ(zip_set_archive_comment(za, placeholder.data(), static_cast<zip_uint16_t>(placeholder.size())), 0);
        ASSERT_EQ(zip_close(za), 0);
        std::string bytes = ReadFileBytes(dir / "comment.zip");
        ASSERT_EQ(bytes.compare(bytes.size() - placeholder.size(), placeholder.size(), placeholder), 0);
        bytes.replace(bytes.size() - placeholder.size(), placeholder.size(), fake.Bytes());
        cvc::testkit::WriteFileBytes(dir / "comment.zip", bytes);
    }
    cvc::testkit::WriteFileBytes(dir / "zip64.zip", Zip64Bytes());
    {  // A directory read in several parts: records across their borders,
        // and one record (its comment) larger than a part.
        std::vector<ZipItem> many;
        for (int i = 0; i < 3000; ++i) many.push_back({"folder" + std::to_string(i % 13) + "/" + std::string(60, 'n') + std::to_string(i), "d"});
        WriteZip(dir / "many.zip", many);
        int err = 0;
        zip_t* za = zip_open((dir / "many.zip").c_str(), 0, &err);
        ASSERT_NE(za, nullptr);
        const std::string comment(65535, 'c');
        ASSERT_EQ(zip_file_set_comment(za, 1500, comment.data(), static_cast<zip_uint16_t>(comment.size()), 0), 0);
        ASSERT_EQ(zip_close(za), 0);
    }

    for (const char* file : {"maps.zip", "names.zip", "comment.zip", "zip64.zip", "many.zip"}) {
        auto data = cvc::foundation::BinaryFile::Open(dir / file, cvc::foundation::BinaryFile::Mode::Read);
        ASSERT_TRUE(data.ok());
        auto own = ReadZipDirectory(*data, nullptr);
        ASSERT_TRUE(own.ok()) << file << ": " << own.error().detail;
        auto reader = ZipReader::Open(dir / file);
        ASSERT_TRUE(reader.ok()) << file;
        auto library = reader->List(nullptr);
        ASSERT_TRUE(library.ok()) << file;
        ASSERT_EQ(own->entries.size(), library->size()) << file;
        EXPECT_EQ(own->records, reader->RecordCount()) << file;
        EXPECT_FALSE(own->countDisagrees) << file;
        EXPECT_TRUE(own->patches.empty()) << file;
        for (std::size_t i = 0; i < own->entries.size(); ++i) {
            EXPECT_EQ(own->entries[i].Name, (*library)[i].Name) << file;
            EXPECT_EQ(own->entries[i].Size, (*library)[i].Size) << file;
            EXPECT_EQ(own->entries[i].Offset, (*library)[i].Offset) << file;
        }
    }
    auto zip64 = Open(dir / "zip64.zip");
    ASSERT_TRUE(zip64.ok());
    ASSERT_EQ(zip64.archive().entries.size(), 1u);
    EXPECT_EQ(zip64.archive().entries[0].Size, 3);
    auto one = ReadEntryBytes(zip64.archive(), 0, 1000);
    ASSERT_TRUE(one.ok()) << one.error().detail;
    EXPECT_EQ(*one, "abc");

    // A name running past the directory, and data put in front of the
    // archive (every position moved): the own reader gives up, and so does
    // the library.
    std::string cut = ReadFileBytes(dir / "maps.zip");
    const auto record = cut.find("PK\1\2");
    cut[record + 28] = static_cast<char>(0xFF);
    cut[record + 29] = static_cast<char>(0xFF);
    cvc::testkit::WriteFileBytes(dir / "cut.zip", cut);
    cvc::testkit::WriteFileBytes(dir / "prefixed.zip", std::string(64, 'x') + ReadFileBytes(dir / "maps.zip"));
    for (const char* file : {"cut.zip", "prefixed.zip"}) {
        auto data = cvc::foundation::BinaryFile::Open(dir / file, cvc::foundation::BinaryFile::Mode::Read);
        EXPECT_FALSE(ReadZipDirectory(*data, nullptr).ok()) << file;
        EXPECT_FALSE(ListZip(dir / file, nullptr).ok()) << file;
    }
}

// Names keep their form: in this family a name without "." gets no ".raw".
TEST(Zip, FolderExtractionTakesTheFolderInAnyCase) {
    TempFolder dir;
    WriteZip(dir / "d.zip", {{"data/a.txt", "a"},
                             {"data/sub/b.txt", "b"},
                             {"DATA/c.txt", "c"},
                             {"Data/readme", "r"},
                             {"database/d.txt", "d"},
                             {"top.txt", "t"}});
    auto out = Open(dir / "d.zip");
    ASSERT_TRUE(out.ok());
    const auto& a = out.archive();
    ASSERT_EQ(a.folders.size(), 3u);  // DATA, DATA/SUB, DATABASE
    EXPECT_EQ(FolderKey(a, 0), "DATA");
    RecordingProgress progress;
    // As the tree's command asks: the node's key and first entry.
    auto report = ExtractFolder(a, FolderKey(a, 0), dir / "t", a.folders[0].Tag, progress);
    EXPECT_EQ(report.files, 4u);
    EXPECT_EQ(ReadFileBytes(dir / "t" / "a.txt"), "a");
    EXPECT_EQ(ReadFileBytes(dir / "t" / "sub" / "b.txt"), "b");
    EXPECT_EQ(ReadFileBytes(dir / "t" / "c.txt"), "c");
    EXPECT_EQ(ReadFileBytes(dir / "t" / "readme"), "r");
    EXPECT_EQ(FilesIn(dir / "t"), 4u);
    // The bar follows the table from the folder's first entry and is full at the end.
    EXPECT_EQ(progress.drawn, (std::vector<int>{0, 17, 33, 50, 67, 100}));

    auto lower = ExtractFolder(a, "data/", dir / "u", 0, progress);
    EXPECT_EQ(lower.files, 4u);
    EXPECT_EQ(ReadFileBytes(dir / "u" / "sub" / "b.txt"), "b");
}

TEST(Zip, StopEndsTheLoopAfterTheCurrentEntry) {
    TempFolder dir;
    WriteZip(dir / "s.zip", {{"a", "1"}, {"b", "2"}, {"c", "3"}});
    auto out = Open(dir / "s.zip");
    ASSERT_TRUE(out.ok());
    RecordingProgress progress;
    progress.stopAfterYields = 2;
    auto report = ExtractFolder(out.archive(), "", dir / "t", 0, progress);
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.files, 2u);
    EXPECT_FALSE(progress.stop);
}

TEST(Zip, EncryptedEntries) {
    TempFolder dir;
    const std::vector<ZipItem> items = {{"plain.txt", "open"},
                                        {"trad.txt", "traditional secret", ZIP_EM_TRAD_PKWARE, "s3cret"},
                                        {"aes.txt", "aes secret", ZIP_EM_AES_256, "s3cret"}};
    WriteZip(dir / "locked.zip", items);
    WriteZip(dir / "other.zip", {{"x.txt", "x", ZIP_EM_AES_256, "s3cret"}});

    {  // The right password opens both kinds and is asked once.
        auto out = Open(dir / "locked.zip");
        ASSERT_TRUE(out.ok());
        RecordingPrompter prompter;
        prompter.passwords = {std::string("s3cret")};
        RecordingProgress progress;
        auto report = ExtractFolder(out.archive(), "", dir / "right", 0, progress, {}, &prompter);
        EXPECT_EQ(report.files, 3u);
        EXPECT_EQ(prompter.passwordPrompts.size(), 1u);
        EXPECT_EQ(prompter.passwordPrompts[0], "Please Enter The Password!");
        EXPECT_EQ(prompter.passwordsAskedAgain, std::vector<bool>{false});
        EXPECT_EQ(ReadFileBytes(dir / "right" / "trad.txt"), "traditional secret");
        EXPECT_EQ(ReadFileBytes(dir / "right" / "aes.txt"), "aes secret");
    }
    for (const char* name : {"trad.txt", "aes.txt"}) {
        // A wrong one is asked again for the same entry; given up, it fails
        // the copy and leaves nothing.
        auto out = Open(dir / "locked.zip");
        ASSERT_TRUE(out.ok());
        RecordingPrompter prompter;
        prompter.passwords = {std::string("wrong"), std::nullopt};
        auto got = MakeTempCopy(out.archive(), IndexOf(out.archive(), name), nullptr, false, &prompter);
        ASSERT_FALSE(got.ok()) << name;
        EXPECT_EQ(got.error().detail.rfind(ZipFailureText(ZipFailure::WrongPassword), 0), 0u) << got.error().detail;
        EXPECT_EQ(prompter.passwordPrompts.size(), 2u);
        // The second box says that the first answer did not open the entry.
        EXPECT_EQ(prompter.passwordsAskedAgain, (std::vector<bool>{false, true}));
        EXPECT_EQ(FilesIn(cvc::foundation::TempDirPath()), 0u);
        prompter.passwords = {std::string("wrong"), std::string("s3cret")};
        auto again = MakeTempCopy(out.archive(), IndexOf(out.archive(), name), nullptr, false, &prompter);
        ASSERT_TRUE(again.ok()) << name;
        EXPECT_EQ(prompter.passwordPrompts.size(), 4u);
        std::filesystem::remove(*again);
    }
    {  // Over the whole archive a wrong answer given again fails each encrypted entry and writes nothing for it.
        auto out = Open(dir / "locked.zip");
        ASSERT_TRUE(out.ok());
        RecordingPrompter prompter;
        prompter.passwords = {std::string("wrong"), std::string("wrong"), std::string("wrong"), std::string("wrong")};
        RecordingProgress progress;
        auto report = ExtractFolder(out.archive(), "", dir / "wrong", 0, progress, {}, &prompter);
        EXPECT_EQ(prompter.passwordPrompts.size(), 4u);
        // Each entry is first asked for as any other: nothing was tried on it yet.
        EXPECT_EQ(prompter.passwordsAskedAgain, (std::vector<bool>{false, true, false, true}));
        EXPECT_EQ(report.files, 1u);
        EXPECT_EQ(report.failed, 2u);
        ASSERT_EQ(report.refusals.size(), 2u);
        EXPECT_TRUE(FailedWith(report, "aes.txt", ZipFailure::WrongPassword)) << report.refusals[0];
        EXPECT_TRUE(FailedWith(report, "trad.txt", ZipFailure::WrongPassword)) << report.refusals[1];
        EXPECT_EQ(FilesIn(dir / "wrong"), 1u);
    }
    {  // With no way to ask, the entry is passed over and the question comes later.
        auto out = Open(dir / "locked.zip");
        ASSERT_TRUE(out.ok());
        EXPECT_FALSE(MakeTempCopy(out.archive(), IndexOf(out.archive(), "aes.txt"), nullptr).ok());
        RecordingPrompter prompter;
        prompter.passwords = {std::string("s3cret")};
        auto got = MakeTempCopy(out.archive(), IndexOf(out.archive(), "aes.txt"), nullptr, false, &prompter);
        ASSERT_TRUE(got.ok());
        std::filesystem::remove(*got);
    }
    {  // An empty answer skips the encrypted entries of this one request; the next request asks again.
        auto out = Open(dir / "locked.zip");
        ASSERT_TRUE(out.ok());
        RecordingPrompter prompter;
        prompter.passwords = {std::string(""), std::nullopt, std::string("s3cret"), std::string("s3cret")};
        RecordingProgress progress;
        // A file of an earlier extraction stays where the entry is not written.
        std::filesystem::create_directories(dir / "empty");
        cvc::testkit::WriteFileBytes(dir / "empty" / "aes.txt", "earlier");
        auto report = ExtractFolder(out.archive(), "", dir / "empty", 0, progress, {}, &prompter);
        EXPECT_EQ(ReadFileBytes(dir / "empty" / "aes.txt"), "earlier");
        EXPECT_EQ(report.files, 1u);
        EXPECT_EQ(report.failed, 2u);
        EXPECT_TRUE(FailedWith(report, "aes.txt", ZipFailure::PasswordSkipped));
        EXPECT_TRUE(FailedWith(report, "trad.txt", ZipFailure::PasswordSkipped));
        EXPECT_EQ(prompter.passwordPrompts.size(), 1u);
        // A cancelled box as well: this request fails and says why, the next one asks.
        auto cancelled = MakeTempCopy(out.archive(), IndexOf(out.archive(), "aes.txt"), nullptr, false, &prompter);
        ASSERT_FALSE(cancelled.ok());
        EXPECT_EQ(cancelled.error().detail, ZipFailureText(ZipFailure::PasswordSkipped));
        EXPECT_EQ(prompter.passwordPrompts.size(), 2u);
        auto asked = MakeTempCopy(out.archive(), IndexOf(out.archive(), "aes.txt"), nullptr, false, &prompter);
        ASSERT_TRUE(asked.ok());
        std::filesystem::remove(*asked);
        EXPECT_EQ(prompter.passwordPrompts.size(), 3u);

        auto other = Open(dir / "other.zip");
        ASSERT_TRUE(other.ok());
        auto report2 = ExtractFolder(other.archive(), "", dir / "other", 0, progress, {}, &prompter);
        EXPECT_EQ(report2.files, 1u);
        EXPECT_EQ(prompter.passwordPrompts.size(), 4u);
    }
}

TEST(Zip, AMethodTheLibraryCannotDecodeIsReportedPerEntry) {
    TempFolder dir;
    WriteZip(dir / "m.zip", {{"odd.bin", "payload"}, {"good.txt", "fine"}});
    // Turn the first entry's method into "tokenizing" (7), which nothing decodes.
    std::string bytes = ReadFileBytes(dir / "m.zip");
    auto local = bytes.find("PK\3\4");
    auto central = bytes.find("PK\1\2");
    ASSERT_NE(central, std::string::npos);
    bytes[local + 8] = 7;
    bytes[central + 10] = 7;
    cvc::testkit::WriteFileBytes(dir / "m.zip", bytes);

    auto out = Open(dir / "m.zip");
    ASSERT_TRUE(out.ok());
    RecordingProgress progress;
    auto report = ExtractFolder(out.archive(), "", dir / "t", 0, progress);
    EXPECT_EQ(report.files, 1u);
    ASSERT_EQ(report.refusals.size(), 1u);
    EXPECT_TRUE(FailedWith(report, "odd.bin", ZipFailure::UnsupportedMethod)) << report.refusals[0];
    EXPECT_EQ(FilesIn(dir / "t"), 1u);
}

// An archive gone since it was listed: when the system refuses the file its
// reason stands as the system's; a file there that the library does not read
// as an archive no longer holds the entry as listed, the program's own reason
// (with the library's words in brackets).
TEST(Zip, AnArchiveGoneSinceTheListingSaysWhoseReasonItIs) {
    TempFolder dir;
    // A compressed entry, which the library takes out.
    WriteZip(dir / "a.zip", {{"a.txt", std::string(5000, 'a')}});
    auto out = Open(dir / "a.zip");
    ASSERT_TRUE(out.ok());
    {
        cvc::testkit::WriteFileBytes(dir / "a.zip", std::string(5000, 'x'));
        RecordingProgress progress;
        auto report = ExtractFolder(out.archive(), "", dir / "replaced", 0, progress);
        EXPECT_EQ(report.failures, std::vector<std::string>{});
        ASSERT_EQ(report.refusals.size(), 1u);
        EXPECT_TRUE(FailedWith(report, "a.txt", ZipFailure::NotFound)) << report.refusals[0];
    }
    {
        std::filesystem::remove(dir / "a.zip");
        RecordingProgress progress;
        auto report = ExtractFolder(out.archive(), "", dir / "removed", 0, progress);
        EXPECT_EQ(report.refusals, std::vector<std::string>{});
        ASSERT_EQ(report.failures.size(), 1u);
        EXPECT_EQ(report.failures[0].rfind("a.txt: ", 0), 0u) << report.failures[0];
        EXPECT_NE(report.failures[0].find(std::strerror(ENOENT)), std::string::npos) << report.failures[0];
    }
}

TEST(Zip, AnEntryLargerThanItsDirectorySaysIsDamaged) {
    TempFolder dir;
    WriteZip(dir / "d.zip", {{"big.bin", std::string(200000, '\0')}, {"ok.txt", "fine"}});
    std::string bytes = ReadFileBytes(dir / "d.zip");
    auto local = bytes.find("PK\3\4");
    auto central = bytes.find("PK\1\2");
    ASSERT_NE(central, std::string::npos);
    for (std::size_t at : {local + 22, central + 24}) bytes.replace(at, 4, std::string("\x0A\0\0\0", 4));
    cvc::testkit::WriteFileBytes(dir / "d.zip", bytes);

    auto out = Open(dir / "d.zip");
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out.archive().entries[0].Size, 10);
    EXPECT_FALSE(MakeTempCopy(out.archive(), IndexOf(out.archive(), "big.bin"), nullptr).ok());
    RecordingProgress progress;
    auto report = ExtractFolder(out.archive(), "", dir / "t", 0, progress);
    EXPECT_EQ(report.files, 1u);
    ASSERT_EQ(report.refusals.size(), 1u);
    EXPECT_TRUE(FailedWith(report, "big.bin", ZipFailure::Damaged)) << report.refusals[0];
    EXPECT_EQ(FilesIn(dir / "t"), 1u);
    EXPECT_EQ(FilesIn(cvc::foundation::TempDirPath()), 0u);
}

namespace {

// Letters drawn from a small alphabet: they deflate to about half, so a
// large entry spans several reads on both sides of the inflater.
std::string Letters(std::size_t n, std::uint32_t seed) {
    std::string s(n, ' ');
    for (auto& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>('a' + (seed >> 16) % 7);
    }
    return s;
}

void PutU32(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}
std::uint32_t GetU32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

}  // namespace

// Entries are taken out whole, within and across runs, and every way their
// data can disagree with the directory fails that entry alone, as Damaged,
// leaving no file.
TEST(Zip, DataThatDisagreesWithTheDirectoryIsDamaged) {
    const std::vector<ZipItem> items = {
        {"big.txt", Letters(300000, 1)},      // deflated, more than one read of compressed bytes
        {"noise.bin", std::string()},         // stored: filled below with bytes that do not deflate
        {"small.txt", "small entry, small entry, small entry"},
        {"empty.txt", ""},
        {"last.txt", "the last one"},
    };
    std::vector<ZipItem> written = items;
    for (std::uint32_t i = 0, x = 7; i < 150000; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        written[1].data += static_cast<char>(x);
    }
    // Where the edit goes, by the entry's name: its local header (first
    // occurrence of the name) and its directory record (second).
    struct Case {
        const char* what;
        const char* entry;
        std::function<void(std::string& bytes, std::size_t local, std::size_t central)> edit;
    };
    const std::vector<Case> cases = {
        {"intact", nullptr, [](std::string&, std::size_t, std::size_t) {}},
        {"a byte of deflated data changed", "big.txt",
         [](std::string& b, std::size_t local, std::size_t) { b[local + 30 + 7 + 5000] ^= 0x55; }},
        {"stored data whose checksum differs", "noise.bin",
         [](std::string& b, std::size_t local, std::size_t central) {
             for (std::size_t at : {local + 14, central + 16}) PutU32(b, at, GetU32(b, at) ^ 1);
         }},
        {"deflated data cut short by its compressed size", "big.txt",
         [](std::string& b, std::size_t local, std::size_t central) {
             for (std::size_t at : {local + 18, central + 20}) PutU32(b, at, GetU32(b, at) / 2);
         }},
        {"an entry that expands past its size", "small.txt",
         [](std::string& b, std::size_t local, std::size_t central) {
             for (std::size_t at : {local + 22, central + 24}) PutU32(b, at, 5);
         }},
        {"data said to run past the file's end", "last.txt",
         [](std::string& b, std::size_t local, std::size_t central) {
             for (std::size_t at : {local + 18, local + 22, central + 20, central + 24}) PutU32(b, at, 1u << 30);
         }},
        {"an empty entry with a checksum", "empty.txt",
         [](std::string& b, std::size_t local, std::size_t central) {
             for (std::size_t at : {local + 14, central + 16}) PutU32(b, at, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        WriteZip(dir / "d.zip", written);
        std::string bytes = ReadFileBytes(dir / "d.zip");
        if (c.entry) {
            const std::size_t local = bytes.find(c.entry);
            const std::size_t central = bytes.find(c.entry, bytes.find("PK\1\2"));
            ASSERT_NE(central, std::string::npos);
            c.edit(bytes, local - 30, central - 46);
        }
        cvc::testkit::WriteFileBytes(dir / "d.zip", bytes);
        auto out = Open(dir / "d.zip");
        ASSERT_TRUE(out.ok());
        const auto& a = out.archive();
        for (int pass = 0; pass < 2; ++pass) {
            RecordingProgress progress;
            auto report = ExtractFolder(a, "", dir / "t", 0, progress);
            EXPECT_EQ(report.files, items.size() - (c.entry ? 1 : 0));
            for (const auto& item : written) {
                if (c.entry && item.name == c.entry) {
                    EXPECT_TRUE(FailedWith(report, item.name, ZipFailure::Damaged));
                    EXPECT_FALSE(std::filesystem::exists(dir / "t" / item.name));
                    EXPECT_FALSE(MakeTempCopy(a, IndexOf(a, item.name), nullptr).ok());
                } else {
                    EXPECT_EQ(ReadFileBytes(dir / "t" / item.name), item.data) << item.name;
                    auto copy = MakeTempCopy(a, IndexOf(a, item.name), nullptr);
                    ASSERT_TRUE(copy.ok()) << item.name;
                    EXPECT_EQ(ReadFileBytes(*copy), item.data) << item.name;
                    std::filesystem::remove(*copy);
                }
            }
            std::filesystem::remove_all(dir / "t");
        }
        EXPECT_EQ(FilesIn(cvc::foundation::TempDirPath()), 0u);
    }
}

// A local header that names its entry otherwise than the directory leaves
// the entry to the library, which goes by the directory, as before.
TEST(Zip, ALocalHeaderOfAnotherNameIsLeftToTheLibrary) {
    TempFolder dir;
    WriteZip(dir / "n.zip", {{"maps/a.bsp", Letters(5000, 3)}, {"maps/b.bsp", "b"}});
    std::string bytes = ReadFileBytes(dir / "n.zip");
    bytes[bytes.find("maps/a.bsp") + 5] = 'X';  // the local header's copy only
    cvc::testkit::WriteFileBytes(dir / "n.zip", bytes);
    auto out = Open(dir / "n.zip");
    ASSERT_TRUE(out.ok());
    RecordingProgress progress;
    auto report = ExtractFolder(out.archive(), "", dir / "t", 0, progress);
    EXPECT_EQ(report.files, 2u);
    EXPECT_EQ(ReadFileBytes(dir / "t" / "maps" / "a.bsp"), Letters(5000, 3));
}

TEST(Zip, RawNamesAndVersion) {
    TempFolder dir;
    WriteZip(dir / "r.zip", {{"caf\xE9.txt", "cp1252"}, {std::string(254, 'n'), "long"}});
    auto out = Open(dir / "r.zip");
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.entries[0].Name, "caf\xE9.txt");
    EXPECT_EQ(a.entries[1].Name, std::string(254, 'n'));
    RecordingProgress progress;
    auto report = ExtractFolder(a, "", dir / "t", 0, progress);
    EXPECT_EQ(report.files, 2u);
    EXPECT_EQ(ReadFileBytes(dir / "t" / "caf\xC3\xA9.txt"), "cp1252");
    EXPECT_EQ(ReadFileBytes(dir / "t" / std::string(254, 'n')), "long");
    for (std::size_t i = 0; i < a.entries.size(); ++i) {  // a temporary copy keeps the whole name
        auto one = MakeTempCopy(a, i, nullptr);
        ASSERT_TRUE(one.ok()) << one.error().detail;
        EXPECT_EQ(ReadFileBytes(*one), a.entries[i].Size == 4 ? "long" : "cp1252");
        std::filesystem::remove(*one);
    }
    EXPECT_FALSE(GetUnzipVersion().empty());
}

namespace {

// An entry of a ZIP written byte by byte, stored: what a record may get wrong.
struct RawEntry {
    RawEntry(std::string n, std::string d, std::uint16_t f = 0, std::string c = "",
             std::optional<std::uint32_t> stored = std::nullopt, bool local = true)
        : name(std::move(n)), data(std::move(d)), flags(f), comment(std::move(c)), crc(stored), localHeader(local) {}
    std::string name;
    std::string data;
    std::uint16_t flags;
    std::string comment;
    std::optional<std::uint32_t> crc;  // the stored checksum when it is not the data's
    bool localHeader;                  // false: the record points at bytes that are no local header
    std::string extra = {};            // the record's extra area
    std::uint16_t method = 0;
    bool wideOffset = false;  // the record leaves the local header's offset to its ZIP64 field
    unsigned char host = 0;   // high byte of "version made by": 0 MS-DOS, 3 Unix
    std::string shown = {};   // the name readers list, when not the stored one
};

// `e` whose record has `extra` as its extra area and `method` as its method.
RawEntry WithExtra(RawEntry e, std::string extra, std::uint16_t method = 0, bool wideOffset = false) {
    e.extra = std::move(extra);
    e.method = method;
    e.wideOffset = wideOffset;
    return e;
}

std::uint32_t Crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

RawEntry MadeOn(RawEntry e, unsigned char host) {
    e.host = host;
    return e;
}

RawEntry OnUnix(RawEntry e) { return MadeOn(std::move(e), 3); }

// `e` with a Unicode path field naming it `utf8`, its checksum that of
// `crcOf` (the stored name when not given, as it must be).
RawEntry WithUnicodePath(RawEntry e, const std::string& utf8, std::optional<std::string> crcOf = std::nullopt) {
    e.extra = ByteWriter()
                  .U16(0x7075)
                  .U16(static_cast<std::uint16_t>(5 + utf8.size()))
                  .U8(1)
                  .U32(Crc32(crcOf.value_or(e.name)))
                  .Text(utf8)
                  .Bytes();
    if (!crcOf) e.shown = utf8;
    return e;
}

std::string ListedName(const RawEntry& e) { return e.shown.empty() ? e.name.substr(0, e.name.find('\0')) : e.shown; }

// A ZIP without ZIP64 whose end record counts `count` entries (the low 16
// bits, as writers without ZIP64 store it), whatever it holds, and whose
// directory ends in `slack`, bytes that are no record.
std::string RawZip(const std::vector<RawEntry>& entries, std::optional<std::uint64_t> count = std::nullopt,
                   const std::string& slack = "") {
    ByteWriter w, directory;
    for (const RawEntry& e : entries) {
        const std::uint32_t crc = e.crc.value_or(Crc32(e.data));
        const auto size = static_cast<std::uint32_t>(e.data.size());
        const auto at = static_cast<std::uint32_t>(w.Size());
        w.U32(e.localHeader ? 0x04034B50 : 0x5A5A5A5A).U16(10).U16(e.flags).U16(e.method).U32(0).U32(crc).U32(size).U32(size);
        w.U16(static_cast<std::uint16_t>(e.name.size())).U16(0).Text(e.name).Text(e.data);
        directory.U32(0x02014B50).U16(static_cast<std::uint16_t>(20 | e.host << 8)).U16(10).U16(e.flags).U16(e.method).U32(0).U32(crc).U32(size).U32(size);
        directory.U16(static_cast<std::uint16_t>(e.name.size())).U16(static_cast<std::uint16_t>(e.extra.size()));
        directory.U16(static_cast<std::uint16_t>(e.comment.size())).U16(0).U16(0).U32(0);
        directory.U32(e.wideOffset ? 0xFFFFFFFFu : at).Text(e.name).Text(e.extra).Text(e.comment);
    }
    directory.Text(slack);
    const auto directoryAt = static_cast<std::uint32_t>(w.Size());
    const auto n = static_cast<std::uint16_t>(count.value_or(entries.size()) & 0xFFFF);
    w.Text(directory.Bytes());
    w.U32(0x06054B50).U16(0).U16(0).U16(n).U16(n).U32(static_cast<std::uint32_t>(directory.Size())).U32(directoryAt).U16(0);
    return w.Bytes();
}

bool HasTool(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

std::string Output(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    char buffer[65536];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
    return out;
}

// The file names (not the folder records) that `unzip -l` lists, cut at a
// NUL as it cuts them.
std::multiset<std::string> UnzipListing(const std::filesystem::path& zip) {
    std::multiset<std::string> names;
    const std::string out = Output("LC_ALL=C.UTF-8 unzip -l '" + zip.string() + "' 2>/dev/null");
    std::size_t dashes = 0;
    for (std::size_t at = 0, end; at < out.size() && dashes < 2; at = end + 1) {
        end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        if (line.rfind("---------", 0) == 0) ++dashes;
        else if (dashes == 1 && line.size() > 30 && line.back() != '/') names.insert(line.substr(30));
    }
    return names;
}

// The same from Python's zipfile, each name's bytes as the archive stores them.
std::multiset<std::string> PythonListing(const std::filesystem::path& zip) {
    const std::string script =
        "import sys, zipfile\n"
        "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
        "    if not i.filename.endswith('/'):\n"
        "        sys.stdout.buffer.write(i.filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437') + b'\\n')\n";
    cvc::testkit::WriteFileBytes(zip.string() + ".py", script);
    const std::string out = Output("python3 '" + zip.string() + ".py' '" + zip.string() + "' 2>/dev/null");
    std::multiset<std::string> names;
    for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
        names.insert(out.substr(at, end - at));
    return names;
}

}  // namespace

// Directories that other readers take and the library alone refuses or
// misreads: every record the directory holds is listed as unzip and Python
// list it, and every listed entry is taken out or fails with its reason.
TEST(Zip, EveryRecordOfTheDirectoryIsListedAndTakenOut) {
    // 65,537 records, the count says 1. Folder records keep the extraction
    // small: they count as records but are not listed.
    std::vector<RawEntry> wrapped = {{"first.txt", "1"}};
    wrapped.insert(wrapped.end(), 65535, RawEntry{"d/", ""});
    wrapped.push_back({"z/last.txt", "2"});
    struct Row {
        const char* file;
        std::vector<RawEntry> entries;
        std::optional<std::uint64_t> count;
        // Listed name: its failure and what the failure says.
        std::map<std::string, std::pair<ZipFailure, std::string>> failures;
        std::string note;                    // " announced / read" in the information window
        std::string peers = "unzip python";  // those that read the names as stored
        std::string slack = {};
    };
    const std::pair crcError{ZipFailure::Damaged, ZipWhyText(ZipWhy::Checksum)};
    const std::pair noLocal{ZipFailure::Damaged, ZipWhyText(ZipWhy::NoLocalHeader)};
    // Extra areas the library refuses the whole archive for: a field
    // running past the area, bytes after the last field, a ZIP64 field
    // longer than the one value its record leaves to it (the local header's
    // offset, 0) or none at all, an offset past what a seek can reach, AES
    // without its field or with one of strength 0.
    const std::string past = ByteWriter().U16(0x5455).U16(9).U8(1).U32(7).Bytes();
    const std::string trailing = ByteWriter().U16(0x5455).U16(5).U8(1).U32(7).U8(1).U8(2).Bytes();
    const std::string longZip64 = ByteWriter().U16(1).U16(16).U64(0).U64(7).Bytes();
    const std::string farZip64 = ByteWriter().U16(1).U16(8).U64(std::uint64_t{1} << 63).Bytes();
    const std::string weakAes = ByteWriter().U16(0x9901).U16(7).U16(2).Text("AE").U8(0).U16(0).Bytes();
    const std::vector<Row> rows = {
        {"wrapped.zip", wrapped, std::nullopt, {}, ""},
        {"fewer.zip", {{"a.txt", "1"}, {"b.txt", "2"}, {"c.txt", "3"}}, 1, {}, " 1 / 3"},
        {"more.zip", {{"a.txt", "1"}, {"b.txt", "2"}}, 3, {}, " 3 / 2"},
        // Python refuses bytes after the last record; unzip lists the records.
        {"slack.zip", {{"a.txt", "1"}, {"b.txt", "2"}}, std::nullopt, {}, "", "unzip", std::string(50, 'j')},
        {"empty.zip",
         {{"good.txt", ""},
          {"crc.txt", "", 0, "", 0x12345678u},
          {"nolocal.txt", "", 0, "", std::nullopt, false},
          {"nolocal.bin", "x", 0, "", std::nullopt, false}},
         std::nullopt,
         {{"crc.txt", crcError}, {"nolocal.txt", noLocal}, {"nolocal.bin", noLocal}},
         ""},
        {"nul.zip", {{std::string("readme\0.txt", 11), "r"}, {"b.txt", "2"}}, std::nullopt, {}, ""},
        {"comment.zip", {{"a.txt", "1", 0x0800, "caf\xE9"}, {"b.txt", "2"}}, std::nullopt, {}, ""},
        {"utf8name.zip", {{"caf\xE9.txt", "1", 0x0800}, {"b.txt", "2", 0x0800, std::string("\x01", 1)}}, std::nullopt,
         {}, "", ""},
        // Python refuses a field running past its area.
        {"extra.zip",
         {WithExtra({"past.txt", "p"}, past), WithExtra({"trailing.txt", "t"}, trailing), {"b.txt", "2"}},
         std::nullopt,
         {},
         "",
         "unzip"},
        {"zip64field.zip",
         {WithExtra({"long.txt", "l"}, longZip64, 0, true),
          WithExtra({"lost.txt", "x"}, "", 0, true),
          WithExtra({"far.txt", "f"}, farZip64, 0, true),
          {"b.txt", "2"}},
         std::nullopt,
         {{"lost.txt", {ZipFailure::Damaged, ZipWhyText(ZipWhy::Zip64Field)}},
          {"far.txt", {ZipFailure::Damaged, ZipWhyText(ZipWhy::NoLocalHeader) + " 9223372036854775808"}}},
         ""},
        {"aes.zip",
         {WithExtra({"missing.bin", "m"}, "", 99), WithExtra({"weak.bin", "w"}, weakAes, 99), {"b.txt", "2"}},
         std::nullopt,
         {{"missing.bin", {ZipFailure::UnsupportedMethod, ZipWhyText(ZipWhy::AesField)}},
          {"weak.bin", {ZipFailure::UnsupportedMethod, ZipWhyText(ZipWhy::AesField)}}},
         ""},
        // A Unicode path field names the entry; Python reads the stored name.
        {"unicode.zip", {WithUnicodePath({"caf\x82.txt", "u"}, "caf\xC3\xA9.txt"), {"b.txt", "2"}}, std::nullopt, {}, "",
         "unzip"},
    };
    TempFolder dir;
    for (const char* tool : {"unzip", "python3"})
        ASSERT_TRUE(HasTool(tool)) << tool << " is missing";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const auto path = dir / row.file;
        cvc::testkit::WriteFileBytes(path, RawZip(row.entries, row.count, row.slack));
        std::multiset<std::string> expected;
        for (const RawEntry& e : row.entries)
            if (e.name.back() != '/') expected.insert(ListedName(e));

        auto out = Open(path);
        ASSERT_TRUE(out.ok()) << out.refusal().message.reason;
        const auto& a = out.archive();
        std::multiset<std::string> listed;
        for (const auto& e : a.entries) listed.insert(e.Name);
        EXPECT_EQ(listed, expected);
        if (row.peers.find("unzip") != std::string::npos) {
            EXPECT_EQ(UnzipListing(path), expected);
        }
        if (row.peers.find("python") != std::string::npos) {
            EXPECT_EQ(PythonListing(path), expected);
        }
        const std::string note = cvc::foundation::GetLanguageText("ZIP901");
        if (row.note.empty()) {
            EXPECT_EQ(a.driverInfo.Comment.find(note), std::string::npos);
        } else {
            std::string figures = row.note;
            figures.replace(figures.find(" / "), 3, "\u00A0/\u00A0");
            EXPECT_NE(a.driverInfo.Comment.find(note + figures), std::string::npos) << a.driverInfo.Comment;
        }

        RecordingProgress progress;
        const auto target = dir / (std::string(row.file) + ".out");
        auto report = ExtractFolder(a, "", target, 0, progress);
        EXPECT_EQ(report.files, expected.size() - row.failures.size());
        EXPECT_EQ(report.failed, row.failures.size());
        for (const auto& [name, failure] : row.failures) {
            const auto& [kind, why] = failure;
            EXPECT_TRUE(FailedWith(report, name, kind)) << name;
            EXPECT_FALSE(std::filesystem::exists(target / name)) << name;
            auto one = ReadEntryBytes(a, IndexOf(a, name), 1000);
            if (one.ok()) {
                ADD_FAILURE() << name << " was taken out";
                continue;
            }
            EXPECT_NE(one.error().detail.find(why), std::string::npos) << one.error().detail;
        }
        EXPECT_EQ(FilesIn(target), report.files);
        // Entries past the count and the last entry come out with their own bytes.
        for (std::size_t i : {std::size_t{0}, a.entries.size() - 1}) {
            const std::string& name = a.entries[i].Name;
            if (row.failures.count(name)) continue;
            auto one = ReadEntryBytes(a, i, 1000);
            if (!one.ok()) {
                ADD_FAILURE() << name << ": " << one.error().detail;
                continue;
            }
            for (const RawEntry& e : row.entries) {
                if (ListedName(e) == name) {
                    EXPECT_EQ(*one, e.data) << name;
                }
            }
        }
        std::filesystem::remove_all(target);
    }

    // A ZIP64 end record's count is cross-checked the same way.
    std::string zip64 = Zip64Bytes();
    const auto end64 = zip64.find(std::string("PK\6\6", 4));
    for (std::size_t at : {end64 + 24, end64 + 32}) zip64[at] = 2;
    cvc::testkit::WriteFileBytes(dir / "zip64.zip", zip64);
    auto out = Open(dir / "zip64.zip");
    ASSERT_TRUE(out.ok());
    EXPECT_NE(out.archive().driverInfo.Comment.find(cvc::foundation::GetLanguageText("ZIP901") + " 2\u00A0/\u00A01"),
              std::string::npos);
    auto one = ReadEntryBytes(out.archive(), 0, 1000);
    ASSERT_TRUE(one.ok()) << one.error().detail;
    EXPECT_EQ(*one, "abc");
}

// Info-ZIP on Unix stores UTF-8 names without the UTF-8 flag, Windows
// archivers put a Unicode path field beside a code-page name, MS-DOS and
// Windows hosts store names in code page 437, and Java's jar tools store
// UTF-8 without the flag in archives marked as made on MS-DOS. Such an entry
// is listed, extracted in every way and found again under its real name; a
// name that does not qualify stays Windows-1252.
TEST(Zip, NamesWrittenOnUnixOrGivenByAUnicodePathField) {
    struct Row {
        RawEntry entry;
        std::string shown;  // as listed and as a file name, UTF-8
        bool unzipAgrees;
    };
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt";
    const std::vector<Row> rows = {
        {OnUnix({"caf\xC3\xA9.txt", "c"}), "caf\xC3\xA9.txt", true},
        {OnUnix({japanese, "j"}), japanese, true},
        {OnUnix({"d\xC3\xA9/\xC3\xBC.txt", "u"}), "d\xC3\xA9/\xC3\xBC.txt", true},
        // Not valid UTF-8, or made on neither Unix nor MS-DOS: the code page.
        {OnUnix({"latin\xE9.txt", "l"}), "latin\xC3\xA9.txt", true},
        {MadeOn({"mac\xC3\xA9.txt", "d"}, 7), "mac\xC3\x83\xC2\xA9.txt", false},
        {WithUnicodePath({"field\x82.txt", "f"}, "field\xC3\xA9.txt"), "field\xC3\xA9.txt", true},
        {WithUnicodePath({"f\x82ld/x.txt", "x"}, "f\xC3\xABld/x.txt"), "f\xC3\xABld/x.txt", true},
        // A field left behind by a rename, and one that is not UTF-8.
        {MadeOn(WithUnicodePath({"stale\x82.txt", "s"}, "renamed.txt", "stale.txt"), 7), "stale\xE2\x80\x9A.txt", true},
        {MadeOn(WithUnicodePath({"bad\x82.txt", "b"}, "bad\xFF.txt", "bad\x82.txt"), 7), "bad\xE2\x80\x9A.txt", false},
        // Made on MS-DOS or Windows, neither flagged nor named by a field:
        // code page 437, also beside a stale field.
        {{"men\x82.txt", "m"}, "men\xC3\xA9.txt", true},
        {{"\x8Erger \x81.txt", "a"}, "\xC3\x84rger \xC3\xBC.txt", true},
        {MadeOn({"os2 \x84.txt", "o"}, 6), "os2 \xC3\xA4.txt", true},
        // unzip reads NTFS names in the code page only from archivers of
        // version 5.0.
        {MadeOn({"nt \x94.txt", "n"}, 11), "nt \xC3\xB6.txt", false},
        // Valid UTF-8 with bytes above 127 from the same hosts: UTF-8, which
        // a code-page name practically never is. unzip reads an MS-DOS name
        // in code page 437 all the same, turned into Latin-1 where it can
        // and into "+" and "-" for box drawings ("dos+\xAE.txt" here).
        {{"dos\xC3\xA9.txt", "d"}, "dos\xC3\xA9.txt", false},
        {MadeOn({"nt\xE5\x90\x8D.txt", "t"}, 11), "nt\xE5\x90\x8D.txt", true},
        {WithUnicodePath({"old\x82.txt", "s"}, "renamed.txt", "old.txt"), "old\xC3\xA9.txt", true},
    };
    TempFolder dir;
    std::vector<RawEntry> entries;
    for (const Row& row : rows) entries.push_back(row.entry);
    const auto path = dir / "names.zip";
    cvc::testkit::WriteFileBytes(path, RawZip(entries));
    auto fileFor = [&](const std::string& shown) -> const Row& {
        for (const Row& row : rows)
            if (row.shown == shown) return row;
        ADD_FAILURE() << shown;
        return rows[0];
    };

    auto out = Open(path);
    ASSERT_TRUE(out.ok()) << out.refusal().message.reason;
    const auto& a = out.archive();
    std::multiset<std::string> listed, expected, unzipExpected;
    for (const auto& e : a.entries) listed.insert(cvc::foundation::EntryNameText(e.Name, e.Utf8));
    for (const Row& row : rows) {
        expected.insert(row.shown);
        if (row.unzipAgrees) unzipExpected.insert(row.shown);
    }
    EXPECT_EQ(listed, expected);
    {
        ASSERT_TRUE(HasTool("unzip")) << "unzip is missing";
        std::multiset<std::string> byUnzip;
        // It writes a name's bytes as they are, or code page 437 turned
        // into Latin-1; read here as Windows-1252.
        for (std::string name : UnzipListing(path)) {
            if (!cvc::foundation::IsValidUtf8(name)) name = cvc::foundation::Cp1252ToUtf8(name);
            if (expected.count(name)) byUnzip.insert(name);
        }
        EXPECT_EQ(byUnzip, unzipExpected);
    }
    // The library reads the same names where the own reader cannot follow
    // the directory.
    {
        auto reader = ZipReader::Open(path);
        ASSERT_TRUE(reader.ok());
        auto library = reader->List(nullptr);
        ASSERT_TRUE(library.ok());
        std::multiset<std::string> byLibrary;
        for (const auto& e : *library) byLibrary.insert(cvc::foundation::EntryNameText(e.Name, e.Utf8));
        EXPECT_EQ(byLibrary, expected);
    }

    RecordingProgress progress;
    auto whole = ExtractFolder(a, "", dir / "whole", 0, progress);
    EXPECT_EQ(whole.files, rows.size());
    EXPECT_TRUE(whole.failures.empty()) << whole.failures[0];
    for (const Row& row : rows) EXPECT_EQ(ReadFileBytes(dir / "whole" / row.shown), row.entry.data) << row.shown;
    EXPECT_EQ(FilesIn(dir / "whole"), rows.size());

    std::vector<cvc::browser::SelectionRow> all;
    for (std::size_t i = 0; i < a.entries.size(); ++i) all.push_back({i, true});
    auto selection = cvc::browser::ExtractSelection(a, all, dir / "selection", progress);
    EXPECT_EQ(selection.files, rows.size());
    for (const Row& row : rows) {
        const auto file = std::filesystem::path(row.shown).filename();
        EXPECT_EQ(ReadFileBytes(dir / "selection" / file), row.entry.data) << row.shown;
    }

    for (std::size_t i = 0; i < a.entries.size(); ++i) {  // temporary copies, as for drag-out
        const std::string shown = cvc::foundation::EntryNameText(a.entries[i].Name, a.entries[i].Utf8);
        auto one = MakeTempCopy(a, i, nullptr);
        ASSERT_TRUE(one.ok()) << shown << ": " << one.error().detail;
        EXPECT_EQ(one->filename(), std::filesystem::path(shown).filename());
        EXPECT_EQ(ReadFileBytes(*one), fileFor(shown).entry.data);
        std::filesystem::remove(*one);
    }

    ASSERT_EQ(a.folders.size(), 2u);
    for (std::size_t n = 0; n < a.folders.size(); ++n) {
        const FolderNode& folder = a.folders[n];
        const std::string text = cvc::foundation::EntryNameText(folder.Text, folder.Utf8);
        SCOPED_TRACE(text);
        EXPECT_TRUE(text == "d\xC3\xA9" || text == "f\xC3\xABld");
        auto one = ExtractFolder(a, FolderKey(a, n), dir / "folder" / text, folder.Tag, progress);
        EXPECT_EQ(one.files, 1u);
        EXPECT_EQ(FilesIn(dir / "folder" / text), 1u);
    }
}

// Every byte of code page 437 reads as the library reads it when asked to
// follow the format strictly.
TEST(Zip, CodePage437NamesReadAsTheLibraryReadsThem) {
    std::vector<RawEntry> entries;
    for (int byte = 0x80; byte <= 0xFF; ++byte) entries.push_back({"b" + std::string(1, static_cast<char>(byte)) + ".txt", "x"});
    TempFolder dir;
    cvc::testkit::WriteFileBytes(dir / "dos.zip", RawZip(entries));
    auto listed = ListZip(dir / "dos.zip", nullptr);
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->entries.size(), entries.size());
    int err = 0;
    zip_t* za = zip_open((dir / "dos.zip").c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(za, nullptr);
    for (const auto& e : listed->entries) {
        const char* strict = zip_get_name(za, static_cast<zip_uint64_t>(e.Offset), ZIP_FL_ENC_STRICT);
        ASSERT_NE(strict, nullptr);
        EXPECT_TRUE(e.Utf8);
        EXPECT_EQ(e.Name, strict);
    }
    zip_close(za);
}

// Archives that the tools of a Linux machine write from the same files:
// Info-ZIP's zip (UTF-8 without the flag, made on Unix), Python's zipfile
// and the JDK's jar (both with the flag) keep the files' own names. So does
// Debian's fastjar, which stands in for jar where no JDK is installed: it
// stores UTF-8 without the flag in archives marked as made on MS-DOS, and a
// name valid as UTF-8 is not read in code page 437 there (as unzip and
// Python read it, so that unzip lists "\xC3\xA9-\xC3\xBC-\xE5\x90\x8D.txt" as
// "+\xAE-++-\xD5\xC9\xEC.txt"). Every entry comes out whole.
TEST(Zip, ArchivesOfLinuxToolsKeepTheirNames) {
    TempFolder dir;
    const std::map<std::string, std::string> files = {{"caf\xC3\xA9.txt", "c"},
                                                      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", "j"},
                                                      {"d\xC3\xA9/\xC3\xBC.txt", "u"},
                                                      {"\xC3\xA9-\xC3\xBC-\xE5\x90\x8D.txt", "n"}};
    for (const auto& [name, data] : files) {
        std::filesystem::create_directories((dir / "in" / name).parent_path());
        cvc::testkit::WriteFileBytes(dir / "in" / name, data);
    }
    const std::string in = (dir / "in").string();
    struct Tool {
        const char* program;
        std::string command;
    };
    const std::vector<Tool> tools = {
        {"zip", "cd '" + in + "' && zip -q -r ../zip.zip ."},
        {"python3", "cd '" + in + "' && python3 -c \"import os, zipfile\nwith zipfile.ZipFile('../python3.zip', 'w') as z:\n"
                    "    for d, _, fs in os.walk('.'):\n        for f in fs: z.write(os.path.join(d, f))\""},
        {"jar", "cd '" + in + "' && jar cf ../jar.zip ."},
        {"fastjar", "cd '" + in + "' && fastjar cf ../fastjar.zip ."},
    };
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.program);
        ASSERT_TRUE(HasTool(tool.program)) << tool.program << " is missing";
        ASSERT_EQ(std::system((tool.command + " >/dev/null 2>&1").c_str()), 0);
        const auto archive = dir / (std::string(tool.program) + ".zip");
        for (const auto& [name, got] : ReadZipBothWays(archive)) {
            EXPECT_TRUE(got.direct) << name << " was left to the library";
            EXPECT_TRUE(got.ok) << name << ": " << got.detail;
        }
        auto out = Open(archive);
        ASSERT_TRUE(out.ok()) << out.refusal().message.reason;
        const auto& a = out.archive();
        std::set<std::string> listed;
        for (const auto& e : a.entries) {
            std::string name = cvc::foundation::EntryNameText(e.Name, e.Utf8);
            if (name.rfind("./", 0) == 0) name.erase(0, 2);
            if (name.rfind("META-INF/", 0) != 0) listed.insert(name);
        }
        EXPECT_EQ(listed.size(), files.size());
        for (const auto& [name, data] : files) EXPECT_TRUE(listed.count(name)) << name;

        RecordingProgress progress;
        const auto target = dir / (std::string(tool.program) + ".out");
        auto report = ExtractFolder(a, "", target, 0, progress);
        EXPECT_EQ(report.failed, 0u);
        for (const auto& [name, data] : files) EXPECT_EQ(ReadFileBytes(target / name), data) << name;
    }
}

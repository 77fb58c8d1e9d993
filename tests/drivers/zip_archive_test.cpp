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
#include "zip_archive_support.h"

using namespace cvc::drivers;
using cvc::browser::ExtractFolder;
using cvc::browser::MakeTempCopy;
using cvc::browser::ReadEntryBytes;
using cvc::foundation::Icon;
using cvc::testkit::ByteWriter;
using cvc::testkit::ReadFileBytes;
using cvc::testkit::RecordingProgress;
using cvc::testkit::RecordingPrompter;
using cvc::testkit::TempFolder;
using cvc::testkit::MarkUtf8;
using cvc::testkit::PatchBytes;
using cvc::testkit::WriteZip;
using cvc::testkit::ZipItem;

using cvc::testkit::FailedWith;
using cvc::testkit::FilesIn;
using cvc::testkit::IndexOf;
using cvc::testkit::Open;
using cvc::testkit::Zip64Bytes;

namespace {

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

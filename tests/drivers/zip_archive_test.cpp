#include <gtest/gtest.h>
#include <zip.h>

#include "drivers/zip_archive.h"
#include "foundation/safe_path.h"
#include "foundation/temp_dir.h"
#include "open_descriptors.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

using namespace cvc::drivers;
using cvc::foundation::Icon;
using cvc::testkit::ByteWriter;
using cvc::testkit::ReadFileBytes;
using cvc::testkit::RecordingProgress;
using cvc::testkit::RecordingPrompter;
using cvc::testkit::TempFolder;

namespace {

struct ZipItem {
    ZipItem(std::string n, std::string d, zip_uint16_t e = ZIP_EM_NONE, std::string p = "")
        : name(std::move(n)), data(std::move(d)), encryption(e), password(std::move(p)) {}
    std::string name;
    std::string data;  // ignored for folder records (names ending in "/")
    zip_uint16_t encryption;
    std::string password;
};

void WriteZip(const std::filesystem::path& path, const std::vector<ZipItem>& items) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (const auto& item : items) {
        if (item.name.back() == '/') {
            ASSERT_GE(zip_dir_add(za, item.name.c_str(), ZIP_FL_ENC_RAW), 0);
            continue;
        }
        zip_source_t* src = zip_source_buffer(za, item.data.data(), item.data.size(), 0);
        zip_int64_t idx = zip_file_add(za, item.name.c_str(), src, ZIP_FL_ENC_RAW);
        ASSERT_GE(idx, 0) << item.name;
        if (item.encryption != ZIP_EM_NONE) {
            ASSERT_EQ(zip_file_set_encryption(za, static_cast<zip_uint64_t>(idx), item.encryption,
                                              item.password.c_str()),
                      0);
        }
    }
    ASSERT_EQ(zip_close(za), 0);
}

OpenOutcome Open(const std::filesystem::path& path, RecordingProgress* progress = nullptr) {
    RecordingProgress local;
    return OpenZIP(OpenRequest{path, progress ? progress : &local, nullptr});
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
    EXPECT_EQ(a.access, cvc::drivers::DataAccess::ZipLibrary);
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
    EXPECT_EQ(a.folders[0].Key, "MAPS");
    EXPECT_EQ(a.folders[0].Text, "maps");
    EXPECT_EQ(a.folders[0].Tag, 0u);
    EXPECT_EQ(a.folders[1].Key, "MAPS/SUB");
    EXPECT_EQ(a.folders[1].Text, "sub");
    EXPECT_EQ(a.folders[1].ParentKey, "MAPS");
    EXPECT_EQ(a.folders[1].Tag, 1u);
    EXPECT_EQ(FindDriver("OpenZIP"), &OpenZIP);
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
        auto got = ExtractZipEntry(a.ArchivePath, item.name, nullptr);
        ASSERT_TRUE(got.ok()) << item.name << ": " << got.error().detail;
        EXPECT_TRUE(cvc::foundation::IsInside(temp, *got));
        EXPECT_EQ(ReadFileBytes(*got), item.data);
        EXPECT_NE(got->filename().string().find(std::filesystem::path(item.name).filename().string()),
                  std::string::npos);
        std::filesystem::remove(*got);
    }
    auto none = ExtractZipEntry(a.ArchivePath, "maps/none.bsp", nullptr);
    EXPECT_FALSE(none.ok());
    EXPECT_EQ(FilesIn(temp), 0u);

    RecordingProgress progress;
    auto report = ExtractZipAll(a, dir / "out", progress, nullptr);
    EXPECT_EQ(report.done, 4u);
    EXPECT_EQ(report.failed, 0u);
    EXPECT_EQ(ReadFileBytes(dir / "out" / "maps" / "sub" / "x.bsp"), kMaps[3].data);
    EXPECT_EQ(ReadFileBytes(dir / "out" / "Maps" / "y.txt"), "y");
    EXPECT_EQ(ReadFileBytes(dir / "out" / "readme.txt"), "read me");
    EXPECT_EQ(progress.drawn.back(), 100);
    EXPECT_EQ(FilesIn(dir / "out"), 4u);
}

TEST(Zip, EntryNamesNeverLeaveTheTarget) {
    TempFolder dir;
    WriteZip(dir / "evil.zip", {{"../evil.txt", "e"}, {"/abs.txt", "a"}, {"a/../../../up.txt", "u"}, {"C:\\x.txt", "c"}});
    auto out = Open(dir / "evil.zip");
    ASSERT_TRUE(out.ok());
    RecordingProgress progress;
    auto report = ExtractZipAll(out.archive(), dir / "target", progress, nullptr);
    EXPECT_EQ(report.done, 4u);
    EXPECT_EQ(FilesIn(dir / "target"), 4u);
    EXPECT_EQ(FilesIn(dir.Path()), 4u + 1u);  // the four and the archive itself
    EXPECT_EQ(ReadFileBytes(dir / "target" / "evil.txt"), "e");
    EXPECT_EQ(ReadFileBytes(dir / "target" / "abs.txt"), "a");

    auto one = ExtractZipEntry(out.archive().ArchivePath, "../evil.txt", nullptr);
    ASSERT_TRUE(one.ok());
    EXPECT_TRUE(cvc::foundation::IsInside(cvc::foundation::TempDirPath(), *one));
    std::filesystem::remove(*one);
}

TEST(Zip, FolderExtractionTakesTheFolderInAnyCase) {
    TempFolder dir;
    WriteZip(dir / "d.zip", {{"data/a.txt", "a"},
                             {"data/sub/b.txt", "b"},
                             {"DATA/c.txt", "c"},
                             {"database/d.txt", "d"},
                             {"top.txt", "t"}});
    auto out = Open(dir / "d.zip");
    ASSERT_TRUE(out.ok());
    ASSERT_EQ(out.archive().folders.size(), 3u);  // DATA, DATA/SUB, DATABASE
    RecordingProgress progress;
    auto report = ExtractZipFolder(out.archive(), "data", dir / "t", progress, nullptr);
    EXPECT_EQ(report.done, 3u);
    EXPECT_EQ(ReadFileBytes(dir / "t" / "a.txt"), "a");
    EXPECT_EQ(ReadFileBytes(dir / "t" / "sub" / "b.txt"), "b");
    EXPECT_EQ(ReadFileBytes(dir / "t" / "c.txt"), "c");
    EXPECT_EQ(FilesIn(dir / "t"), 3u);
    EXPECT_EQ(progress.drawn, (std::vector<int>{33, 67, 100}));  // the folder's three entries, not all five

    auto upper = ExtractZipFolder(out.archive(), "DATA/", dir / "u", progress, nullptr);
    EXPECT_EQ(upper.done, 3u);
    EXPECT_EQ(ReadFileBytes(dir / "u" / "sub" / "b.txt"), "b");
}

TEST(Zip, StopEndsTheLoopAfterTheCurrentEntry) {
    TempFolder dir;
    WriteZip(dir / "s.zip", {{"a", "1"}, {"b", "2"}, {"c", "3"}});
    auto out = Open(dir / "s.zip");
    ASSERT_TRUE(out.ok());
    RecordingProgress progress;
    progress.stopAfterYields = 2;
    auto report = ExtractZipAll(out.archive(), dir / "t", progress, nullptr);
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.done, 2u);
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
        auto report = ExtractZipAll(out.archive(), dir / "right", progress, &prompter);
        EXPECT_EQ(report.done, 3u);
        EXPECT_EQ(prompter.passwordPrompts.size(), 1u);
        EXPECT_EQ(prompter.passwordPrompts[0], "Please Enter The Password!");
        EXPECT_EQ(ReadFileBytes(dir / "right" / "trad.txt"), "traditional secret");
        EXPECT_EQ(ReadFileBytes(dir / "right" / "aes.txt"), "aes secret");
    }
    for (const char* name : {"trad.txt", "aes.txt"}) {  // A wrong one fails once and leaves nothing.
        auto out = Open(dir / "locked.zip");
        ASSERT_TRUE(out.ok());
        RecordingPrompter prompter;
        prompter.passwords = {std::string("wrong"), std::string("s3cret")};
        auto got = ExtractZipEntry(out.archive().ArchivePath, name, &prompter);
        EXPECT_FALSE(got.ok()) << name;
        EXPECT_EQ(prompter.passwordPrompts.size(), 1u);
        EXPECT_EQ(FilesIn(cvc::foundation::TempDirPath()), 0u);
        auto again = ExtractZipEntry(out.archive().ArchivePath, name, &prompter);
        ASSERT_TRUE(again.ok()) << name;
        std::filesystem::remove(*again);
    }
    {  // Over the whole archive a wrong answer fails each encrypted entry once and writes nothing for it.
        auto out = Open(dir / "locked.zip");
        ASSERT_TRUE(out.ok());
        RecordingPrompter prompter;
        prompter.passwords = {std::string("wrong"), std::string("wrong")};
        RecordingProgress progress;
        auto report = ExtractZipAll(out.archive(), dir / "wrong", progress, &prompter);
        EXPECT_EQ(report.done, 1u);
        EXPECT_EQ(report.failed, 2u);
        EXPECT_EQ(report.skipped, 0u);
        ASSERT_EQ(report.failures.size(), 2u);
        for (const auto& f : report.failures) EXPECT_EQ(f.reason, ZipFailure::WrongPassword) << f.entryName;
        EXPECT_EQ(report.failures[0].entryName, "aes.txt");
        EXPECT_EQ(report.failures[1].entryName, "trad.txt");
        EXPECT_EQ(FilesIn(dir / "wrong"), 1u);
    }
    {  // With no way to ask, the entry is passed over and the question comes later.
        auto out = Open(dir / "locked.zip");
        ASSERT_TRUE(out.ok());
        EXPECT_FALSE(ExtractZipEntry(out.archive().ArchivePath, "aes.txt", nullptr).ok());
        RecordingPrompter prompter;
        prompter.passwords = {std::string("s3cret")};
        auto got = ExtractZipEntry(out.archive().ArchivePath, "aes.txt", &prompter);
        ASSERT_TRUE(got.ok());
        std::filesystem::remove(*got);
    }
    {  // An empty answer skips this archive's encrypted entries, not the next archive's.
        auto out = Open(dir / "locked.zip");
        ASSERT_TRUE(out.ok());
        RecordingPrompter prompter;
        prompter.passwords = {std::string(""), std::string("s3cret")};
        RecordingProgress progress;
        auto report = ExtractZipAll(out.archive(), dir / "empty", progress, &prompter);
        EXPECT_EQ(report.done, 1u);
        EXPECT_EQ(report.failed, 2u);
        EXPECT_EQ(report.skipped, 2u);
        EXPECT_EQ(prompter.passwordPrompts.size(), 1u);
        EXPECT_FALSE(ExtractZipEntry(out.archive().ArchivePath, "aes.txt", &prompter).ok());
        EXPECT_EQ(prompter.passwordPrompts.size(), 1u);

        auto other = Open(dir / "other.zip");
        ASSERT_TRUE(other.ok());
        auto report2 = ExtractZipAll(other.archive(), dir / "other", progress, &prompter);
        EXPECT_EQ(report2.done, 1u);
        EXPECT_EQ(prompter.passwordPrompts.size(), 2u);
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
    auto report = ExtractZipAll(out.archive(), dir / "t", progress, nullptr);
    EXPECT_EQ(report.done, 1u);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].entryName, "odd.bin");
    EXPECT_EQ(report.failures[0].reason, ZipFailure::UnsupportedMethod);
    EXPECT_EQ(FilesIn(dir / "t"), 1u);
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
    EXPECT_FALSE(ExtractZipEntry(out.archive().ArchivePath, "big.bin", nullptr).ok());
    RecordingProgress progress;
    auto report = ExtractZipAll(out.archive(), dir / "t", progress, nullptr);
    EXPECT_EQ(report.done, 1u);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].reason, ZipFailure::Damaged);
    EXPECT_EQ(FilesIn(dir / "t"), 1u);
    EXPECT_EQ(FilesIn(cvc::foundation::TempDirPath()), 0u);
}

TEST(Zip, RawNamesAndVersion) {
    TempFolder dir;
    WriteZip(dir / "r.zip", {{"caf\xE9.txt", "cp1252"}, {std::string(300, 'n'), "long"}});
    auto out = Open(dir / "r.zip");
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.entries[0].Name, "caf\xE9.txt");
    EXPECT_EQ(a.entries[1].Name, std::string(248, 'n'));
    RecordingProgress progress;
    auto report = ExtractZipAll(a, dir / "t", progress, nullptr);
    EXPECT_EQ(report.done, 2u);
    EXPECT_EQ(ReadFileBytes(dir / "t" / "caf\xC3\xA9.txt"), "cp1252");
    for (const auto& e : a.entries) {  // a temporary copy's name stays within 255 bytes
        auto one = ExtractZipEntry(a.ArchivePath, e.Name, nullptr);
        ASSERT_TRUE(one.ok()) << one.error().detail;
        EXPECT_EQ(ReadFileBytes(*one), e.Size == 4 ? "long" : "cp1252");
        std::filesystem::remove(*one);
    }
    EXPECT_FALSE(GetUnzipVersion().empty());
}

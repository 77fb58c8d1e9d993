#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "browser/entry_commands.h"
#include "browser/extraction.h"
#include "drivers/zip_archive.h"
#include "drivers/zip_directory.h"
#include "foundation/code_page.h"
#include "foundation/texts.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"
#include "testkit/zip_fixture.h"
#include "zip_archive_support.h"
#include "zip_readers.h"

using namespace cvc::drivers;
using cvc::browser::ExtractFolder;
using cvc::browser::MakeTempCopy;
using cvc::browser::ReadEntryBytes;
using cvc::testkit::ByteWriter;
using cvc::testkit::ReadFileBytes;
using cvc::testkit::ReadZipBothWays;
using cvc::testkit::RecordingProgress;
using cvc::testkit::TempFolder;

using cvc::testkit::FailedWith;
using cvc::testkit::FilesIn;
using cvc::testkit::IndexOf;
using cvc::testkit::Open;
using cvc::testkit::Zip64Bytes;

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

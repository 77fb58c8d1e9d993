/*
 * Runs CompileLanguageSource on small scripts in a temporary folder and checks the outcome, the
 * transcript in a TranscriptSink (log, status, percent) and what is left on disk. Successful
 * compiles are read back through the foundation loader or compared with an image built in a
 * ByteWriter; refused ones must leave the source and an older output as they were. The loaded
 * language lives outside the tests, so those that load one also unload it. Parameterised suites
 * hold the tables of headers, old outputs and refusals.
 */
#include "compilers/language_compiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/key_base.h"
#include "foundation/language_file.h"
#include "foundation/texts.h"
#include "testkit/byte_writer.h"

namespace cvc::compilers {
namespace {

using testkit::ByteWriter;
using testkit::ReadFileBytes;
using testkit::TempFolder;
using testkit::WriteFileBytes;

// A key base that makes files of `keys` texts usable.
void UseKeyBase(const TempFolder& folder, std::int32_t keys) {
    ByteWriter w;
    w.Text(std::string_view("LKDB\x1A", 5)).U8(2).I32(keys).I32(0).I32(0).U8(0);
    w.Save(folder / "common.lkb");
    ASSERT_TRUE(foundation::LoadLanguageKeyBase(folder / "common.lkb"));
}

struct Entry {
    std::string key;   // as looked up
    std::string line;  // as written in the body
    std::string text;  // what GetLanguageText gives
};

// Each entry pins a rule for body lines: blanks after the key and before the text are dropped,
// trailing blanks stay, the first equal sign splits the line, keys are cut to six bytes and keep
// their case, %n becomes a line break, and a text may pass 255 bytes. Adding an entry also changes
// the counts expected in the log of LanguageRoundTrip.
const std::vector<Entry>& Entries() {
    static const std::vector<Entry> entries{
        {"ERR201", "ERR201=The file does not exist.", "The file does not exist."},
        {"MNU1", "MNU1   =   &File", "&File"},
        {"ABC", "ABC=a=b=c  ", "a=b=c  "},
        {"LONGKE", "LONGKEY=cut to six", "cut to six"},
        {"lower", "lower=Ligne 1%nLigne 2", "Ligne 1\r\nLigne 2"},
        {"UTF8", "UTF8=Données créées", "Données créées"},
        {"REPEAT", "REPEAT=" + std::string(300, 'x'), std::string(300, 'x')},
    };
    return entries;
}

// The script also holds things the reader must pass over or accept: a comment before the start
// line, an indented {HEADER}, a quoted programid, and a body line without an equal sign, which
// adds no keyword to the count.
std::string Source(const std::string& start, const std::vector<std::string>& header, const std::filesystem::path& out) {
    std::string s = "# a comment line\r\n" + start + "\r\n  {HEADER}\r\n";
    for (const auto& h : header) s += h + "\r\n";
    s += "outfile=" + out.string() + "\r\nprogramid=\"CX\"\r\nprogramver=9\r\n{/HEADER}\r\n{BODY}\r\n";
    for (const auto& e : Entries()) s += e.line + "\n";  // lone LF ends a line too
    s += "a body line without an equal sign\r\n{/BODY}\r\n{/LSF}\r\n";
    return s;
}

struct RoundTrip {
    const char* label;
    std::string start;
    std::vector<std::string> header;
    // Expected from CheckLanguageFile: 200 in the version 2 rows, and in the version 1 rows ten
    // times veriflevel, plus 1 when a url is stored, so level 2 with a url gives 21.
    int grade;
    const char* address;  // nullptr: the file carries none
};

class LanguageRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(LanguageRoundTrip, CompiledFileReadsBack) {
    const RoundTrip& c = GetParam();
    TempFolder folder;
    UseKeyBase(folder, static_cast<std::int32_t>(Entries().size()));
    std::vector<std::string> header{"Name=English", "AUTHOR=Corvid team"};
    header.insert(header.end(), c.header.begin(), c.header.end());
    const auto out = folder / "out.lng";
    WriteFileBytes(folder / "src.ls", Source(c.start, header, out));

    TranscriptSink sink;
    const CompileResult result = CompileLanguageSource(folder / "src.ls", sink);
    ASSERT_EQ(result.outcome, CompileOutcome::Written) << sink.log;
    EXPECT_EQ(sink.percent, "Click here to exit...");
    EXPECT_EQ(sink.status.rfind("Finished. Output CVLF v", 0), 0u) << sink.status;
    // An index entry takes 12 bytes: six for the key, four for the position and two for the
    // length. Seven entries make 84.
    EXPECT_NE(sink.log.find("OK (7 keywords)\r\nWriting INDEX... OK (84 Bytes)\r\n"), std::string::npos) << sink.log;

    ASSERT_EQ(foundation::LoadLanguageFile(out), 0);
    for (const auto& e : Entries()) EXPECT_EQ(foundation::GetLanguageText(e.key), e.text) << e.key;
    // The compiler cut this key to LONGKE, but the lookup does not cut its argument, so the full
    // name finds nothing.
    EXPECT_EQ(foundation::GetLanguageText("LONGKEY"), "--Undefined--");

    // The preset value shows whether address is written at all: a file that carries none leaves it
    // alone, while a version 2 file without a url overwrites it with an empty string.
    std::string name, author, address = "kept";
    ASSERT_TRUE(foundation::GetLanguageInfo(out, name, author, address));
    EXPECT_EQ(name, "English");
    EXPECT_EQ(author, "Corvid team");
    EXPECT_EQ(address, c.address ? c.address : "kept");
    EXPECT_EQ(foundation::CheckLanguageFile(out), c.grade);
    // The loaded language outlives the local objects, so it is released before the next row loads
    // its own.
    foundation::UnloadLanguage();
}

// The rows show where the versions differ. Version 2 takes a compress value out of range, and also
// one with a fraction such as 4.4. Version 1 drops the url at veriflevel 0 and accepts crypt
// values such as 300 and -5, although version 2 refuses 256.
INSTANTIATE_TEST_SUITE_P(
    Sources, LanguageRoundTrip,
    ::testing::Values(
        RoundTrip{"v2_stored", "{LSF}", {"url=http://x.test/", "compress=0", "crypt=0"}, 200, "http://x.test/"},
        RoundTrip{"v2_rle_crypt7", "{LSF2}", {"url=u", "compress=1", "crypt=7"}, 200, "u"},
        RoundTrip{"v2_lzss_crypt255", "{LSF}", {"compress=2", "crypt=255"}, 200, ""},
        RoundTrip{"v2_huffman", "{LSF}", {"compress=3", "crypt=7"}, 200, ""},
        RoundTrip{"v2_lzw", "{LSF}", {"compress=4.4", "crypt=0"}, 200, ""},
        RoundTrip{"v2_out_of_range_method_stores", "{LSF}", {"compress=9"}, 200, ""},
        RoundTrip{"v1_plain", "{LSF1}", {"veriflevel=0", "url=http://ignored/"}, 0, nullptr},
        RoundTrip{"v1_level1", "{LSF1}", {"veriflevel=1", "crypt=7"}, 10, nullptr},
        RoundTrip{"v1_level1_url", "{LSF1}", {"veriflevel=1", "url=http://a.test/", "crypt=300"}, 11, "http://a.test/"},
        RoundTrip{"v1_level2", "{LSF1}", {"veriflevel=2"}, 20, nullptr},
        RoundTrip{"v1_level2_url_negative_crypt", "{LSF1}", {"veriflevel=2", "url=http://b.test/", "crypt=-5"}, 21,
                  "http://b.test/"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(LanguageCompiler, Version1LayoutMatchesTheFormat) {
    TempFolder folder;
    const auto out = folder / "v1.lng";
    WriteFileBytes(folder / "v1.ls", "{LSF1}\r\n{HEADER}\r\nname=N\r\nauthor=AB\r\nprogramid=X\r\nveriflevel=2\r\noutfile=" +
                                         out.string() + "\r\n{/HEADER}\r\n{BODY}\r\nK=hi\r\nL=\r\n{/BODY}\r\n{/LSF}\r\n");
    TranscriptSink sink;
    ASSERT_EQ(CompileLanguageSource(folder / "v1.ls", sink).outcome, CompileOutcome::Written) << sink.log;
    const std::string bytes = ReadFileBytes(out);

    // Header, "N", "AB", two index entries, "hi", then a level 2 footer.
    ByteWriter expected;
    // Stored positions count from 1. The header with N and AB fills 30 bytes, so the index starts
    // at 31; two entries of 12 bytes put the first text at 55, and the empty text of L gets 57,
    // right after hi. The program id X is padded to two bytes with a blank.
    expected.Text(std::string_view("CVLF\x1A", 5)).U8(1).Text("X ").U8(0).U8(0).I32(0).U8(0);
    // These two bytes are copied from the output, low byte first, so their value is not checked by
    // itself. They still count in the file sum that the footer must match.
    const std::int16_t random = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[15]) | (static_cast<std::uint8_t>(bytes[16]) << 8));
    expected.I16(random).I32(31).I32(2).U8(1).Text("N").U8(2).Text("AB");
    expected.Text("K     ").I32(55).I16(2).Text("L     ").I32(57).I16(0).Text("hi");
    std::int32_t indexSum = 0, textSum = 'h' + 'i', fileSum = 0;
    // Offsets 30 to 53 hold the two index entries. Both loops must run before the footer is
    // appended, because the file sum covers just the bytes ahead of it.
    for (std::size_t i = 30; i < 54; ++i) indexSum += static_cast<std::uint8_t>(expected.Bytes()[i]);
    for (unsigned char ch : expected.Bytes()) fileSum += ch;
    // The last byte is the footer's own length: three 4-byte sums and two single bytes make 14.
    expected.I32(indexSum).I32(textSum).I32(fileSum).U8(99).U8(14);
    EXPECT_EQ(bytes, expected.Bytes());
    EXPECT_NE(sink.log.find("Writing Footer... OK (v2)\r\n"), std::string::npos);
    EXPECT_EQ(sink.status, "Finished. Output CVLF v1 file writed [0 Kb].");
}

TEST(LanguageCompiler, Version2LogAndHeaderFields) {
    TempFolder folder;
    const auto out = folder / "v2.lng";
    WriteFileBytes(folder / "v2.ls", "{LSF}\r\n{HEADER}\r\ncompress=3\r\ncrypt=7\r\noutfile=" + out.string() +
                                         "\r\n{/HEADER}\r\n{BODY}\r\nA=" + std::string(2001, 'a') + "\r\n{/BODY}\r\n{/LSF}\r\n");
    TranscriptSink sink;
    ASSERT_EQ(CompileLanguageSource(folder / "v2.ls", sink).outcome, CompileOutcome::Written) << sink.log;
    EXPECT_NE(sink.log.find("Compressing (Method 3)... OK ("), std::string::npos) << sink.log;
    EXPECT_NE(sink.log.find("Crypting (Seed #7)... OK\r\nWriting BODY... OK\r\nWriting HEADER... OK\r\n"), std::string::npos);
    // Huffman needs one bit for each of the 2001 equal bytes, so 251 bytes plus a short table. The
    // saving of about 1.7 Kb shows as 2 Kb, and the file of a few hundred bytes as 0 Kb.
    EXPECT_NE(sink.log.find("Saved 2 Kb by compressing"), std::string::npos) << sink.log;
    EXPECT_EQ(sink.status, "Finished. Output CVLF v2 file writed [0 Kb - Saved: 2 Kb].");

    const std::string bytes = ReadFileBytes(out);
    auto header = foundation::ReadLanguageHeader(bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->programId, std::string(2, '\0'));  // no programid given
    // Counting from 1, the 28 fixed header bytes and three length bytes would put the index at 32;
    // the four bytes that each packed empty string takes move it on to 44.
    EXPECT_EQ(header->indexPos, 32 + 3 * 4);             // each empty string packs to "HE0" CR
    EXPECT_EQ(header->storedLength, static_cast<std::int32_t>(bytes.size()) - 43 - 12);
    // An odd number of equal bytes leaves one of them in the XOR; 2000 would have given 0.
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[21]), 0x61);  // XOR of 2001 'a'
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[27]), 20);
}

TEST(LanguageCompiler, NoStartLineReadsToTheEndWithoutEffect) {
    TempFolder folder;
    // The start line is matched with its case, so {lsf} starts nothing and the header below it,
    // outfile included, has no effect. The log therefore stops after Reading.
    WriteFileBytes(folder / "none.ls", "{lsf}\r\n{HEADER}\r\noutfile=x.lng\r\n");
    TranscriptSink sink;
    EXPECT_EQ(CompileLanguageSource(folder / "none.ls", sink).outcome, CompileOutcome::NoEnd);
    EXPECT_EQ(sink.log, "Opening source file... OK\r\nReading... ");
}

// A source that started but lost its end says so; one whose body ended is
// written all the same.
TEST(LanguageCompiler, ASourceWithoutItsEndLineNeverEndsSilently) {
    struct Case {
        const char* label;
        std::string tail;
        CompileOutcome outcome;
        const char* logEnd;
        const char* status;
    };
    const std::vector<Case> cases{
        {"body_ended", "{BODY}\r\nA=a\r\nB=b\r\n{/BODY}\r\n", CompileOutcome::Written,
         "No end line {/LSF}: the file was complete at {/BODY} and is written.\r\nFinished in ",
         "Finished. Output CVLF v2 file writed [0 Kb - Saved: 0 Kb]."},
        {"body_unfinished", "{BODY}\r\nA=a\r\n", CompileOutcome::Failed,
         "ERROR\r\nThe source ends before {/BODY} and has no end line {/LSF}: no file was written\r\n",
         "End line {/LSF} missing... Aborting.."},
        {"no_body", "", CompileOutcome::Failed,
         "ERROR\r\nThe source ends before {/BODY} and has no end line {/LSF}: no file was written\r\n",
         "End line {/LSF} missing... Aborting.."},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const auto out = folder / "out.lng";
        WriteFileBytes(folder / "src.ls", "{LSF}\r\n{HEADER}\r\noutfile=" + out.string() + "\r\n{/HEADER}\r\n" + c.tail);
        TranscriptSink sink;
        EXPECT_EQ(CompileLanguageSource(folder / "src.ls", sink).outcome, c.outcome) << c.label;
        EXPECT_NE(sink.log.find(c.logEnd), std::string::npos) << c.label << "\n" << sink.log;
        EXPECT_EQ(sink.status, c.status) << c.label;
        EXPECT_EQ(sink.percent, c.outcome == CompileOutcome::Written ? "Click here to exit..." : "Aborting.. Click to exit...");
        if (c.outcome == CompileOutcome::Written) {
            EXPECT_EQ(foundation::LoadLanguageFile(out), 0) << c.label;
            EXPECT_EQ(foundation::GetLanguageText("B"), "b");
            foundation::UnloadLanguage();
        } else {
            EXPECT_FALSE(std::filesystem::exists(out)) << c.label;
        }
        // Counting the folder's files also catches a temporary file left behind: the source alone
        // after a failure, source and output after a success.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), c.outcome == CompileOutcome::Written ? 2 : 1)
            << c.label;
    }
}

TEST(LanguageCompiler, LsfInsideTheBodyWritesTheProvisionalFile) {
    TempFolder folder;
    const auto out = folder / "early.lng";
    WriteFileBytes(folder / "early.ls", "{LSF}\r\n{HEADER}\r\noutfile=" + out.string() + "\r\n{/HEADER}\r\n{BODY}\r\nA=x\r\n{/LSF}\r\n");
    TranscriptSink sink;
    EXPECT_EQ(CompileLanguageSource(folder / "early.ls", sink).outcome, CompileOutcome::Written);
    const std::string bytes = ReadFileBytes(out);
    // The file is 28 header bytes and three length bytes for empty strings. The entry A=x was read
    // but is not in it, because {/LSF} came before {/BODY} could complete the index.
    EXPECT_EQ(bytes.size(), 28u + 3u);
    EXPECT_EQ(foundation::ReadLanguageHeader(bytes)->indexCount, 0);
}

TEST(LanguageCompiler, RelativePathsFallBackToTheSourceFolder) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "lang");
    WriteFileBytes(folder / "lang" / "rel.ls",
                   "{LSF}\r\n{HEADER}\r\noutfile=no-such-folder/rel.lng\r\n{/HEADER}\r\n{BODY}\r\n{/BODY}\r\n{/LSF}\r\n");
    // The folder exists beside the source, and the test counts on the working directory having
    // none of that name. The output can then be created only by resolving the path against the
    // source's folder.
    std::filesystem::create_directory(folder / "lang" / "no-such-folder");
    TranscriptSink sink;
    const auto result = CompileLanguageSource(folder / "lang" / "rel.ls", sink);
    ASSERT_EQ(result.outcome, CompileOutcome::Written) << sink.log;
    EXPECT_TRUE(std::filesystem::exists(folder / "lang" / "no-such-folder" / "rel.lng"));
}

TEST(LanguageCompiler, AnOutputNamingAFolderIsRefusedAndTheFolderKept) {
    TempFolder folder;
    const auto out = folder / "out.lng";
    std::filesystem::create_directory(out);
    WriteFileBytes(folder / "src.ls", "{LSF}\r\n{HEADER}\r\noutfile=" + out.string() + "\r\n{/HEADER}\r\n{BODY}\r\nA=a\r\n{/BODY}\r\n{/LSF}\r\n");
    TranscriptSink sink;
    EXPECT_EQ(CompileLanguageSource(folder / "src.ls", sink).outcome, CompileOutcome::Failed);
    EXPECT_EQ(sink.status, "Cannot create output file...");
    EXPECT_TRUE(std::filesystem::is_directory(out));
}

struct OldOutput {
    const char* label;
    std::string body;   // the body section's lines
    bool ends;          // the source has its end line
    bool readOnly;      // the old output carries no write permission
    bool linked;        // the output path is a link to the old output
    CompileOutcome outcome;
    const char* status;
};

class LanguageOldOutput : public ::testing::TestWithParam<OldOutput> {};

// Only a finished compile replaces an output, and then through a link.
TEST_P(LanguageOldOutput, IsReplacedOnlyByAFinishedCompile) {
    const OldOutput& c = GetParam();
    TempFolder folder;
    const auto old = folder / "old.lng";
    const auto out = c.linked ? folder / "link.lng" : old;
    WriteFileBytes(old, "old output");
    if (c.linked) std::filesystem::create_symlink(old, out);
    // This must follow the writing of the old content, which the new mode would block. On POSIX
    // systems a rename needs write access to the folder and not to the file, so a compiler that
    // replaces by renaming has to look at this permission itself.
    if (c.readOnly) std::filesystem::permissions(old, std::filesystem::perms::owner_read);
    WriteFileBytes(folder / "src.ls", "{LSF}\r\n{HEADER}\r\noutfile=" + out.string() + "\r\n{/HEADER}\r\n{BODY}\r\n" + c.body +
                                          "{/BODY}\r\n" + (c.ends ? "{/LSF}\r\n" : ""));
    TranscriptSink sink;
    EXPECT_EQ(CompileLanguageSource(folder / "src.ls", sink).outcome, c.outcome) << sink.log;
    EXPECT_EQ(sink.status.substr(0, std::string(c.status).size()), c.status) << sink.log;
    const bool replaced = c.outcome == CompileOutcome::Written;
    // Read through the real path and not the link: in the linked row that succeeds, the new
    // content must land in the link's target while the link itself survives.
    const std::string now = ReadFileBytes(old);
    EXPECT_EQ(replaced ? now.substr(0, 4) : now, replaced ? "CVLF" : "old output");
    EXPECT_EQ(std::filesystem::is_symlink(out), c.linked);
    EXPECT_EQ(std::filesystem::status(old).permissions() & std::filesystem::perms::owner_write,
              c.readOnly ? std::filesystem::perms::none : std::filesystem::perms::owner_write);
    // Source and output make two files, and a link makes three; a higher count would mean a
    // leftover temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), c.linked ? 3 : 2);
}

// The first row fails late: A=a is accepted before LONG passes the limit of 32767 bytes by one, so
// the old output must survive a compile that had already begun.
INSTANTIATE_TEST_SUITE_P(
    States, LanguageOldOutput,
    ::testing::Values(
        OldOutput{"failure_after_the_output_began", "A=a\r\nLONG=" + std::string(32768, 'x') + "\r\n", true, false, false,
                  CompileOutcome::Failed, "Text too long..."},
        // The file is complete at "{/BODY}": a missing end line does not hold it back.
        OldOutput{"source_without_its_end", "A=a\r\n", false, false, false, CompileOutcome::Written, "Finished."},
        OldOutput{"write_protected", "A=a\r\n", true, true, false, CompileOutcome::Failed, "Cannot replace output file..."},
        OldOutput{"linked", "A=a\r\n", true, false, true, CompileOutcome::Written, "Finished."},
        OldOutput{"linked_write_protected", "A=a\r\n", true, true, true, CompileOutcome::Failed,
                  "Cannot replace output file..."}),
    [](const auto& info) { return std::string(info.param.label); });

struct Refusal {
    const char* label;
    std::string source;  // "" = no file; "@" = an empty file
    std::string logEnd;
    std::string status;
};

class LanguageRefusal : public ::testing::TestWithParam<Refusal> {};

// The test replaces @OUT@ by the real path, which is not known until its folder exists. header and
// body must bring their own line ends, or the closing marks would join their last line.
std::string Wrap(const std::string& start, const std::string& header, const std::string& body) {
    return start + "\r\n{HEADER}\r\noutfile=@OUT@\r\n" + header + "{/HEADER}\r\n{BODY}\r\n" + body + "{/BODY}\r\n{/LSF}\r\n";
}

TEST_P(LanguageRefusal, StopsWithoutOutput) {
    const Refusal& c = GetParam();
    TempFolder folder;
    const auto src = folder / "src.ls";
    const auto out = folder / "out.lng";
    std::string text = c.source;
    for (auto p = text.find("@OUT@"); p != std::string::npos; p = text.find("@OUT@")) text.replace(p, 5, out.string());
    for (auto p = text.find("@SRC@"); p != std::string::npos; p = text.find("@SRC@")) text.replace(p, 5, src.string());
    if (text == "@") text.clear();
    if (!c.source.empty()) WriteFileBytes(src, text);

    std::string logEnd = c.logEnd;
    if (auto p = logEnd.find("@SRC@"); p != std::string::npos) logEnd.replace(p, 5, src.string());

    TranscriptSink sink;
    EXPECT_EQ(CompileLanguageSource(src, sink).outcome, CompileOutcome::Failed);
    // This has to end the test on failure: with a shorter log the subtraction below would wrap
    // round and substr would throw.
    ASSERT_GE(sink.log.size(), logEnd.size());
    EXPECT_EQ(sink.log.substr(sink.log.size() - logEnd.size()), logEnd) << sink.log;
    EXPECT_EQ(sink.status, c.status);
    const bool noSource = c.source.empty() || c.source == "@";
    EXPECT_EQ(sink.percent, noSource ? "Click here to exit..." : "Aborting.. Click to exit...");
    EXPECT_FALSE(std::filesystem::exists(out));
    if (!c.source.empty()) {
        EXPECT_EQ(ReadFileBytes(src), text);
    }
}

// One valid entry, so that a refusal in the rows using it comes from the header line under test.
const std::string kBody = "A=a\r\n";

// Limits are tried one step past the last good value: 256 for programver and crypt, 256 bytes for
// a name or version 1 url, 32768 bytes for a text. Known keywords are reported in a fixed spelling
// (Compress for compress), unknown ones as written. A tab before a key is not stripped and becomes
// part of its name.
INSTANTIATE_TEST_SUITE_P(
    Failures, LanguageRefusal,
    ::testing::Values(
        Refusal{"missing", "", "Opening source file... NOT FOUND!\r\n", "Source file not found... Aborting.."},
        Refusal{"empty", "@", "Opening source file... ERROR!\r\n", "Bad source file... Aborting.."},
        Refusal{"unknown_key", Wrap("{LSF}", "Colour=red\r\n", kBody), "ERROR\r\nUnrecognized keyword: Colour\r\n",
                "Unrecognized key in header..."},
        Refusal{"tab_indented_key", Wrap("{LSF}", "\tname=x\r\n", kBody), "ERROR\r\nUnrecognized keyword: \tname\r\n",
                "Unrecognized key in header..."},
        Refusal{"veriflevel_v2", Wrap("{LSF}", "VerifLevel=1\r\n", kBody), "ERROR\r\nObsolete keyword: VerifLevel\r\n",
                "VerifLevel keyword obsolete..."},
        Refusal{"compress_v1", Wrap("{LSF1}", "compress=2\r\n", kBody), "ERROR\r\nUnsupported keyword: Compress\r\n",
                "Compress keyword unsupported..."},
        Refusal{"programver_256", Wrap("{LSF}", "programver=256\r\n", kBody),
                "ERROR\r\nBad ProgramVer value (0 to 255): 256\r\n", "ProgramVer value out of range..."},
        Refusal{"programver_text", Wrap("{LSF}", "programver=nine\r\n", kBody),
                "ERROR\r\nBad ProgramVer value (0 to 255): nine\r\n", "ProgramVer value out of range..."},
        Refusal{"crypt_256_v2", Wrap("{LSF}", "crypt=256\r\n", kBody), "ERROR\r\nBad Crypt value (0 to 255): 256\r\n",
                "Crypt value out of range..."},
        Refusal{"entries_10001", Wrap("{LSF}", "", [] {
                    std::string b;
                    // The last line repeats K0, because 10000 % 10000 is 0. With 10000 different
                    // keys on 10001 lines the source is still refused, so the limit counts lines
                    // and not distinct keys.
                    for (int i = 0; i < 10001; ++i) b += "K" + std::to_string(i % 10000) + "=t\r\n";
                    return b;
                }()),
                "ERROR\r\nToo many entries: at most 10000 are allowed\r\n", "Too many entries..."},
        Refusal{"text_32768", Wrap("{LSF}", "", "LONG=" + std::string(32768, 'x') + "\r\n"),
                "ERROR\r\nText too long (32768 bytes, at most 32767): LONG\r\n", "Text too long..."},
        Refusal{"lsf_before_body", "{LSF}\r\n{HEADER}\r\noutfile=@OUT@\r\n{/HEADER}\r\n{/LSF}\r\n{BODY}\r\n",
                "ERROR\r\n{/LSF} came before the body section\r\n", "No body section..."},
        Refusal{"outfile_is_source", "{LSF}\r\n{HEADER}\r\noutfile=@SRC@\r\n{/HEADER}\r\n{BODY}\r\nA=a\r\n{/BODY}\r\n{/LSF}\r\n",
                "ERROR\r\nThe output file is the source file: @SRC@\r\n", "Output file is the source file..."},
        Refusal{"no_outfile", "{LSF}\r\n{BODY}\r\nA=a\r\n{/BODY}\r\n{/LSF}\r\n", "ERROR\r\nNo output file given (OutFile)\r\n",
                "No output file..."},
        Refusal{"name_over_255", Wrap("{LSF1}", "name=" + std::string(256, 'n') + "\r\n", kBody),
                "ERROR\r\nName is too long once stored (256 bytes, at most 255)\r\n", "Header string too long..."},
        Refusal{"v1_url_over_255", Wrap("{LSF1}", "veriflevel=1\r\nurl=" + std::string(256, 'u') + "\r\n", kBody),
                "ERROR\r\nUrl is too long for the footer (256 bytes, at most 255)\r\n", "Url too long..."}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace cvc::compilers

/*
 * Compiles small template manifests in a temporary folder and checks both what the compiler
 * reports and what it leaves on disk. A Fixture writes the part files and the manifest and calls
 * CompileTemplateSource. The test then looks at the returned outcome, the last status and percent
 * texts held by the sink, and the output as ReadCvtp parses it. The refusal tests put an old
 * output in place first, because a failed compile must leave it untouched. Two tests go without
 * the Fixture: one feeds hand-built bytes to the reader, the other compares the built default
 * template with its sources.
 */
#include "compilers/template_compiler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "compilers/cvtp_format.h"
#include "foundation/text_cipher.h"
#include "testkit/byte_writer.h"
#include "testkit/unprivileged.h"

namespace cvc::compilers {
namespace {

using testkit::ReadFileBytes;
using testkit::TempFolder;
using testkit::WriteFileBytes;

const std::string kHeader = "<!DOCTYPE html>\n<html><head><title>List</title></head><body><table>\n";
const std::string kRow = "<tr><td>%name%</td><td>%size%</td></tr>\n";
const std::string kFooter = "</table></body></html>\n";

// One temporary folder per test, filled with a file for each kind of part. The sizes matter to the
// full manifest test: root_head.html is empty so that it ends up stored, and the 5000 equal
// letters of root_foot.html must come out packed.
struct Fixture {
    TempFolder folder;
    // Must stay declared after folder, since members are initialized in order of declaration and
    // this one is built from it.
    std::filesystem::path out = folder / "out.tpl";
    Fixture() {
        WriteFileBytes(folder / "header.html", kHeader);
        WriteFileBytes(folder / "row.html", kRow + kRow + kRow + kRow);
        WriteFileBytes(folder / "footer.html", kFooter);
        WriteFileBytes(folder / "root_head.html", "");
        WriteFileBytes(folder / "root_foot.html", std::string(5000, 'z'));
        WriteFileBytes(folder / "preview.jpg", std::string("\xFF\xD8\xFF\xE0 picture", 11));
        WriteFileBytes(folder / "style.css", std::string(9000, 's'));
        WriteFileBytes(folder / "logo.png", "png");
    }
    // The manifest lands as t.ts beside the parts. Relative part names are therefore found next to
    // it, and a refusal case can name @DIR@/t.ts as its output.
    CompileResult Compile(const std::string& manifest, TranscriptSink& sink) {
        WriteFileBytes(folder / "t.ts", manifest);
        return CompileTemplateSource(folder / "t.ts", sink);
    }
    std::string Path(const std::string& name) const { return (folder / name).string(); }
    // Opens the manifest but does not close it, so that callers can append settings before they
    // add {/TSF}. The first line, {TSF} with its line end, is 7 characters long, and the full
    // manifest test cuts it off with substr(7).
    std::string Minimal() const {
        return "{TSF}\r\noutfile=" + out.string() + "\r\nheaderfile=" + Path("header.html") + "\r\nvariablefile=" +
               Path("row.html") + "\r\nfooterfile=" + Path("footer.html") + "\r\n";
    }
};

// Part ids in file order, so that one comparison checks which parts exist and how they are
// arranged.
std::vector<std::string> Ids(const CvtpTemplate& t) {
    std::vector<std::string> ids;
    for (const auto& p : t.parts) ids.push_back(p.record.id);
    return ids;
}

TEST(TemplateCompiler, MinimalManifestGivesThreeParts) {
    Fixture f;
    TranscriptSink sink;
    ASSERT_EQ(f.Compile("lines before the start are ignored=1\r\n" + f.Minimal() + "{/TSF}\r\n", sink).outcome,
              CompileOutcome::Written)
        << sink.status;
    // Checked raw as well as parsed: a layout mistake shared by the writer and the reader would
    // still read back correctly.
    const std::string bytes = ReadFileBytes(f.out);
    auto t = ReadCvtp(bytes);
    ASSERT_TRUE(t) << t.error().detail;
    EXPECT_EQ(Ids(*t), (std::vector<std::string>{"HD", "VR", "FT"}));
    // Header, information block and five empty strings, then the first part.
    EXPECT_EQ(bytes.substr(0, 21), std::string("CVTP\x1A\x01\x03\0\0\0\x01\0\0\0\0\0\0\0\0\0\0", 21));
    // The first record starts at 21 only because this manifest sets no name, version or other
    // text; a longer string in the information block would move it.
    EXPECT_EQ(bytes.substr(21, 2), "HD");
    EXPECT_EQ(sink.percent, "Click here to exit...");
}

TEST(TemplateCompiler, FullManifestKeepsThePartOrderAndDecodesBack) {
    Fixture f;
    // Mixes what the parser has to accept: a comment before the start, keys in any case with
    // blanks around them, a line without an equal sign, and text after the end. The parts are
    // deliberately named in another order than the one they are written in.
    std::string manifest = "# comment\r\n{TSF}\r\n  Name = My list  \r\nVERSION=1.0\r\nauthor=Me\r\nemail=me@x.test\r\nurl=http://x.test/\r\n"
                           "cvcversion=4.5\r\ncvcattribs=3\r\ncrypt=7\r\ncompression=9\r\npreview=" +
                           f.Path("preview.jpg") + "\r\nincludefile=" + f.Path("style.css") + "\r\nHeaderRootFile=" +
                           f.Path("root_head.html") + "\r\nfooterrootfile=" + f.Path("root_foot.html") +
                           "\r\na line without equal sign\r\nincludefile=" + f.Path("logo.png") + "\r\n" + f.Minimal().substr(7) +
                           "{/TSF}\r\nignored after the end\r\n";
    TranscriptSink sink;
    ASSERT_EQ(f.Compile(manifest, sink).outcome, CompileOutcome::Written) << sink.status;
    const std::string bytes = ReadFileBytes(f.out);
    auto t = ReadCvtp(bytes);
    ASSERT_TRUE(t) << t.error().detail;
    // Parts are ordered by kind, not by their line in the manifest: the preview comes first
    // although other settings precede it, and the header comes before its root file although it is
    // named later. The two includes come last and keep their manifest order.
    EXPECT_EQ(Ids(*t), (std::vector<std::string>{"PV", "HD", "HR", "VR", "FT", "FR", "IM", "IM"}));
    // Blanks after the equal sign are dropped, those at the end of the line are kept.
    EXPECT_EQ(t->info.name, "My list  ");
    EXPECT_EQ(t->info.version, "1.0");
    EXPECT_EQ(t->info.url, "http://x.test/");
    // The manifest says 4.5; only the whole number is kept.
    EXPECT_EQ(t->info.cvcVersion, 4);
    EXPECT_EQ(t->info.cvcAttribs, 3);
    EXPECT_EQ(t->info.crypt, 7);
    EXPECT_EQ(bytes.find("My list"), std::string::npos);  // enciphered on disk

    // Expected plain texts of parts 1 to 5. The preview at index 0 is no text and is compared on
    // its own below, hence the i + 1: texts[0] belongs to parts[1], the header, and texts[4] to
    // parts[5], the footer root.
    const std::vector<std::string> texts{kHeader, "", kRow + kRow + kRow + kRow, kFooter, std::string(5000, 'z')};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const CvtpPart& part = t->parts[i + 1];
        auto decoded = DecodeCvtpText(part);
        ASSERT_TRUE(decoded) << part.record.id;
        EXPECT_EQ(decoded.value(), texts[i]) << part.record.id;
        // The original size counts the plain text, whatever the part takes up once packed.
        EXPECT_EQ(part.record.originalSize, static_cast<std::int32_t>(texts[i].size()));
    }
    EXPECT_EQ(t->parts[2].record.method, 0);  // an empty part is stored
    EXPECT_NE(t->parts[5].record.method, 0);  // 5000 'z' pack well
    EXPECT_EQ(t->parts[0].stored, std::string("\xFF\xD8\xFF\xE0 picture", 11));

    auto include = SplitCvtpInclude(t->parts[6]);
    ASSERT_TRUE(include);
    EXPECT_EQ(include->name, f.Path("style.css"));
    EXPECT_EQ(include->bytes, std::string(9000, 's'));
    // One byte more than the name and the content together, so the 9000 equal letters were not
    // packed, unlike the text parts.
    EXPECT_EQ(t->parts[6].record.storedSize, static_cast<std::int32_t>(1 + f.Path("style.css").size() + 9000));

    // The reported saving covers the five text parts only; the preview and the includes stay out
    // of the sum.
    std::int64_t saved = 0;
    for (std::size_t i = 1; i <= 5; ++i) saved += t->parts[i].record.originalSize - t->parts[i].record.storedSize;
    EXPECT_EQ(sink.status, "Finished. Output CVTP v1 file writed [" + std::to_string(bytes.size() / 1024) + " Kb / " +
                               std::to_string(saved) + " bytes].");
}

TEST(TemplateCompiler, HundredIncludesAtMost) {
    Fixture f;
    std::string manifest = f.Minimal();
    for (int i = 0; i < 100; ++i) manifest += "includefile=" + f.Path("logo.png") + "\r\n";
    // The 101st include names a file that does not exist. A missing part normally fails the
    // compile, so the Written outcome shows that includes past the limit are not even looked up.
    manifest += "includefile=" + f.Path("never-checked.png") + "\r\n{/TSF}\r\n";
    TranscriptSink sink;
    ASSERT_EQ(f.Compile(manifest, sink).outcome, CompileOutcome::Written) << sink.status;
    auto t = ReadCvtpFile(f.out);
    ASSERT_TRUE(t);
    // The 100 accepted includes plus header, row and footer.
    EXPECT_EQ(t->parts.size(), 103u);
}

TEST(TemplateCompiler, RelativePartsFallBackToTheManifestFolder) {
    Fixture f;
    TranscriptSink sink;
    // Only the part names are relative. The output keeps its full path, so the test writes nothing
    // into the working directory.
    ASSERT_EQ(f.Compile("{TSF}\r\noutfile=" + f.out.string() +
                            "\r\nheaderfile=header.html\r\nvariablefile=row.html\r\nfooterfile=footer.html\r\n{/TSF}\r\n",
                        sink)
                  .outcome,
              CompileOutcome::Written)
        << sink.status;
}

struct Refusal {
    // Becomes the end of the test's name, where GoogleTest accepts only letters, digits and
    // underscores, and no duplicates.
    const char* label;
    std::string manifest;  // "" = no file; "@" = empty; @MIN@ = the minimal settings; @DIR@ = the folder
    std::string status;
    std::string percent;
};

class TemplateRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(TemplateRefusal, StopsAndLeavesTheOldOutput) {
    const Refusal& c = GetParam();
    Fixture f;
    // An output that already exists, so that a compile which opens or empties it before all checks
    // have passed is caught.
    WriteFileBytes(f.out, "old output");
    // Both placeholders are 5 characters long, hence the 5 in replace. Each search starts again
    // from the front, so the text put in must not contain the placeholder itself or the loop would
    // not end.
    auto fill = [&](std::string s) {
        for (auto p = s.find("@MIN@"); p != std::string::npos; p = s.find("@MIN@")) s.replace(p, 5, f.Minimal());
        for (auto p = s.find("@DIR@"); p != std::string::npos; p = s.find("@DIR@")) s.replace(p, 5, f.folder.Path().string());
        return s;
    };
    const std::string manifest = fill(c.manifest);
    TranscriptSink sink;
    if (manifest.empty()) {
        EXPECT_EQ(CompileTemplateSource(f.folder / "none.ts", sink).outcome, CompileOutcome::Failed);
    } else {
        EXPECT_EQ(f.Compile(manifest == "@" ? "" : manifest, sink).outcome, CompileOutcome::Failed);
    }
    EXPECT_EQ(sink.status, fill(c.status));
    EXPECT_EQ(sink.percent, c.percent);
    EXPECT_EQ(ReadFileBytes(f.out), "old output");
    // Matters most for the case whose output is row.html: the refusal has to come before that
    // source is truncated.
    for (const char* part : {"header.html", "row.html", "footer.html"}) EXPECT_FALSE(ReadFileBytes(f.folder / part).empty());
}

// Shown when a manifest was recognized but one of its settings is refused; kExit goes with a
// source that is missing or empty.
const std::string kAbort = "Aborting.. Click to exit...";
const std::string kExit = "Click here to exit...";

// A second outfile line overrides the one from @MIN@, which is how the two overwrite cases aim the
// output at a source. The limits are tested one past the edge: 256 for crypt, where 255 is the
// highest value, and a name of 256 bytes.
INSTANTIATE_TEST_SUITE_P(
    Failures, TemplateRefusal,
    ::testing::Values(
        Refusal{"missing", "", "Source file not found... Aborting..", kExit},
        Refusal{"empty", "@", "Bad source file... Aborting..", kExit},
        Refusal{"missing_part", "@MIN@includefile=gone.css\r\n{/TSF}\r\n", "Not found: gone.css", kAbort},
        Refusal{"unknown_key", "@MIN@colour=red\r\n{/TSF}\r\n", "Unrecognized key in header...", kAbort},
        Refusal{"crypt_256", "@MIN@crypt=256\r\n{/TSF}\r\n", "Bad value for crypt (0 to 255)...", kAbort},
        Refusal{"no_footer", "{TSF}\r\noutfile=x.tpl\r\nheaderfile=@DIR@/header.html\r\nvariablefile=@DIR@/row.html\r\n{/TSF}\r\n",
                "Missing footerfile...", kAbort},
        Refusal{"outfile_is_a_part", "@MIN@outfile=@DIR@/row.html\r\n{/TSF}\r\n", "Output file would overwrite a source file...",
                kAbort},
        Refusal{"outfile_is_the_manifest", "@MIN@outfile=@DIR@/t.ts\r\n{/TSF}\r\n",
                "Output file would overwrite a source file...", kAbort},
        Refusal{"name_over_255", "@MIN@name=" + std::string(256, 'n') + "\r\n{/TSF}\r\n",
                "String too long (over 255 bytes): name...", kAbort}),
    [](const auto& info) { return std::string(info.param.label); });

// A manifest that starts but never closes has an outcome of its own, neither Written nor Failed.
// The percent text stays at the detection message because the compile never gets further.
TEST(TemplateCompiler, ManifestWithoutEndWritesNothing) {
    Fixture f;
    TranscriptSink sink;
    EXPECT_EQ(f.Compile("{tsf}\r\n" + f.Minimal() + "\r\n", sink).outcome, CompileOutcome::NoEnd);
    EXPECT_EQ(sink.percent, "TS File Detected...");
    EXPECT_FALSE(std::filesystem::exists(f.out));
}

TEST(TemplateCompiler, AnOutputNamingAFolderIsRefusedAndTheFolderKept) {
    Fixture f;
    std::filesystem::create_directory(f.folder / "out_dir.tpl");
    TranscriptSink sink;
    EXPECT_EQ(f.Compile(f.Minimal() + "outfile=" + f.Path("out_dir.tpl") + "\r\n{/TSF}\r\n", sink).outcome, CompileOutcome::Failed);
    // The part in parentheses is the system's own error text for opening a directory for writing.
    EXPECT_EQ(sink.status, "Cannot create: " + f.Path("out_dir.tpl") + " (Is a directory)...");
    EXPECT_TRUE(std::filesystem::is_directory(f.folder / "out_dir.tpl"));
}

struct OldOutput {
    const char* label;
    bool readOnly;  // the old output carries no write permission
    bool linked;    // the output path is a link to the old output
};

class TemplateOldOutput : public ::testing::TestWithParam<OldOutput> {};

// A write-protected output is refused before anything is written; an output
// reached through a link is replaced where the link leads.
TEST_P(TemplateOldOutput, KeepsItsProtectionAndItsLink) {
    const OldOutput& c = GetParam();
    Fixture f;
    const auto old = f.folder / "old.tpl";
    const auto out = c.linked ? f.folder / "link.tpl" : old;
    WriteFileBytes(old, "old output");
    if (c.linked) std::filesystem::create_symlink(old, out);
    // Done last, because the old content could not be written once the permission is gone. The
    // link already exists by then, and the permission is set on the file it leads to.
    if (c.readOnly) std::filesystem::permissions(old, std::filesystem::perms::owner_read);
    TranscriptSink sink;
    const auto outcome = f.Compile(f.Minimal() + "outfile=" + out.string() + "\r\n{/TSF}\r\n", sink).outcome;
    if (c.readOnly) {
        EXPECT_EQ(outcome, CompileOutcome::Failed);
        // The message names the path as the manifest gives it, so the link and not the file behind
        // it.
        EXPECT_EQ(sink.status, "Cannot replace: " + out.string() + " (" +
                                   testkit::WriteProtectedReason("the file is write-protected") + ")...");
        EXPECT_EQ(ReadFileBytes(old), "old output");
    } else {
        EXPECT_EQ(outcome, CompileOutcome::Written) << sink.status;
        // Reads the old path rather than the output path: for a link, this proves that the new
        // content went to its target.
        EXPECT_TRUE(ReadCvtpFile(old));
    }
    // The link must still be a link, not a regular file put in its place.
    EXPECT_EQ(std::filesystem::is_symlink(out), c.linked);
}

INSTANTIATE_TEST_SUITE_P(States, TemplateOldOutput,
                         ::testing::Values(OldOutput{"write_protected", true, false}, OldOutput{"linked", false, true},
                                           OldOutput{"linked_write_protected", true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CvtpFormat, ReaderRefusesWhatDoesNotFit) {
    auto head = EncodeCvtpHead(CvtpInfo{}, 1);
    ASSERT_TRUE(head);
    // The record announces 10 stored bytes but only 5 follow. Appending ABCDE below makes up the
    // 10, and the same bytes are then accepted.
    const std::string part = EncodeCvtpPartRecord({"HD", 10, 10, 0}) + "short";
    EXPECT_FALSE(ReadCvtp(head.value() + part));
    EXPECT_TRUE(ReadCvtp(head.value() + part + "ABCDE"));
    // Starts from the bytes just accepted, so the changed byte 10 alone causes the refusal.
    std::string badVersion = head.value() + part + "ABCDE";
    badVersion[10] = 2;
    EXPECT_FALSE(ReadCvtp(badVersion));
    // Ends inside the head, which takes 21 bytes when its strings are empty.
    EXPECT_FALSE(ReadCvtp(head.value().substr(0, 18)));
}

// The default template that the build compiles into the shipped data folder.
TEST(TemplateCompiler, ShippedDefaultTemplateHoldsItsParts) {
    const char* source = std::getenv("CVC_SOURCE_DIR");
    const char* binary = std::getenv("CVC_BINARY_DIR");
    // Has to come before the paths are built, since a std::filesystem::path cannot be made from a
    // null pointer.
    ASSERT_TRUE(source && binary);
    auto t = ReadCvtpFile(std::filesystem::path(binary) / "data" / "default.tpl");
    ASSERT_TRUE(t);
    // An ASSERT, because the loop below indexes the first three parts and relies on this order to
    // pair them with the files.
    ASSERT_EQ(Ids(*t), (std::vector<std::string>{"HD", "VR", "FT"}));
    const std::filesystem::path parts = std::filesystem::path(source) / "data" / "templates";
    const char* files[] = {"header.html", "row.html", "footer.html"};
    for (std::size_t i = 0; i < 3; ++i) {
        auto text = DecodeCvtpText(t->parts[i]);
        ASSERT_TRUE(text);
        // Compared byte for byte with the source tree, so editing a template without rebuilding
        // the data folder fails here.
        EXPECT_EQ(text.value(), ReadFileBytes(parts / files[i])) << files[i];
    }
}

}  // namespace
}  // namespace cvc::compilers

/*
 * Exports archive listings to HTML pages through small compiled templates and checks the page, the
 * include files written beside it and the messages shown to the user. Template builds the template
 * bytes, the fixture supplies four awkward entries and a temporary folder, and WriteHtmlList joins
 * the two. In the pages the HD part comes out once, VR once per listed entry and FT last, while IM
 * parts become separate files. The later tests cover what must survive an export: the user's own
 * files, the open archive, and an old page when the export fails.
 */
#include "export/html_list.h"

#include <gtest/gtest.h>

#include "compilers/cvtp_format.h"
#include "foundation/texts.h"
#include "testkit/byte_writer.h"
#include "testkit/file_aliases.h"
#include "testkit/recording_prompter.h"

namespace cvc::exporting {
namespace {

// For an IM part, data starts with one byte holding the length of the file name, then the name,
// then the file's content.
struct Part {
    std::string id;
    std::string data;
};

// A compiled template with stored (method 0) parts.
std::string Template(const std::vector<Part>& parts, const std::string& name = "Plain", std::uint8_t crypt = 0) {
    compilers::CvtpInfo info;
    info.name = name;
    info.version = "1.2";
    info.author = "Ann";
    info.email = "ann@example.org";
    info.url = "http://example.org/";
    info.crypt = crypt;
    std::string bytes = *compilers::EncodeCvtpHead(info, static_cast<std::int32_t>(parts.size()));
    for (const auto& p : parts) {
        // A stored part is not compressed, so its two size fields hold the same number.
        compilers::CvtpPartRecord r{p.id, static_cast<std::int32_t>(p.data.size()), static_cast<std::int32_t>(p.data.size()), 0};
        bytes += compilers::EncodeCvtpPartRecord(r) + p.data;
    }
    return bytes;
}

struct HtmlList : ::testing::Test {
    testkit::TempFolder dir;
    // Chosen for their edge cases: a slash folder, a backslash folder with a double extension and
    // size -1, a name with neither folder nor extension, and a name made of HTML and a token. The
    // sizes add up to 261.
    std::vector<ArchiveEntry> entries{{"maps/e1m1.bsp", 255, 0, 0, 0}, {"a\\b\\c.tar.gz", -1, 16, 0, 0},
                                      {"readme", 4, 300, 0, 0}, {"<b>$$SIZE$$", 3, 9, 0, 0}};
    // Points at the fixture's entries instead of copying them, so a test may replace them before
    // it exports. The description ends in the index it is given, which shows whether sorting has
    // disturbed the link to the archive's entry.
    HtmlListSource Source() {
        HtmlListSource s;
        s.entries = &entries;
        s.archivePath = "/games/pak0.pak";
        s.formatTag = "PACK";
        s.describe = [](const std::string& file, std::size_t i) { return file + "#" + std::to_string(i); };
        return s;
    }
    // Passes no prompter, so on a second call in the same test an include file that already exists
    // is kept and the export still succeeds.
    std::string Write(const std::string& tpl, HtmlListOptions o = {}) {
        testkit::WriteFileBytes(dir / "t.tpl", tpl);
        auto written = WriteHtmlList(dir / "page.html", dir / "t.tpl", Source(), o);
        EXPECT_FALSE(written.failure) << written.failure->detail;
        EXPECT_TRUE(written.page);
        return testkit::ReadFileBytes(dir / "page.html");
    }
};

TEST_F(HtmlList, GoldenPage) {
    // Token names match in any case, but the text key inside LNG does not: STAT10 is found and
    // stat10 gives --Undefined--. A token that has no meaning in its part, like SIZE here or
    // FORMAT in a row, stays as written.
    const std::string tpl = Template({{"HD", "<h1>$$filename$$ $$Format$$ $$LNG<STAT10>$$ $$LNG<stat10>$$ $$SIZE$$</h1>\n"},
                                      {"VR", "[$$DIRECTORY$$|$$FILE$$|$$FILE0$$|$$FILEEXT$$|$$SIZE$$|$$HSIZE$$|"
                                             "$$HOFFSET$$|$$DESC$$|$$FORMAT$$]\n"},
                                      {"FT", "<p>$$TOTNUMFILES$$ $$TOTNUMBYTES$$ $$DIRECTORY$$</p>"}});
    const std::string page = Write(tpl);
    // Rows come out sorted, yet #3 on the first one shows that it keeps its archive index. The
    // name is escaped and the $$SIZE$$ inside it is not expanded again. Size -1 gives FFFFFFFF in
    // hexadecimal, and offset 300 gives 0000012C. Only the last extension is split off, so
    // c.tar.gz gives c.tar and gz.
    const std::string expected =
        "<h1>pak0.pak PACK objet(s) --Undefined-- $$SIZE$$</h1>\n"
        "[|&lt;b&gt;$$SIZE$$|&lt;b&gt;$$SIZE$$||3|00000003|00000009|&lt;b&gt;$$SIZE$$#3|$$FORMAT$$]\n"
        "[a\\b\\|c.tar.gz|c.tar|gz|-1|FFFFFFFF|00000010|c.tar.gz#1|$$FORMAT$$]\n"
        "[maps/|e1m1.bsp|e1m1|bsp|255|000000FF|00000000|e1m1.bsp#0|$$FORMAT$$]\n"
        "[|readme|readme||4|00000004|0000012C|readme#2|$$FORMAT$$]\n"
        "<p>4 261 </p>\r\n"
        "<!-- This file was done using Corvid Cratemax v4.22.87 a\r\n\r\n"
        "     Used template:\r\n"
        "     Plain v1.2 [" + std::to_string(tpl.size()) + " bytes]\r\n"
        "     http://example.org/\r\n"
        "     By Ann <ann@example.org>\r\n"
        " -->\r\n";
    EXPECT_EQ(page, expected);
}

TEST_F(HtmlList, OrdersModesAndIncludes) {
    // Each row prints only its size, so the order can be read straight from the start of the page.
    // The first include is named img/logo.gif, 12 characters, and must land beside the page
    // without its folder; the second bears the page's own name and must not replace it.
    const std::string tpl = Template({{"VR", "$$SIZE$$,"},
                                      {"FT", "|$$DIRECTORY$$"},
                                      {"IM", std::string("\x0c") + "img/logo.gif" + "GIF89a"},
                                      {"IM", std::string("\x09") + "page.html" + "clobber"},
                                      {"IM", std::string("\x02") + ".." + "up"}});
    HtmlListOptions o;
    o.sort = SortOrder::Size;
    o.reverse = true;
    // Outside folder mode the footer's DIRECTORY is the folder of the last row, here the entry of
    // size -1 in a\b\.
    EXPECT_EQ(Write(tpl, o).substr(0, 16), "255,4,3,-1,|a\\b\\");
    EXPECT_EQ(testkit::ReadFileBytes(dir / "logo.gif"), "GIF89a");
    EXPECT_FALSE(std::filesystem::exists(dir.Path().parent_path() / "up"));
    o.sort = SortOrder::Offset;
    o.reverse = false;
    // Offsets 0, 9, 16 and 300 give this order. The last row is readme, which has no folder, so
    // nothing follows the bar.
    EXPECT_EQ(Write(tpl, o).substr(0, 12), "255,3,-1,4,|");
    o.choice.mode = ListMode::Folder;
    o.choice.folderKey = "A\\B";
    // The folder is matched without regard to case, and the footer repeats the key as the caller
    // spelled it, with no final backslash.
    EXPECT_EQ(Write(tpl, o).substr(0, 7), "-1,|A\\B");
    o.choice.mode = ListMode::Selection;
    o.choice.selected = {};
    // An empty selection lists no rows; it does not fall back to the whole archive.
    EXPECT_EQ(Write(tpl, o).substr(0, 2), "|\r");
    // The entry table is never reordered by an export.
    EXPECT_EQ(entries[0].Name, "maps/e1m1.bsp");
}

// Include files never replace a file beside the page without the user's
// leave and never plant a dotfile; the closing box names what was written.
TEST_F(HtmlList, IncludesAskBeforeReplacingAndRefuseDotNames) {
    testkit::WriteFileBytes(dir / "t.tpl", Template({{"VR", "x"},
                                                     {"IM", "\x07.bashrc" "rm -rf"},
                                                     {"IM", "\x09style.css" "new css"},
                                                     {"IM", "\x08logo.gif" "GIF89a"},
                                                     {"IM", "\x09page.html" "clobber"}}));
    testkit::WriteFileBytes(dir / ".bashrc", "user's");
    // The css field is what style.css must hold after the export. In the first case a Yes is
    // queued but no prompter is passed, so having nobody to ask must count as a refusal.
    struct Case {
        const char* name;
        bool prompter;
        foundation::Answer answer;
        const char* css;
    } cases[] = {
        {"nobody to ask", false, foundation::Answer::Yes, "user's css"},
        {"answered No", true, foundation::Answer::No, "user's css"},
        {"answered Yes", true, foundation::Answer::Yes, "new css"},
    };
    for (const auto& c : cases) {
        // Both files are reset each round: style.css because a Yes replaces it, logo.gif so that
        // it is new and needs no question.
        testkit::WriteFileBytes(dir / "style.css", "user's css");
        std::filesystem::remove(dir / "logo.gif");
        testkit::RecordingPrompter prompter;
        prompter.answers.push_back(c.answer);
        auto written = WriteHtmlList(dir / "page.html", dir / "t.tpl", Source(), {}, c.prompter ? &prompter : nullptr);
        ASSERT_FALSE(written.failure) << c.name << ": " << written.failure->detail;
        EXPECT_EQ(testkit::ReadFileBytes(dir / "style.css"), c.css) << c.name;
        EXPECT_EQ(testkit::ReadFileBytes(dir / ".bashrc"), "user's") << c.name;
        EXPECT_EQ(testkit::ReadFileBytes(dir / "logo.gif"), "GIF89a") << c.name;
        // One x for each of the four entries, which also shows that the include called page.html
        // did not replace the page.
        EXPECT_EQ(testkit::ReadFileBytes(dir / "page.html").substr(0, 4), "xxxx") << c.name;
        if (c.prompter) {
            // Only style.css leads to a question. The dot name and the page's own name are refused
            // without one, and the page from an earlier round is replaced without one.
            ASSERT_EQ(prompter.asked.size(), 1u) << c.name;
            EXPECT_NE(prompter.asked[0].message.text.find((dir / "style.css").string()), std::string::npos);
            EXPECT_EQ(prompter.asked[0].buttons, foundation::Buttons::YesNo);
        }
        const bool replaced = std::string(c.css) == "new css";
        auto box = HtmlListDoneMessage(dir / "page.html", written);
        ASSERT_TRUE(box) << c.name;
        const std::string& text = box->text;
        // This heading splits the box in two: files written come before it, files passed over come
        // after it with their reasons.
        const auto notWritten = text.find(foundation::GetLanguageText("LHI903"));
        ASSERT_NE(notWritten, std::string::npos) << text;
        EXPECT_LT(text.find("\r\nlogo.gif"), notWritten) << text;
        EXPECT_GT(text.find(".bashrc: " + foundation::GetLanguageText("LHI905")), notWritten) << text;
        EXPECT_GT(text.find("page.html: " + foundation::GetLanguageText("LHI906")), notWritten) << text;
        // When style.css was passed over, the search finds it after the heading or not at all, and
        // both make the comparison false.
        EXPECT_EQ(text.find("\r\nstyle.css") < notWritten, replaced) << c.name << ": " << text;
        EXPECT_EQ(text.find("style.css: " + foundation::GetLanguageText("LHI908")) != std::string::npos, !replaced) << text;
    }
    // A template without include files says nothing more.
    EXPECT_FALSE(HtmlListDoneMessage(dir / "page.html", HtmlListWritten{}));
}

// Neither the page nor an include file replaces the open archive, whatever
// name reaches it and whatever the user answers: the page is refused whole,
// the include is passed over with the reason and the rest is written.
TEST_F(HtmlList, TheOpenArchiveIsNeverWrittenOver) {
    testkit::WriteFileBytes(dir / "pak0.pak", "PACK archive");
    testkit::WriteFileBytes(dir / "t.tpl", Template({{"VR", "x"}, {"IM", "\x08pak0.pak" "clobber"}, {"IM", "\x08logo.gif" "GIF89a"}}));
    HtmlListSource source = Source();
    // The guarded list is what protects the file: archivePath still names /games/pak0.pak, which
    // is not the file in this folder.
    source.guarded.Add(dir / "pak0.pak");
    for (const auto& alias : testkit::AliasesOf(dir / "pak0.pak", dir / "links")) {
        SCOPED_TRACE(alias.how);
        auto written = WriteHtmlList(alias.path, dir / "t.tpl", source, {});
        ASSERT_TRUE(written.failure);
        EXPECT_EQ(written.failure->detail, alias.path.string() + ": " + foundation::GetLanguageText("EXTARC"));
        EXPECT_FALSE(written.page);
        // A refused page stops the whole export, so even the harmless include is not written.
        EXPECT_FALSE(std::filesystem::exists(dir / "logo.gif"));
        EXPECT_EQ(testkit::ReadFileBytes(dir / "pak0.pak"), "PACK archive");
    }

    testkit::RecordingPrompter prompter;
    // The Yes must stay unused: the archive is refused before any question, as the empty asked
    // list confirms.
    prompter.answers.push_back(foundation::Answer::Yes);
    auto written = WriteHtmlList(dir / "page.html", dir / "t.tpl", source, {}, &prompter);
    ASSERT_FALSE(written.failure) << written.failure->detail;
    EXPECT_TRUE(prompter.asked.empty());
    EXPECT_EQ(testkit::ReadFileBytes(dir / "pak0.pak"), "PACK archive");
    EXPECT_EQ(testkit::ReadFileBytes(dir / "logo.gif"), "GIF89a");
    EXPECT_EQ(written.passedOver, std::vector<std::string>{"pak0.pak: " + foundation::GetLanguageText("EXTARC")});
}

// A name the archive marks as UTF-8 is written as it is, not converted a
// second time, in the rows and in the footer's folder.
TEST_F(HtmlList, NamesMarkedUtf8AreWrittenOnce) {
    // The last field marks a name as UTF-8. Unmarked, the same two bytes of the accented u are
    // read as two characters, yet the row is still listed, because the folder is compared by its
    // stored bytes. In the third name a control character and a direction override each become
    // U+FFFD; its literal is split because b and c would otherwise be read as hex digits.
    entries = {{"m\xC3\xBAsica/caf\xC3\xA9.txt", 1, 0, 0, 0, true},
               {"m\xC3\xBAsica/caf\xE9.txt", 2, 1, 0, 0, false},
               {"m\xC3\xBAsica/a\xC2\x85" "b\xE2\x80\xAE" "c.d", 3, 2, 0, 0, true}};
    HtmlListOptions o;
    o.choice.mode = ListMode::Folder;
    o.choice.folderKey = "M\xC3\xBAsica";
    const std::string page =
        Write(Template({{"VR", "[$$DIRECTORY$$|$$FILE$$|$$FILE0$$|$$FILEEXT$$]\n"}, {"FT", "$$DIRECTORY$$"}}), o);
    // Cuts the page before the closing comment, which holds the template's size and credits.
    EXPECT_EQ(page.substr(0, page.find("\r\n<!--")),
              "[música/|café.txt|café|txt]\n"
              "[mÃºsica/|café.txt|café|txt]\n"
              "[música/|a\ufffdb\ufffdc.d|a\ufffdb\ufffdc|d]\n"
              "Música");
}

// On a full disk the export stops before it replaces anything: an include
// file the user let it replace keeps its content, and the box says that
// nothing was written.
TEST_F(HtmlList, AFullDiskReplacesNoIncludeFile) {
    const auto small = dir / "small";
    std::filesystem::create_directories(small);
    if (std::system(("mount -t tmpfs -o size=64k tmpfs '" + small.string() + "' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here (root is needed): the full disk is not tried";
    // Unmounts on every way out of the test, a failed ASSERT included, and before the fixture
    // removes the folder that holds the mount point.
    struct Unmount {
        std::filesystem::path at;
        ~Unmount() { std::system(("umount '" + at.string() + "' >/dev/null 2>&1").c_str()); }
    } unmount{small};
    testkit::WriteFileBytes(small / "style.css", "user's css");
    // The 200000-byte heading cannot fit in the 64k file system. The template itself is kept
    // outside it, so reading it still works.
    testkit::WriteFileBytes(dir / "t.tpl", Template({{"HD", std::string(200000, 'h')}, {"IM", "\x09style.css" "new css"}}));
    testkit::RecordingPrompter prompter;
    // With permission given, only the failed page can explain why style.css keeps its content.
    prompter.answers.push_back(foundation::Answer::Yes);
    const auto written = WriteHtmlList(small / "page.html", dir / "t.tpl", Source(), {}, &prompter);
    ASSERT_TRUE(written.failure);
    EXPECT_FALSE(written.page);
    EXPECT_TRUE(written.includes.empty());
    EXPECT_EQ(testkit::ReadFileBytes(small / "style.css"), "user's css");
    EXPECT_FALSE(std::filesystem::exists(small / "page.html"));
    const auto box = HtmlListFailureMessage(small / "page.html", written);
    EXPECT_NE(box.detail.find((small / "page.html").string()), std::string::npos) << box.detail;
    EXPECT_EQ(box.items, std::vector<std::string>{foundation::GetLanguageText("LHI910")});
    EXPECT_EQ(HtmlListFailureStatus(written), foundation::GetLanguageText("LHT907"));
}

// When an include cannot be put in place after the page was, the box names
// the page and every include already replaced.
TEST(HtmlListFailure, NamesWhatWasAlreadyWritten) {
    // The result is filled in by hand, so no disk fault is needed. The box gives the page's full
    // path but only the file names of the includes, and the status text differs from the one used
    // when no page was written.
    HtmlListWritten written;
    written.page = true;
    written.includes = {"/lists/logo.gif", "/lists/style.css"};
    written.failure = foundation::Error{"", "cannot replace /lists/font.ttf: Input/output error"};
    const auto box = HtmlListFailureMessage("/lists/pak0.html", written);
    EXPECT_EQ(box.detail, "cannot replace /lists/font.ttf: Input/output error");
    EXPECT_EQ(box.items, (std::vector<std::string>{foundation::GetLanguageText("LHI901") + " /lists/pak0.html",
                                                   foundation::GetLanguageText("LHI902"), "logo.gif", "style.css"}));
    EXPECT_EQ(HtmlListFailureStatus(written), foundation::GetLanguageText("LHT908"));
}

TEST_F(HtmlList, FailuresWriteNothing) {
    testkit::WriteFileBytes(dir / "page.html", "old page");
    // The LNG token is never closed, so the template loads but its heading cannot be expanded. The
    // other two failures are a template that does not exist and one cut to its first 40 bytes.
    testkit::WriteFileBytes(dir / "bad.tpl", Template({{"HD", "$$LNG<STAT10"}}));
    EXPECT_TRUE(WriteHtmlList(dir / "page.html", dir / "bad.tpl", Source(), {}).failure);
    EXPECT_TRUE(WriteHtmlList(dir / "page.html", dir / "missing.tpl", Source(), {}).failure);
    testkit::WriteFileBytes(dir / "cut.tpl", Template({{"HD", "abc"}}).substr(0, 40));
    EXPECT_TRUE(WriteHtmlList(dir / "page.html", dir / "cut.tpl", Source(), {}).failure);
    EXPECT_EQ(testkit::ReadFileBytes(dir / "page.html"), "old page");
}

TEST_F(HtmlList, CatalogueListsFormatVersionOneOnly) {
    // The upper-case extension must be accepted, while notes.txt holds a valid template and is
    // left out for its extension alone.
    testkit::WriteFileBytes(dir / "one.TPL", Template({{"PV", "JPEGDATA"}}, "First"));
    std::string v2 = Template({}, "Second");
    v2[10] = 2;  // format version
    testkit::WriteFileBytes(dir / "two.tpl", v2);
    std::string otherMagic = Template({}, "Third");
    // A different first byte does not keep a template out of the list: Third is expected below,
    // while Second is dropped for its version.
    otherMagic[0] = 'X';
    testkit::WriteFileBytes(dir / "three.tpl", otherMagic);
    testkit::WriteFileBytes(dir / "notes.txt", Template({}, "Fourth"));
    // A folder that does not exist adds nothing and does not stop the search of the others.
    auto items = ListTemplates({dir.Path(), dir / "missing"});
    std::vector<std::string> names;
    for (const auto& i : items) names.push_back(i.name);
    // Sorted so that the test does not depend on the order in which the folder is read.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"First", "Third"}));
    auto info = ReadTemplateInfo(dir / "one.TPL");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->author, "Ann");
    EXPECT_EQ(*info->preview, "JPEGDATA");
}

}  // namespace
}  // namespace cvc::exporting

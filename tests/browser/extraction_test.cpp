// Extraction runs: single files, folders, selections, their summaries and the dispatch by entry kind.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <zip.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "browser/extraction.h"
#include "browser/extraction_support.h"
#include "drivers/darkstone_mtf.h"
#include "drivers/driver.h"
#include "testkit/pak_fixture.h"
#include "drivers/zip_archive.h"
#include "foundation/common.h"
#include "foundation/safe_path.h"
#include "foundation/settings_store.h"
#include "foundation/texts.h"
#include "testkit/byte_writer.h"
#include "testkit/language_check.h"
#include "testkit/mounts.h"
#include "testkit/recording_prompter.h"
#include "testkit/unprivileged.h"
#include "testkit/westwood_builders.h"
#include "testkit/zip_fixture.h"

using namespace cvc::extractiontest;

// Each length is copied from offset 5 of the 100-byte source, so the expected content is the part
// of data that starts there. The longest run ends at byte 53, well inside the source.
TEST(ExtractToFile, PiecesAroundTheBufferLength) {
    TempFolder dir;
    const std::string data = Bytes(100, 3);
    cvc::testkit::WriteFileBytes(dir / "src", data);
    auto source = BinaryFile::Open(dir / "src", BinaryFile::Mode::Read);
    ASSERT_TRUE(source.ok());
    // With a buffer of 16: one piece, one piece plus one byte, an exact
    // multiple, and nothing at all.
    for (std::int64_t length : {16, 17, 48, 1, 0}) {
        // The lengths 1 and 0 come after 48 on the same path, and the whole file is compared.
        // Bytes kept from the earlier, longer run would therefore fail the test.
        auto target = BinaryFile::Open(dir / "dst", BinaryFile::Mode::Create);
        RecordingProgress progress;
        // The last argument is the buffer length: 17 takes a piece of 16 and one of 1, 48 takes
        // three full ones.
        EXPECT_TRUE(ExtractToFile(*source, *target, 5, length, &progress, 16).ok()) << length;
        // Closed before the file is read back by its path, so that nothing written is still held
        // in the open target.
        target->Close();
        EXPECT_EQ(ReadFileBytes(dir / "dst"), data.substr(5, static_cast<std::size_t>(length))) << length;
        // This holds for length 0 too, where no piece is copied and a percentage of the length
        // could not be computed.
        EXPECT_EQ(progress.drawn.back(), 100);
    }
    // Without progress the bar is not touched.
    auto target = BinaryFile::Open(dir / "dst", BinaryFile::Mode::Create);
    EXPECT_TRUE(ExtractToFile(*source, *target, 0, 40, nullptr, 16).ok());
}

// The range runs from 40 to 60 in a source of 50 bytes. With a buffer of 4, two full pieces could
// be copied before the data runs out, so a target size of 0 shows that a short source leaves no
// partial output.
TEST(ExtractToFile, ShortSourceWritesNothing) {
    TempFolder dir;
    cvc::testkit::WriteFileBytes(dir / "src", Bytes(50, 1));
    auto source = BinaryFile::Open(dir / "src", BinaryFile::Mode::Read);
    auto target = BinaryFile::Open(dir / "dst", BinaryFile::Mode::Create);
    auto s = ExtractToFile(*source, *target, 40, 20, nullptr, 4);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(target->Size(), 0);
}

TEST(ExtractEntryToPath, FailedCopiesLeaveWhatWasThere) {
    TempFolder dir;
    auto a = OpenPakFixture(dir / "a.pak", {{"good.txt", "hello"}, {"big.bin", Bytes(4000, 9)}, {"short.bin", "xy"}});
    // An entry that reaches past the end of the archive file.
    for (auto& e : a.entries)
        if (e.Name == "short.bin") e.Size = 1 << 20;
    // ExtractEntryToPath takes a position in the entry table. The positions are looked up by name
    // so that the test does not depend on how the table is ordered.
    std::size_t shortIndex = 0, bigIndex = 0, goodIndex = 0;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        if (a.entries[i].Name == "short.bin") shortIndex = i;
        if (a.entries[i].Name == "big.bin") bigIndex = i;
        if (a.entries[i].Name == "good.txt") goodIndex = i;
    }
    fs::create_directories(dir / "out");
    cvc::testkit::WriteFileBytes(dir / "out/short.bin", "an older file in the way");
    // The entry now claims 1048576 bytes, far more than the archive file holds. The copy has to
    // fail without having touched the older file at the destination.
    EXPECT_FALSE(ExtractEntryToPath(a, shortIndex, dir / "out/short.bin").ok());
    EXPECT_EQ(ReadFileBytes(dir / "out/short.bin"), "an older file in the way");

    // A longer file in the way is replaced, not overwritten in place.
    cvc::testkit::WriteFileBytes(dir / "out/good.txt", "a much longer older content");
    EXPECT_TRUE(ExtractEntryToPath(a, goodIndex, dir / "out/good.txt").ok());
    EXPECT_EQ(ReadFileBytes(dir / "out/good.txt"), "hello");

    // A full disk, as a file size limit: the write fails and the partial file goes.
    std::signal(SIGXFSZ, SIG_IGN);
    // The limit applies to the whole process, so the old one is kept for restoring. With SIGXFSZ
    // ignored, a write past the limit returns an error; by default the signal would end the test
    // program.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered. A process without privileges may raise it again up to the
    // hard limit, but could not raise a lowered hard limit.
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    // With pieces of 512 bytes the first one fits under the limit of 1000 and the second, ending
    // at 1024, does not. The failure thus comes when part of the 4000 bytes is already on disk.
    auto full = ExtractEntryToPath(a, bigIndex, dir / "out/big.bin", nullptr, 512);
    // Restored before the checks, so that neither their output nor later file writes run into the
    // small limit.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(full.ok());
    EXPECT_FALSE(fs::exists(dir / "out/big.bin"));
    // Listing the whole folder also catches a leftover under some other name, which the check on
    // big.bin alone would miss.
    EXPECT_EQ(FilesBelow(dir / "out"), (std::vector<std::string>{"good.txt", "short.bin"}));
}

TEST(ExtractFolder, PrefixSubFoldersAndRawNames) {
    TempFolder dir;
    // The names sit close to the folder "maps": "mapsx/a.txt" shares its letters but not the
    // slash, and the entry "maps" is a file with the folder's own name. Neither may be extracted
    // with it. "readme" and "data.dir/readme" differ in whether a dot stands anywhere in the path.
    auto a = OpenPakFixture(dir / "a.pak", {{"maps/e1m1.bsp", "E1M1"},
                                            {"maps/sub/x.bsp", "X"},
                                            {"mapsx/a.txt", "no"},
                                            {"maps", "no"},
                                            {"readme", "R"},
                                            {"data.dir/readme", "D"},
                                            {"empty.txt", ""}});
    fs::create_directories(dir / "out");
    cvc::testkit::WriteFileBytes(dir / "out/e1m1.bsp", "an older and longer file");
    RecordingProgress progress;
    std::vector<std::pair<std::string, std::string>> panels;
    auto s = ExtractFolder(a, "maps", dir / "out", 0, progress,
                           [&](const std::string& nb, const std::string& t) { panels.emplace_back(nb, t); });
    EXPECT_EQ(FilesBelow(dir / "out"), (std::vector<std::string>{"e1m1.bsp", "sub/x.bsp"}));
    EXPECT_EQ(ReadFileBytes(dir / "out/e1m1.bsp"), "E1M1");
    EXPECT_EQ(s.files, 2u);
    // Four bytes of "E1M1" and one of "X".
    EXPECT_EQ(s.bytes, 5);
    EXPECT_EQ(progress.phases, "E-");
    // The bar counts the table from the folder's first entry to its end.
    EXPECT_EQ(progress.drawn, (std::vector<int>{0, 25, 50, 100}));
    // The callback ran once for each of the two files written. The entries outside the folder
    // caused no call.
    ASSERT_EQ(panels.size(), 2u);
    // The panel shows the name relative to the extracted folder, "e1m1.bsp" and not
    // "maps/e1m1.bsp".
    EXPECT_EQ(panels[0].first, GetLanguageText("EXT003") + " e1m1.bsp");
    // rfind with position 0 can match only at the start, so comparing its result with 0 means
    // "begins with". The text opens with the entry's size, 4; what follows the last label is left
    // unchecked.
    EXPECT_EQ(panels[0].second.rfind("4 " + GetLanguageText("STAT20") + " (" + GetLanguageText("EXT004") + " ", 0), 0u);

    // The whole archive, byte for byte, with ".raw" only where no "." stands anywhere.
    TempFolder all;
    auto whole = ExtractFolder(a, "", all.Path(), 0, progress);
    // The entry "maps" becomes "maps.raw", which also leaves the name free for the directory
    // "maps" that the other entries need. "data.dir/readme" gets no ending because the dot in its
    // folder part counts.
    EXPECT_EQ(FilesBelow(all.Path()), (std::vector<std::string>{"data.dir/readme", "empty.txt", "maps.raw",
                                                                "maps/e1m1.bsp", "maps/sub/x.bsp", "mapsx/a.txt",
                                                                "readme.raw"}));
    EXPECT_EQ(ReadFileBytes(all / "maps/sub/x.bsp"), "X");
    EXPECT_EQ(ReadFileBytes(all / "empty.txt"), "");
    // The empty entry counts as a written file like the others.
    EXPECT_EQ(whole.files, 7u);
    auto box = SummaryMessage(whole);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text.rfind(GetLanguageText("EXT001") + "\r\n\r\n7 " + GetLanguageText("STAT10"), 0), 0u);
    EXPECT_EQ(box->title, "Corvid Cratemax v" + cvc::foundation::GetVersion() + " - " + GetLanguageText("EXT000"));

    // A prefix with no entries below it: nothing written, no box.
    TempFolder none;
    auto empty = ExtractFolder(a, "nothing/here", none.Path(), 0, progress);
    EXPECT_TRUE(FilesBelow(none.Path()).empty());
    EXPECT_FALSE(SummaryMessage(empty));
}

TEST(ExtractFolder, HostileNamesStayInsideTheTarget) {
    TempFolder dir;
    auto a = OpenPakFixture(dir / "a.pak", {{"../../x", "1"},
                                            {"/etc/x", "2"},
                                            {"a/../../b", "3"},
                                            {"C:\\x", "4"},
                                            {"maps/..", "5"},
                                            {"..", "6"},
                                            {"../x", "7"},
                                            {"linked/in.txt", "8"}});
    // The target lies two levels down so that "../../x" would reach the
    // sentinel, and holds a link to it, which is never followed.
    fs::create_directories(dir / "sentinel");
    fs::create_directories(dir / "box/target");
    // The link is in place before the run. The entry "linked/in.txt" would pass through it and
    // land in the sentinel folder if links were followed.
    fs::create_directory_symlink(dir / "sentinel", dir / "box/target/linked");
    NullProgress progress;
    auto s = ExtractFolder(a, "", dir / "box/target", 0, progress);
    // Eight entries went in: seven are written under reduced names, and the one behind the link is
    // the single failure.
    EXPECT_EQ(s.files, 7u);
    EXPECT_EQ(s.failed, 1u);
    ASSERT_EQ(s.failures.size(), 1u);
    EXPECT_EQ(s.failures[0].rfind("linked/in.txt: ", 0), 0u) << s.failures[0];
    EXPECT_NE(s.failures[0].find("symbolic link"), std::string::npos) << s.failures[0];
    EXPECT_TRUE(FilesBelow(dir / "sentinel").empty());
    // Seen from box/target, "../../x" would resolve to x beside the box, and "../x" to box/x.
    // Neither place may hold a file.
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(fs::exists(dir / "box/x"));
    auto written = FilesBelow(dir / "box");
    ASSERT_EQ(written.size(), 7u);
    // Names with a "." anywhere keep their form; the others get ".raw". ".."
    // reduces to nothing and gets a generated name.
    std::vector<std::string> named(written.begin(), written.end());
    // The generated name is taken out of the list because the rest of it after "entry-" is not
    // fixed here. Six of the seven names remain for the exact comparison.
    named.erase(std::remove_if(named.begin(), named.end(),
                               [](const std::string& f) { return f.rfind("target/entry-", 0) == 0; }),
                named.end());
    // Parent steps are dropped, not resolved: "a/../../b" becomes "a/b" and "maps/.." becomes
    // "maps". "/etc/x" loses its leading slash and "C:\x" its drive, and both get ".raw" as they
    // hold no dot.
    EXPECT_EQ(named, (std::vector<std::string>{"target/a/b", "target/etc/x.raw", "target/maps", "target/x",
                                               "target/x (2)", "target/x.raw"}));
    // "../../x" and "../x" both reduce to x: the later one is numbered and
    // the summary says so, as it names the one whose drive letter went.
    ASSERT_EQ(s.renamed.size(), 2u);
    EXPECT_NE(cvc::foundation::MessageItems(*SummaryMessage(s)).find("x -> x (2)"), std::string::npos);
    // The left side already carries ".raw" and a forward slash, so the line reports just the lost
    // drive. An added ending alone is no rename: "etc/x.raw" is not among the two reported.
    EXPECT_NE(cvc::foundation::MessageItems(*SummaryMessage(s)).find("C:/x.raw -> x.raw"), std::string::npos);
    // A run with a failed entry says so in its first line.
    EXPECT_EQ(SummaryMessage(s)->text.rfind("Des entrées n'ont pas pu être extraites.\r\n", 0), 0u);
}

TEST(ExtractFolder, StopAfterTheSecondEntry) {
    TempFolder dir;
    auto a = OpenPakFixture(dir / "a.pak", {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}, {"d.txt", "d"}});
    RecordingProgress progress;
    progress.stop = true;  // a stale flag from before the run is cleared
    // The stop is raised while the run is under way, at the second yield. Exactly two files on
    // disk show that the run yields once per entry and keeps what was finished.
    progress.stopAfterYields = 2;
    // The target folder does not exist yet; the run creates it.
    auto s = ExtractFolder(a, "", dir / "out", 0, progress);
    EXPECT_EQ(FilesBelow(dir / "out"), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_TRUE(s.stopped);
    // The flag is lowered again at the end, so that it cannot stop the next run that uses the same
    // progress object.
    EXPECT_FALSE(progress.stop);
    auto box = SummaryMessage(s);
    ASSERT_TRUE(box);
    // A stopped run that wrote something gives the stop text first and then the number of files,
    // here 2.
    EXPECT_EQ(box->text.rfind(GetLanguageText("EXT005") + "\r\n\r\n2 ", 0), 0u);

    // A stop with nothing written shows EXT005 alone.
    ExtractSummary nothing;
    nothing.stopped = true;
    EXPECT_EQ(SummaryMessage(nothing)->text, GetLanguageText("EXT005"));
}

TEST(ExtractFolder, FailuresAreCountedNotHidden) {
    TempFolder dir;
    auto a = OpenPakFixture(dir / "a.pak", {{"ok.txt", "fine"}, {"past.bin", "xx"}});
    for (auto& e : a.entries)
        if (e.Name == "past.bin") e.Size = 999;
    NullProgress progress;
    auto s = ExtractFolder(a, "", dir / "out", 0, progress);
    EXPECT_EQ(s.files, 1u);
    EXPECT_EQ(s.failed, 1u);
    // The failed entry must not leave an empty or partial file behind.
    EXPECT_FALSE(fs::exists(dir / "out/past.bin"));
    auto box = SummaryMessage(s);
    // The headline of a complete run may not appear anywhere in the text once an entry has failed.
    EXPECT_EQ(box->text.find(GetLanguageText("EXT001")), std::string::npos);
    EXPECT_NE(cvc::foundation::MessageItems(*box).find("past.bin"), std::string::npos);
}

// Blank names get a generated name, never the hidden ".raw"; in a folder too.
TEST(ExtractFolder, BlankNamesGetAGeneratedName) {
    TempFolder dir;
    // Three of the four names leave nothing to call the file: an empty one, one of blanks, and a
    // folder path with no last part. "maps/x" is the ordinary one and merely gets ".raw".
    auto a = OpenPakFixture(dir / "a.pak", {{"", "1"}, {"   ", "2"}, {"maps/", "3"}, {"maps/x", "4"}});
    NullProgress progress;
    // Looks at the last path part alone. "entry-" and ".raw" are 10 characters together, so a size
    // above 10 demands at least one character between them.
    auto generated = [](const std::string& f) {
        const auto cut = f.rfind('/');
        const std::string file = cut == std::string::npos ? f : f.substr(cut + 1);
        return file.rfind("entry-", 0) == 0 && file.size() > 10 && file.substr(file.size() - 4) == ".raw";
    };
    auto s = ExtractFolder(a, "", dir / "all", 0, progress);
    EXPECT_EQ(s.files, 4u);
    auto all = FilesBelow(dir / "all");
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), generated), 3) << ::testing::PrintToString(all);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& f) { return f.rfind("maps/entry-", 0) == 0; }), 1);
    EXPECT_NE(std::find(all.begin(), all.end(), "maps/x.raw"), all.end());

    // The same entries go through the selection, which writes side by side without folders. Four
    // files there show that the three generated names also differ from one another when they share
    // one directory.
    std::vector<SelectionRow> rows;
    for (std::size_t i = 0; i < a.entries.size(); ++i) rows.push_back({i, true});
    ExtractSelection(a, rows, dir / "sel", progress);
    auto sel = FilesBelow(dir / "sel");
    ASSERT_EQ(sel.size(), 4u);
    EXPECT_EQ(std::count_if(sel.begin(), sel.end(), generated), 3) << ::testing::PrintToString(sel);
}

// The box that ends a run says where its files went, in the user's language,
// and names no folder when nothing went there.
TEST(ExtractFolder, TheSummaryNamesTheTargetFolder) {
    TempFolder dir;
    auto a = OpenPakFixture(dir / "a.pak", {{"a.txt", "1"}, {"past.bin", "xx"}});
    // The sizes are changed in copies of the archive's table, so a itself still extracts in full
    // while the copies fail for all entries or just for past.bin.
    auto broken = a;
    for (auto& e : broken.entries) e.Size = 999;
    auto halfBroken = a;
    for (auto& e : halfBroken.entries)
        if (e.Name == "past.bin") e.Size = 999;
    // The trailing slash is part of the path's text, and the box is searched for exactly that
    // text.
    const fs::path target = dir / "out/";
    struct Case {
        const char* what;
        const OpenArchive* archive;
        const char* headline;
        bool named;
    } cases[] = {
        {"all written", &a, "EXT001", true},
        {"one failed", &halfBroken, "EXT950", true},
        {"none written", &broken, "EXT952", false},
    };
    for (bool english : {false, true}) {
        // Lives until the end of the loop pass, so that the box and the texts it is compared with
        // are looked up in the same language.
        std::unique_ptr<cvc::testkit::EnglishLanguage> language;
        if (english) language = std::make_unique<cvc::testkit::EnglishLanguage>();
        if (english && !language->loaded()) GTEST_SKIP() << "the English language file was not built";
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (english ? " in English" : " in French"));
            NullProgress progress;
            // The cases share one target. When "none written" runs, files of the earlier cases
            // already lie there, so naming the folder has to depend on what this run wrote and not
            // on what the folder contains.
            const auto box = SummaryMessage(ExtractFolder(*c.archive, "", target, 0, progress));
            ASSERT_TRUE(box);
            EXPECT_EQ(box->text.rfind(GetLanguageText(c.headline) + "\r\n", 0), 0u) << box->text;
            const std::string where = "\r\n\r\n" + GetLanguageText("EXTDIR") + "\r\n" + target.string();
            EXPECT_EQ(box->text.find(where) != std::string::npos, c.named) << box->text;
            // The path is searched for on its own as well, so that a box that should name no
            // folder cannot show it without the label.
            EXPECT_EQ(box->text.find(target.string()) != std::string::npos, c.named) << box->text;
        }
        const std::string label = GetLanguageText("EXTDIR");
        EXPECT_EQ(label.find("Undefined"), std::string::npos);
        EXPECT_EQ(cvc::testkit::ForeignTexts(label), std::vector<std::string>{}) << label;
    }
}

// The box lists the entries that were not written under two headings: the
// reasons the system gave (with its error number) under the system's, the
// program's own (no password given, a method it does not decode) under a
// heading that says they are the program's. A run that wrote nothing says so
// in its headline. Real runs: the system refuses a name part longer than it
// keeps; the program refuses an encrypted entry when no password is given.
TEST(ExtractFolder, TheSummaryListsTheSystemsReasonsApartFromTheProgramsOwn) {
    TempFolder dir;
    // 304 bytes, above the 255 that common Linux file systems allow for one name part, so creating
    // the file fails with ENAMETOOLONG.
    const std::string tooLong = std::string(300, 'n') + ".txt";
    cvc::testkit::WriteZip(dir / "mixed.zip", {{"ok.txt", "fine"},
                                               {tooLong, "long"},
                                               {"secret.txt", "hidden", ZIP_EM_AES_256, "s3cret"}});
    cvc::testkit::WriteZip(dir / "locked.zip", {{"secret.txt", "hidden", ZIP_EM_AES_256, "s3cret"}});
    for (const bool english : {false, true}) {
        std::optional<cvc::testkit::EnglishLanguage> language;
        if (english) {
            ASSERT_TRUE(language.emplace().loaded());
        }
        // The headings are fetched inside the loop, after the language is set; fetched before it,
        // they would be French in both passes.
        const std::string system = GetLanguageText("EXTFLS");
        const std::string own = GetLanguageText("EXTOWN");
        const std::string skipped = GetLanguageText("ZIP911");
        // The empty item is the line that parts the two groups. The locked archive has reasons of
        // one kind only, so it shows neither the other heading nor an empty line.
        struct Case {
            const char* zip;
            const char* headline;
            std::vector<std::string> items;  // "*" stands for any one line
        } cases[] = {
            {"mixed.zip", "EXT950", {system, "*", "", own, "secret.txt: " + skipped}},
            {"locked.zip", "EXT952", {own, "secret.txt: " + skipped}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.zip) + (english ? " in English" : " in French"));
            RecordingProgress progress;
            RecordingPrompter prompter;
            prompter.passwords = {std::string("")};
            auto opened = cvc::drivers::OpenZIP(cvc::drivers::OpenRequest{dir / c.zip, &progress, nullptr});
            // Opening has to succeed even when the sole entry is encrypted; the refusal under test
            // comes from the extraction, which receives the prompter.
            ASSERT_TRUE(opened.ok());
            // A target of its own for each archive and language, for example "mixed.zip.en", keeps
            // a run from meeting the files of another.
            const fs::path target = dir / (std::string(c.zip) + (english ? ".en" : ".fr"));
            const auto summary = ExtractFolder(opened.archive(), "", target, 0, progress, {}, &prompter);
            const auto box = SummaryMessage(summary);
            ASSERT_TRUE(box);
            EXPECT_EQ(box->text.rfind(GetLanguageText(c.headline) + "\r\n", 0), 0u) << box->text;
            // Has to stop the test on a mismatch, since the lines below index box->items by the
            // expected positions.
            ASSERT_EQ(box->items.size(), c.items.size()) << ::testing::PrintToString(box->items);
            for (std::size_t i = 0; i < c.items.size(); ++i) {
                if (c.items[i] != "*") {
                    EXPECT_EQ(box->items[i], c.items[i]) << i;
                }
            }
            // Both expected lists have at least two items, so index 1 exists in either. The
            // wildcard line is checked in its parts: the entry's name in front, then the system's
            // own text for the error.
            if (c.items[1] == "*") {
                EXPECT_EQ(box->items[1].rfind(tooLong + ": ", 0), 0u) << box->items[1];
                EXPECT_NE(box->items[1].find(std::strerror(ENAMETOOLONG)), std::string::npos) << box->items[1];
            }
            for (const auto& line : box->items)
                EXPECT_EQ(cvc::testkit::ForeignTexts(line), std::vector<std::string>{}) << line;
        }
    }
}

TEST(ExtractSelection, SideBySideNumberedAndProgress) {
    TempFolder dir;
    std::vector<cvc::testkit::PakItem> items;
    for (int i = 0; i < 100; ++i) items.push_back({"f" + std::to_string(100 + i) + ".dat", std::to_string(i)});
    items.push_back({"one/same.txt", "first"});
    items.push_back({"two/same.txt", "second"});
    items.push_back({"deep/readme", "R"});
    auto a = OpenPakFixture(dir / "a.pak", items);
    std::vector<SelectionRow> rows;
    for (std::size_t i = 0; i < a.entries.size(); ++i) rows.push_back({i, false});
    // Ten rows among the first hundred, from the first on.
    for (std::size_t i = 0; i < 100; i += 10) rows[i].selected = true;
    RecordingProgress progress;
    // Just the first hundred rows are handed over, and of these every tenth is selected, from 0 to
    // 90. The unselected rows produce no file.
    ExtractSelection(a, std::vector<SelectionRow>(rows.begin(), rows.begin() + 100), dir / "ten", progress);
    EXPECT_EQ(FilesBelow(dir / "ten").size(), 10u);
    EXPECT_NE(std::find(progress.drawn.begin(), progress.drawn.end(), 10), progress.drawn.end());

    // A row carries the entry's position in the archive table, so a short list of three rows still
    // points at the right entries.
    std::vector<SelectionRow> picked;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        const auto& n = a.entries[i].Name;
        if (n == "one/same.txt" || n == "two/same.txt" || n == "deep/readme") picked.push_back({i, true});
    }
    auto s = ExtractSelection(a, picked, dir / "sel", progress);
    // The folder parts are dropped, which makes "one/same.txt" and "two/same.txt" collide. The
    // number goes before the extension, and the first in order keeps the plain name.
    EXPECT_EQ(FilesBelow(dir / "sel"), (std::vector<std::string>{"readme.raw", "same (2).txt", "same.txt"}));
    EXPECT_EQ(ReadFileBytes(dir / "sel/same.txt"), "first");
    EXPECT_EQ(ReadFileBytes(dir / "sel/same (2).txt"), "second");
    // The collision is reported, while the ".raw" added to "readme" is not.
    EXPECT_EQ(s.renamed, (std::vector<std::string>{"same.txt -> same (2).txt"}));
}

// 3725 seconds are 1 hour, 2 minutes and 5 seconds. The last case is 100 hours, 1 minute and 1
// second: the hours field has two digits, so 100 shows as 00.
TEST(RemainingTime, Text) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    } cases[] = {{59, "00:00:59"}, {90, "00:01:30"}, {3600, "01:00:00"}, {3725, "01:02:05"}, {0, "00:00:00"},
                 {100 * 3600 + 61, "00:01:01"}};
    for (const auto& c : cases) EXPECT_EQ(RemainingTimeText(c.seconds), c.text) << c.seconds;
    // The first of 100 positions at 0 s: nothing to go yet; 10 of 100 after 5 s: 91 positions of 0.5 s.
    EXPECT_EQ(RemainingSeconds(100, 1, 0.0), 0);
    // 91 times 0.5 is 45.5, which comes out as 46 whole seconds.
    EXPECT_EQ(RemainingSeconds(100, 10, 5.0), 46);
}

TEST(ExtractDispatch, ZipEntriesGoThroughTheLibrary) {
    TempFolder dir;
    {
        int err = 0;
        zip_t* za = zip_open((dir / "a.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        ASSERT_NE(za, nullptr);
        // libzip reads the added buffers when the archive is closed, not when they are added.
        // String literals stay valid that long, and the 0 passed with each source tells the
        // library not to free them.
        const std::pair<const char*, const char*> items[] = {
            {"maps/e1m1.bsp", "BSP"}, {"maps/sub/x.bsp", "XX"}, {"readme.txt", "read me"}};
        for (const auto& [name, data] : items)
            zip_file_add(za, name, zip_source_buffer(za, data, std::strlen(data), 0), ZIP_FL_ENC_RAW);
        // The archive is written to disk by this call, so it has to succeed before OpenZIP can
        // read the file.
        ASSERT_EQ(zip_close(za), 0);
    }
    NullProgress progress;
    auto opened = cvc::drivers::OpenZIP({dir / "a.zip", &progress, nullptr});
    ASSERT_TRUE(opened.ok());
    // A reference into opened, so opened has to outlive each use of a.
    auto& a = opened.archive();
    std::size_t readme = 0;
    for (std::size_t i = 0; i < a.entries.size(); ++i)
        if (a.entries[i].Name == "readme.txt") readme = i;
    ASSERT_TRUE(ExtractEntryToPath(a, readme, dir / "one.txt").ok());
    EXPECT_EQ(ReadFileBytes(dir / "one.txt"), "read me");

    auto s = ExtractFolder(a, "maps", dir / "out", 0, progress);
    EXPECT_EQ(FilesBelow(dir / "out"), (std::vector<std::string>{"e1m1.bsp", "sub/x.bsp"}));
    EXPECT_EQ(s.files, 2u);
    EXPECT_EQ(s.bytes, 5);
}

TEST(ExtractDispatch, DriverEntriesAndEntriesInMemory) {
    TempFolder dir;
    // An MTF archive's entries go through its driver's copy; a stored block
    // comes out as it is.
    auto a = OpenPakFixture(dir / "a.mtf", {{"data\\one.txt", "stored bytes"}});
    // The fixture is a PAK file; changing the tag and setting the source sends its one entry
    // through the MTF driver's copy.
    a.FormatTag = "MTF";
    a.source = cvc::drivers::MtfEntrySource();
    ASSERT_TRUE(ExtractEntryToPath(a, 0, dir / "one.txt").ok());
    EXPECT_EQ(ReadFileBytes(dir / "one.txt"), "stored bytes");
    auto inMemory = ReadEntryBytes(a, 0, 1000);
    ASSERT_TRUE(inMemory.ok());
    EXPECT_EQ(inMemory.value(), "stored bytes");
    // The third argument is the most bytes the caller accepts. An entry of 12 bytes with a limit
    // of 5 is an error, not a shortened result.
    EXPECT_FALSE(ReadEntryBytes(a, 0, 5).ok());

    // Without a source the bytes are read straight from the archive file, with the same result for
    // stored data.
    a.source = nullptr;
    EXPECT_EQ(ReadEntryBytes(a, 0, 1000).value(), "stored bytes");
    // The claimed 1048576 bytes stay below the limit of 2097152 passed next, so the failure comes
    // from the end of the archive file and not from the limit.
    a.entries[0].Size = 1 << 20;
    EXPECT_FALSE(ReadEntryBytes(a, 0, 1 << 21).ok());
}

// Result files read: their versions, checks, refusals, entries cut at the source's end, hostile names, fuzz seeds.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "browser/extraction.h"
#include "browser/listing.h"
#include "scanner/scan_engine.h"
#include "scanner/skf_reader_support.h"

namespace cvc::scantest {
namespace {

// A version 1 file stores names without an extension for known types: type 1 adds ".bmp" and type
// 7 ".jpg". Type 199 keeps the stored "notes.txt" as it is, and type 55 gets ".---".
TEST(SkfReader, VersionOneBesideItsSource) {
    TempFolder dir;
    const std::string source = Counting(100);
    testkit::WriteFileBytes(dir / "Game.dat", source);
    SkfSpec spec = testkit::Skf(1, "Game.dat", 100);
    // Stored offsets count from 1: 11 reads from byte 10, and 31 becomes Offset 30. The empty
    // entry at 101 starts just behind the last of the 100 bytes, which is accepted because its
    // size is 0.
    spec.entries = {{"Game_dat_0001", 1, 11, 20}, {"notes.txt", 199, 31, 5}, {"odd", 55, 41, 3}, {"empty", 7, 101, 0}};
    testkit::WriteFileBytes(dir / "game.skf", BuildSkf(spec));

    Opened o;
    Open(o, dir / "game.skf");
    ASSERT_TRUE(o.outcome.ok()) << o.outcome.refusal().message.key;
    EXPECT_TRUE(o.prompter.asked.empty());
    const drivers::OpenArchive& a = o.outcome.archive();
    EXPECT_EQ(a.FormatTag, "Sift");
    EXPECT_EQ(a.ArchivePath, (dir / "Game.dat").string());
    EXPECT_EQ(a.rootText, "Game.dat");
    EXPECT_EQ(a.rootIconKey, "siftrake");
    EXPECT_EQ(a.gameLabel, "-");
    EXPECT_EQ(a.ArchiveLength, 100);
    EXPECT_EQ(a.driverInfo.ModuleName, "ZCR_Siftrake");
    EXPECT_EQ(a.driverInfo.Comment, "SKFi v0 - SKFi v1 - SKFi v2");
    // The path is given for this version 1 file; the version 0 and version 2 tests below expect it
    // to be empty.
    EXPECT_EQ(a.renamableSkf, (dir / "game.skf").string());
    EXPECT_EQ(Names(a), (std::vector<std::string>{"Game_dat_0001.bmp", "notes.txt", "odd.---", "empty.jpg"}));
    EXPECT_EQ(a.entries[1].Offset, 30);
    EXPECT_EQ(a.panelCount, 4);
    // The sum of the entry sizes: 20 + 5 + 3 + 0.
    EXPECT_EQ(a.panelBytes, 28);

    const browser::Listing listing = browser::DriverListing(a);
    ASSERT_EQ(listing.rows.size(), 4u);
    browser::TypeTextCache texts;
    auto type = [&](std::size_t row) { return browser::RowType(a, listing.rows[row], texts); };
    EXPECT_EQ(type(0).iconKey, "bmp");
    EXPECT_EQ(type(0).description, "Image Bitmap (BMP)");
    EXPECT_EQ(type(1).iconKey, "none");
    EXPECT_EQ(type(1).description, "");
    EXPECT_EQ(type(2).description, "???");
    auto bytes = drivers::SourceOf(a).Read(a, a.entries[0], 1 << 20, nullptr);
    ASSERT_TRUE(bytes.ok());
    // Compares with the source's own bytes, so an offset that is one too high or too low fails
    // here.
    EXPECT_EQ(bytes.value(), source.substr(10, 20));
}

// The entries have no names here, so the reader builds them from the scanned file's name, with its
// dot turned into an underscore, a four-digit counter and the type's extension.
TEST(SkfReader, VersionZeroMakesNamesUpOneCounterPerType) {
    TempFolder dir;
    testkit::WriteFileBytes(dir / "Game.dat", Counting(50));
    SkfSpec spec = testkit::Skf(0, "Game.dat", 50);
    // Which types share a counter matters: 4 twice gives 0001 and 0002, and 202 and 203 also count
    // together, so the .flc gets 0002. 113 and 112 count apart and both start at 0001. 55 and 199
    // share the counter of ".---".
    for (std::uint8_t type : {4, 4, 202, 203, 113, 112, 55, 199}) spec.entries.push_back({"", type, 1, 1});
    testkit::WriteFileBytes(dir / "g.skf", BuildSkf(spec));
    Opened o;
    Open(o, dir / "g.skf");
    ASSERT_TRUE(o.outcome.ok());
    EXPECT_EQ(Names(o.outcome.archive()),
              (std::vector<std::string>{"Game_dat_0001.gif", "Game_dat_0002.gif", "Game_dat_0001.fli",
                                        "Game_dat_0002.flc", "Game_dat_0001.mp3", "Game_dat_0001.mp2",
                                        "Game_dat_0001.---", "Game_dat_0002.---"}));
    EXPECT_TRUE(o.outcome.archive().renamableSkf.empty());
}

TEST(SkfReader, VersionTwoTextsAndChecks) {
    TempFolder dir;
    const std::string source = Counting(64);
    testkit::WriteFileBytes(dir / "Game.dat", source);
    // The user's answer decides about entries whose stored check differs from the source: Yes
    // leaves them out, No lists them too.
    struct Case {
        std::uint8_t checkLength;
        Answer answer;
        std::vector<std::string> listed;
    };
    // With 4 bytes checked, "good" matches and "patched" does not. A length of 17 loses even
    // "good" on Yes, while 0 means no check at all, so both entries are listed and the queued
    // answer stays unused.
    const std::vector<Case> cases{
        {4, Answer::Yes, {"good.bmp"}},
        {4, Answer::No, {"good.bmp", "patched.bmp"}},
        {17, Answer::Yes, {}},
        {0, Answer::Yes, {"good.bmp", "patched.bmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.checkLength));
        SkfSpec spec = testkit::Skf(2, "Game.dat", 64);
        spec.info = true;
        spec.author = "Me";
        spec.url = "http://x.invalid";
        spec.title = "Level one";
        spec.checkLength = c.checkLength;
        // The check is the source's bytes from the entry's start: offset 3 is byte 2, hence
        // substr(2, 4). Counting gives lower-case letters, so "XXXX" cannot match.
        spec.entries = {{"good", 1, 3, 10, source.substr(2, 4)}, {"patched", 1, 21, 10, "XXXX"}};
        testkit::WriteFileBytes(dir / "g.skf", BuildSkf(spec));
        Opened o;
        o.prompter.answers = {c.answer};
        Open(o, dir / "g.skf");
        ASSERT_TRUE(o.outcome.ok());
        const auto& a = o.outcome.archive();
        EXPECT_EQ(Names(a), c.listed);
        // The count follows the entries that are left after the check, not the number stored in
        // the file.
        EXPECT_EQ(a.panelCount, static_cast<std::int64_t>(c.listed.size()));
        EXPECT_EQ(a.skfTitle, "Level one");
        EXPECT_EQ(a.skfAuthor, "Me");
        EXPECT_EQ(a.skfUrl, "http://x.invalid");
        EXPECT_TRUE(a.renamableSkf.empty());
        if (c.checkLength == 0) {
            EXPECT_TRUE(o.prompter.asked.empty());
        } else {
            // One question stands for the whole file, however many entries it holds.
            ASSERT_EQ(o.prompter.Keys(), std::vector<std::string>{"SFT900"});
            EXPECT_EQ(o.prompter.asked[0].buttons, foundation::Buttons::YesNo);
            EXPECT_TRUE(o.prompter.asked[0].message.title.ends_with(" - SKF v2"));
        }
    }
}

// A finding that ends less than a check's length before the end of the
// source: the check covers only the bytes inside the source, in files the
// scan writes now and in files that stored filler past the end.
TEST(SkfReader, ChecksAtTheEndOfTheSource) {
    TempFolder dir;
    // The source is 48 bytes long and the form starts at byte 36, so a check of 16 bytes finds
    // just 12 to cover.
    const std::string source = std::string(36, '\x01') + Iff(4);  // a form of its type alone, the last 12 bytes
    testkit::WriteFileBytes(dir / "Game.dat", source);
    scanner::ScanOptions o;
    o.source = dir / "Game.dat";
    o.kinds = AllKinds();
    scanner::SkfOptions skf;
    skf.path = dir / "g.skf";
    skf.version = 2;
    skf.checkLength = 16;
    o.skf = skf;
    RecordingSink sink;
    scanner::ScanOutcome scan = scanner::RunScan(o, sink);
    ASSERT_TRUE(scanner::ConcludeScan(scan, true).ok());
    ASSERT_EQ(scan.findings.size(), 1u);
    // Lets go of the scan's hold on the source before the reader opens the same file.
    scan.sourceFile.reset();
    Opened scanned;
    // Yes drops entries that fail their check, so the finding still being listed below shows that
    // its shortened check matched.
    scanned.prompter.answers = {Answer::Yes};
    Open(scanned, dir / "g.skf");
    ASSERT_TRUE(scanned.outcome.ok());
    EXPECT_EQ(Names(scanned.outcome.archive()), std::vector<std::string>{"Game_dat_0001.iff"});

    // 48 - 41 leaves 7 bytes, and byte 41 is stored as offset 42 in the entries below.
    const std::string tail = source.substr(41);  // the last 7 bytes
    SkfSpec spec = testkit::Skf(2, "Game.dat", static_cast<std::int32_t>(source.size()));
    spec.checkLength = 16;
    // Each check is 16 bytes long: 7 from the source and 9 of filler. Zeros and spaces must both
    // be ignored as filler, whereas "patched" differs in its first byte, which lies inside the
    // source, and is dropped.
    spec.entries = {{"zeros", 2, 42, 7, tail + std::string(9, '\0')},
                    {"spaces", 2, 42, 7, tail + std::string(9, ' ')},
                    {"patched", 2, 42, 7, "X" + tail.substr(1) + std::string(9, '\0')}};
    testkit::WriteFileBytes(dir / "h.skf", BuildSkf(spec));
    Opened built;
    built.prompter.answers = {Answer::Yes};
    Open(built, dir / "h.skf");
    ASSERT_TRUE(built.outcome.ok());
    EXPECT_EQ(Names(built.outcome.archive()), (std::vector<std::string>{"zeros.iff", "spaces.iff"}));
}

TEST(SkfReader, NewerCreatorWarnsAndOpens) {
    TempFolder dir;
    testkit::WriteFileBytes(dir / "Game.dat", "abc");
    // The creator's version is apart from the layout's: the file stays version 1 while the creator
    // says 4.3, then 5.0. Both give one warning and still open, here with an empty list.
    for (auto [major, minor] : {std::pair{4, 3}, std::pair{5, 0}}) {
        SkfSpec spec = testkit::Skf(1, "Game.dat", 3);
        spec.major = static_cast<std::uint8_t>(major);
        spec.minor = static_cast<std::uint8_t>(minor);
        testkit::WriteFileBytes(dir / "g.skf", BuildSkf(spec));
        Opened o;
        Open(o, dir / "g.skf");
        EXPECT_TRUE(o.outcome.ok());
        EXPECT_EQ(o.prompter.Keys(), std::vector<std::string>{"ERR804"});
        EXPECT_TRUE(o.prompter.asked[0].message.title.ends_with(" - Attention!"));
        EXPECT_TRUE(o.outcome.archive().entries.empty());
    }
}

// Files that are no SKF file, do not fit their source or lie about their
// size open bounded or are refused with the format's message.
TEST(SkfReader, Refusals) {
    TempFolder dir;
    testkit::WriteFileBytes(dir / "Game.dat", Counting(64));
    // One byte longer than the 1048576 that bigSource states below, so the smallest difference in
    // size is enough to refuse it.
    testkit::WriteFileBytes(dir / "Big.dat", std::string(1048577, 'b'));
    auto one = [](std::int32_t offset, std::int32_t size) {
        SkfSpec s = testkit::Skf(1, "Game.dat", 64);
        s.entries = {{"x", 1, offset, size}};
        return BuildSkf(s);
    };
    // Claims 2^31-1 entries but holds one. The reader has to stop at the missing second entry,
    // which is why the expected path ends in "(#2)".
    SkfSpec huge = testkit::Skf(0, "Game.dat", 64);
    huge.count = 0x7FFFFFFF;
    huge.entries = {{"", 1, 1, 1}};
    SkfSpec negative = testkit::Skf(1, "Game.dat", 64);
    negative.count = -1;
    SkfSpec newer = testkit::Skf(3, "Game.dat", 64);
    SkfSpec bigSource = testkit::Skf(1, "Big.dat", 1048576);
    // Built on bigSource, whose scanned file has the wrong size: ERR306 instead of SFT922 shows
    // that the header is judged before the source is. The header cut to 100 bytes rests on the
    // same order.
    std::string badMagic = BuildSkf(bigSource);
    badMagic[4] = 'x';
    struct Case {
        const char* what;
        std::string bytes;
        std::string key;
        // False in the cases refused with ERR306, true in the others, where the file was
        // recognised but its entries or its source do not fit.
        bool skipFallback;
        std::string path;  // "": the SKF file
    };
    const std::string entry1 = (dir / "g.skf").string() + " (#1)";
    // Offsets count from 1 in a source of 64 bytes: 0 lies before the first byte and 65 is the end
    // itself. One byte cannot be read there, though EntriesPastTheEndAreCut accepts 65 with size
    // 0.
    const std::vector<Case> cases{
        {"count 2^31-1", BuildSkf(huge), "SFT902", true, (dir / "g.skf").string() + " (#2)"},
        {"count below zero", BuildSkf(negative), "ERR306", false, ""},
        {"entry before the start", one(0, 1), "SFT902", true, entry1},
        {"entry after the end", one(66, 1), "SFT902", true, entry1},
        {"entry at the end", one(65, 1), "SFT902", true, entry1},
        {"negative size", one(1, -1), "SFT902", true, entry1},
        {"version 3", BuildSkf(newer), "ERR306", false, ""},
        {"bad magic", badMagic, "ERR306", false, ""},
        {"header cut short", BuildSkf(bigSource).substr(0, 100), "ERR306", false, ""},
        {"source one byte longer", BuildSkf(bigSource), "SFT922", true, (dir / "Big.dat").string() + " (1048577 octet(s))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::WriteFileBytes(dir / "g.skf", c.bytes);
        Opened o;
        Open(o, dir / "g.skf");
        ASSERT_FALSE(o.outcome.ok());
        // Told once: by the refusal, or before the dialog that was cancelled.
        std::vector<foundation::Message> told;
        for (const auto& asked : o.prompter.asked) told.push_back(asked.message);
        // A source of another size is told through the prompter and leaves the refusal's key
        // empty; the other cases put the message in the refusal. Gathering both catches a message
        // that is missing as well as one told twice.
        if (!o.outcome.refusal().message.key.empty()) told.push_back(o.outcome.refusal().message);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].key, c.key);
        EXPECT_EQ(o.outcome.refusal().skipFallback, c.skipFallback);
        EXPECT_EQ(told[0].path, c.path.empty() ? (dir / "g.skf").string() : c.path);
    }
}

// Entries that start inside the source are listed, cut at its end, and the
// information window says how many were cut.
TEST(SkfReader, EntriesPastTheEndAreCut) {
    TempFolder dir;
    const std::string source = Counting(64);
    testkit::WriteFileBytes(dir / "Game.dat", source);
    SkfSpec spec = testkit::Skf(1, "Game.dat", 64);
    // "cut" starts at byte 60 and keeps 4 of its 10 bytes. "last" starts at byte 63 and keeps 1;
    // its offset plus its size would not fit a signed 32-bit integer, so the sum needs a wider
    // type. "empty" sits at the end and counts as whole.
    spec.entries = {{"cut", 1, 61, 10}, {"whole", 1, 1, 64}, {"last", 1, 64, 0x7FFFFFFF}, {"empty", 1, 65, 0}};
    testkit::WriteFileBytes(dir / "g.skf", BuildSkf(spec));
    Opened o;
    Open(o, dir / "g.skf");
    ASSERT_TRUE(o.outcome.ok()) << o.outcome.refusal().message.key << " " << o.outcome.refusal().message.path;
    const drivers::OpenArchive& a = o.outcome.archive();
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    for (const auto& e : a.entries) ranges.emplace_back(e.Offset, e.Size);
    EXPECT_EQ(ranges, (std::vector<std::pair<std::int64_t, std::int64_t>>{{60, 4}, {0, 64}, {63, 1}, {64, 0}}));
    // The two cut entries are "cut" and "last"; the line is added to the usual comment after a
    // line break.
    EXPECT_EQ(a.driverInfo.Comment, "SKFi v0 - SKFi v1 - SKFi v2\r\nEntrées coupées à la fin du fichier source : 2");
    auto bytes = drivers::SourceOf(a).Read(a, a.entries[0], 1 << 20, nullptr);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(bytes.value(), source.substr(60));
}

// The stored source name is a name beside the SKF file, and entry names
// never lead an extraction out of the chosen folder.
TEST(SkfReader, HostileNamesStayInside) {
    TempFolder dir;
    std::filesystem::create_directories(dir / "results");
    testkit::WriteFileBytes(dir / "results" / "Game.dat", Counting(20));
    // The folders in front of the name are dropped, so the file opened is the Game.dat beside the
    // result file.
    SkfSpec spec = testkit::Skf(1, "..\\..\\Game.dat", 20);
    spec.entries = {{"..\\..\\evil", 199, 1, 5}, {"../up.bin", 199, 6, 5}};
    testkit::WriteFileBytes(dir / "results" / "g.skf", BuildSkf(spec));
    Opened o;
    Open(o, dir / "results" / "g.skf");
    ASSERT_TRUE(o.outcome.ok());
    EXPECT_EQ(o.outcome.archive().ArchivePath, (dir / "results" / "Game.dat").string());

    // Two folders deep on purpose: a name that climbed out by "..\..\" would land in the temporary
    // folder itself, where the walk below still sees it.
    std::filesystem::create_directories(dir / "out" / "deep");
    testkit::RecordingProgress progress;
    browser::ExtractFolder(o.outcome.archive(), "", dir / "out" / "deep", 0, progress);
    std::size_t written = 0;
    // Walks the whole temporary folder rather than "out", so that a file written beside the target
    // is found. The inputs under "results" are skipped.
    for (const auto& f : std::filesystem::recursive_directory_iterator(dir.Path())) {
        if (!f.is_regular_file()) continue;
        const auto relative = std::filesystem::relative(f.path(), dir.Path()).string();
        if (relative.starts_with("results")) continue;
        EXPECT_TRUE(relative.starts_with("out/deep/")) << relative;
        ++written;
    }
    // Both entries must have been written. Without this count, an extraction that wrote nothing
    // would pass the loop.
    EXPECT_EQ(written, 2u);
}

// Result files that name themselves as the scanned file open wherever they
// lie; they seed the reader's fuzz target, which writes its input under
// "input.skf". With CVC_WRITE_FUZZ_SEEDS=1 they are written into the tree.
TEST(SkfReader, SelfScannedFilesSeedTheFuzzTarget) {
    // Builds twice: the first build measures the length, the second stores it. That works because
    // the stored size does not alter the file's length, and the name has to be set before
    // measuring.
    auto selfScanned = [](SkfSpec spec) {
        spec.sourceName = "input.skf";
        spec.sourceSize = static_cast<std::int32_t>(BuildSkf(spec).size());
        return BuildSkf(spec);
    };
    SkfSpec v0 = testkit::Skf(0, "", 0);
    v0.entries = {{"", 4, 1, 9}, {"", 202, 2, 3}, {"", 77, 5, 1}};
    SkfSpec v2 = testkit::Skf(2, "", 0);
    v2.info = true;
    v2.title = "title";
    v2.checkLength = 4;
    // The source is the result file itself, so the check of "checked" is the file's own first four
    // bytes. This entry keeps the list from being empty when Yes drops those that do not match.
    v2.entries = {{"checked", 1, 1, 8, "SKFi"}, {"other", 199, 9, 4, "zzzz"}};
    const FuzzSeeds seeds{{"self_v0", selfScanned(v0)}, {"self_v2", selfScanned(v2)}};
    TempFolder dir;
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        // The name has to equal the sourceName set in selfScanned, or the reader would not find
        // the scanned file beside the result file.
        testkit::WriteFileBytes(dir / "input.skf", bytes);
        Opened o;
        o.prompter.answers = {Answer::Yes};
        Open(o, dir / "input.skf");
        ASSERT_TRUE(o.outcome.ok());
        EXPECT_FALSE(o.outcome.archive().entries.empty());
    }
    ExpectFuzzSeeds("skf_reader", seeds);
}

}  // namespace
}  // namespace cvc::scantest

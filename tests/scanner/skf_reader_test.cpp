#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "browser/extraction.h"
#include "browser/listing.h"
#include "drivers/driver.h"
#include "foundation/prompter.h"
#include "foundation/settings_store.h"
#include "scanner/scan_engine.h"
#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"
#include "scanner/skf_reader.h"
#include "testkit/byte_writer.h"
#include "testkit/permission_bits.h"
#include "testkit/recording_prompter.h"
#include "testkit/skf_builder.h"

namespace cvc::scantest {
namespace {

using drivers::OpenOutcome;
using foundation::Answer;
using testkit::BuildSkf;
using testkit::SkfSpec;
using testkit::TempFolder;

std::string Counting(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

struct Opened {
    OpenOutcome outcome{drivers::Refusal{}};
    testkit::RecordingPrompter prompter;
    testkit::RecordingProgress progress;
};

void Open(Opened& o, const std::filesystem::path& skf) {
    o.outcome = scanner::OpenSKF(drivers::OpenRequest{skf, &o.progress, &o.prompter});
}

std::vector<std::string> Names(const drivers::OpenArchive& a) {
    std::vector<std::string> names;
    for (const auto& e : a.entries) names.push_back(e.Name);
    return names;
}

TEST(SkfReader, VersionOneBesideItsSource) {
    TempFolder dir;
    const std::string source = Counting(100);
    testkit::WriteFileBytes(dir / "Game.dat", source);
    SkfSpec spec = testkit::Skf(1, "Game.dat", 100);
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
    EXPECT_EQ(a.renamableSkf, (dir / "game.skf").string());
    EXPECT_EQ(Names(a), (std::vector<std::string>{"Game_dat_0001.bmp", "notes.txt", "odd.---", "empty.jpg"}));
    EXPECT_EQ(a.entries[1].Offset, 30);
    EXPECT_EQ(a.panelCount, 4);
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
    EXPECT_EQ(bytes.value(), source.substr(10, 20));
}

TEST(SkfReader, VersionZeroMakesNamesUpOneCounterPerType) {
    TempFolder dir;
    testkit::WriteFileBytes(dir / "Game.dat", Counting(50));
    SkfSpec spec = testkit::Skf(0, "Game.dat", 50);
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
    struct Case {
        std::uint8_t checkLength;
        Answer answer;
        std::vector<std::string> listed;
    };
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
        spec.entries = {{"good", 1, 3, 10, source.substr(2, 4)}, {"patched", 1, 21, 10, "XXXX"}};
        testkit::WriteFileBytes(dir / "g.skf", BuildSkf(spec));
        Opened o;
        o.prompter.answers = {c.answer};
        Open(o, dir / "g.skf");
        ASSERT_TRUE(o.outcome.ok());
        const auto& a = o.outcome.archive();
        EXPECT_EQ(Names(a), c.listed);
        EXPECT_EQ(a.panelCount, static_cast<std::int64_t>(c.listed.size()));
        EXPECT_EQ(a.skfTitle, "Level one");
        EXPECT_EQ(a.skfAuthor, "Me");
        EXPECT_EQ(a.skfUrl, "http://x.invalid");
        EXPECT_TRUE(a.renamableSkf.empty());
        if (c.checkLength == 0) {
            EXPECT_TRUE(o.prompter.asked.empty());
        } else {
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
    scan.sourceFile.reset();
    Opened scanned;
    scanned.prompter.answers = {Answer::Yes};
    Open(scanned, dir / "g.skf");
    ASSERT_TRUE(scanned.outcome.ok());
    EXPECT_EQ(Names(scanned.outcome.archive()), std::vector<std::string>{"Game_dat_0001.iff"});

    const std::string tail = source.substr(41);  // the last 7 bytes
    SkfSpec spec = testkit::Skf(2, "Game.dat", static_cast<std::int32_t>(source.size()));
    spec.checkLength = 16;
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

// The source got another name: the user points at it, its name goes into
// the header, and the next opening finds it by itself.
TEST(SkfReader, MovedSourceIsAskedForOnce) {
    TempFolder dir;
    testkit::WriteFileBytes(dir / "New.dat", Counting(30));
    SkfSpec spec = testkit::Skf(1, "Game.dat", 30);
    spec.entries = {{"a", 1, 1, 30}};
    const std::string skf = BuildSkf(spec);
    testkit::WriteFileBytes(dir / "g.skf", skf);

    Opened cancelled;
    Open(cancelled, dir / "g.skf");
    ASSERT_FALSE(cancelled.outcome.ok());
    EXPECT_EQ(cancelled.outcome.refusal().message.key, "ERR201");
    EXPECT_EQ(cancelled.outcome.refusal().message.path, (dir / "Game.dat").string());
    EXPECT_TRUE(cancelled.outcome.refusal().skipFallback);

    Opened chosen;
    chosen.prompter.files = {std::filesystem::path(" " + (dir / "New.dat").string() + " ")};
    Open(chosen, dir / "g.skf");
    ASSERT_TRUE(chosen.outcome.ok());
    EXPECT_EQ(chosen.outcome.archive().ArchivePath, (dir / "New.dat").string());
    const std::string rewritten = testkit::ReadFileBytes(dir / "g.skf");
    EXPECT_EQ(rewritten.substr(6, 98), "New.dat" + std::string(91, ' '));
    EXPECT_EQ(rewritten.substr(104), skf.substr(104));

    Opened again;
    Open(again, dir / "g.skf");
    EXPECT_TRUE(again.outcome.ok());
}

// A result file kept in a folder of its own, away from the scanned file (on
// a disc, say). The folders' names hold what a settings file must quote and
// make a long path: the place of the scanned file is remembered under it.
struct KeptAway {
    TempFolder dir;
    std::filesystem::path results;
    std::filesystem::path skf;
    std::string written;  // the result file as it was written

    explicit KeptAway(const std::string& skfName = "g.skf") {
        results = dir.Path();
        for (int i = 0; i < 4; ++i)
            results /= "results \"kept\" = [here] \\ " + std::string(60, 'x') + std::to_string(i);
        results /= "line\nfeed";
        std::filesystem::create_directories(results);
        std::filesystem::create_directories(dir / "disc");
        testkit::WriteFileBytes(dir / "disc" / "Game.dat", Counting(100));
        testkit::WriteFileBytes(dir / "disc" / "Renamed.dat", Counting(100));
        testkit::WriteFileBytes(dir / "disc" / "Other.dat", Counting(60));
        SkfSpec spec = testkit::Skf(1, "Game.dat", 100);
        spec.entries = {{"a", 1, 11, 20}};
        written = BuildSkf(spec);
        skf = results / skfName;
        testkit::WriteFileBytes(skf, written);
    }
    // "@skf": the result file; "@beside/NAME": a file beside it; else a path below the folder.
    std::filesystem::path At(const std::string& token) const {
        if (token == "@skf") return skf;
        if (token.starts_with("@beside/")) return results / token.substr(8);
        return dir / token;
    }
};

const std::string kSought = "Fichier analysé recherché : Game.dat (100 octet(s))";

// What the user picks for a scanned file kept elsewhere: the result file
// changes only for a file of the scanned size, a wrong pick is told and the
// dialog comes back, and once the file is found the next opening (after a
// rename, or in a later run) needs no dialog. A file of another size found
// where the scanned file was looked for (beside the result file, or where
// it was last chosen) is told as not being it before the dialog.
TEST(SkfReader, ScannedFileKeptAway) {
    using Picks = std::vector<std::optional<std::string>>;
    struct Case {
        const char* what;
        std::function<void(const KeptAway&)> prepare;
        Picks picks;                        // the dialog's answers (none: Cancel)
        std::vector<std::string> messages;  // shown between them
        std::string opened;                 // "": refused with ERR201
        std::string storedName;             // the header's name afterwards
        std::string openedAgain;            // by a second opening that answers no dialog; "": refused
        std::vector<std::string> found = {};  // files of another size the first message names
    };
    auto remember = [](const std::string& token) {
        return [token](const KeptAway& k) { scanner::KeepSkfSource(k.skf, "Game.dat", k.At(token)); };
    };
    auto besideOf = [](std::int64_t size) {
        return [size](const KeptAway& k) { testkit::WriteFileBytes(k.At("@beside/Game.dat"), Counting(size)); };
    };
    const std::vector<Case> cases{
        {"the scanned file", nullptr, Picks{"disc/Game.dat"}, {}, "disc/Game.dat", "Game.dat", "disc/Game.dat"},
        {"the scanned file under another name", nullptr, Picks{"disc/Renamed.dat"}, {}, "disc/Renamed.dat",
         "Renamed.dat", "disc/Renamed.dat"},
        {"a file of another size, then Cancel", nullptr, Picks{"disc/Other.dat", std::nullopt}, {"SFT921"}, "",
         "Game.dat", ""},
        {"the result file itself, then the scanned file", nullptr, Picks{"@skf", "disc/Game.dat"}, {"SFT921"},
         "disc/Game.dat", "Game.dat", "disc/Game.dat"},
        {"a missing file typed, then Cancel", nullptr, Picks{"disc/None.dat", std::nullopt}, {"ERR201"}, "",
         "Game.dat", ""},
        {"Cancel", nullptr, Picks{std::nullopt}, {}, "", "Game.dat", ""},
        {"a remembered file that is gone", remember("gone/Game.dat"), Picks{"disc/Game.dat"}, {}, "disc/Game.dat",
         "Game.dat", "disc/Game.dat"},
        {"a remembered file of another size", remember("disc/Other.dat"), Picks{"disc/Renamed.dat"}, {"SFT922"},
         "disc/Renamed.dat", "Renamed.dat", "disc/Renamed.dat", {"disc/Other.dat"}},
        {"the file beside of another size", besideOf(60), Picks{"disc/Game.dat"}, {"SFT922"}, "disc/Game.dat",
         "Game.dat", "disc/Game.dat", {"@beside/Game.dat"}},
        {"the file beside of another size, then Cancel", besideOf(101), Picks{std::nullopt}, {"SFT922"}, "",
         "Game.dat", "", {"@beside/Game.dat"}},
        {"the file beside and a remembered file of other sizes, then Cancel",
         [&](const KeptAway& k) {
             remember("disc/Other.dat")(k);
             besideOf(60)(k);
         },
         Picks{std::nullopt}, {"SFT922"}, "", "Game.dat", "", {"@beside/Game.dat", "disc/Other.dat"}},
        {"a remembered file, the file beside of another size", remember("disc/Renamed.dat"), Picks{}, {},
         "disc/Renamed.dat", "Game.dat", "disc/Renamed.dat"},
        {"a remembered file, the file beside of the scanned size",
         [&](const KeptAway& k) {
             remember("disc/Renamed.dat")(k);
             besideOf(100)(k);
         },
         Picks{}, {}, "@beside/Game.dat", "Game.dat", "@beside/Game.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KeptAway k;
        if (c.prepare) c.prepare(k);
        Opened first;
        for (const auto& pick : c.picks) first.prompter.files.push_back(pick ? std::optional(k.At(*pick)) : std::nullopt);
        Open(first, k.skf);

        ASSERT_EQ(first.prompter.openDialogs.size(), c.picks.size());
        for (const auto& dialog : first.prompter.openDialogs) {
            EXPECT_EQ(dialog.title, kSought);
            ASSERT_FALSE(dialog.filters.empty());
            EXPECT_EQ(dialog.filters[0].label, "Fichier Game.dat");
            EXPECT_EQ(dialog.filters[0].patterns, std::vector<std::string>{"Game.dat"});
        }
        EXPECT_EQ(first.prompter.Keys(), c.messages);
        if (c.messages == std::vector<std::string>{"SFT921"} && first.prompter.Keys() == c.messages) {
            const foundation::Message& m = first.prompter.asked[0].message;
            EXPECT_EQ(foundation::MessageText(m),
                      "Le fichier choisi n'a pas la taille du fichier analysé ; le fichier de résultats n'a pas été "
                      "modifié.\r\n" + kSought + "\r\n\r\n" + k.At(c.picks[0].value()).string() + " (" +
                          std::to_string(std::filesystem::file_size(k.At(c.picks[0].value()))) + " octet(s))");
        }
        std::string foundText;  // each with its size
        for (const std::string& token : c.found) {
            if (!foundText.empty()) foundText += "\r\n";
            foundText += k.At(token).string() + " (" + std::to_string(std::filesystem::file_size(k.At(token))) +
                         " octet(s))";
        }
        const std::string notTheScannedFile =
            "Le fichier trouvé n'est pas le fichier analysé : sa taille diffère.\r\n" + kSought + "\r\n\r\n" + foundText;
        if (!c.found.empty() && !first.prompter.asked.empty()) {
            EXPECT_EQ(foundation::MessageText(first.prompter.asked[0].message), notTheScannedFile);
        }
        if (c.opened.empty()) {
            ASSERT_FALSE(first.outcome.ok());
            const foundation::Message& refusal = first.outcome.refusal().message;
            if (c.found.empty()) {
                EXPECT_EQ(refusal.key, "ERR201");
                EXPECT_EQ(refusal.path, k.At("@beside/Game.dat").string());
            } else {
                // Told once, before the dialog: Cancel adds no second box.
                EXPECT_TRUE(refusal.key.empty() && refusal.text.empty()) << foundation::MessageText(refusal);
            }
            EXPECT_TRUE(first.outcome.refusal().skipFallback);
        } else {
            ASSERT_TRUE(first.outcome.ok()) << first.outcome.refusal().message.key;
            EXPECT_EQ(first.outcome.archive().ArchivePath, k.At(c.opened).string());
        }
        std::string expected = k.written;
        expected.replace(6, 98, c.storedName + std::string(98 - c.storedName.size(), ' '));
        EXPECT_EQ(testkit::ReadFileBytes(k.skf), expected);

        Opened again;
        Open(again, k.skf);
        if (c.openedAgain.empty()) {
            EXPECT_FALSE(again.outcome.ok());
            EXPECT_EQ(again.prompter.openDialogs.size(), 1u);
        } else {
            ASSERT_TRUE(again.outcome.ok()) << again.outcome.refusal().message.key;
            EXPECT_EQ(again.outcome.archive().ArchivePath, k.At(c.openedAgain).string());
            EXPECT_TRUE(again.prompter.openDialogs.empty());
            EXPECT_TRUE(again.prompter.asked.empty());
        }
    }
}

// The scanned file chosen under another name, for a result file that cannot
// take that name (write-protected, or in a folder that takes no new file):
// the user is told why, the results open with the chosen file, and the next
// opening finds it at its kept place without a word.
TEST(SkfReader, AResultFileThatCannotBeWrittenKeepsTheOldName) {
    struct Case {
        const char* what;
        bool lockFolder;  // else the file
        std::string cause;
    };
    const std::vector<Case> cases{
        {"write-protected result file", false, "Le fichier de résultats est protégé en écriture."},
        {"result file in a read-only folder", true,
         "Le dossier du fichier de résultats n'accepte pas de nouveau fichier."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KeptAway k;
        const std::filesystem::path locked = c.lockFolder ? k.results : k.skf;
        const auto before = std::filesystem::status(locked).permissions();
        std::filesystem::permissions(locked, std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                                 std::filesystem::perms::others_write,
                                     std::filesystem::perm_options::remove);
        Opened first, again;
        {
            const testkit::PermissionBitsBind bind;
            first.prompter.files = {k.At("disc/Renamed.dat")};
            Open(first, k.skf);
            Open(again, k.skf);
        }
        std::filesystem::permissions(locked, before);

        ASSERT_TRUE(first.outcome.ok()) << first.outcome.refusal().message.key;
        EXPECT_EQ(first.outcome.archive().ArchivePath, k.At("disc/Renamed.dat").string());
        EXPECT_EQ(testkit::ReadFileBytes(k.skf), k.written);
        ASSERT_EQ(first.prompter.Keys(), std::vector<std::string>{"SFT923"});
        const foundation::Message& m = first.prompter.asked[0].message;
        EXPECT_EQ(m.icon, foundation::Icon::Information);
        const std::string text = foundation::MessageText(m);
        EXPECT_EQ(text,
                  "Le fichier de résultats n'a pas pu être mis à jour : il garde l'ancien nom du fichier analysé, "
                  "Game.dat.\r\n" + c.cause + "\r\nLes résultats s'ouvrent avec le fichier choisi, dont la place "
                  "est gardée dans les paramètres : la prochaine ouverture le trouvera sans demander.\r\n\r\n" +
                      k.skf.string());

        ASSERT_TRUE(again.outcome.ok()) << again.outcome.refusal().message.key;
        EXPECT_EQ(again.outcome.archive().ArchivePath, k.At("disc/Renamed.dat").string());
        EXPECT_TRUE(again.prompter.openDialogs.empty());
        EXPECT_TRUE(again.prompter.asked.empty());
    }
}

// The dialog's filter shows the scanned file whatever its name holds: the
// dialog splits patterns at blanks and reads brackets as wildcards.
TEST(SkfReader, TheDialogNamesTheScannedFileAndItsSize) {
    const KeptAway k;
    SkfSpec spec = testkit::Skf(1, "My Game [1].dat", 7);
    testkit::WriteFileBytes(k.skf, BuildSkf(spec));
    Opened o;
    Open(o, k.skf);
    ASSERT_EQ(o.prompter.openDialogs.size(), 1u);
    const foundation::FileDialogRequest& dialog = o.prompter.openDialogs[0];
    EXPECT_EQ(dialog.title, "Fichier analysé recherché : My Game [1].dat (7 octet(s))");
    ASSERT_EQ(dialog.filters.size(), 2u);
    EXPECT_EQ(dialog.filters[0].label, "Fichier My Game [1].dat");
    EXPECT_EQ(dialog.filters[0].patterns, std::vector<std::string>{"My?Game??1?.dat"});
}

// Result files whose paths differ only in case share a settings value name
// (as the registry's names do); each keeps its own scanned file, also when
// the first was kept in the value's older form (one result file's path, a
// line feed, the scanned file's path).
TEST(SkfReader, ResultFilesWhoseNamesDifferInCaseKeepTheirOwnScannedFiles) {
    const KeptAway k("g.skf");
    const std::filesystem::path upper = k.results / "G.skf";
    testkit::WriteFileBytes(upper, k.written);
    std::filesystem::create_directories(k.dir / "b");
    testkit::WriteFileBytes(k.dir / "b" / "Game.dat", std::string(100, 'b'));
    const std::filesystem::path lowerSource = k.At("disc/Game.dat"), upperSource = k.dir / "b" / "Game.dat";

    for (const bool olderForm : {false, true}) {
        SCOPED_TRACE(olderForm ? "the older form" : "chosen in the dialog");
        const std::string key = foundation::SettingsPath("\\Paths\\SKFSources");
        const std::string lowerPath = std::filesystem::canonical(k.skf).string();
        foundation::DeleteUserValue(key, lowerPath);
        if (olderForm) {
            foundation::WriteUserKey(key, lowerPath, lowerPath + "\n" + lowerSource.string());
        } else {
            Opened lowerChosen;
            lowerChosen.prompter.files = {lowerSource};
            Open(lowerChosen, k.skf);
            ASSERT_TRUE(lowerChosen.outcome.ok());
        }
        Opened upperChosen;
        upperChosen.prompter.files = {upperSource};
        Open(upperChosen, upper);
        ASSERT_TRUE(upperChosen.outcome.ok());
        EXPECT_EQ(upperChosen.prompter.openDialogs.size(), 1u);

        for (const auto& [skf, source] : {std::pair{upper, upperSource}, std::pair{k.skf, lowerSource}}) {
            Opened again;
            Open(again, skf);
            ASSERT_TRUE(again.outcome.ok()) << skf;
            EXPECT_EQ(again.outcome.archive().ArchivePath, source.string());
            EXPECT_TRUE(again.prompter.openDialogs.empty());
        }
    }
}

// A scan that writes its result file away from the scanned file: the result
// opens (and reopens after a rename) without asking. A later scan of a file
// beside it forgets that place, which held another file of the same size.
TEST(SkfReader, AScanKeptAwayFromItsSourceOpensWithoutAsking) {
    const KeptAway k;
    const std::string source = std::string(36, '\x01') + Iff(4) + std::string(52, '\x02');
    testkit::WriteFileBytes(k.At("disc/Game.dat"), source);
    auto scan = [&](const std::filesystem::path& scanned) {
        scanner::ScanOptions o;
        o.source = scanned;
        o.kinds = AllKinds();
        scanner::SkfOptions skf;
        skf.path = k.skf;
        o.skf = skf;
        RecordingSink sink;
        scanner::ScanOutcome outcome = scanner::RunScan(o, sink);
        ASSERT_TRUE(scanner::ConcludeScan(outcome, true).ok());
        ASSERT_EQ(outcome.findings.size(), 1u);
    };
    scan(k.At("disc/Game.dat"));
    Opened o;
    Open(o, k.skf);
    ASSERT_TRUE(o.outcome.ok()) << o.outcome.refusal().message.key;
    EXPECT_EQ(o.outcome.archive().ArchivePath, k.At("disc/Game.dat").string());
    EXPECT_TRUE(o.prompter.openDialogs.empty());

    testkit::WriteFileBytes(k.At("@beside/Game.dat"), std::string(36, '\x03') + Iff(4) + std::string(52, '\x04'));
    scan(k.At("@beside/Game.dat"));
    std::filesystem::remove(k.At("@beside/Game.dat"));
    Opened gone;
    Open(gone, k.skf);
    EXPECT_FALSE(gone.outcome.ok());
    EXPECT_EQ(gone.prompter.openDialogs.size(), 1u);
}

TEST(SkfReader, NewerCreatorWarnsAndOpens) {
    TempFolder dir;
    testkit::WriteFileBytes(dir / "Game.dat", "abc");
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
    testkit::WriteFileBytes(dir / "Big.dat", std::string(1048577, 'b'));
    auto one = [](std::int32_t offset, std::int32_t size) {
        SkfSpec s = testkit::Skf(1, "Game.dat", 64);
        s.entries = {{"x", 1, offset, size}};
        return BuildSkf(s);
    };
    SkfSpec huge = testkit::Skf(0, "Game.dat", 64);
    huge.count = 0x7FFFFFFF;
    huge.entries = {{"", 1, 1, 1}};
    SkfSpec negative = testkit::Skf(1, "Game.dat", 64);
    negative.count = -1;
    SkfSpec newer = testkit::Skf(3, "Game.dat", 64);
    SkfSpec bigSource = testkit::Skf(1, "Big.dat", 1048576);
    std::string badMagic = BuildSkf(bigSource);
    badMagic[4] = 'x';
    struct Case {
        const char* what;
        std::string bytes;
        std::string key;
        bool skipFallback;
        std::string path;  // "": the SKF file
    };
    const std::string entry1 = (dir / "g.skf").string() + " (#1)";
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
    spec.entries = {{"cut", 1, 61, 10}, {"whole", 1, 1, 64}, {"last", 1, 64, 0x7FFFFFFF}, {"empty", 1, 65, 0}};
    testkit::WriteFileBytes(dir / "g.skf", BuildSkf(spec));
    Opened o;
    Open(o, dir / "g.skf");
    ASSERT_TRUE(o.outcome.ok()) << o.outcome.refusal().message.key << " " << o.outcome.refusal().message.path;
    const drivers::OpenArchive& a = o.outcome.archive();
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    for (const auto& e : a.entries) ranges.emplace_back(e.Offset, e.Size);
    EXPECT_EQ(ranges, (std::vector<std::pair<std::int64_t, std::int64_t>>{{60, 4}, {0, 64}, {63, 1}, {64, 0}}));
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
    SkfSpec spec = testkit::Skf(1, "..\\..\\Game.dat", 20);
    spec.entries = {{"..\\..\\evil", 199, 1, 5}, {"../up.bin", 199, 6, 5}};
    testkit::WriteFileBytes(dir / "results" / "g.skf", BuildSkf(spec));
    Opened o;
    Open(o, dir / "results" / "g.skf");
    ASSERT_TRUE(o.outcome.ok());
    EXPECT_EQ(o.outcome.archive().ArchivePath, (dir / "results" / "Game.dat").string());

    std::filesystem::create_directories(dir / "out" / "deep");
    testkit::RecordingProgress progress;
    browser::ExtractFolder(o.outcome.archive(), "", dir / "out" / "deep", 0, progress);
    std::size_t written = 0;
    for (const auto& f : std::filesystem::recursive_directory_iterator(dir.Path())) {
        if (!f.is_regular_file()) continue;
        const auto relative = std::filesystem::relative(f.path(), dir.Path()).string();
        if (relative.starts_with("results")) continue;
        EXPECT_TRUE(relative.starts_with("out/deep/")) << relative;
        ++written;
    }
    EXPECT_EQ(written, 2u);
}

// Result files that name themselves as the scanned file open wherever they
// lie; they seed the reader's fuzz target, which writes its input under
// "input.skf". With CVC_WRITE_FUZZ_SEEDS=1 they are written into the tree.
TEST(SkfReader, SelfScannedFilesSeedTheFuzzTarget) {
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
    v2.entries = {{"checked", 1, 1, 8, "SKFi"}, {"other", 199, 9, 4, "zzzz"}};
    const FuzzSeeds seeds{{"self_v0", selfScanned(v0)}, {"self_v2", selfScanned(v2)}};
    TempFolder dir;
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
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

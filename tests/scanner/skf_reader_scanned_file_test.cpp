// Result files whose scanned file moved or is kept away from them: asked for, remembered, and the header's name rewritten.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/prompter.h"
#include "foundation/settings_hive.h"
#include "foundation/settings_store.h"
#include "scanner/scan_engine.h"
#include "scanner/skf_reader_support.h"
#include "testkit/permission_bits.h"

namespace cvc::scantest {
namespace {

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

// A result file finds its scanned file beside it whatever its name: a name
// that the header holds with '?' for the letters the code page lacks, or cut
// to its field, stands for the one file there stored alike with the scanned
// size; when two are, the user chooses. A scan of such a file keeps the
// place of its scanned file under its whole name, which a message can then
// give as the user knows it, and the result names its findings readably.
TEST(SkfReader, TheScannedFileBesideIsFoundWhateverItsName) {
    const std::string longName = std::string(120, 'n') + ".dat";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::size_t>> files;
        std::string stored;
        std::string opened;  // "": asked for
    };
    const std::vector<Case> cases{
        {"a Greek name", {{"Ωμέγα.img", 30}, {"Omega.img", 30}}, "?????.img", "Ωμέγα.img"},
        {"one of two of another size", {{"Ωμέγα.img", 30}, {"Σίγμα.img", 31}}, "?????.img", "Ωμέγα.img"},
        {"two alike", {{"Ωμέγα.img", 30}, {"Σίγμα.img", 30}}, "?????.img", ""},
        {"a long name", {{longName, 30}}, longName.substr(0, 98), longName},
        {"a name not stored alike", {{"Ωμέγα.img", 30}}, "????.img", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        for (const auto& [name, size] : c.files) testkit::WriteFileBytes(dir / name, Counting(size));
        SkfSpec spec = testkit::Skf(1, c.stored, 30);
        spec.entries = {{"a", 1, 1, 30}};
        testkit::WriteFileBytes(dir / "r.skf", BuildSkf(spec));
        Opened o;
        Open(o, dir / "r.skf");
        if (c.opened.empty()) {
            EXPECT_FALSE(o.outcome.ok());
            EXPECT_EQ(o.prompter.openDialogs.size(), 1u);
        } else {
            ASSERT_TRUE(o.outcome.ok()) << o.outcome.refusal().message.key;
            EXPECT_EQ(o.outcome.archive().ArchivePath, (dir / c.opened).string());
            EXPECT_TRUE(o.prompter.openDialogs.empty());
        }
    }

    TempFolder dir;
    const std::filesystem::path source = dir / "Ωμέγα.img";
    testkit::WriteFileBytes(source, std::string(36, '\x01') + Iff(4) + std::string(52, '\x02'));
    scanner::ScanOptions options;
    options.source = source;
    options.kinds = AllKinds();
    scanner::SkfOptions skf;
    skf.path = dir / "r.skf";
    options.skf = skf;
    RecordingSink sink;
    scanner::ScanOutcome outcome = scanner::RunScan(options, sink);
    ASSERT_TRUE(scanner::ConcludeScan(outcome, true).ok());
    const std::string place = std::filesystem::canonical(skf.path).string();
    EXPECT_EQ(foundation::ReadUserKey(foundation::SettingsPath("\\Paths\\SKFSources"), place, ""),
              place + std::string(1, '\0') + source.string());
    Opened o;
    Open(o, skf.path);
    ASSERT_TRUE(o.outcome.ok()) << o.outcome.refusal().message.key;
    EXPECT_EQ(Names(o.outcome.archive()), std::vector<std::string>{"Omega_img_0001.iff"});
}

// The places kept in the settings: those of result files that are gone are
// dropped, and the list stays bounded however many scans keep one.
TEST(SkfReader, ThePlacesKeptDropTheGoneAndStayBounded) {
    TempFolder dir;
    std::filesystem::create_directories(dir / "disc");
    testkit::WriteFileBytes(dir / "disc" / "Game.dat", Counting(100));
    const auto placesKept = [] {
        const std::string key = foundation::FoldHiveName(
            foundation::NormaliseHiveKey(foundation::SettingsPath("\\Paths\\SKFSources")));
        std::vector<std::string> names;
        const foundation::HiveText hive(testkit::ReadFileBytes(foundation::SettingsFolder() / "user.hive"));
        for (const auto& value : hive.Values())
            if (foundation::FoldHiveName(foundation::NormaliseHiveKey(value.key)) == key)
                names.push_back(std::filesystem::path(value.name).filename().string());
        return names;
    };
    const auto keep = [&](const std::string& name) {
        testkit::WriteFileBytes(dir / name, "results");
        scanner::KeepSkfSource(dir / name, "Game.dat", dir / "disc" / "Game.dat");
    };
    for (const char* name : {"a.skf", "b.skf", "c.skf"}) keep(name);
    std::filesystem::remove(dir / "a.skf");
    std::filesystem::remove(dir / "c.skf");
    keep("d.skf");
    EXPECT_EQ(placesKept(), (std::vector<std::string>{"b.skf", "d.skf"}));

    for (int i = 0; i < 120; ++i) keep("r" + std::to_string(1000 + i) + ".skf");
    const std::vector<std::string> kept = placesKept();
    EXPECT_EQ(kept.size(), 100u);
    EXPECT_EQ(kept.front(), "r1020.skf");
    EXPECT_EQ(kept.back(), "r1119.skf");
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

}  // namespace
}  // namespace cvc::scantest

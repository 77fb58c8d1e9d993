#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "browser/entry_editing.h"
#include "drivers/pak_editing.h"
#include "testkit/pak_fixture.h"
#include "foundation/prompter.h"
#include "foundation/settings_store.h"
#include "foundation/temp_dir.h"
#include "foundation/texts.h"
#include "testkit/language_check.h"
#include "testkit/recording_prompter.h"
#include "testkit/unprivileged.h"

using namespace cvc::browser;
using cvc::foundation::Answer;
using cvc::testkit::PakBytes;
using cvc::testkit::ReadFileBytes;
using cvc::testkit::RecordingProgress;
using cvc::testkit::RecordingPrompter;
using cvc::testkit::TempFolder;
namespace fs = std::filesystem;

namespace {

class EntryEditing : public ::testing::Test {
protected:
    void SetUp() override {
        cvc::foundation::WriteUserKey(cvc::foundation::SettingsPath("\\Options"), "DisableCreate", "0");
        cvc::testkit::WriteFileBytes(pak, PakBytes({{"pak0.txt", "hello"}, {"maps/e1m1.bsp", "BSP29"}, {"maps/x.bsp", "X"}}));
    }
    void TearDown() override {
        cvc::foundation::WriteUserKey(cvc::foundation::SettingsPath("\\Options"), "DisableCreate", "1");
    }
    OpenArchive Open() {
        auto a = ReopenPak(pak.string(), progress, nullptr);
        EXPECT_TRUE(a.ok());
        return std::move(a.value());
    }
    static std::size_t Find(const OpenArchive& a, const std::string& name) {
        for (std::size_t i = 0; i < a.entries.size(); ++i)
            if (a.entries[i].Name == name) return i;
        ADD_FAILURE() << name;
        return 0;
    }
    static std::vector<std::string> Names(const OpenArchive& a) {
        std::vector<std::string> out;
        for (const auto& e : a.entries) out.push_back(e.Name);
        return out;
    }
    TempFolder dir;
    fs::path pak = dir / "pak0.pak";
    RecordingProgress progress;
    RecordingPrompter prompter;
};

}  // namespace

TEST_F(EntryEditing, RemoveAsksAndNoLeavesTheFileAlone) {
    auto a = Open();
    const std::string before = ReadFileBytes(pak);
    prompter.answers.push_back(Answer::No);
    auto no = RemoveEntries(a, {Find(a, "maps/x.bsp")}, prompter);
    ASSERT_TRUE(no.ok());
    EXPECT_FALSE(no.value());
    EXPECT_EQ(ReadFileBytes(pak), before);
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(cvc::foundation::MessageText(prompter.asked[0].message),
              "Etes-vous sur de vouloir supprimer se fichier ?\r\n\r\nmaps/x.bsp");
    EXPECT_EQ(prompter.asked[0].buttons, cvc::foundation::Buttons::YesNo);

    // Yes: the archive is rewritten without the entry, and its temporary copy goes.
    cvc::testkit::WriteFileBytes(cvc::foundation::TempDirPath() / "x.bsp", "old copy");
    prompter.answers.push_back(Answer::Yes);
    auto yes = RemoveEntries(a, {Find(a, "maps/x.bsp")}, prompter);
    ASSERT_TRUE(yes.ok());
    EXPECT_TRUE(yes.value());
    EXPECT_FALSE(fs::exists(cvc::foundation::TempDirPath() / "x.bsp"));
    a = Open();
    EXPECT_EQ(Names(a), (std::vector<std::string>{"maps/e1m1.bsp", "pak0.txt"}));
    EXPECT_EQ(ReadFileBytes(pak).find("X"), std::string::npos);
}

// Several selected entries: the question names them (their count when there
// are many, the names then in the details) and one rewrite removes them all.
TEST_F(EntryEditing, RemoveSeveralNamesThemAndRewritesOnce) {
    int rewrites = 0;
    cvc::drivers::SetPakReplaceHook([&](const fs::path&) {
        ++rewrites;
        return cvc::foundation::Status::Ok();
    });
    auto a = Open();
    prompter.answers.push_back(Answer::Yes);
    auto removed = RemoveEntries(a, {Find(a, "maps/x.bsp"), Find(a, "pak0.txt")}, prompter);
    ASSERT_TRUE(removed.ok()) << removed.error().detail;
    EXPECT_TRUE(removed.value());
    EXPECT_EQ(rewrites, 1);
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(cvc::foundation::MessageText(prompter.asked[0].message),
              "Etes-vous sur de vouloir supprimer ces fichiers ?\r\n\r\nmaps/x.bsp\r\npak0.txt");
    EXPECT_EQ(Names(Open()), std::vector<std::string>{"maps/e1m1.bsp"});

    // Many: the count, and every name in the details.
    std::vector<cvc::testkit::PakItem> items;
    for (int i = 0; i < 12; ++i) items.push_back({"f" + std::to_string(i) + ".txt", std::string(3, 'a' + i)});
    cvc::testkit::WriteFileBytes(pak, PakBytes(items));
    a = Open();
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < a.entries.size(); ++i)
        if (a.entries[i].Name != "f5.txt") all.push_back(i);
    prompter.asked.clear();
    prompter.answers.push_back(Answer::Yes);
    rewrites = 0;
    ASSERT_TRUE(RemoveEntries(a, all, prompter).ok());
    EXPECT_EQ(rewrites, 1);
    const auto& question = prompter.asked.at(0).message;
    EXPECT_EQ(cvc::foundation::MessageText(question), "Etes-vous sur de vouloir supprimer ces fichiers ?\r\n\r\n11 fichiers");
    EXPECT_EQ(question.items.size(), 11u);
    EXPECT_NE(cvc::foundation::MessageItems(question).find("f11.txt"), std::string::npos);
    a = Open();
    EXPECT_EQ(Names(a), std::vector<std::string>{"f5.txt"});
    EXPECT_EQ(*a.ArchiveFile->ReadRange(a.entries[0].Offset, a.entries[0].Size), "fff");
    cvc::drivers::SetPakReplaceHook(nullptr);
}

TEST_F(EntryEditing, RenameWithinTheFolder) {
    auto a = Open();
    auto root = RenameEntry(a, Find(a, "pak0.txt"), "new name.txt");
    ASSERT_TRUE(root.ok()) << root.error().detail;
    EXPECT_EQ(root.value(), "new_name.txt");
    a = Open();
    auto sub = RenameEntry(a, Find(a, "maps/e1m1.bsp"), "e1m2.bsp");
    ASSERT_TRUE(sub.ok());
    EXPECT_EQ(sub.value(), "maps/e1m2.bsp");
    a = Open();
    EXPECT_EQ(Names(a), (std::vector<std::string>{"maps/e1m2.bsp", "maps/x.bsp", "new_name.txt"}));
    EXPECT_EQ(RenameEntry(a, Find(a, "maps/e1m2.bsp"), "a/b").value(), "maps/a_b");

    // Not editable (creation switched off): refused, the file stays as it was.
    a = Open();
    a.editable = false;
    const std::string before = ReadFileBytes(pak);
    EXPECT_FALSE(RenameEntry(a, 0, "other").ok());
    EXPECT_EQ(ReadFileBytes(pak), before);
}

// A new name that names no file is the program's own refusal: the box says
// what was not done and why, in the user's language, and gives no reason of
// the system's. A name of blanks alone is as empty, though each blank would
// be stored as "_"; "." and ".." name a folder, which extraction would write
// as a file of the folder's name.
TEST_F(EntryEditing, NamesOfNoFileAreRefusedAsTheProgramsOwn) {
    const std::string before = ReadFileBytes(pak);
    const std::pair<const char*, const char*> empty{"Le nouveau nom est vide.", "The new name is empty."};
    const std::pair<const char*, const char*> dots{
        "Le nouveau nom ne désigne pas un fichier : lui-même ou une partie de son chemin est vide, « . » ou « .. ».",
        "The new name does not name a file: it, or a part of its path, is empty, \".\" or \"..\"."};
    const std::pair<const char*, std::pair<const char*, const char*>> cases[] = {
        {"", empty}, {" ", empty}, {"   ", empty}, {" \t ", empty}, {".", dots}, {"..", dots}, {" .. ", dots},
    };
    for (const bool english : {false, true}) {
        for (const auto& [typed, reason] : cases) {
            SCOPED_TRACE(std::string(english ? "in English" : "in French") + " [" + typed + "]");
            std::optional<cvc::testkit::EnglishLanguage> language;
            if (english) {
                ASSERT_TRUE(language.emplace().loaded());
            }
            auto a = Open();
            auto renamed = RenameEntry(a, Find(a, "maps/x.bsp"), typed);
            ASSERT_FALSE(renamed.ok());
            EXPECT_FALSE(RenameRefusalMessage(renamed.error()));
            EXPECT_EQ(cvc::foundation::MessageText(EditFailureMessage("REN950", pak.string(), renamed.error())),
                      (english ? "The entry was not renamed.\r\n" + std::string(reason.second)
                               : "L'entrée n'a pas été renommée.\r\n" + std::string(reason.first)) +
                          "\r\n\r\n" + pak.string());
            EXPECT_EQ(ReadFileBytes(pak), before);
        }
    }
}

// Blanks typed at the ends of a new name go before the blanks inside turn
// into "_", as file managers trim a typed name: the extension stays one.
TEST_F(EntryEditing, BlanksAtTheEndsOfATypedNameGo) {
    const std::string held = ReadFileBytes(pak);
    struct Case {
        const char* typed;
        const char* stored;  // nullptr: refused as empty
    } cases[] = {
        {"my notes.txt ", "maps/my_notes.txt"},
        {" my notes.txt", "maps/my_notes.txt"},
        {"  my notes.txt   ", "maps/my_notes.txt"},
        {"\tnotes.txt\t", "maps/notes.txt"},
        {" \r\n\v\fnotes.txt\f\v\n\r ", "maps/notes.txt"},
        {"my  notes .txt", "maps/my__notes_.txt"},
        {" \t \n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("[") + c.typed + "]");
        cvc::testkit::WriteFileBytes(pak, held);
        auto a = Open();
        auto renamed = RenameEntry(a, Find(a, "maps/x.bsp"), c.typed);
        if (!c.stored) {
            ASSERT_FALSE(renamed.ok());
            EXPECT_EQ(renamed.error().key, "REN951");
            EXPECT_EQ(ReadFileBytes(pak), held);
            continue;
        }
        ASSERT_TRUE(renamed.ok()) << renamed.error().key;
        EXPECT_EQ(renamed.value(), c.stored);
        const auto names = Names(Open());
        EXPECT_NE(std::find(names.begin(), names.end(), c.stored), names.end());
    }
}

// A rename to a name another entry has is refused and the box names it;
// names that differ only in case or in separator are other names, as the
// archive's editors compare them byte for byte.
TEST_F(EntryEditing, RenameToATakenNameIsRefusedAndNamed) {
    cvc::testkit::WriteFileBytes(
        pak, PakBytes({{"pak0.txt", "hello"}, {"maps/e1m1.bsp", "BSP29"}, {"maps/x.bsp", "X"}, {"maps\\old.bsp", "O"}}));
    const std::string held = ReadFileBytes(pak);
    struct Case {
        const char* typed;
        const char* renamed;  // nullptr: refused, the name being taken
    } cases[] = {
        {"e1m1.bsp", nullptr},
        {"E1M1.BSP", "maps/E1M1.BSP"},
        {"old.bsp", "maps/old.bsp"},
    };
    for (const auto& c : cases) {
        cvc::testkit::WriteFileBytes(pak, held);
        auto a = Open();
        auto renamed = RenameEntry(a, Find(a, "maps/x.bsp"), c.typed);
        if (c.renamed) {
            ASSERT_TRUE(renamed.ok()) << c.typed << ": " << renamed.error().key;
            EXPECT_EQ(renamed.value(), c.renamed);
            continue;
        }
        ASSERT_FALSE(renamed.ok()) << c.typed;
        EXPECT_EQ(ReadFileBytes(pak), held);
        auto box = RenameRefusalMessage(renamed.error());
        ASSERT_TRUE(box) << renamed.error().key;
        EXPECT_EQ(cvc::foundation::MessageText(*box), cvc::foundation::GetLanguageText("PAK955") + "\r\n\r\nmaps/e1m1.bsp");
    }
    // Other refusals keep the generic box.
    EXPECT_FALSE(RenameRefusalMessage(cvc::foundation::Error{"ERR201", ""}));
}

// The typed name is UTF-8 and the archive keeps Windows-1252 bytes: a name
// the code page can store is stored in it and reads back as typed; one it
// cannot is refused, the box naming the new name and the characters, and the
// file stays as it was.
TEST_F(EntryEditing, RenameStoresTheNameInTheCodePage) {
    const std::string held = ReadFileBytes(pak);
    const std::string reason = cvc::foundation::GetLanguageText("PAK956");
    struct Case {
        const char* typed;
        const char* stored;  // nullptr: refused
        std::string box;
    } cases[] = {
        {"café.txt", "maps/caf\xE9.txt", ""},
        {"Ärger €.txt", "maps/\xC4rger_\x80.txt", ""},
        {"жук.txt", nullptr, reason + " ж (U+0436), у (U+0443), к (U+043A)\r\n\r\nmaps/жук.txt"},
        // A mark that combines with the letter before it is a character too.
        {"e\xCC\x81.txt", nullptr, reason + " \xCC\x81 (U+0301)\r\n\r\nmaps/e\xCC\x81.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        cvc::testkit::WriteFileBytes(pak, held);
        auto a = Open();
        auto renamed = RenameEntry(a, Find(a, "maps/x.bsp"), c.typed);
        if (c.stored) {
            ASSERT_TRUE(renamed.ok()) << renamed.error().key;
            EXPECT_EQ(renamed.value(), c.stored);
            a = Open();
            auto names = Names(a);
            std::sort(names.begin(), names.end());
            std::vector<std::string> expected{c.stored, "maps/e1m1.bsp", "pak0.txt"};
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(names, expected);
            continue;
        }
        ASSERT_FALSE(renamed.ok());
        EXPECT_EQ(ReadFileBytes(pak), held);
        auto box = RenameRefusalMessage(renamed.error());
        ASSERT_TRUE(box) << renamed.error().key;
        EXPECT_EQ(cvc::foundation::MessageText(*box), c.box);
    }
}

// Dropped files whose names the archive cannot store are passed over, each
// named with the characters; the others go in, in Windows-1252.
TEST_F(EntryEditing, DroppedNamesTheCodePageCannotStoreArePassedOver) {
    cvc::testkit::WriteFileBytes(dir / "Café.txt", "c");
    cvc::testkit::WriteFileBytes(dir / "жук.txt", "z");
    const auto a = Open();
    auto report = AddDroppedFiles(a, "maps", {dir / "Café.txt", dir / "жук.txt"}, progress);
    EXPECT_EQ(report.added, 1u);
    EXPECT_EQ(report.skipped, std::vector<std::string>{(dir / "жук.txt").string() + ": " +
                                                       cvc::foundation::GetLanguageText("PAK956") +
                                                       " ж (U+0436), у (U+0443), к (U+043A)"});
    auto names = Names(Open());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"maps/caf\xE9.txt", "maps/e1m1.bsp", "maps/x.bsp", "pak0.txt"}));
    ReportDrop(report, prompter);
    ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"DRP001"});
    EXPECT_EQ(prompter.asked[0].message.items, report.skipped);
}

// A removal or a rename in an archive the user may not write (here, in a
// folder the user may not write) leaves the file as it was, and the box says
// what was not done, names the archive and gives the system's reason.
TEST_F(EntryEditing, EditsTheUserMayNotWriteSayWhatWasNotDoneAndWhy) {
    const fs::path folder = dir / "shared";
    const fs::path held = folder / "pak1.pak";
    fs::create_directories(folder);
    cvc::testkit::WriteFileBytes(held, ReadFileBytes(pak));
    const std::string before = ReadFileBytes(held);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::string shown = cvc::testkit::AsUnprivilegedText([&] {
        auto opened = ReopenPak(held.string(), progress, nullptr);
        if (!opened) return std::string("not opened");
        const std::size_t x = Find(*opened, "maps/x.bsp");
        prompter.answers = {Answer::Yes};
        auto removed = RemoveEntries(*opened, {x}, prompter, &progress);
        auto renamed = RenameEntry(*opened, x, "y.bsp");
        if (removed || renamed) return std::string("written");
        return cvc::foundation::MessageText(EditFailureMessage("DEL950", held.string(), removed.error())) + "\n" +
               cvc::foundation::MessageText(EditFailureMessage("REN950", held.string(), renamed.error()));
    });
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(ReadFileBytes(held), before);
    const std::string why = "\r\n\r\n" + held.string() + "\r\n\r\n" + cvc::foundation::GetLanguageText("ERRWHY") + "\r\n";
    const std::string headlines[] = {"Rien n'a été supprimé de l'archive." + why, "\nL'entrée n'a pas été renommée." + why};
    for (const auto& headline : headlines) EXPECT_NE(shown.find(headline), std::string::npos) << shown;
    EXPECT_EQ(shown.rfind(headlines[0], 0), 0u) << shown;
    EXPECT_NE(shown.find(std::strerror(EACCES)), std::string::npos) << shown;
}

TEST_F(EntryEditing, DroppedFilesGoBelowTheFolder) {
    cvc::testkit::WriteFileBytes(dir / "A.txt", "aaa");
    cvc::testkit::WriteFileBytes(dir / "my b.txt", "bb");
    auto a = Open();
    progress.drawn.clear();
    std::vector<std::string> panels;
    // The archive is rewritten once for the whole drop, not once a file.
    int rewrites = 0;
    cvc::drivers::SetPakReplaceHook([&](const fs::path&) {
        ++rewrites;
        return cvc::foundation::Status::Ok();
    });
    auto report = AddDroppedFiles(a, "maps", {dir / "A.txt", dir / "my b.txt", dir / "missing.txt", dir.Path()},
                                  progress, [&](const std::string& nb) { panels.push_back(nb); });
    cvc::drivers::SetPakReplaceHook(nullptr);
    EXPECT_EQ(rewrites, 1);
    EXPECT_EQ(report.added, 2u);
    EXPECT_EQ(report.skipped.size(), 2u);
    EXPECT_EQ(progress.drawn, (std::vector<int>{0, 50, 100}));
    EXPECT_EQ(panels, (std::vector<std::string>{cvc::foundation::GetLanguageText("CRE910") + " maps/a.txt",
                                                cvc::foundation::GetLanguageText("CRE910") + " maps/my_b.txt"}));
    a = Open();
    EXPECT_EQ(Names(a), (std::vector<std::string>{"maps/a.txt", "maps/e1m1.bsp", "maps/my_b.txt", "maps/x.bsp",
                                                  "pak0.txt"}));

    // The same name again adds nothing; a non-PACK or locked archive takes no drop.
    const std::string before = ReadFileBytes(pak);
    EXPECT_EQ(AddDroppedFiles(a, "maps", {dir / "A.txt"}, progress).added, 0u);
    // A rewrite that fails adds none, and each file is named with the reason.
    cvc::drivers::SetPakReplaceHook([](const fs::path&) -> cvc::foundation::Status {
        return cvc::foundation::Error{"ERR001", "disk full"};
    });
    report = AddDroppedFiles(a, "", {dir / "A.txt", dir / "my b.txt"}, progress);
    cvc::drivers::SetPakReplaceHook(nullptr);
    EXPECT_EQ(report.added, 0u);
    EXPECT_EQ(report.skipped, (std::vector<std::string>{(dir / "A.txt").string() + ": disk full",
                                                        (dir / "my b.txt").string() + ": disk full"}));
    a.editable = false;
    EXPECT_EQ(AddDroppedFiles(a, "", {dir / "my b.txt"}, progress).added, 0u);
    EXPECT_EQ(ReadFileBytes(pak), before);
}

// The option DisableCreate switches the editing of an editable format on;
// a value that is no number counts as 0.
TEST_F(EntryEditing, EditingFollowsDisableCreate) {
    const std::string options = cvc::foundation::SettingsPath("\\Options");
    struct Case {
        const char* value;
        bool allowed;
    } cases[] = {{"1", false}, {"0", true}, {"NO", true}};
    for (const auto& c : cases) {
        cvc::foundation::WriteUserKey(options, "DisableCreate", c.value);
        EXPECT_EQ(EditingAllowed(Open()), c.allowed) << c.value;
    }
    OpenArchive other = Open();
    other.FormatTag = "WAD2";
    cvc::foundation::WriteUserKey(options, "DisableCreate", "0");
    EXPECT_FALSE(EditingAllowed(other));
}

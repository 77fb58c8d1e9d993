// The main window's languages: switching them, loading the stored one at start-up, and saying settings failures in the user's.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "browser/ui/main_window_support.h"
#include "compilers/language_compiler.h"
#include "foundation/builtin_texts.h"
#include "foundation/settings_store.h"
#include "foundation/options.h"
#include "foundation/prompter.h"
#include "foundation/texts.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

namespace cvc::browser {
namespace {

using namespace main_window_support;

TEST_F(MainWindowTest, SwitchingLanguageRetranslatesEverythingAtOnce) {
    MainWindow w;
    ASSERT_TRUE(w.StartUp());
    w.ApplyArchive(SampleArchive());
    w.ContentModel()->ColumnClick(EntryListModel::Size);

    // An English table: each text is its key's own English word.
    const std::vector<std::pair<std::string, std::string>> english = {
        {"MNU1", "&File"},          {"MNU1S1", "&Open..."},   {"MNU1S3", "&Quit"},     {"MNU3S1", "About  "},
        {"MNU2S6", "Preview"},      {"POP1S5", "Re&name"},    {"PREV90", "Hide"},      {"LSTCP1", "File"},
        {"LSTCP2", "Size (Bytes)"}, {"LSTCP4", "Type"},       {"TBAR1T", "Open a file"}, {"TBAR8T", "Stop"},
        {"STAT10", "item(s)"},      {"STAT20", "byte(s)"},    {"STAT30", "None"},
        {"POP1C0", "No conversion"}, {"POP1C1", "No conversion available..."},
        {"TBA906", "Replace the file"}, {"TBA907", "Change the palette"},
    };
    foundation::LanguageTables tables;
    for (const auto& [key, text] : english) {
        tables.LanguageIndex.push_back({key, static_cast<std::int64_t>(tables.LNGString.size()) + 1,
                                        static_cast<std::int64_t>(text.size())});
        tables.LNGString += text;
    }
    foundation::InstallLanguageTables(tables);
    w.RetranslateUi();

    EXPECT_EQ(w.Action("Menu_Fichier")->text(), "&File");
    EXPECT_EQ(w.Menu("Menu_Fichier")->title(), "&File");
    EXPECT_EQ(w.Action("Menu_Fichier_Ouvrir")->text(), "&Open...");
    EXPECT_EQ(w.Action("Menu_Aide_About")->text(), "About Corvid Cratemax...");
    EXPECT_EQ(w.Action("Menu_Options_Preview")->text(), "Preview");
    EXPECT_EQ(w.Action("Pop_Edit_Rename")->text(), "Re&name");
    EXPECT_EQ(w.Action("Pop_Preview_Hide")->text(), "Hide");
    for (const char* menu : {"Pop_Edit_Extract_", "Pop_EditM_Extract_"}) {
        EXPECT_EQ(w.Action(QLatin1String(menu) + "Sans")->text(), "No conversion") << menu;
        EXPECT_EQ(w.Action(QLatin1String(menu) + "NoConvert")->text(), "No conversion available...") << menu;
    }
    EXPECT_EQ(w.Action("Pop_Edit_Replace")->text(), "Replace the file");
    EXPECT_EQ(w.Action("Pop_Preview_Palette")->text(), "Change the palette");
    EXPECT_EQ(w.Action("Menu_Search")->text(), "--Undefined--");  // a key the file lacks
    EXPECT_EQ(w.Action("ouvrir")->toolTip(), "Open a file");
    EXPECT_EQ(w.Action("stop")->toolTip(), "Stop");
    const auto header = [&](int c) { return w.ContentModel()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(); };
    EXPECT_EQ(header(0), "File");
    EXPECT_EQ(header(1), "+Size (Bytes)");  // the sort mark stays
    EXPECT_EQ(header(3), "Type");
    EXPECT_EQ(w.Panel("nb"), "3 item(s)");
    EXPECT_EQ(w.Panel("taille"), "1320 byte(s)");

    w.CloseArchive();
    w.RetranslateUi();
    EXPECT_EQ(w.Panel("nb"), "0 item(s)");
    EXPECT_EQ(w.Panel("format"), "None");
    foundation::ClearLanguageTables();
    w.RetranslateUi();
    EXPECT_EQ(w.Action("Menu_Fichier")->text(), "&Fichier");
    EXPECT_EQ(header(1), "+Taille (Octets)");
}

TEST_F(MainWindowTest, AStoredLanguageWithoutAUsableKeyBaseAsksAndCancelEndsTheStart) {
    testkit::TempFolder shipped;
    setenv("CVC_DATA_DIR", shipped.Path().c_str(), 1);
    struct Case {
        const char* keyBase;  // contents of common.lkb, or nullptr for none
        const char* says;
    };
    const Case cases[] = {{nullptr, "Important file not found (DATA/common.lkb)."},
                          {"LKDB garbage", "have errors (DATA/common.lkb)."}};
    for (const Case& c : cases) {
        FreshSettings();
        std::filesystem::remove(shipped / "common.lkb");
        if (c.keyBase) std::ofstream(shipped / "common.lkb") << c.keyBase;
        WriteUserKey(SettingsPath("\\StartUp"), "Language", "english.lng");
        {
            MainWindow w;
            testkit::RecordingPrompter prompter;
            prompter.answers = {foundation::Answer::Cancel};
            w.OverridePrompter(&prompter);
            EXPECT_FALSE(w.StartUp());
            ASSERT_EQ(prompter.asked.size(), 1u);
            EXPECT_NE(prompter.asked[0].message.text.find(c.says), std::string::npos) << prompter.asked[0].message.text;
            EXPECT_EQ(ReadUserKey(SettingsPath("\\StartUp"), "Language", ""), "english.lng");
        }
        MainWindow w;
        testkit::RecordingPrompter prompter;
        w.OverridePrompter(&prompter);
        EXPECT_TRUE(w.StartUp());  // OK: back to the built-in texts
        EXPECT_EQ(ReadUserKey(SettingsPath("\\StartUp"), "Language", ""), "*");
        EXPECT_EQ(prompter.asked.size(), 1u);

        // The built-in texts need no key base: no box at all.
        MainWindow quiet;
        testkit::RecordingPrompter none;
        quiet.OverridePrompter(&none);
        EXPECT_TRUE(quiet.StartUp());
        EXPECT_TRUE(none.asked.empty());
    }
    unsetenv("CVC_DATA_DIR");
}

// The shipped key base and English file, when the build has made them.
std::filesystem::path BuiltData() {
    const char* bin = std::getenv("CVC_BINARY_DIR");
    return bin ? std::filesystem::path(bin) / "data" : std::filesystem::path();
}

TEST_F(MainWindowTest, StartUpLoadsTheStoredLanguageAndAsksAboutAFileMadeForAnotherProgram) {
    const std::filesystem::path built = BuiltData();
    if (built.empty() || !std::filesystem::exists(built / "english.lng") || !std::filesystem::exists(built / "common.lkb"))
        GTEST_SKIP() << "the shipped language data is not built";
    testkit::TempFolder shipped;
    std::filesystem::copy_file(built / "english.lng", shipped / "english.lng");
    std::filesystem::copy_file(built / "common.lkb", shipped / "common.lkb");
    // Same file, told it was made for another program ("CY").
    std::string bytes = testkit::ReadFileBytes(built / "english.lng");
    const auto id = bytes.find("CX");
    ASSERT_NE(id, std::string::npos);
    bytes[id + 1] = 'Y';
    testkit::WriteFileBytes(shipped / "other.lng", bytes);
    setenv("CVC_DATA_DIR", shipped.Path().c_str(), 1);

    WriteUserKey(SettingsPath("\\StartUp"), "Language", "english.lng");
    {
        MainWindow w;
        testkit::RecordingPrompter prompter;
        w.OverridePrompter(&prompter);
        ASSERT_TRUE(w.StartUp());
        EXPECT_TRUE(prompter.asked.empty());
        EXPECT_EQ(w.Action("Menu_Fichier")->text(), "&File");
        EXPECT_NE(w.Panel("nb"), "0 objet(s)");
    }

    struct Case {
        foundation::Answer answer;
        const char* then;
        bool english;
    };
    const Case cases[] = {{foundation::Answer::Yes, "switch back to french when going to options", true},
                          {foundation::Answer::No, "You can change the language", false}};
    for (const Case& c : cases) {
        foundation::ClearLanguageTables();
        WriteUserKey(SettingsPath("\\StartUp"), "Language", "other.lng");
        MainWindow w;
        testkit::RecordingPrompter prompter;
        prompter.answers = {c.answer};
        w.OverridePrompter(&prompter);
        ASSERT_TRUE(w.StartUp());
        ASSERT_EQ(prompter.asked.size(), 2u);
        EXPECT_EQ(prompter.asked[0].buttons, foundation::Buttons::YesNo);
        EXPECT_NE(prompter.asked[0].message.text.find("(other.lng) was not made for this version"), std::string::npos);
        EXPECT_EQ(prompter.asked[0].message.title, "Corvid Cratemax v4.22a - CVLF Error");
        EXPECT_NE(prompter.asked[1].message.text.find(c.then), std::string::npos);
        EXPECT_EQ(w.Action("Menu_Fichier")->text() == "&File", c.english);
    }
    foundation::ClearLanguageTables();
    unsetenv("CVC_DATA_DIR");
}

// A translation made before keys were added: the shipped English source as it
// stood then, with the first key list and 44 of the keys added since.
TEST_F(MainWindowTest, StartUpTakesALanguageFileMadeForAnEarlierKeyList) {
    const std::filesystem::path built = BuiltData();
    const char* source = std::getenv("CVC_SOURCE_DIR");
    if (built.empty() || !source || !std::filesystem::exists(built / "common.lkb"))
        GTEST_SKIP() << "the shipped language data is not built";
    testkit::TempFolder shipped;
    std::filesystem::copy_file(built / "common.lkb", shipped / "common.lkb");
    std::istringstream current(testkit::ReadFileBytes(std::filesystem::path(source) / "data" / "lang" / "english.ls"));
    std::string earlier, line, lastAdded;
    int added = 0;
    for (bool body = false; std::getline(current, line);) {
        const std::string key = line.substr(0, line.find('='));
        if (line.rfind("outfile=", 0) == 0) line = "outfile=" + (shipped / "earlier.lng").string();
        body = body || line == "{BODY}";
        if (body && key != line && !foundation::InFirstKeyList(key)) {
            if (added == 44) continue;
            ++added;
            lastAdded = key;
        }
        earlier += line + "\n";
    }
    testkit::WriteFileBytes(shipped / "earlier.ls", earlier);
    compilers::TranscriptSink sink;
    ASSERT_EQ(compilers::CompileLanguageSource(shipped / "earlier.ls", sink).outcome, compilers::CompileOutcome::Written)
        << sink.log;
    setenv("CVC_DATA_DIR", shipped.Path().c_str(), 1);

    WriteUserKey(SettingsPath("\\StartUp"), "Language", "earlier.lng");
    MainWindow w;
    testkit::RecordingPrompter prompter;
    w.OverridePrompter(&prompter);
    ASSERT_TRUE(w.StartUp());
    EXPECT_TRUE(prompter.asked.empty());
    EXPECT_EQ(foundation::LanguageCount(), foundation::FirstKeyListSize() + 44);
    EXPECT_EQ(w.Action("Menu_Fichier")->text(), "&File");
    EXPECT_NE(foundation::GetLanguageText(lastAdded), foundation::GetBuiltinText(lastAdded));
    EXPECT_EQ(foundation::GetLanguageText("SFT308"), foundation::GetBuiltinText("SFT308"));
    foundation::ClearLanguageTables();
    unsetenv("CVC_DATA_DIR");
}

// The start-up's language boxes are written in English, whatever language the
// program speaks then: their buttons say so too.
TEST_F(MainWindowTest, StartUpLanguageBoxesHaveEnglishButtons) {
    const std::filesystem::path built = BuiltData();
    if (built.empty() || !std::filesystem::exists(built / "english.lng") || !std::filesystem::exists(built / "common.lkb"))
        GTEST_SKIP() << "the shipped language data is not built";
    testkit::TempFolder shipped;
    std::string bytes = testkit::ReadFileBytes(built / "english.lng");
    bytes[bytes.find("CX") + 1] = 'Y';
    testkit::WriteFileBytes(shipped / "other.lng", bytes);
    setenv("CVC_DATA_DIR", shipped.Path().c_str(), 1);

    // Each box's buttons, then the most cautious of them is clicked.
    std::vector<std::string> seen;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        QStringList texts;
        for (QAbstractButton* b : box->buttons()) texts << b->text().remove(QLatin1Char('&'));
        texts.sort();
        seen.push_back(texts.join(QLatin1Char('|')).toStdString());
        QAbstractButton* careful = box->button(QMessageBox::No);
        if (!careful) careful = box->button(QMessageBox::Ok);
        careful->click();
    });
    answer.start(10);

    const struct {
        bool keyBase;
        std::vector<std::string> buttons;
    } cases[] = {
        {true, {"No|Yes", "OK"}},  // the file is not made for this version; then what follows
        {false, {"Cancel|OK"}},    // the key base is missing
    };
    for (const auto& c : cases) {
        FreshSettings();
        foundation::ClearLanguageTables();
        std::filesystem::remove(shipped / "common.lkb");
        if (c.keyBase) std::filesystem::copy_file(built / "common.lkb", shipped / "common.lkb");
        WriteUserKey(SettingsPath("\\StartUp"), "Language", "other.lng");
        seen.clear();
        MainWindow w;
        EXPECT_EQ(w.Action("Menu_Fichier")->text(), "&Fichier");
        w.StartUp();
        EXPECT_EQ(seen, c.buttons);
    }
    foundation::ClearLanguageTables();
    unsetenv("CVC_DATA_DIR");
}

// A prompter whose boxes run the event loop while they are up, as modal
// boxes do; it keeps each box's text as it was when the box came.
struct ModalPrompter : testkit::RecordingPrompter {
    std::vector<std::string> texts;
    foundation::Answer Ask(const foundation::Message& message, foundation::Buttons buttons) override {
        texts.push_back(foundation::MessageText(message));
        const foundation::Answer answer = RecordingPrompter::Ask(message, buttons);
        QApplication::processEvents();
        return answer;
    }
};

// A settings file that cannot be written is said in the language the user
// gets, also when it fails during the start-up before the stored language
// is loaded, while a box of the start-up runs the event loop: the box comes
// once the start-up is over.
TEST_F(MainWindowTest, SettingsFailuresAreSaidInTheUsersLanguage) {
    const std::filesystem::path built = BuiltData();
    const bool english = !built.empty() && std::filesystem::exists(built / "english.lng") &&
                         std::filesystem::exists(built / "common.lkb");
    testkit::TempFolder shipped;
    if (english) {
        std::filesystem::copy_file(built / "common.lkb", shipped / "common.lkb");
        // The English file, told it was made for another program: the start-up
        // asks whether to take it all the same before it loads it.
        std::string bytes = testkit::ReadFileBytes(built / "english.lng");
        bytes[bytes.find("CX") + 1] = 'Y';
        testkit::WriteFileBytes(shipped / "other.lng", bytes);
    }
    setenv("CVC_DATA_DIR", shipped.Path().c_str(), 1);
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    ShowSettingsFailuresInBoxes();

    const struct {
        const char* name;
        const char* language;
        const char* text;
    } cases[] = {
        {"french", "*", "Les paramètres ne peuvent pas être enregistrés"},
        {"english", "other.lng", "The settings cannot be saved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!english && c.language != std::string("*")) continue;
        // A settings folder of its own: each distinct failure is said once a run.
        setenv("XDG_CONFIG_HOME", (std::filesystem::path(config) / c.name).c_str(), 1);
        foundation::ClearLanguageTables();
        WriteUserKey(SettingsPath("\\StartUp"), "Language", c.language);
        foundation::settings::ShowSplash.Write("0");
        // The start-up writes the associations marked 1 before the language.
        WriteUserKey(Options(), "AssVerif", "1");
        WriteUserKey(SettingsPath("\\Association"), "PAK", "1");
        const auto classes = foundation::SettingsFolder() / "classes.hive";
        std::filesystem::create_directories(classes);  // cannot be read, so never written

        MainWindow w;
        ModalPrompter prompter;
        prompter.answers = {foundation::Answer::Yes};  // take the English file
        w.OverridePrompter(&prompter);
        ASSERT_TRUE(w.StartUp());
        QApplication::processEvents();
        std::vector<std::string> said;
        for (std::size_t i = 0; i < prompter.asked.size(); ++i)
            if (prompter.asked[i].message.key == "ERRSSV") said.push_back(prompter.texts[i]);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].rfind(c.text, 0), 0u) << said[0];
        EXPECT_NE(said[0].find(classes.string()), std::string::npos) << said[0];
    }
    foundation::SetSettingsFailureReporter({});
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    foundation::ClearLanguageTables();
    unsetenv("CVC_DATA_DIR");
}

}  // namespace
}  // namespace cvc::browser

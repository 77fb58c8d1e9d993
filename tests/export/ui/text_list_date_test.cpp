// The date in a text list's heading is written the way the list's language
// writes dates, whatever the system's locale.
#include <cstdlib>
#include <filesystem>

#include <QDate>
#include <QLocale>
#include <gtest/gtest.h>

#include "browser/ui/main_window.h"
#include "export/ui/list_windows.h"
#include "foundation/language_file.h"
#include "foundation/options.h"
#include "foundation/texts.h"
#include "foundation/ui/qt_translations.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

namespace cvc::exporting {
namespace {

namespace settings = foundation::settings;

// The second line of the heading: "<By> Corvid Cratemax v… <on> <date> <at> <time>".
std::string HeadingDateLine(browser::MainWindow& w, testkit::RecordingPrompter& prompter, const std::filesystem::path& out) {
    settings::LT_Raw.Write("0");
    settings::LT_Head.Write("1");
    ListeTXT window(w);
    prompter.files.push_back(out);
    window.Export();
    const std::string list = testkit::ReadFileBytes(out);
    const std::size_t first = list.find("\r\n");
    return first == std::string::npos ? list : list.substr(first + 2, list.find("\r\n", first + 2) - first - 2);
}

TEST(TextListDate, FollowsTheLanguageOfTheTexts) {
    const char* bin = std::getenv("CVC_BINARY_DIR");
    const std::filesystem::path english = bin ? std::filesystem::path(bin) / "data" / "english.lng" : "";
    if (english.empty() || !std::filesystem::exists(english)) GTEST_SKIP() << "the English file is not built";
    browser::MainWindow w;
    testkit::RecordingPrompter prompter;
    w.OverridePrompter(&prompter);
    testkit::TempFolder dir;
    browser::OpenArchive a;
    a.ArchivePath = (dir / "pak0.pak").string();
    a.FormatTag = "PACK";
    a.separator = '/';
    a.entries = {{"maps/e1m1.bsp", 1234, 12}};
    w.ApplyArchive(std::move(a));

    const QDate today = QDate::currentDate();
    const struct {
        QLocale::Language language;
        const char* stored;  // the language setting; empty: the built-in French
        const char* on;      // the word before the date
    } cases[] = {{QLocale::French, "", " le "}, {QLocale::English, "english.lng", " on "}};
    for (const auto& c : cases) {
        foundation::UnloadLanguage();
        if (*c.stored) {
            ASSERT_EQ(foundation::LoadLanguageFile(english), 0);
        }
        settings::Language.Write(c.stored);
        // The system's own formats when it speaks the language, else the language's.
        const QLocale wanted = QLocale::system().language() == c.language ? QLocale::system() : QLocale(c.language);
        const std::string line = HeadingDateLine(w, prompter, dir / (std::string(c.stored) + "list.txt"));
        const std::string date = wanted.toString(today, QLocale::ShortFormat).toStdString();
        EXPECT_NE(line.find(c.on + date + " "), std::string::npos) << line << " / " << date;
        // No month of another language, as "15 Dec 2026" in a French list.
        if (c.language == QLocale::English) continue;
        for (int month = 1; month <= 12; ++month) {
            const std::string english = QLocale(QLocale::English).monthName(month, QLocale::ShortFormat).toStdString();
            EXPECT_EQ(line.find(english), std::string::npos) << line;
        }
    }
    foundation::UnloadLanguage();
    settings::Language.Write("");
    foundation::ApplyQtTranslations();
}

}  // namespace
}  // namespace cvc::exporting

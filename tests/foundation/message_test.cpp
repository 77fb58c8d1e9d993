/*
 * Checks the wording that MessageText builds from a key, a detail, a path and a reason, and that
 * MessageItems builds from a list. Each message is rendered twice: first in the built-in French,
 * which answers while no language is loaded, then in English under an EnglishLanguage object. Our
 * own phrases follow the language, while paths and system errors stay as written.
 */
#include <gtest/gtest.h>

#include "foundation/prompter.h"
#include "foundation/texts.h"
#include "testkit/language_check.h"

namespace cvc::foundation {
namespace {

// What the boxes show: a detail never glued to the sentence before it, and our
// own wording of a failure in the user's language, the system's reason kept.
TEST(MessageText, DetailsStartALineAndOurWordsAreTranslated) {
    struct Case {
        const char* label;
        Message message;
        std::string french;
        std::string english;
    };
    auto message = [](std::string key, std::string detail, std::string reason = {}, std::string path = {}) {
        Message m;
        m.key = std::move(key);
        m.detail = std::move(detail);
        m.reason = std::move(reason);
        m.path = std::move(path);
        return m;
    };
    // The break before a detail depends on both sides: one is added after a plain sentence, none
    // when the detail brings its own, and none after ERR901, whose text leads into it. Path and
    // reason become paragraphs of their own. Our phrases are translated at the start of a text or
    // right after ": ", nested ones too, so "/cannot write /x" stays a name.
    const std::vector<Case> cases{
        {"reason as detail", message("ERR001", "cannot create a file in /out: Permission denied"),
         "Une erreur est survenue lors de l'execution.\r\nimpossible de créer un fichier dans /out: Permission denied",
         "An unexpected error occurred.\r\ncannot create a file in /out: Permission denied"},
        {"detail with its own break", message("ERR001", "\r\n\r\nLTX:Cmd-: cannot write /o.txt: Disk full"),
         "Une erreur est survenue lors de l'execution.\r\n\r\nLTX:Cmd-: impossible d'écrire /o.txt: Disk full",
         "An unexpected error occurred.\r\n\r\nLTX:Cmd-: cannot write /o.txt: Disk full"},
        {"a text that introduces its detail", message("ERR901", "ART-10001"),
         GetBuiltinText("ERR901") + "ART-10001",
         "This version of Corvid Cratemax 4 cannot read this Duke Nukem 3D ART file.\r\n"
         "Please contact the author and pass on the following:ART-10001"},
        {"reason, nested", message("ERR001", "", "cannot read the template /t: cannot read /t/x: No such file", "/p"),
         "Une erreur est survenue lors de l'execution.\r\n\r\n/p\r\n\r\nRaison donnée par le système ou la bibliothèque :\r\n"
         "impossible de lire le modèle /t: impossible de lire /t/x: No such file",
         "An unexpected error occurred.\r\n\r\n/p\r\n\r\nReason given by the system or library:\r\n"
         "cannot read the template /t: cannot read /t/x: No such file"},
        {"what stands in an extraction's way", message("ERR001", "", "/out/a: a folder of that name is in the way"),
         "Une erreur est survenue lors de l'execution.\r\n\r\nRaison donnée par le système ou la bibliothèque :\r\n"
         "/out/a: un répertoire de ce nom est en travers du chemin",
         "An unexpected error occurred.\r\n\r\nReason given by the system or library:\r\n"
         "/out/a: a folder of that name is in the way"},
        {"a name that only looks like our words", message("ERR001", "", "/cannot write /x: Is a directory"),
         "Une erreur est survenue lors de l'execution.\r\n\r\nRaison donnée par le système ou la bibliothèque :\r\n"
         "/cannot write /x: Is a directory",
         "An unexpected error occurred.\r\n\r\nReason given by the system or library:\r\n/cannot write /x: Is a directory"},
    };
    // The last case holds our English words in a name, on purpose.
    for (const auto& c : cases) {
        EXPECT_EQ(MessageText(c.message), c.french) << c.label;
        // This compares addresses and so skips whichever case stands last; a new case has to go
        // before it.
        if (&c != &cases.back()) {
            EXPECT_EQ(testkit::ForeignTexts(MessageText(c.message)), std::vector<std::string>{}) << c.label;
        }
    }
    // This must come after the French loop. The next test expects French again, so the English may
    // not outlast this one.
    testkit::EnglishLanguage english;
    ASSERT_TRUE(english.loaded());
    for (const auto& c : cases) {
        EXPECT_EQ(MessageText(c.message), c.english) << c.label;
        EXPECT_EQ(testkit::ForeignTexts(MessageText(c.message)), std::vector<std::string>{}) << c.label;
    }
}

// A list of entries with their reasons reads the same way.
TEST(MessageText, ListItemsCarryOurWordsInTheUsersLanguage) {
    Message m;
    m.items = {"maps/e1m1.bsp: cannot write /out/maps/e1m1.bsp: No space left on device", "a.txt: written"};
    // Items are joined by a line break, with none after the last. The phrase after the entry's
    // name is translated, while "a.txt: written" stays as it is.
    EXPECT_EQ(MessageItems(m), "maps/e1m1.bsp: impossible d'écrire /out/maps/e1m1.bsp: No space left on device\r\na.txt: written");
}

}  // namespace
}  // namespace cvc::foundation

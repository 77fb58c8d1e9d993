#pragma once
// Checks that a text the program shows is in one language: in English mode
// it holds no text of the built-in French table, in French mode no text of
// the shipped English file (texts the two languages share are not counted).
#include <string>
#include <vector>

namespace cvc::testkit {

// Loads the English language file the build made, for the life of the object,
// and goes back to the built-in French texts afterwards.
class EnglishLanguage {
public:
    EnglishLanguage();
    ~EnglishLanguage();
    EnglishLanguage(const EnglishLanguage&) = delete;
    EnglishLanguage& operator=(const EnglishLanguage&) = delete;
    bool loaded() const { return loaded_; }

private:
    bool loaded_ = false;
};

// The texts of the other language found in `shown` (empty when there are
// none), judged by the language loaded now.
std::vector<std::string> ForeignTexts(const std::string& shown);

}  // namespace cvc::testkit

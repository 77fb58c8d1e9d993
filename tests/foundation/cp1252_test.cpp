#include <gtest/gtest.h>

#include "foundation/code_page.h"

namespace cvc::foundation {
namespace {

// Every byte of the code page goes to UTF-8 and back to itself, so a name
// read from an archive and written again keeps its bytes.
TEST(Cp1252, EveryByteComesBackAsItWas) {
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string text = Cp1252ToUtf8(byte);
        EXPECT_EQ(Utf8ToCp1252(text), byte) << b;
        EXPECT_TRUE(Cp1252Missing(text).empty()) << b;
    }
}

// What the code page cannot store is named once each, in order; bytes that
// are no UTF-8 are no characters.
TEST(Cp1252, MissingCharactersAreNamed) {
    const struct {
        const char* text;
        std::u32string missing;
    } cases[] = {
        {"café Ärger €.txt", U""},
        {"жук.txt", U"жук"},
        {"Жужжа ж", U"Жужа"},
        {"e\xCC\x81", U"\u0301"},
        {"\xE9t\xE9", U""},
        {"日本😀", U"日本😀"},
    };
    for (const auto& c : cases) EXPECT_EQ(Cp1252Missing(c.text), c.missing) << c.text;
    EXPECT_EQ(HostNameToCp1252("жук.txt").bytes, "???.txt");
    EXPECT_EQ(HostNameToCp1252("\xE9t\xE9.txt").bytes, "\xE9t\xE9.txt");
    EXPECT_EQ(HostNameToCp1252("Été.txt").bytes, "\xC9t\xE9.txt");
}

}  // namespace
}  // namespace cvc::foundation

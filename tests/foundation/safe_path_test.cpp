/*
 * Checks that entry names, however hostile, become paths strictly below a target folder, and that
 * IsInside, on which the first test relies, compares whole path components.
 */
#include <gtest/gtest.h>

#include "foundation/safe_path.h"

using namespace cvc::foundation;

TEST(SafeEntryPath, HostileNamesStayInside) {
    const std::filesystem::path root = "/target/folder";
    struct Case {
        std::string name;
        std::string expected;  // relative result; empty: generated name
    } cases[] = {
        {"maps/e1m1.bsp", "maps/e1m1.bsp"},
        {"maps\\sub\\x.bsp", "maps/sub/x.bsp"},
        {"../../x", "x"},
        {"/etc/x", "etc/x"},
        {"a/../../b", "a/b"},
        {"C:\\x", "x"},
        {"C:x", "x"},
        {"maps/..", "maps"},
        {"..", ""},
        {"./.", ""},
        // Control characters, also the C1 ones that undefined bytes map to, become "_".
        {std::string("bad\x01\x1f" "name", 9), "bad__name"},
        {"del\x7f\x81\x8d.txt", "del___.txt"},
        {"caf\xe9.txt", "caf\xc3\xa9.txt"},
    };
    for (const auto& c : cases) {
        auto p = SafeEntryPath(root, c.name);
        EXPECT_TRUE(IsInside(root, p)) << c.name << " -> " << p;
        // A name with nothing usable left, such as "..", gets a generated one.
        if (!c.expected.empty()) EXPECT_EQ(p, root / c.expected) << c.name;
        else EXPECT_EQ(p.filename().string().rfind("entry-", 0), 0u) << p;
    }
    // With false as third argument the folders are dropped and the last component stays.
    EXPECT_EQ(SafeEntryPath(root, "maps/sub/x.bsp", false), root / "x.bsp");
    EXPECT_EQ(SafeEntryPath(root, "..", true, false, "fallback.raw"), root / "fallback.raw");
    EXPECT_EQ(SafeEntryPath(root, "\xc3\xa9t\xc3\xa9", true, true), root / "\xc3\xa9t\xc3\xa9");
    // Read as UTF-8, the bytes C2 85 are one control character and give a single "_".
    EXPECT_EQ(SafeEntryPath(root, "a\xc2\x85" "b\t.txt", true, true), root / "a_b_.txt");
}

TEST(SafeEntryPath, IsInside) {
    EXPECT_TRUE(IsInside("/a/b", "/a/b/c"));
    EXPECT_FALSE(IsInside("/a/b", "/a/b"));
    // A sibling sharing the text prefix "/a/b" is outside.
    EXPECT_FALSE(IsInside("/a/b", "/a/bc"));
    // The ".." counts: this path is /a/c.
    EXPECT_FALSE(IsInside("/a/b", "/a/b/../c"));
}

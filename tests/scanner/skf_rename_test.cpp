#include <gtest/gtest.h>

#include "foundation/prompter.h"
#include "scanner/skf_rename.h"
#include "testkit/byte_writer.h"
#include "testkit/skf_builder.h"

namespace cvc::scantest {
namespace {

using testkit::BuildSkf;
using testkit::SkfSpec;

struct StoredEntry {
    std::string name;
    int type;
};

StoredEntry EntryAt(const std::string& skf, std::size_t i) {
    const std::size_t at = 114 + 41 * i;
    std::string name = skf.substr(at, 32);
    name.erase(name.find_last_not_of(' ') + 1);
    return {name, static_cast<std::uint8_t>(skf[at + 32])};
}

TEST(SkfRename, NewNamesAndTypes) {
    struct Case {
        const char* stored;
        std::uint8_t type;
        const char* listed;
        const char* typed;
        StoredEntry after;
    };
    const std::vector<Case> cases{
        {"Game_dat_0001", 1, "Game_dat_0001.bmp", "title.bmp", {"title", 1}},
        {"Game_dat_0001", 1, "Game_dat_0001.bmp", "title.png", {"title", 3}},
        {"Game_dat_0002", 102, "Game_dat_0002.wav", "notes.txt", {"notes.txt", 199}},
        {"notes.txt", 199, "notes.txt", "speech.wav", {"speech", 102}},
        {"Game_dat_0003", 7, "Game_dat_0003.jpg", "cover.JPG", {"cover", 7}},
        {"Game_dat_0003", 7, "Game_dat_0003.jpg", "intro", {"intro", 199}},
        {"Game_dat_0004", 203, "Game_dat_0004.flc", "a-name-of-far-more-than-32-chars.txt",
         {"a-name-of-far-more-than-32-chars", 199}},
        // The listed extension gives another type than the stored one: nothing matches.
        {"Game_dat_0001", 1, "Game_dat_0001.gif", "title.bmp", {"Game_dat_0001", 1}},
    };
    testkit::TempFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        SkfSpec spec = testkit::Skf(1, "Game.dat", 100);
        spec.entries = {{c.stored, c.type, 11, 20}, {c.stored, c.type, 31, 20}, {c.stored, c.type, 11, 20}};
        const std::string before = BuildSkf(spec);
        testkit::WriteFileBytes(dir / "g.skf", before);
        EXPECT_FALSE(scanner::RenameSKFEntry(dir / "g.skf", c.typed, c.listed, 20, 10));
        const std::string after = testkit::ReadFileBytes(dir / "g.skf");
        ASSERT_EQ(after.size(), before.size());
        // Every entry at that place with that size, and only those.
        for (std::size_t i : {0u, 2u}) {
            EXPECT_EQ(EntryAt(after, i).name, c.after.name);
            EXPECT_EQ(EntryAt(after, i).type, c.after.type);
        }
        EXPECT_EQ(after.substr(114 + 41, 41), before.substr(114 + 41, 41));
        EXPECT_EQ(after.substr(0, 114), before.substr(0, 114));
    }
}

// A name of nothing or of blanks (ASCII white space) alone would leave the
// entry without a name: refused as the PAK rename refuses it, the file as it
// was. A blank with something else, or a blank outside ASCII, is a name.
TEST(SkfRename, BlankNamesAreRefused) {
    testkit::TempFolder dir;
    SkfSpec spec = testkit::Skf(1, "Game.dat", 100);
    spec.entries = {{"Game_dat_0001", 1, 11, 20}};
    const std::string before = BuildSkf(spec);
    struct Case {
        std::string typed;
        const char* stored;  // nullptr: refused
    } cases[] = {
        {"", nullptr},         {" ", nullptr},          {"   ", nullptr},
        {"\t", nullptr},       {" \t\r\n\v\f", nullptr}, {" x ", " x"},
        {"_", "_"},            {"\xA0", "\xA0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.typed + "]");
        testkit::WriteFileBytes(dir / "g.skf", before);
        auto message = scanner::RenameSKFEntry(dir / "g.skf", c.typed, "Game_dat_0001.bmp", 20, 10);
        const std::string after = testkit::ReadFileBytes(dir / "g.skf");
        if (c.stored) {
            EXPECT_FALSE(message);
            EXPECT_EQ(EntryAt(after, 0).name, c.stored);
            continue;
        }
        ASSERT_TRUE(message);
        EXPECT_EQ(after, before);
        EXPECT_EQ(foundation::MessageText(*message),
                  "L'entrée n'a pas été renommée.\r\nLe nouveau nom est vide.\r\n\r\n" + (dir / "g.skf").string());
    }
}

TEST(SkfRename, FilesThatAreNotVersionOne) {
    testkit::TempFolder dir;
    SkfSpec v0 = testkit::Skf(0, "Game.dat", 100);
    v0.entries = {{"", 1, 11, 20}};
    SkfSpec v2 = testkit::Skf(2, "Game.dat", 100);
    SkfSpec lying = testkit::Skf(1, "Game.dat", 100);
    lying.count = 0x7FFFFFFF;
    lying.entries = {{"Game_dat_0001", 1, 11, 20}};
    struct Case {
        const char* what;
        std::optional<std::string> bytes;  // none: no file
        std::string key;                   // "": no message
        bool renamed;
    };
    const std::vector<Case> cases{
        {"missing", std::nullopt, "ERR201", false},
        {"version 0", BuildSkf(v0), "", false},
        {"version 2", BuildSkf(v2), "ERR306", false},
        {"no SKF file", std::string(200, 'x'), "ERR306", false},
        {"count past the end", BuildSkf(lying), "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir / "g.skf");
        if (c.bytes) testkit::WriteFileBytes(dir / "g.skf", *c.bytes);
        auto message = scanner::RenameSKFEntry(dir / "g.skf", "title.bmp", "Game_dat_0001.bmp", 20, 10);
        EXPECT_EQ(message ? message->key : "", c.key);
        if (message) {
            EXPECT_EQ(message->path, (dir / "g.skf").string());
        }
        if (c.bytes) {
            EXPECT_EQ(testkit::ReadFileBytes(dir / "g.skf") != *c.bytes, c.renamed);
        }
    }
}

}  // namespace
}  // namespace cvc::scantest

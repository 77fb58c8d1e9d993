/*
 * Builds small REZ archives in memory, saves each in a temporary folder and opens it through the
 * OpenREZ driver, then checks the entries or the refusal that comes back. A tree of RezItem values
 * goes through BuildRez to become bytes, and OpenRez writes and opens them. Faults in single items
 * are set on the RezItem before building, while faults in the header are patched into the bytes of
 * a good archive. Between them the tests cover joined paths, skipped items, repeated and very deep
 * folders, and refusals.
 */
#include <gtest/gtest.h>
#include <set>

#include "drivers/driver.h"
#include "open_descriptors.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"
#include "testkit/rez_builder.h"

using namespace cvc::drivers;
using cvc::foundation::Icon;
using cvc::testkit::RezFile;
using cvc::testkit::RezFolder;
using cvc::testkit::RezItem;
using cvc::testkit::TempFolder;

namespace {

// The bytes go to t.rez each time, so a second call in the same folder replaces the first file.
// When the caller passes no progress recorder, a local one stands in, which lives until the open
// has returned.
OpenOutcome OpenRez(const TempFolder& dir, const std::string& bytes, cvc::testkit::RecordingProgress* progress = nullptr) {
    cvc::testkit::WriteFileBytes(dir / "t.rez", bytes);
    cvc::testkit::RecordingProgress own;
    return FindDriver("OpenREZ")(OpenRequest{dir / "t.rez", progress ? progress : &own, nullptr});
}

std::vector<std::string> Names(const OpenArchive& a) {
    std::vector<std::string> names;
    for (const auto& e : a.entries) names.push_back(e.Name);
    return names;
}

}  // namespace

TEST(Rez, ThreeLevelTreeWithReversedTypes) {
    TempFolder dir;
    // After a folder ends, the items that follow in its parent keep the parent's prefix.
    const std::vector<RezItem> root = {
        RezFile("readme", "txt", "R"),
        RezFolder("art", {RezFile("sky", "jpg", "SKY"),
                          RezFolder("tex", {RezFolder("deep", {RezFile("rock.old", "dtx", "ROCK")}),
                                            RezFile("wall", "pcx", "WA")}),
                          RezFile("after", "wav", "AF")}),
        RezFile("tail", "abc", "TL"),
    };
    cvc::testkit::RecordingProgress progress;
    auto out = OpenRez(dir, cvc::testkit::BuildRez(root), &progress);
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "REZ");
    EXPECT_EQ(a.rootIconKey, "lith");
    EXPECT_EQ(a.rootText, "t.rez");
    EXPECT_EQ(a.driverInfo.ModuleName, "ZCR_MonoLith");
    EXPECT_EQ(a.driverInfo.Games, "Blood, Blood 2, Shogo, etc..");
    // Entries are expected in sorted order, not in the order given: art\after.wav comes before
    // art\sky.jpg although it was added last to its folder. The indexes used below follow this
    // sorted list.
    EXPECT_EQ(Names(a), (std::vector<std::string>{"art\\after.wav", "art\\sky.jpg", "art\\tex\\deep\\rock.old.dtx",
                                                  "art\\tex\\wall.pcx", "readme.txt", "tail.abc"}));
    // Data follows the 135-byte header in the order the items were given.
    EXPECT_EQ(a.entries[4].Offset, 135);
    EXPECT_EQ(a.entries[4].Size, 1);
    // Entry 1 is art\sky.jpg, the second file given. It starts after the single byte of readme, at
    // 135 + 1 = 136, and its three bytes put rock.old.dtx, entry 2, at 139.
    EXPECT_EQ(a.entries[1].Offset, 136);
    EXPECT_EQ(a.entries[1].Size, 3);
    EXPECT_EQ(a.entries[2].Offset, 139);
    EXPECT_EQ(a.entries[2].Size, 4);
    std::vector<std::string> keys;
    for (const auto& key : FolderKeys(a)) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"art", "art\\tex", "art\\tex\\deep"}));
    ASSERT_FALSE(progress.drawn.empty());
    EXPECT_EQ(progress.drawn.back(), 100);
}

TEST(Rez, ImplausibleItemsAreSkippedAndTheWalkGoesOn) {
    TempFolder dir;
    // Takes the item by value, lets the change edit that copy and hands it back, so that a faulty
    // item can be written in place inside the list.
    auto with = [](RezItem i, auto change) {
        change(i);
        return i;
    };
    // A size below the file's length that still reaches past its end: the
    // archive is built once to learn its length.
    std::int32_t pastEnd = 1;
    auto build = [&] {
    const std::vector<RezItem> root = {
        RezFolder("f", {RezFile("", "txt", "a"), RezFile("notype", "", "b"),
                        with(RezFile("zero", "txt", "c"), [](RezItem& i) { i.position = 0; }),
                        with(RezFile("empty", "txt", "d"), [](RezItem& i) { i.size = 0; }),
                        with(RezFile("huge", "txt", "e"), [](RezItem& i) { i.size = 1 << 30; }),
                        with(RezFile("pastend", "txt", "f"), [&](RezItem& i) { i.size = pastEnd; }),
                        with(RezFile("odd", "txt", "g"), [](RezItem& i) { i.kind = 7; }),
                        RezFile("kept", "txt", "h")}),
        with(RezFile("beyondroot", "txt", "i"), [](RezItem& i) { i.position = 1 << 20; }),
        RezFile("last", "txt", "j"),
    };
    return cvc::testkit::BuildRez(root);
    };
    // For an archive of n bytes the size becomes n - 1. That is below the length, so a check of
    // the size alone would let it pass, but the data lies behind the 135-byte header and so
    // position plus size runs past the end. The lambda holds pastEnd by reference, so the next
    // build picks up the new value.
    pastEnd = static_cast<std::int32_t>(build().size()) - 1;
    auto out = OpenRez(dir, build());
    ASSERT_TRUE(out.ok());
    // Each surviving file stands after a faulty item in its directory, so both names appear only
    // if the walk steps over a bad item and reads on.
    EXPECT_EQ(Names(out.archive()), (std::vector<std::string>{"f\\kept.txt", "last.txt"}));
}

TEST(Rez, FoldersMetTwiceAndDeepNestingEndBounded) {
    TempFolder dir;
    // A folder pointing back at its own directory, and another naming a
    // directory met before: each directory is listed once.
    RezItem loop = RezFolder("loop", {});
    loop.intoOwnDirectory = true;
    RezItem dot = RezFolder(".", {RezFile("top", "txt", "t")});
    auto out = OpenRez(dir, cvc::testkit::BuildRez({RezFolder("a", {RezFile("x", "bin", "x"), loop}), dot}));
    ASSERT_TRUE(out.ok());
    // A folder named "." adds nothing: its items belong to the root.
    EXPECT_EQ(Names(out.archive()), (std::vector<std::string>{"a\\x.bin", "top.txt"}));

    RezItem deepest = RezFile("f", "txt", "z");
    std::vector<RezItem> chain = {deepest};
    // Wraps the tree from the inside out: each round puts the chain so far into a folder d and
    // sets a file f.txt beside it. After 2,000 rounds the root holds one folder and one file, and
    // the first file made lies 2,000 folders down.
    for (int level = 0; level < 2000; ++level) {
        std::vector<RezItem> outer;
        outer.push_back(RezFolder("d", std::move(chain)));
        outer.push_back(RezFile("f", "txt", "y"));
        chain = std::move(outer);
    }
    auto deep = OpenRez(dir, cvc::testkit::BuildRez(chain));
    ASSERT_TRUE(deep.ok());
    // The root's file and those of the first 1,000 levels; deeper folders are not entered.
    EXPECT_EQ(deep.archive().entries.size(), 1001u);
    // Each keeps its whole path, up to a thousand folders deep.
    std::set<std::string> names;
    for (const auto& e : deep.archive().entries) names.insert(e.Name);
    std::string path;
    for (int level = 0; level <= 1000; ++level, path += "d\\") EXPECT_TRUE(names.count(path + "f.txt")) << level;
}

TEST(Rez, Refusals) {
    TempFolder dir;
    const std::string good = cvc::testkit::BuildRez({RezFile("a", "txt", "abc")});
    std::string changed = good;
    changed[60] = '!';  // inside the eleven blanks of the signature line
    std::string year = good;
    year[36] = '6';  // passes the signature test of the fallback dispatch, not the driver's
    std::string rootPast = good;
    // The four bytes at 131 hold the root directory's offset, low byte first, so these read as
    // 0x7F000000. The length 4 has to be given because the text starts with a NUL, which would
    // otherwise end it at once.
    rootPast.replace(131, 4, std::string("\0\0\0\x7F", 4));
    std::string rootInHeader = good;
    // These bytes read as 16, which lies inside the 135-byte header.
    rootInHeader.replace(131, 4, std::string("\x10\0\0\0", 4));
    struct Case {
        const char* what;
        std::string bytes;
        Icon icon;
        // Tells whether the refusal still counts the file as this format: true once the signature
        // holds, even if the rest is damaged.
        bool recognised;
    };
    const std::vector<Case> cases = {
        {"a blank of the signature changed", changed, Icon::Information, false},
        {"another year", year, Icon::Information, false},
        {"empty file", "", Icon::Information, false},
        {"signature alone", good.substr(0, 64), Icon::Information, true},
        {"root offset past the end", rootPast, Icon::Information, true},
        {"root offset inside the header", rootInHeader, Icon::Information, true},
    };
    for (const auto& c : cases) {
        // Counted before the open, so that the check at the end of the round shows a refused file
        // was closed again.
        const std::size_t held = OpenDescriptorCount();
        auto out = OpenRez(dir, c.bytes);
        ASSERT_FALSE(out.ok()) << c.what;
        EXPECT_EQ(out.refusal().message.key, "ERR330") << c.what;
        EXPECT_EQ(out.refusal().message.icon, c.icon) << c.what;
        EXPECT_EQ(out.refusal().recognised, c.recognised) << c.what;
        EXPECT_EQ(OpenDescriptorCount(), held) << c.what;
    }
}

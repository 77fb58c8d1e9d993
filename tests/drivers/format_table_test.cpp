#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "drivers/driver.h"
#include "drivers/format_table.h"
#include "foundation/rounding.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

using namespace cvc::drivers;

namespace {

std::set<std::string> Procedures(const FormatRow& row) {
    std::set<std::string> out{std::string(row.procedure)};
    if (!row.otherProcedure.empty()) out.insert(std::string(row.otherProcedure));
    return out;
}

bool HasRowFor(std::string_view procedure) {
    for (const auto& row : FormatTable())
        if (row.procedure == procedure || row.otherProcedure == procedure) return true;
    return false;
}

}  // namespace

// Every row's procedure is registered, and every registered procedure has
// a row.
TEST(FormatTable, RowsAreTheRegisteredDrivers) {
    std::set<std::string> tags;
    std::set<std::string> built;
    for (const auto& row : FormatTable()) {
        EXPECT_TRUE(tags.insert(std::string(row.tag)).second) << "tag twice: " << row.tag;
        for (const auto& proc : Procedures(row)) {
            EXPECT_NE(FindDriver(proc), nullptr) << proc;
            built.insert(proc);
        }
        EXPECT_EQ(&FormatOf(row.tag), &row);
    }
    for (const auto& name : RegisteredDrivers()) {
        if (name == "OpenTOY") continue;  // the kit's own test driver
        EXPECT_TRUE(built.count(name)) << name << " has no row";
    }
    EXPECT_EQ(FormatOf("no such tag").tag, "");
    EXPECT_FALSE(FormatOf("no such tag").editable);
}

// Every procedure the dispatch names has a row, and every row is reached.
TEST(FormatTable, DispatchListsAndRowsAgree) {
    std::set<std::string> named;
    for (const auto& row : ExtensionTable())
        if (!row.procedure.empty() && !row.procedure.ends_with("Hub")) named.insert(std::string(row.procedure));
    for (const auto& row : HubTable()) named.insert(std::string(row.procedure));
    for (const auto& row : FallbackTable()) named.insert(std::string(row.procedure));
    for (const auto& proc : named) EXPECT_TRUE(HasRowFor(proc)) << proc;
    for (const auto& row : FormatTable()) {
        if (row.procedure == "OpenCFFL") continue;  // the FFL reader hands common.ffl on to it
        EXPECT_FALSE(row.extensions.empty()) << row.tag;
    }
    EXPECT_EQ(FormatOf("ZIP").extensions, (std::vector<std::string_view>{"CRF", "GRO", "MGZ", "PAC", "PK3", "RVI", "RVR",
                                                                       "RVM", "VL2", "ZIP"}));
    EXPECT_EQ(FormatOf("WWPAK").extensions, (std::vector<std::string_view>{"PAK", "TLK"}));
    EXPECT_EQ(FormatOf("RL/GJD").extensions, (std::vector<std::string_view>{"GJD", "RL"}));
}

// The product's lists in one place: the tags whose folders offer their own
// extraction menu, the extensions start-up re-associates, and the
// compatible-files entries of the open dialog.
TEST(FormatTable, ProductLists) {
    std::set<std::string> folderMenu;
    for (const auto& row : FormatTable())
        if (row.folderMenu) folderMenu.insert(std::string(row.tag));
    EXPECT_EQ(folderMenu, (std::set<std::string>{"DTA/CNT", "DWFB", "EIRES", "FAR!", "GOB 2.0", "IWAD", "MTF", "PACK",
                                                 "PBO", "POD", "PVOL", "PWAD", "RFFL", "RFH/RFD", "VPVP", "ZIP"}));

    std::string associated;
    for (auto ext : AssociatedExtensions()) associated += std::string(ext) + " ";
    EXPECT_EQ(associated,
              "ART CRF DRS DTA FFL GRP HAL HOG SKF MN3 MTF PAK PK3 POD SND SNI SDT VP WAD ZIP GOB PFF RVI RVM RVR VOL "
              "FAR BIF ZFS BOX NOB RL TLK DAT BKF DIR GJD REZ RES MGZ DNI GZP GRO SAD PKR XCR VL2 PAC RFH BAG AWF ");

    std::string offered;
    for (const auto& row : ExtensionTable()) offered += std::string(row.extension) + " ";
    EXPECT_EQ(offered,
              "ART AWF BAG BKF BIF BOX CRF DAT DIR DNI DRS DTA FAR FFL GJD GOB GRO GRP GZP HAL HOG SKF MGZ MN3 MTF NOB "
              "PAC PAK PBO PFF PK3 PKR POD RES REZ RFH RL RVI RVR RVM SAD SDT SND SNI SYN TLK VL2 VOL VP WAD XCR ZFS "
              "ZIP ");
    EXPECT_EQ(GameFilters().size(), 91u);
}

TEST(FormatTable, RefusalsComeFromTheRow) {
    const FormatRow& pak = FormatOf("PACK");
    Refusal notThis = pak.NotThisFormat("/x/a.pak");
    EXPECT_EQ(notThis.message.key, "ERR304");
    EXPECT_EQ(notThis.message.icon, cvc::foundation::Icon::Information);
    EXPECT_EQ(notThis.message.path, "/x/a.pak");
    EXPECT_FALSE(notThis.recognised);
    Refusal damaged = pak.Damaged("/x/a.pak");
    EXPECT_EQ(damaged.message.key, "ERR203");
    EXPECT_EQ(damaged.message.icon, cvc::foundation::Icon::Warning);
    EXPECT_TRUE(damaged.recognised);
    // A format refused without a message shows nothing.
    EXPECT_TRUE(FormatOf("WAD2").NotThisFormat("/x/a.wad").message.key.empty());
    EXPECT_TRUE(FormatOf("WAD2").NotThisFormat("/x/a.wad").message.path.empty());
}

// Every open starts here: the row's phase first, then the file and its head,
// or the refusal that ends the open.
TEST(DriverKit, OpenHead) {
    cvc::testkit::TempFolder dir;
    cvc::testkit::WriteFileBytes(dir / "short.pak", "PAC");
    cvc::testkit::WriteFileBytes(dir / "whole.pak", "PACKdata");
    cvc::testkit::WriteFileBytes(dir / "empty.pak", "");
    struct Case {
        const char* file;
        std::int64_t headBytes;
        const char* magic;
        const char* refusal;  // nullptr: opened
        bool recognised;
        const char* head;
    } cases[] = {
        {"none.pak", 4, "", "ERR201", false, ""},
        {"short.pak", 4, "", "ERR304", false, ""},
        {"whole.pak", 4, "", nullptr, false, "PACK"},
        {"whole.pak", 8, "PACK", nullptr, false, "PACKdata"},
        {"empty.pak", 0, "", nullptr, false, ""},
        {"whole.pak", 4, "PAKX", "ERR304", false, ""},
        {"short.pak", 0, "PACK", "ERR304", false, ""},
        {"whole.pak", 9, "PACK", "ERR203", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.headBytes) + " " + c.magic);
        cvc::testkit::RecordingProgress progress;
        const OpenedHead opened =
            OpenHead(OpenRequest{dir / c.file, &progress, nullptr}, FormatOf("PACK"), c.headBytes, c.magic);
        EXPECT_EQ(progress.phases, "R");
        if (c.refusal) {
            ASSERT_TRUE(opened.refusal.has_value());
            EXPECT_EQ(opened.refusal->message.key, c.refusal);
            EXPECT_EQ(opened.refusal->recognised, c.recognised);
            EXPECT_EQ(opened.file, nullptr);
            continue;
        }
        ASSERT_FALSE(opened.refusal.has_value());
        ASSERT_NE(opened.file, nullptr);
        EXPECT_EQ(opened.length, opened.file->Size());
        EXPECT_EQ(opened.head, c.head);
    }
    // A request that names no progress still has one.
    EXPECT_FALSE(OpenHead(OpenRequest{dir / "whole.pak"}, FormatOf("PACK"), 4).refusal.has_value());
}

TEST(DriverKit, ReadTableChecksTheCountBeforeReading) {
    cvc::testkit::TempFolder dir;
    cvc::testkit::ByteWriter w;
    w.Text("0123456789abcdef");
    w.Save(dir / "t.bin");
    auto file = cvc::foundation::BinaryFile::Open(dir / "t.bin", cvc::foundation::BinaryFile::Mode::Read);
    ASSERT_TRUE(file.ok());
    struct Case {
        std::int64_t offset, count, record;
        const char* expect;  // nullptr: refused
    } cases[] = {
        {4, 3, 4, "456789abcdef"}, {0, 0, 8, ""},   {16, 0, 4, ""},      {4, 4, 4, nullptr},
        {-1, 1, 1, nullptr},       {0, -1, 4, nullptr}, {17, 0, 4, nullptr}, {0, INT64_MAX / 2, 4, nullptr},
    };
    for (const auto& c : cases) {
        auto got = ReadTable(*file, c.offset, c.count, c.record);
        if (c.expect) {
            ASSERT_TRUE(got.has_value()) << c.offset << " " << c.count;
            EXPECT_EQ(*got, c.expect);
        } else {
            EXPECT_FALSE(got.has_value()) << c.offset << " " << c.count;
        }
    }
    EXPECT_TRUE(InsideFile(ArchiveEntry{"", 6, 10}, 16));
    EXPECT_TRUE(InsideFile(ArchiveEntry{"", 0, 16}, 16));
    EXPECT_FALSE(InsideFile(ArchiveEntry{"", 7, 10}, 16));
    EXPECT_FALSE(InsideFile(ArchiveEntry{"", -1, 0}, 16));
    EXPECT_FALSE(InsideFile(ArchiveEntry{"", 1, -1}, 16));
    EXPECT_FALSE(InsideFile(ArchiveEntry{"", INT64_MAX, 2}, 16));
}

// The frame's progress examples: the reading progress on the scale 15 and
// the tree progress from 25 to 100.
TEST(DriverKit, ProgressSteps) {
    struct Case {
        std::int64_t total;
        int step, scale, base;
        std::vector<int> drawn;
    } cases[] = {
        {2, 5, 15, 0, {8, 15}},
        {3, 5, 15, 0, {5, 10, 15}},
        {2, 10, 75, 25, {63, 100}},
        {10, 5, 100, 0, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
        {40, 5, 15, 0, {5, 10, 15}},
        {3, 0, 100, 0, {33, 67, 100}},
    };
    for (const auto& c : cases) {
        cvc::testkit::RecordingProgress progress;
        ProgressSteps steps(&progress, c.total, c.step, c.scale, c.base);
        for (std::int64_t i = 1; i <= c.total; ++i) steps.Step(i);
        EXPECT_EQ(progress.drawn, c.drawn) << c.total << " " << c.scale;
    }
    // Every tenth of the items; every item below 5.
    for (auto [total, expect] : {std::pair<std::int64_t, std::vector<int>>{5, {20, 40, 60, 80, 100}},
                                 {100, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}}}) {
        cvc::testkit::RecordingProgress progress;
        auto steps = ProgressSteps::EveryItems(&progress, total, cvc::foundation::RoundHalfEven(total, 10));
        for (std::int64_t i = 1; i <= total; ++i) steps.Step(i);
        EXPECT_EQ(progress.drawn, expect) << total;
    }
    // More than the step, for the ZIP listing: 6 and 12, not 5, 10 and 15.
    cvc::testkit::RecordingProgress strict;
    ProgressSteps steps(&strict, 15, 5, 15);
    steps.Strictly();
    for (int i = 1; i <= 15; ++i) steps.Step(i);
    EXPECT_EQ(strict.drawn, (std::vector<int>{6, 12}));
}

// The folder-tree builder on a sorted table: a folder is walked when it
// differs from the previous entry's, and a node's Tag is the first entry
// whose folder passes through it.
TEST(DriverKit, FolderTreeBuilder) {
    auto entries = [](std::vector<std::string> names) {
        std::vector<ArchiveEntry> out;
        for (auto& n : names) out.push_back(ArchiveEntry{n, 1, 0});
        return out;
    };
    auto nodes = BuildFolderTree(entries({"a.txt", "b\\c\\x", "b\\d", "b\\y"}), '\\');
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(FolderKey(nodes, 0, '\\'), "b");
    EXPECT_EQ(nodes[0].Parent, FolderNode::kTop);
    EXPECT_EQ(nodes[0].Tag, 1u);
    EXPECT_EQ(FolderKey(nodes, 1, '\\'), "b\\c");
    EXPECT_EQ(nodes[1].Text, "c");
    EXPECT_EQ(nodes[1].Parent, 0u);
    EXPECT_EQ(nodes[1].Tag, 1u);

    // A name that ends with the separator makes a folder node.
    nodes = BuildFolderTree(entries({"x\\"}), '\\');
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(FolderKey(nodes, 0, '\\'), "x");

    // No entries: only the root; a flat format builds nothing.
    EXPECT_TRUE(BuildFolderTree({}, '\\').empty());
    EXPECT_TRUE(BuildFolderTree(entries({"a\\b"}), 0).empty());
}

// Odd tables keep the nodes their keys give: a folder met again, in another
// case when keys are upper-cased, or after other folders in an unsorted
// table, keeps its first node; empty parts make nodes of their own, except
// at the top, where an empty key leaves the next level at the root.
TEST(DriverKit, FolderTreeBuilderOddNames) {
    using Node = std::tuple<std::string, std::string, std::string, std::size_t>;
    struct Case {
        const char* what;
        std::vector<std::string> names;
        bool upperCase;
        std::vector<Node> nodes;  // key, text, parent key, tag
    };
    const std::vector<Case> cases = {
        {"leading separators", {"\\\\a\\x", "\\b\\y", "a\\z"}, false,
         {{"", "", "", 0}, {"a", "a", "", 0}, {"b", "b", "", 1}}},
        {"doubled separators", {"a\\\\b\\x", "a\\\\c\\y"}, false,
         {{"a", "a", "", 0}, {"a\\", "", "a", 0}, {"a\\\\b", "b", "a\\", 0}, {"a\\\\c", "c", "a\\", 1}}},
        {"case variants, upper-cased keys", {"Maps\\a", "MAPS\\Sub\\b", "maps\\sub\\c", "mapsX\\d"}, true,
         {{"MAPS", "Maps", "", 0}, {"MAPS\\SUB", "Sub", "MAPS", 1}, {"MAPSX", "mapsX", "", 3}}},
        {"case variants, keys as stored", {"Maps\\a", "maps\\b"}, false,
         {{"Maps", "Maps", "", 0}, {"maps", "maps", "", 1}}},
        {"unsorted, folders met again", {"a\\b\\x", "c\\y", "a\\b\\z", "a\\d\\w", "c\\b\\v"}, false,
         {{"a", "a", "", 0}, {"a\\b", "b", "a", 0}, {"c", "c", "", 1}, {"a\\d", "d", "a", 3},
          {"c\\b", "b", "c", 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ArchiveEntry> entries;
        for (const auto& n : c.names) entries.push_back(ArchiveEntry{n, 1, 0});
        auto built = BuildFolderTree(entries, '\\', nullptr, c.upperCase);
        const auto keys = FolderKeys(built, '\\', c.upperCase);
        std::vector<Node> nodes;
        for (std::size_t n = 0; n < built.size(); ++n)
            nodes.emplace_back(keys[n], built[n].Text, FolderKey(built, built[n].Parent, '\\', c.upperCase),
                               built[n].Tag);
        EXPECT_EQ(nodes, c.nodes);
    }
}

// A node costs its own part of the path, never its whole key: a name of
// 200,000 levels makes a tree of some 16 MB, past what an open of an empty
// file may hold, where the budget of a file of 4 MiB builds it whole.
TEST(DriverKit, FolderTreeBuilderBudget) {
    std::string name;
    for (int i = 0; i < 200000; ++i) name += "f\\";
    const std::vector<ArchiveEntry> entries{ArchiveEntry{name + "x", 1, 0}};
    {
        HeldBudget small(0);
        HeldBudgetScope scope(small);
        EXPECT_THROW(BuildFolderTree(entries, '\\'), HeldBudget::Exceeded);
    }
    HeldBudget large(std::int64_t{4} << 20);
    HeldBudgetScope scope(large);
    const auto built = BuildFolderTree(entries, '\\');
    ASSERT_EQ(built.size(), 200000u);
    EXPECT_EQ(FolderKey(built, built.size() - 1, '\\'), name.substr(0, name.size() - 1));
    EXPECT_EQ(built.back().Parent, built.size() - 2);
    // What the nodes hold is given back but for the nodes themselves.
    EXPECT_LE(large.Held(), static_cast<std::int64_t>(built.capacity() * sizeof(FolderNode)));
}

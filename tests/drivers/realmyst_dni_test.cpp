/*
 * Builds "Dirt" archives, in which nodes point at other nodes or at file records, and checks the
 * paths, offsets and sizes the driver lists from them. The Dirt class appends the parts in file
 * order and fills in the name and data offsets at the end. A pointer below the threshold leads to
 * a node and one at or above it to a file record, so all nodes must be added before Threshold()
 * and all files after it. The tests cover shared nodes, a loop back to the root, long names and
 * deep chains, then damage one field at a time in a small good image.
 */
#include <map>

#include <gtest/gtest.h>

#include "drivers/driver.h"
#include "listed_entries.h"
#include "expect_refusals.h"
#include "open_fixture.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

using namespace cvc::drivers;
using cvc::foundation::Icon;
using cvc::testkit::ByteWriter;
using cvc::testkit::TempFolder;

namespace {

// Lays an archive out as the format expects: the header, the nodes (the
// first one is the root, at 28), the threshold just after them, the file
// records, then the names and the data, with the offsets filled in last.
class Dirt {
public:
    // The header is 28 bytes, which puts the first node at 28. Bytes that are not patched later
    // keep 0xEE, so a driver that relied on them would read nonsense.
    Dirt() { w_.Text("Dirt").Fill(24, 0xEE); }

    std::int32_t Node(const std::string& name, std::int32_t count) {
        const auto at = Here();
        // A node holds its name offset at +0, the pointer count at +4 and the pointers from +8.
        // The name offset stays 0 until Done(), because names come after all the records.
        w_.I32(0).I32(count).Fill(4 * static_cast<std::size_t>(count), 0);
        names_.push_back({at, name});
        return at;
    }
    void Point(std::int32_t node, std::int32_t index, std::int32_t target) {
        w_.PatchU32(static_cast<std::size_t>(node + 8 + 4 * index), static_cast<std::uint32_t>(target));
    }
    // Nodes end here: every later pointer is a file record.
    std::int32_t Threshold() {
        threshold_ = Here();
        // Byte 12 of the header holds the threshold. It is taken from the current size, so a node
        // added after this call would be read as a file record.
        w_.PatchU32(12, static_cast<std::uint32_t>(threshold_));
        return threshold_;
    }
    std::int32_t File(const std::string& name, const std::string& data) {
        const auto at = Here();
        // A file record is 20 bytes, with the name offset at +0, the size at +8 and the data
        // offset at +12. Both offsets wait for Done().
        w_.I32(0).I32(0).I32(static_cast<std::int32_t>(data.size())).I32(0).I32(0);
        names_.push_back({at, name});
        data_.push_back({at, data});
        return at;
    }
    ByteWriter Done() {
        for (const auto& [at, name] : names_) {
            // The patch comes before the append, so the size at this moment is where the name is
            // about to start.
            w_.PatchU32(static_cast<std::size_t>(at), static_cast<std::uint32_t>(Here()));
            w_.ZText(name);
        }
        for (const auto& [record, data] : data_) {
            // Remembered by record so that tests can state expected offsets. DataOf() throws for a
            // record that Done() has not placed yet.
            dataAt_[record] = Here();
            w_.PatchU32(static_cast<std::size_t>(record + 12), static_cast<std::uint32_t>(Here()));
            w_.Text(data);
        }
        // Hands out a copy. Call Done() once, as a second call would append the names and data
        // again.
        return w_;
    }
    std::int32_t DataOf(std::int32_t record) const { return dataAt_.at(record); }

private:
    std::int32_t Here() const { return static_cast<std::int32_t>(w_.Size()); }
    ByteWriter w_;
    std::int32_t threshold_ = 0;
    std::vector<std::pair<std::int32_t, std::string>> names_;
    std::vector<std::pair<std::int32_t, std::string>> data_;
    std::map<std::int32_t, std::int32_t> dataAt_;
};

OpenOutcome OpenBytes(const TempFolder& dir, const ByteWriter& w) { return OpenFixture("OpenDNI", dir, w, "t.dni"); }

// A root with a file, a sub-node reached twice, an empty node; the sub-node
// holds a file and a deeper node, which points back at the root.
struct Sample {
    ByteWriter bytes;
    std::vector<Listed> listed;
};
Sample Nested(const std::string& rootName) {
    Dirt d;
    // The nodes take 24, 16, 16 and 8 bytes from 28 on, so they start at 28, 52, 68 and 84 and the
    // threshold is 92, which is also where the first file record lands.
    const auto root = d.Node(rootName, 4);
    const auto sub = d.Node("sub", 2);
    const auto deep = d.Node("deep", 2);
    const auto empty = d.Node("e", 0);
    const auto t = d.Threshold();
    const auto a = d.File("a.txt", "AAAA");
    const auto b = d.File("b.txt", "BB");
    const auto c = d.File("c.txt", "C");
    EXPECT_EQ(a, t);  // a pointer equal to T leads to a file record
    d.Point(root, 0, a);
    d.Point(root, 1, sub);
    d.Point(root, 2, empty);
    // The second pointer to the same node must add nothing: b.txt and c.txt are expected once
    // each.
    d.Point(root, 3, sub);
    d.Point(sub, 0, b);
    d.Point(sub, 1, deep);
    d.Point(deep, 0, c);
    // Points back up to the root. A driver that followed it would walk in a circle.
    d.Point(deep, 1, root);
    // Done() has to run before the DataOf() calls below, which need the final data offsets.
    Sample s{d.Done(), {}};
    // An unnamed root adds no folder to the paths; a named one becomes the first part of each.
    const std::string prefix = rootName.empty() ? "" : rootName + "\\";
    s.listed = {{prefix + "a.txt", d.DataOf(a), 4}, {prefix + "sub\\b.txt", d.DataOf(b), 2},
                {prefix + "sub\\deep\\c.txt", d.DataOf(c), 1}};
    return s;
}

}  // namespace

TEST(RealmystDni, NestedPrefixesUnderAnUnnamedRoot) {
    TempFolder dir;
    Sample s = Nested("");
    auto out = OpenBytes(dir, s.bytes);
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_EQ(a.FormatTag, "DNI");
    EXPECT_EQ(a.rootIconKey, "realmyst");
    EXPECT_EQ(a.gameLabel, "realMyst 3D");
    EXPECT_EQ(a.driverInfo.ModuleName, "ZCR_realMyst");
    EXPECT_EQ(a.driverInfo.Games, "realMYST 3D");
    EXPECT_EQ(ListedEntries(a), s.listed);
    // The empty node "e" is missing here, since folders come from the paths of the listed files.
    EXPECT_EQ(FolderKeys(a), (std::vector<std::string>{"sub", "sub\\deep"}));
}

TEST(RealmystDni, WorkedExamples) {
    TempFolder dir;
    struct Case {
        const char* what;
        Sample sample;
    };
    std::vector<Case> cases;
    cases.push_back({"a named root is every entry's first folder", Nested("Data")});
    {
        // Forty levels, each node pointing twice at the next: read once each.
        Dirt d;
        std::vector<std::int32_t> nodes;
        for (int i = 0; i < 40; ++i) nodes.push_back(d.Node("n" + std::to_string(i), 2));
        d.Threshold();
        const auto f = d.File("f", "F");
        // Following every pointer would reach the last node 2^39 times, over 500 thousand million,
        // so this case finishes only if a node is read once.
        for (int i = 0; i < 39; ++i) {
            d.Point(nodes[i], 0, nodes[i + 1]);
            d.Point(nodes[i], 1, nodes[i + 1]);
        }
        d.Point(nodes[39], 0, f);
        d.Point(nodes[39], 1, f);
        std::string name;
        for (int i = 0; i < 40; ++i) name += "n" + std::to_string(i) + "\\";
        Sample s{d.Done(), {}};
        // The last node's two pointers to the same file record both give an entry: reading once
        // applies to nodes, not to file records.
        s.listed = {{name + "f", d.DataOf(f), 1}, {name + "f", d.DataOf(f), 1}};
        cases.push_back({"a chain of shared sub-nodes", std::move(s)});
    }
    {
        Dirt d;
        const auto root = d.Node("", 1);
        d.Threshold();
        // Names end at a NUL and have no fixed field, so 300 characters must come back uncut.
        const auto f = d.File(std::string(300, 'x'), "F");
        d.Point(root, 0, f);
        Sample s{d.Done(), {}};
        s.listed = {{std::string(300, 'x'), d.DataOf(f), 1}};
        cases.push_back({"a long name is kept whole", std::move(s)});
    }
    {
        Dirt d;
        d.Node("", 0);
        d.Threshold();
        // The archive opens with an empty list instead of being refused.
        cases.push_back({"a root without pointers", {d.Done(), {}}});
    }
    for (auto& c : cases) {
        auto out = OpenBytes(dir, c.sample.bytes);
        ASSERT_TRUE(out.ok()) << c.what;
        EXPECT_EQ(ListedEntries(out.archive()), c.sample.listed) << c.what;
    }
}

TEST(RealmystDni, Refusals) {
    // The root (at 28) points at one file record at T.
    auto one = [] {
        Dirt d;
        const auto root = d.Node("", 1);
        d.Threshold();
        d.Point(root, 0, d.File("a", "A"));
        return d.Done();
    };
    // The root at 28 takes 8 + 4 bytes, so the threshold and the file record are both at 40. The
    // root's pointer count is then at 32 and its pointer at 36.
    const std::int32_t t = 40;
    auto patched = [&](std::size_t at, std::int32_t value) {
        ByteWriter w = one();
        w.PatchU32(at, static_cast<std::uint32_t>(value));
        return w;
    };
    // A plain chain of 200 nodes without a loop, so depth itself is what gets refused. The chain
    // of 40 above must open, which puts the limit somewhere between the two.
    ByteWriter tooDeep = [] {
        Dirt d;
        std::vector<std::int32_t> nodes;
        for (int i = 0; i < 200; ++i) nodes.push_back(d.Node("d", 1));
        d.Threshold();
        const auto f = d.File("f", "F");
        for (int i = 0; i < 199; ++i) d.Point(nodes[i], 0, nodes[i + 1]);
        d.Point(nodes[199], 0, f);
        return d.Done();
    }();
    // Both helpers expect the same key and icon; the last flag tells a file without the "Dirt"
    // magic from one that has it but is broken.
    auto notThis = [](const char* what, const ByteWriter& w) {
        return RefusalCase{what, w.Bytes(), "ERR334", Icon::Information, false};
    };
    auto damaged = [](const char* what, const ByteWriter& w) {
        return RefusalCase{what, w.Bytes(), "ERR334", Icon::Information, true};
    };
    ExpectRefusals("OpenDNI", "t.dni", {
        notThis("no magic", ByteWriter().Text("Dirx").Fill(40)),
        notThis("short file", ByteWriter().Text("Dir")),
        damaged("header cut short", ByteWriter().Text("Dirt").Fill(10)),
        damaged("threshold 0", patched(12, 0)),
        damaged("no root node", ByteWriter().Text("Dirt").Fill(8).I32(100).Fill(12)),
        damaged("negative pointer count", patched(32, -1)),
        damaged("pointers past the end", patched(32, 1000000)),
        damaged("a node past the end", [&] {
             // With the threshold raised to the maximum, the pointer 100000 counts as a node. The
             // next case leaves the threshold at 40, so the same value is taken as a file record.
             ByteWriter w = patched(12, 0x7FFFFFFF);
             w.PatchU32(36, 100000);
             return w;
         }()),
        damaged("a file record past the end", patched(36, 100000)),
        damaged("a name past the end", patched(t, 100000)),
        damaged("a negative name offset", patched(t, -3)),
        damaged("file data past the end", patched(t + 8, 1000)),
        damaged("deeper than any real tree", tooDeep),
    });
}

/*
 * Checks the parts that drivers share: the folder tree built from entry names, and the path from a
 * registered procedure name to an opened archive or a refusal. A small made-up format, OpenTOY,
 * stands in as the driver for the second part. It opens the file, checks the head, reads the
 * directory, fills the entries and lets FinishArchive complete the archive. The tree test works on
 * name lists alone and needs no file.
 */
#include <gtest/gtest.h>

#include "drivers/driver.h"
#include "foundation/block_copy.h"
#include "foundation/binary_file.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

using namespace cvc::drivers;
using cvc::foundation::SpanReader;
using cvc::testkit::ByteWriter;
using cvc::testkit::TempFolder;

namespace {

// BuildFolderTree is given sorted entries here because its tags are indexes into this list. The
// names in the calls may therefore stand in any order.
std::vector<ArchiveEntry> Named(std::vector<std::string> names) {
    std::vector<ArchiveEntry> es;
    for (auto& n : names) es.push_back({n, 1, 0});
    cvc::foundation::SortEntriesByName(es);
    return es;
}

// A made-up format to exercise the contract: "TOYA", u32 count, then records
// of a 16-byte name, u32 offset, u32 size.
OpenOutcome OpenTOY(const OpenRequest& request) {
    auto opened = OpenDataFile(request.path);
    // The refusal has to be ruled out first: std::get<0> below throws when the variant holds the
    // other alternative.
    if (auto* r = std::get_if<Refusal>(&opened)) return *r;
    auto file = std::get<0>(opened);
    auto head = file->ReadRange(0, 8);
    if (!head) return Refuse("ERR203", request.path);
    SpanReader h(*head);
    if (h.Bytes(4) != "TOYA") return Refuse("ERR203", request.path, cvc::foundation::Icon::Information);
    std::uint32_t count = h.U32();
    // Bounds the count before anything is read or stored for it. Dividing the bytes after the
    // 8-byte head by the 24 of a record avoids a product that could overflow. The last argument
    // marks the file as recognised, since its magic has already matched.
    if (count > (file->Size() - 8) / 24) return Refuse("ERR203", request.path, cvc::foundation::Icon::Warning, true);
    // The count is widened before the multiplication, so the byte length is computed in 64 bits.
    auto dir = file->ReadRange(8, static_cast<std::int64_t>(count) * 24);
    if (!dir) return Refuse("ERR203", request.path);
    OpenArchive a = BeginArchive(request.path, file, "TOY", "toy", '/');
    SpanReader r(*dir);
    for (std::uint32_t i = 0; i < count; ++i) {
        ArchiveEntry e;
        e.Name = cvc::foundation::StoredEntryName(r.Bytes(16));
        e.Offset = r.U32();
        e.Size = r.U32();
        a.entries.push_back(e);
    }
    // Comes after the last entry is added. Entries go in as the directory lists them, while the
    // test below finds them sorted, with folders and totals filled in.
    FinishArchive(a, request, DriverInfo{"ZCR_Toy", "OpenTOY", "1.0", "", "", "TOY", "Zephyrcore!"});
    return a;
}

// Makes the procedure available by name, which is how the test below gets hold of it through
// FindDriver.
CVC_REGISTER_DRIVER(OpenTOY, OpenTOY);

}  // namespace

TEST(FolderTree, NodesAndTags) {
    auto es = Named({"x.txt", "a/d.txt", "a/b/c.txt"});
    auto nodes = BuildFolderTree(es, '/');
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(FolderKey(nodes, 0, '/'), "a");
    EXPECT_EQ(nodes[0].Parent, FolderNode::kTop);
    // Sorted, the list is a/b/c.txt, a/d.txt, x.txt. The first entry below a is the one in its
    // subfolder, so a and a/b share tag 0. A parent stands before its child in the nodes.
    EXPECT_EQ(es[nodes[0].Tag].Name, "a/b/c.txt");
    EXPECT_EQ(FolderKey(nodes, 1, '/'), "a/b");
    EXPECT_EQ(nodes[1].Text, "b");
    EXPECT_EQ(nodes[1].Parent, 0u);

    auto alone = Named({"a/b/c.txt"});
    auto n2 = BuildFolderTree(alone, '/');
    ASSERT_EQ(n2.size(), 2u);
    EXPECT_EQ(n2[0].Tag, 0u);
    EXPECT_EQ(n2[1].Tag, 0u);

    auto back = Named({"maps\\e1m1.bsp", "maps\\sub\\x.bsp", "pak0.txt"});
    auto n3 = BuildFolderTree(back, '\\');
    ASSERT_EQ(n3.size(), 2u);
    EXPECT_EQ(FolderKey(n3, 1, '\\'), "maps\\sub");
    // Separator 0 means that the format has no folders, so the backslashes in these names are left
    // alone.
    EXPECT_TRUE(BuildFolderTree(back, 0).empty());
}

TEST(DriverContract, OpenThroughTheRegistry) {
    TempFolder dir;
    ByteWriter w;
    w.Text("TOYA").U32(3);
    // Data starts at 8 + 3 * 24 = 80, and the three pieces of 4, 2 and 1 bytes follow at 80, 84
    // and 86. The records are not in name order, so the checks on entries show that the list gets
    // sorted.
    w.Fixed("maps/e1m1.bsp", 16).U32(80).U32(4);
    w.Fixed("pak0.txt", 16).U32(84).U32(2);
    w.Fixed("maps/sub/x.bsp", 16).U32(86).U32(1);
    w.Text("BSP1").Text("hi").Text("x");
    w.Save(dir / "t.toy");

    OpenProc proc = FindDriver("OpenTOY");
    ASSERT_NE(proc, nullptr);
    cvc::testkit::RecordingProgress progress;
    OpenOutcome out = proc(OpenRequest{dir / "t.toy", &progress, nullptr});
    ASSERT_TRUE(out.ok());
    auto& a = out.archive();
    EXPECT_TRUE(a.IsOpen());
    EXPECT_EQ(a.FormatTag, "TOY");
    EXPECT_EQ(a.rootText, "t.toy");
    ASSERT_EQ(a.entries.size(), 3u);
    EXPECT_EQ(a.entries[0].Name, "maps/e1m1.bsp");
    EXPECT_EQ(a.entries[2].Name, "pak0.txt");
    ASSERT_EQ(a.folders.size(), 2u);
    EXPECT_EQ(a.panelCount, 3);
    EXPECT_EQ(a.panelBytes, 7);
    // Checked before the opens further down, which report to the same recorder.
    EXPECT_EQ(progress.phases, "SI-");
    EXPECT_EQ(progress.drawn.back(), 100);
    // Entry 1 is maps/sub/x.bsp after sorting, though its record is the third. Reading x from
    // offset 86 shows that the record moved as a whole.
    auto bytes = a.ArchiveFile->ReadRange(a.entries[1].Offset, a.entries[1].Size);
    EXPECT_EQ(*bytes, "x");

    OpenOutcome missing = proc(OpenRequest{dir / "none.toy", &progress, nullptr});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.refusal().message.key, "ERR201");

    ByteWriter bad;
    // The file is 8 bytes long and has room for no records, so this count fails the bound before a
    // directory is read.
    bad.Text("TOYA").U32(0xFFFFFFF0);
    bad.Save(dir / "bad.toy");
    OpenOutcome refused = proc(OpenRequest{dir / "bad.toy", &progress, nullptr});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.refusal().message.key, "ERR203");
    EXPECT_TRUE(refused.refusal().recognised);
}

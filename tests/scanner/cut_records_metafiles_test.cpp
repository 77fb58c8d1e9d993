// Metafiles as their writers lay them out: whole, cut before other files, their records and end record checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "scanner/cut_records_support.h"

namespace cvc::scantest {
namespace {

// Metafiles of real writers are whole, each followed by a WAVE: Inkscape's
// EMF, whatever its end record's last field holds, and its WMF, whose
// mtSize counts the placeable header, with their end records. A
// LibreOffice WMF cut anywhere in its records, followed by another: bytes
// of the second no longer complete a record of the first that the cut left
// without its end, and the second is found whole at every cut.
TEST(CutRecords, WritersMetafilesWholeAndTheOneAfterACutWhole) {
    testkit::TempFolder folder;
    const std::string wave = Riff("WAVE", 400);
    const auto n = [](std::size_t v) { return static_cast<std::int64_t>(v); };
    // The second longer than the first: its end record never lands where
    // the first's mtSize says, which would end the first whole over it.
    const std::string first = LibreOfficeWmf(2);
    const std::string second = LibreOfficeWmf(1);
    ASSERT_GT(second.size(), first.size());
    const struct {
        K kind;
        std::string bytes;
    } wholes[] = {{K::Emf, InkscapeEmf()}, {K::Wmf, InkscapeWmf()}, {K::Wmf, first}};
    for (const auto& [kind, bytes] : wholes) {
        SCOPED_TRACE(bytes.size());
        EXPECT_EQ(Scan(folder, bytes + wave), (std::vector<Finding>{{kind, 0, n(bytes.size())}, {K::Wave, n(bytes.size()), 408}}));
    }
    // Each cut and the WMF after it, one pair after the other in one source.
    std::string source;
    std::vector<Finding> seconds;
    for (std::size_t cut = 40; cut < first.size(); cut += 5) {
        source += first.substr(0, cut);
        seconds.emplace_back(K::Wmf, n(source.size()), n(second.size()));
        source += second;
    }
    const std::vector<Finding> found = Scan(folder, source);
    int lost = 0;
    for (const Finding& f : seconds) {
        if (std::find(found.begin(), found.end(), f) != found.end()) continue;
        if (++lost <= 5) ADD_FAILURE() << "the WMF at " << std::get<1>(f) << " is not whole";
    }
    EXPECT_EQ(lost, 0);
}

// An enhanced metafile as LibreOffice writes one: the header record, a
// font (a 332-byte record), text of 16-bit characters with their advances,
// pens and brushes selected and deleted, polygons of 16-bit points, and the
// end-of-file record whose last field holds its own size.
std::string LibreOfficeEmf() {
    ByteWriter r;
    r.U32(17).U32(12).U32(8).U32(9).U32(16).I32(1920).I32(1080);
    r.U32(82).U32(332).U32(1).I32(-20).I32(0).I32(0).I32(0).I32(400).U32(0).U32(0).Text(std::string(64, 'a'));
    r.Fill(332 - 12 - 92, 0);
    for (std::uint32_t i = 0; i < 20; ++i) {
        r.U32(38).U32(28).U32(2 + i).U32(0).I32(26).I32(0).U32(0x00336699);
        r.U32(37).U32(12).U32(2 + i);
        r.U32(39).U32(24).U32(30 + i).U32(0).U32(0x00FF00 + i).U32(0);
        r.U32(37).U32(12).U32(i % 3 ? 30 + i : 0x80000005);
        const std::uint32_t points = 3 + i % 9;
        r.U32(86).U32(28 + 4 * points).Fill(16).U32(points);
        for (std::uint32_t k = 0; k < points; ++k) r.U16(static_cast<std::uint16_t>(100 * k + i)).U16(static_cast<std::uint16_t>(50 * k));
        const std::uint32_t chars = 1 + i % 6;
        const std::uint32_t text = (2 * chars + 3) / 4 * 4;
        r.U32(84).U32(76 + text + 4 * chars).Fill(16).U32(1).U32(0x3F800000).U32(0x3F800000).I32(10).I32(20);
        r.U32(chars).U32(76).U32(0).Fill(16).U32(76 + text).Fill(text, 0x41).Fill(4 * chars, 0x08);
        r.U32(40).U32(12).U32(2 + i).U32(40).U32(12).U32(30 + i);
    }
    const auto nBytes = static_cast<std::uint32_t>(108 + r.Size() + 20);
    ByteWriter w;
    w.U32(1).U32(108).Fill(16).I32(0).I32(0).I32(50800).I32(28575).Text(" EMF").U32(0x10000).U32(nBytes);
    w.U32(0).U16(64).U16(0).U32(0).U32(0).U32(0).I32(1920).I32(1080).I32(508).I32(285);
    w.U32(0).U32(0).U32(0).I32(508000).I32(285000);
    return w.Bytes() + r.Bytes() + ByteWriter().U32(14).U32(20).U32(0).U32(16).U32(20).Bytes();
}

// A record's size fits its type, and a record that names an object names a
// slot of the table or a stock object. An icon PNG after a cut 15 bytes
// before a record's end completed it, and its header chunk read as a font
// record (type 82: its type's last letter, then the icon's width), so the
// walk went on over the icon: at every such cut, in the layouts of both
// writers and for small and large icons, the icon is now found whole. Cut
// anywhere, followed by another metafile, the second is whole; whole, each
// is one finding.
TEST(CutRecords, MetafileRecordsFitTheirTypes) {
    testkit::TempFolder folder;
    const auto n = [](std::size_t v) { return static_cast<std::int64_t>(v); };
    for (const std::string& emf : {InkscapeEmf(), LibreOfficeEmf()}) {
        SCOPED_TRACE(emf.size());
        std::vector<std::size_t> cuts;
        for (const std::size_t end : EmfRecordEnds(emf))
            if (end > 88 + 15 && end <= emf.size()) cuts.push_back(end - 15);
        for (const std::uint32_t side : {16u, 48u, 128u}) {
            SCOPED_TRACE(side);
            EXPECT_EQ(ScanPairs(folder, emf, cuts, IconPng(side), K::Png).lost, 0);
        }
        EXPECT_EQ(ScanPairs(folder, emf, Positions(1, emf.size(), 3), LibreOfficeEmf(), K::Emf).lost, 0);
        EXPECT_EQ(Scan(folder, emf + IconPng(16)), (std::vector<Finding>{{K::Emf, 0, n(emf.size())}, {K::Png, n(emf.size()), n(IconPng(16).size())}}));
    }
}

// The end-of-file record's last field holds its own size, or the file's
// (as Inkscape writes it): either checks the record to its end, and the
// metafile is whole. Anything else there leaves the record's last bytes
// unchecked: the metafile is kept as far as the record's head, open-ended.
TEST(CutRecords, MetafileEndRecordChecksByEitherSize) {
    const std::string inkscape = InkscapeEmf();
    std::string own = inkscape;
    own.replace(own.size() - 4, 4, ByteWriter().U32(20).Bytes());
    std::string neither = inkscape;
    neither.replace(neither.size() - 4, 4, ByteWriter().U32(24).Bytes());
    const auto n = [](std::size_t v) { return static_cast<std::int64_t>(v); };
    for (const std::string* emf : {&inkscape, static_cast<const std::string*>(&own)}) {
        const auto d = DetectAt(*emf + Riff("WAVE", 400), D::Emf, 40);
        ASSERT_TRUE(d.has_value());
        EXPECT_FALSE(d->openEnded);
        EXPECT_EQ(d->size, n(emf->size()));
    }
    const auto d = DetectAt(neither + Riff("WAVE", 400), D::Emf, 40);
    ASSERT_TRUE(d.has_value());
    EXPECT_TRUE(d->openEnded);
    EXPECT_EQ(d->vouched, n(neither.size() - 12));
}

}  // namespace
}  // namespace cvc::scantest

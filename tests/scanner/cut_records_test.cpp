// Sounds and metafiles walked record by record that the source or other
// files cut short: each is found from its head as far as it can be read,
// the records its walk checked vouched for, and the files after the cut are
// found whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <tuple>

#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest {
namespace {

using D = scanner::DetectorId;
using K = scanner::ScanKind;
using Finding = std::tuple<K, std::int64_t, std::int64_t>;

std::vector<Finding> Scan(testkit::TempFolder& folder, const std::string& source) {
    testkit::WriteFileBytes(folder / "Game.dat", source);
    scanner::ScanOptions o;
    o.source = folder / "Game.dat";
    o.kinds = AllKinds();
    RecordingSink sink;
    const scanner::ScanOutcome outcome = scanner::RunScan(o, sink);
    EXPECT_EQ(outcome.end, scanner::ScanEnd::Finished);
    std::vector<Finding> found;
    for (const auto& f : outcome.findings) found.emplace_back(f.kind, f.offset, f.size);
    return found;
}

std::string Le24(std::size_t n) {
    ByteWriter w;
    w.U8(n & 0xFF).U8((n >> 8) & 0xFF).U8((n >> 16) & 0xFF);
    return w.Bytes();
}

// A Creative Voice file as a sound editor writes 1 s of 8 kHz 8-bit sound:
// the header, one sound block (time constant, codec 0, the samples), the
// terminator.
std::string EditorVoc() {
    ByteWriter w;
    w.Text("Creative Voice File\x1A").U16(26).U16(0x10A).U16(0x1129);
    w.U8(1).Text(Le24(8002)).U8(0x83).U8(0);
    for (int i = 0; i < 8000; ++i) w.U8(static_cast<std::uint8_t>(128 + (i % 27 < 13 ? 90 : -90)));
    w.U8(0);
    return w.Bytes();
}

// The case of the report: a sound cut in its block, then other files. It
// used to run to the end of the source and end the scan there.
TEST(CutRecords, VocCutInItsSoundThenOtherFiles) {
    testkit::TempFolder folder;
    std::mt19937_64 rng(79);
    const std::string lead = RandomBytes(rng, 1000);
    const std::string voc = EditorVoc().substr(0, 2000);
    const std::string wave = Riff("WAVE", 400);
    const std::string png = Png(60);
    EXPECT_EQ(Scan(folder, lead + voc + wave + png),
              (std::vector<Finding>{{K::Voc, 1000, 2000}, {K::Wave, 3000, 408}, {K::Png, 3408, 117}}));
    // Random bytes after it: its block runs on past the end of the source.
    EXPECT_EQ(Scan(folder, voc + lead), (std::vector<Finding>{{K::Voc, 0, 3000}}));
}

struct Cut {
    std::size_t at;
    // Where its walk vouched for it up to, followed by other files and cut by
    // the end of the source (-1: dropped; else it is found up to the cut).
    std::int64_t followed;
    std::int64_t bySource;
    std::int64_t keptWhenFollowed = -1;  // its size when it ends before the cut
};

struct CutFile {
    const char* what;
    K kind;
    D detector;
    std::string bytes;
    std::int64_t signatureAt;
    std::vector<Cut> cuts;
};

std::vector<CutFile> CutFiles() {
    // VOC: header, blocks at 26 and 3030, terminator at 6034.
    // MIDI: header, tracks at 14, 1522 and 1570 (the second ends 20 bytes on).
    // EMF: header record, a record at 88, the end-of-file record at 2980.
    // WMF: headers, a record at 40, the end record at 3016.
    // IFF: form, chunks at 12, 40 and 96 up to its end, 3106; then one with
    // chunks at 12, 40 and 248 up to its end, 356.
    return {
        {"voc", K::Voc, D::Voc, Voc({3000, 3000}), 0,
         {{20, -1, -1}, {26, -1, 26}, {28, 26, 26}, {1000, 26, 26}, {3030, 26, 26}, {3032, 3030, 26},
          {4500, 3030, 3030}, {6034, 3030, 3030}}},
        {"midi", K::Midi, D::Midi, Midi({1500, 40, 3000}), 0,
         {{14, -1, 14}, {16, -1, 14}, {800, 14, 14}, {1522, 1522, 1522}, {1550, 1522, 1522}, {3000, 1570, 1570}}},
        {"emf", K::Emf, D::Emf, Emf(3000), 40,
         {{60, -1, 0}, {92, -1, 0}, {1500, 88, 88}, {2980, 88, 88}, {2990, 88, 88, 2980}}},
        {"wmf", K::Wmf, D::Wmf, Wmf(1500), 0,
         {{40, -1, 40}, {1500, 40, 40}, {3016, 40, 40}, {3019, 40, 40, 3016}}},
        {"iff", K::Iff, D::Iff, IffChunks("ILBM", {{"BMHD", 20}, {"CMAP", 48}, {"BODY", 3001}}), 0,
         {{30, -1, -1}, {60, 40, 40}, {96, 40, 40}, {2000, 96, 96}}},
        // Its end lies inside the files after a cut: checked against them.
        {"iff ending inside the files after it", K::Iff, D::Iff,
         IffChunks("8SVX", {{"VHDR", 20}, {"BODY", 200}, {"ANNO", 100}}), 0, {{150, 40, 40}, {248, 40, 40}}},
    };
}

// Each kind cut at its header, in a record's head, in a record's data, at a
// record's end, then followed by a WAVE and a PNG or by the end of the
// source: found from its head to the cut (a record's head it cannot read
// aside), vouched for up to the record the cut is in; the files after it
// whole. Only a file cut where its walk has no record to check is dropped.
TEST(CutRecords, FoundAsFarAsReadAndTheFilesAfterWhole) {
    testkit::TempFolder folder;
    const std::string lead(16, '\x01');
    const std::string wave = Riff("WAVE", 400);
    const std::string png = Png(60);
    const auto n = [](std::size_t v) { return static_cast<std::int64_t>(v); };
    for (const CutFile& f : CutFiles()) {
        for (const Cut& c : f.cuts) {
            for (const bool followed : {true, false}) {
                SCOPED_TRACE(testing::Message() << f.what << " cut at " << c.at << (followed ? ", then files" : ""));
                const std::string cut = f.bytes.substr(0, c.at);
                const std::string source = lead + cut + (followed ? wave + png : "");
                const std::int64_t vouched = followed ? c.followed : c.bySource;
                std::vector<Finding> wanted;
                if (vouched >= 0) {
                    const std::int64_t size = followed && c.keptWhenFollowed >= 0 ? c.keptWhenFollowed : n(c.at);
                    wanted.emplace_back(f.kind, n(lead.size()), size);
                }
                if (followed) {
                    wanted.emplace_back(K::Wave, n(lead.size() + c.at), n(wave.size()));
                    wanted.emplace_back(K::Png, n(lead.size() + c.at + wave.size()), n(png.size()));
                }
                EXPECT_EQ(Scan(folder, source), wanted);
                const auto d = DetectAt(source, f.detector, n(lead.size()) + f.signatureAt);
                ASSERT_EQ(d.has_value(), vouched >= 0);
                if (!d) continue;
                EXPECT_TRUE(d->openEnded);
                EXPECT_EQ(d->vouched, n(lead.size()) + vouched);
            }
        }
        SCOPED_TRACE(testing::Message() << f.what << " whole");
        EXPECT_EQ(Scan(folder, lead + f.bytes + wave + png),
                  (std::vector<Finding>{{f.kind, n(lead.size()), n(f.bytes.size())},
                                        {K::Wave, n(lead.size() + f.bytes.size()), n(wave.size())},
                                        {K::Png, n(lead.size() + f.bytes.size() + wave.size()), n(png.size())}}));
    }
}

}  // namespace
}  // namespace cvc::scantest

// Headers nested in the records of a file of their own format: every walk
// from a nested header lands on the outer file's records. The memo of
// rejected walks must spare the scan those walks again and again, and must
// never change what a walk finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>

#include "scanner/reference_engine.h"
#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest {
namespace {

using scanner::DetectorId;
using scanner::ScanKind;

// One format's nesting: a file's header with its first records, which end
// where the file's own chain of records goes on; a record of that chain
// holding such a header, which then goes on with the next record.
struct Nesting {
    const char* name;
    DetectorId detector;
    ScanKind kind;
    std::function<std::string(std::int64_t)> head;      // by the header's length field
    std::function<std::string(const std::string&)> wrap;  // a record holding these bytes
    std::int64_t payloadAt;                               // where they start in it
    // The header's length field for a file of `span` bytes; empty where the
    // walk has no such field (it ends at the end record of its chain).
    std::function<std::int64_t(std::int64_t)> lengthFor;
    std::vector<std::string> marks;  // records that end or change a walk: end records and the like
    std::string bad;                 // a record that no walk steps over
    bool countsRecords = false;      // the length field counts records (MIDI tracks)
};

std::string Le24(std::size_t n) {
    ByteWriter w;
    w.U8(n & 0xFF).U8((n >> 8) & 0xFF).U8((n >> 16) & 0xFF);
    return w.Bytes();
}

std::vector<Nesting> Nestings() {
    std::vector<Nesting> n;
    const auto riffJunk = [](const std::string& p) {
        ByteWriter w;
        w.Text("JUNK").U32(static_cast<std::uint32_t>(p.size())).Text(p);
        return w.Bytes();
    };
    const auto minus8 = [](std::int64_t span) { return span - 8; };
    n.push_back({"emf", DetectorId::Emf, ScanKind::Emf,
                 [](std::int64_t e) {
                     ByteWriter w;
                     w.I32(1).U32(88).Fill(32).Text(" EMF").U32(0x10000).I32(static_cast<std::int32_t>(e)).U32(3);
                     return w.U16(1).U16(0).Fill(28).Bytes();
                 },
                 [](const std::string& p) {
                     ByteWriter w;  // a comment record
                     return w.U32(70).U32(static_cast<std::uint32_t>(8 + p.size())).Text(p).Bytes();
                 },
                 8, [](std::int64_t span) { return span; },
                 {ByteWriter().U32(14).U32(20).Fill(8).U32(20).Bytes(), ByteWriter().U32(14).U32(96).Fill(84).U32(96).Bytes()},
                 ByteWriter().U32(0).U32(8).Bytes()});
    n.push_back({"wmf", DetectorId::Wmf, ScanKind::Wmf,
                 [](std::int64_t e) {
                     ByteWriter w;
                     w.U32(0x9AC6CDD7).I16(0).Fill(8).U16(1440).I32(0).U16(0);
                     return w.I16(1).I16(9).U16(0x300).I32(static_cast<std::int32_t>(e)).U16(0).U32(0).I16(0).Bytes();
                 },
                 [](const std::string& p) {
                     ByteWriter w;  // an escape record
                     return w.U32(static_cast<std::uint32_t>((6 + p.size()) / 2)).U16(0x0626).Text(p).Bytes();
                 },
                 6, [](std::int64_t span) { return (span - 22) / 2; },
                 {ByteWriter().U32(3).U16(0).Bytes(), ByteWriter().U32(4).U16(0).U16(0).Bytes()},
                 ByteWriter().U32(0).U16(1).Bytes()});
    n.push_back({"iff", DetectorId::Iff, ScanKind::Iff,
                 [](std::int64_t e) {
                     ByteWriter w;
                     return w.Text("FORM").U32BE(static_cast<std::uint32_t>(e)).Text("ILBMBMHD").U32BE(0).Bytes();
                 },
                 [](const std::string& p) {
                     ByteWriter w;
                     return w.Text("JUNK").U32BE(static_cast<std::uint32_t>(p.size())).Text(p).Bytes();
                 },
                 8, minus8,
                 {ByteWriter().Text("ODD ").U32BE(3).Fill(4).Bytes(),
                  ByteWriter().Text("G_PA").U32BE(2).Fill(2).Bytes()},
                 ByteWriter().U32(0x04030201).U32BE(0).Bytes()});
    n.push_back({"avi", DetectorId::Riff, ScanKind::Avi,
                 [](std::int64_t e) {
                     ByteWriter w;
                     return w.Text("RIFF").U32(static_cast<std::uint32_t>(e)).Text("AVI LIST").U32(0).Bytes();
                 },
                 riffJunk, 8, minus8, {ByteWriter().Text("ODD ").U32(1).Fill(2).Bytes()},
                 ByteWriter().U32(0x01010101).U32(0).Bytes()});
    n.push_back({"wave", DetectorId::Riff, ScanKind::Wave,
                 [](std::int64_t e) {
                     ByteWriter w;
                     w.Text("RIFF").U32(static_cast<std::uint32_t>(e)).Text("WAVEfmt ").U32(16);
                     return w.U16(1).U16(1).U32(22050).U32(22050).U16(1).U16(8).Bytes();
                 },
                 riffJunk, 8, minus8,
                 {ByteWriter().Text("data").U32(4).Fill(4).Bytes(), ByteWriter().Text("fmt ").U32(4).Fill(4).Bytes(),
                  ByteWriter().Text("fmt ").U32(16).Fill(16).Bytes()},
                 ByteWriter().U32(0x01010101).U32(0).Bytes()});
    n.push_back({"flic", DetectorId::Flic, ScanKind::Flic,
                 [](std::int64_t e) {
                     ByteWriter w;
                     w.I32(static_cast<std::int32_t>(e)).U16(0xAF12).U16(10).U16(320).U16(200).U16(8);
                     return w.Fill(128 - w.Size()).U32(6).U16(0xF1FA).Bytes();
                 },
                 [](const std::string& p) {
                     ByteWriter w;  // a frame
                     return w.U32(static_cast<std::uint32_t>(6 + p.size())).U16(0xF1FA).Text(p).Bytes();
                 },
                 6, [](std::int64_t span) { return span; }, {ByteWriter().U32(6).U16(0xF100).Bytes()},
                 ByteWriter().U32(6).U16(0x1234).Bytes()});
    n.push_back({"mov", DetectorId::Mov, ScanKind::Mov,
                 [](std::int64_t) { return ByteWriter().U32BE(8).Text("mdat").Bytes(); },
                 [](const std::string& p) {
                     ByteWriter w;
                     return w.U32BE(static_cast<std::uint32_t>(8 + p.size())).Text("free").Text(p).Bytes();
                 },
                 8, nullptr,
                 {ByteWriter().U32BE(24).Text("moov").U32BE(16).Text("mvhd").Fill(8).Bytes(),
                  ByteWriter().U32BE(8).Text("skip").Bytes(), [] {
                      // A movie atom whose last atom is bad.
                      ByteWriter w;
                      w.U32BE(8 + 40 * 8 + 8).Text("moov");
                      for (int i = 0; i < 40; ++i) w.U32BE(8).Text("trak");
                      return w.U32BE(8).U32(0x04030201).Bytes();
                  }()},
                 ByteWriter().U32BE(8).Text("zzzz").Bytes()});
    n.push_back({"midi", DetectorId::Midi, ScanKind::Midi,
                 [](std::int64_t e) {
                     ByteWriter w;
                     w.Text("MThd").U32BE(6).U16BE(1).U16BE(static_cast<std::uint16_t>(e)).U16BE(96);
                     return w.Text("MTrk").U32BE(3).U8(0xFF).U8(0x2F).U8(0).Bytes();
                 },
                 [](const std::string& p) {
                     // The header's own track ends it with the end-of-track event.
                     ByteWriter w;
                     return w.Text("MTrk").U32BE(static_cast<std::uint32_t>(p.size())).Text(p).Bytes();
                 },
                 8, nullptr, {}, ByteWriter().Text("MTrk").U32BE(3).Fill(3).Bytes(), true});
    n.push_back({"voc", DetectorId::Voc, ScanKind::Voc,
                 [](std::int64_t) {
                     return ByteWriter().Text("Creative Voice File\x1A").U16(26).U16(0x10A).U16(0x1129).Bytes();
                 },
                 [](const std::string& p) { return ByteWriter().U8(1).Text(Le24(p.size())).Text(p).Bytes(); }, 4,
                 nullptr, {ByteWriter().U8(0).Bytes(), ByteWriter().U8(9).Text(Le24(2)).Fill(2).Bytes()},
                 ByteWriter().U8(10).Text(Le24(0)).Bytes()});
    n.push_back({"png", DetectorId::Png, ScanKind::Png,
                 [](std::int64_t) {
                     return ByteWriter().Text("\x89PNG\r\n\x1A\n").U32BE(13).Text("IHDR").Fill(13, 1).U32(0).Bytes();
                 },
                 [](const std::string& p) {
                     // The header's last four bytes are this chunk's check value.
                     ByteWriter w;
                     return w.U32BE(static_cast<std::uint32_t>(p.size() - 4)).Text("teXt").Text(p).Bytes();
                 },
                 8, nullptr, {ByteWriter().U32BE(0).Text("IEND").U32(0xAE426082).Bytes()},
                 ByteWriter().U32BE(0).Text("12345678").Bytes()});
    n.push_back({"jpeg", DetectorId::Jpeg, ScanKind::Jpeg,
                 [](std::int64_t) {
                     ByteWriter w;
                     w.U8(0xFF).U8(0xD8).U8(0xFF).U8(0xE0).U16BE(16).Text("JFIF").U8(0);
                     return w.U16(0x0101).U8(0).U16(1).U16(1).U16(0).Bytes();
                 },
                 [](const std::string& p) {
                     ByteWriter w;
                     return w.U8(0xFF).U8(0xE1).U16BE(static_cast<std::uint16_t>(2 + p.size())).Text(p).Bytes();
                 },
                 4, nullptr, {ByteWriter().U8(0xFF).U8(0xD9).Bytes(), ByteWriter().U8(0xFF).U8(0xFF).Bytes()},
                 ByteWriter().U8(0).U8(0).Bytes()});
    return n;
}

// A file of the format, then its chain of records: a nested header where a
// record is empty, else the record as given. `lengthOf(k, start, nodes, end)`
// gives the length field of the k-th record's header (0: the file's own),
// which starts at `start`; `nodes` are the positions of the records and
// `end` the source's length.
using LengthChoice =
    std::function<std::int64_t(std::size_t, std::int64_t, const std::vector<std::int64_t>&, std::int64_t)>;
std::string NestedSource(const Nesting& n, const std::vector<std::optional<std::string>>& chain,
                         const LengthChoice& lengthOf) {
    // Sizes first: a header's length field does not change its size.
    std::vector<std::int64_t> nodes{0};
    std::int64_t at = static_cast<std::int64_t>(n.head(0).size());
    for (const auto& r : chain) {
        nodes.push_back(at);
        at += static_cast<std::int64_t>(r ? r->size() : n.wrap(n.head(0)).size());
    }
    const std::int64_t end = at;
    std::string source = n.head(lengthOf(0, 0, nodes, end));
    for (std::size_t k = 0; k < chain.size(); ++k) {
        const std::int64_t start = nodes[k + 1] + n.payloadAt;
        source += chain[k] ? *chain[k] : n.wrap(n.head(lengthOf(k + 1, start, nodes, end)));
    }
    return source;
}

std::string Describe(const std::optional<scanner::Detection>& d) {
    if (!d) return "none";
    return std::to_string(static_cast<int>(d->kind)) + " at " + std::to_string(d->start) + ", " +
           std::to_string(d->size) + " bytes";
}

// Thousands of headers, each walk running over the rest of the outer
// file's records up to the bad record at their end (or to a movie atom of
// thousands of atoms, the last one bad): the scan's reads must grow with
// the records, not with their square. A walk that vouched for records is
// found cut short over them; the others are rejected.
TEST(NestedHeaders, WorkGrowsWithTheSource) {
    constexpr std::size_t kHeaders = 3000;
    ByteWriter movie;
    movie.U32BE(static_cast<std::uint32_t>(8 + 8 * kHeaders + 8)).Text("moov");
    for (std::size_t i = 0; i < kHeaders; ++i) movie.U32BE(8).Text("trak");
    movie.U32BE(8).Text("\x01\x02\x03\x04");
    std::vector<std::pair<Nesting, std::string>> cases;
    for (const Nesting& n : Nestings()) {
        cases.emplace_back(n, n.bad);
        if (n.detector == DetectorId::Mov) cases.emplace_back(n, movie.Bytes());
    }
    for (const auto& [n, last] : cases) {
        SCOPED_TRACE(std::string(n.name) + " ending with " + std::to_string(last.size()) + " bytes");
        std::vector<std::optional<std::string>> chain(kHeaders);
        chain.push_back(last);
        // Every file reaches to the end of the source, or counts all the records.
        const std::string source = NestedSource(
            n, chain,
            [&](std::size_t, std::int64_t start, const std::vector<std::int64_t>&, std::int64_t end) -> std::int64_t {
                if (n.countsRecords) return 0xFFFF;
                return n.lengthFor ? n.lengthFor(end - start) : 0;
            });
        const Walked walked = WalkCandidates(source, n.detector, true);
        ASSERT_GE(walked.results.size(), kHeaders);
        // Movies, animations and RIFF forms end at the bad record, exactly.
        const bool exact = n.detector == DetectorId::Flic || n.detector == DetectorId::Riff ||
                           n.detector == DetectorId::Mov;
        const bool cut = n.detector == DetectorId::Flic || n.kind == ScanKind::Avi ||
                         (n.detector == DetectorId::Mov && last.size() > 8);
        const auto badAt = static_cast<std::int64_t>(source.size() - (n.detector == DetectorId::Mov ? 8 : last.size()));
        for (std::size_t i = 0; i < walked.results.size(); ++i) {
            const auto& [at, found] = walked.results[i];
            // The movie atom at the end is a candidate of its own, of a movie
            // whose movie atom comes first: with no movie header, it is none.
            if (n.detector == DetectorId::Mov && source.compare(static_cast<std::size_t>(at), 4, "moov") == 0) {
                EXPECT_FALSE(found.has_value()) << "candidate at " << at;
                continue;
            }
            if (!exact) {
                ASSERT_TRUE(!found || found->openEnded) << "candidate at " << at;
                continue;
            }
            // The last header's own first record lands on the bad one: it vouched for nothing.
            const bool lastHeader = i + 1 == walked.results.size() && n.detector != DetectorId::Mov;
            ASSERT_EQ(found.has_value(), cut && !lastHeader) << "candidate at " << at;
            if (!found) continue;
            EXPECT_TRUE(found->openEnded) << "candidate at " << at;
            EXPECT_EQ(found->start + found->size, badAt) << "candidate at " << at;
            EXPECT_GT(found->vouched, at) << "candidate at " << at;
        }
        // Each walk reads its header and a few dozen records at most.
        EXPECT_LT(walked.reads, static_cast<std::int64_t>(100 * kHeaders));
    }
}

// Thousands of headers whose files run past the end of the source, which
// cuts the outer file's chain of records (or its movie atom, or its last
// track, or the sound data that a mark says runs on): each walk runs over
// the rest of the records and is accepted, open-ended, and the scan goes on
// after each header, over the next one. The reads must grow with the
// records, not with their square.
TEST(NestedHeaders, OpenEndedWorkGrowsWithTheSource) {
    constexpr std::size_t kHeaders = 3000;
    ByteWriter movie;  // a movie atom of thousands of atoms, cut in its middle
    movie.U32BE(static_cast<std::uint32_t>(8 + 8 * kHeaders)).Text("moov");
    for (std::size_t i = 0; i < kHeaders / 2; ++i) movie.U32BE(8).Text("trak");
    // What ends each chain: nothing (the source cuts it), or a last record
    // that runs past the end of the source.
    const std::map<std::string, std::string> lasts{
        {"emf", ""}, {"wmf", ""}, {"iff", ""}, {"avi", ""}, {"flic", ""},
        {"wave", ByteWriter().Text("data").U32(0x7FFFF000).Fill(100).Bytes()},
        {"mov", movie.Bytes()},
        {"midi", ByteWriter().Text("MTrk").U32BE(1000).Fill(10).Bytes()},
    };
    for (const Nesting& n : Nestings()) {
        const auto last = lasts.find(n.name);
        if (last == lasts.end()) continue;
        SCOPED_TRACE(n.name);
        std::vector<std::optional<std::string>> chain(kHeaders);
        if (!last->second.empty()) chain.push_back(last->second);
        const std::string source = NestedSource(
            n, chain,
            [&](std::size_t, std::int64_t start, const std::vector<std::int64_t>&, std::int64_t end) -> std::int64_t {
                if (n.countsRecords) return 0xFFFF;
                // An animation states no more than the source's length.
                const std::int64_t past = n.detector == DetectorId::Flic ? std::min<std::int64_t>(start, 1000) : 1000;
                return n.lengthFor ? n.lengthFor(end + past - start) : 0;
            });
        const Walked walked = WalkCandidates(source, n.detector, true);
        ASSERT_GE(walked.results.size(), kHeaders);
        for (std::size_t i = 1; i < kHeaders; ++i) {
            const auto& [at, found] = walked.results[i];
            ASSERT_TRUE(found && found->openEnded) << "candidate at " << at;
        }
        EXPECT_LT(walked.reads, static_cast<std::int64_t>(100 * kHeaders));
    }
}

// Headers of every length between the records, end records and records that
// change a walk among them, sources cut anywhere: every candidate is found
// or rejected as without the memo, and the scan finds what the block-and-pass
// scan finds.
TEST(NestedHeaders, SameFindingsWithAndWithoutTheMemo) {
    testkit::TempFolder folder;
    for (const Nesting& n : Nestings()) {
        SCOPED_TRACE(n.name);
        for (int seed = 1; seed <= 24; ++seed) {
            SCOPED_TRACE(seed);
            std::mt19937_64 rng(static_cast<unsigned>(seed));
            // Nested headers, and now and then an end record, a record that
            // changes a walk, a bad record.
            std::vector<std::optional<std::string>> chain;
            for (std::size_t i = 1 + rng() % 80; i > 0; --i) {
                const auto dice = rng() % 16;
                if (dice == 0 && !n.marks.empty()) chain.push_back(n.marks[rng() % n.marks.size()]);
                else if (dice == 1) chain.push_back(n.bad);
                else chain.push_back(std::nullopt);
            }
            chain.push_back(rng() % 3 ? n.bad : n.wrap(n.head(0)));
            std::string source = NestedSource(
                n, chain,
                [&](std::size_t k, std::int64_t start, const std::vector<std::int64_t>& nodes,
                    std::int64_t end) -> std::int64_t {
                    if (n.countsRecords) return static_cast<std::int64_t>(rng() % (nodes.size() - k + 3));
                    if (!n.lengthFor) return 0;
                    // At a record of its own chain, near one, at the source's end, or beyond.
                    const std::int64_t deltas[] = {0, 0, 0, -1, 1, -8, 4, 8};
                    const std::size_t later = nodes.size() - k - 1;
                    const std::int64_t target =
                        later == 0 || rng() % 6 == 0 ? end + static_cast<std::int64_t>(rng() % 3) * 1000
                                                     : nodes[k + 1 + rng() % later] + deltas[rng() % 8];
                    return n.lengthFor(target - start);
                });
            if (rng() % 3 == 0) source.resize(rng() % source.size());
            const Walked with = WalkCandidates(source, n.detector, true);
            const Walked without = WalkCandidates(source, n.detector, false);
            ASSERT_EQ(with.results.size(), without.results.size());
            for (std::size_t i = 0; i < with.results.size(); ++i)
                ASSERT_EQ(Describe(with.results[i].second), Describe(without.results[i].second))
                    << "candidate at " << with.results[i].first;

            testkit::WriteFileBytes(folder / "nested.bin", source);
            scanner::ScanOptions o;
            o.source = folder / "nested.bin";
            o.kinds = Kinds({n.kind});
            o.bufferLength = 333;
            RecordingSink sink;
            const auto fast = scanner::RunScan(o, sink);
            const auto slow = ReferenceScan(o.source, o.kinds, o.bufferLength, o.mpeg);
            ASSERT_EQ(fast.findings.size(), slow.size());
            for (std::size_t i = 0; i < slow.size(); ++i) {
                EXPECT_EQ(fast.findings[i].offset, slow[i].start);
                EXPECT_EQ(fast.findings[i].size, slow[i].size);
            }
        }
    }
}

// The candidates of one detector as the scan walks them: after a rejected
// one from its signature on, after a found one from its end, or from the end
// of what it vouched for when it was cut short; and the reads they asked of
// the source.
Walked ScanCandidates(const std::string& bytes, DetectorId detector) {
    const Walked all = WalkCandidates(bytes, detector, false);
    DetectSource opened(bytes);
    auto& reader = opened.reader;
    auto& context = opened.context;
    Walked w;
    std::int64_t from = 0;
    for (const auto& [s, unused] : all.results) {
        if (s < from) continue;
        auto d = scanner::Detect(detector, context, s);
        from = !d ? s + 1 : !d->openEnded ? d->start + d->size : std::max(d->vouched, s + 1);
        w.results.emplace_back(s, std::move(d));
    }
    w.reads = reader.Reads();
    return w;
}

// GIF headers nested in the frame of a GIF, each starting a sub-block that
// ends where the outer frame's next one starts, so that its walk runs on over
// the outer frame's data. Half of them have codes that fit that data (colour
// 0 throughout), half a first code that cannot be. The outer frame's data
// vouches for them: the picture is found whole, or cut by the source up to
// its last sub-block, and the scan walks none of them (or the few in what
// the cut picture did not vouch for); the memo changes nothing.
TEST(NestedHeaders, GifsInAFramesDataBelongToIt) {
    constexpr int kHeaders = 300;
    // 40 sub-blocks before the first header: the outer frame's table is full
    // by then; 2 bytes into their sub-block, their bytes are codes of it.
    const NestedGifs nested = GifsNestedInCodes(40, kHeaders, 4, 2);
    const std::string& whole = nested.bytes;
    const std::string cut = whole.substr(0, whole.size() - 100);  // in its last sub-block
    for (const std::string& source : {whole, cut}) {
        const bool isWhole = source.size() == whole.size();
        SCOPED_TRACE(isWhole ? "whole" : "cut by the source");
        const Walked with = WalkCandidates(source, DetectorId::Gif, true);
        const Walked without = WalkCandidates(source, DetectorId::Gif, false);
        ASSERT_EQ(with.results.size(), nested.starts.size());
        for (std::size_t i = 0; i < with.results.size(); ++i)
            EXPECT_EQ(Describe(with.results[i].second), Describe(without.results[i].second))
                << "header at " << with.results[i].first;

        const Walked scanned = ScanCandidates(source, DetectorId::Gif);
        ASSERT_FALSE(scanned.results.empty());
        const auto& outer = scanned.results.front().second;
        ASSERT_TRUE(outer);
        EXPECT_EQ(outer->size, static_cast<std::int64_t>(source.size()));
        EXPECT_EQ(outer->openEnded, !isWhole);
        if (isWhole) EXPECT_EQ(scanned.results.size(), 1u);
        else EXPECT_GE(outer->vouched, static_cast<std::int64_t>(source.size()) - 256);
        EXPECT_LT(scanned.reads, static_cast<std::int64_t>(100 * kHeaders));

        testkit::TempFolder folder;
        testkit::WriteFileBytes(folder / "nested.bin", source);
        scanner::ScanOptions o;
        o.source = folder / "nested.bin";
        o.kinds = Kinds({ScanKind::Gif});
        RecordingSink sink;
        const auto outcome = scanner::RunScan(o, sink);
        ASSERT_EQ(outcome.findings.size(), 1u);
        EXPECT_EQ(outcome.findings[0].offset, 0);
        EXPECT_EQ(outcome.findings[0].size, static_cast<std::int64_t>(source.size()));
    }
}

// GIF headers nested in a GIF's frame whose sub-blocks are of sizes no
// writer gives (none the size of the first), so that the walk confirms none
// of them, and the picture, cut by the source, vouches for none of its data:
// the scan looks over it all. The data is colour 0 throughout, the headers
// 8 KiB apart, each starting a frame whose first sub-block ends where the
// outer one's next starts; a header's bytes read, at any bit, as codes of a
// full table (never the clear or end code), so that every walk could run on
// to the end of the source. Each stops at the next header instead, and the
// work grows with the source.
TEST(NestedHeaders, GifsInFrameDataNotConfirmedStopAtTheNextHeader) {
    constexpr int kHeaders = 300;
    // 36 sub-blocks apart: each nested frame's table is full before the next header.
    const NestedGifs nested = GifsNestedInOddSubBlocks(kHeaders, 36);
    const std::string& source = nested.bytes;
    const std::vector<std::int64_t>& starts = nested.starts;

    const Walked scanned = ScanCandidates(source, DetectorId::Gif);
    ASSERT_EQ(scanned.results.size(), starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const auto& [at, found] = scanned.results[i];
        ASSERT_EQ(at, starts[i]);
        ASSERT_TRUE(found);
        EXPECT_TRUE(found->openEnded);
        const std::int64_t end = i + 1 < starts.size() ? starts[i + 1] : static_cast<std::int64_t>(source.size());
        EXPECT_EQ(found->start + found->size, end) << "header at " << at;
    }
    EXPECT_LT(scanned.reads, static_cast<std::int64_t>(100 * kHeaders));
}

// GIF headers nested in a GIF's comment, each walk running over the rest of
// the comment's sub-blocks and dropped there (it reaches no image). The
// outer picture holds an image or not, and is then found cut short or
// dropped: either way the scan walks every nested header, so the memo of
// sub-block chains keeps the work growing with the source, and changes no
// result.
TEST(NestedHeaders, GifsInACommentStayLinear) {
    for (const bool image : {false, true}) {
        for (const bool terminated : {false, true}) {
            SCOPED_TRACE(testing::Message() << (image ? "an image" : "no image") << " before the comment, "
                                            << (terminated ? "a byte opening no block after it" : "cut by the source"));
            constexpr int kHeaders = 3000;
            const NestedGifs big = GifsNestedInComment(kHeaders, 1, image, terminated);
            const Walked walked = WalkCandidates(big.bytes, DetectorId::Gif, true);
            ASSERT_EQ(walked.results.size(), big.starts.size());
            for (std::size_t i = 1; i < walked.results.size(); ++i)
                ASSERT_FALSE(walked.results[i].second) << "header at " << walked.results[i].first;
            const auto& outer = walked.results.front().second;
            ASSERT_EQ(outer.has_value(), image);
            if (image) {
                EXPECT_TRUE(outer->openEnded);
                EXPECT_EQ(outer->vouched, big.starts[1] - 4);  // the comment, 2 bytes before its first sub-block
                EXPECT_EQ(outer->size, static_cast<std::int64_t>(big.bytes.size()) - (terminated ? 1 : 0));
            }
            EXPECT_LT(walked.reads, static_cast<std::int64_t>(100 * kHeaders));

            const NestedGifs small = GifsNestedInComment(200, 1, image, terminated);
            const Walked with = WalkCandidates(small.bytes, DetectorId::Gif, true);
            const Walked without = WalkCandidates(small.bytes, DetectorId::Gif, false);
            ASSERT_EQ(with.results.size(), without.results.size());
            for (std::size_t i = 0; i < with.results.size(); ++i)
                EXPECT_EQ(Describe(with.results[i].second), Describe(without.results[i].second))
                    << "header at " << with.results[i].first;
        }
    }
}

// GIF walks that go on over the same blocks up to the end of the source:
// headers back to back, each followed by a byte that opens no block, before
// as many frames (each picture found cut short up to the trailer, vouched
// for up to its header only); and frames of bad codes laid out as writers
// lay them out, each followed by a comment that holds a header, whose walk
// goes on where the comment's ends (each picture found cut short at its
// bad codes, vouched for up to its frame), no trailer. Every walk would
// check all the blocks after it: the reads, at the caches' normal sizes,
// must grow with the source, not with its square; and the memo changes no
// result.
TEST(NestedHeaders, GifWalksOverTheSameBlocksStayLinear) {
    struct Shape {
        const char* name;
        std::string (*build)(std::size_t);
        std::int64_t vouchedAfter;  // what each picture vouches for past its header
    };
    const Shape shapes[] = {
        {"headers before frames", [](std::size_t n) { return GifHeadsBeforeFrames(n); }, 0},
        {"bad frames and comment heads", GifBadFramesAndCommentHeads, 13 + 6},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        {
            const WalkCaches normal(false);
            constexpr std::size_t kHeads = 3000;
            const std::string big = shape.build(kHeads);
            const Walked walked = WalkCandidates(big, DetectorId::Gif, true);
            ASSERT_GE(walked.results.size(), kHeads);
            for (std::size_t i = 0; i < kHeads; ++i) {
                const auto& [at, found] = walked.results[i];
                ASSERT_TRUE(found) << "header at " << at;
                EXPECT_TRUE(found->openEnded);
                EXPECT_EQ(found->vouched, at + shape.vouchedAfter);
            }
            EXPECT_LT(walked.reads, static_cast<std::int64_t>(100 * kHeads));
        }

        const std::string small = shape.build(300);
        const Walked with = WalkCandidates(small, DetectorId::Gif, true);
        const Walked without = WalkCandidates(small, DetectorId::Gif, false);
        ASSERT_EQ(with.results.size(), without.results.size());
        for (std::size_t i = 0; i < with.results.size(); ++i) {
            const auto& a = with.results[i].second;
            const auto& b = without.results[i].second;
            ASSERT_EQ(Describe(a), Describe(b)) << "header at " << with.results[i].first;
            if (a) {
                EXPECT_EQ(a->vouched, b->vouched) << "header at " << with.results[i].first;
            }
        }
    }
}

// PNG heads whose walks all lead to the same chunks: heads whose text
// chunk, damaged in place, leads to one long chain of chunks after them
// all; and heads whose empty text chunk, damaged in place, lands on a chunk
// that holds the next head and all after it. Without image data each walk
// is dropped: once a walk was dropped from a chunk on, the walks that lead
// to it are dropped there, before they read it. With image data each head
// is found cut short, vouched for up to its damaged chunk, and the scan
// walks every head: the walks that reach a chunk an earlier one went over
// end as it did. A few reads for each head, and the chain read once; the
// memo changes no result.
TEST(NestedHeaders, PngWalksLeadingToTheSameChunksStayLinear) {
    // The work the caches spare at their normal size.
    const WalkCaches normal(false);
    constexpr std::size_t kHeads = 2000;
    for (const bool image : {false, true}) {
        SCOPED_TRACE(image ? "image data" : "no image data");
        const std::string chain = PngHeadsIntoOneChain(kHeads, 4000, image);
        const Walked walked = WalkCandidates(chain, DetectorId::Png, true);
        ASSERT_EQ(walked.results.size(), kHeads);
        for (const auto& [at, found] : walked.results) {
            ASSERT_EQ(found.has_value(), image) << "head at " << at;
            if (!image) continue;
            EXPECT_TRUE(found->openEnded);
            EXPECT_EQ(found->vouched, at + 33 + 22);  // its text chunk
            EXPECT_EQ(found->start + found->size, static_cast<std::int64_t>(chain.size()) - 16);  // up to the zeros
        }
        // Each head: its signature, its chunks and their check values up to
        // its text chunk (and the chain's first chunk after it when damaged
        // in place); and the chain read once, 3 reads a chunk.
        EXPECT_LT(walked.reads, static_cast<std::int64_t>(16 * kHeads + 4 * 4000));
    }
    const std::string damaged = PngDamagedTextHeads(kHeads);
    EXPECT_LT(WalkCandidates(damaged, DetectorId::Png, true).reads, static_cast<std::int64_t>(20 * kHeads));

    for (const std::string& small : {PngHeadsIntoOneChain(200, 300), PngHeadsIntoOneChain(200, 300, true),
                                     PngDamagedTextHeads(300), PngDamagedTextHeads(300, true)}) {
        const Walked with = WalkCandidates(small, DetectorId::Png, true);
        const Walked without = WalkCandidates(small, DetectorId::Png, false);
        ASSERT_EQ(with.results.size(), without.results.size());
        for (std::size_t i = 0; i < with.results.size(); ++i)
            EXPECT_EQ(Describe(with.results[i].second), Describe(without.results[i].second))
                << "head at " << with.results[i].first;
    }
}

}  // namespace
}  // namespace cvc::scantest

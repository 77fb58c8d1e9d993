#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <random>
#include <tuple>

#include "foundation/rounding.h"
#include "foundation/texts.h"
#include "scanner/reference_engine.h"
#include "scanner/scan_archive.h"
#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"
#include "scanner/signature_pairs.h"

namespace cvc::scantest {
namespace {

using scanner::ScanEnd;
using scanner::ScanKind;
using K = ScanKind;

struct Scanned {
    scanner::ScanOutcome outcome;
    RecordingSink sink;
};

std::unique_ptr<Scanned> ScanBytes(const testkit::TempFolder& folder, const std::string& bytes, scanner::KindSet kinds,
                                   std::int64_t block = 4096, const std::string& name = "Game.dat") {
    testkit::WriteFileBytes(folder / name, bytes);
    scanner::ScanOptions o;
    o.source = folder / name;
    o.kinds = kinds;
    o.bufferLength = block;
    auto s = std::make_unique<Scanned>();
    s->outcome = scanner::RunScan(o, s->sink);
    return s;
}

using Key = std::tuple<int, std::int64_t, std::int64_t, int>;
std::vector<Key> Keys(const scanner::FindingList& findings) {
    std::vector<Key> k;
    for (const auto& f : findings) k.emplace_back(static_cast<int>(f.kind), f.offset, f.size, f.typeCode);
    return k;
}
std::vector<Key> Keys(const std::vector<scanner::Detection>& found) {
    std::vector<Key> k;
    for (const auto& d : found) k.emplace_back(static_cast<int>(d.kind), d.start, d.size, d.typeCode);
    return k;
}

// "if", then what random bytes give often enough: a small sample count and
// pattern count, sample lengths that fit, but orders of no pattern; `inside`
// lies where the module would be.
std::string False669(const std::string& inside) {
    std::string bytes = Mod669(10, {1000});
    std::fill_n(bytes.begin() + 113, 128, '\x37');
    return bytes.replace(2000, inside.size(), inside) + std::string(100, '\x01');
}

TEST(ScanEngine, BitmapAndBinkBetweenRandomBytes) {
    testkit::TempFolder folder;
    std::mt19937_64 rng(20);
    const std::string bmp = Bmp(300);
    const std::string bik = Bink(992, 'i');
    const std::string source = RandomBytes(rng, 5000) + bmp + RandomBytes(rng, 7000) + bik + RandomBytes(rng, 3000);
    auto s = ScanBytes(folder, source, AllKinds());
    ASSERT_EQ(s->outcome.end, ScanEnd::Finished);
    ASSERT_EQ(s->outcome.findings.size(), 2u);
    const auto& a = s->outcome.findings[0];
    const auto& b = s->outcome.findings[1];
    EXPECT_EQ(a.Name(), "Game_dat_0001.bmp");
    EXPECT_EQ(a.offset, 5000);
    EXPECT_EQ(a.size, 300);
    EXPECT_EQ(b.Name(), "Game_dat_0001.bik");
    EXPECT_EQ(b.offset, 12300);
    EXPECT_EQ(b.description, "Video Bink (BIK)");
    EXPECT_EQ(b.iconKey, "anim");
    EXPECT_EQ(s->outcome.totalBytes, 1300);
    const std::vector<std::string> tail(s->sink.lines.end() - 2, s->sink.lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"BMP (1) 00001388:0000012C - 300 octet(s)",
                                              "BIK (1) 0000300C:000003E8 - 1000 octet(s)"}));
    EXPECT_EQ(s->sink.lines.front(), "Recherche les fichiers 669 - UNIT 669 Module...");
    EXPECT_EQ(s->sink.lines.size(), 19u + 2u);
    EXPECT_EQ(s->sink.progress.back(), 100);

    const drivers::OpenArchive archive = scanner::ScanArchive(s->outcome);
    EXPECT_EQ(archive.FormatTag, "Sift");
    EXPECT_EQ(archive.rootText, "Game.dat");
    EXPECT_EQ(archive.rootIconKey, "siftrake");
    EXPECT_EQ(archive.panelCount, 2);
    EXPECT_EQ(archive.panelBytes, 1300);
    EXPECT_EQ(archive.ArchiveLength, static_cast<std::int64_t>(source.size()));
    EXPECT_EQ(archive.driverInfo.Comment, "SKF v0/v1/v2 compatible");
    ASSERT_EQ(archive.entries.size(), 2u);
    EXPECT_EQ(archive.entries[1].Name, "Game_dat_0001.bik");
    EXPECT_EQ(archive.entries[1].Offset, 12300);
    auto bytes = archive.ArchiveFile->ReadRange(archive.entries[1].Offset, archive.entries[1].Size);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, bik);
}

// A valid 669 module of 2,033 bytes that starts with "JN".
std::string Jn669() {
    std::string m = Mod669(1, {});
    m[0] = 'J';
    m[1] = 'N';
    return m;
}

TEST(ScanEngine, BlocksCarryAndOrder) {
    testkit::TempFolder folder;
    const std::string fill(100, '\x01');
    struct Case {
        const char* what;
        std::string bytes;
        scanner::KindSet kinds;
        std::int64_t block;
        std::vector<std::int64_t> offsets;
    };
    const std::vector<Case> cases{
        {"signature across two blocks", fill.substr(0, 14) + Bink(100) + fill, Kinds({K::Bik}), 16, {14}},
        {"jpeg across two blocks, its 0xff bytes also mpeg candidates", fill.substr(0, 14) + Jpeg(50) + fill, AllKinds(),
         16, {14}},
        {"files back to back", Riff("WAVE", 100) + Riff("WAVE", 60) + fill, Kinds({K::Wave}), 4096, {0, 108}},
        {"a gif without its trailer before another", Gif().substr(0, Gif().size() - 1) + Gif() + fill, Kinds({K::Gif}), 4096,
         {0, static_cast<std::int64_t>(Gif().size()) - 1}},
        {"a wave whose riff length falls 4 bytes short of its data", RiffChunks("WAVE", {{"fmt ", 16}, {"data", 100}}, -4) +
             Riff("WAVE", 60) + fill, Kinds({K::Wave}), 4096, {0, 144}},
        {"earlier bitmap before a later bink", fill.substr(0, 10) + Bmp(300) + std::string(30000, '\x01') + Bink(100),
         Kinds({K::Bik, K::Bmp}), 32000, {10, 30310}},
        {"empty source", "", AllKinds(), 4096, {}},
        {"a png inside what a loose 669 test took for a module", False669(Png()), AllKinds(), 4096, {2000}},
        {"blocks of one byte", fill + Png() + fill, AllKinds(), 1, {100}},
        {"a midi whose M completes a rejected BM", fill + "B" + Midi({20}) + fill, AllKinds(), 4096, {101}},
        {"a JN 669 sharing a block with if bytes behind a later file", Jn669() + Png() + "if if" + fill, AllKinds(),
         4096, {0, 2033}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = ScanBytes(folder, c.bytes, c.kinds, c.block);
        EXPECT_EQ(s->outcome.end, ScanEnd::Finished);
        std::vector<std::int64_t> offsets;
        for (const auto& f : s->outcome.findings) offsets.push_back(f.offset);
        EXPECT_EQ(offsets, c.offsets);
        if (c.offsets.empty()) {
            EXPECT_EQ(s->sink.lines.back(), "Aucun fichier trouvé...");
        }
    }
    auto waves = ScanBytes(folder, Riff("WAVE", 100) + Riff("WAVE", 60), Kinds({K::Avi}));
    ASSERT_EQ(waves->outcome.findings.size(), 2u);
    EXPECT_EQ(waves->outcome.findings[1].Name(), "Game_dat_0002.wav");
}

// The progress bar is only worked out again from where the percent shown
// could change: every position before that rounds to it or less.
TEST(ScanEngine, PercentStaysBelowItsBound) {
    for (const std::int64_t length : {1LL, 2LL, 3LL, 199LL, 200LL, 201LL, 400LL, 12345LL, 1048576LL, 3'000'000'007LL}) {
        for (int percent = 0; percent <= 100; ++percent) {
            SCOPED_TRACE(testing::Message() << length << " bytes, " << percent << "%");
            const std::int64_t bound = scanner::SamePercentBelow(percent, length);
            EXPECT_GT(bound, 0);
            EXPECT_LE(foundation::RoundHalfEven((bound - 1) * 100, length), percent);
            // Not far below either: the first position that rounds up is at most one further.
            EXPECT_GT(foundation::RoundHalfEven((bound + 1) * 100, length), percent);
        }
    }
}

// English and source text, the filler that real sources hold between files.
std::string Prose(std::size_t n) {
    static const std::string kLines =
        "The performance of the FORMAT reader was measured FORMERLY on random bytes; FORMAL tests followed.\n"
        "    auto result = fromdata.cpp ? readmdat(atoms) : nullptr; // mdat, then moov, said the FORM\n"
        "if (x) { return y; } if the BIKE is JNested, then if-else: IMPM SCRM Exte RIFF MThd Crea\n";
    std::string text;
    while (text.size() < n) text += kLines;
    return text.substr(0, n);
}

TEST(ScanEngine, FilesBetweenTextAndRandomBytes) {
    testkit::TempFolder folder;
    std::mt19937_64 rng(41);
    const std::string ilbm = IffChunks("ILBM", {{"BMHD", 20}, {"CMAP", 48}, {"BODY", 3001}});
    const std::string mov = Mov(2000, 300);
    const std::string jpeg = JpegWithThumbnail();
    const std::string s3m = S3m(1, 1001, 100);  // its last sample unpadded, an IT right behind it
    const std::string it = It({{1000, 100}}, 1100);
    const std::string jn = Jn669();
    const std::string wave = Riff("WAVE", 3000);
    const std::string xm = Xm(276, {{5000, 7000}});
    struct Piece {
        std::string bytes;
        bool planted;
    };
    const std::vector<Piece> pieces{
        {Prose(70000), false}, {ilbm, true},  {Prose(9000), false}, {mov, true},      {RandomBytes(rng, 5000), false},
        {Prose(3000), false},  {jpeg, true},  {std::string(4000, '\0'), false},      {s3m, true},
        {it, true},            {Prose(700), false}, {jn, true},    {Png(), true},    {"if if if" + Prose(300), false},
        {wave, true},          {Prose(20000), false}, {xm.substr(0, 9000), true},
    };
    std::string source;
    std::vector<std::pair<std::int64_t, std::int64_t>> planted;
    for (const Piece& p : pieces) {
        if (p.planted) planted.emplace_back(static_cast<std::int64_t>(source.size()), static_cast<std::int64_t>(p.bytes.size()));
        source += p.bytes;
    }
    for (std::int64_t block : {4096, 32000}) {
        SCOPED_TRACE(block);
        auto s = ScanBytes(folder, source, AllKinds(), block);
        ASSERT_EQ(s->outcome.end, ScanEnd::Finished);
        std::vector<std::pair<std::int64_t, std::int64_t>> found;
        for (const auto& f : s->outcome.findings) found.emplace_back(f.offset, f.size);
        EXPECT_EQ(found, planted);
    }
    // A file the source cuts short is found, cut: a wave as well as a module.
    auto cutWave = ScanBytes(folder, Prose(5000) + wave.substr(0, 2000), AllKinds());
    ASSERT_EQ(cutWave->outcome.findings.size(), 1u);
    EXPECT_EQ(cutWave->outcome.findings[0].offset, 5000);
    EXPECT_EQ(cutWave->outcome.findings[0].size, 2000);
}

// A program with its data appended (a game, a self-extracting installer):
// "FORM" in its string table reads as a form of megabytes that the source
// cuts short, and must not hide the picture and sounds that follow.
TEST(ScanEngine, FilesAfterAProgramsStringTable) {
    testkit::TempFolder folder;
    const std::string strings("\0VERSION_1\0FORM\0RING_PACKED\0ACCESS_PLATFORM\0NOTIFICATION_DATA\0", 62);
    const std::string ilbm = IffChunks("ILBM", {{"BMHD", 20}, {"CMAP", 48}, {"BODY", 3001}});
    const std::string aiff = IffChunks("AIFF", {{"COMM", 18}, {"SSND", 2000}});
    const std::string svx = IffChunks("8SVX", {{"VHDR", 20}, {"BODY", 1500}});
    const std::string bmp = Bmp(300);
    std::string source = std::string(3000, '\0') + strings + std::string(1000, '\0');
    std::vector<std::pair<std::int64_t, std::int64_t>> planted;
    for (const std::string* file : {&bmp, &ilbm, &aiff, &svx}) {
        planted.emplace_back(static_cast<std::int64_t>(source.size()), static_cast<std::int64_t>(file->size()));
        source += *file + std::string(500, '\0');
    }
    auto s = ScanBytes(folder, source, AllKinds());
    ASSERT_EQ(s->outcome.end, ScanEnd::Finished);
    std::vector<std::pair<std::int64_t, std::int64_t>> found;
    for (const auto& f : s->outcome.findings) found.emplace_back(f.offset, f.size);
    EXPECT_EQ(found, planted);
}

// A partial download or a truncated image: an AIFF of ffmpeg's with its tags'
// chunks, the copyright chunk among them, that the end of the source cuts
// in its sound is found from its form to the source's end.
TEST(ScanEngine, CutShortTaggedAiff) {
    testkit::TempFolder folder;
    std::mt19937_64 rng(67);
    const std::string lead = RandomBytes(rng, 3000);
    const std::string aiff = FfmpegAiff(2000);
    const std::string cut = aiff.substr(0, aiff.size() * 6 / 10);
    auto s = ScanBytes(folder, lead + cut, AllKinds());
    ASSERT_EQ(s->outcome.end, ScanEnd::Finished);
    EXPECT_EQ(Keys(s->outcome.findings),
              (std::vector<Key>{{static_cast<int>(K::Iff), 3000, static_cast<std::int64_t>(cut.size()), 2}}));
}

// The speed shown is the position reached over the time: a large finding
// skipped counts in full, and no block is counted twice.
TEST(ScanEngine, SpeedOverThePositionReached) {
    testkit::TempFolder folder;
    struct StopAtFirstBlock : RecordingSink {
        bool StopRequested() const override { return true; }
    };
    struct Case {
        const char* what;
        std::string bytes;
        bool stop;
        std::int64_t reached;
    };
    const std::string wave = Riff("WAVE", 3 << 20);
    const std::vector<Case> cases{
        {"a wave skipped, then a little", wave + std::string(100, '\x01'), false, (3 << 20) + 108},
        {"text whose headers are read again", Prose(50000), false, 50000},
        {"stopped after the first block", Prose(50000), true, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::WriteFileBytes(folder / "s.bin", c.bytes);
        scanner::ScanOptions o;
        o.source = folder / "s.bin";
        o.kinds = AllKinds();
        StopAtFirstBlock stopping;
        RecordingSink plain;
        const auto outcome = scanner::RunScan(o, c.stop ? static_cast<RecordingSink&>(stopping) : plain);
        EXPECT_EQ(outcome.reached, c.reached);
    }
}

TEST(ScanEngine, HostileInputsEndWithoutRepeats) {
    testkit::TempFolder folder;
    std::string emfs;
    for (int n = 1; n <= 43; ++n) emfs += std::string(50, '\x01') + Emf(n, 88);
    std::string form = "FORM\x80\x00\x00\x00ILBM" + std::string(1000, '\x01');
    std::string binks = Bink(0x7FFFFFF7, 'i', 40) + Bink(0x7FFFFFF8, 'f', 40) + Bink(-9, 'i', 40);
    // Walks that never find their end, one candidate every few bytes.
    std::string gifs, vocs;
    while (gifs.size() < (1 << 20)) gifs += std::string("GIF89a\x10\x00\x10\x00\x00\x00\x00", 13);
    for (int i = 0; i < 2000; ++i) {
        const int headerSize = 2000 * 26 - i * 26;  // every header points at the same chain
        vocs += std::string("Creative Voice File\x1A", 20) + char(headerSize & 0xFF) + char(headerSize >> 8) + "\x0A\x01\x29\x11";
    }
    while (vocs.size() < (1 << 20)) vocs += std::string("\x01\x00\x00\x00", 4);
    const std::vector<std::pair<const char*, std::string>> cases{
        {"emf nBytes 1 to 43", emfs},
        {"form length 0x80000000", form},
        {"bink sizes near 2^31", binks},
        {"1 MiB of 0xff", std::string(1 << 20, '\xFF')},
        {"1 MiB of GIF headers without a trailer", gifs},
        {"1 MiB of VOC headers without a terminator", vocs},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        auto s = ScanBytes(folder, bytes, AllKinds(), 32000);
        EXPECT_EQ(s->outcome.end, ScanEnd::Finished);
        std::vector<std::int64_t> offsets;
        for (const auto& f : s->outcome.findings) offsets.push_back(f.offset);
        EXPECT_TRUE(std::adjacent_find(offsets.begin(), offsets.end(), std::greater_equal<>()) == offsets.end());
        for (const auto& f : s->outcome.findings) EXPECT_LE(f.offset + f.size, static_cast<std::int64_t>(bytes.size()));
    }
}

// IFF forms or AVI headers nested in one chain of JUNK chunks, each stating
// an end some megabytes on, past the end of any source here: each is found
// open-ended where the chain holds, and the scan goes on over the next.
std::string NestedForms(bool avi, std::size_t count) {
    constexpr std::uint32_t kFar = 0x00F00000;
    ByteWriter w;
    for (std::size_t k = 0; k <= count; ++k) {
        if (k > 0) (avi ? w.Text("JUNK").U32(20) : w.Text("JUNK").U32BE(20));
        if (avi) w.Text("RIFF").U32(kFar).Text("AVI LIST").U32(0);
        else w.Text("FORM").U32BE(kFar).Text("ILBMBMHD").U32BE(0);
    }
    return w.Bytes();
}

TEST(ScanEngine, SameFindingsAsTheBlockAndPassScan) {
    testkit::TempFolder folder;
    using Maker = std::function<std::string(std::mt19937_64&)>;
    const std::vector<Maker> makers{
        [](auto&) { return Bmp(120); },
        [](auto& r) { return Bink(static_cast<std::int32_t>(60 + r() % 200), r() % 2 ? 'i' : 'f'); },
        [](auto&) { return Emf(120); },
        [](auto&) { return Wmf(40); },
        [](auto& r) { return Iff(static_cast<std::uint32_t>(r() % 300)); },
        [](auto& r) { return IffChunks("8SVX", {{"VHDR", 20}, {"BODY", static_cast<std::uint32_t>(r() % 300)}}); },
        [](auto&) { return Gif(); },
        [](auto& r) { return Jpeg(r() % 300); },
        [](auto& r) { return Png(r() % 200); },
        [](auto& r) { return Flic(200, r() % 2 ? 0xAF11 : 0xAF44); },
        [](auto&) { return Mov(100, 40); },
        [](auto& r) { return Riff(r() % 2 ? "AVI " : "WAVE", static_cast<std::int32_t>(r() % 300)); },
        [](auto& r) {  // a sound written to a pipe: the next finding ends it
            std::string w = Riff("WAVE", 300).substr(0, 44 + r() % 300);
            w.replace(4, 4, "\x24\xF0\xFF\x7F", 4);
            return w.replace(40, 4, "\x00\xF0\xFF\x7F", 4);
        },
        [](auto& r) {  // a sound in a large source, its lengths the writer's marks: the next finding ends it
            ByteWriter w;
            w.Text("FORM").U32BE(0x7F000050).Text("AIFFCOMM").U32BE(18).U16BE(1).U32BE(0x3F800000).U16BE(16);
            w.U16BE(0x400D).U32BE(0xAC440000).U32BE(0).Text("SSND").U32BE(0x7F000008).U32BE(0).U32BE(0);
            return w.Fill(r() % 300, 0x11).Bytes();
        },
        [](auto& r) { return NestedForms(false, 1 + r() % 40); },
        [](auto& r) { return NestedForms(true, 1 + r() % 40); },
        [](auto& r) { return Mod669(0, {static_cast<std::int32_t>(r() % 100)}); },
        [](auto& r) { std::string m = Mod669(0, {}); m[0] = 'J'; m[1] = 'N'; return m + std::string(r() % 8, 'x'); },
        [](auto&) { return It({{400, 50}}, 450); },
        [](auto&) { return Xm(276, {{50}}); },
        [](auto&) { return S3m(1, 32, 16); },
        [](auto& r) { return Mp3(static_cast<int>(18 + r() % 5)); },
        [](auto&) { return Midi({20, 5}); },
        [](auto&) { return Voc({10, 3}); },
    };
    const std::int64_t blocks[] = {1, 2, 3, 5, 7, 16, 64, 333, 4096};
    for (int seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(static_cast<unsigned>(seed));
        std::string source;
        const int pieces = 1 + static_cast<int>(rng() % 12);
        for (int i = 0; i < pieces; ++i) {
            const std::size_t gap = rng() % 400;
            source += seed % 3 == 0 ? RandomBytes(rng, gap) : SignatureSoup(rng, gap);
            std::string piece = makers[rng() % makers.size()](rng);
            if (rng() % 4 == 0) piece.resize(rng() % (piece.size() + 1));  // cut short
            source += piece;
        }
        scanner::KindSet kinds = AllKinds();
        if (seed % 2) {
            for (auto& k : kinds) k = rng() % 2;
        }
        const std::int64_t block = blocks[rng() % std::size(blocks)];
        testkit::WriteFileBytes(folder / "mix.bin", source);
        scanner::ScanOptions o;
        o.source = folder / "mix.bin";
        o.kinds = kinds;
        o.bufferLength = block;
        RecordingSink sink;
        auto fast = scanner::RunScan(o, sink);
        const auto slow = ReferenceScan(o.source, kinds, block, o.mpeg);
        ASSERT_EQ(Keys(fast.findings), Keys(slow)) << "block " << block;
    }
}

// Every place whose two bytes open a signature, found by the table's fast
// search as one by one: each pair of bytes alone at every place of a run,
// and runs of signature characters cut at every start and end near the
// vector's width.
TEST(SignatureTable, FastSearchFindsEveryPlaceOneByOneFinds) {
    const scanner::KindSet kindSets[] = {AllKinds(), Kinds({K::Mpeg}), Kinds({K::Jpeg, K::Png, K::Mod669}), {}};
    // Every place, found a few at a time, `room` at most.
    const auto all = [](const scanner::SignatureTable& t, const std::string& bytes, std::size_t from, std::size_t to,
                        bool fast, std::size_t room) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
        std::vector<const std::uint8_t*> batch(room);
        std::vector<std::size_t> places;
        for (const std::uint8_t* q = p + from; q < p + to;) {
            std::size_t n = 0;
            q = fast ? t.Places(q, p + to, batch.data(), room, n) : t.PlacesOneByOne(q, p + to, batch.data(), room, n);
            for (std::size_t i = 0; i < n; ++i) places.push_back(static_cast<std::size_t>(batch[i] - p));
        }
        return places;
    };
    for (const scanner::KindSet& kinds : kindSets) {
        const scanner::SignatureTable table(kinds);
        std::string run(80, '\0');
        for (int pair = 0; pair < 65536; ++pair) {
            const std::size_t at = static_cast<std::size_t>(pair) % 64;
            run[at] = static_cast<char>(pair & 0xFF);
            run[at + 1] = static_cast<char>(pair >> 8);
            ASSERT_EQ(all(table, run, 0, 64, true, 64), all(table, run, 0, 64, false, 64)) << pair;
            run[at] = run[at + 1] = '\0';
        }
        std::mt19937_64 rng(3);
        const std::string soup = SignatureSoup(rng, 200) + "\xFF\xFB\xFF\xE3\xFF\xD8" + SignatureSoup(rng, 200);
        for (std::size_t from = 0; from < 40; ++from)
            for (std::size_t to = from; to + 1 < soup.size(); to += 1 + to % 7)
                for (const std::size_t room : {1, 3, 64})
                    ASSERT_EQ(all(table, soup, from, to, true, room), all(table, soup, from, to, false, room))
                        << from << " " << to << " " << room;
    }
}

// An MPEG stream opens with a whole frame header: the rest of its sync, a
// version and a layer in its second byte, a sampling rate in its third.
// The detector rejects a 0xFF before any other bytes at once, and the scan
// hands it none. Frames of every version and layer, each after 0xFF and
// one or two of every byte value, are found as by the scan that takes every
// 0xFF.
TEST(ScanEngine, MpegCandidatesOnlyWhereAFrameHeaderMayStart) {
    testkit::TempFolder folder;
    std::mt19937_64 rng(8);
    std::string random = RandomBytes(rng, 1 << 20);
    // Runs of 0xFF, as programs hold them, and headers cut by the end.
    for (std::size_t at = 1000; at < random.size(); at += 5000) random.replace(at, 100, 100, '\xFF');
    random += "\xFF\xFB\x90";
    const auto mayStart = [](const std::string& b, std::size_t i) {
        const auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(b[i + k]); };
        return i + 4 <= b.size() && at(0) == 0xFF && (at(1) & 0xE0) == 0xE0 && ((at(1) >> 3) & 3) != 1 &&
               ((at(1) >> 1) & 3) != 0 && ((at(2) >> 2) & 3) != 3;
    };
    std::int64_t candidates = 0;
    for (std::size_t i = 0; i < random.size(); ++i) candidates += mayStart(random, i);
    auto s = ScanBytes(folder, random, Kinds({K::Mpeg}));
    EXPECT_EQ(s->outcome.candidates, candidates);

    // MPEG-1 Layers III, II and I, MPEG-2 and 2.5 Layer III, with and
    // without a check value; every layer ticked.
    const std::uint8_t secondBytes[] = {0xFB, 0xFA, 0xFD, 0xFF, 0xF3, 0xE3, 0xF5};
    std::string source;
    for (int b = 0; b < 256; ++b) {
        const std::uint8_t second = secondBytes[static_cast<std::size_t>(b) % std::size(secondBytes)];
        const std::uint8_t header[4] = {0xFF, second, 0x90, 0x44};
        const auto length = static_cast<std::size_t>(scanner::DecodeMpegHeader(header).length);
        const std::string third = b % 2 ? std::string{static_cast<char>(b)} : "";
        source += std::string{'\xFF', static_cast<char>(b)} + third + MpegFrames(24, second, 0x90, length) +
                  RandomBytes(rng, 50);
    }
    testkit::WriteFileBytes(folder / "frames.bin", source);
    scanner::ScanOptions o;
    o.source = folder / "frames.bin";
    for (auto& version : o.mpeg.layers) version = {1, 1, 1};
    for (const scanner::KindSet& kinds : {Kinds({K::Mpeg}), AllKinds()}) {
        o.kinds = kinds;
        RecordingSink sink;
        const auto fast = scanner::RunScan(o, sink);
        EXPECT_EQ(Keys(fast.findings), Keys(ReferenceScan(o.source, kinds, o.bufferLength, o.mpeg)));
        EXPECT_EQ(fast.findings.size(), 256u);
    }
}

TEST(ScanEngine, StopAndWorkerThread) {
    testkit::TempFolder folder;
    std::string source;
    for (int i = 0; i < 40; ++i) source += Png() + std::string(5000, '\x01');
    testkit::WriteFileBytes(folder / "s.bin", source);

    struct StopAtFirstBlock : RecordingSink {
        bool StopRequested() const override { return true; }
    } stopping;
    scanner::ScanOptions o;
    o.source = folder / "s.bin";
    o.kinds = AllKinds();
    auto stopped = scanner::RunScan(o, stopping);
    EXPECT_EQ(stopped.end, ScanEnd::Stopped);
    EXPECT_LT(stopped.findings.size(), 40u);

    RecordingSink sink;
    scanner::ScanJob job;
    job.Start(o, sink);
    auto done = job.Wait();
    EXPECT_EQ(done.end, ScanEnd::Finished);
    EXPECT_EQ(done.findings.size(), 40u);
    EXPECT_EQ(sink.found.size(), 40u);
    EXPECT_FALSE(job.Running());

    o.source = folder / "missing.bin";
    auto missing = scanner::RunScan(o, sink);
    EXPECT_EQ(missing.end, ScanEnd::Failed);
    EXPECT_NE(missing.error.detail.find("missing.bin"), std::string::npos);
}

// Findings are written as files and named in lines: a source's name that the
// code page cannot hold gives a stem spelt in its letters, with no '?' or
// other wildcard and no control character.
TEST(ScanEngine, StemsOfNamesTheCodePageCannotHold) {
    const struct {
        const char* source;
        const char* stem;
    } cases[] = {
        {"/d/Ωμέγα.img", "Omega_img_"},
        {"/d/Щука Ёж.dat", "Shchuka Yozh_dat_"},
        {"/d/ファイナルファンタジー.img", "fainarufantajii_img_"},
        {"/d/きょうと ちょっと.bin", "kyouto chotto_bin_"},  // small kana join the one before
        {"/d/日本語データ.img", "_deeta_img_"},               // no spelling for kanji: one '_' a run
        {"/d/한국.bin", "hanguk_bin_"},
        {"/d/Łódź.dat", "L\xF3" "dz_dat_"},                 // the code page has ó
        {"/d/Cafe\u0301.img", "Cafe_img_"},                  // a combining accent
        {"/d/a\nb\tc\x7F.img", "a_b_c__img_"},
        {"/d/Caf\xE9.img", "Caf\xE9_img_"},                  // not UTF-8: its bytes
        {"/d/Game.dat", "Game_dat_"},
    };
    for (const auto& c : cases) {
        const std::string stem = scanner::NameStem(c.source);
        EXPECT_EQ(stem, c.stem) << c.source;
        EXPECT_EQ(stem.find_first_of("?*["), std::string::npos) << c.source;
    }
}

TEST(ScanEngine, NamesAndSettings) {
    EXPECT_EQ(scanner::NameStem("/data/Game.dat"), "Game_dat_");
    EXPECT_EQ(scanner::NameStem("/data/Music_"), "Music_");
    EXPECT_EQ(scanner::FindingDigits(1), "0001");
    EXPECT_EQ(scanner::FindingDigits(123), "0123");
    EXPECT_EQ(scanner::FindingDigits(12345), "12345");
    scanner::Registry registry("x_");
    scanner::Finding last;
    for (int i = 0; i < 10001; ++i) last = registry.Register(scanner::Found(K::Bik, i, 1));
    EXPECT_EQ(last.Name(), "x_10001.bik");
    EXPECT_EQ(last.StemDigits(), "x_10001");
    EXPECT_EQ(registry.Count(), 10001);
    // Offsets past 4 GiB take more than 8 hexadecimal digits.
    registry.Register(scanner::Found(K::Bik, 0x123456789AB, 0x1F));
    const std::string& line = registry.StatusLine();
    EXPECT_EQ(line.substr(0, line.rfind(' ')), "BIK (10002) 123456789AB:0000001F - 31");

    EXPECT_EQ(scanner::BufferLengthOf("65536", "0"), 32000);
    EXPECT_EQ(scanner::BufferLengthOf("0", "0"), 4096);
    EXPECT_EQ(scanner::BufferLengthOf("100", "1"), 4096);
    EXPECT_EQ(scanner::BufferLengthOf("100", "0"), 100);

    EXPECT_EQ(scanner::TimeAndSpeedText(2.5, 3250586), "2.5 sec (1.2 Mb/s)");
    EXPECT_EQ(scanner::TimeAndSpeedText(0, 500), "0 sec (500 bps)");
    EXPECT_EQ(scanner::TimeAndSpeedText(12, 24576), "12 sec (2 Kb/s)");
}

}  // namespace
}  // namespace cvc::scantest

// Sounds and metafiles walked record by record that the source or other
// files cut short: each is found from its head as far as it can be read,
// the records its walk checked vouched for, and the files after the cut are
// found whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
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
    scanner::ScanEnd end{};
    std::vector<Finding> found = ScanKeys(folder, source, &end);
    EXPECT_EQ(end, scanner::ScanEnd::Finished);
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
    // VOC: header, blocks at 26 and 3030, terminator at 6034; a sound block
    // is vouched for by the next one's fields (time constant, codec), which
    // lie from 3034 to 3036.
    // MIDI: header, tracks at 14, 1522 and 1570 (the second ends 20 bytes on).
    // EMF: header record, a record at 88, the end-of-file record at 2980.
    // WMF: headers, a record at 40, the end record at 3016.
    // IFF: form, chunks at 12, 40 and 96 up to its end, 3106; then one with
    // chunks at 12, 40 and 248 up to its end, 356; then one with chunks at 12
    // and 40 up to its end, 348.
    return {
        {"voc", K::Voc, D::Voc, Voc({3000, 3000}), 0,
         {{20, -1, -1}, {26, -1, 26}, {28, 26, 26}, {1000, 26, 26}, {3030, 26, 26}, {3032, 26, 26}, {3036, 3030, 3030},
          {4500, 3030, 3030}, {6034, 3030, 3030}}},
        {"midi", K::Midi, D::Midi, Midi({1500, 40, 3000}), 0,
         {{14, -1, 14}, {16, -1, 14}, {800, 14, 14}, {1522, 1522, 1522}, {1550, 1522, 1522}, {3000, 1570, 1570}}},
        {"emf", K::Emf, D::Emf, Emf(3000), 40,
         {{60, -1, 0}, {92, -1, 0}, {1500, 88, 88}, {2980, 88, 88}, {2990, 2988, 88}}},
        {"wmf", K::Wmf, D::Wmf, Wmf(1500), 0,
         {{40, -1, 40}, {1500, 40, 40}, {3016, 40, 40}, {3019, 40, 40, 3016}}},
        {"iff", K::Iff, D::Iff, IffChunks("ILBM", {{"BMHD", 20}, {"CMAP", 48}, {"BODY", 3001}}), 0,
         {{30, -1, -1}, {60, 40, 40}, {96, 40, 40}, {2000, 96, 96}}},
        // Its end lies inside the files after a cut: checked against them.
        {"iff ending inside the files after it", K::Iff, D::Iff,
         IffChunks("8SVX", {{"VHDR", 20}, {"BODY", 200}, {"ANNO", 100}}), 0, {{150, 40, 40}, {248, 40, 40}}},
        {"iff cut in its last chunk, its end inside the files after it", K::Iff, D::Iff,
         IffChunks("8SVX", {{"VHDR", 20}, {"BODY", 300}}), 0, {{200, 40, 40}}},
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
                EXPECT_EQ(d.has_value(), vouched >= 0);
                if (!d || vouched < 0) continue;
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

// An ID3v2.4 tag as ffmpeg writes one: a title, the cover picture in an
// attached-picture frame, 10 bytes of padding; sizes in 7-bit bytes.
std::string Id3Tag(const std::string& picture) {
    const auto syncsafe = [](std::size_t n) {
        ByteWriter w;
        for (int shift = 21; shift >= 0; shift -= 7) w.U8(static_cast<std::uint8_t>((n >> shift) & 0x7F));
        return w.Bytes();
    };
    const auto frame = [&](std::string_view id, const std::string& data) {
        return ByteWriter().Text(id).Text(syncsafe(data.size())).U16(0).Text(data).Bytes();
    };
    const std::string frames = frame("TIT2", ByteWriter().U8(3).Text("Test").U8(0).Bytes()) +
                               frame("APIC", ByteWriter().U8(3).Text("image/png").U8(0).U8(3).U8(0).Text(picture).Bytes()) +
                               std::string(10, '\0');
    return ByteWriter().Text("ID3").U8(4).U8(0).U8(0).Text(syncsafe(frames.size())).Text(frames).Bytes();
}

// An AIFF of 8-bit mono sound whose last chunk, after its sound, is `last`
// with the ID `lastId`.
std::string AiffEndingWith(const std::string& lastId, const std::string& last) {
    ByteWriter body;
    body.Text("AIFF").Text("COMM").U32BE(18).U16BE(1).U32BE(400).U16BE(8).U16BE(0x400B).U32BE(0xAC440000).U32BE(0);
    body.Text("SSND").U32BE(408).U32BE(0).U32BE(0).Fill(400, 0x21);
    body.Text(lastId).U32BE(static_cast<std::uint32_t>(last.size())).Text(last);
    if (last.size() % 2) body.U8(0);
    return ByteWriter().Text("FORM").U32BE(static_cast<std::uint32_t>(body.Size())).Bytes() + body.Bytes();
}

// A form's last chunk: nothing after it checks it, so a form cut in it
// ends at the first file the scan finds in it, whatever chunk it is. The
// tag chunk that ffmpeg writes after an AIFF's sound, with the cover in it,
// checks by its own tag, whose size fills it: the form is whole, cover and
// all. Any other last chunk cut and followed by other files (a text, a tag
// that does not fill its chunk) ends where they start.
TEST(CutRecords, FormsLastChunkIsSearchedButATagThatFillsIt) {
    testkit::TempFolder folder;
    const std::string png = Png(60);
    const auto aiff = AiffEndingWith;
    const std::string covered = aiff("ID3 ", Id3Tag(png));
    const std::string loose = aiff("ID3 ", png + std::string(30, '\0'));  // no tag: a picture alone
    const std::string annotated = IffChunks("8SVX", {{"VHDR", 20}, {"BODY", 300}, {"ANNO", 600}});
    const std::string wave = Riff("WAVE", 400);
    const auto n = [](std::size_t v) { return static_cast<std::int64_t>(v); };
    const std::size_t coverAt = covered.find("\x89PNG");
    EXPECT_EQ(Scan(folder, covered + wave), (std::vector<Finding>{{K::Iff, 0, n(covered.size())}, {K::Wave, n(covered.size()), 408}}));
    EXPECT_EQ(Scan(folder, loose + wave),
              (std::vector<Finding>{{K::Iff, 0, n(loose.find("\x89PNG"))}, {K::Png, n(loose.find("\x89PNG")), n(png.size())},
                                    {K::Wave, n(loose.size()), 408}}));
    // Cut in the tag before the cover, or in the text.
    const std::size_t cut = coverAt - 8;
    EXPECT_EQ(Scan(folder, covered.substr(0, cut) + wave), (std::vector<Finding>{{K::Iff, 0, n(cut)}, {K::Wave, n(cut), 408}}));
    EXPECT_EQ(Scan(folder, annotated.substr(0, 500) + wave + std::string(400, '\x20')),
              (std::vector<Finding>{{K::Iff, 0, 500}, {K::Wave, 500, 408}}));
    EXPECT_EQ(Scan(folder, annotated + wave), (std::vector<Finding>{{K::Iff, 0, n(annotated.size())}, {K::Wave, n(annotated.size()), 408}}));
}

// A voice file cut in its sound block, then a WAVE, then zero bytes where
// the block's stated end falls: a single zero byte there reads as the
// terminator, which checks nothing of the samples. The sound ends where the
// WAVE starts.
TEST(CutRecords, VocWhoseCutBlockEndsOnAZeroByte) {
    testkit::TempFolder folder;
    const std::string voc = EditorVoc().substr(0, 3000);
    const std::string wave = Riff("WAVE", 400);
    const std::string source = voc + wave + std::string(5000, '\0');
    EXPECT_EQ(Scan(folder, source), (std::vector<Finding>{{K::Voc, 0, 3000}, {K::Wave, 3000, 408}}));
}

// A bitmap as picture editors write one: 40 x 25 pixels of 24 bits, its
// pixels of every value.
std::string EditorBmp() {
    ByteWriter w;
    w.Text("BM").U32(54 + 3000).U32(0).U32(54).U32(40).I32(40).I32(25).U16(1).U16(24).U32(0).U32(3000);
    w.I32(2835).I32(2835).U32(0).U32(0);
    for (int i = 0; i < 3000; ++i) w.U8(static_cast<std::uint8_t>(i * 7 + i / 120));
    return w.Bytes();
}

// The same of 8 bits, its palette of 256 entries (blue, green, red, 0).
std::string EditorPaletteBmp() {
    ByteWriter w;
    w.Text("BM").U32(54 + 1024 + 1000).U32(0).U32(54 + 1024).U32(40).I32(40).I32(25).U16(1).U16(8).U32(0).U32(1000);
    w.I32(2835).I32(2835).U32(256).U32(0);
    for (int i = 0; i < 256; ++i) w.U8(static_cast<std::uint8_t>(i)).U8(static_cast<std::uint8_t>(255 - i)).U8(static_cast<std::uint8_t>(i * 3)).U8(0);
    for (int i = 0; i < 1000; ++i) w.U8(static_cast<std::uint8_t>(i * 7 + i / 40));
    return w.Bytes();
}

// An MP3 as lame -t writes one: no Info header, MPEG-1 Layer III at
// 64 kbit/s, 44,100 Hz, mono, frames of 208 bytes and most of them one byte
// of padding more.
std::string LameMp3(int frames, std::vector<std::size_t>& starts) {
    std::mt19937_64 rng(11);
    ByteWriter w;
    for (int i = 0; i < frames; ++i) {
        starts.push_back(w.Size());
        const bool padded = i % 49 != 0;
        w.U8(0xFF).U8(0xFB).U8(padded ? 0x52 : 0x50).U8(0xC4);
        for (int k = 0; k < (padded ? 205 : 204); ++k) w.U8(static_cast<std::uint8_t>(rng()));
    }
    return w.Bytes();
}

// Nothing checks a bitmap's pixels (its palette's entries check by their
// zero byte) nor an MP3's last frame: a cut there,
// followed by other files, ended the file at its stated size or its last
// frame's end, over the files after the cut. The first file the scan finds
// in them ends it now (an MP3 cut in a frame's head, its sync byte and up to
// two more kept), and the files after are whole; whole, each stays whole.
TEST(CutRecords, BitmapPixelsAndMp3LastFrameEndAtTheFileAfterACut) {
    testkit::TempFolder folder;
    const std::string wave = Riff("WAVE", 400);
    const std::string png = Png(60);
    const auto n = [](std::size_t v) { return static_cast<std::int64_t>(v); };
    std::vector<std::size_t> frames;
    const std::string mp3 = LameMp3(60, frames);
    const std::string bmp = EditorBmp();
    const std::string paletted = EditorPaletteBmp();
    struct Case {
        K kind;
        const std::string& bytes;
        std::vector<std::size_t> cuts;
    };
    const Case cases[] = {
        {K::Bmp, bmp, {54, 60, 1500, 3000, 3053}},
        // Cut in its palette (in an entry's colour, at an entry's end) or pixels.
        {K::Bmp, paletted, {54 + 40 + 2, 54 + 400 + 3, 54 + 1020, 54 + 1024 + 500}},
        {K::Mpeg, mp3,
         {frames[30], frames[30] + 1, frames[30] + 2, frames[30] + 3, frames[30] + 4, frames[40] + 100,
          frames[49] + 207, frames[59] + 1}},
    };
    for (const Case& c : cases) {
        for (const std::size_t cut : c.cuts) {
            SCOPED_TRACE(testing::Message() << scanner::InfoOf(c.kind).extension << " cut at " << cut);
            const std::vector<Finding> found = Scan(folder, c.bytes.substr(0, cut) + wave + png);
            ASSERT_EQ(found.size(), 3u);
            EXPECT_EQ(std::get<0>(found[0]), c.kind);
            EXPECT_EQ(std::get<1>(found[0]), 0);
            EXPECT_LE(std::get<2>(found[0]), n(cut));
            EXPECT_GE(std::get<2>(found[0]), n(cut) - 3);
            EXPECT_EQ(found[1], Finding(K::Wave, n(cut), n(wave.size())));
            EXPECT_EQ(found[2], Finding(K::Png, n(cut + wave.size()), n(png.size())));
        }
        EXPECT_EQ(Scan(folder, c.bytes + wave),
                  (std::vector<Finding>{{c.kind, 0, n(c.bytes.size())}, {K::Wave, n(c.bytes.size()), n(wave.size())}}));
    }
}

// Defined with the metafiles below.
std::string InkscapeEmf();

// A bitmap of 4 x 4 pixels of 24 bits, 102 bytes in all: its header's
// fields are small numbers, whose zero high bytes read as the zero byte that
// ends each of a palette's entries.
std::string SmallBmp() {
    ByteWriter w;
    w.Text("BM").U32(102).U32(0).U32(54).U32(40).I32(4).I32(4).U16(1).U16(24).U32(0).U32(48);
    w.I32(2835).I32(2835).U32(0).U32(0);
    for (int i = 0; i < 48; ++i) w.U8(static_cast<std::uint8_t>(i * 5));
    return w.Bytes();
}

// A PNG icon of `side` pixels a side (a header and a data chunk).
std::string IconPng(std::uint32_t side) {
    const std::string header = ByteWriter().U32BE(side).U32BE(side).U8(8).U8(6).U8(0).U8(0).U8(0).Bytes();
    return std::string("\x89PNG\r\n\x1A\n") + PngChunk("IHDR", header) + PngChunk("IDAT", std::string(60, '\x37')) +
           PngChunk("IEND", "");
}

// Each cut of `file` followed by `next`, one pair after the other in one
// source: how many of the files after the cuts are not found whole, and
// whether two findings overlap.
struct PairsFound {
    int lost = 0;
    bool overlap = false;
};
PairsFound ScanPairs(testkit::TempFolder& folder, const std::string& file, const std::vector<std::size_t>& cuts,
                     const std::string& next, K nextKind) {
    std::string source;
    std::vector<Finding> wanted;
    for (const std::size_t cut : cuts) {
        source += file.substr(0, cut);
        wanted.emplace_back(nextKind, static_cast<std::int64_t>(source.size()), static_cast<std::int64_t>(next.size()));
        source += next;
    }
    const std::vector<Finding> found = Scan(folder, source);
    PairsFound out;
    std::int64_t end = 0;
    for (const Finding& f : found) {
        out.overlap = out.overlap || std::get<1>(f) < end;
        end = std::get<1>(f) + std::get<2>(f);
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (std::find(found.begin(), found.end(), wanted[i]) != found.end()) continue;
        if (++out.lost <= 3) ADD_FAILURE() << "cut at " << cuts[i] << ": the file after it is not found whole";
    }
    return out;
}

std::vector<std::size_t> Positions(std::size_t from, std::size_t to, std::size_t step = 1) {
    std::vector<std::size_t> out;
    for (std::size_t at = from; at < to; at += step) out.push_back(at);
    return out;
}

// A bitmap vouches for its header up to its coding field only: the image
// size, resolutions and colour counts after it, its palette and its pixels
// hold any bytes. Cut in any of them, the file after the cut is found
// whole (an icon after the header's last fields, a small bitmap whose
// header reads as palette entries); a metafile, whose head lies 40 bytes
// before its signature, does not overlap it, even after a cut before the
// coding (the metafile's type there does not code pixels of that depth).
TEST(CutRecords, BitmapCutInItsHeaderOrPaletteEndsAtTheFileAfter) {
    testkit::TempFolder folder;
    const std::string bmp = EditorBmp();
    const std::string paletted = EditorPaletteBmp();
    const struct {
        const char* what;
        const std::string& file;
        std::vector<std::size_t> cuts;
        std::string next;
        K kind;
    } cases[] = {
        {"after the coding, an icon", bmp, Positions(34, 54), IconPng(16), K::Png},
        {"in the palette, a small bitmap", paletted, Positions(54, 54 + 1024, 3), SmallBmp(), K::Bmp},
        {"in the header or palette, a metafile", paletted, Positions(14, 54 + 1024, 5), InkscapeEmf(), K::Emf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PairsFound found = ScanPairs(folder, c.file, c.cuts, c.next, c.kind);
        EXPECT_EQ(found.lost, 0);
        EXPECT_FALSE(found.overlap);
    }
    // A bitmap of 16 colours cut just before its coding: the metafile's type
    // reads as 8-bit run-length coding, which 4 bits cannot have, and the
    // bitmap is dropped.
    ByteWriter colours16;
    colours16.Text("BM").U32(54 + 64 + 500).U32(0).U32(54 + 64).U32(40).I32(40).I32(25).U16(1).U16(4).U32(0).U32(500);
    const std::string emf = InkscapeEmf();
    EXPECT_EQ(Scan(folder, colours16.Bytes().substr(0, 30) + emf), (std::vector<Finding>{{K::Emf, 30, static_cast<std::int64_t>(emf.size())}}));
}

// An enhanced metafile as Inkscape 1.2 writes one: the header record, with
// its description, drawing records, and the end-of-file record whose last
// field holds the file's size, not the record's.
std::string InkscapeEmf() {
    ByteWriter records;
    records.U32(17).U32(12).U32(8);                           // map mode
    records.U32(9).U32(16).I32(10176).I32(7524);              // window extent
    for (int i = 0; i < 12; ++i) {
        records.U32(38).U32(28).U32(i + 1).U32(0).I32(26).I32(0).U32(0x00336699);  // pen
        records.U32(37).U32(12).U32(i + 1);                                        // select it
        records.U32(86).U32(28 + 4 * 6).Fill(16).U32(6);                           // polygon of 6 points
        for (int k = 0; k < 6; ++k) records.U16(static_cast<std::uint16_t>(100 * k + i)).U16(static_cast<std::uint16_t>(50 * k));
        records.U32(40).U32(12).U32(i + 1);  // delete it
    }
    const auto nBytes = static_cast<std::uint32_t>(108 + records.Size() + 20);
    ByteWriter w;
    w.U32(1).U32(108).Fill(16).I32(0).I32(0).I32(5043).I32(3999).Text(" EMF").U32(0x10000).U32(nBytes);
    w.U32(12 * 4 + 3).U16(2).U16(0).U32(0).U32(0).U32(0).I32(10176).I32(7524).I32(270).I32(201);
    w.U32(0).U32(0).U32(0).I32(270000).I32(201000);
    return w.Bytes() + records.Bytes() + ByteWriter().U32(14).U32(20).U32(0).U32(0).U32(nBytes).Bytes();
}

// A placeable metafile as Inkscape writes one: its mtSize counts the
// 22-byte placeable header; records of their functions' lengths and the
// end record.
std::string InkscapeWmf() {
    ByteWriter records;
    records.U32(4).U16(0x0103).U16(8);                        // map mode
    records.U32(5).U16(0x020C).I16(7524).I16(10176);          // window extent
    records.U32(5).U16(0x0102).U16(1).U16(0);                 // background mode, with its reserved word
    for (int i = 0; i < 12; ++i) {
        records.U32(8).U16(0x02FA).U16(0).I16(26).I16(0).U32(0x00336699);  // pen
        records.U32(4).U16(0x012D).U16(static_cast<std::uint16_t>(i));     // select it
        records.U32(4 + 2 * 6).U16(0x0324).U16(6);                         // polygon of 6 points
        for (int k = 0; k < 6; ++k) records.I16(static_cast<std::int16_t>(100 * k + i)).I16(static_cast<std::int16_t>(50 * k));
        records.U32(4).U16(0x01F0).U16(static_cast<std::uint16_t>(i));  // delete it
    }
    records.U32(3).U16(0);
    const auto total = static_cast<std::int32_t>(40 + records.Size());
    ByteWriter w;
    w.U32(0x9AC6CDD7).I16(0).I16(0).I16(0).I16(2504).I16(1896).U16(1440).I32(0).U16(0);
    w.I16(1).I16(9).U16(0x300).I32(total / 2).U16(2).U32(16).U16(0);
    return w.Bytes() + records.Bytes();
}

// A placeable metafile as LibreOffice writes one: its drawing as an
// enhanced metafile in an escape record (a comment of the kind "WMFC"),
// then the drawing's records, the end record; `seed` varies the drawing.
std::string LibreOfficeWmf(unsigned seed) {
    std::mt19937_64 rng(seed);
    ByteWriter emf;
    const auto emfRecords = [&] {
        ByteWriter r;
        for (int i = 0; i < 40; ++i) {
            const auto points = static_cast<std::uint32_t>(3 + rng() % 20);
            r.U32(37).U32(12).U32(0x80000000u + static_cast<std::uint32_t>(rng() % 8));
            r.U32(86).U32(28 + 4 * points).Fill(16).U32(points);
            for (std::uint32_t k = 0; k < points; ++k) r.U32(static_cast<std::uint32_t>(rng() % 0x4000));
        }
        return r.Bytes();
    }();
    const auto emfBytes = static_cast<std::uint32_t>(108 + emfRecords.size() + 20);
    emf.U32(1).U32(108).Fill(32).Text(" EMF").U32(0x10000).U32(emfBytes).U32(82).U16(4).U16(0).U32(0).U32(0).U32(0);
    emf.I32(1920).I32(1080).I32(508).I32(285).U32(0).U32(0).U32(0).I32(508000).I32(285000);
    const std::string embedded = emf.Bytes() + emfRecords + ByteWriter().U32(14).U32(20).U32(0).U32(16).U32(20).Bytes();
    ByteWriter records;
    const auto escapeBytes = static_cast<std::uint16_t>(34 + embedded.size());
    records.U32((6 + 4 + escapeBytes) / 2).U16(0x0626).U16(0x000F).U16(escapeBytes);
    records.U32(0x43464D57).U32(1).U32(0x10000).U16(0).U32(0).U32(1).U32(static_cast<std::uint32_t>(embedded.size()));
    records.U32(0).U32(static_cast<std::uint32_t>(embedded.size())).Text(embedded);
    records.U32(5).U16(0x020B).I16(0).I16(0).U32(5).U16(0x020C).I16(2854).I16(5080);
    records.U32(4).U16(0x0102).U16(1).U32(4).U16(0x0104).U16(13);
    for (int i = 0; i < 40; ++i) {
        records.U32(8).U16(0x02FA).U16(0).I16(0).I16(0).U32(static_cast<std::uint32_t>(rng() & 0xFFFFFF));
        records.U32(4).U16(0x012D).U16(0);
        records.U32(7).U16(0x02FC).U16(0).U32(static_cast<std::uint32_t>(rng() & 0xFFFFFF)).U16(0);
        records.U32(4).U16(0x012D).U16(1);
        const auto points = static_cast<std::uint16_t>(3 + rng() % 20);
        records.U32(4u + 2u * points).U16(0x0324).U16(points);
        for (int k = 0; k < points; ++k) records.I16(static_cast<std::int16_t>(rng() % 5000)).I16(static_cast<std::int16_t>(rng() % 3000));
        records.U32(4).U16(0x01F0).U16(0).U32(4).U16(0x01F0).U16(1);
    }
    records.U32(3).U16(0);
    ByteWriter w;
    w.U32(0x9AC6CDD7).I16(0).I16(0).I16(0).I16(5080).I16(2854).U16(2540).I32(0).U16(0);
    w.I16(1).I16(9).U16(0x300).I32(static_cast<std::int32_t>((18 + records.Size()) / 2)).U16(2).U32((10 + escapeBytes) / 2).U16(0);
    return w.Bytes() + records.Bytes();
}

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

// Where the records of a metafile end, past its header record.
std::vector<std::size_t> EmfRecordEnds(const std::string& emf) {
    std::vector<std::size_t> ends;
    for (std::size_t at = 0; at + 8 <= emf.size();) {
        at += static_cast<std::uint8_t>(emf[at + 4]) | static_cast<std::uint8_t>(emf[at + 5]) << 8;
        ends.push_back(at);
    }
    return ends;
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

// A MIDI file as a sequencer writes one: a tempo track and a track of
// notes, each note on and off after its delta time.
std::string SequencerMidi() {
    const auto track = [](const std::string& events) {
        return ByteWriter().Text("MTrk").U32BE(static_cast<std::uint32_t>(events.size())).Text(events).Bytes();
    };
    ByteWriter notes;
    notes.U8(0).U8(0xC0).U8(5);
    for (int k = 0; k < 30; ++k) {
        notes.U8(k ? 60 : 0).U8(0x90).U8(static_cast<std::uint8_t>(60 + k % 12)).U8(100);
        notes.U8(0x81).U8(0x34).U8(0x80).U8(static_cast<std::uint8_t>(60 + k % 12)).U8(0);
    }
    notes.U8(0).U8(0xFF).U8(0x2F).U8(0);
    const std::string tempo = ByteWriter().U8(0).U8(0xFF).U8(0x51).U8(3).U8(7).U8(0xA1).U8(0x20).U8(0).U8(0xFF).U8(0x2F).U8(0).Bytes();
    return ByteWriter().Text("MThd").U32BE(6).U16BE(1).U16BE(2).U16BE(96).Bytes() + track(tempo) + track(notes.Bytes());
}

// An AIFF as sox writes one: its comment chunk ("COMT", a time stamp and
// the text "Processed by SoX"), the common chunk, the sound data.
std::string SoxAiff() {
    ByteWriter body;
    body.Text("AIFF").Text("COMT").U32BE(26).U16BE(1).U32BE(0xE749576C).U16BE(0).U16BE(16).Text("Processed by SoX");
    body.Text("COMM").U32BE(18).U16BE(1).U32BE(600).U16BE(16).U16BE(0x400D).U32BE(0xAC440000).U32BE(0);
    body.Text("SSND").U32BE(8 + 1200).U32BE(0).U32BE(0);
    for (int i = 0; i < 600; ++i) body.U16BE(static_cast<std::uint16_t>(i * 2654435761u >> 18));
    return ByteWriter().Text("FORM").U32BE(static_cast<std::uint32_t>(body.Size())).Bytes() + body.Bytes();
}

// A sound's form holds a sound's chunks. A MIDI file's tracks chain as a
// form's chunks do: after a cut at a chunk's end or 14 bytes before it
// (where the MIDI file's header ends), they were read as the sound's, which
// ran over the MIDI file. Cut anywhere in its chunks' heads and first
// bytes, the MIDI file after it is whole; whole AIFFs of sox and ffmpeg are
// one finding each.
TEST(CutRecords, SoundFormHoldsSoundChunksOnly) {
    testkit::TempFolder folder;
    const auto n = [](std::size_t v) { return static_cast<std::int64_t>(v); };
    const std::string sox = SoxAiff();
    const std::string midi = SequencerMidi();
    EXPECT_EQ(ScanPairs(folder, sox, Positions(1, 200), midi, K::Midi).lost, 0);
    for (const std::string& whole : {sox, FfmpegAiff(300)})
        EXPECT_EQ(Scan(folder, whole + midi), (std::vector<Finding>{{K::Iff, 0, n(whole.size())}, {K::Midi, n(whole.size()), n(midi.size())}}));
}

// A format's headers nested in records of its own chain: a header (whose
// length field is given), a record holding bytes, a record no walk steps
// over, and the end of the file's chain.
struct Chain {
    const char* name;
    D detector;
    std::function<std::string(std::int64_t)> head;
    std::function<std::string(const std::string&)> wrap;
    std::string bad;
    std::string end;
};

std::vector<Chain> Chains() {
    const auto emfHead = [](std::int64_t e) {
        ByteWriter w;
        w.I32(1).U32(88).Fill(32).Text(" EMF").U32(0x10000).I32(static_cast<std::int32_t>(e)).U32(3);
        return w.U16(1).U16(0).Fill(28).Bytes();
    };
    const auto wmfHead = [](std::int64_t e) {
        ByteWriter w;
        w.U32(0x9AC6CDD7).I16(0).Fill(8).U16(1440).I32(0).U16(0);
        return w.I16(1).I16(9).U16(0x300).I32(static_cast<std::int32_t>((e - 22) / 2)).U16(0).U32(0).I16(0).Bytes();
    };
    return {
        {"voc", D::Voc,
         [](std::int64_t) { return ByteWriter().Text("Creative Voice File\x1A").U16(26).U16(0x10A).U16(0x1129).Bytes(); },
         [](const std::string& p) { return ByteWriter().U8(2).Text(Le24(p.size())).Text(p).Bytes(); },
         ByteWriter().U8(3).Text(Le24(4)).Fill(4).Bytes(), ByteWriter().U8(0).Bytes()},
        // Sound blocks of one format, each vouched for by the next, but
        // every third, continued samples, which vouch for nothing.
        {"voc of sound blocks", D::Voc,
         [](std::int64_t) { return ByteWriter().Text("Creative Voice File\x1A").U16(26).U16(0x10A).U16(0x1129).Bytes(); },
         [n = std::make_shared<int>(0)](const std::string& p) {
             return ByteWriter().U8(++*n % 3 ? 1 : 2).Text(Le24(p.size() + 2)).U8(0xA5).U8(0).Text(p).Bytes();
         },
         ByteWriter().U8(3).Text(Le24(4)).Fill(4).Bytes(), ByteWriter().U8(0).Bytes()},
        {"midi", D::Midi,
         [](std::int64_t e) {
             ByteWriter w;
             w.Text("MThd").U32BE(6).U16BE(1).U16BE(static_cast<std::uint16_t>(e % 50)).U16BE(96);
             return w.Text("MTrk").U32BE(3).U8(0xFF).U8(0x2F).U8(0).Bytes();
         },
         [](const std::string& p) { return ByteWriter().Text("MTrk").U32BE(static_cast<std::uint32_t>(p.size())).Text(p).Bytes(); },
         ByteWriter().Text("MTrk").U32BE(3).Fill(3).Bytes(), ""},
        {"emf", D::Emf, emfHead,
         [](const std::string& p) { return ByteWriter().U32(70).U32(static_cast<std::uint32_t>(8 + p.size())).Text(p).Bytes(); },
         ByteWriter().U32(0).U32(8).Bytes(), ByteWriter().U32(14).U32(20).Fill(8).U32(20).Bytes()},
        {"wmf", D::Wmf, wmfHead,
         [](const std::string& p) {
             return ByteWriter().U32(static_cast<std::uint32_t>((6 + p.size()) / 2)).U16(0x0626).Text(p).Bytes();
         },
         ByteWriter().U32(1).U16(1).Bytes(), ByteWriter().U32(3).U16(0).Bytes()},
        {"iff", D::Iff,
         [](std::int64_t e) {
             return ByteWriter().Text("FORM").U32BE(static_cast<std::uint32_t>(e - 8)).Text("ILBMBMHD").U32BE(0).Bytes();
         },
         [](const std::string& p) { return ByteWriter().Text("JUNK").U32BE(static_cast<std::uint32_t>(p.size())).Text(p).Bytes(); },
         ByteWriter().U32(0x04030201).U32BE(0).Bytes(), ""},
    };
}

// Headers nested in the records of a chain, each stating an end somewhere
// along it or past it, now and then a bad record or an end; the source cut
// anywhere and followed by other bytes or not. Every candidate is found or
// dropped as without the memo, with the same extent and vouched for as far.
TEST(CutRecords, SameWithAndWithoutTheMemo) {
    testkit::TempFolder folder;
    for (const Chain& chain : Chains()) {
        SCOPED_TRACE(chain.name);
        for (int seed = 1; seed <= 24; ++seed) {
            SCOPED_TRACE(seed);
            std::mt19937_64 rng(static_cast<unsigned>(seed));
            const std::size_t headSize = chain.head(0).size();
            const std::size_t wrapped = chain.wrap(chain.head(0)).size();
            const std::size_t records = 1 + rng() % 200;
            const std::int64_t span = static_cast<std::int64_t>(headSize + records * wrapped);
            std::string source = chain.head(span + static_cast<std::int64_t>(rng() % 3) * 500);
            for (std::size_t k = 0; k < records; ++k) {
                const auto dice = rng() % 40;
                std::string record = chain.wrap(chain.head(0));
                if (dice == 0) record = chain.bad + std::string(wrapped - chain.bad.size(), '\x03');
                else if (dice == 1 && !chain.end.empty()) record = chain.end + std::string(wrapped - chain.end.size(), '\x03');
                else {
                    // Its file ends where a record of the chain ends, near it, or past it.
                    const std::int64_t later = static_cast<std::int64_t>((rng() % (records - k + 2)) * wrapped);
                    const std::int64_t deltas[] = {0, 0, 0, -2, 2, -8, 8, 1000};
                    record = chain.wrap(chain.head(later + static_cast<std::int64_t>(headSize) + deltas[rng() % 8]));
                }
                source += record;
            }
            if (rng() % 2) source.resize(rng() % source.size());
            if (rng() % 2) source += Riff("WAVE", 60) + std::string(rng() % 40, '\x55');
            const auto walk = [&](bool withMemo) {
                testkit::WriteFileBytes(folder / "nested.bin", source);
                auto file = foundation::BinaryFile::Open(folder / "nested.bin", foundation::BinaryFile::Mode::Read);
                scanner::SourceReader reader(*file);
                const scanner::MpegOptions mpeg;
                scanner::DetectorMemo memo;
                scanner::DetectContext context{reader, mpeg, withMemo ? &memo : nullptr};
                std::vector<std::string> results;
                for (const auto& sig : scanner::Signatures()) {
                    if (sig.detector != chain.detector) continue;
                    for (auto at = source.find(sig.bytes); at != std::string::npos; at = source.find(sig.bytes, at + 1)) {
                        const auto d = scanner::Detect(chain.detector, context, static_cast<std::int64_t>(at));
                        results.push_back(std::to_string(at) + ": " +
                                          (d ? std::to_string(d->start) + "+" + std::to_string(d->size) +
                                                   (d->openEnded ? " open, vouched to " + std::to_string(d->vouched) : "")
                                             : "none"));
                    }
                }
                return results;
            };
            ASSERT_EQ(walk(true), walk(false));
        }
    }
}

// Seeds of the scanner's fuzz target (selector byte: the detector, or 18
// for every kind; switches byte; the scanned bytes): each kind cut in a
// record and followed by a WAVE and a PNG. Run with CVC_WRITE_FUZZ_SEEDS=1
// to write them into the source tree.
TEST(CutRecords, FuzzSeedsAreWhatTheBuildersWrite) {
    const std::string after = Riff("WAVE", 40) + Png(8);
    const std::string lead(7, '\x01');
    const auto seed = [&](int selector, const std::string& body) {
        return std::string(1, static_cast<char>(selector)) + std::string(1, '\x02') + lead + body + after;
    };
    std::string all;
    FuzzSeeds seeds;
    std::vector<K> kinds;
    for (const CutFile& f : CutFiles()) {
        if (std::find(kinds.begin(), kinds.end(), f.kind) != kinds.end()) continue;
        kinds.push_back(f.kind);
        const std::string cut = f.bytes.substr(0, f.cuts[f.cuts.size() / 2].at);
        seeds.emplace_back("cut_" + std::string(f.what), seed(static_cast<int>(f.detector), cut));
        all += cut + after;
    }
    seeds.emplace_back("cut_all", seed(18, all));
    // Writers' layouts: whole metafiles of Inkscape's, a LibreOffice WMF cut
    // before another, a bitmap cut in its pixels, an MP3 cut in a frame's
    // head, an AIFF with its cover tag whole and cut in it.
    std::vector<std::size_t> frames;
    const std::string mp3 = LameMp3(24, frames);
    const std::string covered = AiffEndingWith("ID3 ", Id3Tag(Png(8)));
    seeds.emplace_back("writer_inkscape_emf", seed(static_cast<int>(D::Emf), InkscapeEmf()));
    seeds.emplace_back("writer_inkscape_wmf", seed(static_cast<int>(D::Wmf), InkscapeWmf()));
    seeds.emplace_back("writer_libreoffice_wmf_cut",
                       seed(static_cast<int>(D::Wmf), LibreOfficeWmf(2).substr(0, 2980) + LibreOfficeWmf(1)));
    seeds.emplace_back("writer_bmp_cut_in_pixels", seed(static_cast<int>(D::Bmp), EditorBmp().substr(0, 1500)));
    seeds.emplace_back("writer_mp3_cut_in_a_head", seed(18, mp3.substr(0, frames[22] + 2)));
    seeds.emplace_back("writer_aiff_cover", seed(static_cast<int>(D::Iff), covered + covered.substr(0, covered.size() - 30)));
    // A voice file cut in its sound; an MP3 whose Info header states the
    // length of frames the source cut off.
    std::string info = mp3;
    info.replace(21, 16, ByteWriter().Text("Info").U32BE(3).U32BE(23).U32BE(static_cast<std::uint32_t>(mp3.size())).Bytes());
    seeds.emplace_back("writer_voc_cut_in_its_sound", seed(static_cast<int>(D::Voc), EditorVoc().substr(0, 3000)));
    seeds.emplace_back("writer_mp3_info_cut", seed(18, info.substr(0, frames[12] + 50)));
    // A bitmap cut in its palette before a small one, a metafile cut 15
    // bytes before a record's end before an icon, a sox AIFF cut 14 bytes
    // before its common chunk's end before a MIDI file.
    const std::string inkscape = InkscapeEmf();
    const std::size_t recordEnd = EmfRecordEnds(inkscape)[5];
    seeds.emplace_back("writer_bmp_cut_in_its_palette", seed(18, EditorPaletteBmp().substr(0, 54 + 401) + SmallBmp()));
    seeds.emplace_back("writer_emf_cut_before_an_icon", seed(18, inkscape.substr(0, recordEnd - 15) + IconPng(48)));
    seeds.emplace_back("writer_aiff_cut_before_midi", seed(18, SoxAiff().substr(0, SoxAiff().find("SSND") - 14) + SequencerMidi()));
    ExpectFuzzSeeds("scanner", seeds);
}

}  // namespace
}  // namespace cvc::scantest

// Builders of the files the cut-records tests cut short (sounds, bitmaps, MP3s, writers' metafiles) and their scan.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest {

// Sounds and metafiles walked record by record that the source or other
// files cut short: each is found from its head as far as it can be read,
// the records its walk checked vouched for, and the files after the cut are
// found whole.

using D = scanner::DetectorId;
using K = scanner::ScanKind;
using Finding = std::tuple<K, std::int64_t, std::int64_t>;

inline std::vector<Finding> Scan(testkit::TempFolder& folder, const std::string& source) {
    scanner::ScanEnd end{};
    std::vector<Finding> found = ScanKeys(folder, source, &end);
    EXPECT_EQ(end, scanner::ScanEnd::Finished);
    return found;
}

inline std::string Le24(std::size_t n) {
    ByteWriter w;
    w.U8(n & 0xFF).U8((n >> 8) & 0xFF).U8((n >> 16) & 0xFF);
    return w.Bytes();
}

// A Creative Voice file as a sound editor writes 1 s of 8 kHz 8-bit sound:
// the header, one sound block (time constant, codec 0, the samples), the
// terminator.
inline std::string EditorVoc() {
    ByteWriter w;
    w.Text("Creative Voice File\x1A").U16(26).U16(0x10A).U16(0x1129);
    w.U8(1).Text(Le24(8002)).U8(0x83).U8(0);
    for (int i = 0; i < 8000; ++i) w.U8(static_cast<std::uint8_t>(128 + (i % 27 < 13 ? 90 : -90)));
    w.U8(0);
    return w.Bytes();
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

inline std::vector<CutFile> CutFiles() {
    // VOC: header, blocks at 26 and 3030, terminator at 6034; a sound block
    // is vouched for by the next one's fields (time constant, codec), which
    // lie from 3034 to 3036. Cut 2 bytes into a block's head, then a WAVE,
    // that block's codec is the WAVE's "F", which no block names: the file
    // holds no block there (none at all when it is the first).
    // MIDI: header, tracks at 14, 1522 and 1570 (the second ends 20 bytes on).
    // EMF: header record, a record at 88, the end-of-file record at 2980.
    // WMF: headers, a record at 40, the end record at 3016.
    // IFF: form, chunks at 12, 40 and 96 up to its end, 3106; then one with
    // chunks at 12, 40 and 248 up to its end, 356; then one with chunks at 12
    // and 40 up to its end, 348.
    return {
        {"voc", K::Voc, D::Voc, Voc({3000, 3000}), 0,
         {{20, -1, -1}, {26, -1, 26}, {28, -1, 26}, {1000, 26, 26}, {3030, 26, 26}, {3032, 26, 26, 3030}, {3036, 3030, 3030},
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

// An ID3v2.4 tag as ffmpeg writes one: a title, the cover picture in an
// attached-picture frame, 10 bytes of padding; sizes in 7-bit bytes.
inline std::string Id3Tag(const std::string& picture) {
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
inline std::string AiffEndingWith(const std::string& lastId, const std::string& last) {
    ByteWriter body;
    body.Text("AIFF").Text("COMM").U32BE(18).U16BE(1).U32BE(400).U16BE(8).U16BE(0x400B).U32BE(0xAC440000).U32BE(0);
    body.Text("SSND").U32BE(408).U32BE(0).U32BE(0).Fill(400, 0x21);
    body.Text(lastId).U32BE(static_cast<std::uint32_t>(last.size())).Text(last);
    if (last.size() % 2) body.U8(0);
    return ByteWriter().Text("FORM").U32BE(static_cast<std::uint32_t>(body.Size())).Bytes() + body.Bytes();
}

// A MIDI file as a sequencer writes one: a tempo track and a track of
// notes, each note on and off after its delta time.
inline std::string SequencerMidi() {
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
inline std::string SoxAiff() {
    ByteWriter body;
    body.Text("AIFF").Text("COMT").U32BE(26).U16BE(1).U32BE(0xE749576C).U16BE(0).U16BE(16).Text("Processed by SoX");
    body.Text("COMM").U32BE(18).U16BE(1).U32BE(600).U16BE(16).U16BE(0x400D).U32BE(0xAC440000).U32BE(0);
    body.Text("SSND").U32BE(8 + 1200).U32BE(0).U32BE(0);
    for (int i = 0; i < 600; ++i) body.U16BE(static_cast<std::uint16_t>(i * 2654435761u >> 18));
    return ByteWriter().Text("FORM").U32BE(static_cast<std::uint32_t>(body.Size())).Bytes() + body.Bytes();
}

// A bitmap as picture editors write one: 40 x 25 pixels of 24 bits, its
// pixels of every value.
inline std::string EditorBmp() {
    ByteWriter w;
    w.Text("BM").U32(54 + 3000).U32(0).U32(54).U32(40).I32(40).I32(25).U16(1).U16(24).U32(0).U32(3000);
    w.I32(2835).I32(2835).U32(0).U32(0);
    for (int i = 0; i < 3000; ++i) w.U8(static_cast<std::uint8_t>(i * 7 + i / 120));
    return w.Bytes();
}

// The same of 8 bits, its palette of 256 entries (blue, green, red, 0).
inline std::string EditorPaletteBmp() {
    ByteWriter w;
    w.Text("BM").U32(54 + 1024 + 1000).U32(0).U32(54 + 1024).U32(40).I32(40).I32(25).U16(1).U16(8).U32(0).U32(1000);
    w.I32(2835).I32(2835).U32(256).U32(0);
    for (int i = 0; i < 256; ++i) w.U8(static_cast<std::uint8_t>(i)).U8(static_cast<std::uint8_t>(255 - i)).U8(static_cast<std::uint8_t>(i * 3)).U8(0);
    for (int i = 0; i < 1000; ++i) w.U8(static_cast<std::uint8_t>(i * 7 + i / 40));
    return w.Bytes();
}

// A bitmap of 4 x 4 pixels of 24 bits, 102 bytes in all: its header's
// fields are small numbers, whose zero high bytes read as the zero byte that
// ends each of a palette's entries.
inline std::string SmallBmp() {
    ByteWriter w;
    w.Text("BM").U32(102).U32(0).U32(54).U32(40).I32(4).I32(4).U16(1).U16(24).U32(0).U32(48);
    w.I32(2835).I32(2835).U32(0).U32(0);
    for (int i = 0; i < 48; ++i) w.U8(static_cast<std::uint8_t>(i * 5));
    return w.Bytes();
}

// A PNG icon of `side` pixels a side (a header and a data chunk).
inline std::string IconPng(std::uint32_t side) {
    const std::string header = ByteWriter().U32BE(side).U32BE(side).U8(8).U8(6).U8(0).U8(0).U8(0).Bytes();
    return std::string("\x89PNG\r\n\x1A\n") + PngChunk("IHDR", header) + PngChunk("IDAT", std::string(60, '\x37')) +
           PngChunk("IEND", "");
}

// An MP3 as lame -t writes one: no Info header, MPEG-1 Layer III at
// 64 kbit/s, 44,100 Hz, mono, frames of 208 bytes and most of them one byte
// of padding more.
inline std::string LameMp3(int frames, std::vector<std::size_t>& starts) {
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

// An enhanced metafile as Inkscape 1.2 writes one: the header record, with
// its description, drawing records, and the end-of-file record whose last
// field holds the file's size, not the record's.
inline std::string InkscapeEmf() {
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
inline std::string InkscapeWmf() {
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
inline std::string LibreOfficeWmf(unsigned seed) {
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

// Where the records of a metafile end, past its header record.
inline std::vector<std::size_t> EmfRecordEnds(const std::string& emf) {
    std::vector<std::size_t> ends;
    for (std::size_t at = 0; at + 8 <= emf.size();) {
        at += static_cast<std::uint8_t>(emf[at + 4]) | static_cast<std::uint8_t>(emf[at + 5]) << 8;
        ends.push_back(at);
    }
    return ends;
}

// Each cut of `file` followed by `next`, one pair after the other in one
// source: how many of the files after the cuts are not found whole, and
// whether two findings overlap.
struct PairsFound {
    int lost = 0;
    bool overlap = false;
};
inline PairsFound ScanPairs(testkit::TempFolder& folder, const std::string& file, const std::vector<std::size_t>& cuts,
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

inline std::vector<std::size_t> Positions(std::size_t from, std::size_t to, std::size_t step = 1) {
    std::vector<std::size_t> out;
    for (std::size_t at = from; at < to; at += step) out.push_back(at);
    return out;
}

}  // namespace cvc::scantest

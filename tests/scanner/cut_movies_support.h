#pragma once
// What the tests of cut movies share: the scan that every kind is found by,
// files laid out one after another, and a movie as usually written.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "scanner/reference_engine.h"
#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest::cutmovies {

using K = scanner::ScanKind;
using Key = std::tuple<K, std::int64_t, std::int64_t>;  // kind, offset, size

// What the scan finds in `bytes`, every kind ticked; the block-and-pass scan
// finds the same.
inline std::vector<Key> Scan(const std::string& bytes) {
    testkit::TempFolder folder;
    testkit::WriteFileBytes(folder / "disk.img", bytes);
    scanner::ScanOptions o;
    o.source = folder / "disk.img";
    o.kinds = AllKinds();
    o.bufferLength = 997;
    RecordingSink sink;
    const scanner::ScanOutcome outcome = scanner::RunScan(o, sink);
    EXPECT_EQ(outcome.end, scanner::ScanEnd::Finished);
    std::vector<Key> keys;
    for (const auto& f : outcome.findings) keys.emplace_back(f.kind, f.offset, f.size);
    std::vector<Key> slow;
    for (const auto& d : ReferenceScan(o.source, o.kinds, o.bufferLength, o.mpeg)) slow.emplace_back(d.kind, d.start, d.size);
    EXPECT_EQ(keys, slow);
    return keys;
}

// Files laid one after the other, with what the scan must find.
struct Layout {
    std::string bytes;
    std::vector<Key> expected;
    std::int64_t Add(const std::string& file) {
        const auto at = static_cast<std::int64_t>(bytes.size());
        bytes += file;
        return at;
    }
    void Whole(K kind, const std::string& file) {
        const std::int64_t at = Add(file);
        expected.emplace_back(kind, at, static_cast<std::int64_t>(file.size()));
    }
    std::int64_t Size() const { return static_cast<std::int64_t>(bytes.size()); }
};

// `file` cut at `cut`, then a WAVE and a PNG whole, then bytes that run on
// past the cut file's stated end: the cut file is found to the cut, the
// others whole.
inline Layout CutBeforeOthers(K kind, const std::string& file, std::int64_t cut, const std::string& wave,
                       const std::string& png) {
    Layout l;
    l.Add(file.substr(0, static_cast<std::size_t>(cut)));
    l.expected.emplace_back(kind, 0, cut);
    l.Whole(K::Wave, wave);
    l.Whole(K::Png, png);
    l.Add(std::string(file.size(), '\x01'));
    return l;
}

// A movie as written the usual way: its file type atom, a placeholder, its
// data, then its movie atom (the movie header, then tracks of 400 bytes).
struct Movie {
    std::string bytes;
    std::int64_t moovAt = 0;
};
inline Movie UsualMovie(std::uint32_t data, int tracks) {
    ByteWriter w;
    w.U32BE(20).Text("ftypqt  ").U32BE(0x200).Text("qt  ").U32BE(8).Text("wide");
    w.U32BE(8 + data).Text("mdat").Fill(data, 0x01);
    Movie m;
    m.moovAt = static_cast<std::int64_t>(w.Size());
    w.U32BE(8 + 108 + 400 * static_cast<std::uint32_t>(tracks)).Text("moov").U32BE(108).Text("mvhd").Fill(100, 0);
    for (int i = 0; i < tracks; ++i) w.U32BE(400).Text("trak").U32BE(392).Text("mdia").Fill(384, 0x02);
    m.bytes = w.Bytes();
    return m;
}

}  // namespace cvc::scantest::cutmovies

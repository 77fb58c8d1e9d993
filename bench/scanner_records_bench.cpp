// Record formats beside random bytes: headers nested in the records of a
// file of their own kind, heads before one last record whose content the
// walks check, and files cut where nothing after checks them.
#include "scanner_bench_support.h"

namespace {

using namespace cvc;
using namespace cvc::scanbench;

// Headers nested in the records of a file of their own kind, `bytes` of
// them: EMF headers in comment records, AVI headers in JUNK chunks, or IFF
// forms in JUNK chunks, each record holding `filler` zero bytes before its
// header. Closed: each header's file reaches to the end of the source, where
// a bad record ends the chain, so every walk runs over the rest of the
// records and is rejected. Open: each header's file reaches past the end of
// the source, which cuts the chain, so every walk runs over the rest of the
// records and is accepted, cut short, and the scan goes on after each
// header: every header is a finding. Beside them, random bytes (no finding)
// and whole forms back to back, as many findings as the densest nesting.
// Gif: a picture cut by the end of the source, its one frame's codes all
// colour 0, in sub-blocks of 255 bytes; each sub-block after the first 64
// holds nine GIFs whose first sub-block ends where the outer one's next
// starts, so that their chains join the outer one's (open only).
enum class Nest { Emf, Avi, Iff, RandomBytes, BackToBackForms, Gif };

std::string NestedGifs(std::int64_t bytes) {
    const auto head = [](testkit::ByteWriter& w) {
        w.Text("GIF89a").U16(4000).U16(4000).U8(0).U8(0).U8(0);
        w.Text(",").U16(0).U16(0).U16(4000).U16(4000).U8(0).U8(8);
    };
    constexpr std::size_t kHead = 24;
    testkit::ByteWriter w;
    head(w);
    for (int block = 0; static_cast<std::int64_t>(w.Size()) + 256 <= bytes; ++block) {
        w.U8(255);
        std::size_t used = 0;
        if (block >= 64) {
            for (std::size_t at = 1; at + kHead + 1 < 255; at += kHead + 2) {
                w.Fill(at - used);
                head(w);
                w.U8(static_cast<std::uint8_t>(254 - (at + kHead)));
                used = at + kHead + 1;
            }
        }
        w.Fill(255 - used);
    }
    return w.Bytes();
}

std::string NestedHeaders(Nest kind, bool open, std::int64_t bytes, std::int64_t filler) {
    testkit::ByteWriter w;
    if (kind == Nest::RandomBytes) {
        std::mt19937_64 rng(77);
        return scantest::RandomBytes(rng, static_cast<std::size_t>(bytes));
    }
    if (kind == Nest::Gif) return NestedGifs(bytes);
    if (kind == Nest::BackToBackForms) {
        while (static_cast<std::int64_t>(w.Size()) + 28 <= bytes)
            w.Text("FORM").U32BE(20).Text("ILBMBMHD").U32BE(0).Text("JUNK").U32BE(0);
        return w.Bytes();
    }
    const std::int64_t head = kind == Nest::Emf ? 88 : 20;
    const std::int64_t record = 8 + filler + head;
    const std::int64_t count = (bytes - head - 8) / record;
    const std::int64_t total = head + count * record + (open ? 0 : 8);
    const std::int64_t beyond = open ? 1000 : 0;
    for (std::int64_t k = 0; k <= count; ++k) {
        const std::int64_t start = k == 0 ? 0 : head + (k - 1) * record + 8 + filler;
        if (k > 0) {
            const auto payload = static_cast<std::uint32_t>(filler + head);
            if (kind == Nest::Avi) w.Text("JUNK").U32(payload);
            else if (kind == Nest::Iff) w.Text("JUNK").U32BE(payload);
            else w.U32(70).U32(static_cast<std::uint32_t>(record));  // a comment record
            w.Fill(static_cast<std::size_t>(filler));
        }
        const auto length = static_cast<std::int32_t>(total + beyond - start);
        if (kind == Nest::Avi) w.Text("RIFF").I32(length - 8).Text("AVI LIST").U32(0);
        else if (kind == Nest::Iff) w.Text("FORM").U32BE(static_cast<std::uint32_t>(length - 8)).Text("ILBMBMHD").U32BE(0);
        else w.I32(1).U32(88).Fill(32).Text(" EMF").U32(0x10000).I32(length).U32(3).U16(1).U16(0).Fill(28);
    }
    if (!open) {
        if (kind == Nest::Emf) w.U32(0).U32(8);
        else w.U32(0x01010101).U32(0);
    }
    return w.Bytes();
}

void BM_NestedHeaders(benchmark::State& state) {
    const auto kind = static_cast<Nest>(state.range(0));
    const int mib = static_cast<int>(state.range(1));
    const bool open = state.range(2) == 1;
    const std::int64_t filler = state.range(3);
    ScanSourceBench(state, "nested", NestedHeaders(kind, open, mib * kMiB, filler));
}

// Voice files, MIDI files and placeable metafiles nested in the records of
// one of their own kind (sound blocks, tracks, escape records), `bytes` of
// them, each record a nested header and nothing else: the scan goes on after
// what each walk vouched for. Closed: a bad record ends the chain, where
// each walk is cut; open: the end of the source cuts it.
enum class NestedRecord { Voc, Midi, Wmf };

std::string NestedRecords(NestedRecord kind, bool open, std::int64_t bytes) {
    const auto head = [&](std::int64_t wmfEnd) {
        testkit::ByteWriter w;
        if (kind == NestedRecord::Voc) w.Text("Creative Voice File\x1A").U16(26).U16(0x10A).U16(0x1129);
        if (kind == NestedRecord::Midi)
            w.Text("MThd").U32BE(6).U16BE(1).U16BE(0xFFFF).U16BE(96).Text("MTrk").U32BE(3).U8(0xFF).U8(0x2F).U8(0);
        if (kind == NestedRecord::Wmf) {
            w.U32(0x9AC6CDD7).I16(0).Fill(8).U16(1440).I32(0).U16(0);
            w.I16(1).I16(9).U16(0x300).I32(static_cast<std::int32_t>(wmfEnd / 2)).U16(0).U32(0).I16(0);
        }
        return w.Bytes();
    };
    const auto wrap = [&](const std::string& p) {
        testkit::ByteWriter w;
        const auto n = static_cast<std::uint32_t>(p.size());
        if (kind == NestedRecord::Voc) w.U8(2).U8(n & 0xFF).U8((n >> 8) & 0xFF).U8(n >> 16);
        if (kind == NestedRecord::Midi) w.Text("MTrk").U32BE(n);
        if (kind == NestedRecord::Wmf) w.U32((6 + n) / 2).U16(0x0626);
        return w.Bytes() + p;
    };
    const auto recordSize = static_cast<std::int64_t>(wrap(head(0)).size());
    const auto headSize = static_cast<std::int64_t>(head(0).size());
    const std::int64_t count = (bytes - headSize - 8) / recordSize;
    const std::int64_t total = headSize + count * recordSize + (open ? 0 : 8);
    std::string out = head(total + (open ? 1000 : 0) - 22);
    for (std::int64_t k = 1; k <= count; ++k) {
        const std::int64_t start = headSize + (k - 1) * recordSize + (recordSize - headSize);
        out += wrap(head(total + (open ? 1000 : 0) - start - 22));
    }
    if (!open) out += std::string("\x0B\x01\x00\x00\x00\x00\x00\x00", 8);
    return out;
}

void BM_NestedRecords(benchmark::State& state) {
    const auto kind = static_cast<NestedRecord>(state.range(0));
    const int mib = static_cast<int>(state.range(1));
    const bool open = state.range(2) == 1;
    ScanSourceBench(state, "records", NestedRecords(kind, open, mib * kMiB));
}

// Heads nested before one last record whose own content the walks check:
// AVI headers in the frames of a movie list before one long Motion JPEG
// frame (1), WAVE headers in MP3 frames whose sound runs a byte past them
// (2), beside random bytes (0) of the same size. Every kind is ticked.
void BM_LastRecordChecks(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const int mib = static_cast<int>(state.range(1));
    std::string bytes;
    if (shape == 1) bytes = scantest::AviHeadsBeforeOneFrame(static_cast<int>(mib * kMiB / 32), 256 * 1024);
    else if (shape == 2) bytes = scantest::WaveHeadsInMpegFrames(static_cast<int>(mib * kMiB / 417));
    else {
        std::mt19937_64 rng(91);
        bytes = scantest::RandomBytes(rng, static_cast<std::size_t>(mib * kMiB));
    }
    ScanSourceBench(state, "last-records", std::move(bytes), true);
}

// Files of record formats cut where nothing after checks them, each
// followed by a whole file, back to back: bitmaps cut in their pixels (0),
// MP3s cut in their last frame (1), metafiles cut in their records before
// another (2), AIFFs whose last chunk is cut (3); random bytes (4) beside.
// The scan looks into each unchecked record once: flat time per byte.
std::string CutThenWhole(int shape, std::int64_t bytes) {
    std::mt19937_64 rng(9);
    if (shape == 4) return scantest::RandomBytes(rng, static_cast<std::size_t>(bytes));
    const std::string wave = scantest::Riff("WAVE", 2000);
    std::string out;
    out.reserve(static_cast<std::size_t>(bytes));
    while (static_cast<std::int64_t>(out.size()) < bytes) {
        const std::size_t cut = 100 + rng() % 3000;
        if (shape == 0) out += scantest::Bmp(4000, 0, 10).substr(0, cut) + wave;
        if (shape == 1) out += scantest::Mp3(30).substr(0, 417 * 22 + cut % 417) + wave;
        if (shape == 2) out += scantest::Wmf(2000).substr(0, cut) + scantest::Wmf(2100);
        if (shape == 3) {
            const std::string form = scantest::IffChunks("AIFF", {{"COMM", 18}, {"SSND", 1000}, {"ANNO", 3000}});
            out += form.substr(0, 1000 + cut) + wave;
        }
    }
    return out;
}

void BM_CutThenWhole(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const int mib = static_cast<int>(state.range(1));
    ScanSourceBench(state, "cut-then-whole", CutThenWhole(shape, mib * kMiB), true);
}

[[maybe_unused]] const bool kRegistered = [] {
    // Arguments: kind, MiB, open, filler. EMF (0), AVI (1) and IFF (2)
    // headers nested in records, 1, 2 and 4 MiB, closed (0) or cut short by
    // the source (1): flat time per byte when the scan is linear. Random
    // bytes (3) are read at full speed; the headers nested with 1000 bytes of
    // filler, a finding every kilobyte when open, stay within a small
    // multiple of that. Without filler, open, every 28 bytes is a finding,
    // as in whole forms back to back (4): the registration of the findings
    // takes the time then.
    auto* nested = benchmark::RegisterBenchmark("BM_NestedHeaders", BM_NestedHeaders);
    nested->Args({3, 4, 0, 0});
    for (int mib : {1, 2, 4}) nested->Args({4, mib, 0, 0});
    for (int mib : {1, 2, 4}) nested->Args({5, mib, 1, 0});
    for (int kind : {0, 1, 2})
        for (int open : {0, 1}) {
            for (int mib : {1, 2, 4}) nested->Args({kind, mib, open, 0});
            nested->Args({kind, 4, open, 1000});
        }
    nested->Iterations(1)->Unit(benchmark::kMillisecond);
    // Arguments: kind (VOC 0, MIDI 1, WMF 2), MiB, open: flat time per byte,
    // within a small multiple of the random bytes above.
    auto* records = benchmark::RegisterBenchmark("BM_NestedRecords", BM_NestedRecords);
    for (int kind : {0, 1, 2})
        for (int open : {0, 1})
            for (int mib : {1, 4}) records->Args({kind, mib, open});
    records->Iterations(1)->Unit(benchmark::kMillisecond);
    // Arguments: shape (bitmap 0, MP3 1, metafile 2, AIFF 3, random bytes 4), MiB.
    auto* cutThenWhole = benchmark::RegisterBenchmark("BM_CutThenWhole", BM_CutThenWhole);
    for (int shape : {0, 1, 2, 3, 4})
        for (int mib : {1, 4}) cutThenWhole->Args({shape, mib});
    cutThenWhole->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    // Arguments: shape (random bytes 0, AVI headers before one frame 1, WAVE
    // headers in MP3 frames 2), MiB: flat time per byte, within a small
    // multiple of random bytes.
    auto* lastRecords = benchmark::RegisterBenchmark("BM_LastRecordChecks", BM_LastRecordChecks);
    for (int shape : {0, 1, 2})
        for (int mib : {1, 4}) lastRecords->Args({shape, mib});
    lastRecords->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace

// Picture sources beside random bytes of the same size: whole PNGs, JPEGs
// and GIFs as writers lay them out, and heads of the three kinds nested or
// crafted so that every walk goes a long way.
#include <iterator>
#include <map>

#include "scanner/crafted_shapes.h"
#include "scanner_bench_support.h"

namespace {

using namespace cvc;
using namespace cvc::scanbench;

// PNG sources beside random bytes of the same size: whole pictures back to
// back, real ones of the installed packages (cycled) or built ones of 1 MiB
// in image chunks of 8 KiB and one of 256 KiB; and heads nested in a chunk
// that runs to near the end of the source, one every 168 bytes, the chunk
// image data (each head a picture cut short) or text (each head dropped).
// Every walk checks the long chunk's check value.
enum class PngSource { RandomBytes, WholeRealPngs, WholeBuiltPngs, NestedImageHeads, NestedTextHeads };

std::string BuiltPng(std::mt19937_64& rng) {
    std::string png = std::string("\x89PNG\r\n\x1A\n") + scantest::PngChunk("IHDR", std::string(13, '\x01'));
    for (int i = 0; i < 96; ++i) png += scantest::PngChunk("IDAT", scantest::RandomBytes(rng, 8192));
    png += scantest::PngChunk("IDAT", scantest::RandomBytes(rng, 256 * 1024));
    return png + scantest::PngChunk("IEND", "");
}

std::string PngSourceBytes(PngSource kind, std::int64_t bytes) {
    std::mt19937_64 rng(79);
    const auto size = static_cast<std::size_t>(bytes);
    switch (kind) {
        case PngSource::RandomBytes: return scantest::RandomBytes(rng, size);
        case PngSource::NestedImageHeads: return scantest::PngHeadsInLongChunks(size, 168, "IDAT");
        case PngSource::NestedTextHeads: return scantest::PngHeadsInLongChunks(size, 168, "tEXt");
        case PngSource::WholeRealPngs:
        case PngSource::WholeBuiltPngs: break;
    }
    std::vector<std::string> pictures;
    if (kind == PngSource::WholeRealPngs)
        for (PoolFile& f : RealFiles())
            if (f.kind == "png") pictures.push_back(std::move(f.bytes));
    if (pictures.empty())
        for (int i = 0; i < 4; ++i) pictures.push_back(BuiltPng(rng));
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; out.size() + pictures[i % pictures.size()].size() <= size; ++i)
        out += pictures[i % pictures.size()];
    return out;
}

void BM_PngSources(benchmark::State& state) {
    const auto kind = static_cast<PngSource>(state.range(0));
    const std::int64_t mib = state.range(1);
    ScanSourceBench(state, "png", PngSourceBytes(kind, mib * kMiB));
}

// Arguments: source (random bytes 0, whole real PNGs 1, whole built PNGs 2,
// heads nested in image data 3 or in text 4), MiB. Side by side: each
// source within a small multiple of random bytes of its size, whole
// pictures within 1.5 times.
[[maybe_unused]] const bool kPngRegistered = [] {
    auto* png = benchmark::RegisterBenchmark("BM_PngSources", BM_PngSources);
    for (int mib : {1, 4}) {
        png->Args({0, mib});
        png->Args({3, mib});
        png->Args({4, mib});
    }
    for (int kind : {0, 1, 2}) png->Args({kind, 256});
    png->Iterations(3)->Unit(benchmark::kMillisecond);
    return true;
}();

// JPEG sources beside random bytes of the same size, scanned in turn (every
// kind ticked), the median of three rounds each. Heads (0): groups of 1000
// JFIF heads whose APP0 segments all lead to one scan of 64 KiB, which the
// next group's first head ends; every walk from a group's heads leads to its
// scan. Whole (1): whole JFIF pictures back to back, as writers lay them
// out, of 8 to 400 KiB of coded data, a third with restart markers, a
// quarter progressive; small (2): the same of 1 to 32 KiB, as thumbnails
// and game textures are. Decoded (3): whole pictures as cjpeg lays them out,
// their data coded with the standard tables, whose first codes the walk
// decodes, of 1 to 400 KiB, a third grey, a third with restart intervals.
// Framed heads (4): groups of 1000 heads nested in a chain of comments, each
// with a frame header, whose walks go over the rest of the chain (20,000
// comments). `pictures` gets where each lies.
std::string JpegSource(int shape, std::int64_t bytes, Found& pictures) {
    std::mt19937_64 rng(91);
    std::string s;
    while (static_cast<std::int64_t>(s.size()) < bytes) {
        if (shape == 0) {
            s += scantest::JpegHeadsBeforeOneScan(1000, 64 * 1024);
            continue;
        }
        if (shape == 4) {
            s += scantest::JpegFramedHeadsInComments(1000, 20000);
            continue;
        }
        if (shape == 3) {
            const std::size_t units = 40 + rng() % 13000;
            const bool grey = rng() % 3 == 0;
            const std::size_t restarts = rng() % 3 == 0 ? 1 + rng() % 8 : 0;
            const std::string picture = scantest::CjpegPicture(units, grey, restarts, static_cast<unsigned>(rng()));
            pictures.emplace_back(static_cast<std::int64_t>(s.size()), static_cast<std::int64_t>(picture.size()));
            s += picture;
            continue;
        }
        const auto data = static_cast<std::size_t>(shape == 1 ? 8 * 1024 + rng() % (392 * 1024) : 1024 + rng() % (31 * 1024));
        const std::size_t restarts = rng() % 3 == 0 ? 512 + rng() % 4096 : 0;
        const auto coding = rng() % 4 == 0 ? scantest::JpegCoding::Progressive : scantest::JpegCoding::Baseline;
        const std::string picture = scantest::JfifPicture(data, "", restarts, coding, static_cast<unsigned>(rng()));
        pictures.emplace_back(static_cast<std::int64_t>(s.size()), static_cast<std::int64_t>(picture.size()));
        s += picture;
    }
    return s;
}

void BM_JpegBesideRandomBytes(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const int mib = static_cast<int>(state.range(1));
    const fs::path jpegs = fs::temp_directory_path() / ("cvc-jpegs-" + std::to_string(::getpid()) + ".bin");
    const fs::path random = fs::temp_directory_path() / ("cvc-jpegs-random-" + std::to_string(::getpid()) + ".bin");
    std::int64_t size = 0;
    Found pictures;
    {
        const std::string bytes = JpegSource(shape, mib * kMiB, pictures);
        size = static_cast<std::int64_t>(bytes.size());
        std::ofstream(jpegs, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::mt19937_64 rng(78);
        const std::string noise = scantest::RandomBytes(rng, bytes.size());
        std::ofstream(random, std::ios::binary | std::ios::trunc).write(noise.data(), static_cast<std::streamsize>(noise.size()));
    }
    for (auto _ : state) {
        state.counters["load1_before"] = LoadAverage();
        std::vector<double> ours, noise;
        std::size_t findings = 0;
        bool exact = false;
        for (int round = 0; round < kRounds; ++round) {
            scanner::ScanSink sink;
            auto start = std::chrono::steady_clock::now();
            const auto outcome = scanner::RunScan(AllKinds(jpegs), sink);
            ours.push_back(bench::Seconds(start));
            findings = outcome.findings.size();
            exact = OursFound(outcome) == pictures;
            start = std::chrono::steady_clock::now();
            scanner::RunScan(AllKinds(random), sink);
            noise.push_back(bench::Seconds(start));
        }
        state.SetIterationTime(Median(ours));
        state.counters["jpeg_s"] = Median(ours);
        state.counters["random_s"] = Median(noise);
        state.counters["ratio"] = Median(ours) / Median(noise);
        state.counters["findings"] = static_cast<double>(findings);
        // Whole pictures: every one found, exactly.
        if (shape >= 1 && shape <= 3) state.counters["all_exact"] = exact;
        state.counters["load1_after"] = LoadAverage();
    }
    state.counters["MiB"] = static_cast<double>(size) / kMiB;
    fs::remove(jpegs);
    fs::remove(random);
}

// Whole GIFs as writers make them, back to back, beside random bytes of the
// same size: the scan checks every frame's codes, and must stay near the
// sweep's speed. The pictures are made by the test builders: smooth colours
// with some noise, 8-bit codes in sub-blocks of 255 bytes, from 64 x 48 to
// 512 x 384, some of two frames after a looping extension.
std::string WholeGifs(std::int64_t bytes, std::set<std::pair<std::int64_t, std::int64_t>>& planted) {
    std::mt19937_64 rng(3);
    std::vector<std::string> pictures;
    for (int k = 0; k < 8; ++k) {
        const int width = 64 << (k % 4);
        const int height = 48 << (k % 4);
        testkit::ByteWriter w;
        w.Text("GIF89a").U16(static_cast<std::uint16_t>(width)).U16(static_cast<std::uint16_t>(height)).U8(0xF7).U8(0).U8(0);
        for (int i = 0; i < 768; ++i) w.U8(static_cast<std::uint8_t>(i * 5));
        const int frames = 1 + k % 2;
        if (frames > 1) w.U8('!').U8(0xFF).U8(11).Text("NETSCAPE2.0").U8(3).U8(1).U16(0).U8(0);
        for (int f = 0; f < frames; ++f) {
            std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    pixels[static_cast<std::size_t>(y) * width + x] =
                        static_cast<std::uint8_t>((x * 3 + y * 2 + f * 40) / 8 + rng() % 3);
            w.U8('!').U8(0xF9).U8(4).U8(0).U16(10).U8(0).U8(0);
            w.U8(',').U16(0).U16(0).U16(static_cast<std::uint16_t>(width)).U16(static_cast<std::uint16_t>(height)).U8(0).U8(8);
            w.Text(scantest::GifSubBlocks(scantest::GifCodes(8, pixels)));
        }
        w.U8(';');
        pictures.push_back(w.Bytes());
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(bytes));
    for (std::size_t k = 0; static_cast<std::int64_t>(out.size()) < bytes; ++k) {
        const std::string& picture = pictures[k % pictures.size()];
        planted.emplace(static_cast<std::int64_t>(out.size()), static_cast<std::int64_t>(picture.size()));
        out += picture;
    }
    return out;
}

// Random bytes (0) or whole GIFs (1), every kind ticked; each GIF must be
// found whole.
void BM_WholeGifs(benchmark::State& state) {
    const bool gifs = state.range(0) == 1;
    const int mib = static_cast<int>(state.range(1));
    const fs::path path = fs::temp_directory_path() / ("cvc-whole-gifs-" + std::to_string(::getpid()) + ".bin");
    std::int64_t size = 0;
    std::set<std::pair<std::int64_t, std::int64_t>> planted;
    {
        std::mt19937_64 rng(78);
        const std::string bytes =
            gifs ? WholeGifs(mib * kMiB, planted) : scantest::RandomBytes(rng, static_cast<std::size_t>(mib * kMiB));
        size = static_cast<std::int64_t>(bytes.size());
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    for (auto _ : state) {
        state.counters["load1_before"] = LoadAverage();
        scanner::ScanSink sink;
        auto outcome = scanner::RunScan(AllKinds(path), sink);
        std::int64_t whole = 0;
        for (const auto& f : outcome.findings) whole += planted.count({f.offset, f.size}) ? 1 : 0;
        state.counters["findings"] = static_cast<double>(outcome.findings.size());
        state.counters["whole_gifs"] = static_cast<double>(whole);
        state.counters["planted"] = static_cast<double>(planted.size());
        state.counters["load1_after"] = LoadAverage();
    }
    state.counters["MiB"] = static_cast<double>(size) / kMiB;
    state.SetBytesProcessed(state.iterations() * size);
    fs::remove(path);
}

// GIF headers nested in one comment of a GIF, one in each of its sub-blocks,
// each walk going over the rest of the comment (the outer picture holds an
// image first, and is found cut short, or none, and is dropped): time per
// byte stays flat, near that of random bytes.
void BM_GifsNestedInComment(benchmark::State& state) {
    const int mib = static_cast<int>(state.range(0));
    const bool image = state.range(1) == 1;
    ScanSourceBench(state, "gif-comment", scantest::GifsNestedInComment(mib * 4096, 1, image, true).bytes);
}

// Crafted GIF and PNG shapes beside random bytes of the same size, every
// kind ticked: random bytes (0); PNG heads whose empty text chunk is damaged
// in place, each landing on a chunk that holds the next head, without image
// data (1) or with a small image data chunk before it (5); PNG heads
// whose text chunks, damaged in place, lead over the heads to one long
// chain of chunks, without image data (2) or with it (6: each head a
// picture cut short at its text chunk, the scan walking every head);
// GIF headers back to back, each followed by a byte that opens no block,
// then as many 1 x 1 frames (3); GIF frames of bad codes laid out as writers
// lay them out, each followed by a comment holding a GIF header (4). Each
// must stay within a small multiple of random bytes; in the GIF shapes
// every header is a finding (one every 29 or 37 bytes), and registering
// them takes most of the time, as for whole forms back to back above.
// PNG heads every 49 bytes over the first half, each with a text chunk
// whose length leads to one long chunk that fills the second half, text (7:
// each head dropped) or image data (8: each a picture cut short); one GIF
// header, then application extensions each holding a GIF header (9).
std::string GifPngShape(int shape, std::int64_t bytes) {
    const auto n = [bytes](std::int64_t each) { return static_cast<std::size_t>(bytes / each); };
    switch (shape) {
        case 1: return scantest::PngDamagedTextHeads(n(57));
        case 2: return scantest::PngHeadsIntoOneChain(n(2 * 41), n(2 * 32));
        case 3: return scantest::GifHeadsBeforeFrames(n(29));
        case 4: return scantest::GifBadFramesAndCommentHeads(n(37));
        case 5: return scantest::PngDamagedTextHeads(n(75), true);
        case 6: return scantest::PngHeadsIntoOneChain(n(2 * 63), n(2 * 32), true);
        case 7: return scantest::PngHeadsBeforeOneLongChunk(n(1), 49);
        case 8: return scantest::PngHeadsBeforeOneLongChunk(n(1), 49, "IDAT");
        case 9: return scantest::GifHeadsInApplicationExtensions(n(29));
        default: break;
    }
    std::mt19937_64 rng(80);
    return scantest::RandomBytes(rng, static_cast<std::size_t>(bytes));
}

void BM_GifPngShapes(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const std::int64_t kib = state.range(1);
    ScanSourceBench(state, "gifpng", GifPngShape(shape, kib * 1024), true);
}

// Whole JFIF pictures of real writers, made once from plasma fractals of
// fixed seeds: cjpeg -optimize (baseline at two qualities, progressive,
// grey, with restart markers) and ImageMagick's convert (at two qualities,
// 4:4:4), nearly each with tables of its own. By size: small (about 13 KB
// each, as small game textures are): 8 seeds of 240 x 180 to 520 x 390;
// textures (about 53 KB): 4 seeds of 700 x 525 to 1000 x 750; photos
// (about 170 KB): 3 seeds of 1400 x 1050 to 1800 x 1350. Back to back in a
// shuffled order, cycled up to `mib` MiB, beside random bytes of the same
// size: the small ones show what each picture costs, the photos what each
// byte does.
enum class JpegSize { Small, Photos, Textures };

std::vector<std::string> WrittenJpegs(JpegSize sizes) {
    const fs::path folder = fs::temp_directory_path() / ("cvc-written-jpegs-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::vector<std::string> pictures;
    struct Shape {
        int seeds, width, widthStep, height, heightStep;
    };
    const Shape shape = sizes == JpegSize::Small    ? Shape{8, 200, 40, 150, 30}
                        : sizes == JpegSize::Photos ? Shape{3, 1200, 200, 900, 150}
                                                    : Shape{4, 600, 100, 450, 75};
    for (int seed = 1; seed <= shape.seeds; ++seed) {
        const int width = shape.width + shape.widthStep * seed;
        const int height = shape.height + shape.heightStep * seed;
        const std::string plasma = "convert -seed " + std::to_string(seed) + " -size " + std::to_string(width) + "x" +
                                   std::to_string(height) + " plasma:fractal";
        for (const std::string& writer :
             {plasma + " ppm:- | cjpeg -optimize -quality 40", plasma + " ppm:- | cjpeg -optimize -quality 75",
              plasma + " ppm:- | cjpeg -optimize -progressive -quality 60",
              plasma + " ppm:- | cjpeg -optimize -grayscale -quality 50",
              plasma + " ppm:- | cjpeg -optimize -restart 4 -quality 70", plasma + " -strip -quality 45 jpeg:-",
              plasma + " -strip -sampling-factor 1x1 -quality 85 jpeg:-"}) {
            const fs::path out = folder / "out.jpg";
            const std::string command = writer + " > '" + out.string() + "'";
            if (std::system(command.c_str()) != 0) {
                std::fprintf(stderr, "the writer failed (scripts/deps installs it): %s\n", writer.c_str());
                continue;
            }
            std::ifstream in(out, std::ios::binary);
            pictures.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    fs::remove_all(folder);
    std::mt19937_64 rng(92);
    std::shuffle(pictures.begin(), pictures.end(), rng);
    return pictures;
}

void BM_WrittenJpegs(benchmark::State& state) {
    const auto sizes = static_cast<JpegSize>(state.range(1));
    // Each set is made once, when first asked for.
    static std::map<JpegSize, std::vector<std::string>> made;
    if (!made.count(sizes)) made[sizes] = WrittenJpegs(sizes);
    const std::vector<std::string>& pictures = made[sizes];
    if (pictures.empty()) {
        state.SkipWithError("no writer made a picture (cjpeg and convert: scripts/deps installs them)");
        return;
    }
    const auto size = static_cast<std::size_t>(state.range(0) * kMiB);
    std::string bytes;
    bytes.reserve(size);
    for (std::size_t i = 0; bytes.size() + pictures[i % pictures.size()].size() <= size; ++i)
        bytes += pictures[i % pictures.size()];
    state.counters["pictures"] = static_cast<double>(pictures.size());
    const char* names[] = {"written-jpegs", "written-photos", "written-textures"};
    ScanSourceBench(state, names[state.range(1)], std::move(bytes), true);
}

[[maybe_unused]] const bool kRegistered = [] {
    // Arguments: shape (0 heads before one scan, 1 whole pictures, 2 small
    // whole pictures), MiB.
    auto* jpegs = benchmark::RegisterBenchmark("BM_JpegBesideRandomBytes", BM_JpegBesideRandomBytes);
    for (int mib : {4, 64}) jpegs->Args({0, mib});
    jpegs->Args({1, 256});
    jpegs->Args({2, 256});
    jpegs->Args({3, 256});
    for (int mib : {4, 16}) jpegs->Args({4, mib});
    jpegs->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    // Arguments: MiB, small pictures (0), photos (1) or textures (2); beside
    // random bytes of the same size.
    auto* written = benchmark::RegisterBenchmark("BM_WrittenJpegs", BM_WrittenJpegs);
    written->Args({16, 0})->Args({64, 0})->Args({64, 2})->Args({64, 1})->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    // Arguments: random bytes (0) or whole GIFs (1), MiB; side by side.
    auto* wholeGifs = benchmark::RegisterBenchmark("BM_WholeGifs", BM_WholeGifs);
    wholeGifs->Args({0, 256})->Args({1, 256})->Iterations(3)->Unit(benchmark::kMillisecond);
    // Arguments: MiB, an image before the comment (1) or not (0).
    auto* gifComment = benchmark::RegisterBenchmark("BM_GifsNestedInComment", BM_GifsNestedInComment);
    for (int image : {0, 1})
        for (int mib : {1, 4, 16}) gifComment->Args({mib, image});
    gifComment->Iterations(1)->Unit(benchmark::kMillisecond);
    // Arguments: shape (above), KiB: 1 and 4 MiB each, and 16 MiB of the
    // shapes whose walks reach far.
    auto* gifPng = benchmark::RegisterBenchmark("BM_GifPngShapes", BM_GifPngShapes);
    for (int shape : {0, 1, 5, 2, 6, 3, 4, 7, 8, 9})
        for (int mib : {1, 4}) gifPng->Args({shape, mib * 1024});
    for (int shape : {0, 7, 8}) gifPng->Args({shape, 16 * 1024});
    gifPng->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace

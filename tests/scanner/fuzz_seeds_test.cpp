#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "scanner/crafted_shapes.h"
#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest {
namespace {

// IFF forms or AVI headers nested in one chain of JUNK chunks, every one
// stating an end past the end of the source: each is found open-ended, and
// each walk runs over the rest of the chain up to where the source cuts it.
std::string NestedOpenForms(bool avi, int count) {
    constexpr std::int64_t kHead = 20;
    constexpr std::int64_t kRecord = 8 + kHead;
    const std::int64_t total = kHead + count * kRecord;
    ByteWriter w;
    for (int k = 0; k <= count; ++k) {
        const std::int64_t start = k == 0 ? 0 : kHead + (k - 1) * kRecord + 8;
        const auto length = static_cast<std::uint32_t>(total + 1000 - start - 8);
        if (k > 0) (avi ? w.Text("JUNK").U32(kHead) : w.Text("JUNK").U32BE(kHead));
        if (avi) w.Text("RIFF").U32(length).Text("AVI LIST").U32(0);
        else w.Text("FORM").U32BE(length).Text("ILBMBMHD").U32BE(0);
    }
    return w.Bytes();
}

// The seeds of the scanner's fuzz target: a selector byte (detector index,
// or 18 for every kind), a switches byte, then the scanned bytes. Run with
// CVC_WRITE_FUZZ_SEEDS=1 to write them into the source tree. The target
// compares the walks with and without the memo at every candidate of an
// input of up to 4 KiB, as most of these seeds are, and at a sample of a
// longer one.
std::vector<std::pair<std::string, std::string>> Seeds() {
    const std::string lead(9, '\x01');
    auto seed = [&](int selector, int switches, const std::string& body) {
        return std::string(1, static_cast<char>(selector)) + std::string(1, static_cast<char>(switches)) + lead + body +
               lead;
    };
    // Nothing after the nested forms: the end of the source cuts their chain.
    auto open = [&](int selector, const std::string& body) {
        return std::string(1, static_cast<char>(selector)) + std::string(1, '\x02') + lead + body;
    };
    // A sound written to a pipe: marks for "unknown" in its lengths.
    ByteWriter pipeWave;
    pipeWave.Text("RIFF").U32(0x7FFFF024).Text("WAVEfmt ").U32(16).U16(1).U16(1).U32(22050).U32(44100).U16(2);
    pipeWave.U16(16).Text("data").U32(0x7FFFF000).Fill(40, 0x11);
    // A movie's atoms before its data: its file type, a uuid and a placeholder.
    ByteWriter movieLead;
    movieLead.U32BE(16).Text("ftyp").Text("MSNV").U32BE(0x200);
    movieLead.U32BE(28).Text("uuid").Fill(20, 0x50).U32BE(8).Text("free");
    const MovieFile avi = MjpegAvi(4, 40, true);
    const std::string aviCut = avi.bytes.substr(0, static_cast<std::size_t>(avi.frames[2]) + 30);
    ByteWriter nestedMovies;
    nestedMovies.Text("RIFF").U32(0x00F00000).Text("AVI LIST").U32(12).Text("hdrlJUNK").U32(0);
    nestedMovies.Text("LIST").U32(0x00E00000).Text("movi");
    for (int i = 0; i < 40; ++i)
        nestedMovies.Text("00dc").U32(24).Text("RIFF").U32(0x00F00000).Text("AVI LIST").U32(0x00E00000).Text("movi");
    return {
        {"bink", seed(0, 2, Bink(60))},
        {"bmp", seed(1, 2, Bmp(80))},
        {"emf", seed(2, 1, Emf(100))},
        {"flic", seed(3, 2, Flic(140, 0xAF11))},
        {"gif", seed(4, 3, Gif())},
        // The outer picture at 0 and the nested ones at offsets the target
        // compares with and without the memo (7 more than a multiple of 8).
        {"gif_nested_in_codes", std::string("\x04\x02") + GifsNestedInCodes(40, 4, 2, 6).bytes},
        // Likewise headers in a comment after an image, each walk going over
        // the rest of the comment.
        {"gif_nested_in_odd_sub_blocks", seed(4, 2, GifsNestedInOddSubBlocks(6, 2).bytes)},
        {"gif_nested_in_comment", std::string("\x04\x02") + [] {
             const std::int64_t first = GifsNestedInComment(1, 0, true, true).starts[1];
             const auto at = static_cast<std::size_t>(((7 - first) % 8 + 8) % 8);
             return GifsNestedInComment(8, at, true, true).bytes;
         }()},
        {"iff", seed(5, 2, Iff(20))},
        {"jpeg", seed(6, 2, Jpeg(40))},
        // Heads whose APP0 segments lead to one scan, every other one at an
        // offset the target compares with and without the memo.
        {"jpeg_heads_one_scan", std::string("\x06\x02") + std::string(7, '\x01') + JpegHeadsBeforeOneScan(40, 3000)},
        // Pictures cut in their scan data (after a thumbnail) and in their
        // scan header, each followed by another file.
        {"jpeg_cut", seed(18, 1, [] {
             const std::string thumbed = JfifPicture(300, ExifThumbnailSegment(JfifPicture(30)), 40);
             const std::string progressive = JfifPicture(200, "", 0, JpegCoding::Progressive);
             return thumbed.substr(0, thumbed.size() - 100) + Riff("WAVE", 60) +
                    progressive.substr(0, progressive.find("\xFF\xDA") + 7) + JfifPicture(60);
         }())},
        // Heads nested in a chain of comments, each with a frame header,
        // every fourth at an offset the target compares with and without
        // the memo.
        {"jpeg_framed_heads", seed(6, 2, JpegFramedHeadsInComments(24, 300))},
        // Pictures whose data decodes with the standard tables (grey with
        // restarts, and one cut in its data before a GIF of web-palette
        // colours), then a header template followed by zero bytes and code.
        {"jpeg_decoded", seed(18, 1, [] {
             const std::string cut = CjpegPicture(30, false, 0, 5);
             std::string gif = Gif();
             gif.replace(13, 6, "\xFF\xCC\x99\xFF\xCC\x66");
             return CjpegPicture(6, true, 2, 3) + cut.substr(0, cut.size() - 300) + gif + CjpegHead(20) +
                    std::string(300, '\0') + std::string("\x55\x48\x89\xE5\xFF\x15\x10\x20\x00\x00\xFF\xD0\xFF\xE0\x00\x08", 16) +
                    Png(8);
         }())},
        {"midi", seed(7, 2, Midi({10, 4}))},
        {"mov", seed(8, 2, Mov(40, 16))},
        {"mov_lead", seed(8, 2, movieLead.Bytes() + Mov(40, 16))},
        {"mpeg", seed(9, 0x2C, MpegFrames(6, 0xFF, 0x18, 48) + "TAG" + std::string(125, 't'))},
        {"voc", seed(10, 2, Voc({8, 2}))},
        {"png", seed(11, 2, Png(10))},
        {"riff", seed(12, 2, Riff("WAVE", 30) + Riff("AVI ", 20))},
        {"riff_unknown_length", seed(12, 2, pipeWave.Bytes() + Riff("WAVE", 30))},
        // A Motion JPEG AVI in "rec " lists cut in a frame, then a sound: the
        // walk goes into its movie list and stops at the sound.
        {"avi_movie_list", seed(12, 2, aviCut + Riff("WAVE", 30))},
        // AVI headers in the frames of a movie list, each one's own movie
        // list going on over the frames after it.
        {"avi_nested_movie_lists", open(12, nestedMovies.Bytes())},
        // AVI headers in frames before one last frame whose picture every
        // walk checks; WAVE headers in the MP3 frames of their sound.
        {"avi_heads_one_last_frame", open(12, AviHeadsBeforeOneFrame(30, 300))},
        {"wave_heads_in_mpeg_frames", open(12, WaveHeadsInMpegFrames(12))},
        // An AVI as ffmpeg lays it out, cut in its index, then a sound; an
        // MP4 with a cover; a WAVE of MP3 sound.
        {"avi_ffmpeg_cut_index", seed(12, 2, [] {
             const FfmpegAviFile avi = FfmpegAvi(3, 60);
             return avi.bytes.substr(0, static_cast<std::size_t>(avi.index) + 20) + Riff("WAVE", 30);
         }())},
        // An AVI as ffmpeg lays it out, cut 12 bytes before its stream
        // format's end, then a sound whose chunks land where the format ends.
        {"avi_ffmpeg_cut_stream_format", seed(12, 2, FfmpegAvi(3, 60).bytes.substr(0, 200) + Riff("WAVE", 300))},
        {"mov_cover", seed(8, 2, CoverMp4(Png(4), 40).bytes)},
        // A fast-start movie whole, then cut in its data before a sound.
        {"mov_fast_start", seed(8, 2, FastStartMovie(3, 60))},
        {"mov_fast_start_cut", seed(8, 2, FastStartMovie(3, 60).substr(0, 400) + Riff("WAVE", 30))},
        {"wave_mp3", seed(12, 2, FfmpegMp3Wave(3))},
        {"iff_nested_open", open(5, NestedOpenForms(false, 40))},
        {"avi_nested_open", open(12, NestedOpenForms(true, 40))},
        {"wmf", seed(13, 2, Wmf(20))},
        {"669", seed(14, 2, Mod669(0, {20, 5}))},
        {"it", seed(15, 2, It({{300, 20}, {250, 10}}, 320))},
        {"xm", seed(16, 2, Xm(276, {{30, 8}}))},
        {"s3m", seed(17, 2, S3m(1, 20, 8))},
        // GIF and PNG heads whose walks all reach far, to the same blocks.
        {"png_heads_one_long_chunk", open(11, PngHeadsBeforeOneLongChunk(4 << 10, 49))},
        {"png_image_heads_one_long_chunk", open(11, PngHeadsBeforeOneLongChunk(4 << 10, 49, "IDAT"))},
        {"gif_heads_in_application_extensions", open(4, GifHeadsInApplicationExtensions(100))},
        {"all", seed(18, 1, Png(4) + Bmp(60) + Bink(80) + Riff("WAVE", 12) + Voc({}) + Midi({}))},
    };
}

TEST(ScannerFuzzSeeds, AreWhatTheBuildersWrite) { ExpectFuzzSeeds("scanner", Seeds()); }

}  // namespace
}  // namespace cvc::scantest

// GIFs cut short by the source or by other files' bytes: the picture keeps
// its own bytes up to where the cut shows, and never what comes after it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <tuple>

#include "scanner/cut_records_support.h"
#include "scanner/real_writers.h"
#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest {
namespace {

using D = scanner::DetectorId;
using K = scanner::ScanKind;
using Found = std::vector<std::tuple<K, std::int64_t, std::int64_t>>;

// A GIF89a as a writer makes it: a global table of 256 colours, a looping
// extension, a comment, and two 64 x 40 frames of noisy colours (8-bit
// codes, whose table fills and is cleared) in sub-blocks of 255 bytes, each
// after a graphic control extension.
std::string NoisyGif() {
    std::mt19937_64 rng(5);
    ByteWriter w;
    w.Text("GIF89a").U16(64).U16(40).U8(0xF7).U8(0).U8(0);
    for (int i = 0; i < 768; ++i) w.U8(static_cast<std::uint8_t>(i * 7));
    w.U8('!').U8(0xFF).U8(11).Text("NETSCAPE2.0").U8(3).U8(1).U16(0).U8(0);
    w.U8('!').U8(0xFE).U8(9).Text("a comment").U8(0);
    for (int frame = 0; frame < 2; ++frame) {
        std::vector<std::uint8_t> pixels(64 * 40);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>(rng() % 5 == 0 ? rng() % 256 : (i / 9) % 256);
        w.U8('!').U8(0xF9).U8(4).U8(0).U16(10).U8(0).U8(0);
        w.U8(',').U16(0).U16(0).U16(64).U16(40).U8(0).U8(8);
        w.Text(GifSubBlocks(GifCodes(8, pixels)));
    }
    w.U8(';');
    return w.Bytes();
}

// A GIF cut anywhere, then other bytes: right after it a WAVE and a PNG, or
// first bytes of no file (random, zeros, FF bytes, which read as codes and
// sub-blocks for a while). The files after the cut are found whole; the
// picture, kept when its walk reached an image, holds every byte of its own
// up to the next file, and what it vouched for never runs into that file
// (zero bytes after a cut may complete a frame, as colour 0 codes then a
// terminator, and be vouched for).
TEST(CutGif, KeepsItsOwnBytesUpToWhereTheCutShows) {
    testkit::TempFolder folder;
    const std::string gif = NoisyGif();
    const std::size_t firstImage = gif.find(std::string("\x2C\x00\x00\x00\x00\x40\x00", 7));
    ASSERT_NE(firstImage, std::string::npos);
    const std::string wave = Riff("WAVE", 400);
    const std::string png = Png(60);
    const std::string lead(16, '\x01');
    std::mt19937_64 rng(11);
    const std::vector<std::pair<const char*, std::string>> gaps{
        {"nothing", ""}, {"random bytes", RandomBytes(rng, 700)}, {"zeros", std::string(600, '\0')},
        {"ff bytes", std::string(600, '\xFF')}};
    const auto at = [](std::size_t v) { return static_cast<std::int64_t>(v); };
    for (const auto& [what, gap] : gaps) {
        for (std::size_t cut = 4; cut < gif.size(); cut += 9 + cut % 31) {
            SCOPED_TRACE(testing::Message() << "cut at " << cut << ", then " << what);
            const std::string source = lead + gif.substr(0, cut) + gap + wave + png + lead;
            const std::int64_t cutAt = at(lead.size() + cut);
            const std::int64_t waveAt = cutAt + at(gap.size());
            const std::int64_t pngAt = waveAt + at(wave.size());
            const auto d = DetectAt(source, D::Gif, at(lead.size()));
            if (d) {
                EXPECT_TRUE(d->openEnded);
                EXPECT_LE(d->vouched, waveAt);
                EXPECT_GE(d->start + d->size, cutAt);
            }
            EXPECT_TRUE(d || cut <= firstImage + 10);

            Found found = ScanKeys(folder, source);
            const Found files{{K::Wave, waveAt, at(wave.size())}, {K::Png, pngAt, at(png.size())}};
            ASSERT_GE(found.size(), 2u);
            EXPECT_EQ(Found(found.end() - 2, found.end()), files);
            if (!d) continue;
            // With nothing between, the picture ends where the WAVE starts;
            // else somewhere in the gap, where its bytes show they are not
            // the picture's (a finding of the gap's bytes may end it sooner).
            ASSERT_EQ(std::get<1>(found.front()), at(lead.size()));
            EXPECT_EQ(std::get<0>(found.front()), K::Gif);
            const std::int64_t end = at(lead.size()) + std::get<2>(found.front());
            if (gap.empty()) {
                EXPECT_EQ(end, cutAt);
            }
            EXPECT_GE(end, cutAt);
            EXPECT_LE(end, waveAt);
        }
    }
}

// Where a walk breaks, the picture holds what it vouched for and goes on to
// the byte that shows the break: in a frame's codes, the byte that holds the
// first code that cannot be; a byte after an image that opens no block.
TEST(CutGif, EndsWhereTheBreakShows) {
    const std::string gif = NoisyGif();
    const std::size_t frame2 = gif.rfind("!\xF9");
    const std::size_t data2 = frame2 + 8 + 11;  // the second frame's first sub-block
    ASSERT_EQ(gif[data2], '\xFF');
    const auto n = [](std::size_t v) { return static_cast<std::int64_t>(v); };
    // The second frame cut in its second sub-block, then FF bytes: codes of
    // all ones, beyond the table.
    const std::string cut = gif.substr(0, data2 + 300);
    std::string stray = NoisyGif();
    stray.insert(13 + 768, "xyz");
    struct Case {
        const char* what;
        std::string bytes;
        std::int64_t vouched;
        std::int64_t end;  // at least
        std::int64_t most;
    };
    const std::vector<Case> cases{
        // Its first sub-block, of the size of the next, is vouched for.
        {"cut by the source", cut, n(data2 + 256), n(data2 + 300), n(data2 + 300)},
        {"codes beyond the table", cut + std::string(300, '\xFF'), n(data2 + 256), n(data2 + 301), n(data2 + 306)},
        {"trailer missing", gif.substr(0, gif.size() - 1) + "xyz", n(gif.size() - 1), n(gif.size() - 1),
         n(gif.size() - 1)},
        {"an extension that does not open", gif.substr(0, frame2) + "!\xF9\x05" + std::string(20, 'x'), n(frame2),
         n(frame2 + 2), n(frame2 + 2)},
        {"a comment cut by the source", gif.substr(0, frame2) + std::string("!\xFE\x30") + "abc", n(frame2), n(frame2 + 6),
         n(frame2 + 6)},
        // Other bytes after the cut, read as sub-blocks of another size,
        // then of the writer's size again: those are not vouched for.
        {"the writer's sizes again after others",
         cut + std::string(212, '\0') + '\x64' + std::string(100, '\0') + ('\xFF' + std::string(255, '\0')) +
             ('\xFF' + std::string(255, '\0')) + ('\xFF' + std::string(255, '\0')) + std::string(300, '\xFF'),
         n(data2 + 256), n(data2 + 300), n(data2 + 1400)},
        // From bytes that open no block on, nothing more is vouched for.
        {"bytes that open no block before the image", stray.substr(0, data2 + 303), 0, n(data2 + 303),
         n(data2 + 303)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto d = DetectAt(c.bytes, D::Gif, 0);
        ASSERT_TRUE(d.has_value());
        EXPECT_TRUE(d->openEnded);
        EXPECT_EQ(d->vouched, c.vouched);
        EXPECT_GE(d->size, c.end);
        EXPECT_LE(d->size, c.most);
    }
}

// A comment before the image that holds another GIF (its header included)
// belongs to the picture: the one picture is found whole.
TEST(CutGif, AHeaderInACommentBelongsToThePicture) {
    testkit::TempFolder folder;
    const std::string inner = Gif();
    for (const std::string& held : {inner, inner.substr(0, 13), inner.substr(0, 40)}) {
        const std::string outer = Gif();
        const std::size_t image = 13 + 768 + 8;  // after the graphic control extension
        const std::string gif = outer.substr(0, image) + "!\xFE" + GifSubBlocks(held, 100) + outer.substr(image);
        const std::string lead(20, '\x01');
        const std::string source = lead + gif + lead;
        const Found wanted{{K::Gif, 20, static_cast<std::int64_t>(gif.size())}};
        EXPECT_EQ(ScanKeys(folder, source), wanted) << held.size() << " bytes held";
    }
}

// A small commented GIF as writers lay it out: a global table of 16
// colours, a graphic control extension, a comment, one 16 x 16 frame.
std::string CommentedGif() {
    ByteWriter w;
    w.Text("GIF89a").U16(16).U16(16).U8(0xF3).U8(0).U8(0);
    for (int i = 0; i < 48; ++i) w.U8(static_cast<std::uint8_t>(255 - i * 5));
    w.U8('!').U8(0xF9).U8(4).U8(0).U16(0).U8(0).U8(0);
    w.U8('!').U8(0xFE).U8(9).Text("a comment").U8(0);
    std::vector<std::uint8_t> pixels(16 * 16);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i / 16 + i % 16) % 16);
    w.U8(',').U16(0).U16(0).U16(16).U16(16).U8(0).U8(4);
    w.Text(GifSubBlocks(GifCodes(4, pixels)));
    return w.U8(';').Bytes();
}

// A GIF cut in its colour table or in the head of a block (the graphic
// control extension, the comment's label and size, the image descriptor),
// then a whole file: the other file's first bytes fill the table or the
// head's fields, and its own blocks, met next, open as the picture's would.
// The file that starts there ends the picture and is found whole; the
// picture, with no image before the cut, is dropped. Whole, each is found.
TEST(CutGif, AFileStartingInItsTableOrABlockHeadIsFoundWhole) {
    testkit::TempFolder folder;
    const std::string gif = CommentedGif();
    const auto control = static_cast<std::int64_t>(gif.find("!\xF9"));
    const auto comment = static_cast<std::int64_t>(gif.find("!\xFE"));
    const auto image = static_cast<std::int64_t>(gif.find(','));
    const auto gifSize = static_cast<std::int64_t>(gif.size());
    // Cuts in the table, and after the first byte of a block head up to its last field.
    std::vector<std::int64_t> cuts;
    for (std::int64_t cut = 13; cut < control; ++cut) cuts.push_back(cut);
    for (std::int64_t cut = control + 1; cut < control + 8; ++cut) cuts.push_back(cut);
    for (std::int64_t cut = comment + 1; cut < comment + 3; ++cut) cuts.push_back(cut);
    for (std::int64_t cut = image + 1; cut < image + 11; ++cut) cuts.push_back(cut);
    // A MIDI file's header chunk: its format and track count read as a code
    // size and a frame's terminator.
    const std::vector<std::pair<const char*, std::string>> nexts{
        {"gif", gif}, {"noisy gif", NoisyGif()}, {"png", Png(60)}, {"midi", Midi({40, 20})}};
    for (const auto& [name, next] : nexts) {
        const K kind = next[0] == 'G' ? K::Gif : next[0] == 'M' ? K::Midi : K::Png;
        const auto nextSize = static_cast<std::int64_t>(next.size());
        EXPECT_EQ(ScanKeys(folder, gif + next), (Found{{K::Gif, 0, gifSize}, {kind, gifSize, nextSize}})) << name;
        for (const std::int64_t cut : cuts) {
            const Found found = ScanKeys(folder, gif.substr(0, static_cast<std::size_t>(cut)) + next);
            EXPECT_EQ(found, (Found{{kind, cut, nextSize}})) << name << " after a cut at " << cut;
        }
    }
}

// A frame of more pixels than it holds, laid out as writers lay it out up
// to the trailer, with the end code last: damaged in place, it belongs to
// the picture, which the check of the layout alone finds whole. That check
// reads a block's head and its first short sub-blocks at once: sub-blocks
// of every size from 1 to 40 put the sizes, the last sub-block and the end
// code on either side of what one read holds, and the source ends at
// several distances after the trailer.
TEST(CutGif, ALayoutOfShortSubBlocksIsReadAsItLies) {
    testkit::TempFolder folder;
    for (std::size_t most = 1; most <= 40; ++most) {
        ByteWriter w;
        w.Text("GIF89a").U16(16).U16(16).U8(0).U8(0).U8(0);
        w.U8('!').U8(0xFE).Text(GifSubBlocks(std::string(most + 3, 'c'), most));
        w.U8(',').U16(0).U16(0).U16(16).U16(16).U8(0).U8(2);
        w.Text(GifSubBlocks(GifCodes(2, GifStripes(16 * 17)), most));
        w.U8(';');
        const std::string gif = w.Bytes();
        const auto size = static_cast<std::int64_t>(gif.size());
        for (const std::size_t after : {0, 1, 31, 40})
            EXPECT_EQ(ScanKeys(folder, gif + std::string(after, '\0')), (Found{{K::Gif, 0, size}}))
                << "sub-blocks of " << most << ", " << after << " bytes after it";
    }
}


// A GIF laid out as writers lay it out is whole, its codes not followed,
// when each frame's data ends with the end code at a width the frame may
// have and up to 7 bits of padding. Frames whose codes hold more pixels
// than they state (a damage the codes show, not the layout) end with the
// end code at every width from 3 to 12 bits and after paddings of every
// length: each picture is found whole.
TEST(CutGif, AFrameEndingWithItsEndCodeAtAnyWidthKeepsTheLayoutWhole) {
    std::mt19937_64 rng(9);
    std::vector<std::size_t> counts;
    for (std::size_t n = 2; n <= 40; ++n) counts.push_back(n);
    for (const std::size_t n : {100, 300, 600, 1000, 1500, 2000, 3000, 4100, 6000, 9000}) counts.push_back(n);
    for (const int minCodeSize : {2, 5, 8}) {
        for (const std::size_t count : counts) {
            std::vector<std::uint8_t> pixels(count);
            for (auto& p : pixels) p = static_cast<std::uint8_t>(rng() % (1u << minCodeSize));
            ByteWriter w;
            w.Text("GIF89a").U16(1).U16(1).U8(0).U8(0).U8(0);
            w.U8(',').U16(0).U16(0).U16(1).U16(1).U8(0).U8(static_cast<std::uint8_t>(minCodeSize));
            w.Text(GifSubBlocks(GifCodes(minCodeSize, pixels))).U8(';');
            const std::string gif = w.Bytes();
            const auto found = DetectAt(gif, D::Gif, 0);
            ASSERT_TRUE(found.has_value()) << count << " pixels of " << minCodeSize << "-bit codes";
            EXPECT_EQ(found->size, static_cast<std::int64_t>(gif.size())) << count << " pixels of " << minCodeSize << "-bit codes";
            EXPECT_FALSE(found->openEnded) << count << " pixels of " << minCodeSize << "-bit codes";
        }
    }
}

// Bytes that open no block, before the first image, are stepped over up to
// the first byte that opens one, of whichever kind. Runs of every length up
// to past two of the pieces they are read in, of bytes of every value but
// the three that open a block, each at many places in a word: the walk goes
// on at the block after them, and the picture, vouched for no further than
// its header, runs to its trailer.
TEST(CutGif, StrayBytesEndAtTheFirstBlockOfAnyKind) {
    std::string others;
    for (int b = 0; b < 256; ++b)
        if (b != ',' && b != '!' && b != ';') others += static_cast<char>(b);
    for (std::size_t run = 1; run <= 70; ++run) {
        for (const bool comment : {false, true}) {
            ByteWriter w;
            w.Text("GIF89a").U16(1).U16(1).U8(0).U8(0).U8(0);
            for (std::size_t j = 0; j < run; ++j) w.U8(static_cast<std::uint8_t>(others[(j * 37 + run * 11) % others.size()]));
            if (comment) w.U8('!').U8(0xFE).U8(2).Text("hi").U8(0);
            w.U8(',').U16(0).U16(0).U16(1).U16(1).U8(0).U8(2).U8(2).U8(0x44).U8(1).U8(0).U8(';');
            const std::string gif = w.Bytes();
            const auto found = DetectAt(gif, D::Gif, 0);
            ASSERT_TRUE(found.has_value()) << run << " stray bytes" << (comment ? " before a comment" : "");
            EXPECT_EQ(found->size, static_cast<std::int64_t>(gif.size())) << run << " stray bytes";
            EXPECT_TRUE(found->openEnded);
            EXPECT_EQ(found->vouched, 0);
        }
    }
}

// A GIF header inside a frame's first sub-block, not confirmed by the next
// one's size, starts another picture: the walk stops at its first byte and
// vouches for nothing past the frame's descriptor. Headers at every place of
// sub-blocks small and large (those up to 15 bytes are searched at once).
TEST(CutGif, AHeaderInAFramesSubBlockEndsThePictureThere) {
    const std::string head = ByteWriter().Text("GIF89a").U16(1).U16(1).U8(0).U8(0).U8(0).Bytes();
    for (std::size_t size = head.size(); size <= 40; ++size) {
        for (std::size_t at = 0; at + head.size() <= size; ++at) {
            std::string data(size, '\0');  // colour 0 at 9 bits, again and again
            data.replace(at, head.size(), head);
            ByteWriter w;
            w.Text("GIF89a").U16(100).U16(100).U8(0).U8(0).U8(0);
            w.U8(',').U16(0).U16(0).U16(100).U16(100).U8(0).U8(8);
            w.U8(static_cast<std::uint8_t>(size)).Text(data).U8(5).Fill(5, 0).U8(0).U8(';');
            const auto found = DetectAt(w.Bytes(), D::Gif, 0);
            ASSERT_TRUE(found.has_value()) << "a sub-block of " << size << ", the header at " << at;
            EXPECT_EQ(found->size, static_cast<std::int64_t>(25 + at)) << "a sub-block of " << size << ", the header at " << at;
            EXPECT_TRUE(found->openEnded);
            EXPECT_EQ(found->vouched, 13);
        }
    }
}

// GIFs of pamtogif cut at every third byte of a frame's data and at each
// of their last 16, then a file whose bytes read as codes: a bitmap of
// ffmpeg whose first rows are white (FF bytes, which read as sub-blocks of
// 255 bytes, the size pamtogif cuts the data into), a WAVE of sox, a MIDI
// file. The file's head, inside sub-blocks whose sizes vouch for each
// other, or in a last sub-block whose bytes end the frame's pixels and
// make its terminator, shows the cut: the picture vouches for none of it,
// and the scan finds the file whole (checked at every 99th cut and at
// those where the head fell in such sub-blocks).
TEST(CutGif, AFileWhoseBytesReadAsCodesEndsAFrameCutBeforeIt) {
    testkit::TempFolder folder;
    const std::vector<std::pair<K, std::string>> files{
        {K::Bmp, WrittenBy("convert logo: -resize 10% l.ppm && ffmpeg -loglevel error -i l.ppm l.bmp && mv l.bmp out.bin")},
        {K::Wave, WrittenBy("sox -n -r 22050 -b 16 o.wav synth 0.05 sine 440 && mv o.wav out.bin")},
        {K::Midi, SequencerMidi()},
    };
    // Every third byte of the first; the last 16 bytes of the second.
    const std::string gifs[] = {
        WrittenBy("convert netscape: ppm:- | pamtogif 2>/dev/null > out.bin"),
        WrittenBy("convert -seed 4 -size 120x90 plasma:fractal -colors 200 ppm:- | pamtogif 2>/dev/null > out.bin"),
    };
    const auto at = [](std::size_t v) { return static_cast<std::int64_t>(v); };
    int inVouched = 0;
    for (const std::string& gif : gifs) {
        const std::size_t image = gif.find(',', 13);
        ASSERT_NE(image, std::string::npos);
        const std::size_t first = &gif == &gifs[0] ? image + 11 : gif.size() - 16;
        for (const auto& [kind, file] : files) {
            ASSERT_FALSE(file.empty());
            for (std::size_t cut = first; cut < gif.size(); cut += cut + 16 < gif.size() ? 3 : 1) {
                SCOPED_TRACE(testing::Message() << gif.size() << " cut at " << cut << ", then " << scanner::KindIndex(kind));
                const std::string source = gif.substr(0, cut) + file;
                const auto d = DetectAt(source, D::Gif, 0);
                ASSERT_TRUE(d.has_value());
                const bool vouchedInto = d->vouched > at(cut);
                if (vouchedInto) ++inVouched;
                EXPECT_FALSE(vouchedInto) << "vouched to " << d->vouched;
                if (vouchedInto || cut % 99 == 0) {
                    EXPECT_EQ(ScanKeys(folder, source), (Found{{K::Gif, 0, at(cut)}, {kind, at(cut), at(file.size())}}));
                }
            }
        }
    }
    EXPECT_EQ(inVouched, 0);
}

// Seeds of the scanner's fuzz target for these pictures (a selector byte:
// 4 the GIF detector, 18 every kind; a switches byte; the scanned bytes),
// the headers at offsets of every kind, some where the target compares the
// walks with and without the memo (7 more than a multiple of 8). Run with
// CVC_WRITE_FUZZ_SEEDS=1 to write them into the source tree.
TEST(CutGif, FuzzSeedsAreWhatTheBuildersWrite) {
    const std::string lead(7, '\x01');
    ExpectFuzzSeeds("scanner", {
        {"gif_heads_before_frames", std::string("\x04\x02") + lead + GifHeadsBeforeFrames(200)},
        {"gif_heads_before_frames_cut", std::string("\x12\x02") + lead + GifHeadsBeforeFrames(150, false)},
        {"gif_bad_frames_and_comment_heads", std::string("\x04\x02") + lead + GifBadFramesAndCommentHeads(150)},
    });
}

}  // namespace
}  // namespace cvc::scantest

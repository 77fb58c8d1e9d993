// A WAVE or an AVI cut in its headers, with another file right after the
// cut: the next file's first bytes complete the head that the cut split, or
// land where a cut chunk's length says. Such bytes do not pass for the cut
// file's: the file after the cut is found whole, and nothing overlaps it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest {
namespace {

using K = scanner::ScanKind;

struct Follower {
    const char* what;
    K kind;
    std::string bytes;
};

// `file` cut at each of `cuts`, then `next`, then `tail`: `next` is found
// whole at the cut, and any finding before it ends by the cut.
void ExpectNextWhole(const std::string& file, const std::vector<std::int64_t>& cuts, const Follower& next,
                     const std::string& tail = "") {
    testkit::TempFolder folder;
    for (const std::int64_t cut : cuts) {
        SCOPED_TRACE(testing::Message() << next.what << " after a cut at " << cut);
        const auto found = ScanKeys(folder, file.substr(0, static_cast<std::size_t>(cut)) + next.bytes + tail);
        const FindingKey whole{next.kind, cut, static_cast<std::int64_t>(next.bytes.size())};
        EXPECT_NE(std::find(found.begin(), found.end(), whole), found.end());
        for (const auto& [kind, offset, size] : found) {
            if (offset < cut) {
                EXPECT_LE(offset + size, cut);
            }
        }
    }
}

std::vector<std::int64_t> Range(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> r;
    for (std::int64_t c = from; c < to; ++c) r.push_back(c);
    return r;
}

// A WAVE laid out as sox writes it: a 16-byte PCM format, then the data.
std::string SoxWave(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint32_t frames) {
    const auto align = static_cast<std::uint16_t>(channels * bits / 8);
    const std::uint32_t data = frames * align;
    ByteWriter w;
    w.Text("RIFF").U32(36 + data).Text("WAVEfmt ").U32(16).U16(1).U16(channels).U32(rate).U32(rate * align);
    w.U16(align).U16(bits).Text("data").U32(data);
    for (std::uint32_t i = 0; i < data; ++i) w.U8(static_cast<std::uint8_t>(0x80 + ((i * 13) & 0x1F)));
    return w.Bytes();
}

// A WAVE laid out as ffmpeg writes it: its writer's name in a list between
// the format and the data.
std::string FfmpegWave(std::uint32_t frames) {
    const std::string sox = SoxWave(2, 44100, 16, frames);
    const std::string list = ByteWriter().Text("LIST").U32(26).Text("INFOISFT").U32(14).Text("Lavf59.27.100").U8(0).Bytes();
    std::string wave = sox.substr(0, 36) + list + sox.substr(36);
    wave.replace(4, 4, ByteWriter().U32(static_cast<std::uint32_t>(wave.size() - 8)).Bytes());
    return wave;
}

// The files after a cut: a PNG, WAVEs shorter than the cut ones (their
// chunks fit in their stated lengths; ffmpeg's list of tags reads as a list
// of an AVI's) and a bitmap.
std::vector<Follower> Followers() {
    return {
        {"a PNG", K::Png, Png()},
        {"a WAVE", K::Wave, SoxWave(1, 8000, 16, 200)},
        {"ffmpeg's WAVE", K::Wave, FfmpegWave(100)},
        // Its pixels, 'U's, read as a chunk's ID and length.
        {"a bitmap", K::Bmp, Bmp(1200)},
    };
}

// Cut in its format chunk, in the list before its data or in its data
// chunk's head: the format's fields, the chunk after the list or the data's
// length would be the next file's first bytes. The next file is found whole,
// be the source over before the cut WAVE's stated end or not; a sound whose
// format or list a cut left it does not take the next WAVE's chunks for its
// own.
TEST(RiffHeadsAfterCut, AWaveCutInItsHeadsEndsAtTheNextFile) {
    const std::string stereo = SoxWave(2, 44100, 16, 2000);
    const std::string mono = SoxWave(1, 22050, 8, 4000);
    const std::string listed = FfmpegWave(2000);
    for (const auto& next : Followers()) {
        for (const std::string* wave : {&stereo, &mono, &listed}) {
            const std::int64_t data = static_cast<std::int64_t>(wave->find("data"));
            ExpectNextWhole(*wave, Range(12, data + 12), next);
            // The source goes on past the cut WAVE's stated end.
            ExpectNextWhole(*wave, Range(12, data + 12), next, std::string(wave->size(), '\x01'));
        }
    }
}

// A WAVE of MP3 sound cut in its last frame, whose length lands on the
// data's stated end: nothing after that frame checks it, and the next file
// is found whole. Whole, the WAVE is one finding (the whole-coding test
// below).
TEST(RiffHeadsAfterCut, AWaveOfMpegSoundCutInItsLastFrameEndsAtTheNextFile) {
    const std::string wave = FfmpegMp3Wave(6);
    const auto lastFrame = static_cast<std::int64_t>(wave.size()) - 1 - 417;
    for (const auto& next : Followers()) ExpectNextWhole(wave, {lastFrame + 1, lastFrame + 3, lastFrame + 200}, next);
}

// The whole WAVEs of writers' codings keep their format checks: plain
// samples of 8 to 32 bits, floating point, the extensible format, MP3 in a
// WAVE, a sound written to a pipe (marks for "unknown" in both lengths).
TEST(RiffHeadsAfterCut, WholeWavesOfEachCodingStayWhole) {
    const auto wave = [](std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                         std::uint32_t formLength, std::uint32_t dataLength) {
        const auto align = static_cast<std::uint16_t>(channels * bits / 8);
        ByteWriter w;
        w.Text("RIFF").U32(formLength).Text("WAVEfmt ");
        if (tag == 0xFFFE) {
            w.U32(40).U16(tag).U16(channels).U32(rate).U32(rate * align).U16(align).U16(bits);
            w.U16(22).U16(bits).U32(3).U16(1).Fill(14, 0x20);  // valid bits, channel mask, the coding's GUID
        } else {
            w.U32(16).U16(tag).U16(channels).U32(rate).U32(rate * align).U16(align).U16(bits);
        }
        return w.Text("data").U32(dataLength).Fill(2400, 0x40).Bytes();
    };
    const auto form = [](std::uint32_t extra) { return 36 + extra + 2400; };
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"8-bit mono", wave(1, 1, 11025, 8, form(0), 2400)},
        {"24-bit stereo", wave(1, 2, 96000, 24, form(0), 2400)},
        {"32-bit floating point", wave(3, 2, 48000, 32, form(0), 2400)},
        {"extensible, six channels", wave(0xFFFE, 6, 48000, 16, form(24), 2400)},
        {"MP3 in a WAVE", FfmpegMp3Wave(6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string png = Png();
        const auto size = static_cast<std::int64_t>(c.bytes.size());
        EXPECT_EQ(ScanKeys(c.bytes + png),
                  (std::vector<FindingKey>{{K::Wave, 0, size}, {K::Png, size, static_cast<std::int64_t>(png.size())}}));
    }
    // Written to a pipe, its end is not known: it runs on to the file after it.
    const std::string piped = wave(1, 2, 44100, 16, 0x80000023, 0x7FFFFFFF);
    const std::string png = Png();
    const auto size = static_cast<std::int64_t>(piped.size());
    EXPECT_EQ(ScanKeys(piped + png),
              (std::vector<FindingKey>{{K::Wave, 0, size}, {K::Png, size, static_cast<std::int64_t>(png.size())}}));
}

// An AVI as written to a pipe: no index, and marks for "unknown" in the
// form's and the movie list's lengths.
std::string Piped(const FfmpegAviFile& avi) {
    std::string bytes = avi.bytes.substr(0, static_cast<std::size_t>(avi.index));
    const auto moviAt = static_cast<std::size_t>(avi.frames[0] - 12);
    bytes.replace(4, 4, "\xFF\xFF\xFF\xFF");
    bytes.replace(moviAt + 4, 4, "\xFF\xFF\xFF\xFF");
    return bytes;
}

// Where each chunk of the lists that hold no frames starts, down the lists.
std::vector<std::int64_t> HeaderChunks(const std::string& avi, std::int64_t from, std::int64_t end) {
    std::vector<std::int64_t> heads;
    for (std::int64_t q = from; q + 8 <= end;) {
        heads.push_back(q);
        const std::string id = avi.substr(static_cast<std::size_t>(q), 4);
        std::uint32_t length = 0;
        for (int i = 3; i >= 0; --i) length = length << 8 | static_cast<std::uint8_t>(avi[static_cast<std::size_t>(q + 4 + i)]);
        const std::string type = avi.substr(static_cast<std::size_t>(q + 8), 4);
        if (id == "LIST" && type == "movi") break;
        if (id == "LIST") {
            const auto inner = HeaderChunks(avi, q + 12, q + 8 + length);
            heads.insert(heads.end(), inner.begin(), inner.end());
        }
        q += 8 + length + (length & 1);
    }
    return heads;
}

// Cut in each chunk head of its header lists, or 12 or 4 bytes before it,
// or anywhere in its main header, written to a file or to a pipe: the next file's first bytes land in the
// head (as the cut chunk's length, or its ID), or are read as the chunk
// after a cut one (a WAVE's "fmt " right after the stream's format). Cut in
// a header JUNK chunk, a sector's size in, a bitmap's pixels, four letters,
// lie where the chunk ends, as the next chunk's ID. The next file is found
// whole.
TEST(RiffHeadsAfterCut, AnAviCutInItsHeadersEndsAtTheNextFile) {
    const FfmpegAviFile avi = FfmpegAvi(4, 600);
    const std::int64_t movi = avi.frames[0] - 12;
    std::vector<std::int64_t> cuts;
    for (const std::int64_t head : HeaderChunks(avi.bytes, 12, static_cast<std::int64_t>(avi.bytes.size()))) {
        for (const std::int64_t c : {head - 12, head - 4}) {
            if (c > 0) cuts.push_back(c);
        }
        for (std::int64_t c = head; c < head + 8 && c < movi + 12; ++c) cuts.push_back(c);
    }
    cuts.push_back(512);
    cuts.push_back(movi - 1016 + 512);
    // Every byte of the main header.
    for (std::int64_t c = 24; c < 88; ++c) cuts.push_back(c);
    for (const auto& next : Followers()) {
        ExpectNextWhole(avi.bytes, cuts, next);
        ExpectNextWhole(Piped(avi), cuts, next);
    }
    // Cut 24 bytes before the end of its main header (at 88), another AVI's
    // main header lands there: an AVI has one, at the head of its list.
    const Follower next{"an AVI", K::Avi, MjpegAvi(2, 100).bytes};
    ExpectNextWhole(avi.bytes, {88 - 24}, next);
    ExpectNextWhole(Piped(avi), {88 - 24}, next);
}

// The other side: whole AVIs of both layouts, with chunks that only some
// writers put in their header lists (a date, a stream's name, a sound
// stream's header), are one finding before a file after them.
TEST(RiffHeadsAfterCut, WholeAvisStayWhole) {
    const FfmpegAviFile avi = FfmpegAvi(4, 600);
    const std::string png = Png();
    const auto check = [&](const std::string& bytes) {
        const auto size = static_cast<std::int64_t>(bytes.size());
        EXPECT_EQ(ScanKeys(bytes + png),
                  (std::vector<FindingKey>{{K::Avi, 0, size}, {K::Png, size, static_cast<std::int64_t>(png.size())}}));
    };
    check(avi.bytes);
    // Written to a pipe: its last frame's picture ends where the frame does.
    check(Piped(avi));

    // A camera's: a date in the header list, a name and a sound stream's list.
    ByteWriter sound;
    sound.Text("strl").Text("strh").U32(56).Text("auds").Fill(52, 0);
    sound.Text("strf").U32(16).U16(1).U16(1).U32(8000).U32(16000).U16(2).U16(16);
    sound.Text("strn").U32(6).Text("Sound").U8(0);
    std::string camera = avi.bytes;
    const std::string extra = ByteWriter().Text("IDIT").U32(26).Text("THU DEC 17 09:00:00 2026\n").U8(0).Bytes() +
                              ByteWriter().Text("LIST").U32(static_cast<std::uint32_t>(sound.Size())).Bytes() +
                              sound.Bytes();
    const std::size_t hdrlEnd = static_cast<std::size_t>(avi.headerEnd);
    camera.insert(hdrlEnd, extra);
    const auto grow = [&](std::size_t at, std::size_t by) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(camera[at + static_cast<std::size_t>(i)]);
        camera.replace(at, 4, ByteWriter().U32(v + static_cast<std::uint32_t>(by)).Bytes());
    };
    grow(4, extra.size());   // the form
    grow(16, extra.size());  // the header list
    check(camera);
}

// A movie whose data atom ends a few bytes before the end of the source, on
// bytes too few for an atom's head: those are the last bytes of a file after
// a cut in the data, found whole. One whose data ends with the source is
// whole.
TEST(RiffHeadsAfterCut, AMovieWhoseDataEndsJustBeforeTheSourceEndsIsCut) {
    ByteWriter w;
    w.U32BE(20).Text("ftypqt  ").U32BE(0x200).Text("qt  ").U32BE(8).Text("wide");
    const std::int64_t dataAt = static_cast<std::int64_t>(w.Size());
    const std::string png = Png();
    const auto pngSize = static_cast<std::int64_t>(png.size());
    for (const std::int64_t left : {1, 4, 7}) {
        SCOPED_TRACE(left);
        const std::int64_t cut = dataAt + 600;
        // The data's stated end lies `left` bytes before the end of the source.
        const auto data = static_cast<std::uint32_t>(cut + pngSize - left - dataAt);
        ByteWriter movie = w;
        movie.U32BE(data).Text("mdat").Fill(600 - 8, 0x01);
        const std::string bytes = movie.Bytes() + png;
        const auto found = ScanKeys(bytes);
        EXPECT_NE(std::find(found.begin(), found.end(), FindingKey{K::Png, cut, pngSize}), found.end());
        EXPECT_EQ(found.front(), (FindingKey{K::Mov, 0, cut}));
    }
    ByteWriter whole = w;
    whole.U32BE(600).Text("mdat").Fill(600 - 8, 0x01);
    EXPECT_EQ(ScanKeys(whole.Bytes()), (std::vector<FindingKey>{{K::Mov, 0, static_cast<std::int64_t>(whole.Size())}}));
}

}  // namespace
}  // namespace cvc::scantest

/*
 * Tests single detectors on byte strings built in memory: given the offset of a signature, a
 * detector must either reject it or report the start and size of the file around it. Tables of
 * Case rows go through Check, which calls DetectAt for each row. Many rows take a well-formed file
 * and patch one byte, cut it or put other bytes around it, so that a row shows which rule accepts
 * or rejects it. DetectInLarge covers sources too big to build as a string, and Guarded covers a
 * walk that might not come to an end in reasonable time.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest {
namespace {

using scanner::DetectorId;
using D = DetectorId;

// One row of a table, filled in by position, so the order of the fields matters. A row that gives
// nothing after the signature expects a rejection, because start then keeps its default of -1, and
// size is not looked at.
struct Case {
    const char* what;
    std::string bytes;
    DetectorId detector;
    // The offset handed to the detector, which is not always where the file starts: an EMF has its
    // signature 40 bytes in, so a signature at 47 goes with a start of 7. For MOV and FLIC the
    // distance is 4, for S3M 44.
    std::int64_t signature;
    std::int64_t start = -1;  // -1: rejected
    std::int64_t size = 0;
    // Compared only when it is 0 or more. Rows that test a size or a limit leave it and the
    // extension out, and one row of a format is enough to pin both.
    int typeCode = -1;
    const char* extension = nullptr;
};

// Lead and Tail put filler before and after a file. Lead moves the signature off 0, so that a size
// counted from the source's start instead of the file's shows up; Tail gives the source more bytes
// than the file, so that a detector which takes everything to the end fails. Their values differ
// from each other and from zero padding.
std::string Lead(std::size_t n) { return std::string(n, '\x01'); }
std::string Tail(std::size_t n) { return std::string(n, '\x02'); }
// Takes the bytes by value, so the caller's string stays as it was and calls can be nested to
// change several bytes. It overwrites and never lengthens: `at` must lie inside the string.
std::string Patched(std::string bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = static_cast<char>(value);
    return bytes;
}

// Runs a detector on `head` at the start of a source of `length` bytes whose
// rest is a hole in the file: sources larger than a test could write, where a
// size read from stray bytes no longer runs past the end.
std::optional<scanner::Detection> DetectInLarge(const std::string& head, std::int64_t length, DetectorId id,
                                                std::int64_t s) {
    // The folder is declared first so that it is destroyed last, after the reader and the open
    // file that use a path inside it.
    testkit::TempFolder folder;
    const auto path = folder / "large.bin";
    testkit::WriteFileBytes(path, head);
    // Growing the file makes the rest read as zero bytes without writing them. `length` must not
    // be below the head's size, or the head itself would be cut.
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(length));
    auto file = foundation::BinaryFile::Open(path, foundation::BinaryFile::Mode::Read);
    scanner::SourceReader reader(*file);
    scanner::MpegOptions mpeg;
    scanner::DetectContext context{reader, mpeg, nullptr};
    return scanner::Detect(id, context, s);
}

// MPEG-1 Layer I frames at 32 kbit/s and 44.1 kHz (32 bytes, 36 padded), in
// `runs` runs of one frame and two padded ones.
std::string PaddedTwiceInThree(int runs) {
    // A run is 32 + 36 + 36 = 104 bytes, an average of 34.67 a frame. The exact length is 12 *
    // 32000 / 44100 = 8.707 slots of 4 bytes, or 34.83 bytes, so two padded frames in three come
    // close to the stated bit rate, while frames without padding would fall behind it.
    std::string s;
    for (int i = 0; i < runs; ++i) s += MpegFrames(1, 0xFF, 0x10, 32) + MpegFrames(2, 0xFF, 0x12, 36);
    return s;
}

// Runs the rows in order with one set of MPEG options; tests that need other options call it again
// with a table of their own. A rejected row must give no detection at all, whatever start or size
// one might have had.
void Check(const std::vector<Case>& cases, const scanner::MpegOptions& mpeg = {}) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = DetectAt(c.bytes, c.detector, c.signature, mpeg);
        if (c.start < 0) {
            EXPECT_FALSE(d.has_value());
            continue;
        }
        // An ASSERT here returns from Check, because the lines below read through `d`. The rows
        // after a missing detection are therefore not run, whereas a wrong start or size is
        // reported and the loop goes on.
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->start, c.start);
        EXPECT_EQ(d->size, c.size);
        if (c.typeCode >= 0) {
            EXPECT_EQ(d->typeCode, c.typeCode);
        }
        if (c.extension) {
            EXPECT_EQ(d->extension, c.extension);
        }
    }
}

TEST(Detectors, BinkAndHeaderSizedPictures) {
    const std::string ilbm = IffChunks("ILBM", {{"BMHD", 20}, {"CMAP", 9}, {"BODY", 100}});
    // The 11-byte BODY is odd and takes a pad byte. The -1 states the form one byte shorter, as
    // writers do that leave this last pad byte out of the count, so the size wanted below is one
    // less than the string.
    const std::string svx = IffChunks("8SVX", {{"VHDR", 20}, {"BODY", 11}}, -1);
    const std::string aiff = IffChunks("AIFF", {{"COMM", 18}, {"SSND", 1000}});
    // "FORM" followed by a length that fits and a type and chunks of text.
    const std::string textForm = std::string("FORM\0\0\0\x40") + "ILBM and then some words of the text" + std::string(100, ' ');
    // Sizes follow from the stated fields. Bink states its length less 8, so 992 gives 1000, -8
    // gives 0 and is rejected, and 0x7FFFFFF8 gives 2^31, which must not wrap to a negative
    // number. A WMF counts 16-bit words after a 22-byte header: 22 + 2 * 100 = 222, and -11 words
    // give 0. The last EMF record starts at 180 of 200, hence the cut size of 180 when nBytes is
    // raised to 204 and that record no longer ends there.
    Check({
        {"bik f, v 992", Lead(10) + Bink(992, 'f') + Tail(5), D::Bink, 10, 10, 1000, 204, ".bik"},
        {"bik i ends with the source", Bink(992, 'i'), D::Bink, 0, 0, 1000},
        {"bik other letter", Bink(992, 'b'), D::Bink, 0},
        {"bik cut by the end of the source", Bink(992, 'i').substr(0, 999), D::Bink, 0, 0, 999},
        {"bik width 0", Bink(992, 'i', 0, 0), D::Bink, 0},
        {"bik width 7681", Bink(992, 'i', 0, 7681), D::Bink, 0},
        {"bik frame rate 0", Patched(Bink(992), 28, 0), D::Bink, 0},
        {"bik frame index falling", Patched(Bink(992), 49, 0x00), D::Bink, 0},
        {"bik frame index past the size", Patched(Bink(992), 50, 0x10), D::Bink, 0},
        {"bik frame index inside the header", Patched(Bink(992), 44, 0x31), D::Bink, 0},
        {"bik in text", "BIKfi 5 frames of BIKi are not 20 frames of anything" + std::string(1200, 'x'), D::Bink, 0},
        {"bik size 0", Bink(-8, 'i', 40), D::Bink, 0},
        {"bik in the last three bytes", Lead(5) + "BIK", D::Bink, 5},
        {"bik size near 2^31 cut by the end", Bink(0x7FFFFFF8, 'i', 64), D::Bink, 0, 0, 64},
        {"bmp is the source", Bmp(300), D::Bmp, 0, 0, 300, 1, ".bmp"},
        {"bmp cut by the end of the source", Bmp(301, 0, 1, 40, 300), D::Bmp, 0, 0, 300},
        {"bmp of two planes", Patched(Bmp(300), 26, 2), D::Bmp, 0},
        {"bmp of 7 bits", Patched(Bmp(300), 28, 7), D::Bmp, 0},
        {"bmp 12-byte info header of no rows", Bmp(300, 0, 1, 12), D::Bmp, 0},
        {"bmp 124-byte info header over its pixels", Bmp(300, 0, 1, 124), D::Bmp, 0},
        {"bmp top-down", Bmp(300, 82, -1), D::Bmp, 0, 0, 300},
        {"bmp top-down of more bytes than its pixels", Bmp(300, 4, -4), D::Bmp, 0},
        {"bmp larger than its pixels", Bmp(300, 4, 4), D::Bmp, 0},
        {"bmp of 4 x 4 pixels", Bmp(102, 4, 4), D::Bmp, 0, 0, 102},
        {"bmp pixel data before its headers", Patched(Bmp(300), 10, 40), D::Bmp, 0},
        {"bmp run-length coded, over two bytes a pixel", Patched(Patched(Bmp(300, 4, 4), 30, 1), 28, 8), D::Bmp, 0},
        {"bmp run-length coded", Patched(Patched(Bmp(300, 10, 12), 30, 1), 28, 8), D::Bmp, 0, 0, 300},
        {"bmp bfSize 14", Bmp(14, 4, 4, 40, 60), D::Bmp, 0},
        {"emf", Lead(7) + Emf(200) + Tail(3), D::Emf, 47, 7, 200, 6, ".emf"},
        {"emf in the first 40 bytes", Emf(200).substr(20), D::Emf, 20},
        {"emf nBytes 0", Emf(0, 100), D::Emf, 40},
        {"emf iType 2", Emf(200, 0, 2), D::Emf, 40},
        {"emf sReserved set", Emf(200, 0, 1, 1), D::Emf, 40},
        {"emf cut by the end of the source", Emf(400, 200), D::Emf, 40, 0, 200},
        {"emf shorter than its header", Emf(84, 100), D::Emf, 40},
        {"emf without its end record, kept cut", Patched(Emf(200), 180, 15), D::Emf, 40, 0, 200},
        {"emf record of no type", Patched(Emf(200), 88, 0), D::Emf, 40},
        {"emf record up to nBytes, no end record, kept cut", Patched(Emf(200), 92, 0x70), D::Emf, 40, 0, 200},
        {"emf end record short of nBytes, kept cut before it", Emf(200).replace(48, 1, "\xCC"), D::Emf, 40, 0, 180},
        {"wmf mtSize 100", Wmf(100), D::Wmf, 0, 0, 222, 5, ".wmf"},
        {"wmf header size 8", Wmf(100, 8), D::Wmf, 0},
        {"wmf end record of no function, kept cut before it", Patched(Wmf(100), 220, 1), D::Wmf, 0, 0, 216},
        {"wmf record past mtSize", Patched(Wmf(100), 40, 0xF0), D::Wmf, 0},
        {"wmf cut by the end of the source", Wmf(100).substr(0, 150), D::Wmf, 0, 0, 150},
        {"wmf mtSize -11", Wmf(-11, 9, 60), D::Wmf, 0},
        {"iff", Iff(100), D::Iff, 0, 0, 108, 2, ".iff"},
        {"iff 8SVX", Iff(100, "8SVX"), D::Iff, 0, 0, 108},
        {"iff length 0, no form type", Iff(0, "") + Tail(100), D::Iff, 0},
        {"iff from a library's symbol and its zero padding", std::string("HAS_PICTURE_TRANSFORM\0\0\0\0\0\0connection", 31), D::Iff, 17},
        {"iff form type of a control character", Iff(100, "ILB\x01"), D::Iff, 0},
        {"iff form type with a byte above 0x7e", Iff(100, "\x80SVX"), D::Iff, 0},
        {"iff chunks end at the form's end", ilbm + Tail(7), D::Iff, 0, 0, static_cast<std::int64_t>(ilbm.size())},
        {"iff last pad byte left out of the length", svx, D::Iff, 0, 0, static_cast<std::int64_t>(svx.size()) - 1},
        {"iff chunk past the form's end", IffChunks("8SVX", {{"VHDR", 20}, {"BODY", 12}}, -2) + Tail(9), D::Iff, 0},
        {"iff chunks short of the form's end", IffChunks("ILBM", {{"BMHD", 20}}, 6) + Tail(9), D::Iff, 0},
        {"iff chunk id of a control character", IffChunks("ILBM", {{"BM\x01D", 20}}) + Tail(9), D::Iff, 0},
        {"iff cut by the end of the source", aiff.substr(0, 500), D::Iff, 0, 0, 500},
        {"iff cut inside its first chunk head", aiff.substr(0, 14), D::Iff, 0},
        {"iff cut with a text length", "FORM ANCE is the FORMAT" + std::string(3000, ' '), D::Iff, 0},
        // Tabs and line ends spell lengths far below a printable text's.
        {"iff cut in tab-separated text", "FORM\ndjango-ipgh\t1.0\t2023-03\t\tDjango IPG HRMS\n" + std::string(3000, 'x'), D::Iff, 0},
        {"iff in text whose length fits", textForm, D::Iff, 0},
    });
    // Setting the top byte of the big-endian length gives 0x80000000, which is negative as a
    // signed 32-bit number and far past the source as an unsigned one. The bytes after the form
    // type are 0x02 and make no chunk ID, so the form cannot pass as one cut short either.
    std::string form = Iff(0, "ILBM") + Tail(100);
    form[4] = '\x80';
    Check({{"iff length 0x80000000", form, D::Iff, 0}});
}

// A form the source cuts short is believed only with a type and chunk IDs
// as writers make them (the standard IDs of other characters among them)
// and two chunks inside the source; a whole form is checked against its
// end and keeps any printable IDs.
TEST(Detectors, IffCutShort) {
    // 200 bytes must hold the heads that a row is about and still end inside the form. In the
    // first row the chunks start at 12, 40 (12 + 8 + 20) and 96 (40 + 8 + 48), so the cut falls in
    // the data of BODY with three heads before it.
    const auto cut = [](const std::string& form) { return form.substr(0, 200); };
    // The counterpart to the cut rows: here the chunks can be followed to the form's end, and that
    // agreement is enough for an ID with punctuation in any place.
    const std::string aiffWithCopyright = IffChunks("AIFF", {{"COMM", 18}, {"(c) ", 10}, {"SSND", 300}});
    Check({
        {"iff cut short after three chunk heads", cut(IffChunks("ILBM", {{"BMHD", 20}, {"CMAP", 48}, {"BODY", 3000}})),
         D::Iff, 0, 0, 200},
        {"iff cut short, small letters, digits and trailing blanks", cut(IffChunks("Ab1 ", {{"CAT ", 4}, {"x   ", 3000}})),
         D::Iff, 0, 0, 200},
        {"iff cut short after one chunk head", cut(IffChunks("ILBM", {{"BODY", 3000}})), D::Iff, 0},
        {"iff cut short, one chunk ending at the form's end", cut(IffChunks("8SVX", {{"BODY", 2999}}, -1)), D::Iff, 0},
        {"iff cut short, form type with an underscore", cut(IffChunks("G_PA", {{"BMHD", 20}, {"BODY", 3000}})), D::Iff, 0},
        {"iff cut short, form type with a blank first", cut(IffChunks(" ILB", {{"BMHD", 20}, {"BODY", 3000}})), D::Iff, 0},
        {"iff cut short, form type with a blank inside", cut(IffChunks("IL M", {{"BMHD", 20}, {"BODY", 3000}})), D::Iff, 0},
        {"iff cut short, form type of blanks", cut(IffChunks("    ", {{"BMHD", 20}, {"BODY", 3000}})), D::Iff, 0},
        {"iff cut short, second chunk ID with punctuation", cut(IffChunks("ILBM", {{"BMHD", 20}, {"BO-Y", 3000}})), D::Iff, 0},
        {"iff cut short, first chunk the standard copyright chunk",
         cut(IffChunks("AIFF", {{"(c) ", 10}, {"SSND", 3000}})), D::Iff, 0, 0, 200},
        {"iff cut short, a filler chunk of blanks", cut(IffChunks("ILBM", {{"BMHD", 20}, {"    ", 8}, {"BODY", 3000}})),
         D::Iff, 0, 0, 200},
        {"iff cut short, first chunk ID with punctuation", cut(IffChunks("AIFF", {{"(C) ", 10}, {"SSND", 3000}})),
         D::Iff, 0},
        {"iff cut short, chunk ID of blanks and a letter",
         cut(IffChunks("ILBM", {{"BMHD", 20}, {"   x", 8}, {"BODY", 3000}})), D::Iff, 0},
        // "FORM", a zero byte and names with underscores, as a program's string table holds them.
        {"iff in a program's string table", std::string("FORM\0RING_PACKED\0ACCESS_PLATFORM\0", 34) + Tail(3000), D::Iff, 0},
        {"iff whole, a chunk ID with punctuation", aiffWithCopyright + Tail(5), D::Iff, 0, 0,
         static_cast<std::int64_t>(aiffWithCopyright.size())},
    });
}

TEST(Detectors, WalkedPictures) {
    // The image part of this GIF starts at 13 + 768: a signature of 6 bytes, a screen descriptor
    // of 7 and a colour table of 256 entries of 3 bytes. The rows below insert bytes or take a
    // second image from that offset, so they depend on the fixture keeping a full table.
    const std::string gif = Gif();
    const auto gifSize = static_cast<std::int64_t>(gif.size());
    const std::string noTrailer = gif.substr(0, gif.size() - 1);
    // The literal is split after \x03 because a, b and c are hex digits and would be read as part
    // of the escape. The 3 is the length of the sub-block, and the zero byte appended at the end
    // closes the list of sub-blocks.
    const std::string comment = "!\xFE\x03" "abc" + std::string(1, '\0');
    std::string cutJpeg = Jpeg(100);
    // The compressed data of Jpeg(100) starts at 30: 30 + 100 + 2 bytes of end marker make 132.
    // With an end marker put in as the first data, the picture is over at 32 and the 102 bytes
    // behind it are not counted.
    cutJpeg.insert(30, "\xFF\xD9");
    std::string split = Jpeg(70000);
    const std::string thumb = JpegWithThumbnail();
    // A progressive picture: a scan, a new Huffman table (one code of one
    // bit), a second scan.
    std::string twoScans = Jpeg(200);
    // Inserted before the last two bytes, so the end marker stays last. The table segment states
    // 0x14 = 20 bytes: 2 of length, 1 of class and number, 16 counts and 1 symbol, which is why 16
    // zero bytes follow the first count. The scan header states 8, and 90 bytes of data follow it.
    // A walk that takes the first scan for the whole picture stops 122 bytes early.
    twoScans.insert(twoScans.size() - 2, std::string("\xFF\xC4\x00\x14\x10\x01", 6) + std::string(16, '\0') +
                                              std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10) +
                                              std::string(90, '\x23'));
    // The PNG offsets come from its fixed opening: 8 bytes of signature, then a header chunk of
    // 25, so the second chunk has its length at 33 and its type at 37, and byte 15 is the last
    // letter of IHDR. The JPEG row with a length of 0x8000 wants 4 + 32768 + 10 + 10 + 2 = 32794
    // bytes; read as signed, that length would lead backwards.
    Check({
        {"gif with both colour tables", Lead(3) + gif + Tail(9), D::Gif, 3, 3, static_cast<std::int64_t>(gif.size()), 4, ".gif"},
        {"gif sort flag", Gif(0x08), D::Gif, 0, 0, gifSize},
        {"gif width 40000", Gif(0, 40000), D::Gif, 0},
        {"gif of no width", Gif(0, 0), D::Gif, 0},
        {"gif signature in a library", std::string("GIF87a") + std::string(30, '\0') + "\x01\x3B" + Tail(9), D::Gif, 0},
        {"gif aspect", Gif(0, 16, 49), D::Gif, 0, 0, gifSize},
        {"gif cut by the end of the source", gif.substr(0, gif.size() - 1), D::Gif, 0, 0, static_cast<std::int64_t>(gif.size()) - 1},
        {"gif stray bytes before its image counted", std::string(gif).insert(13 + 768, "xyz"), D::Gif, 0, 0, gifSize + 3},
        {"gif stray bytes after its image end it", noTrailer + "xyz;", D::Gif, 0, 0, gifSize - 1},
        {"gif without its trailer before the next one", noTrailer + gif, D::Gif, 0, 0, gifSize - 1},
        {"gif without its trailer, a comment after its image", noTrailer + comment + "x" + gif, D::Gif, 0, 0,
         gifSize - 1 + static_cast<std::int64_t>(comment.size())},
        {"gif of two images, the trailer after the second", noTrailer + gif.substr(13 + 768), D::Gif, 0, 0,
         gifSize * 2 - 1 - 13 - 768},
        {"jpeg", Lead(2) + Jpeg(100) + Tail(4), D::Jpeg, 2, 2, 132, 7, ".jpg"},
        {"jpeg cut at the first ff d9 of its data", cutJpeg, D::Jpeg, 0, 0, 32},
        {"jpeg end marker after a long body", split, D::Jpeg, 0, 0, 70032},
        {"jpeg cut by the end of the source", Jpeg(100).substr(0, 131), D::Jpeg, 0, 0, 131},
        {"jpeg app0 length taken unsigned", Jpeg(10, 0x8000), D::Jpeg, 0, 0, 4 + 0x8000 + 10 + 10 + 2},
        {"jpeg with an exif thumbnail", Lead(3) + thumb + Jpeg(40), D::Jpeg, 3, 3, static_cast<std::int64_t>(thumb.size())},
        {"jpeg of two scans", twoScans + Tail(5), D::Jpeg, 0, 0, static_cast<std::int64_t>(twoScans.size())},
        {"jpeg segments out of step", Patched(thumb, 20, 0x00), D::Jpeg, 0},
        {"png", Lead(1) + Png() + Tail(20), D::Png, 1, 1, static_cast<std::int64_t>(Png().size()), 3, ".png"},
        {"png cut by the end of the source", Png().substr(0, 60), D::Png, 0, 0, 60},
        {"png chunk type not of letters", Patched(Png(), 37, '1') + Tail(100), D::Png, 0},
        {"png bad signature", "\x89PNG\r\n\x1A\r" + Png().substr(8), D::Png, 0},
        {"png opening without its header chunk", Patched(Png(), 15, 'X') + Tail(9), D::Png, 0},
        {"png chunk length of 2^31", Patched(Png(), 33, 0x80) + Tail(9), D::Png, 0},
    });
}

TEST(Detectors, AnimationsAndRiff) {
    const std::string fli = Flic(1000, 0xAF11);
    std::string noMoov = Mov(1000) + Tail(300);
    // An odd chunk in the middle: data of 101 bytes takes a pad byte, and the chunk after it is
    // found only when the walk skips that byte. The size wanted is that of the whole string, 12 +
    // 34 + 26 + 110 + 38 = 220.
    const std::string wave = RiffChunks("WAVE", {{"LIST", 26}, {"fmt ", 18}, {"data", 101}, {"id3 ", 30}});
    const std::string avi = RiffChunks("AVI ", {{"LIST", 200}, {"JUNK", 11}, {"LIST", 500}, {"idx1", 32}});
    // A 32-bit atom size of 1 means that a 64-bit size follows the type. Here it is 0x100 = 256,
    // which covers the 16 bytes of head and 240 of data. The substr drops the 64-byte mdat of the
    // other movie and keeps its moov atom, so the walk must land exactly on that atom at 256.
    std::string wide = std::string("\0\0\0\x01mdat\0\0\0\0\0\0\x01\x00", 16) + std::string(240, 'v') + Mov(64, 100).substr(64);
    // The rows on data past the RIFF's end share one layout: 12 bytes of head, 24 of fmt and 108
    // of data end at 144, while the stated end is 142, 140, 136 or 135. Up to 8 bytes over, the
    // data chunk's own end is taken; at 9 the file is rejected. This leniency is for data after a
    // fmt chunk: fmt itself, LIST, or a chunk of an AVI past the end still means a rejection.
    Check({
        {"fli is the source", fli, D::Flic, 4, 0, 1000, 202, ".fli"},
        {"flc", Flic(1000, 0xAF12), D::Flic, 4, 0, 1000, 203, ".flc"},
        {"flic size 127", Flic(127, 0xAF12, 200), D::Flic, 4},
        {"flic size L + 1", Flic(1001, 0xAF12, 1000), D::Flic, 4},
        {"flic type af13", Flic(1000, 0xAF13), D::Flic, 4},
        {"flic without frames", Flic(1000, 0xAF12, 0, 0), D::Flic, 4},
        {"flic of 4001 frames", Flic(1000, 0xAF12, 0, 4001), D::Flic, 4},
        {"flic depth 0", Flic(1000, 0xAF44, 0, 10, 0), D::Flic, 4},
        {"flic depth 16", Flic(1000, 0xAF44, 0, 10, 16), D::Flic, 4, 0, 1000, 203},
        {"flic starting with a prefix chunk", Patched(fli, 132, 0x00), D::Flic, 4, 0, 1000},
        {"flic without a chunk after its header", Patched(fli, 133, 0xF2), D::Flic, 4},
        {"flic frames short of its size", Patched(fli, 128, 0x60), D::Flic, 4},
        {"flic frame past its size", Patched(fli, 129, 0x04), D::Flic, 4},
        {"flic before the source", Flic(1000).substr(2), D::Flic, 2},
        {"mov with moov", Lead(5) + Mov(1000, 200), D::Mov, 9, 5, 1200, 201, ".mov"},
        {"mov without moov", noMoov, D::Mov, 4},
        {"mov with a 64-bit mdat size", wide, D::Mov, 4, 0, static_cast<std::int64_t>(wide.size())},
        {"mov ends before an atom of no movie type", Mov(1000, 200) + Mov(100, 0).replace(4, 4, "abcd") + Tail(50), D::Mov, 4, 0, 1200},
        {"mov in text", "the atoms of fromdata.cpp: mdat then moov, " + std::string(2000, 'z'), D::Mov, 18},
        {"mov from eight random bytes", std::string("\x05\0\0\0mdat", 8) + Tail(3000) + Mov(100, 60), D::Mov, 4},
        {"mov whose moov the source cuts", Mov(1000, 2000).substr(0, 1500), D::Mov, 4, 0, 1500},
        {"mov size 0", Mov(0) + Tail(20), D::Mov, 4},
        {"mov ending at its signature", Mov(4) + Tail(20), D::Mov, 4},
        {"two movies back to back", Mov(1000, 200) + Mov(500, 100), D::Mov, 4, 0, 1200},
        {"mov whose moov holds no atoms", Patched(Mov(1000, 200), 1011, 0x05), D::Mov, 4},
        {"avi length 1000", Riff("AVI ", 1000), D::Riff, 0, 0, 1008, 200, ".avi"},
        {"wave", Riff("WAVE", 500), D::Riff, 0, 0, 508, 102, ".wav"},
        {"riff palette", Riff("PAL ", 500), D::Riff, 0},
        {"riff length -8", Riff("WAVE", 20).replace(4, 4, "\xF8\xFF\xFF\xFF"), D::Riff, 0},
        {"wave cut by the end of the source", Riff("WAVE", 500).substr(0, 400), D::Riff, 0, 0, 400},
        {"riff in text, cut by the end", "RIFF of WAVE audio, one tag per line" + std::string(1000, ' '), D::Riff, 0},
        {"wave of a list, an odd chunk and its pad byte", wave, D::Riff, 0, 0, static_cast<std::int64_t>(wave.size()), 102},
        {"wave data before fmt", RiffChunks("WAVE", {{"data", 100}, {"fmt ", 16}}), D::Riff, 0},
        {"wave fmt of 14 bytes", RiffChunks("WAVE", {{"fmt ", 14}, {"data", 100}}), D::Riff, 0},
        {"wave without data", RiffChunks("WAVE", {{"fmt ", 16}, {"LIST", 100}}), D::Riff, 0},
        {"wave data 2 bytes past the riff's end", RiffChunks("WAVE", {{"fmt ", 16}, {"data", 100}}, -2) + Tail(9), D::Riff, 0, 0, 144, 102},
        {"wave data 4 bytes past the riff's end", RiffChunks("WAVE", {{"fmt ", 16}, {"data", 100}}, -4) + wave, D::Riff, 0, 0, 144},
        {"wave data 8 bytes past the riff's end", RiffChunks("WAVE", {{"fmt ", 16}, {"data", 100}}, -8) + Tail(9), D::Riff, 0, 0, 144},
        {"wave data 9 bytes past the riff's end", RiffChunks("WAVE", {{"fmt ", 16}, {"data", 100}}, -9) + Tail(9), D::Riff, 0},
        {"wave data past the riff's end without fmt", RiffChunks("WAVE", {{"LIST", 16}, {"data", 100}}, -4) + Tail(9), D::Riff, 0},
        {"wave fmt past the riff's end", RiffChunks("WAVE", {{"fmt ", 16}, {"data", 100}}, -110) + Tail(9), D::Riff, 0},
        {"wave chunk other than data past the riff's end", RiffChunks("WAVE", {{"fmt ", 16}, {"LIST", 100}, {"data", 10}}, -22) + Tail(9), D::Riff, 0},
        {"avi chunk past the riff's end", RiffChunks("AVI ", {{"LIST", 100}, {"idx1", 32}}, -4) + Tail(9), D::Riff, 0},
        {"wave chunk id of a control character", RiffChunks("WAVE", {{"fm\x01 ", 16}, {"data", 100}}), D::Riff, 0},
        {"wave cut before its data", Riff("WAVE", 500).substr(0, 40), D::Riff, 0},
        {"avi opening with another chunk", RiffChunks("AVI ", {{"JUNK", 20}, {"LIST", 100}}), D::Riff, 0},
        {"avi of lists and an index", avi, D::Riff, 0, 0, static_cast<std::int64_t>(avi.size()), 200},
    });
    // A library's message, " or " read as a length of 544 MB, in a source
    // that holds it.
    const std::string message = "RIFF or WAVE identifiers (not a Waveform file)\0Unknown wave format\0";
    // The bytes of " or " read as 0x20726F20 = 544,370,464, and WAVE stands just where the form
    // type belongs. A source of 600,000,000 bytes is long enough for that length, so the rejection
    // has to come from the chunks: the text after WAVE gives no fmt chunk.
    EXPECT_FALSE(DetectInLarge(message, 600'000'000, D::Riff, 0).has_value());
}

// A WAVE whose format chunk has no channels, no sampling rate or no block
// alignment describes no sound: libout123 holds two such header templates
// (44 bytes of PCM, 58 of floating point with a fact chunk) that its writer
// fills in. Real headers of the same shapes are found.
TEST(Detectors, WaveFormatDescribesSound) {
    // The fields stand in the order of the format chunk, and the lambda below writes them one
    // after the other. The rows fill them by position, so a field moved here changes the files
    // without a compile error.
    struct Format {
        std::uint16_t tag, channels;
        std::uint32_t rate, bytesPerSecond;
        std::uint16_t blockAlign, bits;
    };
    // The form of a format chunk of 16 bytes, or of 18 with an empty extension
    // and a fact chunk, and `data` bytes of sound.
    const auto wave = [](const Format& f, bool floatLayout, std::uint32_t data) {
        ByteWriter w;
        // The RIFF length leaves out its own 8 bytes of head. The short form has 4 + 24 + 8 = 36
        // and the long one 4 + 26 + 12 + 8 = 50 before the sound, which makes headers of 44 and 58
        // bytes.
        w.Text("RIFF").U32((floatLayout ? 50 : 36) + data).Text("WAVE").Text("fmt ").U32(floatLayout ? 18 : 16);
        w.U16(f.tag).U16(f.channels).U32(f.rate).U32(f.bytesPerSecond).U16(f.blockAlign).U16(f.bits);
        // The fact chunk states the sound's length in sample frames: 96 bytes at 8 a frame give
        // 12. The inner test keeps the template with a block alignment of 0 from dividing by zero.
        if (floatLayout) w.U16(0).Text("fact").U32(4).U32(data / (f.blockAlign ? f.blockAlign : 1));
        w.Text("data").U32(data).Fill(data, 0x80);
        return w.Bytes();
    };
    // As ffmpeg writes 24-bit stereo: the extensible format of 40 bytes, its
    // encoder's name in an INFO list, then the sound.
    ByteWriter extensible;
    // The sum is the form type (4), the fmt chunk (8 + 40), the list (8 + 26), the head of data
    // (8) and its 600 bytes: 694, or 702 with the RIFF head. The list's 26 are INFO, the 8-byte
    // head of ISFT and 14 for the name with its zero byte. Change the name and both lengths, and
    // this sum, must follow.
    extensible.Text("RIFF").U32(4 + 48 + 34 + 8 + 600).Text("WAVE").Text("fmt ").U32(40);
    // After the common 16 bytes come the size of the extension (22), the valid bits and the
    // speaker mask. The last 16 bytes of the extension, on the next line, are the sub-format,
    // whose leading 1 stands for PCM.
    extensible.U16(0xFFFE).U16(2).U32(48000).U32(288000).U16(6).U16(24).U16(22).U16(24).U32(3);
    extensible.U32(1).U16(0).U16(0x10).U8(0x80).U8(0).U8(0).U8(0xAA).U8(0).U8(0x38).U8(0x9B).U8(0x71);
    extensible.Text("LIST").U32(26).Text("INFO").Text("ISFT").U32(14).ZText("Lavf60.16.100");
    extensible.Text("data").U32(600).Fill(600, 0x11);
    const Format pcm{1, 1, 8000, 8000, 1, 8};
    const Format ieeeFloat{3, 2, 44100, 352800, 8, 32};
    const std::string pcmWave = wave(pcm, false, 100);
    const std::string floatWave = wave(ieeeFloat, true, 96);
    // The lengths in the rejected rows agree with their bytes, so nothing but the zero field can
    // give them away. The last three rows show that headers of the same shapes pass once the
    // fields are filled.
    Check({
        {"libout123's pcm template", wave({1, 0, 0, 0, 0, 0}, false, 0) + Tail(20), D::Riff, 0},
        {"libout123's floating-point template", wave({3, 0, 0, 0, 0, 0}, true, 0) + Tail(20), D::Riff, 0},
        {"no channels", wave({1, 0, 8000, 8000, 1, 8}, false, 100), D::Riff, 0},
        {"no sampling rate", wave({1, 1, 0, 8000, 1, 8}, false, 100), D::Riff, 0},
        {"no block alignment", wave({1, 1, 8000, 8000, 0, 8}, false, 100), D::Riff, 0},
        {"pcm, the 44-byte header", pcmWave + Tail(20), D::Riff, 0, 0, static_cast<std::int64_t>(pcmWave.size()), 102},
        {"floating point, the 58-byte header", floatWave + Tail(20), D::Riff, 0, 0,
         static_cast<std::int64_t>(floatWave.size()), 102},
        {"extensible", extensible.Bytes() + Tail(20), D::Riff, 0, 0, static_cast<std::int64_t>(extensible.Size()), 102},
    });
}

TEST(Detectors, Modules) {
    // The 669 offsets patched below: 110 sample count, 111 pattern count, 112 loop order, 113 the
    // 128 orders, 241 their tempos, 369 their break rows, and 497 the end of the header. With the
    // orders at 255 no pattern is played, so a bad tempo goes unnoticed until an order is patched
    // to play one.
    const std::string mod = Mod669(2, {100});    // every order 255
    const std::string played = Patched(mod, 113, 1);  // order 0 plays pattern 1
    // Room is made for all 65 sample headers of 25 bytes and one pattern of 1536, so the module
    // fits its source and the count alone, one above the limit of 64, is what rejects it.
    std::string samples65 = Mod669(1, {}).substr(0, 497) + std::string(65 * 25 + 1536, '\0');
    samples65[110] = 65;
    const std::string s3m = S3m(1, 1000, 1000);
    // The XM offsets patched below follow from the sizes: the header ends at 60 + 276 = 336, the
    // pattern of 109 bytes at 445, and the instrument's 263 bytes at 708, where the sample headers
    // start. So 340 and 341 are the pattern's packing and rows, 472 the number of samples, 474 the
    // sample header size and 722 the first sample's type. The file ends at 445 + 263 + 2 * 40 +
    // 12000 = 12788.
    const std::string xm = Xm(276, {{5000, 7000}});
    // 0x9000 compressed 8-bit samples: two blocks of 50 and 30 bytes.
    std::string itPacked = It({{1000, 0x9000, 9}}, 1200);
    // A compressed block opens with a 16-bit length and unpacks to at most 0x8000 8-bit samples,
    // so 0x9000 samples take two. The first runs from 1000 to 1052 (2 + 50), the second to 1084 (2
    // + 30), and that is the module's end, well short of the 1200 bytes there.
    for (auto [at, value] : {std::pair{1000, 50}, {1001, 0}, {1052, 30}, {1053, 0}}) itPacked = Patched(itPacked, at, value);
    // A text ending in "if", the zero padding an archive puts after it, then
    // the digits of the next member's header where the counts are read.
    const std::string text = "Compare the two files and see what differs if";
    const auto textIfAt = static_cast<std::int64_t>(text.size()) - 2;
    // "if" and 108 zero bytes put the digits at offset 110, where '1', '7' and '0' read as 49
    // samples, 55 patterns and loop order 48, all within their limits. The next nine orders are 48
    // too, a pattern that would exist. Their tempos are zero, which a played order may not have.
    const std::string textIf = text + std::string(108, '\0') + "170000000000" + std::string(3000, '\0');
    // An IT module ends with the sample that reaches furthest, not the last one listed: 5000 + 200
    // wins over 3000 + 300. The length counts samples, so 100 of them take 200 bytes at 16 bits
    // and 400 in stereo. A sample whose flags say it has no data is left out, which brings the end
    // back from 5200 to 1100.
    Check({
        {"669", Mod669(10, {1000, 2000, 0, 500}), D::Mod669, 0, 0, 19457, 103, ".669"},
        {"669 128 patterns", Mod669(128, {}), D::Mod669, 0, 0, 497 + 128 * 1536},
        {"669 129 patterns", Mod669(129, {}), D::Mod669, 0},
        {"669 65 samples", samples65, D::Mod669, 0},
        {"669 a played order", played, D::Mod669, 0, 0, 497 + 25 + 2 * 1536 + 100},
        {"669 order of a missing pattern", Patched(mod, 113, 2), D::Mod669, 0},
        {"669 order 254, the mark players take", Patched(mod, 113, 254), D::Mod669, 0, 0, 497 + 25 + 2 * 1536 + 100},
        {"669 order 253", Patched(mod, 113, 253), D::Mod669, 0},
        {"669 from JN", Patched(Patched(mod, 0, 'J'), 1, 'N'), D::Mod669, 0, 0, 497 + 25 + 2 * 1536 + 100},
        {"669 loop order 128", Patched(mod, 112, 128), D::Mod669, 0},
        {"669 tempo 16 of a played order", Patched(played, 241, 16), D::Mod669, 0},
        {"669 tempo 16 of an order not played", Patched(mod, 241, 16), D::Mod669, 0, 0, 497 + 25 + 2 * 1536 + 100},
        {"669 break at row 64", Patched(played, 369, 64), D::Mod669, 0},
        {"669 cut by the end of the source", Mod669(2, {100}).substr(0, 3000), D::Mod669, 0, 0, 3000},
        {"669 sample length -1", Mod669(1, {-1}, 3000), D::Mod669, 0},
        {"669 sample length above L", Mod669(1, {100000}, 3000), D::Mod669, 0},
        {"669 tempo 0 of a played order", Patched(played, 241, 0), D::Mod669, 0},
        {"669 from text, zero padding and digits", textIf, D::Mod669, textIfAt},
        {"it", It({{1000, 100}, {5000, 200}, {3000, 300}}, 5200), D::It, 0, 0, 5200, 105, ".it"},
        {"it last sample empty", It({{5000, 200}, {0, 0}}, 5200), D::It, 0, 0, 5200},
        {"it without samples", It({}, 400), D::It, 0},
        {"it samples without data", It({{0, 0}}, 400), D::It, 0},
        {"it sample header without its tag", Patched(It({{1000, 100}}, 1100), 198, 'X'), D::It, 0},
        {"it cut by the end of the source", It({{1000, 100}, {5000, 200}}, 3000), D::It, 0, 0, 3000},
        {"it 16-bit sample", It({{1000, 100, 3}}, 1300), D::It, 0, 0, 1200},
        {"it 16-bit stereo sample", It({{1000, 100, 7}}, 1500), D::It, 0, 0, 1400},
        {"it sample header without data", It({{1000, 100}, {5000, 200, 0}}, 5200), D::It, 0, 0, 1100},
        {"it compressed sample", itPacked, D::It, 0, 0, 1084},
        {"xm standard", Xm(276, {}), D::Xm, 0, 0, 336 + 109 + 0},
        {"xm header 280", Xm(280, {}), D::Xm, 0, 0, 340 + 109},
        {"xm two samples", Xm(276, {{5000, 7000}}), D::Xm, 0, 0, 336 + 109 + 12343, 104, ".xm"},
        {"xm id case", Xm(276, {}, "Extended module: "), D::Xm, 0},
        {"xm 33 channels", Xm(276, {}, "Extended Module: ", 33), D::Xm, 0},
        {"xm cut by the end of the source", Xm(276, {{5000, 7000}}).substr(0, 3000), D::Xm, 0, 0, 3000},
        {"xm header size of text", Patched(xm, 63, 0x20), D::Xm, 0},
        {"xm pattern packing 1", Patched(xm, 340, 1), D::Xm, 0},
        {"xm pattern of 0 rows", Patched(xm, 341, 0), D::Xm, 0},
        {"xm instrument of 17 samples", Patched(xm, 472, 17), D::Xm, 0},
        {"xm sample header size 0", Patched(xm, 474, 0), D::Xm, 0},
        {"xm sample loop type 3", Patched(xm, 722, 3), D::Xm, 0},
        {"s3m type 1", Lead(4) + S3m(1, 1000, 1000) + Tail(8), D::S3m, 48, 4, 1200 + 1000, 106, ".s3m"},
        {"s3m last sample unpadded", S3m(1, 1001, 100) + Tail(20), D::S3m, 44, 0, 304 + 1001},
        {"s3m 16-bit stereo sample", S3m(1, 1001, 100, 0, 6) + Tail(20), D::S3m, 44, 0, 304 + 4004},
        {"s3m type 2, no sample data", S3m(2, 1000, 1000) + Tail(30), D::S3m, 44, 0, 192 + 1000},
        {"s3m a pattern last", S3m(2, 0, 100, 400), D::S3m, 44, 0, 292},
        {"s3m signature at offset 20", s3m.substr(24), D::S3m, 20},
        {"s3m cut by the end of the source", Lead(3) + s3m.substr(0, 1500), D::S3m, 47, 3, 1500},
        {"s3m without its 1a mark", Patched(s3m, 28, 0), D::S3m, 44},
        {"s3m file type 17", Patched(s3m, 29, 17), D::S3m, 44},
        {"s3m sampled instrument without its tag", Patched(s3m, 112 + 76, 'X') + Tail(900), D::S3m, 44},
    });
    // A sample is as long as the module library takes, whatever the source holds.
    const std::int64_t large = 128 << 20;
    // 128 MiB hold either sample, so the source's length decides nothing. 0x3FFFFFF is the longest
    // one taken and gives 497 + 25 + 1536 + 67,108,863 = 67,110,921 bytes; one byte more, 64 MiB
    // exactly, is rejected.
    const auto largest = DetectInLarge(Patched(Mod669(1, {0x3FFFFFF}, 600), 113, 0), large, D::Mod669, 0);
    ASSERT_TRUE(largest.has_value());
    EXPECT_EQ(largest->size, 497 + 25 + 1536 + 0x3FFFFFF);
    EXPECT_FALSE(DetectInLarge(Patched(Mod669(1, {0x4000000}, 600), 113, 0), large, D::Mod669, 0).has_value());
}

// Runs `detect` in a child process that a watchdog ends after a while: a
// walk that goes over the same bytes again and again fails the test instead
// of holding the suite for minutes.
std::string Guarded(const std::function<bool()>& detect) {
    // The child works on a copy of the process, so failures that gtest records there would be lost
    // to the parent. That is why `detect` answers with a bool, which travels back as the exit
    // status, and why the caller compares the returned word.
    const pid_t pid = fork();
    if (pid < 0) return "no child process";
    if (pid == 0) {
        // The alarm is set in the child alone. SIGALRM ends a process by default, so the test
        // program itself does not need a handler.
        alarm(10);
        // _exit and not exit: the child must not run the exit handlers or flush the output buffers
        // it has inherited, or the parent's output could appear twice.
        _exit(detect() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Only the watchdog's own signal counts as a hang. A crash in the detector ends the child by
    // another signal and comes out as "failed".
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return "hung";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "ok" : "failed";
}

// Thousands of compressed samples whose data starts a byte apart in one run
// of empty blocks: the module ends with the last one's blocks, walked once
// and not once per sample header.
TEST(Detectors, ItSamplesSharingTheirBlocks) {
    std::vector<ItSample> overlapping;
    // Flags of 9 mark the sample as present and compressed. At up to 0x8000 samples a block,
    // 0x7FFFFFFF of them need 65536 blocks, and an empty block is just its 2-byte length. The last
    // sample starts at 262999, so the module ends at 262999 + 131072 = 394071, inside the 400000
    // bytes. Walked anew for each header, this would be 3000 * 65536, nearly 200 million blocks.
    for (std::int32_t i = 0; i < 3000; ++i) overlapping.push_back({260000 + i, 0x7FFFFFFF, 9});
    std::string it = It(overlapping, 400000);
    // The zeros begin where the first sample's data does, past the headers: 3000 of them at 80
    // bytes with 4-byte offsets take 252,000. A lower start of the fill would wipe out sample
    // headers.
    std::fill(it.begin() + 260000, it.end(), '\0');
    EXPECT_EQ(Guarded([&] {
                  const auto d = DetectAt(it, D::It, 0);
                  return d && d->start == 0 && d->size == 262999 + 65536 * 2;
              }),
              "ok");
}

TEST(Detectors, MidiAndVoc) {
    std::string long1 = Midi({1000}).substr(0, 14 + 8 + 500);
    std::string second = Midi({100, 50});
    // The first track takes 8 + 100 bytes after the 14 of the file header, so this spoils the
    // first letter of the second MTrk. One sound track is enough to keep the file, which then ends
    // at 122.
    second[14 + 108] = 'X';
    // A VOC is 26 bytes of header and a terminator, 27 in all, and a block adds 4 bytes of head to
    // its data. The blocks of 32768 and 65536 bytes need the 16th and the 17th bit of the 3-byte
    // length, so a length read as signed or as 16 bits fails there. The last byte of a MIDI track
    // belongs to its end event FF 2F 00: patched, the track has no such event, and a track of 2
    // bytes has no room for one.
    Check({
        {"midi two tracks", Midi({100, 50}), D::Midi, 0, 0, 180, 100, ".mid"},
        {"midi header length 7", Midi({100}, 7), D::Midi, 0},
        {"midi second chunk not MTrk, kept cut before it", second, D::Midi, 0, 0, 122},
        {"midi no track", Midi({}), D::Midi, 0, 0, 14},
        {"midi 0x8000 tracks, none there", Midi({}, 6, 0x8000) + Tail(30), D::Midi, 0},
        {"midi cut by the end of the source", long1, D::Midi, 0, 0, 14 + 8 + 500},
        {"midi with tracks the source cuts off", Midi({100}, 6, 3), D::Midi, 0, 0, 122},
        {"voc terminator only", Voc({}), D::Voc, 0, 0, 27, 101, ".voc"},
        {"voc 32768-byte block", Voc({32768}), D::Voc, 0, 0, 27 + 32772},
        {"voc 65536-byte block", Voc({65536}), D::Voc, 0, 0, 27 + 65540},
        {"voc cut by the end of the source", Voc({100}).substr(0, 130), D::Voc, 0, 0, 130},
        {"voc block of type 10", Patched(Voc({100}), 26, 10), D::Voc, 0},
        {"crea only", std::string("Creative Noise File\x1A") + Tail(20), D::Voc, 0},
        {"voc check value not the version's", Patched(Voc({100}), 24, 0x28), D::Voc, 0},
        {"midi track without its end event, kept cut", Patched(Midi({100}), 14 + 8 + 99, 1) + Tail(9), D::Midi, 0, 0, 122},
        {"midi track shorter than its end event", Midi({2}) + Tail(9), D::Midi, 0},
    });
}

TEST(Detectors, MpegAudio) {
    const std::string mp3 = Mp3(100);
    scanner::MpegOptions allLayers;
    for (auto& v : allLayers.layers) v = {1, 1, 1};
    std::string tagged = mp3 + "TAG" + std::string(125, 'x');
    std::string mixed = Mp3(30) + MpegFrames(1, 0xFF, 0x10, 48) + Mp3(5);  // MPEG-1 Layer I in the middle
    std::string xing = Mp3(40);
    // Offset 36 is where the header goes in an MPEG-1 stereo frame: 4 bytes of frame header and 32
    // of side information. It states flags 3, 0x20 frames and 0x1000 bytes. The array is copied
    // with an explicit 16 because it holds zero bytes. The 4096 bytes stated are far below the 40
    // * 417 = 16680 present, so the size tells whether the header was believed or the frames were
    // walked.
    const char xingHead[] = "Xing\x00\x00\x00\x03\x00\x00\x00\x20\x00\x00\x10\x00";
    xing.replace(36, 16, std::string(xingHead, 16));
    std::string xingFrameMin = xing;
    // Byte 43 is the low byte of the flags; 2 says that the byte count is given and the frame
    // count is not. The rows using it still expect 0x1000, from the same place as before, and a
    // minimum of 0 frames turns the result into a rejection.
    xingFrameMin[43] = 2;
    // Counts of 30 frames after the header's own: 31 frames of at most 1045 bytes.
    const auto xingCounts = [&](std::uint32_t bytes) {
        // The limit comes from the highest rate of Layer III: 144 * 320000 / 44100 = 1044 whole
        // bytes, and 1 of padding. 31 * 1045 = 32395 also lies inside the 41700 bytes of the
        // source, so the row one byte above it is turned down for the count itself and not for
        // running past the end.
        return std::string(mp3).replace(36, 16, ByteWriter().Text("Xing").U32BE(3).U32BE(30).U32BE(bytes).Bytes());
    };
    // A short stream as lame writes it: an Info header counting the frames
    // after its own, and the bytes of all.
    const auto info = [&](int frames) {
        // Frames are 417 bytes here, 144 * 128000 / 44100 rounded down. Without such a header 19
        // frames are too few to be believed; with it 9 and even 4 (1668 bytes) are, because the
        // counts agree with what is there.
        return Mp3(frames).replace(36, 16, ByteWriter().Text("Info").U32BE(3).U32BE(static_cast<std::uint32_t>(frames - 1))
                                               .U32BE(static_cast<std::uint32_t>(frames * 417)).Bytes());
    };
    // A closing tag of 128 bytes ("TAG" and 125 more) is part of the file: 41700 + 128 = 41828.
    // Where the counts of a Xing header cannot be right, as one frame of 4096 bytes, the stream is
    // not rejected but measured by walking its frames, 40 * 417.
    Check({
        {"mp3 100 frames", mp3, D::Mpeg, 0, 0, 41700, 113, ".mp3"},
        {"mp3 with tag", tagged, D::Mpeg, 0, 0, 41828},
        {"mp3 19 frames", Mp3(19), D::Mpeg, 0},
        {"mp3 9 frames, an info header stating them", info(9), D::Mpeg, 0, 0, 9 * 417},
        {"mp3 4 frames under 2048 bytes, an info header stating them", info(4), D::Mpeg, 0, 0, 4 * 417},
        {"mp3 cut by the end", mp3.substr(0, 41000), D::Mpeg, 0, 0, 41000},
        {"run of 0xff", std::string(64, '\xFF'), D::Mpeg, 0},
        {"frame of an unticked layer after the stream", mixed, D::Mpeg, 0, 0, 30 * 417, 113},
        {"xing flags 3", xing, D::Mpeg, 0, 0, 0x1000},
        {"xing flags 2, minimum frames 20", xingFrameMin, D::Mpeg, 0, 0, 0x1000},
        {"xing counts of no stream of its rate, walked", Patched(xing, 47, 1), D::Mpeg, 0, 0, 40 * 417},
        {"xing bytes of the longest frames, its own counted", xingCounts(31 * 1045), D::Mpeg, 0, 0, 31 * 1045},
        {"xing bytes past the longest frames, walked", xingCounts(31 * 1045 + 1), D::Mpeg, 0, 0, 41700},
    });
    Check({
        {"mpeg-2 layer iii 24000 Hz 64 kbit/s", MpegFrames(30, 0xF3, 0x84, 192), D::Mpeg, 0, 0, 30 * 192, 113},
        {"mpeg-1 layer i 32 kbit/s 32000 Hz", MpegFrames(50, 0xFF, 0x18, 48), D::Mpeg, 0, 0, 2400, 111, ".mp1"},
        // At 44.1 kHz a frame falls 0.707 of a slot short of 32 kbit/s:
        // padded two times in three.
        {"mpeg-1 layer i 32 kbit/s 44100 Hz, padded", PaddedTwiceInThree(25), D::Mpeg, 0, 0, 25 * (32 + 2 * 36), 111},
        {"later frames of another layer", Mp3(30) + MpegFrames(30, 0xFF, 0x18, 48), D::Mpeg, 0, 0, 30 * 417, 113},
    },
          allLayers);
    scanner::MpegOptions zeroMin;
    zeroMin.frameMin = 0;
    Check({{"xing flags 2 with minimum 0", xingFrameMin, D::Mpeg, 0}}, zeroMin);
    scanner::MpegOptions noVbr;
    // With the switch off the same bytes are walked as plain frames, so the size goes from the
    // stated 4096 to the 16680 that are there.
    noVbr.vbr = 0;
    Check({{"xing ignored without the switch", xing, D::Mpeg, 0, 0, 40 * 417}}, noVbr);
}

}  // namespace
}  // namespace cvc::scantest

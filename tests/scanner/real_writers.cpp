/*
 * Makes sample files by running real command-line encoders and returns their bytes with a name and
 * a kind. Each group is a list of shell commands run one after another in one temporary folder;
 * every command must leave its result in out.bin, which is read back. A command that fails or
 * writes nothing records a test failure and is left out, so a group can be shorter than its list.
 * The groups are function-local statics: their commands run on the first call, and later calls
 * return the same files. Further samples come from editing bytes, where stored sizes and offsets
 * must move with the data.
 */
#include "scanner/real_writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "testkit/byte_writer.h"

namespace cvc::scantest {
namespace {

using K = scanner::ScanKind;

// One file to make. The name also serves as a lookup key in TodaysWriterFiles, and the command may
// chain several programs with && as long as the last result is out.bin.
struct Recipe {
    std::string name;
    K kind;
    std::string command;  // writes out.bin in the current folder
};

// Only the start of a command: the caller appends options and an output, or a pipe. The fixed seed
// makes the same convert draw the same picture each time. Plasma(25, 80, 60) gives "convert -seed
// 25 -size 80x60 plasma:fractal".
std::string Plasma(int seed, int width, int height) {
    return "convert -seed " + std::to_string(seed) + " -size " + std::to_string(width) + "x" + std::to_string(height) +
           " plasma:fractal";
}

// What `command` writes to out.bin in `folder`; nothing when it fails.
std::string Run(const testkit::TempFolder& folder, const std::string& command) {
    // Removing out.bin first keeps a writer that quietly does nothing from passing off the
    // previous recipe's file as its own. The braces make the whole command, pipes and all, depend
    // on cd and rm having worked.
    const std::string line = "cd '" + folder.Path().string() + "' && rm -f out.bin && { " + command + "; }";
    // Non-zero also covers a program that is not installed. For a pipeline the shell reports the
    // status of its last program.
    if (std::system(line.c_str()) != 0) {
        ADD_FAILURE() << "the writer failed (scripts/deps installs it): " << command;
        return {};
    }
    std::string bytes = testkit::ReadFileBytes(folder / "out.bin");
    // A writer can exit with zero and still leave nothing. The empty string returned then tells
    // Made to skip the file.
    if (bytes.empty()) ADD_FAILURE() << "the writer wrote nothing: " << command;
    return bytes;
}

// All recipes of a list share one folder, and only out.bin is removed between them, so side files
// such as s.wav stay until a later recipe overwrites them. Failed recipes leave no gap, so a
// position in the result need not match the position in the list.
std::vector<WrittenFile> Made(const std::vector<Recipe>& recipes) {
    testkit::TempFolder folder;
    std::vector<WrittenFile> files;
    for (const Recipe& r : recipes)
        if (std::string bytes = Run(folder, r.command); !bytes.empty()) files.push_back({r.name, r.kind, std::move(bytes)});
    return files;
}

// With -nostdin and -y ffmpeg neither reads the terminal nor stops to ask before overwriting a
// side file, either of which could hang a test run.
std::string Ffmpeg(const std::string& arguments) { return "ffmpeg -nostdin -v error -y -threads 1 " + arguments; }

// One second at ten frames a second: ten frames of 160x120. Recipes that want a single picture add
// -frames:v 1.
const std::string kPattern = "-f lavfi -i testsrc=size=160x120:rate=10:duration=1";
const std::string kTone = "-f lavfi -i sine=frequency=440:duration=1";

// Reads through unsigned bytes, since a char above 0x7F could otherwise extend its sign into the
// higher bits. The caller makes sure four bytes are there; 00 00 00 0C gives 12.
std::uint32_t Be32At(const std::string& bytes, std::size_t at) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

// Overwrites four bytes in place, highest first (shifts of 24, 16, 8, 0), so nothing after them
// moves.
void PutBe32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
}

// `at` is the offset of the size field from the start of the whole file, even for nested atoms,
// and `size` counts the 8-byte head. The contents are therefore [at + 8, at + size).
struct Atom {
    std::size_t at;
    std::size_t size;
    std::string type;
};

// The atoms in [from, to), each of 32-bit size (the atoms of ffmpeg's small movies).
std::vector<Atom> AtomsIn(const std::string& bytes, std::size_t from, std::size_t to) {
    std::vector<Atom> atoms;
    for (std::size_t q = from; q + 8 <= to;) {
        const std::size_t size = Be32At(bytes, q);
        // A size below 8 cannot cover its own head, and a size of 0 would keep the loop in place
        // forever. Here, or at an atom that runs past the range, the walk stops and the atoms read
        // so far are returned.
        if (size < 8 || q + size > to) break;
        atoms.push_back({q, size, bytes.substr(q + 4, 4)});
        q += size;
    }
    return atoms;
}

// Adds `by` to every chunk offset of the tables in the atoms of [from, to).
void MoveChunkOffsets(std::string& bytes, std::size_t from, std::size_t to, std::uint32_t by) {
    for (const Atom& a : AtomsIn(bytes, from, to)) {
        // The offset tables lie at trak/mdia/minf/stbl, so only these containers are entered, past
        // their 8-byte heads; other atoms are passed over whole.
        if (a.type == "trak" || a.type == "mdia" || a.type == "minf" || a.type == "stbl") {
            MoveChunkOffsets(bytes, a.at + 8, a.at + a.size, by);
        } else if (a.type == "stco" || a.type == "co64") {
            const std::size_t width = a.type == "stco" ? 4 : 8;
            // After the 8-byte head come 4 bytes of version and flags, then the count at 12 and
            // the entries from 16.
            const std::uint32_t count = Be32At(bytes, a.at + 12);
            for (std::uint32_t i = 0; i < count; ++i) {
                // For entry 1 this is 16 + 4 + 4 - 4 = 20 bytes into an stco atom, and 16 + 8 + 8
                // - 4 = 28 into a co64 atom. The high half of a co64 entry is left alone, which
                // holds while offsets stay below 4 GiB.
                const std::size_t entry = a.at + 16 + i * width + width - 4;  // the low 32 bits
                PutBe32(bytes, entry, Be32At(bytes, entry) + by);
            }
        }
    }
}

}  // namespace

// Inserts a small atom into the movie atom, then repairs what the insertion disturbs: the movie
// atom's size and, where the media data moved, the chunk offsets.
std::string WithCameraAtom(const std::string& movie, CameraAtomAt where) {
    // The length is given because the text begins with zero bytes, at which a plain C string would
    // end. It equals the atom's own size field: 4 bytes of size, 4 of type and 4 of data make
    // 0x0C.
    const std::string atom("\0\0\0\x0C" "ICAT" "S690", 12);
    const auto top = AtomsIn(movie, 0, movie.size());
    const auto moov = std::find_if(top.begin(), top.end(), [](const Atom& a) { return a.type == "moov"; });
    const auto mdat = std::find_if(top.begin(), top.end(), [](const Atom& a) { return a.type == "mdat"; });
    EXPECT_TRUE(moov != top.end() && mdat != top.end()) << "no movie atom or no data";
    // EXPECT_TRUE does not leave the function, so this return keeps the end iterators from being
    // dereferenced.
    if (moov == top.end() || mdat == top.end()) return movie;
    const auto inside = AtomsIn(movie, moov->at + 8, moov->at + moov->size);
    // The end of the movie atom is the place unless `where` names another, and also the fallback
    // when the atom looked for is absent.
    std::size_t at = moov->at + moov->size;
    // Finds the first child of that type, so "trak" means the first track, and gives the offset
    // just past it.
    const auto after = [&](std::string_view type) {
        const auto it = std::find_if(inside.begin(), inside.end(), [&](const Atom& a) { return a.type == type; });
        EXPECT_TRUE(it != inside.end()) << "no " << type << " in the movie atom";
        return it == inside.end() ? at : it->at + it->size;
    };
    if (where == CameraAtomAt::AfterHeader) at = after("mvhd");
    if (where == CameraAtomAt::AfterFirstTrack) at = after("trak");
    // `at` lies inside the movie atom, so the movie atom's own start is the same in the new bytes
    // and moov->at still holds below.
    std::string bytes = movie.substr(0, at) + atom + movie.substr(at);
    // Only the movie atom directly holds the new one, so no other size changes; 1000 would become
    // 1012.
    PutBe32(bytes, moov->at, static_cast<std::uint32_t>(moov->size + atom.size()));
    // Chunk offsets count from the start of the file. Data after the movie atom has moved by 12
    // bytes and its offsets must follow; data before it has not moved. The range ends 12 bytes
    // later too, or a last track pushed along by the new atom would seem to overrun it and be
    // skipped.
    if (moov->at < mdat->at)
        MoveChunkOffsets(bytes, moov->at + 8, moov->at + moov->size + atom.size(), static_cast<std::uint32_t>(atom.size()));
    return bytes;
}

// Without +faststart ffmpeg writes the movie atom after the media data, so these are the cases
// where WithCameraAtom changes no chunk offset.
const std::vector<WrittenFile>& RealWriterMovies() {
    static const std::vector<WrittenFile> files = Made({
        {"ffmpeg MP4, libx264 and AAC", K::Mov,
         Ffmpeg(kPattern + " " + kTone + " -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest -f mp4 out.bin")},
        {"ffmpeg MOV, MPEG-4 and AAC", K::Mov,
         Ffmpeg(kPattern + " " + kTone + " -c:v mpeg4 -c:a aac -shortest -f mov out.bin")},
        {"ffmpeg MOV, Motion JPEG", K::Mov, Ffmpeg(kPattern + " -c:v mjpeg -f mov out.bin")},
    });
    return files;
}

// Formats whose files open with ASCII letters: RIFF for WAVE and AVI, FORM for AIFF, BM and GIF.
const std::vector<WrittenFile>& RealWriterLetterHeads() {
    static const std::vector<WrittenFile> files = Made({
        {"ffmpeg WAVE", K::Wave, Ffmpeg(kTone + " -ar 22050 -c:a pcm_s16le -f wav out.bin")},
        {"ffmpeg AVI, MPEG-4", K::Avi, Ffmpeg(kPattern + " -c:v mpeg4 -f avi out.bin")},
        {"ffmpeg AIFF", K::Iff, Ffmpeg(kTone + " -ar 22050 -f aiff out.bin")},
        {"ffmpeg BMP", K::Bmp, Ffmpeg(kPattern + " -frames:v 1 -f image2 -c:v bmp out.bin")},
        {"convert GIF", K::Gif, Plasma(25, 80, 60) + " -colors 32 gif:out.bin"},
    });
    return files;
}

// The tone and the cover are made first, in the same folder, and then joined. The attached_pic
// disposition marks the picture as a cover, and +faststart puts the movie atom before the data.
const WrittenFile& FastStartM4aWithCover() {
    static const std::vector<WrittenFile> files = Made({
        {"ffmpeg M4A, fast-start, with a cover", K::Mov,
         Ffmpeg(kTone + " -f wav tone.wav") + " && " +
             Ffmpeg(kPattern + " -frames:v 1 -f image2 -c:v mjpeg cover.jpg") + " && " +
             Ffmpeg("-i tone.wav -i cover.jpg -map 0 -map 1 -c:a aac -c:v copy -disposition:v attached_pic "
                    "-movflags +faststart -f ipod out.bin")},
    });
    // The function returns a reference, so a failed writer needs a lasting object to refer to; its
    // bytes are empty.
    static const WrittenFile none{"none", K::Mov, ""};
    return files.empty() ? none : files.front();
}

// The tagging tools edit a finished out.bin, and their overwrite options make the tagged result
// take that same name, the one Run reads. In the GStreamer recipe num-buffers=10 ends the stream,
// as the test source would otherwise run on.
const std::vector<WrittenFile>& FastStartMovies() {
    static const std::vector<WrittenFile> files = Made({
        {"ffmpeg MP4, fast-start, libx264 and AAC", K::Mov,
         Ffmpeg(kPattern + " " + kTone +
                " -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest -movflags +faststart -f mp4 out.bin")},
        {"ffmpeg MOV, fast-start, Motion JPEG", K::Mov,
         Ffmpeg(kPattern + " -c:v mjpeg -movflags +faststart -f mov out.bin")},
        {"GStreamer qtmux faststart, Motion JPEG", K::Mov,
         "gst-launch-1.0 -q videotestsrc num-buffers=10 ! video/x-raw,width=160,height=120 ! jpegenc ! "
         "qtmux faststart=true ! filesink location=out.bin"},
        {"AtomicParsley, tagged MP4", K::Mov,
         Ffmpeg(kPattern + " " + kTone + " -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest -f mp4 out.bin") +
             " && AtomicParsley out.bin --title Hello --artist Someone --overWrite > /dev/null"},
        {"exiftool, tagged MOV", K::Mov,
         Ffmpeg(kPattern + " " + kTone + " -c:v mpeg4 -c:a aac -shortest -f mov out.bin") +
             " && exiftool -q -overwrite_original -Title=Hello out.bin"},
    });
    return files;
}

const std::vector<WrittenFile>& M4asWithCoverAndChapters() {
    // A command left open at its end, so that each recipe adds its own flags and output. The
    // inputs are numbered in order: 0 the tone, 1 the cover, 2 the chapters, hence -map_chapters
    // 2. In units of 1/1000 s the chapter runs from 0 to 500, the first half of the one-second
    // tone.
    const std::string made = Plasma(31, 64, 64) + " cover.jpg && printf ';FFMETADATA1\\n[CHAPTER]\\nTIMEBASE=1/1000\\n"
                             "START=0\\nEND=500\\ntitle=One\\n' > chapters.txt && " +
                             Ffmpeg("-f lavfi -i sine=duration=1 -i cover.jpg -i chapters.txt -map 0 -map 1 "
                                    "-map_chapters 2 -c:a aac -c:v copy -disposition:v attached_pic ");
    static const std::vector<WrittenFile> files = Made({
        {"ffmpeg M4A, a cover and chapters", K::Mov, made + "-f ipod out.bin"},
        {"ffmpeg M4A, fast-start, a cover and chapters", K::Mov, made + "-movflags +faststart -f ipod out.bin"},
    });
    return files;
}

const std::vector<WrittenFile>& FragmentedMovies() {
    // With -g 5 a key frame comes at least every five frames, so ten frames hold at least two, and
    // frag_keyframe has more than one place to start a fragment.
    const std::string h264 = kPattern + " " + kTone + " -c:v libx264 -pix_fmt yuv420p -g 5 -c:a aac -shortest ";
    static const std::vector<WrittenFile> files = Made({
        {"ffmpeg MP4, fragmented, empty movie atom", K::Mov,
         Ffmpeg(h264 + "-movflags frag_keyframe+empty_moov -f mp4 out.bin")},
        {"ffmpeg MP4, fragmented, offsets from each fragment", K::Mov,
         Ffmpeg(h264 + "-movflags frag_keyframe+empty_moov+default_base_moof -f mp4 out.bin")},
        {"ffmpeg MP4, fragmented, segment index", K::Mov,
         Ffmpeg(h264 + "-movflags frag_keyframe+empty_moov+default_base_moof+global_sidx -f mp4 out.bin")},
        {"ffmpeg MP4, fragmented, first fragment in the movie atom", K::Mov,
         Ffmpeg(h264 + "-movflags frag_keyframe -f mp4 out.bin")},
    });
    return files;
}

const std::vector<WrittenFile>& RealWriterJpegs() {
    static const std::vector<WrittenFile> files = [] {
        std::vector<Recipe> recipes;
        // With -optimize the Huffman tables are computed from the picture, so different seeds can
        // give different tables as well as different data.
        for (int seed = 1; seed <= 7; ++seed)
            recipes.push_back({"cjpeg -optimize -quality 40, seed " + std::to_string(seed), K::Jpeg,
                               Plasma(seed, 400, 300) + " ppm:- | cjpeg -optimize -quality 40 > out.bin"});
        recipes.push_back({"cjpeg -optimize -grayscale", K::Jpeg,
                           Plasma(8, 200, 150) + " ppm:- | cjpeg -optimize -grayscale -quality 60 > out.bin"});
        recipes.push_back({"cjpeg -optimize -progressive", K::Jpeg,
                           Plasma(9, 240, 160) + " ppm:- | cjpeg -optimize -progressive -quality 50 > out.bin"});
        // The number counts rows of blocks. With cjpeg's usual 16x16 units, 120 lines make 8 rows,
        // so restart markers fall after rows 2, 4 and 6.
        recipes.push_back({"cjpeg -optimize -restart 2", K::Jpeg,
                           Plasma(10, 160, 120) + " ppm:- | cjpeg -optimize -restart 2 -quality 70 > out.bin"});
        for (int seed = 11; seed <= 14; ++seed)
            recipes.push_back({"convert -quality 45, seed " + std::to_string(seed), K::Jpeg,
                               Plasma(seed, 300, 200) + " -strip -quality 45 jpeg:out.bin"});
        recipes.push_back({"convert -sampling-factor 1x1 -quality 85", K::Jpeg,
                           Plasma(15, 120, 90) + " -strip -sampling-factor 1x1 -quality 85 jpeg:out.bin"});
        recipes.push_back({"convert -interlace JPEG", K::Jpeg,
                           Plasma(16, 200, 120) + " -strip -interlace JPEG -quality 60 jpeg:out.bin"});
        return Made(recipes);
    }();
    return files;
}

// convert writes a JFIF segment, so exiftool takes it out again, by -JFIF:all= or -all=. The
// profile's size byte \204 is octal for 132: the 128-byte header and a 4-byte tag count of zero.
const std::vector<WrittenFile>& RealWriterJpegsWithoutJfif() {
    // The smallest ICC profile exiftool takes: a header of 128 bytes and no tags.
    const std::string profile = "{ printf '\\0\\0\\0\\204none\\2\\20\\0\\0mntrRGB XYZ '; head -c 12 /dev/zero; printf acsp; "
                                "head -c 92 /dev/zero; } > min.icc && ";
    // Starts with && because it follows a command that has written out.bin, whereas `profile` and
    // `thumbnail` end with && because they must run before one.
    const std::string exiftool = " && exiftool -q -overwrite_original ";
    // Tags are set in the same exiftool call that drops JFIF. A tag read from a file needs single
    // quotes, or the shell would take the < in it for a redirection.
    const auto camera = [&](int seed, const std::string& options, const std::string& tags) {
        return Plasma(seed, 640, 480) + " " + options + " jpeg:out.bin" + exiftool + "-Make=Nikon -Model=D90 " + tags +
               " -JFIF:all= out.bin";
    };
    const std::string thumbnail = Plasma(41, 160, 120) + " -quality 75 thumb.jpg && ";
    const std::string stripped = Plasma(45, 320, 240) + " -quality 80 jpeg:out.bin" + exiftool + "-all= out.bin";
    static const std::vector<WrittenFile> files = Made({
        {"camera photo: Exif alone", K::Jpeg, camera(31, "-quality 88", "")},
        {"camera photo: Exif with a thumbnail, XMP, ICC profile", K::Jpeg,
         thumbnail + profile + camera(32, "-quality 88", "'-ThumbnailImage<=thumb.jpg' -XMP:Creator=dev '-ICC_Profile<=min.icc'")},
        {"camera photo: Exif with a large thumbnail", K::Jpeg,
         Plasma(42, 400, 300) + " -quality 90 thumb.jpg && " + camera(33, "-quality 92", "'-ThumbnailImage<=thumb.jpg'")},
        {"camera photo: progressive, with a thumbnail", K::Jpeg,
         thumbnail + camera(34, "-interlace JPEG -quality 80", "'-ThumbnailImage<=thumb.jpg'")},
        {"convert -colorspace CMYK", K::Jpeg, Plasma(35, 300, 200) + " -colorspace CMYK -quality 80 jpeg:out.bin"},
        {"exiftool -all=", K::Jpeg, stripped},
        {"exiftool -all=, then a comment", K::Jpeg, stripped + exiftool + "-Comment='a comment' out.bin"},
        {"exiftool -all=, then an ICC profile", K::Jpeg, profile + stripped + exiftool + "'-ICC_Profile<=min.icc' out.bin"},
    });
    return files;
}

// The prefix chooses the variant: png8 forces a palette and bmp3 the 40-byte information header.
// The built-in netscape: picture has 216 colours, which fit the 256 a GIF palette can hold.
const std::vector<WrittenFile>& RealWriterPictures() {
    static const std::vector<WrittenFile> files = Made({
        {"convert PNG", K::Png, Plasma(21, 64, 48) + " -strip png:out.bin"},
        {"convert PNG, palette", K::Png, Plasma(22, 64, 48) + " -strip -colors 16 png8:out.bin"},
        {"convert GIF", K::Gif, Plasma(23, 64, 48) + " -colors 64 gif:out.bin"},
        {"convert BMP", K::Bmp, Plasma(24, 30, 20) + " bmp3:out.bin"},
        {"pamtogif", K::Gif, "convert netscape: ppm:- | pamtogif 2>/dev/null > out.bin"},
    });
    return files;
}

// sox chooses the format by the file's extension, so it writes out.voc, which is then renamed to
// the out.bin that Run reads.
const std::vector<WrittenFile>& RealWriterVoiceFiles() {
    static const std::vector<WrittenFile> files = [] {
        std::vector<Recipe> recipes;
        for (const int bits : {8, 16})
            for (const int channels : {1, 2})
                recipes.push_back({"sox, " + std::to_string(bits) + "-bit, " + std::to_string(channels) + " channels", K::Voc,
                                   "sox -n -r 11025 -c " + std::to_string(channels) + " -b " + std::to_string(bits) +
                                       " out.voc synth 0.1 sine 300 && mv out.voc out.bin"});
        return Made(recipes);
    }();
    return files;
}

namespace {

// Bitmap fields are stored lowest byte first, unlike the atoms above. The caller makes sure four
// bytes are there.
std::uint32_t Le32At(const std::string& bytes, std::size_t at) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}

void PutLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// A bitmap of `bmp`'s pixels whose information header is `size` bytes: cut
// short from the end, or grown by zeros; the file size and the pixels'
// offset move with it.
std::string WithInfoHeaderOf(const std::string& bmp, std::uint32_t size) {
    // The file header takes 14 bytes, and the information header after it begins with its own
    // size.
    const std::uint32_t old = Le32At(bmp, 14);
    // Whatever follows the old header, palette or pixels, is copied unchanged. Going from 124 to
    // 108 drops the header's last 16 bytes; going from 40 to 64 puts 24 zeros after it.
    std::string out = size < old ? bmp.substr(0, 14 + size) + bmp.substr(14 + old)
                                 : bmp.substr(0, 14 + old) + std::string(size - old, '\0') + bmp.substr(14 + old);
    // When the header shrinks, the unsigned sum still comes out right modulo 2^32: a pixel offset
    // of 138 becomes 138 + 108 - 124 = 122.
    PutLe32(out, 2, Le32At(bmp, 2) + size - old);
    PutLe32(out, 10, Le32At(bmp, 10) + size - old);
    PutLe32(out, 14, size);
    return out;
}

// `bmp`, uncoded, with its rows stored top-down: a negative height.
std::string TopDown(const std::string& bmp) {
    const std::uint32_t pixels = Le32At(bmp, 10);
    const auto width = static_cast<std::int32_t>(Le32At(bmp, 18));
    // Expects a positive height, meaning rows stored bottom-up; with a negative one the loop below
    // would move nothing.
    const auto height = static_cast<std::int32_t>(Le32At(bmp, 22));
    const std::size_t bits = static_cast<unsigned char>(bmp[28]) | static_cast<unsigned char>(bmp[29]) << 8;
    // Rows are padded to whole 4-byte units, so the division must round before the multiplication.
    // At 30 pixels of 24 bits, (720 + 31) / 32 * 4 = 92 bytes: 90 of pixels and 2 of padding.
    const std::size_t row = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    std::string out = bmp;
    // Rows are read from `bmp`, not `out`, because the first half of `out` is already overwritten
    // when the second half needs it. With 20 rows, row 0 takes row 19.
    for (std::int32_t y = 0; y < height; ++y)
        out.replace(pixels + static_cast<std::size_t>(y) * row, row,
                    bmp.substr(pixels + static_cast<std::size_t>(height - 1 - y) * row, row));
    PutLe32(out, 22, static_cast<std::uint32_t>(-height));
    return out;
}

// A colour profile of no tags, as small as a profile is: its size, its
// device class and colour spaces, "acsp", the illuminant D50.
const std::string kProfile = "{ printf '\\0\\0\\0\\204none\\2\\20\\0\\0mntrRGB XYZ '; head -c 12 /dev/zero; printf acsp; "
                             "head -c 28 /dev/zero; printf '\\0\\0\\366\\326\\0\\1\\0\\0\\0\\0\\323\\55'; "
                             "head -c 52 /dev/zero; } > p.icc";

const std::string kLame = "sox -n -r 44100 -c 1 s.wav synth 0.2 sine 440 && lame --quiet";

}  // namespace

// Runs the recipes first, then appends variants made by editing some of the results. In the
// profile file the pieces add up to the 132 bytes it declares: 24 + 12 + 4 + 28 + 12 + 52.
const std::vector<WrittenFile>& TodaysWriterFiles() {
    static const std::vector<WrittenFile> files = [] {
        std::vector<WrittenFile> made = Made({
            {"convert BMP", K::Bmp, Plasma(31, 30, 20) + " bmp:out.bin"},
            {"convert BMP, alpha", K::Bmp, Plasma(32, 30, 20) + " -alpha set -channel A -evaluate set 50% bmp:out.bin"},
            {"convert BMP, 16 colours", K::Bmp, Plasma(33, 30, 20) + " -colors 16 bmp:out.bin"},
            {"convert BMP, a colour profile", K::Bmp, kProfile + " && " + Plasma(34, 30, 20) + " -profile p.icc bmp:out.bin"},
            {"convert BMP3, a colour profile", K::Bmp, kProfile + " && " + Plasma(35, 30, 20) + " -profile p.icc bmp3:out.bin"},
            {"convert BMP2", K::Bmp, Plasma(36, 30, 20) + " BMP2:out.bin"},
            {"convert BMP2, 16 colours", K::Bmp, Plasma(37, 30, 20) + " -colors 16 BMP2:out.bin"},
            {"ffmpeg GIF", K::Gif, Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=5:duration=0.6 -f gif out.bin")},
            {"lame, 0.2 s", K::Mpeg, kLame + " s.wav out.bin"},
            {"lame, 0.1 s, 48 kbit/s", K::Mpeg,
             "sox -n -r 44100 -c 1 s.wav synth 0.1 sine 440 && lame --quiet -b 48 s.wav out.bin"},
            {"ffmpeg MP3, 0.2 s", K::Mpeg, Ffmpeg("-f lavfi -i sine=d=0.2 -c:a libmp3lame -id3v2_version 0 -f mp3 out.bin")},
            {"ffmpeg VOC, six channels", K::Voc, Ffmpeg("-f lavfi -i sine=d=0.5 -ac 6 -f voc out.bin")},
            {"sox VOC, 16-bit, three channels", K::Voc, "sox -n -r 11025 -c 3 -b 16 out.voc synth 0.1 sine 300 && mv out.voc out.bin"},
        });
        // Looks a file up by its exact name, so renaming a recipe above means changing the calls
        // below. The reference points into `made`, whose elements may move on push_back; that is
        // why `v5` is a copy, and why TopDown builds its new string before the push.
        const auto of = [&](std::string_view name) -> const std::string& {
            static const std::string none;
            for (const WrittenFile& f : made)
                if (f.name == name) return f.bytes;
            ADD_FAILURE() << "no " << name;
            return none;
        };
        const std::string v5 = of("convert BMP");
        // This and the next two are only raw material: their edited forms join the list, they
        // themselves do not.
        const std::string bmp3 = WrittenBy(Plasma(38, 30, 20) + " bmp3:out.bin");
        const std::string bmp3Colours = WrittenBy(Plasma(39, 30, 20) + " -colors 16 bmp3:out.bin");
        std::string sorted = WrittenBy(Plasma(40, 40, 30) + " -colors 16 gif:out.bin");
        // The least sizes the edits rely on: 14 + 124 for the newer bitmap header, 14 + 40 for the
        // older, and 13 for a GIF's signature and screen descriptor. If one of these writers
        // failed, the plain files are still returned.
        if (v5.size() < 138 || bmp3.size() < 54 || bmp3Colours.size() < 54 || sorted.size() < 13) return made;
        // Byte 10 holds the GIF's packed screen flags, and 0x08 says the global palette is sorted;
        // 0xF3 would become 0xFB.
        sorted[10] = static_cast<char>(sorted[10] | 0x08);
        made.push_back({"convert BMP, its header cut to 108 bytes", K::Bmp, WithInfoHeaderOf(v5, 108)});
        made.push_back({"convert BMP, top-down", K::Bmp, TopDown(v5)});
        made.push_back({"convert BMP3, top-down", K::Bmp, TopDown(bmp3)});
        made.push_back({"convert BMP, alpha, top-down", K::Bmp, TopDown(of("convert BMP, alpha"))});
        // The 40-byte header grows to the 64 bytes of OS/2 2.x, and the palette and pixels move
        // along by 24.
        made.push_back({"convert BMP3, 16 colours, as OS/2 2.x", K::Bmp, WithInfoHeaderOf(bmp3Colours, 64)});
        made.push_back({"convert GIF, colours sorted", K::Gif, sorted});
        return made;
    }();
    return files;
}

// Runs in a folder of its own and keeps nothing, so each call runs the command again. A failure
// gives an empty string, which the caller must check before reading at fixed offsets.
std::string WrittenBy(const std::string& command) {
    testkit::TempFolder folder;
    return Run(folder, command);
}

}  // namespace cvc::scantest

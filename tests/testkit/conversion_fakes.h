/*
 * Lets the conversion dispatcher be tested with real file reads but no picture decoding.
 * ArchiveOfEntries lays the entries out in a file and returns an archive opened on it, with the
 * offsets to read them by. RecordingConverters takes the place of the real converters: its
 * overrides turn their arguments into one line of text and pass it to Record, which stores it with
 * the data received and picks the answer. A test then compares the stored calls and bytes with
 * what it expects.
 */
#pragma once
// An archive of a few entries on disk and converters that only record what
// the conversion dispatcher hands them.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "drivers/archive.h"
#include "testkit/byte_writer.h"

namespace cvc::testkit {

// dataX and dataY are passed on to the archive entry as they are and have no effect on the file's
// layout.
struct FixtureEntry {
    std::string name;
    std::string bytes;
    std::int32_t dataX = 0;
    std::int32_t dataY = 0;
};

// Each entry's bytes sit between filler bytes, so that a read outside the
// entry would show.
inline drivers::OpenArchive ArchiveOfEntries(const std::filesystem::path& path, const std::string& kind,
                                             const std::vector<FixtureEntry>& entries) {
    ByteWriter w;
    drivers::OpenArchive archive;
    for (const FixtureEntry& e : entries) {
        w.Fill(3, 0xEE);
        // Size() is the entry's offset only between the filler and the entry's own bytes, so this
        // order must stay. Entries of 5 and 2 bytes get offsets 3 and 11, and the file ends at 16.
        archive.entries.push_back({e.name, static_cast<std::int64_t>(e.bytes.size()), static_cast<std::int64_t>(w.Size()),
                                   e.dataX, e.dataY});
        w.Text(e.bytes);
    }
    // Closes the last entry too, so that reading past it yields filler instead of the end of the
    // file.
    w.Fill(3, 0xEE);
    // The file must be complete on disk before it is opened for reading below; Save closes its
    // stream on return.
    w.Save(path);
    archive.ArchivePath = path.string();
    archive.ArchiveFile = std::make_shared<foundation::BinaryFile>(
        std::move(foundation::BinaryFile::Open(path, foundation::BinaryFile::Mode::Read).value()));
    archive.ArchiveLength = static_cast<std::int64_t>(w.Size());
    archive.FormatTag = kind;
    return archive;
}

// Records every call as "target converter arguments" and answers "picture
// n", nothing (`offer` false) or the `refuse` error. Each call moves the
// test clock on by `secondsPerCall`.
class RecordingConverters : public conversion::PictureConverters {
public:
    std::vector<std::string> calls;
    // The data each call received, at the same index as its line in `calls`.
    std::vector<std::string> bytes;
    // Takes precedence over `offer`: when set, each call answers with this error.
    std::optional<foundation::Error> refuse;
    bool offer = true;
    // Not owned, and must outlive the calls; null leaves time alone. With secondsPerCall 0.5,
    // three calls move it on by 1.5.
    double* clock = nullptr;
    double secondsPerCall = 0;

    // Size 64x32 for target "out", with palette source "x", number 2 and brightness 5, is stored
    // as "out ArtTile 64x32 pal x/2 lum 5".
    foundation::Result<pictures::PictureBytes> ArtTile(std::string_view target, std::string_view tile,
                                                       std::int32_t width, std::int32_t height,
                                                       const pictures::PaletteChoice& palette, int brightness) override {
        return Record(target, tile,
                      "ArtTile " + std::to_string(width) + "x" + std::to_string(height) + Lum(palette, brightness));
    }
    foundation::Result<pictures::PictureBytes> WadPicture(std::string_view target, std::string_view lump,
                                                          std::string_view kind, const pictures::PaletteChoice& palette,
                                                          int brightness) override {
        return Record(target, lump, "WadPicture " + std::string(kind) + Lum(palette, brightness));
    }
    foundation::Result<pictures::PictureBytes> Wad3MipTex(std::string_view target, std::string_view lump,
                                                          const std::string& textureName) override {
        // This kind is handed no palette or brightness, so its line ends with the name. A NUL kept
        // inside the string would make it differ from a plain expected text.
        return Record(target, lump, "Wad3MipTex name " + foundation::CutAtNul(textureName));
    }
    foundation::Result<pictures::PictureBytes> Wad2MipTex(std::string_view target, std::string_view lump,
                                                          const std::string& textureName,
                                                          const pictures::PaletteChoice& palette,
                                                          int brightness) override {
        return Record(target, lump, "Wad2MipTex name " + foundation::CutAtNul(textureName) + Lum(palette, brightness));
    }
    foundation::Result<pictures::PictureBytes> WadRawPicture(std::string_view target, std::string_view lump,
                                                             const pictures::PaletteChoice& palette,
                                                             int brightness) override {
        return Record(target, lump, "WadRawPicture" + Lum(palette, brightness));
    }

private:
    // Starts with a blank so that callers can append it directly to their own part.
    static std::string Lum(const pictures::PaletteChoice& palette, int brightness) {
        return " pal " + palette.source + "/" + std::to_string(palette.number) + " lum " + std::to_string(brightness);
    }
    foundation::Result<pictures::PictureBytes> Record(std::string_view target, std::string_view data,
                                                      const std::string& call) {
        // Stored before an answer is chosen, so refused and unoffered calls are listed and take up
        // clock time as well.
        calls.push_back(std::string(target) + " " + call);
        // Makes a copy, because the view may not outlast the call.
        bytes.emplace_back(data);
        if (clock) *clock += secondsPerCall;
        if (refuse) return *refuse;
        // An empty picture is a successful result, distinct from the error above.
        if (!offer) return pictures::PictureBytes();
        // The count includes this call and earlier ones without a picture: the first answers
        // "picture 1", and a third after two refusals "picture 3".
        return pictures::PictureBytes("picture " + std::to_string(calls.size()));
    }
};

}  // namespace cvc::testkit

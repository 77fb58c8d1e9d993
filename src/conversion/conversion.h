#pragma once
// The one door through which an entry of the open archive becomes a picture
// file: ART tiles and the picture lumps of WAD2 and WAD3 archives go to their
// format's converter with the target, the chosen palette and the brightness.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "drivers/archive.h"
#include "foundation/prompter.h"
#include "foundation/result.h"
#include "pictures/palette_list.h"
#include "pictures/picture_output.h"

namespace cvc::conversion {

// WAD lump types (an entry's DataX in a WAD2 or WAD3 archive).
inline constexpr std::int32_t kLumpStatusBar = 0x42;  // width, height, pixels
inline constexpr std::int32_t kLumpHalfLifeMip = 0x43;  // mip texture with its own palette
inline constexpr std::int32_t kLumpQuakeMip = 0x44;  // mip texture without a palette
inline constexpr std::int32_t kLumpConsoleFlat = 0x45;  // bare 128 x 128 or 320 x 200 pixels

// An entry is read whole into memory for its conversion; a larger one is
// refused.
inline constexpr std::int64_t kMaxConvertBytes = 1LL << 30;

// The converters the dispatcher hands entries to, one per kind of picture.
// Each takes the entry's bytes as the archive's entry source gives them and
// returns the output file's bytes, or nothing for a target it does not write.
// Tests put a recorder in their place.
class PictureConverters {
public:
    virtual ~PictureConverters() = default;
    // Width x height bytes, stored column by column.
    virtual foundation::Result<pictures::PictureBytes> ArtTile(std::string_view target, std::string_view tile,
                                                               std::int32_t width, std::int32_t height,
                                                               const pictures::PaletteChoice& palette,
                                                               int brightness) = 0;
    virtual foundation::Result<pictures::PictureBytes> WadPicture(std::string_view target, std::string_view lump,
                                                                  std::string_view kind,
                                                                  const pictures::PaletteChoice& palette,
                                                                  int brightness) = 0;
    virtual foundation::Result<pictures::PictureBytes> Wad3MipTex(std::string_view target, std::string_view lump,
                                                                  const std::string& textureName) = 0;
    virtual foundation::Result<pictures::PictureBytes> Wad2MipTex(std::string_view target, std::string_view lump,
                                                                  const std::string& textureName,
                                                                  const pictures::PaletteChoice& palette,
                                                                  int brightness) = 0;
    virtual foundation::Result<pictures::PictureBytes> WadRawPicture(std::string_view target, std::string_view lump,
                                                                     const pictures::PaletteChoice& palette,
                                                                     int brightness) = 0;
};

// The format drivers' converters; palettes are read from their source here.
PictureConverters& DriverConverters();

// One conversion as the callers ask for it.
struct ConvertRequest {
    std::string kind;  // the archive's format tag as the caller read it: "ART", "WAD2", "WAD3"
    std::size_t entry = 0;  // index into the archive's entries
    std::string target;  // kTargetBMP ... kTargetM8
    pictures::PaletteChoice palette;
    int brightness = 0;  // -255..255
};

// What became of an entry when nothing failed.
enum class ConvertStatus {
    Converted,    // the picture is made
    NotAPicture,  // the kind, or the lump type, has no converter; nothing was read
    NotOffered,   // the converter does not write this target
};

struct ConvertedPicture {
    ConvertStatus status = ConvertStatus::NotAPicture;
    std::string bytes;  // the output file, when converted
};

// The picture in memory. `outputName` gives the texture name that the WAL
// and M8 forms carry. The kind is compared exactly ("art" converts nothing);
// an index outside the archive's entries, an unreadable entry or a refusal
// of the converter is an error.
foundation::Result<ConvertedPicture> ConvertEntryToMemory(const drivers::OpenArchive& archive,
                                                          const ConvertRequest& request,
                                                          const std::filesystem::path& outputName = {},
                                                          foundation::Prompter* prompter = nullptr,
                                                          PictureConverters* converters = nullptr);

// The picture written to `output`. A file already there is replaced only by
// a complete picture: a refused entry, a target not offered and a failed
// write leave it as it was; a file the open archive reads is never replaced.
foundation::Result<ConvertStatus> ConvertEntry(const drivers::OpenArchive& archive, const ConvertRequest& request,
                                               const std::filesystem::path& output,
                                               foundation::Prompter* prompter = nullptr,
                                               PictureConverters* converters = nullptr);

// The box of a conversion that failed. A refusal that has a text of its own
// (the converter's, the palette's) is shown with that text. Anything else,
// such as a file that cannot be written or an entry that cannot be read, is
// a picture that could not be converted: the box names the picture (UTF-8)
// and the file, with the system's reason on a line of its own.
foundation::Message ConversionFailure(const foundation::Error& error, const std::string& picture,
                                      const std::filesystem::path& target);

}  // namespace cvc::conversion

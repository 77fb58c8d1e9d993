/*
 * Fetches one 768-byte palette from the collection or from a KPAL file, and builds the bytes of a
 * new KPAL file. PaletteFromSource chooses between the two readers; both create the user data
 * folder first, locate the file with FindDataFile and load only the byte range of the colours. The
 * header parsers merely cut out fields, so judging magic, version and count is left to their
 * callers.
 */
#include "pictures/palette_files.h"

#include <algorithm>
#include <filesystem>

#include "foundation/binary_file.h"
#include "foundation/data_dirs.h"

namespace cvc::pictures {

using foundation::BinaryFile;
using foundation::Error;
using foundation::Result;
using foundation::SpanReader;

namespace {

// A failure stays in `ec` and is ignored: the file lookup that follows decides what the caller
// gets.
void EnsureUserDataDir() {
    std::error_code ec;
    std::filesystem::create_directories(foundation::UserDataDir(), ec);
}

// A palette name is a file name in the data folder, never a path.
bool IsPlainFileName(const std::string& name) {
    // Both kinds of separator are refused, and a null byte too, since it would end the name early
    // once passed on as a C string.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Needs at least kPaletteBytes bytes, as copy_n checks no length; both callers ask ReadRange for
// exactly that many.
Palette ToPalette(std::string_view bytes) {
    Palette p{};
    std::copy_n(bytes.begin(), kPaletteBytes, p.begin());
    return p;
}

void AppendField(std::string& out, std::string_view text, std::size_t width) {
    std::string field(text.substr(0, width));
    field.resize(width, ' ');
    out += field;
}

}  // namespace

KPALHeader ParseKPALHeader(std::string_view bytes) {
    SpanReader r(bytes);
    KPALHeader h;
    h.Magic = r.Bytes(5);
    h.Version = r.U8();
    h.Name = r.Bytes(kKPALTextBytes);
    h.Author = r.Bytes(kKPALTextBytes);
    return h;
}

GKPFHeader ParseGKPFHeader(std::string_view bytes) {
    SpanReader r(bytes);
    GKPFHeader h;
    h.Magic = r.Bytes(5);
    h.Version = r.U8();
    // Signed, so a damaged file can give a count of zero or less, which GetCommonPalette refuses.
    h.Count = r.I32();
    return h;
}

std::string KPALBytes(std::string_view name, std::string_view author, const Palette& palette) {
    std::string out(kKPALMagic);
    out += static_cast<char>(kKPALVersion);
    AppendField(out, name, kKPALTextBytes);
    AppendField(out, author, kKPALTextBytes);
    // 5 + 1 + 100 + 100 = 206 bytes are written so far, so 50 zeros follow and the colours start
    // at 256.
    out.append(kKPALHeaderBytes - out.size(), '\0');
    out.append(reinterpret_cast<const char*>(palette.data()), palette.size());
    return out;
}

Result<Palette> GetCommonPalette(int number) {
    EnsureUserDataDir();
    auto path = foundation::FindDataFile(kCommonPaletteFile);
    if (!path) return Error{"ERR101", ""};
    auto opened = BinaryFile::Open(*path, BinaryFile::Mode::Read);
    if (!opened) return Error{"ERR101", ""};
    BinaryFile& file = opened.value();
    auto head = file.ReadRange(0, kGKPFHeaderBytes);
    if (!head) return Error{"ERR203", ""};
    GKPFHeader h = ParseGKPFHeader(*head);
    if (h.Magic != kGKPFMagic || h.Version != kGKPFVersion || h.Count < 1) return Error{"ERR203", ""};
    if (number < 1 || number > h.Count) return Error{"ERR203", ""};
    const std::int64_t count = h.Count;
    // With a count of 10, palette 4 starts at 16 + 200 * 10 + 768 * 3 = 4320. The sum is done in
    // 64 bits because a large count times 200 overflows 32.
    const std::int64_t at = static_cast<std::int64_t>(kGKPFHeaderBytes) + static_cast<std::int64_t>(kGKPFNameBytes) * count +
                            static_cast<std::int64_t>(kPaletteBytes) * (number - 1);
    auto bytes = file.ReadRange(at, kPaletteBytes);
    if (!bytes) return Error{"ERR203", ""};
    return ToPalette(*bytes);
}

Result<Palette> GetUserPalette(const std::string& name) {
    EnsureUserDataDir();
    std::optional<std::filesystem::path> path;
    // A refused name leaves `path` empty and so ends in the same CNV008 as a file that is not
    // there.
    if (IsPlainFileName(name)) path = foundation::FindDataFile(name);
    if (!path) return Error{"CNV008", name};
    auto opened = BinaryFile::Open(*path, BinaryFile::Mode::Read);
    if (!opened) return Error{"ERR203", ""};
    auto bytes = opened.value().ReadRange(kKPALHeaderBytes, kPaletteBytes);
    if (!bytes) return Error{"ERR203", ""};
    return ToPalette(*bytes);
}

Result<Palette> PaletteFromSource(const std::string& source, int number) {
    if (source.empty()) return Error{"CNV007", ""};
    if (source == kCommonPaletteFile) return GetCommonPalette(number);
    return GetUserPalette(source);
}

}  // namespace cvc::pictures

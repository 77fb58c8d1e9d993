// HAL archives: a 32-byte header ("APUK", entry count, 24 reserved bytes),
// then 32-byte records (size, offset, 8 unused bytes, a 16-byte name), then
// the data. The reader fills the entry list itself, one row per record.
#include "drivers/mortyr_hal.h"

#include <algorithm>
#include <climits>
#include <set>
#include <string_view>
#include <vector>

#include "drivers/driver.h"
#include "foundation/block_copy.h"
#include "foundation/code_page.h"
#include "foundation/common.h"
#include "foundation/replacing_file.h"
#include "foundation/rounding.h"

namespace cvc::drivers {

using foundation::BinaryFile;
using foundation::Error;
using foundation::Status;

namespace {

constexpr std::string_view kMagic = "APUK";
constexpr std::int64_t kHeaderBytes = 32;
constexpr std::int64_t kRecordBytes = 32;
constexpr std::size_t kNameField = 16;

// Both views point at string literals chosen in TypeOf, so they stay valid without an owner.
struct HalType {
    std::string_view iconKey;
    std::string_view descriptionKey;
};

// Looks only at what follows the last dot, in upper case: "a.b.wav" is judged by "WAV". A name
// without a dot, or with an extension not listed here, gets the "none" icon and an empty
// description key.
HalType TypeOf(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return {"none", ""};
    const std::string ext = foundation::UpperBytes(name.substr(dot + 1));
    if (ext == "BMP") return {"bmp", "FILBMP"};
    if (ext == "PAL") return {"bin", "FILPAL"};
    if (ext == "WAV") return {"wave", "FILWAV"};
    static const std::set<std::string, std::less<>> data = {"OBB", "SET", "WAY", "PAP", "ANT", "STD",
                                                            "DAT", "TAB", "LAM", "LEM", "RAW"};
    if (data.count(ext)) return {"bin", "FILDAT"};
    return {"none", ""};
}

DriverInfo InfoAPUK() {
    return DriverInfo{"ZCR_Mortyr", "OpenAPUK", "2.1 Final", std::string(kAuthor), "Mortyr", "HAL",
                      std::string(kEnginePlus)};
}

// Appends the low 32 bits, lowest byte first: 300 (0x12C) becomes 2C 01 00 00. Higher bits are
// dropped silently, so callers must check the range first, as WriteHal does.
void PutI32(std::string& out, std::int64_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

// The stored form of a host file name: Windows-1252 bytes, at most 16.
std::string StoredName(const std::string& utf8) {
    std::string name = foundation::Utf8ToCp1252(utf8);
    // The cut comes after the conversion, when each character is one byte, so it cannot split a
    // character. Two long names may become equal here, which CreateAPUKFromDir checks for.
    if (name.size() > kNameField) name.resize(kNameField);
    return name;
}

// reserved must be exactly 24 bytes: with the magic and the count it fills the 32-byte header, and
// the directory offsets count on that length.
std::string Header(std::int64_t count, std::string_view reserved) {
    std::string h(kMagic);
    PutI32(h, count);
    h += reserved;
    return h;
}

std::string Record(std::int64_t size, std::int64_t offset, const std::string& storedName) {
    std::string r;
    PutI32(r, size);
    PutI32(r, offset);
    PutI32(r, 0);
    PutI32(r, 0);
    std::string field = storedName;
    // Pads a short name with NULs to the fixed field; a name of 16 bytes fills it and has no
    // closing NUL.
    field.resize(kNameField, '\0');
    return r + field;
}

// Keeps the detail of the error but reports it under the code for failed writes.
Status WriteFailure(const Error& e) { return Error{"ERR001", e.detail}; }

Status TooLarge(const std::filesystem::path& archive) {
    return Error{"ERR001", archive.string() + " would pass 2 GiB"};
}

// A file to pack. The size is the one measured when the file was chosen; WriteHal lays out the
// directory by it and compares it again when it opens the file.
struct Source {
    std::filesystem::path path;
    std::string storedName;
    std::int64_t size = 0;
};

// Writes header, directory and the sources' data back to back.
Status WriteHal(const std::filesystem::path& archive, const std::vector<Source>& sources,
                std::string_view reserved) {
    const auto count = static_cast<std::int64_t>(sources.size());
    // Data starts right behind the directory. With two sources that is 32 + 64 = 96, so a first
    // file of 100 bytes lies at 96 and the second at 196.
    std::int64_t position = kHeaderBytes + kRecordBytes * count;
    std::string directory = Header(count, reserved);
    for (const auto& s : sources) {
        // Bounds the size and the offset together before Record narrows them to 32 bits. The whole
        // layout is checked before the output is set up.
        if (position + s.size > INT32_MAX) return TooLarge(archive);
        directory += Record(s.size, position, s.storedName);
        position += s.size;
    }
    // Commit is reached only when every source has been copied in full; each failure below returns
    // without it.
    foundation::ReplacingFile out(archive);
    if (!out.Write(directory)) return WriteFailure(out.error());
    std::string piece(foundation::BufferLen(), '\0');
    for (const auto& s : sources) {
        auto opened = BinaryFile::Open(s.path, BinaryFile::Mode::Read);
        if (!opened) return Error{"ERR201", s.path.string()};
        // A file that changed since it was measured would no longer match
        // its record.
        if (opened->Size() != s.size) return Error{"ERR001", s.path.string() + " changed while it was packed"};
        // Copies in pieces of at most the buffer's length, the last one shorter. An empty source
        // skips the loop and has a record but no data.
        for (std::int64_t at = 0; at < s.size;) {
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(s.size - at, static_cast<std::int64_t>(piece.size())));
            if (!opened->ReadExactAt(at, piece.data(), n)) return Error{"ERR001", "cannot read " + s.path.string()};
            if (!out.Write(std::string_view(piece.data(), n))) return WriteFailure(out.error());
            at += static_cast<std::int64_t>(n);
        }
    }
    if (Status committed = out.Commit(); !committed) return WriteFailure(committed.error());
    return Status::Ok();
}

// Compares resolved paths, so different spellings of one file match, and weakly_canonical also
// accepts an archive that does not exist yet. If either path cannot be resolved, they count as
// different.
bool SamePlace(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec1, ec2;
    const auto ca = std::filesystem::weakly_canonical(a, ec1);
    const auto cb = std::filesystem::weakly_canonical(b, ec2);
    return !ec1 && !ec2 && ca == cb;
}

}  // namespace

OpenOutcome OpenAPUK(const OpenRequest& request) {
    const FormatRow& format = FormatOf("APUK");
    auto [refusal, file, length, head] = OpenHead(request, format, kHeaderBytes);
    if (refusal) return *refusal;
    foundation::SpanReader h(head);
    if (h.Bytes(4) != kMagic) return format.NotThisFormat(request.path);
    const std::int32_t count = h.I32();
    auto table = ReadTable(*file, kHeaderBytes, count, kRecordBytes);
    if (!table) return format.Damaged(request.path);

    OpenArchive archive = BeginArchive(request.path, file, format);
    auto& rows = archive.driverRows.emplace();
    // Called once for each record. The row is added only after the entry has passed its checks,
    // and it is numbered by the rows already there, so numbering starts at 0 and follows the
    // records.
    auto record = [&, &file = file](foundation::SpanReader& r, ArchiveEntry& e) {
        e.Size = r.I32();
        e.Offset = r.I32();
        r.Skip(8);
        e.Name = foundation::StoredEntryName(r.Bytes(kNameField));
        if (!r.ok() || !InsideFile(e, file->Size())) return false;
        const HalType type = TypeOf(e.Name);
        AddRow(rows, DriverRow{rows.size(), std::string(type.iconKey), std::string(type.descriptionKey), ""});
        return true;
    };
    // Drawn every 2 % of the records, counted in records.
    auto steps = ProgressSteps::EveryItems(request.progress, count, foundation::RoundHalfEven(count, 50));
    if (!ReadRecords(archive, *table, count, steps, record)) return format.Damaged(request.path);
    FinishArchive(archive, request, InfoAPUK());
    return archive;
}

CVC_REGISTER_DRIVER(OpenAPUK, OpenAPUK);

Status CreateAPUKFromFile(const std::filesystem::path& archive, const std::filesystem::path& source,
                          const std::string& entryName) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(source, ec)) return Error{"ERR201", source.string()};
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(source, ec));
    // On failure file_size returns its largest value, which the cast turns into -1, so the error
    // must be tested before the size is used.
    if (ec) return Error{"ERR201", source.string()};
    // The single-file form fills the reserved field with "0" and 23 blanks.
    const std::string reserved = "0" + std::string(23, ' ');
    return WriteHal(archive, {Source{source, StoredName(entryName), size}}, reserved);
}

Status CreateAPUKFromDir(const std::filesystem::path& archive, const std::filesystem::path& folder) {
    // The folder is listed before the new file exists, and the archive is left
    // out by name, so that packing into the source folder never packs itself.
    std::vector<Source> sources;
    // Serves only to sort the sources by name: Offset holds an index into sources here, not a
    // place in a file.
    std::vector<ArchiveEntry> order;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code fe;
        if (!it->is_regular_file(fe) || fe) continue;
        if (SamePlace(it->path(), archive)) continue;
        const auto size = static_cast<std::int64_t>(it->file_size(fe));
        if (fe) continue;
        ArchiveEntry e;
        // Sorting uses the full converted name, while the source keeps the one cut to 16 bytes.
        e.Name = foundation::Utf8ToCp1252(name);
        e.Offset = static_cast<std::int64_t>(sources.size());
        order.push_back(std::move(e));
        sources.push_back(Source{it->path(), StoredName(name), size});
    }
    // A folder that yields no file to pack is refused, so no archive without entries is written
    // from here.
    if (sources.empty()) return Error{"ERR201", folder.string()};
    foundation::SortEntriesByName(order);

    std::vector<Source> sorted;
    sorted.reserve(sources.size());
    std::set<std::string> names;
    for (const auto& e : order) {
        Source& s = sources[static_cast<std::size_t>(e.Offset)];
        // Compares the names as stored, byte for byte: "abcdefghijklmnop1.wav" and
        // "abcdefghijklmnop2.wav" both become "abcdefghijklmnop" and are refused, while names
        // differing only in case pass.
        if (!names.insert(s.storedName).second) return Error{"CRE903", s.path.filename().string()};
        // Each index stands in order once, so no source is moved from twice.
        sorted.push_back(std::move(s));
    }
    // This form fills the reserved bytes with NULs, unlike the single-file form.
    return WriteHal(archive, sorted, std::string(24, '\0'));
}

}  // namespace cvc::drivers

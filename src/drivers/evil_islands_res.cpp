// Evil Islands RES archives: a 16-byte header (magic 0x019CE23C, entry
// count, directory offset, name block size), 22-byte directory records
// (unused, size, offset, unused, 16-bit name length, name offset) and, as the
// file's last bytes, a block of names that only the records delimit.
#include <cctype>
#include <string_view>

#include "drivers/driver.h"

namespace cvc::drivers {

namespace {

constexpr std::uint32_t kMagic = 0x019CE23C;
constexpr std::int64_t kHeaderBytes = 16;
constexpr std::int64_t kRecordBytes = 22;

struct ResHeader {
    std::uint32_t magic = 0;
    std::int32_t count = 0;
    std::int32_t directoryOffset = 0;
    std::int32_t nameBlockSize = 0;
};

// Archives of texts store their names without extension.
bool NamesTexts(const std::filesystem::path& archivePath) {
    const std::string file = FileNameOf(archivePath);
    if (file.size() < 4) return false;
    for (std::size_t i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(file[i])) != "text"[i]) return false;
    return true;
}

DriverInfo InfoEIRES() {
    return DriverInfo{"ZCR_EvilIslands", "OpenEIRES", "1.0 Beta", std::string(kAuthor), "Evil Islands", "RES",
                      std::string(kEnginePlus)};
}

}  // namespace

OpenOutcome OpenEIRES(const OpenRequest& request) {
    const FormatRow& format = FormatOf("EIRES");
    auto [refusal, file, length, head] = OpenHead(request, format, kHeaderBytes);
    if (refusal) return *refusal;
    foundation::SpanReader h(head);
    ResHeader header;
    header.magic = h.U32();
    header.count = h.I32();
    header.directoryOffset = h.I32();
    header.nameBlockSize = h.I32();
    if (header.directoryOffset > length || header.magic != kMagic) return format.NotThisFormat(request.path);
    if (header.nameBlockSize < 0 || header.nameBlockSize > length) return format.Damaged(request.path);
    auto names = file->ReadRange(length - header.nameBlockSize, header.nameBlockSize);
    auto table = ReadTable(*file, header.directoryOffset, header.count, kRecordBytes);
    if (!names || !table) return format.Damaged(request.path);
    const std::string_view block(*names);
    const bool texts = NamesTexts(request.path);
    // Any number of records may name the same bytes of the block: each
    // entry's name is taken from the open's budget as it is added.

    auto record = [&, &length = length](foundation::SpanReader& r, ArchiveEntry& e) {
        r.Skip(4);
        e.Size = r.I32();
        e.Offset = r.I32();
        r.Skip(4);
        const std::int16_t nameLength = r.I16();
        const std::int32_t nameOffset = r.I32();
        if (!r.ok() || nameLength < 0 || nameOffset < 0 || !InsideFile(e, length)) return false;
        // A name that runs past the block is cut at its end; a NUL inside it
        // ends it, as it ends every stored name.
        std::string name;
        if (static_cast<std::size_t>(nameOffset) < block.size())
            name = foundation::CutAtNul(block.substr(static_cast<std::size_t>(nameOffset), static_cast<std::size_t>(nameLength)));
        if (texts && name.find('.') == std::string::npos) name += ".txt";
        e.Name = foundation::StoredEntryName(name);
        return true;
    };
    OpenArchive archive = BeginArchive(request.path, file, format);
    ProgressSteps steps(request.progress, header.count, 5, format.progressScale);
    if (!ReadRecords(archive, *table, header.count, steps, record)) return format.Damaged(request.path);
    FinishArchive(archive, request, InfoEIRES());
    return archive;
}

CVC_REGISTER_DRIVER(OpenEIRES, OpenEIRES);

}  // namespace cvc::drivers

// Tribes volumes: chunks of a 4-byte tag and a 32-bit value. "PVOL" at 0 gives
// the offset of "vols", whose value is the size of the name table after it;
// "voli" follows the table (or one pad byte later) and gives the size of the
// index of 17-byte records: -, name offset in the table, block offset, size.
// A file's data begin 8 bytes into its block.
#include "drivers/driver.h"
#include "foundation/rounding.h"

namespace cvc::drivers {

namespace {

constexpr std::string_view kVolumeTag = "PVOL";
constexpr std::string_view kNamesTag = "vols";
constexpr std::string_view kIndexTag = "voli";
constexpr std::int64_t kChunkHeadBytes = 8;
constexpr std::int64_t kRecordBytes = 17;
constexpr std::int64_t kBlockHeadBytes = 8;
constexpr std::size_t kMaxName = 80;

struct ChunkHead {
    std::string tag;
    std::int32_t value = 0;
};

std::optional<ChunkHead> ReadChunkHead(const foundation::BinaryFile& file, std::int64_t offset) {
    if (offset < 0) return std::nullopt;
    auto bytes = file.ReadRange(offset, kChunkHeadBytes);
    if (!bytes) return std::nullopt;
    foundation::SpanReader r(*bytes);
    ChunkHead head;
    head.tag = r.Bytes(4);
    head.value = r.I32();
    return head;
}

bool Is(const std::optional<ChunkHead>& head, std::string_view tag) { return head && head->tag == tag; }

// A name offset outside the table gives an empty name.
std::string NameAt(std::string_view table, std::int32_t offset) {
    if (offset < 0 || static_cast<std::size_t>(offset) >= table.size()) return {};
    return foundation::CutAtNul(table.substr(static_cast<std::size_t>(offset), kMaxName));
}

DriverInfo InfoVOL() {
    return DriverInfo{"ZCR_Tribes", "OpenVOL", "2.1", std::string(kAuthor), "Tribes, Tribes Extreme", "VOL",
                      std::string(kEnginePlus)};
}

}  // namespace

OpenOutcome OpenTribesVOL(const OpenRequest& request) {
    const FormatRow& format = FormatOf(kVolumeTag);
    auto [refusal, file, length, head] = OpenHead(request, format, 0);
    if (refusal) return *refusal;

    const auto volume = ReadChunkHead(*file, 0);
    if (!Is(volume, kVolumeTag)) return format.NotThisFormat(request.path);
    const auto names = ReadChunkHead(*file, volume->value);
    if (!Is(names, kNamesTag) || names->value < 0) return format.Damaged(request.path);
    const std::int64_t tableStart = std::int64_t{volume->value} + kChunkHeadBytes;
    auto table = file->ReadRange(tableStart, names->value);
    if (!table) return format.Damaged(request.path);
    std::int64_t indexHead = tableStart + names->value;
    auto index = ReadChunkHead(*file, indexHead);
    if (!Is(index, kIndexTag)) index = ReadChunkHead(*file, ++indexHead);
    if (!Is(index, kIndexTag) || index->value < 0) return format.Damaged(request.path);
    // A size that is not a multiple of the record rounds to the nearest count,
    // so the last record may take bytes from beyond the index.
    const std::int64_t count = foundation::RoundHalfEven(index->value, kRecordBytes);
    auto records = ReadTable(*file, indexHead + kChunkHeadBytes, count, kRecordBytes);
    if (!records) return format.Damaged(request.path);

    // Any number of records may name the same bytes of the table: each
    // entry's name is taken from the open's budget as it is added.
    auto record = [&, &file = file](foundation::SpanReader& r, ArchiveEntry& e) {
        r.Skip(4);
        const std::int32_t nameOffset = r.I32();
        const std::int32_t block = r.I32();
        e.Size = r.I32();
        r.Skip(1);
        e.Name = foundation::StoredEntryName(NameAt(*table, nameOffset));
        e.Offset = std::int64_t{block} + kBlockHeadBytes;
        return InsideFile(e, file->Size());
    };
    OpenArchive archive = BeginArchive(request.path, file, format);
    ProgressSteps steps(request.progress, count, 5, format.progressScale);
    if (!ReadRecords(archive, *records, count, steps, record)) return format.Damaged(request.path);
    FinishArchive(archive, request, InfoVOL());
    return archive;
}

// Two formats share the procedure name OpenVOL; each registers under its module.
static const DriverRegistrar kTribesRegistrar("ZCR_Tribes.OpenVOL", DriverRegistrar::Of<OpenTribesVOL>{});

}  // namespace cvc::drivers

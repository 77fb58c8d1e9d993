#include "drivers/quake_pak.h"

#include <functional>

#include "foundation/binary_file.h"

namespace cvc::drivers {

using foundation::SpanReader;

DriverInfo InfoQPACK() {
    return DriverInfo{"ZCR_Quake",
                      "OpenQPACK",
                      "3.1 Final",
                      std::string(kAuthor),
                      "Quake, Quake 2, Half Life, Heretic 2, Hexen 2, Soldier of Fortune, Trickstyle, ...",
                      "PAK",
                      std::string(kEnginePlus)};
}

namespace {

// One directory record as it lies in the directory; its name field uncut.
struct PakRecordView {
    std::string_view nameField;
    std::int32_t position = 0;
    std::int32_t length = 0;
};

// The header, checked, and the directory inside the file; `count` is its
// records.
std::variant<PakHeader, Refusal> ReadPakHeader(const foundation::BinaryFile& file, const std::filesystem::path& path,
                                               std::int64_t& count) {
    const FormatRow& format = FormatOf("PACK");
    // Too short to hold a header: the damaged-archive text, but the
    // signature was never seen.
    auto tooShort = [&] {
        Refusal r = format.Damaged(path);
        r.recognised = false;
        return r;
    };
    if (file.Size() < kPakHeaderBytes) return tooShort();
    auto head = file.ReadRange(0, kPakHeaderBytes);
    if (!head) return tooShort();
    SpanReader h(*head);
    PakHeader header;
    header.Magic = h.Bytes(4);
    header.DirectoryOffset = h.I32();
    header.DirectoryLength = h.I32();
    if (header.Magic != kPakMagic) return format.NotThisFormat(path);
    if (header.DirectoryLength < 0 || header.DirectoryLength % kPakRecordBytes != 0) return format.Damaged(path);
    // Checked before the count sizes anything.
    if (header.DirectoryOffset < 0 || header.DirectoryOffset > file.Size() ||
        header.DirectoryLength > file.Size() - header.DirectoryOffset)
        return format.Damaged(path);
    count = header.DirectoryLength / kPakRecordBytes;
    return header;
}

// Walks the directory's records in order, a chunk at a time, handing each
// one whose data lies inside the file to `take` with its index. False when
// the directory lies outside the file or a record's data does.
bool ForEachPakRecord(const foundation::BinaryFile& file, const PakHeader& header, std::int64_t count,
                      const std::function<void(std::int64_t index, const PakRecordView&)>& take) {
    const std::int64_t fileLength = file.Size();
    return ReadTableInChunks(
        file, header.DirectoryOffset, count, kPakRecordBytes, [&](std::string_view records, std::int64_t first) {
            SpanReader r(records);
            for (std::int64_t i = first; r.Remaining() > 0; ++i) {
                PakRecordView rec;
                rec.nameField = r.BytesView(kPakNameField);
                rec.position = r.I32();
                rec.length = r.I32();
                if (!r.ok() || !InsideFile(ArchiveEntry{"", rec.length, rec.position}, fileLength)) return false;
                take(i, rec);
            }
            return true;
        });
}

}  // namespace

std::variant<PakDirectory, Refusal> ReadPakDirectory(const foundation::BinaryFile& file,
                                                     const std::filesystem::path& path) {
    PakDirectory d;
    std::int64_t count = 0;
    auto header = ReadPakHeader(file, path, count);
    if (auto* refusal = std::get_if<Refusal>(&header)) return *refusal;
    d.header = std::get<PakHeader>(std::move(header));
    d.fileLength = file.Size();
    d.records.reserve(static_cast<std::size_t>(count));
    const bool read = ForEachPakRecord(file, d.header, count, [&](std::int64_t, const PakRecordView& rec) {
        d.records.push_back(PakRecord{foundation::CutAtNul(rec.nameField), rec.position, rec.length});
    });
    if (!read) return FormatOf("PACK").Damaged(path);
    return d;
}

OpenOutcome OpenQPACK(const OpenRequest& request) {
    const FormatRow& format = FormatOf("PACK");
    auto [refusal, file, length, head] = OpenHead(request, format, 0);
    if (refusal) return *refusal;
    std::int64_t count = 0;
    auto header = ReadPakHeader(*file, request.path, count);
    if (auto* damaged = std::get_if<Refusal>(&header)) return *damaged;

    // The records go straight into the entries: a large directory is never
    // held whole, nor copied record by record before it.
    OpenArchive archive = BeginArchive(request.path, file, format);
    ReserveHeld(archive.entries, static_cast<std::size_t>(count));
    ProgressSteps steps(request.progress, count, 5, format.progressScale);
    const bool read =
        ForEachPakRecord(*file, std::get<PakHeader>(header), count, [&](std::int64_t i, const PakRecordView& rec) {
            steps.Step(i + 1);
            ArchiveEntry e;
            e.Name = foundation::StoredEntryName(rec.nameField);
            e.Size = rec.length;
            e.Offset = rec.position;
            e.DataX = static_cast<std::int32_t>(i);
            AddEntry(archive.entries, std::move(e));
        });
    if (!read) return format.Damaged(request.path);
    FinishArchive(archive, request, InfoQPACK());

    // The reader lists the root entries itself; the panels speak of them.
    archive.panelCount = 0;
    archive.panelBytes = 0;
    for (const auto& e : archive.entries) {
        if (e.Name.find('/') != std::string::npos) continue;
        ++archive.panelCount;
        archive.panelBytes += e.Size;
    }
    return archive;
}

CVC_REGISTER_DRIVER(OpenQPACK, OpenQPACK);

}  // namespace cvc::drivers

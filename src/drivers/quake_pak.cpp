#include "drivers/quake_pak.h"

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

std::variant<PakDirectory, Refusal> ReadPakDirectory(const foundation::BinaryFile& file,
                                                     const std::filesystem::path& path) {
    const FormatRow& format = FormatOf("PACK");
    // Too short to hold a header: the damaged-archive text, but the
    // signature was never seen.
    auto tooShort = [&] {
        Refusal r = format.Damaged(path);
        r.recognised = false;
        return r;
    };
    PakDirectory d;
    d.fileLength = file.Size();
    if (d.fileLength < kPakHeaderBytes) return tooShort();
    auto head = file.ReadRange(0, kPakHeaderBytes);
    if (!head) return tooShort();
    SpanReader h(*head);
    d.header.Magic = h.Bytes(4);
    d.header.DirectoryOffset = h.I32();
    d.header.DirectoryLength = h.I32();
    if (d.header.Magic != kPakMagic) return format.NotThisFormat(path);

    const std::int64_t dirOffset = d.header.DirectoryOffset;
    const std::int64_t dirLength = d.header.DirectoryLength;
    if (dirLength < 0 || dirLength % kPakRecordBytes != 0) return format.Damaged(path);
    const std::int64_t count = dirLength / kPakRecordBytes;
    auto dir = ReadTable(file, dirOffset, count, kPakRecordBytes);
    if (!dir) return format.Damaged(path);
    SpanReader r(*dir);
    d.records.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        PakRecord rec;
        rec.Name = foundation::CutAtNul(r.Bytes(kPakNameField));
        rec.Position = r.I32();
        rec.Length = r.I32();
        if (!r.ok() || !InsideFile(ArchiveEntry{"", rec.Length, rec.Position}, d.fileLength)) return format.Damaged(path);
        d.records.push_back(std::move(rec));
    }
    return d;
}

OpenOutcome OpenQPACK(const OpenRequest& request) {
    const FormatRow& format = FormatOf("PACK");
    auto [refusal, file, length, head] = OpenHead(request, format, 0);
    if (refusal) return *refusal;
    auto read = ReadPakDirectory(*file, request.path);
    if (auto* damaged = std::get_if<Refusal>(&read)) return *damaged;
    const PakDirectory& dir = std::get<PakDirectory>(read);

    OpenArchive archive = BeginArchive(request.path, file, format);
    const auto count = static_cast<std::int64_t>(dir.records.size());
    archive.entries.reserve(dir.records.size());
    ProgressSteps steps(request.progress, count, 5, format.progressScale);
    for (std::int64_t i = 0; i < count; ++i) {
        steps.Step(i + 1);
        const PakRecord& rec = dir.records[static_cast<std::size_t>(i)];
        ArchiveEntry e;
        e.Name = foundation::StoredEntryName(rec.Name);
        e.Size = rec.Length;
        e.Offset = rec.Position;
        e.DataX = static_cast<std::int32_t>(i);
        archive.entries.push_back(std::move(e));
    }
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

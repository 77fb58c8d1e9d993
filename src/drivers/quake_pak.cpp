#include "drivers/quake_pak.h"

#include "foundation/binary_file.h"
#include "foundation/rounding.h"
#include "foundation/options.h"

namespace cvc::drivers {

using foundation::Icon;
using foundation::SpanReader;

namespace {

constexpr const char* kErrCorrupt = "ERR203";
constexpr const char* kErrNotPack = "ERR304";

}  // namespace

DriverInfo InfoQPACK() {
    return DriverInfo{"ZCR_Quake",
                      "OpenQPACK",
                      "3.1 Final",
                      "Corvid Software",
                      "Quake, Quake 2, Half Life, Heretic 2, Hexen 2, Soldier of Fortune, Trickstyle, ...",
                      "PAK",
                      "Zephyrcore! PLUS"};
}

std::variant<PakDirectory, Refusal> ReadPakDirectory(const foundation::BinaryFile& file,
                                                     const std::filesystem::path& path) {
    PakDirectory d;
    d.fileLength = file.Size();
    if (d.fileLength < kPakHeaderBytes) return Refuse(kErrCorrupt, path);
    auto head = file.ReadRange(0, kPakHeaderBytes);
    if (!head) return Refuse(kErrCorrupt, path);
    SpanReader h(*head);
    d.header.Magic = h.Bytes(4);
    d.header.DirectoryOffset = h.I32();
    d.header.DirectoryLength = h.I32();
    if (d.header.Magic != kPakMagic) return Refuse(kErrNotPack, path, Icon::Information);

    const std::int64_t dirOffset = d.header.DirectoryOffset;
    const std::int64_t dirLength = d.header.DirectoryLength;
    if (dirOffset < 0 || dirOffset > d.fileLength) return Refuse(kErrCorrupt, path, Icon::Warning, true);
    if (dirLength < 0 || dirOffset + dirLength > d.fileLength || dirLength % kPakRecordBytes != 0) {
        return Refuse(kErrCorrupt, path, Icon::Warning, true);
    }
    auto dir = file.ReadRange(dirOffset, dirLength);
    if (!dir) return Refuse(kErrCorrupt, path, Icon::Warning, true);
    SpanReader r(*dir);
    const std::int64_t count = dirLength / kPakRecordBytes;
    d.records.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        PakRecord rec;
        rec.Name = foundation::CutAtNul(r.Bytes(kPakNameField));
        rec.Position = r.I32();
        rec.Length = r.I32();
        if (!r.ok() || rec.Position < 0 || rec.Length < 0 ||
            static_cast<std::int64_t>(rec.Position) + rec.Length > d.fileLength) {
            return Refuse(kErrCorrupt, path, Icon::Warning, true);
        }
        d.records.push_back(std::move(rec));
    }
    return d;
}

OpenOutcome OpenQPACK(const OpenRequest& request) {
    auto opened = OpenDataFile(request.path);
    if (auto* refusal = std::get_if<Refusal>(&opened)) return *refusal;
    auto file = std::get<0>(opened);
    auto read = ReadPakDirectory(*file, request.path);
    if (auto* refusal = std::get_if<Refusal>(&read)) return *refusal;
    const PakDirectory& dir = std::get<PakDirectory>(read);

    foundation::NullProgress none;
    foundation::Progress& progress = request.progress ? *request.progress : none;
    OpenArchive archive = BeginArchive(request.path, file, std::string(kPakMagic), "pack", '/');
    progress.SetPhase('R');
    const auto count = static_cast<std::int64_t>(dir.records.size());
    archive.entries.reserve(dir.records.size());
    std::int64_t lastDrawn = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        std::int64_t p = foundation::RoundHalfEven(10 * (i + 1), count);
        if (p >= lastDrawn + 5) {
            progress.SetProgress(static_cast<int>(p));
            lastDrawn = p;
        }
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
    archive.editable = foundation::settings::DisableCreate.Number() != 1;
    return archive;
}

CVC_REGISTER_DRIVER(OpenQPACK, OpenQPACK);

}  // namespace cvc::drivers

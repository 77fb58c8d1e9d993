// Alien vs Predator FFL files: "RFFL" archives with a padded directory, and
// the sound list "common.ffl", a chain of named RIFF files.
#include <cctype>

#include "drivers/driver.h"

namespace cvc::drivers {

namespace {

constexpr std::int64_t kHeaderSize = 20;
// The smallest directory record: offset, size and the NUL of an empty name.
constexpr std::int64_t kMinRecord = 9;

DriverInfo InfoRFFL() {
    return DriverInfo{"Z_AlienVsPredator", "OpenRFFL", "2.1 Final", std::string(kAuthor), "Alien vs Predator", "FFL",
                      std::string(kEnginePlus)};
}

Refusal Bad(const OpenRequest& request) { return FormatOf("RFFL").Damaged(request.path); }

bool IsSoundList(const std::filesystem::path& path) {
    std::string s = path.string();
    if (s.size() < 10) return false;
    std::string tail = s.substr(s.size() - 10);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == "common.ffl";
}

}  // namespace

OpenOutcome OpenCFFL(const OpenRequest& request) {
    const FormatRow& format = FormatOf("CFFL");
    auto [refusal, file, length, head] = OpenHead(request, format, 0);
    if (refusal) return *refusal;
    if (length < 2) return Bad(request);

    OpenArchive archive = BeginArchive(request.path, file, format);
    // The list ends at FF FF or at the end of the file; every record starts
    // past the end of the previous one.
    std::int64_t pos = 0;
    while (length - pos >= 2) {
        unsigned char marker[2];
        file->ReadExactAt(pos, marker, 2);
        if (marker[0] == 0xFF && marker[1] == 0xFF) break;
        pos += 2;
        std::string name;
        for (;;) {
            char chunk[256];
            const std::size_t got = file->ReadAt(pos, chunk, sizeof chunk);
            if (got == 0) return Bad(request);
            const auto nul = std::string_view(chunk, got).find('\0');
            if (nul != std::string_view::npos) {
                name.append(chunk, nul);
                pos += static_cast<std::int64_t>(nul) + 1;
                break;
            }
            name.append(chunk, got);
            pos += static_cast<std::int64_t>(got);
        }
        auto riff = file->ReadRange(pos, 8);
        if (!riff) return Bad(request);
        foundation::SpanReader r(*riff);
        r.Skip(4);
        const std::int32_t chunkLength = r.I32();
        if (chunkLength < 0 || static_cast<std::int64_t>(chunkLength) + 8 > length - pos) return Bad(request);
        ArchiveEntry e;
        e.Name = foundation::StoredEntryName(name);
        e.Offset = pos;
        e.Size = static_cast<std::int64_t>(chunkLength) + 8;
        pos += e.Size;
        AddEntry(archive.entries, std::move(e));
    }
    if (length - pos == 1) return Bad(request);
    DriverInfo info = InfoRFFL();
    info.OpenProcName = "OpenCFFL";
    FinishArchive(archive, request, info);
    request.progress->SetPhase('-');
    return archive;
}

OpenOutcome OpenRFFL(const OpenRequest& request) {
    if (IsSoundList(request.path)) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(request.path, ec)) return OpenCFFL(request);
    }
    const FormatRow& format = FormatOf("RFFL");
    auto [refusal, file, length, head] = OpenHead(request, format, kHeaderSize);
    if (refusal) return *refusal;
    foundation::SpanReader h(head);
    if (h.Bytes(4) != "RFFL" || h.I32() != 0) return format.NotThisFormat(request.path);
    const std::int32_t count = h.I32();
    const std::int32_t dirSize = h.I32();
    if (dirSize < 0 || dirSize > length - kHeaderSize) return Bad(request);
    if (count < 0 || count > dirSize / kMinRecord) return Bad(request);
    auto dir = file->ReadRange(kHeaderSize, dirSize);
    if (!dir) return Bad(request);
    const std::int64_t dataStart = kHeaderSize + dirSize;

    OpenArchive archive = BeginArchive(request.path, file, format);
    ReserveHeld(archive.entries, static_cast<std::size_t>(count));
    foundation::SpanReader r(*dir);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t dataOffset = r.I32();
        const std::int32_t size = r.I32();
        std::string name = r.ZText();
        if (!r.ok() || dataOffset < 0 || size < 0 || dataOffset > length - dataStart - size) return Bad(request);
        if (i + 1 < count) {
            // The padding after a name has no stated length: the next record
            // starts where a data offset close to this entry's end appears.
            // The scan never leaves the directory.
            const std::int64_t expected = static_cast<std::int64_t>(dataOffset) + size + 1;
            std::size_t pos = r.Pos();
            bool found = false;
            for (; pos + 4 <= r.Size(); ++pos) {
                foundation::SpanReader probe(r.View().substr(pos, 4));
                const std::int64_t diff = static_cast<std::int64_t>(probe.I32()) - expected;
                if (diff >= -4 && diff <= 4) {
                    found = true;
                    break;
                }
            }
            if (!found) return Bad(request);
            r.Seek(pos);
        }
        ArchiveEntry e;
        e.Name = foundation::StoredEntryName(name);
        e.Offset = dataStart + dataOffset;
        e.Size = size;
        AddEntry(archive.entries, std::move(e));
    }
    archive.folders = BuildFolderTree(archive.entries, archive.separator);
    // The directory is unsorted, so folder nodes point at the start of the
    // table and the list builder reads all of it.
    for (FolderNode& node : archive.folders) node.Tag = 0;
    FinishArchive(archive, request, InfoRFFL());
    return archive;
}

CVC_REGISTER_DRIVER(OpenRFFL, OpenRFFL);
CVC_REGISTER_DRIVER(OpenCFFL, OpenCFFL);

}  // namespace cvc::drivers

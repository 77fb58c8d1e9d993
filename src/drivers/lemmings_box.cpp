// BOX archives: "LEMBOX", the entry count and an unused Long (14 bytes);
// then the names, each a Long length and that many bytes; an unused Long;
// then one Long data offset per entry. Sizes run to the next entry's offset,
// the last one's to the end of the file.
#include <optional>

#include "drivers/driver.h"
#include "drivers/file_cursor.h"
#include "foundation/block_copy.h"

namespace cvc::drivers {

namespace {

constexpr std::string_view kMagic = "LEMBOX";
constexpr std::int64_t kHeaderBytes = 14;
constexpr std::int64_t kLongBytes = 4;
constexpr std::string_view kTopFolder = ".\\";

DriverInfo InfoBOX() {
    return DriverInfo{"ZCR_LemmingsRevolution", "OpenBOX", "1.1", std::string(kAuthor), "Lemmings Revolution", "BOX",
                      std::string(kEnginePlus)};
}

// Files of the archive's top folder are stored as ".\name"; they belong to
// the root. Deeper names keep their ".\": ".\data\x" lies in a folder ".".
bool InTopFolder(const std::string& name) {
    return name.starts_with(kTopFolder) && name.find('\\', kTopFolder.size()) == std::string::npos;
}

}  // namespace

OpenOutcome OpenBOX(const OpenRequest& request) {
    const FormatRow& format = FormatOf("LEMBOX");
    auto [refusal, file, length, head] = OpenHead(request, format, kHeaderBytes);
    if (refusal) return *refusal;
    foundation::SpanReader h(head);
    if (h.Bytes(kMagic.size()) != kMagic) return format.NotThisFormat(request.path);
    const std::int32_t count = h.I32();
    // Every entry takes at least its name's length and its offset.
    if (count < 0 || count > (length - kHeaderBytes - kLongBytes) / (2 * kLongBytes))
        return format.Damaged(request.path);

    OpenArchive archive = BeginArchive(request.path, file, format);
    ReserveHeld(archive.entries, static_cast<std::size_t>(count));
    archive.entries.resize(static_cast<std::size_t>(count));
    // The two passes share the bar: names up to 10, offsets up to 20.
    ProgressSteps names(request.progress, count, 5, 10);
    FileCursor cursor(*file);
    cursor.Seek(kHeaderBytes);
    for (std::int32_t i = 0; i < count; ++i) {
        const auto nameLength = cursor.I32();
        if (!nameLength) return format.Damaged(request.path);
        if (*nameLength > 0) {
            auto name = cursor.Bytes(static_cast<std::size_t>(*nameLength));
            if (!name) return format.Damaged(request.path);
            std::string& kept = archive.entries[static_cast<std::size_t>(i)].Name;
            kept = foundation::StoredEntryName(*name);
            HeldBudget::Current().Take(StringStorage(kept));
        }
        names.Step(i + 1);
    }

    // An empty archive may end right after its header.
    auto offsets = count == 0 ? std::optional<std::string>(std::string())
                              : ReadTable(*file, cursor.Pos() + kLongBytes, count, kLongBytes);
    if (!offsets) return format.Damaged(request.path);
    ProgressSteps offsetPass(request.progress, count, 5, 10, 10);
    foundation::SpanReader r(*offsets);
    for (std::int32_t i = 0; i < count; ++i) {
        archive.entries[static_cast<std::size_t>(i)].Offset = r.I32();
        offsetPass.Step(i + 1);
    }
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        ArchiveEntry& e = archive.entries[i];
        e.Size = (i + 1 < archive.entries.size() ? archive.entries[i + 1].Offset : length) - e.Offset;
        if (!InsideFile(e, length)) return format.Damaged(request.path);
    }

    foundation::Progress& progress = *request.progress;
    progress.SetPhase('S');
    progress.SetProgress(20);
    SortEntriesWithinBudget(archive.entries);
    // After the sort, so that these entries stay where their ".\" put them.
    for (auto& e : archive.entries)
        if (InTopFolder(e.Name)) e.Name.erase(0, kTopFolder.size());
    progress.SetPhase('I');
    archive.folders = BuildFolderTree(archive.entries, archive.separator, &progress);
    progress.SetPhase('-');
    FinishArchive(archive, request, InfoBOX());
    return archive;
}

CVC_REGISTER_DRIVER(OpenBOX, OpenBOX);

}  // namespace cvc::drivers

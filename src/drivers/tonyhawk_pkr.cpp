// PKR archives: a 16-byte header ("PKR2", an unused number, folder count,
// file count), 40-byte folder records (32-byte name, unused, number of
// files), then 48-byte file records (32-byte name, unused, offset, size,
// unused) in folder order. An entry's name is its folder's name followed by
// its file name; the stored names carry the "/" between folders.
#include <string_view>
#include <vector>

#include "drivers/driver.h"

namespace cvc::drivers {

namespace {

constexpr std::string_view kMagic = "PKR2";
constexpr std::int64_t kHeaderBytes = 16;
constexpr std::int64_t kFolderBytes = 40;
constexpr std::int64_t kFileBytes = 48;
constexpr std::size_t kNameField = 32;

struct Folder {
    std::string name;
    std::int32_t files = 0;
};

DriverInfo InfoPKR() {
    return DriverInfo{"ZCR_TonyHawk", "OpenPKR", "1.0", std::string(kAuthor), "Tony Hawk Pro Skater 2", "PKR",
                      std::string(kEnginePlus)};
}

}  // namespace

OpenOutcome OpenPKR(const OpenRequest& request) {
    const FormatRow& format = FormatOf("PKR2");
    auto [refusal, file, length, head] = OpenHead(request, format, kHeaderBytes);
    if (refusal) return *refusal;
    foundation::SpanReader h(head);
    if (h.Bytes(4) != kMagic) return format.NotThisFormat(request.path);
    h.Skip(4);
    const std::int32_t folderCount = h.I32();
    const std::int32_t fileCount = h.I32();
    auto folderTable = ReadTable(*file, kHeaderBytes, folderCount, kFolderBytes);
    if (!folderTable) return format.Damaged(request.path);
    auto fileTable = ReadTable(*file, kHeaderBytes + kFolderBytes * folderCount, fileCount, kFileBytes);
    if (!fileTable) return format.Damaged(request.path);

    std::vector<Folder> folders;
    ReserveHeld(folders, static_cast<std::size_t>(folderCount));
    foundation::SpanReader fr(*folderTable);
    for (std::int32_t i = 0; i < folderCount; ++i) {
        Folder f;
        f.name = foundation::CutAtNul(fr.Bytes(kNameField));
        fr.Skip(4);
        f.files = fr.I32();
        if (f.files < 0) return format.Damaged(request.path);
        folders.push_back(std::move(f));
    }

    // The file records go to the folders in turn; a folder whose files are
    // used up, or that has none, passes the next record on. A record with no
    // folder left to take it means the counts disagree.
    std::size_t current = 0;
    auto record = [&, &file = file](foundation::SpanReader& r, ArchiveEntry& e) {
        while (current < folders.size() && folders[current].files == 0) ++current;
        if (current == folders.size()) return false;
        const std::string fileName = foundation::CutAtNul(r.Bytes(kNameField));
        r.Skip(4);
        e.Offset = r.I32();
        e.Size = r.I32();
        r.Skip(4);
        e.Name = foundation::StoredEntryName(folders[current].name + fileName);
        --folders[current].files;
        return InsideFile(e, file->Size());
    };
    OpenArchive archive = BeginArchive(request.path, file, format);
    ProgressSteps steps(request.progress, fileCount, 5, format.progressScale);
    if (!ReadRecords(archive, *fileTable, fileCount, steps, record)) return format.Damaged(request.path);
    FinishArchive(archive, request, InfoPKR());
    return archive;
}

CVC_REGISTER_DRIVER(OpenPKR, OpenPKR);

}  // namespace cvc::drivers

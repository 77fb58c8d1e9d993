// Freespace VP archives: a 16-byte header ("VPVP", version 2, directory offset,
// record count) and 44-byte records (offset, size, 32-byte name, time stamp).
// The directory is a walk: a record of size 0 opens a sub-folder of the
// current folder, or, named "..", goes back up one level.
#include "drivers/driver.h"

namespace cvc::drivers {
namespace {

constexpr std::string_view kMagic = "VPVP";
constexpr std::int32_t kVersion = 2;
constexpr std::int64_t kHeaderBytes = 16;
constexpr std::int64_t kRecordBytes = 44;
constexpr std::size_t kNameField = 32;

struct VpHeader {
    std::string Magic;
    std::int32_t Version = 0;
    std::int32_t DirectoryOffset = 0;
    std::int32_t RecordCount = 0;
};

DriverInfo InfoVP() {
    return DriverInfo{"ZCr_Freespace", "OpenVP", "2.1 Final", std::string(kAuthor), "Conflict Freespace, Freespace 2",
                      "VP",            std::string(kEnginePlus)};
}

// The current folder of the walk. Each part of a folder record's name is one
// level, as a ".." record leaves one; parts that are empty, "." or ".." hold
// a level without naming one, and a ".." at the root stays there, so no
// record leads above the archive's root.
class FolderWalk {
public:
    const std::string& Path() const { return path_; }  // "" or ending with "\"
    void Enter(std::string_view name) {
        std::size_t start = 0;
        while (true) {
            const std::size_t end = name.find_first_of("\\/", start);
            const std::string_view part = name.substr(start, end == std::string_view::npos ? end : end - start);
            levels_.push_back(path_.size());
            if (!part.empty() && part != "." && part != "..") {
                path_ += part;
                path_ += '\\';
            }
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }
    void Leave() {
        if (levels_.empty()) return;
        path_.resize(levels_.back());
        levels_.pop_back();
    }

private:
    std::string path_;
    std::vector<std::size_t> levels_;  // length of the path before each level
};

}  // namespace

OpenOutcome OpenVP(const OpenRequest& request) {
    const FormatRow& format = FormatOf("VPVP");
    auto [refusal, file, length, head] = OpenHead(request, format, kHeaderBytes);
    if (refusal) return *refusal;
    foundation::SpanReader h(head);
    VpHeader header;
    header.Magic = h.Bytes(4);
    header.Version = h.I32();
    header.DirectoryOffset = h.I32();
    header.RecordCount = h.I32();
    if (header.Magic != kMagic) return format.NotThisFormat(request.path);
    // Known by its magic: the signature fallback need not try it again.
    if (header.Version != kVersion) return format.Damaged(request.path);
    auto table = ReadTable(*file, header.DirectoryOffset, header.RecordCount, kRecordBytes);
    if (!table) return format.Damaged(request.path);

    OpenArchive archive = BeginArchive(request.path, file, format);
    request.progress->SetPhase('R');
    ProgressSteps steps(request.progress, header.RecordCount, 5, format.progressScale);
    FolderWalk folder;
    foundation::SpanReader r(*table);
    for (std::int32_t i = 0; i < header.RecordCount; ++i) {
        ArchiveEntry e;
        e.Offset = r.I32();
        e.Size = r.I32();
        const std::string name = foundation::CutAtNul(r.Bytes(kNameField));
        r.Skip(4);  // time stamp
        steps.Step(i + 1);
        if (e.Size != 0) {
            e.Name = foundation::StoredEntryName(folder.Path() + name);
            if (!r.ok() || !InsideFile(e, length)) return format.Damaged(request.path);
            AddEntry(archive.entries, std::move(e));
        } else if (name == "..") {
            folder.Leave();
        } else {
            folder.Enter(name);
        }
    }
    FinishArchive(archive, request, InfoVP());
    return archive;
}

CVC_REGISTER_DRIVER(OpenVP, OpenVP);

}  // namespace cvc::drivers

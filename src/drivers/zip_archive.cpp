#include "drivers/zip_archive.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "drivers/zip_directory.h"
#include "foundation/common.h"
#include "foundation/rounding.h"
#include "foundation/safe_path.h"
#include "foundation/target_folder.h"
#include "foundation/temp_dir.h"

namespace cvc::drivers {

using foundation::Error;
using foundation::Result;

namespace {

constexpr std::uint32_t kLocalHeaderMagic = 0x04034B50;  // "PK" 3 4
constexpr std::string_view kTempPrefix = "CVC4-";

std::string FolderPart(const std::string& name) {
    auto p = name.rfind('/');
    return p == std::string::npos ? std::string() : name.substr(0, p);
}

bool InFolder(const std::string& folderPart, const std::string& folderUpper) {
    if (folderUpper.empty()) return true;
    std::string upper = foundation::UpperBytes(folderPart);
    return upper == folderUpper || (upper.size() > folderUpper.size() && upper.compare(0, folderUpper.size(), folderUpper) == 0 &&
                                    upper[folderUpper.size()] == '/');
}

// The entries come out through the library, each by the index of its record
// in the central directory. A run keeps one handle open; outside a run each
// entry opens its own.
class ZipSource : public EntrySource {
public:
    // The record of each entry, by its position in the sorted table.
    std::vector<std::uint64_t> records;

    std::optional<std::uint64_t> RecordOf(const OpenArchive& archive, const ArchiveEntry& entry) const {
        // In this family an entry's Offset is its position in the table.
        if (entry.Offset < 0 || static_cast<std::uint64_t>(entry.Offset) >= records.size() ||
            records.size() != archive.entries.size())
            return std::nullopt;
        return records[static_cast<std::size_t>(entry.Offset)];
    }

    std::optional<foundation::Status> WriteInto(const OpenArchive& archive, const ArchiveEntry& entry,
                                                foundation::BinaryFile& out, const EntryCopy& how) override {
        std::optional<ZipReader> own;
        ZipReader* reader = run_ ? &*run_ : nullptr;
        auto& passwords = CurrentZipPasswords();
        passwords.UseArchive(archive.ArchivePath);
        if (!reader) {
            auto opened = ZipReader::Open(archive.ArchivePath);
            if (!opened) return foundation::Status(Error{"", opened.error().detail});
            own = std::move(opened.value());
            reader = &*own;
            passwords.BeginRequest();
        }
        ZipExtractResult result = Extract(*reader, archive, entry, passwords, how.prompter,
                                           [&out]() -> Result<foundation::BinaryFile*> { return &out; });
        if (!result.ok()) return foundation::Status(Error{"", result.detail});
        return foundation::Status::Ok();
    }

    // The entry's record, checked against the listed name (the file may have
    // changed since it was listed), written into the file `open` gives.
    ZipExtractResult Extract(ZipReader& reader, const OpenArchive& archive, const ArchiveEntry& entry,
                             ZipPasswords& passwords, foundation::Prompter* prompter,
                             const ZipReader::OutputOpener& open) const {
        auto record = RecordOf(archive, entry);
        if (!record) return ZipExtractResult{ZipFailure::NotFound, ZipFailureText(ZipFailure::NotFound)};
        return reader.ExtractTo(*record, passwords, prompter, open, &entry.Name, entry.Utf8);
    }

    void BeginRun(const OpenArchive& archive) override {
        auto opened = ZipReader::Open(archive.ArchivePath);
        if (opened) run_ = std::move(opened.value());
        CurrentZipPasswords().UseArchive(archive.ArchivePath);
        CurrentZipPasswords().BeginRequest();
    }
    void EndRun() override { run_.reset(); }

    std::optional<ExtractSummary> ExtractFolder(const OpenArchive& archive, const std::string& folder,
                                                const std::filesystem::path& target, foundation::Progress& progress,
                                                foundation::Prompter* prompter) override {
        const auto start = std::chrono::steady_clock::now();
        ZipExtractReport report = ExtractZipFolder(archive, folder, target, progress, prompter);
        ExtractSummary summary;
        summary.files = report.done;
        summary.failed = report.failed;
        summary.stopped = report.stopped;
        summary.bytes = report.bytes;
        summary.renamed = std::move(report.renamed);
        for (const auto& f : report.failures)
            summary.failures.push_back(foundation::SafeRelativeName(f.entryName, true, f.utf8) + ": " + f.detail);
        summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return summary;
    }

private:
    std::optional<ZipReader> run_;
};

const ZipSource* SourceOfZip(const OpenArchive& archive) {
    return dynamic_cast<const ZipSource*>(archive.source.get());
}

ZipExtractReport ExtractMany(const OpenArchive& archive, std::string folder, const std::filesystem::path& targetPath,
                             foundation::Progress& progress, foundation::Prompter* prompter, bool stoppable) {
    ZipExtractReport report;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    const std::string folderUpper = foundation::UpperBytes(folder);
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < archive.entries.size(); ++i)
        if (InFolder(FolderPart(archive.entries[i].Name), folderUpper)) chosen.push_back(i);
    auto failAll = [&](const std::string& detail) {
        for (auto i : chosen)
            report.failures.push_back({archive.entries[i].Name, archive.entries[i].Utf8, ZipFailure::Damaged, detail});
        report.failed = chosen.size();
        return report;
    };
    if (chosen.empty()) return report;

    const ZipSource* source = SourceOfZip(archive);
    if (!source) return failAll("not a ZIP archive");
    auto reader = ZipReader::Open(archive.ArchivePath);
    if (!reader) return failAll(reader.error().detail);
    auto target = foundation::TargetFolder::Open(targetPath);
    if (!target) return failAll(target.error().detail);
    target->Reserve(chosen.size());
    auto& passwords = CurrentZipPasswords();
    passwords.UseArchive(archive.ArchivePath);
    passwords.BeginRequest();

    if (stoppable) progress.ClearStop();
    progress.SetPhase('E');
    progress.ProgressShown = 0;
    // The bar counts the entries being written, so a folder's run fills it.
    const auto count = static_cast<std::int64_t>(chosen.size());
    const std::size_t cut = folder.empty() ? 0 : folder.size() + 1;
    std::int64_t matched = 0;
    for (auto i : chosen) {
        if (stoppable) progress.Yield();
        const ArchiveEntry& entry = archive.entries[i];
        std::string relative =
            foundation::SafeRelativeName(std::string_view(entry.Name).substr(std::min(cut, entry.Name.size())), true,
                                         entry.Utf8);
        if (relative.empty()) relative = "entry" + std::to_string(i);
        std::string place = relative;

        ++matched;
        progress.ProgressNow = static_cast<int>(foundation::RoundHalfEven(100 * matched, count));
        if (progress.ProgressNow >= progress.ProgressShown + 1) {
            progress.ProgressShown = progress.ProgressNow;
            progress.SetProgress(progress.ProgressNow);
        }

        std::optional<foundation::BinaryFile> out;
        ZipExtractResult result =
            source->Extract(*reader, archive, entry, passwords, prompter, [&]() -> Result<foundation::BinaryFile*> {
                auto made = target->CreateNew(relative);
                if (!made) return made.error();
                place = made->place;
                out = std::move(made->file);
                return &*out;
            });
        if (place != relative) report.renamed.push_back(relative + " -> " + place);
        if (out) {
            if (!out->Close() && result.ok()) result = ZipExtractResult{ZipFailure::WriteFailed, place};
            if (!result.ok()) target->Remove(place);
        }
        if (result.ok()) {
            ++report.done;
            report.bytes += std::max<std::int64_t>(entry.Size, 0);
        } else {
            ++report.failed;
            if (result.failure == ZipFailure::PasswordSkipped) ++report.skipped;
            report.failures.push_back({entry.Name, entry.Utf8, result.failure, result.detail});
        }
        if (stoppable && progress.StopRequested()) {
            report.stopped = true;
            progress.ClearStop();
            break;
        }
    }
    progress.SetPhase('-');
    return report;
}

}  // namespace

DriverInfo InfoPkwareZIP() {
    return DriverInfo{"Z_PkwareZIP",
                      "OpenZIP",
                      "5.1 Final (lib v" + GetUnzipVersion() + ")",
                      std::string(kAuthor),
                      "Quake 3, Metal Gear Solid, Revenant, Serious Sam, System Shock 2, Thief: The Dark Project, "
                      "Thief 2: The Metal Age, Vampire: The Masquerade",
                      "CRF, GRO, PK3, RVI, RVM, RVR, ZIP",
                      "Reads and extracts through the libzip library.\r\n" + std::string(kEnginePlus)};
}

Result<std::vector<ArchiveEntry>> ListZip(const std::filesystem::path& path, foundation::Progress* progress) {
    {
        auto file = foundation::BinaryFile::Open(path, foundation::BinaryFile::Mode::Read);
        if (!file) return file.error();
        if (auto own = ReadZipDirectory(*file, progress)) return own;
    }
    auto reader = ZipReader::Open(path);
    if (!reader) return reader.error();
    return reader->List(progress);
}

OpenOutcome OpenZIP(const OpenRequest& request) {
    const FormatRow& format = FormatOf("ZIP");
    foundation::NullProgress none;
    foundation::Progress& progress = request.progress ? *request.progress : none;
    std::int64_t length = 0;
    {
        auto opened = OpenDataFile(request.path);
        if (auto* r = std::get_if<Refusal>(&opened)) return *r;
        auto file = std::get<0>(opened);
        length = file->Size();
        unsigned char head[4] = {};
        if (!file->ReadExactAt(0, head, 4) ||
            (head[0] | head[1] << 8 | head[2] << 16 | static_cast<std::uint32_t>(head[3]) << 24) != kLocalHeaderMagic)
            return format.NotThisFormat(request.path);
    }
    progress.SetPhase(format.firstPhase);
    // The library reads the file itself: the archive holds none.
    OpenArchive archive = BeginArchive(request.path, nullptr, format);
    archive.ArchiveLength = length;
    auto source = std::make_shared<ZipSource>();
    archive.source = source;

    progress.SetPhase('R');
    auto listed = ListZip(request.path, &progress);
    if (!listed) {
        Refusal r = format.Damaged(request.path);
        r.message.detail = listed.error().detail;
        return r;
    }
    archive.entries = std::move(listed.value());
    CurrentZipPasswords().Reset(archive.ArchivePath);

    // Folder keys are the upper-cased paths: in this family "Maps/" and
    // "maps/" are one folder.
    FinishArchive(archive, request, InfoPkwareZIP());
    source->records.resize(archive.entries.size());
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        source->records[i] = static_cast<std::uint64_t>(archive.entries[i].Offset);
        archive.entries[i].Offset = static_cast<std::int64_t>(i);
    }
    return archive;
}

CVC_REGISTER_DRIVER(OpenZIP, OpenZIP);

std::optional<std::uint64_t> ZipRecordOf(const OpenArchive& archive, std::size_t index) {
    const ZipSource* source = SourceOfZip(archive);
    if (!source || index >= archive.entries.size()) return std::nullopt;
    return source->RecordOf(archive, archive.entries[index]);
}

Result<std::filesystem::path> ExtractZipEntry(const OpenArchive& archive, std::size_t index,
                                              foundation::Prompter* prompter) {
    const ZipSource* source = SourceOfZip(archive);
    if (!source || index >= archive.entries.size()) return Error{"", ZipFailureText(ZipFailure::NotFound)};
    const ArchiveEntry& entry = archive.entries[index];
    auto reader = ZipReader::Open(archive.ArchivePath);
    if (!reader) return Error{"", reader.error().detail};
    // The temporary file keeps the entry's own file name after a unique
    // prefix, so programs that go by the extension open it rightly.
    const auto dir = foundation::TempDirPath();
    const auto safe = foundation::SafeEntryPath(dir, entry.Name, false, entry.Utf8, "entry");
    std::string fileName = safe.filename().string();
    // A file name holds at most 255 bytes; a long one gives up its start
    // rather than its extension.
    constexpr std::size_t kRoom = 255 - kTempPrefix.size() - 6 - 1;  // prefix, random hex, "-"
    if (fileName.size() > kRoom) {
        std::size_t cut = fileName.size() - kRoom;
        while (cut < fileName.size() && (static_cast<unsigned char>(fileName[cut]) & 0xC0) == 0x80) ++cut;
        fileName.erase(0, cut);
    }
    const auto path = foundation::UniqueTempFile(std::string(kTempPrefix), "-" + fileName);
    if (!foundation::IsInside(dir, path)) return Error{"", "unsafe entry name"};
    auto& passwords = CurrentZipPasswords();
    passwords.UseArchive(archive.ArchivePath);
    passwords.BeginRequest();
    std::optional<foundation::BinaryFile> out;
    ZipExtractResult result =
        source->Extract(*reader, archive, entry, passwords, prompter, [&]() -> Result<foundation::BinaryFile*> {
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) return Error{"", path.string() + ": " + std::strerror(errno)};
            out = foundation::BinaryFile::Adopt(fd, path, true);
            return &*out;
        });
    if (out && !out->Close() && result.ok()) result = ZipExtractResult{ZipFailure::WriteFailed, path.string()};
    if (!result.ok()) {
        std::error_code ec;
        if (out) std::filesystem::remove(path, ec);
        return Error{"", result.detail};
    }
    return path;
}

ZipExtractReport ExtractZipAll(const OpenArchive& archive, const std::filesystem::path& target,
                               foundation::Progress& progress, foundation::Prompter* prompter) {
    return ExtractMany(archive, "", target, progress, prompter, true);
}

ZipExtractReport ExtractZipFolder(const OpenArchive& archive, const std::string& folder,
                                  const std::filesystem::path& target, foundation::Progress& progress,
                                  foundation::Prompter* prompter) {
    // The tree's root node stands for the whole archive, which can be stopped.
    const bool whole = folder.find_first_not_of('/') == std::string::npos;
    return ExtractMany(archive, folder, target, progress, prompter, whole);
}

}  // namespace cvc::drivers

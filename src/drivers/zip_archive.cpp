#include "drivers/zip_archive.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string_view>

#include "foundation/block_copy.h"
#include "foundation/common.h"
#include "foundation/rounding.h"
#include "foundation/safe_path.h"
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

ZipExtractReport ExtractMany(const OpenArchive& archive, std::string folder, const std::filesystem::path& target,
                             foundation::Progress& progress, foundation::Prompter* prompter, bool stoppable) {
    ZipExtractReport report;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    const std::string folderUpper = foundation::UpperBytes(folder);
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < archive.entries.size(); ++i)
        if (InFolder(FolderPart(archive.entries[i].Name), folderUpper)) chosen.push_back(i);
    auto failAll = [&](const std::string& detail) {
        for (auto i : chosen) report.failures.push_back({archive.entries[i].Name, ZipFailure::Damaged, detail});
        report.failed = chosen.size();
        return report;
    };
    if (chosen.empty()) return report;

    auto reader = ZipReader::Open(archive.ArchivePath);
    if (!reader) return failAll(reader.error().detail);
    auto& passwords = CurrentZipPasswords();
    passwords.UseArchive(archive.ArchivePath);

    std::error_code ec;
    std::filesystem::create_directories(target, ec);
    if (stoppable) progress.ClearStop();
    progress.SetPhase('E');
    progress.ProgressShown = 0;
    // The bar counts the entries being written, so a folder's run fills it.
    const auto count = static_cast<std::int64_t>(chosen.size());
    std::int64_t matched = 0;
    for (auto i : chosen) {
        if (stoppable) progress.Yield();
        const ArchiveEntry& entry = archive.entries[i];
        const std::size_t cut = folder.empty() ? 0 : folder.size() + 1;
        const std::string relative = entry.Name.substr(std::min(cut, entry.Name.size()));
        const auto path = foundation::SafeEntryPath(target, relative, true, false, "entry" + std::to_string(i));

        ++matched;
        progress.ProgressNow = static_cast<int>(foundation::RoundHalfEven(100 * matched, count));
        if (progress.ProgressNow >= progress.ProgressShown + 1) {
            progress.ProgressShown = progress.ProgressNow;
            progress.SetProgress(progress.ProgressNow);
        }

        ZipExtractResult result;
        auto index = reader->Find(entry.Name);
        if (!index) {
            result = ZipExtractResult{ZipFailure::NotFound, "no such entry"};
        } else {
            std::filesystem::create_directories(path.parent_path(), ec);
            result = reader->ExtractTo(*index, path, passwords, prompter);
        }
        if (result.ok()) {
            ++report.done;
        } else {
            ++report.failed;
            if (result.failure == ZipFailure::PasswordSkipped) ++report.skipped;
            report.failures.push_back({entry.Name, result.failure, result.detail});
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

// The entries come out through the library. A run keeps one handle open;
// outside a run each entry opens its own.
class ZipSource : public EntrySource {
public:
    foundation::Status Write(const OpenArchive& archive, const ArchiveEntry& entry, const std::filesystem::path& target,
                             const EntryCopy& how) override {
        std::optional<ZipReader> own;
        ZipReader* reader = run_ ? &*run_ : nullptr;
        if (!reader) {
            auto opened = ZipReader::Open(archive.ArchivePath);
            if (!opened) return Error{"", opened.error().detail};
            own = std::move(opened.value());
            reader = &*own;
        }
        auto index = reader->Find(entry.Name);
        if (!index) return Error{"", "no entry named " + entry.Name};
        auto& passwords = CurrentZipPasswords();
        passwords.UseArchive(archive.ArchivePath);
        ZipExtractResult result = reader->ExtractTo(*index, target, passwords, how.prompter);
        if (!result.ok()) return Error{"", result.detail};
        return foundation::Status::Ok();
    }

    void BeginRun(const OpenArchive& archive) override {
        auto opened = ZipReader::Open(archive.ArchivePath);
        if (opened) run_ = std::move(opened.value());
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
        // The bytes of the entries that were written: those below the folder
        // that are not among the failures.
        std::set<std::string> failedNames;
        for (const auto& f : report.failures) {
            failedNames.insert(f.entryName);
            summary.failures.push_back(foundation::SafeRelativeName(f.entryName) + ": " + f.detail);
        }
        const std::string upperPrefix = foundation::UpperBytes(folder) + "/";
        for (const auto& e : archive.entries) {
            std::string name = e.Name;
            for (char& c : name)
                if (c == '\\') c = '/';
            if (!folder.empty() && foundation::UpperBytes(name).rfind(upperPrefix, 0) != 0) continue;
            if (!failedNames.count(e.Name)) summary.bytes += std::max<std::int64_t>(e.Size, 0);
        }
        if (summary.files == 0) summary.bytes = 0;
        summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return summary;
    }

private:
    std::optional<ZipReader> run_;
};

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
    archive.source = std::make_shared<ZipSource>();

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
    for (std::size_t i = 0; i < archive.entries.size(); ++i) archive.entries[i].Offset = static_cast<std::int64_t>(i);
    return archive;
}

CVC_REGISTER_DRIVER(OpenZIP, OpenZIP);

Result<std::filesystem::path> ExtractZipEntry(const std::string& archivePath, const std::string& storedName,
                                              foundation::Prompter* prompter) {
    auto reader = ZipReader::Open(archivePath);
    if (!reader) return Error{"", reader.error().detail};
    auto index = reader->Find(storedName);
    if (!index) return Error{"", "no entry named " + storedName};
    // The temporary file keeps the entry's own file name after a unique
    // prefix, so programs that go by the extension open it rightly.
    const auto dir = foundation::TempDirPath();
    const auto safe = foundation::SafeEntryPath(dir, storedName, false, false, "entry");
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
    passwords.UseArchive(archivePath);
    ZipExtractResult result = reader->ExtractTo(*index, path, passwords, prompter);
    if (!result.ok()) return Error{"", result.detail};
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

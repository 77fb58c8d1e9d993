#include "drivers/zip_archive.h"

#include <optional>

#include "drivers/held_budget.h"
#include "drivers/zip_directory.h"
#include "drivers/zip_plain_reader.h"
#include "foundation/common.h"
#include "foundation/texts.h"

namespace cvc::drivers {

using foundation::Error;
using foundation::Result;

namespace {

constexpr std::uint32_t kLocalHeaderMagic = 0x04034B50;  // "PK" 3 4

// The entries come out through the library, each by the index of its record
// in the central directory, checked against what the listing saw (the file
// may have changed since it was listed). The library reads the file with the
// listing's patches, so that it takes every record the listing showed. A run
// keeps one handle open; outside a run each entry opens its own. The bytes
// are streamed into the file, never held whole.
class ZipSource : public EntrySource {
public:
    struct Record {
        std::uint64_t index = 0;
        ZipRecordPlace place;
    };
    // The record of each entry, by its position in the sorted table.
    std::vector<Record> records;
    std::vector<ZipPatch> patches;
    std::vector<FolderRecord> folders;

    FileStamp StampOf(const OpenArchive& archive, const ArchiveEntry& entry) const override {
        if (entry.Offset < 0 || static_cast<std::uint64_t>(entry.Offset) >= records.size() ||
            records.size() != archive.entries.size())
            return {};
        return ZipStamp(records[static_cast<std::size_t>(entry.Offset)].place);
    }
    const std::vector<FolderRecord>& Folders() const override { return folders; }

    std::optional<foundation::Status> WriteInto(const OpenArchive& archive, const ArchiveEntry& entry,
                                                foundation::BinaryFile& out, const EntryCopy& how) override {
        // In this family an entry's Offset is its position in the table.
        if (entry.Offset < 0 || static_cast<std::uint64_t>(entry.Offset) >= records.size() ||
            records.size() != archive.entries.size())
            return foundation::Status(Error{"", ZipFailureText(ZipFailure::NotFound)});
        const Record& record = records[static_cast<std::size_t>(entry.Offset)];
        const ZipListedEntry listed{&entry.Name, entry.Utf8, record.place};
        foundation::CopyStop stop(how.stopper);
        auto& passwords = CurrentZipPasswords();
        passwords.UseArchive(archive.ArchivePath);
        std::unique_ptr<ZipPlainReader> ownPlain;
        ZipPlainReader* plain = plainRun_.get();
        if (!inRun_) {
            ownPlain = ZipPlainReader::Open(archive.ArchivePath);
            plain = ownPlain.get();
        }
        if (plain) {
            if (auto result = plain->ExtractTo(listed, out, &stop)) {
                if (!result->ok()) return foundation::Status(Error{"", result->detail, result->code});
                return foundation::Status::Ok();
            }
        }
        // The library reads the whole directory when it opens: a run opens
        // it once, and only for an entry that needs it.
        if (inRun_ && !libraryTried_) {
            libraryTried_ = true;
            auto opened = ZipReader::Open(archive.ArchivePath, patches);
            if (opened) run_ = std::move(opened.value());
        }
        std::optional<ZipReader> own;
        ZipReader* reader = run_ ? &*run_ : nullptr;
        if (!reader) {
            auto opened = ZipReader::Open(archive.ArchivePath, patches);
            if (!opened) {
                // The file listed is no longer one the library reads: the
                // entry is not there as listed, unless the system refused the file.
                const Error& refused = opened.error();
                if (refused.code != 0) return foundation::Status(Error{"", refused.detail, refused.code});
                return foundation::Status(Error{"", ZipFail(ZipFailure::NotFound, refused.detail).detail});
            }
            own = std::move(opened.value());
            reader = &*own;
            passwords.BeginRequest();
        }
        ZipExtractResult result = reader->ExtractTo(record.index, out, passwords, how.prompter, &listed, &stop);
        if (!result.ok()) return foundation::Status(Error{"", result.detail, result.code});
        return foundation::Status::Ok();
    }

    void BeginRun(const OpenArchive& archive) override {
        inRun_ = true;
        libraryTried_ = false;
        plainRun_ = ZipPlainReader::Open(archive.ArchivePath);
        CurrentZipPasswords().UseArchive(archive.ArchivePath);
        CurrentZipPasswords().BeginRequest();
    }
    void EndRun() override {
        inRun_ = false;
        plainRun_.reset();
        run_.reset();
    }

private:
    bool inRun_ = false;
    bool libraryTried_ = false;
    std::unique_ptr<ZipPlainReader> plainRun_;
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

Result<ZipDirectory> ListZip(const std::filesystem::path& path, foundation::Progress* progress) {
    {
        auto file = foundation::BinaryFile::Open(path, foundation::BinaryFile::Mode::Read);
        if (!file) return file.error();
        // What a listing that failed took is given back before the library lists.
        const std::int64_t before = HeldBudget::Current().Held();
        if (auto own = ReadZipDirectory(*file, progress)) return own;
        HeldBudget::Current().Give(static_cast<std::uint64_t>(HeldBudget::Current().Held() - before));
    }
    auto reader = ZipReader::Open(path);
    if (!reader) return reader.error();
    auto entries = reader->List(progress);
    if (!entries) return entries.error();
    ZipDirectory dir;
    dir.records = dir.announced = reader->RecordCount();
    dir.entries = std::move(entries.value());
    return dir;
}

OpenOutcome OpenZIP(const OpenRequest& request) {
    const FormatRow& format = FormatOf("ZIP");
    foundation::Progress& progress = *request.progress;
    std::int64_t length = 0;
    {
        auto [refusal, file, fileLength, head] = OpenHead(request, format, 4);
        if (refusal) return *refusal;
        length = fileLength;
        if (static_cast<std::uint32_t>(foundation::SpanReader(head).I32()) != kLocalHeaderMagic)
            return format.NotThisFormat(request.path);
    }
    // The library reads the file itself: the archive holds none.
    OpenArchive archive = BeginArchive(request.path, nullptr, format);
    archive.ArchiveLength = length;
    auto source = std::make_shared<ZipSource>();
    archive.source = source;

    progress.SetPhase('R');
    auto listed = ListZip(request.path, &progress);
    if (!listed) {
        Refusal r = format.Damaged(request.path);
        r.message.reason = listed.error().detail;
        return r;
    }
    ZipDirectory& dir = listed.value();
    archive.entries = std::move(dir.entries);
    CurrentZipPasswords().Reset(archive.ArchivePath);

    // Folder keys are the upper-cased paths: in this family "Maps/" and
    // "maps/" are one folder.
    FinishArchive(archive, request, InfoPkwareZIP());
    // The two figures are kept on one line (no-break spaces).
    if (dir.countDisagrees)
        archive.driverInfo.Comment += "\r\n" + foundation::GetLanguageText("ZIP901") + " " +
                                      std::to_string(dir.announced) + "\u00A0/\u00A0" + std::to_string(dir.records);
    ReserveHeld(source->records, archive.entries.size());
    source->records.resize(archive.entries.size());
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        ZipSource::Record& record = source->records[i];
        record.index = static_cast<std::uint64_t>(archive.entries[i].Offset);
        if (record.index < dir.places.size()) record.place = dir.places[record.index];
        archive.entries[i].Offset = static_cast<std::int64_t>(i);
    }
    source->patches = std::move(dir.patches);
    source->folders.reserve(dir.folders.size());
    for (ZipFolder& folder : dir.folders) {
        const FileStamp stamp = folder.index < dir.places.size() ? ZipStamp(dir.places[folder.index]) : FileStamp{};
        source->folders.push_back(FolderRecord{std::move(folder.name), folder.utf8, folder.slashOnly, stamp});
    }
    return archive;
}

CVC_REGISTER_DRIVER(OpenZIP, OpenZIP);

}  // namespace cvc::drivers

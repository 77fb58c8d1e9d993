// Resource archives of The 7th Guest and The 11th Hour: the data lies in GJD
// files. An RL index (20-byte records: a 12-byte name, offset, size) sits
// beside its GJD file; The 11th Hour's GJD files are indexed by the program's
// copies of that game's directory and name list (see gjd_index.h).
#include "drivers/companion_file.h"
#include "drivers/driver.h"
#include "drivers/gjd_index.h"
#include "foundation/texts.h"

namespace cvc::drivers {

namespace {

constexpr std::int64_t kRLRecordBytes = 20;
constexpr std::size_t kRLNameField = 12;
constexpr std::size_t kDirectoryNameField = 18;
constexpr std::string_view kDataExtension = "gjd";

constexpr const char* kErrCompanion = "ERR800";
constexpr const char* kErrOtherGame = "ERR805";
constexpr const char* kErrNotListed = "ERR806";
constexpr const char* kErrNotActivated = "ERR807";
constexpr const char* kErrFailure = "ERR001";

struct RLRecord {
    std::string Name;
    std::int32_t Offset = 0;
    std::int32_t Size = 0;
};

struct DirectoryRecord {
    std::int32_t Offset = 0;
    std::int32_t Size = 0;
    std::int16_t GJDNumber = 0;
    std::string Name;
};

DriverInfo InfoRL() {
    return DriverInfo{"ZCR_Trilobyte", "OpenRL", "1.2", std::string(kAuthor), "The 7th Guest", "RL (+GJD)",
                      std::string(kEnginePlus) + "\r\nWith thanks to the players who mapped these files."};
}

DriverInfo InfoGJD() {
    return DriverInfo{"ZCR_Trilobyte", "OpenGJD", "1.3 Beta", std::string(kAuthor), "The 11th Hour",
                      "GJD (+DIR.RL/GJD.GJD)",
                      std::string(kEnginePlus) + "\r\nWith thanks to the players who mapped these files."};
}

// A box of the driver's own, shown alone or with a path; after it the
// dispatch tries nothing else.
Refusal Stop(const char* key, const std::string& path = {}) {
    Refusal r = Refuse(key, path);
    r.skipFallback = true;
    return r;
}

// The generic error box: the open ends there, and only ending it is offered.
Refusal Failure(const std::string& where, const std::string& reason) {
    Refusal r = Refuse(kErrFailure, {});
    r.buttons = foundation::Buttons::Abort;
    r.message.detail = "\r\n\r\nZCR_Trilobyte:" + where + ": " + reason;
    return r;
}

// The records as entries, in directory order; false when one lies outside the GJD file.
bool AddEntries(OpenArchive& archive, const std::vector<RLRecord>& records, std::int64_t dataLength) {
    ReserveHeld(archive.entries, records.size());
    for (const RLRecord& rec : records) {
        ArchiveEntry e;
        e.Name = foundation::StoredEntryName(rec.Name);
        e.Offset = rec.Offset;
        e.Size = rec.Size;
        if (!InsideFile(e, dataLength)) return false;
        AddEntry(archive.entries, std::move(e));
    }
    return true;
}

std::string TrimBlanks(std::string s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The GJD file of an RL index that is not beside it, asked of the user.
std::variant<std::filesystem::path, Refusal> AskForGJD(const OpenRequest& request, const Companion& gjd) {
    const std::string fileName = gjd.expected.filename().string();
    std::optional<std::filesystem::path> chosen;
    if (request.prompter) {
        foundation::FileDialogRequest ask;
        ask.title = foundation::GetLanguageText("M1S1OP");
        ask.startFolder = gjd.expected.parent_path();
        ask.fileName = fileName;
        ask.filters = {{foundation::GetLanguageText("SFTFIL") + " " + fileName, {fileName}},
                       {foundation::GetLanguageText("ALLFIL"), {"*.*"}}};
        chosen = request.prompter->OpenFile(ask);
    }
    if (!chosen) return Stop(kErrCompanion, fileName);
    const std::filesystem::path path = TrimBlanks(chosen->string());
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return Stop(kErrCompanion, path.string());
    return path;
}

}  // namespace

OpenOutcome OpenRL(const OpenRequest& request) {
    const FormatRow& format = FormatOf("RL/GJD");
    auto [refusal, index, indexLength, head] = OpenHead(request, format, 0);
    if (refusal) return *refusal;

    // A length that fits both record sizes (an empty file too) is taken for
    // The 11th Hour's directory, whose GJD files open on their own.
    if (indexLength % kGJDDirectoryRecordBytes == 0) {
        Refusal r = Refuse(kErrOtherGame, {}, foundation::Icon::Information, true);
        return r;
    }
    if (indexLength % kRLRecordBytes != 0) return format.NotThisFormat(request.path);

    const std::int64_t count = indexLength / kRLRecordBytes;
    auto table = ReadTable(*index, 0, count, kRLRecordBytes);
    index.reset();
    if (!table) return format.Damaged(request.path);
    std::vector<RLRecord> records;
    ReserveHeld(records, static_cast<std::size_t>(count));
    foundation::SpanReader r(*table);
    for (std::int64_t i = 0; i < count; ++i) {
        RLRecord rec;
        rec.Name = r.FixedText(kRLNameField);
        rec.Offset = r.I32();
        rec.Size = r.I32();
        records.push_back(std::move(rec));
    }
    // The GJD file ends one byte after the data of the index's last record.
    const std::int64_t expectedLength =
        static_cast<std::int64_t>(records.back().Offset) + records.back().Size + 1;

    const Companion gjd = FindCompanion(request.path, kDataExtension);
    std::filesystem::path gjdPath;
    if (gjd.found) {
        gjdPath = *gjd.found;
    } else {
        auto asked = AskForGJD(request, gjd);
        if (auto* refusal = std::get_if<Refusal>(&asked)) return *refusal;
        gjdPath = std::get<std::filesystem::path>(asked);
    }
    auto openedData = OpenDataFile(gjdPath);
    if (std::holds_alternative<Refusal>(openedData)) return Stop(kErrCompanion, gjdPath.string());
    const auto data = std::get<0>(openedData);
    const std::int64_t dataLength = data->Size();
    if (dataLength != expectedLength) return Stop(kErrCompanion, gjdPath.string());

    OpenArchive archive = BeginArchive(gjdPath, data, format);
    archive.rootText = FileNameOf(request.path);
    if (!AddEntries(archive, records, dataLength)) return format.Damaged(request.path);
    FinishArchive(archive, request, InfoRL());
    return archive;
}

OpenOutcome OpenGJD(const OpenRequest& request) {
    const FormatRow& format = FormatOf("RL/GJD");
    auto [refusal, data, dataLength, head] = OpenHead(request, format, 0);
    if (refusal) return *refusal;

    if (CheckGJDIndexFiles() != 0) return Stop(kErrNotActivated);
    const auto nameListPath = FindGJDIndexFile(GJDIndexFile::NameList);
    const auto directoryPath = FindGJDIndexFile(GJDIndexFile::Directory);
    auto read = [](const std::optional<std::filesystem::path>& path) -> std::optional<std::string> {
        if (!path) return std::nullopt;
        auto file = foundation::BinaryFile::Open(*path, foundation::BinaryFile::Mode::Read);
        if (!file) return std::nullopt;
        auto bytes = file->ReadRange(0, file->Size());
        if (!bytes) return std::nullopt;
        return std::move(*bytes);
    };

    const auto nameList = read(nameListPath);
    if (!nameList) return Failure("OpenGJD-4.75", "cannot read " + nameListPath.value_or("Gjd.Gjd").string());
    auto parsed = ParseGJDNameList(*nameList);
    if (auto* fault = std::get_if<GJDNameListFault>(&parsed)) {
        const std::string where = fault->line ? ", line " + std::to_string(fault->line) : std::string();
        return Failure("OpenGJD-4.5", nameListPath->string() + where + ": " + fault->reason);
    }
    const auto number = GJDNumberOf(std::get<0>(parsed), FileNameOf(request.path));
    if (!number) return Stop(kErrNotListed);

    const auto directory = read(directoryPath);
    if (!directory) return Failure("OpenGJD-7.75", "cannot read " + directoryPath.value_or("Dir.rl").string());
    std::vector<RLRecord> kept;
    foundation::SpanReader r(*directory);
    const std::size_t count = directory->size() / kGJDDirectoryRecordBytes;
    for (std::size_t i = 0; i < count; ++i) {
        DirectoryRecord rec;
        r.Skip(4);
        rec.Offset = r.I32();
        rec.Size = r.I32();
        rec.GJDNumber = r.I16();
        rec.Name = r.FixedText(kDirectoryNameField);
        if (rec.GJDNumber == *number) kept.push_back(RLRecord{std::move(rec.Name), rec.Offset, rec.Size});
    }
    OpenArchive archive = BeginArchive(request.path, data, format);
    if (!AddEntries(archive, kept, dataLength)) return format.Damaged(request.path);
    FinishArchive(archive, request, InfoGJD());
    return archive;
}

CVC_REGISTER_DRIVER(OpenRL, OpenRL);
CVC_REGISTER_DRIVER(OpenGJD, OpenGJD);

}  // namespace cvc::drivers

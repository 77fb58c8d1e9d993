// SKF result files: a 114-byte header ("SKFi" 0x1A, version, the source's
// name in 98 bytes, its size, the creator's version, the entry count); in
// version 2 two flag bytes and, when present, 256 bytes of texts; then the
// entries of 9, 41 or 89 bytes. The entries' data lies in the source.
#include "scanner/skf_reader.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <variant>

#include "drivers/driver.h"
#include "foundation/archive_entry.h"
#include "foundation/binary_file.h"
#include "foundation/code_page.h"
#include "foundation/common.h"
#include "foundation/texts.h"
#include "scanner/registration.h"
#include "scanner/scan_kinds.h"
#include "scanner/skf_source.h"
#include "scanner/skf_writer.h"

namespace cvc::scanner {
namespace {

using drivers::OpenOutcome;
using drivers::OpenRequest;
using drivers::Refusal;
using foundation::SpanReader;
using skf::StoredHeader;
using skf::OpenSource;
using skf::TrimSpaces;

constexpr std::int64_t kInfoFlagBytes = 2;
constexpr std::uint8_t kOwnNameType = 199;

struct TypeRow {
    std::uint8_t code;
    std::string_view iconKey;
    std::string_view descriptionKey;
};

constexpr std::array<TypeRow, 24> kTypes{{
    {0, "bin", "FILRAW"},    {1, "bmp", "FILBMP"},    {2, "iff", "FILIFF"},    {3, "png", "FILPNG"},
    {4, "gif", "FILGIF"},    {5, "bin", "FILWMF"},    {6, "bin", "FILEMF"},    {7, "jpg", "FILJPG"},
    {100, "zik", "FILMID"},  {101, "wave", "FILVOC"}, {102, "wave", "FILWAV"}, {103, "zik", "FIL669"},
    {104, "zik", "FILXM"},   {105, "zik", "FILIT"},   {106, "zik", "FILS3M"},  {111, "wave", "FILMP1"},
    {112, "wave", "FILMP2"}, {113, "wave", "FILMP3"}, {199, "none", ""},       {200, "anim", "FILAVI"},
    {201, "anim", "FILMOV"}, {202, "anim", "FILFLC"}, {203, "anim", "FILFLC"}, {204, "anim", "FILBIK"},
}};

StoredHeader ReadHeader(SpanReader& h) {
    StoredHeader header;
    header.Magic = h.Bytes(kSkfMagic.size());
    header.Version = h.U8();
    header.SourceName = h.Bytes(kSkfSourceNameField);
    header.SourceSize = h.I32();
    header.CreatorMajor = h.U8();
    header.CreatorMinor = h.U8();
    header.EntryCount = h.I32();
    return header;
}

std::string MessageTitle(std::string_view tail) {
    return "Corvid Cratemax v" + foundation::GetVersion() + " - " + std::string(tail);
}

// A check longer than its field never holds. Only the check bytes inside
// the source are compared: for a file that ends less than a check's length
// before the end of the source, the scan stores filler past the end (zero
// bytes), which says nothing about the source.
bool CheckHolds(const foundation::BinaryFile& source, std::int64_t offset, const std::string& check, int length) {
    if (length > static_cast<int>(kSkfCheckField)) return false;
    const std::int64_t inside = std::min<std::int64_t>(length, source.Size() - offset);
    if (inside <= 0) return true;
    auto bytes = source.ReadRange(offset, inside);
    return bytes && *bytes == std::string_view(check).substr(0, static_cast<std::size_t>(inside));
}

// An entry is listed when it starts inside the source (an empty one may
// start at its end); its size may run past the end and is cut there.
bool StartsInside(const foundation::ArchiveEntry& e, std::int64_t sourceLength) {
    return e.Offset >= 0 && e.Size >= 0 && (e.Offset < sourceLength || (e.Offset == sourceLength && e.Size == 0));
}

// The file is an SKF file, but the entry `number` (from 1) cannot be listed.
Refusal DamagedEntry(const std::filesystem::path& path, std::int64_t number) {
    Refusal r = drivers::Refuse("SFT902", path, foundation::Icon::Warning, true);
    r.message.path += " (#" + std::to_string(number) + ")";
    r.skipFallback = true;
    return r;
}

// A file from a newer creator may hold what this reader does not know: the
// user is told, and it is read all the same.
void WarnOfNewerCreator(const StoredHeader& header, foundation::Prompter* prompter) {
    const bool newer = header.CreatorMajor > kSkfCreatorMajor ||
                       (header.CreatorMajor == kSkfCreatorMajor && header.CreatorMinor > kSkfCreatorMinor);
    if (!newer || !prompter) return;
    foundation::Message m;
    m.key = "ERR804";
    m.title = MessageTitle(foundation::GetLanguageText("ERR803"));
    prompter->Show(m);
}

// Where the entries start, and whether they are checked against the source.
struct EntryFrame {
    std::int64_t firstEntry = kSkfHeaderBytes;
    int checkLength = 0;
    bool checking = false;
};

// Version 2's flags and texts after the header; the texts go into the
// archive. Nothing when they do not fit the file.
std::optional<EntryFrame> ReadVersion2Head(const foundation::BinaryFile& skf, drivers::OpenArchive& archive,
                                           foundation::Prompter* prompter) {
    EntryFrame frame;
    auto flags = skf.ReadRange(kSkfHeaderBytes, kInfoFlagBytes);
    if (!flags) return std::nullopt;
    const int infoPresent = static_cast<std::uint8_t>((*flags)[0]);
    frame.checkLength = static_cast<std::uint8_t>((*flags)[1]);
    frame.firstEntry += kInfoFlagBytes;
    if (infoPresent == 1) {
        auto texts = skf.ReadRange(frame.firstEntry, kSkfInfoTextBytes);
        if (!texts) return std::nullopt;
        SpanReader t(*texts);
        archive.skfAuthor = foundation::Cp1252ToUtf8(TrimSpaces(t.Bytes(kSkfAuthorField)));
        archive.skfUrl = foundation::Cp1252ToUtf8(TrimSpaces(t.Bytes(kSkfUrlField)));
        archive.skfTitle = foundation::Cp1252ToUtf8(TrimSpaces(t.Bytes(kSkfTitleField)));
        frame.firstEntry += kSkfInfoTextBytes;
    }
    if (frame.checkLength != 0 && prompter) {
        foundation::Message m;
        m.key = "SFT900";
        m.icon = foundation::Icon::Information;
        m.title = MessageTitle("SKF v2");
        frame.checking = prompter->Ask(m, foundation::Buttons::YesNo) == foundation::Answer::Yes;
    }
    return frame;
}

struct StoredEntry {
    std::string name;  // none in version 0
    std::uint8_t type = 0;
    std::int32_t offset = 0;  // from 1
    std::int32_t size = 0;
    std::string check;  // version 2
};

StoredEntry ReadEntry(SpanReader& r, int version) {
    StoredEntry stored;
    if (version == 1) stored.name = r.Bytes(32);
    if (version == 2) stored.name = r.Bytes(64);
    stored.type = r.U8();
    stored.offset = r.I32();
    stored.size = r.I32();
    if (version == 2) stored.check = r.Bytes(kSkfCheckField);
    return stored;
}

struct Listing {
    std::vector<drivers::DriverRow> rows;
    std::int64_t cut = 0;  // entries that ran past the end of the source
};

// The entries of the table that start inside the source (and, when checked,
// hold their check), named and typed; the refusal of the first that cannot
// be listed.
std::variant<Listing, Refusal> ListEntries(const OpenRequest& request, const StoredHeader& header,
                                           const EntryFrame& frame, const std::string& table,
                                           const std::filesystem::path& source, drivers::OpenArchive& archive) {
    const std::int64_t sourceLength = archive.ArchiveLength;
    const std::string stem = NameStem(source);
    std::map<int, std::int64_t> counters;  // version 0: one per type, FLI and FLC together, unknown codes together
    drivers::ProgressSteps steps(request.progress, header.EntryCount, 10);
    Listing listing;
    SpanReader r(table);
    for (std::int64_t i = 0; i < header.EntryCount; ++i) {
        steps.Step(i + 1);
        const StoredEntry stored = ReadEntry(r, header.Version);
        foundation::ArchiveEntry e;
        e.Offset = static_cast<std::int64_t>(stored.offset) - 1;
        e.Size = stored.size;
        if (!r.ok()) return drivers::FormatOf("Sift").Damaged(request.path);
        if (!StartsInside(e, sourceLength)) return DamagedEntry(request.path, i + 1);
        if (e.Size > sourceLength - e.Offset) {
            e.Size = sourceLength - e.Offset;
            ++listing.cut;
        }

        const SkfTypeView view = ViewOfType(stored.type, header.Version);
        if (header.Version == 0) {
            const int counter = !view.known ? -1 : stored.type == 203 ? 202 : stored.type;
            e.Name = stem + FindingDigits(++counters[counter]);
            e.Name += view.extension;
        } else {
            e.Name = ListedSkfName(stored.name, stored.type, header.Version);
        }
        if (frame.checking && !CheckHolds(*archive.ArchiveFile, e.Offset, stored.check, frame.checkLength)) continue;
        drivers::DriverRow row;
        row.entryIndex = archive.entries.size();
        row.iconKey = std::string(view.iconKey);
        row.descriptionKey = std::string(view.descriptionKey);
        if (!view.known) row.descriptionSuffix = "???";
        drivers::AddRow(listing.rows, std::move(row));
        drivers::AddEntry(archive.entries, std::move(e));
    }
    return listing;
}

}  // namespace
drivers::DriverInfo InfoSKF() {
    return drivers::DriverInfo{"ZCR_Siftrake", "OpenSKF",          "4.2", std::string(drivers::kAuthor),
                               "-+( Siftrake )+-", "SKF", "SKFi v0 - SKFi v1 - SKFi v2"};
}

SkfTypeView ViewOfType(std::uint8_t typeCode, int version) {
    if (typeCode != kOwnNameType || version >= 1)
        for (const TypeRow& row : kTypes)
            if (row.code == typeCode) return {ExtensionOfType(typeCode), row.iconKey, row.descriptionKey, true};
    return {".---", "none", "", false};
}

std::string ListedSkfName(std::string_view field, std::uint8_t typeCode, int version) {
    return foundation::StoredEntryName(field) + std::string(ViewOfType(typeCode, version).extension);
}

OpenOutcome OpenSKF(const OpenRequest& request) {
    const drivers::FormatRow& format = drivers::FormatOf("Sift");
    const std::filesystem::path& path = request.path;

    auto opened = drivers::OpenDataFile(path);
    if (auto* refusal = std::get_if<Refusal>(&opened)) return *refusal;
    const auto skf = std::get<0>(opened);
    auto head = skf->ReadRange(0, kSkfHeaderBytes);
    if (!head) return format.NotThisFormat(path);
    SpanReader h(*head);
    const StoredHeader header = ReadHeader(h);
    if (header.Magic != kSkfMagic || header.Version > 2) return format.NotThisFormat(path);

    auto located = LocateSource(path, *skf, header, request.prompter);
    if (auto* refusal = std::get_if<Refusal>(&located)) return *refusal;
    const std::filesystem::path source = std::get<0>(located);
    WarnOfNewerCreator(header, request.prompter);

    drivers::OpenArchive archive = drivers::BeginArchive(source, nullptr, format);
    EntryFrame frame;
    if (header.Version == 2) {
        auto read = ReadVersion2Head(*skf, archive, request.prompter);
        if (!read) return format.Damaged(path);
        frame = *read;
    }
    auto sourceOpened = OpenSource(source, header);
    if (auto* refusal = std::get_if<Refusal>(&sourceOpened)) return *refusal;
    archive.ArchiveFile = std::get<0>(sourceOpened);
    archive.ArchiveLength = archive.ArchiveFile->Size();

    // Refused before anything is allocated when the count cannot fit the file.
    const std::int64_t entryBytes = SkfEntryBytes(header.Version);
    if (header.EntryCount < 0) return format.NotThisFormat(path);
    const std::int64_t entriesHeld = std::max<std::int64_t>(0, skf->Size() - frame.firstEntry) / entryBytes;
    if (header.EntryCount > entriesHeld) return DamagedEntry(path, entriesHeld + 1);
    auto table = drivers::ReadTable(*skf, frame.firstEntry, header.EntryCount, entryBytes);
    if (!table) return format.Damaged(path);
    auto listed = ListEntries(request, header, frame, *table, source, archive);
    if (auto* refusal = std::get_if<Refusal>(&listed)) return *refusal;
    Listing& listing = std::get<0>(listed);

    if (header.Version == 1) archive.renamableSkf = path.string();
    drivers::FinishArchive(archive, request, InfoSKF());
    if (listing.cut > 0)
        archive.driverInfo.Comment += "\r\n" + foundation::GetLanguageText("SFT901") + " " + std::to_string(listing.cut);
    archive.driverRows = std::move(listing.rows);
    return archive;
}

CVC_REGISTER_DRIVER(OpenSKF, OpenSKF);

}  // namespace cvc::scanner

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

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "drivers/driver.h"
#include "foundation/archive_entry.h"
#include "foundation/binary_file.h"
#include "foundation/code_page.h"
#include "foundation/common.h"
#include "foundation/replacing_file.h"
#include "foundation/settings_hive.h"
#include "foundation/settings_store.h"
#include "foundation/texts.h"
#include "scanner/registration.h"
#include "scanner/scan_kinds.h"
#include "scanner/skf_writer.h"

namespace cvc::scanner {
namespace {

using drivers::OpenOutcome;
using drivers::OpenRequest;
using drivers::Refusal;
using foundation::SpanReader;

constexpr std::int64_t kInfoFlagBytes = 2;
constexpr std::uint8_t kOwnNameType = 199;

struct StoredHeader {
    std::string Magic;
    int Version = 0;
    std::string SourceName;
    std::int32_t SourceSize = 0;
    int CreatorMajor = 0;
    int CreatorMinor = 0;
    std::int32_t EntryCount = 0;
};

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

std::string TrimSpaces(std::string_view text) {
    const auto last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::string TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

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

// The stored name only ever names a file beside the SKF file: anything
// before its last separator is dropped, and a name that leaves nothing (or
// only "." or "..") names no file.
std::filesystem::path ExpectedSource(const std::filesystem::path& skfPath, const std::string& storedName) {
    const std::string base =
        foundation::FileNameOf(foundation::Cp1252ToUtf8(TrimSpaces(foundation::CutAtNul(storedName))));
    if (base.empty() || base == "." || base == "..") return {};
    return skfPath.parent_path() / base;
}

// A disk (a block device) is scanned as the file it holds, so it is a
// scanned file too; its size comes from the device.
bool IsFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (path.empty()) return false;
    const auto status = std::filesystem::status(path, ec);
    return !ec && (std::filesystem::is_regular_file(status) || std::filesystem::is_block_file(status));
}

bool HasSize(const std::filesystem::path& path, std::int64_t size) {
    std::error_code ec;
    if (!IsFile(path)) return false;
    if (std::filesystem::is_block_file(path, ec)) {
        auto device = foundation::BinaryFile::Open(path, foundation::BinaryFile::Mode::Read);
        return device && device->Size() == size;
    }
    const auto length = std::filesystem::file_size(path, ec);
    return !ec && static_cast<std::int64_t>(length) == size;
}

// The header's name stands for more than one file name when the code page
// lacked a character of it (stored as '?') or when it was cut to its field.
// The file beside the result file whose name is stored as that one, with
// the scanned size, when there is exactly one such file; else none.
std::filesystem::path StoredAlikeBeside(const std::filesystem::path& skfPath, const std::string& storedName,
                                        std::int64_t size) {
    const std::string stored = TrimSpaces(foundation::CutAtNul(storedName));
    if (stored.find('?') == std::string::npos && stored.size() < kSkfSourceNameField) return {};
    const std::filesystem::path folder = skfPath.has_parent_path() ? skfPath.parent_path() : ".";
    std::filesystem::path found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (TrimSpaces(foundation::Utf8ToCp1252(name).substr(0, kSkfSourceNameField)) != stored ||
            !HasSize(it->path(), size))
            continue;
        if (!found.empty()) return {};
        found = it->path();
    }
    return found;
}

std::string MessageTitle(std::string_view tail) {
    return "Corvid Cratemax v" + foundation::GetVersion() + " - " + std::string(tail);
}

// Why a result file cannot be rewritten, in the user's words: its medium
// takes nothing, the file itself is write-protected, or its folder takes no
// new file (the rewrite puts a whole new file in the old one's place).
// Empty when none of these holds: the system's reason then says it alone.
std::string CauseOfUnwritable(const std::filesystem::path& skf) {
    std::error_code ec;
    std::filesystem::path file = std::filesystem::weakly_canonical(skf, ec);
    if (ec) file = skf;
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    struct statvfs medium {};
    if (::statvfs(folder.c_str(), &medium) == 0 && (medium.f_flag & ST_RDONLY) != 0)
        return foundation::GetLanguageText("SFT925");
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 &&
        ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0))
        return foundation::GetLanguageText("SFT924");
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return foundation::GetLanguageText("SFT926");
    return {};
}

// The header keeps its old name of the scanned file: the user is told why,
// and that the results open with the chosen file all the same, whose place
// the settings now keep (unless they could not keep it either).
foundation::Message NameNotRecorded(const std::filesystem::path& skf, const std::string& storedField,
                                    const foundation::Error& failure, bool placeKept) {
    foundation::Message m;
    m.icon = foundation::Icon::Information;
    m.title = foundation::ProductCaption();
    m.key = "SFT923";
    m.text = foundation::GetLanguageText("SFT923") + " " +
             foundation::Cp1252ToUtf8(TrimSpaces(foundation::CutAtNul(storedField))) + ".";
    // A cause of ours says it all; else the system's reason says why.
    const std::string cause = CauseOfUnwritable(skf);
    if (!cause.empty()) m.detail = cause + "\r\n";
    m.detail += foundation::GetLanguageText(placeKept ? "SFT927" : "SFT928");
    m.path = skf.string();
    if (cause.empty()) m.reason = failure.detail;
    return m;
}

// The chosen source's name goes into the header, the rest of the file kept
// as it is; a header that names it already is left alone. Gives the
// header's name field as it now stands, and the failure when it could not
// be written.
std::string RecordSourceName(const foundation::BinaryFile& skf, const std::string& storedField,
                             const std::filesystem::path& source, std::optional<foundation::Error>& failure) {
    std::string name = foundation::Utf8ToCp1252(source.filename().string()).substr(0, kSkfSourceNameField);
    name.resize(kSkfSourceNameField, ' ');
    if (name == storedField) return storedField;
    foundation::Status written = foundation::Error{"", "cannot read " + skf.Path().string()};
    if (auto whole = skf.ReadRange(0, skf.Size())) {
        std::string bytes = std::move(whole.value());
        bytes.replace(kSkfMagic.size() + 1, kSkfSourceNameField, name);
        written = foundation::ReplaceFileContents(skf.Path(), bytes);
    }
    if (written) return name;
    failure = written.error();
    return storedField;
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

// The settings key of the scanned files' places: one value for each SKF
// file, named by its absolute path. Value names match without regard to
// case, so one value serves every result file whose path differs only in
// case from its name: it holds, for each of them, its exact path and the
// scanned file's path, all separated by zero bytes (which no path holds).
// An older value holds one result file's path, a line feed and the scanned
// file's path.
std::string SourcePlacesKey() { return foundation::SettingsPath("\\Paths\\SKFSources"); }

std::string PlaceName(const std::filesystem::path& skf) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(skf, ec);
    if (ec) absolute = skf;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, ec);
    return (ec ? absolute.lexically_normal() : canonical).string();
}

// Result file path -> scanned file path, for the result files that share
// one value.
using SourcePlaces = std::vector<std::pair<std::string, std::string>>;

SourcePlaces ReadPlaces(const std::string& placeName) {
    const std::string value = foundation::ReadUserKey(SourcePlacesKey(), placeName, "");
    SourcePlaces places;
    if (value.find('\0') == std::string::npos) {
        // The older form: the result file's path, as long as the name it is
        // kept under, may differ from it in case.
        const std::size_t n = placeName.size();
        if (value.size() > n + 1 && value[n] == '\n' &&
            foundation::FoldHiveName(value.substr(0, n)) == foundation::FoldHiveName(placeName))
            places.emplace_back(value.substr(0, n), value.substr(n + 1));
        return places;
    }
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
        const std::size_t end = value.find('\0', start);
        fields.push_back(value.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // A value edited by hand may hold an odd field, or empty ones: those name nothing.
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2)
        if (!fields[i].empty() && !fields[i + 1].empty()) places.emplace_back(fields[i], fields[i + 1]);
    return places;
}

void WritePlaces(const std::string& placeName, const SourcePlaces& places) {
    if (places.empty()) {
        foundation::DeleteUserValue(SourcePlacesKey(), placeName);
        return;
    }
    std::string value;
    for (const auto& [skf, source] : places) {
        if (!value.empty()) value += '\0';
        value += skf + '\0' + source;
    }
    foundation::WriteUserKey(SourcePlacesKey(), placeName, value);
}

std::optional<std::filesystem::path> RememberedSource(const std::string& placeName) {
    for (const auto& [skf, source] : ReadPlaces(placeName))
        if (skf == placeName) return std::filesystem::path(source);
    return std::nullopt;
}


std::string SizeText(std::int64_t size) {
    return " (" + std::to_string(size) + " " + foundation::GetLanguageText("STAT20") + ")";
}

// The scanned file sought, by name and size, as the dialog's title and the
// wrong pick's message give it.
std::string SoughtText(const std::string& name, const StoredHeader& header) {
    return foundation::GetLanguageText("SFT920") + " " + name + SizeText(header.SourceSize);
}

// Files found where the scanned file was looked for, with another size: the
// scanned file's name and size, then each of them with its own.
foundation::Message NotTheScannedFile(const std::string& name, const StoredHeader& header,
                                      const std::vector<std::filesystem::path>& found) {
    foundation::Message m;
    m.key = "SFT922";
    m.detail = SoughtText(name, header);
    for (const auto& file : found) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(file, ec);
        if (!m.path.empty()) m.path += "\r\n";
        m.path += file.string() + (ec ? std::string() : SizeText(static_cast<std::int64_t>(size)));
    }
    return m;
}

std::string StoredSourceName(const StoredHeader& header) {
    return foundation::Cp1252ToUtf8(TrimSpaces(foundation::CutAtNul(header.SourceName)));
}

// A file name as a pattern of the file dialog, which splits its patterns at
// blanks and reads brackets and wildcards: those characters match as any
// one character.
std::string NamePattern(std::string name) {
    for (char& c : name)
        if (std::string_view(" *?[]();").find(c) != std::string_view::npos) c = '?';
    return name;
}

// Asks the user for the scanned file until one of its size is chosen or the
// dialog is cancelled. Nothing is written for a file of another size. Files
// of another size that were found where it was looked for are told before
// the dialog, and only then. A result file that cannot take the chosen
// file's name keeps its old one: the user is told, and the results open.
std::variant<std::filesystem::path, Refusal> AskForSource(const std::filesystem::path& path,
                                                          const foundation::BinaryFile& skf,
                                                          const StoredHeader& header,
                                                          const std::filesystem::path& expected,
                                                          const std::vector<std::filesystem::path>& wrongSize,
                                                          foundation::Prompter* prompter) {
    const std::string stored = StoredSourceName(header);
    const std::string name = foundation::FileNameOf(stored);
    Refusal cancelled;
    if (wrongSize.empty()) {
        cancelled = drivers::Refuse("ERR201", expected.empty() ? path.parent_path() / stored : expected);
    } else {
        cancelled.message = NotTheScannedFile(name, header, wrongSize);
    }
    cancelled.skipFallback = true;
    cancelled.recognised = true;
    if (!prompter) return cancelled;
    if (!wrongSize.empty()) {
        // Said once, before the dialog: a Cancel then ends the opening
        // without a word.
        prompter->Show(cancelled.message);
        cancelled.message = {};
    }
    foundation::FileDialogRequest dialog;
    dialog.title = SoughtText(name, header);
    dialog.startFolder = path.parent_path();
    dialog.filters = {{foundation::GetLanguageText("SFTFIL") + " " + name, {NamePattern(name)}},
                      {foundation::GetLanguageText("ALLFIL"), {"*"}}};
    for (;;) {
        const std::optional<std::filesystem::path> chosen = prompter->OpenFile(dialog);
        if (!chosen) return cancelled;
        const std::filesystem::path picked = TrimBlanks(chosen->string());
        auto opened = drivers::OpenDataFile(picked);
        if (auto* refusal = std::get_if<Refusal>(&opened)) {
            prompter->Show(refusal->message);
            continue;
        }
        const std::int64_t size = std::get<0>(opened)->Size();
        if (size != header.SourceSize) {
            foundation::Message m;
            m.key = "SFT921";
            m.detail = SoughtText(name, header);
            m.path = picked.string() + SizeText(size);
            prompter->Show(m);
            continue;
        }
        std::optional<foundation::Error> failure;
        const std::string recorded = RecordSourceName(skf, header.SourceName, picked, failure);
        KeepSkfSource(path, recorded, picked);
        if (failure) {
            // Found next time: beside the result file under the old name
            // (a link to the chosen file), or where the settings keep it.
            const auto kept = RememberedSource(PlaceName(path));
            const bool found = SameFile(expected, picked) || (kept && SameFile(*kept, picked));
            prompter->Show(NameNotRecorded(path, header.SourceName, *failure, found));
        }
        return picked;
    }
}

// The scanned file's path: beside the SKF file under the stored name when it
// has the scanned size, else where the user last chose it for this SKF file
// when it is still there with that size, else the file the user chooses.
std::variant<std::filesystem::path, Refusal> LocateSource(const std::filesystem::path& path,
                                                          const foundation::BinaryFile& skf,
                                                          const StoredHeader& header,
                                                          foundation::Prompter* prompter) {
    const std::filesystem::path beside = ExpectedSource(path, header.SourceName);
    if (HasSize(beside, header.SourceSize)) return beside;
    if (auto alike = StoredAlikeBeside(path, header.SourceName, header.SourceSize); !alike.empty()) return alike;
    const auto remembered = RememberedSource(PlaceName(path));
    if (remembered && HasSize(*remembered, header.SourceSize)) return *remembered;
    std::vector<std::filesystem::path> wrongSize;
    if (IsFile(beside)) wrongSize.push_back(beside);
    if (remembered && IsFile(*remembered) && !(IsFile(beside) && SameFile(beside, *remembered)))
        wrongSize.push_back(*remembered);
    return AskForSource(path, skf, header, beside, wrongSize, prompter);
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

// A scanned file, or the disk that was scanned as the file it holds.
std::variant<std::shared_ptr<foundation::BinaryFile>, Refusal> OpenScanned(const std::filesystem::path& source) {
    std::error_code ec;
    if (!std::filesystem::is_block_file(source, ec)) return drivers::OpenDataFile(source);
    auto opened = foundation::BinaryFile::Open(source, foundation::BinaryFile::Mode::Read);
    if (!opened) return drivers::Refuse("ERRUNR", source);
    return std::make_shared<foundation::BinaryFile>(std::move(opened.value()));
}

// The scanned file, which must still have the size the header records.
std::variant<std::shared_ptr<foundation::BinaryFile>, Refusal> OpenSource(const std::filesystem::path& source,
                                                                         const StoredHeader& header) {
    auto opened = OpenScanned(source);
    if (auto* refusal = std::get_if<Refusal>(&opened)) {
        Refusal r = *refusal;
        r.skipFallback = true;
        r.recognised = true;
        return r;
    }
    const auto data = std::get<0>(opened);
    // It had the size when it was found: it changed since.
    if (data->Size() != header.SourceSize) {
        Refusal r;
        r.message = NotTheScannedFile(foundation::FileNameOf(StoredSourceName(header)), header, {source});
        r.skipFallback = true;
        r.recognised = true;
        return r;
    }
    return data;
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

void KeepSkfSource(const std::filesystem::path& skf, std::string_view storedName,
                   const std::filesystem::path& source) {
    const std::string placeName = PlaceName(skf);
    const SourcePlaces before = ReadPlaces(placeName);
    SourcePlaces places = before;
    auto own = std::find_if(places.begin(), places.end(), [&](const auto& place) { return place.first == placeName; });
    std::error_code ec;
    const auto size = std::filesystem::file_size(source, ec);
    const std::filesystem::path alike =
        ec ? std::filesystem::path() : StoredAlikeBeside(skf, std::string(storedName), static_cast<std::int64_t>(size));
    if (SameFile(ExpectedSource(skf, std::string(storedName)), source) || (!alike.empty() && SameFile(alike, source))) {
        if (own != places.end()) places.erase(own);
    } else {
        std::filesystem::path absolute = std::filesystem::absolute(source, ec);
        if (ec) absolute = source;
        std::string kept = absolute.lexically_normal().string();
        if (own != places.end()) own->second = std::move(kept);
        else places.emplace_back(placeName, std::move(kept));
    }
    if (places != before) WritePlaces(placeName, places);
}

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

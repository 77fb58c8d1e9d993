#include "scanner/skf_source.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "drivers/driver.h"
#include "foundation/code_page.h"
#include "foundation/common.h"
#include "foundation/replacing_file.h"
#include "foundation/settings_hive.h"
#include "foundation/settings_store.h"
#include "foundation/texts.h"
#include "scanner/skf_reader.h"
#include "scanner/skf_writer.h"

namespace cvc::scanner {
namespace skf {
namespace {

using drivers::Refusal;

// A scanned file, or the disk that was scanned as the file it holds.
std::variant<std::shared_ptr<foundation::BinaryFile>, Refusal> OpenScanned(const std::filesystem::path& source) {
    std::error_code ec;
    if (!std::filesystem::is_block_file(source, ec)) return drivers::OpenDataFile(source);
    auto opened = foundation::BinaryFile::Open(source, foundation::BinaryFile::Mode::Read);
    if (!opened) return drivers::Refuse("ERRUNR", source);
    return std::make_shared<foundation::BinaryFile>(std::move(opened.value()));
}

std::string TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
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
bool NotSpelledWhole(const std::string& storedName) {
    const std::string stored = TrimSpaces(foundation::CutAtNul(storedName));
    return stored.find('?') != std::string::npos || stored.size() >= kSkfSourceNameField;
}

// The file beside the result file whose name is stored as that one, with
// the scanned size, when there is exactly one such file; else none.
std::filesystem::path StoredAlikeBeside(const std::filesystem::path& skfPath, const std::string& storedName,
                                        std::int64_t size) {
    const std::string stored = TrimSpaces(foundation::CutAtNul(storedName));
    if (!NotSpelledWhole(storedName)) return {};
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

// The places a settings value holds, kept under `placeName`.
SourcePlaces PlacesOf(const std::string& placeName, const std::string& value) {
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

SourcePlaces ReadPlaces(const std::string& placeName) {
    return PlacesOf(placeName, foundation::ReadUserKey(SourcePlacesKey(), placeName, ""));
}

void StorePlaces(foundation::HiveText& hive, const std::string& placeName, const SourcePlaces& places) {
    if (places.empty()) {
        hive.DeleteValue(SourcePlacesKey(), placeName);
        return;
    }
    std::string value;
    for (const auto& [skf, source] : places) {
        if (!value.empty()) value += '\0';
        value += skf + '\0' + source;
    }
    hive.Store(SourcePlacesKey(), placeName, value);
}

// The places of result files that are gone are dropped, and the oldest go
// once more are kept than this: the settings do not grow with every scan.
constexpr std::size_t kKeptPlaces = 100;

void PrunePlaces(foundation::HiveText& hive) {
    const std::string key = foundation::FoldHiveName(foundation::NormaliseHiveKey(SourcePlacesKey()));
    std::vector<std::string> names;
    for (const auto& entry : hive.Values()) {
        if (foundation::FoldHiveName(foundation::NormaliseHiveKey(entry.key)) != key) continue;
        SourcePlaces places = PlacesOf(entry.name, entry.data);
        const SourcePlaces before = places;
        std::erase_if(places, [](const auto& place) {
            std::error_code ec;
            return !std::filesystem::is_regular_file(place.first, ec);
        });
        if (places != before) StorePlaces(hive, entry.name, places);
        if (!places.empty()) names.push_back(entry.name);
    }
    for (std::size_t i = 0; i + kKeptPlaces < names.size(); ++i) hive.DeleteValue(SourcePlacesKey(), names[i]);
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
        // A name that the header could not spell whole is named as the
        // settings kept it, the user's own.
        std::filesystem::path missing = expected.empty() ? path.parent_path() / stored : expected;
        if (NotSpelledWhole(header.SourceName))
            if (const auto kept = RememberedSource(PlaceName(path))) missing = *kept;
        cancelled = drivers::Refuse("ERR201", missing);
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
        auto opened = OpenScanned(picked);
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

}  // namespace

std::string TrimSpaces(std::string_view text) {
    const auto last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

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

}  // namespace skf

void KeepSkfSource(const std::filesystem::path& skf, std::string_view storedName,
                   const std::filesystem::path& source) {
    using namespace skf;
    const std::string placeName = PlaceName(skf);
    std::error_code ec;
    // Beside the result file under the name its header spells, the scanned
    // file needs no place. One stored alike (its name not fully spelled)
    // keeps its place: a message can then name it as the user knows it.
    const bool spelled = SameFile(ExpectedSource(skf, std::string(storedName)), source);
    std::filesystem::path absolute = std::filesystem::absolute(source, ec);
    if (ec) absolute = source;
    const std::string kept = absolute.lexically_normal().string();
    foundation::ChangeUserHive([&](foundation::HiveText& hive) {
        SourcePlaces places =
            PlacesOf(placeName, hive.Find(SourcePlacesKey(), placeName).value_or(std::string()));
        const SourcePlaces before = places;
        auto own =
            std::find_if(places.begin(), places.end(), [&](const auto& place) { return place.first == placeName; });
        if (spelled) {
            if (own != places.end()) places.erase(own);
        } else if (own != places.end()) {
            own->second = kept;
        } else {
            places.emplace_back(placeName, kept);
        }
        if (places != before) StorePlaces(hive, placeName, places);
        PrunePlaces(hive);
    });
}

}  // namespace cvc::scanner

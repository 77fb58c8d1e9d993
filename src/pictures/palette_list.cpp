/*
 * Builds the list of palettes a user can choose from and finds entries in it. FillPaletteList puts
 * the collection's palettes first and the KPAL files after them. Positions count from 1, so for a
 * collection entry the position is also its palette number, while `source` holds the text that
 * PaletteFromSource expects. A separate process-wide variable keeps the palette chosen for
 * previews, along with the format it was chosen for.
 */
#include "pictures/palette_list.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "foundation/binary_file.h"
#include "foundation/code_page.h"
#include "foundation/common.h"
#include "foundation/data_dirs.h"
#include "foundation/texts.h"
#include "pictures/palette_files.h"

namespace cvc::pictures {

namespace fs = std::filesystem;

namespace {
// Marks KPAL entries in the shown text; FindGame appends the same mark, so both have to use this
// constant.
constexpr const char* kUserMark = " *User*";

// The shipped collection names its palettes in French; their names have
// language keys, so that a list in another language shows them translated.
// Any other name (a collection the user made) is shown as it is stored.
std::string ShownCollectionName(const std::string& stored) {
    for (const char* key : {"PAL101", "PAL102", "PAL103", "PAL104"})
        if (foundation::GetBuiltinText(key) == stored) return foundation::GetLanguageText(key);
    return stored;
}
}

// Position 0 or one past the end gives an empty source, which PaletteFromSource answers with
// CNV007.
std::string PaletteList::At(std::size_t position) const {
    return position >= 1 && position <= items.size() ? items[position - 1].source : std::string();
}

std::optional<std::size_t> PaletteList::Find(const std::string& text) const {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].text == text) return i + 1;
    return std::nullopt;
}

// "Doom" matches both "Doom" and "Doom *User*"; the earlier entry wins, so the collection goes
// before the KPAL files. An empty name is refused because it would match a collection entry whose
// name is blank.
std::optional<std::size_t> PaletteList::FindGame(const std::string& name) const {
    if (name.empty()) return std::nullopt;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].text == name || items[i].text == name + kUserMark) return i + 1;
    return std::nullopt;
}

foundation::Message NoPalettesMessage() {
    foundation::Message m;
    m.key = "ERR101";
    m.icon = foundation::Icon::Critical;
    m.title = foundation::ProductCaption() + " - " + foundation::GetLanguageText("ERR100");
    return m;
}

namespace {

// A file shorter than `n` gives a shorter string and one that cannot be opened an empty one, so
// the size tells whether a header is complete.
std::string HeadOf(const fs::path& path, std::size_t n) {
    auto file = foundation::BinaryFile::Open(path, foundation::BinaryFile::Mode::Read);
    if (!file) return {};
    std::string bytes(n, '\0');
    bytes.resize(file->ReadAt(0, bytes.data(), n));
    return bytes;
}

bool IsKpalName(const std::string& name) {
    // The length must exceed 5, so a file called just ".kpal" does not count; upper-casing lets
    // "a.Kpal" through.
    return name.size() > 5 && foundation::UpperBytes(name.substr(name.size() - 5)) == ".KPAL";
}

std::string TrimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string Trim(std::string text) {
    text = TrimRight(std::move(text));
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

struct PreviewPalette {
    PaletteChoice choice;
    std::string formatTag;
};
// There is a single slot: a choice for one format replaces that of another.
std::optional<PreviewPalette> gPreviewChoice;

}  // namespace

std::string KpalDisplayName(const std::string& field) {
    // Blanks can stand on both sides of a null: "Doom  \0  " loses those at the end, then
    // everything from the null on, then the two before it.
    std::string name = TrimRight(field);
    if (const auto nul = name.find('\0'); nul != std::string::npos) name = TrimRight(name.substr(0, nul));
    return name;
}

PaletteList FillPaletteList() {
    PaletteList list;
    if (auto common = foundation::FindDataFile(kCommonPaletteFile)) {
        std::string head = HeadOf(*common, kGKPFHeaderBytes);
        // A damaged collection adds no entries, but the KPAL files below are still listed.
        if (head.size() == kGKPFHeaderBytes) {
            auto h = ParseGKPFHeader(head);
            if (h.Magic == kGKPFMagic && h.Version == kGKPFVersion && h.Count >= 1) {
                // Names are read only as far as the file holds them.
                auto file = foundation::BinaryFile::Open(*common, foundation::BinaryFile::Mode::Read);
                // Counts the whole 200-byte records that fit after the header: a file of 666 bytes
                // has room for 3, so a stored count of 10 lists 3. If this open fails the result
                // is 0, and the loop that uses `file` does not run.
                const std::int64_t available = file ? (file->Size() - static_cast<std::int64_t>(kGKPFHeaderBytes)) /
                                                          static_cast<std::int64_t>(kGKPFNameBytes)
                                                    : 0;
                const std::int64_t count = std::min<std::int64_t>(h.Count, std::max<std::int64_t>(available, 0));
                for (std::int64_t i = 0; i < count; ++i) {
                    // Only the first 100 bytes of each 200-byte record are taken as the name.
                    std::string name(kKPALTextBytes, '\0');
                    name.resize(file->ReadAt(static_cast<std::int64_t>(kGKPFHeaderBytes) + i * static_cast<std::int64_t>(kGKPFNameBytes),
                                             name.data(), name.size()));
                    if (const auto nul = name.find('\0'); nul != std::string::npos) name.resize(nul);
                    // A blank name is added too: leaving it out would shift later entries away
                    // from their palette numbers.
                    list.items.push_back({ShownCollectionName(foundation::Cp1252ToUtf8(Trim(name))), kCommonPaletteFile});
                }
            }
        }
    }
    std::set<std::string> seen;
    // The user's folder comes first, so a file there hides a shipped one of the same name,
    // whatever the case of the letters.
    for (const fs::path& folder : {foundation::UserDataDir(), foundation::ShippedDataDir()}) {
        std::error_code ec;
        std::vector<fs::path> found;
        // A missing or unreadable folder sets `ec` and ends the loop without an exception.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec) && IsKpalName(it->path().filename().string())) found.push_back(it->path());
        // Directory order is unspecified; sorting keeps the list the same from one call to the
        // next.
        std::sort(found.begin(), found.end());
        for (const fs::path& path : found) {
            std::string name = path.filename().string();
            // The name is recorded before the header is checked, so a user file with a bad header
            // still hides the shipped one.
            if (!seen.insert(foundation::UpperBytes(name)).second) continue;
            auto h = ParseKPALHeader(HeadOf(path, kKPALHeaderBytes));
            if (h.Magic == kKPALMagic && h.Version == kKPALVersion)
                list.items.push_back({foundation::Cp1252ToUtf8(KpalDisplayName(h.Name)) + kUserMark, name});
        }
    }
    return list;
}

// Gives nothing for any other format tag, so a choice made for one format does not carry over to
// another.
std::optional<PaletteChoice> PreviewPaletteChoice(const std::string& formatTag) {
    if (!gPreviewChoice || gPreviewChoice->formatTag != formatTag) return std::nullopt;
    return gPreviewChoice->choice;
}

void SetPreviewPaletteChoice(std::optional<PaletteChoice> choice, const std::string& formatTag) {
    // Without a choice the slot is emptied whatever format it was set for; `formatTag` plays no
    // part then.
    if (choice) gPreviewChoice = PreviewPalette{std::move(*choice), formatTag};
    else gPreviewChoice.reset();
}

}  // namespace cvc::pictures

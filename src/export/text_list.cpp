/*
 * Builds the list of archive entries as one string, either as bare lines or as an aligned table,
 * and puts it on disk. WriteTextList checks the guarded files, has MakeTextList build the whole
 * text in memory, and passes it to ReplaceFileContents. MakeTextList settles the column widths
 * before it writes a table line, because heading, rule and rows share them. ProposeListName stands
 * apart and serves the save dialogs.
 */
#include "export/text_list.h"

#include "foundation/common.h"
#include "foundation/replacing_file.h"
#include "foundation/texts.h"

namespace cvc::exporting {

namespace {

constexpr const char* kEol = "\r\n";

// Widths come from DisplayWidth, not from the byte length. The comparison must precede the
// subtraction, because the sizes are unsigned and would wrap. Pad("ab", 5) adds three blanks.
std::string Pad(const std::string& text, std::size_t width) {
    const std::size_t n = DisplayWidth(text);
    return n >= width ? text : text + std::string(width - n, ' ');
}

// Right-aligned in `width` columns; a longer text is written whole, so that
// no digit, sign or letter of a title is lost.
std::string Right(const std::string& text, std::size_t width) {
    const std::size_t n = DisplayWidth(text);
    return n >= width ? text : std::string(width - n, ' ') + text;
}

// The heading puts its own single blank after this text, so blanks stored at the end of the
// language text would widen the gap.
std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string ListedName(const ArchiveEntry& e, bool withPath) {
    return DisplayName(withPath ? e.Name : SplitEntryName(e.Name).file, e.Utf8);
}

}  // namespace

foundation::Result<std::string> MakeTextList(const TextListSource& source, const TextListOptions& o) {
    const auto& entries = *source.entries;
    const auto chosen = ChooseEntries(entries, o.choice);
    if (!chosen) return foundation::Error{"", "no folder is selected"};
    const std::int64_t count = o.choice.mode == ListMode::All ? static_cast<std::int64_t>(entries.size())
                                                                : static_cast<std::int64_t>(chosen->size());
    std::string out;
    std::int64_t total = 0;
    // Raw output returns before the column layout, so the heading option has no effect on it.
    if (o.raw) {
        out += std::to_string(entries.size()) + kEol;
        for (std::size_t i : *chosen) {
            const auto& e = entries[i];
            out += ListedName(e, o.path);
            if (o.size) out += " " + std::to_string(e.Size);
            if (o.pos) out += " " + std::to_string(e.Offset);
            if (o.dataX) out += " " + std::to_string(e.DataX);
            if (o.dataY) out += " " + std::to_string(e.DataY);
            out += kEol;
            total += e.Size;
        }
        return out;
    }

    // Number columns are ten wide; with the heading, a column is as wide as
    // its title where the title is longer, so every title reads whole.
    std::size_t width = 0;
    // The name column is measured over the whole table and with folders, so its width stays the
    // same whatever entries or path setting are chosen.
    for (const auto& e : entries) width = std::max(width, DisplayWidth(DisplayName(e.Name, e.Utf8)));
    struct Column {
        bool shown;
        std::string title;
        std::size_t width;
    };
    // The order must match `values` in the row loop, which pairs number and column by index.
    Column columns[] = {{o.size, foundation::GetLanguageText("LSTCP2"), 10},
                        {o.pos, foundation::GetLanguageText("LSTCP3"), 10},
                        {o.dataX, "DataX", 10},
                        {o.dataY, "DataY", 10}};
    const std::string nameTitle = foundation::GetLanguageText("LSTCP1");
    if (o.head) {
        width = std::max(width, DisplayWidth(nameTitle));
        // A title of 13 columns widens its column to 13, while a title of 6 leaves it at 10.
        for (auto& c : columns) c.width = std::max(c.width, DisplayWidth(c.title));
    }
    std::string rule(width, '-');
    for (const auto& c : columns)
        if (c.shown) rule += " " + std::string(c.width, '-');

    if (o.head) {
        out += Trimmed(foundation::GetLanguageText("LTX800")) + " " + DisplayText(source.archivePath) + kEol;
        out += foundation::GetLanguageText("LTX801") + " Corvid Cratemax v" + foundation::GetVersion() + " " +
               foundation::GetLanguageText("LTX802") + " " + source.dateText + " " +
               foundation::GetLanguageText("LTX803") + " " + source.timeText + kEol;
        out += kEol;
        std::string titles = Pad(nameTitle, width);
        for (const auto& c : columns)
            if (c.shown) titles += " " + Right(c.title, c.width);
        out += titles + kEol;
        out += rule + kEol;
    }
    for (std::size_t i : *chosen) {
        const auto& e = entries[i];
        std::string line = Pad(ListedName(e, o.path), width);
        const std::int64_t values[] = {e.Size, e.Offset, e.DataX, e.DataY};
        for (std::size_t c = 0; c < std::size(columns); ++c)
            if (columns[c].shown) line += " " + Right(std::to_string(values[c]), columns[c].width);
        out += line + kEol;
        total += e.Size;
    }
    if (o.head) {
        out += rule + kEol;
        out += kEol;
        out += std::to_string(count) + " " + foundation::GetLanguageText("STAT10") + kEol;
        out += std::to_string(total) + " " + foundation::GetLanguageText("STAT20") + kEol;
    }
    return out;
}

foundation::Status WriteTextList(const std::filesystem::path& target, const TextListSource& source,
                                 const TextListOptions& options) {
    // The check comes first, so a target that belongs to the open archive is turned down before
    // any text is built.
    if (foundation::Status s = source.guarded.Check(target); !s) return s;
    auto text = MakeTextList(source, options);
    if (!text) return text.error();
    return foundation::ReplaceFileContents(target, *text, false);
}

std::filesystem::path ProposeListName(const std::string& lastSaved, const std::string& archivePath,
                                      const std::string& extension) {
    std::filesystem::path folder;
    // Without a '/' the stored text names no folder, and the proposal is a bare file name.
    if (!lastSaved.empty() && lastSaved.find('/') != std::string::npos)
        folder = std::filesystem::path(lastSaved).parent_path();
    std::string base = std::filesystem::path(archivePath).filename().string();
    // Cuts at the last dot, so "data.tar.gz" becomes "data.tar" before the extension is added. A
    // name whose only dot comes first, such as ".pak", is kept whole.
    if (const auto dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.resize(dot);
    return folder / (base + extension);
}

}  // namespace cvc::exporting

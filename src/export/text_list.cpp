#include "export/text_list.h"

#include "foundation/common.h"
#include "foundation/replacing_file.h"
#include "foundation/texts.h"

namespace cvc::exporting {

namespace {

constexpr const char* kEol = "\r\n";

std::string Pad(const std::string& text, std::size_t width) {
    const std::size_t n = DisplayWidth(text);
    return n >= width ? text : text + std::string(width - n, ' ');
}

// The characters of `text` that fill at most `width` columns, from its start
// (`fromEnd` false) or its end.
std::string Fit(const std::string& text, std::size_t width, bool fromEnd) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(text.size());
    std::size_t used = 0;
    if (!fromEnd) {
        std::size_t k = 0;
        for (; k + 1 < starts.size(); ++k) {
            const std::size_t w = DisplayWidth(std::string_view(text).substr(starts[k], starts[k + 1] - starts[k]));
            if (used + w > width) break;
            used += w;
        }
        return text.substr(0, starts[k]);
    }
    std::size_t k = starts.size() - 1;
    for (; k > 0; --k) {
        const std::size_t w = DisplayWidth(std::string_view(text).substr(starts[k - 1], starts[k] - starts[k - 1]));
        if (used + w > width) break;
        used += w;
    }
    return text.substr(starts[k]);
}

// A title cut to `width` columns and padded to exactly that width.
std::string Cut(const std::string& text, std::size_t width) { return Pad(Fit(text, width, false), width); }

// Right-aligned in ten columns. A longer title keeps its last ten columns; a
// longer number is written whole, so that no digit or sign is lost.
std::string Right10(const std::string& text, bool cut) {
    std::string shown = text;
    std::size_t width = DisplayWidth(shown);
    if (width > 10) {
        if (!cut) return text;
        shown = Fit(text, 10, true);
        width = DisplayWidth(shown);
    }
    return std::string(10 - width, ' ') + shown;
}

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

    std::size_t width = 0;
    for (const auto& e : entries) width = std::max(width, DisplayWidth(DisplayName(e.Name, e.Utf8)));
    const int numberColumns = o.size + o.pos + o.dataX + o.dataY;
    std::string rule(width, '-');
    for (int i = 0; i < numberColumns; ++i) rule += " ----------";

    if (o.head) {
        out += Trimmed(foundation::GetLanguageText("LTX800")) + " " + DisplayText(source.archivePath) + kEol;
        out += foundation::GetLanguageText("LTX801") + " Corvid Cratemax v" + foundation::GetVersion() + " " +
               foundation::GetLanguageText("LTX802") + " " + source.dateText + " " +
               foundation::GetLanguageText("LTX803") + " " + source.timeText + kEol;
        out += kEol;
        std::string titles = Cut(foundation::GetLanguageText("LSTCP1"), width);
        if (o.size) titles += " " + Right10(foundation::GetLanguageText("LSTCP2"), true);
        if (o.pos) titles += " " + Right10(foundation::GetLanguageText("LSTCP3"), true);
        if (o.dataX) titles += "      DataX";
        if (o.dataY) titles += "      DataY";
        out += titles + kEol;
        out += rule + kEol;
    }
    for (std::size_t i : *chosen) {
        const auto& e = entries[i];
        std::string line = Pad(ListedName(e, o.path), width);
        if (o.size) line += " " + Right10(std::to_string(e.Size), false);
        if (o.pos) line += " " + Right10(std::to_string(e.Offset), false);
        if (o.dataX) line += " " + Right10(std::to_string(e.DataX), false);
        if (o.dataY) line += " " + Right10(std::to_string(e.DataY), false);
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
    if (foundation::Status s = source.guarded.Check(target); !s) return s;
    auto text = MakeTextList(source, options);
    if (!text) return text.error();
    return foundation::ReplaceFileContents(target, *text, false);
}

std::filesystem::path ProposeListName(const std::string& lastSaved, const std::string& archivePath,
                                      const std::string& extension) {
    std::filesystem::path folder;
    if (!lastSaved.empty() && lastSaved.find('/') != std::string::npos)
        folder = std::filesystem::path(lastSaved).parent_path();
    std::string base = std::filesystem::path(archivePath).filename().string();
    if (const auto dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.resize(dot);
    return folder / (base + extension);
}

}  // namespace cvc::exporting

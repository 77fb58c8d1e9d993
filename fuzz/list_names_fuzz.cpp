// Entry names of any bytes through the text and HTML lists. Whatever a name
// holds, a list is valid UTF-8 without a control character (only the line
// ends), the table's columns line up, and a name never opens markup.
//
// Input: a byte of text list boxes (path, raw, size, position, DataX, DataY,
// heading), a byte of modes (bits 0-1 the entries, 2 sub-folders, 3 no
// folder selected, 4-5 the HTML order, 6 reversed), then records of a length
// byte, a flag byte and the bytes. The first record is the archive's path,
// the second the folder key; each further one is an entry (flag bit 0: the
// name is marked UTF-8; bit 1: selected; bits 2-4: which size it has).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "export/html_list.h"
#include "export/text_list.h"
#include "foundation/code_page.h"
#include "foundation/texts.h"

namespace {

using namespace cvc::exporting;

void Check(bool ok, const char* what, std::string_view text) {
    if (ok) return;
    std::fprintf(stderr, "list names: %s\n%.*s\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

constexpr std::int64_t kSizes[] = {0, 7, -1, 123456789, 12345678901, -2147483648LL, 2147483647, 9999999999};

// Only the line ends may be control characters; nothing may turn or break
// a line either.
bool NoControlCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            continue;
        }
        if (b == '\n' || b < 0x20 || b == 0x7F) return false;
        if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return false;
        if (b == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
            const auto c = static_cast<unsigned char>(text[i + 2]);
            if (c >= 0xA8 && c <= 0xAE) return false;  // U+2028-U+202E
        }
        if (b == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x81) {
            const auto c = static_cast<unsigned char>(text[i + 2]);
            if (c >= 0xA6 && c <= 0xA9) return false;  // U+2066-U+2069
        }
    }
    return true;
}

std::vector<std::string> Lines(std::string_view text, std::string_view end) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto next = text.find(end, at);
        Check(next != std::string_view::npos, "a line without its end", text);
        lines.emplace_back(text.substr(at, next - at));
        at = next + end.size();
    }
    return lines;
}

// A number column is ten wide, or as wide as its title where the heading
// shows a longer one; a longer number is written whole.
std::size_t NumberColumns(const std::string& value, std::size_t width) { return 1 + std::max(width, value.size()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t flags = data[0], modes = data[1];
    std::vector<std::string> texts;
    std::vector<std::uint8_t> recordFlags;
    for (std::size_t i = 2; i + 2 <= size && texts.size() < 200;) {
        const std::size_t length = std::min<std::size_t>(data[i], size - i - 2);
        recordFlags.push_back(data[i + 1]);
        texts.emplace_back(reinterpret_cast<const char*>(data + i + 2), length);
        i += 2 + length;
    }
    while (texts.size() < 2) {
        texts.emplace_back();
        recordFlags.push_back(0);
    }

    std::vector<ArchiveEntry> entries;
    EntryChoice choice;
    choice.mode = static_cast<ListMode>((modes & 3) % 3);
    choice.subFolders = modes & 4;
    if (!(modes & 8)) choice.folderKey = texts[1];
    for (std::size_t k = 2; k < texts.size(); ++k) {
        ArchiveEntry e;
        e.Name = cvc::foundation::StoredEntryName(texts[k]);
        e.Utf8 = (recordFlags[k] & 1) && cvc::foundation::IsValidUtf8(e.Name);
        e.Size = kSizes[(recordFlags[k] >> 2) & 7];
        e.Offset = static_cast<std::int64_t>(k) * 1000;
        e.DataX = recordFlags[k];
        e.DataY = -static_cast<std::int32_t>(k);
        if (recordFlags[k] & 2) choice.selected.push_back(entries.size());
        entries.push_back(std::move(e));
    }

    TextListOptions o;
    o.path = flags & 1;
    o.raw = flags & 2;
    o.size = flags & 4;
    o.pos = flags & 8;
    o.dataX = flags & 16;
    o.dataY = flags & 32;
    o.head = flags & 64;
    o.choice = choice;
    const TextListSource source{&entries, texts[0], "15/12/2026", "04:30"};
    const auto list = MakeTextList(source, o);
    const auto chosen = ChooseEntries(entries, choice);
    Check(list.ok() == chosen.has_value(), "a list made without its entries, or refused with them", "");
    if (list) {
        Check(cvc::foundation::IsValidUtf8(*list), "not UTF-8", *list);
        Check(NoControlCharacters(*list), "a control character", *list);
        const auto lines = Lines(*list, "\r\n");
        if (o.raw) {
            Check(lines.size() == 1 + chosen->size(), "raw lines other than the entries", *list);
        } else {
            std::size_t width = 0;
            for (const auto& e : entries) width = std::max(width, DisplayWidth(DisplayName(e.Name, e.Utf8)));
            const auto titleWidth = [&](const std::string& title) {
                return o.head ? std::max<std::size_t>(10, DisplayWidth(title)) : 10;
            };
            const std::size_t sizeWidth = titleWidth(cvc::foundation::GetLanguageText("LSTCP2"));
            const std::size_t posWidth = titleWidth(cvc::foundation::GetLanguageText("LSTCP3"));
            if (o.head) width = std::max(width, DisplayWidth(cvc::foundation::GetLanguageText("LSTCP1")));
            const std::size_t ruleWidth = width + (o.size ? 1 + sizeWidth : 0) + (o.pos ? 1 + posWidth : 0) +
                                          11 * (o.dataX + o.dataY);
            const std::size_t first = o.head ? 5 : 0;
            Check(lines.size() == first + chosen->size() + (o.head ? 4 : 0), "table lines other than expected", *list);
            if (o.head) {
                for (std::size_t k : {std::size_t{3}, std::size_t{4}, lines.size() - 4})
                    Check(DisplayWidth(lines[k]) == ruleWidth, "a title or rule out of line", lines[k]);
            }
            for (std::size_t n = 0; n < chosen->size(); ++n) {
                const auto& e = entries[(*chosen)[n]];
                std::size_t expected = width;
                if (o.size) expected += NumberColumns(std::to_string(e.Size), sizeWidth);
                if (o.pos) expected += NumberColumns(std::to_string(e.Offset), posWidth);
                if (o.dataX) expected += NumberColumns(std::to_string(e.DataX), 10);
                if (o.dataY) expected += NumberColumns(std::to_string(e.DataY), 10);
                Check(DisplayWidth(lines[first + n]) == expected, "an entry line out of line", lines[first + n]);
            }
        }
    }

    HtmlTemplate tpl;
    tpl.row = "<tr><td>$$DIRECTORY$$</td><td>$$FILE$$</td><td>$$FILE0$$</td><td>$$FILEEXT$$</td></tr>\r\n";
    tpl.footer = "<p>$$DIRECTORY$$ $$FILENAME$$</p>\r\n";
    HtmlListSource html;
    html.entries = &entries;
    html.archivePath = texts[0];
    HtmlListOptions ho;
    ho.choice = choice;
    ho.sort = static_cast<SortOrder>(((modes >> 4) & 3) % 3);
    ho.reverse = modes & 64;
    const auto page = MakeHtmlPage(tpl, html, ho);
    Check(page.ok() == chosen.has_value(), "a page made without its entries, or refused with them", "");
    if (page) {
        Check(cvc::foundation::IsValidUtf8(*page), "a page not UTF-8", *page);
        Check(NoControlCharacters(*page), "a control character in the page", *page);
        const std::string_view body(page->data(), page->find("\r\n<!-- This file was done"));
        const auto lines = Lines(body, "\r\n");
        Check(lines.size() == chosen->size() + 1, "page rows other than the entries", *page);
        for (std::size_t n = 0; n < lines.size(); ++n) {
            const std::size_t tags = n + 1 < lines.size() ? 10 : 2;
            std::size_t opened = 0, closed = 0;
            for (char c : lines[n]) {
                opened += c == '<';
                closed += c == '>';
            }
            Check(opened == tags && closed == tags, "a name that opens markup", lines[n]);
        }
    }
    return 0;
}

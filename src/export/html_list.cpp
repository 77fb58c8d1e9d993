/*
 * Builds an HTML page listing archive entries from a template file and writes it, together with
 * the files the template carries, to disk. ReadHtmlTemplate splits the template into header, row,
 * footer and includes; MakeHtmlPage fills these in memory, with one row for each chosen entry.
 * WriteHtmlList runs both, settles which includes may be written, stages all files and only then
 * commits them, the page first. The HtmlListWritten it returns records how far it got, and the
 * message functions at the end turn that record into text for the user.
 */
#include "export/html_list.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "compilers/cvtp_format.h"
#include "foundation/block_copy.h"
#include "foundation/code_page.h"
#include "foundation/common.h"
#include "foundation/markup.h"
#include "foundation/replacing_file.h"
#include "foundation/safe_path.h"
#include "foundation/texts.h"
#include "foundation/web_addresses.h"

namespace cvc::exporting {

namespace {

using foundation::Error;
using foundation::EscapeMarkup;

bool HasTplExtension(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".tpl";
}

// At least eight digits: 255 gives 000000FF, and 4294967296 gives the nine digits 100000000. A
// negative value is cut to its low 32 bits, so -1 gives FFFFFFFF and not sixteen digits.
std::string Hex8(std::int64_t value) {
    char buffer[24];
    if (value < 0) std::snprintf(buffer, sizeof buffer, "%08X", static_cast<unsigned>(static_cast<std::uint32_t>(value)));
    else std::snprintf(buffer, sizeof buffer, "%08llX", static_cast<unsigned long long>(value));
    return buffer;
}

// Only the text is raised to upper case, so `token` must already be in upper case or it never
// matches. `at` must not lie beyond the end of the text, since the subtraction is unsigned.
bool EqualsNoCase(std::string_view text, std::size_t at, std::string_view token) {
    if (text.size() - at < token.size()) return false;
    for (std::size_t i = 0; i < token.size(); ++i)
        if (foundation::UpperByte(text[at + i]) != token[i]) return false;
    return true;
}

// The include's name reduced to its last component; empty when it is not a
// plain file name.
std::string IncludeFileName(const std::string& stored) {
    // The colon counts as a separator too: "img\logo.gif" and "C:logo.gif" both become "logo.gif".
    // A name that ends in a separator leaves nothing and is turned down below.
    const auto cut = stored.find_last_of("\\/:");
    std::string name = cut == std::string::npos ? stored : stored.substr(cut + 1);
    if (name.empty() || name == "." || name == ".." || name.find_first_of("*?\"<>|") != std::string::npos) return {};
    return name;
}

Error Failure(const std::string& detail) { return Error{"", detail}; }

}  // namespace

// Works in one pass from left to right. Inserted values go straight to the output and are not
// searched again, so a file name that contains "$$" cannot trigger another replacement. Tokens are
// tried in the order of `values`, and the first match wins. The one failure is a language
// placeholder without its end, which needs `languageTexts` to be true.
foundation::Result<std::string> ReplacePlaceholders(std::string_view text, const std::vector<Placeholder>& values,
                                                    bool languageTexts) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto mark = text.find("$$", i);
        if (mark == std::string_view::npos) break;
        out.append(text.substr(i, mark - i));
        i = mark;
        bool replaced = false;
        for (const auto& p : values) {
            if (EqualsNoCase(text, i, p.token)) {
                out += p.value;
                i += p.token.size();
                replaced = true;
                break;
            }
        }
        if (!replaced && languageTexts && EqualsNoCase(text, i, "$$LNG<")) {
            // The opening "$$LNG<" is 6 characters and the closing ">$$" is 3, hence the two
            // offsets. In "$$LNG<ABC>$$" the key is ABC, and reading goes on right after the last
            // "$".
            const auto end = text.find(">$$", i + 6);
            if (end == std::string_view::npos) return Failure("a language placeholder of the template has no end");
            const std::string key(text.substr(i + 6, end - (i + 6)));
            out += EscapeMarkup(foundation::GetLanguageText(key));
            i = end + 3;
            replaced = true;
        }
        if (!replaced) {
            // An unknown mark is kept as text, but only one "$" is passed, because a real token
            // may start at the second. "$$$SIZE$$" puts out one "$" and then matches $$SIZE$$.
            out += '$';
            ++i;
        }
    }
    // Copies what follows the last mark; when the loop ran to the end this adds nothing.
    out.append(text.substr(std::min(i, text.size())));
    return out;
}

std::vector<TemplateItem> ListTemplates(const std::vector<std::filesystem::path>& folders) {
    std::vector<TemplateItem> items;
    for (const auto& folder : folders) {
        std::error_code ec;
        // A folder that cannot be opened sets `ec` and is skipped without an error. Subfolders are
        // not entered, and files come in whatever order the file system gives them.
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            // An error left in `ec` by this test does not end the loop, because `continue` runs
            // increment(ec), which sets it anew.
            if (!it->is_regular_file(ec) || !HasTplExtension(it->path())) continue;
            // Files that cannot be read as a template are left out of the list.
            auto info = ReadTemplateInfo(it->path());
            if (info) items.push_back({it->path(), info->name});
        }
    }
    return items;
}

foundation::Result<TemplateInfo> ReadTemplateInfo(const std::filesystem::path& file) {
    auto read = compilers::ReadCvtpFile(file, /*checkMagic=*/false);
    if (!read) return read.error();
    TemplateInfo info;
    info.name = read->info.name;
    info.version = read->info.version;
    info.author = read->info.author;
    info.email = read->info.email;
    info.url = read->info.url;
    for (const auto& part : read->parts) {
        // The first PV part is taken; without one the preview keeps its initial value.
        if (part.record.id == "PV") {
            info.preview = part.stored;
            break;
        }
    }
    std::error_code ec;
    // If the size cannot be read, file_size returns the largest unsigned value, which becomes -1
    // here.
    info.fileLength = static_cast<std::int64_t>(std::filesystem::file_size(file, ec));
    return info;
}

foundation::Result<HtmlTemplate> ReadHtmlTemplate(const std::filesystem::path& file) {
    auto read = compilers::ReadCvtpFile(file, false);
    if (!read) return Failure("cannot read the template " + file.string() + ": " + read.error().detail);
    HtmlTemplate tpl;
    for (const auto& part : read->parts) {
        const auto& id = part.record.id;
        if (id == "HD" || id == "VR" || id == "FT") {
            // A text part that cannot be decoded leaves its section empty, whereas a damaged
            // include below fails the whole read. If an id occurs twice, the later part replaces
            // the earlier one.
            auto text = compilers::DecodeCvtpText(part);
            (id == "HD" ? tpl.header : id == "VR" ? tpl.row : tpl.footer) = text ? *text : std::string();
        } else if (id == "IM") {
            auto include = compilers::SplitCvtpInclude(part);
            if (!include) return Failure("damaged include file in the template " + file.string());
            tpl.includes.push_back(std::move(*include));
        }
    }
    tpl.info = std::move(read->info);
    std::error_code ec;
    tpl.fileLength = static_cast<std::int64_t>(std::filesystem::file_size(file, ec));
    return tpl;
}

// Touches no file: the result is the finished page as one string. `source.entries` must point to a
// table, while `status` and `describe` may be left unset. Row values that come from the archive
// pass through DisplayName or DisplayText and then EscapeMarkup, in that order, so control
// characters are made visible first and markup is escaped last.
foundation::Result<std::string> MakeHtmlPage(const HtmlTemplate& tpl, const HtmlListSource& source,
                                             const HtmlListOptions& options) {
    auto status = [&](const std::string& text) {
        if (source.status) source.status(text);
    };
    const auto& entries = *source.entries;
    const auto chosen = ChooseEntries(entries, options.choice);
    if (!chosen) return Failure("no folder is selected");

    const std::string archiveName =
        DisplayText(std::filesystem::path(source.archivePath).filename().string());
    // The values that header and footer share. The header gets an empty folder, as no entry has
    // been handled yet; the footer adds its totals to the same list.
    auto common = [&](const std::string& folder) {
        return std::vector<Placeholder>{
            {"$$FILENAME$$", EscapeMarkup(archiveName)},
            {"$$DIRECTORY$$", EscapeMarkup(folder)},
            {"$$FORMAT$$", EscapeMarkup(source.formatTag)},
            {"$$CVCVER$$", foundation::GetFullVersion()},
            {"$$CVCURL$$", foundation::kProgramWebPage},
            {"$$CVCEDIT$$", foundation::GetReleaseSuffix()},
        };
    };
    auto pageHead = ReplacePlaceholders(tpl.header, common(""), true);
    if (!pageHead) return pageHead.error();
    std::string out = std::move(*pageHead);
    status(foundation::GetLanguageText("LHT902"));

    // The order applies to the whole archive; an index list keeps the entry
    // table and the main window's list as they are.
    std::vector<std::size_t> order = *chosen;
    // Folder and selection lists keep the order ChooseEntries gave them, so `sort` and `reverse`
    // have no effect there.
    if (options.choice.mode == ListMode::All) {
        status(foundation::GetLanguageText("LHT903"));
        if (options.sort == SortOrder::Name) {
            // Stable, so entries whose names compare equal stay in table order.
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return foundation::CompareEntryNames(entries[a].Name, entries[b].Name) < 0;
            });
        } else {
            foundation::QuickSortIndex(order, entries, options.sort == SortOrder::Size);
        }
        // Reversing the finished order also turns ties around: if entries 1 and 2 share a name and
        // sort as 1, 2, 0, the result is 0, 2, 1.
        if (options.reverse) std::reverse(order.begin(), order.end());
    }
    const std::size_t count = order.size();
    status(foundation::GetLanguageText("LHT904") + " (0/" + std::to_string(entries.size()) + ")");

    std::int64_t total = 0;
    std::string lastFolder;
    std::int64_t shownPercent = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t index = order[n];
        const auto& e = entries[index];
        NameParts parts = SplitEntryName(e.Name);
        if (options.choice.mode == ListMode::Folder) {
            // SplitEntryName cuts at "\" when the name holds one, so a "/" can remain in the file
            // part. In folder mode "a\b/c.txt" is listed as c.txt with the folder "a\"; the other
            // modes show b/c.txt.
            if (const auto slash = parts.file.rfind('/'); slash != std::string::npos) parts.file.erase(0, slash + 1);
        }
        const std::string file = DisplayName(parts.file, e.Utf8);
        const std::string folder = DisplayName(parts.folderWithSeparator, e.Utf8);
        // The last dot divides the name: "a.tar.gz" gives FILE0 "a.tar" and FILEEXT "gz". Without
        // a dot FILE0 is the whole name and FILEEXT is empty.
        const auto dot = file.rfind('.');
        // `describe` gets the file part as stored, not the display form, and the entry's index in
        // the table, not its row number.
        const std::string description = source.describe ? source.describe(parts.file, index) : std::string();
        auto line = ReplacePlaceholders(tpl.row,
                                        {{"$$FILENAME$$", EscapeMarkup(archiveName)},
                                         {"$$DIRECTORY$$", EscapeMarkup(folder)},
                                         {"$$FILE$$", EscapeMarkup(file)},
                                         {"$$FILE0$$", EscapeMarkup(dot == std::string::npos ? file : file.substr(0, dot))},
                                         {"$$FILEEXT$$", EscapeMarkup(dot == std::string::npos ? "" : file.substr(dot + 1))},
                                         {"$$SIZE$$", std::to_string(e.Size)},
                                         {"$$HSIZE$$", Hex8(e.Size)},
                                         {"$$OFFSET$$", std::to_string(e.Offset)},
                                         {"$$HOFFSET$$", Hex8(e.Offset)},
                                         {"$$DESC$$", EscapeMarkup(description)}},
                                        false);
        // Used without a check because the call passes false for `languageTexts`, which leaves
        // ReplacePlaceholders no way to fail. Allowing language texts in rows would need the test
        // that header and footer have.
        out += *line;
        total += e.Size;
        lastFolder = folder;
        if (options.choice.mode == ListMode::All) {
            // Reports only after a gain of at least 10 percent since the last report. With 25
            // entries the first comes at row 3 (12 percent) and the next at row 6 (24 percent).
            // `count` cannot be zero inside the loop.
            const auto percent = static_cast<std::int64_t>(100 * (n + 1) / count);
            if (percent >= shownPercent + 10) {
                status(foundation::GetLanguageText("LHT904") + " (" + std::to_string(n + 1) + "/" +
                       std::to_string(count) + ")");
                shownPercent = percent;
            }
        }
    }

    status(foundation::GetLanguageText("LHT906"));
    // Outside folder mode the footer names the folder of the last row written, or nothing when the
    // list is empty.
    std::string footerFolder = lastFolder;
    if (options.choice.mode == ListMode::Folder) {
        // The key is shown as the tree shows its node: like the name of the
        // first entry under it.
        const std::string& key = *options.choice.folderKey;
        // The search includes sub-folders whatever the user chose, so a folder that holds only
        // folders still finds an entry. That entry's flag decides how the bytes of the key are
        // decoded; with no match they are read as not UTF-8. The key itself is present here, since
        // ChooseEntries fails without one.
        const auto first = std::find_if(entries.begin(), entries.end(), [&](const ArchiveEntry& e) {
            return InFolder(SplitEntryName(e.Name).folder, key, true);
        });
        footerFolder = DisplayName(key, first != entries.end() && first->Utf8);
    }
    auto footerValues = common(footerFolder);
    footerValues.push_back({"$$TOTNUMFILES$$", std::to_string(count)});
    footerValues.push_back({"$$TOTNUMBYTES$$", std::to_string(total)});
    auto pageFoot = ReplacePlaceholders(tpl.footer, footerValues, true);
    if (!pageFoot) return pageFoot.error();
    out += *pageFoot;

    const auto& info = tpl.info;
    // Added after the placeholders were replaced, so a "$$" in the template's name or author stays
    // as it is.
    out += "\r\n<!-- This file was done using Corvid Cratemax v" + foundation::GetFullVersion() + " " +
           foundation::GetReleaseSuffix() + "\r\n\r\n     Used template:\r\n     " + EscapeMarkup(info.name) + " v" +
           EscapeMarkup(info.version) + " [" + std::to_string(tpl.fileLength) + " bytes]\r\n     " +
           EscapeMarkup(info.url) + "\r\n     By " + EscapeMarkup(info.author) + " <" + EscapeMarkup(info.email) +
           ">\r\n -->\r\n";
    return out;
}

// Works in four stages: build the page in memory, decide on each include, write all new files
// beside their targets, then commit them one by one. A failure before the first commit returns
// with `page` false. A later one returns with `page` true and `includes` holding those already in
// place, so callers must look at both `failure` and `page`.
HtmlListWritten WriteHtmlList(const std::filesystem::path& page, const std::filesystem::path& templateFile,
                              const HtmlListSource& source, const HtmlListOptions& options,
                              foundation::Prompter* prompter) {
    HtmlListWritten written;
    // Checked before the template is even read, so a page path that is turned down costs no work
    // and asks no questions.
    if (foundation::Status s = source.guarded.Check(page); !s) {
        written.failure = s.error();
        return written;
    }
    if (source.status) source.status(foundation::GetLanguageText("LHT901"));
    auto tpl = ReadHtmlTemplate(templateFile);
    if (!tpl) {
        written.failure = tpl.error();
        return written;
    }
    auto out = MakeHtmlPage(*tpl, source, options);
    if (!out) {
        written.failure = out.error();
        return written;
    }

    // A bare file name has an empty parent path; "." makes the includes land in the current
    // folder, next to the page.
    const auto folder = page.has_parent_path() ? page.parent_path() : std::filesystem::path(".");
    struct Include {
        std::filesystem::path target;
        // Points into `tpl`, which must therefore stay alive and unchanged until the files are
        // staged.
        const std::string* bytes;
    };
    std::vector<Include> chosenIncludes;
    // Every question is asked before anything is written.
    for (const auto& include : tpl->includes) {
        // Names that are not valid UTF-8 are taken as Windows-1252 before they are cut, compared
        // and shown.
        const std::string stored =
            foundation::IsValidUtf8(include.name) ? include.name : foundation::Cp1252ToUtf8(include.name);
        const std::string name = IncludeFileName(stored);
        if (name.empty()) {
            written.passedOver.push_back(DisplayText(stored) + ": " + foundation::GetLanguageText("LHI904"));
            continue;
        }
        // A template from anywhere must not plant a start-up file such as
        // ".bashrc" in the user's home folder.
        if (name.front() == '.') {
            written.passedOver.push_back(DisplayText(name) + ": " + foundation::GetLanguageText("LHI905"));
            continue;
        }
        // Without this the include would be committed after the page and replace it.
        if (name == page.filename().string()) {
            written.passedOver.push_back(DisplayText(name) + ": " + foundation::GetLanguageText("LHI906"));
            continue;
        }
        const auto target = foundation::SafeEntryPath(folder, name, false, true);
        // Compares finished targets, so of two includes that end up at the same path the first is
        // kept and the later one is passed over.
        const bool twice = std::any_of(chosenIncludes.begin(), chosenIncludes.end(),
                                       [&](const Include& i) { return i.target == target; });
        if (twice) {
            written.passedOver.push_back(DisplayText(name) + ": " + foundation::GetLanguageText("LHI907"));
            continue;
        }
        if (foundation::Status s = source.guarded.Check(target); !s) {
            written.passedOver.push_back(DisplayText(name) + ": " + foundation::GetLanguageText("EXTARC"));
            continue;
        }
        std::error_code exists;
        // symlink_status does not follow links, so a link that points nowhere still counts as
        // existing. A path whose state cannot be read is not reported as not_found either, and
        // leads to the question as well.
        if (std::filesystem::symlink_status(target, exists).type() != std::filesystem::file_type::not_found) {
            foundation::Message question;
            question.text = foundation::GetLanguageText("LHI909") + "\r\n\r\n" + target.string();
            question.icon = foundation::Icon::Question;
            // Without a prompter an existing file is left alone; only an explicit Yes lets it be
            // replaced.
            if (!prompter || prompter->Ask(question, foundation::Buttons::YesNo) != foundation::Answer::Yes) {
                written.passedOver.push_back(DisplayText(name) + ": " + foundation::GetLanguageText("LHI908"));
                continue;
            }
        }
        chosenIncludes.push_back({target, &include.bytes});
    }

    // A full disk shows while the new files are written beside their
    // targets; by then nothing has been replaced.
    std::vector<std::unique_ptr<foundation::ReplacingFile>> files;
    // Adds one file to `files` and writes its new content without committing it. The page is
    // staged first, so it sits at index 0 and include k at index k + 1, which the commits below
    // rely on.
    auto stage = [&](const std::filesystem::path& target, std::string_view bytes) {
        files.push_back(std::make_unique<foundation::ReplacingFile>(target));
        auto& file = *files.back();
        if (file.ok()) file.Write(bytes);
        if (!file.ok()) written.failure = file.error();
        return file.ok();
    };
    if (!stage(page, *out)) return written;
    for (const auto& include : chosenIncludes)
        if (!stage(include.target, *include.bytes)) return written;

    // The page goes first: the includes are worth nothing without it.
    if (auto done = files[0]->Commit(false); !done) {
        written.failure = done.error();
        return written;
    }
    // Set only once the page is really in place; the failure texts choose their wording by it.
    written.page = true;
    for (std::size_t k = 0; k < chosenIncludes.size(); ++k) {
        // Includes committed before a failure stay on disk and are listed in `includes`, so the
        // message can name them.
        if (auto done = files[k + 1]->Commit(false); !done) {
            written.failure = done.error();
            return written;
        }
        written.includes.push_back(chosenIncludes[k].target);
    }
    if (source.status) source.status(foundation::GetLanguageText("LHT905"));
    return written;
}

// Gives no message when the template brought no includes, as the page alone needs no report. It
// does not look at `failure`, so it is meant for a finished write. One passed-over include is
// enough to turn the icon into a warning.
std::optional<foundation::Message> HtmlListDoneMessage(const std::filesystem::path& page,
                                                       const HtmlListWritten& written) {
    if (written.includes.empty() && written.passedOver.empty()) return std::nullopt;
    const char* nl = "\r\n";
    foundation::Message m;
    m.icon = written.passedOver.empty() ? foundation::Icon::Information : foundation::Icon::Warning;
    m.title = "Corvid Cratemax v" + foundation::GetVersion() + " - " + foundation::GetLanguageText("LHT000");
    m.text = foundation::GetLanguageText("LHI901") + nl + page.string();
    if (!written.includes.empty()) {
        // `nl` is a plain pointer, so the two breaks are added one at a time; nl + nl would not
        // compile.
        m.text += nl;
        m.text += nl;
        m.text += foundation::GetLanguageText("LHI902");
        for (const auto& file : written.includes) m.text += nl + file.filename().string();
    }
    if (!written.passedOver.empty()) {
        m.text += nl;
        m.text += nl;
        m.text += foundation::GetLanguageText("LHI903");
        for (const auto& line : written.passedOver) m.text += nl + line;
    }
    return m;
}

// If the page was not committed, no include was either, and the message ends after one item.
// Otherwise it lists what did reach the disk: the page, then the includes committed before the
// failure.
foundation::Message HtmlListFailureMessage(const std::filesystem::path& page, const HtmlListWritten& written) {
    foundation::Message m;
    m.text = foundation::GetLanguageText(written.page ? "ERR001" : "LTX950");
    m.detail = written.failure ? written.failure->detail : std::string();
    m.path = page.string();
    m.icon = foundation::Icon::Warning;
    if (!written.page) {
        m.items.push_back(foundation::GetLanguageText("LHI910"));
        return m;
    }
    m.items.push_back(foundation::GetLanguageText("LHI901") + " " + page.string());
    if (!written.includes.empty()) {
        m.items.push_back(foundation::GetLanguageText("LHI902"));
        for (const auto& file : written.includes) m.items.push_back(file.filename().string());
    }
    return m;
}

// Makes the same distinction as the message box: one text for a failure after the page was in
// place, another for one before.
std::string HtmlListFailureStatus(const HtmlListWritten& written) {
    return foundation::GetLanguageText(written.page ? "LHT908" : "LHT907");
}

}  // namespace cvc::exporting

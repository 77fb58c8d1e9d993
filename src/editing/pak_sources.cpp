/*
 * Packs files from disk into a PAK archive and words the result for the user. A source file or a
 * walked folder becomes a list of SourceFile, which Write sorts into files to pack and files left
 * out before it calls the archive driver once. The outcome travels in a PakWriteSummary, which
 * ReportAddition and CreationSummaryMessage turn into messages. Relative paths and entry names are
 * Windows-1252 bytes, while unstorable names and message texts are UTF-8, so each list must be
 * converted, or left alone, according to its kind.
 */
#include "editing/pak_sources.h"

#include <algorithm>
#include <chrono>
#include <deque>

#include "drivers/pak_editing.h"
#include "drivers/quake_pak.h"
#include "foundation/code_page.h"
#include "foundation/common.h"
#include "foundation/rounding.h"
#include "foundation/texts.h"
#include "foundation/typed_name.h"

namespace cvc::editing {

namespace fs = std::filesystem;
using foundation::Error;

namespace {

// Looks at the last part of the path alone, and the walk asks it about the items it lists, not
// about its starting folder. A chosen folder named ".cache" is therefore still walked, while a
// ".cache" inside it is passed over.
bool Hidden(const fs::path& p) {
    const std::string name = p.filename().string();
    return !name.empty() && name[0] == '.';
}

constexpr const char* kUnstorable = "PAK956";

// A name under its reason in a list: one the code page cannot store comes
// with the characters that it cannot.
std::string ListedName(const std::string& name, const std::string& reasonKey) {
    if (reasonKey != kUnstorable) return name;
    return name + ": " + foundation::UnstorableCharacters(name);
}

// Compares the files themselves and not their spelling, so a relative path or a link to the same
// file matches too. A `b` that is empty or does not exist yet matches nothing, which is the normal
// case for a new archive; an error counts as no match.
bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return !b.empty() && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

foundation::Result<PakWriteSummary> Write(const fs::path& pak, const std::vector<SourceFile>& files,
                                          const std::string& archiveFolder, bool createNew,
                                          foundation::Progress* progress, bool keepNames) {
    // The folder walk is over by now, because its result is an argument of this function. The
    // seconds reported cover the sorting of names and the writing, not the search for files.
    const auto start = std::chrono::steady_clock::now();
    PakWriteSummary summary;
    std::vector<drivers::PakAddition> additions;
    for (const auto& f : files) {
        // Comes before any use of `relative`, which cannot stand for the full name of such a file.
        // The name shown follows the other lists: for a creation the path as walked, for an
        // addition the full entry path with "/" and the archive folder in front, converted to
        // UTF-8 to match the rest.
        if (!f.unstorable.empty()) {
            std::string shown = f.unstorable;
            if (!createNew) {
                std::replace(shown.begin(), shown.end(), '\\', '/');
                if (!archiveFolder.empty()) shown = foundation::Cp1252ToUtf8(archiveFolder) + "/" + shown;
            }
            summary.unstorable.push_back(shown);
            continue;
        }
        // With keepNames the stored bytes go in as they are. That suits a single file from
        // NamedSource, whose name has no folder separators to turn round.
        std::string name = keepNames ? f.relative : PakEntryName(f.relative, archiveFolder);
        // The limit holds for the whole name, the archive folder in front
        // included: a name cut to fit would lose its end, its type with it.
        if (name.size() > drivers::kPakMaxName) {
            summary.tooLong.push_back(createNew ? f.relative : name);
            continue;
        }
        // The driver reports refusals by position in this list, not in `files`. With three files
        // of which the second is too long, index 1 means the third file.
        additions.push_back({f.path, name});
    }
    // An addition with nothing left returns a normal summary with `added` at 0 and its lists
    // filled, and the driver is never called. A creation returns an error instead, again before
    // the destination is touched. A name over the limit is reported ahead of one that cannot be
    // stored.
    if (additions.empty()) {
        // Nothing to create: a name that cannot go in is the reason, named.
        if (createNew && !summary.tooLong.empty()) return Error{"CREQPK", summary.tooLong.front()};
        if (createNew && !summary.unstorable.empty()) return Error{"PAK956", summary.unstorable.front()};
        if (createNew) return Error{"CRE908", "no file to add"};
        return summary;
    }
    auto written = drivers::WritePAKWithAdditions(pak, additions, createNew, progress);
    if (!written) return written.error();
    summary.added = written->added.size();
    // Both lists grow together, so refusedKeys[i] is the reason for refused[i]; ReportAddition
    // relies on that pairing.
    for (const auto& [index, key] : written->refused) {
        summary.refused.push_back(additions[index].entryName);
        summary.refusedKeys.push_back(key);
    }
    std::error_code ec;
    summary.archiveBytes = static_cast<std::int64_t>(fs::file_size(pak, ec));
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return summary;
}

}  // namespace

SourceFile NamedSource(const fs::path& file) {
    const std::string name = file.filename().string();
    foundation::Cp1252Name stored = foundation::HostNameToCp1252(name);
    return {file, stored.bytes, stored.missing.empty() ? std::string() : name};
}

// Works through a queue of folders: files are taken as they are met, sub-folders wait at the back.
// A folder with "a" (holding c.txt) and "b.txt" gives "b.txt" and then "a\c.txt", although "a"
// sorts first.
std::vector<SourceFile> WalkSourceFolder(const fs::path& folder, bool subFolders, const fs::path& skip) {
    std::vector<SourceFile> files;
    struct Folder {
        fs::path path;
        std::string relative;  // Windows-1252
        std::string shown;     // UTF-8
        bool unstorable = false;  // passed on to all the folder holds
    };
    std::deque<Folder> queue{{folder, "", "", false}};
    while (!queue.empty()) {
        // A copy, since pop_front destroys the element that a reference would point to.
        const Folder current = queue.front();
        queue.pop_front();
        std::vector<fs::directory_entry> listing;
        std::error_code ec;
        // The error code form does not throw. A folder that cannot be opened gives an empty
        // listing, and an error on the way ends the listing with what was read so far.
        for (fs::directory_iterator it(current.path, ec), end; !ec && it != end; it.increment(ec)) listing.push_back(*it);
        // The directory iterator promises no order; sorting gives the same entry order for the
        // same files on each run.
        std::sort(listing.begin(), listing.end(),
                  [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
        for (const auto& item : listing) {
            if (Hidden(item.path())) continue;
            const SourceFile named = NamedSource(item.path());
            const std::string path =
                current.relative.empty() ? named.relative : current.relative + "\\" + named.relative;
            // Built alongside `path` but in UTF-8, for messages. A file name that is not valid
            // UTF-8 is read as Windows-1252 first, so that the joined text stays valid.
            std::string shown = item.path().filename().string();
            if (!foundation::IsValidUtf8(shown)) shown = foundation::Cp1252ToUtf8(shown);
            if (!current.shown.empty()) shown = current.shown + "\\" + shown;
            const bool unstorable = current.unstorable || !named.unstorable.empty();
            const SourceFile file{item.path(), path, unstorable ? shown : ""};
            // Links are not followed: a link to a folder could lead outside, or round.
            if (item.is_symlink(ec)) {
                // The tests for regular files and folders look through a link, so this branch must
                // come before the folder test. A link to a file goes in under the link's own name;
                // a link to the archive being written is still recognised by SameFile.
                if (item.is_regular_file(ec) && !SameFile(item.path(), skip)) files.push_back(file);
                continue;
            }
            if (item.is_directory(ec)) {
                if (subFolders) queue.push_back({item.path(), path, shown, unstorable});
            } else if (item.is_regular_file(ec) && !SameFile(item.path(), skip)) {
                files.push_back(file);
            }
        }
    }
    return files;
}

// The folder is joined before the conversion, so both go through the same rules. "maps\e1m1.bsp"
// below "mod" reaches MakeEntryName as "mod/maps/e1m1.bsp".
std::string PakEntryName(const std::string& relative, const std::string& archiveFolder) {
    std::string name = archiveFolder.empty() ? relative : archiveFolder + "/" + relative;
    std::replace(name.begin(), name.end(), '\\', '/');
    return foundation::MakeEntryName(name);
}

// Collects one part at a time and joins the parts that are not empty. "\maps//e1\" gives
// "maps/e1", and "maps/../e1" gives none. An empty text gives an empty string, the root, which
// callers must keep apart from none.
std::optional<std::string> NormaliseArchiveFolder(const std::string& typed) {
    std::string out;
    std::string part;
    auto flush = [&]() -> bool {
        if (part == "." || part == "..") return false;
        if (!part.empty()) out += (out.empty() ? "" : "/") + part;
        part.clear();
        return true;
    };
    for (char c : typed) {
        if (c == '/' || c == '\\') {
            if (!flush()) return std::nullopt;
        } else {
            part += c;
        }
    }
    // The last part has no separator after it, so it is joined, or refused, here.
    if (!flush()) return std::nullopt;
    return out;
}

foundation::Status CheckPakDestination(const fs::path& destination, const fs::path& sourceFile,
                                       const foundation::GuardedFiles& keep) {
    if (foundation::Status s = keep.Check(destination); !s) return s;
    if (SameFile(sourceFile, destination)) return Error{"ADD910", "the archive cannot hold itself"};
    return foundation::Status::Ok();
}

foundation::Result<PakWriteSummary> CreatePakFromFolder(const fs::path& destination, const fs::path& folder,
                                                        bool subFolders, foundation::Progress* progress,
                                                        const foundation::GuardedFiles& keep) {
    if (foundation::Status s = CheckPakDestination(destination, {}, keep); !s) return s.error();
    // The destination is passed as the file to skip, so an old archive lying in the source folder
    // does not go into the new one. The walk ends before writing starts, so nothing the writer
    // creates can be picked up.
    return Write(destination, WalkSourceFolder(folder, subFolders, destination), "", true, progress, false);
}

foundation::Result<PakWriteSummary> CreatePakFromFile(const fs::path& destination, const fs::path& source,
                                                      const foundation::GuardedFiles& keep) {
    if (foundation::Status s = CheckPakDestination(destination, source, keep); !s) return s.error();
    return Write(destination, {NamedSource(source)}, "", true, nullptr, true);
}

foundation::Result<PakWriteSummary> AddToPak(const fs::path& pak, const fs::path& source, bool sourceIsFolder,
                                             bool subFolders, const std::string& archiveFolder,
                                             foundation::Progress* progress) {
    std::vector<SourceFile> files;
    if (sourceIsFolder) files = WalkSourceFolder(source, subFolders, pak);
    else files.push_back(NamedSource(source));
    return Write(pak, files, archiveFolder, false, progress, false);
}

foundation::Message LeftOutMessage(const std::string& headlineKey, const std::string& name,
                                   const std::string& reasonKey) {
    foundation::Message m;
    m.key = headlineKey;
    m.text = foundation::GetLanguageText(headlineKey) + "\r\n\r\n" + name + "\r\n\r\n" +
             (reasonKey == kUnstorable ? drivers::UnstorableReason(name) : foundation::GetLanguageText(reasonKey));
    return m;
}

void ReportAddition(const foundation::Result<PakWriteSummary>& added, const fs::path& source,
                    foundation::Prompter& prompter) {
    foundation::Message m;
    if (!added) {
        const Error& e = added.error();
        // An error without a key, or with ERR001, goes under the general headline ADD950; other
        // keys bring their own.
        m.key = e.key.empty() || e.key == "ERR001" ? "ADD950" : e.key;
        m.path = source.string();
        m.reason = e.detail;
        prompter.Show(m);
        return;
    }
    const PakWriteSummary& s = *added;
    struct LeftOut {
        std::string name;  // UTF-8
        std::string key;
    };
    std::vector<LeftOut> leftOut;
    // The names over the limit and the refused ones are Windows-1252 and are converted here. The
    // unstorable ones are UTF-8 already, and a second conversion would garble them.
    for (const auto& name : s.tooLong) leftOut.push_back({foundation::Cp1252ToUtf8(name), "CREQPK"});
    for (const auto& name : s.unstorable) leftOut.push_back({name, kUnstorable});
    for (std::size_t i = 0; i < s.refused.size(); ++i)
        leftOut.push_back({foundation::Cp1252ToUtf8(s.refused[i]), i < s.refusedKeys.size() ? s.refusedKeys[i] : "CRE903"});
    if (leftOut.empty()) {
        // A folder that held nothing to add: the user hears that nothing was.
        if (s.added == 0) {
            m.key = "ADD950";
            m.path = source.string();
            prompter.Show(m);
        }
        return;
    }
    // The list is not empty at this point; all_of would also be true for an empty one.
    const bool allTaken = std::all_of(leftOut.begin(), leftOut.end(), [](const LeftOut& l) { return l.key == "CRE903"; });
    // Only taken names: the headline says so, as for a drop on the list.
    if (allTaken) {
        std::vector<std::string> names;
        for (const auto& l : leftOut) names.push_back(l.name);
        prompter.Show(drivers::TakenNamesMessage(names));
        return;
    }
    if (leftOut.size() == 1) {
        prompter.Show(LeftOutMessage("ADD914", leftOut.front().name, leftOut.front().key));
        return;
    }
    // Several for more than one reason: the list names them under their reasons.
    m.key = "ADD913";
    // Each reason once, in the order first met. Two names over the limit also come this way and
    // give one heading with both below it.
    std::vector<std::string> reasons;
    for (const auto& l : leftOut)
        if (std::find(reasons.begin(), reasons.end(), l.key) == reasons.end()) reasons.push_back(l.key);
    for (const auto& reason : reasons) {
        if (!m.items.empty()) m.items.push_back("");
        m.items.push_back(foundation::GetLanguageText(reason == "CRE903" ? std::string("ADD912") : reason));
        for (const auto& l : leftOut)
            if (l.key == reason) m.items.push_back("  " + ListedName(l.name, l.key));
    }
    prompter.Show(m);
}

// Rounds to whole tenths first and then splits them as integers: 12.66 becomes 127 and gives
// "12.7", while 3.04 becomes 30 and gives "3" without a decimal.
std::string ElapsedText(double seconds) {
    const std::int64_t tenths = foundation::RoundHalfEven(seconds * 10);
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10) text += "." + std::to_string(tenths % 10);
    return text;
}

foundation::Message CreationSummaryMessage(const PakWriteSummary& s, const fs::path& destination) {
    // A creation that left files out says so first, not only in the details.
    const std::size_t leftOut = s.tooLong.size() + s.refused.size() + s.unstorable.size();
    foundation::Message m;
    m.icon = leftOut ? foundation::Icon::Warning : foundation::Icon::None;
    m.title = foundation::ProductCaption() + " - " + foundation::GetLanguageText("CRE911");
    m.text = foundation::GetLanguageText(leftOut ? "CREQP2" : "CREQP1") + "\r\n\r\n" + destination.string() +
             "\r\n\r\n" + std::to_string(s.added) + " " + foundation::GetLanguageText("STAT10") + "\r\n";
    if (leftOut) m.text += std::to_string(leftOut) + " " + foundation::GetLanguageText("CREQP3") + "\r\n";
    m.text += std::to_string(s.archiveBytes) + " " + foundation::GetLanguageText("STAT20") + "\r\n" +
              ElapsedText(s.seconds) + " " + foundation::GetLanguageText("EXT002");
    // Files that did not go in are named, so the count above is all that was added.
    if (!s.tooLong.empty()) {
        m.items.push_back(foundation::GetLanguageText("CREQPK"));
        for (const auto& name : s.tooLong) m.items.push_back("  " + foundation::Cp1252ToUtf8(name));
    }
    // The groups follow a fixed order, and a blank item is put in front of a group only when
    // another stands before it.
    if (!s.unstorable.empty()) {
        if (!m.items.empty()) m.items.push_back("");
        m.items.push_back(foundation::GetLanguageText(kUnstorable));
        for (const auto& name : s.unstorable) m.items.push_back("  " + ListedName(name, kUnstorable));
    }
    if (!s.refused.empty()) {
        if (!m.items.empty()) m.items.push_back("");
        m.items.push_back(foundation::GetLanguageText("CRE903"));
        for (const auto& name : s.refused) m.items.push_back("  " + foundation::Cp1252ToUtf8(name));
    }
    return m;
}

}  // namespace cvc::editing

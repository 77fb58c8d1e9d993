#include "drivers/pak_editing.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <optional>
#include <vector>

#include "drivers/quake_pak.h"
#include "foundation/binary_file.h"
#include "foundation/block_copy.h"
#include "foundation/code_page.h"
#include "foundation/replacing_file.h"

namespace cvc::drivers {

using foundation::BinaryFile;
using foundation::Error;
using foundation::Result;
using foundation::Status;

namespace {

PakReplaceHook& ReplaceHook() {
    static PakReplaceHook hook;
    return hook;
}

Error WriteError(const std::string& what) { return Error{"ERR001", what}; }

// The new archive through the one rewrite helper (which refuses an archive
// the user may not write, keeps its mode and owner and rewrites where a link
// leads); failures carry ERR001 with the helper's reason.
class PakRewrite {
public:
    explicit PakRewrite(const std::filesystem::path& target) : out_(target) {}

    Status Begin() {
        if (!out_.ok()) return WriteError(out_.error().detail);
        return Status::Ok();
    }

    Status Append(std::string_view bytes) {
        if (Status s = Patch(written_, bytes); !s) return s;
        written_ += static_cast<std::int64_t>(bytes.size());
        return Status::Ok();
    }

    Status AppendRange(BinaryFile& source, std::int64_t from, std::int64_t length, foundation::Progress* progress,
                       int first, int last) {
        if (length <= 0) return Status::Ok();
        Status s = progress ? foundation::CopyBlockProgress(source, from, length, out_.Output(), written_, first, last,
                                                            *progress)
                            : foundation::CopyBlock(source, from, length, out_.Output(), written_);
        if (!s) return s;
        written_ += length;
        return Status::Ok();
    }

    Status Patch(std::int64_t at, std::string_view bytes) {
        if (!out_.Output().WriteAt(at, bytes.data(), bytes.size()))
            return WriteError("cannot write " + out_.Destination().string() + ": " + std::strerror(errno));
        return Status::Ok();
    }

    Status Commit() {
        if (const auto& hook = ReplaceHook()) {
            if (Status s = hook(out_.TemporaryPath()); !s) return s;
        }
        if (Status s = out_.Commit(); !s) return WriteError(s.error().detail);
        return Status::Ok();
    }

private:
    foundation::ReplacingFile out_;
    std::int64_t written_ = 0;
};

std::string Header(std::int64_t dirOffset, std::int64_t dirLength) {
    std::string h(kPakMagic);
    for (std::int64_t v : {dirOffset, dirLength}) {
        auto u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i) h += static_cast<char>((u >> (8 * i)) & 0xFF);
    }
    return h;
}

std::string Record(const std::string& name, std::int64_t position, std::int64_t length) {
    std::string r = name.substr(0, kPakNameField);
    r.resize(kPakNameField, '\0');
    for (std::int64_t v : {position, length}) {
        auto u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i) r += static_cast<char>((u >> (8 * i)) & 0xFF);
    }
    return r;
}

// Names as the editors write them: "/" between folders, nothing that would
// make an empty folder part, and room for the terminating NUL.
Status CheckNewName(const std::string& name, const char* invalidKey) {
    if (name.size() > kPakMaxName) return Error{"CREQPK", ""};
    bool bad = name.empty() || name.front() == '/' || name.back() == '/' ||
               name.find_first_of(std::string("\\\0", 2)) != std::string::npos || name.find("//") != std::string::npos;
    if (bad) return Error{invalidKey, ""};
    return Status::Ok();
}

bool IsDuplicate(const PakDirectory& dir, const std::string& name, std::optional<std::size_t> except = {}) {
    for (std::size_t i = 0; i < dir.records.size(); ++i) {
        if (except && *except == i) continue;
        if (dir.records[i].Name == name) return true;
    }
    return false;
}

struct Range {
    std::int64_t begin = 0;
    std::int64_t end = 0;
};

bool Overlaps(const PakRecord& r, const Range& range) {
    return r.Length > 0 && r.Position < range.end && range.begin < static_cast<std::int64_t>(r.Position) + r.Length;
}

struct OpenedPak {
    BinaryFile file;
    PakDirectory dir;
};

// Reads the archive for an edit. Data that overlaps the header or the
// directory would be damaged by moving the directory: such a file is refused.
Result<OpenedPak> ReadForEdit(const std::filesystem::path& pak) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(pak, ec)) return Error{"ERR201", ""};
    auto opened = BinaryFile::Open(pak, BinaryFile::Mode::Read);
    if (!opened) return Error{"ERR201", ""};
    auto read = ReadPakDirectory(opened.value(), pak);
    if (auto* refusal = std::get_if<Refusal>(&read)) return Error{refusal->message.key, ""};
    OpenedPak result{std::move(opened.value()), std::move(std::get<PakDirectory>(read))};
    const PakHeader& h = result.dir.header;
    Range header{0, kPakHeaderBytes};
    Range directory{h.DirectoryOffset, static_cast<std::int64_t>(h.DirectoryOffset) + h.DirectoryLength};
    if (h.DirectoryOffset < kPakHeaderBytes) return Error{"ERR203", ""};
    for (const auto& r : result.dir.records) {
        if (Overlaps(r, header) || Overlaps(r, directory)) return Error{"ERR203", ""};
    }
    return result;
}

// The old file after its header, less `removed` (sorted, disjoint): where a
// position lands once the removed bytes have closed up.
std::int64_t Remap(std::int64_t position, const std::vector<Range>& removed) {
    std::int64_t shift = 0;
    for (const auto& r : removed) {
        if (r.end <= position) {
            shift += r.end - r.begin;
        } else if (r.begin <= position) {
            shift += position - r.begin;
        }
    }
    return position - shift;
}

std::vector<Range> Kept(std::int64_t fileLength, const std::vector<Range>& removed) {
    std::vector<Range> kept;
    std::int64_t at = kPakHeaderBytes;
    for (const auto& r : removed) {
        if (r.begin > at) kept.push_back({at, r.begin});
        at = std::max(at, r.end);
    }
    if (fileLength > at) kept.push_back({at, fileLength});
    return kept;
}

std::int64_t Total(const std::vector<Range>& ranges) {
    std::int64_t n = 0;
    for (const auto& r : ranges) n += r.end - r.begin;
    return n;
}

Result<std::int64_t> SourceLength(const std::filesystem::path& source) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(source, ec)) return Error{"ERR201", ""};
    auto size = std::filesystem::file_size(source, ec);
    if (ec) return Error{"ERR201", ""};
    return static_cast<std::int64_t>(size);
}

Status TooLarge(const std::filesystem::path& pak) { return WriteError(pak.string() + " would pass 2 GiB"); }

}  // namespace

void SetPakReplaceHook(PakReplaceHook hook) { ReplaceHook() = std::move(hook); }

Status CreatePAK(const std::filesystem::path& destination, const std::filesystem::path& source,
                 const std::string& entryName) {
    if (Status s = CheckNewName(entryName, "CRE908"); !s) return s;
    auto length = SourceLength(source);
    if (!length) return length.error();
    const std::int64_t dirOffset = kPakHeaderBytes + *length;
    if (dirOffset + kPakRecordBytes > INT32_MAX) return TooLarge(destination);
    auto opened = BinaryFile::Open(source, BinaryFile::Mode::Read);
    if (!opened) return Error{"ERR201", ""};

    PakRewrite out(destination);
    if (Status s = out.Begin(); !s) return s;
    if (Status s = out.Append(Header(dirOffset, kPakRecordBytes)); !s) return s;
    if (Status s = out.AppendRange(opened.value(), 0, *length, nullptr, 0, 0); !s) return s;
    if (Status s = out.Append(Record(entryName, kPakHeaderBytes, *length)); !s) return s;
    return out.Commit();
}

Status AddFileToPAK(const std::filesystem::path& pak, const std::filesystem::path& source,
                    const std::string& entryName) {
    if (Status s = CheckNewName(entryName, "ADD910"); !s) return s;
    auto length = SourceLength(source);
    if (!length) return length.error();
    std::error_code ec;
    if (std::filesystem::equivalent(pak, source, ec)) return Error{"ADD910", ""};
    auto read = ReadForEdit(pak);
    if (!read) return read.error();
    OpenedPak& old = read.value();
    if (IsDuplicate(old.dir, entryName)) return Error{"CRE903", ""};
    auto src = BinaryFile::Open(source, BinaryFile::Mode::Read);
    if (!src) return Error{"ERR201", ""};

    const PakHeader& h = old.dir.header;
    std::vector<Range> removed{{h.DirectoryOffset, static_cast<std::int64_t>(h.DirectoryOffset) + h.DirectoryLength}};
    std::vector<Range> kept = Kept(old.dir.fileLength, removed);
    const std::int64_t newData = kPakHeaderBytes + Total(kept);
    const std::int64_t dirOffset = newData + *length;
    const std::int64_t dirLength = static_cast<std::int64_t>(h.DirectoryLength) + kPakRecordBytes;
    if (dirOffset + dirLength > INT32_MAX) return TooLarge(pak);

    PakRewrite out(pak);
    if (Status s = out.Begin(); !s) return s;
    if (Status s = out.Append(Header(dirOffset, dirLength)); !s) return s;
    for (const auto& k : kept) {
        if (Status s = out.AppendRange(old.file, k.begin, k.end - k.begin, nullptr, 0, 0); !s) return s;
    }
    if (Status s = out.AppendRange(src.value(), 0, *length, nullptr, 0, 0); !s) return s;
    std::string directory;
    for (const auto& r : old.dir.records) directory += Record(r.Name, Remap(r.Position, removed), r.Length);
    directory += Record(entryName, newData, *length);
    if (Status s = out.Append(directory); !s) return s;
    return out.Commit();
}

Result<PakBatchReport> WritePAKWithAdditions(const std::filesystem::path& pak, const std::vector<PakAddition>& additions,
                                             bool createNew, foundation::Progress* progress) {
    std::optional<OpenedPak> old;
    if (!createNew) {
        auto read = ReadForEdit(pak);
        if (!read) return read.error();
        old = std::move(read.value());
    }
    std::vector<std::string> names;
    if (old) {
        for (const auto& r : old->dir.records) names.push_back(r.Name);
    }
    std::sort(names.begin(), names.end());

    PakBatchReport report;
    std::vector<std::int64_t> lengths(additions.size(), 0);
    std::int64_t addedBytes = 0;
    std::error_code ec;
    for (std::size_t i = 0; i < additions.size(); ++i) {
        const auto& a = additions[i];
        if (Status s = CheckNewName(a.entryName, createNew ? "CRE908" : "ADD910"); !s) {
            report.refused.emplace_back(i, s.error().key);
            continue;
        }
        auto length = SourceLength(a.source);
        if (!length) {
            report.refused.emplace_back(i, length.error().key);
            continue;
        }
        if (std::filesystem::equivalent(pak, a.source, ec)) {
            report.refused.emplace_back(i, "ADD910");
            continue;
        }
        auto at = std::lower_bound(names.begin(), names.end(), a.entryName);
        if (at != names.end() && *at == a.entryName) {
            report.refused.emplace_back(i, "CRE903");
            continue;
        }
        names.insert(at, a.entryName);
        lengths[i] = *length;
        addedBytes += *length;
        report.added.push_back(i);
    }
    if (report.added.empty() && createNew) return Error{"CRE908", ""};
    if (report.added.empty()) return report;

    std::vector<Range> removed;
    std::vector<Range> kept;
    std::int64_t oldRecords = 0;
    if (old) {
        const PakHeader& h = old->dir.header;
        removed.push_back({h.DirectoryOffset, static_cast<std::int64_t>(h.DirectoryOffset) + h.DirectoryLength});
        kept = Kept(old->dir.fileLength, removed);
        oldRecords = static_cast<std::int64_t>(old->dir.records.size());
    }
    const std::int64_t newData = kPakHeaderBytes + Total(kept);
    const std::int64_t dirOffset = newData + addedBytes;
    const std::int64_t dirLength = (oldRecords + static_cast<std::int64_t>(report.added.size())) * kPakRecordBytes;
    if (dirOffset + dirLength > INT32_MAX) return TooLarge(pak).error();

    PakRewrite out(pak);
    if (Status s = out.Begin(); !s) return s.error();
    if (Status s = out.Append(Header(dirOffset, dirLength)); !s) return s.error();
    for (const auto& k : kept) {
        if (Status s = out.AppendRange(old->file, k.begin, k.end - k.begin, nullptr, 0, 0); !s) return s.error();
    }
    std::string directory;
    if (old) {
        for (const auto& r : old->dir.records) directory += Record(r.Name, Remap(r.Position, removed), r.Length);
    }
    std::int64_t position = newData;
    ProgressSteps steps = ProgressSteps(progress, static_cast<std::int64_t>(report.added.size()), 0).Strictly();
    for (std::size_t n = 0; n < report.added.size(); ++n) {
        const std::size_t i = report.added[n];
        auto src = BinaryFile::Open(additions[i].source, BinaryFile::Mode::Read);
        if (!src) return Error{"ERR201", additions[i].source.string()};
        if (Status s = out.AppendRange(src.value(), 0, lengths[i], nullptr, 0, 0); !s) return s.error();
        directory += Record(additions[i].entryName, position, lengths[i]);
        position += lengths[i];
        steps.Step(static_cast<std::int64_t>(n + 1));
    }
    if (Status s = out.Append(directory); !s) return s.error();
    if (Status s = out.Commit(); !s) return s.error();
    return report;
}

namespace {

// The record at the listed position still holds the listed entry.
Status StillListed(const PakDirectory& dir, const std::filesystem::path& pak, const std::optional<ListedRecord>& listed) {
    if (!listed) return Status::Ok();
    if (listed->index < dir.records.size()) {
        const PakRecord& r = dir.records[listed->index];
        if (foundation::StoredEntryName(r.Name) == listed->name && r.Position == listed->position &&
            r.Length == listed->length)
            return Status::Ok();
    }
    return Error{"ERR203", pak.string() + " has changed since it was opened: its entry " +
                               foundation::Cp1252ToUtf8(listed->name) + " is no longer where it was listed"};
}

Result<std::string> Rename(const std::filesystem::path& pak, std::size_t directoryIndex, const std::string& typedName,
                           const std::optional<ListedRecord>& listed) {
    if (typedName.find_first_of("/\\") != std::string::npos) return Error{"ADD910", ""};
    std::string part = typedName;
    std::replace(part.begin(), part.end(), ' ', '_');
    auto read = ReadForEdit(pak);
    if (!read) return read.error();
    OpenedPak& old = read.value();
    if (Status s = StillListed(old.dir, pak, listed); !s) return s.error();
    if (directoryIndex >= old.dir.records.size()) return Error{"ERR203", ""};
    const std::string& current = old.dir.records[directoryIndex].Name;
    auto slash = current.rfind('/');
    std::string name = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + part;
    if (Status s = CheckNewName(name, "ADD910"); !s) return s.error();
    if (IsDuplicate(old.dir, name, directoryIndex)) return Error{"CRE903", ""};

    const PakRecord& r = old.dir.records[directoryIndex];
    PakRewrite out(pak);
    if (Status s = out.Begin(); !s) return s.error();
    if (Status s = out.AppendRange(old.file, 0, old.dir.fileLength, nullptr, 0, 0); !s) return s.error();
    const std::int64_t at = old.dir.header.DirectoryOffset + kPakRecordBytes * static_cast<std::int64_t>(directoryIndex);
    if (Status s = out.Patch(at, Record(name, r.Position, r.Length)); !s) return s.error();
    if (Status s = out.Commit(); !s) return s.error();
    return name;
}

Status Remove(const std::filesystem::path& pak, std::size_t directoryIndex, foundation::Progress* progress,
              const std::optional<ListedRecord>& listed) {
    auto read = ReadForEdit(pak);
    if (!read) return read.error();
    OpenedPak& old = read.value();
    if (Status s = StillListed(old.dir, pak, listed); !s) return s;
    const auto& records = old.dir.records;
    if (directoryIndex >= records.size()) return Error{"ERR203", ""};

    const PakHeader& h = old.dir.header;
    const PakRecord& gone = records[directoryIndex];
    Range directory{h.DirectoryOffset, static_cast<std::int64_t>(h.DirectoryOffset) + h.DirectoryLength};
    Range data{gone.Position, static_cast<std::int64_t>(gone.Position) + gone.Length};
    bool shared = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i != directoryIndex && Overlaps(records[i], data)) shared = true;
    }
    std::vector<Range> removed{directory};
    if (gone.Length > 0 && !shared) removed.push_back(data);
    std::sort(removed.begin(), removed.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
    std::vector<Range> kept = Kept(old.dir.fileLength, removed);
    const std::int64_t dirOffset = kPakHeaderBytes + Total(kept);
    const std::int64_t dirLength = static_cast<std::int64_t>(h.DirectoryLength) - kPakRecordBytes;

    if (progress) {
        progress->ProgressNow = 0;
        progress->ProgressShown = 0;
        progress->SetProgress(0);
    }
    PakRewrite out(pak);
    if (Status s = out.Begin(); !s) return s;
    if (Status s = out.Append(Header(dirOffset, dirLength)); !s) return s;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        int first = k == 0 ? 0 : 25;
        int last = k == 0 ? 25 : 50;
        if (Status s = out.AppendRange(old.file, kept[k].begin, kept[k].end - kept[k].begin, progress, first, last); !s) {
            return s;
        }
    }
    std::string directoryBytes;
    // The directory is the second half of the bar.
    ProgressSteps steps(progress, static_cast<std::int64_t>(records.size()), 5, 50, 50);
    for (std::size_t i = 0; i < records.size(); ++i) {
        steps.Step(static_cast<std::int64_t>(i + 1));
        if (i == directoryIndex) continue;
        directoryBytes += Record(records[i].Name, Remap(records[i].Position, removed), records[i].Length);
    }
    if (Status s = out.Append(directoryBytes); !s) return s;
    return out.Commit();
}

}  // namespace

Result<std::string> RenamePAKEntry(const std::filesystem::path& pak, std::size_t directoryIndex,
                                   const std::string& typedName) {
    return Rename(pak, directoryIndex, typedName, std::nullopt);
}

Result<std::string> RenamePAKEntry(const std::filesystem::path& pak, const ListedRecord& listed,
                                   const std::string& typedName) {
    return Rename(pak, listed.index, typedName, listed);
}

Status RemovePAKEntry(const std::filesystem::path& pak, std::size_t directoryIndex, foundation::Progress* progress) {
    return Remove(pak, directoryIndex, progress, std::nullopt);
}

Status RemovePAKEntry(const std::filesystem::path& pak, const ListedRecord& listed, foundation::Progress* progress) {
    return Remove(pak, listed.index, progress, listed);
}

}  // namespace cvc::drivers

#include "drivers/driver.h"

#include <algorithm>
#include <limits>
#include <map>
#include <unordered_set>

#include "foundation/archive_entry.h"
#include "foundation/common.h"
#include "foundation/rounding.h"

namespace cvc::drivers {

namespace {

std::map<std::string, OpenProc, std::less<>>& Registry() {
    static std::map<std::string, OpenProc, std::less<>> registry;
    return registry;
}

}  // namespace

foundation::Progress* SilentProgress() {
    static foundation::NullProgress silent;
    return &silent;
}

void RegisterDriver(const std::string& openProcName, OpenProc proc) { Registry()[openProcName] = proc; }

OpenProc FindDriver(std::string_view openProcName) {
    auto it = Registry().find(openProcName);
    return it == Registry().end() ? nullptr : it->second;
}

std::vector<std::string> RegisteredDrivers() {
    std::vector<std::string> names;
    for (const auto& [name, proc] : Registry()) names.push_back(name);
    return names;
}

Refusal Refuse(const std::string& key, const std::filesystem::path& path, foundation::Icon icon, bool recognised) {
    Refusal r;
    r.message.key = key;
    r.message.path = path.string();
    r.message.icon = icon;
    r.recognised = recognised;
    return r;
}

std::variant<std::shared_ptr<foundation::BinaryFile>, Refusal> OpenDataFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return Refuse("ERR201", path);
    auto opened = foundation::BinaryFile::Open(path, foundation::BinaryFile::Mode::Read);
    if (!opened) return Refuse("ERR201", path);
    return std::make_shared<foundation::BinaryFile>(std::move(opened.value()));
}

namespace {

OpenedHead Refused(Refusal refusal) {
    OpenedHead refused;
    refused.refusal = std::move(refusal);
    return refused;
}

}  // namespace

OpenedHead OpenHead(const OpenRequest& request, const FormatRow& format, std::int64_t headBytes,
                    std::string_view magic) {
    if (format.firstPhase != 0) request.progress->SetPhase(format.firstPhase);
    auto file = OpenDataFile(request.path);
    if (auto* refusal = std::get_if<Refusal>(&file)) return Refused(std::move(*refusal));
    OpenedHead opened;
    opened.file = std::get<0>(std::move(file));
    opened.length = opened.file->Size();
    if (!magic.empty()) {
        auto first = opened.file->ReadRange(0, std::ssize(magic));
        if (!first || *first != magic) return Refused(format.NotThisFormat(request.path));
    }
    if (headBytes > 0) {
        auto head = opened.file->ReadRange(0, headBytes);
        if (!head) return Refused(magic.empty() ? format.NotThisFormat(request.path) : format.Damaged(request.path));
        opened.head = std::move(*head);
    }
    return opened;
}

std::optional<std::string> ReadTable(const foundation::BinaryFile& file, std::int64_t offset, std::int64_t count,
                                     std::int64_t recordBytes) {
    const std::int64_t length = file.Size();
    if (offset < 0 || count < 0 || recordBytes < 0 || offset > length) return std::nullopt;
    if (recordBytes > 0 && count > (length - offset) / recordBytes) return std::nullopt;
    auto bytes = file.ReadRange(offset, count * recordBytes);
    if (!bytes) return std::nullopt;
    return std::move(bytes.value());
}

bool ReadTableInChunks(const foundation::BinaryFile& file, std::int64_t offset, std::int64_t count,
                       std::int64_t recordBytes,
                       const std::function<bool(std::string_view records, std::int64_t first)>& take) {
    constexpr std::int64_t kChunkBytes = 64 * 1024;
    const std::int64_t length = file.Size();
    if (offset < 0 || count < 0 || recordBytes <= 0 || offset > length) return false;
    if (count > (length - offset) / recordBytes) return false;
    const std::int64_t perChunk = std::max<std::int64_t>(1, kChunkBytes / recordBytes);
    const auto chunk = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(
        std::min(count, perChunk) * recordBytes));
    for (std::int64_t first = 0; first < count; first += perChunk) {
        const auto bytes = static_cast<std::size_t>(std::min(perChunk, count - first) * recordBytes);
        if (!file.ReadExactAt(offset + first * recordBytes, chunk.get(), bytes)) return false;
        if (!take(std::string_view(chunk.get(), bytes), first)) return false;
    }
    return true;
}

bool InsideFile(const ArchiveEntry& e, std::int64_t fileLength) {
    return e.Offset >= 0 && e.Size >= 0 && e.Offset <= fileLength && e.Size <= fileLength - e.Offset;
}

ProgressSteps::ProgressSteps(foundation::Progress* progress, std::int64_t total, int stepPercent, int scale, int base)
    : progress_(progress), total_(total), step_(stepPercent), scale_(scale), base_(base) {}

ProgressSteps ProgressSteps::EveryItems(foundation::Progress* progress, std::int64_t total, std::int64_t items) {
    ProgressSteps steps(progress, total, 0);
    steps.items_ = items < 0 ? 0 : items;
    return steps;
}

void ProgressSteps::Step(std::int64_t done) {
    if (!progress_ || total_ <= 0) return;
    if (items_ >= 0) {
        if (done < lastItem_ + items_) return;
        lastItem_ = done;
        lastDrawn_ = foundation::RoundHalfEven(scale_ * done, total_);
        progress_->SetProgress(static_cast<int>(base_ + lastDrawn_));
        return;
    }
    const std::int64_t p = foundation::RoundHalfEven(scale_ * done, total_);
    const bool due = strictly_ ? p > lastDrawn_ + step_ : p >= lastDrawn_ + step_;
    if (!due) return;
    lastDrawn_ = p;
    progress_->SetProgress(static_cast<int>(base_ + p));
}

OpenArchive BeginArchive(const std::filesystem::path& path, std::shared_ptr<foundation::BinaryFile> file,
                         const FormatRow& format) {
    OpenArchive a = BeginArchive(path, std::move(file), std::string(format.tag), std::string(format.rootIconKey),
                                 format.separator);
    a.editable = format.editable;
    a.listsItself = format.listsItself;
    return a;
}

OpenArchive BeginArchive(const std::filesystem::path& path, std::shared_ptr<foundation::BinaryFile> file,
                         std::string formatTag, std::string rootIconKey, char separator) {
    OpenArchive a;
    a.ArchivePath = path.string();
    a.ArchiveLength = file ? file->Size() : 0;
    a.ArchiveFile = std::move(file);
    a.FormatTag = std::move(formatTag);
    a.rootIconKey = std::move(rootIconKey);
    a.rootText = FileNameOf(path);
    a.separator = separator;
    return a;
}

namespace {

constexpr std::size_t kAtRoot = std::numeric_limits<std::size_t>::max();

// What a node holds besides its three texts: itself, its parent's number and
// its place in the lookup set.
constexpr std::int64_t kNodeBytes = sizeof(FolderNode) + 4 * sizeof(std::size_t);

// Every node holds its whole path and its parent's, so a tree costs more than
// the names it is made of, and one name of many levels the square of its
// length. Twice the file, as for the names, and room for a thousand levels
// of short names in a small file keep the trees of real archives far
// inside; the tree of a hostile name is refused before it passes a small
// multiple of the file.
constexpr std::int64_t kTreeRoom = std::int64_t{4} << 20;

// The nodes made so far, as numbers into the node list, looked up by their
// parent's number and their own part of the path, compared as their keys
// are (upper-cased or not). Finding a folder thus costs the length of its
// own part, never that of its whole path, however deep it lies.
class KnownFolders {
public:
    KnownFolders(const std::vector<FolderNode>& nodes, bool upperCase)
        : nodes_(nodes), upperCase_(upperCase), set_(16, Hash{this}, Equal{this}) {}
    KnownFolders(const KnownFolders&) = delete;
    KnownFolders& operator=(const KnownFolders&) = delete;

    // The number of the node `part` below the node numbered `parent`
    // (kAtRoot: the root), or nothing when it is not made yet.
    std::optional<std::size_t> Find(std::size_t parent, std::string_view part) const {
        const auto it = set_.find(Probe{parent, part});
        if (it == set_.end()) return std::nullopt;
        return *it;
    }
    // Takes in the node last added to the list, below the node numbered `parent`.
    void AddLast(std::size_t parent) {
        parents_.push_back(parent);
        set_.insert(parents_.size() - 1);
    }

private:
    struct Probe {
        std::size_t parent;
        std::string_view part;
    };
    Probe ProbeOf(std::size_t node) const { return Probe{parents_[node], nodes_[node].Text}; }
    static Probe ProbeOf(Probe probe) { return probe; }

    struct Hash {
        using is_transparent = void;
        const KnownFolders* known;
        template <typename A>
        std::size_t operator()(const A& a) const {
            const Probe p = known->ProbeOf(a);
            std::uint64_t h = 1469598103934665603ULL ^ (p.parent * 0x9E3779B97F4A7C15ULL);
            for (char c : p.part) {
                h ^= static_cast<unsigned char>(known->upperCase_ ? foundation::UpperByte(c) : c);
                h *= 1099511628211ULL;
            }
            return static_cast<std::size_t>(h);
        }
    };
    struct Equal {
        using is_transparent = void;
        const KnownFolders* known;
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const {
            const Probe p = known->ProbeOf(a), q = known->ProbeOf(b);
            if (p.parent != q.parent || p.part.size() != q.part.size()) return false;
            if (!known->upperCase_) return p.part == q.part;
            for (std::size_t i = 0; i < p.part.size(); ++i)
                if (foundation::UpperByte(p.part[i]) != foundation::UpperByte(q.part[i])) return false;
            return true;
        }
    };

    const std::vector<FolderNode>& nodes_;
    const bool upperCase_;
    std::vector<std::size_t> parents_;  // per node
    std::unordered_set<std::size_t, Hash, Equal> set_;
};

}  // namespace

std::optional<std::vector<FolderNode>> BuildFolderTree(const std::vector<ArchiveEntry>& entries, char separator,
                                                       std::int64_t fileLength, foundation::Progress* progress,
                                                       bool upperCaseKeys) {
    std::vector<FolderNode> nodes;
    if (separator == 0) return nodes;
    std::int64_t left = 2 * fileLength + kTreeRoom;
    // Room for a node per entry, which is more than nearly every archive
    // needs, so that the list is not copied into fresh memory as it grows;
    // room never used is never touched.
    nodes.reserve(entries.size());
    // A folder met again (a case variant in a case-blind sort, an unsorted
    // table) keeps the one node it got first.
    KnownFolders known(nodes, upperCaseKeys);
    // The folder part of the previous entry and, for each of its levels, the
    // length of `key` after it, where it ends in the name and the node the
    // next level hangs from: the levels a folder shares with the one before
    // it are known already, so only the rest is walked.
    std::string_view previous;
    bool havePrevious = false;
    std::string key;
    std::vector<std::size_t> keyEnds, partEnds, hangsFrom;
    ProgressSteps steps(progress, static_cast<std::int64_t>(entries.size()), 10, 75, 25);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        steps.Step(static_cast<std::int64_t>(i + 1));
        std::string_view name = entries[i].Name;
        auto last = name.rfind(separator);
        std::string_view folder = last == std::string_view::npos ? std::string_view() : name.substr(0, last + 1);
        if (havePrevious && folder == previous) continue;
        std::size_t same = 0;
        const std::size_t shorter = std::min(folder.size(), previous.size());
        while (same < shorter && folder[same] == previous[same]) ++same;
        std::size_t kept = 0;
        while (kept < partEnds.size() && partEnds[kept] <= same) ++kept;
        partEnds.resize(kept);
        keyEnds.resize(kept);
        hangsFrom.resize(kept);
        key.resize(kept == 0 ? 0 : keyEnds.back());
        previous = folder;
        havePrevious = true;
        std::size_t parent = kept == 0 ? kAtRoot : hangsFrom.back();
        std::size_t start = kept == 0 ? 0 : partEnds.back();
        while (start < folder.size()) {
            auto sep = folder.find(separator, start);
            if (sep == std::string_view::npos) break;
            const std::string_view part = folder.substr(start, sep - start);
            start = sep + 1;
            const std::size_t parentEnd = key.size();
            if (!key.empty()) key += separator;
            if (upperCaseKeys)
                for (char c : part) key += foundation::UpperByte(c);
            else
                key += part;
            keyEnds.push_back(key.size());
            partEnds.push_back(start);
            std::size_t node = 0;
            if (auto found = known.Find(parent, part)) {
                node = *found;
            } else {
                left -= kNodeBytes + static_cast<std::int64_t>(key.size() + part.size() + parentEnd);
                if (left < 0) return std::nullopt;
                nodes.push_back(FolderNode{key, std::string(part), key.substr(0, parentEnd), i, entries[i].Utf8});
                known.AddLast(parent);
                node = nodes.size() - 1;
            }
            // A key still empty (a name that begins with separators) leaves
            // the next level at the root, as its key says.
            parent = key.empty() ? kAtRoot : node;
            hangsFrom.push_back(parent);
        }
    }
    return nodes;
}

namespace {

// The names may come from the file the user opened (an index) or from the
// data file beside it: the larger of the two bounds the tree.
std::int64_t NamesFileLength(const OpenArchive& archive, const OpenRequest& request) {
    std::error_code ec;
    const auto opened = std::filesystem::file_size(request.path, ec);
    return std::max(archive.ArchiveLength, ec ? 0 : static_cast<std::int64_t>(opened));
}

}  // namespace

void FinishArchive(OpenArchive& archive, const OpenRequest& request, DriverInfo info) {
    foundation::Progress& progress = *request.progress;
    const FormatRow& format = FormatOf(archive.FormatTag);
    if (archive.separator != 0 && format.sortStep) {
        progress.SetPhase('S');
        progress.SetProgress(15);
        foundation::SortEntriesByName(archive.entries);
        progress.SetPhase('I');
        auto folders = BuildFolderTree(archive.entries, archive.separator, NamesFileLength(archive, request), &progress,
                                       format.caseBlindFolders);
        progress.SetPhase('-');
        if (!folders) {
            archive.refusal = format.Damaged(request.path);
            return;
        }
        archive.folders = std::move(*folders);
    }
    progress.SetProgress(100);
    archive.driverInfo = std::move(info);
    archive.openedPath = request.path.string();
    archive.gameLabel = std::string(format.gameLabel);
    archive.panelCount = static_cast<std::int64_t>(archive.entries.size());
    archive.panelBytes = 0;
    // Sizes read from a hostile file may add up past what 64 bits hold.
    for (const auto& e : archive.entries)
        if (__builtin_add_overflow(archive.panelBytes, e.Size, &archive.panelBytes))
            archive.panelBytes = e.Size > 0 ? std::numeric_limits<std::int64_t>::max()
                                            : std::numeric_limits<std::int64_t>::min();
}

}  // namespace cvc::drivers

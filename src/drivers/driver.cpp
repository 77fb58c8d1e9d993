/*
 * Holds the steps that archive openers share, from looking up a procedure by name to completing
 * the archive value. An open runs under OpenWithinBudget, whose budget the helpers reach through
 * HeldBudget::Current(); an Exceeded thrown inside the open becomes an ordinary refusal there. A
 * driver reads the head, then its table, begins the archive, adds entries and ends with
 * FinishArchive, which sorts before it builds the folder tree. Folders form one flat list in which
 * a parent comes before its children and is named by its number, and the key functions rely on
 * that order.
 */
#include "drivers/driver.h"

#include <algorithm>
#include <limits>
#include <map>

#include "foundation/archive_entry.h"
#include "foundation/common.h"
#include "foundation/rounding.h"

namespace cvc::drivers {

namespace {

// The map is a local static, made at the first call, because drivers register from static objects
// in other source files, whose order of construction is not fixed. std::less<> lets FindDriver
// search with a string_view without building a string.
std::map<std::string, OpenProc, std::less<>>& Registry() {
    static std::map<std::string, OpenProc, std::less<>> registry;
    return registry;
}

}  // namespace

foundation::Progress* SilentProgress() {
    static foundation::NullProgress silent;
    return &silent;
}

// A second registration under the same name replaces the first.
void RegisterDriver(const std::string& openProcName, OpenProc proc) { Registry()[openProcName] = proc; }

Refusal TooMuchHeld(const std::filesystem::path& path) {
    return Refuse("ERRBIG", path, foundation::Icon::Warning, true);
}

OpenOutcome OpenWithinBudget(OpenProc proc, const OpenRequest& request) {
    std::error_code ec;
    const auto length = std::filesystem::file_size(request.path, ec);
    // The error is tested first because file_size returns the largest uintmax_t on failure, which
    // would otherwise become a huge length. A file that cannot be measured gets the budget of an
    // empty one, and the open itself then reports what is wrong with it.
    HeldBudget budget(ec ? 0 : static_cast<std::int64_t>(std::min<std::uintmax_t>(length, INT64_MAX)));
    HeldBudgetScope scope(budget);
    try {
        return proc(request);
    } catch (const HeldBudget::Exceeded&) {
        // The throw may come in the middle of a phase, so the display is set back here, as
        // FinishArchive does after building the tree.
        request.progress->SetPhase('-');
        return TooMuchHeld(request.path);
    }
}

// Returns null for a name that was not registered, so the caller has to test the result before
// calling it.
OpenProc FindDriver(std::string_view openProcName) {
    auto it = Registry().find(openProcName);
    return it == Registry().end() ? nullptr : it->second;
}

// The names come out in the map's sorted order, not in the order of registration.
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
    // With the error code passed in, a path that cannot be examined gives false here instead of
    // throwing, and so ends in the same refusal as a missing file.
    if (!std::filesystem::is_regular_file(path, ec)) return Refuse("ERR201", path);
    auto opened = foundation::BinaryFile::Open(path, foundation::BinaryFile::Mode::Read);
    if (!opened) return Refuse("ERR201", path);
    return std::make_shared<foundation::BinaryFile>(std::move(opened.value()));
}

namespace {

// The result carries no file, zero length and an empty head, so callers must look at the refusal
// before they use the rest.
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
    // The magic is checked before the head is read, so that a failed head read can be told apart.
    // With a 4-byte magic and an 88-byte head, a 50-byte file that begins with the magic is
    // damaged, while without a magic to check it is simply not of this format.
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
    // Dividing the room that is left, instead of multiplying the count, keeps a huge count from
    // overflowing. With 100 bytes, offset 4 and 40-byte records, 96 / 40 gives 2, so a count of 3
    // is turned down. Once this holds, the product below is at most length - offset. Records of 0
    // bytes skip the division and read nothing.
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
    // Unlike ReadTable this refuses records of 0 bytes, since the size is a divisor twice below. A
    // count of 0 is fine and returns true without calling `take`.
    if (offset < 0 || count < 0 || recordBytes <= 0 || offset > length) return false;
    if (count > (length - offset) / recordBytes) return false;
    // Only whole records go into a chunk: 40-byte records give 65536 / 40 = 1638 of them, or 65520
    // bytes. A record longer than 64 KiB travels alone, and the buffer is then as large as that
    // record.
    const std::int64_t perChunk = std::max<std::int64_t>(1, kChunkBytes / recordBytes);
    const auto chunk = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(
        std::min(count, perChunk) * recordBytes));
    for (std::int64_t first = 0; first < count; first += perChunk) {
        const auto bytes = static_cast<std::size_t>(std::min(perChunk, count - first) * recordBytes);
        if (!file.ReadExactAt(offset + first * recordBytes, chunk.get(), bytes)) return false;
        // The view points into the one buffer that the next read overwrites, so `take` must copy
        // whatever it wants to keep.
        if (!take(std::string_view(chunk.get(), bytes), first)) return false;
    }
    return true;
}

// Subtracting from the length, after the offset is known not to exceed it, avoids the overflow
// that Offset + Size could cause. An empty entry exactly at the end of the file counts as inside.
bool InsideFile(const ArchiveEntry& e, std::int64_t fileLength) {
    return e.Offset >= 0 && e.Size >= 0 && e.Offset <= fileLength && e.Size <= fileLength - e.Offset;
}

ProgressSteps::ProgressSteps(foundation::Progress* progress, std::int64_t total, int stepPercent, int scale, int base)
    : progress_(progress), total_(total), step_(stepPercent), scale_(scale), base_(base) {}

// The step of 0 passed here plays no part, because a non-negative items_ makes Step count records.
// A negative `items` is raised to 0, as it would otherwise select the percent mode.
ProgressSteps ProgressSteps::EveryItems(foundation::Progress* progress, std::int64_t total, std::int64_t items) {
    ProgressSteps steps(progress, total, 0);
    steps.items_ = items < 0 ? 0 : items;
    return steps;
}

void ProgressSteps::Step(std::int64_t done) {
    // A null progress makes the whole object do nothing, and the test of the total keeps the
    // division below from dividing by zero.
    if (!progress_ || total_ <= 0) return;
    if (items_ >= 0) {
        // The distance is measured from the last record drawn, not from multiples of items_. With
        // 100 items, a call at 150 draws and the next drawing is due at 250.
        if (done < lastItem_ + items_) return;
        lastItem_ = done;
        lastDrawn_ = foundation::RoundHalfEven(scale_ * done, total_);
        progress_->SetProgress(static_cast<int>(base_ + lastDrawn_));
        return;
    }
    const std::int64_t p = foundation::RoundHalfEven(scale_ * done, total_);
    // With a step of 10 and nothing drawn yet, the plain mode draws at 10 and the strict one waits
    // for 11. The comparison leaves out base_, which is added only to the number shown.
    const bool due = strictly_ ? p > lastDrawn_ + step_ : p >= lastDrawn_ + step_;
    if (!due) return;
    lastDrawn_ = p;
    progress_->SetProgress(static_cast<int>(base_ + p));
}

OpenArchive BeginArchive(const std::filesystem::path& path, std::shared_ptr<foundation::BinaryFile> file,
                         const FormatRow& format) {
    OpenArchive a = BeginArchive(path, std::move(file), std::string(format.tag), std::string(format.rootIconKey),
                                 format.separator);
    // These two come from the format's row; the overload that takes the bare tag leaves them at
    // their defaults.
    a.editable = format.editable;
    a.listsItself = format.listsItself;
    return a;
}

OpenArchive BeginArchive(const std::filesystem::path& path, std::shared_ptr<foundation::BinaryFile> file,
                         std::string formatTag, std::string rootIconKey, char separator) {
    OpenArchive a;
    a.ArchivePath = path.string();
    // The length has to be read before the file is moved into the archive below. A null file
    // counts as 0 bytes.
    a.ArchiveLength = file ? file->Size() : 0;
    HeldBudget::Current().CoverFile(a.ArchiveLength);
    a.ArchiveFile = std::move(file);
    a.FormatTag = std::move(formatTag);
    a.rootIconKey = std::move(rootIconKey);
    a.rootText = FileNameOf(path);
    a.separator = separator;
    return a;
}

namespace {

constexpr std::uint32_t kAtRoot = FolderNode::kTop;

// The nodes made so far, as numbers into the node list, looked up by their
// parent's number and their own part of the path, compared as their keys
// are (upper-cased or not): an open-addressed table of node numbers, half
// full at most. Finding a folder thus costs the length of its own part,
// never that of its whole path, however deep it lies. The table's room is
// taken from the open's budget while it lives.
class KnownFolders {
public:
    // Keeps a reference to the list and stores only numbers, so the list may move its nodes as it
    // grows, but it must outlive this table.
    KnownFolders(const std::vector<FolderNode>& nodes, bool upperCase) : nodes_(nodes), upperCase_(upperCase) {}
    KnownFolders(const KnownFolders&) = delete;
    KnownFolders& operator=(const KnownFolders&) = delete;
    // Also runs when Exceeded unwinds the open, while its budget is still in force, so the table's
    // room is returned either way. Copying is forbidden because two copies would each give back
    // the same bytes.
    ~KnownFolders() { HeldBudget::Current().Give(slots_.capacity() * sizeof(std::uint32_t)); }

    // The number of the node `part` below the node numbered `parent`
    // (kAtRoot: the root), or nothing when it is not made yet.
    std::optional<std::uint32_t> Find(std::uint32_t parent, std::string_view part) const {
        // Before the first AddLast there are no slots, and the mask would wrap to all ones.
        if (slots_.empty()) return std::nullopt;
        const std::size_t mask = slots_.size() - 1;
        // Probes slot after slot, wrapping through the mask, which needs a size that is a power of
        // two. The loop ends because at least half of the slots are empty.
        for (std::size_t at = HashOf(parent, part) & mask;; at = (at + 1) & mask) {
            const std::uint32_t node = slots_[at];
            if (node == kEmpty) return std::nullopt;
            if (Same(nodes_[node], parent, part)) return node;
        }
    }
    // Takes in the node last added to the list.
    void AddLast() {
        // Growing before placing keeps the table half full at most: 16 slots take 8 nodes, and the
        // ninth doubles them to 32. The node must already be in the list, and Find must have
        // missed it, since duplicates are not checked here.
        if (2 * (used_ + 1) > slots_.size()) Grow();
        Place(static_cast<std::uint32_t>(nodes_.size() - 1));
        ++used_;
    }

private:
    static constexpr std::uint32_t kEmpty = UINT32_MAX;

    // The parent goes into the start value so that equal names under different folders spread out.
    // Upper-casing must follow the same rule as Same, or two spellings of one folder would land in
    // different chains and get two nodes. The last shift mixes high bits into the low ones that
    // the mask keeps.
    std::size_t HashOf(std::uint32_t parent, std::string_view part) const {
        std::uint64_t h = 1469598103934665603ULL ^ (parent * 0x9E3779B97F4A7C15ULL);
        for (char c : part) {
            h ^= static_cast<unsigned char>(upperCase_ ? foundation::UpperByte(c) : c);
            h *= 1099511628211ULL;
        }
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
    bool Same(const FolderNode& node, std::uint32_t parent, std::string_view part) const {
        if (node.Parent != parent || node.Text.size() != part.size()) return false;
        if (!upperCase_) return node.Text == part;
        for (std::size_t i = 0; i < part.size(); ++i)
            if (foundation::UpperByte(node.Text[i]) != foundation::UpperByte(part[i])) return false;
        return true;
    }
    void Place(std::uint32_t node) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = HashOf(nodes_[node].Parent, nodes_[node].Text) & mask;
        while (slots_[at] != kEmpty) at = (at + 1) & mask;
        slots_[at] = node;
    }
    void Grow() {
        const std::size_t size = slots_.empty() ? 16 : 2 * slots_.size();
        HeldBudget& budget = HeldBudget::Current();
        // Taken before slots_ is touched: if this throws, the old table is whole and the
        // destructor gives back just its room. Old and new tables are both charged while both
        // exist.
        budget.Take(size * sizeof(std::uint32_t));
        std::vector<std::uint32_t> old = std::move(slots_);
        // A node's slot depends on the mask, so after a change of size each node has to be placed
        // again.
        slots_.assign(size, kEmpty);
        for (std::uint32_t node : old)
            if (node != kEmpty) Place(node);
        budget.Give(old.capacity() * sizeof(std::uint32_t));
    }

    const std::vector<FolderNode>& nodes_;
    const bool upperCase_;
    std::vector<std::uint32_t> slots_;
    std::size_t used_ = 0;
};

}  // namespace

std::vector<FolderNode> BuildFolderTree(const std::vector<ArchiveEntry>& entries, char separator,
                                        foundation::Progress* progress, bool upperCaseKeys) {
    std::vector<FolderNode> nodes;
    if (separator == 0) return nodes;
    HeldBudget& budget = HeldBudget::Current();
    // A folder met again (a case variant in a case-blind sort, an unsorted
    // table) keeps the one node it got first.
    KnownFolders known(nodes, upperCaseKeys);
    // The folder part of the previous entry and, for each of its levels,
    // where it ends in the name and the node the next level hangs from: the
    // levels a folder shares with the one before it are known already, so
    // only the rest is walked.
    std::string_view previous;
    bool havePrevious = false;
    std::vector<std::size_t> partEnds;
    std::vector<std::uint32_t> hangsFrom;
    std::size_t levelsTaken = 0;  // levels of the two lists taken from the budget
    constexpr std::size_t kLevelBytes = 2 * (sizeof(std::size_t) + sizeof(std::uint32_t));
    // Building the tree covers the display from 25 to 100 in steps of 10, so a long list shows 35,
    // 45 and so on up to 95.
    ProgressSteps steps(progress, static_cast<std::int64_t>(entries.size()), 10, 75, 25);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Stepping before the `continue` below lets entries of an unchanged folder count as
        // progress too.
        steps.Step(static_cast<std::int64_t>(i + 1));
        std::string_view name = entries[i].Name;
        auto last = name.rfind(separator);
        // The folder part keeps its last separator, so a level counts as shared only when its name
        // matches to the end. A name without a separator has an empty folder part and makes no
        // node.
        std::string_view folder = last == std::string_view::npos ? std::string_view() : name.substr(0, last + 1);
        if (havePrevious && folder == previous) continue;
        std::size_t same = 0;
        const std::size_t shorter = std::min(folder.size(), previous.size());
        while (same < shorter && folder[same] == previous[same]) ++same;
        // Keeps the levels that end within the shared beginning. After "a/b/c/" the ends are 2, 4
        // and 6; "a/b/d/" shares 4 characters, so two levels stay and the walk resumes at 4, below
        // the node of "b".
        std::size_t kept = 0;
        while (kept < partEnds.size() && partEnds[kept] <= same) ++kept;
        partEnds.resize(kept);
        hangsFrom.resize(kept);
        previous = folder;
        havePrevious = true;
        std::uint32_t parent = kept == 0 ? kAtRoot : hangsFrom.back();
        std::size_t start = kept == 0 ? 0 : partEnds.back();
        while (start < folder.size()) {
            auto sep = folder.find(separator, start);
            if (sep == std::string_view::npos) break;
            const std::string_view part = folder.substr(start, sep - start);
            start = sep + 1;
            // levelsTaken never falls, since shrinking the lists does not release their memory.
            // The budget is thus charged once for each level of the deepest path and repaid after
            // the loop.
            if (partEnds.size() == levelsTaken) {
                // The lists of levels double as they grow.
                budget.Take(kLevelBytes);
                ++levelsTaken;
            }
            partEnds.push_back(start);
            std::uint32_t node = 0;
            if (auto found = known.Find(parent, part)) {
                node = *found;
            } else {
                // Node numbers must stay below both the root mark and the table's empty mark, so a
                // list that would reach them ends the open like any other excess.
                if (nodes.size() >= kAtRoot - 1) throw HeldBudget::Exceeded{};
                FolderNode made;
                made.Text = std::string(part);
                made.Tag = i;
                made.Parent = parent;
                made.Utf8 = entries[i].Utf8;
                budget.Take(StringStorage(made.Text));
                AddHeld(nodes, std::move(made));
                known.AddLast();
                node = static_cast<std::uint32_t>(nodes.size() - 1);
            }
            // A node whose key is still empty (a name that begins with
            // separators) leaves the next level at the root, as its key says.
            parent = part.empty() && parent == kAtRoot ? kAtRoot : node;
            hangsFrom.push_back(parent);
        }
    }
    budget.Give(levelsTaken * kLevelBytes);
    return nodes;
}

// Walks up from the node to the top, then joins the texts in the opposite order. A node number
// outside the list gives an empty key.
std::string FolderKey(const std::vector<FolderNode>& folders, std::size_t node, char separator, bool upperCase) {
    std::vector<std::size_t> chain;
    for (std::size_t at = node; at < folders.size(); at = folders[at].Parent) {
        chain.push_back(at);
        // Parents come before their folders: a broken list ends the walk.
        if (folders[at].Parent >= at) break;
    }
    std::string key;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // The separator is added even around an empty text, so the folders of "a//b/" give the key
        // "a//b" again.
        if (it != chain.rbegin()) key += separator;
        for (char c : folders[*it].Text) key += upperCase ? foundation::UpperByte(c) : c;
    }
    return key;
}

std::string FolderKey(const OpenArchive& archive, std::size_t node) {
    return FolderKey(archive.folders, node, archive.separator, archive.upperCaseKeys);
}

std::vector<std::string> FolderKeys(const std::vector<FolderNode>& folders, char separator, bool upperCase) {
    std::vector<std::string> keys;
    keys.reserve(folders.size());
    for (const FolderNode& f : folders) {
        std::string key;
        // One pass is enough because a parent's key is already in the list when its child is
        // reached. A top folder's parent number lies beyond the keys made so far, so its key is
        // its own text.
        if (f.Parent < keys.size()) key = keys[f.Parent] + separator;
        for (char c : f.Text) key += upperCase ? foundation::UpperByte(c) : c;
        keys.push_back(std::move(key));
    }
    return keys;
}

std::vector<std::string> FolderKeys(const OpenArchive& archive) {
    return FolderKeys(archive.folders, archive.separator, archive.upperCaseKeys);
}

// Each node extends its parent's match by one separator and its own text. For the key "A/B", node
// "A" matches up to 1, and its child "B" starts after the separator and ends at 3, the whole key.
std::optional<std::size_t> FindFolder(const OpenArchive& archive, std::string_view key) {
    // For each node, where its key ends in `key` when it is how `key`
    // begins; npos when it is not.
    constexpr std::size_t kNo = std::string_view::npos;
    const auto& folders = archive.folders;
    std::vector<std::size_t> ends(folders.size(), kNo);
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const FolderNode& f = folders[i];
        std::size_t at = 0;
        if (f.Parent != FolderNode::kTop) {
            if (f.Parent >= i || ends[f.Parent] == kNo) continue;
            at = ends[f.Parent];
            if (at >= key.size() || key[at] != archive.separator) continue;
            ++at;
        }
        if (key.size() - at < f.Text.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < f.Text.size() && same; ++k) {
            // Only the folder's text is upper-cased, so with upperCaseKeys the caller must pass a
            // key that is upper-cased already.
            const char c = archive.upperCaseKeys ? foundation::UpperByte(f.Text[k]) : f.Text[k];
            same = c == key[at + k];
        }
        if (!same) continue;
        ends[i] = at + f.Text.size();
        if (ends[i] == key.size()) return i;
    }
    return std::nullopt;
}

void SortEntriesWithinBudget(std::vector<ArchiveEntry>& entries) {
    // The sort's working memory while it runs.
    const std::size_t working = foundation::NameSortBytes(entries.size());
    // If the budget refuses this, it throws before the sort starts and the entries keep their
    // order.
    HeldBudget::Current().Take(working);
    foundation::SortEntriesByName(entries);
    HeldBudget::Current().Give(working);
}

void FinishArchive(OpenArchive& archive, const OpenRequest& request, DriverInfo info) {
    foundation::Progress& progress = *request.progress;
    const FormatRow& format = FormatOf(archive.FormatTag);
    // Without a separator or a sort step, the entries stay in table order and no folders are
    // built.
    if (archive.separator != 0 && format.sortStep) {
        progress.SetPhase('S');
        progress.SetProgress(15);
        SortEntriesWithinBudget(archive.entries);
        progress.SetPhase('I');
        archive.upperCaseKeys = format.caseBlindFolders;
        // Must follow the sort, because each node's Tag is an index into the entries. Reordering
        // them afterwards would leave the tags pointing at the wrong ones.
        archive.folders = BuildFolderTree(archive.entries, archive.separator, &progress, format.caseBlindFolders);
        progress.SetPhase('-');
    }
    progress.SetProgress(100);
    archive.driverInfo = std::move(info);
    archive.openedPath = request.path.string();
    archive.gameLabel = std::string(format.gameLabel);
    archive.panelCount = static_cast<std::int64_t>(archive.entries.size());
    // On overflow the builtin has already stored the wrapped sum, so the loop replaces it with the
    // limit on the side of the size just added. Further positive sizes then leave it at the
    // maximum.
    archive.panelBytes = 0;
    // Sizes read from a hostile file may add up past what 64 bits hold.
    for (const auto& e : archive.entries)
        if (__builtin_add_overflow(archive.panelBytes, e.Size, &archive.panelBytes))
            archive.panelBytes = e.Size > 0 ? std::numeric_limits<std::int64_t>::max()
                                            : std::numeric_limits<std::int64_t>::min();
}

}  // namespace cvc::drivers

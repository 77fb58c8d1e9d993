// realMyst "Dirt" archives: a 28-byte header whose fourth Long is a threshold
// T, then a tree of nodes from offset 28. A node is a name offset, a pointer
// count and the pointers; a pointer below T leads to another node, any other
// to a 20-byte file record: name offset, -, size, data offset, -. Names are
// zero-terminated texts anywhere in the file.
#include <unordered_set>

#include "drivers/driver.h"
#include "foundation/rounding.h"

namespace cvc::drivers {

namespace {

constexpr std::string_view kMagic = "Dirt";
constexpr std::int64_t kHeaderBytes = 28;
constexpr std::int64_t kRootNode = 28;
constexpr std::int64_t kNodeHeadBytes = 8;
constexpr std::int64_t kPointerBytes = 4;
constexpr std::int64_t kFileRecordBytes = 20;
// Far deeper than any folder path that still fits an entry name.
constexpr int kMaxDepth = 128;
// What a node met takes in the set of nodes met: its item and its bucket.
constexpr std::size_t kVisitedBytes = 4 * sizeof(void*);

class Walk {
public:
    Walk(const foundation::BinaryFile& file, std::int32_t threshold, foundation::Progress* progress,
         std::vector<ArchiveEntry>& entries)
        : file_(file), length_(file.Size()), threshold_(threshold), steps_(progress, threshold, 5, 25),
          entries_(entries) {}

    // False when a node, a record or a name does not lie inside the file, or
    // the tree is deeper than any real one.
    bool ReadDNIDirectory(const std::string& parentPrefix, std::int64_t offset, int depth) {
        if (depth > kMaxDepth) return false;
        // Every node is read once: a node met again, through a cycle or a
        // second pointer, adds nothing more.
        if (!visited_.insert(offset).second) return true;
        HeldBudget::Current().Take(kVisitedBytes);
        // The bar shows how far into the nodes before T the walk has come.
        steps_.Step(std::min<std::int64_t>(offset + 1, threshold_));
        auto head = file_.ReadRange(offset, kNodeHeadBytes);
        if (!head) return false;
        foundation::SpanReader h(*head);
        const std::int32_t nameOffset = h.I32();
        const std::int32_t count = h.I32();
        auto name = NameAt(nameOffset);
        if (!name) return false;
        std::string prefix = parentPrefix + *name + "\\";
        if (prefix == "\\") prefix.clear();
        // The folder's path is held while its pointers are followed.
        const std::size_t prefixBytes = StringStorage(prefix);
        HeldBudget::Current().Take(prefixBytes);
        const bool read = ReadPointers(prefix, offset, count, depth);
        HeldBudget::Current().Give(prefixBytes);
        return read;
    }

private:
    bool ReadPointers(const std::string& prefix, std::int64_t offset, std::int32_t count, int depth) {
        auto pointers = ReadTable(file_, offset + kNodeHeadBytes, count, kPointerBytes);
        if (!pointers) return false;
        // Each node's pointers are held while the nodes below it are read.
        HeldBudget::Current().Take(pointers->size());
        foundation::SpanReader r(*pointers);
        bool read = true;
        for (std::int32_t i = 0; i < count && read; ++i) {
            const std::int32_t pointer = r.I32();
            read = pointer < threshold_ ? ReadDNIDirectory(prefix, pointer, depth + 1) : ReadFile(prefix, pointer);
        }
        HeldBudget::Current().Give(pointers->size());
        return read;
    }

    bool ReadFile(const std::string& prefix, std::int64_t offset) {
        auto record = file_.ReadRange(offset, kFileRecordBytes);
        if (!record) return false;
        foundation::SpanReader r(*record);
        const std::int32_t nameOffset = r.I32();
        r.Skip(4);
        ArchiveEntry e;
        e.Size = r.I32();
        e.Offset = r.I32();
        auto name = NameAt(nameOffset);
        if (!name || !InsideFile(e, length_)) return false;
        e.Name = foundation::StoredEntryName(prefix + *name);
        AddEntry(entries_, std::move(e));
        return true;
    }

    // The name up to its NUL or the end of the file, read a piece at a time
    // so that a short name costs a short read.
    std::optional<std::string> NameAt(std::int64_t offset) const {
        if (offset < 0 || offset >= length_) return std::nullopt;
        std::string name;
        char piece[256];
        while (offset < length_) {
            const std::size_t got = file_.ReadAt(offset, piece, sizeof piece);
            if (got == 0) break;
            const std::string_view read(piece, got);
            const std::size_t nul = read.find('\0');
            name.append(read.substr(0, nul));
            if (nul != std::string_view::npos) break;
            offset += static_cast<std::int64_t>(got);
        }
        return name;
    }

    const foundation::BinaryFile& file_;
    const std::int64_t length_;
    const std::int32_t threshold_;
    ProgressSteps steps_;
    std::vector<ArchiveEntry>& entries_;
    std::unordered_set<std::int64_t> visited_;
};

DriverInfo InfoDNI() {
    return DriverInfo{"ZCR_realMyst",
                      "OpenDNI",
                      "1.1",
                      std::string(kAuthor),
                      "realMYST 3D",
                      "DNI",
                      "Directory layout as described by the realMyst modding community.\r\nThanks to them for sharing it."};
}

}  // namespace

OpenOutcome OpenDNI(const OpenRequest& request) {
    const FormatRow& format = FormatOf("DNI");
    auto [refusal, file, length, head] = OpenHead(request, format, kHeaderBytes, kMagic);
    if (refusal) return *refusal;
    foundation::SpanReader h(head);
    h.Skip(12);
    const std::int32_t threshold = h.I32();
    // A threshold of 0 tells no node from a file record (and leaves the
    // progress nothing to divide by).
    if (threshold == 0) return format.Damaged(request.path);

    OpenArchive archive = BeginArchive(request.path, file, format);
    Walk walk(*file, threshold, request.progress, archive.entries);
    if (!walk.ReadDNIDirectory(std::string(), kRootNode, 0)) return format.Damaged(request.path);
    FinishArchive(archive, request, InfoDNI());
    return archive;
}

CVC_REGISTER_DRIVER(OpenDNI, OpenDNI);

}  // namespace cvc::drivers

// LithTech REZ archives: a 135-byte header (a 64-character signature line, and
// at 131 the offset of the root directory), then directories of items: a
// 16-byte head (kind, position, size, unused) and, for a file, its reversed
// type and name, for a folder, its name and a directory of its own at its position.
#include <unordered_set>

#include "drivers/driver.h"
#include "drivers/file_cursor.h"
#include "foundation/common.h"
#include "foundation/rounding.h"

namespace cvc::drivers {

namespace {

constexpr std::string_view kSignature = "\r\nRezMgr Version 1 Copyright (C) 1995 MONOLITH INC.           \r\n";
constexpr std::int64_t kHeaderBytes = 135;
constexpr std::int64_t kRootOffsetAt = 131;

enum ItemKind : std::int32_t { kFileItem = 0, kFolderItem = 1 };

// A folder's stored directory size is spent by these amounts per item, whatever
// the item's real length; the folder ends once no more than kFolderEnd remain.
constexpr std::int64_t kFileItemCost = 42;
constexpr std::int64_t kFolderItemCost = 33;
constexpr std::int64_t kFolderEnd = 32;

// Folders nest at most this deep; deeper ones are listed as items of the
// deepest folder but not entered.
constexpr std::size_t kMaxDepth = 1000;
// A sound archive reads each directory about once, and the root's run to the
// end of the file at most once more; a walk that reads far more than that is
// going round overlapping directories and ends there.
constexpr std::int64_t kReadBudgetFactor = 4;
// What a folder met takes in the set of folders met: its item and its bucket.
constexpr std::size_t kFolderMetBytes = 4 * sizeof(void*);

struct Header {
    std::string Signature;
    std::int32_t RootOffset = 0;
};

struct ItemHead {
    std::int32_t Kind = 0;
    std::int32_t Position = 0;
    std::int32_t Size = 0;
};

struct Level {
    std::int64_t remaining = 0;
    std::int64_t returnTo = 0;
    std::size_t prefixLength = 0;  // of the folder prefix before this folder's name
};

DriverInfo InfoREZ() {
    return DriverInfo{"ZCR_MonoLith", "OpenREZ", "1.1", std::string(kAuthor), "Blood, Blood 2, Shogo, etc..",
                      "REZ", std::string(kEnginePlus)};
}

// An entry named by a folder "." alone belongs to the root.
void DropDotFolder(std::string& name) {
    if (name.size() >= 2 && name.compare(0, 2, ".\\") == 0 && name.find('\\', 2) == std::string::npos)
        name.erase(0, 2);
}

}  // namespace

OpenOutcome OpenREZ(const OpenRequest& request) {
    const FormatRow& format = FormatOf("REZ");
    auto [refusal, file, length, head] = OpenHead(request, format, kHeaderBytes, kSignature);
    if (refusal) return *refusal;

    foundation::SpanReader h(head);
    Header header;
    header.Signature = h.Bytes(kSignature.size());
    h.Skip(static_cast<std::size_t>(kRootOffsetAt) - kSignature.size());
    header.RootOffset = h.I32();
    const std::int64_t root = header.RootOffset;
    if (root < kHeaderBytes || root > length) return format.Damaged(request.path);

    OpenArchive archive = BeginArchive(request.path, file, format);

    FileCursor at(*file);
    at.Seek(root);
    std::vector<Level> levels;  // the folders entered, innermost last; empty at the root
    std::string prefix;
    std::unordered_set<std::int64_t> foldersMet;
    const std::int64_t readLimit = kReadBudgetFactor * length + kHeaderBytes;
    HeldBudget& held = HeldBudget::Current();
    // The folder path so far, as the budget counts it.
    std::size_t prefixHeld = 0;
    auto countPrefix = [&] {
        held.Give(prefixHeld);
        prefixHeld = StringStorage(prefix);
        held.Take(prefixHeld);
    };
    // Names are read whole, as far as the file goes.
    const auto whole = static_cast<std::size_t>(length);
    std::int64_t read = 0;
    // The bar runs from 5 to 20 over the root folder's records.
    ProgressSteps steps(request.progress, length - root, 3, 15, 5);

    while (!at.AtEnd() && read <= readLimit) {
        const std::int64_t itemStart = at.Pos();
        ItemHead item;
        std::optional<std::int64_t> enter;
        auto kind = at.I32();
        auto position = at.I32();
        auto size = at.I32();
        if (!kind || !position || !size || !at.Skip(4)) break;
        item.Kind = *kind;
        item.Position = *position;
        item.Size = *size;

        if (item.Kind == kFileItem) {
            at.Skip(4);
            const auto type = at.ZString(whole);
            at.Skip(4);
            const auto name = at.ZString(whole);
            at.Skip(1);
            const bool plausible = name.length > 0 && type.length > 0 && item.Position > 0 && item.Position < root &&
                                   item.Size > 0 && item.Size < length && item.Position <= length - item.Size;
            if (plausible) {
                ArchiveEntry e;
                e.Name = foundation::StoredEntryName(prefix + name.bytes + "." + foundation::ReverseString(type.bytes));
                DropDotFolder(e.Name);
                e.Offset = item.Position;
                e.Size = item.Size;
                AddEntry(archive.entries, std::move(e));
            }
            if (!levels.empty()) levels.back().remaining -= name.length + kFileItemCost;
        } else if (item.Kind == kFolderItem) {
            const auto name = at.ZString(whole);
            if (!levels.empty()) levels.back().remaining -= name.length + kFolderItemCost;
            const bool firstMeeting = foldersMet.insert(item.Position).second;
            if (firstMeeting) held.Take(kFolderMetBytes);
            if (firstMeeting && item.Position >= 0 && levels.size() < kMaxDepth) {
                AddHeld(levels, Level{item.Size, at.Pos(), prefix.size()});
                prefix += name.bytes + "\\";
                countPrefix();
                enter = item.Position;
            }
        }
        read += at.Pos() - itemStart;
        if (enter) at.Seek(*enter);

        if (!levels.empty() && levels.back().remaining <= kFolderEnd) {
            at.Seek(levels.back().returnTo);
            prefix.resize(std::min(prefix.size(), levels.back().prefixLength));
            countPrefix();
            levels.pop_back();
        }
        if (levels.empty()) steps.Step(at.Pos() + 1 - root);
    }

    FinishArchive(archive, request, InfoREZ());
    return archive;
}

CVC_REGISTER_DRIVER(OpenREZ, OpenREZ);

}  // namespace cvc::drivers

// Earth Siege 2 volumes: "VOLN", six unread bytes, a 16-bit length N and N
// bytes of folder texts separated by zero bytes, a 16-bit entry count C, four
// unread bytes, then C 18-byte entries: a 12-byte name, an unread byte, the
// folder's slot and the stored offset P. An entry's data begin at P + 9 and
// run to the next entry's P (the last entry's to the end of the file).
#include "drivers/driver.h"

namespace cvc::drivers {

namespace {

constexpr std::string_view kMagic = "VOLN";
constexpr std::int64_t kHeadBytes = 12;
constexpr std::int64_t kCountBytes = 6;
constexpr std::int64_t kEntryBytes = 18;
constexpr std::size_t kNameField = 12;
constexpr std::int64_t kBlockHeadBytes = 9;

// Slot 0 takes the text before the first zero byte, slot 1 the next, and the
// text after the last zero byte (empty when the block ends with one) the last.
std::vector<std::string> FolderSlots(std::string_view block) {
    std::vector<std::string> slots;
    std::size_t start = 0;
    for (;;) {
        const std::size_t zero = block.find('\0', start);
        slots.emplace_back(block.substr(start, zero == std::string_view::npos ? std::string_view::npos : zero - start));
        if (zero == std::string_view::npos) break;
        start = zero + 1;
    }
    return slots;
}

DriverInfo InfoVOL() {
    return DriverInfo{"ZCR_EarthSiege2", "OpenVOL",     "1.1 Final", std::string(kAuthor),
                      "Earth Siege 2",   "VOL",         std::string(kEnginePlus)};
}

}  // namespace

OpenOutcome OpenEarthSiege2VOL(const OpenRequest& request) {
    const FormatRow& format = FormatOf(kMagic);
    auto [refusal, file, length, head] = OpenHead(request, format, kHeadBytes, kMagic);
    if (refusal) return *refusal;
    foundation::SpanReader h(head);
    h.Skip(10);
    // A length of 0 or less means no block: the count follows at once.
    const std::int64_t blockBytes = std::max<std::int16_t>(h.I16(), 0);
    auto block = file->ReadRange(kHeadBytes, blockBytes);
    if (!block) return format.Damaged(request.path);
    auto countField = file->ReadRange(kHeadBytes + blockBytes, kCountBytes);
    if (!countField) return format.Damaged(request.path);
    const std::int16_t count = foundation::SpanReader(*countField).I16();
    auto directory = ReadTable(*file, kHeadBytes + blockBytes + kCountBytes, count, kEntryBytes);
    if (!directory) return format.Damaged(request.path);
    const std::vector<std::string> folders = FolderSlots(*block);

    OpenArchive archive = BeginArchive(request.path, file, format);
    request.progress->SetPhase('R');
    ReserveHeld(archive.entries, static_cast<std::size_t>(count));
    ProgressSteps steps(request.progress, count, 5, format.progressScale);
    foundation::SpanReader r(*directory);
    std::vector<std::int64_t> stored;
    ReserveHeld(stored, static_cast<std::size_t>(std::max<std::int16_t>(count, 0)));
    for (std::int16_t i = 0; i < count; ++i) {
        const std::string name = foundation::CutAtNul(r.Bytes(kNameField));
        r.Skip(1);
        const std::size_t slot = r.U8();
        stored.push_back(r.I32());
        ArchiveEntry e;
        e.Name = foundation::StoredEntryName((slot < folders.size() ? folders[slot] : std::string()) + name);
        e.Offset = stored.back() + kBlockHeadBytes;
        AddEntry(archive.entries, std::move(e));
        steps.Step(i + 1);
    }
    // Sizes follow the directory order, before the entries are sorted.
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        ArchiveEntry& e = archive.entries[i];
        e.Size = (i + 1 < stored.size() ? stored[i + 1] : file->Size()) - e.Offset;
        if (!InsideFile(e, file->Size())) return format.Damaged(request.path);
    }
    FinishArchive(archive, request, InfoVOL());
    return archive;
}

static const DriverRegistrar kEarthSiege2Registrar("ZCR_EarthSiege2.OpenVOL",
                                                   DriverRegistrar::Of<OpenEarthSiege2VOL>{});

}  // namespace cvc::drivers

// Dungeon Keeper 2 and Theme Park 2: SDT sound banks (a table of offsets to
// 40-byte sound heads) and "DWFB" WAD archives (40-byte records whose names
// lie elsewhere in the file).
#include <algorithm>

#include "drivers/driver.h"

namespace cvc::drivers {

namespace {

constexpr std::int64_t kSoundHead = 40;
constexpr std::int64_t kDwfbHeader = 88;
constexpr std::int64_t kDwfbRecord = 40;

DriverInfo InfoSDT() {
    return DriverInfo{"ZCR_DungeonKeeper2", "OpenSDT", "1.2 Final", std::string(kAuthor),
                      "Dungeon Keeper 2, Theme Park 2", "SDT", std::string(kEnginePlus)};
}

DriverInfo InfoDWFB() {
    return DriverInfo{"ZCR_DungeonKeeper2", "OpenDWFB", "3.1 Final", std::string(kAuthor),
                      "Dungeon Keeper 2, Theme Park 2", "WAD", std::string(kEnginePlus)};
}

// The banks hold MPEG audio whatever the stored names say.
std::string Mp2Name(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos ? name + ".mp2" : name.substr(0, dot + 1) + "mp2";
}

}  // namespace

OpenOutcome OpenSDT(const OpenRequest& request) {
    const FormatRow& format = FormatOf("SDT");
    auto [refusal, file, length, head] = OpenHead(request, format, 4);
    if (refusal) return *refusal;

    const std::int32_t count = foundation::SpanReader(head).I32();
    if (count <= 0) return format.NotThisFormat(request.path);
    auto bad = [&] { return format.Damaged(request.path); };
    auto table = ReadTable(*file, 4, count, 4);
    if (!table) return bad();

    OpenArchive archive = BeginArchive(request.path, file, format);
    request.progress->SetPhase('R');
    foundation::SpanReader t(*table);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t at = t.I32();
        if (at < 0) return bad();
        auto head = file->ReadRange(at, kSoundHead);
        if (!head) return bad();
        foundation::SpanReader h(*head);
        if (h.I32() != kSoundHead) return bad();
        const std::int32_t size = h.I32();
        const std::string name = foundation::CutAtNul(h.Bytes(16));
        if (name == "Blank" || size <= 0) continue;
        ArchiveEntry e;
        e.Name = foundation::StoredEntryName(Mp2Name(name));
        e.Offset = static_cast<std::int64_t>(at) + kSoundHead;
        e.Size = size;
        if (!InsideFile(e, length)) return bad();
        AddEntry(archive.entries, std::move(e));
    }
    request.progress->SetPhase('-');
    FinishArchive(archive, request, InfoSDT());
    return archive;
}

OpenOutcome OpenDWFB(const OpenRequest& request) {
    const FormatRow& format = FormatOf("DWFB");
    auto [refusal, file, length, header] = OpenHead(request, format, kDwfbHeader);
    if (refusal) return *refusal;
    foundation::SpanReader h(header);
    if (h.Bytes(4) != "DWFB" || h.I32() != 2) return format.NotThisFormat(request.path);
    h.Skip(64);
    const std::int32_t count = h.I32();
    auto bad = [&] { return format.Damaged(request.path); };
    auto dir = ReadTable(*file, kDwfbHeader, count, kDwfbRecord);
    if (!dir) return bad();

    OpenArchive archive = BeginArchive(request.path, file, format);
    request.progress->SetPhase('R');
    ReserveHeld(archive.entries, static_cast<std::size_t>(count));
    foundation::SpanReader r(*dir);
    // A name without a folder belongs to the folder of the last name that had one.
    std::string folder;
    // Names may share their bytes: what the table reads of them is bounded
    // by the file, so that records that all name one long text do not read
    // it over and over (what is kept is the budget's).
    std::int64_t readLeft = 2 * length + (std::int64_t{1} << 20);
    for (std::int32_t i = 0; i < count; ++i) {
        r.Skip(4);
        const std::int32_t namePos = r.I32();
        const std::int32_t nameLength = r.I32();
        const std::int32_t dataOffset = r.I32();
        const std::int32_t dataSize = r.I32();
        r.Skip(20);
        if (namePos < 0 || nameLength < 0 || dataOffset < 0 || dataSize < 0) return bad();
        if (nameLength > length - namePos || dataSize > length - dataOffset) return bad();
        readLeft -= nameLength;
        if (readLeft < 0) return bad();
        auto rawName = file->ReadRange(namePos, nameLength);
        if (!rawName) return bad();
        std::string name = foundation::CutAtNul(*rawName);
        if (!folder.empty() && name.find('\\') == std::string::npos) name = folder + name;
        ArchiveEntry e;
        e.Name = foundation::StoredEntryName(name);
        e.Offset = dataOffset;
        e.Size = dataSize;
        if (auto last = e.Name.rfind('\\'); last != std::string::npos) folder = e.Name.substr(0, last + 1);
        AddEntry(archive.entries, std::move(e));
    }
    FinishArchive(archive, request, InfoDWFB());
    return archive;
}

CVC_REGISTER_DRIVER(OpenSDT, OpenSDT);
CVC_REGISTER_DRIVER(OpenDWFB, OpenDWFB);

}  // namespace cvc::drivers

#include "drivers/quake_wad.h"

#include "foundation/binary_file.h"
#include "foundation/rounding.h"

namespace cvc::drivers {

using foundation::SpanReader;

namespace {

constexpr const char* kErrCorrupt = "ERR203";

struct WadHeader {
    std::string Magic;
    std::int32_t LumpCount = 0;
    std::int32_t DirectoryOffset = 0;
};

struct WadFormat {
    std::string_view magic;
    const char* rootIcon;
    DriverInfo (*info)();
};

constexpr WadFormat kFormats[] = {
    {kWAD2Magic, "quake", &InfoWAD2},
    {kWAD3Magic, "halflife", &InfoWAD3},
};

Refusal Silent() { return Refusal{}; }

}  // namespace

DriverInfo InfoWAD2() {
    return DriverInfo{"ZCR_Quake", "OpenWAD2", "2.1 Final", "Corvid Software", "Quake", "WAD", "Zephyrcore! PLUS"};
}

DriverInfo InfoWAD3() {
    return DriverInfo{"ZCR_Quake", "OpenWAD2", "2.2 Final", "Corvid Software", "Gunman Chronicle, Half Life", "WAD",
                      "Zephyrcore! PLUS"};
}

OpenOutcome OpenWAD2(const OpenRequest& request) {
    auto opened = OpenDataFile(request.path);
    if (auto* refusal = std::get_if<Refusal>(&opened)) return *refusal;
    auto file = std::get<0>(opened);
    const std::int64_t fileLength = file->Size();
    auto head = file->ReadRange(0, kWADHeaderBytes);
    if (!head) return Silent();
    SpanReader h(*head);
    WadHeader header;
    header.Magic = h.Bytes(4);
    header.LumpCount = h.I32();
    header.DirectoryOffset = h.I32();
    const WadFormat* format = nullptr;
    for (const auto& f : kFormats) {
        if (header.Magic == f.magic) format = &f;
    }
    if (!format) return Silent();

    const std::int64_t count = header.LumpCount;
    const std::int64_t dirOffset = header.DirectoryOffset;
    if (count < 0 || dirOffset < 0 || dirOffset > fileLength || count > (fileLength - dirOffset) / kWADRecordBytes) {
        return Refuse(kErrCorrupt, request.path, foundation::Icon::Warning, true);
    }
    auto dir = file->ReadRange(dirOffset, count * kWADRecordBytes);
    if (!dir) return Refuse(kErrCorrupt, request.path, foundation::Icon::Warning, true);

    foundation::NullProgress none;
    foundation::Progress& progress = request.progress ? *request.progress : none;
    OpenArchive archive = BeginArchive(request.path, file, std::string(format->magic), format->rootIcon, 0);
    archive.entries.reserve(static_cast<std::size_t>(count));
    const std::int64_t step = foundation::RoundHalfEven(count, 10);
    std::int64_t lastDrawn = 0;
    SpanReader r(*dir);
    for (std::int64_t i = 1; i <= count; ++i) {
        std::int32_t position = r.I32();
        r.Skip(4);  // stored length
        std::int32_t length = r.I32();
        std::uint8_t type = r.U8();
        r.Skip(3);  // compression, padding
        std::string name = r.Bytes(kWADNameField);
        if (!r.ok() || position < 0 || length < 0 || static_cast<std::int64_t>(position) + length > fileLength) {
            return Refuse(kErrCorrupt, request.path, foundation::Icon::Warning, true);
        }
        if (i >= lastDrawn + step) {
            lastDrawn = i;
            progress.SetProgress(static_cast<int>(foundation::RoundHalfEven(100 * i, count)));
        }
        ArchiveEntry e;
        e.Name = foundation::StoredEntryName(name);
        e.Size = length;
        e.Offset = position;
        e.DataX = type;
        archive.entries.push_back(std::move(e));
    }
    FinishArchive(archive, request, format->info());
    return archive;
}

CVC_REGISTER_DRIVER(OpenWAD2, OpenWAD2);

}  // namespace cvc::drivers

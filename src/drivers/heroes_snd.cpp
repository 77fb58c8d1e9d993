// Heroes of Might and Magic 3 SND archives: a count and 48-byte records whose
// name field holds the name and the extension apart.
#include "drivers/driver.h"

namespace cvc::drivers {

namespace {

constexpr std::int64_t kRecordSize = 48;
constexpr std::int32_t kMaxCount = 100000;

DriverInfo InfoSND() {
    return DriverInfo{"ZCR_HeroesMightMagic", "OpenSND", "2.1 Final", std::string(kAuthor),
                      "Heroes of Might && Magic 3", "SND", std::string(kEnginePlus)};
}

// "name\0ext\0..." -> "name.ext"; a field without a NUL is all name.
std::string SndName(std::string_view field) {
    auto nul = field.find('\0');
    if (nul == std::string_view::npos) return std::string(field) + ".";
    std::string_view rest = field.substr(nul + 1);
    return std::string(field.substr(0, nul)) + "." + foundation::CutAtNul(rest);
}

}  // namespace

OpenOutcome OpenSND(const OpenRequest& request) {
    const FormatRow& format = FormatOf("H3SND");
    auto [refusal, file, length, head] = OpenHead(request, format, 4);
    if (refusal) return *refusal;

    const std::int32_t count = foundation::SpanReader(head).I32();
    if (count < 1 || count > kMaxCount) return format.NotThisFormat(request.path);
    const std::int64_t dataStart = 4 + kRecordSize * count;
    auto dir = ReadTable(*file, 4, count, kRecordSize);
    // A directory that does not fit is told with the warning icon.
    if (!dir) {
        Refusal r = format.Damaged(request.path);
        r.message.icon = foundation::Icon::Warning;
        return r;
    }

    OpenArchive archive = BeginArchive(request.path, file, format);
    ReserveHeld(archive.entries, static_cast<std::size_t>(count));
    foundation::SpanReader r(*dir);
    for (std::int32_t i = 0; i < count; ++i) {
        ArchiveEntry e;
        e.Name = foundation::StoredEntryName(SndName(r.Bytes(40)));
        e.Offset = r.I32();
        e.Size = r.I32();
        if (e.Offset < dataStart || !InsideFile(e, length)) return format.Damaged(request.path);
        AddEntry(archive.entries, std::move(e));
    }
    FinishArchive(archive, request, InfoSND());
    return archive;
}

CVC_REGISTER_DRIVER(OpenSND, OpenSND);

}  // namespace cvc::drivers

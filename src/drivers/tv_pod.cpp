// Terminal Velocity POD archives: a count, an 80-byte title that names the
// tree's root, then 40-byte records with "\" between folders.
#include "drivers/driver.h"
#include "foundation/code_page.h"

namespace cvc::drivers {

namespace {

constexpr std::int64_t kHeaderSize = 84;
constexpr std::int64_t kRecordSize = 40;

DriverInfo InfoPOD() {
    return DriverInfo{"ZCR_TerminalVelocity", "OpenPOD", "2.1", std::string(kAuthor), "Terminal Velocity", "POD",
                      std::string(kEnginePlus)};
}

}  // namespace

OpenOutcome OpenPOD(const OpenRequest& request) {
    const FormatRow& format = FormatOf("POD");
    auto [refusal, file, length, head] = OpenHead(request, format, kHeaderSize);
    if (refusal) return *refusal;
    foundation::SpanReader h(head);
    const std::int32_t count = h.I32();
    const std::string title = foundation::CutAtNul(h.Bytes(80));
    // Nothing in the header identifies the format, so a count below 1 is the one sign used here
    // that the file is something else. It also keeps the later cast to an unsigned size from
    // wrapping.
    if (count <= 0) return format.NotThisFormat(request.path);
    // The whole directory is fetched at once: three records would occupy bytes 84 to 203.
    auto dir = ReadTable(*file, kHeaderSize, count, kRecordSize);
    if (!dir) return format.Damaged(request.path);

    OpenArchive archive = BeginArchive(request.path, file, format);
    archive.rootText = foundation::Cp1252ToUtf8(title);
    ReserveHeld(archive.entries, static_cast<std::size_t>(count));
    foundation::SpanReader r(*dir);
    for (std::int32_t i = 0; i < count; ++i) {
        ArchiveEntry e;
        // The 32-byte name and two 4-byte numbers use up the 40 bytes exactly, so the reader
        // stands at the next record without a skip. Size comes before offset here.
        e.Name = foundation::StoredEntryName(r.Bytes(32));
        e.Size = r.I32();
        e.Offset = r.I32();
        // One entry that fails this check refuses the whole archive.
        if (!InsideFile(e, length)) return format.Damaged(request.path);
        AddEntry(archive.entries, std::move(e));
    }
    FinishArchive(archive, request, InfoPOD());
    return archive;
}

CVC_REGISTER_DRIVER(OpenPOD, OpenPOD);

}  // namespace cvc::drivers

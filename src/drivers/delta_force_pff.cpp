// PFF archives: a 20-byte header (its own size, "PFF2" or "PFF3", the
// record count, the record size 32 or 36, the directory's offset) and the
// directory's records: an unused Long, the data's offset and size, an unused
// Long, a 16-byte name, and with 36-byte records one more unused Long.
#include <algorithm>

#include "drivers/driver.h"
#include "foundation/rounding.h"

namespace cvc::drivers {

namespace {

constexpr std::int64_t kHeaderBytes = 20;
constexpr std::size_t kNameField = 16;
constexpr std::int64_t kShortRecord = 32;
constexpr std::int64_t kLongRecord = 36;

struct PffHeader {
    std::int32_t headerSize = 0;
    std::string magic;
    std::int32_t count = 0;
    std::int32_t recordSize = 0;
    std::int32_t directory = 0;
};

DriverInfo InfoPFF() {
    return DriverInfo{"C_DeltaForce",
                      "OpenPFF",
                      "2.2 Beta",
                      std::string(kAuthor),
                      "Delta Force, Delta Force 2, Tachyon",
                      "PFF",
                      "Some files seems to be crypted (PFF2)??\r\n" + std::string(kEngine)};
}

// The bar is redrawn every fiftieth of the directory, and at least at every record.
std::int64_t RedrawStep(std::int64_t count) { return std::max<std::int64_t>(1, foundation::RoundHalfEven(count, 50)); }

}  // namespace

OpenOutcome OpenPFF(const OpenRequest& request) {
    const FormatRow& anyPff = FormatOf("PFF3");
    auto [refusal, file, length, head] = OpenHead(request, anyPff, kHeaderBytes);
    if (refusal) return *refusal;
    foundation::SpanReader h(head);
    PffHeader header;
    header.headerSize = h.I32();
    header.magic = h.Bytes(4);
    header.count = h.I32();
    header.recordSize = h.I32();
    header.directory = h.I32();
    if (header.magic != "PFF3" && header.magic != "PFF2") return anyPff.NotThisFormat(request.path);
    if (header.recordSize != kLongRecord && header.recordSize != kShortRecord)
        return anyPff.NotThisFormat(request.path);
    if (header.headerSize != kHeaderBytes) return anyPff.NotThisFormat(request.path);
    const FormatRow& format = FormatOf(header.magic);

    auto table = ReadTable(*file, header.directory, header.count, header.recordSize);
    if (!table) return format.Damaged(request.path);

    OpenArchive archive = BeginArchive(request.path, file, format);
    // The record size, not the magic, tells the two games apart.
    archive.rootIconKey = header.recordSize == kLongRecord ? "deltaforce3" : "deltaforce";
    ReserveHeld(archive.entries, static_cast<std::size_t>(header.count));

    auto steps = ProgressSteps::EveryItems(request.progress, header.count, RedrawStep(header.count));
    foundation::SpanReader r(*table);
    for (std::int64_t i = 1; i <= header.count; ++i) {
        const std::string record = r.Bytes(static_cast<std::size_t>(header.recordSize));
        foundation::SpanReader rec(record);
        rec.I32();
        ArchiveEntry e;
        e.Offset = rec.I32();
        e.Size = rec.I32();
        rec.I32();
        e.Name = foundation::StoredEntryName(rec.Bytes(kNameField));
        if (!r.ok() || !rec.ok() || !InsideFile(e, length)) return format.Damaged(request.path);
        steps.Step(i);
        AddEntry(archive.entries, std::move(e));
    }
    FinishArchive(archive, request, InfoPFF());
    return archive;
}

CVC_REGISTER_DRIVER(OpenPFF, OpenPFF);

}  // namespace cvc::drivers

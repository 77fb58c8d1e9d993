// BIFF V1 resource files: a 20-byte header ("BIFF", "V1  ", resource count,
// two unused numbers), then 16-byte records (locator, offset, size, type).
// Resources have no names: the locator in hexadecimal and an extension by
// type make one. The reader fills the entry list itself.
#include <cstdio>
#include <string_view>

#include "drivers/driver.h"
#include "foundation/rounding.h"

namespace cvc::drivers {

namespace {

constexpr std::string_view kSignature = "BIFF";
constexpr std::string_view kVersion = "V1  ";
constexpr std::int64_t kHeaderBytes = 20;
constexpr std::int64_t kRecordBytes = 16;

struct ResourceType {
    std::int32_t type;
    std::string_view extension;
    std::string_view iconKey;
    std::string_view descriptionKey;
};

// The type is the record's whole last field, so a type code with anything in
// its upper two bytes is not recognised.
constexpr ResourceType kTypes[] = {
    {1, "bmp", "bmp", "FILBMP"},      {4, "wavc", "wave", "BIFWAV"},    {1000, "bam", "bin", "BIFBAM"},
    {1001, "wed", "bin", "BIFWED"},   {1002, "chui", "bin", "BIFCHU"},  {1004, "mos", "bin", "BIFMOS"},
    {1005, "ifm", "bin", "BIFIFM"},   {1006, "spl", "bin", "BIFSPL"},   {1007, "sc", "text", "BIFSC"},
    {1008, "ids", "bin", "BIFIDS"},   {1009, "cre", "bin", "BIFCRE"},   {1011, "dlg", "bin", "BIFDLG"},
    {1012, "2da", "bin", "BIF2DA"},   {1013, "gam", "bin", "BIFGAM"},   {1014, "stor", "bin", "BIFSTO"},
    {1015, "wmap", "bin", "BIFWMP"},  {2050, "ini", "text", "BIFINI"},  {2051, "803", "bin", "BIF803"},
};

std::string Hex(std::uint32_t value, bool eightDigits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, eightDigits ? "%08X" : "%X", value);
    return buf;
}

DriverInfo InfoBIFF() {
    return DriverInfo{"Z_BlackIsle", "OpenBIFF", "1.1 Alpha", std::string(kAuthor),
                      "Baldur's Gate, Planescape: Torment", "BIF", std::string(kEnginePlus)};
}

}  // namespace

OpenOutcome OpenBIFF(const OpenRequest& request) {
    const FormatRow& format = FormatOf("BIFF");
    auto [refusal, file, length, head] = OpenHead(request, format, kHeaderBytes);
    if (refusal) return *refusal;
    foundation::SpanReader h(head);
    if (h.Bytes(4) != kSignature || h.Bytes(4) != kVersion) return format.NotThisFormat(request.path);
    const std::int32_t count = h.I32();
    auto table = ReadTable(*file, kHeaderBytes, count, kRecordBytes);
    if (!table) return format.Damaged(request.path);

    OpenArchive archive = BeginArchive(request.path, file, format);
    auto& rows = archive.driverRows.emplace();
    auto record = [&, &file = file](foundation::SpanReader& r, ArchiveEntry& e) {
        const auto locator = r.U32();
        e.Offset = r.I32();
        e.Size = r.I32();
        const std::int32_t type = r.I32();
        if (!r.ok() || !InsideFile(e, file->Size())) return false;
        DriverRow row{rows.size(), "none", "BIFRAW", " (" + Hex(static_cast<std::uint32_t>(type), false) + ")"};
        std::string_view extension = "raw";
        for (const auto& t : kTypes) {
            if (t.type != type) continue;
            extension = t.extension;
            row = DriverRow{rows.size(), std::string(t.iconKey), std::string(t.descriptionKey), ""};
            break;
        }
        e.Name = Hex(locator, true) + "." + std::string(extension);
        AddRow(rows, std::move(row));
        return true;
    };
    // Drawn every tenth of the records.
    auto steps = ProgressSteps::EveryItems(request.progress, count, foundation::RoundHalfEven(count, 10));
    if (!ReadRecords(archive, *table, count, steps, record)) return format.Damaged(request.path);
    FinishArchive(archive, request, InfoBIFF());
    return archive;
}

CVC_REGISTER_DRIVER(OpenBIFF, OpenBIFF);

}  // namespace cvc::drivers

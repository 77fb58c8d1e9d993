// XCR archives: a 28-byte header ("xcr File 1.00", unused bytes, entry count,
// the whole file's length), then 532-byte entries (a 256-byte text, a
// 256-byte path, offset, size, unused bytes). Paths are stored whole, often
// with a drive, which is dropped.
#include <string_view>

#include "drivers/driver.h"

namespace cvc::drivers {

namespace {

constexpr std::string_view kSignature = "xcr File 1.00";
constexpr std::int64_t kHeaderBytes = 28;
constexpr std::int64_t kEntryBytes = 532;
constexpr std::size_t kTextField = 256;
constexpr std::size_t kPathField = 256;

struct XcrHeader {
    std::string signature;
    std::int32_t count = 0;
    std::int32_t fileLength = 0;
};

// "C:\data\x.bmp" lies in data\.
std::string WithoutDrive(std::string path) {
    if (path.size() >= 3 && path.compare(1, 2, ":\\") == 0) path.erase(0, 3);
    return path;
}

DriverInfo InfoXCR() {
    return DriverInfo{"ZCR_WarlordsBC", "OpenXCR", "1.0", std::string(kAuthor), "Warlords Battlecry", "XCR",
                      std::string(kEnginePlus)};
}

}  // namespace

OpenOutcome OpenXCR(const OpenRequest& request) {
    const FormatRow& format = FormatOf("XCR");
    auto [refusal, file, length, head] = OpenHead(request, format, kHeaderBytes);
    if (refusal) return *refusal;
    foundation::SpanReader h(head);
    XcrHeader header;
    header.signature = h.Bytes(kSignature.size());
    h.Skip(7);
    header.count = h.I32();
    header.fileLength = h.I32();
    if (header.signature != kSignature || header.fileLength != file->Size()) return format.NotThisFormat(request.path);
    auto table = ReadTable(*file, kHeaderBytes, header.count, kEntryBytes);
    if (!table) return format.Damaged(request.path);

    auto record = [&, &file = file](foundation::SpanReader& r, ArchiveEntry& e) {
        r.Skip(kTextField);
        const std::string path = foundation::CutAtNul(r.Bytes(kPathField));
        e.Offset = r.I32();
        e.Size = r.I32();
        r.Skip(12);
        e.Name = foundation::StoredEntryName(WithoutDrive(path));
        return InsideFile(e, file->Size());
    };
    OpenArchive archive = BeginArchive(request.path, file, format);
    ProgressSteps steps(request.progress, header.count, 5, format.progressScale);
    if (!ReadRecords(archive, *table, header.count, steps, record)) return format.Damaged(request.path);
    FinishArchive(archive, request, InfoXCR());
    return archive;
}

CVC_REGISTER_DRIVER(OpenXCR, OpenXCR);

}  // namespace cvc::drivers

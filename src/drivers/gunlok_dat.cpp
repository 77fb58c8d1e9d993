// Gunlok sound files: a 20-byte header ("FILECHNK", two Longs, the entry
// count), then variable entries: a Long name length and the name, two unused
// Longs and the position K of the entry's chunk. A chunk's 48-byte head holds
// its size Z at 8; a chunk that holds a RIFF file has "RIFF" at 44, and only
// those are listed, as that RIFF file: from K + 44, Z - 48 bytes.
#include <algorithm>

#include "drivers/driver.h"
#include "drivers/file_cursor.h"
#include "drivers/trimmed_name.h"

namespace cvc::drivers {

namespace {

constexpr std::string_view kMagic = "FILECHNK";
constexpr std::string_view kRiff = "RIFF";
constexpr std::int64_t kHeaderBytes = 20;
constexpr std::int64_t kLongBytes = 4;
// The three Longs after the name.
constexpr std::int64_t kTailBytes = 12;
constexpr std::int64_t kChunkHeadBytes = 48;
constexpr std::int64_t kRiffAt = 44;

DriverInfo InfoGDAT() {
    return DriverInfo{
        "ZCR_Gunlok", "OpenGDAT", "1.1 Final", std::string(kAuthor), "Gunlok", "DAT", std::string(kEnginePlus)};
}

}  // namespace

OpenOutcome OpenGDAT(const OpenRequest& request) {
    const FormatRow& format = FormatOf("GDAT");
    auto [refusal, file, length, head] = OpenHead(request, format, kHeaderBytes);
    if (refusal) return *refusal;
    foundation::SpanReader h(head);
    if (h.Bytes(kMagic.size()) != kMagic) return format.NotThisFormat(request.path);
    h.I32();
    h.I32();
    const std::int32_t count = h.I32();
    // Every directory entry takes at least its name length and three Longs.
    if (count < 0 || count > (length - kHeaderBytes) / (kLongBytes + kTailBytes)) return format.Damaged(request.path);

    OpenArchive archive = BeginArchive(request.path, file, format);
    ProgressSteps steps(request.progress, count, 5);
    FileCursor cursor(*file);
    cursor.Seek(kHeaderBytes);
    for (std::int32_t i = 0; i < count; ++i) {
        const auto nameLength = cursor.I32();
        if (!nameLength) return format.Damaged(request.path);
        const auto nameBytes = static_cast<std::size_t>(std::max(0, *nameLength));
        auto rest = cursor.Bytes(nameBytes + kTailBytes);
        if (!rest) return format.Damaged(request.path);
        foundation::SpanReader r(*rest);
        const std::string name = TrimmedEntryName(r.Bytes(nameBytes));
        r.I32();
        r.I32();
        const std::int64_t chunk = r.I32();
        steps.Step(i + 1);

        // A chunk whose head lies outside the file holds no RIFF file either.
        auto chunkHead = file->ReadRange(chunk, kChunkHeadBytes);
        if (!chunkHead) continue;
        foundation::SpanReader c(*chunkHead);
        c.Skip(8);
        const std::int32_t chunkSize = c.I32();
        c.Seek(kRiffAt);
        if (c.Bytes(kRiff.size()) != kRiff) continue;
        ArchiveEntry e;
        e.Name = name;
        e.Offset = chunk + kRiffAt;
        e.Size = std::int64_t{chunkSize} - kChunkHeadBytes;
        if (!InsideFile(e, length)) return format.Damaged(request.path);
        AddEntry(archive.entries, std::move(e));
    }
    FinishArchive(archive, request, InfoGDAT());
    return archive;
}

CVC_REGISTER_DRIVER(OpenGDAT, OpenGDAT);

}  // namespace cvc::drivers

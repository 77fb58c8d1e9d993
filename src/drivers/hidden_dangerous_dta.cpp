// Hidden & Dangerous archives: a data file that begins with "DTA_" and, beside
// it, an index with the extension ".cnt": a 24-byte header (the data file's
// length at 8, the record count at 20), then records of offset, size, a 16-bit
// name length and the name. Records of size 0 or less hold nothing.
#include "drivers/companion_file.h"
#include "drivers/driver.h"

namespace cvc::drivers {

namespace {

constexpr std::string_view kMagic = "DTA_";
constexpr std::string_view kIndexExtension = "cnt";
constexpr std::int64_t kRecordHeadBytes = 10;
constexpr const char* kErrIndexMissing = "ERR800";
constexpr const char* kErrIndexWrong = "ERR203";

struct IndexHeader {
    std::int32_t DataLength = 0;
    std::int32_t Count = 0;
};

DriverInfo InfoDTA_CNT() {
    return DriverInfo{"ZCR_HiddenAndDangerous", "OpenDTA_CNT", "2.1 Final", std::string(kAuthor),
                      "Hidden & Dangerous", "DTA (+CNT)", std::string(kEnginePlus)};
}

// Names are kept as stored, NUL bytes included.
std::string NameAsStored(std::string raw) {
    while (!raw.empty() && raw.back() == ' ') raw.pop_back();
    return raw;
}

}  // namespace

OpenOutcome OpenDTA_CNT(const OpenRequest& request) {
    const FormatRow& format = FormatOf("DTA/CNT");
    auto [refusal, data, dataLength, head] = OpenHead(request, format, 0, kMagic);
    if (refusal) return *refusal;

    const Companion index = FindCompanion(request.path, kIndexExtension);
    if (!index.found) return Refuse(kErrIndexMissing, index.expected);
    auto indexFile = foundation::BinaryFile::Open(*index.found, foundation::BinaryFile::Mode::Read);
    if (!indexFile) return Refuse(kErrIndexMissing, *index.found);
    auto indexBytes = indexFile->ReadRange(0, indexFile->Size());
    indexFile->Close();
    const Refusal wrongIndex = Refuse(kErrIndexWrong, *index.found, foundation::Icon::Warning, true);
    if (!indexBytes) return wrongIndex;

    foundation::SpanReader r(*indexBytes);
    IndexHeader header;
    r.Skip(8);
    header.DataLength = r.I32();
    r.Skip(8);
    header.Count = r.I32();
    if (!r.ok() || header.DataLength != dataLength) return wrongIndex;
    // Each record takes at least its head: a count the index cannot hold is refused before anything is read.
    if (header.Count < 0 || header.Count > static_cast<std::int64_t>(r.Remaining()) / kRecordHeadBytes) return wrongIndex;

    OpenArchive archive = BeginArchive(request.path, data, format);
    ProgressSteps steps(request.progress, header.Count, 5, 25);
    for (std::int32_t i = 0; i < header.Count; ++i) {
        ArchiveEntry e;
        e.Offset = r.I32();
        e.Size = r.I32();
        const std::int16_t nameLength = r.I16();
        std::string name = nameLength > 0 ? r.Bytes(static_cast<std::size_t>(nameLength)) : std::string();
        if (!r.ok()) return wrongIndex;
        if (e.Size > 0) {
            if (!InsideFile(e, dataLength)) return wrongIndex;
            e.Name = NameAsStored(std::move(name));
            AddEntry(archive.entries, std::move(e));
        }
        steps.Step(i + 1);
    }
    FinishArchive(archive, request, InfoDTA_CNT());
    return archive;
}

CVC_REGISTER_DRIVER(OpenDTA_CNT, OpenDTA_CNT);

}  // namespace cvc::drivers

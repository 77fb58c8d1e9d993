// Black & White sound banks: "LiOnHeAd", then chunks of a 32-byte name, a
// 32-bit data size and the data. The bank information holds the bank's name
// 12 bytes in; the wave data hold every sound; the sample table holds, after
// an unread Long, 640-byte records: a 260-byte name, two unread Longs, the
// sound's size and its offset within the wave data.
#include <unordered_set>

#include "drivers/driver.h"
#include "foundation/code_page.h"
#include "foundation/common.h"
#include "foundation/rounding.h"

namespace cvc::drivers {

namespace {

constexpr std::string_view kMagic = "LiOnHeAd";
constexpr std::int64_t kChunkHeadBytes = 36;
constexpr std::size_t kChunkNameField = 32;
constexpr std::string_view kBankInfo = "LHFileSegmentBankInfo";
constexpr std::string_view kWaveData = "LHAudioWaveData";
constexpr std::string_view kSampleTable = "LHAudioBankSampleTable";
constexpr std::int64_t kBankInfoBytes = 532;
constexpr std::size_t kBankNameAt = 12;
constexpr std::int64_t kRecordBytes = 640;
constexpr std::size_t kSoundNameField = 260;

struct Chunks {
    std::string bankName;
    std::optional<std::int64_t> waveData;   // where the wave data begin
    std::optional<std::int64_t> firstRecord;
    std::int64_t recordCount = 0;
};

// Reads the chunk heads in file order; false when a chunk's size would send
// the scan backwards.
bool ScanChunks(const foundation::BinaryFile& file, Chunks& chunks) {
    const std::int64_t length = file.Size();
    for (std::int64_t at = std::ssize(kMagic); at < length;) {
        auto head = file.ReadRange(at, kChunkHeadBytes);
        if (!head) break;
        foundation::SpanReader h(*head);
        const std::string name = foundation::CutAtNul(h.Bytes(kChunkNameField));
        const std::int32_t size = h.I32();
        if (name.empty()) break;
        if (size < 0) return false;
        const std::int64_t data = at + kChunkHeadBytes;
        if (name == kBankInfo) {
            std::string info(static_cast<std::size_t>(std::min(kBankInfoBytes, length - data)), '\0');
            info.resize(file.ReadAt(data, info.data(), info.size()));
            chunks.bankName = info.size() > kBankNameAt ? foundation::CutAtNul(info.substr(kBankNameAt)) : std::string();
        } else if (name == kWaveData) {
            chunks.waveData = data;
        } else if (name == kSampleTable) {
            chunks.firstRecord = data + 4;
            chunks.recordCount = foundation::RoundHalfEven(size, kRecordBytes);
        }
        at = data + size;
    }
    return true;
}

std::string FileNamePart(const std::string& name) {
    const auto slash = name.rfind('\\');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool IsSection(const std::string& name) {
    const std::string file = foundation::UpperBytes(FileNamePart(name));
    return file.starts_with("SECT") && file.ends_with(".MPG");
}

// The sections of one MPEG stream, one after another in the wave data, are
// shown as the stream itself, named after the bank's file.
std::optional<ArchiveEntry> JoinedSections(const std::vector<ArchiveEntry>& kept, const std::filesystem::path& bank) {
    ArchiveEntry joined = kept.front();
    for (std::size_t i = 1; i < kept.size(); ++i) {
        if (kept[i].Offset != joined.Offset + joined.Size) return std::nullopt;
        joined.Size += kept[i].Size;
    }
    const std::string& first = kept.front().Name;
    std::string name = first.substr(0, first.size() - FileNamePart(first).size()) +
                       foundation::Utf8ToCp1252(FileNameOf(bank));
    const auto dot = name.find('.');
    name = (dot == std::string::npos ? std::string() : name.substr(0, dot + 1)) + "mpg";
    joined.Name = foundation::StoredEntryName(name);
    return joined;
}

DriverInfo InfoSAD() {
    return DriverInfo{"ZCR_LionHead", "OpenSAD", "2.0", std::string(kAuthor), "Black & White", "SAD",
                      std::string(kEnginePlus)};
}

}  // namespace

OpenOutcome OpenSAD(const OpenRequest& request) {
    const FormatRow& format = FormatOf("SAD");
    auto [refusal, file, length, head] = OpenHead(request, format, 0, kMagic);
    if (refusal) return *refusal;
    Chunks chunks;
    if (!ScanChunks(*file, chunks)) return format.Damaged(request.path);
    if (!chunks.waveData || !chunks.firstRecord || chunks.recordCount < 1) return format.Damaged(request.path);
    auto records = ReadTable(*file, *chunks.firstRecord, chunks.recordCount, kRecordBytes);
    if (!records) return format.Damaged(request.path);

    OpenArchive archive = BeginArchive(request.path, file, format);
    archive.rootText = foundation::Cp1252ToUtf8(chunks.bankName);
    request.progress->SetPhase('R');
    ProgressSteps steps(request.progress, chunks.recordCount, 5, format.progressScale);
    std::unordered_set<std::string> names;
    bool sections = true;
    foundation::SpanReader r(*records);
    for (std::int64_t i = 0; i < chunks.recordCount; ++i) {
        std::string name = foundation::CutAtNul(r.Bytes(kSoundNameField));
        r.Skip(8);
        const std::int32_t size = r.I32();
        const std::int32_t offset = r.I32();
        r.Skip(kRecordBytes - kSoundNameField - 16);
        steps.Step(i + 1);
        if (name.size() >= 3 && name.compare(1, 2, ":\\") == 0) name.erase(0, 3);
        ArchiveEntry e;
        e.Name = foundation::StoredEntryName(name);
        if (size <= 0 || names.contains(e.Name)) continue;
        e.Size = size;
        e.Offset = *chunks.waveData + offset;
        if (!InsideFile(e, file->Size())) return format.Damaged(request.path);
        names.insert(e.Name);
        sections = sections && IsSection(e.Name);
        AddEntry(archive.entries, std::move(e));
    }
    // A bank whose every sound is empty or repeated has nothing to show.
    if (archive.entries.empty()) return format.Damaged(request.path);
    if (sections) {
        if (auto joined = JoinedSections(archive.entries, request.path)) archive.entries = {std::move(*joined)};
    }
    FinishArchive(archive, request, InfoSAD());
    return archive;
}

CVC_REGISTER_DRIVER(OpenSAD, OpenSAD);

}  // namespace cvc::drivers

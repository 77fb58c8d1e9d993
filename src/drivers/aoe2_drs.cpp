// DRS resource files: a 76-byte header (a 36-byte signature closed by the
// number 26, then version, type, table count, first data offset, first table
// type, its entries' offset T and count n), and at T n 12-byte entries (id,
// offset, size). Only the first table is listed; names are the id in five
// characters and an extension sniffed from the data's first bytes.
#include <array>
#include <string_view>

#include "drivers/driver.h"

namespace cvc::drivers {

namespace {

constexpr std::string_view kSignature = "Copyright (c) 1997 Ensemble Studios.";
constexpr std::int32_t kSignatureEnd = 26;
constexpr std::int64_t kHeaderBytes = 76;
constexpr std::int64_t kEntryBytes = 12;
constexpr std::size_t kSniffBytes = 12;

struct DrsHeader {
    std::string signature;
    std::int32_t signatureEnd = 0;
    std::int32_t tableOffset = 0;
    std::int32_t tableCount = 0;
};

// The id's decimal text after "00000", its last five characters kept.
std::string IdName(std::int32_t id) {
    const std::string padded = "00000" + std::to_string(id);
    return padded.substr(padded.size() - 5);
}

// Bytes the file does not hold count as zeros here: a short resource is
// still named.
std::string_view SniffedExtension(const foundation::BinaryFile& file, std::int64_t offset) {
    std::array<char, kSniffBytes> head{};
    file.ReadAt(offset, head.data(), head.size());
    const std::string_view first(head.data(), 4);
    const std::string_view kind(head.data() + 8, 4);
    if (first == "2.0N") return ".slp";
    if (first == "RIFF") return kind == "WAVE" ? ".wav" : ".raw";
    return ".txt";
}

DriverInfo InfoDRS() {
    return DriverInfo{"Z_AgeOfEmpires2", "OpenDRS", "2.1 Final", std::string(kAuthor), "Age of Empires 2", "DRS",
                      std::string(kEnginePlus)};
}

}  // namespace

OpenOutcome OpenDRS(const OpenRequest& request) {
    const FormatRow& format = FormatOf("DRS");
    auto [refusal, file, length, head] = OpenHead(request, format, kHeaderBytes);
    if (refusal) return *refusal;
    foundation::SpanReader h(head);
    DrsHeader header;
    header.signature = h.Bytes(kSignature.size());
    header.signatureEnd = h.I32();
    h.Skip(4 + 12 + 4 + 4 + 4);  // version, type, table count, first data offset, first table type
    header.tableOffset = h.I32();
    header.tableCount = h.I32();
    if (header.signature != kSignature || header.signatureEnd != kSignatureEnd) return format.NotThisFormat(request.path);
    auto table = ReadTable(*file, header.tableOffset, header.tableCount, kEntryBytes);
    if (!table) return format.Damaged(request.path);

    auto record = [&, &file = file](foundation::SpanReader& r, ArchiveEntry& e) {
        const std::int32_t id = r.I32();
        e.Offset = r.I32();
        e.Size = r.I32();
        if (!r.ok() || !InsideFile(e, file->Size())) return false;
        e.Name = IdName(id) + std::string(SniffedExtension(*file, e.Offset));
        return true;
    };
    OpenArchive archive = BeginArchive(request.path, file, format);
    ProgressSteps steps(request.progress, header.tableCount, 5);
    if (!ReadRecords(archive, *table, header.tableCount, steps, record)) return format.Damaged(request.path);
    FinishArchive(archive, request, InfoDRS());
    return archive;
}

CVC_REGISTER_DRIVER(OpenDRS, OpenDRS);

}  // namespace cvc::drivers

#include "drivers/build_grp.h"

#include "foundation/binary_file.h"
#include "foundation/rounding.h"

namespace cvc::drivers {

using foundation::Icon;
using foundation::SpanReader;

namespace {

constexpr const char* kErrNotGRP = "ERR301";

std::string TrimBlanks(std::string s) {
    auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    auto last = s.find_last_not_of(' ');
    return s.substr(first, last - first + 1);
}

}  // namespace

DriverInfo InfoGRP() {
    return DriverInfo{"Z_Duke3d", "OpenGRP", "3.1 Final", "Corvid Software", "Duke Nukem 3D, Shadow Warrior", "GRP",
                      "Zephyrcore! PLUS"};
}

OpenOutcome OpenGRP(const OpenRequest& request) {
    foundation::NullProgress none;
    foundation::Progress& progress = request.progress ? *request.progress : none;
    progress.SetPhase('O');
    auto opened = OpenDataFile(request.path);
    if (auto* refusal = std::get_if<Refusal>(&opened)) return *refusal;
    auto file = std::get<0>(opened);
    const std::int64_t fileLength = file->Size();
    auto head = file->ReadRange(0, kGRPHeaderBytes);
    if (!head || head->substr(0, kGRPSignature.size()) != kGRPSignature) {
        return Refuse(kErrNotGRP, request.path, Icon::Information);
    }
    SpanReader h(*head);
    h.Skip(kGRPSignature.size());
    const std::int64_t count = h.I32();
    if (count < 0 || count > (fileLength - kGRPHeaderBytes) / kGRPRecordBytes) {
        return Refuse(kErrNotGRP, request.path, Icon::Information, true);
    }
    auto dir = file->ReadRange(kGRPHeaderBytes, count * kGRPRecordBytes);
    if (!dir) return Refuse(kErrNotGRP, request.path, Icon::Information, true);

    OpenArchive archive = BeginArchive(request.path, file, "KSGRP", "duke3d", 0);
    progress.SetPhase('R');
    archive.entries.reserve(static_cast<std::size_t>(count));
    std::int64_t offset = kGRPHeaderBytes + count * kGRPRecordBytes;
    std::int64_t lastDrawn = 0;
    SpanReader r(*dir);
    for (std::int64_t i = 1; i <= count; ++i) {
        std::string name = TrimBlanks(foundation::CutAtNul(r.Bytes(12)));
        std::int32_t size = r.I32();
        if (!r.ok() || size < 0 || offset + size > fileLength) {
            return Refuse(kErrNotGRP, request.path, Icon::Information, true);
        }
        std::int64_t p = foundation::RoundHalfEven(100 * i, count);
        if (p >= lastDrawn + 5) {
            progress.SetProgress(static_cast<int>(p));
            lastDrawn = p;
        }
        ArchiveEntry e;
        e.Name = foundation::StoredEntryName(name);
        e.Size = size;
        e.Offset = offset;
        archive.entries.push_back(std::move(e));
        offset += size;
    }
    FinishArchive(archive, request, InfoGRP());
    progress.SetPhase('-');
    return archive;
}

CVC_REGISTER_DRIVER(OpenGRP, OpenGRP);

}  // namespace cvc::drivers

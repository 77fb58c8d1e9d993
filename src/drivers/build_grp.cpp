/*
 * Lists the archive's entries from a directory that stores names and sizes but no positions. Each
 * entry's offset is therefore computed: it starts where the one before it ended, the first right
 * after the directory. Records must be taken in stored order, and one bad size refuses the whole
 * archive.
 */
#include "drivers/build_grp.h"

#include "foundation/binary_file.h"

namespace cvc::drivers {

using foundation::SpanReader;

namespace {

std::string TrimBlanks(std::string s) {
    auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    auto last = s.find_last_not_of(' ');
    return s.substr(first, last - first + 1);
}

}  // namespace

DriverInfo InfoGRP() {
    return DriverInfo{"Z_Duke3d", "OpenGRP", "3.1 Final", std::string(kAuthor), "Duke Nukem 3D, Shadow Warrior", "GRP",
                      std::string(kEnginePlus)};
}

OpenOutcome OpenGRP(const OpenRequest& request) {
    const FormatRow& format = FormatOf("KSGRP");
    foundation::Progress& progress = *request.progress;
    auto [refusal, file, fileLength, head] = OpenHead(request, format, kGRPHeaderBytes);
    if (refusal) return *refusal;
    if (head.substr(0, kGRPSignature.size()) != kGRPSignature) return format.NotThisFormat(request.path);
    SpanReader h(head);
    h.Skip(kGRPSignature.size());
    const std::int64_t count = h.I32();
    // A negative count has to be refused here, as the reservation below casts it to an unsigned
    // size.
    auto dir = ReadTable(*file, kGRPHeaderBytes, count, kGRPRecordBytes);
    if (!dir) return format.Damaged(request.path);

    OpenArchive archive = BeginArchive(request.path, file, format);
    progress.SetPhase('R');
    ReserveHeld(archive.entries, static_cast<std::size_t>(count));
    // With 3 records the data starts at 16 + 3 * 16 = 64.
    std::int64_t offset = kGRPHeaderBytes + count * kGRPRecordBytes;
    ProgressSteps steps(request.progress, count, 5, format.progressScale);
    SpanReader r(*dir);
    for (std::int64_t i = 1; i <= count; ++i) {
        ArchiveEntry e;
        // Cut first, trim second: blanks in front of the NUL only become trailing ones after the
        // cut.
        e.Name = foundation::StoredEntryName(TrimBlanks(foundation::CutAtNul(r.Bytes(12))));
        e.Size = r.I32();
        e.Offset = offset;
        if (!r.ok() || !InsideFile(e, fileLength)) return format.Damaged(request.path);
        steps.Step(i);
        const std::int64_t size = e.Size;
        AddEntry(archive.entries, std::move(e));
        offset += size;
    }
    FinishArchive(archive, request, InfoGRP());
    progress.SetPhase('-');
    return archive;
}

CVC_REGISTER_DRIVER(OpenGRP, OpenGRP);

}  // namespace cvc::drivers

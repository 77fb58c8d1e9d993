// Three archives of Westwood games.
// PAK/TLK: no header; a chain of (offset Long, name up to NUL) pairs ended by an
// offset of 0 or of the file's length; each entry runs to the next offset.
// RFH/RFD: an index of (24-byte block, name up to NUL) records, ended by an
// empty name; size at 12 and offset at 20 address the companion ".rfd" file.
// BAG: "GABA", a count at 8, then 64-byte entries from offset 16.
#include "drivers/companion_file.h"
#include "drivers/driver.h"
#include "drivers/file_cursor.h"

namespace cvc::drivers {

namespace {

constexpr std::string_view kDataExtension = "rfd";
// The last field read from the block, four bytes at 20, ends exactly at byte 24, so the block
// cannot be made any shorter.
constexpr std::int64_t kIndexBlockBytes = 24;
constexpr std::size_t kIndexSizeAt = 12;
constexpr std::size_t kIndexOffsetAt = 20;

constexpr std::string_view kBagMagic = "GABA";
constexpr std::int64_t kBagHeaderBytes = 16;
constexpr std::size_t kBagCountAt = 8;
// A record is the 32-byte name, four Longs (16 bytes) and 16 bytes that are skipped: 32 + 16 + 16
// = 64. The reads in OpenBAG must keep adding up to this.
constexpr std::int64_t kBagRecordBytes = 64;
constexpr std::size_t kBagNameField = 32;
constexpr std::int32_t kMp3Flags = 37;

struct BagHeader {
    std::string Magic;
    std::int32_t Count = 0;
};

struct BagRecord {
    std::string Name;
    std::int32_t Offset = 0;
    std::int32_t Size = 0;
    std::int32_t Rate = 0;
    std::int32_t Flags = 0;
};

DriverInfo InfoWWPAK() {
    return DriverInfo{"Z_WestWood",  "OpenWWPAK", "2.2 Final", std::string(kAuthor), "Dune 2, Hand of Fate, Lands of Lore",
                      "PAK TLK", std::string(kEngine)};
}

DriverInfo InfoRFH_RFD() {
    return DriverInfo{"Z_WestWood", "OpenRFH_RFD", "0.1 Alpha", std::string(kAuthor), "Emperor: Battle for Dune",
                      "RFH/RFD", std::string(kEnginePlus) + "\r\nFiles are compressed/crypted.. Useless.. :("};
}

DriverInfo InfoBAG() {
    return DriverInfo{"Z_WestWood", "OpenBAG", "1.0", std::string(kAuthor), "Emperor: Battle for Dune", "BAG",
                      std::string(kEnginePlus)};
}

// The reader's state is not reported back, so a caller must pass an offset that leaves four bytes
// in the buffer, as 20 does in a 24-byte block.
std::int32_t LongAt(const std::string& bytes, std::size_t at) {
    foundation::SpanReader r(bytes);
    r.Skip(at);
    return r.I32();
}

}  // namespace

// Sizes are not stored, so an entry is added one pass late, when the next offset shows where it
// ends. In a file of 100 bytes with the chain 20 "A", 60 "B", 0, the first pass only remembers A,
// the second adds A at 20 with size 40, and the third adds B at 60 with size 100 - 60 = 40.
OpenOutcome OpenWWPAK(const OpenRequest& request) {
    const FormatRow& format = FormatOf("WWPAK");
    auto [refusal, file, length, head] = OpenHead(request, format, 0);
    if (refusal) return *refusal;

    OpenArchive archive = BeginArchive(request.path, file, format);
    FileCursor at(*file);
    std::int64_t previous = 0;
    std::string previousName;
    for (;;) {
        // A chain that runs into the end of the file ends there, as at a 0.
        const std::int64_t next = at.I32().value_or(0);
        // Offsets may repeat, which gives an entry of size 0, but may not fall. As previous starts
        // at 0, this also refuses a negative first offset.
        if (next != 0 && next < previous) return format.Damaged(request.path);
        if (next > length) return format.Damaged(request.path);
        if (previous > 0) {
            ArchiveEntry e;
            e.Name = foundation::StoredEntryName(previousName);
            e.Offset = previous;
            e.Size = (next == 0 ? length : next) - previous;
            AddEntry(archive.entries, std::move(e));
            if (next == 0 || next == length) break;
        } else if (next == 0) {
            // Reached only on the first pass, since previous is positive from then on: a chain
            // that ends before its first entry is refused, not opened as an empty archive.
            return format.Damaged(request.path);
        }
        // This name belongs to the offset just read, so both are kept until the next pass can work
        // out the size.
        previousName = at.ZString(static_cast<std::size_t>(at.Length())).bytes;
        previous = next;
    }
    FinishArchive(archive, request, InfoWWPAK());
    return archive;
}

OpenOutcome OpenRFH_RFD(const OpenRequest& request) {
    const FormatRow& format = FormatOf("RFH/RFD");
    auto [refusal, index, indexLength, head] = OpenHead(request, format, 0);
    if (refusal) return *refusal;

    const Companion data = FindCompanion(request.path, kDataExtension);
    if (!data.found) return Refuse("ERR800", data.expected);
    auto openedData = OpenDataFile(*data.found);
    if (std::holds_alternative<Refusal>(openedData)) return Refuse("ERR800", *data.found);
    const auto dataFile = std::get<0>(openedData);
    const std::int64_t dataLength = dataFile->Size();

    // The archive is begun on the data file because the entries' offsets address it; the index is
    // needed only for the loop below.
    OpenArchive archive = BeginArchive(*data.found, dataFile, format);
    FileCursor at(*index);
    while (!at.AtEnd()) {
        auto block = at.Bytes(kIndexBlockBytes);
        // A tail shorter than a block ends the list without an error, and the entries read so far
        // are kept.
        if (!block) break;
        const auto name = at.ZString(static_cast<std::size_t>(at.Length()));
        if (name.length == 0) break;
        ArchiveEntry e;
        e.Name = foundation::StoredEntryName(name.bytes);
        e.Offset = LongAt(*block, kIndexOffsetAt);
        e.Size = LongAt(*block, kIndexSizeAt);
        // The bounds are those of the data file, not of the index, and a single entry outside them
        // refuses the whole archive.
        if (!InsideFile(e, dataLength)) return format.Damaged(request.path);
        AddEntry(archive.entries, std::move(e));
    }
    FinishArchive(archive, request, InfoRFH_RFD());
    return archive;
}

OpenOutcome OpenBAG(const OpenRequest& request) {
    const FormatRow& format = FormatOf("GABA");
    auto [refusal, file, length, head] = OpenHead(request, format, kBagHeaderBytes, kBagMagic);
    if (refusal) return *refusal;

    BagHeader header;
    header.Magic = head.substr(0, kBagMagic.size());
    header.Count = LongAt(head, kBagCountAt);
    auto table = ReadTable(*file, kBagHeaderBytes, header.Count, kBagRecordBytes);
    if (!table) return format.Damaged(request.path);

    OpenArchive archive = BeginArchive(request.path, file, format);
    ProgressSteps steps(request.progress, header.Count, 5);
    steps.Strictly();
    foundation::SpanReader r(*table);
    for (std::int32_t i = 0; i < header.Count; ++i) {
        steps.Step(i + 1);
        BagRecord rec;
        // A name may fill all 32 bytes with no NUL, so the whole field is read first and then cut.
        rec.Name = foundation::CutAtNul(r.Bytes(kBagNameField));
        rec.Offset = r.I32();
        rec.Size = r.I32();
        rec.Rate = r.I32();
        rec.Flags = r.I32();
        r.Skip(16);
        ArchiveEntry e;
        // The extension comes from the flags, compared as a whole value and not as a bit mask:
        // "horn" with flags 37 becomes "horn.mp3", with any other value "horn.raw".
        e.Name = foundation::StoredEntryName(rec.Name + (rec.Flags == kMp3Flags ? ".mp3" : ".raw"));
        e.Offset = rec.Offset;
        e.Size = rec.Size;
        e.DataX = rec.Flags;
        e.DataY = rec.Rate;
        // One test after the record's last read covers all its fields, so values from a table that
        // ran short never reach the entry list.
        if (!r.ok() || !InsideFile(e, length)) return format.Damaged(request.path);
        AddEntry(archive.entries, std::move(e));
    }
    FinishArchive(archive, request, InfoBAG());
    return archive;
}

CVC_REGISTER_DRIVER(OpenWWPAK, OpenWWPAK);
CVC_REGISTER_DRIVER(OpenRFH_RFD, OpenRFH_RFD);
CVC_REGISTER_DRIVER(OpenBAG, OpenBAG);

}  // namespace cvc::drivers

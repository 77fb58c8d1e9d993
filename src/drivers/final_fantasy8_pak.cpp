// Final Fantasy 8 movie packs: "F8P" and five unread bytes, then movies with
// no directory. A movie is a run of 44-byte blocks up to the first block that
// starts with "BIK", two Bink streams back to back (HIGH then LOW; each "BIK",
// a byte, and a Long L: the stream is L + 8 bytes long) and 8 unread bytes.
#include "drivers/driver.h"
#include "foundation/code_page.h"
#include "foundation/common.h"

namespace cvc::drivers {

namespace {

constexpr std::string_view kMagic = "F8P";
constexpr std::string_view kStreamMagic = "BIK";
constexpr std::int64_t kFirstMovie = 8;
constexpr std::int64_t kGrid = 44;
constexpr std::int64_t kStreamHeadBytes = 8;
constexpr std::int64_t kMovieTailBytes = 8;
constexpr std::size_t kBaseLength = 8;

// The first position p + 44k that starts with "BIK", read a batch of blocks
// at a time; nothing when the file ends first.
std::optional<std::int64_t> FindStream(const foundation::BinaryFile& file, std::int64_t p) {
    constexpr std::int64_t kBatch = kGrid * 1024;
    const std::int64_t length = file.Size();
    std::string batch;
    for (std::int64_t at = p; at + std::ssize(kStreamMagic) <= length; at += kBatch) {
        batch.resize(static_cast<std::size_t>(std::min(kBatch, length - at)));
        if (file.ReadAt(at, batch.data(), batch.size()) != batch.size()) return std::nullopt;
        for (std::size_t k = 0; k + kStreamMagic.size() <= batch.size(); k += kGrid)
            if (std::string_view(batch).substr(k, kStreamMagic.size()) == kStreamMagic) return at + std::int64_t(k);
    }
    return std::nullopt;
}

enum class Stream { Found, Missing, Damaged };

// A stream at s: missing when its head is not all there or is no Bink head,
// damaged when its length is negative or runs past the end of the file.
Stream ReadStream(const foundation::BinaryFile& file, std::int64_t s, std::int64_t& size) {
    auto head = file.ReadRange(s, kStreamHeadBytes);
    if (!head || !head->starts_with(kStreamMagic)) return Stream::Missing;
    foundation::SpanReader r(*head);
    r.Skip(4);
    const std::int32_t l = r.I32();
    if (l < 0 || s + kStreamHeadBytes + l > file.Size()) return Stream::Damaged;
    size = kStreamHeadBytes + l;
    return Stream::Found;
}

// The pack's file name before its first ".", at most 8 characters, upper-cased.
std::string BaseOf(const std::filesystem::path& path) {
    std::string name = foundation::Utf8ToCp1252(FileNameOf(path));
    name = name.substr(0, name.find('.'));
    return foundation::UpperBytes(name.substr(0, kBaseLength));
}

ArchiveEntry StreamEntry(const std::string& base, std::int64_t movie, const char* quality, std::int64_t offset,
                         std::int64_t size) {
    ArchiveEntry e;
    e.Name = foundation::StoredEntryName("FF8-" + base + "-" + std::to_string(movie) + "-" + quality + ".BIK");
    e.Offset = offset;
    e.Size = size;
    return e;
}

DriverInfo InfoFF8() {
    return DriverInfo{"ZCR_FinalFantasy8",
                      "OpenFF8",
                      "3.1 Final",
                      std::string(kAuthor),
                      "Final Fantasy 8",
                      "PAK",
                      "Movie pack layout as worked out by Final Fantasy 8 players.\r\nThanks to them for sharing it."};
}

}  // namespace

OpenOutcome OpenFF8(const OpenRequest& request) {
    const FormatRow& format = FormatOf(kMagic);
    auto [refusal, file, length, head] = OpenHead(request, format, 0, kMagic);
    if (refusal) return *refusal;

    OpenArchive archive = BeginArchive(request.path, file, format);
    const std::string base = BaseOf(request.path);
    // Each movie starts after the previous one's streams, so the walk only
    // moves forward; a pack cut short ends it after the last whole stream.
    std::int64_t p = kFirstMovie;
    for (std::int64_t movie = 1; p < file->Size(); ++movie) {
        const auto high = FindStream(*file, p);
        if (!high) break;
        std::int64_t highSize = 0;
        const Stream found = ReadStream(*file, *high, highSize);
        if (found == Stream::Damaged) return format.Damaged(request.path);
        if (found == Stream::Missing) break;
        archive.entries.push_back(StreamEntry(base, movie, "HIGH", *high, highSize));
        const std::int64_t low = *high + highSize;
        std::int64_t lowSize = 0;
        const Stream follows = ReadStream(*file, low, lowSize);
        if (follows == Stream::Damaged) return format.Damaged(request.path);
        if (follows == Stream::Missing) break;
        archive.entries.push_back(StreamEntry(base, movie, "LOW", low, lowSize));
        p = low + lowSize + kMovieTailBytes;
    }
    if (archive.entries.empty()) return format.Damaged(request.path);
    FinishArchive(archive, request, InfoFF8());
    request.progress->SetPhase('-');
    return archive;
}

CVC_REGISTER_DRIVER(OpenFF8, OpenFF8);

}  // namespace cvc::drivers

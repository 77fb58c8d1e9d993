// IFF "FORM" chunks: a big-endian length, then the form type and its
// chunks (pictures, sounds, AIFF and AIFF-C).
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string_view>

#include "scanner/detectors/byte_classes.h"
#include "scanner/detectors/content_checks.h"
#include "scanner/detectors/detectors.h"

namespace cvc::scanner {
namespace {
constexpr std::int64_t kIffHeader = 12;
constexpr std::int64_t kIffChunkHead = 8;
constexpr std::int64_t kIffTextLength = 0x01000000;
constexpr std::int64_t kIffCutShortChunks = 2;

// A form type or chunk ID as IFF writers make them ("ILBM", "8SVX", "BODY",
// "CAT "): letters and digits, blanks only at the end, never only blanks.
bool IsWriterId(const std::uint8_t* id) {
    int letters = 0;
    while (letters < 4 && (IsLetter(id[letters]) || IsDigit(id[letters]))) ++letters;
    return letters > 0 && std::all_of(id + letters, id + 4, [](std::uint8_t b) { return b == ' '; });
}

// A chunk ID as writers make them: letters and digits as above, or one of
// the IDs of other characters that the IFF and AIFF standards define, the
// copyright chunk (which ffmpeg writes before an AIFF's sound when its
// source is tagged) and the filler chunk of four blanks.
bool IsWriterChunkId(const std::uint8_t* id) {
    static constexpr std::string_view kStandardIds[] = {"(c) ", "    "};
    const std::string_view chunkId(reinterpret_cast<const char*>(id), 4);
    return IsWriterId(id) ||
           std::find(std::begin(kStandardIds), std::end(kStandardIds), chunkId) != std::end(kStandardIds);
}

// The chunks a sound's form ("AIFF", "AIFC") holds: those of the AIFF and
// AIFF-C standards, and those that sound editors and tools add (a peak
// envelope, channel layout, loop data, tags, fillers). A MIDI file's tracks
// or a PNG's chunks, which chain as a form's do, are none of them.
bool IsSoundChunkId(const std::uint8_t* id) {
    static constexpr std::string_view kSoundIds[] = {
        "COMM", "SSND", "MARK", "INST", "MIDI", "AESD", "APPL", "COMT", "NAME", "AUTH", "(c) ", "ANNO", "FVER",
        "SAXL", "ID3 ", "id3 ", "CHAN", "PEAK", "FLLR", "JUNK", "jUNK", "    ", "basc", "cate", "trns"};
    const std::string_view chunkId(reinterpret_cast<const char*>(id), 4);
    return std::find(std::begin(kSoundIds), std::end(kSoundIds), chunkId) != std::end(kSoundIds);
}

// A chunk head inside the source: a printable ID and a big-endian length.
struct IffHead {
    bool there = false;  // all 8 bytes inside the source
    bool printable = false;
    bool writer = false;     // an ID as writers make them
    bool sound = false;      // one of a sound's chunks
    bool soundData = false;  // "SSND"
    std::int64_t length = 0;
    std::int64_t end = 0;   // of its data
    std::int64_t next = 0;  // after its pad byte
};

IffHead ReadIffHead(SourceReader& src, std::int64_t q) {
    IffHead head;
    if (!src.Within(q, kIffChunkHead)) return head;
    std::uint8_t chunk[kIffChunkHead];
    src.Read(q, chunk, sizeof chunk);
    head.there = true;
    head.printable = std::all_of(chunk, chunk + 4, IsPrintable);
    head.writer = IsWriterChunkId(chunk);
    head.sound = IsSoundChunkId(chunk);
    head.soundData = std::memcmp(chunk, "SSND", 4) == 0;
    head.length = Be32(chunk + 4);
    head.end = q + kIffChunkHead + head.length;
    head.next = head.end + (head.length & 1);
    return head;
}

// An ID3v2 tag chunk ("ID3 ", as ffmpeg writes one after an AIFF's sound,
// or "id3 ") that its tag fills, checked by its own bytes: "ID3", a
// version, flags and a size in 7-bit bytes that with the tag's header (and
// footer) is the chunk's length, then frames walked by their heads (an ID of
// capitals and digits, a size) up to the padding of zero bytes or the
// footer that ends the tag where its size says. Each frame is vouched for by
// the head after it, the last one by the padding or the footer; a tag whose
// last frame ends it with neither is not checked to its end. The walk takes
// so many frames and padding bytes at most, real tags fewer: a tag of more
// is left unchecked.
bool Id3Fills(SourceReader& src, const IffHead& head, std::int64_t q) {
    constexpr std::int64_t kId3Header = 10;
    constexpr std::uint8_t kId3Footer = 0x10;
    constexpr int kMostFrames = 64;
    constexpr std::int64_t kMostPadding = 256;
    if (head.length < kId3Header || !src.Within(q, kIffChunkHead + kId3Header)) return false;
    std::uint8_t b[kIffChunkHead + kId3Header];
    src.Read(q, b, sizeof b);
    if (std::memcmp(b, "ID3 ", 4) != 0 && std::memcmp(b, "id3 ", 4) != 0) return false;
    const std::uint8_t* tag = b + kIffChunkHead;
    const int version = tag[3];
    if (std::memcmp(tag, "ID3", 3) != 0 || version < 2 || version > 4 || tag[4] == 0xFF) return false;
    const auto syncsafe = [](const std::uint8_t* v) -> std::int64_t {
        if ((v[0] | v[1] | v[2] | v[3]) & 0x80) return -1;
        return std::int64_t{v[0]} << 21 | std::int64_t{v[1]} << 14 | std::int64_t{v[2]} << 7 | v[3];
    };
    const std::int64_t size = syncsafe(tag + 6);
    const bool footer = (tag[5] & kId3Footer) != 0 && version == 4;
    if (size < 0 || kId3Header + size + (footer ? kId3Header : 0) != head.length) return false;
    const std::int64_t tagAt = q + kIffChunkHead;
    const std::int64_t framesEnd = tagAt + kId3Header + size;
    if (!src.Within(tagAt, head.length)) return false;
    // Version 2 has 6-byte frame heads (3-letter ID, 3-byte size); 3 a plain
    // size, 4 a 7-bit one.
    const std::int64_t frameHead = version == 2 ? 6 : 10;
    std::int64_t at = tagAt + kId3Header;
    for (int frames = 0; at < framesEnd; ++frames) {
        if (frames == kMostFrames || at + frameHead > framesEnd) return false;
        std::uint8_t f[10];
        src.Read(at, f, static_cast<std::size_t>(frameHead));
        if (f[0] == 0) {
            // Padding: zero bytes up to the end.
            return framesEnd - at <= kMostPadding && AllZero(src, at, framesEnd);
        }
        const int idLength = version == 2 ? 3 : 4;
        if (!std::all_of(f, f + idLength, [](std::uint8_t v) { return (v >= 'A' && v <= 'Z') || (v >= '0' && v <= '9'); }))
            return false;
        const std::int64_t length = version == 2   ? (std::int64_t{f[3]} << 16 | std::int64_t{f[4]} << 8 | f[5])
                                    : version == 3 ? static_cast<std::int64_t>(Be32(f + 4))
                                                   : syncsafe(f + 4);
        if (length <= 0) return false;
        at += frameHead + length;
    }
    if (at != framesEnd || !footer) return false;
    std::uint8_t foot[kId3Header];
    src.Read(framesEnd, foot, sizeof foot);
    return std::memcmp(foot, "3DI", 3) == 0 && std::memcmp(foot + 3, tag + 3, 7) == 0;
}

// A chunk a walk may step on to: a printable ID; in a form the source cuts
// short, an ID as writers make them and a length that a text cannot spell
// (below 16 MiB: the top byte is 0, which no text holds, tabs and line ends
// included), all there is to go by.
// In a sound's form, also one of a sound's chunks.
bool StepsOn(const IffHead& head, bool cutShort, bool sound) {
    return head.there && head.printable && (!sound || head.sound) &&
           (!cutShort || (head.writer && head.length < kIffTextLength));
}

// The chain goes on over a chunk whose end lands on a chunk that walks may
// step on to.
ChainLink IffLink(SourceReader& src, std::int64_t q, bool cutShort, bool sound) {
    const IffHead head = ReadIffHead(src, q);
    if (!StepsOn(head, cutShort, sound) || !StepsOn(ReadIffHead(src, head.next), cutShort, sound)) return {};
    return {head.next};
}
}  // namespace

// The form's chunks, walked from its type on (a printable ID, a big-endian
// length, a pad byte after an odd length), must end exactly at the form's
// end: "FORM" in text names a form of hundreds of megabytes that no chain of
// chunks fills. A form holds at least its type, so a length of 0 is the
// zero padding after "FORM" at the end of a name in a library, not a file.
// A form cut short, by the source or by bytes that are not its own, cannot
// be checked against its end, and a false one hides every file after it:
// it is believed only with a type and chunk IDs as writers make them,
// lengths a text cannot spell, and at least two chunks, the first of which
// the walk vouched for by landing on the second. A program's string table
// holds "FORM", a zero byte and a name with underscores, and one chunk head
// at most before the next name breaks the chain. The walk vouches for each
// chunk whose end lands on another; the one whose end lands on other bytes
// or past the source's end is where the form was cut, and it is kept so
// far. A sound's form holds a sound's chunks only: another file that a cut
// lets its walk read as chunks (a MIDI file's tracks) ends it. A sound written to a pipe (form type "AIFF" or "AIFC") has its
// writer's marks for "unknown" in the form's length and its sound data's
// ("SSND"): it is walked as one cut short, up to its sound data, and its end
// is not known.
std::optional<Detection> DetectIFF(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    std::uint8_t h[kIffHeader];
    src.Read(s, h, sizeof h);
    const std::int64_t length = Be32(h + 4);
    if (length < 4 || !std::all_of(h + 8, h + 12, IsPrintable)) return std::nullopt;
    const std::string_view form(reinterpret_cast<const char*>(h + 8), 4);
    const bool unknownEnd = length >= kUnknownLength && (form == "AIFF" || form == "AIFC");
    const std::int64_t formEnd = unknownEnd ? s + kUnknownSize : s + 8 + length;
    const bool cutShort = unknownEnd || formEnd > src.Length();
    const bool believable = unknownEnd || (length < kIffTextLength && IsWriterId(h + 8));
    if (cutShort && !believable) return std::nullopt;
    const bool sound = form == "AIFF" || form == "AIFC";
    // The walks over cut-short forms, and over sounds' forms, stop at chunks
    // that the others step over.
    ChainMemo* memo = nullptr;
    if (c.memo) {
        if (sound) memo = cutShort ? &c.memo->iffSoundCutShort : &c.memo->iffSound;
        else memo = cutShort ? &c.memo->iffCutShort : &c.memo->iff;
    }
    ChainWalk walk(memo, s);
    const auto link = [&](std::int64_t q) { return IffLink(src, q, cutShort, sound); };
    const std::int64_t firstAt = s + kIffHeader;
    if (firstAt == formEnd) return Found(ScanKind::Iff, s, length + 8);
    const IffHead first = ReadIffHead(src, firstAt);
    if (!StepsOn(first, cutShort, sound) || first.end > formEnd) return std::nullopt;
    std::int64_t chunks = 0;
    // Cut at the chunk at q, kept up to `limit`: the form must be believed.
    const auto cut = [&](std::int64_t q, const IffHead& head, std::int64_t limit) -> std::optional<Detection> {
        if (chunks > 1) walk.CutOff(q, link);
        if (chunks < kIffCutShortChunks || !believable || !first.writer || !head.writer) return std::nullopt;
        return CutShort(ScanKind::Iff, s, q, limit);
    };
    const auto fits = [&](std::int64_t q) { return ReadIffHead(src, q).end <= formEnd; };
    std::int64_t q = firstAt;
    IffHead head = first;
    std::int64_t unfit = ChainWalk::kNoLimit;
    for (;;) {
        if (chunks > 0) {
            const ChainMemo::Landing landing = ReachFitting(walk, q, formEnd - kIffChunkHead, unfit, fits);
            if (landing.at != q) {
                q = landing.at;
                chunks += landing.passed;
                head = ReadIffHead(src, q);
            }
        }
        ++chunks;
        // What the source cut off is not there to check.
        if (cutShort && !src.Within(head.next, kIffChunkHead)) return cut(q, head, formEnd);
        // Some writers leave the last chunk's pad byte out of the form's length.
        if (head.end == formEnd || head.next == formEnd) {
            // Nothing after its head checks the last chunk's data: a form cut
            // in it and followed by other files has its end among them. The
            // scan looks into it and ends the form at the first file it finds
            // there. A tag chunk that its own tag fills is the form's, with
            // the pictures stored in it (a cover).
            if (Id3Fills(src, head, q)) return Found(ScanKind::Iff, s, length + 8);
            return CutShort(ScanKind::Iff, s, q, formEnd);
        }
        if (head.next + kIffChunkHead > formEnd) return cut(q, head, head.next);
        const IffHead after = ReadIffHead(src, head.next);
        if (unknownEnd && after.soundData && after.length >= kUnknownLength) {
            // The sound data of a pipe's sound, which runs on to where the scan ends it.
            walk.CutOff(q, link);
            if (chunks + 1 < kIffCutShortChunks) return std::nullopt;
            return CutShort(ScanKind::Iff, s, head.next, s + kUnknownSize);
        }
        if (!StepsOn(after, cutShort, sound) || after.end > formEnd) return cut(q, head, head.next);
        if (chunks > 1) walk.Pass(false);
        q = head.next;
        head = after;
    }
}

}  // namespace cvc::scanner

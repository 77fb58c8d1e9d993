// PNG pictures, measured by walking their chunks up to "IEND", each checked
// by its check value. A walk that reaches the end of the source has found a
// file cut there.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include <zlib.h>

#include "scanner/detectors/byte_classes.h"
#include "scanner/detectors/detectors.h"
#include "scanner/detectors/png_check_value.h"

namespace cvc::scanner {
namespace {
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1A\n";
constexpr std::uint32_t kPngMaxChunk = 0x7FFFFFFF;
constexpr std::uint32_t kPngHeaderChunk = 13;
constexpr std::int64_t kCheckPiece = 16 * 1024;
// Ranges this long or longer are checked through the memo's prefixes.
constexpr std::int64_t kPngIndexedRange = 4 * CheckPrefixes::kStep;
constexpr std::uint32_t kEmptyCheck = 0;

// Whether the four bytes at `type` are ASCII letters, tested all at once as
// each head's walk tests several types: a byte is one when it lies below
// 0x80 and, with its case bit set, in 'a'..'z'. No byte carries into the
// next: below 0x80, adding 0x1F or 0x05 stays below 0x100.
bool AreLetters(const std::uint8_t* type) {
    std::uint32_t w;
    std::memcpy(&w, type, sizeof w);
    const std::uint32_t low = (w | 0x20202020u) & 0x7F7F7F7Fu;
    const std::uint32_t fromA = low + 0x1F1F1F1Fu;  // the top bit set from 'a' on
    const std::uint32_t pastZ = low + 0x05050505u;  // the top bit set past 'z'
    return (fromA & ~pastZ & ~w & 0x80808080u) == 0x80808080u;
}

// Where the chunk whose first 8 bytes are `chunk` ends, -1 when they are no
// chunk: types are four letters and lengths below 2^31.
std::int64_t PngChunkEnd(const std::uint8_t* chunk, std::int64_t q) {
    const std::uint32_t length = Be32(chunk);
    if (!AreLetters(chunk + 4) || length > kPngMaxChunk) return -1;
    return q + static_cast<std::int64_t>(length) + 12;
}

bool IsPngEnd(const std::uint8_t* chunk) { return std::memcmp(chunk + 4, "IEND", 4) == 0; }
bool IsPngImage(const std::uint8_t* chunk) { return std::memcmp(chunk + 4, "IDAT", 4) == 0; }

// The check value of the n bytes at `data`, going on from `before`: folded
// by carry-less products where the processor has them, else zlib's for long
// runs and our own for the short pieces that each head checks.
std::uint32_t CheckOn(std::uint32_t before, const std::uint8_t* data, std::size_t n) {
    constexpr std::size_t kFolded = 16;
    constexpr std::size_t kShort = 512;
    if (n >= kFolded && png_check_detail::HasProducts()) return PngCheckValueFolded(before, data, n);
    if (n < kShort) return PngCheckValue(before, data, n);
    return static_cast<std::uint32_t>(crc32(before, data, static_cast<uInt>(n)));
}

// The check value of the `n` bytes at `at`, going on from that of the bytes
// before them.
std::uint32_t CheckOf(SourceReader& src, std::int64_t at, std::int64_t n, std::uint32_t before) {
    std::uint8_t piece[kCheckPiece];
    std::uint32_t crc = before;
    while (n > 0) {
        const auto k = static_cast<std::size_t>(std::min<std::int64_t>(n, kCheckPiece));
        src.Read(at, piece, k);
        crc = CheckOn(crc, piece, k);
        at += static_cast<std::int64_t>(k);
        n -= static_cast<std::int64_t>(k);
    }
    return crc;
}

// The check values of the chunks of one walk: short chunks read whole, long
// ones through the prefixes of the memo when there is one.
class PngChecks {
public:
    PngChecks(SourceReader& src, CheckPrefixes* prefixes, std::int64_t candidate)
        : src_(src), p_(prefixes), candidate_(candidate) {
        if (!p_ || p_->first < 0) return;
        if (CacheLimits().dropAtOnce) {
            // All of them, from a new origin when a walk asks again.
            CacheCounts().Evicted(WalkCacheName::PngCheckValues, p_->values.size());
            p_->values.clear();
            p_->first = -1;
            p_->lastEnd = -1;
            return;
        }
        // The values before the candidate serve no later walk; dropped once
        // they are half of them, the last one kept to go on from.
        const auto behind = candidate < p_->first ? 0
            : std::min(static_cast<std::size_t>((candidate - p_->first) / kStep), p_->values.size() - 1);
        if (behind == 0 || 2 * behind < p_->values.size()) {
            CacheCounts().Held(WalkCacheName::PngCheckValues, p_->values.size());
            return;
        }
        p_->values.erase(p_->values.begin(), p_->values.begin() + static_cast<std::ptrdiff_t>(behind));
        p_->first += static_cast<std::int64_t>(behind) * kStep;
        CacheCounts().Evicted(WalkCacheName::PngCheckValues, behind);
    }

    // Whether the chunk at q, of `length` data bytes and wholly in the
    // source, holds the check value of its type and data: bytes that only
    // look like a chunk (another file's, after a cut) do not.
    bool Holds(std::int64_t q, std::uint32_t length) {
        if (length + 8 <= CheckPrefixes::kRecalledBytes) return HoldsShort(q, length);
        const bool kept = p_ && length >= kPngIndexedRange;
        if (kept) {
            auto& held = p_->held;
            for (std::size_t i = 0; i < HeldChunks(); ++i) {
                if (held[i].chunk != q || held[i].length != length) continue;
                std::rotate(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(i), held.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                return held[0].value;
            }
        }
        const std::int64_t end = q + 8 + static_cast<std::int64_t>(length);
        std::uint8_t stored[4];
        src_.Read(end, stored, sizeof stored);
        const bool holds = Be32(stored) == Range(q + 4, end);
        if (kept) {
            const auto held = p_->held.begin();
            const auto n = static_cast<std::ptrdiff_t>(HeldChunks());
            if (held[n - 1].chunk >= 0) {
                CacheCounts().Evicted(WalkCacheName::PngHeldChunks);
                CacheCounts().Held(WalkCacheName::PngHeldChunks, HeldChunks());
            }
            std::rotate(held, held + n - 1, held + n);
            held[0] = {.chunk = q, .length = length, .value = holds};
        }
        return holds;
    }

private:
    static constexpr std::int64_t kStep = CheckPrefixes::kStep;
    std::size_t HeldChunks() const { return std::min(p_->held.size(), CacheLimits().pngHeldChunks); }

    static constexpr std::size_t kWords = CheckPrefixes::kRecalledBytes / sizeof(std::uint64_t);
    using Words = std::array<std::uint64_t, kWords>;

    // By a count of bytes up to 8: a word whose first that many bytes are set.
    static constexpr std::array<std::array<std::uint8_t, 8>, 9> kFirstBytes = [] {
        std::array<std::array<std::uint8_t, 8>, 9> t{};
        for (std::size_t n = 0; n < t.size(); ++n)
            for (std::size_t i = 0; i < n; ++i) t[n][i] = 0xFF;
        return t;
    }();

    // The recalled bytes of a chunk of `size` bytes in words, the bytes
    // after it zero. They are read in one copy of fixed size, past the
    // chunk, and the bytes after it masked off: a copy of a size known only
    // at run time, and zeroing, cost more than the comparisons (once for each
    // short chunk of every head), and words read back from bytes written one
    // at a time wait for them.
    static Words InWords(const std::uint8_t* bytes, std::size_t size) {
        Words words;
        for (std::size_t k = 0; k < kWords; ++k) {
            const std::size_t from = k * sizeof(std::uint64_t);
            const std::size_t n = size <= from ? 0 : std::min(size - from, sizeof(std::uint64_t));
            std::uint64_t mask;
            std::memcpy(&mask, kFirstBytes[n].data(), sizeof mask);
            std::memcpy(&words[k], bytes + from, sizeof words[k]);
            words[k] &= mask;
        }
        return words;
    }

    static bool SameWords(const std::array<std::uint8_t, CheckPrefixes::kRecalledBytes>& a, const Words& b) {
        std::uint64_t differ = 0;
        for (std::size_t k = 0; k < kWords; ++k) {
            std::uint64_t x;
            std::memcpy(&x, a.data() + k * sizeof x, sizeof x);
            differ |= x ^ b[k];
        }
        return differ == 0;
    }

    // A short chunk read whole in one piece: its check value depends on
    // nothing else, so the same bytes met again hold as they did.
    bool HoldsShort(std::int64_t q, std::uint32_t length) {
        std::array<std::uint8_t, CheckPrefixes::kRecalledBytes> bytes;
        const std::size_t size = length + 8;
        src_.Read(q + 4, bytes.data(), bytes.size());
        const Words words = InWords(bytes.data(), size);
        if (p_) {
            for (const CheckPrefixes::Recalled& r : p_->recalled)
                if (r.size == size && SameWords(r.bytes, words)) return r.holds;
        }
        const bool holds = Be32(bytes.data() + length + 4) == CheckOn(kEmptyCheck, bytes.data(), length + 4);
        if (p_) {
            CheckPrefixes::Recalled& r = p_->recalled[p_->nextRecalled];
            const std::size_t slots = std::min(p_->recalled.size(), CacheLimits().pngRecalledChunks);
            p_->nextRecalled = (p_->nextRecalled + 1) % slots;
            if (r.size != 0) {
                CacheCounts().Evicted(WalkCacheName::PngRecalledChunks);
                CacheCounts().Held(WalkCacheName::PngRecalledChunks, slots);
            }
            r.size = size;
            r.holds = holds;
            std::memcpy(r.bytes.data(), words.data(), r.bytes.size());
        }
        return holds;
    }

    std::uint32_t Range(std::int64_t a, std::int64_t b) {
        if (!p_ || b - a < kPngIndexedRange) return CheckOf(src_, a, b - a, kEmptyCheck);
        const std::int64_t built =
            p_->first < 0 ? -1 : p_->first + static_cast<std::int64_t>(p_->values.size() - 1) * kStep;
        if (a >= std::max(p_->readTo, built)) {
            // A range that overlaps none checked before is read as it is:
            // each byte is read so once at most, and once more when the
            // values are built over it.
            p_->readTo = b;
            return CheckOf(src_, a, b - a, kEmptyCheck);
        }
        if (p_->first < 0 || a < p_->first) {
            // Every later candidate, and every chunk of its walk, lies after this one.
            p_->first = std::min(candidate_, a);
            p_->values.assign(1, kEmptyCheck);
            p_->lastEnd = -1;
        }
        if (b != p_->lastEnd) {
            // Chunks nested one in another end a few bytes apart, each
            // before its check value: from the last end, a few steps of the
            // register on or back cost less than the bytes from a kept value.
            constexpr std::int64_t kNear = 16;
            const std::int64_t last = p_->lastEnd;
            if (last >= 0 && b > last && b - last <= kNear) {
                p_->lastEndValue = CheckOf(src_, last, b - last, p_->lastEndValue);
            } else if (last >= 0 && b < last && last - b <= kNear) {
                // Read in one copy of fixed size, ending at the last end:
                // the range holds the bytes before b.
                std::uint8_t before[kNear];
                const auto n = static_cast<std::size_t>(last - b);
                src_.Read(last - kNear, before, sizeof before);
                p_->lastEndValue = PngCheckValueBefore(p_->lastEndValue, before + sizeof before - n, n);
            } else {
                p_->lastEndValue = Prefix(b);
            }
            p_->lastEnd = b;
        }
        return p_->lastEndValue ^ PngShifts().Over(Prefix(a), b - a);
    }

    // The check value of [origin, x), the values extended to x first.
    std::uint32_t Prefix(std::int64_t x) {
        const auto i = static_cast<std::size_t>((x - p_->first) / kStep);
        if (i >= p_->values.size()) Extend(i);
        const std::int64_t at = p_->first + static_cast<std::int64_t>(i) * kStep;
        return CheckOf(src_, at, x - at, p_->values[i]);
    }

    void Extend(std::size_t last) {
        static_assert(kStep == 64);
        std::uint8_t piece[kCheckPiece];
        std::size_t have = p_->values.size();
        std::int64_t at = p_->first + static_cast<std::int64_t>(have - 1) * kStep;
        p_->values.resize(last + 1);
        while (have <= last) {
            const auto steps = std::min<std::size_t>(last + 1 - have, kCheckPiece / kStep);
            src_.Read(at, piece, steps * kStep);
            PngCheckValuesEvery64(p_->values[have - 1], piece, steps, p_->values.data() + have);
            have += steps;
            at += static_cast<std::int64_t>(steps) * kStep;
        }
    }

    SourceReader& src_;
    CheckPrefixes* p_;
    std::int64_t candidate_;
};
}  // namespace

std::optional<Detection> DetectPNG(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    if (!src.Within(s, 8)) return std::nullopt;
    std::uint8_t h[8];
    src.Read(s, h, sizeof h);
    if (std::memcmp(h, kPngSignature.data(), sizeof h) != 0) return std::nullopt;
    const std::int64_t first = s + 8;
    ChainWalk walk(c.memo ? &c.memo->png : nullptr, s);
    const bool chains = c.memo && !c.memo->png.Empty();  // none is kept during a walk
    PngChecks checks(src, c.memo ? &c.memo->pngChecks : nullptr, s);
    // The chunks from the second on, each holding its check value or damaged
    // in place, make the chain; it ends where the walk stops.
    const auto chainEnds = [](std::int64_t) { return ChainLink{}; };
    bool image = false;         // the walk reached the image data
    std::int64_t held = -1;     // a chunk already found to hold its check value
    std::int64_t damaged = -1;  // the first chunk damaged in place
    std::int64_t q = first;
    // The walk stops at q, whose chunk is not the picture's or is cut off:
    // the picture is cut short there, and runs on to `limit` at the latest
    // (dropped when cut before its image data, as nothing of it can be shown).
    // A damaged chunk is not vouched for: the length that leads over it may
    // be that of a chunk cut short, landing by chance on a chunk of a picture
    // stored after the cut. Files found from there on end the picture.
    // A walk that reaches a chunk with no image data before it is dropped
    // when an earlier one was from that chunk on (not at its end chunk, which
    // a damaged chunk before it decides): from a chunk on, where the walk
    // goes does not depend on the walk. The memo keeps the first 64 chunks
    // each such walk reached and every 16th after them; a walk that leads
    // to one of them is dropped before it reads the chunk, so that the heads
    // of a source do not send each read to a chain far from them and back.
    FlatPositionMemo<bool>* dropped = c.memo ? &c.memo->pngDropped : nullptr;
    std::vector<std::int64_t> unusedReached;
    std::vector<std::int64_t>& reached = c.memo ? c.memo->pngReached : unusedReached;
    reached.clear();
    std::int64_t chunks = 0;  // reached past the first, before any image data (counted with a memo only)
    std::int64_t looked = -1;  // the last chunk looked for in the memo before it was reached
    const auto drop = [&] {
        for (const std::int64_t at : reached) dropped->Keep(at, true, s);
        return std::nullopt;
    };
    // Past its image data, a walk's outcome from a chunk on is that of any
    // walk that reached it, but for the first chunk damaged in place before
    // it (which the picture is vouched for up to): the memo keeps, for the
    // first 64 chunks such a walk reached and every 16th after them, where
    // the walk stopped, where the picture runs to, and the first chunk
    // damaged in place from there on. Heads whose chunks lead to one long
    // chain after a damaged one, each found cut short there, then walk it
    // once.
    FlatPositionMemo<DetectorMemo::PngEnd>* ends = c.memo ? &c.memo->pngEnds : nullptr;
    std::vector<DetectorMemo::PngImaged> unusedImaged;
    std::vector<DetectorMemo::PngImaged>& imaged = c.memo ? c.memo->pngImaged : unusedImaged;
    imaged.clear();
    std::size_t undamaged = 0;  // the first of them with no damaged chunk yet
    std::int64_t imageChunks = 0;
    const auto damage = [&](std::int64_t at) {
        for (std::size_t i = undamaged; i < imaged.size(); ++i) imaged[i].damaged = at;
        undamaged = imaged.size();
        if (damaged < 0) damaged = at;
    };
    // `damagedAfter`: the first chunk damaged in place after the walk's
    // last one, as the memo knows it (-1 when the walk went there itself).
    bool stopChecked = false;  // the walk stops where a check value failed
    const auto finish = [&](std::int64_t stop, std::int64_t limit, bool atEnd,
                            std::int64_t damagedAfter) -> std::optional<Detection> {
        if (ends) {
            // A walk that reaches again the chunk this one was cut at with no
            // check value read (no chunk there, or one the source cuts off)
            // is cut there at once: an entry for it spares nothing.
            std::size_t kept = imaged.size();
            if (!atEnd && !stopChecked && kept > 0 && imaged[kept - 1].at == stop) --kept;
            for (std::size_t i = 0; i < kept; ++i) {
                const std::int64_t d = i < undamaged ? imaged[i].damaged : damagedAfter;
                ends->Keep(imaged[i].at, {.stop = stop, .limit = limit, .damaged = d, .end = atEnd}, s);
            }
        }
        const std::int64_t firstDamaged = damaged >= 0 ? damaged : damagedAfter;
        if (atEnd && firstDamaged < 0) return Found(ScanKind::Png, s, limit - s);
        return CutShort(ScanKind::Png, s, firstDamaged >= 0 ? firstDamaged : stop, limit);
    };
    // Before its image data, a walk that stops anywhere but at the end
    // chunk finds nothing, whatever the check values say: the chunks are
    // checked only once the walk reaches image data or the end chunk (or its
    // memo would keep a chain), a few at a time, in order, as the walk would
    // have checked them. Heads whose chunks lead to bytes that are no chunk
    // then read no long chunk. `settle` returns the chunk the walk would
    // have been cut after, -1 when the checks let it go on.
    struct Unchecked {
        std::int64_t at;
        std::uint32_t length;
    };
    constexpr std::size_t kUnchecked = 8;
    std::array<Unchecked, kUnchecked> unchecked;  // the first uncheckedCount hold chunks
    std::size_t uncheckedCount = 0;
    const auto settle = [&]() -> std::int64_t {
        const std::size_t n = std::exchange(uncheckedCount, 0);
        for (std::size_t i = 0; i < n; ++i) {
            const Unchecked u = unchecked[i];
            if (u.at == held || checks.Holds(u.at, u.length)) continue;
            const std::int64_t after = u.at + static_cast<std::int64_t>(u.length) + 12;
            std::uint8_t head[8];
            if (!src.Within(after, 8)) return u.at;
            src.Read(after, head, sizeof head);
            const std::int64_t afterEnd = PngChunkEnd(head, after);
            if (afterEnd < 0 || afterEnd > src.Length() || !checks.Holds(after, Be32(head))) return u.at;
            held = after;
            damage(u.at);
        }
        return -1;
    };
    // The walk cut after the chunk at `stop`, before its image data: it
    // reached the chunks up to it.
    const auto dropUpTo = [&](std::int64_t stop) -> std::optional<Detection> {
        if (dropped)
            for (const std::int64_t at : reached)
                if (at <= stop) dropped->Keep(at, true, s);
        return std::nullopt;
    };
    const auto cut = [&](std::int64_t limit, bool atEnd = false) -> std::optional<Detection> {
        if (!image) {
            // The chain memo spares later walks the chains of 32 chunks or
            // more; shorter ones cost less to walk again than to keep (one
            // for each of thousands of heads). It keeps only chains whose
            // chunks were checked.
            if (chunks >= 32) {
                if (const std::int64_t stop = settle(); stop >= 0) return dropUpTo(stop);
                walk.Rejected(q, chainEnds);
            }
            if (dropped && !atEnd) return drop();
            return std::nullopt;
        }
        return finish(q, limit, atEnd, -1);
    };
    for (;;) {
        // The memo jumps over no image data chunk (they are marked), so
        // `image` stays what the walk itself would have found.
        if (q != first) {
            // Past the image data a walk only asks the chains where to go.
            if (!image || chains) q = walk.Skip(q);
            if (dropped && !image) {
                if (q != looked && dropped->Find(q)) return drop();
                if (chunks < 64 || chunks % 16 == 0) reached.push_back(q);
                ++chunks;
            }
            if (ends && image) {
                if (const DetectorMemo::PngEnd* known = ends->Find(q))
                    return finish(known->stop, known->limit, known->end, known->damaged);
                if (imageChunks < 64 || imageChunks % 16 == 0) imaged.push_back({.at = q, .damaged = -1});
                ++imageChunks;
            }
        }
        if (!src.Within(q, 8)) return cut(src.Length());
        std::uint8_t chunk[8];
        src.Read(q, chunk, sizeof chunk);
        // The picture opens with its 13-byte header chunk (after the CgBI
        // chunk of pictures made for phones).
        const std::int64_t next = PngChunkEnd(chunk, q);
        if (q == first && (next < 0 || (std::memcmp(chunk + 4, "CgBI", 4) != 0 &&
                                         (std::memcmp(chunk + 4, "IHDR", 4) != 0 || Be32(chunk) != kPngHeaderChunk)))) {
            return std::nullopt;
        }
        if (next < 0) {
            // It runs on up to its first byte that no chunk head holds: a
            // head cut in its type is the picture's up to there. A length
            // with no letter of a type after it is no head, and no more the
            // picture's than the bytes after it (a picture stored without
            // its end chunk, before an archive's next entry, ends there).
            const auto* bad = chunk[0] > kPngMaxChunk >> 24 ? chunk : std::find_if_not(chunk + 4, chunk + 8, IsLetter);
            return cut(bad == chunk + 4 ? q : q + (bad - chunk));
        }
        if (!image && IsPngImage(chunk)) {
            if (const std::int64_t stop = settle(); stop >= 0) return dropUpTo(stop);
            image = true;
        }
        if (next > src.Length()) return cut(next);
        if (dropped && !image && !IsPngEnd(chunk)) {
            if (dropped->Find(next)) return drop();
            looked = next;
        }
        if (!image) {
            if (uncheckedCount == kUnchecked) {
                if (const std::int64_t stop = settle(); stop >= 0) return dropUpTo(stop);
            }
            unchecked[uncheckedCount++] = {.at = q, .length = Be32(chunk)};
            if (IsPngEnd(chunk)) {
                if (const std::int64_t stop = settle(); stop >= 0) return dropUpTo(stop);
                return damaged < 0 ? Found(ScanKind::Png, s, next - s) : cut(next, true);
            }
        } else if (q != held && !checks.Holds(q, Be32(chunk))) {
            // A chunk whose check value is wrong was damaged in place when
            // its length leads to a chunk that holds its own; otherwise what
            // follows is not the picture's, and it was cut there.
            stopChecked = true;
            std::uint8_t after[8];
            if (!src.Within(next, 8)) return cut(next);
            src.Read(next, after, sizeof after);
            const std::int64_t afterEnd = PngChunkEnd(after, next);
            if (afterEnd < 0 || afterEnd > src.Length() || !checks.Holds(next, Be32(after))) return cut(next);
            stopChecked = false;
            held = next;
            damage(q);
        }
        if (IsPngEnd(chunk)) return finish(q, next, true, -1);
        // Only a walk dropped before its image data keeps its chain.
        if (q != first && !image) walk.Pass(false);
        q = next;
    }
}

}  // namespace cvc::scanner

#pragma once
// Checks of a record's own content, for the last record of a list or a form,
// which no record after it checks: a file stored in a record as that
// record's content (the picture of a Motion JPEG frame or of a movie's
// cover, the MPEG frames of a sound) belongs to it.
#include <algorithm>
#include <cstdint>

#include "scanner/detectors/detectors.h"

namespace cvc::scanner {

// Which reading of a record a check makes: the same bytes may be checked as
// a RIFF chunk and as an animation's chunk.
enum class ContentCheck : std::int64_t { RiffChunk = 0, FlicChunk = 1 };
inline constexpr std::int64_t kContentChecks = 2;

// What `check` says of the record at `at`, remembered in the memo so that
// the heads nested before it, whose walks all lead to it, check it once.
// `candidate`: the signature's offset; no later walk starts before it.
template <class Check>
bool RememberedContentCheck(DetectorMemo* memo, ContentCheck kind, std::int64_t at, std::int64_t candidate,
                            Check&& check) {
    if (!memo) return check();
    ContentCheckMemo& m = memo->contentChecks;
    const std::int64_t key = at * kContentChecks + static_cast<std::int64_t>(kind);
    if (const bool* known = m.Find(key)) return *known;
    const bool result = check();
    m.Keep(key, result, candidate * kContentChecks);
    return result;
}

// Whether [from, to) holds one whole picture and nothing else: a JFIF JPEG
// walked to its end marker, or a PNG to its end chunk, by their own
// detectors (without the scan's memo, whose walks come in order).
bool HoldsPicture(SourceReader& src, std::int64_t from, std::int64_t to);

// Whether [from, to) lies in the source and holds zero bytes only.
bool AllZero(SourceReader& src, std::int64_t from, std::int64_t to);

// Whether MPEG audio frames fill [from, to), each landing on the next and the
// last on `to`; `last` gets where the last frame starts (or one before it,
// when the memo took the walk past it). The memo keeps the chains of frames
// that walks went over.
bool MpegFramesFill(SourceReader& src, std::int64_t from, std::int64_t to, ChainMemo* memo, std::int64_t candidate,
                    std::int64_t* last = nullptr);

}  // namespace cvc::scanner

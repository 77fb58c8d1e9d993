#pragma once
// What the two ways into a movie share: a movie found at its data atom
// ("mdat") and one whose movie atom ("moov") comes first.
#include <cstdint>
#include <optional>
#include <string_view>

#include "scanner/detectors/detectors.h"
#include "scanner/detectors/riff_lists.h"

namespace cvc::scanner {

inline constexpr std::int64_t kAtomTypeAt = 4;
inline constexpr std::int64_t kAtomHead = 8;
inline constexpr std::uint64_t kLargestAtom = std::uint64_t{1} << 62;  // keeps the sums of sizes in range

// Where the atom whose 8-byte head is `h`, at q, ends; -1 unless its size
// covers the head and its type is printable.
std::int64_t AtomEnd(const std::uint8_t* h, std::int64_t q);

// The atoms that a movie atom (or an atom inside it, `depth` atoms down, of
// type `parent`) holds in [from, end), and how far they vouch for it.
std::optional<ListWalk> WalkAtoms(SourceReader& src, std::int64_t from, std::int64_t end, DetectorMemo* memo,
                                  std::int64_t candidate, int depth, std::string_view parent);

// Whether a movie may hold an atom of this type at its top level.
bool IsTopLevelAtom(std::string_view type);

// A movie's top-level atom whose first 16 bytes `h` were read at q: its size,
// 64-bit when the size field is 1, covers its header. Size -1: no atom.
struct MovieAtom {
    std::int64_t size = -1;
    std::int64_t head = kAtomHead;
};
MovieAtom ReadMovieAtom(SourceReader& src, std::int64_t q, const std::uint8_t* h);

// Where the movie whose atom at p follows its head begins: at its file type
// atom when the top-level atoms after that chain exactly up to p, else at p.
std::int64_t MovieStart(DetectContext& c, std::int64_t p);

// The movie whose movie atom starts at the signature's atom, before its data.
std::optional<Detection> DetectMovieAtomFirst(DetectContext& c, std::int64_t s);

}  // namespace cvc::scanner

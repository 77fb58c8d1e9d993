#pragma once
// What the walks over the lists of atoms of a movie and of chunks of an AVI
// share.
#include <cstdint>

#include "scanner/detectors/byte_classes.h"

namespace cvc::scanner {

// How far a walk over a list of chunks or atoms got: the chunks that landed
// on a chunk that checks are vouched for, and so is the list's last one,
// which lands on the list's end, when its own content checks; the walk stops
// at the first chunk that does not land on one, or where the source cuts it.
struct ListWalk {
    bool whole = false;    // the chunks fill the list, and the source holds it
    bool foreign = false;  // stopped at bytes its format does not allow, not by the source
    bool landed = false;   // some chunk landed on one that checks, or on the list's end
    bool filled = false;   // the chunks fill the list, in the source, but nothing checked the last one
    std::int64_t vouched = 0;
    std::int64_t limit = 0;  // where the cut shows
};

}  // namespace cvc::scanner

#pragma once
#include <cstdint>
#include <vector>

#include "foundation/archive_entry.h"
#include "foundation/binary_file.h"
#include "foundation/progress.h"
#include "foundation/result.h"

namespace cvc::foundation {

// The BufferLen setting (Options), at least 1.
std::size_t BufferLen();

// Copies `length` bytes from `source` at `sourcePos` to `target` at
// `targetPos` (0-based) in pieces of `bufferLen` bytes (the setting when 0).
// A source that does not hold the whole range is refused before anything is
// written; a failed write is reported. Both files end up behind the range.
Status CopyBlock(BinaryFile& source, std::int64_t sourcePos, std::int64_t length, BinaryFile& target,
                 std::int64_t targetPos, std::size_t bufferLen = 0);

// The same copy, moving the progress bar from `first` towards `last`; uses
// and updates progress.ProgressNow / ProgressShown.
Status CopyBlockProgress(BinaryFile& source, std::int64_t sourcePos, std::int64_t length, BinaryFile& target,
                         std::int64_t targetPos, int first, int last, Progress& progress, std::size_t bufferLen = 0);

}  // namespace cvc::foundation

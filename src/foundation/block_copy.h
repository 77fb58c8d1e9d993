#pragma once
#include <chrono>
#include <cstdint>
#include <vector>

#include "foundation/archive_entry.h"
#include "foundation/binary_file.h"
#include "foundation/progress.h"
#include "foundation/result.h"

namespace cvc::foundation {

// The BufferLen setting (Options), at least 1.
std::size_t BufferLen();

// Lets the stop button reach a copy in progress: between pieces the window
// system gets its turn now and then, and the copy ends at the first piece
// after a stop was asked for. Without a progress nothing stops the copy.
class CopyStop {
public:
    explicit CopyStop(Progress* progress) : progress_(progress) {}
    bool Active() const { return progress_ != nullptr; }
    // True once a stop was asked for.
    bool Stopped();

private:
    Progress* progress_;
    std::chrono::steady_clock::time_point nextYield_{};
};

// The end of a copy that a stop cut short. The entry counts as not written
// (neither done nor failed); its partial file is removed.
Error StoppedCopy();
bool IsStoppedCopy(const Error& error);

// Copies `length` bytes from `source` at `sourcePos` to `target` at
// `targetPos` (0-based) in pieces of `bufferLen` bytes (the setting when 0).
// A source that does not hold the whole range is refused before anything is
// written; a failed write is reported. Both files end up behind the range.
// With `stop` a stop ends the copy between pieces (StoppedCopy).
Status CopyBlock(BinaryFile& source, std::int64_t sourcePos, std::int64_t length, BinaryFile& target,
                 std::int64_t targetPos, std::size_t bufferLen = 0, CopyStop* stop = nullptr);

// The same copy, moving the progress bar from `first` towards `last`; uses
// and updates progress.ProgressNow / ProgressShown.
Status CopyBlockProgress(BinaryFile& source, std::int64_t sourcePos, std::int64_t length, BinaryFile& target,
                         std::int64_t targetPos, int first, int last, Progress& progress, std::size_t bufferLen = 0,
                         CopyStop* stop = nullptr);

}  // namespace cvc::foundation

/*
 * Copies a byte range from one open file to another through a single buffer. The copies with and
 * without a progress bar share one loop, which checks the range first, seeks each file once and
 * then lets the files' own positions carry it forward, so source and target must be separate
 * objects. A stop is polled between pieces and travels back as an ordinary error whose code is
 * ECANCELED, and that code is what tells it from a failure.
 */
#include "foundation/block_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "foundation/common.h"
#include "foundation/rounding.h"
#include "foundation/options.h"

namespace cvc::foundation {

std::size_t BufferLen() {
    // A setting below 1 becomes 4096 and one above 64 MiB becomes 64 MiB, which keeps the cast and
    // the copy buffer within bounds.
    std::int64_t n = settings::BufferLen.Number();
    if (n < 1) n = 4096;
    if (n > (std::int64_t{64} << 20)) n = std::int64_t{64} << 20;
    return static_cast<std::size_t>(n);
}

bool CopyStop::Stopped() {
    if (!progress_) return false;
    // The window system's turn costs more than a piece: it comes at most
    // every 50 ms, the flag is read after every piece.
    const auto now = std::chrono::steady_clock::now();
    if (now >= nextYield_) {
        progress_->Yield();
        nextYield_ = now + std::chrono::milliseconds(50);
    }
    return progress_->StopRequested();
}

Error StoppedCopy() { return Error{"EXT005", "", ECANCELED}; }

// Only the code is compared, so an error from elsewhere that carries ECANCELED counts as a stop
// too.
bool IsStoppedCopy(const Error& error) { return error.code == ECANCELED; }

namespace {

Status CopyPieces(BinaryFile& source, std::int64_t sourcePos, std::int64_t length, BinaryFile& target,
                  std::int64_t targetPos, std::size_t n, int first, int last, Progress* progress, CopyStop* stop) {
    if (length < 0 || sourcePos < 0) return Error{"ERR203", "negative range"};
    // This is negative when the position lies past the end: at 120 in a file of 100 bytes it is
    // -20, so even an empty range is refused.
    std::int64_t available = source.Size() - sourcePos;
    if (length > available) return Error{"ERR203", "the source ends before the range does"};
    source.Seek(sourcePos);
    target.Seek(targetPos);
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(length, static_cast<std::int64_t>(n))));
    auto piece = [&](std::size_t size) -> Status {
        if (source.Read(buffer.data(), size) != size) return Error{"ERR203", "short read"};
        if (!target.Write(buffer.data(), size)) return SystemError(target.Path().string(), errno);
        return Status::Ok();
    };
    auto ln = static_cast<std::int64_t>(n);
    if (length <= ln) {
        if (Status s = piece(static_cast<std::size_t>(length)); !s) return s;
        if (progress) progress->SetProgress(last);
        return Status::Ok();
    }
    std::int64_t k = length / ln;
    for (std::int64_t i = 1; i <= k; ++i) {
        if (Status s = piece(n); !s) return s;
        // The stop is not asked after the piece that completes the range, so a finished copy is
        // never reported as stopped. With pieces of 4, a length of 8 is checked once and a length
        // of 10 twice.
        if (stop && (i < k || length % ln > 0) && stop->Stopped()) return StoppedCopy();
        if (progress) {
            // The share of whole pieces is scaled onto the bar: from 10 to 50 with four pieces,
            // the first one gives 40 * 1 / 4 + 10 = 20. The bar itself moves only once the value
            // is at least 5 beyond what it shows.
            progress->ProgressNow = static_cast<int>(RoundHalfEven(static_cast<std::int64_t>(last - first) * i, k) + first);
            if (progress->ProgressNow >= progress->ProgressShown + 5) {
                progress->ProgressShown = progress->ProgressNow;
                progress->SetProgress(progress->ProgressNow);
            }
        }
    }
    if (auto rest = static_cast<std::size_t>(length % ln); rest > 0)
        if (Status s = piece(rest); !s) return s;
    return Status::Ok();
}

}  // namespace

Status CopyBlock(BinaryFile& source, std::int64_t sourcePos, std::int64_t length, BinaryFile& target,
                 std::int64_t targetPos, std::size_t bufferLen, CopyStop* stop) {
    return CopyPieces(source, sourcePos, length, target, targetPos, bufferLen ? bufferLen : BufferLen(), 0, 0, nullptr,
                      stop);
}

Status CopyBlockProgress(BinaryFile& source, std::int64_t sourcePos, std::int64_t length, BinaryFile& target,
                         std::int64_t targetPos, int first, int last, Progress& progress, std::size_t bufferLen,
                         CopyStop* stop) {
    return CopyPieces(source, sourcePos, length, target, targetPos, bufferLen ? bufferLen : BufferLen(), first, last,
                      &progress, stop);
}

}  // namespace cvc::foundation

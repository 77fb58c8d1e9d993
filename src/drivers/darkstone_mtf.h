#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "drivers/driver.h"
#include "foundation/binary_file.h"
#include "foundation/block_copy.h"
#include "foundation/progress.h"
#include "foundation/result.h"

namespace cvc::drivers {

// DarkStone MTF archives: a counted directory of "\"-separated names with
// offsets and sizes. An entry's data is either stored or a compressed block
// (first bytes AE BE or AF BE, a 12-byte head, then the stream); Size is
// always the number of bytes extraction produces. The format's entries are
// read by the driver's entry source: they go through MTF_Extract.
OpenOutcome OpenMTF(const OpenRequest& request);

// The most bytes a stream of `streamBytes` bytes can expand to: every group
// of one flag byte and eight two-byte copies gives 8 x 66 bytes.
std::int64_t MtfMaxExpansion(std::int64_t streamBytes);

// Expands a compressed stream (the bytes after the block head) to exactly
// `length` bytes. A copy that reaches before the start of the output, or a
// stream that ends before the output is full, is a corrupt entry.
foundation::Result<std::string> MtfDecompress(std::string_view stream, std::int64_t length);

// Writes the entry at `offset` (0-based) of `length` bytes to `target` at its
// current position: a compressed block expanded, anything else copied as
// stored. `source` is read in pieces of `bufferLen` bytes (the BufferLen
// setting when 0). Phase letters "D" (expanding) or "E" (copying), then "-".
// A failure writes nothing to `target`; the caller removes its file. With
// `stop` a stop ends the copy or the expansion midway (StoppedCopy).
foundation::Status MTF_Extract(foundation::BinaryFile& source, foundation::BinaryFile& target, std::int64_t offset,
                               std::int64_t length, foundation::Progress* progress, std::size_t bufferLen = 0,
                               foundation::CopyStop* stop = nullptr);

// The entry source of MTF archives: every entry through MTF_Extract.
std::shared_ptr<EntrySource> MtfEntrySource();

}  // namespace cvc::drivers

#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "foundation/result.h"

namespace cvc::console {

// Why `path` is not read as the file a command needs, as the reason of a
// one-line error (the system's words where it gives some); none when it
// opens for reading. A folder, a pipe or socket and a character device are
// each told for what they are. `disk`: a block device is read as the file
// it holds, as a scan reads it; else it is refused as a disk.
std::optional<std::string> InputRefusal(const std::string& path, bool disk);

// Why `folder` cannot take the files of an extraction, as the reason of a
// one-line error; none when it is a folder the user may write, or when the
// nearest folder that holds it is one (the missing ones are made).
std::optional<std::string> TargetRefusal(const std::string& folder);

// The first line of a file read as a stream (a pipe, /dev/stdin, a
// process substitution, a FIFO as much as a file): bytes up to the first
// line end, at most `limit` of them; "-" reads standard input. The error's
// detail is the system's reason.
foundation::Result<std::string> ReadFirstLine(const std::string& path, std::size_t limit);

}  // namespace cvc::console

#pragma once
#include <cstdint>
#include <filesystem>

#include "compilers/compile_common.h"
#include "foundation/binary_file.h"

namespace cvc::compilers {

// A template manifest (".TS") and the part files it names compiled into a
// compiled template (CVTP). Reports through `sink` (status and phase texts
// only); the output is created only once every part file was found, and a
// failure while writing leaves no partial output.
CompileResult CompileTemplateSource(const std::filesystem::path& manifest, CompileSink& sink);

// Copies `length` bytes from `source` at `sourcePos` to `target` at
// `targetPos` (0-based) in 4096-byte pieces; false on a short read or a
// failed write, which sets `writeFailed` when given (errno then tells why).
bool CopyFileRange(foundation::BinaryFile& source, std::int64_t sourcePos, std::int64_t length,
                   foundation::BinaryFile& target, std::int64_t targetPos, bool* writeFailed = nullptr);

}  // namespace cvc::compilers

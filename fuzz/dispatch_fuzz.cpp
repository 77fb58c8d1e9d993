#include <cstdint>
#include <cstdlib>
#include <string>

#include "browser/dispatch.h"
#include "browser/fallback_dispatch.h"

// The dispatch reads a file's head and its length: every extension row and
// the fallback signatures must decide on any bytes without reading past them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cvc::browser;
    FileHead head;
    head.bytes.assign(reinterpret_cast<const char*>(data), size < kHeadLength ? size : kHeadLength);
    head.length = static_cast<std::int64_t>(size);
    for (const auto& row : ExtensionTable()) {
        OpenChoice choice = ChooseOpenProc(row.extension, head);
        if (!choice.procedure.empty() && choice.procedure.find("Open") == std::string::npos) std::abort();
    }
    OpenChoice fallback = ChooseFallbackProc(head);
    if (!fallback.procedure.empty() && fallback.procedure.find("Open") == std::string::npos) std::abort();
    return 0;
}

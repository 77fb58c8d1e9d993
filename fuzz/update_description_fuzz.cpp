#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings_ui/version_check.h"

// Documents from the network: parsed, decided for both kinds of build, and
// their addresses turned into what the desktop would be handed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    auto description = cvc::settings_ui::ParseUpdateDescription(document);
    if (!description) return 0;
    for (bool privateBuild : {false, true}) {
        auto decision = cvc::settings_ui::DecideUpdate(*description, privateBuild, 87);
        if (decision.downloadAddress) (void)cvc::settings_ui::DownloadAddress(*decision.downloadAddress);
    }
    return 0;
}

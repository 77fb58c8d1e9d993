/*
 * Reads the About window's addresses from the settings on each call and tests an address's scheme
 * before it is opened.
 */
#include "settings_ui/about_links.h"

#include <cctype>

#include "foundation/options.h"

namespace cvc::settings_ui {

AboutLinks ReadAboutLinks() {
    namespace s = foundation::settings;
    return {s::ContactAddress.Text(), s::HomePage.Text(), s::PrivatePage.Text()};
}

bool IsOpenableLink(std::string_view address) {
    const auto colon = address.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme;
    for (char c : address.substr(0, colon)) scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

std::string UpdateDescriptionAddress() { return foundation::settings::UpdateURL.Text(); }

}  // namespace cvc::settings_ui

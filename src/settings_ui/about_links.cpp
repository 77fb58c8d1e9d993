#include "settings_ui/about_links.h"

#include "foundation/options.h"

namespace cvc::settings_ui {

AboutLinks ReadAboutLinks() {
    namespace s = foundation::settings;
    return {s::ContactAddress.Text(), s::HomePage.Text(), s::PrivatePage.Text()};
}

std::string UpdateDescriptionAddress() { return foundation::settings::UpdateURL.Text(); }

}  // namespace cvc::settings_ui

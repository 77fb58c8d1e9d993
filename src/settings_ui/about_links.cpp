#include "settings_ui/about_links.h"

#include "foundation/settings_store.h"

namespace cvc::settings_ui {

namespace {
std::string Option(const char* name, const char* fallback) {
    return foundation::ReadUserKey(foundation::SettingsPath("\\Options"), name, fallback);
}
}  // namespace

AboutLinks ReadAboutLinks() {
    return {Option("ContactAddress", "cratemax@corvid-software.invalid"),
            Option("HomePage", "http://www.corvid-software.invalid/cvc4.php3"),
            Option("PrivatePage", "http://www.corvid-software.invalid/private.php3?program=cvc4")};
}

std::string UpdateDescriptionAddress() {
    return Option("UpdateURL", "http://update.corvid-software.invalid/cvc4.cvu");
}

}  // namespace cvc::settings_ui

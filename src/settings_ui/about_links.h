#pragma once
// The About window's link targets, kept as settings.
#include <string>

namespace cvc::settings_ui {

struct AboutLinks {
    std::string contact;      // mail address, opened as "mailto:" + address
    std::string homePage;
    std::string privatePage;  // the private builds page
};
AboutLinks ReadAboutLinks();

// Where the update description is read from.
std::string UpdateDescriptionAddress();

}  // namespace cvc::settings_ui

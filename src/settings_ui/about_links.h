#pragma once
// The About window's link targets, kept as settings.
#include <string>
#include <string_view>

namespace cvc::settings_ui {

struct AboutLinks {
    std::string contact;      // mail address, opened as "mailto:" + address
    std::string homePage;
    std::string privatePage;  // the private builds page
};
AboutLinks ReadAboutLinks();

// Addresses from files and settings open only with these schemes: http,
// https and mailto.
bool IsOpenableLink(std::string_view address);

// Where the update description is read from.
std::string UpdateDescriptionAddress();

}  // namespace cvc::settings_ui

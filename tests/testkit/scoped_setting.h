#pragma once
#include <optional>
#include <string>

#include "foundation/options.h"

namespace cvc::testkit {

// Sets one setting for the length of a scope (std::nullopt: absent) and puts
// back what was stored before, absence included.
class ScopedSetting {
public:
    ScopedSetting(const foundation::Setting& setting, std::optional<std::string> value);
    ~ScopedSetting();
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    foundation::Setting setting_;
    std::optional<std::string> before_;
};

}  // namespace cvc::testkit

#include "testkit/scoped_setting.h"

#include "foundation/settings_store.h"

namespace cvc::testkit {

namespace {

// The settings are texts of the registry, which end at a NUL: no stored value
// holds one, so this default tells an absent value apart.
const std::string kAbsent("\0absent", 7);

std::optional<std::string> Stored(const foundation::Setting& setting) {
    std::string text = setting.Text(kAbsent);
    if (text == kAbsent) return std::nullopt;
    return text;
}

void Put(const foundation::Setting& setting, const std::optional<std::string>& value) {
    if (value) setting.Write(*value);
    else foundation::DeleteUserValue(setting.KeyPath(), std::string(setting.name));
}

}  // namespace

ScopedSetting::ScopedSetting(const foundation::Setting& setting, std::optional<std::string> value)
    : setting_(setting), before_(Stored(setting)) {
    Put(setting_, value);
}

ScopedSetting::~ScopedSetting() { Put(setting_, before_); }

}  // namespace cvc::testkit

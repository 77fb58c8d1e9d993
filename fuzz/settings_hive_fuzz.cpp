#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/settings_hive.h"
#include "split_input.h"

// A hive file as people may have edited it, then one change: reading keeps
// every byte, a stored value reads back as it was stored, and a store or a
// delete leaves every other value as it was.
//
// Input: hive text, key path, value name (the sub-key of a key deletion),
// value, and a byte that picks the change.
namespace {

using cvc::foundation::FoldHiveName;
using cvc::foundation::HiveText;
using cvc::foundation::NormaliseHiveKey;

void Check(bool holds) {
    if (!holds) std::abort();
}

std::string KeyOf(const std::string& path) { return FoldHiveName(NormaliseHiveKey(path)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = cvc::fuzzing::SplitInput(data, size, 5);
    const std::string& text = parts[0];
    const std::string& key = parts[1];
    const std::string& name = parts[2];
    const std::string& value = parts[3];
    const int change = parts[4].empty() ? 0 : static_cast<unsigned char>(parts[4][0]) % 3;

    const HiveText original(text);
    HiveText hive(text);
    Check(hive.Text() == text);
    const auto before = hive.Values();
    for (const auto& e : before) Check(hive.Find(e.key, e.name) == e.data);

    bool done = true;
    std::string touched = KeyOf(key);  // the key whose values change
    if (change == 0) hive.Store(key, name, value);
    if (change == 1) done = hive.DeleteValue(key, name);
    if (change == 2) {
        done = hive.DeleteKey(key, name);
        touched = KeyOf(name.empty() ? key : key + "\\" + name);
    }
    auto isTouched = [&](const HiveText::Entry& e) {
        return done && KeyOf(e.key) == touched && (change == 2 || FoldHiveName(e.name) == FoldHiveName(name));
    };

    const HiveText again(hive.Text());
    Check(again.Text() == hive.Text());
    if (change == 0) Check(again.Find(key, name) == value);
    if (change == 1) Check(!again.Find(key, name));
    for (const auto& e : before)
        if (!isTouched(e)) Check(again.Find(e.key, e.name) == e.data);
    for (const auto& e : again.Values()) {
        if (isTouched(e)) Check(change == 0);
        else Check(original.Find(e.key, e.name) == e.data);
    }
    if (change == 0) {
        // Storing the same value again changes nothing more.
        HiveText twice(again.Text());
        twice.Store(key, name, value);
        Check(twice.Text() == again.Text());
    }
    return 0;
}

#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "drivers/driver.h"
#include "open_descriptors.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

// One refused archive: what it shows, its bytes, the message key and icon,
// and where it matters whether the driver knew the signature (a known one
// keeps the fallbacks from calling the same driver again).
struct RefusalCase {
    const char* what;
    std::string bytes;
    const char* key;
    cvc::foundation::Icon icon;
    std::optional<bool> recognised = std::nullopt;
};

// Opens each case's bytes under `fileName` with the open procedure `proc`:
// every one is refused with its key and icon, and leaves no descriptor open.
inline void ExpectRefusals(const char* proc, const char* fileName, const std::vector<RefusalCase>& cases) {
    cvc::testkit::TempFolder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cvc::testkit::WriteFileBytes(dir / fileName, c.bytes);
        const std::size_t held = OpenDescriptorCount();
        cvc::testkit::RecordingProgress progress;
        auto out = cvc::drivers::FindDriver(proc)(cvc::drivers::OpenRequest{dir / fileName, &progress, nullptr});
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(OpenDescriptorCount(), held);
        EXPECT_EQ(out.refusal().message.key, c.key);
        EXPECT_EQ(out.refusal().message.icon, c.icon);
        if (c.recognised) {
            EXPECT_EQ(out.refusal().recognised, *c.recognised);
        }
    }
}

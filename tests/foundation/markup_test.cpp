#include "foundation/markup.h"

#include <gtest/gtest.h>

namespace cvc::foundation {
namespace {

TEST(EscapeMarkup, EntitiesAndControlBytes) {
    struct Case {
        std::string_view text;
        ControlBytes controls;
        std::string_view escaped;
    };
    const Case cases[] = {
        {"a&b<c>d\"e'f", ControlBytes::Keep, "a&amp;b&lt;c&gt;d&quot;e&#39;f"},
        {"a&b<c>d\"e'f", ControlBytes::Drop, "a&amp;b&lt;c&gt;d&quot;e&#39;f"},
        {"&amp;", ControlBytes::Keep, "&amp;amp;"},  // an entity already written is escaped again
        {"line\r\n\tnext\x01\x1f", ControlBytes::Keep, "line\r\n\tnext\x01\x1f"},
        {"line\r\n\tnext\x01\x1f", ControlBytes::Drop, "linenext"},
        {"caf\xC3\xA9 \x7F", ControlBytes::Drop, "caf\xC3\xA9 \x7F"},  // bytes from 0x20 up stay as they are
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeMarkup(c.text, c.controls), c.escaped) << c.text;
}

}  // namespace
}  // namespace cvc::foundation

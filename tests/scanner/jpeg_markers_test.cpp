// The search of scan data for its first marker, at each width the machine
// takes it at, against the same search byte after byte.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "scanner/detectors/jpeg_markers.h"
#include "scanner/scan_fixtures.h"

namespace cvc::scantest {
namespace {

// The search for the end of scan data, at each width this machine takes it
// at, against the same search byte after byte: FF bytes stuffed or not, in
// runs, and stretches longer than the widest step whose stuffed FF bytes
// and marker fall at every place of a step (a stuffed FF at a step's last
// byte, its zero in the next step) and of the last bytes searched, from
// every start to every end (the FF at the last byte searched, with a zero
// after it or not).
TEST(JpegMarkers, UnstuffedFFFoundAsByteByByteFromEveryStartToEveryEnd) {
    std::mt19937 rng(8);
    const std::uint8_t picks[] = {0xFF, 0xFF, 0x00, 0xD0, 0xD9, 0x12};
    std::string bytes = JpegBaselineCodes(4, 4, false, 2) + std::string(40, '\x7F');
    for (int i = 0; i < 120; ++i) bytes += static_cast<char>(picks[rng() % std::size(picks)]);
    bytes += std::string(33, '\xFF') + "\x00";
    std::string coded(170, '\x55');
    for (const std::size_t at : {20, 71, 72, 140}) coded.replace(at, 2, std::string("\xFF\x00", 2));
    bytes += coded + "\xFF\xD9" + coded + "\xFF\xFF" + coded + "\xFF";
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t n = bytes.size() - 1;
    const std::vector<int> widths = scanner::UnstuffedFFWidths();
    std::size_t hits = 0;
    for (std::size_t from = 0; from <= n; ++from)
        for (std::size_t to = from; to <= n; ++to) {
            const std::uint8_t* slow = scanner::FirstUnstuffedFFByteByByte(data + from, data + to);
            ASSERT_EQ(scanner::FirstUnstuffedFF(data + from, data + to), slow) << from << " to " << to;
            for (const int width : widths)
                ASSERT_EQ(scanner::FirstUnstuffedFFAt(width, data + from, data + to), slow)
                    << width << " bytes at a time, " << from << " to " << to;
            hits += slow ? 1 : 0;
        }
    EXPECT_GT(hits, 0u);
}

}  // namespace
}  // namespace cvc::scantest

// The check that keeps the fuzz targets' seed files what the builders write.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "scanner/scan_test_util.h"
#include "testkit/byte_writer.h"

namespace cvc::scantest {
namespace {

// A seed held as written passes; one missing, cut, grown or changed fails,
// named, with the first byte that differs.
TEST(FuzzSeedFiles, EachSeedHeldOtherThanWrittenFailsByItsName) {
    const FuzzSeeds seeds{{"one", "abcdef"}, {"two", std::string("x\0y", 3)}};
    struct Case {
        const char* what;
        std::string name;
        std::string held;  // empty: no file
        std::string failure;
    };
    const Case cases[] = {
        {"missing", "one", "", "one\" is missing"},
        {"changed", "two", std::string("x\0z", 3),
         "two\" (3 bytes) differs from what its builder writes (3 bytes) from byte 2"},
        {"cut", "one", "abc", "one\" (3 bytes) differs from what its builder writes (6 bytes) from byte 3"},
        {"grown", "one", "abcdefg", "one\" (7 bytes) differs from what its builder writes (6 bytes) from byte 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::TempFolder folder;
        ExpectFuzzSeedsIn(folder.Path(), seeds, true);
        if (c.held.empty()) std::filesystem::remove(folder / c.name);
        else testkit::WriteFileBytes(folder / c.name, c.held);
        EXPECT_NONFATAL_FAILURE(ExpectFuzzSeedsIn(folder.Path(), seeds, false), c.failure);
        // Written again, they hold.
        ExpectFuzzSeedsIn(folder.Path(), seeds, true);
        ExpectFuzzSeedsIn(folder.Path(), seeds, false);
    }
}

}  // namespace
}  // namespace cvc::scantest

// Points the settings, user data and temporary folders of the test process
// at a private folder, so that tests never touch the user's own files.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/test_env.h"

int main(int argc, char** argv) {
    cvc::testkit::IsolateEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    cvc::testkit::CleanEnvironment();
    return rc;
}

// Main of the window tests: an offscreen Qt application around GoogleTest.
#include <cstdlib>

#include <QApplication>
#include <gtest/gtest.h>

#include "testkit/test_env.h"

int main(int argc, char** argv) {
    cvc::testkit::IsolateEnvironment();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    cvc::testkit::CleanEnvironment();
    return rc;
}

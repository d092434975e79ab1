// Every test program starts here: a Qt application object for the test's thread, and the fake OS
// layer with its folders in a fresh temporary directory, so no test touches the real home.
#include "support/fake_sysutil.h"

#include "os/sysutil.h"

#include <gtest/gtest.h>

#ifdef QUARLO_TEST_GUI
#include "app/application.h"
using TestApp = quarlo::Application;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest does it before running them) needs no application and no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
#ifndef QUARLO_TEST_X11
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    if (qEnvironmentVariableIsEmpty("OMP_THREAD_LIMIT")) qputenv("OMP_THREAD_LIMIT", "1");
    TestApp app(argc, argv);
    quarlo::install_sysutil(std::make_unique<quarlo::test::FakeSysUtil>());
    return RUN_ALL_TESTS();
}

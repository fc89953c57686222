// The main of every test executable: environment, application object, GoogleTest.
#include "test_env.h"

#include <QCoreApplication>
#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>
#ifdef KESTRAP_TEST_GUI
#include <QApplication>
#endif

namespace test_env {
void InstallListener();
}

// A test executable may define this to run before the application object
// exists (browser schemes must be registered then).
__attribute__((weak)) void KestrapTestBeforeApplication();

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    setenv("LC_NUMERIC", "C", 1);
    testing::InitGoogleTest(&argc, argv);
    if (KestrapTestBeforeApplication)
        KestrapTestBeforeApplication();
#ifdef KESTRAP_TEST_GUI
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    std::setlocale(LC_NUMERIC, "C");
    test_env::InstallListener();
    return RUN_ALL_TESTS();
}

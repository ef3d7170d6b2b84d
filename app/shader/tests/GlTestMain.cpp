// Tests that draw with OpenGL, on a virtual X display (run under xvfb-run): Qt on its xcb platform, so
// that Mesa's software renderer gives every machine the same OpenGL 3.3.
#include "platform/foundation/KeepLibrariesLoaded.h"

#include <QGuiApplication>
#include <cstdio>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(
            stderr, "shader GL tests: no X display; run them under xvfb-run (scripts/setup installs xvfb)\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    const vl::KeepLibrariesLoaded keep; // Mesa's driver, for the leak check at exit
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The interface's tests that draw with OpenGL: widgets in real windows on a virtual X display (run
// under xvfb-run), Qt on its xcb platform over Mesa's software renderer, with the bundled font.
#include "app/ui/UiHarness.h"
#include "platform/foundation/KeepLibrariesLoaded.h"

#include <QApplication>
#include <cstdio>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "GL interface tests: no X display; run them under xvfb-run\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    const vl::KeepLibrariesLoaded keep; // Mesa's driver, for the leak check at exit
    testing::InitGoogleTest(&argc, argv);
    if (const QString problem = vl::harness::prepareApplication(); !problem.isEmpty()) {
        std::fprintf(stderr, "GL interface tests: the bundled font did not load: %s\n", qPrintable(problem));
        return 1;
    }
    return RUN_ALL_TESTS();
}

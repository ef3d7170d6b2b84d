// Tests of views on a real X display (run under xvfb-run): Qt on its xcb platform, with the bundled
// font and the accessibility of painted views in place. Pictures for review go to $VL_UI_REVIEW_DIR.
#include "app/ui/UiHarness.h"

#include <QApplication>
#include <cstdio>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "x11 tests: no X display; run them under xvfb-run (scripts/setup installs xvfb)\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    if (const QString problem = vl::harness::prepareApplication(); !problem.isEmpty()) {
        std::fprintf(stderr, "x11 tests: the bundled font did not load: %s\n", qPrintable(problem));
        return 1;
    }
    return RUN_ALL_TESTS();
}

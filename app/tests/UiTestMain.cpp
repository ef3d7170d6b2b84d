// The interface's tests: widgets in offscreen windows under a QApplication, with the bundled font
// and the accessibility of painted views in place. Pictures for review go to $VL_UI_REVIEW_DIR.
#include "app/ui/UiHarness.h"

#include <QApplication>
#include <cstdio>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    if (const QString problem = vl::harness::prepareApplication(); !problem.isEmpty()) {
        std::fprintf(stderr, "ui_tests: the bundled font did not load: %s\n", qPrintable(problem));
        return 1;
    }
    return RUN_ALL_TESTS();
}

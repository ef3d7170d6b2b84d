// The interface's tests: widgets in offscreen windows under a QApplication, with the bundled font
// and the accessibility of painted views in place. Pictures for review go to $VL_UI_REVIEW_DIR.
// $VL_TEST_SCREEN ("WIDTHxHEIGHT") gives the offscreen screen's size, else Qt's default one.
#include "app/ui/UiHarness.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QTemporaryDir screenFolder;
    QByteArray platform = "offscreen";
    if (const QString screen = qEnvironmentVariable("VL_TEST_SCREEN"); !screen.isEmpty()) {
        const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(screen);
        if (!size.hasMatch()) {
            std::fprintf(stderr, "ui_tests: VL_TEST_SCREEN is \"%s\", not WIDTHxHEIGHT\n", qPrintable(screen));
            return 1;
        }
        // The offscreen platform's configuration: one screen of that size at 96 dots an inch.
        const QString path = screenFolder.filePath(QStringLiteral("screen.json"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return 1;
        file.write(QStringLiteral(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": %1, "height": %2,)"
                                  R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                       .arg(size.captured(1), size.captured(2))
                       .toUtf8());
        file.close();
        platform += ":configfile=" + QFile::encodeName(path);
    }
    qputenv("QT_QPA_PLATFORM", platform);
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    if (const QString problem = vl::harness::prepareApplication(); !problem.isEmpty()) {
        std::fprintf(stderr, "ui_tests: the bundled font did not load: %s\n", qPrintable(problem));
        return 1;
    }
    return RUN_ALL_TESTS();
}

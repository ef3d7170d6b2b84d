// The interface's tests: widgets in offscreen windows under a QApplication, with the bundled font
// and the accessibility of painted views in place. Pictures for review go to $VL_UI_REVIEW_DIR.
// $VL_TEST_SCREEN ("WIDTHxHEIGHT", or several separated by commas for screens side by side) gives the
// offscreen screens' sizes, else Qt's default screen.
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
    if (const QString screens = qEnvironmentVariable("VL_TEST_SCREEN"); !screens.isEmpty()) {
        // The offscreen platform's configuration: the screens side by side, left to right, at 96
        // dots an inch.
        QStringList entries;
        int x = 0;
        for (const QString& screen : screens.split(QLatin1Char(','))) {
            const QRegularExpressionMatch size =
                QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(screen);
            if (!size.hasMatch()) {
                std::fprintf(stderr, "ui_tests: VL_TEST_SCREEN is \"%s\", not WIDTHxHEIGHT[,WIDTHxHEIGHT…]\n",
                             qPrintable(screens));
                return 1;
            }
            entries << QStringLiteral(R"({"name": "screen%1", "x": %2, "y": 0, "width": %3, "height": %4,)"
                                      R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1})")
                           .arg(entries.size())
                           .arg(x)
                           .arg(size.captured(1), size.captured(2));
            x += size.captured(1).toInt();
        }
        const QString path = screenFolder.filePath(QStringLiteral("screens.json"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return 1;
        file.write(
            (QStringLiteral(R"({"screens": [)") + entries.join(QStringLiteral(", ")) + QStringLiteral("]}"))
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

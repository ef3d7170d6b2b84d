// Google Test under a QCoreApplication. Settings written by the tests go to a configuration folder
// of their own, never the developer's.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QTemporaryDir configHome;
    if (!configHome.isValid()) {
        std::fprintf(stderr, "foundation_tests: no temporary folder for the settings: %s\n",
                     qPrintable(configHome.errorString()));
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

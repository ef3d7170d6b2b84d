// The resource folder found from an executable's folder in install and build trees, and the
// environment's override.
#include "platform/foundation/Resources.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(Resources, TheFolderIsFoundUpwardsFromTheExecutable) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    for (const char* folder : {"usr/bin", "usr/share/vellora/manual", "build/default/tools/se-probe",
                               "build/default/share/vellora", "bare/bin"})
        ASSERT_TRUE(dir.mkpath(folder));
    struct Case {
        const char* executableFolder;
        QString found;
    };
    const Case cases[] = {
        {"usr/bin", dir.filePath("usr/share/vellora")},                            // installed
        {"build/default/tools/se-probe", dir.filePath("build/default/share/vellora")}, // a build tree's program
        {"build/default", dir.filePath("build/default/share/vellora")},
        {"bare/bin", QString()},                                                   // none anywhere above
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executableFolder);
        // Above the temporary folder there may be a share/vellora of the machine's: only look below it.
        const QString found = vl::resourceFolderAbove(dir.filePath(c.executableFolder));
        if (c.found.isEmpty()) EXPECT_FALSE(found.startsWith(root.path()));
        else EXPECT_EQ(found, c.found);
    }
}

TEST(Resources, TheEnvironmentNamesTheFolderInstead) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QByteArray before = qgetenv("VELLORA_RESOURCES");
    qputenv("VELLORA_RESOURCES", root.path().toLocal8Bit());
    EXPECT_EQ(vl::resourceFolder(), QDir::cleanPath(root.path()));
    EXPECT_EQ(vl::resourcePath("manual/manual.md"), QDir::cleanPath(root.path()) + "/manual/manual.md");
    if (before.isEmpty()) qunsetenv("VELLORA_RESOURCES");
    else qputenv("VELLORA_RESOURCES", before);
}

} // namespace

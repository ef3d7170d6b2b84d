// The "Controls" alert over a window offscreen, with a control library on a temporary folder: the
// outcome of a file handed to the application, the latest of two, files of other kinds left alone,
// and "OK" clearing the message until the next file; and the controls files a command line names.
#include "ControlFixtures.h"
#include "app/controls/ControlLibrary.h"
#include "app/shell/ControlsAlert.h"
#include "app/shell/LaunchHandoff.h"
#include "app/ui/UiHarness.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <fstream>
#include <thread>

namespace {

using namespace vl::fixtures;

// Members are constructed in declaration order. The temporary home must exist before the library
// placed under it, and the library before the alert that uses it. builtIn stays empty, so every
// set in the library comes from a file opened here.
class ControlsAlertTest : public testing::Test {
protected:
    TemporaryFolder home;
    std::vector<vl::ControlSet> builtIn;
    vl::ControlLibrary library{home.path() / "Controls", &builtIn};
    QWidget window;
    vl::ControlsAlert alert{window, library};

    // Writes the bytes to a file named name inside the temporary home and returns its path for the
    // alert.
    QString file(const std::string& name, const std::string& bytes) {
        const auto path = home.path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return QString::fromStdString(path.string());
    }
};

TEST_F(ControlsAlertTest, ShowsTheLatestOutcomeUntilOK) {
    ASSERT_TRUE(vl::harness::show(window, {600, 400}));
    // The second file's extension is in mixed case and is still opened as a controls file.
    const QString one = file("One.vlcontrols", vl::ControlSet::fileData(oneKnobSet("one", "One dial")));
    const QString three = file(
        "Three.VlControls",
        vl::ControlSet::fileData(controlSet("three", "Three", {knob("a", 1), knob("b", 2), switchControl("c", 2, 3)})));
    // Another kind of file is ignored completely. The "{}" file with the controls extension is
    // refused as no controls file.
    const QString sound = file("Sound.vlpatch", "{}");
    const QString broken = file("Broken.vlcontrols", "{}");

    alert.openFiles({sound});
    EXPECT_FALSE(alert.message());
    EXPECT_EQ(alert.box(), nullptr);

    // A single control is counted in the singular: "1 control".
    alert.openFiles({one});
    ASSERT_TRUE(alert.message());
    EXPECT_EQ(*alert.message(), "\u201COne dial\u201D is in your controls: 1 control. Choose one from a face's inspector.");
    ASSERT_NE(alert.box(), nullptr);
    EXPECT_EQ(alert.box()->windowTitle(), "Controls");
    EXPECT_EQ(alert.box()->windowModality(), Qt::WindowModal);
    QMessageBox* box = alert.box();

    // Two files in one call: only the last outcome is shown. The refusal of the broken file is
    // replaced, and the same box object is reused rather than a second alert opened.
    alert.openFiles({broken, three});
    EXPECT_EQ(alert.box(), box); // one alert, its text replaced
    EXPECT_EQ(box->informativeText().toStdString(), "\u201CThree\u201D is in your controls: 3 controls. Choose one from a face's inspector.");
    alert.openFiles({broken});
    EXPECT_EQ(box->informativeText().toStdString(), "That isn't a Vellora controls file.");
    // A path that does not exist gets the "couldn't be read" message, which is distinct from the
    // message for unreadable contents.
    alert.openFiles({QString::fromStdString((home.path() / "missing.vlcontrols").string())});
    EXPECT_EQ(box->informativeText().toStdString(), "That controls file couldn't be read.");
    vl::harness::save(vl::harness::render(*box, 2), "controls-alert");

    // Clicks the box's only button (OK). qWait lets the close be processed before the message and
    // box are checked as cleared.
    QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_FALSE(alert.message());
    EXPECT_EQ(alert.box(), nullptr);
    // Opening a file after OK brings up a new box.
    alert.openFiles({one});
    ASSERT_NE(alert.box(), nullptr);
    EXPECT_TRUE(alert.message());
    // Only "One dial" and "Three" are held. The broken and missing files added nothing, and
    // opening the "one" file a second time did not add a second copy.
    EXPECT_EQ(library.sets().size(), 2u);
}

TEST(LaunchArgumentsTest, ControlsFilesAreTheArgumentsOfThatExtension) {
    const QString here = QDir::currentPath();
    // Only arguments ending in the controls extension count, in any case. A relative path is made
    // absolute against the current folder, and the program's own name is excluded. The value after
    // --screenshot is skipped even though it has the extension, and "e.vlcontrols.txt" does not
    // count.
    EXPECT_EQ(vl::controlsFilesInArguments({"vellora", "a.vlcontrols", "-VLLibraryDirectory", "/tmp/x", "/b/C.VLCONTROLS",
                                             "--screenshot", "shot.vlcontrols", "d.vlpatch", "e.vlcontrols.txt"}),
              (QStringList{here + "/a.vlcontrols", "/b/C.VLCONTROLS"}));
    EXPECT_TRUE(vl::controlsFilesInArguments({"vellora"}).isEmpty());
}

TEST(LaunchArgumentsTest, SignInAddressesAreTheArgumentsOfTheScheme) {
    // Only arguments in the app's scheme with "//" after the colon are kept. The colon-only form
    // and https addresses are dropped.
    EXPECT_EQ(vl::addressesInArguments({"vellora", "vellora://auth?code=1", "a.vlcontrols", "https://x", "vellora:auth"}),
              (QStringList{"vellora://auth?code=1"}));
}

// A later launch hands files and a sign-in address to the running one over the user's socket; what
// is neither an absolute path nor a "vellora://" address is dropped.
TEST(LaunchHandoffTest, FilesAndSignInAddressesReachTheRunningOne) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // The runtime folder is pointed at a fresh temporary folder so the listening socket cannot
    // meet another running instance, and restored afterwards.
    const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    vl::LaunchHandoff running;
    ASSERT_TRUE(running.listen());
    QStringList files;
    QList<QUrl> addresses;
    QObject::connect(&running, &vl::LaunchHandoff::filesReceived, [&](const QStringList& got) { files += got; });
    QObject::connect(&running, &vl::LaunchHandoff::addressReceived, [&](const QUrl& got) { addresses << got; });
    std::atomic<int> took{-1};
    // handOff runs on its own thread because the listener on the main thread only accepts while
    // events are processed in the loop below.
    std::thread later([&] {
        took = vl::LaunchHandoff::handOff(
            {"/music/set.vlcontrols", "vellora://auth?code=abc", "relative.vlcontrols", "https://elsewhere"});
    });
    QElapsedTimer timer;
    timer.start();
    while (took < 0 && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    later.join();
    // Delivers signals still queued after the sender has finished.
    QCoreApplication::processEvents();
    qputenv("XDG_RUNTIME_DIR", before);
    EXPECT_EQ(took, 1);
    // The relative path and the https address were dropped: only the absolute file and the scheme
    // address arrive.
    EXPECT_EQ(files, QStringList{"/music/set.vlcontrols"});
    EXPECT_EQ(addresses, QList<QUrl>{QUrl("vellora://auth?code=abc")});
}

} // namespace

// The visuals window drawing with OpenGL on a virtual X display (Mesa's llvmpipe), over the editing
// model and an audio host on the null output that plays: the pulse brightens while a chord sounds and
// the view falls to the idle rate in silence, a sound with art modules wired into a Screen draws its
// chain, and every built-in chosen from the menu is drawn. Pictures go to $VL_UI_REVIEW_DIR.
#include "app/visualswindow/VisualsView.h"

#include "ModelFixtures.h"
#include "app/ui/UiHarness.h"
#include "app/visuals/BuiltInShader.h"
#include "app/visualswindow/VisualsWindow.h"
#include "testsupport/WaitFor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <algorithm>

namespace {

using vl::SynthModel;
using vltest::ModelTest;

using VisualsViewTest = ModelTest;

// Runs the event loop until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void runFor(int milliseconds) {
    waitUntil([] { return false; }, milliseconds);
}

// The mean brightness of the view's picture, 0…255.
double brightness(vl::VisualsView& view) {
    const QImage image = view.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QRgb c = image.pixel(x, y);
            sum += (qRed(c) + qGreen(c) + qBlue(c)) / 3.0;
        }
    return sum / ((image.height() / 2.0) * (image.width() / 2.0));
}

// The share of the view's pixels with a bright channel (above 150 of 255): light drawn on the dark
// ground, which the ground itself and a dim picture never reach.
double brightShare(vl::VisualsView& view) {
    const QImage image = view.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    std::size_t bright = 0, all = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2, ++all) {
            const QRgb c = image.pixel(x, y);
            if (std::max({qRed(c), qGreen(c), qBlue(c)}) > 150) ++bright;
        }
    return all == 0 ? 0 : double(bright) / double(all);
}

void review(QWidget& window, const QString& name) {
    const QString folder = qEnvironmentVariable("VL_UI_REVIEW_DIR");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    window.grab().save(folder + "/" + name + ".png");
}

TEST_F(VisualsViewTest, PulseBrightensWithAChordAndSilenceFallsToTheIdleRate) {
    SynthModel& model = makeModel();
    host().start();
    vl::VisualsWindow window(model);
    ASSERT_TRUE(vl::harness::show(window, {640, 420}));
    ASSERT_NE(window.view(), nullptr) << "an X display with OpenGL";
    vl::VisualsView& view = *window.view();
    ASSERT_TRUE(waitUntil([&] { return view.drawingText() == "visual \u201CPulse\u201D"; }, 60000))
        << view.drawingText();
    EXPECT_TRUE(view.drawsScaled()) << "llvmpipe draws at half size";

    runFor(1500);
    const double quiet = brightness(view);
    for (const std::uint8_t note : {60, 64, 67}) host().noteOn(note, 1.0f);
    runFor(700);
    const double chord = brightness(view);
    EXPECT_EQ(view.framesPerSecond(), 60);
    review(window, "visuals-pulse-chord");
    EXPECT_GT(chord, quiet + 3) << "rings and a brighter room while the chord sounds";

    for (const std::uint8_t note : {60, 64, 67}) host().noteOff(note);
    EXPECT_TRUE(waitUntil([&] { return view.framesPerSecond() < 60; }, 12000))
        << "released notes leave after 3 s and the level falls";
    EXPECT_GE(view.framesPerSecond(), 10);
    EXPECT_LE(view.framesPerSecond(), 30);
    const long long before = view.framesDrawn();
    runFor(1000);
    EXPECT_LE(view.framesDrawn() - before, 35) << "the quiet rate, not 60";
}

TEST_F(VisualsViewTest, NotesPlayedWhileTheWindowIsClosedDoNotFlashWhenItOpens) {
    SynthModel& model = makeModel();
    host().start();
    vl::VisualsWindow window(model);
    ASSERT_NE(window.view(), nullptr);
    for (int i = 0; i < 60; ++i) {
        host().noteOn(std::uint8_t(40 + i % 40), 0.8f);
        host().noteOff(std::uint8_t(40 + i % 40));
        runFor(10);
    }
    runFor(600); // every note rendered, long before the window opens
    ASSERT_TRUE(vl::harness::show(window, {640, 420}));
    window.view()->advance();
    runFor(200);
    EXPECT_EQ(window.view()->notesListed(), 0u) << "the notes of the closed window were dropped";
    host().noteOn(72, 1.0f);
    EXPECT_TRUE(waitUntil([&] { return window.view()->notesListed() == 1; }, 3000)) << "a new note is listed";
}

TEST_F(VisualsViewTest, ASoundWithArtModulesDrawsItsChain) {
    vl::Patch sound = vl::Patch::defaultPatch();
    const auto add = [&](const char* id, const char* type) {
        vl::Patch::Node node;
        node.id = id;
        node.type = type;
        sound.nodes.push_back(std::move(node));
    };
    const auto wire = [&](const char* from, const char* to) {
        vl::Patch::Link link;
        link.id = std::string(from) + "-" + to;
        link.from = {from, "out"};
        link.to = {to, "in"};
        sound.links.push_back(std::move(link));
    };
    add("turn", "art.rotate@1");
    add("rings", "art.rings@1");
    add("glow", "art.glow@1");
    add("colour", "art.palette@1");
    add("screen", "screen@1");
    wire("turn", "rings");
    wire("rings", "glow");
    wire("glow", "colour");
    wire("colour", "screen");
    SynthModel& model = makeModel(sound);
    host().start();
    vl::VisualsWindow window(model);
    ASSERT_TRUE(vl::harness::show(window, {640, 420}));
    ASSERT_NE(window.view(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return window.view()->drawingText() == "art chain"; }, 60000))
        << window.view()->drawingText();
    // The chain's program may still be compiling on a busy machine: wait for its frames, not a fixed time.
    EXPECT_TRUE(waitUntil([&] { return brightShare(*window.view()) > 0.005; }, 20000))
        << "rings of colour, bright share " << brightShare(*window.view());
    EXPECT_EQ(window.view()->framesPerSecond(), 60) << "an art chain always asks for 60";
    review(window, "visuals-art-chain");
}

TEST_F(VisualsViewTest, EveryBuiltInChosenFromTheMenuIsDrawn) {
    SynthModel& model = makeModel();
    host().start();
    vl::VisualsWindow window(model);
    ASSERT_TRUE(vl::harness::show(window, {640, 420}));
    ASSERT_NE(window.view(), nullptr);
    const auto& actions = window.visualMenu().actions();
    ASSERT_EQ(std::size_t(actions.size()), vl::BuiltInShader::all().size());
    for (std::size_t i = 0; i < vl::BuiltInShader::all().size(); ++i) {
        const vl::BuiltInShader& entry = vl::BuiltInShader::all()[i];
        SCOPED_TRACE(entry.id);
        actions[qsizetype(i)]->trigger();
        const std::string drawing = "visual \u201C" + entry.shader.name + "\u201D";
        ASSERT_TRUE(waitUntil([&] { return window.view()->drawingText() == drawing; }, 60000))
            << window.view()->drawingText();
        const long long before = window.view()->framesDrawn();
        ASSERT_TRUE(waitUntil([&] { return window.view()->framesDrawn() > before + 2; }, 10000));
        EXPECT_GT(brightness(*window.view()), 2);
        review(window, QString::fromStdString("visuals-" + entry.id));
    }
}

} // namespace

// A lesson acted out over the real main window on the manual clock: the views' lesson anchors, the
// pointer gliding to them, pressing, pulling wires, showing menu paths, and turning knobs and face
// controls; the overlay that draws it. Pictures go to the review folder.
#include "FaceViewFixtures.h"
#include "ShellFixtures.h"
#include "SynthEngine/patch/FourCharCode.h"
#include "app/audio/AudioHost.h"
#include "app/controls/ControlLibrary.h"
#include "app/lessons/BuiltInLessonRunner.h"
#include "app/lessons/LiveLessonPerformer.h"
#include "app/model/MacroEditing.h"
#include "app/model/SynthModel.h"
#include "app/library/PatchStore.h"
#include "app/ownmodules/ModuleLevelView.h"
#include "app/pluginhost/PluginHost.h"
#include "app/shell/LessonPointer.h"
#include "app/shell/LessonPointerOverlay.h"
#include "app/shell/InspectorColumn.h"
#include "app/shell/MainWindow.h"
#include "app/songmodel/SongModel.h"
#include "app/songmodel/Transport.h"
#include "app/ui/Accessibility.h"
#include "app/ui/LessonAnchors.h"
#include "app/ui/UiHarness.h"
#include "platform/foundation/UndoManager.h"
#include "platform/plugins/PluginDiscovery.h"
#include "platform/tests/PluginFixtures.h"
#include "testsupport/WaitFor.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>

namespace vl {
namespace {

using namespace std::chrono_literals;
using Timing = BuiltInLessonRunner::Timing;

// Event times are compared as these two-decimal texts, so each timing check is exact only to the
// 10 ms steps that runTo takes.
std::string stamp(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

// The steps text is pasted in as raw JSON, so callers must pass a valid array. The rest of the
// lesson is fixed: tempo 120, one bar and the patch name "My Test".
Lesson lessonWithSteps(const std::string& steps) {
    return Lesson::read(R"({"id": "test", "title": "Test", "summary": "A test.", "patchName": "My Test",
        "riff": {"tempo": 120, "bars": [[60, null, 64, null]]}, "steps": )" + steps + "}");
}

// Twenty words: a silent line of about 7.6 s, long enough for any cue of these tests.
constexpr const char* twentyWords = "a b c d e f g h i j k l m n o p q r s t";

// The lesson's start sound with a filter beside the oscillator, under an id the library writes.
Patch filteredSound() {
    Patch patch = Lesson::defaultLessonPatch();
    patch.id = "8a0d4c52-2f39-4a55-9a63-5c1f0c7e2b10";
    // The filter is copied from the oscillator node so it inherits that node's other fields; its
    // params are cleared and it gets its own rack order.
    Patch::Node filter = patch.nodes[1];
    filter.id = "filter";
    filter.type = "filter.svf@1";
    filter.params = {};
    filter.rack.order = 6;
    patch.nodes.push_back(filter);
    return patch;
}

const std::string jx10URI = "http://drobilla.net/plugins/mda/JX10";

// The filtered sound with mda's JX10 as the module "synth", showing the knobs given on its card.
Patch withJX10(std::vector<Patch::Plugin::Knob> knobs) {
    // Copies the first node of the filtered sound (voice), renames it "synth", makes it an
    // instrument plug-in node and attaches the installed plug-in's record.
    Patch sound = filteredSound();
    Patch::Node synth = sound.nodes.front();
    synth.id = "synth";
    synth.type = "au.instrument@1";
    synth.params = {};
    synth.rack.order = 9;
    synth.setPlugin(fixtures::installed(jx10URI).record());
    // An empty knob list leaves the record's own knobs in place; a non-empty list replaces them.
    if (!knobs.empty()) synth.editPlugin()->knobs = std::move(knobs);
    sound.nodes.push_back(synth);
    return sound;
}

// The fixture puts a real MainWindow on the session fixture's clock and ticker and shows it at the
// default size. Time passes only when a test calls runTo or flush, which advance the clock and
// then let Qt process events. This makes event times repeatable.
struct LiveLesson : vltest::SessionFixture {
    LiveLesson() {
        registerModuleOfYourOwnViews();
        make();
        window = std::make_unique<MainWindow>(*session, nullptr, ticker);
        EXPECT_TRUE(harness::show(*window, MainWindow::defaultWindowSize));
        settle();
    }
    // Set VL_LESSON_EVENTS to print the recorded events. Teardown detaches the lesson from the
    // session, then drops the runner, the window and the session, in that order.
    ~LiveLesson() {
        if (std::getenv("VL_LESSON_EVENTS"))
            for (const std::string& line : events) std::printf("EVENT %s\n", line.c_str());
        if (session) session->setLesson(nullptr);
        runner.reset();
        window.reset();
        session.reset();
    }
    SynthModel& model() { return session->model(); }
    // Runs queued events three times without moving the clock, so layout and queued signals can
    // land while no lesson time passes.
    static void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    // Lets the views follow the sound: their frames on the clock, then the layout.
    void flush() {
        // Sixty frames of 20 ms each, 1.2 s of clock time, with events processed after each frame
        // so views driven by the clock catch up.
        for (int i = 0; i < 60; ++i) {
            clock.advance(20ms);
            QCoreApplication::processEvents();
        }
    }
    void showInspector() {
        if (!window->inspector()->isVisible()) harness::click(*window->modulesButton(), {10, 10});
        settle();
    }

    // Builds the runner's setup. It uses a no-op duck and a show handler that opens the inspector
    // when the runner asks for the knobs screen. It also makes a LiveLessonPerformer; the runner
    // owns it through the setup, and a raw pointer to it stays in `performer` for the test.
    BuiltInLessonRunner& play(const std::string& steps, const Patch& sound = Lesson::defaultLessonPatch(),
                              Timing timing = Timing::live) {
        BuiltInLessonRunner::Setup setup{model()};
        setup.transport = &session->transport();
        setup.timing = timing;
        setup.clock = &clock;
        setup.duck = [](float, double) {};
        setup.show = [this](BuiltInLessonRunner::Screen screen) {
            if (screen == BuiltInLessonRunner::Screen::knobs) showInspector();
        };
        auto made = std::make_unique<LiveLessonPerformer>();
        performer = made.get();
        // The pointer is placed before the lesson starts. Tests that leave pointerAt unset begin
        // with no pointer drawn, which changes whether taps press and chips show.
        if (pointerAt) made->pointerModel().setPosition(pointerAt);
        setup.performer = std::move(made);
        runner = std::make_shared<BuiltInLessonRunner>(lessonWithSteps(steps), std::move(setup));
        // Each event is recorded as "<seconds since start> <event>", and when and first split on
        // the first space.
        runner->onEvent = [this](const std::string& event) { events.push_back(stamp(now()) + " " + event); };
        session->setLesson(runner);
        // start is taken just before runner->start, so the first event of a lesson stamps as 0.00.
        start = clock.now();
        runner->start(sound);
        settle();
        return *runner;
    }
    double now() const { return std::chrono::duration<double>(clock.now() - start).count(); }
    // Runs the lesson on in steps of 10 ms, the window drawing between them, until `seconds` after
    // its start.
    void runTo(double seconds) {
        // The 1e-9 margin keeps floating-point error in now() from adding an extra 10 ms step when
        // the target, such as 0.71, is reached exactly.
        while (now() < seconds - 1e-9) {
            clock.advance(10ms);
            QCoreApplication::processEvents();
        }
    }
    // The time of the first event that begins with the text; "never" when there was none.
    std::string when(const std::string& event) const {
        // The event part of each line is compared as a prefix, so "press" matches "press 520 380".
        // The first match wins, and later events of the same kind are not looked at.
        for (const std::string& line : events)
            if (line.substr(line.find(' ') + 1).starts_with(event)) return line.substr(0, line.find(' '));
        return "never";
    }
    // The first event that begins with the text, without its time.
    std::string first(const std::string& event) const {
        for (const std::string& line : events)
            if (line.substr(line.find(' ') + 1).starts_with(event)) return line.substr(line.find(' ') + 1);
        return {};
    }
    // Returns nullopt when no view currently reports the anchor, and the centre of its rect
    // otherwise.
    std::optional<QPointF> centre(const std::string& anchor) const {
        auto rect = LessonAnchors::shared().rect(QString::fromStdString(anchor));
        if (!rect) return std::nullopt;
        return rect->center();
    }
    // Rounds to whole points in the same "x y" form the performer uses in its events, so positions
    // can be compared as text.
    static std::string at(QPointF p) {
        char text[48];
        std::snprintf(text, sizeof text, "%.0f %.0f", p.x(), p.y());
        return text;
    }
    // Valid only after play, because it dereferences the runner.
    const LessonPointer& pointer() const { return *runner->pointer(); }
    std::string undoName() { return model().undoManager().undoActionName().toStdString(); }

    std::unique_ptr<MainWindow> window;
    std::shared_ptr<BuiltInLessonRunner> runner;
    // Owned by the runner through its setup; valid only while runner is alive.
    LiveLessonPerformer* performer = nullptr;
    std::optional<QPointF> pointerAt; // where the pointer stands when the lesson starts; none: not drawn
    std::vector<std::string> events;
    // Clock time at which the current lesson started; now() measures from here.
    Clock::Instant start{};
};

// ---- Anchors ------------------------------------------------------------------------------------

TEST(LessonAnchorsInTheWindow, EveryAnchorOfTheViewsIsReportedWhileItsViewIsOnScreen) {
    // Adds four nodes, copied from the gallery sound's first node, with the analyzer, XY plot,
    // euclid and steps types. This lets their view anchors be checked alongside the gallery's
    // modules.
    LiveLesson f;
    Patch sound = vltest::faceGallerySound();
    for (const auto& [id, type] : std::vector<std::pair<std::string, std::string>>{
             {"scope", "analyzer@1"}, {"plot", "xyplot@1"}, {"ring", "euclid@1"}, {"steps", "mod.steps@1"}}) {
        Patch::Node node = sound.nodes.front();
        node.id = id;
        node.type = type;
        node.params = {};
        node.rack.order = int(sound.nodes.size()) + 10;
        sound.nodes.push_back(node);
    }
    f.model().open(sound);
    f.showInspector();
    f.flush();
    const LessonAnchors& anchors = LessonAnchors::shared();
    // Fails once for each id that has no rect, labelled with the screen being checked.
    const auto expectAll = [&](const std::vector<std::string>& ids, const char* when) {
        for (const std::string& id : ids) {
            auto rect = anchors.rect(QString::fromStdString(id));
            EXPECT_TRUE(rect.has_value()) << id << " " << when;
        }
    };
    // The top level: the flow canvas with its modules and ports, the rack's cards and knobs, the
    // sidebar's track, the transport and the inspector's tabs.
    
    std::vector<std::string> top = {"flow", "transport.play", "transport.tempo", "sidebar.addTrack",
                                    "track.0", "track.0.mute", "track.0.solo", "analyzer.scope", "xyplot.plot",
                                    "ring.ring", "steps.steps", "card.bass", "editFace.bass", "open.bass"};
    // Every node of the open patch must report a "node.<id>" anchor.
    for (const Patch::Node& node : f.model().patch().nodes) top.push_back("node." + node.id.str());
    expectAll(top, "at the top level");
    // Every port of a top-level module has its marker; the rack's knobs theirs.
    int ports = 0, knobs = 0;
    // Counts the port and knob anchors over everything reported. Each port anchor must be a 1×1
    // rect, a point rather than an area.
    for (const auto& [id, rect] : anchors.all()) {
        ports += id.startsWith("in.") || id.startsWith("out.");
        knobs += id.startsWith("knob.");
        if (id.startsWith("in.") || id.startsWith("out.")) { EXPECT_EQ(rect.size(), QSizeF(1, 1)) << id.toStdString(); }
    }
    EXPECT_GT(ports, 4);
    EXPECT_GT(knobs, 4);
    EXPECT_FALSE(harness::save(harness::render(*f.window), "lesson-anchors-top").isEmpty());

    // Inside the module of your own: the breadcrumb and its crumbs, its code; its face's controls.
    f.model().openModule("bass");
    // Flushing lets the opened module's views lay out on the clock before their anchors are read.
    f.flush();
    expectAll({"breadcrumb", "crumb.synth", "crumb.bass", "code.bass", "faceTab"}, "inside the module");
    bool panel = false;
    for (const auto& [id, rect] : anchors.all()) panel = panel || id.startsWith("panel.bass.");
    EXPECT_TRUE(panel) << "a control on the module's face";

    // Editing its face: the rows of the outline, the add menu, the preview, the code, the picture
    // fields of a control with a strip; then the strip library.
    f.model().startEditingFace("bass");
    // Selecting "tone" while editing the face shows that control's picture fields, where the strip
    // library anchor lives.
    f.model().setFaceSelection(std::string("tone"));
    f.flush();
    expectAll({"face.bass.drive", "face.bass.tone", "faceAdd.bass", "facePreview.bass", "panel.bass.drive",
               "stripLibrary.bass"},
              "editing the face");
    f.model().setFaceShowsCode(true);
    f.flush();
    expectAll({"code.bass"}, "with the face's code");
    f.model().setFaceShowsCode(false);
    f.model().setStripLibrary(StripLibraryRequest{"bass", "tone"});
    f.flush();
    expectAll({"stripLibrary.add", "stripLibrary.done"}, "with the strip library");
    bool strip = false;
    for (const auto& [id, rect] : anchors.all()) strip = strip || id.startsWith("strip.");
    EXPECT_TRUE(strip) << "a look of the strip library";
    EXPECT_FALSE(harness::save(harness::render(*f.window), "lesson-anchors-strip-library").isEmpty());

    // Gone with their views.
    f.model().setStripLibrary(std::nullopt);
    // Closed in reverse: strip library, face editing, open module. The anchors checked next must
    // then no longer be reported.
    f.model().setFaceEditing(std::nullopt);
    f.model().openModule(std::nullopt);
    f.flush();
    for (const char* gone : {"stripLibrary.done", "faceAdd.bass", "breadcrumb"})
        EXPECT_FALSE(anchors.rect(gone).has_value()) << gone;
}

// ---- The overlay --------------------------------------------------------------------------------

TEST(LessonPointerOverlay, DrawsThePointerItsChipAndWireAndLetsClicksThrough) {
    // The test drives a LessonPointer of its own, not one from a runner. Before anything is set,
    // the overlay is hidden, ignores the mouse, is hidden from accessibility and covers the whole
    // window.
    LiveLesson f;
    LessonPointer pointer;
    LessonPointerOverlay& overlay = *f.window->lessonPointer();
    overlay.setPointer(&pointer);
    EXPECT_TRUE(overlay.isHidden()) << "nothing to draw";
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(isHiddenFromAccessibility(&overlay));
    EXPECT_EQ(overlay.geometry(), f.window->rect());

    // A chip and a wire are set before any position; the overlay stays hidden until the pointer
    // has a position.
    pointer.setChip(QStringLiteral("Add › Oscillator"));
    pointer.setWireFrom(QPointF(200, 300));
    EXPECT_TRUE(overlay.isHidden()) << "a chip and a wire without a pointer draw nothing";

    // Setting a position and the pressed state makes the overlay show after queued events run.
    pointer.setPosition(QPointF(520, 380));
    pointer.setPressed(true);
    f.settle();
    EXPECT_TRUE(overlay.isVisible());
    // covered() bounds what the overlay draws. It must take in the wire's start and the chip, yet
    // stay under a quarter of the window's area.
    const QRectF covered = overlay.covered();
    EXPECT_TRUE(covered.contains(QPointF(200, 300))) << "the wire's start";
    EXPECT_TRUE(covered.contains(LessonPointer::chipCentre(QPointF(520, 380))));
    EXPECT_LT(covered.width() * covered.height(), 0.25 * f.window->width() * f.window->height());
    const QImage drawn = harness::render(*f.window);
    EXPECT_FALSE(harness::save(drawn, "lesson-pointer-chip-wire").isEmpty());
    EXPECT_FALSE(harness::save(harness::render(*f.window, 2).copy(QRect(300, 500, 1300, 520)), "lesson-pointer-close")
                     .isEmpty());
    // The arrow is black inside its white outline; the chip is dark grey; the wire is amber.
    const QColor arrow = drawn.pixelColor(QPoint(523, 392));
    // The sample point is 3 points right of and 12 below the tip at (520, 380), inside the arrow,
    // so it must be dark. The chip is sampled 40 points left of its centre, and its red must be 41
    // ± 12.
    EXPECT_LT(arrow.lightness(), 60);
    const QColor chip = drawn.pixelColor(LessonPointer::chipCentre(QPointF(520, 380)).toPoint() + QPoint(-40, 0));
    EXPECT_NEAR(chip.red(), 41, 12);

    // What lies under the pointer takes the clicks: the overlay is never the widget found there.
    EXPECT_NE(f.window->childAt(QPoint(520, 380)), &overlay);
    // Qt's childAt skips widgets marked transparent for mouse events, so the widget found under
    // the pointer is the real control, here the transport or one of its children.
    pointer.setPosition(QPointF(f.window->transport()->mapTo(f.window.get(), QPoint(8, 8))));
    QWidget* under = f.window->childAt(f.window->transport()->mapTo(f.window.get(), QPoint(8, 8)));
    EXPECT_NE(under, &overlay);
    EXPECT_TRUE(under == f.window->transport() || f.window->transport()->isAncestorOf(under));

    // A view the window lays over its content later (a sheet, a notice) stays under the pointer.
    auto* sheet = new QWidget(f.window.get());
    // The sheet is created after the overlay and raised, which makes it the last child. After the
    // next pointer move the overlay must be the last child again, drawn over the sheet.
    sheet->setGeometry(400, 300, 300, 200);
    sheet->show();
    sheet->raise();
    pointer.setPosition(QPointF(500, 350));
    EXPECT_EQ(f.window->children().constLast(), &overlay);

    // Resetting the pointer clears its position, so the overlay hides again.
    pointer.reset();
    f.settle();
    EXPECT_TRUE(overlay.isHidden());
}

// ---- Performing -------------------------------------------------------------------------------------

TEST(LessonPerformedLive, AnAddClicksAtTheFlowSpotLandsAt182AndPointsAtItsAlias) {
    // With no pointer set beforehand, the click glides to the flow spot and presses there at 0.70.
    // The chip follows at 0.82, 0.12 s after the press, and the add applies at 1.82, clearing both
    // the chip and the press. The node glide then starts at 1.82 + 0.45 = 2.27 and ends at 2.87,
    // when its event is stamped.
    LiveLesson f;
    f.play(R"([{"text": "one two three four five six seven eight nine ten eleven twelve thirteen fourteen",
               "actions": [{"add": "filter.svf@1", "as": "f"}]}])");
    // The flow spot is read before running; it is where the click lands, and the glide event
    // reports it.
    const std::optional<QPointF> spot = f.performer->flowSpot();
    ASSERT_TRUE(spot.has_value());
    f.runTo(0.71);
    EXPECT_EQ(f.when("glide flow"), "0.70");
    EXPECT_EQ(f.first("glide flow"), "glide flow " + LiveLesson::at(*spot));
    f.runTo(1.0);
    EXPECT_EQ(f.when("press"), "0.70");
    EXPECT_EQ(f.first("chip"), "chip Add › Filter");
    EXPECT_EQ(f.when("chip"), "0.82");
    EXPECT_EQ(f.pointer().chip(), QStringLiteral("Add › Filter"));
    EXPECT_FALSE(harness::save(harness::render(*f.window), "lesson-add-chip").isEmpty());
    // Running to 1.81 and then to 1.83 pins the apply to a single 10 ms frame.
    f.runTo(1.81);
    EXPECT_EQ(f.when("apply add"), "never");
    f.runTo(1.83);
    EXPECT_EQ(f.when("apply add"), "1.82");
    EXPECT_FALSE(f.pointer().chip().has_value());
    EXPECT_FALSE(f.pointer().pressed());
    // 0.45 s later the new module is spotlighted and the pointer glides onto it in 0.6 s.
    const std::string node = f.runner->ids().at("f");
    // The runner maps the lesson alias "f" to the id of the node it added.
    f.runTo(3.0);
    EXPECT_EQ(f.when("glide node." + node), "2.87");
    auto onNode = f.centre("node." + node);
    ASSERT_TRUE(onNode.has_value());
    EXPECT_EQ(f.first("glide node." + node), "glide node." + node + " " + LiveLesson::at(*onNode));
    EXPECT_EQ(*f.pointer().position(), *onNode);
}

// The pointer steps aside while the window is the learner's: it goes at their turn, comes back
// with the next glide, and is gone once the lesson is done; the overlay then draws nothing.
TEST(LessonPerformedLive, ThePointerGoesAtTheLearnersTurnAndWhenTheLessonIsDone) {
    // The first step hands the window to the learner after its add; the second step rests.
    LiveLesson f;
    f.play(R"([{"text": "a b c d", "actions": [{"add": "filter.svf@1", "as": "f"}], "yourTurn": "Try it."},
              {"text": "a b c d", "actions": [{"rest": true}]}])");
    LessonPointerOverlay& overlay = *f.window->lessonPointer();
    f.runTo(1.0);
    ASSERT_TRUE(f.pointer().position().has_value()) << "drawn while the lesson acts";
    EXPECT_TRUE(overlay.isVisible());
    // Steps in 0.1 s for at most 100 s of lesson time, so a runner that never reaches the
    // learner's turn fails the assertion instead of hanging.
    for (int i = 0; i < 1000 && f.runner->phase() != LessonRunner::Phase::yourTurn; ++i) f.runTo(f.now() + 0.1);
    ASSERT_EQ(f.runner->phase(), LessonRunner::Phase::yourTurn);
    f.settle();
    EXPECT_FALSE(f.pointer().position().has_value()) << "gone at the learner's turn";
    EXPECT_TRUE(overlay.isHidden());
    EXPECT_FALSE(harness::save(harness::render(*f.window), "lesson-your-turn-no-pointer").isEmpty());
    f.runTo(f.now() + 2);
    EXPECT_FALSE(f.pointer().position().has_value()) << "and stays away through the turn";

    // carryOn ends the turn. The pointer may come back only with a glide that happens after this
    // moment.
    f.runner->carryOn();
    const double carried = f.now();
    for (int i = 0; i < 1000 && !f.pointer().position(); ++i) f.runTo(f.now() + 0.05);
    EXPECT_TRUE(f.pointer().position().has_value()) << "the next step's glide brings it back";
    EXPECT_GT(f.now(), carried);
    for (int i = 0; i < 1000 && f.runner->phase() != LessonRunner::Phase::done; ++i) f.runTo(f.now() + 0.1);
    ASSERT_EQ(f.runner->phase(), LessonRunner::Phase::done);
    f.settle();
    EXPECT_FALSE(f.pointer().position().has_value()) << "gone once the lesson is done";
    EXPECT_TRUE(overlay.isHidden());
}

TEST(LessonPerformedLive, AConnectPressesOnTheOutputPullsAWireAndLandsOnItsMark) {
    // The connect is cued at mark m, 1.20 s in. It presses on the oscillator's output at 1.95 and
    // pulls the wire. At 3.00 the link applies, the pointer arrives on the input, releases there,
    // and the spotlight lands on the "in" port.
    LiveLesson f;
    f.play(R"([{"text": "a b c d e f g h i j k l m n o p q r s t", "marks": {"m": 3},
               "actions": [{"connect": ["osc.out", "out.in"], "at": "m"}]}])");
    // Just past the press at 1.95, so the press and the wire it starts are both visible.
    f.runTo(1.2 + 0.76);
    const auto out = f.centre("out.osc.out");
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(f.when("cue connect"), "1.20");
    EXPECT_EQ(f.when("press"), "1.95");
    EXPECT_EQ(f.first("press"), "press " + LiveLesson::at(*out));
    EXPECT_TRUE(f.pointer().pressed());
    EXPECT_EQ(f.pointer().wireFrom(), out);
    f.runTo(2.6);
    EXPECT_EQ(f.pointer().wireFrom(), out) << "the wire stays on the output while the pointer pulls it";
    EXPECT_FALSE(harness::save(harness::render(*f.window), "lesson-connect-wire").isEmpty());
    f.runTo(2.99);
    const auto in = f.centre("in.out.in"); // where the input is as the link is made
    ASSERT_TRUE(in.has_value());
    f.runTo(3.01);
    EXPECT_EQ(f.when("apply connect"), "3.00");
    EXPECT_EQ(f.first("glide in.out.in"), "glide in.out.in " + LiveLesson::at(*in));
    EXPECT_EQ(f.first("release"), "release " + LiveLesson::at(*in));
    EXPECT_FALSE(f.pointer().wireFrom().has_value());
    EXPECT_FALSE(f.pointer().pressed());
    ASSERT_TRUE(f.model().spotlight().has_value());
    EXPECT_EQ(f.model().spotlight()->port, std::optional<std::string>("in"));
}

TEST(LessonPerformedLive, ADisconnectPullsTheWiresEndOffItsInput) {
    // After the 1 s pause, the press lands on the input at 1.75, with the wire hanging from the
    // output. The pointer then pulls the end away, and the disconnect applies at 2.47.
    LiveLesson f;
    f.play(std::string(R"([{"text": ")") + twentyWords + R"(", "actions": [{"pause": 1}, {"disconnect": ["osc.out", "vca.in"]}]}])");
    f.runTo(1.76);
    const auto out = f.centre("out.osc.out"), in = f.centre("in.vca.in");
    ASSERT_TRUE(out && in);
    EXPECT_EQ(f.when("press"), "1.75");
    EXPECT_EQ(f.first("press"), "press " + LiveLesson::at(*in));
    EXPECT_EQ(f.pointer().wireFrom(), out) << "the wire hangs from the output";
    f.runTo(2.48);
    // The pull ends 70 points right of and 46 points below the input's centre.
    EXPECT_EQ(f.first("glide input"), "glide input " + LiveLesson::at(*in + QPointF(70, 46)));
    EXPECT_EQ(f.when("apply disconnect"), "2.47");
    EXPECT_FALSE(f.pointer().wireFrom().has_value());
    EXPECT_FALSE(f.pointer().pressed());
    for (const Patch::Link& link : f.model().patch().links)
        EXPECT_FALSE(link.from.node == "osc" && link.to.node == "vca") << "the link is gone";
}

// The new track "Pads" becomes row track.1, the glide onto it ends at 1.05, and its mute is
// pressed at 1.75 and applied at 1.87. Selecting "Bass" at 2.69 selects track 0.
TEST(LessonPerformedLive, TrackVerbsTapTheSidebarsRowsAndButtons) {
    LiveLesson f;
    f.play(std::string(R"([{"text": ")") + twentyWords + R"(", "actions": [{"track": "empty", "name": "Pads"},
        {"mute": "Pads"}, {"select": "Bass"}]}])");
    // The lesson started with no pointer drawn, so the chip already shows at 0.01 without a press.
    f.runTo(0.01);
    EXPECT_EQ(f.first("chip"), "chip Add a track › Empty") << "no pointer yet: the path shows without the menu";
    f.runTo(1.1);
    const auto row = f.centre("track.1");
    ASSERT_TRUE(row.has_value()) << "the new track's row";
    EXPECT_EQ(f.first("glide track.1"), "glide track.1 " + LiveLesson::at(*row)) << "onto the new track";
    EXPECT_EQ(f.when("glide track.1"), "1.05");
    f.runTo(2.0);
    const auto mute = f.centre("track.1.mute");
    ASSERT_TRUE(mute.has_value());
    EXPECT_EQ(f.when("press"), "1.75");
    EXPECT_EQ(f.first("press"), "press " + LiveLesson::at(*mute));
    EXPECT_EQ(f.when("apply mute"), "1.87");
    EXPECT_TRUE(f.session->transport().song().song().tracks[1].muted);
    f.runTo(2.8);
    EXPECT_EQ(f.when("apply select"), "2.69");
    EXPECT_EQ(f.session->transport().song().selected(), 0);
}

// The window is resized while the first glide is under way. The glide ends on the flow spot's new
// position, not the one it set out for.
TEST(LessonPerformedLive, AGlideFollowsItsAnchorWhenTheWindowMovesIt) {
    LiveLesson f;
    f.play(R"([{"text": "one two three four five six seven", "actions": [{"rest": true}]}])");
    f.runTo(0.3);
    ASSERT_TRUE(f.pointer().position().has_value());
    const QPointF before = *f.performer->flowSpot();
    // Shrinking the window moves the flow spot, which the assertion below requires for the check
    // to mean anything.
    f.window->resize(f.window->width() - 200, f.window->height() - 120);
    f.settle();
    const QPointF after = *f.performer->flowSpot();
    ASSERT_NE(before, after);
    f.runTo(0.8);
    EXPECT_EQ(*f.pointer().position(), after);
    EXPECT_EQ(f.first("glide flow"), "glide flow " + LiveLesson::at(after));
}

// Paused at 0.3 s and resumed at 10.3 s. The glide due to end at 0.70 still had 0.4 s to go, so it
// should end near 10.70.
TEST(LessonPerformedLive, APausedGlideHoldsAndGoesOnWithTheTimeItHadLeft) {
    LiveLesson f;
    f.play(R"([{"text": "one two three four five six seven", "actions": [{"rest": true}]}])");
    f.runTo(0.3);
    f.runner->pause();
    f.runTo(0.4); // the frame under way when the pause came ends
    const QPointF held = *f.pointer().position();
    f.runTo(10.3);
    EXPECT_EQ(*f.pointer().position(), held) << "nothing moves while paused";
    f.runner->resume();
    f.runTo(11.0);
    const std::string ended = f.when("glide flow");
    ASSERT_NE(ended, "never");
    // 0.4 s were left; the frame that spans the pause counts at most 0.05 s of it.
    EXPECT_GE(std::stod(ended), 10.7 - 0.05 - 0.01);
    // Accepted range is 10.64 to 10.72: up to 0.05 s may have elapsed during the frame that
    // spanned the pause, plus 0.01 for the stamp's step at the low end and 0.02 at the high end.
    EXPECT_LE(std::stod(ended), 10.7 + 0.02);
    EXPECT_EQ(*f.pointer().position(), *f.performer->flowSpot());
}

// At 1.2 s the add's chip is showing; Next applies the rest of the step at once.
TEST(LessonPerformedLive, AStepCutShortMidClickLetsThePointerGo) {
    LiveLesson f;
    f.play(std::string(R"([{"text": ")") + twentyWords + R"(", "actions": [{"add": "filter.svf@1", "as": "f"}]},
                          {"text": "one two three four five six seven"}])");
    f.runTo(1.2);
    ASSERT_EQ(f.pointer().chip(), QStringLiteral("Add › Filter"));
    // The add still takes effect, but the chip and the press are cleared and nothing more of the
    // click is shown afterwards.
    f.runner->next(); // the rest of the step at once
    f.settle();
    EXPECT_FALSE(f.pointer().chip().has_value());
    EXPECT_FALSE(f.pointer().pressed());
    EXPECT_TRUE(f.runner->ids().contains("f")) << "Next applied the add";
    f.runTo(1.5);
    EXPECT_FALSE(f.pointer().chip().has_value()) << "the cancelled click shows nothing more";
}

// Making a module taps the first module (press at 0.70), then glides onto the last at 1.42 to add
// it to the selection. The menu's chip follows, and the module is made at 2.54.
TEST(LessonPerformedLive, MakingAModuleTapsItsModulesSelectsThemThenClicksTheMenu) {
    LiveLesson f;
    f.play(std::string(R"([{"text": ")") + twentyWords + R"(", "actions": [{"module": ["osc", "vca"], "name": "Mine", "as": "mine"}]}])");
    std::vector<std::vector<std::string>> selections;
    // Records the flow selection at each change, so the test checks the order in which modules
    // were selected, not just the final selection.
    QObject::connect(&f.model(), &SynthModel::flowSelectionChanged, [&] { selections.push_back(f.model().flowSelection()); });
    f.runTo(1.5);
    EXPECT_EQ(f.when("press"), "0.70") << "a tap on the first module";
    EXPECT_EQ(f.when("glide node.vca"), "1.42") << "then a glide onto the last";
    const std::vector<std::vector<std::string>> expected = {{"osc"}, {"osc", "vca"}};
    EXPECT_EQ(selections, expected);
    f.runTo(2.6);
    EXPECT_EQ(f.first("chip"), "chip Edit › Make Module…");
    EXPECT_EQ(f.when("apply module"), "2.54") << "the verb's lead time";
    EXPECT_TRUE(f.runner->ids().contains("mine"));
}

// A tap on an anchor that no view reports glides nowhere and presses nothing; the effect lands.
TEST(LessonPerformedLive, ATapOnAMissingAnchorPressesNothing) {
    // The pointer starts drawn at (400, 400). Since "nowhere" has no anchor, there is no glide and
    // no press, the open applies at once, and the pointer stays where it was.
    LiveLesson f;
    f.pointerAt = QPointF(400, 400);
    f.play(R"([{"text": "one two three four five six seven", "actions": [{"open": "nowhere"}]}])");
    f.runTo(1.5);
    EXPECT_EQ(f.when("press"), "never");
    EXPECT_EQ(f.when("apply open"), "0.00");
    EXPECT_EQ(f.pointer().position(), QPointF(400, 400));
}

// Instant timing with no starting pointer: nothing glides or presses, every effect stamps at 0.00,
// and the overlay stays hidden.
TEST(LessonPerformedLive, InstantTimingMovesNothingAndStillApplies) {
    LiveLesson f;
    f.play(R"([{"text": "one two", "actions": [{"add": "filter.svf@1", "as": "f"}, {"connect": ["osc.out", "out.in"]},
               {"point": "osc"}]}])",
           Lesson::defaultLessonPatch(), Timing::instant);
    f.runTo(0.2);
    EXPECT_FALSE(f.pointer().position().has_value());
    EXPECT_EQ(f.when("glide"), "never");
    EXPECT_EQ(f.when("press"), "never");
    EXPECT_EQ(f.when("apply add"), "0.00");
    EXPECT_EQ(f.when("apply connect"), "0.00");
    EXPECT_TRUE(f.runner->ids().contains("f"));
    EXPECT_TRUE(f.window->lessonPointer()->isHidden());
}

// Every menu path the pointer shows: the verbs' own texts, the cue's chip in their place, the
// add-a-track menu's paths and the face editor's add-view paths. Instant timing passes every press
// and chip through at once while the pointer stands drawn.
TEST(LessonPerformedLive, EveryClickShowsItsMenuPathBesideThePointer) {
    // All cases run as one instant step with the pointer drawn at (300, 300), so each click emits
    // its chip event in order.
    struct Case {
        const char* cue;
        std::string chip;
    };
    const auto selector = findBuiltInControl("Studio/selector");
    ASSERT_TRUE(selector.has_value());
    const std::vector<Case> cases = {
        {R"({"add": "filter.svf@1", "as": "f"})", "Add › Filter"},
        {R"({"add": "filter.svf@1", "chip": "Add › A second filter"})", "Add › A second filter"},
        {R"({"insert": "filter.svf@1", "on": ["osc.out", "vca.in"]})", "Insert › Filter"},
        {R"({"insert": "filter.svf@1", "on": ["osc.out", "vca.in"], "chip": "Insert › Tone"})", "Insert › Tone"},
        {R"({"replace": "f", "with": "osc.basic@1"})", "Replace › Oscillator"},
        {R"({"replace": "f", "with": "osc.basic@1", "chip": "Swap it"})", "Swap it"},
        {R"({"duplicate": "osc", "as": "osc2"})", "Duplicate"},
        {R"({"module": ["osc2"], "name": "Mine"})", "Edit › Make Module…"},
        {R"({"face": "Text", "in": "bass", "text": "Hi"})", "Add view › Text"},
        {R"({"face": "Text", "in": "bass", "target": "filter.cutoff"})", "Add view › Text"},
        {R"({"face": "Knob", "in": "bass", "target": "filter.lowCut"})", "Add view › Knob › Filter › Low cut"},
        {R"({"face": "Switch", "in": "bass", "target": "filter.resonance", "states": 3, "control": "Studio/selector"})",
         "Add view › Switch › Filter › Resonance · " + selector->second.image.name},
        {R"({"track": "empty", "name": "Pads"})", "Add a track › Empty"},
        {R"({"track": "round-saw-bass", "name": "Low"})", "Add a track › Bass › Round Saw Bass"},
        {R"({"track": "empty", "name": "Keys", "chip": "Add a track › Keys"})", "Add a track › Keys"},
        {R"({"copyTrack": "Pads"})", "Duplicate track"},
        {R"({"pluginKnob": "vca", "param": "Cutoff"})", "+ Knob › Cutoff"},
        {R"({"pluginState": "vca", "state": "warm.plist"})", "Plugin › Saved sound"},
        {R"({"pluginState": "vca", "state": "warm.plist", "name": "Warm"})", "Plugin › Warm"},
    };
    std::string cues;
    // Joins the cue objects with commas into one JSON actions array.
    for (const Case& c : cases) cues += std::string(cues.empty() ? "" : ", ") + c.cue;
    LiveLesson f;
    f.pointerAt = QPointF(300, 300);
    Patch sound = vltest::faceGallerySound();
    // Adds the default patch's osc and vca to the gallery sound if they are missing, so cues that
    // name them resolve.
    sound.id = "6c1f2e3d-4b5a-4978-8e6f-1a2b3c4d5e6f";
    for (Patch::Node node : Lesson::defaultLessonPatch().nodes)
        if ((node.id == "osc" || node.id == "vca") && sound.node(node.id.view()) == nullptr) sound.nodes.push_back(node);
    f.play(R"([{"text": "one two", "actions": [)" + cues + "]}]", sound, Timing::instant);
    f.runTo(0.1);
    std::vector<std::string> chips;
    // substr(5) skips a stamp such as "0.00 ", and substr(10) also skips "chip ". Both counts
    // assume a four-character stamp, which holds because instant timing keeps every event under 10
    // s.
    for (const std::string& line : f.events)
        if (line.substr(5).starts_with("chip ")) chips.push_back(line.substr(10));
    ASSERT_EQ(chips.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(chips[i], cases[i].chip) << cases[i].cue;
    EXPECT_FALSE(f.pointer().chip().has_value());
    EXPECT_FALSE(f.pointer().pressed());
    EXPECT_EQ(f.pointer().position(), QPointF(300, 300)) << "instant timing moves nothing";
    // A sound no design has, and a Knob without a setting, give the menu's first words.
    EXPECT_EQ(LiveLessonPerformer::trackMenuPath("no-such-sound"), "Add a track");
    LessonFaceView knob;
    knob.kind = PanelView::Kind::knob;
    EXPECT_EQ(LiveLessonPerformer::faceChipText(f.model(), knob, "bass"), "Add view › Knob");
}

// A face view's setting named by the lesson's alias of a node inside the module: its chip names the
// node by its title, as the face editor's menu does.
TEST(LessonPerformedLive, AFaceChipNamesANodeTheLessonAliasesByItsTitle) {
    // The knob's target is "tone.lowCut", where "tone" is a lesson alias. With the alias map, the
    // chip names the aliased node by its title. Without the map, "tone" is kept as written.
    LiveLesson f;
    Patch sound = vltest::faceGallerySound();
    sound.id = "5d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a";
    f.play(R"([{"text": "one two"}])", sound);
    ASSERT_NE(f.model().node("bass/filter"), nullptr);
    LessonFaceView knob;
    knob.kind = PanelView::Kind::knob;
    knob.target = "tone.lowCut";
    EXPECT_EQ(LiveLessonPerformer::faceChipText(f.model(), knob, "bass", {{"tone", "bass/filter"}}),
              "Add view › Knob › Filter › Low cut");
    EXPECT_EQ(LiveLessonPerformer::faceChipText(f.model(), knob, "bass"), "Add view › Knob › tone › Low cut")
        << "a name the lesson does not hold stays as written";
}

// An added plug-in's menu path names the plug-in the effect adds: the first wanted one that is
// installed, not the first one the lesson names.
TEST(LessonPerformedLive, AnAddPluginsMenuPathNamesThePluginChosen) {
    // The wanted plug-in uses made-up codes that are not installed. The fallback is built from the
    // installed plug-in's description, so the fallback is chosen, and the chip and the new node
    // both name it.
    const auto jx10 = PluginDiscovery::findURI(jx10URI);
    ASSERT_TRUE(jx10) << "mda's JX10 is not installed (scripts/setup installs mda-lv2)";
    LiveLesson f;
    f.pointerAt = QPointF(300, 300);
    // The fallback is written with the same text forms a lesson uses: four-character code text for
    // the type and component number text for the subtype and maker.
    const std::string fallback = R"({"type": ")" + fourCharCodeText(jx10->description.type) + R"(", "subtype": ")" +
                                 componentNumberText(jx10->description.subtype) + R"(", "maker": ")" +
                                 componentNumberText(jx10->description.manufacturer) + R"("})";
    f.play(R"([{"text": "one two", "actions": [{"addPlugin": {"type": "aumu", "subtype": "0x12345678",
              "maker": "0x0BADF00D", "name": "Nowhere Piano"}, "fallback": [)" + fallback + R"(], "as": "keys"}]}])",
           Lesson::defaultLessonPatch(), Timing::instant);
    f.runTo(0.1);
    EXPECT_EQ(f.first("chip"), "chip Add › Plugins › Plugin › " + jx10->name);
    ASSERT_TRUE(f.runner->ids().contains("keys"));
    EXPECT_EQ(f.model().patch().node(f.runner->ids().at("keys"))->plugin()->name, jx10->name);
}

// Taps and clicks press nothing and show nothing while no pointer is drawn; the effects land.
TEST(LessonPerformedLive, WithoutAPointerNothingIsPressedOrShown) {
    // Instant timing with no pointer drawn: no press is ever stamped, and the duplicate and track
    // effects land at 0.00. A track's chip still shows, since its path is shown without the menu.
    LiveLesson f;
    f.play(R"([{"text": "one two", "actions": [{"add": "filter.svf@1", "as": "f"}, {"duplicate": "osc"},
               {"track": "empty", "name": "Pads"}]}])",
           Lesson::defaultLessonPatch(), Timing::instant);
    f.runTo(0.1);
    EXPECT_EQ(f.when("press"), "never");
    EXPECT_EQ(f.first("chip"), "chip Add a track › Empty") << "a track's path shows without the menu";
    EXPECT_EQ(f.when("apply duplicate"), "0.00");
    EXPECT_EQ(f.when("apply track"), "0.00");
    EXPECT_FALSE(f.pointer().chip().has_value());
}

// ---- Knob and face turns ---------------------------------------------------------------------------

// A step whose only cue is a turn that starts a second in: the sound opened at the start has its
// cards laid out by then.
std::string turnStep(const std::string& cue) {
    // Pauses 1 s before the cue, so the sound opened at the start is laid out before the turn
    // needs its anchors.
    return std::string(R"([{"text": ")") + twentyWords + R"(", "actions": [{"pause": 1}, )" + cue + "]}]";
}

// The pointer presses the filter's cutoff knob at 2.20, reaches 400 and then 1200 over the next
// second, and releases at 3.42. The whole drag is one undo step named "Filter cutoff", and the
// library writes once afterwards.
TEST(LessonKnobTurns, ATwoValueTurnDragsTheKnobAsOneUndoStepAndOneAutosave) {
    LiveLesson f;
    f.play(turnStep(R"({"set": "filter.cutoff", "values": [400, 1200], "over": 1})"), filteredSound());
    const int steps = f.model().undoManager().undoCount();
    f.runTo(2.21);
    const auto knob = f.centre("knob.filter.cutoff");
    ASSERT_TRUE(knob.has_value()) << "the knobs screen shows the filter's card";
    EXPECT_EQ(f.runner->focus(), std::optional<std::string>("filter"));
    EXPECT_EQ(f.when("press"), "2.20");
    EXPECT_EQ(f.first("press"), "press " + LiveLesson::at(*knob));
    // The write count is taken after the press, so the final check counts only writes caused by
    // the turn.
    const std::uint64_t writes = f.session->library().writeCount();
    const std::optional<KnobScale> scale = knobScaleOf(f.model().patch(), "filter", "cutoff");
    ASSERT_TRUE(scale.has_value());
    f.runTo(2.83);
    EXPECT_FLOAT_EQ(*f.model().patch().paramValue("filter", "cutoff"), 400) << "the first value, 0.5 s into the turn";
    EXPECT_EQ(f.pointer().position()->x(), knob->x()) << "the pointer drags straight up or down";
    const double at400 = f.pointer().position()->y();
    EXPECT_FALSE(harness::save(harness::render(*f.window), "lesson-knob-turn").isEmpty());
    f.runTo(3.33);
    EXPECT_FLOAT_EQ(*f.model().patch().paramValue("filter", "cutoff"), 1200);
    // The pointer rises 70 points per whole turn of the knob's shown position. The rise from 400
    // to 1200 is therefore 70 × (shownPosition(1200) − shownPosition(400)).
    EXPECT_NEAR(at400 - f.pointer().position()->y(), 70 * (scale->shownPosition(1200) - scale->shownPosition(400)), 1e-6)
        << "70 points up for a whole turn";
    EXPECT_TRUE(f.pointer().pressed());
    f.runTo(3.45);
    EXPECT_EQ(f.when("release"), "3.42");
    EXPECT_FALSE(f.runner->focus().has_value());
    EXPECT_EQ(f.model().undoManager().undoCount(), steps + 1);
    EXPECT_EQ(f.undoName(), "Filter cutoff");
    EXPECT_TRUE(f.model().editStart().empty());
    f.runTo(4.5);
    EXPECT_EQ(f.session->library().writeCount(), writes + 1) << "one write, after the turn";
}

// At 3.1 s the cutoff is partway from 400 to 1200, and an edit is open. Stopping the runner closes
// it as one undo step at the value already reached, lets go of the press, and leaves the value
// alone afterwards.
TEST(LessonKnobTurns, AStoppedTurnStillEndsItsEditAndLetsGo) {
    LiveLesson f;
    f.play(turnStep(R"({"set": "filter.cutoff", "values": [400, 1200, 300], "over": 1.5})"), filteredSound());
    const int steps = f.model().undoManager().undoCount();
    f.runTo(3.1); // into the second value
    const float reached = *f.model().patch().paramValue("filter", "cutoff");
    EXPECT_GT(reached, 400);
    EXPECT_LT(reached, 1200);
    EXPECT_FALSE(f.model().editStart().empty());
    f.runner->stop();
    f.settle();
    EXPECT_TRUE(f.model().editStart().empty()) << "the edit closed";
    EXPECT_EQ(f.model().undoManager().undoCount(), steps + 1);
    EXPECT_EQ(f.undoName(), "Filter cutoff");
    EXPECT_FLOAT_EQ(*f.model().patch().paramValue("filter", "cutoff"), reached) << "where the last frame left it";
    EXPECT_FALSE(f.pointer().pressed());
    f.runTo(4);
    EXPECT_FLOAT_EQ(*f.model().patch().paramValue("filter", "cutoff"), reached);
}

// A fresh fixture for each case, since each lesson changes the sound. A value ten times the
// maximum ends on the maximum, and one 50 below the minimum ends on the minimum.
TEST(LessonKnobTurns, AValueBeyondTheRangeEndsOnTheRangesEnd) {
    const ModuleCatalog::Module* filter = ModuleCatalog::shared().module("filter.svf@1");
    ASSERT_NE(filter, nullptr);
    const auto cutoff = std::find_if(filter->params.begin(), filter->params.end(),
                                     [](const ModuleCatalog::Param& param) { return param.name == "cutoff"; });
    ASSERT_NE(cutoff, filter->params.end());
    struct Case {
        float value, ends;
    };
    // Ten times the maximum assumes a positive cutoff maximum, so the value lies above the range.
    for (const Case& c : {Case{cutoff->max * 10, cutoff->max}, Case{cutoff->min - 50, cutoff->min}}) {
        LiveLesson f;
        f.play(turnStep(R"({"set": "filter.cutoff", "to": )" + std::to_string(c.value) + R"(, "over": 0.5})"),
               filteredSound());
        f.runTo(3.0);
        EXPECT_FLOAT_EQ(*f.model().patch().paramValue("filter", "cutoff"), c.ends) << c.value;
        EXPECT_EQ(f.undoName(), "Filter cutoff");
    }
}

// The drive control starts at 0.5, is turned to 0.2 and then 0.8, and becomes one undo step named
// "Turn drive".
TEST(LessonFaceTurns, AFaceTurnIsOneUndoStepNamedAfterItsControl) {
    LiveLesson f;
    Patch sound = vltest::faceGallerySound();
    sound.id = "2d5e7c1a-9b0f-4e8a-8c3d-6f4b2a1e9d07";
    // The drive knob stands at 0.5 before the turn.
    for (Patch::Node& node : sound.nodes)
        if (node.id == "bass") {
            // A std::function lets the lambda call itself to walk the panel's tree of child views.
            std::function<void(PanelView&)> set = [&](PanelView& view) {
                if (view.id == "drive") view.value = 0.5f;
                for (PanelView& child : view.children) set(child);
            };
            set(*node.editGroup()->panel);
        }
    // The turn's values are face-control values; the pointer moves 70 points per unit of value.
    f.play(turnStep(R"({"turn": "bass.drive", "values": [0.2, 0.8], "over": 1})"), sound);
    const int steps = f.model().undoManager().undoCount();
    f.runTo(2.21);
    const auto control = f.centre("panel.bass.drive");
    ASSERT_TRUE(control.has_value());
    EXPECT_EQ(f.first("press"), "press " + LiveLesson::at(*control));
    const float start = *f.model().faceControl("bass", "drive")->value;
    f.runTo(2.83);
    EXPECT_FLOAT_EQ(*f.model().faceControl("bass", "drive")->value, 0.2f);
    // From 0.5 to 0.2 the offset is −70 × 0.3 = −21, so y sits 21 points below the control. At 0.8
    // it sits 21 points above.
    EXPECT_NEAR(f.pointer().position()->y(), control->y() - 70 * (0.2 - start), 1e-3);
    f.runTo(3.33);
    EXPECT_FLOAT_EQ(*f.model().faceControl("bass", "drive")->value, 0.8f);
    EXPECT_NEAR(f.pointer().position()->y(), control->y() - 70 * (0.8 - start), 1e-3);
    f.runTo(3.5);
    EXPECT_FALSE(f.pointer().pressed());
    EXPECT_EQ(f.model().undoManager().undoCount(), steps + 1);
    EXPECT_EQ(f.undoName(), "Turn drive");
    EXPECT_FALSE(f.runner->focus().has_value());
}

// A look: the face editor opens on the module, the pointer goes to the control's row, taps the
// picture fields' "Strip library…" button, goes to the look, the effect lands, and the library it
// opened closes again.
TEST(LessonFaceTurns, ALookOpensTheStripLibraryByItsButtonAndClosesIt) {
    // The test checks the order of events, the strip library opening and then closing, the face
    // editor staying open, and one undo step for the look.
    LiveLesson f;
    Patch sound = vltest::faceGallerySound();
    sound.id = "7a6b5c4d-3e2f-4a1b-9c8d-7e6f5a4b3c2d";
    f.play(turnStep(R"({"look": "bass.tone", "control": "Studio/dark-dial"})"), sound);
    const int steps = f.model().undoManager().undoCount();
    std::vector<bool> library;
    QObject::connect(&f.model(), &SynthModel::stripLibraryChanged, [&] { library.push_back(f.model().stripLibrary().has_value()); });
    f.runTo(4.36);
    EXPECT_FALSE(harness::save(harness::render(*f.window), "lesson-look-strip-library").isEmpty());
    f.runTo(8);
    // The four kinds of event must occur in this order.
    const std::vector<std::string> order = {"glide face.bass.tone", "press", "glide strip.studio.dark-dial", "apply look"};
    std::vector<std::string> seen;
    for (const std::string& line : f.events)
        for (const std::string& wanted : order)
            if (line.substr(5).starts_with(wanted) && (seen.empty() || seen.back() != wanted)) seen.push_back(wanted);
    EXPECT_EQ(seen, order);
    EXPECT_EQ(f.first("press").substr(0, 6), "press ");
    EXPECT_EQ(library, (std::vector<bool>{true, false})) << "opened by its button, closed after the look";
    EXPECT_EQ(f.model().faceEditing(), std::optional<std::string>("bass")) << "the face editor stays open";
    EXPECT_EQ(f.model().undoManager().undoCount(), steps + 1) << "the knob wears the dial";
}

// The strip library's Done button: the library closes after the tap, also when the step is cut short
// while the pointer is on its way there.
TEST(LessonFaceTurns, ALibraryDoneClosesTheLibraryEvenWhenTheStepIsCutShort) {
    // The test opens the strip library itself before the 3 s cue. The runner is stopped at 3.4 s,
    // while the pointer is still on its way to Done.
    LiveLesson f;
    Patch sound = vltest::faceGallerySound();
    sound.id = "3b2a1c0d-9e8f-4a7b-8c6d-5e4f3a2b1c0d";
    f.pointerAt = QPointF(300, 300);
    f.play(std::string(R"([{"text": ")") + twentyWords + R"(", "actions": [{"pause": 3}, {"library": "done"}]}])", sound);
    f.showInspector();
    f.model().startEditingFace("bass");
    f.model().setFaceSelection("tone");
    // The request names the module and the selected control, matching what the picture fields'
    // button opens.
    f.model().setStripLibrary(StripLibraryRequest{"bass", "tone"});
    f.flush();
    ASSERT_TRUE(f.centre("stripLibrary.done").has_value()) << "the library is on screen";
    ASSERT_LT(f.now(), 3.0) << "the sound's views are laid out before the cue";
    f.runTo(3.4); // halfway to the Done button
    EXPECT_EQ(f.when("apply library"), "never");
    ASSERT_TRUE(f.model().stripLibrary().has_value());
    // Stopping the runner must still close the library that the cut-short step was going to close.
    f.runner->stop();
    EXPECT_FALSE(f.model().stripLibrary().has_value()) << "closed all the same";
}

// A knob of an installed synth plug-in (mda's JX10) turns through the lesson's values and stays on
// the last; its undo step is named after the module and the parameter.
TEST(LessonKnobTurns, APluginsKnobTurnsAndEndsOnItsLastValue) {
    // A turn on a knob the plug-in's card shows. The card reports anchors for the knob, for
    // showing the plug-in and for adding a knob. The plug-in window's Done anchor appears only
    // once that window is shown.
    ASSERT_TRUE(PluginDiscovery::findURI(jx10URI)) << "mda's JX10 is not installed (scripts/setup installs mda-lv2)";
    LiveLesson f;
    const Patch sound = withJX10({Patch::Plugin::Knob::initFromParameter(6, "VCF Freq", 0, {}, 0, 1, 0.5f, {}, false)});
    f.play(turnStep(R"({"set": "synth.VCF Freq", "values": [0.2, 0.9], "over": 0.8})"), sound);
    f.runTo(2.21);
    // The card's knob key is read back from the patch, and the anchor name is built from that key.
    const std::string key = f.model().patch().node("synth")->plugin()->knobs->front().param;
    EXPECT_TRUE(f.centre("knob.synth." + key).has_value()) << "the plug-in card's knob";
    EXPECT_TRUE(f.centre("showPlugin.synth").has_value());
    EXPECT_TRUE(f.centre("addPluginKnob.synth").has_value());
    EXPECT_FALSE(f.centre("pluginWindowDone").has_value());
    f.runTo(3.5);
    EXPECT_FLOAT_EQ(f.model().presentValue("synth", key), 0.9f);
    EXPECT_TRUE(f.model().editStart().empty());
    EXPECT_EQ(f.undoName(), f.model().moduleTitle("synth") + " VCF Freq");
    // The plug-in's own window, with its done button.
    f.model().showPluginWindow("synth");
    f.runTo(4.5);
    EXPECT_TRUE(f.centre("pluginWindowDone").has_value());
}

// A parameter of an installed synth plug-in that its card shows no knob for: the turn sets the
// running plug-in frame by frame, easing from where it stood through each value, and the last value
// lands once through the sound, as one undo step that keeps the plug-in's state.
TEST(LessonKnobTurns, APluginParameterWithoutAKnobTurnsOnThePluginItself) {
    // This parameter has no knob on the card. Frames go straight to the running plug-in, and only
    // the last value becomes an undo step.
    ASSERT_TRUE(PluginDiscovery::findURI(jx10URI)) << "mda's JX10 is not installed (scripts/setup installs mda-lv2)";
    LiveLesson f;
    const Patch sound = withJX10({});
    f.play(turnStep(R"({"set": "synth.VCF Env", "values": [0.2, 0.9], "over": 0.8})"), sound);
    PluginHost& plugins = *f.session->audio().plugins();
    // The selected part and the node id select the plug-in slot whose live parameter is read.
    const int part = f.session->audio().selectedPart();
    ASSERT_TRUE(vltest::waitFor(
        [&] { return plugins.status(part, "synth") == PluginHost::Status::ready(); }, std::chrono::seconds(60)))
        << "the plug-in did not load";
    const std::optional<PluginHost::Parameter> parameter = plugins.findParameter(part, "synth", "VCF Env");
    ASSERT_TRUE(parameter.has_value());
    ASSERT_FALSE(f.model().pluginKnob("synth", "VCF Env").has_value()) << "no knob on the card";
    // Reads the parameter straight from the running plug-in, not from the sound.
    const auto live = [&] { return *plugins.slots.at({part, "synth"})->unit->parameterValue(parameter->address); };
    const float before = live();
    // The start value must differ from 0.2, so the halfway check between the two means something.
    ASSERT_NE(before, 0.2f);
    const int steps = f.model().undoManager().undoCount();

    f.runTo(1.2); // the turn begins when the pause of 1 s ends: halfway through the first value
    const float halfway = live();
    EXPECT_GT(halfway, std::min(before, 0.2f));
    EXPECT_LT(halfway, std::max(before, 0.2f));
    EXPECT_EQ(f.model().undoManager().undoCount(), steps) << "the frames go to the plug-in, not the sound";
    f.runTo(1.45);
    EXPECT_NEAR(live(), 0.2f, 0.02f);
    f.runTo(1.6);
    EXPECT_GT(live(), 0.2f);
    EXPECT_LT(live(), 0.9f);
    f.runTo(2.2);
    EXPECT_FLOAT_EQ(live(), 0.9f);
    // After the last value lands there must be exactly one new undo step.
    EXPECT_EQ(f.model().undoManager().undoCount(), steps + 1) << "the last value lands once, through the sound";
    EXPECT_TRUE(f.model().patch().node("synth")->plugin()->state.has_value()) << "the sound keeps the plug-in's state";
    f.runTo(3);
    EXPECT_EQ(f.model().undoManager().undoCount(), steps + 1);
}

} // namespace
} // namespace vl

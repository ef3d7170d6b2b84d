// The strip library: its model on a real editing model and a control library over temporary folders
// (which strips each control lists, fits and wears, applying a look, imports and refusals, the
// previews' positions), then the panel offscreen, driven by clicks and saved as pictures under
// ui-review/.
#include "ControlFixtures.h"
#include "FaceViewFixtures.h"
#include "ModelFixtures.h"
#include "SynthEngine/tests/FaceFixtures.h"
#include "app/controls/ControlLibrary.h"
#include "app/model/SynthModel.h"
#include "app/ownmodules/StripLibraryModel.h"
#include "app/ownmodules/StripLibraryView.h"
#include "app/ui/Accessibility.h"
#include "app/ui/LessonAnchors.h"
#include "app/ui/UiHarness.h"
#include "platform/foundation/ManualClock.h"
#include "testsupport/WaitFor.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <fstream>

namespace {

using vl::ControlSet;
using vl::PanelView;
using vl::Patch;
using vl::StripLibraryModel;
using vl::StripLibraryRequest;
using vl::StripTile;
using namespace vl::fixtures;
namespace harness = vl::harness;
using ViewKind = PanelView::Kind;

PanelView faceView(std::string id, ViewKind kind, std::optional<std::int64_t> states = std::nullopt) {
    // Every face control built here targets the filter's resonance over 0–1, so applying a look
    // can be checked against that parameter. states stays unset unless given.
    PanelView made = view(std::move(id), kind);
    made.targets = std::vector<vl::MacroTarget>{{"filter", "resonance", 0, 1}};
    made.states = states;
    return made;
}

// "Bass": a knob "tone", Switches "on" (states unset), "two" (2), "mode" (3) and "five" (5), and a
// text "label".
Patch stripSound() {
    // The "on" switch is left without a state count; the rows below show it is offered the same
    // strips as the 2-state one.
    Patch::Node bass = group("bass", {node("lfo", "lfo@1"), node("filter", "filter.svf@1")});
    bass.setName(std::string("Bass"));
    bass.editGroup()->panel = vStack("face", {faceView("tone", ViewKind::knob), faceView("on", ViewKind::switch_),
                                              faceView("two", ViewKind::switch_, 2), faceView("mode", ViewKind::switch_, 3),
                                              faceView("five", ViewKind::switch_, 5), text("label", "Bass")});
    Patch sound = Patch::defaultPatch();
    sound.id = "strips";
    sound.nodes.push_back(bass);
    return sound;
}

// Built-in sets: "Dials" (two knobs, a 2-state and a 4-state switch, a picture) and "Toggles" (a
// 3-state switch).
std::vector<ControlSet> builtInSets() {
    // These stand in the library as its built-in sets. The picture strip "plate" is an image
    // control, and the knob list below never shows it.
    ControlSet dials = controlSet("dials", "Dials",
                                  {control("big", ControlSet::Control::Kind::knob, pngStrip("Big dial", 16, 16, 16, 1)),
                                   control("small", ControlSet::Control::Kind::knob, pngStrip("Small dial", 16, 16, 8, 2)),
                                   switchControl("flip", 2, 3, "Flip"), switchControl("quad", 4, 4, "Four way"),
                                   control("plate", ControlSet::Control::Kind::image, pngStrip("Plate", 16, 16, 1, 5))});
    ControlSet toggles = controlSet("toggles", "Toggles", {switchControl("three", 3, 6, "Three way")});
    return {dials, toggles};
}

// Formats each tile as "Set/control", adding "(caption)" when it does not fit and " wearing" for
// the look in use. An example is "Dials/quad (4 states)".
std::vector<std::string> tileNames(const std::vector<vl::StripSection>& sections) {
    std::vector<std::string> names;
    for (const auto& section : sections)
        for (const StripTile& tile : section.tiles)
            names.push_back(section.set.name + "/" + tile.controlId + (tile.fits ? "" : " (" + tile.caption + ")") +
                            (tile.wearing ? " wearing" : ""));
    return names;
}

class StripLibrary : public vltest::ModelTest {
protected:
    TemporaryFolder home;
    std::vector<ControlSet> builtIn = builtInSets();
    // Declared after builtIn, so it is destroyed first; the library holds a pointer to builtIn.
    std::unique_ptr<vl::ControlLibrary> library;

    // Must run before libraryFor, which uses the library made here. User sets live in a Controls
    // folder under the temporary home.
    vl::SynthModel& openSound() {
        library = std::make_unique<vl::ControlLibrary>(home.path() / "Controls", &builtIn);
        return makeModel(stripSound());
    }
    StripLibraryModel libraryFor(const std::string& view) {
        return StripLibraryModel(model(), *library, StripLibraryRequest{"bass", view});
    }
};

TEST_F(StripLibrary, EachControlListsTheStripsOfItsKind) {
    openSound();
    struct Row {
        std::string view;
        std::string title;
        std::vector<std::string> tiles;
    };
    // Knobs list only knob strips. Switches list every switch strip, with a state-count caption
    // when it does not fit. "mode" (3) fits Toggles/three, and "five" fits none. A text view or a
    // missing one lists nothing, though its title still reads "Knob looks".
    const std::vector<Row> rows{
        {"tone", "Knob looks", {"Dials/big", "Dials/small"}},
        {"on", "Switch looks", {"Dials/flip", "Dials/quad (4 states)", "Toggles/three (3 states)"}},
        {"two", "Switch looks", {"Dials/flip", "Dials/quad (4 states)", "Toggles/three (3 states)"}},
        {"mode", "Switch looks", {"Dials/flip (2 states)", "Dials/quad (4 states)", "Toggles/three"}},
        {"five", "Switch looks", {"Dials/flip (2 states)", "Dials/quad (4 states)", "Toggles/three (3 states)"}},
        {"label", "Knob looks", {}},
        {"gone", "Knob looks", {}},
    };
    for (const Row& row : rows) {
        StripLibraryModel strips = libraryFor(row.view);
        EXPECT_EQ(strips.title(), row.title) << row.view;
        EXPECT_EQ(tileNames(strips.sections()), row.tiles) << row.view;
    }
    const auto sections = libraryFor("mode").sections();
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].caption, "Comes with Vellora");
    const StripTile& quad = sections[0].tiles[1];
    EXPECT_EQ(quad.identifier, "strip.dials.quad");
    EXPECT_EQ(quad.accessibleLabel, "Four way, from Dials");
    EXPECT_EQ(quad.accessibleHint, "It has 4 states; this switch has a different number.");
    EXPECT_EQ(sections[1].tiles[0].accessibleHint, "Gives the control this look. The sound stays the same.");
    // quad is the second Dials tile; its hint explains the mismatch, and a fitting tile's hint
    // says the sound is kept.
    EXPECT_TRUE(sections[0].tiles[1].steps);
}

TEST_F(StripLibrary, ApplyingALookMovesTheMarkAndKeepsTheSound) {
    openSound();
    StripLibraryModel strips = libraryFor("tone");
    int changes = 0;
    QObject::connect(&strips, &StripLibraryModel::changed, [&] { ++changes; });
    const auto resonance = model().patch().paramValue("bass/filter", "resonance");
    // Applying marks the chosen tile as worn and records which set and control the group's image
    // came from. Switching back to big moves the mark again, and the resonance value is compared
    // before and after.
    strips.apply(builtIn[0], builtIn[0].controls[1]);
    EXPECT_FALSE(strips.refusal());
    EXPECT_EQ(tileNames(strips.sections()), (std::vector<std::string>{"Dials/big", "Dials/small wearing"}));
    const PanelView* tone = model().faceControl("bass", "tone");
    ASSERT_TRUE(tone && tone->image);
    const vl::PanelImage* worn = model().patch().node("bass")->group()->image(*tone->image);
    ASSERT_TRUE(worn && worn->origin);
    EXPECT_EQ(*worn->origin, (vl::PanelImage::Origin{"dials", "Dials", "small"}));
    strips.apply(builtIn[0], builtIn[0].controls[0]);
    EXPECT_EQ(tileNames(strips.sections()), (std::vector<std::string>{"Dials/big wearing", "Dials/small"}));
    EXPECT_EQ(model().patch().paramValue("bass/filter", "resonance"), resonance);
    EXPECT_GE(changes, 2);
    // Undo takes the mark back with the look.
    model().undoManager().undo();
    EXPECT_EQ(tileNames(strips.sections()), (std::vector<std::string>{"Dials/big", "Dials/small wearing"}));
}

TEST_F(StripLibrary, ImportsAndRefusals) {
    openSound();
    StripLibraryModel strips = libraryFor("tone");
    const auto write = [&](const std::string& name, const vl::Bytes& bytes) {
        const auto path = home.path() / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    };
    struct Row {
        std::filesystem::path file;
        std::optional<std::string> refusal;
    };
    // Imports are taken in order, each setting or clearing the refusal. A second copy of the same
    // picture is accepted without adding a tile. A one-frame picture, a missing path, a folder,
    // non-picture bytes and a malformed controls file are each refused with their own message. An
    // upper-case .VLCONTROLS extension is accepted.
    const std::vector<Row> rows{
        {write("Tall strip.png", png(64, 640, 1)), std::nullopt},
        {write("Tall strip copy.png", png(64, 640, 1)), std::nullopt}, // the same picture: no second strip
        {write("Wide.png", png(64, 100, 2)), "\u201CWide\u201D is one picture; a strip needs two frames or more."},
        {write("Square.png", png(64, 64, 3)), "\u201CSquare\u201D is one picture; a strip needs two frames or more."},
        {home.path() / "missing.png", std::string(StripLibraryModel::unreadable)},
        {home.path(), std::string(StripLibraryModel::unreadable)},
        {write("Not a picture.png", vl::Bytes{1, 2, 3}), "That file isn't a PNG, JPEG or HEIC picture."},
        {[&] {
             const std::string text = ControlSet::fileData(oneKnobSet("mine", "Mine", 9));
             return write("MINE.VLCONTROLS", vl::Bytes(text.begin(), text.end()));
         }(),
         std::nullopt},
        {write("broken.vlcontrols", vl::Bytes{'{', '}'}), "That isn't a Vellora controls file."},
        {write("after.png", png(32, 96, 4)), std::nullopt},
    };
    for (const Row& row : rows) {
        strips.importPicked(row.file);
        EXPECT_EQ(strips.refusal(), row.refusal) << row.file;
    }
    const auto names = tileNames(strips.sections());
    // The imported set "Mine" comes first, then "My strips" with tiles named from the file names
    // ("Tall strip.png" → tall-strip), then the built-in Dials. The Toggles set is missing because
    // this is a knob.
    EXPECT_EQ(names, (std::vector<std::string>{"Mine/dial", "My strips/tall-strip", "My strips/after", "Dials/big",
                                               "Dials/small"}));
    const auto sections = strips.sections();
    EXPECT_EQ(sections[1].caption, "Yours");
    EXPECT_EQ(sections[1].tiles[0].image.frames, 10);
    // A picture strip for a Switch goes in as a switch strip.
    StripLibraryModel switches = libraryFor("mode");
    // Imported from a switch's list, a picture becomes a switch control in set 1 and not a sweep.
    switches.importPicked(write("Three.png", png(32, 96, 7)));
    EXPECT_FALSE(switches.refusal());
    EXPECT_EQ(library->sets()[1].controls.back().kind, ControlSet::Control::Kind::switchControl);
    EXPECT_FALSE(library->sets()[1].controls.back().sweep);
}

TEST_F(StripLibrary, AUserSetWithABuiltInIdComesWithVellora) {
    openSound();
    // A user set whose id matches a built-in takes its place: it is listed first, its name is
    // shown, and it is still captioned as coming built in.
    library->importFile(ControlSet::fileData(controlSet("toggles", "My toggles", {switchControl("t", 3, 8, "T")})));
    const auto sections = libraryFor("mode").sections();
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].set.name, "My toggles");
    EXPECT_TRUE(sections[0].builtIn);
    EXPECT_EQ(sections[0].caption, "Comes with Vellora");
}

TEST(StripLibraryPreview, PositionsFollowTheClock) {
    struct Row {
        double seconds;
        bool steps;
        std::int64_t frames;
        double position;
    };
    // The rows pin previewPosition for smooth and stepped previews. Smooth: 0.75 s → 0.5, 1.5 s →
    // 1 and 3 s → 0. Stepped with 3 frames: 1.2 s → the middle frame and 2.9 s → the last. A
    // single frame sits at 0.5.
    const std::vector<Row> rows{
        {0, false, 64, 0.0},   {0.75, false, 64, 0.5}, {1.5, false, 64, 1.0}, {3, false, 64, 0.0},
        {0, true, 3, 0.0},     {1.2, true, 3, 0.5},    {2.9, true, 3, 1.0},   {3.0, true, 3, 0.0},
        {7, true, 2, 1.0},     {5, true, 1, 0.5},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(StripLibraryModel::previewPosition(row.seconds, row.steps, row.frames), row.position, 1e-9)
            << row.seconds << " " << row.steps;
    using namespace std::chrono;
    // Ninety seconds after the reference date the code builds reads as 90.
    EXPECT_EQ(StripLibraryModel::secondsSinceReferenceDate(sys_days(year{2001} / January / 1) + seconds(90)), 90.0);
}

// The panel offscreen.
class StripLibraryPanel : public StripLibrary {
protected:
    // Until every preview asked for is made off the main thread and painted.
    static void settle() {
        // Waits up to 2000 × 5 ms for pending previews, then processes events once more so their
        // paint requests run.
        for (int i = 0; i < 2000 && vl::StripLibraryView::previewsPending(); ++i) QTest::qWait(5);
        QCoreApplication::processEvents();
    }
    static QImage rendered(QWidget& view, qreal ratio = 1) {
        // The first render only asks for previews at this size; settle lets them arrive, and the
        // second render includes them.
        harness::render(view, ratio); // asks for the previews at this size
        settle();
        return harness::render(view, ratio);
    }

    vl::ManualClock clock;
    std::unique_ptr<vl::FrameTicker> ticker;

    std::unique_ptr<vl::StripLibraryView> show(StripLibraryModel& strips, bool reduceMotion, int width = 440) {
        // Each view gets a fresh ticker on the fixture's manual clock, and the view is shown at
        // the height heightForWidth gives.
        ticker = std::make_unique<vl::FrameTicker>(clock);
        auto view = std::make_unique<vl::StripLibraryView>(strips, reduceMotion, *ticker);
        EXPECT_TRUE(harness::show(*view, {width, view->heightForWidth(width)}));
        return view;
    }
};

TEST_F(StripLibraryPanel, TilesWearingAndClicks) {
    openSound();
    StripLibraryModel strips = libraryFor("mode");
    auto view = show(strips, false);
    // Fixing previews at 0.5 keeps the saved picture the same from run to run.
    view->showPreviewsAt(0.5);
    harness::save(rendered(*view, 2), "strip-library-switch");
    const QString tree = vl::accessibilityTree(view.get());
    EXPECT_TRUE(tree.contains("[strip.dials.flip] \"Flip, from Dials\"")) << qPrintable(tree);
    EXPECT_TRUE(tree.contains("[strip.toggles.three] \"Three way, from Toggles\"")) << qPrintable(tree);
    EXPECT_EQ(view->findChild<QLabel*>("stripLibrary.refusal")->isVisible(), false);
    // The share button appears only once a user set exists, as the import test shows.
    EXPECT_EQ(view->findChild<QToolButton*>("faceShare.bass"), nullptr); // built-in sets only

    // The header's buttons and every tile are lesson anchors.
    for (const char* anchor : {"stripLibrary.add", "stripLibrary.done", "strip.dials.flip", "strip.toggles.three"})
        EXPECT_TRUE(vl::LessonAnchors::shared().rect(anchor)) << anchor;
    // quad has 4 states against this switch's 3, so its tile cannot be clicked. Applying three
    // arrives later, hence the wait for the "Wearing it" value.
    EXPECT_FALSE(view->clickTile("strip.dials.quad")); // disabled
    EXPECT_TRUE(view->clickTile("strip.toggles.three"));
    EXPECT_TRUE(vltest::waitFor([&] { return vl::accessibilityTree(view.get()).contains("\"Three way, from Toggles\" = Wearing it"); }));
    harness::save(rendered(*view, 2), "strip-library-switch-wearing");
}

TEST_F(StripLibraryPanel, PreviewsTickOnlyWhileShownAndNotWithReduceMotion) {
    openSound();
    StripLibraryModel strips = libraryFor("tone");
    {
        auto moving = show(strips, false);
        EXPECT_TRUE(moving->isTicking());
        // 1.5 s on the manual clock changes preview frames while shown; hiding stops the ticking.
        clock.advance(std::chrono::milliseconds(1500));
        EXPECT_GT(moving->previewFrameChanges(), 0);
        moving->hide();
        EXPECT_FALSE(moving->isTicking());
    }
    // With reduce motion on, the view never ticks. Even an explicit showPreviewsAt(1.5) changes no
    // frame, and the render stays identical.
    auto still = show(strips, true);
    EXPECT_FALSE(still->isTicking());
    const QImage before = rendered(*still);
    clock.advance(std::chrono::milliseconds(1500));
    still->showPreviewsAt(1.5);
    EXPECT_EQ(still->previewFrameChanges(), 0);
    EXPECT_EQ(rendered(*still), before);
    harness::save(rendered(*still, 2), "strip-library-knob-still");
}

TEST_F(StripLibraryPanel, ImportsRefusalsAndSharing) {
    openSound();
    StripLibraryModel strips = libraryFor("tone");
    auto view = show(strips, true);
    const auto wide = home.path() / "Wide.png";
    {
        const vl::Bytes bytes = png(64, 100, 2);
        std::ofstream(wide, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The chooser stands in for a file dialog. Clicking add imports Wide.png, whose refusal
    // appears asynchronously in the label.
    view->setFileChooser([&] { return std::optional(wide); });
    QTest::mouseClick(view->findChild<QPushButton*>("stripLibrary.add"), Qt::LeftButton);
    auto* refusal = view->findChild<QLabel*>("stripLibrary.refusal");
    ASSERT_NE(refusal, nullptr);
    EXPECT_TRUE(vltest::waitFor([&] { return refusal->isVisible(); }));
    EXPECT_EQ(refusal->text().toStdString(), "\u201CWide\u201D is one picture; a strip needs two frames or more.");
    view->resize(440, view->heightForWidth(440));
    harness::save(rendered(*view, 2), "strip-library-refusal");

    const auto tall = home.path() / "Brass strip.png";
    {
        const vl::Bytes bytes = vltest::knobStrip(32, 64, 28, "Brass").data;
        std::ofstream(tall, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A good import clears the refusal and creates the user set, and with it the share button for
    // that set.
    view->importFile(tall);
    // The tile comes once the library has the strip and the panel has heard of it.
    EXPECT_TRUE(vltest::waitFor([&] { return vl::accessibilityTree(view.get()).contains("[strip.my strips.brass-strip]"); }));
    EXPECT_FALSE(refusal->isVisible());
    auto* share = view->findChild<QToolButton*>("faceShare.bass");
    ASSERT_NE(share, nullptr);
    EXPECT_EQ(share->toolTip(), "Sends the My strips set as a .vlcontrols file.");
    EXPECT_TRUE(vl::accessibilityTree(view.get()).contains("[strip.my strips.brass-strip]"));
    view->resize(440, view->heightForWidth(440));
    harness::save(rendered(*view, 2), "strip-library-imported");

    QString suggested;
    const auto target = home.path() / "shared.vlcontrols";
    // The save chooser records the suggested name and answers with the target path.
    view->setSaveChooser([&](const QString& name) {
        suggested = name;
        return std::optional(target);
    });
    // The outer optional is set when shareFinished arrives, and its inner value is the failure
    // text, empty on success. The loop waits up to 400 × 5 ms for it.
    std::optional<std::optional<QString>> finished;
    QObject::connect(view.get(), &vl::StripLibraryView::shareFinished,
                     [&](QString, std::optional<QString> failure) { finished = failure; });
    QTest::mouseClick(share, Qt::LeftButton);
    for (int i = 0; i < 400 && !finished; ++i) QTest::qWait(5);
    EXPECT_EQ(suggested, "My strips.vlcontrols");
    ASSERT_TRUE(finished);
    EXPECT_FALSE(*finished);
    EXPECT_TRUE(std::filesystem::exists(target));
}

} // namespace

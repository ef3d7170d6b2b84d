// The plug-in screens in offscreen windows over the editing model, with mda's plug-ins loaded: the
// card's buttons and knob rows, the pickers' rows, choices and refusals, the sheets' dismissal, and
// the panel with its generic view, whose writes reach the card's knob, and its Done; the panel's
// coming and going, stepped through; the panel inside a small window, and the keys while it shows.
// Pictures go to the review folder.
#include "PluginScreenFixtures.h"
#include "app/pluginviews/PluginCardBody.h"
#include "app/pluginviews/PluginCardInserts.h"
#include "app/pluginviews/PluginGenericView.h"
#include "app/pluginviews/PluginKnobPickerView.h"
#include "app/pluginviews/PluginPanelLayer.h"
#include "app/pluginviews/PluginPickerView.h"
#include "app/pluginviews/PluginSheets.h"
#include "app/pluginviews/PluginWindowView.h"
#include "app/rack/KnobView.h"
#include "app/rack/ModuleCardView.h"
#include "app/rack/RackView.h"
#include "app/ui/Theme.h"
#include "app/ui/Transition.h"
#include "app/ui/UiHarness.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

namespace {

using namespace std::chrono_literals;

using vl::Patch;
using vltest::PluginScreenTest;
using vltest::plainKnob;
using vltest::withEPiano;

// Adds five card knobs, saving of rendered widgets for review and instant transitions to the
// screen fixture.
class PluginViews : public PluginScreenTest {
protected:
    // ePiano's card knobs for Hardness (p2) and the four parameters after it.
    static std::vector<Patch::Plugin::Knob> fiveKnobs() {
        // Addresses 2 to 6 make five knobs: a full row of four and one more.
        return {plainKnob(2, "Hardness"), plainKnob(3, "Treble Boost"), plainKnob(4, "Modulation"),
                plainKnob(5, "LFO Rate"), plainKnob(6, "Velocity Sense")};
    }
    // Renders the widget offscreen and saves it; an empty path means the save failed.
    void saveForReview(QWidget& widget, const QString& name) {
        EXPECT_FALSE(vl::harness::save(vl::harness::render(widget), name).isEmpty()) << name.toStdString();
    }
    // Transitions land at once unless a test drives them itself.
    vl::Transition::DrivingScope motion_{vl::Transition::Driving::instant};
};

// The layer over a plain window, showing ePiano's panel from its start: the panel, its appearance,
// and how the window below shows through beside it.
class PluginPanelTransition : public PluginViews {
protected:
    // Opens ePiano without card knobs and lays the layer over a window that paints its own
    // background, so the backdrop's dimming can be measured beside the panel.
    PluginPanelTransition() {
        openSound(withEPiano({}));
        content_.setAutoFillBackground(true);
        // The layer is a child of content_, which owns and deletes it.
        layer_ = new vl::PluginPanelLayer(model(), &content_);
        EXPECT_TRUE(vl::harness::show(content_, {1000, 760}));
    }
    // Asks the model for ePiano's panel and loads its view at once rather than waiting; returns
    // null when the layer made no panel.
    vl::PluginWindowView* open() {
        model().showPluginWindow("plugin");
        vl::PluginWindowView* panel = layer_->panel();
        if (panel != nullptr) panel->loadNow();
        return panel;
    }
    // The window beside the panel, under the backdrop.
    QColor beside() { return vl::harness::colourAt(vl::harness::render(content_), {5, 700}); }
    // The panel, and the layer with it, stand at the presence given.
    void expectAt(const vl::PluginWindowView* panel, double presence, const char* when) {
        // Opacity follows presence, and scale runs from 0.97 to 1, so at presence 0.5 the scale is
        // 0.985.
        const std::optional<vl::PluginPanelLayer::Appearance> look = vl::PluginPanelLayer::appearance(panel);
        ASSERT_TRUE(look) << when;
        EXPECT_NEAR(look->opacity, presence, 1e-9) << when;
        EXPECT_NEAR(look->scale, 0.97 + 0.03 * presence, 1e-9) << when;
        EXPECT_NEAR(layer_->presence(), presence, 1e-9) << when;
        // The window beside the panel keeps 1 - dimming × presence of its colour. Red and blue are
        // each checked within 1.5 to allow for rounding.
        const double through = 1 - vl::PluginPanelLayer::dimming * presence;
        EXPECT_NEAR(beside().red(), vl::Theme::windowBackground().red() * through, 1.5) << when;
        EXPECT_NEAR(beside().blue(), vl::Theme::windowBackground().blue() * through, 1.5) << when;
    }

    // Built after PluginViews' instant scope; the tests below drive their transitions themselves
    // through advanceAll.
    vl::Transition::DrivingScope stepped_{vl::Transition::Driving::stepped};
    // Declared after stepped_, so content_, and the layer with it, is destroyed before stepped_.
    QWidget content_;
    vl::PluginPanelLayer* layer_ = nullptr; // the content's
};

TEST_F(PluginViews, TheCardOpensItsActionsWhenReadyAndStandsFiveKnobsInFourColumns) {
    // makeModel does not wait, so the buttons are read while ePiano is still opening; Change stays
    // enabled throughout.
    makeModel(withEPiano(fiveKnobs()));
    vl::PluginCardBody card(model(), "plugin");
    ASSERT_NE(card.button("showPlugin.plugin"), nullptr);
    EXPECT_FALSE(card.button("showPlugin.plugin")->isEnabled()) << "while it opens";
    EXPECT_FALSE(card.button("addPluginKnob.plugin")->isEnabled());
    EXPECT_TRUE(card.button("changePlugin.plugin")->isEnabled());
    // Shown at 420 wide before loading, so the card changes while it is on screen.
    ASSERT_TRUE(vl::harness::show(card, {420, 0}));

    waitForPlugins();
    // Events let the card react to the loaded status. It is then resized to its height for 420, so
    // both rows of knobs are laid out.
    QApplication::processEvents();
    card.resize(420, card.heightForWidth(420));
    QApplication::processEvents();
    EXPECT_TRUE(card.button("showPlugin.plugin")->isEnabled());
    EXPECT_TRUE(card.button("addPluginKnob.plugin")->isEnabled());
    EXPECT_EQ(card.button("addPluginKnob.plugin")->accessibleName(), "Add a knob");

    // A knob's top-left corner in the card's coordinates.
    const auto at = [&](const char* key) { return card.knob(key)->mapTo(&card, QPoint(0, 0)); };
    ASSERT_NE(card.knob("p6"), nullptr);
    // p2 to p5 share the first row. p6 starts the second row in the first column, at the same
    // width although its row holds only one knob.
    EXPECT_EQ(at("p2").y(), at("p5").y()) << "four in the first row";
    EXPECT_GT(at("p6").y(), at("p2").y()) << "the fifth below";
    EXPECT_EQ(at("p6").x(), at("p2").x()) << "in the first column";
    EXPECT_EQ(card.knob("p6")->width(), card.knob("p2")->width()) << "three empty cells beside it";
    EXPECT_EQ(card.knob("p2")->look().title, "Hardness");
    saveForReview(card, "plugin-card-five-knobs");

    // The Knob button opens the knob picker; Change… the plug-in picker for this module.
    QTest::mouseClick(card.button("addPluginKnob.plugin"), Qt::LeftButton);
    // Each button only sets a request on the model; no sheet is built here.
    EXPECT_EQ(model().pluginKnobPicker(), "plugin");
    QTest::mouseClick(card.button("changePlugin.plugin"), Qt::LeftButton);
    EXPECT_EQ(model().pluginPicker(), vl::PluginPickerRequest::choose("plugin"));
}

// At every width the rack can have, the card's three buttons stand whole inside it: on one row
// when they fit, else Show Plugin and Knob over Change….
TEST_F(PluginViews, TheCardsThreeButtonsStandWholeInsideItAtEveryRackWidth) {
    // Registered before any rack is built; the plug-in card's body is then found as a child of the
    // rack's card.
    vl::registerPluginCardInserts();
    openSound(withEPiano());
    // Each width builds a fresh rack; 220 comes last and is narrower than 280.
    for (const int width : {280, 340, 460, 220}) {
        SCOPED_TRACE(width);
        vl::RackView rack(model());
        ASSERT_TRUE(vl::harness::show(rack, {width, 900}));
        // Pending layout requests are sent first, so the geometry has settled before it is
        // measured.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
        auto* card = qobject_cast<vl::ModuleCardView*>(rack.row("plugin"));
        ASSERT_NE(card, nullptr);
        auto* body = card->findChild<vl::PluginCardBody*>();
        ASSERT_NE(body, nullptr);
        for (const char* id : {"showPlugin.plugin", "addPluginKnob.plugin", "changePlugin.plugin"}) {
            QPushButton* button = body->button(id);
            ASSERT_NE(button, nullptr) << id;
            // Each button is checked against both the card and its body, and its width against its
            // size hint, so no text is cut.
            const QRect inCard(button->mapTo(card, QPoint(0, 0)), button->size());
            EXPECT_TRUE(card->rect().contains(inCard)) << id << " inside the card";
            const QRect inBody(button->mapTo(body, QPoint(0, 0)), button->size());
            EXPECT_TRUE(body->rect().contains(inBody)) << id << " inside the card's body";
            EXPECT_GE(button->width(), button->sizeHint().width()) << id << " whole";
        }
        // One picture at 280 wide, rendered at twice the scale.
        if (width == 280) {
            const QImage picture = vl::harness::render(*card, 2);
            EXPECT_FALSE(vl::harness::save(picture, "plugin-card-narrow@2x").isEmpty());
        }
    }
}

TEST_F(PluginViews, InTheRackTheCardGrowsWithItsKnobsAndTheTrackNotesSayWhereTheyGo) {
    vl::registerPluginCardInserts();
    openSound(withEPiano());
    vl::RackView rack(model());
    ASSERT_TRUE(vl::harness::show(rack, {440, 900}));
    auto* card = qobject_cast<vl::ModuleCardView*>(rack.row("plugin"));
    ASSERT_NE(card, nullptr);
    auto* body = card->findChild<vl::PluginCardBody*>();
    ASSERT_NE(body, nullptr);
    // The card's height before any knob, in the rack at 440 wide.
    const int before = card->height();
    // The knobs are added through the model after the rack shows, so the card must grow while on
    // screen.
    for (std::uint64_t address : {2, 3, 4, 5, 6}) model().addPluginKnob("plugin", address);
    QApplication::processEvents();
    // Layout requests are flushed between event rounds so that the rack resizes the card.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
    // Five knobs make two rows, which are expected to add more than 150.
    EXPECT_GT(card->height(), before + 150) << "two rows of knobs";
    // p6's geometry is moved into the card's coordinates through its parent.
    const QRect knob = body->knob("p6")->geometry().translated(body->knob("p6")->parentWidget()->mapTo(card, QPoint()));
    EXPECT_LE(knob.bottom(), card->height()) << "the last knob inside its card";

    QStringList texts;
    // The labels of the whole rack are gathered, so the Track notes card's text is found wherever
    // it sits.
    for (auto* label : rack.findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("The keys, MIDI and clips this track plays."));
    saveForReview(rack, "plugin-card-in-rack");
}

TEST_F(PluginViews, AModuleWithoutAComponentOffersTheChoiceAlone) {
    openSound(vltest::withPlugin(std::nullopt));
    vl::PluginCardBody card(model(), "plugin");
    ASSERT_TRUE(vl::harness::show(card, {420, 0}));
    // No Show button is built at all, rather than a disabled one.
    EXPECT_EQ(card.button("showPlugin.plugin"), nullptr);
    QPushButton* choose = card.button("choosePlugin.plugin");
    ASSERT_NE(choose, nullptr);
    EXPECT_EQ(choose->text(), "Choose a Plugin…");
    // Clicking asks for the plug-in picker on this node.
    QTest::mouseClick(choose, Qt::LeftButton);
    EXPECT_EQ(model().pluginPicker(), vl::PluginPickerRequest::choose("plugin"));
}

TEST_F(PluginViews, ThePickerListsInstrumentsAndAChoiceAddsTheModuleAsOneStep) {
    makeModel();
    // Requests the instrument picker; the sheet is built from that request.
    model().requestPluginPicker(vl::PluginKind::instrument);
    vl::PluginPickerView sheet(model(), *model().pluginPicker());
    bool done = false;
    // onDone reports when the sheet is finished and is checked after the click.
    sheet.onDone = [&] { done = true; };
    ASSERT_TRUE(vl::harness::show(sheet, {460, 560}));
    // The list fills only after the sheet shows, so the test waits for it.
    EXPECT_TRUE(vltest::waitFor([&] { return sheet.state().components().has_value(); })) << "listed after it shows";
    QApplication::processEvents();
    EXPECT_NE(sheet.findChild<QLabel*>(), nullptr);
    // The first label is the title.
    EXPECT_EQ(sheet.findChildren<QLabel*>().front()->text(), "Add a Plugin");
    // Rows are named plugin. followed by the component's name.
    auto* row = sheet.findChild<QPushButton*>("plugin.MDA ePiano");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(sheet.findChild<QPushButton*>("plugin.MDA Delay"), nullptr) << "no effects";
    saveForReview(sheet, "plugin-picker-instruments");

    const int version = model().undoVersion();
    // Clicking a row adds the module in one undo step, calls onDone and clears the request.
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_TRUE(done);
    EXPECT_EQ(model().undoVersion(), version + 1);
    EXPECT_EQ(undoName(), "Add MDA ePiano");
    EXPECT_EQ(model().pluginPicker(), std::nullopt);
}

TEST_F(PluginViews, AnEffectRequestListsEffectsAndARefusalStaysInRed) {
    makeModel();
    // A Delay module, so the choose request asks for effects.
    const std::string echo = model().addPluginModule(vltest::recordOf(vltest::delayURI));
    model().setPluginPicker(vl::PluginPickerRequest::choose(echo));
    vl::PluginPickerView sheet(model(), *model().pluginPicker());
    // loadNow fills the list before the sheet shows, so no wait is needed.
    sheet.loadNow();
    ASSERT_TRUE(vl::harness::show(sheet, {460, 560}));
    EXPECT_EQ(sheet.findChildren<QLabel*>().front()->text(), "Choose an Effect");
    EXPECT_NE(sheet.findChild<QPushButton*>("plugin.MDA Delay"), nullptr);
    EXPECT_EQ(sheet.findChild<QPushButton*>("plugin.MDA ePiano"), nullptr);

    // The module went away while the sheet was open: the choice is refused.
    model().removeModule(echo);
    // The rows stay after the module has gone.
    auto* row = sheet.findChild<QPushButton*>("plugin.MDA Delay");
    ASSERT_NE(row, nullptr);
    const Patch before = model().patch();
    QTest::mouseClick(row, Qt::LeftButton);
    QApplication::processEvents();
    // The refusal label repeats the state's refusal text in the theme's red, and the patch is
    // unchanged.
    auto* refusal = sheet.findChild<QLabel*>("pluginPickerRefusal");
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->text().toStdString(), *sheet.state().refusal());
    EXPECT_EQ(refusal->palette().color(QPalette::WindowText), vl::Theme::red());
    EXPECT_EQ(model().patch(), before);
    saveForReview(sheet, "plugin-picker-refused");
}

TEST_F(PluginViews, TheSeventeenthKnobIsRefusedInRedAndTheSheetStays) {
    std::vector<Patch::Plugin::Knob> sixteen;
    // Sixteen knobs at addresses 100 to 115 reach the cap, and none of them is Hardness.
    for (std::uint64_t address = 100; address < 116; ++address) sixteen.push_back(plainKnob(address, "K"));
    openSound(withEPiano(sixteen));
    model().setPluginKnobPicker("plugin");
    vl::PluginKnobPickerView sheet(model(), "plugin");
    ASSERT_TRUE(vl::harness::show(sheet, {460, 560}));
    auto* hardness = sheet.findChild<QPushButton*>("pluginParameter.Hardness");
    ASSERT_NE(hardness, nullptr);
    // The row is open because Hardness isn't on the card; the cap shows only as a refusal after
    // the click.
    EXPECT_TRUE(hardness->isEnabled());
    QTest::mouseClick(hardness, Qt::LeftButton);
    QApplication::processEvents();
    auto* refusal = sheet.findChild<QLabel*>("pluginKnobPickerRefusal");
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->text(), "A plugin's card has at most 16 knobs.");
    EXPECT_EQ(refusal->palette().color(QPalette::WindowText), vl::Theme::red());
    // The sheet's request stays, so the sheet stays open.
    EXPECT_EQ(model().pluginKnobPicker(), "plugin");
    saveForReview(sheet, "knob-picker-refused");
}

TEST_F(PluginViews, TheKnobPickerChecksTheCardsKnobsAndSearches) {
    openSound(withEPiano({plainKnob(2, "Hardness")}));
    vl::PluginKnobPickerView sheet(model(), "plugin");
    ASSERT_TRUE(vl::harness::show(sheet, {460, 560}));
    // The parameter already on the card has its row closed, while the others stay open.
    EXPECT_FALSE(sheet.findChild<QPushButton*>("pluginParameter.Hardness")->isEnabled()) << "on the card";
    EXPECT_TRUE(sheet.findChild<QPushButton*>("pluginParameter.Overdrive")->isEnabled());
    // Typed in mixed case, one key at a time, and matched regardless of case.
    QTest::keyClicks(sheet.searchField(), "tUnInG");
    QApplication::processEvents();
    QStringList listed;
    for (auto* row : sheet.findChildren<QPushButton*>())
        if (row->objectName().startsWith("pluginParameter.")) listed << row->objectName();
    // Sorted, so the comparison doesn't depend on the order of the children.
    listed.sort();
    EXPECT_EQ(listed, QStringList({"pluginParameter.Fine Tuning", "pluginParameter.Random Tuning"}));
    saveForReview(sheet, "knob-picker-search");

    // Clicking a listed row adds its knob as one named step.
    QTest::mouseClick(sheet.findChild<QPushButton*>("pluginParameter.Fine Tuning"), Qt::LeftButton);
    EXPECT_EQ(undoName(), "Add knob Fine Tuning");
}

TEST_F(PluginViews, SheetsComeWithTheRequestAndTheirDismissalClearsIt) {
    makeModel();
    QWidget window;
    ASSERT_TRUE(vl::harness::show(window, {800, 600}));
    // The sheets follow the model's requests: there is none until one is made.
    vl::PluginSheets sheets(model(), &window);
    EXPECT_EQ(sheets.pickerSheet(), nullptr);
    model().requestPluginPicker(vl::PluginKind::effect);
    ASSERT_NE(sheets.pickerSheet(), nullptr);
    const int version = model().undoVersion();
    sheets.pickerSheet()->reject(); // the platform's own dismissal
    QApplication::processEvents();
    // Dismissal clears the request without an undo step.
    EXPECT_EQ(model().pluginPicker(), std::nullopt);
    EXPECT_EQ(model().undoVersion(), version);

    // A node that isn't there still gets a sheet.
    model().setPluginKnobPicker("nowhere");
    ASSERT_NE(sheets.knobPickerSheet(), nullptr);
    auto* cancel = sheets.knobPickerSheet()->findChild<QPushButton*>("cancel");
    ASSERT_NE(cancel, nullptr);
    // The cancel button clears the request; the sheet itself goes later, so the test waits for it.
    QTest::mouseClick(cancel, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(model().pluginKnobPicker(), std::nullopt);
    EXPECT_TRUE(vltest::waitFor([&] { return sheets.knobPickerSheet() == nullptr; }));
}

TEST_F(PluginViews, ThePanelShowsTheGenericViewWhoseWritesReachTheKnobAndDoneKeepsThem) {
    openSound(withEPiano({plainKnob(2, "Hardness", 0.5f)}));
    QWidget content;
    content.setAutoFillBackground(true);
    vl::PluginPanelLayer layer(model(), &content);
    ASSERT_TRUE(vl::harness::show(content, {1000, 760}));
    // The layer stays hidden until a panel is requested.
    EXPECT_FALSE(layer.isVisible());
    model().showPluginWindow("plugin");
    ASSERT_NE(layer.panel(), nullptr);
    // The panel loads its view after it appears, so the test waits for it.
    EXPECT_TRUE(vltest::waitFor([&] { return layer.panel()->loaded(); }));
    QApplication::processEvents();
    auto* view = qobject_cast<vl::PluginGenericView*>(layer.panel()->pluginView());
    ASSERT_NE(view, nullptr) << "ePiano has no interface of its own here";
    // The view's size stays within the panel's bounds: at least 200 wide and at most 900 high.
    EXPECT_GE(layer.panel()->viewSize().width(), 200);
    EXPECT_LE(layer.panel()->viewSize().height(), 900);
    // Beside the panel the content shows through black at 0.32.
    const QImage picture = vl::harness::render(content);
    const QColor dimmed = vl::harness::colourAt(picture, {5, 700});
    // 0.68 is what 1 - 0.32 lets through, checked within 2 per channel.
    EXPECT_NEAR(dimmed.red(), vl::Theme::windowBackground().red() * 0.68, 2);
    EXPECT_NEAR(dimmed.blue(), vl::Theme::windowBackground().blue() * 0.68, 2);
    saveForReview(content, "plugin-window-generic");

    // Clicks beside the panel change nothing.
    QTest::mouseClick(&layer, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(model().pluginWindow(), "plugin");

    // The slider moves the plug-in's parameter as its own interface would: the card's knob follows.
    auto* hardness = view->findChild<QSlider*>("pluginParameterSlider.2");
    ASSERT_NE(hardness, nullptr);
    // 900 on the slider is expected to read back near 0.9 on the card's knob.
    hardness->setValue(900);
    // The write reaches the model only after events run, so events are processed on each check.
    EXPECT_TRUE(vltest::waitFor([&] {
        QApplication::processEvents();
        return model().patch().paramValue("plugin", "p2") != 0.5f;
    })) << "the knob follows the plug-in";
    EXPECT_NEAR(*model().patch().paramValue("plugin", "p2"), 0.9f, 0.01f);

    const int version = model().undoVersion();
    // Return on the focused panel acts as Done: one step named after the plug-in, and the request
    // clears.
    layer.panel()->setFocus();
    QTest::keyClick(layer.panel(), Qt::Key_Return);
    EXPECT_EQ(model().pluginWindow(), std::nullopt);
    EXPECT_EQ(undoName(), "Change MDA ePiano");
    EXPECT_EQ(model().undoVersion(), version + 1);
    QApplication::processEvents();
    // The panel itself is deleted only once events are processed.
    EXPECT_EQ(layer.panel(), nullptr);

    // The slot kept the view: the next opening shows the same one.
    model().showPluginWindow("plugin");
    // loadNow brings the slot's view back at once.
    layer.panel()->loadNow();
    EXPECT_EQ(layer.panel()->pluginView(), view);
    const int again = model().undoVersion();
    // Done with nothing changed since the opening records no step.
    QTest::mouseClick(layer.panel()->doneButton(), Qt::LeftButton);
    EXPECT_EQ(model().undoVersion(), again) << "no change, no step";
}

TEST_F(PluginViews, APluginThatIsNotInstalledHasNoViewOfItsOwn) {
    // Only subtype and name change, so no installed component matches and the node settles as
    // missing.
    Patch::Plugin gone = vltest::recordOf(vltest::ePianoURI);
    gone.subtype = "0x00000001";
    gone.name = "Gone";
    openSound(vltest::withPlugin(gone));
    QWidget content;
    vl::PluginPanelLayer layer(model(), &content);
    ASSERT_TRUE(vl::harness::show(content, {1000, 760}));
    model().showPluginWindow("plugin");
    ASSERT_NE(layer.panel(), nullptr);
    layer.panel()->loadNow();
    // Loading ends even without a component. There is no view, and the size falls back to 640 by
    // 420, as for no preference and no supported sizes.
    EXPECT_TRUE(layer.panel()->loaded());
    EXPECT_EQ(layer.panel()->pluginView(), nullptr);
    EXPECT_EQ(layer.panel()->viewSize(), QSize(640, 420));
    QStringList texts;
    // The panel's labels name the record and say that there is no view.
    for (auto* label : layer.panel()->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("Gone"));
    EXPECT_TRUE(texts.contains("This plugin has no view of its own"));
    saveForReview(content, "plugin-window-none");
}

TEST_F(PluginPanelTransition, ThePanelComesInFadingFromJustUnderItsSizeAndGoesOutTheSameWay) {
    // open loads the view at once, so only the transition is left to step.
    vl::PluginWindowView* panel = open();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(layer_->isVisible());
    // Two 90 ms steps bring the panel fully in, so after one step it stands at easeOut(0.5),
    // already above 0.6.
    const double half = vl::Transition::easeOut(0.5);
    EXPECT_GT(half, 0.6) << "quick at first";
    expectAt(panel, 0, "as it opens");
    vl::Transition::advanceAll(90ms);
    expectAt(panel, half, "halfway in");
    saveForReview(content_, "plugin-window-arriving");
    vl::Transition::advanceAll(90ms);
    expectAt(panel, 1, "in");
    EXPECT_TRUE(vl::PluginPanelLayer::appearance(panel)->live) << "fully in, it is drawn as it is";
    saveForReview(content_, "plugin-window-arrived");

    // A guarded pointer, used to see the panel deleted at the end.
    QPointer<vl::PluginWindowView> going = panel;
    // Done hands the panel to the leaving list at once. The layer then has no current panel, lets
    // clicks through and takes the focus from the panel.
    QTest::mouseClick(panel->doneButton(), Qt::LeftButton);
    EXPECT_EQ(layer_->panel(), nullptr);
    ASSERT_EQ(layer_->leavingPanels(), std::vector<vl::PluginWindowView*>{panel});
    EXPECT_TRUE(layer_->testAttribute(Qt::WA_TransparentForMouseEvents)) << "clicks reach the window while it goes";
    EXPECT_FALSE(panel->hasFocus());
    vl::Transition::advanceAll(90ms);
    // Leaving mirrors arriving, so halfway out is 1 - easeOut(0.5).
    expectAt(panel, 1 - half, "halfway out");
    saveForReview(content_, "plugin-window-leaving");
    vl::Transition::advanceAll(90ms);
    // At the end the leaving list is empty and the layer hides.
    EXPECT_TRUE(layer_->leavingPanels().empty());
    EXPECT_FALSE(layer_->isVisible());
    QApplication::processEvents();
    // The panel is deleted later, so deferred deletes are flushed before the pointer is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(going.isNull()) << "deleted once gone";
}

TEST_F(PluginPanelTransition, ClosingMidwayTurnsBackAndAPanelOpenedAgainKeepsTheSlotsView) {
    vl::PluginWindowView* first = open();
    ASSERT_NE(first, nullptr);
    // The slot's view, kept here to follow it into a later panel.
    QWidget* view = first->pluginView();
    ASSERT_NE(view, nullptr);
    vl::Transition::advanceAll(90ms);
    // Presence after half the way in, the point from which the turn starts.
    const double reached = layer_->presence();
    model().closePluginWindow("plugin");
    // It goes back from where it stood, not from fully in.
    expectAt(first, reached, "turned back");
    // 45 ms on, the way back has lowered the opacity.
    vl::Transition::advanceAll(45ms);
    EXPECT_LT(vl::PluginPanelLayer::appearance(first)->opacity, reached);

    // Opened again while the first still fades: a fresh panel, holding the slot's view.
    vl::PluginWindowView* second = open();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->pluginView(), view);
    EXPECT_EQ(layer_->leavingPanels(), std::vector<vl::PluginWindowView*>{first});
    // 180 ms covers what is left of both ways; deferred deletes then remove the first panel.
    vl::Transition::advanceAll(180ms);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(layer_->leavingPanels().empty());
    ASSERT_EQ(layer_->panel(), second);
    expectAt(second, 1, "the second in");
    EXPECT_TRUE(second->isAncestorOf(view)) << "the first let go of nothing the second holds";
    EXPECT_TRUE(view->isVisible());
}

// The panel never leaves the window: in a window smaller than it, it takes the room there is (16 from
// every edge), its view scrolling under the header, and Done stays in reach. While it shows, the
// window under the backdrop takes no keys; Escape closes it and the keys go back where they were.
TEST_F(PluginPanelTransition, InASmallWindowThePanelFitsItsViewScrollsAndEscapeClosesIt) {
    // A field in the window takes the keys before the panel opens, so the test can see them go
    // back to it.
    auto* field = new QLineEdit(&content_);
    field->setGeometry(10, 10, 200, 24);
    field->show();
    field->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(field->hasFocus());
    vl::PluginWindowView* panel = open();
    ASSERT_NE(panel, nullptr);
    // The full 180 ms brings the panel fully in and gives it the focus.
    vl::Transition::advanceAll(180ms);
    QApplication::processEvents();
    EXPECT_TRUE(panel->hasFocus()) << "the panel has the keys";
    // The panel's size when there is room enough, with its width taken from the view.
    const QSize natural(panel->viewSize().width(), panel->height());
    auto* scroller = panel->findChild<QScrollArea*>(QStringLiteral("pluginViewScroller"));
    ASSERT_NE(scroller, nullptr);
    EXPECT_EQ(scroller->verticalScrollBar()->maximum(), 0) << "room enough: nothing scrolls";

    // Two windows and a third that is 100 larger than the panel each way.
    for (const QSize window : {QSize(600, 400), QSize(420, 300), QSize(natural.width() + 100, natural.height() + 100)}) {
        SCOPED_TRACE(window.width());
        content_.resize(window);
        QApplication::processEvents();
        // The room is the window inset by 16 on every side.
        const QRect room = content_.rect().adjusted(16, 16, -16, -16);
        const QRect at(panel->mapTo(&content_, QPoint(0, 0)), panel->size());
        EXPECT_TRUE(room.contains(at)) << "the panel inside the window, 16 from its edges";
        const QRect done(panel->doneButton()->mapTo(&content_, QPoint(0, 0)), panel->doneButton()->size());
        EXPECT_TRUE(room.contains(done)) << "Done in reach";
        // The view scrolls exactly when the panel's natural height exceeds the room's height.
        const bool smaller = natural.height() > room.height();
        EXPECT_EQ(scroller->verticalScrollBar()->maximum() > 0, smaller) << "the view scrolls when it must";
        if (window.width() == 420) saveForReview(content_, "plugin-window-small");
    }

    // The field under the backdrop takes no keys; Escape closes the panel and gives them back.
    field->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(field->hasFocus());
    EXPECT_TRUE(panel->isAncestorOf(QApplication::focusWidget()) || panel->hasFocus());
    // Escape goes to whichever widget in the panel has the keys.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(model().pluginWindow(), std::nullopt);
    EXPECT_TRUE(field->hasFocus()) << "the keys go back where they were";
}

TEST_F(PluginPanelTransition, TheApplicationsTimerCarriesBothWaysToTheirEnds) {
    // The application's timer drives this test in place of the stepped driving, so it waits
    // instead of stepping.
    const vl::Transition::DrivingScope timer(vl::Transition::Driving::timer);
    vl::PluginWindowView* panel = open();
    ASSERT_NE(panel, nullptr);
    // Presence is compared exactly: the timer must land on 1, not just near it.
    EXPECT_TRUE(vltest::waitFor([&] { return layer_->presence() == 1; }));
    EXPECT_EQ(vl::PluginPanelLayer::appearance(panel)->opacity, 1);
    EXPECT_EQ(vl::PluginPanelLayer::appearance(panel)->scale, 1);
    model().closePluginWindow("plugin");
    // Closing runs to its end on the timer too: the layer hides and no panel is left leaving.
    EXPECT_TRUE(vltest::waitFor([&] { return !layer_->isVisible(); }));
    EXPECT_TRUE(layer_->leavingPanels().empty());
}

} // namespace

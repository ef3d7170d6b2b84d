// Modules of your own on the rack in offscreen windows: the card (badge at narrow widths, hint, ports,
// ring, actions), the level (cards in order, selection, face text last), the face text (cut, expanded,
// copied, sideways scrolling), the breadcrumb, and the rack with all of them registered, driven with
// Qt Test; pictures saved under ui-review/.
#include "ModelFixtures.h"
#include "OwnModuleFixtures.h"
#include "app/ownmodules/FaceSourceView.h"
#include "app/ownmodules/ModuleBreadcrumb.h"
#include "app/ownmodules/ModuleLevelView.h"
#include "app/ownmodules/ModuleOfYourOwnRow.h"
#include "app/ownmodules/ModulePortsView.h"
#include "app/rack/CardInserts.h"
#include "app/rack/KnobView.h"
#include "app/rack/ModuleCardView.h"
#include "app/rack/PanelFaceView.h"
#include "app/rack/PanelKnob.h"
#include "app/rack/RackView.h"
#include "app/rack/SelectableCard.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

namespace {

using vl::Patch;
using vl::PanelView;
using namespace vl::fixtures;
using vltest::padSound;
namespace harness = vl::harness;

// Same helpers as the model tests, plus accessibility installed in SetUp so the accessibility
// queries and trees in these tests see the app's interfaces.
class OwnModuleViews : public vltest::ModelTest {
protected:
    void SetUp() override { vl::installAccessibility(); }
    vl::SynthModel& open(Patch sound = padSound()) { return makeModelWithoutLibrary(std::move(sound)); }
    void setFace(const std::string& path, std::optional<PanelView> face) {
        Patch edited = model().patch();
        ASSERT_TRUE(edited.updateNode(path, [&face](Patch::Node& node) { node.editGroup()->panel = std::move(face); }));
        model().setPatch(std::move(edited));
    }
    // A title text and a row of two knobs: children[1] is the row, and its knobs get one macro
    // target each on filt (cutoff 200–4000, resonance 0–1) and a label. The indices follow the
    // order given to vStack and hStack.
    static PanelView knobFace() {
        PanelView face = vStack("face", {text("title", "Pad"), hStack("row", {knob("cut"), knob("res")})});
        face.children[1].children[0].targets = std::vector<vl::MacroTarget>{{"filt", "cutoff", 200, 4000}};
        face.children[1].children[0].text = "Cutoff";
        face.children[1].children[1].targets = std::vector<vl::MacroTarget>{{"filt", "resonance", 0, 1}};
        face.children[1].children[1].text = "Resonance";
        return face;
    }
    // Runs the event loop three times so posted events, such as queued layout and repaint, are
    // handled before the next check.
    static void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
};

// At 420 points the card shows the badge, ports, face and no hint. At the narrowest width from
// minimumSizeHint, and ten points wider, the badge goes while both buttons keep their size, do not
// overlap and stay at least padding + 16 from the left.
TEST_F(OwnModuleViews, TheCardAtWideAndNarrowWidths) {
    open();
    setFace("pad", knobFace());
    vl::ModuleOfYourOwnRow card(model(), "pad");
    // The height comes from heightForWidth, so the card is shown at its natural height for that
    // width.
    ASSERT_TRUE(harness::show(card, {420, card.heightForWidth(420)}));
    EXPECT_TRUE(card.showsBadge());
    EXPECT_TRUE(card.portsView()->isVisible());
    ASSERT_NE(card.faceView(), nullptr);
    EXPECT_FALSE(card.showsHint()) << "the face has knobs";
    EXPECT_EQ(card.openButton()->text(), "Open");
    EXPECT_EQ(card.openButton()->objectName(), "open.pad");
    EXPECT_EQ(card.editFaceButton()->objectName(), "editFace.pad");
    EXPECT_FALSE(harness::save(harness::render(card, 2), "module-card-wide").isEmpty());

    // Button sizes are taken at the wide width to compare against at the narrow ones.
    const QSize edit = card.editFaceButton()->size(), openSize = card.openButton()->size();
    // At the narrowest width that keeps both buttons whole, and a little wider: no room for the badge.
    const int narrowest = card.minimumSizeHint().width();
    for (const int width : {narrowest + 10, narrowest}) {
        card.resize(width, card.heightForWidth(width));
        settle();
        EXPECT_FALSE(card.showsBadge()) << width;
        EXPECT_EQ(card.editFaceButton()->size(), edit) << "the buttons keep their size at " << width;
        EXPECT_EQ(card.openButton()->size(), openSize) << width;
        EXPECT_FALSE(card.editFaceButton()->geometry().intersects(card.openButton()->geometry()));
        EXPECT_GE(card.editFaceButton()->geometry().left(), vl::ModuleOfYourOwnRow::padding + 16) << width;
    }
    EXPECT_FALSE(harness::save(harness::render(card, 2), "module-card-narrow").isEmpty());
}

// pad/b has no face, so its card shows the hint. Accessibility gives its name and three actions;
// doAction("Open") opens it and the name, button and first action follow. A text-only face keeps
// the hint; a deeply nested knob removes it.
TEST_F(OwnModuleViews, TheCardFollowsTheModelAndItsAccessibility) {
    open();
    vl::ModuleOfYourOwnRow inner(model(), "pad/b");
    ASSERT_TRUE(harness::show(inner, {380, inner.heightForWidth(380)}));
    EXPECT_TRUE(inner.showsHint()) << "no face: the hint";
    EXPECT_EQ(inner.faceView(), nullptr);
    EXPECT_EQ(inner.portsView()->accessibleName(), "Inputs: x. Outputs: y.");
    EXPECT_EQ(inner.openButton()->accessibleDescription(), "Shows what's inside it.");

    QAccessibleInterface* card = QAccessible::queryAccessibleInterface(&inner);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->text(QAccessible::Name), "Module, a module of your own");
    ASSERT_NE(card->actionInterface(), nullptr);
    EXPECT_EQ(card->actionInterface()->actionNames(), (QStringList{"Open", "Edit face", "Select for a module"}));
    // Opening through accessibility opens pad/b with pad above it.
    card->actionInterface()->doAction("Open");
    EXPECT_EQ(model().openModules(), (std::vector<std::string>{"pad", "pad/b"}));
    EXPECT_EQ(card->text(QAccessible::Name), "Module, a module of your own, open");
    EXPECT_EQ(inner.openButton()->text(), "Close");
    EXPECT_EQ(card->actionInterface()->actionNames().first(), "Close");

    // A face of stacks and texts shows the face and the hint; a knob removes the hint.
    setFace("pad/b", vStack("face", {text("t", "Inner")}));
    EXPECT_NE(inner.faceView(), nullptr);
    EXPECT_TRUE(inner.showsHint());
    setFace("pad/b", vStack("face", {hStack("a", {vStack("b", {hStack("c", {knob("k")})})})}));
    EXPECT_FALSE(inner.showsHint());

    // Clicking Close on pad/b closes only pad/b, leaving pad open.
    QTest::mouseClick(inner.openButton(), Qt::LeftButton);
    EXPECT_EQ(model().openModules(), std::vector<std::string>{"pad"}) << "Close closes the module";
    EXPECT_FALSE(harness::save(harness::render(inner, 2), "module-card-inner").isEmpty());
}

// The third argument decides whether the card is highlighted; the test flips it through lit and
// compares the left edge's colour, then checks that an open card's ring glows beyond the stroke.
TEST_F(OwnModuleViews, TheRingOfAnOpenCardReplacesTheHighlight) {
    open();
    bool lit = true;
    vl::ModuleOfYourOwnRow card(model(), "pad", [&lit](const std::string&) { return lit; });
    ASSERT_TRUE(harness::show(card, {400, card.heightForWidth(400)}));
    // The stroke's colour along the left edge, halfway down.
    const auto edge = [&card] {
        const QImage picture = harness::render(card, 1);
        return harness::colourAt(picture, QPointF(3.5, card.height() / 2.0));
    };
    const QColor highlighted = edge();
    lit = false;
    // Changing lit tells the card nothing, so update() is needed before the card is drawn again.
    card.update();
    const QColor plain = edge();
    // The highlighted edge has more red plus green than the plain one.
    EXPECT_GT(highlighted.redF() + highlighted.greenF(), plain.redF() + plain.greenF()) << "full tint, 3 points";
    lit = true;
    model().openModule("pad");
    settle();
    const QImage ring = harness::render(card, 2);
    EXPECT_FALSE(harness::save(ring, "module-card-open").isEmpty());
    // The glow reaches outside the stroke, where neither the highlight nor the plain stroke paint.
    EXPECT_GT(harness::colourAt(ring, QPointF(0.6, card.height() / 2.0)).alphaF(), 0.05);
}

// An open pad's level: the heading, cards in the order in, filt, b, o, its own card showing Close,
// and module cards selectable while the port card is not. There is no overlay before selection
// mode, and the face text sits below the last card.
TEST_F(OwnModuleViews, TheLevelShowsItsCardsInOrderAndTheFaceLast) {
    open();
    setFace("pad", knobFace());
    model().openModule("pad");
    vl::ModuleLevelView level(model(), "pad");
    ASSERT_TRUE(harness::show(level, {440, 900}));
    EXPECT_EQ(level.heading()->text(), "Inside Pad");
    EXPECT_EQ(level.cardOrder(), (std::vector<std::string>{"pad/in", "pad/filt", "pad/b", "pad/o"}));
    ASSERT_NE(level.ownCard(), nullptr);
    EXPECT_EQ(level.ownCard()->openButton()->text(), "Close");
    EXPECT_TRUE(vl::SelectableCard::isSelectable(level.card("pad/b"))) << "an inner module of your own is selectable";
    EXPECT_TRUE(vl::SelectableCard::isSelectable(level.card("pad/filt")));
    EXPECT_FALSE(vl::SelectableCard::isSelectable(level.card("pad/in"))) << "a port card is not";
    EXPECT_EQ(vl::SelectableCard::of(level.card("pad/filt")), nullptr) << "no overlay before selection mode";
    auto* in = dynamic_cast<vl::PortCardView*>(level.card("pad/in"));
    ASSERT_NE(in, nullptr);
    // in is fed from outside the group, so its connection starts with "from ".
    EXPECT_EQ(in->card().connection().substr(0, 5), "from ");
    ASSERT_NE(level.faceText(), nullptr);
    EXPECT_EQ(level.faceText()->objectName(), "code.pad");
    EXPECT_EQ(level.faceText()->source().title(), "Pad's face as view code");
    EXPECT_GT(level.faceText()->geometry().top(), level.card("pad/o")->geometry().bottom()) << "the face text is last";
    EXPECT_FALSE(harness::save(harness::render(level, 2), "module-level").isEmpty());

    // Turning a knob inside changes the setting inside, keeping the cards.
    const int made = level.cardsMade();
    model().setParam("pad/filt", "cutoff", 1234.0f);
    settle();
    EXPECT_EQ(level.cardsMade(), made);
    EXPECT_FLOAT_EQ(*Patch::paramValueOf(*model().node("pad/filt"), "cutoff"), 1234.0f);

    // A level whose module is gone shows nothing.
    Patch without = model().patch();
    // Removes pad from the top level; links are cleared as well, so no link names a node that is
    // gone.
    std::erase_if(without.nodes, [](const Patch::Node& node) { return node.id == "pad"; });
    without.links.clear();
    model().setPatch(std::move(without));
    settle();
    EXPECT_EQ(level.ownCard(), nullptr);
    EXPECT_TRUE(level.cardOrder().empty());
}

// In selection mode the knob drops the focus, takes none and leaves the accessibility tree; the
// overlay takes clicks over the dial. Two clicks deselect and reselect the card without moving the
// value, and leaving the mode gives the knob back StrongFocus.
TEST_F(OwnModuleViews, InSelectionModeAKnobOnASelectedCardTogglesTheSelection) {
    open();
    model().openModule("pad");
    vl::ModuleLevelView level(model(), "pad");
    ASSERT_TRUE(harness::show(level, {440, 900}));
    auto* filter = dynamic_cast<vl::ModuleCardView*>(level.card("pad/filt"));
    ASSERT_NE(filter, nullptr);
    vl::KnobView* cutoff = filter->knob("cutoff");
    ASSERT_NE(cutoff, nullptr);
    const float before = *Patch::paramValueOf(*model().node("pad/filt"), "cutoff");
    cutoff->setFocus();
    ASSERT_TRUE(cutoff->hasFocus());
    // Built as "[objectName]" to match the tree's format; the length check makes sure the knob has
    // a name.
    const QString knobName = QLatin1Char('[') + cutoff->objectName() + QLatin1Char(']');
    ASSERT_GT(knobName.size(), 2);
    EXPECT_TRUE(vl::accessibilityTree(filter).contains(knobName));
    model().startSelectingModules("pad/filt");
    settle();
    EXPECT_TRUE(vl::SelectableCard::of(filter)->isVisible());
    // The card is one element: its knob lets go of the keyboard, takes it no more and is no longer
    // in the accessibility tree, so arrow keys turn nothing.
    EXPECT_FALSE(cutoff->hasFocus());
    EXPECT_EQ(cutoff->focusPolicy(), Qt::NoFocus);
    const QString tree = vl::accessibilityTree(filter);
    EXPECT_TRUE(tree.contains("[select.pad/filt]")) << tree.toStdString();
    EXPECT_FALSE(tree.contains(knobName)) << tree.toStdString();
    // Up would turn a focused knob; the value is unchanged because nothing inside the card holds
    // the focus.
    QTest::keyClick(&level, Qt::Key_Up);
    EXPECT_FLOAT_EQ(*Patch::paramValueOf(*model().node("pad/filt"), "cutoff"), before);
    EXPECT_FALSE(harness::save(harness::render(level, 2), "module-level-selecting").isEmpty());
    // The dial's centre is mapped into the level's coordinates so childAt finds the topmost widget
    // there.
    const QPoint knobCentre = cutoff->mapTo(&level, cutoff->dialRect().center().toPoint());
    QWidget* hit = level.childAt(knobCentre);
    EXPECT_EQ(hit, vl::SelectableCard::of(filter)) << "the overlay takes the click, not the knob";
    // The first click deselects, because startSelectingModules("pad/filt") already selected the
    // card.
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&level, knobCentre));
    EXPECT_TRUE(model().flowSelection().empty()) << "the selected card left the selection";
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&level, knobCentre));
    EXPECT_EQ(model().flowSelection(), std::vector<std::string>{"pad/filt"});
    EXPECT_FLOAT_EQ(*Patch::paramValueOf(*model().node("pad/filt"), "cutoff"), before) << "the knob did not turn";
    model().setIsSelectingModules(false);
    settle();
    EXPECT_FALSE(vl::SelectableCard::of(filter)->isVisible());
    EXPECT_EQ(cutoff->focusPolicy(), Qt::StrongFocus) << "the knob takes the keyboard again";
    EXPECT_TRUE(vl::accessibilityTree(filter).contains(knobName));
}

// Nine lines with the third indented 200 spaces: collapsed, it shows six lines plus the ellipsis
// line, which is six newlines, and the long line scrolls sideways. The toggle expands over an
// animation, copy takes the whole code, and a card that is not collapsible hides the toggle.
TEST_F(OwnModuleViews, TheFaceTextCutExpandedAndCopiedWhole) {
    std::string code;
    for (int i = 1; i <= 9; ++i)
        code += (i > 1 ? "\n" : "") + std::string(i == 3 ? 200 : 4, ' ') + "Line(" + std::to_string(i) + ")";
    vl::FaceSourceView card(vl::FaceSourceModel(code, "Pad's face as view code", true));
    ASSERT_TRUE(harness::show(card, {380, card.heightForWidth(380)}));
    EXPECT_EQ(card.toggleButton()->text(), "Show all 9 lines");
    EXPECT_TRUE(card.codeLabel()->text().endsWith(QStringLiteral("\n\u2026")));
    EXPECT_EQ(card.codeLabel()->text().count('\n'), 6);
    EXPECT_GT(card.codeLabel()->width(), card.scroller()->viewport()->width()) << "a long line scrolls sideways";
    EXPECT_FALSE(harness::save(harness::render(card, 2), "face-text-collapsed").isEmpty());

    const int collapsed = card.heightForWidth(380);
    QTest::mouseClick(card.toggleButton(), Qt::LeftButton);
    EXPECT_TRUE(card.isExpanded());
    EXPECT_EQ(card.toggleButton()->text(), "Show less");
    // Right after the click the height has grown by less than 30 points; finishAnimation jumps to
    // the end.
    EXPECT_LT(card.heightForWidth(380), collapsed + 30) << "the height grows over the animation, not at once";
    card.finishAnimation();
    EXPECT_GT(card.heightForWidth(380), collapsed);
    card.resize(380, card.heightForWidth(380));
    EXPECT_FALSE(harness::save(harness::render(card, 2), "face-text-expanded").isEmpty());

    QTest::mouseClick(card.toggleButton(), Qt::LeftButton);
    card.finishAnimation();
    EXPECT_EQ(card.heightForWidth(380), collapsed);
    // The clipboard is preset so the check proves that copy overwrote it.
    QApplication::clipboard()->setText("old");
    QTest::mouseClick(card.copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), code) << "the whole code, no ellipsis";

    // Built with collapsible false, so all nine lines show and there is no toggle.
    vl::FaceSourceView whole(vl::FaceSourceModel(code, "T", false));
    EXPECT_TRUE(whole.toggleButton()->isHidden());
    EXPECT_EQ(whole.codeLabel()->text().toStdString(), code);
}

// At the top level the bar is hidden with height 0. With pad/b open it is 28 tall after its
// animation and holds four crumbs with the last one checked. Clicks, Escape and the song callback
// are driven, and a bar with a back button is 32 tall.
TEST_F(OwnModuleViews, TheBreadcrumbLeadsBackAndEscapeGoesUp) {
    open();
    int songs = 0;
    vl::ModuleBreadcrumb bar(model());
    bar.state().onSong = [&songs] { ++songs; };
    bar.setSong(std::string("Night"));
    EXPECT_TRUE(bar.isHidden()) << "the top level shows nothing";
    EXPECT_EQ(bar.sizeHint().height(), 0);
    model().openModule("pad/b");
    ASSERT_TRUE(harness::show(bar, {520, bar.sizeHint().height()}));
    // finishAnimation makes sizeHint report the final height rather than one in mid-animation.
    bar.finishAnimation();
    EXPECT_EQ(bar.sizeHint().height(), 28);
    QStringList ids, texts;
    for (QToolButton* crumb : bar.crumbButtons()) {
        ids << crumb->objectName();
        texts << crumb->text();
    }
    EXPECT_EQ(ids, (QStringList{"crumb.song", "crumb.synth", "crumb.pad", "crumb.pad/b"}));
    EXPECT_EQ(texts, (QStringList{"Night", "Warm Pad", "Pad", "b"}));
    EXPECT_TRUE(bar.crumbButtons().back()->isChecked()) << "the current level is selected";
    EXPECT_EQ(bar.crumbButtons().back()->accessibleDescription(), "You're here.");
    EXPECT_EQ(bar.accessibleName(), "Where you are: Night, Warm Pad, inside Pad, inside b");
    EXPECT_FALSE(harness::save(harness::render(bar, 2), "breadcrumb").isEmpty());

    // Button 2 is the pad crumb, so pad/b closes and pad stays open.
    QTest::mouseClick(bar.crumbButtons()[2], Qt::LeftButton);
    settle();
    EXPECT_EQ(model().openModules(), std::vector<std::string>{"pad"});
    model().openModule("pad/b");
    settle();
    bar.setFocus();
    // Escape on the bar closes only pad/b.
    QTest::keyClick(&bar, Qt::Key_Escape);
    EXPECT_EQ(model().openModules(), std::vector<std::string>{"pad"}) << "Escape: the innermost level only";
    settle();
    // Button 0 is the song crumb: every level closes, onSong runs once and the bar hides.
    QTest::mouseClick(bar.crumbButtons()[0], Qt::LeftButton);
    settle();
    EXPECT_TRUE(model().openModules().empty());
    EXPECT_EQ(songs, 1);
    EXPECT_TRUE(bar.isHidden());

    // The third argument true adds a back button, making the bar 32 tall instead of 28; clicking
    // it goes up one level.
    vl::ModuleBreadcrumb withBack(model(), nullptr, true);
    model().openModule("pad/b");
    ASSERT_NE(withBack.backButton(), nullptr);
    EXPECT_EQ(withBack.sizeHint().height(), 32);
    QTest::mouseClick(withBack.backButton(), Qt::LeftButton);
    EXPECT_EQ(model().openModules(), std::vector<std::string>{"pad"});
}

// Once registered, the rack shows pad as a card of its own. Opening it replaces the row with the
// level and shows the breadcrumb in the viewport. Close brings the card back, Escape goes up and
// the sound crumb closes everything.
TEST_F(OwnModuleViews, TheRackShowsCardsLevelsAndTheBreadcrumb) {
    vl::registerModuleOfYourOwnViews();
    open();
    setFace("pad", knobFace());
    vl::RackView rack(model());
    ASSERT_TRUE(harness::show(rack, {460, 900}));
    auto* card = dynamic_cast<vl::ModuleOfYourOwnRow*>(rack.row("pad"));
    ASSERT_NE(card, nullptr) << "the module of your own is a card of its own";
    EXPECT_EQ(card->objectName(), "card.pad");
    // No placeholder of the moduleOfYourOwn kind stays in the rack once the real card is
    // registered.
    for (vl::InsertPlaceholder* standIn : rack.findChildren<vl::InsertPlaceholder*>())
        EXPECT_NE(standIn->kind(), vl::InsertKind::moduleOfYourOwn) << "no stand-in line";
    EXPECT_TRUE(vl::SelectableCard::isSelectable(rack.row("osc1"))) << "every top-level card is selectable";
    EXPECT_TRUE(vl::SelectableCard::isSelectable(card));
    ASSERT_NE(rack.breadcrumb(), nullptr);
    EXPECT_TRUE(rack.breadcrumb()->isHidden());
    EXPECT_FALSE(harness::save(harness::render(rack, 2), "rack-module-card").isEmpty());

    QTest::mouseClick(card->openButton(), Qt::LeftButton);
    settle();
    // With pad open, the rack's only row is pad, which is now a level view.
    EXPECT_EQ(rack.rowOrder(), std::vector<std::string>{"pad"});
    auto* level = dynamic_cast<vl::ModuleLevelView*>(rack.row("pad"));
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(rack.breadcrumb()->isVisible());
    EXPECT_GE(rack.row("pad")->geometry().top(), 28) << "the cards start below the bar";
    // The bar sits on the viewport, so the cards scroll under it, and they start at least 28
    // points down.
    EXPECT_EQ(rack.breadcrumb()->parentWidget(), rack.viewport()) << "the cards scroll under it";
    EXPECT_TRUE(vl::accessibilityTree(&rack).contains("[crumb.synth]"));
    QTest::mouseClick(level->ownCard()->openButton(), Qt::LeftButton); // Close
    settle();
    EXPECT_TRUE(model().openModules().empty());
    EXPECT_NE(dynamic_cast<vl::ModuleOfYourOwnRow*>(rack.row("pad")), nullptr);

    model().openModule("pad/b");
    settle();
    EXPECT_TRUE(rack.row("pad/b") != nullptr);
    rack.setFocus();
    QTest::keyClick(&rack, Qt::Key_Escape);
    settle();
    EXPECT_EQ(model().openModules(), std::vector<std::string>{"pad"});
    rack.breadcrumb()->findChild<QToolButton*>("crumb.synth")->click();
    settle();
    EXPECT_TRUE(model().openModules().empty()) << "the sound crumb closes every level";
    EXPECT_TRUE(rack.breadcrumb()->isHidden());
    // CardInserts::shared() keeps its registrations after this test, so the three kinds are
    // removed and later tests do not see them.
    for (vl::InsertKind kind : {vl::InsertKind::moduleOfYourOwn, vl::InsertKind::moduleLevel, vl::InsertKind::breadcrumb})
        vl::CardInserts::shared().remove(kind);
}

// Forty nested groups, m1 down to m40, with the path m1/m2/…/m40. Opening the innermost opens all
// forty, and the bar has 41 crumbs. Forty calls to upOneLevel succeed and the next one returns
// false.
TEST_F(OwnModuleViews, DeepLevelsOpenDrawAndLeadBack) {
    // Forty modules nested in each other, each holding the next: the level of the innermost opens,
    // paints and leads back to the top.
    Patch::Node inner = group("m40", {input("in", 0), node("filt", "filter.svf@1", 1), output("out", 2)},
                              {link("a", "in.out", "filt.in"), link("b", "filt.out", "out.in")}, 1);
    std::string path = "m40";
    // Wraps from m39 down to m1, each group holding the previous one between an input and an
    // output with no links; the path is prefixed to match.
    for (int i = 39; i >= 1; --i) {
        inner = group("m" + std::to_string(i), {input("in", 0), inner, output("out", 2)}, {}, 1);
        path = "m" + std::to_string(i) + "/" + path;
    }
    open(patch({node("voice", "voice@1", 0), inner, node("out", "out@1", 2)}));
    vl::registerModuleOfYourOwnViews();
    vl::RackView rack(model());
    ASSERT_TRUE(harness::show(rack, {460, 700}));
    model().openModule(path);
    settle();
    ASSERT_EQ(model().openModules().size(), 40u);
    ASSERT_NE(rack.row(path), nullptr);
    // 41 crumbs: one for each of the 40 open levels plus one above them.
    EXPECT_EQ(static_cast<vl::ModuleBreadcrumb*>(rack.breadcrumb())->crumbButtons().size(), 41u);
    EXPECT_FALSE(harness::render(rack, 1).isNull());
    // Each call closes the innermost open level, so forty calls reach the top and leave no level
    // open.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(rack.upOneLevel());
    settle();
    EXPECT_FALSE(rack.upOneLevel());
    EXPECT_TRUE(model().openModules().empty());
    for (vl::InsertKind kind : {vl::InsertKind::moduleOfYourOwn, vl::InsertKind::moduleLevel, vl::InsertKind::breadcrumb})
        vl::CardInserts::shared().remove(kind);
}

} // namespace

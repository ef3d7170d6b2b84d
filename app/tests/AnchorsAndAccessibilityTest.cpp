/*
 * Checks that a LessonAnchorModifier on a widget puts that widget's window-coordinate rectangle
 * into a LessonAnchors registry under a string id, or instead the rectangles of items painted
 * inside it. It also checks that the registry follows moves, resizes, hides, deletion and an
 * ancestor switching reporting off. The reveal test checks that the registry scrolls the enclosing
 * QScrollArea until the anchor is in view. The rest pins the exact text that accessibilityTree and
 * menuListing produce for widgets, painted elements, states and menus, and the focus chain that
 * harness::tabOrder reads.
 */
#include "app/ui/Accessibility.h"
#include "app/ui/LessonAnchorModifier.h"
#include "app/ui/UiHarness.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace vl {
namespace {

// The window holds panel at (20, 30), and panel holds dial at (5, 6), so the dial's window
// rectangle starts at (25, 36). The registry is declared first, so it is destroyed last, after the
// window and every widget it parents.
struct LessonAnchorsTest : testing::Test {
    LessonAnchors anchors;
    QWidget window;
    QWidget* panel = new QWidget(&window);
    QWidget* dial = new QWidget(panel);

    void SetUp() override {
        panel->setGeometry(20, 30, 200, 100);
        dial->setGeometry(5, 6, 40, 50);
        // Anchors are reported only for shown widgets, so the test stops here if the window cannot
        // be shown.
        ASSERT_TRUE(harness::show(window, {400, 300}));
    }
};

TEST_F(LessonAnchorsTest, AnAnchorFollowsItsWidgetAndItsAncestors) {
    // The expected origin adds the dial's offset to the panel's: (5 + 20, 6 + 30) = (25, 36), and
    // the centre adds half the size: (25 + 20, 36 + 25).
    new LessonAnchorModifier(dial, "knob.filter.cutoff", anchors);
    EXPECT_EQ(anchors.rect("knob.filter.cutoff"), QRectF(25, 36, 40, 50));
    EXPECT_EQ(anchors.center("knob.filter.cutoff"), QPointF(45, 61)) << "where the lesson pointer aims";
    // An id that nothing registered gives an empty optional rather than a default point.
    EXPECT_FALSE(anchors.center("knob.filter.resonance").has_value());
    dial->move(60, 10);
    // Moving the dial inside the panel gives (60 + 20, 10 + 30) = (80, 40), with no call to the
    // registry in between.
    EXPECT_EQ(anchors.rect("knob.filter.cutoff"), QRectF(80, 40, 40, 50));
    panel->move(0, 0);
    // Moving only an ancestor also moves the anchor: with the panel at the origin, only the dial's
    // own offset remains.
    EXPECT_EQ(anchors.rect("knob.filter.cutoff"), QRectF(60, 10, 40, 50));
    dial->resize(30, 30);
    // A resize keeps the origin and takes the new size.
    EXPECT_EQ(anchors.rect("knob.filter.cutoff"), QRectF(60, 10, 30, 30));
}

TEST_F(LessonAnchorsTest, AnAnchorGoesWhenItsWidgetHidesOrGoes) {
    new LessonAnchorModifier(dial, "transport.play", anchors);
    // The spy starts after registration, so only the four visibility flips below count: dial hide,
    // dial show, panel hide and panel show.
    QSignalSpy changes(&anchors, &LessonAnchors::changed);
    dial->hide();
    EXPECT_FALSE(anchors.rect("transport.play").has_value());
    dial->show();
    EXPECT_TRUE(anchors.rect("transport.play").has_value());
    panel->hide(); // an ancestor hiding takes it too
    EXPECT_FALSE(anchors.rect("transport.play").has_value());
    panel->show();
    EXPECT_TRUE(anchors.rect("transport.play").has_value());
    EXPECT_EQ(changes.count(), 4);
    // Destroying the widget drops its anchor from the registry without any call on the registry.
    delete dial;
    dial = nullptr;
    EXPECT_TRUE(anchors.all().empty());
}

TEST_F(LessonAnchorsTest, PaintedItemsReportInWindowCoordinates) {
    // An empty id means the panel itself reports nothing, only the items set on it; the count of
    // one after a removal shows this.
    auto* modifier = new LessonAnchorModifier(panel, {}, anchors);
    // Item rectangles are in the panel's coordinates, so (10 + 20, 10 + 30) gives (30, 40) in the
    // window.
    modifier->setItem("node.osc", QRectF(10, 10, 80, 40));
    modifier->setItem("out.osc.out", QRectF(86, 26, 8, 8));
    EXPECT_EQ(anchors.rect("node.osc"), QRectF(30, 40, 80, 40));
    EXPECT_EQ(anchors.rect("out.osc.out"), QRectF(106, 56, 8, 8));
    // Items follow their widget: (10 + 120, 10 + 130) = (130, 140).
    panel->move(120, 130);
    EXPECT_EQ(anchors.rect("node.osc"), QRectF(130, 140, 80, 40));
    modifier->removeItem("node.osc");
    EXPECT_FALSE(anchors.rect("node.osc").has_value());
    EXPECT_EQ(anchors.all().size(), 1u);
}

TEST_F(LessonAnchorsTest, PaintedItemsSetAllAtOnceReplaceThoseBefore) {
    auto* modifier = new LessonAnchorModifier(panel, {}, anchors);
    // setItems replaces the whole set of items on this widget in one call.
    modifier->setItems({{"node.osc", QRectF(10, 10, 80, 40)}, {"out.osc.out", QRectF(86, 26, 8, 8)}});
    EXPECT_EQ(anchors.rect("node.osc"), QRectF(30, 40, 80, 40));
    QSignalSpy changes(&anchors, &LessonAnchors::changed);
    // One kept where it was, one moved, one gone, one new: a change each for the last three.
    modifier->setItems({{"node.osc", QRectF(10, 10, 80, 40)}, {"out.osc.out", QRectF(90, 26, 8, 8)},
                        {"node.amp", QRectF(100, 10, 80, 40)}});
    // There are three changes in all: in the first call out.osc.out moved and node.amp appeared,
    // and in this second call out.osc.out went.
    modifier->setItems({{"node.osc", QRectF(10, 10, 80, 40)}, {"node.amp", QRectF(100, 10, 80, 40)}});
    EXPECT_EQ(changes.count(), 3);
    EXPECT_FALSE(anchors.rect("out.osc.out").has_value());
    // node.amp at (100, 10) in the panel is (120, 40) in the window.
    EXPECT_EQ(anchors.rect("node.amp"), QRectF(120, 40, 80, 40));
    panel->move(120, 130);
    EXPECT_EQ(anchors.rect("node.amp"), QRectF(220, 140, 80, 40));
    // An empty list removes every item.
    modifier->setItems({});
    EXPECT_TRUE(anchors.all().empty());
}

TEST_F(LessonAnchorsTest, AnAncestorCanTurnReportingOff) {
    new LessonAnchorModifier(dial, "node.osc", anchors);
    // Switching reporting off on the panel covers the dial below it, and reportsLessonAnchors on
    // the dial reads the setting through its ancestors.
    setReportsLessonAnchors(panel, false);
    EXPECT_FALSE(reportsLessonAnchors(dial));
    EXPECT_FALSE(anchors.rect("node.osc").has_value());
    // A widget made inside a panel that does not report never reports.
    QWidget* later = new QWidget(panel);
    later->show();
    // Registering under a panel that does not report adds nothing now, but the anchor is kept:
    // switching reporting back on below reports both anchors.
    new LessonAnchorModifier(later, "node.later", anchors);
    EXPECT_TRUE(anchors.all().empty());
    setReportsLessonAnchors(panel, true);
    EXPECT_TRUE(anchors.rect("node.osc").has_value());
    EXPECT_TRUE(anchors.rect("node.later").has_value());
}

// A widget that paints two switches of its own.
class TwoSwitches : public QWidget, public AccessibleElements {
public:
    // Each element gives an id, a role, a name, a value text taken from on, a rectangle in this
    // widget's coordinates and its actions; switch.low sits at the top and switch.high below it.
    std::vector<AccessibleElement> accessibleElements() const override {
        return {{"switch.low", QAccessible::CheckBox, "Low", on[0] ? "On" : "Off", QRectF(0, 0, 40, 20), {"Toggle"}},
                {"switch.high", QAccessible::CheckBox, "High", on[1] ? "On" : "Off", QRectF(0, 20, 40, 20), {"Toggle"}}};
    }
    // index is the element's position in accessibleElements; only the Toggle action changes
    // anything, and it flips that switch.
    void triggerAccessibleAction(int index, const QString& action) override {
        if (action == "Toggle") on[std::size_t(index)] = !on[std::size_t(index)];
    }
    // Low starts off and high starts on, as the expected tree shows.
    bool on[2] = {false, true};
};

// An anchor scrolled out of its list comes into sight when the lesson asks for it, and reports where
// it went; an anchor that nothing reports, or that another list holds, scrolls nothing.
TEST(LessonAnchorsReveal, TheScrollAreaAroundAnAnchorScrollsToIt) {
    LessonAnchors anchors;
    QWidget window;
    auto* area = new QScrollArea(&window);
    area->setGeometry(0, 0, 200, 300);
    // The list is 2000 pixels tall inside a 300-pixel viewport, so the row at y 1500 and the item
    // at y 1800 both start out of sight.
    auto* list = new QWidget;
    list->resize(180, 2000);
    auto* row = new QWidget(list);
    row->setGeometry(10, 1500, 160, 40);
    auto* painted = new QWidget(list);
    painted->setGeometry(0, 0, 180, 2000);
    area->setWidget(list);
    new LessonAnchorModifier(row, "track.7", anchors);
    // A second modifier with an empty id reports only its painted item, which lies 1800 pixels
    // down the list.
    auto* items = new LessonAnchorModifier(painted, {}, anchors);
    items->setItem("strip.studio.selector", QRectF(20, 1800, 40, 40));
    ASSERT_TRUE(harness::show(window, {200, 300}));
    EXPECT_GT(anchors.rect("track.7")->top(), 300) << "out of sight below";

    // An unknown id leaves the scroll bar at 0.
    anchors.reveal("nothing.here");
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);
    anchors.reveal("track.7");
    EXPECT_GT(area->verticalScrollBar()->value(), 0);
    // Read after reveal, the rectangle reflects the new scroll position, so it lies within the
    // 300-pixel viewport.
    const QRectF shown = *anchors.rect("track.7");
    EXPECT_GE(shown.top(), 0);
    EXPECT_LE(shown.bottom(), 300) << "reported where it is now";
    // The item, not just its widget, is brought into view: the painted widget spans the whole
    // list, yet the item's own rectangle ends up inside the viewport.
    anchors.reveal("strip.studio.selector");
    const QRectF item = *anchors.rect("strip.studio.selector");
    EXPECT_GE(item.top(), 0);
    EXPECT_LE(item.bottom(), 300);
}

TEST(Accessibility, PaintedElementsAreChildrenWithIdentifiersAndActions) {
    QWidget window;
    window.setObjectName("rack");
    auto* switches = new TwoSwitches;
    switches->setParent(&window);
    switches->setObjectName("card.filter");
    auto* decoration = new QWidget(&window);
    hideFromAccessibility(decoration);
    auto* button = new QPushButton("Play", &window);
    button->setObjectName("transport.play");
    TwoSwitches elsewhere; // another widget's elements are not the card's children
    ASSERT_TRUE(harness::show(window, {200, 100}));

    // Each line holds the role, the object name or element id in brackets, the quoted name, "=
    // value" and the actions in braces, indented two spaces per level. The decoration hidden from
    // accessibility is absent, and the painted switches appear as the card's children.
    EXPECT_EQ(accessibilityTree(&window),
              "Client [rack]\n"
              "  Client [card.filter]\n"
              "    CheckBox [switch.low] \"Low\" = Off {Toggle}\n"
              "    CheckBox [switch.high] \"High\" = On {Toggle}\n"
              "  Button [transport.play] \"Play\" {Press, SetFocus}\n");

    // The card's interface exposes the painted elements as children; indexOfChild gives each one's
    // position, and gives -1 for a child of another widget even when its element matches.
    QAccessibleInterface* card = QAccessible::queryAccessibleInterface(switches);
    ASSERT_EQ(card->childCount(), 2);
    QAccessibleInterface* low = card->child(0);
    EXPECT_EQ(card->indexOfChild(low), 0);
    EXPECT_EQ(card->indexOfChild(card->child(1)), 1);
    QAccessibleInterface* other = QAccessible::queryAccessibleInterface(&elsewhere);
    ASSERT_EQ(other->childCount(), 2);
    EXPECT_EQ(card->indexOfChild(other->child(1)), -1);
    EXPECT_EQ(other->indexOfChild(other->child(1)), 1);
    EXPECT_EQ(low->parent(), card);
    // doAction reaches triggerAccessibleAction with index 0, so on[0] flips to true and the value
    // text is read afresh as On.
    low->actionInterface()->doAction("Toggle");
    EXPECT_TRUE(switches->on[0]);
    EXPECT_EQ(low->text(QAccessible::Value), "On");
    // Only the size is compared with the element's 40 by 20 rectangle.
    EXPECT_EQ(low->rect().size(), QSize(40, 20));
}

// A control that cannot be used now says so, after its name and value; one that can says nothing.
TEST(Accessibility, TheTreeMarksWhatIsDisabled) {
    QWidget window;
    window.setObjectName("toolbar");
    auto* undo = new QPushButton("Undo", &window);
    undo->setObjectName("undo");
    auto* redo = new QPushButton("Redo", &window);
    redo->setObjectName("redo");
    redo->setEnabled(false);
    ASSERT_TRUE(harness::show(window, {200, 100}));
    const QString tree = accessibilityTree(&window);
    EXPECT_TRUE(tree.contains("  Button [undo] \"Undo\" {Press, SetFocus}\n")) << qPrintable(tree);
    // The pattern lets an action list follow the disabled mark, so it holds whether or not a
    // disabled button lists actions.
    EXPECT_TRUE(tree.contains(QRegularExpression("  Button \\[redo\\] \"Redo\" \\(disabled\\)( \\{[^}]*\\})?\n")))
        << qPrintable(tree);
    undo->setEnabled(false);
    // The tree is built anew on each call, so a later setEnabled(false) shows up.
    EXPECT_TRUE(accessibilityTree(&window).contains("Button [undo] \"Undo\" (disabled)"));
}

// What a check reads of a small window: every control's state and what Qt describes it with (a
// tooltip, or a field's placeholder until it holds text), line for line.
TEST(Accessibility, TheTreeCarriesStatesAndDescriptions) {
    QWidget window;
    window.setObjectName("bar");
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    field->setObjectName("prompt");
    field->setAccessibleName("Describe a change");
    field->setPlaceholderText("Describe a change, e.g. darker and slower");
    field->setEnabled(false);
    auto* undo = new QPushButton("Undo");
    undo->setObjectName("undo");
    undo->setToolTip("Undo Turn Cutoff");
    undo->setEnabled(false);
    auto* loop = new QCheckBox("Loop");
    loop->setObjectName("loop");
    loop->setToolTip("Loop the song");
    loop->setChecked(true);
    // With no focus, these controls list no SetFocus action, unlike the focusable buttons above;
    // the disabled field and button list no actions at all.
    for (QWidget* control : std::initializer_list<QWidget*>{field, undo, loop}) {
        control->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(control);
    }
    ASSERT_TRUE(harness::show(window, {300, 120}));
    // States go in parentheses after the name, and the tooltip or placeholder follows an em dash,
    // in quotes.
    EXPECT_EQ(accessibilityTree(&window),
              "Client [bar]\n"
              "  EditableText [prompt] \"Describe a change\" (disabled) \u2014 \"Describe a change, e.g. darker and slower\"\n"
              "  Button [undo] \"Undo\" (disabled) \u2014 \"Undo Turn Cutoff\"\n"
              "  CheckBox [loop] \"Loop\" (checked) \u2014 \"Loop the song\" {Toggle}\n");
    // Once usable and holding text, the field gives its text as its value and loses the placeholder.
    field->setEnabled(true);
    field->setText("brighter");
    EXPECT_TRUE(accessibilityTree(&window).contains("  EditableText [prompt] \"Describe a change\" = brighter"));
}

// The menu listing marks what cannot be chosen and the chosen option, and indents submenus.
TEST(Accessibility, TheMenuListingMarksEachEntrysState) {
    QMenuBar bar;
    QMenu* edit = bar.addMenu("&Edit");
    QAction* undo = edit->addAction("&Undo");
    undo->setShortcut(QKeySequence::Undo);
    undo->setEnabled(false);
    edit->addSeparator();
    edit->addAction("Open Module")->setEnabled(false);
    QMenu* listen = bar.addMenu("View")->addMenu("Listen As");
    auto* group = new QActionGroup(listen);
    for (const char* name : {"Off", "Phone speaker"}) {
        QAction* option = listen->addAction(name);
        option->setCheckable(true);
        group->addAction(option);
    }
    // The group is exclusive, so checking the second option leaves Off unchecked.
    listen->actions().at(1)->setChecked(true);
    // Mnemonic ampersands are dropped, separators are left out, a shortcut follows a tab, submenus
    // indent two spaces, and an unchecked checkable option shows no mark.
    EXPECT_EQ(menuListing(bar.actions()), "Edit\n"
                                          "  Undo (disabled)\tCtrl+Z\n"
                                          "  Open Module (disabled)\n"
                                          "View\n"
                                          "  Listen As\n"
                                          "    Off\n"
                                          "    Phone speaker (checked)\n");
}

TEST(Harness, TabReachesEveryControlInOrder) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    for (const char* name : {"code.copy", "code.share", "transport.play"}) {
        auto* button = new QPushButton(name);
        button->setObjectName(name);
        button->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(button);
    }
    ASSERT_TRUE(harness::show(window));
    // tabOrder gives the object names in focus order, which here follows the order in which the
    // buttons were added to the layout.
    EXPECT_EQ(harness::tabOrder(window), (QStringList{"code.copy", "code.share", "transport.play"}));
}

} // namespace
} // namespace vl

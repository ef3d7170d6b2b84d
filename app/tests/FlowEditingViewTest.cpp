// The flow canvas editing a real sound model in an offscreen window on a manual clock: wiring with
// the mouse, refusals on the message line, the module menus and the editing bar, accessibility, and
// screenshots of the editing bar, a menu, a refusal and a wire being dragged.
#include "HostFixtures.h"
#include "app/flow/FlowCanvasWidget.h"
#include "app/flow/FlowEditingPanel.h"
#include "app/model/SynthModel.h"
#include "app/ui/LessonAnchors.h"
#include "app/ui/UiHarness.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/MemorySettings.h"
#include "platform/foundation/UndoManager.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace std::chrono_literals;

// The default voice on a real model, on a canvas in editing mode at scale 1.
struct EditingWindow {
    // The host runs at 48000 with a callback that does nothing. Nothing in the window moves in
    // time unless a test calls clock.advance, as the refusal test does to let its message run out.
    fixtures::TestHost host{48000, [](std::chrono::microseconds) {}};
    ManualClock clock;
    // The ticker is built from the clock, so the clock must stay declared above it: members are
    // initialised in declaration order.
    FrameTicker ticker{clock};
    MemorySettings settings;
    std::unique_ptr<SynthModel> model;
    std::unique_ptr<FlowCanvasWidget> canvas;

    explicit EditingWindow(QSize size = {1000, 600}) {
        // The model gets the default patch and the same manual clock that drives the ticker.
        model = std::make_unique<SynthModel>(*host.host, Patch::defaultPatch(), nullptr, clock);
        canvas = modelCanvas(*model, settings, nullptr, ticker);
        // EXPECT rather than ASSERT, so a window that fails to show is reported while the
        // constructor carries on.
        EXPECT_TRUE(harness::show(*canvas, size));
        // Scale 1 keeps distances the tests add in widget points equal to layout distances, such
        // as the 21-point offsets in the snap test.
        state().setView(1, {40, 110});
        // Into editing mode with the Edit button.
        for (const auto& [button, rect] : canvas->toolbarButtons())
            if (button == FlowCanvasWidget::Button::edit) harness::click(*canvas, rect.center());
        // The constructor clicks the Edit button, so every test starts in editing mode.
        EXPECT_TRUE(state().isEditing());
    }
    FlowCanvasState& state() { return canvas->state(); }
    // A port's anchor in the widget's coordinates.
    QPointF port(const std::string& node, const std::string& name, bool input) {
        // The box and the anchor are not checked for null, so callers must name a node and a port
        // that the default patch lays out.
        const FlowLayout::NodeBox* box = state().layout().node(node);
        // Anchors are kept in layout coordinates; toView maps them into the widget through the
        // view set above.
        const FlowPoint p = state().toView((input ? box->input(name) : box->output(name))->position);
        return {p.x, p.y};
    }
    // Mouse events at exact points (Qt Test rounds to whole points).
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        // The button that changes is always the left one. The buttons argument is the state after
        // the event, which is why release passes NoButton. The global position comes from
        // mapToGlobal.
        QMouseEvent event(type, at, canvas->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        // sendEvent delivers at once, so the canvas state can be read on the next line.
        QApplication::sendEvent(canvas.get(), &event);
    }
    void press(QPointF at) { mouse(QEvent::MouseButtonPress, at, Qt::LeftButton); }
    void move(QPointF at) { mouse(QEvent::MouseMove, at, Qt::LeftButton); }
    void release(QPointF at) { mouse(QEvent::MouseButtonRelease, at, Qt::NoButton); }
    // The moves land at i/steps of the way. For example, 6 steps from (0, 0) to (60, 0) move to x
    // = 10, 20, …, 60, then release at the end.
    void drag(QPointF from, QPointF to, int steps = 6) {
        press(from);
        for (int i = 1; i <= steps; ++i) move(from + (to - from) * (double(i) / steps));
        release(to);
    }
    // Both ends are compared as "node.port" strings, e.g. "sine.out" and "out.right".
    bool linked(const std::string& from, const std::string& to) {
        const Patch& patch = model->patch();
        return std::any_of(patch.links.begin(), patch.links.end(), [&](const Patch::Link& link) {
            return link.from.node + "." + link.from.port == from && link.to.node + "." + link.to.port == to;
        });
    }
    QImage picture() { return harness::render(*canvas); }
};

TEST(FlowEditingView, ClickingAnOutputThenAnInputWiresThemAsOneUndoStep) {
    EditingWindow w;
    // The undo count is taken first, so the test can check that the wire adds exactly one step.
    const int steps = w.model->undoManager().undoCount();
    // A click, a press and release with no travel, on an output arms it rather than starting a
    // drag.
    harness::click(*w.canvas, w.port("sine", "out", false));
    EXPECT_EQ(w.state().armed(), (Patch::Link::Endpoint{"sine", "out"}));
    EXPECT_FALSE(harness::save(w.picture(), "flow-edit-armed").isEmpty());
    // A second click, on an input, makes the link and clears the armed output.
    harness::click(*w.canvas, w.port("out", "right", true));
    EXPECT_TRUE(w.linked("sine.out", "out.right"));
    EXPECT_EQ(w.model->undoManager().undoCount(), steps + 1);
    EXPECT_TRUE(w.model->undoManager().undoActionName().startsWith("Connect ")) << w.model->undoManager().undoActionName().toStdString();
    EXPECT_EQ(w.state().armed(), std::nullopt);
    EXPECT_EQ(w.state().message(), std::nullopt);
    EXPECT_TRUE(w.state().layout().node("out") != nullptr);
}

TEST(FlowEditingView, ADropJustInsideTheRadiusWiresAndAtItNothingHappens) {
    // 20.99 lies inside the snap radius, so the tip snaps and the drop wires. At exactly 21
    // nothing snaps, and the release leaves no link, no message, nothing armed and no loose wire
    // end.
    for (const double away : {21.0, 20.99}) {
        EditingWindow w;
        const QPointF target = w.port("out", "right", true), from = w.port("sine", "out", false);
        // Half way the wire hangs loose; near the input it snaps to it.
        w.press(from);
        // A first move of 30 points is well past the 8-point tap limit, so a wire drag begins.
        w.move(from + QPointF(30, 0));
        // The midpoint pushed 60 points down is far from every input, so nothing is snapped.
        w.move((from + target) / 2 + QPointF(0, 60));
        EXPECT_EQ(w.state().snapTarget(), std::nullopt);
        if (away < 21) {
            EXPECT_FALSE(harness::save(w.picture(), "flow-edit-dragging").isEmpty());
        }
        // The offset is horizontal only, so the distance to the input is exactly `away`.
        w.move(target - QPointF(away, 0));
        EXPECT_EQ(w.state().snapTarget().has_value(), away < 21);
        if (away < 21) {
            EXPECT_FALSE(harness::save(w.picture(), "flow-edit-snapped").isEmpty());
        }
        w.release(target - QPointF(away, 0));
        EXPECT_EQ(w.linked("sine.out", "out.right"), away < 21) << away;
        EXPECT_EQ(w.state().message(), std::nullopt) << away;
        EXPECT_EQ(w.state().armed(), std::nullopt) << away;
        EXPECT_EQ(w.state().wireEnd(), std::nullopt) << away;
    }
}

TEST(FlowEditingView, ADropOnItsOwnModuleSaysWhyForFiveSeconds) {
    EditingWindow w;
    const QPointF from = w.port("env", "out", false), to = w.port("env", "gate", true);
    w.press(from);
    // Five of six steps stop short of the gate input; wireEnd confirms that a drag is under way
    // before the tip reaches it.
    for (int i = 1; i <= 5; ++i) w.move(from + (to - from) * (i / 6.0));
    EXPECT_TRUE(w.state().wireEnd().has_value());
    w.move(to);
    // Dropping on an input of the same module gives a message instead of a link.
    w.release(to);
    EXPECT_EQ(w.state().message(), "A module can't be wired to itself.");
    const FlowEditingPanel* panel = w.canvas->editingPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->messageLine()->isVisible());
    EXPECT_EQ(panel->messageLine()->text(), "A module can't be wired to itself.");
    EXPECT_FALSE(harness::save(w.picture(), "flow-edit-refused").isEmpty());
    // Time moves only through advance. One millisecond before messageTime the message still shows,
    // and the last millisecond clears both the state and the panel's message line.
    w.clock.advance(FlowCanvasState::messageTime - 1ms);
    EXPECT_EQ(w.state().message(), "A module can't be wired to itself.");
    w.clock.advance(1ms);
    EXPECT_EQ(w.state().message(), std::nullopt);
    EXPECT_FALSE(panel->messageLine()->isVisible());
}

TEST(FlowEditingView, APressHeldPinsTheTipAndArmsNothing) {
    EditingWindow w;
    const QPointF at = w.port("sine", "out", false);
    w.press(at);
    // The press is held for 450 ms without moving. The release then arms nothing; it pins the
    // pressed port, and portTip yields a tip placed within the widget's width.
    w.clock.advance(450ms);
    w.release(at);
    EXPECT_EQ(w.state().armed(), std::nullopt);
    EXPECT_EQ(w.state().pressed(), (FlowPortRef{"sine", "out", false}));
    ASSERT_TRUE(w.state().portTip(w.canvas->width()).has_value());
}

TEST(FlowEditingView, AMoveOfEightIsATapAndOfMoreADrag) {
    // The tap limit includes its end: a travel of exactly 8 arms the output with no wire end, and
    // 8.01 starts a drag and arms nothing.
    for (const double travel : {8.0, 8.01}) {
        EditingWindow w;
        const QPointF at = w.port("sine", "out", false);
        w.press(at);
        w.move(at + QPointF(0, travel));
        EXPECT_EQ(w.state().wireEnd().has_value(), travel > 8) << travel;
        w.release(at + QPointF(0, travel));
        EXPECT_EQ(w.state().armed().has_value(), travel == 8.0) << travel;
    }
}

TEST(FlowEditingView, APlusMenuEntryGoesIntoTheSelectedWire) {
    EditingWindow w;
    // A click on the wire from the amplifier to the output selects it.
    const auto& layout = w.state().layout();
    // This picks the drawn link from vca to out. The midpoint between its first segment's ends,
    // mapped into the view, is clicked to select it.
    const auto link = std::find_if(layout.links.begin(), layout.links.end(),
                                   [](const auto& l) { return l.from.node == "vca" && l.to.node == "out"; });
    ASSERT_NE(link, layout.links.end());
    const std::string id = link->id.str();
    const auto& s = link->segments.front();
    const FlowPoint middle = w.state().toView({(s.start.x + s.end.x) / 2, (s.start.y + s.end.y) / 2});
    harness::click(*w.canvas, {middle.x, middle.y});
    ASSERT_EQ(w.state().selectedLink(), id);
    FlowEditingPanel* panel = w.canvas->editingPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->deleteButton()->isVisible());
    EXPECT_EQ(panel->addButton()->accessibleName(), "Insert a module into the wire");
    EXPECT_EQ(panel->hint()->text(), "Wire selected: delete it, or + to put a module in it.");
    EXPECT_FALSE(harness::save(w.picture(), "flow-edit-wire-selected").isEmpty());
    // + › Filters › Filter.
    QMenu* filters = panel->addMenu()->findChild<QMenu*>("flowAdd.Filters");
    ASSERT_NE(filters, nullptr);
    QAction* filter = nullptr;
    for (QAction* action : filters->actions())
        if (action->text() == "Filter") filter = action;
    ASSERT_NE(filter, nullptr);
    filter->trigger();
    // Inserting clears the selection, records an "Insert …" undo step and adds a node of type
    // filter.svf@1.
    EXPECT_EQ(w.state().selectedLink(), std::nullopt);
    EXPECT_TRUE(w.model->undoManager().undoActionName().startsWith("Insert ")) << w.model->undoManager().undoActionName().toStdString();
    const Patch& patch = w.model->patch();
    EXPECT_TRUE(std::any_of(patch.nodes.begin(), patch.nodes.end(), [](const auto& n) { return n.type == "filter.svf@1"; }));
    // Done leaves editing mode, forgetting the armed output.
    harness::click(*w.canvas, w.port("sine", "out", false));
    ASSERT_TRUE(w.state().armed().has_value());
    QTest::mouseClick(w.canvas->editingPanel()->doneButton(), Qt::LeftButton);
    EXPECT_FALSE(w.state().isEditing());
    EXPECT_EQ(w.state().armed(), std::nullopt);
    EXPECT_EQ(w.canvas->editingPanel(), nullptr);
}

TEST(FlowEditingView, ARightClickOpensTheModuleMenuWhoseEntriesEditTheSound) {
    EditingWindow w;
    const FlowLayout::NodeBox* box = w.state().layout().node("sine");
    const FlowPoint centre = w.state().toView({box->frame.midX(), box->frame.midY()});
    // QContextMenuEvent takes whole points, so the box centre is truncated to int.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(int(centre.x), int(centre.y)),
                            w.canvas->mapToGlobal(QPoint(int(centre.x), int(centre.y))));
    QApplication::sendEvent(w.canvas.get(), &event);
    QMenu* menu = w.canvas->moduleMenu();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) texts << action->text();
    // Separators are skipped, so exactly these four entries must appear, in this order.
    EXPECT_EQ(texts, (QStringList{"Duplicate Sine", "Replace with", "Remove Sine", "Make Module…"}));
    // The wait lets the menu show and paint before it is grabbed for the screenshot.
    QTest::qWait(50);
    EXPECT_FALSE(harness::save(menu->grab().toImage(), "flow-edit-module-menu").isEmpty());
    // The first entry is "Duplicate Sine"; triggering it records a "Duplicate …" undo step and
    // posts no message.
    menu->actions().front()->trigger();
    menu->close();
    EXPECT_TRUE(w.model->undoManager().undoActionName().startsWith("Duplicate ")) << w.model->undoManager().undoActionName().toStdString();
    EXPECT_EQ(w.state().message(), std::nullopt);
}

TEST(FlowEditingView, ModulesAndPortsAreAccessibleAndReportLessonAnchors) {
    EditingWindow w;
    // Entries read as Button [object name] "accessible name", and port names follow
    // port.<in|out>.<node>.<port>.
    const QString tree = accessibilityTree(w.canvas.get());
    EXPECT_TRUE(tree.contains("Button [flowNode.sine] \"Sine\" = ")) << tree.toStdString();
    EXPECT_TRUE(tree.contains("Button [port.out.sine.out] \"Sine output out\"")) << tree.toStdString();
    EXPECT_TRUE(tree.contains("Button [port.in.vca.gain] \"VCA input gain\"")) << tree.toStdString();
    (void)w.picture();
    QApplication::processEvents();
    w.canvas->repaint();
    EXPECT_TRUE(LessonAnchors::shared().rect("node.sine").has_value());
    EXPECT_TRUE(LessonAnchors::shared().rect("out.sine.out").has_value());
    EXPECT_TRUE(LessonAnchors::shared().rect("in.vca.gain").has_value());
    // An open module of your own says so after its summary.
    w.state().setOpenNodeIDs({"sine"});
    EXPECT_TRUE(accessibilityTree(w.canvas.get()).contains(" Open: what's inside shows below."));
}

// Come in by Tab, the canvas puts the keyboard on its first element at once and rings it; by
// Shift+Tab on its last; taken by a click it rings nothing.
TEST(FlowEditingView, TabIntoTheCanvasRingsAnElementAtOnce) {
    // Each case gives a focus reason and whether the first element, the last element or nothing
    // should take the keyboard.
    const struct {
        Qt::FocusReason reason;
        bool first, last;
    } cases[] = {{Qt::TabFocusReason, true, false}, {Qt::BacktabFocusReason, false, true}, {Qt::MouseFocusReason, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.reason));
        EditingWindow w;
        // Focus is cleared first, so each setFocus enters the canvas afresh with its own reason.
        w.canvas->clearFocus();
        ASSERT_EQ(w.canvas->focusedElement(), QString()) << "the Edit button's click rang nothing";
        w.canvas->setFocus(c.reason);
        QApplication::processEvents();
        const FlowLayout::NodeBox& front = w.state().layout().nodes.front();
        const FlowLayout::NodeBox& back = w.state().layout().nodes.back();
        if (c.first) {
            EXPECT_EQ(w.canvas->focusedElement().toStdString(), "flowNode." + front.id.str());
        }
        if (c.last) {
            const QString element = w.canvas->focusedElement(), id = QString::fromStdString(back.id.str());
            // The last element may be the last module itself or one of its inputs or outputs, so
            // any of the three id prefixes is accepted.
            EXPECT_TRUE(element == QStringLiteral("flowNode.") + id || element.startsWith(QStringLiteral("port.in.") + id + '.') ||
                        element.startsWith(QStringLiteral("port.out.") + id + '.'))
                << element.toStdString() << ": the last module's last element";
        }
        if (!c.first && !c.last) {
            EXPECT_EQ(w.canvas->focusedElement(), QString());
        }
        // The ring stands just outside the first module's top edge.
        const QImage picture = harness::render(*w.canvas);
        const FlowPoint corner = w.state().toView({front.frame.x, front.frame.y});
        // The colour is sampled 1.5 points above the first module's top edge, at its middle, with
        // the width scaled into the view. Blue over 0.6 with red under 0.45 counts as the ring,
        // which must appear only on a Tab entry.
        const QColor edge = harness::colourAt(picture, {corner.x + front.frame.width * w.state().scale() / 2, corner.y - 1.5});
        EXPECT_EQ(edge.blueF() > 0.6 && edge.redF() < 0.45, c.first) << edge.name().toStdString();
        if (c.first) (void)harness::save(picture, QStringLiteral("flow-tab-in"));
    }
}

TEST(FlowEditingView, TheKeyboardWalksModulesAndPortsAndWires) {
    EditingWindow w;
    w.canvas->setFocus();
    // One element per module plus one per port: as many Tabs as there are focusable elements.
    const int ports = [&] {
        int n = 0;
        for (const auto& box : w.state().layout().nodes) n += 1 + int(box.outputs.size() + box.inputs.size());
        return n;
    }();
    ASSERT_GT(ports, 6);
    QStringList walked;
    for (int i = 0; i < ports; ++i) {
        QTest::keyClick(w.canvas.get(), Qt::Key_Tab);
        walked << w.canvas->focusedElement();
    }
    // The first Tab after setFocus lands on the first module in layout order.
    EXPECT_EQ(walked.front().toStdString(), "flowNode." + w.state().layout().nodes.front().id);
    EXPECT_TRUE(walked.contains("port.out.sine.out"));
    // Arm with Return on the sine's output, then wire with Return on the output's right input.
    const auto focusOn = [&](const QString& id) {
        // Up to twice the element count of Tabs, enough to wrap round at least once, before
        // reporting whether the id was reached.
        for (int i = 0; i < 2 * ports && w.canvas->focusedElement() != id; ++i) QTest::keyClick(w.canvas.get(), Qt::Key_Tab);
        return w.canvas->focusedElement() == id;
    };
    ASSERT_TRUE(focusOn("port.out.sine.out"));
    QTest::keyClick(w.canvas.get(), Qt::Key_Return);
    EXPECT_EQ(w.state().armed(), (Patch::Link::Endpoint{"sine", "out"}));
    // Escape drops the armed output. Focus stays on the sine's output, so the next Return arms it
    // again.
    QTest::keyClick(w.canvas.get(), Qt::Key_Escape);
    EXPECT_EQ(w.state().armed(), std::nullopt) << "Escape lets go";
    QTest::keyClick(w.canvas.get(), Qt::Key_Return);
    ASSERT_TRUE(focusOn("port.in.out.right"));
    QTest::keyClick(w.canvas.get(), Qt::Key_Return);
    EXPECT_TRUE(w.linked("sine.out", "out.right"));
    // Shift+F10 opens the focused module's menu.
    ASSERT_TRUE(focusOn("flowNode.sine"));
    // Shift+F10 opens the menu of the focused module, with the same first entry as the right-click
    // menu.
    QTest::keyClick(w.canvas.get(), Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_NE(w.canvas->moduleMenu(), nullptr);
    EXPECT_EQ(w.canvas->moduleMenu()->actions().front()->text(), "Duplicate Sine");
    w.canvas->moduleMenu()->close();
}

} // namespace
} // namespace vl

// The flow canvas's editing without a window: the editor's sections and replacements, the module
// menus, the editing bar's actions, the message line's time and the wiring gestures' press state.
#include "FlowCanvasFixtures.h"
#include "app/flow/FlowCatalog.h"
#include "app/flow/FlowEditor.h"
#include "app/flow/WiringController.h"
#include "app/flow/WiringRules.h"
#include "testsupport/SyntheticSound.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace std::chrono_literals;
using vltest::CanvasFixture;
using testsupport::amplifierChain;

// An editor that records what it was asked and refuses what it is told to.
struct RecordingEditor {
    // Each action appends its name followed by its arguments, separated by spaces. The tests then
    // compare the whole list, so both order and count matter.
    std::vector<std::string> calls;
    // This value is returned by every action that can be refused. nullopt means success, and any
    // text makes each such call refuse with that message.
    std::optional<std::string> refusal;
    // Every lambda captures this, so the returned editor keeps writing to this recorder's calls
    // and reading its current refusal.
    FlowEditor editor() {
        FlowEditor made;
        made.connect = [this](const Patch::Link::Endpoint& a, const Patch::Link::Endpoint& b) {
            calls.push_back("connect " + a.node + "." + a.port + " " + b.node + "." + b.port);
            return refusal;
        };
        made.disconnect = [this](const std::string& link) {
            calls.push_back("disconnect " + link);
            return refusal;
        };
        made.add = [this](const std::string& type) {
            calls.push_back("add " + type);
            return refusal;
        };
        made.insert = [this](const std::string& type, const std::string& link) {
            calls.push_back("insert " + type + " " + link);
            return refusal;
        };
        made.remove = [this](const std::string& id) {
            calls.push_back("remove " + id);
            return refusal;
        };
        made.duplicate = [this](const std::string& id) {
            calls.push_back("duplicate " + id);
            return refusal;
        };
        made.replace = [this](const std::string& id, const std::string& type) {
            calls.push_back("replace " + id + " " + type);
            return refusal;
        };
        // makeModule, addPlugin and showPlugin return nothing, so they are recorded but can never
        // be refused.
        made.makeModule = [this](const std::string& id) { calls.push_back("makeModule " + id); };
        // The optional link is printed as "-" when it is absent, so the record of an addPlugin
        // call without a wire stays one fixed string.
        made.addPlugin = [this](PluginKind kind, const std::optional<std::string>& link) {
            calls.push_back(std::string("addPlugin ") + (kind == PluginKind::effect ? "effect " : "instrument ") +
                            link.value_or("-"));
        };
        made.showPlugin = [this](const std::string& id) { calls.push_back("showPlugin " + id); };
        return made;
    }
};

// A canvas over the default voice with a recording editor, in editing mode.
struct EditingCanvas {
    RecordingEditor recorder;
    ManualClock clock;
    // The ticker is built from the clock, so the clock must be declared above it. Advancing the
    // clock is how the tests drive timers and long presses.
    FrameTicker ticker{clock};
    MemorySettings settings;
    std::vector<std::string> picked;
    // The state and the wiring controller are built in the constructor body, after the inputs are
    // filled and the other members exist.
    std::unique_ptr<FlowCanvasState> state;
    std::unique_ptr<WiringController> wiring;

    explicit EditingCanvas(Patch sound = vltest::voiceWithEffects()) {
        FlowCanvasState::Inputs inputs;
        inputs.patch = std::move(sound);
        // The editor's lambdas point at this canvas's recorder, so calls made through the state
        // show up in recorder.calls.
        inputs.editor = recorder.editor();
        // Picked collects each id that the state reports as selected.
        inputs.onSelectNode = [this](const std::string& id) { picked.push_back(id); };
        state = std::make_unique<FlowCanvasState>(std::move(inputs), settings, ticker);
        state->setEditing(true);
        // The controller works on the state and its editor and shares the ticker, so press timing
        // follows canvas.clock.
        wiring = std::make_unique<WiringController>(*state, state->editor(), ticker);
    }
    FlowPoint port(const std::string& node, const std::string& name, bool input) {
        const FlowLayout::NodeBox* box = state->layout().node(node);
        // The node and port must exist in the current layout, because the box and port lookups are
        // dereferenced unchecked.
        return (input ? box->input(name) : box->output(name))->position;
    }
};

Patch::Link::Endpoint endpoint(std::string node, std::string port) {
    return {std::move(node), std::move(port)};
}

// ---- The editor's tables --------------------------------------------------------------------------

TEST(FlowEditorTables, EveryTypeOfTheThirteenSectionsIsInTheCatalogue) {
    const auto& sections = FlowEditor::sections();
    // There are thirteen sections, from "Notes" to "Shader art". Every type they list must resolve
    // in the shared catalogue, so the menus never offer a type that byType cannot find.
    ASSERT_EQ(sections.size(), 13u);
    EXPECT_EQ(sections.front().title, "Notes");
    EXPECT_EQ(sections.back().title, "Shader art");
    for (const auto& section : sections)
        for (const std::string& type : section.types)
            EXPECT_NE(FlowCatalog::shared().byType(type), nullptr) << section.title << ": " << type;
}

TEST(FlowEditorTables, ReplacementsComeFromTheSectionOrTheFamily) {
    // An LFO is offered the other types of its section. The older ladder is offered the svf and
    // the newer ladder, while the newer ladder is offered only the svf. Plug-ins, voices and fm.op
    // get no replacements.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"lfo@1", {"env.adsr@1", "lfo.global@1", "mod.variance@1", "mod.steps@1", "vca@1", "shaper@1"}},
        {"filter.ladder@1", {"filter.svf@1", "filter.ladder@2"}},
        {"filter.ladder@2", {"filter.svf@1"}},
        {"au.effect@1", {}},
        {"au.instrument@1", {}},
        {"voices@1", {}},
        {"fm.op@1", {}},
    };
    for (const auto& [type, expected] : cases) EXPECT_EQ(FlowEditor::replacements(type), expected) << type;
}

// ---- Module menus ---------------------------------------------------------------------------------

FlowLayout::NodeBox boxOf(std::string type, std::string title = "Module", std::optional<std::string> caption = {}) {
    // Every box gets the id "m". Only its type, title and caption change what the menu offers.
    FlowLayout::NodeBox box;
    box.id = "m";
    box.type = std::move(type);
    box.title = std::move(title);
    box.caption = std::move(caption);
    return box;
}

TEST(FlowModuleMenus, EntriesFollowTheModulesType) {
    RecordingEditor recorder;
    const FlowEditor editor = recorder.editor();
    // The context holds the editor, whether editing mode is on, and a third flag that the group
    // cases below turn on.
    const FlowMenuContext editing{&editor, true, false};
    const auto lines = [&](const FlowLayout::NodeBox& box, const FlowMenuContext& context) {
        // menuLines flattens the entries, and each submenu entry is indented by two spaces, as "
        // Ladder filter" shows.
        return menuLines(moduleMenu(box, context));
    };
    using Lines = std::vector<std::string>;
    // Once-per-sound modules: no duplicate, replacement or Make Module; the track's notes stay.
    for (const char* type : {"voice@1", "out@1", "voices@1", "master@1"})
        EXPECT_EQ(lines(boxOf(type), editing), Lines{"Remove Module"}) << type;
    // The track's notes input offers nothing, not even Remove, while editing.
    EXPECT_EQ(lines(boxOf("notes.in@1"), editing), Lines{});
    // Plug-ins: Show Plugin in both modes, never a replacement.
    EXPECT_EQ(lines(boxOf("au.effect@1", "Delay"), editing),
              (Lines{"Show Plugin", "Duplicate Delay", "Remove Delay", "Make Module…"}));
    // Outside editing mode a plug-in keeps only Show Plugin and Make Module….
    EXPECT_EQ(lines(boxOf("au.instrument@1", "Piano"), {&editor, false, false}), (Lines{"Show Plugin", "Make Module…"}));
    // Title and caption name the module.
    EXPECT_EQ(lines(boxOf("filter.svf@1", "Filter", "f1"), editing),
              (Lines{"Duplicate Filter f1", "Replace with", "  Ladder filter", "Remove Filter f1", "Make Module…"}));
    // Modules of your own open outside editing mode only, and only while closed.
    EXPECT_EQ(lines(boxOf("group@1", "Pad"), {&editor, false, false}), (Lines{"Open", "Make Module…"}));
    EXPECT_EQ(lines(boxOf("group@1", "Pad"), {&editor, false, true}), Lines{"Make Module…"});
    // Without an editor at most Open.
    EXPECT_EQ(lines(boxOf("osc.sine@1"), {nullptr, false, false}), Lines{});
    EXPECT_EQ(lines(boxOf("group@1"), {nullptr, false, false}), Lines{"Open"});
}

TEST(FlowModuleMenus, AnEntrysResultGoesOnTheMessageLine) {
    EditingCanvas canvas;
    // The entry is searched among the top-level entries and then one level of submenus. A missing
    // text throws, so a misspelled entry fails the test instead of passing silently.
    const auto entry = [&](const std::string& id, const std::string& text) {
        for (const FlowMenuEntry& e : canvas.state->moduleMenu(id)) {
            if (e.text == text) return e;
            for (const FlowMenuEntry& inner : e.submenu)
                if (inner.text == text) return inner;
        }
        throw std::runtime_error("no entry " + text);
    };
    // A refusal's text becomes the message line.
    canvas.recorder.refusal = "Not now.";
    canvas.state->perform("lfo", entry("lfo", "Duplicate LFO"));
    EXPECT_EQ(canvas.state->message(), "Not now.");
    canvas.recorder.refusal.reset();
    // "Envelope" is the submenu entry for env.adsr@1, the first of the LFO's replacements.
    canvas.state->perform("lfo", entry("lfo", "Envelope"));
    EXPECT_EQ(canvas.state->message(), std::nullopt) << "a success clears the line";
    canvas.state->perform("lfo", entry("lfo", "Make Module…"));
    // The refused duplicate still reached the editor, and Make Module… is recorded although it
    // cannot be refused.
    EXPECT_EQ(canvas.recorder.calls, (std::vector<std::string>{"duplicate lfo", "replace lfo env.adsr@1", "makeModule lfo"}));
}

// ---- The editing bar ------------------------------------------------------------------------------

TEST(FlowEditingBar, TheHintSaysWhatToDoNext) {
    EditingCanvas canvas;
    EXPECT_EQ(canvas.state->hintText(), "Click an output, then an input (or drag between them). Click a wire to "
                                        "select it. Right-click a module for more.");
    canvas.state->setSelectedLink("l1");
    EXPECT_EQ(canvas.state->hintText(), "Wire selected: delete it, or + to put a module in it.");
    // The link "l1" is still selected, yet the armed output's hint wins. It names the module by
    // its title, Envelope, and then the port.
    canvas.state->setArmed(endpoint("env", "out"));
    EXPECT_EQ(canvas.state->hintText(),
              "Now tap an input to wire Envelope out to it. Tap the output again to let go.");
}

TEST(FlowEditingBar, AddOrInsertFollowsTheSelectedWireAndPlugins) {
    struct Case {
        std::optional<std::string> wire;
        std::string type;
        std::string call;
    };
    // With a wire selected, a plain type or an instrument plug-in is inserted into it, while an
    // effect plug-in goes through addPlugin with that wire. Without a wire, both plug-in kinds go
    // through addPlugin with no link.
    const std::vector<Case> cases = {
        {"l1", "filter.svf@1", "insert filter.svf@1 l1"},
        {"l1", "au.effect@1", "addPlugin effect l1"},
        {"l1", "au.instrument@1", "insert au.instrument@1 l1"},
        {std::nullopt, "lfo@1", "add lfo@1"},
        {std::nullopt, "au.instrument@1", "addPlugin instrument -"},
        {std::nullopt, "au.effect@1", "addPlugin effect -"},
    };
    for (const Case& c : cases) {
        EditingCanvas canvas;
        canvas.state->setSelectedLink(c.wire);
        canvas.state->addOrInsert(c.type);
        EXPECT_EQ(canvas.recorder.calls, std::vector<std::string>{c.call}) << c.type;
        // Each choice also clears the selected wire.
        EXPECT_EQ(canvas.state->selectedLink(), std::nullopt) << c.type;
    }
}

TEST(FlowEditingBar, DeleteAndDone) {
    EditingCanvas canvas;
    canvas.state->setSelectedLink("l2");
    // Deleting disconnects the selected wire by its id and then drops the selection.
    canvas.state->deleteSelectedWire();
    EXPECT_EQ(canvas.recorder.calls, std::vector<std::string>{"disconnect l2"});
    EXPECT_EQ(canvas.state->selectedLink(), std::nullopt);
    canvas.state->setSelectedLink("l3");
    canvas.state->setArmed(endpoint("env", "out"));
    // finishEditing leaves editing mode and clears both the armed output and the selected wire.
    canvas.state->finishEditing();
    EXPECT_FALSE(canvas.state->isEditing());
    EXPECT_EQ(canvas.state->armed(), std::nullopt);
    EXPECT_EQ(canvas.state->selectedLink(), std::nullopt);
}

TEST(FlowEditingBar, AMessageShowsFiveSecondsAndTheSameTextDoesNotRestartIt) {
    EditingCanvas canvas;
    // Timeline: "First." is set at 0s, repeated at 3s without restarting, and gone at 5s. It is
    // set again at 5s, "Second." replaces it at 8s, it still shows at 12s, and it is gone at 13s.
    canvas.state->setMessage("First.");
    canvas.clock.advance(3s);
    canvas.state->setMessage("First.");
    canvas.clock.advance(2s);
    EXPECT_EQ(canvas.state->message(), std::nullopt) << "five seconds from when it was first set";
    canvas.state->setMessage("First.");
    canvas.clock.advance(3s);
    canvas.state->setMessage("Second.");
    canvas.clock.advance(4s);
    EXPECT_EQ(canvas.state->message(), "Second.") << "a new text has its own five seconds";
    canvas.clock.advance(1s);
    EXPECT_EQ(canvas.state->message(), std::nullopt);
}

// ---- The press state machine ----------------------------------------------------------------------

TEST(FlowWiringPress, TapsArmLetGoAndWire) {
    EditingCanvas canvas;
    const FlowPoint out = canvas.port("env", "out", false);
    const FlowPoint in = canvas.port("out", "right", true);
    canvas.state->setSelectedLink("l1");
    // pressBegan returns true only when the point lands on a port's target.
    ASSERT_TRUE(canvas.wiring->pressBegan(out));
    canvas.wiring->pressEnded(out);
    EXPECT_EQ(canvas.state->armed(), endpoint("env", "out"));
    EXPECT_EQ(canvas.state->selectedLink(), std::nullopt) << "arming clears the selected wire";
    ASSERT_TRUE(canvas.wiring->pressBegan(out));
    canvas.wiring->pressEnded(out);
    EXPECT_EQ(canvas.state->armed(), std::nullopt) << "the second tap lets go";
    // An input tapped with nothing armed pins its tip.
    ASSERT_TRUE(canvas.wiring->pressBegan(in));
    canvas.wiring->pressEnded(in);
    // The tapped input is pinned as pressed without any editor call.
    EXPECT_EQ(canvas.state->pressed(), (FlowPortRef{"out", "right", true}));
    EXPECT_TRUE(canvas.recorder.calls.empty());
    // Arm, then tap the input: wired.
    canvas.wiring->pressBegan(out);
    canvas.wiring->pressEnded(out);
    canvas.wiring->pressBegan(in);
    canvas.wiring->pressEnded(in);
    // The connect call lists the armed output first and the tapped input second, and arming ends
    // after the wire is made.
    EXPECT_EQ(canvas.recorder.calls, std::vector<std::string>{"connect env.out out.right"});
    EXPECT_EQ(canvas.state->armed(), std::nullopt);
    // Away from every port's target nothing begins.
    EXPECT_FALSE(canvas.wiring->pressBegan({out.x + 14, out.y}));
    EXPECT_FALSE(canvas.wiring->isPressing());
}

TEST(FlowWiringPress, EightUnitsIsATapAndAnyMoreADrag) {
    // Exactly 8 units is still a tap and 8.01 is a drag, so a drag needs travel strictly greater
    // than 8.
    for (const double travel : {8.0, 8.01}) {
        EditingCanvas canvas;
        const FlowPoint out = canvas.port("env", "out", false);
        ASSERT_TRUE(canvas.wiring->pressBegan(out));
        canvas.wiring->pressMoved({out.x, out.y + travel});
        // A drag marks the press as moved and starts a wire end at the finger.
        EXPECT_EQ(canvas.state->press()->moved, travel > 8) << travel;
        EXPECT_EQ(canvas.state->wireEnd().has_value(), travel > 8) << travel;
        canvas.wiring->pressEnded({out.x, out.y + travel});
        // A tap arms; a drop in empty space lets go.
        EXPECT_EQ(canvas.state->armed().has_value(), travel == 8.0) << travel;
    }
}

TEST(FlowWiringPress, AHeldPressPinsTheTipAndArmsNothing) {
    EditingCanvas canvas;
    const FlowPoint out = canvas.port("env", "out", false);
    canvas.wiring->pressBegan(out);
    // The long press fires at 450ms: not at 449ms, and at exactly 450ms.
    canvas.clock.advance(449ms);
    EXPECT_FALSE(canvas.state->press()->longPressed);
    canvas.clock.advance(1ms);
    EXPECT_TRUE(canvas.state->press()->longPressed);
    EXPECT_EQ(canvas.state->pressed(), (FlowPortRef{"env", "out", false}));
    canvas.wiring->pressMoved({out.x + 40, out.y});
    EXPECT_EQ(canvas.state->wireEnd(), std::nullopt) << "moving afterwards starts no wire";
    canvas.wiring->pressEnded({out.x + 40, out.y});
    EXPECT_EQ(canvas.state->armed(), std::nullopt);
    EXPECT_EQ(canvas.state->pressed(), (FlowPortRef{"env", "out", false}));
    // The pin stays until pinnedTipTime passes, even after the press has ended.
    canvas.clock.advance(FlowCanvasState::pinnedTipTime);
    EXPECT_EQ(canvas.state->pressed(), std::nullopt);
}

TEST(FlowWiringPress, AnAbandonedPressEndsWithoutEffectAndPanningWorksAgain) {
    EditingCanvas canvas;
    const FlowPoint out = canvas.port("env", "out", false);
    canvas.wiring->pressBegan(out);
    canvas.wiring->pressMoved({out.x + 30, out.y + 30});
    ASSERT_TRUE(canvas.state->wireEnd().has_value());
    // Abandoning clears the wire end and the press without calling the editor or arming.
    canvas.wiring->pressAbandoned();
    EXPECT_FALSE(canvas.wiring->isPressing());
    EXPECT_EQ(canvas.state->wireEnd(), std::nullopt);
    EXPECT_EQ(canvas.state->armed(), std::nullopt);
    EXPECT_TRUE(canvas.recorder.calls.empty());
    const FlowSize before = canvas.state->offset();
    // The offset grows by 10, the step between the two reported translations, so the first call
    // only sets where the pan starts. A leftover press would have blocked the pan altogether.
    canvas.state->panChanged({10, 0});
    canvas.state->panChanged({20, 0});
    EXPECT_EQ(canvas.state->offset().width, before.width + 10) << "a stale press no longer blocks panning";
}

TEST(FlowWiringPress, DropRolesAreWorkedOutOncePerArmedOutput) {
    EditingCanvas canvas;
    canvas.state->setArmed(endpoint("env", "out"));
    // Keys are "node.port". The address is kept so the test can check that later reads return the
    // same contents.
    const auto* first = &canvas.state->dragRoles();
    EXPECT_EQ(first->at("out.right"), PortDragRole::converter);
    EXPECT_EQ(first->at("vca.gain"), PortDragRole::refused) << "wired already";
    EXPECT_EQ(first->at("env.gate"), PortDragRole::refused) << "its own module";
    EXPECT_EQ(first->at("env.out"), PortDragRole::source);
    const auto copy = *first;
    // Moving the wire end leaves the roles unchanged, because they depend only on the armed
    // output.
    canvas.state->setWireEnd(FlowPoint{10, 10});
    EXPECT_EQ(canvas.state->dragRoles(), copy);
    canvas.state->setArmed(endpoint("phasor", "out"));
    // A different armed output makes the old source an ordinary other port.
    EXPECT_EQ(canvas.state->dragRoles().at("env.out"), PortDragRole::other);
}

// Every input's role is the whole check of its wire from the armed output, yet the sound's nodes and
// links are gone through once for all of them: the steps per module stay as few with ten times the
// modules, where checking each input by going through the whole sound makes them ten times as many.
TEST(FlowWiringPress, DropRolesGoThroughTheSoundOnceNotOncePerInput) {
    // Each run arms a5.out in a chain of amplifiers, counts wire-check steps across one dragRoles
    // call only, and returns the steps per layout node.
    const auto perModule = [](int amplifiers) {
        EditingCanvas canvas(amplifierChain(amplifiers));
        const std::size_t modules = canvas.state->layout().nodes.size();
        const Patch::Link::Endpoint armed = endpoint("a5", "out");
        canvas.state->setArmed(armed);
        const std::uint64_t before = wireCheckSteps();
        const std::map<std::string, PortDragRole> roles = canvas.state->dragRoles();
        const double steps = double(wireCheckSteps() - before);

        const struct {
            const char* port;
            PortDragRole role;
        } cases[] = {
            {"a6.in", PortDragRole::refused},     // wired already
            {"a5.gain", PortDragRole::refused},   // its own module
            {"a9.in", PortDragRole::compatible},  // sound into sound, though a wire ends there
            {"a9.gain", PortDragRole::converter}, // sound into a level
            {"o.in", PortDragRole::compatible},
            {"a5.out", PortDragRole::source},
            {"a7.out", PortDragRole::other},
        };
        for (const auto& c : cases) EXPECT_EQ(roles.at(c.port), c.role) << c.port;
        // The single-pair verdict agrees with the map's role for a9.gain, and it runs after the
        // step count is taken.
        EXPECT_EQ(canvas.state->verdict(armed, endpoint("a9", "gain")).kind, WireVerdict::Kind::converter);
        return steps / double(modules);
    };
    const double few = perModule(1000);
    const double many = perModule(10000);
    // With ten times the modules, the steps per module may grow by at most half. A pass over the
    // whole sound for each input would multiply them by about ten.
    EXPECT_LE(many, few * 1.5) << few << " nodes and links gone through per module at 1,000 modules";
}

} // namespace
} // namespace vl

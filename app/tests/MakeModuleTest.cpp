// Making a module of your own on a real editing model: the plan (ports, ids, links), every refusal
// in its order, what follows the picked modules inside (macro and face targets, visual bindings),
// the undo step, the sound staying sample for sample the same, and the sound's text keeping its
// modules of your own.
#include "ModelFixtures.h"
#include "SynthEngine/bridge/SynthEngine.h"
#include "SynthEngine/patchtext/Vlpl.h"
#include "SynthEngine/tests/FaceFixtures.h"
#include "app/model/PatchEditing.h"
#include "app/model/RefusalMessages.h"

#include <algorithm>

namespace {

using vl::ModuleGroupPlan;
using vl::Patch;
using vltest::ModelTest;
using vltest::refusalOf;
using namespace vl::fixtures;

// The example of the Make Module sheet: an oscillator into a filter into the output, an envelope on
// the filter, and the voice that plays them.
Patch toneMadeSound() {
    // Rack orders: voice 0, osc1 2, filt1 3, env1 4 and out 5. The test picks filt1 and env1, so
    // osc1, the voice and the output stay outside.
    Patch tone = patch({node("voice", "voice@1", 0), node("osc1", "osc.basic@1", 2), node("filt1", "filter.svf@1", 3),
                        node("env1", "env.adsr@1", 4), node("out", "out@1", 5)},
                       {link("l1", "osc1.out", "filt1.in"), link("l2", "filt1.out", "out.in"),
                        link("l3", "env1.out", "filt1.env"), link("lf", "voice.freq", "osc1.freq"),
                        link("lg", "voice.gate", "env1.gate")});
    tone.id = "tone";
    tone.name = "Tone";
    return tone;
}

// A pointer into `nodes`, or null when no node has the id.
const Patch::Node* planNode(const std::vector<Patch::Node>& nodes, std::string_view id) {
    const auto found = std::find_if(nodes.begin(), nodes.end(), [id](const Patch::Node& n) { return n.id == id; });
    return found == nodes.end() ? nullptr : &*found;
}

// Each node as "id:order", for comparing rack orders in one line.
std::vector<std::string> rackOrders(const std::vector<Patch::Node>& nodes) {
    std::vector<std::string> out;
    for (const Patch::Node& node : nodes) out.push_back(node.id.str() + ":" + std::to_string(node.rack.order));
    return out;
}

// The endpoints as "node.port", joined with commas.
std::string endList(const std::vector<Patch::Link::Endpoint>& list) {
    std::string out;
    for (const auto& end : list) out += (out.empty() ? "" : ", ") + end.node.str() + "." + end.port.str();
    return out;
}

// All inputs first, then all outputs, each ended with "; ". A plan with no ports gives an empty
// string.
std::string planPorts(const ModuleGroupPlan& plan) {
    std::string out;
    for (const auto& input : plan.inputs) out += "in " + input.port + " <- " + endList({input.source}) + "; ";
    for (const auto& output : plan.outputs) out += "out " + output.port + " -> " + endList(output.destinations) + "; ";
    return out;
}

class MakeModule : public ModelTest {
protected:
    vl::SynthModel& open(Patch sound) {
        // The id is kept before `sound` is moved, for the check after rendering.
        const std::string id = sound.id;
        // The host is never started: the engine takes each sound when a buffer is rendered.
        if (model_) renderSelectedPart();
        vl::SynthModel& made = makeModel(std::move(sound));
        // A render makes the engine take the new sound, which the check on the id relies on.
        renderSelectedPart();
        EXPECT_EQ(made.patch().id, id) << "the engine plays it";
        return made;
    }
};

TEST_F(MakeModule, TheToneExampleMakesItsPortsAndLinks) {
    vl::SynthModel& model = open(toneMadeSound());
    // The plan gives the new module's id and ports, and the level's nodes and links as they would
    // be after the change.
    const ModuleGroupPlan plan = model.makeModuleGroup("Tone", {"filt1", "env1"});
    EXPECT_EQ(plan.id, "tone");
    // osc1 feeds filt1's input and the voice's gate feeds env1, so there are two input ports.
    // filt1's output to the outside becomes the single output port.
    EXPECT_EQ(planPorts(plan), "in in <- osc1.out; in gate <- voice.gate; out out -> out.in; ");
    const Patch::Node* made = planNode(plan.nodes, "tone");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(plan.nodes.back().id, "tone") << "the new module comes last at its level";
    EXPECT_EQ(made->type, Patch::groupType);
    // The picked modules sit at 3 and 4, so the new module takes 3.
    EXPECT_EQ(made->rack.order, 3) << "the smallest place of the picked modules";
    EXPECT_EQ(*made->name(), "Tone");
    const Patch::Group& inside = *made->group();
    // Inside, the input ports take order 0 and the picked modules take 1 and 2 in their old order.
    // The output port comes last.
    EXPECT_EQ(rackOrders(inside.nodes), (std::vector<std::string>{"in:0", "gate:0", "filt1:1", "env1:2", "out:5"}));
    EXPECT_EQ(inside.nodes[0].type, Patch::groupInputType);
    EXPECT_EQ(inside.nodes.back().type, Patch::groupOutputType);
    // Links that end inside keep their ids, with their sources moved onto the input ports. The new
    // link to the output port is named "out-" followed by the module's id.
    EXPECT_EQ(wires(inside.links), (std::vector<std::string>{"l3: env1.out -> filt1.env", "l1: in.out -> filt1.in",
                                                             "lg: gate.out -> env1.gate",
                                                             "out-filt1: filt1.out -> out.in"}));
    // New links into the module are named after its id and port, such as "tone-in". l2 keeps its
    // id, and its source becomes tone.out.
    EXPECT_EQ(wires(plan.links), (std::vector<std::string>{"lf: voice.freq -> osc1.freq", "track-1: track.notes -> voice.notes",
                                                           "tone-in: osc1.out -> tone.in",
                                                           "tone-gate: voice.gate -> tone.gate",
                                                           "l2: tone.out -> out.in"}));
    // The default face: the name as a headline in a leading stack.
    ASSERT_TRUE(inside.panel);
    EXPECT_EQ(inside.panel->id, "face");
    EXPECT_EQ(inside.panel->kind, vl::PanelView::Kind::vStack);
    EXPECT_EQ(inside.panel->alignment, "leading");
    EXPECT_EQ(inside.panel->spacing, 10.0f);
    ASSERT_EQ(inside.panel->children.size(), 1u);
    EXPECT_EQ(inside.panel->children[0].id, "title");
    EXPECT_EQ(inside.panel->children[0].text, "Tone");
    EXPECT_EQ(inside.panel->children[0].modifiers, std::vector{vl::PanelModifier::font("headline")});
    EXPECT_FALSE(inside.images);
}

TEST_F(MakeModule, RefusalsComeInTheirOrderAndChangeNothing) {
    Patch sound = toneMadeSound();
    // A group "g" that holds an input port "in1" and an oscillator "x", for the rule on ports and
    // for paths one level down.
    sound.nodes.push_back(group("g", {input("in1"), node("x", "osc.sine@1", 1)}));
    vl::SynthModel& model = open(sound);
    struct Row {
        std::vector<std::string> paths;
        std::string message;
    };
    // The checks run path by path in the order picked. {"osc1", "ghost", "out"} reports the
    // missing "ghost", yet {"osc1", "out", "ghost"} reports the output rule first. "osc1/x" fails
    // because "osc1" is no module to look inside.
    const std::vector<Row> rows = {
        {{}, "Pick the modules to put inside."},
        {{"ghost", "g/ghost"}, "Pick modules from one level: they go inside one module there."},
        {{"nowhere/osc"}, vl::missingModuleError("nowhere", model.patch()).message},
        {{"osc1", "ghost", "out"}, vl::missingModuleError("ghost", model.patch()).message},
        {{"osc1", "out", "ghost"}, "Output stays outside: a patch has only one."},
        {{"voice"}, "Voice stays outside: a patch has only one."},
        {{"g/x", "g/in1"}, "Inputs and Outputs stay where they are: they're this module's ports."},
        {{"osc1/x"}, vl::missingModuleError("osc1", model.patch()).message},
    };
    const Patch before = model.patch();
    const int steps = model.undoVersion();
    // The selection is set so the test can show that a refusal leaves it as it was.
    model.setFlowSelection({"osc1"});
    for (const Row& row : rows) {
        // Planning and making are refused with the same message for each pick.
        EXPECT_EQ(refusalOf([&] { model.makeModuleGroup("Tone", row.paths); }).message, row.message) << row.message;
        EXPECT_EQ(refusalOf([&] { model.makeModule("Tone", row.paths); }).message, row.message) << row.message;
    }
    EXPECT_EQ(model.patch(), before);
    EXPECT_EQ(model.undoVersion(), steps);
    EXPECT_EQ(model.flowSelection(), std::vector<std::string>{"osc1"});
}

// Where the links cross the edge of the pick: one port per outside output going in and per inside
// output going out, named after the inner input or output and made unique among the ids inside.
TEST_F(MakeModule, PortsFollowTheLinksThatCrossThePick) {
    struct Row {
        const char* what;
        std::vector<Patch::Node> extra;
        std::vector<Patch::Link> links;
        std::vector<std::string> picked;
        std::string ports;
        std::vector<std::string> inner;
    };
    const std::vector<Row> rows = {
        {"one output feeding two picked modules: one port",
         {node("a", "vca@1", 1), node("b", "vca@1", 2)},
         {link("w1", "sine.out", "a.in"), link("w2", "sine.out", "b.in")},
         {"a", "b"},
         "in in <- sine.out; ",
         {"w1: in.out -> a.in", "w2: in.out -> b.in"}},
        {"two outputs into one inner input: in and in2",
         {node("a", "vca@1", 1)},
         {link("w1", "sine.out", "a.in"), link("w2", "phasor.out", "a.in")},
         {"a"},
         "in in <- sine.out; in in2 <- phasor.out; ",
         {"w1: in.out -> a.in", "w2: in2.out -> a.in"}},
        {"a picked module named like the input it gets",
         {node("in", "vca@1", 1)},
         {link("w1", "sine.out", "in.in")},
         {"in"},
         "in in2 <- sine.out; ",
         {"w1: in2.out -> in.in"}},
        {"one inner output feeding three outside inputs",
         {node("a", "vca@1", 1), node("b", "vca@1", 2), node("c", "vca@1", 3), node("d", "vca@1", 4)},
         {link("w1", "a.out", "b.in"), link("w2", "a.out", "c.in"), link("w3", "a.out", "d.in")},
         {"a"},
         "out out -> b.in, c.in, d.in; ",
         {"out-a: a.out -> out.in"}},
        {"a module without links",
         {node("a", "vca@1", 1)},
         {},
         {"a"},
         "",
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row has a fresh sound with "lo" from sine to out, so sine always keeps one link
        // outside the pick.
        Patch sound = patch({node("sine", "osc.sine@1"), node("phasor", "osc.phasor@1"), node("out", "out@1")}, {});
        sound.nodes.insert(sound.nodes.end(), row.extra.begin(), row.extra.end());
        sound.links = row.links;
        sound.links.push_back(link("lo", "sine.out", "out.in"));
        sound.id = "ports";
        vl::SynthModel& model = open(sound);
        const ModuleGroupPlan plan = model.makeModuleGroup("M", row.picked);
        EXPECT_EQ(planPorts(plan), row.ports);
        EXPECT_EQ(wires(plan.nodes.back().group()->links), row.inner);
        // In the fan-out row, the three outside links keep their ids and now start from the new
        // module "m".
        if (row.what == rows[3].what) {
            EXPECT_EQ(wires(plan.links), (std::vector<std::string>{"lo: sine.out -> out.in", "w1: m.out -> b.in",
                                                                   "w2: m.out -> c.in", "w3: m.out -> d.in"}))
                << "the outside links keep their ids";
        }
        if (row.links.empty()) {
            // With no links crossing, no port modules are made and only the picked module is
            // inside.
            EXPECT_EQ(plan.nodes.back().group()->nodes.size(), 1u) << "no port modules";
        }
    }
}

TEST_F(MakeModule, IdsComeFromTheNameAndAreFreeAtTheLevel) {
    struct Row {
        const char* name;
        std::vector<std::string> picked;
        const char* id;
    };
    const std::vector<Row> rows = {
        {"Warm Pad 2!", {"sine"}, "warmpad2"},
        {"Tre\u0300s Grand Ensemble Cordes", {"sine"}, "tr\u00E8sgrandensembl"}, // made NFC first
        {"--", {"sine"}, "module2"},                                              // "module" is taken
        {"Pad", {"pad"}, "pad2"},                                                 // the picked id counts
        {"Vca", {"sine"}, "vca2"},
        {"_x_ \u0663", {"sine"}, "x\u0663"}, // an Arabic-Indic digit is a number
    };
    // The default sound plus "pad" and "module", so those ids are taken at the level.
    Patch sound = Patch::defaultPatch();
    sound.id = "ids";
    sound.nodes.push_back(node("pad", "vca@1", 9));
    sound.nodes.push_back(node("module", "vca@1", 10));
    vl::SynthModel& model = open(sound);
    // A taken id gets a number, starting at 2, as "pad2", "module2" and "vca2" show.
    for (const Row& row : rows) EXPECT_EQ(model.makeModuleGroup(row.name, row.picked).id, row.id) << row.name;
}

// A generated link id that the level holds already is made unique rather than refused.
TEST_F(MakeModule, AGeneratedLinkIdTheLevelHoldsIsMadeUnique) {
    Patch sound = toneMadeSound();
    // An outside link already holds the id "tone-in", the id the plan would give its input link.
    // The test expects "tone-in2" instead.
    sound.links.push_back(link("tone-in", "voice.velocity", "out.in"));
    sound.nodes[2].id = "filt1";
    vl::SynthModel& model = open(sound);
    const std::string path = model.makeModule("Tone", {"filt1", "env1"});
    EXPECT_EQ(path, "tone");
    std::vector<std::string> ids;
    for (const Patch::Link& l : model.patch().links) ids.push_back(l.id.str());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "tone-in2"), ids.end());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "tone-in"), 1);
}

TEST_F(MakeModule, OneUndoStepThatSelectsTheModuleAndComesBackExactly) {
    vl::SynthModel& model = open(toneMadeSound());
    model.setFlowSelection({"filt1", "env1"});
    // `requestMakeModule` leaves a pending module for the selection. Making the module clears it,
    // since the picked modules have left the level.
    model.requestMakeModule();
    const Patch before = model.patch();
    EXPECT_EQ(model.makeModule("Tone", {"filt1", "env1"}), "tone");
    const Patch made = model.patch();
    EXPECT_EQ(model.flowSelection(), std::vector<std::string>{"tone"});
    EXPECT_FALSE(model.pendingModule()) << "its modules left the level";
    EXPECT_EQ(model.undoManager().undoActionName().toStdString(), "Make Module Tone");
    // Undo brings back the exact patch and empties the selection. Redo brings back the made patch.
    model.undo();
    EXPECT_EQ(model.patch(), before);
    EXPECT_TRUE(model.flowSelection().empty()) << "the module went with the undo";
    model.redo();
    EXPECT_EQ(model.patch(), made);
}

// Macro targets, face targets of enclosing modules and the selected track's visual bindings that
// point at or below a picked module follow it inside; everything else stays, "osc2" too.
TEST_F(MakeModule, WhatPointsBelowAPickFollowsItInside) {
    Patch::Node g = group("g", {node("osc", "osc.sine@1", 1), node("osc2", "osc.sine@1", 2)});
    vl::PanelView face = vStack("face", {knob("k1"), knob("k2")});
    // The face's targets are paths relative to the group "g". k1 moves the osc that is picked, and
    // k2 moves "osc2".
    face.children[0].targets = std::vector<vl::MacroTarget>{{"osc", "level", 0, 1}};
    face.children[1].targets = std::vector<vl::MacroTarget>{{"osc2", "level", 0, 1}};
    g.editGroup()->panel = face;
    Patch sound = Patch::defaultPatch();
    sound.id = "moves";
    sound.nodes.push_back(g);
    Patch::Macro macro;
    macro.id = "m1";
    macro.name = "Level";
    macro.targets = {{"g/osc", "level", 0, 1}, {"g/osc2", "level", 0, 1}};
    sound.macros.push_back(macro);
    vl::SynthModel& model = open(sound);
    ASSERT_EQ(model.patch().macros.size(), 1u) << "the macro is kept";
    vl::VisualShader shader = vltest::otherVisual().shader();
    // The first field of each binding is the track. The first two bindings are on track 1 and the
    // last is on track 0.
    model.setVisual(vl::Visual(shader, std::nullopt, std::nullopt,
                               {{vl::VisualBinding::Knob{1, "g/osc", "level"}, 0, 0, 1},
                                {vl::VisualBinding::Signal{1, "g/osc2", "out"}, 0, 0, 1},
                                {vl::VisualBinding::Signal{0, "g/osc", "out"}, 0, 0, 1}}),
                    "Bind");
    // The current song reports track 1 as selected, so only track 1's bindings may follow the
    // pick.
    model.currentSong = [] { return std::pair(vl::Song(), 1); };

    EXPECT_EQ(model.makeModule("Tone", {"g/osc"}), "g/tone");
    const Patch& after = model.patch();
    // Macro targets hold full paths, so "g/osc" becomes "g/tone/osc". Face targets hold paths
    // relative to their group, so "osc" becomes "tone/osc".
    EXPECT_EQ(after.macros[0].targets[0].node, "g/tone/osc");
    EXPECT_EQ(after.macros[0].targets[1].node, "g/osc2");
    const vl::PanelView& moved = *after.node("g")->group()->panel;
    EXPECT_EQ((*moved.children[0].targets)[0].node, "tone/osc");
    EXPECT_EQ((*moved.children[1].targets)[0].node, "osc2");
    // The node path of whichever binding source has one, and an empty string for any source
    // without a node.
    const auto nodeOf = [](const vl::VisualBinding& b) {
        return std::visit([](const auto& s) -> std::string {
            if constexpr (requires { s.node; }) return s.node;
            else return "";
        }, b.source);
    };
    ASSERT_EQ(model.visual().bindings().size(), 3u);
    EXPECT_EQ(nodeOf(model.visual().bindings()[0]), "g/tone/osc");
    EXPECT_EQ(nodeOf(model.visual().bindings()[1]), "g/osc2");
    EXPECT_EQ(nodeOf(model.visual().bindings()[2]), "g/osc") << "another track's binding stays";
    EXPECT_EQ(model.flowSelection(), std::vector<std::string>{"g/tone"});
    EXPECT_EQ(model.undoManager().undoActionName().toStdString(), "Make Module Tone");
    model.undo();
    // One undo takes back the patch and the visual together.
    EXPECT_EQ(nodeOf(model.visual().bindings()[0]), "g/osc") << "one step puts back the sound and the visual";
    EXPECT_EQ(model.patch().macros[0].targets[0].node, "g/osc");
}

// ---- The sound stays the same ---------------------------------------------------------------------

vl::StereoSamples playMadeNotes(const Patch& sound) {
    // Fixed notes, times and velocities, so two renders of equal sounds must match sample for
    // sample.
    vl::SynthEngine engine(256, 48000);
    engine.load(sound);
    const int notes[] = {48, 60, 67, 72};
    for (int i = 0; i < 4; ++i) {
        // Note i starts at 500 + 4000·i (500, 4500, 8500, 12500) and ends at 9000 + 3000·i. Its
        // velocity runs from 0.6 to 0.9.
        EXPECT_TRUE(engine.noteOnAt(std::uint8_t(notes[i]), 500 + 4000 * i, 0.6f + 0.1f * float(i)));
        EXPECT_TRUE(engine.noteOffAt(std::uint8_t(notes[i]), 9000 + 3000 * i));
    }
    return engine.renderOffline(24000, 256);
}

// The default voice with a filter between the sine and the amplifier, the envelope on both.
Patch filteredMadeVoice() {
    Patch sound = Patch::defaultPatch();
    sound.id = "filtered";
    sound.nodes.push_back(node("filt", "filter.svf@1", 9));
    // Sends the sine into the filter instead of the amplifier. The two links below add filter to
    // amplifier and envelope to the filter.
    for (Patch::Link& l : sound.links)
        if (l.from.node == "sine" && l.to.node == "vca") l.to.node = "filt";
    sound.links.push_back(link("lf", "filt.out", "vca.in"));
    sound.links.push_back(link("le", "env.out", "filt.env"));
    // `nodes.back()` is the filter just added, so this sets its envelope amount.
    sound.nodes.back().params["envAmount"] = 2.0f;
    return sound;
}

TEST_F(MakeModule, TheMadeSoundRendersTheSameSamples) {
    struct Row {
        const char* what;
        std::vector<std::string> first;
        std::vector<std::string> second; // made inside the first, which is open; none when empty
    };
    const std::vector<Row> rows = {
        {"fan-in: the envelope's one output into two picked modules, two voice outputs in", {"filt", "vca"}, {}},
        {"fan-out: the envelope alone, its output feeding two modules outside", {"env"}, {}},
        {"a pick inside an open module", {"filt", "vca", "env", "sine"}, {"tone/filt", "tone/env"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        vl::SynthModel& model = open(filteredMadeVoice());
        const Patch before = model.patch();
        const vl::StereoSamples heard = playMadeNotes(before);
        ASSERT_GT(*std::max_element(heard.left.begin(), heard.left.end()), 0.01f) << "the sound plays";
        std::string path = model.makeModule("Tone", row.first);
        renderSelectedPart();
        // The nested row opens the first module and makes "Inner" from paths inside it, giving
        // "tone/inner".
        if (!row.second.empty()) {
            model.openModule(path);
            path = model.makeModule("Inner", row.second);
            renderSelectedPart();
            EXPECT_EQ(path, "tone/inner");
        }
        EXPECT_NE(model.patch(), before);
        const vl::StereoSamples made = playMadeNotes(model.patch());
        EXPECT_EQ(made.left, heard.left);
        EXPECT_EQ(made.right, heard.right);
        // One undo per module made brings back the first sound, and it renders the same again.
        model.undo();
        if (!row.second.empty()) model.undo();
        EXPECT_EQ(model.patch(), before);
        EXPECT_EQ(playMadeNotes(model.patch()).left, heard.left);
    }
}

// ---- The sound's text -----------------------------------------------------------------------------

TEST_F(MakeModule, TheTextKeepsModulesOfYourOwnAndRefusesAPastedOne) {
    vl::SynthModel& model = open(filteredMadeVoice());
    model.makeModule("Tone", {"filt", "vca"});
    const Patch made = model.patch();
    const std::string text = vl::Vlpl::text(made);
    // The text names the module as a module of your own on its own line.
    ASSERT_NE(text.find("\ntone   = ModuleOfYourOwn()\n"), std::string::npos) << text;

    const int steps = model.undoVersion();
    // Applying the sound's own text changes neither the patch nor the undo history.
    model.applyCode(text, "Edit code");
    EXPECT_EQ(model.patch(), made) << "the sound's own text changes nothing";
    EXPECT_EQ(model.undoVersion(), steps);

    std::string changed = text;
    const std::size_t envLine = changed.find("Envelope(");
    ASSERT_NE(envLine, std::string::npos) << text;
    // Inserts an attack argument into the envelope's call, changing one setting outside the
    // module.
    changed.insert(envLine + std::string("Envelope(").size(), "attack: 0.5, ");
    model.applyCode(changed, "Edit code");
    const Patch::Node* tone = model.patch().node("tone");
    ASSERT_NE(tone, nullptr);
    // The module's inside, face and pictures survive the text edit, although the text does not
    // hold them.
    EXPECT_EQ(tone->group(), made.node("tone")->group()) << "inside, face and pictures stay";
    std::vector<std::string> wiresAfter = wires(model.patch().links), wiresMade = wires(made.links);
    std::sort(wiresAfter.begin(), wiresAfter.end());
    std::sort(wiresMade.begin(), wiresMade.end());
    EXPECT_EQ(wiresAfter, wiresMade) << "the wires to its ports read back";
    EXPECT_EQ(model.patch().node("env")->params.find("attack")->second, 0.5f);

    std::string pasted = text;
    // Renames the module's line from "tone" to "gone". The replacement covers the 5 characters of
    // "\ntone", and the loop then replaces the first 4 characters of each "tone.", so every
    // reference to the module follows.
    pasted.replace(pasted.find("\ntone   = "), 5, "\ngone");
    for (std::size_t at; (at = pasted.find("tone.")) != std::string::npos;) pasted.replace(at, 4, "gone");
    const Patch kept = model.patch();
    // A module of your own that the sound does not already hold is refused, and the patch stays as
    // it was.
    EXPECT_EQ(refusalOf([&] { model.applyCode(pasted, "Edit code"); }).message,
              "\u201Cgone\u201D is a module of your own: its inside travels in the sound's file, not in its text.");
    EXPECT_EQ(model.patch(), kept);
}

} // namespace

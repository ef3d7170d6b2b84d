// Levels of modules of your own on a real editing model: opening and closing them level by level,
// the open levels' names, face editing that follows them, the selection and the Make Module
// request, and the read-only questions the views ask (audio ports, outside connections, the level
// patch with the face's view nodes).
#include "ModelFixtures.h"
#include "SynthEngine/tests/FaceFixtures.h"
#include "app/library/FactoryPatches.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace {

using vl::Patch;
using vltest::ModelTest;
using namespace vl::fixtures;

// "a" holds the modules of your own "b" (holding "c" and the oscillator "x") and "d", and the
// oscillator "o"; "a" is named "Pad", "b" has no name.
Patch levelsSound() {
    // b holds the group c (with node y) and the node x, and gets a vertical-stack face with the
    // knob k that the face tests select. a holds b, the empty group d and the node o; e is a
    // second top-level group.
    Patch::Node b = group("b", {group("c", {node("y")}), node("x")});
    b.editGroup()->panel = vStack("face", {knob("k")});
    Patch::Node a = group("a", {b, group("d", {}), node("o")});
    a.setName(std::string("Pad"));
    Patch sound = Patch::defaultPatch();
    sound.id = "levels";
    sound.nodes.push_back(a);
    sound.nodes.push_back(group("e", {}));
    return sound;
}

using Strings = std::vector<std::string>;

class ModuleLevels : public ModelTest {
protected:
    // The id is read before the sound is moved into the model. A different id on the model's patch
    // would mean the model did not take this sound.
    vl::SynthModel& open(Patch sound = levelsSound()) {
        const std::string id = sound.id;
        vl::SynthModel& made = makeModel(std::move(sound));
        EXPECT_EQ(made.patch().id, id) << "the engine plays it";
        return made;
    }
};

// Every row runs on one shared model, so each row first sets its open levels and face editing
// explicitly, runs one step and then checks both. Opening a/o/z stops at a because o is not a
// group. Face editing survives only while its level stays open: closing a/b keeps "a". Closing
// "ab" matches whole path parts, not string prefixes.
TEST_F(ModuleLevels, OpeningAndClosingKeepAChainOfLevels) {
    struct Row {
        const char* what;
        Strings openBefore;
        std::optional<std::string> faceBefore;
        std::function<void(vl::SynthModel&)> step;
        Strings openAfter;
        std::optional<std::string> faceAfter;
    };
    // Each step captures its path by value so that the stored lambda outlives this scope.
    const auto openOf = [](std::optional<std::string> p) { return [p](vl::SynthModel& m) { m.openModule(p); }; };
    const auto closeOf = [](std::string p) { return [p](vl::SynthModel& m) { m.closeModule(p); }; };
    const std::vector<Row> rows = {
        {"a/b/c opens with its enclosing modules", {}, {}, openOf("a/b/c"), {"a", "a/b", "a/b/c"}, {}},
        {"a path through an oscillator opens up to it", {}, {}, openOf("a/o/z"), {"a"}, {}},
        {"an enclosing level closes what is below", {"a", "a/b"}, "a/b", openOf("a"), {"a"}, {}},
        {"a module beside the open one replaces it", {"a", "a/b"}, "a/b", openOf("a/d"), {"a", "a/d"}, {}},
        {"the open level again changes nothing", {"a", "a/b"}, "a/b", openOf("a/b"), {"a", "a/b"}, "a/b"},
        {"a top-level module closes every other", {"a", "a/b", "a/b/c"}, {}, openOf("e"), {"e"}, {}},
        {"none closes every level", {"a", "a/b"}, "a", openOf(std::nullopt), {}, {}},
        {"closing a closes all", {"a", "a/b"}, "a/b", closeOf("a"), {}, {}},
        {"closing a/b leaves a", {"a", "a/b"}, "a", closeOf("a/b"), {"a"}, "a"},
        {"closing ab is no prefix of a/b", {"a", "a/b"}, "a/b", closeOf("ab"), {"a", "a/b"}, "a/b"},
    };
    vl::SynthModel& model = open();
    for (const Row& row : rows) {
        model.setOpenModules(row.openBefore);
        model.setFaceEditing(row.faceBefore);
        row.step(model);
        EXPECT_EQ(model.openModules(), row.openAfter) << row.what;
        EXPECT_EQ(model.faceEditing(), row.faceAfter) << row.what;
    }
}

// Each open level pairs the module's name with its path; b has no name, so its id "b" stands in.
TEST_F(ModuleLevels, TheCurrentLevelNamesEachOpenModule) {
    vl::SynthModel& model = open();
    EXPECT_TRUE(model.currentLevel().empty());
    model.openModule("a/b");
    using Level = vl::SynthModel::OpenLevel;
    EXPECT_EQ(model.currentLevel(), (std::vector<Level>{{"Pad", "a"}, {"b", "a/b"}}));
}

// startEditingFace on a path that is not a group (the oscillator a/o) or that does not exist
// changes nothing, and the face selection stays "k". On the group a/b it opens the chain a, a/b,
// sets face editing, and clears both the face selection and the code view.
TEST_F(ModuleLevels, EditingAFaceOpensItsModule) {
    vl::SynthModel& model = open();
    model.setFaceSelection("k");
    model.setFaceShowsCode(true);
    for (const char* notAModule : {"a/o", "nowhere"}) {
        model.startEditingFace(notAModule);
        EXPECT_TRUE(model.openModules().empty()) << notAModule;
        EXPECT_EQ(model.faceSelection(), "k") << notAModule;
    }
    model.startEditingFace("a/b");
    EXPECT_EQ(model.openModules(), (Strings{"a", "a/b"}));
    EXPECT_EQ(model.faceEditing(), "a/b");
    EXPECT_FALSE(model.faceSelection());
    EXPECT_FALSE(model.faceShowsCode());
}

// A false second argument replaces the selection with the one path; true adds the path, or removes
// it when it is already selected. The sequence goes {vca} → {vca, a/o} → {vca, a/o, a/x} → remove
// a/o → replace with {sine}.
TEST_F(ModuleLevels, SelectingAndRequestingAModule) {
    vl::SynthModel& model = open();
    model.toggleFlowSelection("vca", false);
    model.toggleFlowSelection("a/o", true);
    model.toggleFlowSelection("a/x", true);
    EXPECT_EQ(model.flowSelection(), (Strings{"vca", "a/o", "a/x"}));
    model.toggleFlowSelection("a/o", true);
    EXPECT_EQ(model.flowSelection(), (Strings{"vca", "a/x"}));
    model.toggleFlowSelection("sine", false);
    EXPECT_EQ(model.flowSelection(), (Strings{"sine"}));

    // Starting from the output puts nothing inside, since the output stays at its level.
    // requestMakeModule then leaves pendingModule empty instead of opening a sheet.
    model.startSelectingModules("out");
    EXPECT_TRUE(model.isSelectingModules());
    EXPECT_TRUE(model.modulesToPutInside().empty()) << "the output stays outside";
    model.requestMakeModule();
    EXPECT_FALSE(model.pendingModule()) << "no sheet for nothing to put inside";
    // Only selected paths at the level of the last one selected, vca at the top, go inside, so a/o
    // and a/b are dropped. Given a selected path the whole selection is used; given an unselected
    // one, that path goes alone.
    model.setFlowSelection({"sine", "a/o", "a/b", "vca"});
    EXPECT_EQ(model.modulesToPutInside(), (Strings{"sine", "vca"})) << "the level of the last selected";
    EXPECT_EQ(model.modulesToPutInside("a/o"), (Strings{"sine", "vca"})) << "a selected path takes the selection";
    EXPECT_EQ(model.modulesToPutInside("env"), (Strings{"env"})) << "an unselected path goes alone";
    model.requestMakeModule("env");
    EXPECT_EQ(model.pendingModule(), (Strings{"env"}));
}

// ---- Ports and the level patch --------------------------------------------------------------------

// "pad" with the input "cutoff" fed by the sine and the input "gate" by the voice's gate, an
// oscillator inside and an output; the output feeds the amplifier.
Patch padSound() {
    // Inside pad, cutoff drives the sine oscillator's phase and the oscillator feeds out1. The
    // face knob targets osc.cutoff over 0 to 1. Outside, sine and env both feed pad.cutoff,
    // voice.gate feeds pad.gate, and pad.out1 feeds vca.in.
    Patch::Node pad = group("pad", {input("cutoff", 0), input("gate", 0), node("osc", "osc.sine@1", 1), output("out1", 3)},
                            {link("l1", "cutoff.out", "osc.phase"), link("l2", "osc.out", "out1.in")});
    vl::PanelView face = vStack("face", {text("t", "Level"), knob("kn")});
    face.children[1].text = "Cutoff";
    face.children[1].targets = std::vector<vl::MacroTarget>{{"osc", "cutoff", 0, 1}};
    pad.editGroup()->panel = face;
    Patch sound = Patch::defaultPatch();
    sound.id = "pad";
    sound.nodes.push_back(pad);
    sound.links.push_back(link("p1", "sine.out", "pad.cutoff"));
    sound.links.push_back(link("p2", "voice.gate", "pad.gate"));
    sound.links.push_back(link("p3", "pad.out1", "vca.in"));
    sound.links.push_back(link("p4", "env.out", "pad.cutoff"));
    return sound;
}

// cutoff carries audio because the sine feeds it, and out1 because the oscillator inside feeds it;
// gate, fed only by the voice's gate, does not. outsideConnection lists the outside ends by title
// in link order, joined with ", ". The third argument picks the input side; gate asked on the
// output side, or a missing module path, gives nullopt.
TEST_F(ModuleLevels, AudioPortsAndOutsideConnections) {
    vl::SynthModel& model = open(padSound());
    EXPECT_EQ(model.audioPorts("pad"), (std::set<std::string>{"cutoff", "out1"}))
        << "the input fed by an oscillator; the output fed by the oscillator inside";
    EXPECT_TRUE(model.audioPorts("nowhere").empty());
    EXPECT_EQ(model.outsideConnection("cutoff", "pad", true), "Sine out, Envelope out");
    EXPECT_EQ(model.outsideConnection("out1", "pad", false), "VCA in");
    EXPECT_EQ(model.outsideConnection("gate", "pad", false), std::nullopt);
    EXPECT_EQ(model.outsideConnection("in", "gone/pad", true), std::nullopt);

    // Fed at "in" by audio that goes nowhere inside, the module still passes audio on where it
    // reaches an output from inside: the oscillator at "out1".
    Patch fed = padSound();
    // A new id lets open confirm that the model took this sound and not the previous one.
    fed.id = "fed";
    fed.links.push_back(link("p5", "sine.out", "pad.in"));
    fed.updateNode("pad", [](Patch::Node& pad) { pad.editGroup()->nodes.push_back(input("in", 0)); });
    vl::SynthModel& carrying = open(fed);
    EXPECT_EQ(carrying.audioPorts("pad"), (std::set<std::string>{"cutoff", "in", "out1"}));
}

// Two levels down the audio comes in through the enclosing module's input: "outer" takes the sine
// at "in", passes it to "inner", which passes it on; the control input "rate" carries none.
TEST_F(ModuleLevels, AudioPortsFollowAudioThroughEnclosingModules) {
    // Each level passes "in" to its output through one node, while "rate" only feeds inner's rate,
    // so only in and out carry audio at both levels.
    Patch::Node inner = group("inner", {input("in", 0), input("rate", 0), node("amp", "vca@1", 1), output("out", 2)},
                              {link("a", "in.out", "amp.in"), link("b", "amp.out", "out.in")});
    Patch::Node outer = group("outer", {input("in", 0), input("rate", 0), inner, output("out", 2)},
                              {link("c", "in.out", "inner.in"), link("d", "rate.out", "inner.rate"),
                               link("e", "inner.out", "out.in")});
    Patch sound = Patch::defaultPatch();
    sound.id = "nested";
    sound.nodes.push_back(outer);
    sound.links.push_back(link("p1", "sine.out", "outer.in"));
    sound.links.push_back(link("p2", "env.out", "outer.rate"));
    sound.links.push_back(link("p3", "outer.out", "vca.in"));
    vl::SynthModel& model = open(sound);
    EXPECT_EQ(model.audioPorts("outer"), (std::set<std::string>{"in", "out"}));
    EXPECT_EQ(model.audioPorts("outer/inner"), (std::set<std::string>{"in", "out"}));
    // In the level patch, nodes[0] is outer's "in" and nodes[1] its "rate", in the order the group
    // lists them. flow.carriesAudio is set only on inputs that carry audio.
    const std::optional<Patch> level = model.levelPatch("outer");
    ASSERT_TRUE(level);
    EXPECT_TRUE(level->nodes[0].params.contains("flow.carriesAudio"));
    EXPECT_FALSE(level->nodes[1].params.contains("flow.carriesAudio")) << "the envelope carries no audio";
    // Cut the audio outside and nothing inside carries it.
    Patch silent = sound;
    silent.id = "silent";
    // The default sound's links come first and p1, p2, p3 last, so end() - 3 erases p1, the sine's
    // link into outer.in. No audio then reaches outer or inner.
    silent.links.erase(silent.links.end() - 3);
    vl::SynthModel& quiet = open(silent);
    EXPECT_TRUE(quiet.audioPorts("outer/inner").empty());
}

// An output of a module of your own carries audio exactly when audio reaches it from inside, the
// inputs that audio reaches outside counting as sources there, at every level of nesting; audio
// reaching one input does not make every output carry it.
TEST_F(ModuleLevels, AnOutputCarriesAudioWhenAudioReachesItFromInside) {
    // Finds the starter sound by its name and returns a copy of it for a row.
    const auto acidStarter = [] {
        const auto& starters = vl::starterPatches();
        const auto found = std::find_if(starters.begin(), starters.end(),
                                        [](const Patch& sound) { return sound.name == "Acid Starter"; });
        EXPECT_NE(found, starters.end());
        return *found;
    };
    // "side" passes straight to "thru" and "cv" to "ctl"; "amp" is an amplifier between "in" and "out".
    const Patch::Node through =
        group("g",
              {input("side", 0), input("cv", 1), input("in", 2), node("amp", "vca@1", 3), output("thru", 4),
               output("ctl", 5), output("out", 6)},
              {link("t1", "side.out", "thru.in"), link("t2", "cv.out", "ctl.in"),
               link("t3", "in.out", "amp.in"), link("t4", "amp.out", "out.in")});
    // Builds the default sound with g and an lfo, plus the given links into g's inputs. Only the
    // sine carries audio; env and lfo do not.
    const auto withThrough = [&](std::vector<Patch::Link> links) {
        Patch sound = Patch::defaultPatch();
        sound.id = "through";
        sound.nodes.push_back(through);
        sound.nodes.push_back(node("lfo", "lfo@1"));
        for (Patch::Link& made : links) sound.links.push_back(std::move(made));
        return sound;
    };
    // "outer" holds "g" above, its own input "a" into "g"'s "side" and "b" into "g"'s "in".
    const auto nestedThrough = [&](const char* fedAt) {
        Patch sound = Patch::defaultPatch();
        sound.id = "nested";
        sound.nodes.push_back(group("outer",
                                    {input("a", 0), input("b", 1), through, output("x", 3), output("y", 4)},
                                    {link("n1", "a.out", "g.side"), link("n2", "b.out", "g.in"),
                                     link("n3", "g.thru", "x.in"), link("n4", "g.out", "y.in")}));
        sound.links.push_back(link("p1", "sine.out", std::string("outer.") + fedAt));
        sound.links.push_back(
            link("p2", "env.out", std::string("outer.") + (fedAt == std::string("a") ? "b" : "a")));
        return sound;
    };
    struct Row {
        const char* what;
        Patch sound;
        // Modules to make, in order: the name, the paths put inside, and the level opened first.
        std::vector<std::tuple<std::string, Strings, std::optional<std::string>>> makes;
        std::map<std::string, std::set<std::string>> ports;
    };
    const std::vector<Row> rows = {
        {"Tone Core from the Acid Starter's filter and envelope",
         acidStarter(),
         {{"Tone Core", {"filter", "env"}, std::nullopt}},
         {{"tonecore", {"in", "out"}}}},
        {"the filter and envelope made into a module inside Tone Core",
         acidStarter(),
         {{"Tone Core", {"filter", "env"}, std::nullopt},
          {"Inner", {"tonecore/filter", "tonecore/env"}, "tonecore"}},
         {{"tonecore", {"in", "out"}}, {"tonecore/inner", {"in", "out"}}}},
        {"audio at an input that passes straight to an output",
         withThrough({link("p1", "sine.out", "g.side"), link("p2", "env.out", "g.cv"),
                      link("p3", "lfo.out", "g.in")}),
         {},
         {{"g", {"side", "thru"}}}},
        {"no audio reaching any input",
         withThrough({link("p1", "env.out", "g.side"), link("p2", "lfo.out", "g.in")}),
         {},
         {{"g", {}}}},
        {"two levels down, audio passing straight through the inner module",
         nestedThrough("a"),
         {},
         {{"outer", {"a", "x"}}, {"outer/g", {"side", "thru"}}}},
        {"two levels down, audio through the inner module's amplifier",
         nestedThrough("b"),
         {},
         {{"outer", {"b", "y"}}, {"outer/g", {"in", "out"}}}},
    };
    // The fixture's host never runs, so sounds loaded without a render pile up in the engine until
    // it refuses with busy. Rendering after each load and each makeModule keeps every step
    // accepted.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        vl::SynthModel& model = makeModelWithoutLibrary(row.sound);
        ASSERT_EQ(model.patch().id, row.sound.id) << "the engine plays it";
        renderSelectedPart(); // the engine takes each sound before the next
        for (const auto& [name, paths, level] : row.makes) {
            // Opening the level first makes the new module inside it. The expected port maps show
            // the made module's path is its name lowercased with the space dropped: "Tone Core"
            // becomes "tonecore", and "Inner" becomes "tonecore/inner".
            if (level) model.openModule(*level);
            model.makeModule(name, paths);
            renderSelectedPart();
        }
        for (const auto& [path, ports] : row.ports) EXPECT_EQ(model.audioPorts(path), ports) << path;
    }
}

// The level patch takes the group's path as its id and name, and lists the inner nodes under full
// paths followed by the face's views as view.<id> nodes. Their rack orders continue from the four
// inner nodes at 4, 5 and 6. Inputs and outputs are named by kind, and views by kind and quoted
// text. The view chain links the face's content to the first child, each child's next to the
// following child, and the knob's value to its target. A non-group or a missing path gives
// nullopt.
TEST_F(ModuleLevels, TheLevelPatchHoldsTheInsideAndTheFace) {
    vl::SynthModel& model = open(padSound());
    const std::optional<Patch> level = model.levelPatch("pad");
    ASSERT_TRUE(level);
    EXPECT_EQ(level->id, "pad");
    EXPECT_EQ(level->name, "pad");
    EXPECT_EQ(ids(level->nodes), (Strings{"pad/cutoff", "pad/gate", "pad/osc", "pad/out1", "pad/view.face",
                                          "pad/view.t", "pad/view.kn"}));
    EXPECT_EQ(*level->nodes[0].name(), "Input");
    EXPECT_EQ(level->nodes[0].params.find("flow.carriesAudio")->second, 1.0f);
    EXPECT_FALSE(level->nodes[1].params.contains("flow.carriesAudio")) << "the gate carries no audio";
    EXPECT_EQ(*level->nodes[3].name(), "Output");
    EXPECT_EQ(level->nodes[4].type, "view.VStack");
    EXPECT_EQ(level->nodes[4].rack.order, 4);
    EXPECT_EQ(*level->nodes[5].name(), "Text \u201CLevel\u201D");
    EXPECT_EQ(level->nodes[5].rack.order, 5);
    EXPECT_EQ(*level->nodes[6].name(), "Knob \u201CCutoff\u201D");
    EXPECT_EQ(level->nodes[6].rack.order, 6);
    EXPECT_EQ(wires(level->links),
              (Strings{"pad/l1: pad/cutoff.out -> pad/osc.phase", "pad/l2: pad/osc.out -> pad/out1.in",
                       "pad/view.t.view: pad/view.face.content -> pad/view.t.view",
                       "pad/view.kn.view: pad/view.t.next -> pad/view.kn.view",
                       "pad/view.kn.osc.cutoff: pad/view.kn.value -> pad/osc.cutoff"}));
    EXPECT_FALSE(model.levelPatch("sine")) << "no group";
    EXPECT_FALSE(model.levelPatch("gone"));
}

// The inside keeps full paths and the module's name (its path when it has none).
TEST_F(ModuleLevels, InsideCarriesFullPathsAndTheModulesName) {
    // deep/in is a group that happens to be called "in"; its level resolves to that group, whose
    // inside holds only deep/in/z. g's name "Wobble" becomes the level's name, while h, which has
    // none, is named by its path.
    Patch sound = Patch::defaultPatch();
    sound.id = "inside";
    Patch::Node g = group("g", {node("osc"), node("vca2", "vca@1")}, {link("l1", "osc.out", "vca2.in")});
    g.setName(std::string("Wobble"));
    sound.nodes.push_back(g);
    sound.nodes.push_back(group("h", {node("x")}));
    sound.nodes.push_back(group("deep", {group("in", {node("z", "osc.sine@1", 7)})}));
    vl::SynthModel& model = open(sound);
    const std::optional<Patch> level = model.levelPatch("g");
    ASSERT_TRUE(level);
    EXPECT_EQ(level->name, "Wobble");
    EXPECT_EQ(ids(level->nodes), (Strings{"g/osc", "g/vca2"}));
    EXPECT_EQ(wires(level->links), (Strings{"g/l1: g/osc.out -> g/vca2.in"}));
    EXPECT_EQ(model.levelPatch("h")->name, "h");
    EXPECT_EQ(ids(model.levelPatch("deep/in")->nodes), (Strings{"deep/in/z"}));
}

// With four inner nodes the face's views took orders 4 to 6; with no inner nodes the first view
// takes order 1, not 0.
TEST_F(ModuleLevels, AFaceWithoutInnerNodesNumbersItsViewsFromOne) {
    Patch sound = Patch::defaultPatch();
    sound.id = "empty";
    Patch::Node g = group("g", {});
    g.editGroup()->panel = vStack("face", {});
    sound.nodes.push_back(g);
    vl::SynthModel& model = open(sound);
    EXPECT_EQ(model.levelPatch("g")->nodes.at(0).rack.order, 1);
}

} // namespace

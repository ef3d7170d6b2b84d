// The check of every new patch: each refusal with its exact texts, in the order the rules run, the
// engine's own refusals through the trial load, and the words of refusals and of engine errors.
#include "app/model/PatchValidation.h"

#include "HostFixtures.h"
#include "SynthEngine/bridge/SynthEngine.h"
#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/PatchError.h"
#include "SynthEngine/tests/PatchFixtures.h"
#include "app/model/RefusalMessages.h"
#include "testsupport/AllocationTrap.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using vl::Patch;
using vl::PatchError;
using vl::PatchOperationError;
using namespace vl::fixtures;

// The shared catalogue every check reads; it is built on first use.
const vl::ModuleCatalog& catalog() {
    return vl::ModuleCatalog::shared();
}

// "" when nothing is refused; else the message, and " | " and the words for people when there are some.
std::string refusalOf(const std::optional<PatchOperationError>& refusal) {
    // An empty string stands for "accepted", so an expected "" in a case means the patch passes.
    if (!refusal) return "";
    // The words for people are joined after " | " only when the refusal carries them; most
    // builders leave them out.
    return refusal->message + (refusal->forPeople ? " | " + *refusal->forPeople : "");
}

// A trial load that accepts everything, so that a case shows the rule before it alone.
void acceptingLoad(const Patch&) {}

// Takes the node by value and returns the renamed copy, so it can wrap node(...) inline.
Patch::Node named(Patch::Node node, std::string name) {
    node.setName(std::move(name));
    return node;
}

// Sets or overwrites one setting on a copy of the node.
Patch::Node withParam(Patch::Node node, const std::string& name, float value) {
    node.params[name] = value;
    return node;
}

// A module of your own whose face shows a picture that is not one.
Patch::Node moduleWithBrokenPicture() {
    // A group named "pad" holding one oscillator, so the broken picture belongs to a module of
    // your own.
    Patch::Node module = group("pad", {node("osc")});
    vl::PanelImage picture;
    picture.id = "logo";
    picture.name = "Logo";
    // Six bytes that the check does not accept as a PNG, JPEG or HEIC picture, whatever the width
    // and height say.
    picture.data = {'G', 'I', 'F', '8', '9', 'a'};
    picture.width = 1;
    picture.height = 1;
    // The picture goes on the group's face, so the refusal names the group, "pad".
    module.editGroup()->images = std::vector<vl::PanelImage>{picture};
    return module;
}

// The default voice with an effect section: voices@1 straight into master@1.
Patch withEffects() {
    // The default sound plus voices@1 linked on both sides straight into master@1, the smallest
    // effect section.
    Patch sound = Patch::defaultPatch();
    sound.nodes.push_back(node("voices", "voices@1", 10));
    sound.nodes.push_back(node("master", "master@1", 12));
    sound.links.push_back(link("e1", "voices.left", "master.left"));
    sound.links.push_back(link("e2", "voices.right", "master.right"));
    return sound;
}

// The id is the name, so repeated names give repeated ids; the eight-macro case below still passes
// with all eight ids "M".
Patch::Macro macro(std::string name, float value, std::vector<Patch::Macro::Target> targets = {}) {
    Patch::Macro made;
    made.id = name;
    made.name = std::move(name);
    made.value = value;
    made.targets = std::move(targets);
    return made;
}

// A Plugin effect with one knob from 0 to 1 under the key p7.
Patch::Node effectPlugin() {
    // The refusal for a knob uses its name, "Cutoff", while links and macro targets reach it by
    // the key "p7".
    Patch::Node effect = node("fx", "au.effect@1", 9);
    Patch::Plugin plugin;
    plugin.type = "aufx";
    plugin.subtype = "dely";
    plugin.manufacturer = "Test";
    plugin.name = "Echo";
    plugin.knobs = std::vector<Patch::Plugin::Knob>{Patch::Plugin::Knob::initFromParameter(
        7, "Cutoff", 0, std::nullopt, 0, 1, 0.5f, std::nullopt, false)};
    effect.setPlugin(plugin);
    return effect;
}

struct Case {
    const char* name;
    // Gets a fresh default sound each time, so cases never share edits.
    std::function<void(Patch&)> edit; // applied to the default sound
    std::string refusal;              // as refusalOf writes it
};

// Every case runs against a fresh default sound. The trial load defaults to one that accepts
// anything, so only the app's own rules can refuse.
void expectCases(const std::vector<Case>& cases, const vl::TrialLoad& load = acceptingLoad) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Patch sound = Patch::defaultPatch();
        c.edit(sound);
        // The whole refusal, message and words for people, must match exactly.
        EXPECT_EQ(refusalOf(vl::validatePatch(sound, catalog(), load)), c.refusal);
    }
}

TEST(PatchValidation, ModulesNeedUniqueIdsKnownTypesAndSettingsWithinTheirRange) {
    // The default sound's modules are voice, phasor, sine, env, vca and out in that order, so
    // nodes[2] is the sine, nodes[3] the envelope and nodes[4] the VCA. Its links include l3.
    // Module ids and link ids are checked apart, so a link may share a module's id.
    expectCases({
        {"the default sound", [](Patch&) {}, ""},
        {"two modules with one id", [](Patch& p) { p.nodes.push_back(node("sine", "osc.sine@1")); },
         "Two modules share the id “sine”."},
        {"two members of a module of your own, named by their path",
         [](Patch& p) {
             // Ids inside a module of your own are compared within it and reported by their path,
             // "g/a".
             p.nodes.push_back(group("g", {node("a"), node("a")}));
         },
         "Two modules share the id “g/a”."},
        {"a module's id may be a link's", [](Patch& p) { p.links[0].id = "voice"; }, ""},
        {"an unknown setting", [](Patch& p) { p.nodes[3].params["attak"] = 0.1f; },
         "Module “env” (env.adsr@1) has no parameter “attak”. Its parameters: attack, decay, sustain, "
         "release, "
         "decaySync, releaseSync."},
        {"a setting of a module without settings", [](Patch& p) { p.nodes[2].params["gain"] = 1; },
         "Module “sine” (osc.sine@1) has no parameters."},
        {"a setting at its maximum", [](Patch& p) { p.nodes[3].params["release"] = 20; }, ""},
        {"a setting at its minimum", [](Patch& p) { p.nodes[4].params["level"] = 0; }, ""},
        {"a setting just beyond its maximum",
         [](Patch& p) { p.nodes[3].params["release"] = std::nextafter(20.0f, 30.0f); },
         "20.000002 is out of range for env.release: use 0…20."},
        {"a setting below its minimum", [](Patch& p) { p.nodes[4].params["level"] = -0.5f; },
         "-0.5 is out of range for vca.level: use 0…1."},
        {"a setting of a member, named by its path",
         [](Patch& p) { p.nodes.push_back(group("g", {withParam(node("amp", "vca@1"), "level", 2)})); },
         "2 is out of range for g/amp.level: use 0…1."},
    });
    // Every type of the catalogue is named, in its order.
    Patch unknown = Patch::defaultPatch();
    // nodes[2] is the sine; giving it an unknown type makes the refusal list the whole catalogue.
    unknown.nodes[2].type = "osc.nothing@1";
    const std::string message = refusalOf(vl::validatePatch(unknown, catalog(), acceptingLoad));
    EXPECT_TRUE(
        message.starts_with("Unknown module type “osc.nothing@1”. Known types: voice@1, osc.phasor@1, "
                            "osc.sine@1, osc.basic@1, "))
        << message;
    EXPECT_TRUE(message.ends_with(", string.cello@1, vibrato@1, body.cello@1.")) << message;
    // The list separates types with ", " and the rest of the message has no comma, so modules − 1
    // commas prove that every catalogue type is named exactly once.
    EXPECT_EQ(std::count(message.begin(), message.end(), ','), std::ptrdiff_t(catalog().modules.size() - 1));
}

TEST(PatchValidation, LinksNeedUniqueIdsModulesThatExistAndPortsThatFit) {
    expectCases({
        {"two links with one id", [](Patch& p) { p.links.push_back(link("l3", "sine.out", "out.pan")); },
         "Two links share the id “l3”."},
        {"a link from a module that does not exist",
         [](Patch& p) { p.links.push_back(link("x", "ghost.out", "vca.in")); },
         "There is no module “ghost”. Modules: voice, phasor, sine, env, vca, out."},
        {"a link to a module that does not exist",
         [](Patch& p) { p.links.push_back(link("x", "sine.out", "ghost.in")); },
         "There is no module “ghost”. Modules: voice, phasor, sine, env, vca, out."},
        {"a port that is no output", [](Patch& p) { p.links.push_back(link("x", "sine.phase", "out.pan")); },
         "“phase” is not an output of sine (osc.sine@1). Outputs: out."},
        {"a module without outputs", [](Patch& p) { p.links.push_back(link("x", "out.in", "vca.in")); },
         "“in” is not an output of out (out@1). Outputs: none."},
        {"a port that is no input", [](Patch& p) { p.links.push_back(link("x", "sine.out", "vca.cutoff")); },
         "“cutoff” is not an input of vca (vca@1). Inputs: in, gain, gain2."},
        {"a port type that differs",
         [](Patch& p) {
             // A euclid step carries values, while the VCA's gain takes a signal.
             p.nodes.push_back(node("steps", "euclid@1"));
             p.links.push_back(link("x", "steps.step", "vca.gain"));
         },
         "Can't link steps.step (value) to vca.gain (signal): the port types differ. | Euclid step carries "
         "values, and VCA gain takes sound or control, so they can't be wired together."},
        {"port types in people's words, modules by their names",
         [](Patch& p) {
             // The node's own name "Pulse" is what the words for people use for it.
             p.nodes.push_back(named(node("steps", "euclid@1"), "Pulse"));
             // The voice is renamed but appears nowhere in the refusal, since the link does not
             // touch it; the phasor, having no name, is called by its catalogue title.
             p.nodes[0].setName("Keys");
             p.links.push_back(link("x", "steps.notes", "phasor.freq"));
         },
         "Can't link steps.notes (notes) to phasor.freq (signal): the port types differ. | Pulse notes "
         "carries "
         "notes, and Phasor freq takes sound or control, so they can't be wired together."},
    });
    // Checked alone, a link from a module of a type nobody knows.
    const Patch odd = patch({node("x", "osc.nothing@1"), node("out", "out@1")});
    // checkLinkPorts alone looks the source module's type up first, so an unknown type is refused
    // before any port is compared.
    EXPECT_TRUE(refusalOf(vl::checkLinkPorts("x", "out", "out", "in", odd, catalog()))
                    .starts_with("Unknown module type “osc.nothing@1”. Known types: voice@1, "));
}

TEST(PatchValidation, ASettingOfAOncePerPatchModuleIsTurnedOnlyByAOncePerPatchSource) {
    // Builds the effect sound with one LFO of the given type turning master.volume, so the two
    // calls differ only in the LFO's type.
    const auto sound = [](const std::string& lfoType) {
        Patch p = withEffects();
        p.nodes.push_back(node("wobble", lfoType));
        p.links.push_back(link("w", "wobble.out", "master.volume"));
        return p;
    };
    // A per-voice LFO into a setting of a once-per-patch module is refused by the app itself,
    // naming the link's source, before any engine sees it.
    EXPECT_EQ(
        refusalOf(vl::validatePatch(sound("lfo@1"), catalog(), acceptingLoad)),
        "master.volume is a setting of a module played once per patch: only a once-per-patch source such "
        "as lfo.global@1 can turn it (wobble runs once per voice). | Master's volume is turned by a Global "
        "LFO: an LFO in the voice runs once per note.");
    // The global LFO runs once per patch, so the same link passes.
    EXPECT_EQ(refusalOf(vl::validatePatch(sound("lfo.global@1"), catalog(), acceptingLoad)), "");
}

TEST(PatchValidation, TheTracksNotesGoOnlyIntoAVoiceAPluginOrThePlayer) {
    // One refusal shared by every note module that is not a voice, a plugin or the player.
    const std::string notesRefusal =
        "track.notes (the track's notes) can only go into voice@1.notes, a Plugin's notes (au.instrument@1) "
        "or "
        "perform@1.in. | The track's notes go into the Voice, a Plugin or the Player.";
    struct Target {
        const char* name;
        std::string type;
        std::string port;
        std::string refusal;
    };
    // The chance module's "in" takes notes, so it meets the rule on where the track's notes may
    // go; its "amount" takes values, so the port types fail first and that refusal is the one
    // reported.
    const Target targets[] = {
        {"the voice", "voice@1", "notes", ""},
        {"a Plugin", "au.instrument@1", "notes", ""},
        {"the Player", "perform@1", "in", ""},
        {"another note module", "chance@1", "in", notesRefusal},
        {"a note module's value input", "chance@1", "amount",
         "Can't link track.notes (notes) to target.amount (value): the port types differ. | Track notes "
         "notes "
         "carries notes, and Chance amount takes values, so they can't be wired together."},
    };
    for (const Target& t : targets) {
        SCOPED_TRACE(t.name);
        // A sound of only the track and the target. checkLinkPorts looks at the two ports alone,
        // so the missing output does not matter here.
        const Patch sound = patch({node("track", "notes.in@1"), node("target", t.type)});
        EXPECT_EQ(refusalOf(vl::checkLinkPorts("track", "notes", "target", t.port, sound, catalog())),
                  t.refusal);
    }
}

TEST(PatchValidation, TheSoundNeedsExactlyOneOutputWithSomethingLinkedIntoIt) {
    expectCases({
        {"no output",
         [](Patch& p) {
             // The default sound's last node is the output and its last link feeds out.in, so both
             // go together.
             p.nodes.pop_back();
             p.links.pop_back();
         },
         "The patch needs exactly one out@1 module, or it is silent."},
        {"two outputs", [](Patch& p) { p.nodes.push_back(node("out2", "out@1")); },
         "The patch must have exactly one out@1 module (it has 2)."},
        {"nothing linked into the output", [](Patch& p) { p.links.pop_back(); },
         "That would leave the patch silent: nothing would be linked into out.in. Connect another module to "
         "out.in first. | That would leave the sound silent: nothing would be wired into the Output. Wire "
         "something else into it first."},
        {"only its pan linked", [](Patch& p) { p.links.back().to.port = "pan"; },
         "That would leave the patch silent: nothing would be linked into out.in. Connect another module to "
         "out.in first. | That would leave the sound silent: nothing would be wired into the Output. Wire "
         "something else into it first."},
        {"nothing linked into the output of a sound with a Plugin",
         [](Patch& p) {
             // Without the link into out.in a plugin instrument is still enough, and no silence is
             // claimed.
             p.links.pop_back();
             p.nodes.push_back(node("synth", "au.instrument@1"));
         },
         ""},
    });
}

TEST(PatchValidation, MacrosAreAtMostEightBetweenZeroAndOneOnSettingsThatExistWithinTheirRanges) {
    // A target across the VCA level's whole range, 0 to 1.
    const Patch::Macro::Target level{"vca", "level", 0, 1};
    // Macro values are accepted from 0 (even −0) up to exactly 1; one float step past 1 is
    // refused.
    expectCases({
        {"eight macros", [](Patch& p) { p.macros.assign(8, macro("M", 0.5f)); }, ""},
        {"nine macros", [](Patch& p) { p.macros.assign(9, macro("M", 0.5f)); },
         "A patch has at most 8 macros."},
        {"a value of 1", [](Patch& p) { p.macros = {macro("Bright", 1)}; }, ""},
        {"a value just above 1", [](Patch& p) { p.macros = {macro("Bright", std::nextafter(1.0f, 2.0f))}; },
         "Macro “Bright” must stand between 0 and 1."},
        {"a value of -0", [](Patch& p) { p.macros = {macro("Bright", -0.0f)}; }, ""},
        {"a value below 0", [](Patch& p) { p.macros = {macro("Bright", -0.25f)}; },
         "Macro “Bright” must stand between 0 and 1."},
        {"a target on a module that does not exist",
         [](Patch& p) {
             // A macro's target module is checked against the patch, in the same words as a link
             // to a missing module.
             p.macros = {macro("Bright", 0, {{"ghost", "level", 0, 1}})};
         },
         "There is no module “ghost”. Modules: voice, phasor, sine, env, vca, out."},
        {"a target on a setting the module lacks",
         [](Patch& p) {
             p.macros = {macro("Bright", 0, {{"vca", "volume", 0, 1}})};
         },
         "Module “vca” (vca@1) has no parameter “volume”. Its parameters: level."},
        {"a target that moves past the setting's range",
         [](Patch& p) {
             // Both ends of a target are checked against the setting's range, and the refusal
             // names the end that fails: 2 here, −1 below.
             p.macros = {macro("Bright", 0, {{"vca", "level", 0, 2}})};
         },
         "2 is out of range for vca.level: use 0…1."},
        {"a target whose start lies below the range",
         [](Patch& p) {
             p.macros = {macro("Bright", 0, {{"vca", "level", -1, 1}})};
         },
         "-1 is out of range for vca.level: use 0…1."},
        {"a target within the range", [&](Patch& p) { p.macros = {macro("Bright", 0, {level})}; }, ""},
        {"a target on a plug-in knob within its range",
         [](Patch& p) {
             p.nodes.push_back(effectPlugin());
             // A plug-in knob is checked against its own range, 0 to 1, not the catalogue's.
             p.macros = {macro("Bright", 0, {{"fx", "p7", 0.25f, 1}})};
         },
         ""},
        {"a target on a plug-in knob past its range",
         [](Patch& p) {
             p.nodes.push_back(effectPlugin());
             // A plug-in knob's refusal names the knob's name, "Cutoff", and writes its bounds
             // with formatKnobBound, "0.0" and "1.0".
             p.macros = {macro("Bright", 0, {{"fx", "p7", 0.25f, 1.5f}})};
         },
         "fx.Cutoff moves between 0.0 and 1.0."},
    });
}

TEST(PatchValidation, RulesRunInOrderAndAFacePictureProblemComesBeforeEverythingElse) {
    expectCases({
        {"a broken picture in a sound with every other fault",
         [](Patch& p) {
             // A second "sine" with an unknown type: two module faults at once.
             p.nodes.push_back(node("sine", "osc.nothing@1"));
             p.links.push_back(link("l1", "ghost.out", "vca.in"));
             p.links.pop_back();
             // Nine macros at value 2 break both macro rules.
             p.macros.assign(9, macro("M", 2));
             // The broken picture is added last, yet its refusal still comes first.
             p.nodes.push_back(moduleWithBrokenPicture());
         },
         "“Logo” in pad isn't a PNG, JPEG or HEIC picture."},
        {"modules before links",
         [](Patch& p) {
             // A duplicate module and a link to a missing one: the module rule speaks first.
             p.nodes.push_back(node("sine", "osc.sine@1"));
             p.links.push_back(link("l1", "ghost.out", "vca.in"));
         },
         "Two modules share the id “sine”."},
        {"links before the output",
         [](Patch& p) {
             // The output loses its feed and the link ids clash: the link rule speaks first.
             p.links.pop_back();
             p.links.push_back(link("l1", "ghost.out", "vca.in"));
         },
         "Two links share the id “l1”."},
        {"the output before the macros",
         [](Patch& p) {
             // Silent output and nine macros: the output rule speaks before the macro limit.
             p.links.pop_back();
             p.macros.assign(9, macro("M", 0));
         },
         "That would leave the patch silent: nothing would be linked into out.in. Connect another module to "
         "out.in first. | That would leave the sound silent: nothing would be wired into the Output. Wire "
         "something else into it first."},
    });
}

TEST(PatchValidation, TheTrialLoadRefusesWhatTheEngineRefusesInItsOwnWords) {
    // Each case now goes through a scratch engine, so the refusals are the engine's in the app's
    // wording.
    expectCases(
        {
            {"the default sound", [](Patch&) {}, ""},
            {"effects between voices@1 and master@1", [](Patch& p) { p = withEffects(); }, ""},
            {"a feedback loop through an effect",
             [](Patch& p) {
                 p = withEffects();
                 // Feeding the master into itself closes a loop with no delay in it.
                 p.links.push_back(link("back", "master.left", "master.right"));
             },
             "That would make a feedback loop (master), which needs a delay module."},
            {"a module that can't be in a feedback loop of the voice",
             [](Patch& p) {
                 p.nodes.push_back(node("echo", "granular@1"));
                 p.links.push_back(link("x1", "sine.out", "echo.in"));
                 // The granular module sits in a loop inside the voice, through the phasor's
                 // frequency.
                 p.links.push_back(link("x2", "echo.out", "phasor.freq"));
             },
             "Granular can't be in a feedback loop (only modules that run one sample at a time can)."},
            {"a voice module linked straight to an effect",
             [](Patch& p) {
                 p = withEffects();
                 // vca.out is per voice, while master.left belongs to the effect section.
                 p.links.push_back(link("vfx", "vca.out", "master.left"));
             },
             "Link vfx joins a per-voice module straight to an effect. Effects take the voices' sum from "
             "voices@1 "
             "(left/right) and end in master@1."},
            {"effects without master@1",
             [](Patch& p) {
                 p = withEffects();
                 p.nodes.pop_back();
                 // Removes the master and the two links that went into it; the voices then lead
                 // nowhere.
                 p.links.resize(p.links.size() - 2);
             },
             "The patch's outputs are incomplete: effects need a Master module. It needs exactly one out@1, "
             "and "
             "effects need one master@1."},
            {"more sound memory than the engine allows",
             [](Patch& p) {
                 // A hundred grain clouds. The refusal names g43, the module at which the memory
                 // limit is passed.
                 for (int i = 0; i < 100; ++i) p.nodes.push_back(node("g" + std::to_string(i), "granular@1"));
             },
             "The patch needs more sound memory than the engine allows (module “g43” passes the limit). Use "
             "fewer modules that hold sound, such as delays, reverbs and grain clouds."},
        },
        vl::scratchEngineLoad);

    // What an engine would say when it is busy, or fails another way.
    const auto busy = [](const Patch&) { throw PatchError::busy(); };
    EXPECT_EQ(refusalOf(vl::validatePatch(Patch::defaultPatch(), catalog(), busy)),
              "The engine is busy loading the previous patch. Try again.");
    const auto broken = [](const Patch&) { throw std::runtime_error("out of memory"); };
    // Any other exception has its text wrapped into "The engine refused the patch: …."
    EXPECT_EQ(refusalOf(vl::validatePatch(Patch::defaultPatch(), catalog(), broken)),
              "The engine refused the patch: out of memory.");

    // The trial load is given the patch flattened through its modules of your own.
    Patch nested = amplifierInModule();
    std::vector<std::string> loaded;
    EXPECT_EQ(
        refusalOf(vl::validatePatch(nested, catalog(), [&](const Patch& flat) { loaded = ids(flat.nodes); })),
        "");
    // The trial load sees flat ids, the group's member as "g/amp", after the top-level modules.
    EXPECT_EQ(loaded, (std::vector<std::string>{"voice", "phasor", "sine", "env", "out", "g/amp"}));
    // With no trial load given, the nested sound still passes.
    EXPECT_EQ(refusalOf(vl::validatePatch(nested, catalog())), "");

    // Paths that multiply through forty levels of modules are refused as the engine refuses them,
    // before flattening joins any link or the trial load is asked (not for the links to port
    // members that a flattening stopped at the limit would leave).
    bool asked = false;
    // The refusal comes before the trial load is asked, so the check itself must count the links
    // that flattening would join.
    EXPECT_EQ(refusalOf(vl::validatePatch(multiplyingModules(40, 2), catalog(), [&](const Patch&) { asked = true; })),
              "The patch is not valid JSON: the sound joins 100000 links or more; no sound needs that many.");
    EXPECT_FALSE(asked);
    // A shallower but wider nesting passes the same limit and gets the same refusal.
    EXPECT_EQ(refusalOf(vl::validatePatch(multiplyingModules(8, 4), catalog())),
              "The patch is not valid JSON: the sound joins 100000 links or more; no sound needs that many.");
}

// A sound with modules of your own is flattened once, its links counted on the way: checking a deep
// one (its trial load told nothing) allocates less than one and a half flattenings beyond what
// checking the same sound already flat takes, where counting and flattening apart took more than two.
TEST(PatchValidation, ASoundIsFlattenedOnce) {
    // A deeply nested sound of amplifiers, given an output fed by "m.o" so that it passes.
    Patch sound = nestedAmplifiers(20, 50);
    sound.nodes.push_back(node("out", "out@1"));
    sound.links.push_back(link("y", "m.o", "out.in"));
    // Counts the bytes allocated while the work runs, with the trap scoped to it.
    const auto bytesOf = [](const auto& work) {
        const vltest::AllocationTrap trap;
        work();
        return trap.bytes();
    };
    // What one flattening of this sound costs, the unit for the bound below.
    const uint64_t flattening = bytesOf([&] { (void)sound.flattened(); });
    (void)catalog(); // made on first use: not counted in either check
    // Checks a sound and returns the bytes that took. It asserts that the sound passes and that
    // the trial load saw the full flat node count, so a check that stopped early cannot look
    // cheap.
    const auto check = [&](const Patch& checkedSound) {
        std::size_t loaded = 0;
        std::optional<PatchOperationError> refusal;
        const uint64_t bytes = bytesOf([&] {
            refusal =
                vl::validatePatch(checkedSound, catalog(), [&](const Patch& flat) { loaded = flat.nodes.size(); });
        });
        EXPECT_EQ(refusalOf(refusal), "");
        EXPECT_EQ(loaded, 20u * 50u + 3u) << "the check reached the trial load";
        return bytes;
    };
    const uint64_t checked = check(sound);
    const uint64_t checkedFlat = check(sound.flattened());
    // Checking the nested sound may cost less than 1.5 flattenings more than checking it already
    // flat, which one flattening fits and two would not.
    EXPECT_LT(checked - checkedFlat, flattening + flattening / 2);
}

// A plug-in may show thousands of knobs, each turned by a link from the Global LFO. Each link's
// setting is found in one step, not by listing every knob of the plug-in again for each link: the
// bytes the check allocates per link stay the same with ten times the knobs and links.
TEST(PatchValidation, LinksIntoAPluginOfManyKnobsCostNoMoreEachThanIntoAFew) {
    // Builds a plugin with the given number of knobs at addresses 0 to n − 1, and one global-LFO
    // link into each knob's key. It returns the bytes the check allocates per link.
    const auto bytesPerLink = [](std::uint64_t knobs) {
        Patch::Plugin plugin;
        plugin.name = "Many";
        // Engages the optional knob list as an empty vector before filling it.
        plugin.knobs.emplace();
        for (std::uint64_t address = 0; address < knobs; ++address)
            plugin.knobs->push_back(Patch::Plugin::Knob::initFromParameter(address, "Knob " + std::to_string(address), 0,
                                                                           {}, 0, 1, 0.5f, {}, false));
        Patch sound = Patch::pluginInstrument("synth", plugin, 0.8f);
        sound.nodes.push_back(node("wobble", "lfo.global@1"));
        for (std::uint64_t address = 0; address < knobs; ++address)
            sound.links.push_back(link("w" + std::to_string(address), "wobble.out",
                                       "synth." + Patch::Plugin::Knob::paramKey(address)));
        (void)catalog();
        bool loaded = false;
        // The trap starts after the sound is built, so only the check's allocations count.
        const vltest::AllocationTrap trap;
        EXPECT_EQ(refusalOf(vl::validatePatch(sound, catalog(), [&](const Patch&) { loaded = true; })), "");
        EXPECT_TRUE(loaded) << "the check reached the trial load";
        return double(trap.bytes()) / double(knobs);
    };
    const double few = bytesPerLink(200);
    const double many = bytesPerLink(2000);
    // Ten times the knobs and links must cost under 1.5 times as much per link. A check that
    // listed every knob for each link would cost about ten times as much per link.
    EXPECT_LT(many, 1.5 * few) << few << " bytes per link with 200 knobs";
}

TEST(PatchValidation, EveryEngineErrorHasItsSentence) {
    struct Row {
        PatchError error;
        const char* text;
    };
    const Row rows[] = {
        {PatchError::invalidJSON("unexpected end"), "The patch is not valid JSON: unexpected end."},
        {PatchError::futureSchemaVersion(7), "The patch uses a newer format (v7)."},
        {PatchError::unknownType("f", "filter.svf@9"), "Module “f” has an unknown type “filter.svf@9”."},
        {PatchError::missingNode("ghost", "l4"), "Link l4 refers to a missing module “ghost”."},
        {PatchError::unknownPort("vca", "l2", "no input cutoff"),
         "Link l2 uses an unknown port on “vca”: no input cutoff."},
        {PatchError::portTypeMismatch("l9", "notes into signal"),
         "Link l9 joins ports of different types: notes into signal."},
        {PatchError::cycle({"a", "b", "c"}),
         "That would make a feedback loop (a, b, c), which needs a delay module."},
        {PatchError::loopRefused("d", "A delay inside a loop needs at least 1 ms"),
         "A delay inside a loop needs at least 1 ms."},
        {PatchError::duplicateId("osc"), "The id “osc” is used twice."},
        {PatchError::noOutput("no master@1"), "The patch's outputs are incomplete: no master@1. It needs "
                                              "exactly one out@1, and effects need one master@1."},
        {PatchError::unknownParam("vca", "cutoff"), "Module “vca” has no parameter “cutoff”."},
        {PatchError::sectionMismatch("l3"),
         "Link l3 joins a per-voice module straight to an effect. Effects take the voices' sum from voices@1 "
         "(left/right) and end in master@1."},
        {PatchError::sectionMismatch("l3", PatchError::Crossing::voicesToEffects, "master"),
         "Link l3 joins a per-voice module straight to an effect. Effects take the voices' sum from voices@1 "
         "(left/right) and end in master@1."},
        {PatchError::sectionMismatch("l5", PatchError::Crossing::settingFromVoice, "master"),
         "Link l5 turns a setting of “master”, a module played once per patch: only a once-per-patch source "
         "such as lfo.global@1 can turn it (the link comes from a module that runs once per voice)."},
        {PatchError::sectionMismatch("l6", PatchError::Crossing::trackNotes, "g/maybe"),
         "Link l6 takes the track's notes into “g/maybe”: they can only go into voice@1.notes, a Plugin's "
         "notes (au.instrument@1) or perform@1.in."},
        {PatchError::sectionMismatch("l7", PatchError::Crossing::noteModule, "vca"),
         "Link l7 into “vca” joins a note module to another section: note modules reach the voices only "
         "through voice.notes."},
        {PatchError::sectionMismatch("l8", PatchError::Crossing::visualModule, "xy"),
         "Link l8 into “xy” links a visual module to modules of two sections: a visual module (an XY Plot, a "
         "shader-art step) runs in one section."},
        {PatchError::busy(), "The engine is busy loading the previous patch. Try again."},
        {PatchError::tooLarge("g7"), "The patch needs more sound memory than the engine allows (module “g7” "
                                     "passes the limit). Use fewer modules that hold sound, such as delays, "
                                     "reverbs and grain clouds."},
        {PatchError::tooLarge(""), "The patch needs more sound memory than the engine allows. Use fewer modules "
                                   "that hold sound, such as delays, reverbs and grain clouds."},
    };
    // Each engine error maps to one sentence; the error's own text is printed only when a row
    // fails.
    for (const Row& row : rows) EXPECT_EQ(vl::engineRefusalMessage(row.error), row.text) << row.error.what();
}

// Every code the engine refuses a load with, as its record reaches the bridge, in the words people
// read: the memory refusal shares its code with the output structure and is told by its detail.
TEST(PatchValidation, EveryLoadCodeOfTheEngineHasItsSentence) {
    // Builds the raw record the engine hands back, turns it into an error through the bridge, and
    // checks the sentence people read.
    struct Row {
        std::int32_t code;
        const char *node, *item, *detail;
        const char* text;
    };
    const char* const busy = "The engine is busy loading the previous patch. Try again.";
    const char* const outputs = "It needs exactly one out@1, and effects need one master@1.";
    const std::string advice = "Use fewer modules that hold sound, such as delays, reverbs and grain clouds.";
    // A null text means the row takes the next sentence of texts below. The output-structure code
    // covers both missing outputs and memory, told apart by the detail:
    // SE_LOAD_TEXT_NEEDS_MORE_MEMORY means memory, with the module named when the node field has
    // one. Codes with no refusal of their own, OK, the count and −1, get the busy sentence. The
    // cycle's node field "b,a" comes out as "a, b".
    const Row rows[] = {
        {SE_LOAD_UNKNOWN_TYPE, "osc", "", "osc.saw@9", "Module “osc” has an unknown type “osc.saw@9”."},
        {SE_LOAD_MISSING_NODE, "ghost", "w", "link target does not exist", "Link w refers to a missing module “ghost”."},
        {SE_LOAD_UNKNOWN_PORT, "sine", "w", "no output 'nope'", "Link w uses an unknown port on “sine”: no output 'nope'."},
        {SE_LOAD_PORT_TYPE_MISMATCH, "vca", "w", "out → in", "Link w joins ports of different types: out → in."},
        {SE_LOAD_CYCLE, "b,a", "", "feedback loop without a delay",
         "That would make a feedback loop (a, b), which needs a delay module."},
        {SE_LOAD_DUPLICATE_ID, "osc", "", "node id used twice", "The id “osc” is used twice."},
        {SE_LOAD_DUPLICATE_ID, "", "l1", "link id used twice", "The id “l1” is used twice."},
        {SE_LOAD_OUTPUT_STRUCTURE, "", "", "the patch has no output",
         "The patch's outputs are incomplete: the patch has no output. It needs exactly one out@1, and effects "
         "need one master@1."},
        {SE_LOAD_OUTPUT_STRUCTURE, "m2", "", "more than one master@1", nullptr},
        {SE_LOAD_OUTPUT_STRUCTURE, "", "", "effects need a Master module", nullptr},
        {SE_LOAD_OUTPUT_STRUCTURE, "g42", "", SE_LOAD_TEXT_NEEDS_MORE_MEMORY, nullptr},
        {SE_LOAD_OUTPUT_STRUCTURE, "", "", SE_LOAD_TEXT_NEEDS_MORE_MEMORY, nullptr},
        {SE_LOAD_UNKNOWN_SETTING, "vca", "", "level2", "Module “vca” has no parameter “level2”."},
        {SE_LOAD_BUSY, "", "", "a previous patch is still being loaded", busy},
        {SE_LOAD_BUSY, "", "", "memory ran out while the patch was loaded", busy},
        {SE_LOAD_SECTION_MISMATCH, "master", "w", "voice and effect sections connect only through the Voices module",
         "Link w joins a per-voice module straight to an effect. Effects take the voices' sum from voices@1 "
         "(left/right) and end in master@1."},
        {SE_LOAD_SECTION_MISMATCH, "master", "w",
         "a setting of a module played once per patch takes a Global LFO, not a module played per voice",
         "Link w turns a setting of “master”, a module played once per patch: only a once-per-patch source "
         "such as lfo.global@1 can turn it (the link comes from a module that runs once per voice)."},
        {SE_LOAD_SECTION_MISMATCH, "maybe", "w", "the track's notes go into a Voice, a Plugin or the Player",
         "Link w takes the track's notes into “maybe”: they can only go into voice@1.notes, a Plugin's notes "
         "(au.instrument@1) or perform@1.in."},
        {SE_LOAD_SECTION_MISMATCH, "phasor", "w", "note modules reach the voices only through voice.notes",
         "Link w into “phasor” joins a note module to another section: note modules reach the voices only "
         "through voice.notes."},
        {SE_LOAD_SECTION_MISMATCH, "xy", "w", "a visual module (an XY Plot, a shader-art step) runs in one section",
         "Link w into “xy” links a visual module to modules of two sections: a visual module (an XY Plot, a "
         "shader-art step) runs in one section."},
        {SE_LOAD_LOOP_REFUSED, "g", "", "Granular can't be in a feedback loop",
         "Granular can't be in a feedback loop."},
        {SE_LOAD_OK, "", "", "", busy},
        {SE_LOAD_CODE_COUNT, "x", "y", "z", busy},
        {-1, "", "", "", busy},
    };
    // Used in order by the four rows whose text is null.
    const std::string texts[] = {
        std::string("The patch's outputs are incomplete: more than one master@1. ") + outputs,
        std::string("The patch's outputs are incomplete: effects need a Master module. ") + outputs,
        "The patch needs more sound memory than the engine allows (module “g42” passes the limit). " + advice,
        "The patch needs more sound memory than the engine allows. " + advice,
    };
    std::size_t nextText = 0;
    std::set<std::int32_t> codes;
    for (const Row& row : rows) {
        se_load_error record;
        // Zeroing first leaves every text field terminated and every unset field at zero.
        std::memset(&record, 0, sizeof record);
        record.code = row.code;
        // strcpy copies into the record's fixed arrays, so each row's texts must fit them.
        std::strcpy(record.node, row.node);
        std::strcpy(record.item, row.item);
        std::strcpy(record.detail, row.detail);
        // nextText advances only on null rows, so the order of those rows must match texts.
        const std::string expected = row.text != nullptr ? std::string(row.text) : texts[nextText++];
        EXPECT_EQ(vl::engineRefusalMessage(vl::SynthEngine::loadError(record)), expected)
            << "code " << row.code << ": " << row.detail;
        codes.insert(row.code);
    }
    // Every code from SE_LOAD_OK up to, but not including, SE_LOAD_CODE_COUNT must have a row, so
    // a new code cannot go without a sentence.
    for (std::int32_t code = SE_LOAD_OK; code < SE_LOAD_CODE_COUNT; ++code)
        EXPECT_TRUE(codes.contains(code)) << "code " << code << " has no row";
}

// A patch over the engine's sound memory, loaded into a part of the audio host as the application
// loads it: refused in the words of memory, naming the module (by its path inside a module of your
// own), and the part keeps its patch.
TEST(PatchValidation, TheHostRefusesAPatchOverTheMemoryBudgetInTheWordsOfMemory) {
    std::vector<Patch::Node> grains;
    for (int i = 0; i < 100; ++i) grains.push_back(node("g" + std::to_string(i), "granular@1"));
    Patch flat = Patch::defaultPatch();
    flat.nodes.insert(flat.nodes.end(), grains.begin(), grains.end());
    Patch nested = Patch::defaultPatch();
    // The same hundred clouds inside a module of your own, so the refusal names "cloud/g43".
    nested.nodes.push_back(group("cloud", grains, {}));
    struct Row {
        const char* name;
        Patch sound;
        const char* module;
    };
    const Row rows[] = {{"at the top", flat, "g43"}, {"inside a module of your own", nested, "cloud/g43"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh host for each row, so one row's refusal cannot affect the next.
        vl::fixtures::TestHost test;
        vl::AudioHost& host = *test.host;
        // The part first gets a patch that fits, so there is a sound it must keep.
        host.load(Patch::defaultPatch(), 2);
        try {
            // The load must throw; reaching the next line means the oversized sound loaded.
            host.load(row.sound, 2);
            ADD_FAILURE() << "loaded";
        } catch (const PatchError& error) {
            // The error compares equal to a memory refusal naming the module by its full path.
            EXPECT_EQ(error, PatchError::tooLarge(row.module)) << error.what();
            EXPECT_EQ(vl::engineRefusalMessage(error),
                      "The patch needs more sound memory than the engine allows (module “" +
                          std::string(row.module) +
                          "” passes the limit). Use fewer modules that hold sound, such as delays, reverbs and "
                          "grain clouds.");
        }
        // A refused load leaves part 2 playing what it had.
        EXPECT_EQ(host.partPatches()[2], Patch::defaultPatch()) << "the part keeps its patch";
    }
}

// A sound that fits the engine's sound memory alone but not beside the one the part plays, which the
// engine holds while the new one takes over: refused in the words of memory, naming the module at
// which the sum passes the limit by its path, whole though its name is longer than the engine's
// record holds. The part keeps its sound, and once a small one has replaced the big one, it loads.
TEST(PatchValidation, TheHostRefusesASoundThatPassesTheMemoryLimitBesideTheOnePlaying) {
    // About 294 MiB of grain clouds at 48 kHz inside a module of your own.
    const auto cloudOf = [](const std::string& prefix) {
        // Twenty-five clouds with the given prefix inside the group "cloud", which fits alone.
        std::vector<Patch::Node> grains;
        for (int i = 0; i < 25; ++i) grains.push_back(node(prefix + std::to_string(i), "granular@1"));
        Patch sound = Patch::defaultPatch();
        sound.nodes.push_back(group("cloud", grains, {}));
        return sound;
    };
    const Patch playing = cloudOf("g");
    // Long enough that the module's path is longer than the engine's record field holds, yet the
    // error must carry it whole.
    const std::string longName(70, 'h');
    const Patch next = cloudOf(longName);
    vl::fixtures::TestHost test;
    vl::AudioHost& host = *test.host;
    // Without the audio thread no sound would be taken over, and the held sound below would never
    // be released.
    host.start(); // the audio thread takes each loaded sound over
    // The sound that stays held while the next one would take over.
    host.load(playing, 2);
    try {
        // Alone it would fit, but beside the playing cloud it passes the limit.
        host.load(next, 2);
        ADD_FAILURE() << "loaded beside the one playing";
    } catch (const PatchError& error) {
        // The limit is passed at the 19th module of the new cloud, named by its whole path.
        const std::string module = "cloud/" + longName + "18";
        EXPECT_EQ(error, PatchError::tooLarge(module)) << error.what();
        EXPECT_EQ(vl::engineRefusalMessage(error),
                  "The patch needs more sound memory than the engine allows (module “" + module +
                      "” passes the limit). Use fewer modules that hold sound, such as delays, reverbs and grain "
                      "clouds.");
    }
    EXPECT_EQ(host.partPatches()[2], playing) << "the part keeps its sound";
    // Until the audio thread has taken the small one over, the big one is still held: the host tries
    // again while the engine is busy.
    host.load(Patch::defaultPatch(), 2);
    // The big sound that was refused beside the other one now loads beside the small one.
    EXPECT_NO_THROW(host.load(next, 2)) << "beside a small sound it fits";
}

// The engine's refusals of links between sections that do not meet, each through a real load and in
// the words people read for it; those the app's own checks let through reach people through the
// trial load in the same words (the voices joined straight to an effect are in the trial load's table).
// No registered kind lets a note module reach another section, so that cause has only its record row.
TEST(PatchValidation, EachLinkBetweenSectionsTheEngineRefusesHasItsOwnSentence) {
    struct Row {
        Case c;
        // False means the app's own checks refuse the patch first, in words of their own for
        // people.
        bool pastTheChecks; // the app's own checks let it through to the trial load
    };
    const Row rows[] = {
        {{"a per-voice LFO wired into a setting of an effect",
         [](Patch& p) {
             p = withEffects();
             p.nodes.push_back(node("wobble", "lfo@1"));
             // A per-voice LFO into the master's volume, a once-per-patch setting.
             p.links.push_back(link("w", "wobble.out", "master.volume"));
         },
         "Link w turns a setting of “master”, a module played once per patch: only a once-per-patch source such "
         "as lfo.global@1 can turn it (the link comes from a module that runs once per voice)."},
         false},
        {{"the track's notes into a note module",
         [](Patch& p) {
             p.nodes.push_back(node("track", "notes.in@1"));
             p.nodes.push_back(node("maybe", "chance@1"));
             // The track's notes into a note module other than the voice, a plugin or the player.
             p.links.push_back(link("t", "track.notes", "maybe.in"));
         },
         "Link t takes the track's notes into “maybe”: they can only go into voice@1.notes, a Plugin's notes "
         "(au.instrument@1) or perform@1.in."},
         false},
        {{"an XY Plot fed by the voice and by the voices' sum",
         [](Patch& p) {
             p = withEffects();
             p.nodes.push_back(node("xy", "xyplot@1"));
             p.links.push_back(link("a", "sine.out", "xy.x"));
             // One input from the voice and one from the voices' sum puts the XY Plot in two
             // sections.
             p.links.push_back(link("b", "voices.left", "xy.y"));
         },
         "Link b into “xy” links a visual module to modules of two sections: a visual module (an XY Plot, a "
         "shader-art step) runs in one section."},
         true},
    };
    // Each row is loaded straight into a scratch engine, which must refuse it as a section
    // mismatch in the row's words. Then it goes through the full check, which must give those same
    // words only where the app's checks let it through.
    for (const auto& [c, pastTheChecks] : rows) {
        SCOPED_TRACE(c.name);
        Patch sound = Patch::defaultPatch();
        c.edit(sound);
        try {
            // Called directly, so the engine refuses the patch without the app's checks in front
            // of it.
            vl::scratchEngineLoad(sound);
            ADD_FAILURE() << "loaded";
        } catch (const PatchError& error) {
            EXPECT_EQ(error.errorCase(), PatchError::Case::sectionMismatch) << error.what();
            EXPECT_EQ(vl::engineRefusalMessage(error), c.refusal);
        }
        const std::string checked = refusalOf(vl::validatePatch(sound, catalog(), vl::scratchEngineLoad));
        if (pastTheChecks) EXPECT_EQ(checked, c.refusal);
        else EXPECT_NE(checked, c.refusal) << "the app's own check words it for people";
    }
}

// A link between sections that do not meet inside a module of your own, loaded into a part of the
// audio host as the application loads it: refused in the words of what the link does wrong, naming
// the module it goes into by its path, and the part keeps its patch.
TEST(PatchValidation, TheHostRefusesALinkBetweenSectionsInsideAModuleOfYourOwnByItsPath) {
    Patch sound = Patch::defaultPatch();
    // The per-voice LFO and the master sit inside the group "fx", linked by "w".
    sound.nodes.push_back(group("fx", {node("wobble", "lfo@1"), node("m", "master@1")},
                                {link("w", "wobble.out", "m.volume")}));
    vl::fixtures::TestHost test;
    vl::AudioHost& host = *test.host;
    // Part 1 first gets the default sound, the patch it must keep.
    host.load(Patch::defaultPatch(), 1);
    try {
        host.load(sound, 1);
        ADD_FAILURE() << "loaded";
    } catch (const PatchError& error) {
        // Both the link and the module come back with their group path, "fx/w" and "fx/m".
        EXPECT_EQ(error, PatchError::sectionMismatch("fx/w", PatchError::Crossing::settingFromVoice, "fx/m"))
            << error.what();
        EXPECT_EQ(vl::engineRefusalMessage(error),
                  "Link fx/w turns a setting of “fx/m”, a module played once per patch: only a once-per-patch "
                  "source such as lfo.global@1 can turn it (the link comes from a module that runs once per "
                  "voice).");
    }
    EXPECT_EQ(host.partPatches()[1], Patch::defaultPatch()) << "the part keeps its patch";
}

TEST(RefusalMessages, NumbersAreWholeDigitsOrTheShortestTextOfTheFloat) {
    struct Row {
        float value;
        // Whole numbers up to 9999999 print bare; 12000000 gets ".0"; very large or small values
        // use exponents; 20.000002 shows the float's shortest exact text.
        const char* number;    // formatNumber
        // Like formatNumber, but a whole value always has ".0", and −0 keeps its sign.
        const char* knobBound; // formatKnobBound
    };
    const Row rows[] = {
        {0, "0", "0.0"},
        {-0.0f, "0", "-0.0"},
        {1, "1", "1.0"},
        {-12, "-12", "-12.0"},
        {0.5f, "0.5", "0.5"},
        {0.25f, "0.25", "0.25"},
        {0.1f, "0.1", "0.1"},
        {2.5f, "2.5", "2.5"},
        {-0.5f, "-0.5", "-0.5"},
        {20000, "20000", "20000.0"},
        {9999999, "9999999", "9999999.0"},
        {12000000, "12000000.0", "12000000.0"},
        {1e10f, "1e+10", "1e+10"},
        {1e-7f, "1e-07", "1e-07"},
        {0.0001f, "0.0001", "0.0001"},
        {std::nextafter(20.0f, 30.0f), "20.000002", "20.000002"},
    };
    // Both formatters are checked on the same value in every row.
    for (const Row& row : rows) {
        EXPECT_EQ(vl::formatNumber(row.value), row.number) << row.value;
        EXPECT_EQ(vl::formatKnobBound(row.value), row.knobBound) << row.value;
    }
}

TEST(RefusalMessages, BuildersNameModulesSettingsAndPortsExactly) {
    const Patch sound = Patch::defaultPatch();
    EXPECT_EQ(vl::missingModuleError("ghost", sound).message,
              "There is no module “ghost”. Modules: voice, phasor, sine, env, vca, out.");
    // An empty patch still lists its modules, giving nothing between "Modules:" and ".".
    EXPECT_EQ(vl::missingModuleError("ghost", Patch()).message, "There is no module “ghost”. Modules: .");

    const vl::ModuleCatalog::Module& vca = *catalog().module("vca@1");
    const vl::ModuleCatalog::Param& level = *vca.param("level");
    // NaN and infinity are refused as "not a number" before any range check.
    EXPECT_EQ(vl::parameterValueError(level, "amp", std::numeric_limits<float>::quiet_NaN())->message,
              "amp.level must be a number.");
    EXPECT_EQ(vl::parameterValueError(level, "amp", std::numeric_limits<float>::infinity())->message,
              "amp.level must be a number.");
    EXPECT_EQ(vl::parameterValueError(level, "amp", 1.5f)->message,
              "1.5 is out of range for amp.level: use 0…1.");
    // The maximum, 1, lies inside the range, so no refusal is made.
    EXPECT_FALSE(vl::parameterValueError(level, "amp", 1).has_value());
    EXPECT_FALSE(vl::parameterValueError(level, "amp", 1).has_value());
    EXPECT_EQ(vl::missingParameterError("gain", "amp", vca).message,
              "Module “amp” (vca@1) has no parameter “gain”. Its parameters: level.");
    // These builders give only a message, with no words for people.
    for (const auto& refusal :
         {vl::missingModuleError("x", sound), vl::missingParameterError("gain", "amp", vca)})
        EXPECT_FALSE(refusal.forPeople.has_value());

    EXPECT_EQ(vl::portList(vca.inputs), "in, gain, gain2");
    // An empty port list reads "none", as in "Outputs: none." for out@1.
    EXPECT_EQ(vl::portList({}), "none");

    Patch titled = sound;
    // nodes[4] is the VCA, now named "Amp".
    titled.nodes[4].setName("Amp");
    // Adds the module of your own "g" from amplifierInModule, its last node.
    titled.nodes.push_back(amplifierInModule().nodes.back());
    // A named module shows its name; an unnamed one shows the catalogue title ("Sine").
    EXPECT_EQ(vl::moduleDisplayName("vca", titled, catalog()), "Amp");
    EXPECT_EQ(vl::moduleDisplayName("sine", titled, catalog()), "Sine");
    EXPECT_EQ(vl::moduleDisplayName("g", titled, catalog()), "Module")
        << "a module of your own, by its entry";
    // A path inside a module of your own is not a top-level node, so it comes back as given.
    EXPECT_EQ(vl::moduleDisplayName("g/amp", titled, catalog()), "g/amp") << "no top-level node";

    // The text of a thrown refusal is its message.
    try {
        // Refusals can be thrown and caught as std::exception, with what() giving their message.
        throw vl::missingModuleError("ghost", sound);
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(),
                     "There is no module “ghost”. Modules: voice, phasor, sine, env, vca, out.");
    }
}

} // namespace

// The model's patch edits on an editing model with a real engine: each guard's exact answer, the
// limit per request, and the tone fallback, with the sound the engine plays and the undo history
// checked after each.
#include "AssistantFixtures.h"
#include "ModelFixtures.h"
#include "app/assistant/PatchToolCall.h"
#include "app/values/KnobScale.h"
#include "platform/tests/PluginFixtures.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace assistanttest;
namespace Call = PatchToolCall;

// Oscillator → filter (cutoff 1200) → VCA, shaped by an envelope, into the output.
Patch toolsVoice() {
    // Six modules, from the voice's pitch and gate through oscillator, filter and VCA to the
    // output, linked l1 to l6. l6 is the only link into out.in, and l3 the only one into vca.in.
    Patch patch = patchNamed("Tools");
    patch.id = "tools";
    patch.nodes = {node("voice", "voice@1", {}, 0), node("osc", "osc.basic@1", {{"wave", 1}}, 1),
                   node("filter", "filter.svf@1", {{"cutoff", 1200}}, 2), node("env", "env.adsr@1", {}, 3),
                   node("vca", "vca@1", {}, 4), node("out", "out@1", {}, 5)};
    patch.links = {link("l1", "voice", "freq", "osc", "freq"), link("l2", "osc", "out", "filter", "in"),
                   link("l3", "filter", "out", "vca", "in"), link("l4", "voice", "gate", "env", "gate"),
                   link("l5", "env", "out", "vca", "gain"), link("l6", "vca", "out", "out", "in")};
    return patch;
}

// Each test builds an editing model on toolsVoice, with a real engine behind the host, so each
// edit can be checked both in the model and in the patch the part plays.
class PatchTools : public vltest::ModelTest {
protected:
    // Callers mostly ignore the returned model and reach it again through model().
    SynthModel& open() {
        SynthModel& made = makeModel(toolsVoice());
        return made;
    }
    // The sound the selected part's engine was given last.
    const Patch& playedPatch() { return host().partPatches()[std::size_t(host().selectedPart())]; }
    // Dereferences the optional value, so it suits only tests where the filter still exists; the
    // removal tests read paramValue directly.
    float cutoff() { return *model().patch().paramValue("filter", "cutoff"); }
    float playedCutoff() { return *playedPatch().paramValue("filter", "cutoff"); }
    // Runs the calls as one request; their answers.
    std::vector<std::string> request(const std::string& words, const std::vector<PatchToolCallValue>& calls) {
        model().beginRequest(requestTitle(words));
        std::vector<std::string> answers;
        for (const PatchToolCallValue& call : calls) answers.push_back(applyPatchToolCall(call, model()));
        model().endRequest();
        return answers;
    }
};

TEST_F(PatchTools, DarkerRequestRefusesARaisedCutoffNamingItsValueAndCarriesOutALowerOne) {
    open();
    const auto answers = request("make it darker", {Call::SetParam{"filter", "cutoff", 2000},
                                                    Call::SetParam{"filter.cutoff", "cutoff", 800}});
    // The refusal quotes the cutoff as it stands, 1200, so the model can see that 2000 goes the
    // wrong way for "darker".
    EXPECT_EQ(answers[0], "Rejected, nothing changed: darker means a lower cutoff, and filter.cutoff is 1200 now. "
                          "Use nudgeParam with direction down.");
    EXPECT_EQ(answers[1], "Done: filter.cutoff 1200 → 800.");
    EXPECT_EQ(cutoff(), 800);
    EXPECT_EQ(playedCutoff(), 800);
    // Both calls form one step named by the request's title; one undo takes it back and leaves
    // nothing more to undo.
    EXPECT_EQ(model().undoManager().undoActionName().toStdString(), "make it darker");
    model().undo();
    EXPECT_EQ(cutoff(), 1200);
    EXPECT_EQ(playedCutoff(), 1200);
    EXPECT_FALSE(model().undoManager().canUndo());
}

TEST_F(PatchTools, ExtraFilterIsRefusedOnlyForAToneRequestWhenTheSoundHasATone) {
    open();
    const std::size_t nodes = model().patch().nodes.size();
    // A tone request gets the existing cutoff pointed out in place of a new filter, with the exact
    // nudge to call.
    EXPECT_EQ(request("make it darker", {Call::AddModule{"filter.svf@1", std::nullopt, {}}})[0],
              "Rejected, nothing changed: the patch already has filter.cutoff (1200) for the tone. Instead of adding a "
              "filter, call nudgeParam with module \"filter\", param \"cutoff\", direction \"down\".");
    EXPECT_EQ(model().patch().nodes.size(), nodes);
    // A refused call leaves no step in the undo history.
    EXPECT_FALSE(model().undoManager().canUndo());

    // The same module is accepted when the words ask for a filter. Its automatic id is "filter2"
    // because "filter" is taken.
    EXPECT_EQ(request("add a filter", {Call::AddModule{"filter.svf@1", std::nullopt, {}}})[0],
              "Added module “filter2” (filter.svf@1); inputs: in, env, mod; outputs: out. It is not connected yet: use "
              "connect.");
    EXPECT_EQ(model().patch().nodes.size(), nodes + 1);
    // The engine's patch gains the module too, though it is not linked yet.
    EXPECT_EQ(playedPatch().nodes.size(), model().patch().nodes.size());
    model().undo();
    EXPECT_EQ(model().patch().nodes.size(), nodes);
}

TEST_F(PatchTools, ToneOnlyRequestRefusesASideEditNamingIt) {
    open();
    // With "a bit darker" the only tone control is the cutoff, so levels on the oscillator or VCA
    // are refused, while the resonance of that same filter may change.
    const auto answers = request("make it a bit darker", {Call::SetParam{"osc", "level", 0.5},
                                                          Call::SetParam{"vca", "level", 0.5},
                                                          Call::SetParam{"filter", "resonance", 0.5}});
    EXPECT_EQ(answers[0], "Rejected, nothing changed: the patch already has filter.cutoff (1200) for the tone. Instead "
                          "of osc.level, call nudgeParam with module \"filter\", param \"cutoff\", direction \"down\".");
    EXPECT_TRUE(answers[1].starts_with("Rejected, nothing changed: the patch already has filter.cutoff (1200) for "
                                       "the tone. Instead of vca.level,"))
        << answers[1];
    // 0.15 is the resonance the filter had before, as this answer reports it.
    EXPECT_EQ(answers[2], "Done: filter.resonance 0.15 → 0.5.");
    // The refused VCA level never reached the engine: it still plays at 1.
    EXPECT_EQ(*playedPatch().paramValue("vca", "level"), 1);
}

TEST_F(PatchTools, DirectionOfANamedSetting) {
    // Both phrasings name the setting and its direction. open() inside the loop gives each
    // phrasing a fresh model, so the first run's edit cannot leak into the second.
    for (const char* words : {"more release", "release up"}) {
        open();
        const auto answers =
            request(words, {Call::SetParam{"env", "release", 0.1}, Call::SetParam{"env", "release", 0.5}});
        // The release starts at 0.2, so 0.1 goes the wrong way and is refused with the current
        // value; 0.5 goes the right way.
        EXPECT_EQ(answers[0], "Rejected, nothing changed: the user asked for more release, and env.release is 0.2 "
                              "now. Use nudgeParam with direction up.")
            << words;
        EXPECT_EQ(answers[1], "Done: env.release 0.2 → 0.5.") << words;
        EXPECT_EQ(*playedPatch().paramValue("env", "release"), 0.5f);
    }
}

TEST_F(PatchTools, TheTwentyFirstCallOfARequestIsStopped) {
    open();
    const std::string stop =
        "Stop: that's enough changes for one request. Don't call any more tools; answer in one short sentence.";
    // Twenty describes use up the whole allowance without changing anything, so the twenty-first
    // call is the first one over.
    std::vector<PatchToolCallValue> calls(20, Call::Describe{});
    calls.push_back(Call::SetParam{"filter", "cutoff", 900});
    const auto answers = request("lower the cutoff", calls);
    // Index 19 is the twentieth call, still answered normally.
    EXPECT_TRUE(answers[19].starts_with("Current patch: {")) << answers[19];
    EXPECT_EQ(answers[20], stop);
    // The stopped setParam changed nothing: the cutoff keeps 1200.
    EXPECT_EQ(cutoff(), 1200);

    // A nudge counts once itself and once for the setting it becomes.
    std::vector<PatchToolCallValue> nudged(19, Call::Describe{});
    // Nineteen describes plus this nudge make twenty calls. The setting the nudge turns into would
    // be the twenty-first, so the nudge is stopped too, as its answer at index 19 shows.
    nudged.push_back(Call::NudgeParam{"filter", "cutoff", -0.15});
    EXPECT_EQ(request("lower the cutoff", nudged)[19], stop);
    EXPECT_EQ(cutoff(), 1200);
    // Neither request changed the patch, so there is no undo step.
    EXPECT_FALSE(model().undoManager().canUndo());
}

TEST_F(PatchTools, ARemovalWordPastTheTitlesEndDoesNotCount) {
    open();
    const std::string words = "please change the sound of this patch a bit, then remove the filter";
    // The removal word must sit past where the title is cut (see RequestTitle), or the test would
    // not show that only the title's words count.
    ASSERT_GT(words.find("remove"), 39u);
    // The refusal names the link the removal would cut, filter.out → vca.in, which is the only
    // feed of vca.in.
    EXPECT_EQ(request(words, {Call::RemoveModule{"filter"}})[0],
              "Rejected: filter.out → vca.in is in use, and the user didn't ask to remove anything. Keep the wiring "
              "and change parameters instead.");
    // The filter is still there after the refusal.
    EXPECT_NE(model().patch().paramValue("filter", "cutoff"), std::nullopt);
    // With "remove" inside the title the same call goes through, and the engine's patch loses the
    // filter.
    EXPECT_EQ(request("remove the filter", {Call::RemoveModule{"filter"}})[0],
              "Removed module “filter” and its links.");
    EXPECT_EQ(playedPatch().paramValue("filter", "cutoff"), std::nullopt);
    model().undo();
    EXPECT_EQ(cutoff(), 1200);
}

TEST_F(PatchTools, RemovalsThatCutNoOnlyFeedAreNotRefused) {
    open();
    // A second feed of the VCA's input makes the filter's output spare.
    request("wire the oscillator too", {Call::Connect{"osc", "out", "vca", "in"}});
    EXPECT_EQ(request("change the sound", {Call::RemoveModule{"filter"}})[0], "Removed module “filter” and its links.");
    // l4 is the envelope's only gate feed, so cutting it is still refused under words that ask for
    // no removal.
    EXPECT_EQ(request("change the sound", {Call::Disconnect{"l4"}})[0],
              "Rejected: voice.gate → env.gate is in use, and the user didn't ask to remove anything. Keep the wiring "
              "and change parameters instead.");
}

TEST_F(PatchTools, AMacroOnTheModuleDoesNotLetAnUnaskedRemovalThrough) {
    Patch sound = toolsVoice();
    // A macro that moves the filter's cutoff does not count as a reason to let the filter go.
    sound.macros.push_back({"m1", "Tone", 0.5f, {{"filter", "cutoff", 300, 4000}}});
    makeModel(sound);
    // Same refusal as without the macro, naming the link in use.
    EXPECT_TRUE(request("change the sound", {Call::RemoveModule{"filter"}})[0].starts_with("Rejected: filter.out → vca.in is in use"));
    EXPECT_NE(model().patch().paramValue("filter", "cutoff"), std::nullopt);
}

TEST_F(PatchTools, ToneFallbackNudgesTheFirstToneControlInsideTheOneStep) {
    open();
    // The fallback runs inside the open request, so its nudge joins that request's one undo step.
    model().beginRequest(requestTitle("make it darker"));
    // The patch as the request found it, which the fallback compares with the patch now.
    const Patch start = model().patch();
    nudgeToneIfMissed("make it darker", start, model());
    model().endRequest();
    // The knob scale of the filter's cutoff. The expected value is the cutoff moved down by 0.15
    // of the knob's travel from where 1200 sits, the same 0.15 that a "some" nudge uses.
    const KnobScale scale = KnobScale::forSetting(*ModuleCatalog::shared().module("filter.svf@1")->param("cutoff"),
                                                  ShortText("filter.svf@1"));
    EXPECT_EQ(cutoff(), scale.valueAt(scale.positionOf(1200) - 0.15));
    EXPECT_LT(cutoff(), 1200);
    // The engine plays the nudged value as well.
    EXPECT_EQ(playedCutoff(), cutoff());
    model().undo();
    EXPECT_EQ(cutoff(), 1200);
    // One undo restores 1200 and empties the history, so the nudge made no step of its own.
    EXPECT_FALSE(model().undoManager().canUndo());

    // An edit that already met the tone leaves the fallback nothing to do.
    model().beginRequest(requestTitle("make it darker"));
    const Patch before = model().patch();
    // This edit already lowered the cutoff against "before", so the fallback finds the tone met
    // and leaves 1000 alone.
    applyPatchToolCall(Call::SetParam{"filter", "cutoff", 1000}, model());
    nudgeToneIfMissed("make it darker", before, model());
    model().endRequest();
    EXPECT_EQ(cutoff(), 1000);
}

TEST_F(PatchTools, NudgeDownMovesDownAndAChoiceIsRefused) {
    open();
    // The first call is a small downward nudge; the second tries to nudge a choice, the
    // oscillator's wave.
    const auto answers = request("lower cutoff", {Call::NudgeParam{"filter", "cutoff", -0.08},
                                                  Call::NudgeParam{"osc", "wave", 0.15}});
    EXPECT_LT(cutoff(), 1200);
    // A choice has no travel to nudge along, so the model is told to pick one of its values with
    // setParam.
    EXPECT_EQ(answers[1], "Rejected, nothing changed: osc.wave is a choice; use setParam with one of its values.");
}

TEST_F(PatchTools, DarkerAndBrighterTogetherRefuseNothingAndLeaveTheFallbackIdle) {
    open();
    // With both "darker" and "brighter" in the words neither direction is enforced: a raise of the
    // cutoff and an extra filter both go through.
    const auto answers = request("darker and brighter", {Call::SetParam{"filter", "cutoff", 2000},
                                                         Call::AddModule{"filter.svf@1", std::nullopt, {}}});
    EXPECT_EQ(answers[0], "Done: filter.cutoff 1200 → 2000.");
    EXPECT_TRUE(answers[1].starts_with("Added module “filter2”")) << answers[1];
    // The patch after those edits; the fallback must leave it exactly as it is.
    const Patch before = model().patch();
    model().beginRequest(requestTitle("darker and brighter"));
    nudgeToneIfMissed("darker and brighter", before, model());
    model().endRequest();
    EXPECT_EQ(model().patch(), before);
}

TEST_F(PatchTools, ARemovalThatWouldSilenceTheSoundIsRefusedByTheModelNotTheGuard) {
    open();
    // l6 is the only link into out.in. The refusal comes in the model's own "leave the patch
    // silent" words, not in the guard's "Rejected:" words for unasked removals.
    const auto answers = request("change the sound", {Call::Disconnect{"l6"}});
    EXPECT_TRUE(answers[0].starts_with("Rejected, nothing changed: That would leave the patch silent")) << answers[0];
    // One more link than toolsVoice declares, so no link was removed.
    EXPECT_EQ(model().patch().links.size(), toolsVoice().links.size() + 1); // the track's notes too
    EXPECT_FALSE(model().undoManager().canUndo());
}

// The voice with an effect section: the summed voices through a delay into the master.
Patch toolsVoiceWithEffects() {
    // Adds a stereo effect section: the summed voices through the delay into the master, linked e1
    // to e4. It contains the per-voice toolsVoice unchanged.
    Patch sound = toolsVoice();
    sound.nodes.push_back(node("voices", "voices@1", {}, 6));
    sound.nodes.push_back(node("delay", "fx.delay@1", {}, 7));
    sound.nodes.push_back(node("master", "master@1", {}, 8));
    sound.links.push_back(link("e1", "voices", "left", "delay", "left"));
    sound.links.push_back(link("e2", "voices", "right", "delay", "right"));
    sound.links.push_back(link("e3", "delay", "left", "master", "left"));
    sound.links.push_back(link("e4", "delay", "right", "master", "right"));
    return sound;
}

TEST_F(PatchTools, UnaskedRemovalsOfGlobalModulesGoThroughTheEngineTrial) {
    // Each removal leaves the sound as it was, with nothing to undo: the master's is refused by the
    // scratch engine's compile (the effects would lose their way out), so the guard lets it pass to
    // the editing model, which refuses it in the engine's words; the summed voices' is refused by
    // the guard, the engine having accepted the sound without them.
    const struct {
        const char* module;
        const char* answer;
    } cases[] = {
        {"master", "Rejected, nothing changed: master carries the sound through the effects: remove the effects first."},
        {"voices", "Rejected: voices.left → delay.left, voices.right → delay.right is in use, and the user didn't ask "
                   "to remove anything. Keep the wiring and change parameters instead."},
        {"delay", "Rejected: delay.left → master.left, delay.right → master.right is in use, and the user didn't ask "
                  "to remove anything. Keep the wiring and change parameters instead."},
    };
    // Each case starts from a fresh model, so one case's refusal or edit cannot affect the next.
    for (const auto& c : cases) {
        makeModel(toolsVoiceWithEffects());
        const Patch before = model().patch();
        EXPECT_EQ(request("change the sound", {Call::RemoveModule{c.module}})[0], c.answer) << c.module;
        // Each refusal leaves the model's patch, the engine's patch and the undo history as they
        // were.
        EXPECT_EQ(model().patch(), before) << c.module;
        EXPECT_EQ(playedPatch().nodes.size(), before.nodes.size()) << c.module;
        EXPECT_FALSE(model().undoManager().canUndo()) << c.module;
    }
}

TEST_F(PatchTools, ANudgeOfAPluginKnobMovesItsShareOfTheKnobsOwnRange) {
    Patch sound = toolsVoice();
    sound.nodes.push_back(node("voices", "voices@1", {}, 6));
    sound.nodes.push_back(node("master", "master@1", {}, 7));
    // A plugin instrument node whose knobs are set by hand below, so the test controls its range
    // and value.
    Patch::Node piano = node("plugin", "au.instrument@1", {}, 8);
    piano.setPlugin(fixtures::installed("http://drobilla.net/plugins/mda/EPiano").record());
    // Address 2 gives the key "p2". The knob runs from 0 to 1 and starts at 0.5.
    Patch::Plugin::Knob knob = Patch::Plugin::Knob::initFromParameter(2, "Hardness", 0, {}, 0, 1, 0.5f, {}, false);
    // With no logarithmic flag the nudge's share maps straight onto the range: 0.5 + 0.15 × (1 −
    // 0) = 0.65, as the answer shows.
    knob.logarithmic.reset();
    piano.editPlugin()->knobs = {knob};
    sound.nodes.push_back(piano);
    // Both the voices and the plugin feed the master's two sides.
    sound.links.push_back(link("l8", "voices", "left", "master", "left"));
    sound.links.push_back(link("l9", "voices", "right", "master", "right"));
    sound.links.push_back(link("l10", "plugin", "left", "master", "left"));
    sound.links.push_back(link("l11", "plugin", "right", "master", "right"));
    makeModel(sound);
    // The module text is the node id and the parameter is the knob's key, not its name "Hardness".
    const auto answers = request("more hardness", {Call::NudgeParam{"plugin", "p2", 0.15}});
    EXPECT_EQ(answers[0], "Done: plugin.p2 0.5 → 0.65.");
    // Compared as floats, since 0.5 + 0.15 need not be exactly 0.65.
    EXPECT_FLOAT_EQ(*model().patch().paramValue("plugin", "p2"), 0.65f);
}

TEST_F(PatchTools, ModuleTextsResolveToNodes) {
    open();
    const struct {
        const char* text;
        const char* id;
    } cases[] = {{"filter", "filter"}, {"filter.cutoff", "filter"}, {"filter.svf@1", "filter"},
                 {"filter.svf", "filter"}, {"env.adsr", "env"}, {"nothing", "nothing"}};
    for (const auto& c : cases) EXPECT_EQ(resolveModuleID(c.text, model()), c.id) << c.text;
}

TEST(RequestTitle, CutsAtThirtyNineCharacters) {
    // A line break becomes a space, so the title stays on one line.
    EXPECT_EQ(requestTitle("make it\ndarker"), "make it darker");
    EXPECT_EQ(requestTitle(std::string(40, 'a')), std::string(40, 'a'));
    // Up to 40 characters a title is kept whole; longer ones keep 39 characters and end in "…", 40
    // in all.
    EXPECT_EQ(requestTitle(std::string(41, 'a')), std::string(39, 'a') + "…");
    // The cut counts characters, not bytes: 38 "a" and four two-byte "é" are 42 characters, cut to
    // 39, so one "é" stays whole before the "…".
    EXPECT_EQ(requestTitle(std::string(38, 'a') + "éééé"), std::string(38, 'a') + "é…");
}

} // namespace
} // namespace vl

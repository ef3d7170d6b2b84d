// Playing the face of a module of your own on a real editing model over an audio host on the null
// output: where a Knob or Switch lands for a position, the settings it writes into the sound, the
// running part and the library's autosave without reloading the engine, and one undo step per
// gesture.
#include "ModelFixtures.h"
#include "SynthEngine/tests/FaceFixtures.h"

#include <cmath>
#include <numbers>

namespace {

using vl::PanelView;
using vl::Patch;
using vltest::ModelTest;
using namespace vl::fixtures;
using Kind = PanelView::Kind;

// Wraps the fixture's view with its targets, an optional state count and an optional title, which
// becomes the control's text.
PanelView control(std::string id, Kind kind, std::vector<vl::MacroTarget> targets,
                  std::optional<std::int64_t> states = std::nullopt,
                  std::optional<std::string> title = std::nullopt) {
    PanelView made = view(std::move(id), kind);
    made.targets = std::move(targets);
    made.states = states;
    made.text = std::move(title);
    return made;
}

// The fields run node, param, then the values at the start and the end of the travel. The lfo
// target below runs from 1 down to 0.
const vl::MacroTarget cutoffTarget{"filter", "cutoff", 20, 20000};
const vl::MacroTarget resonanceTarget{"filter", "resonance", 0, 1};

// Bass holds "lfo" and "filter"; its face has a cutoff knob, a knob turning the lfo's depth and the
// resonance, Switches of 4 and of no states on the resonance, and a text "drive" that shares the id
// of the knob inside the HStack "row".
Patch controlsSound() {
    Patch::Node bass = group("bass", {node("lfo", "lfo@1"), node("filter", "filter.svf@1")});
    bass.setName(std::string("Bass"));
    bass.editGroup()->panel =
        vStack("face",
               {control("cut", Kind::knob, {cutoffTarget}),
                control("both", Kind::knob, {{"lfo", "depth", 1, 0}, resonanceTarget}, std::nullopt, "Drive"),
                control("four", Kind::switch_, {resonanceTarget}, 4, "Mode"),
                control("plain", Kind::switch_, {resonanceTarget}), text("drive"),
                hStack("row", {control("drive", Kind::knob, {resonanceTarget})})});
    Patch sound = Patch::defaultPatch();
    sound.id = "controls";
    sound.nodes.push_back(bass);
    return sound;
}

class FaceControls : public ModelTest {
protected:
    // The default argument builds a fresh sound on each call. The first call makes the model and
    // later calls reopen it, and the render afterwards brings the running part in line with the
    // opened sound.
    vl::SynthModel& open(Patch sound = controlsSound()) {
        if (model_) renderSelectedPart();
        if (!model_)
            makeModel(sound);
        else
            model().open(sound);
        renderSelectedPart();
        return model();
    }
    // A control that is not found reads as -1, so it can be told apart from one whose value is
    // absent.
    float shown(std::string_view id) {
        const PanelView* found = model().faceControl("bass", id);
        if (found == nullptr) return -1;
        return found->value ? float(*found->value) : 0; // absent reads as 0
    }
    float setting(const Patch& sound, std::string_view node, std::string_view param) {
        return sound.paramValue(node, std::string(param)).value_or(-1);
    }
    // Reads the patch the host runs in its selected part, to show that a change reached the engine
    // and not only the model.
    float played(std::string_view node, std::string_view param) {
        return setting(host().partPatches()[std::size_t(host().selectedPart())], node, param);
    }
    std::string undoName() { return model().undoManager().undoActionName().toStdString(); }
};

TEST_F(FaceControls, ATurnLandsOnItsPositionAndWritesItsTargetsLive) {
    struct Row {
        const char* what;
        std::string view;
        float position;
        float stored;
        std::vector<std::pair<std::string, float>> settings; // "node.param" and value, as written
    };
    // Positions are clamped to 0..1. The cutoff travel is logarithmic, so 0.5 gives sqrt(20 ×
    // 20000) ≈ 632.456. A 4-state Switch snaps 0.4 to 1/3, and a Switch without states has two.
    // "both" writes depth 1 - 0.25 = 0.75. The lookup of "drive" passes over the text and reaches
    // the knob inside the row.
    const std::vector<Row> rows = {
        {"past the end", "cut", 1.5f, 1, {{"bass/filter.cutoff", 20000}}},
        {"before the start", "cut", -0.2f, 0, {{"bass/filter.cutoff", 20}}},
        {"halfway along a logarithmic travel", "cut", 0.5f, 0.5f, {{"bass/filter.cutoff", 632.456f}}},
        {"a Switch of 4 states snaps to thirds",
         "four",
         0.4f,
         1.0f / 3,
         {{"bass/filter.resonance", 1.0f / 3}}},
        {"a Switch without states counts 2, down", "plain", 0.4f, 0, {{"bass/filter.resonance", 0}}},
        {"a Switch without states counts 2", "plain", 0.6f, 1, {{"bass/filter.resonance", 1}}},
        {"two targets, from above 'to' turning down",
         "both",
         0.25f,
         0.25f,
         {{"bass/lfo.depth", 0.75f}, {"bass/filter.resonance", 0.25f}}},
        {"a text with the id is passed over", "drive", 0.5f, 0.5f, {{"bass/filter.resonance", 0.5f}}},
    };
    for (const Row& row : rows) {
        vl::SynthModel& model = open();
        // Loads and the undo version are taken before the turn to show that turning writes live,
        // with no reload and no undo step.
        const std::uint64_t loadsBefore = loads();
        const int version = model.undoVersion();
        model.turnFaceControl("bass", row.view, row.position);
        EXPECT_NEAR(shown(row.view), row.stored, 1e-6) << row.what;
        const PanelView& control = *model.faceControl("bass", row.view);
        // The writes are recomputed from the stored position, and each one is checked in the
        // model's sound and in the running part.
        const auto changes = model.faceControlSettings("bass", control, row.stored);
        ASSERT_EQ(changes.size(), row.settings.size()) << row.what;
        for (std::size_t i = 0; i < changes.size(); ++i) {
            EXPECT_EQ(changes[i].node + "." + changes[i].param, row.settings[i].first) << row.what;
            EXPECT_NEAR(changes[i].value, row.settings[i].second, 1e-3) << row.what;
            EXPECT_NEAR(setting(model.patch(), changes[i].node, changes[i].param), row.settings[i].second,
                        1e-3)
                << row.what << ": in the sound";
            EXPECT_NEAR(played(changes[i].node, changes[i].param), row.settings[i].second, 1e-3)
                << row.what << ": in the running part";
        }
        EXPECT_EQ(loads(), loadsBefore) << row.what << ": no reload";
        EXPECT_EQ(model.undoVersion(), version) << row.what << ": no undo step while turning";
    }
}

TEST_F(FaceControls, ATargetWhoseModuleIsGoneIsSkipped) {
    Patch sound = controlsSound();
    // Removing the lfo leaves "both" with one target whose module still exists; only the resonance
    // is written.
    sound.updateNode("bass", [](Patch::Node& bass) {
        std::erase_if(bass.editGroup()->nodes, [](const Patch::Node& member) { return member.id == "lfo"; });
    });
    vl::SynthModel& model = open(sound);
    model.turnFaceControl("bass", "both", 0.8f);
    EXPECT_NEAR(shown("both"), 0.8f, 1e-6);
    EXPECT_NEAR(setting(model.patch(), "bass/filter", "resonance"), 0.8f, 1e-4);
    EXPECT_EQ(model.faceControlSettings("bass", *model.faceControl("bass", "both"), 0.8f).size(), 1u);
    // An unknown view and an unknown module are both ignored, so "cut" keeps its value of 0.
    model.turnFaceControl("bass", "nope", 0.3f);
    model.turnFaceControl("nowhere", "cut", 0.3f);
    EXPECT_NEAR(shown("cut"), 0, 1e-6) << "a control that is not there changes nothing";
}

TEST_F(FaceControls, AGestureIsOneUndoStepAndTheAutosaveHasTheLastValue) {
    vl::SynthModel& model = open();
    const Patch start = model.patch();
    const int version = model.undoVersion();
    // End without begin records nothing.
    model.endFaceControlTurn("Bass Drive");
    EXPECT_EQ(model.undoVersion(), version) << "no gesture, nothing";

    model.beginFaceControlTurn();
    for (float position : {0.2f, 0.6f, 0.9f}) model.turnFaceControl("bass", "both", position);
    // Three turns inside one begin and end make one step. The name joins the module's name, Bass,
    // with the control's title, Drive.
    model.endFaceControlTurn(model.faceTurnName("bass", *model.faceControl("bass", "both")));
    EXPECT_EQ(model.undoVersion(), version + 1);
    EXPECT_EQ(undoName(), "Bass Drive");
    EXPECT_FALSE(model.panelKnobStart);
    const std::optional<Patch> saved = store().patch(model.patch().id);
    ASSERT_TRUE(saved);
    EXPECT_NEAR(setting(*saved, "bass/filter", "resonance"), 0.9f, 1e-4) << "the autosave has the new value";

    model.beginFaceControlTurn();
    model.turnFaceControl("bass", "both", 0.9f);
    model.endFaceControlTurn("Bass Drive");
    // A gesture that ends on the value already held adds no step.
    EXPECT_EQ(model.undoVersion(), version + 1) << "a gesture that changed nothing leaves no step";

    model.undo();
    EXPECT_NEAR(shown("both"), 0, 1e-6);
    EXPECT_EQ(setting(model.patch(), "bass/filter", "resonance"), setting(start, "bass/filter", "resonance"));
    // An untitled Knob is named after the module name as given, followed by "Knob".
    EXPECT_EQ(model.faceTurnName("gone", *model.faceControl("bass", "cut")), "gone Knob");
}

TEST_F(FaceControls, ASwitchStepsWrapAroundAsOneStepEach) {
    vl::SynthModel& model = open();
    const int version = model.undoVersion();
    struct Row {
        std::int64_t step;
        float after;
    };
    // Mode has 4 states: from 0, +1 → 1/3, +2 → 1, +1 wraps → 0, −1 wraps → 1, −5 → 2/3.
    const std::vector<Row> rows = {{1, 1.0f / 3}, {2, 1}, {1, 0}, {-1, 1}, {-5, 2.0f / 3}};
    int steps = 0;
    for (const Row& row : rows) {
        model.stepFaceSwitch("bass", "four", row.step);
        EXPECT_NEAR(shown("four"), row.after, 1e-6) << "step " << row.step;
        EXPECT_EQ(model.undoVersion(), version + ++steps);
        EXPECT_EQ(undoName(), "Mode");
    }
    // A Switch without a title is named "Switch".
    model.stepFaceSwitch("bass", "plain", 1);
    EXPECT_EQ(undoName(), "Switch") << "a Switch without a title";
    const int before = model.undoVersion();
    model.stepFaceSwitch("bass", "cut", 1);
    EXPECT_EQ(model.undoVersion(), before) << "a Knob does not step";
}

// An oscillator into a filter into the output, played by the voice; the filter is then put inside
// the module of your own "tone".
Patch filterToneSound() {
    // The voice drives the oscillator's frequency, and the oscillator runs through the filter to
    // the output.
    Patch tone = patch({node("voice", "voice@1", 0), node("osc1", "osc.basic@1", 2),
                        node("filt1", "filter.svf@1", 3), node("out", "out@1", 5)},
                       {link("l1", "osc1.out", "filt1.in"), link("l2", "filt1.out", "out.in"),
                        link("lf", "voice.freq", "osc1.freq")});
    tone.id = "filtertone";
    tone.name = "Filter Tone";
    return tone;
}

// The power of the part's left channel above 2 kHz over the last 1,024 of the frames rendered now
// (a plain DFT of a Hann-windowed block), in dB.
double decibelsAbove2kHz(vl::AudioHost& host, int frames) {
    host.control().syncSelected([](vl::SynthEngine&) { return 0; });
    std::vector<float> all;
    // Renders in blocks of 64 frames and keeps only the left channel.
    for (int done = 0; done < frames; done += 64) {
        std::array<float, 64> left{}, right{};
        se_engine_render(host.engine()->handle(), left.data(), right.data(), 64);
        all.insert(all.end(), left.begin(), left.end());
    }
    constexpr std::size_t size = 1024;
    const std::vector<float> block(all.end() - size, all.end());
    double power = 0;
    // The bins start at floor(2000 × 1024 / 48000) + 1 = 43, about 2016 Hz at 48 kHz, and run up
    // to 511, just below half the block. A Hann window is applied, and power is summed over those
    // bins.
    for (std::size_t bin = std::size_t(2000.0 * size / 48000.0) + 1; bin < size / 2; ++bin) {
        double re = 0, im = 0;
        for (std::size_t n = 0; n < size; ++n) {
            const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(n) / double(size));
            const double phase = 2 * std::numbers::pi * double(bin * n) / double(size);
            re += window * block[n] * std::cos(phase);
            im -= window * block[n] * std::sin(phase);
        }
        power += re * re + im * im;
    }
    // The tiny offset keeps log10 finite when the block is silent.
    return 10 * std::log10(power + 1e-30);
}

TEST_F(FaceControls, AFaceKnobClosingTheCutoffIsHeardAtOnceWithoutALoad) {
    vl::SynthModel& model = open(filterToneSound());
    // The filter moves into the module "tone", and the new face knob targets its cutoff.
    ASSERT_EQ(model.makeModule("Tone", {"filt1"}), "tone");
    renderSelectedPart();
    vl::FaceViewRequest knob;
    knob.kind = Kind::knob;
    knob.target = "filt1.cutoff";
    const std::string id = model.addFaceView("tone", knob);
    renderSelectedPart();
    model.beginFaceControlTurn();
    // The knob is turned fully open before the note starts, so the first measurement hears the
    // open filter.
    model.turnFaceControl("tone", id, 1);
    host().engine()->noteOn(45, 1.0f);
    const double open = decibelsAbove2kHz(host(), 9600);
    const std::uint64_t loadsBefore = loads();

    // Turning to 0 closes the cutoff to 20, as the autosave check shows. Only 2400 more frames are
    // rendered, so the drop must be heard almost at once.
    model.turnFaceControl("tone", id, 0);
    const double closed = decibelsAbove2kHz(host(), 2400);
    model.endFaceControlTurn(model.faceTurnName("tone", *model.faceControl("tone", id)));
    RecordProperty("above2kHzDropDb", std::to_string(open - closed));
    EXPECT_LT(closed, open - 20) << "open " << open << " dB, closed " << closed << " dB";
    EXPECT_EQ(loads(), loadsBefore) << "no engine load";
    // The undo name joins the module name with the parameter's title.
    EXPECT_EQ(undoName(), "Tone Cutoff");
    // The store is flushed before it is read, so the autosave holds the last value.
    store().flush();
    const std::optional<Patch> saved = store().patch(model.patch().id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->paramValue("tone/filt1", "cutoff"), 20.0f) << "the autosave has the closed cutoff";
}

} // namespace

// The visual's knobs, the notes under knobs that another setting overrides, and what each analyzer
// module shows.
#include "ModelFixtures.h"
#include "app/visuals/VisualFile.h"

#include <QSignalSpy>

namespace {

using vl::AnalyzerDisplay;
using vl::AnalyzerMark;
using vl::AnalyzerMode;
using vl::Patch;
using vl::SynthModel;
using vltest::ModelTest;
using vltest::otherVisual;
using vltest::sound;
using namespace vl::fixtures;

using KnobServices = ModelTest;

// A visual of two knobs: Size 0…1 and Speed 1…4.
vl::Visual twoKnobs() {
    // Each knob reads as name, low, high and starting value, so values() begins as {0.5, 2}. The
    // cases below clamp against these ranges: Size stays in 0…1 and Speed in 1…4.
    return vl::Visual(vl::VisualShader{"Glow", "float4 scene() { return 0; }", {{"Size", 0, 1, 0.5f}, {"Speed", 1, 4, 2}}});
}

TEST_F(KnobServices, NotesShowUnderKnobsThatAnotherSettingOverrides) {
    const struct {
        std::string type, param;
        std::vector<std::pair<std::string, float>> settings;
        std::optional<std::string> note;
    } cases[] = {
        {"fx.delay@1", "wow", {{"mode", 0.49f}}, "Tape only"},
        {"fx.delay@1", "wow", {{"mode", 0.5f}}, std::nullopt},
        {"fx.delay@1", "tone", {}, "Tape only"}, // mode's default is 0
        {"fx.delay@1", "mix", {}, std::nullopt},
        {"fx.delay@1", "time", {{"sync", 3}}, "Synced"},
        {"fx.delay@1", "time", {}, std::nullopt},
        {"fx.chorus@1", "rate", {{"mode", 1}}, "BBD"},
        {"fx.chorus@1", "rate", {{"mode", 0}, {"sync", 1}}, std::nullopt}, // the first row that matches decides
        {"fx.chorus@1", "depth", {{"mode", 0}}, std::nullopt},
        {"lfo@1", "rate", {{"sync", 1}}, "Synced"},
        {"lfo@1", "rate", {}, std::nullopt},
        {"osc.basic@1", "rate", {{"sync", 1}}, std::nullopt}, // a module without that switch
        {"env.hit@1", "decay", {{"sync", 0.5f}}, "Synced"},
        {"env.adsr@1", "decay", {{"decaySync", 2}}, "Synced"},
        {"env.adsr@1", "release", {{"decaySync", 2}}, std::nullopt},
        {"env.adsr@1", "release", {{"releaseSync", 1}}, "Synced"},
        {"nothing@1", "rate", {{"sync", 1}}, std::nullopt},
    };
    SynthModel& model = makeModelWithoutLibrary(sound("mine", "Mine"));
    for (const auto& each : cases) {
        // A fresh sound for each case, so the module and settings of the previous case are gone
        // before the next note is read.
        Patch edited = sound("mine", "Mine");
        edited.nodes.push_back(node("m", each.type, 20));
        for (const auto& [name, value] : each.settings) edited.setParam("m", name, value);
        model.setPatch(edited);
        // The streamed type and knob name tell which row failed.
        EXPECT_EQ(model.settingNote("m", each.param), each.note) << each.type << " " << each.param;
    }
    // A node id that is in no patch gives no note rather than a failure.
    EXPECT_EQ(model.settingNote("nowhere", "rate"), std::nullopt);
}

// Choosing a visual is one undo step and writes the visual file under the sound's id. Moves
// between begin and end change only the visual in memory. The end records one step and writes the
// file once.
TEST_F(KnobServices, AVisualKnobIsSetLiveWithinItsRangeAndADragIsOneStep) {
    SynthModel& model = makeModel(sound("mine", "Mine"));
    model.setVisual(twoKnobs(), "Choose visual");
    EXPECT_EQ(model.undoManager().undoActionName().toStdString(), "Choose visual");
    EXPECT_EQ(vl::VisualFile::load("mine", folder()), twoKnobs());
    // Remembered to show that the live moves below add no undo step.
    const int version = model.undoVersion();

    // Each case moves one knob by index and lists both values afterwards, and values carry from
    // case to case. Speed at 9 clamps to 4, and Size at -1 clamps to 0. Indexes 2 and -1 are
    // outside the two knobs and leave {0, 4} as it was.
    const struct {
        int index;
        float value;
        std::vector<float> values;
    } cases[] = {
        {1, 3, {0.5f, 3}}, {1, 9, {0.5f, 4}}, {0, -1, {0, 4}}, {2, 0.7f, {0, 4}}, {-1, 0.7f, {0, 4}},
    };
    model.beginVisualKnobEdit();
    for (const auto& each : cases) {
        model.setVisualKnobLive(each.index, each.value);
        EXPECT_EQ(model.visual().values(), each.values) << each.index << " " << each.value;
    }
    EXPECT_EQ(model.undoVersion(), version);
    EXPECT_EQ(vl::VisualFile::load("mine", folder()), twoKnobs()) << "no file write while it moves";
    model.endVisualKnobEdit("Visual knobs");
    EXPECT_EQ(model.undoManager().undoActionName().toStdString(), "Visual knobs");
    // The file is written only at the end of the drag, with the clamped values.
    EXPECT_EQ(vl::VisualFile::load("mine", folder())->values(), (std::vector<float>{0, 4}));
    // Undo returns the whole visual to its starting values {0.5, 2}.
    model.undo();
    EXPECT_EQ(model.visual(), twoKnobs());
    model.redo();
    EXPECT_EQ(model.visual().values(), (std::vector<float>{0, 4}));

    // A drag back to where it began, an end without a begin, and the visual that is set: no step.
    const int after = model.undoVersion();
    // Size is at 0 here, so moving it to 0.3 and back to 0 ends the drag where it began.
    model.beginVisualKnobEdit();
    model.setVisualKnobLive(0, 0.3f);
    model.setVisualKnobLive(0, 0);
    model.endVisualKnobEdit("Visual knobs");
    // A second end with no begin before it.
    model.endVisualKnobEdit("Visual knobs");
    // Choosing the visual that is already set.
    model.setVisual(model.visual(), "Choose visual");
    // Index 5 is past the two knobs.
    model.setVisualKnob(5, "Size", 0.5f);
    EXPECT_EQ(model.undoVersion(), after);

    // A knob set outside a drag is its own step, named after the knob, and 2 clamps to Size's top
    // of 1.
    model.setVisualKnob(0, "Size", 2);
    EXPECT_EQ(model.visual().values(), (std::vector<float>{1, 4}));
    EXPECT_EQ(model.undoManager().undoActionName().toStdString(), "Size");
}

// A model made with no sound starts on the starting sound. Changing its visual gives the sound a
// new id, and the visual file is saved under that new id.
TEST_F(KnobServices, ChangingTheStartingSoundsVisualMakesTheSoundTheUsersOwn) {
    SynthModel& model = makeModel();
    model.setVisual(otherVisual(), "Choose visual");
    EXPECT_NE(model.patch().id, SynthModel::startingSoundID);
    EXPECT_EQ(vl::VisualFile::load(model.patch().id, folder()), otherVisual());
}

// Each node id keeps its own mode and marks. A lesson mark is appended on every call, even when it
// equals one already there. Passing nullopt clears the marks but keeps the mode. Each of the five
// setter calls below emits one change signal.
TEST_F(KnobServices, AnalyzerDisplaysKeepTheirModeAndMarksPerNode) {
    SynthModel& model = makeModelWithoutLibrary(sound("mine", "Mine"));
    QSignalSpy told(&model, &SynthModel::analyzerDisplaysChanged);
    // A node never set reads as the default display.
    EXPECT_EQ(model.analyzerDisplay("scope"), AnalyzerDisplay{});
    model.setAnalyzerDisplayFromLesson("scope", AnalyzerMark{440, "A"});
    model.setAnalyzerDisplayFromLesson("scope", AnalyzerMark{440, "A"});
    model.setAnalyzerDisplay(AnalyzerMode::spectrogram, "scope");
    EXPECT_EQ(model.analyzerDisplay("scope"),
              (AnalyzerDisplay{AnalyzerMode::spectrogram, {{440, "A"}, {440, "A"}}}));
    model.setAnalyzerDisplayFromLesson("scope", std::nullopt);
    EXPECT_EQ(model.analyzerDisplay("scope"), (AnalyzerDisplay{AnalyzerMode::spectrogram, {}}));
    // A mode set on "other" leaves "scope" as it was.
    model.setAnalyzerDisplay(AnalyzerMode::scope, "other");
    EXPECT_EQ(model.analyzerDisplay("other").mode, AnalyzerMode::scope);
    EXPECT_EQ(model.analyzerDisplay("scope").mode, AnalyzerMode::spectrogram);
    EXPECT_EQ(told.count(), 5);

    // Each mode's text reads back as the same mode.
    for (const AnalyzerMode mode : {AnalyzerMode::spectrum, AnalyzerMode::scope, AnalyzerMode::spectrogram})
        EXPECT_EQ(vl::analyzerModeFromText(vl::analyzerModeText(mode)), mode);
    EXPECT_EQ(vl::analyzerModeFromText("Scope"), std::nullopt);
}

} // namespace

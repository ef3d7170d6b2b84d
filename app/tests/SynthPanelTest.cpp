// A fixed synth's front panel without a window: which cells are knobs and which are off, what each
// knob is bound to and shows, over the editing model as the sound changes.
#include "ModelFixtures.h"
#include "SynthPanelFixtures.h"
#include "app/soundviews/SynthPanel.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using Control = Synth::Control;
using fixtures::link;
using fixtures::node;
using vltest::analogSound;

// Builds the model with the helpers of ModelTest and reads the panel back from it; each query
// recomputes the cells from the model as it stands, so a test sees every change made since the
// last query.
struct SynthPanelTest : vltest::ModelTest {
    std::vector<SynthPanelCell> cells(Synth synth = Synth::analog) { return synthPanelCells(model(), synth); }
    // Keeps the list in shown so the returned reference outlives the call; the next call to cell
    // replaces the list, so take what you need from one cell before asking for another.
    const SynthPanelCell& cell(Control control, Synth synth = Synth::analog) {
        shown = cells(synth);
        for (const SynthPanelCell& c : shown)
            if (c.control == control) return c;
        // A control the panel lacks fails the test without stopping it, and the first cell is
        // returned so the caller can go on.
        ADD_FAILURE() << "no cell " << control.rawValue();
        return shown.front();
    }
    std::vector<SynthPanelCell> shown;
};

std::string summary(const std::vector<SynthPanelCell>& cells) {
    std::string text;
    for (const SynthPanelCell& cell : cells) {
        if (!text.empty()) text += ", ";
        text += std::string(cell.control.rawValue()) + (cell.knob ? "=" + cell.knob->node + "." + cell.knob->setting : " off");
    }
    return text;
}

// Crunch, echo and space are off because the analog voice has no shaper, delay or reverb node for
// them to bind to.
TEST_F(SynthPanelTest, ADrumSoundShowsItsSevenControlsInPanelOrder) {
    makeModelWithoutLibrary(analogSound("env.adsr@1", "synth:drum"));
    EXPECT_EQ(summary(cells(Synth::drum)), "cutoff=filter.cutoff, resonance=filter.resonance, decay=env.decay, "
                                           "release=env.release, crunch off, echo off, space off");
}

// Swapping the ADSR for a hit envelope keeps decay bound to env but turns attack, sustain and
// release off, while the filter controls are untouched.
TEST_F(SynthPanelTest, AHitEnvelopeLeavesOnlyDecayOfTheEnvelopesControls) {
    makeModelWithoutLibrary(analogSound("env.hit@1"));
    ASSERT_EQ(model().patch().node("env")->type, "env.hit@1"); // the engine took the sound
    EXPECT_EQ(summary(cells()), "cutoff=filter.cutoff, resonance=filter.resonance, envAmount=filter.envAmount, "
                                "attack off, decay=env.decay, sustain off, release off, space off");
}

TEST_F(SynthPanelTest, AKnobShowsEveryFieldOfItsSetting) {
    makeModelWithoutLibrary(analogSound());
    const SynthPanelCell& cutoff = cell(Control::cutoff);
    ASSERT_TRUE(cutoff.knob);
    const ModuleCatalog::Param& param = *ModuleCatalog::shared().module("filter.svf@1")->param("cutoff");
    const KnobLook& look = cutoff.knob->look;
    EXPECT_EQ(look.title, "Cutoff");
    // The scale is not pinned to numbers here; it must equal what KnobScale::forSetting builds
    // from the catalogue entry of the filter's cutoff.
    EXPECT_EQ(look.scale, KnobScale::forSetting(param, std::string("filter.svf@1")));
    EXPECT_FLOAT_EQ(look.value, 800);
    EXPECT_EQ(look.tint, synthPanelAccent());
    EXPECT_EQ(look.tint, QColor::fromRgbF(0.98f, 0.62f, 0.2f));
    EXPECT_FALSE(look.strip);
    EXPECT_EQ(look.dial, 58);
    EXPECT_FALSE(look.spotlit);
    EXPECT_EQ(look.idle, std::nullopt);
    // The default is the 800 stored in the fixture, not the catalogue's default for cutoff.
    EXPECT_EQ(look.defaultValue, 800.0f);
    EXPECT_EQ(cutoff.knob->actionName, "Analog Cutoff");
    EXPECT_EQ(cutoff.identifier(), "panel.cutoff");
    EXPECT_EQ(cell(Control::envAmount).knob->look.title, "Sweep");
    EXPECT_EQ(cell(Control::space).offLabel(), "Space, not used by this preset");
    EXPECT_EQ(synthPanelLabel(Synth::analog), "Analog synth front panel");
    EXPECT_EQ(synthPanelTitle(Synth::fm), "FM synth");
}

TEST_F(SynthPanelTest, ASettingTheNodeDoesNotStoreShowsTheCatalogueDefault) {
    makeModelWithoutLibrary(analogSound());
    // Guards the premise: the fixture stores no resonance, so both the shown value and the default
    // must fall back to the catalogue.
    ASSERT_FALSE(model().patch().node("filter")->params.contains("resonance"));
    const float catalogue = ModuleCatalog::shared().module("filter.svf@1")->param("resonance")->defaultValue;
    const SynthPanelCell& resonance = cell(Control::resonance);
    EXPECT_FLOAT_EQ(resonance.knob->look.value, catalogue);
    EXPECT_EQ(resonance.knob->look.defaultValue, catalogue);
}

TEST_F(SynthPanelTest, AnUnknownTypeOrAMissingSettingIsAnOffCell) {
    makeModelWithoutLibrary(analogSound());
    Patch sound = model().patch();
    for (Patch::Node& n : sound.nodes)
        if (n.id == "filter") n.type = "filter.ladder@9";                        // unknown to the catalogue
    sound.nodes.push_back(node("saw", "osc.super@1", 7));                          // has detune and mix
    model().setPatch(sound);
    // An unknown filter type leaves all three filter controls off while the envelope keeps its
    // four knobs; the added supersaw node does not change the analog panel.
    EXPECT_EQ(summary(cells()), "cutoff off, resonance off, envAmount off, attack=env.attack, decay=env.decay, "
                                "sustain=env.sustain, release=env.release, space off");
    // The supersaw's width is its "mix"; a control whose setting the entry lacks is off.
    EXPECT_EQ(cell(Control::superMix, Synth::supersaw).knob->setting, "mix");
    const ModuleCatalog::Module* supersaw = ModuleCatalog::shared().module("osc.super@1");
    ASSERT_NE(supersaw, nullptr);
    // Detune is checked against the catalogue entry rather than a fixed answer: the knob exists
    // exactly when the entry has a detune setting.
    EXPECT_EQ(supersaw->param("detune") != nullptr, bool(cell(Control::detune, Synth::supersaw).knob));
}

TEST_F(SynthPanelTest, TheSpotlightLightsOnlyTheKnobOfItsNodeAndSettingWithoutAPort) {
    makeModelWithoutLibrary(analogSound());
    struct Case {
        Spotlight spotlight;
        bool lit;
    };
    // Only the first case lights: a port, a different setting, no setting or a different node each
    // leave the cutoff knob dark.
    const Case cases[] = {
        {{"filter", std::string("cutoff"), std::nullopt}, true},
        {{"filter", std::string("cutoff"), std::string("in")}, false},
        {{"filter", std::string("resonance"), std::nullopt}, false},
        {{"filter", std::nullopt, std::nullopt}, false},
        {{"vca", std::string("cutoff"), std::nullopt}, false},
    };
    for (const Case& c : cases) {
        model().setSpotlight(c.spotlight);
        EXPECT_EQ(cell(Control::cutoff).knob->look.spotlit, c.lit) << c.spotlight.node << " " << c.spotlight.param.value_or("-");
    }
}

TEST_F(SynthPanelTest, TheDefaultStaysTheValueTheSoundWasOpenedWith) {
    makeModelWithoutLibrary(analogSound());
    // The edit moves the shown value to 3000, but the default stays 800 because it is taken from
    // the sound as opened, not from the current one.
    model().setParamWithUndo("filter", "cutoff", 3000, "Analog Cutoff");
    const SynthPanelCell& cutoff = cell(Control::cutoff);
    EXPECT_FLOAT_EQ(cutoff.knob->look.value, 3000);
    EXPECT_EQ(cutoff.knob->look.defaultValue, 800.0f);
}

TEST_F(SynthPanelTest, RemovingTheFilterElsewhereTurnsItsControlsOff) {
    makeModelWithoutLibrary(analogSound());
    ASSERT_TRUE(cell(Control::cutoff).knob);
    model().removeModule("filter");
    EXPECT_EQ(summary(cells()), "cutoff off, resonance off, envAmount off, attack=env.attack, decay=env.decay, "
                                "sustain=env.sustain, release=env.release, space off");
    model().undo();
    EXPECT_TRUE(cell(Control::cutoff).knob);
}

TEST_F(SynthPanelTest, AFilterInsideAModuleOfYourOwnIsBoundByItsPath) {
    Patch sound = analogSound();
    sound.nodes.erase(sound.nodes.begin() + 3); // the top-level filter
    // The links are rewired so the sine feeds the amplifier directly, leaving no link to the
    // erased filter.
    sound.links = {link("l1", "voice.freq", "phasor.freq"), link("l2", "phasor.out", "sine.phase"),
                   link("l3", "sine.out", "vca.in"), link("l5", "voice.gate", "env.gate"),
                   link("l6", "env.out", "vca.gain"), link("l7", "vca.out", "out.in")};
    Patch::Node inner = node("lad", "filter.ladder@2", 0);
    inner.params["cutoff"] = 1200.0f;
    // The ladder goes inside a group named tone, so the only filter in the sound sits one level
    // down.
    sound.nodes.push_back(fixtures::group("tone", {inner}));
    makeModelWithoutLibrary(sound);
    model().setPatch(sound);
    const SynthPanelCell& cutoff = cell(Control::cutoff);
    ASSERT_TRUE(cutoff.knob);
    // The binding path is the group's id and the inner node's id joined by a slash, and the value
    // comes from the inner node's stored 1200.
    EXPECT_EQ(cutoff.knob->node, "tone/lad");
    EXPECT_FLOAT_EQ(cutoff.knob->look.value, 1200);
}

} // namespace
} // namespace vl

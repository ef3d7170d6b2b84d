// Art chains: which modules wired into a Screen make a chain, the scene text written from them, the
// slot values fed from the settings and their wires, and the motion that eases them and runs speeds.
#include "app/visualsrender/ArtChain.h"

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "app/shader/ShaderValidator.h"
#include "app/visualsrender/tests/RenderFixtures.h"

#include <cmath>
#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace rendertest;

// Uses the shared catalog, so step types, setting counts and defaults come from the real modules.
const ModuleCatalog& catalog() {
    return ModuleCatalog::shared();
}

// osc → turn → rings → colour → screen, the classic chain.
Patch classicChain() {
    // The lfo feeds the turn's angle, not its "in", so it is not a step. The walk stops at turn
    // because nothing feeds turn's "in".
    return patchOf({node("lfo", "osc.sine@1"), node("turn", "art.rotate@1", {{"speed", 1.0f}}),
                    node("rings", "art.rings@1"), node("colour", "art.palette@1"),
                    node("screen", "screen@1")},
                   {link("turn", "out", "rings", "in"), link("rings", "out", "colour", "in"),
                    link("colour", "out", "screen", "in"), link("lfo", "out", "turn", "angle")});
}

std::vector<std::string> stepTypes(const ArtChain& chain) {
    std::vector<std::string> types;
    for (const ArtChain::Step& step : chain.steps) types.push_back(step.type);
    return types;
}

TEST(ArtChainFind, WalksBackFromTheScreen) {
    // Part 2 is passed through unchanged. The slots are rotate's 2, rings' 4 and palette's 3,
    // numbered in step order. The palette's spread therefore lands at 8, the first signal slot.
    const std::optional<ArtChain> chain = ArtChain::make(classicChain(), 2, catalog());
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->part, 2);
    EXPECT_EQ(stepTypes(*chain), (std::vector<std::string>{"art.rotate@1", "art.rings@1", "art.palette@1"}));
    ASSERT_EQ(chain->slots.size(), 2u + 4u + 3u);
    EXPECT_EQ(chain->slots[0], (ArtChain::Slot{"turn", "angle", 0}));
    EXPECT_EQ(chain->slots[2], (ArtChain::Slot{"rings", "count", 2}));
    EXPECT_EQ(chain->slots[8], (ArtChain::Slot{"colour", "spread", 8}));
}

TEST(ArtChainFind, ScreensWithoutArtGiveNoChain) {
    const struct {
        const char* what;
        Patch patch;
        std::optional<std::vector<std::string>> steps;
    } cases[] = {
        {"a screen fed by an oscillator",
         patchOf({node("o", "osc.sine@1"), node("s", "screen@1")}, {link("o", "out", "s", "in")}),
         std::nullopt},
        {"a screen fed by nothing", patchOf({node("k", "art.kaleido@1"), node("s", "screen@1")}),
         std::nullopt},
        {"a link from a node that is missing",
         patchOf({node("s", "screen@1")}, {link("ghost", "out", "s", "in")}), std::nullopt},
        {"the second screen is tried",
         patchOf({node("o", "osc.sine@1"), node("s1", "screen@1"), node("k", "art.kaleido@1"),
                  node("s2", "screen@1")},
                 {link("o", "out", "s1", "in"), link("k", "out", "s2", "in")}),
         std::vector<std::string>{"art.kaleido@1"}},
        {"a loop stops at the first repeated step",
         patchOf({node("a", "art.rotate@1"), node("b", "art.glow@1"), node("s", "screen@1")},
                 {link("a", "out", "b", "in"), link("b", "out", "a", "in"), link("b", "out", "s", "in")}),
         std::vector<std::string>{"art.rotate@1", "art.glow@1"}},
        {"a step fed back into itself",
         patchOf({node("a", "art.repeat@1"), node("s", "screen@1")},
                 {link("a", "out", "a", "in"), link("a", "out", "s", "in")}),
         std::vector<std::string>{"art.repeat@1"}},
    };
    // Each case must give a chain exactly when it lists steps. A missing link source, an unlinked
    // art node and a non-art feeder all give none, while a loop stops before the repeated node.
    for (const auto& c : cases) {
        const std::optional<ArtChain> chain = ArtChain::make(c.patch, 0, catalog());
        ASSERT_EQ(chain.has_value(), c.steps.has_value()) << c.what;
        if (chain) { EXPECT_EQ(stepTypes(*chain), *c.steps) << c.what; }
    }
}

TEST(ArtChainFind, TheLowestPartWithAChainWins) {
    const Patch plain = patchOf({node("o", "osc.sine@1")});
    const Patch kaleido =
        patchOf({node("k", "art.kaleido@1"), node("s", "screen@1")}, {link("k", "out", "s", "in")});
    const Patch classic = classicChain();
    // The null part and the part without a screen are skipped. Part 2 wins even though part 3 also
    // has a chain.
    const std::vector<const Patch*> parts{&plain, nullptr, &kaleido, &classic};
    const std::optional<ArtChain> chain = ArtChain::find(parts, catalog());
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->part, 2);
    EXPECT_EQ(stepTypes(*chain), std::vector<std::string>{"art.kaleido@1"});
}

TEST(ArtChainSource, EveryStepIsALineInTheLayerLoop) {
    const std::optional<ArtChain> chain = ArtChain::make(classicChain(), 0, catalog());
    ASSERT_TRUE(chain);
    const std::string& source = chain->source;
    // Each slot reaches the scene through this helper, which maps 0…7 to the params and 8…15 to
    // the signals.
    EXPECT_NE(
        source.find("float art(Uniforms u, int i) { return i < 8 ? u.params[i] : u.signals[i - 8]; }\n"),
        std::string::npos);
    // Rotate adds its angle and its speed's phase (slots 0 and 1). Each step's line ends with a
    // comment naming it.
    EXPECT_NE(
        source.find(
            "\n        uv = rotate2D(art(u, 0) + art(u, 1)) * uv;   // Turn\n"
            "        d = mix(length(uv), abs(uv.x) + abs(uv.y), art(u, 4)) * exp(-art(u, 5) * length(uv0));"
            " d = abs(sin(d * art(u, 2) + art(u, 3)) / max(art(u, 2), 1.0));   // Rings\n"
            "        col += palette(length(uv0) + fi * art(u, 8) + art(u, 7) + art(u, 6), vec3(0.5), "
            "vec3(0.5),"
            " vec3(1.0), vec3(0.263, 0.416, 0.557)) * d; coloured = true;   // Colour\n"),
        std::string::npos)
        << source;
    // With no layers step the count is the constant 1.
    EXPECT_NE(source.find("    int layers = clamp(1, 1, 6);\n"), std::string::npos);
    EXPECT_TRUE(source.ends_with("    return vec4(col, 1.0);\n}"));
    // The written scene must pass the shader validator with no errors.
    EXPECT_TRUE(ShaderValidator::validate(source).empty()) << "the written scene passes the validator";
}

TEST(ArtChainSource, LayersSetTheCountAndDrawNothing) {
    // Two layer steps: the one nearest the screen counts; neither gets a line.
    const std::vector<ArtChain::Step> steps{
        {"l1", "art.layers@1"}, {"k", "art.kaleido@1"}, {"l2", "art.layers@1"}};
    const std::vector<ArtChain::Slot> slots{
        {"l1", "count", 0}, {"k", "folds", 1}, {"k", "spin", 2}, {"l2", "count", 3}};
    const std::string source = ArtChain::makeSource(steps, slots);
    // l2, nearest the screen, holds slot 3, so its count sets the loop. Neither layers step writes
    // a line.
    EXPECT_NE(source.find("int layers = clamp(int(round(art(u, 3))), 1, 6);"), std::string::npos);
    EXPECT_EQ(source.find("Layers"), std::string::npos);
    EXPECT_NE(source.find("// Kaleidoscope"), std::string::npos);

    // Only layers: the loop holds an empty line and white light of length(uv).
    const std::vector<ArtChain::Step> only{{"l", "art.layers@1"}};
    const std::vector<ArtChain::Slot> count{{"l", "count", 0}};
    const std::string bare = ArtChain::makeSource(only, count);
    // With no drawing steps the loop body is empty, and the uncoloured fallback adds white light.
    EXPECT_NE(bare.find("        bool coloured = false;\n\n        if (!coloured) col += vec3(d);"),
              std::string::npos)
        << bare;
    EXPECT_TRUE(ShaderValidator::validate(bare).empty());
}

TEST(ArtChainSource, UnknownStepsAndSlotsPastSixteen) {
    // An unknown art type becomes a comment line, so the scene still validates.
    EXPECT_EQ(ArtChain::stepText({"x", "art.sparkle@1"}, {}), "// art.sparkle@1: nothing to draw");
    // Five rings steps hold twenty settings: the last four are not drawn from.
    Patch patch = patchOf({node("s", "screen@1")});
    // Builds the chain r0 → r1 → r2 → r3 → r4 → screen, giving five rings with four settings each.
    for (int i = 0; i < 5; ++i) patch.nodes.push_back(node("r" + std::to_string(i), "art.rings@1"));
    patch.links.push_back(link("r4", "out", "s", "in"));
    for (int i = 0; i < 4; ++i)
        patch.links.push_back(link("r" + std::to_string(i), "out", "r" + std::to_string(i + 1), "in"));
    const std::optional<ArtChain> chain = ArtChain::make(patch, 0, catalog());
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->slots.size(), 20u);
    EXPECT_EQ(chain->slots[19].index, 19);
    // r4's settings are slots 16…19, beyond the block. Its line is written with the constant 0.0
    // in their place.
    EXPECT_NE(chain->source.find("d = abs(sin(d * 0.0 + 0.0) / max(0.0, 1.0));   // Rings"),
              std::string::npos)
        << chain->source;
    EXPECT_EQ(chain->source.find("art(u, 16)"), std::string::npos);
    // r3's fade is slot 15, the last one drawn from.
    EXPECT_EQ(ArtChain::slotText(chain->slots, "r3", "fade"), "art(u, 15)");
    EXPECT_EQ(ArtChain::slotText(chain->slots, "r4", "count"), "0.0");
    EXPECT_EQ(ArtChain::slotText(chain->slots, "nowhere", "count"), "0.0");

    TableReadings readings;
    const auto values = ArtChain::values(patch, catalog(), chain->slots, &readings, 0);
    EXPECT_EQ(values.size(), 16u);
    // values always gives 16 entries. An unread setting keeps its default.
    EXPECT_EQ(values[15], 1.0f) << "r3's fade, its default";
}

TEST(ArtChainValues, SettingsPlusWhatIsWiredIntoThemWithinTheRange) {
    Patch patch = classicChain();
    patch.nodes[1].params = {{"speed", 1.5f}};
    patch.links.push_back(link("lfo", "out", "turn", "speed"));
    // lfo2 has no node in the patch, yet its link still adds its reading, because the port is read
    // by name.
    patch.links.push_back(link("lfo2", "out", "turn", "speed"));
    patch.links.push_back(link("lfo", "out", "rings", "count"));
    const std::optional<ArtChain> chain = ArtChain::make(patch, 0, catalog());
    ASSERT_TRUE(chain);
    TableReadings readings;
    // The 0.25, not the 0.9, is what gets added to a wired setting.
    readings.table[{0, "lfo", "out"}] = {0.9f, 0.25f};
    readings.table[{0, "lfo2", "out"}] = {0.9f, 0.5f};
    const auto values = ArtChain::values(patch, catalog(), chain->slots, &readings, 0);
    EXPECT_FLOAT_EQ(values[0], 0.2f + 0.25f) << "the angle's default and its wire's last value";
    // 1.5 + 0.25 + 0.5 = 2.25, which is clamped to the speed's maximum of 2.
    EXPECT_FLOAT_EQ(values[1], 2.0f) << "1.5 + 0.25 + 0.5 held to the speed's maximum";
    EXPECT_FLOAT_EQ(values[2], 8.25f) << "the count's default and the wire";
    EXPECT_FLOAT_EQ(values[7], 0.4f) << "the colour's cycle, its default";
    EXPECT_EQ(values[9], 0) << "past the chain's slots";
    const auto unread = ArtChain::values(patch, catalog(), chain->slots, nullptr, 0);
    // With no readings, the wires add nothing.
    EXPECT_FLOAT_EQ(unread[1], 1.5f) << "without readings only the settings count";
}

TEST(ArtChainMotion, SpeedsRunAsPhasesAndWrap) {
    const std::optional<ArtChain> chain = ArtChain::make(classicChain(), 0, catalog());
    ASSERT_TRUE(chain);
    std::vector<float> values(16, 0.0f);
    values[1] = 1; // the turn's speed
    values[0] = 0.5f;
    ArtChain::Motion motion;
    const float dt = 1.0f / 60;
    std::vector<float> out = motion.advance(*chain, values, dt);
    // A speed of 1 makes the phase grow by speed × dt.
    EXPECT_NEAR(out[1], dt, 1e-6) << "a speed of 1 grows its phase by a frame's time";
    EXPECT_FLOAT_EQ(out[0], 0.5f) << "an angle is its value";
    float previous = out[1];
    bool wrapped = false;
    // 400 frames at 1/60 s last about 6.67 s, more than 2π, so the phase must wrap at least once.
    for (int frame = 1; frame < 400; ++frame) {
        out = motion.advance(*chain, values, dt);
        if (out[1] < previous) {
            wrapped = true;
            EXPECT_NEAR(previous, 6.2831855f, 2 * dt) << "it wraps at 2π";
        }
        EXPECT_LT(out[1], 6.2831855f);
        previous = out[1];
    }
    EXPECT_TRUE(wrapped);

    // A new value eases in; a changed source restarts the motion.
    values[0] = 1.5f;
    // dt equals the 0.1 s time constant, so the value closes 1 − e⁻¹ ≈ 63 % of its 1.0 gap.
    out = motion.advance(*chain, values, 0.1f);
    EXPECT_NEAR(out[0], 0.5f + (1 - std::exp(-1.0f)), 1e-5);
    EXPECT_FLOAT_EQ(motion.advance(*chain, values, 0)[0], out[0]) << "dt 0 holds";
    ArtChain rewired = *chain;
    // A changed source resets the eased values straight to their targets and sets the phases to 0.
    rewired.source += "\n";
    EXPECT_FLOAT_EQ(motion.advance(rewired, values, 0)[0], 1.5f);
    EXPECT_EQ(motion.phase[1], 0);
}

TEST(ArtChainMotion, NegativeSpeedsRunBackwards) {
    const std::optional<ArtChain> chain = ArtChain::make(classicChain(), 0, catalog());
    ASSERT_TRUE(chain);
    std::vector<float> values(16, 0.0f);
    values[3] = -2; // the rings' speed
    ArtChain::Motion motion;
    const std::vector<float> out = motion.advance(*chain, values, 0.5f);
    // −2 × 0.5 s gives −1. A negative phase is kept as is, not wrapped up to the period.
    EXPECT_FLOAT_EQ(out[3], -1.0f);
    // The palette's cycle wraps at 1. A count is not a speed, so it has no period.
    EXPECT_EQ(ArtChain::speedPeriod("art.palette@1", "cycle"), 1.0f);
    EXPECT_EQ(ArtChain::speedPeriod("art.rings@1", "count"), std::nullopt);
}

} // namespace
} // namespace vl

/*
 * Pins the default sound down field by field: six nodes in rack order and seven links from the
 * voice's frequency, gate and velocity through oscillator, envelope and amplifier to the output.
 * It also checks that the sound survives encoding, compares equal on every call and stays
 * unchanged when a copy is edited.
 */
#include "SynthEngine/patch/Patch.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

// The default sound built field by field, as other parts of the application expect it.
Patch expectedDefault() {
    Patch patch;
    patch.schemaVersion = 1;
    patch.id = "init";
    patch.name = "Init";
    const auto node = [](const char* id, const char* type, std::map<std::string, FiniteFloat> params,
                         std::int64_t order) {
        Patch::Node made;
        made.id = id;
        made.type = type;
        made.params = ParamMap(params);
        made.rack.order = order;
        return made;
    };
    patch.nodes = {node("voice", "voice@1", {}, 0),
                   node("phasor", "osc.phasor@1", {}, 1),
                   node("sine", "osc.sine@1", {}, 2),
                   node("env", "env.adsr@1",
                        {{"attack", 0.005f}, {"decay", 0.0f}, {"sustain", 1.0f}, {"release", 0.008f}}, 3),
                   node("vca", "vca@1", {{"level", 0.25f}}, 4),
                   node("out", "out@1", {}, 5)};
    patch.links = {
        {"l1", {"voice", "freq"}, {"phasor", "freq"}}, {"l2", {"phasor", "out"}, {"sine", "phase"}},
        {"l3", {"sine", "out"}, {"vca", "in"}},        {"l4", {"voice", "gate"}, {"env", "gate"}},
        {"l5", {"env", "out"}, {"vca", "gain"}},       {"l6", {"voice", "velocity"}, {"vca", "gain2"}},
        {"l7", {"vca", "out"}, {"out", "in"}}};
    return patch;
}

TEST(DefaultPatch, IsThePlainSineVoice) {
    EXPECT_EQ(Patch::defaultPatch(), expectedDefault());
    EXPECT_EQ(Patch::defaultPatch(), Patch::defaultPatch());
    EXPECT_FALSE(Patch::defaultPatch().usesGroups());
    EXPECT_FALSE(Patch::defaultPatch().usesCode());
}

TEST(DefaultPatch, SurvivesARoundTripThroughItsFile) {
    const std::string written = Patch::defaultPatch().encoded();
    EXPECT_EQ(Patch::decode(written), Patch::defaultPatch());
    // Both envelope times appear in their short decimal forms, each followed by a comma, so
    // another setting comes after them in the file.
    EXPECT_NE(written.find(R"("attack": 0.005,)"), std::string::npos) << written;
    EXPECT_NE(written.find(R"("release": 0.008,)"), std::string::npos) << written;
}

TEST(DefaultPatch, AnyChangeMakesADifferentSoundAndLeavesTheDefaultAlone) {
    Patch louder = Patch::defaultPatch();
    // Index 4 is the vca node, the only one with a level setting.
    louder.nodes[4].params["level"] = 0.3f;
    Patch unlinked = Patch::defaultPatch();
    unlinked.links.pop_back();
    Patch renamed = Patch::defaultPatch();
    renamed.id = "new";
    renamed.name = "Untitled";
    // Each copy differs from the default in one way only: a setting value, the last link, or the
    // id and name.
    for (const Patch* changed : {&louder, &unlinked, &renamed}) EXPECT_NE(*changed, Patch::defaultPatch());
    // Editing the copies must not reach the default, so it still matches the expected build.
    EXPECT_EQ(Patch::defaultPatch(), expectedDefault());
}

} // namespace
} // namespace vl

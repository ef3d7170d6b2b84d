// The wires that leave a module of your own as the flow canvas draws them, over the editing model:
// "Tone Core", made from the Acid Starter's filter and envelope, passes the filtered sound on as
// audio and the envelope as control, at the top and, with a module made inside it, in its level.
#include "FlowCanvasFixtures.h"
#include "ModelFixtures.h"
#include "app/flow/FlowCanvasStyle.h"
#include "app/library/FactoryPatches.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vl {
namespace {

using LinkKind = FlowLayout::LinkKind;

class FlowModuleWires : public vltest::ModelTest {
protected:
    // The wire leaving this output on a canvas over the sound, drawn untyped and typed.
    struct Drawn {
        WireStyle plain, typed;
    };
    static Drawn drawn(const Patch& sound, const Patch::Link::Endpoint& from) {
        vltest::CanvasFixture canvas(sound, false);
        for (const FlowLayout::LinkPath& link : canvas->layout().links)
            if (link.from == from) return {wireStyle(link, false), wireStyle(link, true)};
        ADD_FAILURE() << "no wire from " << from.node.str() << "." << from.port.str();
        return {};
    }
};

TEST_F(FlowModuleWires, ToneCorePassesTheFilteredSoundOnAsAudioAndTheEnvelopeAsControl) {
    const auto& starters = starterPatches();
    const auto acid = std::find_if(starters.begin(), starters.end(),
                                   [](const Patch& sound) { return sound.name == "Acid Starter"; });
    ASSERT_NE(acid, starters.end());
    SynthModel& model = makeModelWithoutLibrary(*acid);
    renderSelectedPart(); // the engine takes the sound
    ASSERT_EQ(model.makeModule("Tone Core", {"filter", "env"}), "tonecore");
    renderSelectedPart();

    const WireStroke audio{FlowLayout::color(LinkKind::audio), WirePattern::plain, 1.8};
    const WireStroke control{FlowLayout::color(LinkKind::control), WirePattern::plain, 1.8};
    const struct {
        const char* what;
        const char* port;
        WireStroke plain;
        PortKind typed;
    } outputs[] = {
        {"the filtered sound", "out", audio, PortKind::audio},
        {"the envelope into the amplifier's gain", "out2", control, PortKind::control},
    };
    const auto check = [&](const Patch& sound, const std::string& module) {
        for (const auto& output : outputs) {
            SCOPED_TRACE(module + ": " + output.what);
            const Drawn wire = drawn(sound, {module, output.port});
            EXPECT_EQ(wire.plain.primary, output.plain);
            EXPECT_EQ(wire.typed.primary, typedWireStroke(output.typed));
        }
    };
    check(model.patch(), "tonecore");

    // The filter and envelope made into a module inside Tone Core: the same at both levels.
    model.openModule("tonecore");
    ASSERT_EQ(model.makeModule("Inner", {"tonecore/filter", "tonecore/env"}), "tonecore/inner");
    renderSelectedPart();
    check(model.patch(), "tonecore");
    const std::optional<Patch> level = model.levelPatch("tonecore");
    ASSERT_TRUE(level);
    check(*level, "tonecore/inner");
}

} // namespace
} // namespace vl

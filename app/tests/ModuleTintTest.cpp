/*
 * Checks the colour each module type string gets: types in one family share a tint, some more
 * specific types such as "string.cello" or "body.cello" get their own, and anything unrecognised
 * falls back to the theme gray. The cases show that a leading dot is tolerated, but matching is
 * case sensitive and depends on the version suffix ("voice@1" is tinted, "voice@2" is gray). Every
 * tint is expected to be an opaque RGB colour.
 */
#include "app/rack/ModuleTint.h"
#include "app/ui/Theme.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

// Expected channels in the 0..1 range that QColor's F accessors use.
struct Rgb {
    float red, green, blue;
};

TEST(ModuleTint, FamiliesByTheirKey) {
    const std::pair<const char*, Rgb> cases[] = {
        {"osc.basic@1", {0.3f, 0.56f, 1.0f}},
        {"osc.sine@1", {0.3f, 0.56f, 1.0f}},
        {"osc.super@1", {0.3f, 0.56f, 1.0f}},
        {"string@1", {0.3f, 0.56f, 1.0f}},
        {"string.cello@1", {0.36f, 0.62f, 1.0f}},
        {"strings.piano@1", {0.4f, 0.66f, 1.0f}},
        {"body.cello@1", {0.74f, 0.46f, 0.28f}},
        {"body@1", {0.82f, 0.6f, 0.4f}},
        {"resonator.string@1", {0.35f, 0.72f, 1.0f}},
        {"lfo@1", {0.75f, 0.45f, 1.0f}},
        {"lfo.global@1", {0.75f, 0.45f, 1.0f}},
        {"mod.steps@1", {0.75f, 0.45f, 1.0f}},
        {"fx.reverb@2", {0.2f, 0.8f, 0.8f}},
        {"fx.delay@1", {0.2f, 0.8f, 0.8f}},
        {"au.instrument@1", {0.95f, 0.55f, 0.25f}},
        {"au.effect@1", {0.95f, 0.55f, 0.25f}},
        {"voice@1", {0.93f, 0.33f, 0.33f}},
        {"voices@1", {0.85f, 0.85f, 0.9f}},
        {"master@1", {0.85f, 0.85f, 0.9f}},
        {"filter.ladder@2", {0.95f, 0.8f, 0.25f}},
        {"env.adsr@1", {1.0f, 0.62f, 0.2f}},
        {"shaper@1", {0.95f, 0.45f, 0.3f}},
        {"fm.op@1", {0.25f, 0.78f, 1.0f}},
        {"euclid@1", {1.0f, 0.45f, 0.62f}},
        {"perform@1", {1.0f, 0.45f, 0.62f}},
        {"notes.in@1", {1.0f, 0.45f, 0.62f}},
        {"xyplot@1", {0.98f, 0.8f, 0.25f}},
        {".osc.basic@1", {0.3f, 0.56f, 1.0f}},
    };
    // The tolerance is one step of QColor's 16-bit channels, enough to absorb the float-to-integer
    // round trip.
    for (const auto& [type, rgb] : cases) {
        const QColor tint = moduleTint(type);
        EXPECT_NEAR(tint.redF(), rgb.red, 1.0 / 65535) << type;
        EXPECT_NEAR(tint.greenF(), rgb.green, 1.0 / 65535) << type;
        EXPECT_NEAR(tint.blueF(), rgb.blue, 1.0 / 65535) << type;
        EXPECT_EQ(tint.alphaF(), 1) << type;
        EXPECT_EQ(tint.spec(), QColor::Rgb) << type;
    }
}

TEST(ModuleTint, UnknownFamiliesAreGray) {
    // A bare "vca" and "vca@2" are gray, while "vca@1" (checked next) is not, so the version
    // matters as well as the family.
    for (const char* type : {"voice@2", "vca@2", "analyzer@2", "notes.other@1", "group@1", "port.in@1", "port.out@1",
                             "code@1", "", "Osc.basic@1", "...", "vca"})
        EXPECT_EQ(moduleTint(type), Theme::gray()) << type;
    EXPECT_NE(moduleTint("vca@1"), Theme::gray());
}

} // namespace
} // namespace vl

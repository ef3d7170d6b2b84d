// The six factory XY sounds: each equals its golden JSON, passes the editing model's check, sounds
// when played, and draws what it says (Circle and Knots a circle); their shape rules hold.
#include "app/visuals/XYPlotPatches.h"

#include "SynthEngine/bridge/SynthEngine.h"
#include "SynthEngine/catalog/ModuleCatalog.h"
#include "app/library/FactoryPatches.h"
#include "app/model/PatchValidation.h"
#include "app/values/PatchKind.h"
#include "app/xyplot/XYCapture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>

namespace {

using vl::Patch;

// The six slugs in the order that xyPlotPatches returns its patches; the tests index this array
// alongside that list, so slugs[i] names plots[i].
const char* const slugs[] = {"circle", "petals", "lotus", "lace", "kaleidoscope", "feedback-gel"};

// Builds the path under XY_GOLDEN_DIR from the slug plus ".vlpatch" and returns the whole file as
// text; a missing file yields an empty string, which the first test rejects before comparing
// anything.
std::string golden(const std::string& slug) {
    const std::string path = std::string(XY_GOLDEN_DIR) + "/" + slug + ".vlpatch";
    // When the variable is set, each matching patch's current encoding overwrites the file first,
    // so the comparison that follows passes by construction; a slug that matches no patch id
    // writes nothing.
    if (std::getenv("VL_WRITE_XY_GOLDEN")) { // to write them anew, after a deliberate change
        for (const Patch& patch : vl::xyPlotPatches())
            if (patch.id == "factory.xy-" + slug) std::ofstream(path) << patch.encoded();
    }
    // The temporary ofstream above is closed at the end of its own statement, so this read sees
    // any bytes just written.
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Node ids in the patch's own node order, so comparing against a vector checks the order as well
// as the membership.
std::vector<std::string> ids(const Patch& patch) {
    std::vector<std::string> out;
    for (const Patch::Node& node : patch.nodes) out.push_back(node.id.str());
    return out;
}

// True when any link ends at the given node and port, whatever node and port it comes from.
bool linked(const Patch& patch, std::string_view toNode, std::string_view toPort) {
    return std::any_of(patch.links.begin(), patch.links.end(), [&](const Patch::Link& link) {
        return link.to.node == toNode && link.to.port == toPort;
    });
}

TEST(XYPlotPatches, EachEqualsItsGoldenJSONAndTheFactoryListEndsWithThem) {
    const std::vector<Patch>& plots = vl::xyPlotPatches();
    // Exactly six, then a round trip both ways for each: the encoding must equal the golden text,
    // and decoding the golden text must give back the same patch.
    ASSERT_EQ(plots.size(), 6u);
    const char* const names[] = {"Circle and Knots", "Petals",      "Lotus", "Lace",
                                 "Kaleidoscope",     "Feedback Gel"};
    for (std::size_t i = 0; i < plots.size(); ++i) {
        SCOPED_TRACE(slugs[i]);
        EXPECT_EQ(plots[i].id, std::string("factory.xy-") + slugs[i]);
        EXPECT_EQ(plots[i].name, names[i]);
        const std::string text = golden(slugs[i]);
        ASSERT_FALSE(text.empty()) << "golden file";
        EXPECT_EQ(plots[i].encoded(), text);
        EXPECT_EQ(Patch::decode(text), plots[i]);
    }
    const std::vector<Patch>& factory = vl::factoryPatches();
    // Keeps end() - 6 in range; std::equal then requires the last six factory patches to match the
    // XY list one for one, in order.
    ASSERT_GE(factory.size(), 6u);
    EXPECT_TRUE(std::equal(plots.begin(), plots.end(), factory.end() - 6));
    // A second call returning the same address shows that the list is one stored object and is not
    // rebuilt per call.
    EXPECT_EQ(&vl::xyPlotPatches(), &plots) << "built once";
}

TEST(XYPlotPatches, CircleAndKnotsHoldsItsFourteenModulesAndTwentyTwoLinks) {
    const Patch& circle = vl::xyPlotPatches()[0];
    EXPECT_EQ(ids(circle),
              (std::vector<std::string>{"voice", "sineX", "sineY", "amp", "plot", "mix", "vcaX", "vcaY",
                                        "out", "screen", "voices", "delay", "hall", "master"}));
    ASSERT_EQ(circle.links.size(), 22u);
    // Link ids must run l1 to l22 with no gap or reordering.
    for (std::size_t i = 0; i < circle.links.size(); ++i)
        EXPECT_EQ(circle.links[i].id, "l" + std::to_string(i + 1));
    EXPECT_EQ(circle.links[0].from.node, "voice");
    EXPECT_EQ(circle.links[0].to.node, "sineX");
    EXPECT_EQ(circle.links[1].to.node, "sineY");
    EXPECT_EQ(circle.links[1].to.port, "freq");
    // Rack order equals each node's index, from 0 for voice to 13 for master.
    for (std::size_t i = 0; i < circle.nodes.size(); ++i)
        EXPECT_EQ(circle.nodes[i].rack.order, std::int64_t(i));
}

TEST(XYPlotPatches, ShapeRulesHoldForAllSix) {
    for (const Patch& patch : vl::xyPlotPatches()) {
        SCOPED_TRACE(patch.id);
        const std::vector<std::string> list = ids(patch);
        // A set as large as the list proves that no id repeats.
        EXPECT_EQ(std::set<std::string>(list.begin(), list.end()).size(), list.size()) << "unique ids";
        const bool lotus = patch.id == "factory.xy-lotus";
        // Only Lotus may have a vcaZ node and a link into the plot's z input; every other patch
        // must have neither.
        EXPECT_EQ(std::count(list.begin(), list.end(), "vcaZ"), lotus ? 1 : 0);
        EXPECT_EQ(linked(patch, "plot", "z"), lotus);
        EXPECT_FALSE(patch.meta.author) << "no author, unlike the designed sounds";
        EXPECT_EQ(patch.meta.tags, (std::vector<std::string>{"pad", "visual"}));
        // The kind is inferred from the patch itself, and it must agree with the "pad" tag above.
        EXPECT_EQ(vl::PatchKind::guess(patch).rawValue(), "pad");
        EXPECT_TRUE(patch.macros.empty());
        EXPECT_EQ(patch.schemaVersion, 1);
    }
    // Index 3 is lace, following the slug order.
    const Patch& lace = vl::xyPlotPatches()[3];
    for (const Patch::Node& node : lace.nodes) {
        // No FM operator in lace may have its amp input linked.
        if (node.type == "fm.op@1") {
            EXPECT_FALSE(linked(lace, node.id, "amp")) << node.id << ": lace has no bloom";
        }
    }
}

TEST(XYPlotPatches, EachPassesTheEditingModelsCheckAndSounds) {
    for (const Patch& patch : vl::xyPlotPatches()) {
        SCOPED_TRACE(patch.id);
        // The check's result must convert to false, meaning it reported nothing.
        EXPECT_FALSE(vl::validatePatch(patch, vl::ModuleCatalog::shared()));
        // 512-sample buffers at 48 kHz; note 48 at velocity 0.9, then 48000 × 3 / 2 = 72000
        // samples (1.5 s) rendered in 512-sample blocks.
        vl::SynthEngine engine(512, 48000);
        engine.load(patch);
        engine.noteOn(48, 0.9f);
        const vl::StereoSamples out = engine.renderOffline(48000 * 3 / 2, 512);
        double sum = 0;
        float peak = 0;
        // The first 24000 samples (half a second) are skipped so that the attack does not count;
        // the RMS is taken over the remaining 48000 left-channel samples.
        for (std::size_t i = 24000; i < out.left.size(); ++i) {
            sum += double(out.left[i]) * out.left[i];
            peak = std::max(peak, std::fabs(out.left[i]));
        }
        const double rms = std::sqrt(sum / double(out.left.size() - 24000));
        EXPECT_GT(rms, 0.01) << "audible";
        EXPECT_LE(peak, 1.0f);
        // The plot keeps points, and the beam is lit.
        const vl::SynthEngine::XYReading reading =
            engine.readXY("plot", engine.sampleTime() - 800, engine.sampleTime(), 800);
        // The 800 samples ending at the engine's current time; the fourth value of the newest
        // point must exceed 0.1.
        ASSERT_EQ(reading.points.size(), 800u);
        EXPECT_GT(reading.points.back()[3], 0.1f) << "beam";
    }
}

TEST(XYPlotPatches, CircleAndKnotsDrawsACircle) {
    vl::SynthEngine engine(512, 48000);
    engine.load(vl::xyPlotPatches()[0]);
    // 110 Hz: the 2-cent detune of its y partner turns the circle slowly into an ellipse, 46 degrees a
    // second, so the figure is read early: the third frame, just past the 30 ms attack.
    vl::XYCapture capture("plot");
    std::optional<vl::XYFrame> frame;
    engine.noteOn(45, 1.0f);
    // Each pass renders exactly up to sample 800·k, then reads an 800-sample frame at that time;
    // after the loop, frame holds the third read.
    for (int k = 1; k <= 3; ++k) {
        engine.renderOffline(800 * k - engine.sampleTime(), 256);
        frame = capture.read(engine, 800 * k, 800);
    }
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->samples.size(), 800u);
    EXPECT_TRUE(frame->continuous);
    std::vector<double> radii;
    double turned = 0;
    for (std::size_t i = 0; i < frame->samples.size(); ++i) {
        const auto& p = frame->samples[i];
        radii.push_back(std::hypot(p[0], p[1]));
        if (i > 0) {
            const auto& q = frame->samples[i - 1];
            // std::remainder wraps each angle step into [−π, π], so crossing atan2's branch cut
            // adds a small step rather than a jump of ±2π.
            turned += std::remainder(std::atan2(p[1], p[0]) - std::atan2(q[1], q[0]), 2 * M_PI);
        }
    }
    std::sort(radii.begin(), radii.end());
    // With a median radius of 0.8, for example, every radius must lie between 0.768 and 0.832.
    const double median = radii[radii.size() / 2];
    EXPECT_GT(median, 0.5);
    EXPECT_LT(median, 1.0);
    EXPECT_GT(radii.front(), median * 0.96) << "on a circle";
    EXPECT_LT(radii.back(), median * 1.04) << "on a circle";
    // 800 samples at 110 Hz go round 1.83 times, always the same way.
    EXPECT_NEAR(std::fabs(turned) / (2 * M_PI), 800 * 110.0 / 48000, 0.05);
    EXPECT_EQ(frame->settings.colour, vl::XYSettings::Colour::green);
    EXPECT_FLOAT_EQ(frame->settings.size, 1.45f);
    EXPECT_FLOAT_EQ(frame->settings.focus, 0.5f) << "unwritten settings take the module's default";
}

} // namespace

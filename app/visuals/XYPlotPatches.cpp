/*
 * Builds the six factory XY-plot patches with PlotBuilder, which collects nodes and links and then
 * hands them to a Patch. Each recipe starts from withVoice, may add a bloom envelope, and adds
 * sine operators fed the voice's frequency. It ends with finish, which adds the amp envelope, the
 * plot, the per-axis amplifiers, the output, the Screen and a stereo delay and hall. patch then
 * moves everything out. Operators and bloom must come before finish, because its axis lists name
 * them, and patch comes last.
 */
#include "app/visuals/XYPlotPatches.h"

#include "platform/foundation/TextUtilities.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace vl {

namespace {

using Settings = std::initializer_list<std::pair<const char*, float>>;

// Nodes and links of one patch while it is made.
class PlotBuilder {
public:
    // The plot's settings are copied now and used only by finish, so the initializer list need not
    // outlive this call.
    explicit PlotBuilder(Settings plot) : plot_(plot.begin(), plot.end()) {}

    std::string add(const std::string& id, const char* type, Settings settings = {}) {
        return add(id, type, std::vector<std::pair<const char*, float>>(settings.begin(), settings.end()));
    }

    std::string add(const std::string& id, const char* type,
                    const std::vector<std::pair<const char*, float>>& settings) {
        Patch::Node node;
        node.id = id;
        node.type = type;
        // insert_or_assign means a name given twice keeps its later value.
        for (const auto& [name, value] : settings) node.params.insert_or_assign(name, value);
        // Rack order is the insertion index. voice is 0 in every patch, followed by the nodes in
        // the order the recipe adds them.
        node.rack.order = std::int64_t(nodes_.size());
        nodes_.push_back(std::move(node));
        return id;
    }

    void link(const std::string& fromNode, const char* fromPort, const std::string& toNode,
              const char* toPort) {
        Patch::Link link;
        // Link ids count up from l1 in the order links are made, so they are unique within one
        // builder.
        link.id = "l" + std::to_string(links_.size() + 1);
        link.from = {fromNode, fromPort};
        link.to = {toNode, toPort};
        links_.push_back(std::move(link));
    }

    // A sine operator, fed the note's frequency, and when `bloom`, its level by the bloom envelope.
    void op(const char* id, float ratio, float fine, float level, std::optional<float> phase = std::nullopt,
            bool bloom = false) {
        // Phase is set only when given; without it the node stores no phase setting at all.
        if (phase)
            add(id, "fm.op@1", {{"ratio", ratio}, {"fine", fine}, {"level", level}, {"phase", *phase}});
        else
            add(id, "fm.op@1", {{"ratio", ratio}, {"fine", fine}, {"level", level}});
        link("voice", "freq", id, "freq");
        if (bloom) link("bloom", "out", id, "amp");
    }

    void bloom(float attack, float decay, float sustain, float release) {
        add("bloom", "env.adsr@1",
            {{"attack", attack}, {"decay", decay}, {"sustain", sustain}, {"release", release}});
        // The bloom envelope is gated by the voice, as the amp envelope is in finish.
        link("voice", "gate", "bloom", "gate");
    }

    // The amp envelope, the plot and what it feeds: the axes' amplifiers, the output, the Screen and
    // the effects.
    void finish(const std::vector<const char*>& xs, const std::vector<const char*>& ys,
                const std::vector<const char*>& zs, float attack, float release) {
        add("amp", "env.adsr@1",
            {{"attack", attack}, {"decay", 0.6f}, {"sustain", 0.8f}, {"release", release}});
        link("voice", "gate", "amp", "gate");
        add("plot", "xyplot@1", plot_);
        add("mix", "vca@1", {{"level", 0.16f}});
        // Axes are handled in x, y, z order. An empty list adds nothing for that axis, so a flat
        // figure has no vcaZ and no z link.
        const std::pair<char, const std::vector<const char*>*> axes[] = {{'x', &xs}, {'y', &ys}, {'z', &zs}};
        for (const auto& [axis, sources] : axes) {
            if (sources->empty()) continue;
            const std::string port(1, axis);
            // Named vcaX, vcaY or vcaZ. Every source of the axis is summed into its in, the amp
            // envelope and the note's velocity reach its two gain ports, and its output drives the
            // plot's port for that axis.
            const std::string vca =
                add("vca" + std::string(1, toUpperAscii(axis)), "vca@1", {{"level", 0.95f}});
            for (const char* source : *sources) link(source, "out", vca, "in");
            link("amp", "out", vca, "gain");
            link("voice", "velocity", vca, "gain2");
            link(vca, "out", "plot", port.c_str());
            // The plot's port of the same name also feeds mix at level 0.16. Mix then reaches out,
            // which is the part that is heard.
            link("plot", port.c_str(), "mix", "in");
        }
        link("amp", "out", "plot", "beam");
        add("out", "out@1");
        link("mix", "out", "out", "in");
        add("screen", "screen@1");
        link("plot", "visual", "screen", "in");
        add("voices", "voices@1");
        add("delay", "fx.delay@1", {{"time", 375}, {"feedback", 0.3f}, {"mix", 0.18f}, {"pingPong", 1}});
        add("hall", "fx.reverb@2", {{"size", 0.7f}, {"decay", 4}, {"mix", 0.3f}, {"lowCut", 200}});
        add("master", "master@1", {{"volume", 0.9f}});
        // The voices node's left and right each pass in series through the delay, the hall and the
        // master, one chain per channel.
        for (const char* channel : {"left", "right"}) {
            link("voices", channel, "delay", channel);
            link("delay", channel, "hall", channel);
            link("hall", channel, "master", channel);
        }
    }

    Patch patch(const char* slug, const char* name) {
        Patch patch;
        patch.schemaVersion = 1;
        patch.id = std::string("factory.xy-") + slug;
        patch.name = name;
        // The nodes and links are moved into the patch, so patch is the builder's last call.
        patch.nodes = std::move(nodes_);
        patch.links = std::move(links_);
        patch.meta.tags = {"pad", "visual"};
        return patch;
    }

private:
    std::vector<std::pair<const char*, float>> plot_; // the plot's settings, kept until finish
    std::vector<Patch::Node> nodes_;
    std::vector<Patch::Link> links_;
};

// The voice node comes first, since every operator, envelope and amplifier links from it.
PlotBuilder withVoice(Settings plot) {
    PlotBuilder builder(plot);
    builder.add("voice", "voice@1");
    return builder;
}

// A circle with six or five petals that bloom in and out; the kaleidoscope's graph takes the ratio 5.
void petalsGraph(PlotBuilder& b, float ratio, float fine) {
    // Only a ratio of exactly 5 renames the petal pair to fiveX and fiveY. The callers' finish
    // lists must use the same names. Example: petalsGraph(b, 6, 1) makes petalX and petalY.
    const bool five = ratio == 5;
    b.op("circleX", 1, 0, 0.6f);
    // The circle pair shares ratio 1 and level 0.6, with Y at phase 90. The petal pair, at level
    // 0.4 and riding the bloom envelope, puts phase 270 on its Y.
    b.op("circleY", 1, 0, 0.6f, 90.0f);
    b.op(five ? "fiveX" : "petalX", ratio, fine, 0.4f, std::nullopt, true);
    b.op(five ? "fiveY" : "petalY", ratio, fine, 0.4f, 270.0f, true);
}

Patch circle() {
    PlotBuilder b = withVoice({{"colour", 0},
                               {"width", 0.1f},
                               {"persistence", 0.25f},
                               {"glow", 0.3f},
                               {"opacity", 0.8f},
                               {"size", 1.45f}});
    b.op("sineX", 1, 0, 1);
    // The Y operator differs from X by a fine of 2 as well as its phase of 90.
    b.op("sineY", 1, 2, 1, 90.0f);
    b.finish({"sineX"}, {"sineY"}, {}, 0.03f, 1.6f);
    return b.patch("circle", "Circle and Knots");
}

Patch petals() {
    PlotBuilder b = withVoice({{"colour", 2},
                               {"width", 0.12f},
                               {"persistence", 0.6f},
                               {"glow", 0.35f},
                               {"opacity", 0.8f},
                               {"size", 1.45f}});
    b.bloom(1.2f, 1.5f, 0.6f, 1.5f);
    petalsGraph(b, 6, 1);
    b.finish({"circleX", "petalX"}, {"circleY", "petalY"}, {}, 0.03f, 1.6f);
    return b.patch("petals", "Petals");
}

Patch lotus() {
    PlotBuilder b = withVoice({{"colour", 5},
                               {"width", 0.22f},
                               {"persistence", 0.5f},
                               {"glow", 0.4f},
                               {"opacity", 0.8f},
                               {"spin", 0.12f},
                               {"tilt", 0.45f},
                               {"depth", 0.75f},
                               {"size", 1.4f}});
    b.bloom(0.8f, 1.5f, 0.7f, 1.5f);
    petalsGraph(b, 6, 1);
    // An operator at ratio 7 on the bloom envelope is the only z source; the plot's spin, tilt and
    // depth settings act on it.
    b.op("depthZ", 7, 1, 0.5f, std::nullopt, true);
    b.finish({"circleX", "petalX"}, {"circleY", "petalY"}, {"depthZ"}, 0.03f, 1.6f);
    return b.patch("lotus", "Lotus");
}

Patch lace() {
    PlotBuilder b = withVoice({{"colour", 1},
                               {"width", 0.5f},
                               {"focus", 0.25f},
                               {"persistence", 2.5f},
                               {"glow", 0.35f},
                               {"opacity", 0.5f},
                               {"size", 1.5f}});
    // No bloom here: all three pairs play at fixed levels, and the slow swell comes from the amp
    // envelope's 1.2 attack and 2.5 release.
    b.op("circleX", 1, 0, 0.52f);
    b.op("circleY", 1, 0, 0.52f, 90.0f);
    b.op("sixX", 6, 0, 0.29f);
    b.op("sixY", 6, 0, 0.29f, 270.0f);
    b.op("eightX", 8, 0.1f, 0.19f);
    b.op("eightY", 8, 0.1f, 0.19f, 90.0f);
    b.finish({"circleX", "sixX", "eightX"}, {"circleY", "sixY", "eightY"}, {}, 1.2f, 2.5f);
    return b.patch("lace", "Lace");
}

Patch kaleidoscope() {
    // blend 1 selects paint, and persistence 30 sits at the never-fades end of its range. symmetry
    // 6 with mirror draws six copies, each also mirrored.
    PlotBuilder b = withVoice({{"blend", 1},
                               {"symmetry", 6},
                               {"mirror", 1},
                               {"hue", 0.8f},
                               {"persistence", 30},
                               {"width", 0.65f},
                               {"focus", 0.75f},
                               {"opacity", 0.9f},
                               {"size", 2},
                               {"spin", 0.1f}});
    b.bloom(2, 2, 0.7f, 2);
    petalsGraph(b, 5, 3);
    b.finish({"circleX", "fiveX"}, {"circleY", "fiveY"}, {}, 0.6f, 2.5f);
    return b.patch("kaleidoscope", "Kaleidoscope");
}

Patch feedbackGel() {
    // The same graph as the kaleidoscope with the paint feedback settings on. feedback, zoom,
    // rotate, shift and echoHue act only in paint mode, which blend 1 selects.
    PlotBuilder b = withVoice({{"blend", 1},
                               {"symmetry", 6},
                               {"mirror", 1},
                               {"hue", 0.9f},
                               {"width", 0.7f},
                               {"focus", 0},
                               {"opacity", 0.2f},
                               {"size", 1.3f},
                               {"feedback", 0.975f},
                               {"zoom", 0.97f},
                               {"rotate", 2},
                               {"shift", 0.003f},
                               {"echoHue", 5}});
    b.bloom(2, 2, 0.7f, 2.5f);
    petalsGraph(b, 5, 3);
    b.finish({"circleX", "fiveX"}, {"circleY", "fiveY"}, {}, 0.8f, 3);
    return b.patch("feedback-gel", "Feedback Gel");
}

} // namespace

const std::vector<Patch>& xyPlotPatches() {
    // A function-local static, so the six patches are built once on the first call, and the
    // language makes that first build safe from any thread. The order here is the order callers
    // see.
    static const std::vector<Patch> plots{circle(), petals(), lotus(), lace(), kaleidoscope(), feedbackGel()};
    return plots;
}

} // namespace vl

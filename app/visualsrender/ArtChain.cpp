/*
 * Turns a chain of art steps wired into a Screen into shader source, and feeds that shader its
 * knob values each frame. make flattens a patch and walks back from the first Screen's in port
 * through art nodes. It gives every catalogue knob of those steps a slot index and writes the
 * source with makeSource and stepText. values then reads each slot from the stored setting plus
 * any signal linked into it. Motion smooths those numbers and turns speed knobs into running
 * phases; both rely on the slots make assigned.
 */
#include "app/visualsrender/ArtChain.h"

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/Patch.h"
#include "app/visualsrender/VisualBindingsApply.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

namespace vl {

namespace {

constexpr float artTwoPi = 6.2831855f;

struct ArtSpeed {
    std::string_view type;
    std::string_view param;
    float period;
};
// Knobs whose uniform is a phase rather than a rate. Motion adds them up each frame and wraps them
// at the period: a full turn in radians for spin and speed, and 1 for the palette cycle.
constexpr std::array<ArtSpeed, 4> artSpeeds = {{
    {"art.kaleido@1", "spin", artTwoPi},
    {"art.rotate@1", "speed", artTwoPi},
    {"art.rings@1", "speed", artTwoPi},
    {"art.palette@1", "cycle", 1.0f},
}};

// Only the first matching link counts, so a port with several sources is followed through one of
// them.
const Patch::Link* firstArtLinkInto(const Patch& patch, std::string_view node, std::string_view port) {
    for (const Patch::Link& link : patch.links)
        if (link.to.node == node && link.to.port == port) return &link;
    return nullptr;
}

bool isArtStepType(std::string_view type) {
    return type.starts_with("art.");
}

} // namespace

std::optional<float> ArtChain::speedPeriod(std::string_view type, std::string_view param) {
    for (const ArtSpeed& speed : artSpeeds)
        if (speed.type == type && speed.param == param) return speed.period;
    return std::nullopt;
}

// Indices 0 to 7 read the shader's params and 8 to 15 its signals through the generated art
// function; for example, slot 9 reads u.signals[1]. A higher index, or a knob with no slot,
// becomes the constant 0.0.
std::string ArtChain::slotText(std::span<const Slot> slots, std::string_view node, std::string_view param) {
    for (const Slot& slot : slots)
        if (slot.node == node && slot.param == param)
            return slot.index <= 15 ? "art(u, " + std::to_string(slot.index) + ")" : "0.0";
    return "0.0";
}

std::string ArtChain::stepText(const Step& step, std::span<const Slot> slots) {
    const auto S = [&](std::string_view param) { return slotText(slots, step.node, param); };
    const std::string_view type = step.type;
    // Each step becomes one line of the loop body, working on uv, the distance d or the colour
    // col. The trailing comment names the step inside the generated text.
    if (type == "art.kaleido@1")
        return "{ float n = max(" + S("folds") + ", 1.0); float a = atan2(uv.y, uv.x) + " + S("spin") +
               "; float r = length(uv); float w = TAU / n; a = abs(fract(a / w + 0.5) - 0.5) * w; "
               "uv = r * vec2(cos(a), sin(a)); }   // Kaleidoscope";
    if (type == "art.rotate@1")
        return "uv = rotate2D(" + S("angle") + " + " + S("speed") + ") * uv;   // Turn";
    if (type == "art.repeat@1") return "uv = fract(uv * " + S("scale") + ") - 0.5;   // Repeat";
    if (type == "art.rings@1")
        return "d = mix(length(uv), abs(uv.x) + abs(uv.y), " + S("shape") + ") * exp(-" + S("fade") +
               " * length(uv0)); d = abs(sin(d * " + S("count") + " + " + S("speed") + ") / max(" +
               S("count") + ", 1.0));   // Rings";
    if (type == "art.glow@1")
        return "d = pow(" + S("width") + " / max(d, 1e-4), " + S("sharp") + ");   // Glow";
    if (type == "art.palette@1")
        return "col += palette(length(uv0) + fi * " + S("spread") + " + " + S("cycle") + " + " + S("hue") +
               ", vec3(0.5), vec3(0.5), vec3(1.0), vec3(0.263, 0.416, 0.557)) * d; coloured = true;   // "
               "Colour";
    // An art type with no recipe here adds only a comment line.
    return "// " + step.type + ": nothing to draw";
}

std::string ArtChain::makeSource(std::span<const Step> steps, std::span<const Slot> slots) {
    std::string layers = "1";
    // Searched from the end, so the last layers step sets the count; without one there is a single
    // layer.
    for (auto step = steps.rbegin(); step != steps.rend(); ++step)
        if (step->type == layersType) {
            layers = "int(round(" + slotText(slots, step->node, "count") + "))";
            break;
        }
    std::string lines;
    for (const Step& step : steps) {
        // A layers step adds no line of its own; it only sets the loop count.
        if (step.type == layersType) continue;
        if (!lines.empty()) lines += "\n";
        lines += "        " + stepText(step, slots);
    }
    std::string text;
    for (const std::string_view line : {
             std::string_view(
                 "// Shader art, written by Vellora from the steps wired into the Screen. Knobs are "
                 "uniforms (art(u, i));"),
             std::string_view("// a speed's uniform is its phase, added up frame by frame."),
             std::string_view(
                 "float art(Uniforms u, int i) { return i < 8 ? u.params[i] : u.signals[i - 8]; }"),
             std::string_view(""),
             std::string_view("vec4 scene(vec2 p, Uniforms u) {"),
             std::string_view("    vec2 uv = centeredUV(p, u), uv0 = uv;"),
             std::string_view("    vec3 col = vec3(0.0);"),
             std::string_view("    float d = length(uv), t = u.time;"),
         })
        text.append(line).append("\n");
    // Whatever the knob asks for, the loop runs 1 to 6 times, one colour layer each, and fi lets a
    // step vary by layer.
    text += "    int layers = clamp(" + layers + ", 1, 6);\n";
    text += "    for (int i = 0; i < 6; i++) {\n";
    text += "        if (i >= layers) break;\n";
    text += "        float fi = float(i);\n";
    text += "        bool coloured = false;\n";
    text += lines + "\n";
    text += "        if (!coloured) col += vec3(d);   // no Colour step: white light\n";
    text += "    }\n";
    // A soft limit divides every channel by one plus a quarter of the brightest channel. Example:
    // a peak of 4 comes down to 4 / 2 = 2.
    text += "    col = col / (1.0 + max(col.r, max(col.g, col.b)) * 0.25);\n";
    text += "    return vec4(col, 1.0);\n";
    text += "}";
    return text;
}

std::optional<ArtChain> ArtChain::make(const Patch& patch, int part, const ModuleCatalog& catalog) {
    const Patch flat = patch.flattened();
    std::unordered_map<std::string_view, const Patch::Node*> byID;
    // try_emplace keeps the first node of any id. The map's views point into flat, which lives
    // until make returns.
    for (const Patch::Node& node : flat.nodes) byID.try_emplace(node.id.view(), &node);

    for (const Patch::Node& screen : flat.nodes) {
        if (screen.type != screenType) continue;
        const Patch::Link* link = firstArtLinkInto(flat, screen.id, "in");
        if (!link) continue;
        std::vector<Step> steps;
        std::set<std::string, std::less<>> visited;
        std::string current(link->from.node.view());
        // Walks upstream from the Screen's source. It stops at an unknown id, a node that is not
        // an art step, a node already seen (a loop), or a node with nothing in its in port.
        while (true) {
            const auto found = byID.find(current);
            if (found == byID.end()) break;
            const Patch::Node& node = *found->second;
            if (!isArtStepType(node.type)) break;
            if (!visited.insert(current).second) break;
            // Inserted at the front, so steps run from the start of the chain to the step next to
            // the Screen, the order the shader applies them.
            steps.insert(steps.begin(), Step{current, std::string(node.type.view())});
            const Patch::Link* into = firstArtLinkInto(flat, current, "in");
            if (!into) break;
            current = std::string(into->from.node.view());
        }
        if (steps.empty()) continue;

        ArtChain chain;
        chain.part = part;
        chain.steps = std::move(steps);
        int n = 0;
        // Slots are numbered across all steps in order, each catalogue knob taking the next index;
        // a step type missing from the catalogue gets none. Example: a step with two knobs
        // followed by one with three fills 0–1 and 2–4.
        for (const Step& step : chain.steps)
            if (const ModuleCatalog::Module* module = catalog.module(step.type))
                for (const ModuleCatalog::Param& param : module->params)
                    chain.slots.push_back(Slot{step.node, param.name, n++});
        chain.source = makeSource(chain.steps, chain.slots);
        // Only the first Screen with a non-empty chain is used; later Screens in the same patch
        // are ignored.
        return chain;
    }
    return std::nullopt;
}

std::optional<ArtChain> ArtChain::find(std::span<const Patch* const> patches, const ModuleCatalog& catalog) {
    // Parts are tried in order and null entries are skipped. The index of the first part with a
    // chain is stored in that chain.
    for (std::size_t part = 0; part < patches.size(); ++part)
        if (patches[part])
            if (std::optional<ArtChain> chain = make(*patches[part], int(part), catalog)) return chain;
    return std::nullopt;
}

std::array<float, ArtChain::slotCount> ArtChain::values(const Patch& patch, const ModuleCatalog& catalog,
                                                        std::span<const Slot> slots,
                                                        const PartPortReadings* readings, std::size_t part) {
    std::array<float, slotCount> result{};
    const Patch flat = patch.flattened();
    for (const Slot& slot : slots) {
        if (slot.index < 0 || slot.index > 15) continue;
        const auto node =
            std::find_if(flat.nodes.begin(), flat.nodes.end(),
                         [&](const Patch::Node& candidate) { return candidate.id == slot.node; });
        if (node == flat.nodes.end()) continue;
        const ModuleCatalog::Module* module = catalog.module(node->type);
        if (!module) continue;
        const ModuleCatalog::Param* param = module->param(slot.param);
        if (!param) continue;
        const auto stored = node->params.find(slot.param);
        // Starts from the stored setting, or the catalogue default when the node stores none. It
        // then adds the last reading of each source linked into the port named after the knob,
        // read for this part.
        float v = stored != node->params.end() ? float(stored->second) : param->defaultValue;
        for (const Patch::Link& link : flat.links) {
            if (link.to.node != slot.node || link.to.port != slot.param) continue;
            if (!readings || part >= readings->partCount()) continue;
            if (const auto reading = readings->read(part, link.from.node, link.from.port)) v += reading->last;
        }
        // The upper bound is raised to min when max lies below it, since std::clamp needs low ≤
        // high. Slots not filled stay 0.
        result[std::size_t(slot.index)] = std::clamp(v, param->min, std::max(param->min, param->max));
    }
    return result;
}

std::vector<float> ArtChain::Motion::advance(const ArtChain& chain, std::span<const float> values, float dt) {
    // A new source or a different number of values restarts the state: smoothing jumps straight to
    // the values and every phase returns to 0.
    if (source != chain.source || smoothed.size() != values.size()) {
        source = chain.source;
        smoothed.assign(values.begin(), values.end());
        phase.assign(values.size(), 0.0f);
    }
    // A one-pole follower with a 0.1 s time constant. At dt = 1/60, k ≈ 0.154, so each frame
    // closes about 15% of the gap; dt ≤ 0 freezes the values.
    const float k = dt <= 0 ? 0.0f : 1 - std::exp(-dt / 0.1f);
    for (std::size_t i = 0; i < values.size(); ++i) smoothed[i] += k * (values[i] - smoothed[i]);
    std::vector<float> result = smoothed;
    for (const Slot& slot : chain.slots) {
        if (slot.index < 0 || std::size_t(slot.index) >= values.size()) continue;
        const auto step = std::find_if(chain.steps.begin(), chain.steps.end(),
                                       [&](const Step& candidate) { return candidate.node == slot.node; });
        if (step == chain.steps.end()) continue;
        const std::optional<float> period = speedPeriod(step->type, slot.param);
        if (!period) continue;
        const std::size_t i = std::size_t(slot.index);
        // The phase grows by the smoothed speed times dt and wraps at the period. fmod keeps the
        // sign, so a negative speed runs towards −period. Example: speed 3 at dt = 1/60 adds 0.05
        // per frame, and that phase replaces the speed in the result.
        phase[i] = std::fmod(smoothed[i] * dt + phase[i], *period);
        result[i] = phase[i];
    }
    return result;
}

} // namespace vl

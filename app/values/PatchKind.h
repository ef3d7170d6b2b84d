// The ten kinds of sound (basic, lead, pad, keys, bass, pluck, bell, brass, drums, fx) with their
// colours, and how a sound gets one. A kind is never a field of the sound file: a tag that names a
// kind decides, else the kind is guessed from the envelope that shapes the voice's loudness and
// from whether the patch is wired for frequency modulation. Pure functions of their arguments;
// any thread.
#pragma once

#include "SynthEngine/patch/Patch.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

class PatchKind {
public:
    // In this order: the order of allCases, and the order in which tags are tried.
    enum Value : std::uint8_t { basic, lead, pad, keys, bass, pluck, bell, brass, drums, fx };

    // A colour in sRGB, each channel 0 to 1.
    struct Color {
        float red = 0;
        float green = 0;
        float blue = 0;
        float opacity = 1;
        bool operator==(const Color&) const = default;
    };

    constexpr PatchKind(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The ten kinds in their order.
    static constexpr std::array<PatchKind, 10> allCases() {
        return {basic, lead, pad, keys, bass, pluck, bell, brass, drums, fx};
    }
    // The kind whose raw value is exactly the text (case-sensitive); none for any other text.
    static std::optional<PatchKind> fromRawValue(std::string_view rawValue);
    // The case name: "basic" … "fx". Where the interface names a kind it capitalises the first letter.
    std::string_view rawValue() const;
    // The kind's colour, opaque.
    Color color() const;

    // The kind of a sound, never failing. The first rule that holds decides:
    //  1. the first kind, in kind order, whose raw value equals one of the tags lower-cased;
    //  2. no amp envelope and no "env.adsr@1" node: basic (E below is the amp envelope, else the
    //     first "env.adsr@1" node);
    //  3. E is an "env.hit@1": drums;
    //  4. E stores an attack of 0.25 or more: pad;
    //  5. E stores a sustain of 0.05 or less, and stores no decay or one of 1 or less: pluck;
    //  6-7. E stores a sustain of 0.05 or less and a decay above 1: bell with FM, else keys;
    //  8. the patch uses FM: brass;
    //  9. the patch is the default sound under its own id, name and metadata: basic;
    // 10. otherwise lead.
    // Only settings the node stores count; catalogue defaults are not consulted.
    static PatchKind guess(const Patch& patch);

private:
    Value value_;
};

// The "env.adsr@1" or "env.hit@1" node that shapes the loudness of the voice: linked into an input
// whose name begins with "gain" of a node that feeds the first "out@1" (looking past "granular@1" and
// "analyzer@1" stages, see upstreamSource). None when there is no such node. Only the nodes and links
// of the patch given are searched; modules of your own are not expanded. Points into the patch.
const Patch::Node* ampEnvelope(const Patch& patch);

// The node a signal really comes from: from the node with this id, walks back through the "in" input
// of "granular@1" and "analyzer@1" stages (the first link into it, in link order) until a node of
// another type, a missing node, a stage without an input link, or a stage already visited.
std::string upstreamSource(const Patch& patch, std::string_view id);

// Whether the patch is wired for frequency modulation: a link ends at the "pm" input of an
// "fm.op@1" node, or an "osc.sine@1" node gets two or more links into its "phase" input.
bool usesFM(const Patch& patch);

} // namespace vl

template <>
struct std::hash<vl::PatchKind> {
    std::size_t operator()(vl::PatchKind kind) const noexcept { return std::hash<int>()(int(kind)); }
};

// A picture made of modules: a chain of art steps (types "art.…") wired one into the next and into the
// "in" of a Screen, turned into one scene in GLSL. Every setting of every step is a uniform slot
// (0…7 the block's params, 8…15 its signals), so turning an art knob moves the picture without a new
// compile; speeds become phases added up frame by frame. Main thread (the texts: any thread).
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

struct Patch;
class ModuleCatalog;
class PartPortReadings;

struct ArtChain {
    struct Step {
        std::string node; // the node id in the flattened patch
        std::string type; // "art.kaleido@1"…
        bool operator==(const Step&) const = default;
    };
    struct Slot {
        std::string node;
        std::string param;
        int index = 0; // 0…7 params, 8…15 signals, 16 and on not drawn from
        bool operator==(const Slot&) const = default;
    };
    // What the renderer keeps between frames: the eased slot values and the speeds' phases, restarted
    // when the chain's source changes.
    struct Motion {
        std::string source;
        std::vector<float> smoothed;
        std::vector<float> phase;
        // The values for the block: each eased toward `values` (time constant 0.1 s; dt ≤ 0 holds),
        // a speed slot's value its phase, wrapped at the speed's period.
        std::vector<float> advance(const ArtChain& chain, std::span<const float> values, float dt);
    };

    static constexpr std::size_t slotCount = 16;
    static constexpr std::string_view screenType = "screen@1";
    static constexpr std::string_view layersType = "art.layers@1";

    int part = 0;
    std::vector<Step> steps; // from the step farthest from the screen to the one wired into it
    std::vector<Slot> slots;
    std::string source;
    bool operator==(const ArtChain&) const = default;

    // The chain of one patch: the first screen whose "in" is fed by an art step, walked back along
    // the steps' "in" inputs until a module that is not an art step, a missing node or a loop.
    static std::optional<ArtChain> make(const Patch& patch, int part, const ModuleCatalog& catalog);
    // The chain of the first part that has one.
    static std::optional<ArtChain> find(std::span<const Patch* const> patches, const ModuleCatalog& catalog);

    // The 16 slot values: each setting as the node stores it (else its default), plus the last value
    // of every output wired into it, within the setting's range.
    static std::array<float, slotCount> values(const Patch& patch, const ModuleCatalog& catalog,
                                               std::span<const Slot> slots, const PartPortReadings* readings,
                                               std::size_t part);

    // The scene text, and its pieces.
    static std::string makeSource(std::span<const Step> steps, std::span<const Slot> slots);
    static std::string stepText(const Step& step, std::span<const Slot> slots);
    static std::string slotText(std::span<const Slot> slots, std::string_view node, std::string_view param);
    // The period a speed setting's phase wraps at, or none for a setting that is not a speed.
    static std::optional<float> speedPeriod(std::string_view type, std::string_view param);
};

} // namespace vl

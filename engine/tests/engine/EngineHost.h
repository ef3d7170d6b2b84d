// An engine driven through its C interface, as a host drives it, for the engine's tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "synthengine.h"
#include "testsupport/AllocationTrap.h"

namespace enginetest {

// An engine and the frames it rendered, with every render counted by an allocation trap.
struct Host {
    se_engine* engine;
    std::vector<float> left, right;
    uint64_t allocations = 0;

    explicit Host(double rate = 48000) : engine(se_engine_create(512, rate)) {}
    ~Host() { se_engine_destroy(engine); }

    // Renders in buffers of `buffer` frames and appends the result.
    void render(size_t frames, uint32_t buffer = 256) {
        std::vector<float> l(buffer), r(buffer);
        for (size_t done = 0; done < frames;) {
            const uint32_t n = uint32_t(std::min<size_t>(buffer, frames - done));
            {
                vltest::AllocationTrap trap;
                se_engine_render(engine, l.data(), r.data(), n);
                allocations += trap.total();
            }
            left.insert(left.end(), l.begin(), l.begin() + n);
            right.insert(right.end(), r.begin(), r.begin() + n);
            done += n;
        }
    }

    // Loads the patch, which it frees, failing the test with the engine's words when it is refused,
    // then renders `settle` frames so that the engine takes it over.
    void load(se_patch* patch, size_t settle) {
        se_load_error error;
        const int32_t code = se_engine_load_patch(engine, patch, &error);
        se_patch_free(patch);
        ASSERT_EQ(code, 0) << error.node << ' ' << error.detail;
        render(settle);
    }

    std::vector<se_played_event> played() {
        std::vector<se_played_event> events;
        se_played_event event;
        while (se_engine_pop_played_event(engine, &event)) events.push_back(event);
        return events;
    }
};

// The default sound's sine voice, whose notes the caller feeds to "voice": a phasor at the voice's
// frequency into a sine, through an amplifier opened by an envelope on the voice's gate; with an
// output module.
inline void addSineVoice(se_patch* patch) {
    const char* nodes[][2] = {{"voice", "voice@1"}, {"phasor", "osc.phasor@1"}, {"sine", "osc.sine@1"},
                              {"env", "env.adsr@1"}, {"vca", "vca@1"},          {"out", "out@1"}};
    for (auto& node : nodes) se_patch_add_node(patch, node[0], node[1]);
    se_patch_add_link(patch, "l1", "voice", "freq", "phasor", "freq");
    se_patch_add_link(patch, "l2", "phasor", "out", "sine", "phase");
    se_patch_add_link(patch, "l3", "sine", "out", "vca", "in");
    se_patch_add_link(patch, "l4", "voice", "gate", "env", "gate");
    se_patch_add_link(patch, "l5", "env", "out", "vca", "gain");
}

} // namespace enginetest

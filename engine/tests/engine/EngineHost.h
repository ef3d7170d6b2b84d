// An engine driven through its C interface, as a host drives it, for the engine's tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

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

    std::vector<se_played_event> played() {
        std::vector<se_played_event> events;
        se_played_event event;
        while (se_engine_pop_played_event(engine, &event)) events.push_back(event);
        return events;
    }
};

} // namespace enginetest

// Whether a module that takes over another instance's running state goes on exactly where that one
// would have.
#pragma once

#include "tests/modules/ModuleHarness.h"
#include "tests/modules/TestSignals.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace vltest {

// Renders `type` on noise straight through; then renders `split` frames in a second instance and
// hands its state to a third, which has rendered a past of its own (handed back in exchange), and
// which must then go on bit for bit like the first.
inline void expectHandOverGoesOn(std::string_view type, std::initializer_list<std::pair<const char*, float>> settings,
                                 size_t frames, size_t split) {
    ModuleHarness straight(type), before(type), after(type);
    const auto in = noise(frames, 31);
    for (ModuleHarness* b : {&straight, &before, &after}) {
        for (auto [name, value] : settings) b->set(name, value);
        b->input("left", in);
    }
    after.input("left", noise(split, 32));
    const auto reference = straight.render(int64_t(frames))["left"];
    before.render(int64_t(split));
    after.render(int64_t(split), 77);
    after.swapStateWith(before);
    after.input("left", std::vector<float>(in.begin() + std::ptrdiff_t(split), in.end()));
    const auto second = after.render(int64_t(frames - split))["left"];
    for (size_t i = 0; i < second.size(); ++i) ASSERT_EQ(second[i], reference[split + i]) << type << " frame " << split + i;
}

} // namespace vltest

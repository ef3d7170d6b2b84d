// Building and rendering graphs directly, the way the engine's render does between events.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/DefaultPatch.h"
#include "core/Graph.h"
#include "testsupport/AllocationTrap.h"

namespace graphtest {

using se::graph::Graph;
using se::graph::LoadError;
using se::graph::PatchBuilder;
using se::graph::Runtime;

// A sample no module's arithmetic makes: a NaN with a payload of its own.
inline constexpr uint32_t poison = 0x7fa5a5a5u;

using Nodes = std::initializer_list<std::pair<const char*, const char*>>;
// A link written as an id and two "node.port" ends.
struct L {
    const char* id;
    const char* from;
    const char* to;
};

inline bool link(PatchBuilder& b, const L& l) {
    const std::string from = l.from, to = l.to;
    const size_t f = from.find('.'), t = to.find('.');
    return b.addLink(l.id, from.substr(0, f), from.substr(f + 1), to.substr(0, t), to.substr(t + 1));
}

// Nodes, links (written "node.port") and settings added to a builder one by one, each call chained
// on the last; a link the builder refuses fails the test.
struct Wiring {
    PatchBuilder b;
    int links = 0;

    Wiring& node(const std::string& id, const char* type) {
        b.addNode(id, type);
        return *this;
    }
    Wiring& link(const std::string& from, const std::string& to) {
        const size_t f = from.find('.'), t = to.find('.');
        EXPECT_TRUE(b.addLink("l" + std::to_string(links++), from.substr(0, f), from.substr(f + 1), to.substr(0, t),
                              to.substr(t + 1)))
            << from << " -> " << to << ": " << b.error.detail;
        return *this;
    }
    Wiring& set(const std::string& id, const char* param, float value) {
        b.setParam(b.findNode(id), param, value);
        return *this;
    }
};

inline PatchBuilder build(Nodes nodes, std::initializer_list<L> links = {}) {
    PatchBuilder b;
    for (auto [id, type] : nodes) b.addNode(id, type);
    for (const L& l : links) link(b, l);
    return b;
}

// The patch a new engine plays: voice, phasor, sine, envelope, VCA at 0.25, output.
inline PatchBuilder defaultPatch() {
    PatchBuilder b;
    se::fillDefaultPatch(b);
    return b;
}

inline std::unique_ptr<Graph> compiled(const PatchBuilder& b, Runtime runtime, double rate = 48000) {
    LoadError error;
    auto graph = se::graph::compile(b, 512, error, runtime, rate);
    EXPECT_NE(graph, nullptr) << error.code << ' ' << error.node << ' ' << error.item << ' ' << error.detail;
    return graph;
}

// Fails unless a and b hold the same floats, bit for bit.
inline void expectSameBits(const std::vector<float>& a, const std::vector<float>& b, const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(a[i]), std::bit_cast<uint32_t>(b[i])) << what << " at " << i;
}

// The render index of the node with this id, or -1.
inline int32_t nodeIndex(const Graph& graph, const char* id) {
    const auto& nodes = graph.topology().nodes();
    for (size_t n = 0; n < nodes.size(); ++n)
        if (nodes[n].id == id) return int32_t(n);
    return -1;
}

// Renders a graph piece by piece (at most 512 frames) with no events in between, counting every
// allocation on this thread.
class Driver {
public:
    explicit Driver(Graph& graph, uint64_t start = 0) : graph_(&graph), time_(start) {}

    void use(Graph& graph) { graph_ = &graph; }
    uint64_t time() const { return time_; }
    uint64_t allocations() const { return allocations_; }

    // Appends `frames` rendered frames to left and right.
    void render(size_t frames, size_t piece = 512) {
        const size_t start = left.size();
        left.resize(start + frames);
        right.resize(start + frames);
        vltest::AllocationTrap trap;
        for (size_t done = 0; done < frames;) {
            const int32_t n = int32_t(std::min({piece, frames - done, size_t(512)}));
            std::fill_n(scratchLeft_, n, 0.0f);
            std::fill_n(scratchRight_, n, 0.0f);
            graph_->readings().clearCaptures(n);
            graph_->renderVoices(scratchLeft_, scratchRight_, n, 0, time_);
            graph_->renderGlobal(scratchLeft_, scratchRight_, left.data() + start + done, right.data() + start + done, n,
                                 time_);
            time_ += uint64_t(n);
            done += size_t(n);
        }
        allocations_ += trap.total();
    }

    std::vector<float> left, right;

private:
    Graph* graph_;
    uint64_t time_;
    uint64_t allocations_ = 0;
    float scratchLeft_[512];
    float scratchRight_[512];
};

// Five voices of the patch played in both runtimes at the rate: notes `firstNote`, +`noteStep`, …
// struck, rendered in uneven pieces (`pieces`), released and rendered `tail` frames on. Checks that
// nothing was allocated while rendering; returns the left channels, the classic runtime's first.
struct BothRuntimes {
    std::vector<float> classic, lanes;
};
inline BothRuntimes renderInBothRuntimes(const PatchBuilder& patch, double rate, int firstNote, int noteStep,
                                         std::initializer_list<size_t> pieces, size_t tail) {
    BothRuntimes rendered;
    for (auto runtime : {Runtime::Classic, Runtime::Lanes}) {
        const auto graph = compiled(patch, runtime, rate);
        if (graph == nullptr) {
            ADD_FAILURE() << "the patch does not compile";
            return {};
        }
        Driver driver(*graph);
        for (int v = 0; v < 5; ++v) graph->voices().noteOn(v, firstNote + noteStep * v, 0.8f);
        for (size_t piece : pieces) driver.render(piece);
        for (int v = 0; v < 5; ++v) graph->voices().noteOff(v);
        driver.render(tail);
        EXPECT_EQ(driver.allocations(), 0u) << rate;
        (runtime == Runtime::Lanes ? rendered.lanes : rendered.classic) = std::move(driver.left);
    }
    return rendered;
}

// Renders one piece of `n` frames (at most 512) at `time`, the way the engine does between events:
// published levels and captures cleared, the voices' mix rendered, the global section writing the
// master's output to outLeft and outRight.
inline void renderPiece(Graph& graph, int32_t n, uint64_t time, float* outLeft, float* outRight) {
    float left[512] = {}, right[512] = {};
    graph.readings().clearPublished();
    graph.readings().clearCaptures(n);
    graph.renderVoices(left, right, n, 0, time);
    graph.renderGlobal(left, right, outLeft, outRight, n, time);
}

// A voice that starts (note >= 0) or stops (note < 0) at a frame.
struct VoiceEvent {
    size_t at;
    int voice, note;
};

// Plays `frames` frames in uneven pieces, taken in turn from `pieces`, never longer than `block` and
// cut at every event, starting (at a velocity that grows with the voice) and stopping voices as
// `events` say. After each piece, `piece(n, outLeft, outRight)`. Allocates nothing itself.
template <class Piece>
void playInPieces(Graph& graph, std::span<const VoiceEvent> events, std::span<const size_t> pieces, size_t frames,
                  size_t block, Piece&& piece) {
    float outLeft[512], outRight[512];
    uint64_t time = 0;
    for (size_t i = 0; time < frames; ++i) {
        for (const VoiceEvent& e : events) {
            if (e.at != time) continue;
            if (e.note >= 0) graph.voices().noteOn(e.voice, e.note, 0.4f + 0.03f * float(e.voice));
            else graph.voices().noteOff(e.voice);
        }
        size_t n = std::min({pieces[i % pieces.size()], block, size_t(frames - time), size_t(512)});
        for (const VoiceEvent& e : events)
            if (e.at > time) n = std::min(n, e.at - size_t(time));
        renderPiece(graph, int32_t(n), time, outLeft, outRight);
        piece(n, outLeft, outRight);
        time += n;
    }
}

} // namespace graphtest

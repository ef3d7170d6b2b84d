// The sound memory budget holds for all an engine holds at once: the graph it plays, those waiting
// for the audio thread and those given back but not yet freed. A patch that passes it beside the
// graph it replaces is refused for memory at its crossing node; one that passes it only beside the
// graphs still waiting is refused as busy, and loads once they are taken over and freed.
#include "core/DefaultPatch.h"
#include "core/Engine.h"
#include "core/MemoryBudget.h"
#include "modules/granular/GranularModule.h"

#include "synthengine.h"
#include "testsupport/AllocationTrap.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using se::graph::PatchBuilder;
using se::graph::soundMemoryBudget;

constexpr const char* heldMemoryRefusal = "the patch needs more sound memory than the engine allows";
constexpr const char* heldBusyRefusal = "a previous patch is still being loaded";

// A voice playing a saw through `count` granular modules in a row, each named `prefix` and its place.
// A granular node holds about 12 MiB at 48 kHz.
PatchBuilder grainRow(int count, const std::string& prefix = "g") {
    PatchBuilder b;
    b.addNode("voice", "voice@1");
    b.addNode("osc", "osc.basic@1");
    b.addNode("out", "out@1");
    b.addLink("f", "voice", "freq", "osc", "freq");
    std::string previous = "osc";
    for (int i = 0; i < count; ++i) {
        const std::string id = prefix + std::to_string(i);
        b.addNode(id, "granular@1");
        b.addLink("l" + id, previous, "out", id, "in");
        previous = id;
    }
    b.addLink("last", previous, "out", "out", "in");
    return b;
}

struct HeldLoad {
    se_load_code code = SE_LOAD_OK;
    se_load_error record{};
    uint64_t allocated = 0; // bytes the load allocated
};

// An engine of its own at 48 kHz, loaded and rendered as a host does.
struct HeldEngine {
    std::unique_ptr<se::Engine> engine = std::make_unique<se::Engine>(48000);
    float left[256] = {}, right[256] = {};
    uint64_t renderAllocations = 0;

    HeldLoad load(const PatchBuilder& patch) {
        HeldLoad result;
        std::memset(&result.record, 0x55, sizeof result.record);
        const vltest::AllocationTrap trap;
        result.code = engine->loadPatch(patch, &result.record);
        result.allocated = trap.bytes();
        return result;
    }
    // One buffer: the audio thread takes over at most one waiting graph and gives back the one it
    // replaces.
    void render() {
        const vltest::AllocationTrap trap;
        engine->render(left, right, 256);
        renderAllocations += trap.total();
    }
    uint64_t held() const { return engine->soundMemoryHeld(); }
};

PatchBuilder smallDefaultPatch() {
    PatchBuilder b;
    se::fillDefaultPatch(b);
    return b;
}

// Loads of a patch of about 176 MiB: two fit beside the default patch, a third waiting beside them
// would pass the budget and must wait until the audio thread has taken them over and the graphs it
// gave back are freed. A long session of loads never ends up refusing.
TEST(EngineSoundMemory, WaitingPatchesShareTheBudgetUntilTakenOverAndFreed) {
    HeldEngine e;
    const uint64_t defaultFigure = e.held();
    EXPECT_GT(defaultFigure, 0u) << "the default patch counts";
    const PatchBuilder big = grainRow(15);
    ASSERT_EQ(e.load(big).code, SE_LOAD_OK);
    const uint64_t figure = e.held() - defaultFigure;
    ASSERT_GT(defaultFigure + 3 * figure, soundMemoryBudget);
    ASSERT_LE(defaultFigure + 2 * figure, soundMemoryBudget - (uint64_t(8) << 20));

    ASSERT_EQ(e.load(big).code, SE_LOAD_OK) << "two wait beside the default patch";
    EXPECT_EQ(e.held(), defaultFigure + 2 * figure);
    const HeldLoad third = e.load(big);
    EXPECT_EQ(third.code, SE_LOAD_BUSY) << "a third would pass the budget";
    EXPECT_EQ(third.record.code, SE_LOAD_BUSY);
    EXPECT_STREQ(third.record.node, "");
    EXPECT_STREQ(third.record.item, "");
    EXPECT_STREQ(third.record.detail, heldBusyRefusal);
    EXPECT_LT(third.allocated, uint64_t(4) << 20) << "refused before its modules are made";
    EXPECT_EQ(e.held(), defaultFigure + 2 * figure);

    // The first is taken over and the default patch given back: the next load frees it, but the
    // first plays and the second waits, so a third still passes.
    e.render();
    EXPECT_EQ(e.load(big).code, SE_LOAD_BUSY);
    EXPECT_EQ(e.held(), 2 * figure) << "the default patch given back is freed";
    // The second is taken over and the first given back: freed, it makes room.
    e.render();
    EXPECT_EQ(e.load(big).code, SE_LOAD_OK);
    EXPECT_EQ(e.held(), 2 * figure);

    for (int i = 0; i < 4; ++i) {
        e.render();
        ASSERT_EQ(e.load(big).code, SE_LOAD_OK) << "load " << i << " of a long session";
        EXPECT_EQ(e.held(), 2 * figure) << "load " << i;
    }
    EXPECT_EQ(e.renderAllocations, 0u);
}

// A patch of about 294 MiB fits alone but not beside another one it replaces: it is refused for
// memory, naming the node at which the sum passes the budget (whole, though the record cuts it),
// and the engine plays on. Once a small patch has replaced the big one, it loads.
TEST(EngineSoundMemory, APatchThatPassesTheBudgetBesideTheOneItReplacesIsRefusedAtItsCrossingNode) {
    HeldEngine e;
    const uint64_t defaultFigure = e.held();
    ASSERT_EQ(e.load(grainRow(25)).code, SE_LOAD_OK);
    const uint64_t figure = e.held() - defaultFigure;
    e.render();

    const std::string prefix(70, 'g');
    const PatchBuilder again = grainRow(25, prefix);
    const HeldLoad refused = e.load(again);
    EXPECT_EQ(refused.code, SE_LOAD_OUTPUT_STRUCTURE);
    EXPECT_EQ(refused.record.code, SE_LOAD_OUTPUT_STRUCTURE);
    EXPECT_STREQ(refused.record.item, "");
    EXPECT_STREQ(refused.record.detail, heldMemoryRefusal);
    EXPECT_LT(refused.allocated, uint64_t(4) << 20) << "refused before its modules are made";
    const std::string node = e.engine->refusedNode();
    ASSERT_EQ(node.rfind(prefix, 0), 0u) << node;
    EXPECT_EQ(std::string(refused.record.node), node.substr(0, 63)) << "the record holds it cut";
    const uint64_t crossing = std::stoull(node.substr(prefix.size()));
    const uint64_t grain = se::graph::voiceCount * se::graph::GranularModule::bytesFor(48000);
    EXPECT_LE(figure + crossing * grain, soundMemoryBudget) << node;
    EXPECT_GT(figure + (crossing + 1) * grain, soundMemoryBudget - (uint64_t(8) << 20)) << node;
    EXPECT_EQ(e.held(), figure) << "the refusal holds nothing more";

    ASSERT_EQ(e.load(smallDefaultPatch()).code, SE_LOAD_OK);
    EXPECT_EQ(e.engine->refusedNode(), "");
    e.render();
    EXPECT_EQ(e.load(again).code, SE_LOAD_OK) << "beside the small patch it replaces, it fits";
    EXPECT_EQ(e.held(), defaultFigure + figure);
    e.render();
    EXPECT_EQ(e.renderAllocations, 0u);
}

} // namespace

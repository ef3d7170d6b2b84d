// Reloading the playing patch, as a host does after every edit: each load builds the new graph's
// large state (delay lines, reverb rings) in the blocks of the graph the audio thread gave back,
// instead of asking the heap for them again, and a recycled block reads as a fresh one.
#include "EngineHost.h"
#include "modules/dsp/RecycledBlocks.h"

#include <functional>
#include <string>

namespace {

using enginetest::addSineVoice;
using enginetest::Host;
using se::dsp::BlockRecycler;
using se::dsp::RecycledVector;

// The sine voice into a global effect of `kind` (stereo ports "left" and "right") and the master.
void addGlobalEffect(se_patch* patch, const char* kind) {
    addSineVoice(patch);
    se_patch_add_link(patch, "l6", "vca", "out", "out", "in");
    se_patch_add_node(patch, "voices", "voices@1");
    se_patch_add_node(patch, "fx", kind);
    se_patch_add_node(patch, "master", "master@1");
    se_patch_add_link(patch, "L1", "voices", "left", "fx", "left");
    se_patch_add_link(patch, "R1", "voices", "right", "fx", "right");
    se_patch_add_link(patch, "L2", "fx", "left", "master", "left");
    se_patch_add_link(patch, "R2", "fx", "right", "master", "right");
}

// The sine voice through a delay line in every voice.
void addVoiceDelay(se_patch* patch) {
    addSineVoice(patch);
    se_patch_add_node(patch, "fx", "delay@1");
    se_patch_add_link(patch, "l6", "vca", "out", "fx", "in");
    se_patch_add_link(patch, "l7", "fx", "out", "out", "in");
}

TEST(EngineReload, ASessionOfReloadsBuildsLargeStateInTheMemoryOfTheRetiredGraph) {
    struct Case {
        const char* name;
        std::function<void(se_patch*)> fill;
    };
    const Case cases[] = {
        {"fx.delay@1", [](se_patch* p) { addGlobalEffect(p, "fx.delay@1"); }},
        {"fx.reverb@2", [](se_patch* p) { addGlobalEffect(p, "fx.reverb@2"); }},
        {"delay@1", addVoiceDelay},
    };
    for (const Case& c : cases) {
        Host host;
        const auto patch = [&](float level) {
            se_patch* p = se_patch_new();
            c.fill(p);
            se_patch_set_param(p, "vca", "level", level);
            return p;
        };
        se_engine_note_on(host.engine, 57, 0.8f);
        host.load(patch(0.25f), 2048);
        // The engine frees a graph at the load after the one that replaced it: from the third load
        // on, the graph given back holds state blocks of the patch being loaded.
        uint64_t fresh = 0;
        for (int load = 0; load < 8; ++load) {
            se_patch* p = patch(load % 2 ? 0.25f : 0.2f);
            se_load_error error{};
            int32_t code = 0;
            uint64_t bytes = 0;
            {
                vltest::AllocationTrap trap;
                code = se_engine_load_patch(host.engine, p, &error);
                bytes = trap.bytes();
            }
            se_patch_free(p);
            ASSERT_EQ(code, SE_LOAD_OK) << c.name << ' ' << error.detail;
            host.render(1024);
            if (load == 0) fresh = bytes;
            if (load < 2) continue;
            EXPECT_LT(bytes * 4, fresh) << c.name << ": load " << load << " allocated " << bytes
                                        << " bytes, a load with nothing to recycle " << fresh;
        }
        EXPECT_EQ(host.allocations, 0u) << c.name << ": the audio thread allocated";
        EXPECT_EQ(se_engine_active_voices(host.engine), 1) << c.name;
    }
}

TEST(BlockRecycler, GivesAFreedLargeBlockBackForTheSameSizeOnlyAndReadingAsFresh) {
    constexpr size_t large = BlockRecycler::smallestBlock / sizeof(float);
    BlockRecycler recycler;
    const float* kept = nullptr;
    {
        RecycledVector<float> line(large, 1.0f);
        kept = line.data();
    }
    ASSERT_EQ(BlockRecycler::kept(), 1);
    RecycledVector<float> longer(2 * large);
    EXPECT_NE(longer.data(), kept) << "a block of another size";
    EXPECT_EQ(BlockRecycler::kept(), 1);
    RecycledVector<float> same;
    same.assign(large, 0.0f);
    EXPECT_EQ(same.data(), kept);
    EXPECT_EQ(BlockRecycler::kept(), 0);
    for (float v : same) ASSERT_EQ(v, 0.0f) << "the last owner's samples show through";
}

TEST(BlockRecycler, KeepsNothingSmallOrWithoutARecyclerAndFreesWhatItKeptWhenItEnds) {
    constexpr size_t large = BlockRecycler::smallestBlock / sizeof(float);
    {
        RecycledVector<float> outside(large);
    }
    EXPECT_EQ(BlockRecycler::kept(), 0) << "no recycler is alive";

    vltest::AllocationTrap trap;
    {
        BlockRecycler outer;
        {
            RecycledVector<float> small(large - 1);
        }
        EXPECT_EQ(BlockRecycler::kept(), 0) << "a block below the smallest kept";
        {
            BlockRecycler inner;
            { RecycledVector<float> line(large); }
            EXPECT_EQ(BlockRecycler::kept(), 1);
        }
        EXPECT_EQ(BlockRecycler::kept(), 0) << "the inner recycler's blocks stay with it";
        { RecycledVector<float> line(large); }
        EXPECT_EQ(BlockRecycler::kept(), 1);
    }
    EXPECT_EQ(BlockRecycler::kept(), 0);
    EXPECT_EQ(trap.frees(), trap.allocations()) << "a block outlived the recycler that kept it";
}

} // namespace

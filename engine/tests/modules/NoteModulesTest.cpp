// The note module kinds: each maker builds its class, and the two pass-through kinds.
#include "modules/notes/Chance.h"
#include "modules/notes/ChordNotes.h"
#include "modules/notes/Drift.h"
#include "modules/notes/Euclid.h"
#include "modules/notes/Perform.h"
#include "modules/notes/TrackNotes.h"
#include "tests/modules/NoteModuleBench.h"

#include <gtest/gtest.h>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using vltest::NoteModuleBench;
using vltest::NoteRecord;

TEST(NoteModules, EachKindIsMadeAsItsClass) {
    struct Case {
        const char* type;
        const std::type_info& kind;
    };
    const Case cases[] = {
        {"notes.in@1", typeid(se::graph::TrackNotes)},   {"euclid@1", typeid(se::graph::Euclid)},
        {"chordnotes@1", typeid(se::graph::ChordNotes)}, {"chance@1", typeid(se::graph::Chance)},
        {"drift@1", typeid(se::graph::Drift)},           {"perform@1", typeid(se::graph::Perform)},
    };
    for (const Case& c : cases) {
        const auto* info = se::graph::findModuleInfo(c.type);
        ASSERT_NE(info, nullptr) << c.type;
        ASSERT_TRUE(info->maker) << c.type;
        EXPECT_TRUE(info->notes && !info->global && !info->any && !info->hosted) << c.type;
        EXPECT_FALSE(info->laneKernelMaker) << c.type;
        const auto made = info->maker();
        const se::graph::Module& module = *made;
        EXPECT_EQ(typeid(module), c.kind) << c.type;
        // Note modules do their work on the tick clock; nothing runs them per sample.
        EXPECT_EQ(made->asClocked(), nullptr) << c.type;
        EXPECT_FALSE(made->busy()) << c.type;
    }
}

TEST(NoteModules, TrackNotesMakesNothing) {
    NoteModuleBench bench("notes.in@1");
    EXPECT_TRUE(bench.run(0, 3840).empty());
}

TEST(NoteModules, PerformPassesItsNotesOnUnchanged) {
    NoteModuleBench bench("perform@1");
    // Settings belong to the engine's performer: the class passes notes on whatever they are.
    for (const char* name : {"feel", "dynamics", "voicing", "pedal", "rubato"}) bench.set(name, 0);
    bench.set("phrase", 16);
    const std::vector<NoteRecord> incoming = {
        {0, 0, 10, 40, 0.1f, 3}, {5, 125, 0, 127, 1.5f, 0}, {-20, -500, 30, 0, -1, 0xffffffffu}};
    bench.feed("in", incoming);
    EXPECT_EQ(bench.run(0, 240), incoming);
    // A full incoming list passes whole.
    std::vector<NoteRecord> full;
    for (int i = 0; i < 64; ++i) full.push_back(vltest::noteAt(i, uint8_t(i)));
    bench.feed("in", full);
    EXPECT_EQ(bench.run(0, 240), full);
    EXPECT_EQ(bench.dropped("out"), 0u);
}

} // namespace

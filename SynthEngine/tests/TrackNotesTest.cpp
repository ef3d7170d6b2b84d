// Wiring a sound for a song track: the track-notes node and its links.
#include "PatchFixtures.h"
#include "SynthEngine/bridge/SynthEngine.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace fixtures;
using Strings = std::vector<std::string>;

// withTrackNotes puts a node with id "track" first, of type trackNotesType, with no settings or
// extras. Its rack order is one below the smallest present (3 gives 2). Its notes output is linked
// to each voice, with link ids formed from the node id, a dash and a count from 1. Once a track
// node exists, hasTrackNotes is true and a second call returns the patch unchanged.
TEST(TrackNotes, AVoiceNothingFeedsGetsTheTrack) {
    const Patch sound = patch({node("v", "voice@1", 3), node("out", "out@1", 5)});
    const Patch wired = sound.withTrackNotes();
    ASSERT_EQ(ids(wired.nodes), (Strings{"track", "v", "out"}));
    const Patch::Node& track = wired.nodes.front();
    EXPECT_EQ(track.type, SynthEngine::trackNotesType);
    EXPECT_EQ(track.rack.order, 2) << "one below the smallest order";
    EXPECT_TRUE(track.params.empty());
    EXPECT_FALSE(track.name() || track.group() || track.plugin() || track.code());
    EXPECT_EQ(wires(wired.links), (Strings{"track-1: track.notes -> v.notes"}));
    EXPECT_TRUE(wired.hasTrackNotes());
    EXPECT_EQ(wired.withTrackNotes(), wired) << "once is enough";
}

// Targets here are the voices and the plug-in instrument, and sources are the track plus every
// existing notes output. Each target gets one link from each source it lacks. v1, already fed by
// e, gets only the track. v2 and plug get the track first, then e. The track's order is -4 - 1 =
// -5.
TEST(TrackNotes, EveryNoteSourceReachesEveryTargetOnce) {
    // A note module feeds the first voice; the second voice and a plug-in instrument get nothing.
    const Patch sound = patch({node("e", "euclid@1", -4), node("v1", "voice@1"), node("v2", "voice@1"),
                               node("plug", "au.instrument@1")},
                              {link("n", "e.notes", "v1.notes")});
    EXPECT_EQ(wires(sound.withTrackNotes().links), (Strings{
                                                       "n: e.notes -> v1.notes",
                                                       "track-1: track.notes -> v1.notes",
                                                       "track-2: track.notes -> v2.notes",
                                                       "track-3: e.notes -> v2.notes",
                                                       "track-4: track.notes -> plug.notes",
                                                       "track-5: e.notes -> plug.notes",
                                                   }));
    EXPECT_EQ(sound.withTrackNotes().nodes.front().rack.order, -5) << "also below a negative order";
}

// The node id tries "track", then "track2", "track3", and so on, skipping any taken id. Link ids
// count up from 1 after the chosen node id, skipping existing ones: "track3-1" is taken, so the
// first new link is "track3-2".
TEST(TrackNotes, TakenIdsAreSkipped) {
    const Patch sound = patch({node("track", "osc.sine@1"), node("track2", "vca@1"), node("v", "voice@1")},
                              {link("track3-1", "track.out", "track2.in")});
    const Patch wired = sound.withTrackNotes();
    EXPECT_EQ(wired.nodes.front().id, "track3");
    EXPECT_EQ(wires(wired.links).back(), "track3-2: track3.notes -> v.notes");

    const Patch taken = patch({node("v", "voice@1")}, {link("track-1", "v.gate", "v.x")});
    EXPECT_EQ(wires(taken.withTrackNotes().links).back(), "track-2: track.notes -> v.notes");
}

// A sound comes back equal when nothing can take notes, or when a notes.in@1 node is already
// present at the top or inside a group. A voice inside a group also blocks wiring, even alongside
// a top-level voice, yet it does not count as track notes.
TEST(TrackNotes, SoundsThatCannotBeWiredComeBackUnchanged) {
    struct Case {
        const char* name;
        Patch sound;
        bool hasTrackNotes;
    };
    const Case cases[] = {
        {"no voice and no instrument", patch({node("osc"), node("out", "out@1")}), false},
        {"a voice inside a module of your own",
         patch({node("v", "voice@1"), group("g", {node("inner", "voice@1")})}), false},
        {"track notes at the top", patch({node("t", "notes.in@1"), node("v", "voice@1")}), true},
        {"track notes inside a module of your own",
         patch({node("v", "voice@1"),
                group("g", {node("t", "notes.in@1"), output("o")}, {link("a", "t.notes", "o.in")})}),
         true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.sound.hasTrackNotes(), c.hasTrackNotes) << c.name;
        EXPECT_EQ(c.sound.withTrackNotes(), c.sound) << c.name;
    }
}

} // namespace
} // namespace vl

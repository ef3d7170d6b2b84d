// A drum kit's demo song: four one-bar tracks with empty clips whose sounds play the beat themselves.
#include "app/clips/DrumKitSong.h"
#include "app/visuals/BuiltInShader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

using vl::Patch;

// Checks the 909 kit's song field by field. The loop pairs track i with the i-th expected name, a
// patch id numbered i + 1, the kit's i-th volume and seed i + 1.
TEST(DrumKitSong, FourEmptyOneBarTracksWhoseSoundsPlayTheirOwnRhythm) {
    const vl::DrumKit::Kit& kit = vl::DrumKit::kit909();
    const vl::Song song = vl::DrumKit::makeSong(kit, "909 Groove");
    EXPECT_EQ(song.name, "909 Groove");
    EXPECT_EQ(song.tempo, 120);
    EXPECT_FALSE(song.key);
    EXPECT_FALSE(song.scale);
    EXPECT_TRUE(song.chords.empty());
    ASSERT_EQ(song.tracks.size(), 4u);
    const std::vector<std::string> names{"Kick", "Snare", "Closed hat", "Open hat"};
    std::set<std::string> ids;
    for (std::size_t i = 0; i < song.tracks.size(); ++i) {
        const vl::Song::Track& track = song.tracks[i];
        // Every failure inside this iteration is tagged with the drum's name, so a failing
        // expectation shows which track it came from.
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(track.name, names[i]);
        EXPECT_EQ(track.patch.id, "factory.909-beat-" + std::to_string(i + 1));
        EXPECT_TRUE(track.clip.notes.empty());
        EXPECT_EQ(track.clip.lengthBars, 1);
        EXPECT_EQ(track.clip.beatsPerBar, 4);
        EXPECT_EQ(track.clip.tempo, 120);
        EXPECT_DOUBLE_EQ(track.volume, kit.volumes[i]);
        EXPECT_EQ(track.seed, i + 1);
        EXPECT_FALSE(track.muted);
        EXPECT_FALSE(track.solo);
        // set::insert reports false in .second for a repeat, so this fails as soon as two tracks
        // share an id.
        EXPECT_TRUE(ids.insert(track.id).second);
        // The rhythm generator is expected as the first node of every track's patch; the kick
        // check below reads that same first node.
        EXPECT_EQ(track.patch.nodes.front().type, "euclid@1");
        // The generator's note tunes the drum: no voice scales the played frequency.
        EXPECT_TRUE(std::none_of(track.patch.nodes.begin(), track.patch.nodes.end(),
                                 [](const Patch::Node& node) { return node.id == "tune"; }));
    }
    const Patch::Node& kickRhythm = song.tracks[0].patch.nodes.front();
    // The kick track's generator carries the kit's note in its "note" parameter; the second test
    // checks the same parameter on another kit's snare.
    EXPECT_EQ(float(kickRhythm.params.find("note")->second), 31);
}

// A second kit gives the same layout, with the built-in "party" visual and patch ids built from
// its own name.
TEST(DrumKitSong, TakesThePartyVisualAndTheKitsNotes) {
    const vl::Song song = vl::DrumKit::makeSong(vl::DrumKit::kitTight(), "Tight");
    ASSERT_TRUE(song.visual);
    EXPECT_EQ(song.visual->builtIn(), std::optional<std::string>("party"));
    EXPECT_EQ(song.tracks[3].patch.id, "factory.tight-beat-4");
    EXPECT_EQ(song.tracks[1].patch.nodes.front().params.find("note")->second, 55);
}

} // namespace

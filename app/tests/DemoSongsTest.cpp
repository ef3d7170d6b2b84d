// The songs to start from: every song and track as its table gives it, the clips the pattern lines
// make, the changed sounds of "Odd Hours", the list built once, and the build stopping on data
// that is wrong.
#include "app/designs/FactoryDesigns.h"
#include "app/designs/SoundDesign.h"
#include "app/library/FactoryPatches.h"
#include "app/songs/DemoSongFrame.h"
#include "app/songs/DemoSongs.h"
#include "app/visuals/BuiltInShader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <set>
#include <string>
#include <vector>

namespace {

using vl::Song;

// The expected name, genre, tempo, key, scale, chords and visual id of one song.
struct SongLine {
    std::string name, genre;
    double tempo;
    std::string key, scale;
    std::vector<std::string> chords;
    std::string visual;
};

// Every song of the frame in list order; "909 Groove" is checked on its own.
const std::vector<SongLine> songLines{
    {"Sunset House", "House", 122, "A", "minor", {"Am7","Fmaj7","Dm7","Em7"}, "pulse"},
    {"Night Drive", "Synthwave", 100, "E", "minor", {"Em","C","G","D"}, "horizon"},
    {"Acid Rain", "Acid", 132, "A", "minor", {"Am","Am","C","G"}, "party"},
    {"Warehouse", "Techno", 130, "F", "minor", {"Fm","Fm","Fm","C#"}, "neon-tunnel"},
    {"Rainy Window", "Lo-fi", 82, "D", "major", {"Dmaj7","Bm7","Em7","A7"}, "aurora"},
    {"Liquid", "Drum & bass", 174, "C", "minor", {"Cm7","G#maj7","D#maj7","A#"}, "lava"},
    {"Pixel Quest", "Chiptune", 150, "C", "major", {"C","Am","F","G"}, "keys"},
    {"Funk Machine", "Funk", 108, "E", "dorian", {"Em7","A7","Em7","A7"}, "bars"},
    {"Starfield", "Ambient", 70, "D", "major", {"Dmaj7","Gmaj7","Bm7","Aadd9"}, "orrery"},
    {"Trap Lights", "Trap", 140, "C", "minor", {"Cm","G#","D#","A#"}, "mandala"},
    {"Disco Ball", "Disco", 118, "C", "major", {"Fmaj7","Em7","Dm7","Cmaj7"}, "party"},
    {"Dream Pop", "Pop", 96, "G", "major", {"G","D","Em","C"}, "aurora"},
    {"Rave 92", "Rave", 136, "A", "minor", {"Am","F","G","Em"}, "neon-tunnel"},
    {"Lounge", "Jazz", 92, "C", "major", {"Dm7","G7","Cmaj7","Am7"}, "melt"},
    {"Island Bounce", "Dembow", 96, "A", "minor", {"Am","F","C","G"}, "lava"},
    {"Epic Rise", "Trance", 138, "A", "minor", {"Am","F","C","G"}, "melt"},
    {"Wobble Town", "Dubstep", 140, "F", "minor", {"Fm","C#","G#","D#"}, "bars"},
    {"Morning Coffee", "Acoustic", 100, "C", "major", {"C","G","Am","F"}, "keys"},
    {"Night Shift", "Deep house", 120, "A", "minor", {"Am7","Fmaj7","Dm7","Em7"}, "party"},
    {"Odd Hours", "Melodic house", 118, "F", "minor", {"Fm9","Dbmaj7","Ebsus2","Cm7"}, "party"},
};

struct TrackRow {
    std::string song, name, soundID;
    double volume;
    unsigned seed;
};

// In the same order as the songs and their tracks. The track test walks both with a single index.
const std::vector<TrackRow> trackRows{
    // Sunset House
    {"Sunset House", "Kick", "factory.punch-kick", 0.8, 0},
    {"Sunset House", "Clap", "factory.clap", 0.6, 0},
    {"Sunset House", "Hats", "factory.open-hat", 0.5, 0},
    {"Sunset House", "Shaker", "factory.shaker", 0.45, 0},
    {"Sunset House", "Bass", "factory.round-saw-bass", 0.8, 0},
    {"Sunset House", "Stabs", "factory.house-stab", 0.6, 0},
    {"Sunset House", "Strings", "factory.warm-strings", 0.55, 0},
    // Night Drive
    {"Night Drive", "Kick", "factory.kick-808", 0.8, 0},
    {"Night Drive", "Snare", "factory.snare", 0.7, 0},
    {"Night Drive", "Hats", "factory.closed-hat", 0.5, 0},
    {"Night Drive", "Bass", "factory.ladder-bass", 0.8, 0},
    {"Night Drive", "Pad", "factory.analog-strings", 0.6, 0},
    {"Night Drive", "Lead", "factory.square-lead", 0.6, 0},
    // Acid Rain
    {"Acid Rain", "Kick", "factory.punch-kick", 0.8, 0},
    {"Acid Rain", "Hats", "factory.closed-hat", 0.55, 0},
    {"Acid Rain", "Clap", "factory.clap", 0.55, 0},
    {"Acid Rain", "Acid", "factory.slide-303", 0.8, 0},
    {"Acid Rain", "Pad", "factory.dark-pad", 0.5, 0},
    // Warehouse
    {"Warehouse", "Kick", "factory.punch-kick", 0.8, 0},
    {"Warehouse", "Rim", "factory.rim", 0.5, 0},
    {"Warehouse", "Hats", "factory.open-hat", 0.5, 0},
    {"Warehouse", "Bass", "factory.reese-bass", 0.8, 0},
    {"Warehouse", "Stab", "factory.house-stab", 0.55, 0},
    {"Warehouse", "Drone", "factory.dark-pad", 0.45, 0},
    // Rainy Window
    {"Rainy Window", "Kick", "factory.punch-kick", 0.7, 0},
    {"Rainy Window", "Snare", "factory.snare", 0.55, 0},
    {"Rainy Window", "Hats", "factory.closed-hat", 0.4, 0},
    {"Rainy Window", "Keys", "factory.lofi-keys", 0.8, 0},
    {"Rainy Window", "Bass", "factory.deep-sub", 0.8, 0},
    {"Rainy Window", "Kalimba", "factory.kalimba", 0.55, 0},
    // Liquid
    {"Liquid", "Kick", "factory.punch-kick", 0.8, 0},
    {"Liquid", "Snare", "factory.snare", 0.75, 0},
    {"Liquid", "Hats", "factory.shaker", 0.5, 0},
    {"Liquid", "Bass", "factory.reese-bass", 0.8, 0},
    {"Liquid", "Pad", "factory.super-pad", 0.55, 0},
    {"Liquid", "Pluck", "factory.synth-pluck", 0.5, 0},
    // Pixel Quest
    {"Pixel Quest", "Kick", "factory.punch-kick", 0.7, 0},
    {"Pixel Quest", "Noise", "factory.closed-hat", 0.5, 0},
    {"Pixel Quest", "Snare", "factory.snare", 0.6, 0},
    {"Pixel Quest", "Bass", "factory.chip-bass", 0.8, 0},
    {"Pixel Quest", "Arp", "factory.chiptune-lead", 0.45, 0},
    {"Pixel Quest", "Melody", "factory.square-lead", 0.5, 0},
    // Funk Machine
    {"Funk Machine", "Kick", "factory.punch-kick", 0.8, 0},
    {"Funk Machine", "Snare", "factory.snare", 0.7, 0},
    {"Funk Machine", "Hats", "factory.closed-hat", 0.45, 0},
    {"Funk Machine", "Bass", "factory.funk-bass", 0.8, 0},
    {"Funk Machine", "Clav", "factory.clav", 0.6, 0},
    {"Funk Machine", "Horns", "factory.brass-section", 0.5, 0},
    // Starfield
    {"Starfield", "Wash", "factory.ambient-wash", 0.8, 0},
    {"Starfield", "Glass", "factory.glass-pad", 0.45, 0},
    {"Starfield", "Chimes", "factory.chime", 0.5, 0},
    {"Starfield", "Sub", "factory.deep-sub", 0.6, 0},
    {"Starfield", "Shaker", "factory.shaker", 0.5, 0},
    // Trap Lights
    {"Trap Lights", "808", "factory.deep-sub", 0.8, 0},
    {"Trap Lights", "Kick", "factory.kick-808", 0.8, 0},
    {"Trap Lights", "Clap", "factory.clap", 0.7, 0},
    {"Trap Lights", "Hats", "factory.closed-hat", 0.45, 0},
    {"Trap Lights", "Bells", "factory.music-box", 0.5, 0},
    {"Trap Lights", "Pad", "factory.dark-pad", 0.4, 0},
    // Disco Ball
    {"Disco Ball", "Kick", "factory.punch-kick", 0.8, 0},
    {"Disco Ball", "Hats", "factory.open-hat", 0.5, 0},
    {"Disco Ball", "Clap", "factory.clap", 0.55, 0},
    {"Disco Ball", "Bass", "factory.funk-bass", 0.8, 0},
    {"Disco Ball", "Strings", "factory.analog-strings", 0.6, 0},
    {"Disco Ball", "Keys", "factory.rave-organ", 0.45, 0},
    // Dream Pop
    {"Dream Pop", "Kick", "factory.punch-kick", 0.75, 0},
    {"Dream Pop", "Snare", "factory.snare", 0.6, 0},
    {"Dream Pop", "Hats", "factory.closed-hat", 0.45, 0},
    {"Dream Pop", "Bass", "factory.pluck-bass", 0.8, 0},
    {"Dream Pop", "Strings", "factory.analog-strings", 0.55, 0},
    {"Dream Pop", "Toy piano", "factory.toy-piano", 0.45, 0},
    // Rave 92
    {"Rave 92", "Kick", "factory.punch-kick", 0.8, 0},
    {"Rave 92", "Snare", "factory.snare", 0.7, 0},
    {"Rave 92", "Hats", "factory.closed-hat", 0.45, 0},
    {"Rave 92", "Organ", "factory.rave-organ", 0.6, 0},
    {"Rave 92", "Bass", "factory.reese-bass", 0.8, 0},
    {"Rave 92", "Hoover", "factory.screamer", 0.4, 0},
    // Lounge
    {"Lounge", "Rim", "factory.rim", 0.5, 0},
    {"Lounge", "Shaker", "factory.shaker", 0.4, 0},
    {"Lounge", "Kick", "factory.punch-kick", 0.6, 0},
    {"Lounge", "Bass", "factory.deep-sub", 0.8, 0},
    {"Lounge", "Vibes", "factory.vibraphone", 0.6, 0},
    {"Lounge", "Keys", "factory.dx-piano", 0.5, 0},
    // Island Bounce
    {"Island Bounce", "Kick", "factory.punch-kick", 0.8, 0},
    {"Island Bounce", "Snare", "factory.rim", 0.6, 0},
    {"Island Bounce", "Hats", "factory.shaker", 0.4, 0},
    {"Island Bounce", "Bass", "factory.deep-sub", 0.8, 0},
    {"Island Bounce", "Marimba", "factory.marimba", 0.55, 0},
    {"Island Bounce", "Pad", "factory.warm-strings", 0.4, 0},
    // Epic Rise
    {"Epic Rise", "Kick", "factory.punch-kick", 0.8, 0},
    {"Epic Rise", "Hats", "factory.open-hat", 0.5, 0},
    {"Epic Rise", "Clap", "factory.clap", 0.5, 0},
    {"Epic Rise", "Bass", "factory.round-saw-bass", 0.8, 0},
    {"Epic Rise", "Supersaw", "factory.trance-lead", 0.5, 0},
    {"Epic Rise", "Pluck", "factory.synth-pluck", 0.4, 0},
    {"Epic Rise", "Riser", "factory.noise-riser", 0.8, 0},
    // Wobble Town
    {"Wobble Town", "Kick", "factory.punch-kick", 0.8, 0},
    {"Wobble Town", "Snare", "factory.snare", 0.8, 0},
    {"Wobble Town", "Hats", "factory.closed-hat", 0.45, 0},
    {"Wobble Town", "Wobble", "factory.wobble-bass", 0.8, 0},
    {"Wobble Town", "Pad", "factory.dark-pad", 0.45, 0},
    {"Wobble Town", "Zap", "factory.laser-zap", 0.5, 0},
    // Morning Coffee
    {"Morning Coffee", "Shaker", "factory.shaker", 0.4, 0},
    {"Morning Coffee", "Rim", "factory.rim", 0.5, 0},
    {"Morning Coffee", "Kick", "factory.punch-kick", 0.6, 0},
    {"Morning Coffee", "Guitar", "factory.acoustic-guitar", 0.8, 0},
    {"Morning Coffee", "Bass", "factory.deep-sub", 0.8, 0},
    {"Morning Coffee", "Marimba", "factory.marimba", 0.5, 0},
    // Night Shift
    {"Night Shift", "Kick", "factory.euclid-kick", 0.75, 21},
    {"Night Shift", "Clap", "factory.backbeat-clap", 0.45, 22},
    {"Night Shift", "Open hat", "factory.offbeat-hat", 0.42, 23},
    {"Night Shift", "Hats", "factory.euclid-hats", 0.42, 24},
    {"Night Shift", "Bass", "factory.root-bass", 0.55, 25},
    {"Night Shift", "Stabs", "factory.chord-stabs", 0.45, 26},
    {"Night Shift", "Strings", "factory.warm-strings", 0.3, 0},
    // Odd Hours
    {"Odd Hours", "Riff 7", "factory.riff-on-7", 0.93, 55},
    {"Odd Hours", "Kick", "factory.euclid-kick", 0.72, 51},
    {"Odd Hours", "Hats", "factory.euclid-hats", 0.6, 53},
    {"Odd Hours", "Bass", "factory.root-bass", 0.58, 54},
    {"Odd Hours", "Clap", "factory.backbeat-clap", 0.55, 52},
    {"Odd Hours", "Pad", "factory.warm-strings", 0.34, 0},
    {"Odd Hours", "Bell 9", "factory.bell-on-9", 0.468, 56},
    // 909 Groove
    {"909 Groove", "Kick", "factory.909-beat-1", 0.42, 1},
    {"909 Groove", "Snare", "factory.909-beat-2", 0.32, 2},
    {"909 Groove", "Closed hat", "factory.909-beat-3", 0.28, 3},
    {"909 Groove", "Open hat", "factory.909-beat-4", 0.21, 4},
};

// Throws rather than returning a dangling reference, so a wrong name fails the test with the name
// in the error.
const Song& demoSong(const std::string& name) {
    for (const Song& song : vl::demoSongs())
        if (song.name == name) return song;
    throw std::runtime_error("no song " + name);
}

const Song::Track& demoTrack(const std::string& song, const std::string& name) {
    for (const Song::Track& track : demoSong(song).tracks)
        if (track.name == name) return track;
    throw std::runtime_error("no track " + name + " in " + song);
}

// Looks up the unchanged factory patch, to compare a track's sound against it.
const vl::Patch& factorySound(const std::string& id) {
    for (const vl::Patch& patch : vl::factoryPatches())
        if (patch.id == id) return patch;
    throw std::runtime_error("no factory sound " + id);
}

TEST(DemoSongs, ListTheTwentyOneSongsInOrderWithTheirLinesAndGenres) {
    const std::vector<Song>& songs = vl::demoSongs();
    // songLines covers the first 20 songs. The last one, "909 Groove", is checked separately
    // below.
    ASSERT_EQ(songs.size(), 21u);
    ASSERT_EQ(vl::demoSongGenres().size(), 21u);
    for (std::size_t i = 0; i < songLines.size(); ++i) {
        const SongLine& line = songLines[i];
        const Song& song = songs[i];
        SCOPED_TRACE(line.name);
        EXPECT_EQ(song.schemaVersion, 1);
        EXPECT_EQ(song.name, line.name);
        EXPECT_EQ(vl::demoSongGenre(song.name), line.genre);
        EXPECT_EQ(song.tempo, line.tempo);
        EXPECT_EQ(song.key, line.key);
        EXPECT_EQ(song.scale, line.scale);
        EXPECT_EQ(song.chords, line.chords);
        EXPECT_EQ(vl::demoSongVisualID(song.name), line.visual);
    }
    EXPECT_EQ(songs[20].name, "909 Groove");
    EXPECT_EQ(vl::demoSongGenre("909 Groove"), "Drum machine");
    EXPECT_EQ(songs[20].tempo, 120);
    // "909 Groove" has no key and no chords.
    EXPECT_FALSE(songs[20].key);
    EXPECT_TRUE(songs[20].chords.empty());
    // A user's own song has no genre, visual or built-in song.
    EXPECT_EQ(vl::demoSongGenre("My song"), "");
    EXPECT_EQ(vl::demoSongVisualID("My song"), "");
    EXPECT_FALSE(vl::findDemoSong("My song"));
    // Lounge is at index 13 of songLines and of the list.
    EXPECT_EQ(vl::findDemoSong("Lounge"), songs[13]);
}

TEST(DemoSongs, EachSongCarriesItsNamedBuiltInVisualWithDefaultKnobs) {
    for (const Song& song : vl::demoSongs()) {
        SCOPED_TRACE(song.name);
        const vl::BuiltInShader* builtIn = vl::BuiltInShader::find(vl::demoSongVisualID(song.name));
        ASSERT_NE(builtIn, nullptr) << vl::demoSongVisualID(song.name) << " is no built-in visual";
        // The song's visual equals the built-in's own visual, so every knob keeps its default
        // value.
        EXPECT_EQ(song.visual, builtIn->visual());
    }
    ASSERT_TRUE(demoSong("Sunset House").visual);
    EXPECT_EQ(demoSong("Sunset House").visual->builtIn(), std::optional<std::string>("pulse"));
}

TEST(DemoSongs, EveryTrackHasItsNameSoundVolumeAndSeedUnmutedAndNotSolo) {
    std::size_t row = 0;
    for (const Song& song : vl::demoSongs()) {
        for (const Song::Track& track : song.tracks) {
            ASSERT_LT(row, trackRows.size()) << song.name << " has more tracks than its table";
            const TrackRow& expected = trackRows[row++];
            SCOPED_TRACE(expected.song + " / " + expected.name);
            EXPECT_EQ(song.name, expected.song);
            EXPECT_EQ(track.name, expected.name);
            EXPECT_EQ(track.patch.id, expected.soundID);
            EXPECT_DOUBLE_EQ(track.volume, expected.volume);
            EXPECT_EQ(track.seed, expected.seed);
            EXPECT_FALSE(track.muted);
            EXPECT_FALSE(track.solo);
        }
    }
    EXPECT_EQ(row, trackRows.size());
}

TEST(DemoSongs, OnlyOddHoursRebuildsItsClapPadAndRiffEveryOtherTrackIsItsFactorySound) {
    const std::set<std::string> rebuilt{"Riff 7", "Clap", "Pad"};
    for (const Song& song : vl::demoSongs()) {
        // "909 Groove" is skipped because its sounds are song designs, so there is no factory
        // patch to compare them with.
        if (song.name == "909 Groove") continue; // its sounds are the kit's own song designs
        for (const Song::Track& track : song.tracks) {
            SCOPED_TRACE(song.name + " / " + track.name);
            if (song.name == "Odd Hours" && rebuilt.contains(track.name))
                EXPECT_NE(track.patch, factorySound(track.patch.id));
            else
                EXPECT_EQ(track.patch, factorySound(track.patch.id));
        }
    }
    // The rebuilt sounds are their designs with the changes compiled, keeping the factory id.
    vl::SoundDesign riff = *vl::findFactoryDesign("riff-on-7");
    riff.level = 0.35f;
    EXPECT_EQ(demoTrack("Odd Hours", "Riff 7").patch, riff.makePatch());
    vl::SoundDesign pad = *vl::findFactoryDesign("warm-strings");
    pad.effects.hall = vl::SoundDesign::Hall{0.6f, 3.8f, 20, 0.72f, 0.5f, 250, 0.35f};
    EXPECT_EQ(demoTrack("Odd Hours", "Pad").patch, pad.makePatch());
    vl::SoundDesign clap = *vl::findFactoryDesign("backbeat-clap");
    clap.effects.hall = vl::SoundDesign::Hall{0.6f, 3.8f, 20, 0.72f, 0.5f, 250, 0.22f};
    EXPECT_EQ(demoTrack("Odd Hours", "Clap").patch, clap.makePatch());
}

// Only the two songs that have player tracks are checked.
TEST(DemoSongs, PlayerTracksHaveEmptyClipsOfTheSongsFourBarsAndSoundsThatPlayThemselves) {
    for (const std::string name : {"Night Shift", "Odd Hours"}) {
        const Song& song = demoSong(name);
        for (const Song::Track& track : song.tracks) {
            SCOPED_TRACE(name + " / " + track.name);
            // Seed 0 marks an ordinary clip track, which these rules do not cover.
            if (track.seed == 0) continue;
            EXPECT_TRUE(track.patch.playsByItself());
            EXPECT_TRUE(track.clip.notes.empty());
            // The clip has no notes but still has the song's four bars, 4 beats per bar, tempo,
            // key and scale.
            EXPECT_EQ(track.clip.lengthBars, 4);
            EXPECT_EQ(track.clip.beatsPerBar, 4);
            EXPECT_EQ(track.clip.tempo, song.tempo);
            EXPECT_EQ(track.clip.key, song.key);
            EXPECT_EQ(track.clip.scale, song.scale);
        }
    }
}

TEST(DemoSongs, PatternLinesMakeTheClipsTheirSongsDescribe) {
    // Night Drive's two-bar lead cycles over four chords (Em C G D, base 60): 5 3 1 on bars 1 and 3,
    // 5 8 5 on bars 2 and 4.
    const vl::Clip& lead = demoTrack("Night Drive", "Lead").clip;
    EXPECT_EQ(lead.lengthBars, 4);
    ASSERT_EQ(lead.notes.size(), 12u);
    // Bars cycle Em, C, G, D. Em gives 71 67 64 (B G E). C gives 67 72 67 (G, C an octave up, G).
    // G gives 74 71 67 (D B G). D gives 69 74 69 (A D A). Each bar's notes fall on its beats 0, 1
    // and 2.
    const std::vector<int> leadPitches{71, 67, 64, 67, 72, 67, 74, 71, 67, 69, 74, 69};
    const std::vector<double> leadStarts{0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
    for (std::size_t i = 0; i < lead.notes.size(); ++i) {
        EXPECT_EQ(lead.notes[i].pitch, leadPitches[i]) << i;
        EXPECT_EQ(lead.notes[i].start, leadStarts[i]) << i;
    }
    // Three quarter-beat steps scaled by 0.95: 0.7125 beats.
    EXPECT_DOUBLE_EQ(lead.notes[0].length, 3 * 0.25 * 0.95);

    // Starfield's chimes: one step long, velocity 0.9, on steps 0 and 8 of each of the four bars.
    const vl::Clip& chimes = demoTrack("Starfield", "Chimes").clip;
    EXPECT_EQ(chimes.lengthBars, 4);
    ASSERT_EQ(chimes.notes.size(), 8u);
    for (const vl::Clip::Note& note : chimes.notes) {
        EXPECT_DOUBLE_EQ(note.length, 0.2);
        EXPECT_DOUBLE_EQ(note.velocity, 0.9);
        // Steps 0 and 8 of a 16-step bar are beats 0 and 2. So every start is a multiple of 2,
        // giving 8 notes over the four bars.
        EXPECT_EQ(std::fmod(note.start, 2.0), 0.0);
    }

    // Rainy Window's keys: each chord struck on beats 0 and 2 of its bar, held 7 and 6 steps, at
    // 0.7 + 0.08.
    const vl::Clip& keys = demoTrack("Rainy Window", "Keys").clip;
    std::set<double> keyStarts, keyLengths;
    for (const vl::Clip::Note& note : keys.notes) {
        keyStarts.insert(std::fmod(note.start, 4.0));
        keyLengths.insert(note.length);
        EXPECT_DOUBLE_EQ(note.velocity, 0.78);
        // Notes on beat 0 of a bar last 7 × 0.25 × 0.95 = 1.6625 beats. Those on beat 2 last 6 ×
        // 0.25 × 0.95 = 1.425 beats. The velocity 0.78 is 0.7 + 0.08.
        EXPECT_DOUBLE_EQ(note.length, note.start - 4 * std::floor(note.start / 4) == 0 ? 1.6625 : 1.425);
    }
    EXPECT_EQ(keyStarts, (std::set<double>{0, 2}));
    EXPECT_EQ(keyLengths.size(), 2u);

    // Funk Machine's clav only between beats: velocity 0.7, 0.2 beats.
    const vl::Clip& clav = demoTrack("Funk Machine", "Clav").clip;
    ASSERT_FALSE(clav.notes.empty());
    for (const vl::Clip::Note& note : clav.notes) {
        EXPECT_DOUBLE_EQ(note.velocity, 0.7);
        EXPECT_DOUBLE_EQ(note.length, 0.2);
        // A non-zero fractional start means the note falls between beats.
        EXPECT_NE(std::fmod(note.start, 1.0), 0.0);
    }

    // Trap Lights' hats: a 32-step line, so two bars of drum hits at note 60; other drums one bar.
    const vl::Clip& hats = demoTrack("Trap Lights", "Hats").clip;
    EXPECT_EQ(hats.lengthBars, 2);
    // 32 notes over two bars: one hit on every step.
    EXPECT_EQ(hats.notes.size(), 32u);
    EXPECT_TRUE(std::all_of(hats.notes.begin(), hats.notes.end(), [](const auto& n) { return n.pitch == 60; }));
    EXPECT_EQ(demoTrack("Trap Lights", "Kick").clip.lengthBars, 1);

    // Epic Rise's riser: the whole fourth bar of its four.
    const vl::Clip& riser = demoTrack("Epic Rise", "Riser").clip;
    EXPECT_EQ(riser.lengthBars, 4);
    EXPECT_EQ(riser.tempo, 138);
    EXPECT_EQ(riser.key, std::optional<std::string>("A"));
    EXPECT_EQ(riser.scale, std::optional<std::string>("minor"));
    EXPECT_FALSE(riser.prompt);
    ASSERT_EQ(riser.notes.size(), 1u);
    // A single note starting at beat 12, the first beat of the fourth bar, and lasting its four
    // beats at pitch 60.
    EXPECT_EQ(riser.notes[0], (vl::Clip::Note{12, 4, 60, 0.9}));

    // Warehouse's fourth bar plays D flat major though it stores "C#": the stab's pitch classes.
    const vl::Clip& stab = demoTrack("Warehouse", "Stab").clip;
    std::set<int> lastBar;
    for (const vl::Clip::Note& note : stab.notes)
        if (note.start >= 12) lastBar.insert(note.pitch % 12);
    EXPECT_EQ(lastBar, (std::set<int>{1, 5, 8}));
}

TEST(DemoSongs, TwoReadsGiveEqualSongsWithTheSameUniqueTrackIDs) {
    // The first result is copied and the second is a reference to the current list. They must be
    // equal, and track ids must be unique across all songs, not just within one.
    const std::vector<Song> first = vl::demoSongs();
    const std::vector<Song>& second = vl::demoSongs();
    EXPECT_EQ(first, second);
    std::set<std::string> ids;
    std::size_t tracks = 0;
    for (const Song& song : first)
        for (const Song::Track& track : song.tracks) {
            ids.insert(track.id);
            ++tracks;
        }
    EXPECT_EQ(ids.size(), tracks);
}

// ---- The build's checks --------------------------------------------------------------------------

vl::DemoSongDescription smallDemo() {
    // A minimal description that builds. Each death case spoils one field of a fresh copy.
    vl::DemoSongDescription description;
    description.name = "Check";
    description.tempo = 120;
    description.key = "C";
    description.scale = "major";
    description.chords = "C G";
    description.visual = "pulse";
    description.tracks = {vl::demoDrums("Kick", "factory.punch-kick", "x...", 0.8)};
    return description;
}

TEST(DemoSongsDeathTest, DataThatDoesNotBuildStopsTheProgram) {
    // Each failing build stops the program, so every case runs in a child process. The
    // "threadsafe" style re-runs the test binary there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The fixture itself builds.
    EXPECT_EQ(vl::buildDemoSong(smallDemo()).chords, (std::vector<std::string>{"C", "G"}));
    struct Case {
        const char* what;
        std::function<void(vl::DemoSongDescription&)> spoil;
        const char* message;
    };
    // Each message is matched as a regular expression against what the dying build prints.
    const std::vector<Case> cases{
        {"a chord that does not read", [](auto& d) { d.chords = "C Hm7 G"; }, "do not all read"},
        {"an unknown sound", [](auto& d) { d.tracks[0].soundID = "factory.nope"; }, "no factory sound has the id factory.nope"},
        {"a player sound that plays nothing itself",
         [](auto& d) { d.tracks.push_back(vl::demoPlayer("Pad", "factory.warm-strings", 3, 0.5)); },
         "factory.warm-strings makes no notes of its own"},
        {"an unknown design",
         [](auto& d) { d.tracks[0].designSlug = "nope"; }, "no factory design has the slug nope"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vl::DemoSongDescription description = smallDemo();
        c.spoil(description);
        EXPECT_DEATH(vl::buildDemoSong(description), c.message);
    }
    // A name given twice stops the table's build. The same pairs without the duplicate give a
    // table of 2.
    EXPECT_DEATH(vl::buildDemoGenreTable({{"A", "House"}, {"B", "Pop"}, {"A", "Jazz"}}),
                 "\"A\": the name is given twice");
    EXPECT_EQ(vl::buildDemoGenreTable({{"A", "House"}, {"B", "Pop"}}).size(), 2u);
}

} // namespace

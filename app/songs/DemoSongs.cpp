/*
 * Holds the built-in songs. A table of 21 entries gives each song's name, genre and visual id. One
 * function per song builds that song on its first call into a function-local static, mostly
 * through demoLine and buildDemoSong. demoLine takes the visual from the table by name, so a song
 * line and its entry must spell the name alike. demoSongs calls the builders in the table's order
 * and copies their songs into one list, made on its own first call. demoSongGenres builds its map
 * from the same table, and the lookups by name read these two.
 */
#include "app/songs/DemoSongs.h"

#include "app/clips/DrumKitSong.h"
#include "app/designs/DrumKit.h"
#include "app/designs/SoundDesign.h"
#include "app/songs/DemoSongFrame.h"

#include <array>

namespace vl {

namespace {

// The songs in list order with their genres and the visual each description names.
struct DemoSongEntry {
    std::string_view name;
    std::string_view genre;
    std::string_view visual;
};

// Names must differ: demoSongGenres stops the program on a name given twice. This is the only
// source of each song's visual id, both for demoLine and for demoSongVisualID.
constexpr std::array<DemoSongEntry, 21> demoSongEntries{{
    {"Sunset House", "House", "pulse"},
    {"Night Drive", "Synthwave", "horizon"},
    {"Acid Rain", "Acid", "party"},
    {"Warehouse", "Techno", "neon-tunnel"},
    {"Rainy Window", "Lo-fi", "aurora"},
    {"Liquid", "Drum & bass", "lava"},
    {"Pixel Quest", "Chiptune", "keys"},
    {"Funk Machine", "Funk", "bars"},
    {"Starfield", "Ambient", "orrery"},
    {"Trap Lights", "Trap", "mandala"},
    {"Disco Ball", "Disco", "party"},
    {"Dream Pop", "Pop", "aurora"},
    {"Rave 92", "Rave", "neon-tunnel"},
    {"Lounge", "Jazz", "melt"},
    {"Island Bounce", "Dembow", "lava"},
    {"Epic Rise", "Trance", "melt"},
    {"Wobble Town", "Dubstep", "bars"},
    {"Morning Coffee", "Acoustic", "keys"},
    {"Night Shift", "Deep house", "party"},
    {"Odd Hours", "Melodic house", "party"},
    {"909 Groove", "Drum machine", "party"},
}};

// Linear search by exact name; a name that is not in the table gives an empty view.
std::string_view visualOfDemo(std::string_view name) {
    for (const DemoSongEntry& entry : demoSongEntries)
        if (entry.name == name) return entry.visual;
    return {};
}

// A song of the frame: the line's fields and the track table.
DemoSongDescription demoLine(std::string_view name, double tempo, std::string_view key, std::string_view scale,
                             std::string_view chords, std::vector<DemoTrackDescription> tracks) {
    DemoSongDescription song;
    song.name = name;
    song.tempo = tempo;
    song.key = key;
    song.scale = scale;
    song.chords = chords;
    // The visual comes from the table, not from the caller, so a song name missing from the table
    // builds with an empty visual id.
    song.visual = visualOfDemo(name);
    song.tracks = std::move(tracks);
    return song;
}

// ---- The first group ------------------------------------------------------------------------------

const Song& sunsetHouseSong() {
    // The static is initialised only on the first call, and C++ runs that initialisation once even
    // with concurrent callers. A wrong row therefore stops the program at this song's first use,
    // not at start-up. The same holds for every song below.
    static const Song song = buildDemoSong(demoLine(
        "Sunset House", 122, "A", "minor", "Am7 Fmaj7 Dm7 Em7",
        {
            demoDrums("Kick", "factory.punch-kick", "x...x...x...x...", 0.8),
            demoDrums("Clap", "factory.clap", "....x.......x...", 0.6),
            demoDrums("Hats", "factory.open-hat", "..o...o...o...o.", 0.5),
            demoDrums("Shaker", "factory.shaker", "gogxgogxgogxgogx", 0.45),
            demoDegrees("Bass", "factory.round-saw-bass", "1..1..5.8..1..5.", 36, true, 0.8),
            demoChords("Stabs", "factory.house-stab", "...x..x....x..x.", 64, 0.7, 0.6),
            demoChords("Strings", "factory.warm-strings", "x===============", 64, 0.6, 0.55),
        }));
    return song;
}

const Song& nightDriveSong() {
    // The lead's pattern is 32 characters, twice the 16 of the other rows here; each pattern text
    // is passed unchanged to its clip maker.
    static const Song song = buildDemoSong(demoLine(
        "Night Drive", 100, "E", "minor", "Em C G D",
        {
            demoDrums("Kick", "factory.kick-808", "x...x...x...x...", 0.8),
            demoDrums("Snare", "factory.snare", "....x.......x...", 0.7),
            demoDrums("Hats", "factory.closed-hat", "o.o.o.o.o.o.o.o.", 0.5),
            demoDegrees("Bass", "factory.ladder-bass", "1.8.1.8.1.8.1.8.", 36, true, 0.8),
            demoChords("Pad", "factory.analog-strings", "x===============", 62, 0.6, 0.6),
            demoDegrees("Lead", "factory.square-lead", "5==.3=..1===....5==.8=..5===....", 60, false, 0.6),
        }));
    return song;
}

const Song& acidRainSong() {
    // The chord text repeats Am, and each repetition is its own piece and its own chord, so four
    // chords are read.
    static const Song song = buildDemoSong(demoLine(
        "Acid Rain", 132, "A", "minor", "Am Am C G",
        {
            demoDrums("Kick", "factory.punch-kick", "x...x...x...x...", 0.8),
            demoDrums("Hats", "factory.closed-hat", "..o...o...o...oo", 0.55),
            demoDrums("Clap", "factory.clap", "....x.......x...", 0.55),
            demoDegrees("Acid", "factory.slide-303", "1.18.1.51.81.5.8", 36, true, 0.8),
            demoChords("Pad", "factory.dark-pad", "x===============", 60, 0.6, 0.5),
        }));
    return song;
}

const Song& warehouseSong() {
    // Four pieces with Fm three times give four chords, the same count as the other lines.
    static const Song song = buildDemoSong(demoLine(
        "Warehouse", 130, "F", "minor", "Fm Fm Fm Db",
        {
            demoDrums("Kick", "factory.punch-kick", "x...x...x...x...", 0.8),
            demoDrums("Rim", "factory.rim", "..x...x...x..x.x", 0.5),
            demoDrums("Hats", "factory.open-hat", "..o...o...o...o.", 0.5),
            demoDegrees("Bass", "factory.reese-bass", "..1...1...1...1.", 36, true, 0.8),
            demoChords("Stab", "factory.house-stab", "......x.........", 60, 0.7, 0.55),
            demoChords("Drone", "factory.dark-pad", "x===============", 56, 0.6, 0.45),
        }));
    return song;
}

const Song& nightShiftSong() {
    // Six player rows with seeds 21 to 26 each get an empty clip of four bars, one per chord of
    // the four read. Each sound must make notes of its own or the build stops. Strings is the only
    // row with a pattern.
    static const Song song = buildDemoSong(demoLine(
        "Night Shift", 120, "A", "minor", "Am7 Fmaj7 Dm7 Em7",
        {
            demoPlayer("Kick", "factory.euclid-kick", 21, 0.75),
            demoPlayer("Clap", "factory.backbeat-clap", 22, 0.45),
            demoPlayer("Open hat", "factory.offbeat-hat", 23, 0.42),
            demoPlayer("Hats", "factory.euclid-hats", 24, 0.42),
            demoPlayer("Bass", "factory.root-bass", 25, 0.55),
            demoPlayer("Stabs", "factory.chord-stabs", 26, 0.45),
            demoChords("Strings", "factory.warm-strings", "x===============", 60, 0.45, 0.3),
        }));
    return song;
}

// The hall both rebuilt sounds of "Odd Hours" get, with their own mix.
void oddHoursHall(SoundDesign& design, float mix) {
    // Replaces any hall the design had with one fixed set of values. The two callers differ only
    // in the mix passed in: 0.22 for the clap and 0.35 for the pad.
    design.effects.hall = SoundDesign::Hall{0.6f, 3.8f, 20, 0.72f, 0.5f, 250, mix};
}

const Song& oddHoursSong() {
    // A lambda, because three rows need a design slug and change set after the row makers have
    // built them, and the makers take no arguments for these.
    static const Song song = [] {
        std::vector<DemoTrackDescription> tracks{
            demoPlayer("Riff 7", "factory.riff-on-7", 55, 0.93),
            demoPlayer("Kick", "factory.euclid-kick", 51, 0.72),
            demoPlayer("Hats", "factory.euclid-hats", 53, 0.6),
            demoPlayer("Bass", "factory.root-bass", 54, 0.58),
            demoPlayer("Clap", "factory.backbeat-clap", 52, 0.55),
            demoChords("Pad", "factory.warm-strings", "x===============", 60, 0.42, 0.34),
            demoPlayer("Bell 9", "factory.bell-on-9", 56, 0.468),
        };
        // The indices follow the vector above: 0 is "Riff 7", 4 is "Clap" and 5 is "Pad", so
        // reordering the rows moves these changes to other tracks. Each slug is its row's soundID
        // without the "factory." prefix, and both lookups must succeed.
        tracks[0].designSlug = "riff-on-7";
        // Only the level changes, but the compiled patch still replaces the factory sound for this
        // track.
        tracks[0].changeDesign = [](SoundDesign& design) { design.level = 0.35f; };
        tracks[4].designSlug = "backbeat-clap";
        tracks[4].changeDesign = [](SoundDesign& design) { oddHoursHall(design, 0.22f); };
        tracks[5].designSlug = "warm-strings";
        tracks[5].changeDesign = [](SoundDesign& design) { oddHoursHall(design, 0.35f); };
        // The after-step is set on the description before building, so buildDemoSong runs it once
        // makeSong has spelled the chords.
        DemoSongDescription description =
            demoLine("Odd Hours", 118, "F", "minor", "Fm9 Dbmaj7 Ebsus2 Cm7", std::move(tracks));
        // Stored as written, not with the sharp names makeSong spells.
        description.after = [](Song& built) { built.chords = {"Fm9", "Dbmaj7", "Ebsus2", "Cm7"}; };
        return buildDemoSong(description);
    }();
    return song;
}

const Song& grooveSong909() {
    // Built by the drum kit's own maker rather than buildDemoSong, so demoLine does not apply its
    // table entry's visual here; its genre and demoSongVisualID still come from that entry.
    static const Song song = DrumKit::makeSong(DrumKit::kit909(), "909 Groove");
    return song;
}

// ---- The second group -----------------------------------------------------------------------------

const Song& rainyWindowSong() {
    static const Song song = buildDemoSong(demoLine(
        "Rainy Window", 82, "D", "major", "Dmaj7 Bm7 Em7 A7",
        {
            demoDrums("Kick", "factory.punch-kick", "x......x..x.....", 0.7),
            demoDrums("Snare", "factory.snare", "....x.......x...", 0.55),
            demoDrums("Hats", "factory.closed-hat", "o.g.o.g.o.g.o.g.", 0.4),
            demoChords("Keys", "factory.lofi-keys", "x======.x=====..", 62, 0.7, 0.8),
            demoDegrees("Bass", "factory.deep-sub", "1.....5...3.....", 36, true, 0.8),
            demoDegrees("Kalimba", "factory.kalimba", "....5...3.....8.", 72, false, 0.55),
        }));
    return song;
}

const Song& liquidSong() {
    // 174 is the highest tempo passed to demoLine in this file.
    static const Song song = buildDemoSong(demoLine(
        "Liquid", 174, "C", "minor", "Cm7 Abmaj7 Ebmaj7 Bb",
        {
            demoDrums("Kick", "factory.punch-kick", "x.........x.....", 0.8),
            demoDrums("Snare", "factory.snare", "....x.......x...", 0.75),
            demoDrums("Hats", "factory.shaker", "o.o.o.ogo.o.o.og", 0.5),
            demoDegrees("Bass", "factory.reese-bass", "1=======....5===", 36, true, 0.8),
            demoChords("Pad", "factory.super-pad", "x===============", 64, 0.6, 0.55),
            demoDegrees("Pluck", "factory.synth-pluck", "1.5.8.5.3.5.8.5.", 60, false, 0.5),
        }));
    return song;
}

const Song& pixelQuestSong() {
    static const Song song = buildDemoSong(demoLine(
        "Pixel Quest", 150, "C", "major", "C Am F G",
        {
            demoDrums("Kick", "factory.punch-kick", "x.......x.x.....", 0.7),
            demoDrums("Noise", "factory.closed-hat", "..o...o...o...o.", 0.5),
            demoDrums("Snare", "factory.snare", "....x.......x...", 0.6),
            demoDegrees("Bass", "factory.chip-bass", "1.1.5.5.8.8.5.5.", 36, true, 0.8),
            demoDegrees("Arp", "factory.chiptune-lead", "1358853113588531", 72, false, 0.45),
            demoDegrees("Melody", "factory.square-lead", "5=.3=.1=8===5=..", 72, false, 0.5),
        }));
    return song;
}

const Song& funkMachineSong() {
    static const Song song = buildDemoSong(demoLine(
        "Funk Machine", 108, "E", "dorian", "Em7 A7 Em7 A7",
        {
            demoDrums("Kick", "factory.punch-kick", "x..x..x...x.....", 0.8),
            demoDrums("Snare", "factory.snare", "....x..g.g..x..g", 0.7),
            demoDrums("Hats", "factory.closed-hat", "gogogogogogogogo", 0.45),
            demoDegrees("Bass", "factory.funk-bass", "1..18..5.7.1.8.5", 36, true, 0.8),
            demoChords("Clav", "factory.clav", "..x..x.x..x..x.x", 64, 0.7, 0.6),
            demoChords("Horns", "factory.brass-section", "x=.....x=.......", 67, 0.7, 0.5),
        }));
    return song;
}

const Song& starfieldSong() {
    // 70 is the lowest tempo here. Its only drum row comes last, and buildDemoSong keeps the table
    // order as the order of the song's tracks.
    static const Song song = buildDemoSong(demoLine(
        "Starfield", 70, "D", "major", "Dmaj7 Gmaj7 Bm7 Aadd9",
        {
            demoChords("Wash", "factory.ambient-wash", "x===============", 62, 0.6, 0.8),
            demoChords("Glass", "factory.glass-pad", "x===============", 74, 0.6, 0.45),
            demoDegrees("Chimes", "factory.chime", "5.......3.......8.......5.......", 72, false, 0.5),
            demoDegrees("Sub", "factory.deep-sub", "1===============", 36, true, 0.6),
            demoDrums("Shaker", "factory.shaker", "..o...o...o...o.", 0.5),
        }));
    return song;
}

const Song& trapLightsSong() {
    // The hats pattern is 32 characters, while the other rows are 16.
    static const Song song = buildDemoSong(demoLine(
        "Trap Lights", 140, "C", "minor", "Cm Ab Eb Bb",
        {
            demoDegrees("808", "factory.deep-sub", "1=====..1===.5==", 36, true, 0.8),
            demoDrums("Kick", "factory.kick-808", "x.....x...x.....", 0.8),
            demoDrums("Clap", "factory.clap", "........x.......", 0.7),
            demoDrums("Hats", "factory.closed-hat", "xoxoxoxoxxxxoxoxxoxoxoxoxoxoxxxx", 0.45),
            demoDegrees("Bells", "factory.music-box", "8...5...3...5.3.", 72, false, 0.5),
            demoChords("Pad", "factory.dark-pad", "x===============", 60, 0.6, 0.4),
        }));
    return song;
}

const Song& discoBallSong() {
    // The key and scale reach every clip through the context, separately from the chord text,
    // which here starts on Fmaj7 in C major.
    static const Song song = buildDemoSong(demoLine(
        "Disco Ball", 118, "C", "major", "Fmaj7 Em7 Dm7 Cmaj7",
        {
            demoDrums("Kick", "factory.punch-kick", "x...x...x...x...", 0.8),
            demoDrums("Hats", "factory.open-hat", "..o...o...o...o.", 0.5),
            demoDrums("Clap", "factory.clap", "....x.......x...", 0.55),
            demoDegrees("Bass", "factory.funk-bass", "1.8.1.8.1.8.1.8.", 36, true, 0.8),
            demoChords("Strings", "factory.analog-strings", "x=.x=...x=.x=...", 69, 0.7, 0.6),
            demoChords("Keys", "factory.rave-organ", "..x...x...x...x.", 62, 0.7, 0.45),
        }));
    return song;
}

// ---- The third group ------------------------------------------------------------------------------

const Song& dreamPopSong() {
    static const Song song = buildDemoSong(demoLine(
        "Dream Pop", 96, "G", "major", "G D Em C",
        {
            demoDrums("Kick", "factory.punch-kick", "x.......x.x.....", 0.75),
            demoDrums("Snare", "factory.snare", "....x.......x...", 0.6),
            demoDrums("Hats", "factory.closed-hat", "o.o.o.o.o.o.o.o.", 0.45),
            demoDegrees("Bass", "factory.pluck-bass", "1...1.5.1...1.5.", 36, true, 0.8),
            demoChords("Strings", "factory.analog-strings", "x===============", 64, 0.6, 0.55),
            demoDegrees("Toy piano", "factory.toy-piano", "1.3.5.8.5.3.1.5.", 72, false, 0.45),
        }));
    return song;
}

const Song& rave92Song() {
    static const Song song = buildDemoSong(demoLine(
        "Rave 92", 136, "A", "minor", "Am F G Em",
        {
            demoDrums("Kick", "factory.punch-kick", "x.....x...x.....", 0.8),
            demoDrums("Snare", "factory.snare", "....x..g.g..x...", 0.7),
            demoDrums("Hats", "factory.closed-hat", "o.o.o.o.o.o.o.oo", 0.45),
            demoChords("Organ", "factory.rave-organ", "x..x..x...x..x..", 64, 0.7, 0.6),
            demoDegrees("Bass", "factory.reese-bass", "1.......1...5...", 36, true, 0.8),
            demoDegrees("Hoover", "factory.screamer", "8=======5===3===", 60, false, 0.4),
        }));
    return song;
}

const Song& loungeSong() {
    static const Song song = buildDemoSong(demoLine(
        "Lounge", 92, "C", "major", "Dm7 G7 Cmaj7 Am7",
        {
            demoDrums("Rim", "factory.rim", "....x.......x...", 0.5),
            demoDrums("Shaker", "factory.shaker", "o.go.go.o.go.go.", 0.4),
            demoDrums("Kick", "factory.punch-kick", "x.........x.....", 0.6),
            demoDegrees("Bass", "factory.deep-sub", "1...3...5...7...", 36, true, 0.8),
            demoChords("Vibes", "factory.vibraphone", "x=====...x=.....", 64, 0.7, 0.6),
            demoDegrees("Keys", "factory.dx-piano", "..5...3...7...5.", 72, false, 0.5),
        }));
    return song;
}

const Song& islandBounceSong() {
    static const Song song = buildDemoSong(demoLine(
        "Island Bounce", 96, "A", "minor", "Am F C G",
        {
            demoDrums("Kick", "factory.punch-kick", "x...x...x...x...", 0.8),
            demoDrums("Snare", "factory.rim", "...x..x....x..x.", 0.6),
            demoDrums("Hats", "factory.shaker", "o.o.o.o.o.o.o.o.", 0.4),
            demoDegrees("Bass", "factory.deep-sub", "1..1..1.1..1..1.", 36, true, 0.8),
            demoDegrees("Marimba", "factory.marimba", "1.5.3.5.8.5.3.5.", 72, false, 0.55),
            demoChords("Pad", "factory.warm-strings", "x===============", 62, 0.6, 0.4),
        }));
    return song;
}

const Song& epicRiseSong() {
    // A lambda, because the riser row needs its own clip built before the track list is written.
    static const Song song = [] {
        // Built as a drums row for the shared fields, then switched to own; its empty pattern is
        // never read.
        DemoTrackDescription riser = demoDrums("Riser", "factory.noise-riser", {}, 0.8);
        riser.clip = DemoTrackDescription::Clip::own;
        Clip clip;
        clip.schemaVersion = 1;
        // Four bars, tempo 138, and A minor match the line below, but buildDemoSong uses this clip
        // as given, so changing the line's tempo or key leaves it unchanged.
        clip.lengthBars = 4;
        clip.beatsPerBar = 4;
        clip.tempo = 138;
        clip.key = "A";
        clip.scale = "minor";
        clip.notes = {{12, 4, 60, 0.9}};
        riser.ownClip = std::move(clip);
        return buildDemoSong(demoLine(
            "Epic Rise", 138, "A", "minor", "Am F C G",
            {
                demoDrums("Kick", "factory.punch-kick", "x...x...x...x...", 0.8),
                demoDrums("Hats", "factory.open-hat", "..o...o...o...o.", 0.5),
                demoDrums("Clap", "factory.clap", "....x.......x...", 0.5),
                demoDegrees("Bass", "factory.round-saw-bass", ".111.111.111.111", 36, true, 0.8),
                demoChords("Supersaw", "factory.trance-lead", "x.xx.x.xx.x.x.xx", 67, 0.7, 0.5),
                demoDegrees("Pluck", "factory.synth-pluck", "1358135813581358", 72, false, 0.4),
                std::move(riser),
            }));
    }();
    return song;
}

const Song& wobbleTownSong() {
    static const Song song = buildDemoSong(demoLine(
        "Wobble Town", 140, "F", "minor", "Fm Db Ab Eb",
        {
            demoDrums("Kick", "factory.punch-kick", "x.........x.....", 0.8),
            demoDrums("Snare", "factory.snare", "........x.......", 0.8),
            demoDrums("Hats", "factory.closed-hat", "o.o.o.ooo.o.o.oo", 0.45),
            demoDegrees("Wobble", "factory.wobble-bass", "1=======1===5===", 36, true, 0.8),
            demoChords("Pad", "factory.dark-pad", "x===============", 60, 0.6, 0.45),
            demoDegrees("Zap", "factory.laser-zap", "8...............", 72, false, 0.5),
        }));
    return song;
}

const Song& morningCoffeeSong() {
    static const Song song = buildDemoSong(demoLine(
        "Morning Coffee", 100, "C", "major", "C G Am F",
        {
            demoDrums("Shaker", "factory.shaker", "o.go.go.o.go.go.", 0.4),
            demoDrums("Rim", "factory.rim", "....x.......x...", 0.5),
            demoDrums("Kick", "factory.punch-kick", "x.......x.......", 0.6),
            demoDegrees("Guitar", "factory.acoustic-guitar", "1.5.8.5.3.5.8.5.", 60, false, 0.8),
            demoDegrees("Bass", "factory.deep-sub", "1.....1.5.....5.", 36, true, 0.8),
            demoDegrees("Marimba", "factory.marimba", "8...5.3.....5...", 72, false, 0.5),
        }));
    return song;
}

} // namespace

// The first call builds every song through its own static, in the builders' order. The list holds
// copies, so its songs live apart from the per-song statics.
const std::vector<Song>& demoSongs() {
    static const std::vector<Song> songs = [] {
        using Builder = const Song& (*)();
        // The same order and count as demoSongEntries; each builder's song name must appear there
        // for its visual to be found.
        static constexpr std::array<Builder, 21> builders{
            sunsetHouseSong, nightDriveSong,   acidRainSong,     warehouseSong,  rainyWindowSong,
            liquidSong,      pixelQuestSong,   funkMachineSong,  starfieldSong,  trapLightsSong,
            discoBallSong,   dreamPopSong,     rave92Song,       loungeSong,     islandBounceSong,
            epicRiseSong,    wobbleTownSong,   morningCoffeeSong, nightShiftSong, oddHoursSong,
            grooveSong909,
        };
        std::vector<Song> list;
        list.reserve(builders.size());
        // The first description that fails stops the program here, before the list is returned.
        for (const Builder builder : builders) list.push_back(builder());
        return list;
    }();
    return songs;
}

const std::map<std::string, std::string, std::less<>>& demoSongGenres() {
    // Built from the same entries on the first call; a name given twice stops the program.
    static const std::map<std::string, std::string, std::less<>> genres = [] {
        std::vector<std::pair<std::string_view, std::string_view>> pairs;
        pairs.reserve(demoSongEntries.size());
        for (const DemoSongEntry& entry : demoSongEntries) pairs.emplace_back(entry.name, entry.genre);
        return buildDemoGenreTable(pairs);
    }();
    return genres;
}

std::string demoSongGenre(std::string_view name) {
    const auto& genres = demoSongGenres();
    const auto found = genres.find(name);
    // An unknown name gives an empty string; find takes the string_view directly through
    // std::less<>.
    return found == genres.end() ? std::string() : found->second;
}

std::optional<Song> findDemoSong(std::string_view name) {
    // Returns a copy of the first song with that exact name, or nullopt. The first call builds all
    // the songs.
    for (const Song& song : demoSongs())
        if (song.name == name) return song;
    return std::nullopt;
}

std::string_view demoSongVisualID(std::string_view name) {
    // Reads the table directly, so it answers without building any song.
    return visualOfDemo(name);
}

} // namespace vl

// Songs at their largest: eight tracks, one an engine part.
//
// The harmony check on eight tonal tracks of 1-bar clips of 512 notes each, stretched over a loop of
// 64 bars by a sound that plays by itself and 64 chords: 8 × 512 × 64 = 262,144 note copies, each
// checked against its key, its bar's chord and the notes of the other tracks. The sound assistant
// runs it on the main thread after every pattern it writes. Once for a song that mostly fits, once
// for one in which nearly every note clashes (then most of the time goes into the million problems
// it returns).
//
// The song file of eight factory sounds with clips of 512 notes: writing it, and reading it back.
#include "app/clips/HarmonyCheck.h"
#include "app/clips/Song.h"
#include "app/library/FactoryPatches.h"
#include "SynthEngine/patch/Patch.h"

#include <benchmark/benchmark.h>

namespace {

// 128 starts a bar (every 1/32 beat), four pitches on each, from a spread of the C major scale and
// a few notes outside it: nearly every note has something to report, most of them several clashes.
vl::Clip clashingBar(int track) {
    static constexpr int steps[] = {0, 2, 4, 5, 7, 9, 11, 12, 14, 16, 1, 6};
    vl::Clip clip;
    clip.lengthBars = 1;
    for (int start = 0; start < 128; ++start)
        for (int voice = 0; voice < 4; ++voice) {
            const int pitch = 48 + track * 3 + steps[(start * 5 + voice * 3 + track) % 12];
            clip.notes.push_back({start / 32.0, 1 / 32.0, pitch, 0.6 + 0.1 * voice});
        }
    return clip;
}

// The same grid over a C major chord: chord tones on the beats, D and A between them, and one note in
// 64 an F# that is out of key and rubs against the G of the other tracks.
vl::Clip fittingBar(int track) {
    static constexpr int tones[] = {0, 4, 7, 12};
    static constexpr int passing[] = {2, 9, 14, 21};
    vl::Clip clip;
    clip.lengthBars = 1;
    for (int start = 0; start < 128; ++start)
        for (int voice = 0; voice < 4; ++voice) {
            const int index = start * 4 + voice;
            int step = start % 8 == 0 ? tones[voice] : passing[(voice + track) % 4];
            if (index % 64 == 63) step = 6;
            clip.notes.push_back({start / 32.0, 1 / 32.0, 36 + 12 * (track % 4) + step, 0.6 + 0.1 * voice});
        }
    return clip;
}

// A sound that plays by itself: a euclidean rhythm feeds the default sound's voice. Tagged keys, so
// the check looks at it.
vl::Patch selfPlayingKeys() {
    vl::Patch sound = vl::Patch::defaultPatch();
    vl::Patch::Node euclid;
    euclid.id = "euclid";
    euclid.type = "euclid@1";
    sound.nodes.push_back(euclid);
    vl::Patch::Link link;
    link.id = "euclid-notes";
    link.from = {"euclid", "notes"};
    link.to = {"voice", "notes"};
    sound.links.push_back(link);
    sound.meta.tags = {"keys"};
    return sound;
}

vl::Song checkedSong(bool clashing) {
    vl::Song song;
    song.name = "Dense";
    song.key = "C";
    song.scale = "major";
    static constexpr const char* progression[] = {"C", "G", "Am", "F", "Dm7", "Em", "Fmaj7", "G7"};
    for (int bar = 0; bar < 64; ++bar) song.chords.emplace_back(clashing ? progression[bar % 8] : "C");
    for (int track = 0; track < 8; ++track) {
        vl::Song::Track made;
        made.name = "Track " + std::to_string(track + 1);
        made.patch = track == 0 ? selfPlayingKeys() : vl::Patch::defaultPatch();
        made.clip = clashing ? clashingBar(track) : fittingBar(track);
        song.tracks.push_back(std::move(made));
    }
    return song;
}

// Argument 0: a song that mostly fits; 1: one in which nearly every note clashes.
void harmonyCheck(benchmark::State& state) {
    const vl::Song song = checkedSong(state.range(0) != 0);
    if (song.loopBars() != 64) state.SkipWithError("the loop is not 64 bars");
    std::size_t problems = 0;
    for (auto _ : state) {
        const std::vector<vl::HarmonyCheck::Problem> found = vl::HarmonyCheck::check(song);
        problems = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["copies"] = 8.0 * 512 * 64;
    state.counters["problems"] = double(problems);
}
BENCHMARK(harmonyCheck)->ArgName("clashing")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Eight factory sounds, each with a 4-bar clip of 512 notes.
vl::Song fileSong() {
    vl::Song song;
    song.name = "Eight tracks";
    song.key = "A";
    song.scale = "minor";
    song.chords = {"Am", "F", "C", "G"};
    const std::vector<vl::Patch>& sounds = vl::starterPatches();
    for (int track = 0; track < 8; ++track) {
        vl::Song::Track made;
        made.name = sounds[std::size_t(track)].name;
        made.patch = sounds[std::size_t(track)];
        made.clip = clashingBar(track);
        made.clip.lengthBars = 4;
        for (vl::Clip::Note& note : made.clip.notes) note.start *= 4;
        made.seed = std::uint32_t(track * 7919);
        song.tracks.push_back(std::move(made));
    }
    return song;
}

void songWrite(benchmark::State& state) {
    const vl::Song song = fileSong();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = song.jsonData();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(songWrite)->Unit(benchmark::kMillisecond);

void songRead(benchmark::State& state) {
    const vl::Song song = fileSong();
    const std::string text = song.jsonData();
    for (auto _ : state) {
        const vl::Song read = vl::Song::decode(text);
        benchmark::DoNotOptimize(&read);
    }
    if (vl::Song::decode(text) != song) state.SkipWithError("the song did not read back equal");
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(songRead)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

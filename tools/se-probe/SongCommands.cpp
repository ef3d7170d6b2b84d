// se-probe song: song files, through the same code the application uses.
//   song make OUT.vlsong [--name N] [--tempo T] [--key K] [--scale S] [--chords "Am F C G"]
//             --track NAME[=CLIP.vlclip][:muted|:solo] ...
//                                   a song of tracks that play the default sound at volume 0.8, each
//                                   with its clip (empty without one), written atomically
//   song pattern FILE               the loop of the audible tracks and the harmony the engines get
//   song check FILE                 the harmony check: one problem a line
//   song builtin [NAME] [-o OUT]    the songs to start from, "name<TAB>genre" a line; or one song's
//                                   file, printed or written atomically
#include "Arguments.h"
#include "Commands.h"
#include "FileBytes.h"
#include "app/clips/HarmonyCheck.h"
#include "app/clips/NoteNames.h"
#include "app/clips/Song.h"
#include "app/songs/DemoSongs.h"
#include "platform/foundation/AtomicWrite.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace probe {

namespace {

// NAME[=CLIP.vlclip][:muted|:solo]; false (with the reason printed) when the clip does not read.
bool readTrack(std::string_view text, vl::Song::Track& track) {
    for (bool more = true; more;) {
        more = false;
        for (const std::string_view flag : {std::string_view(":muted"), std::string_view(":solo")})
            if (text.size() > flag.size() && text.ends_with(flag)) {
                (flag == ":muted" ? track.muted : track.solo) = true;
                text.remove_suffix(flag.size());
                more = true;
            }
    }
    const std::size_t equals = text.find('=');
    track.name = std::string(text.substr(0, equals));
    track.clip = vl::Clip::empty();
    if (equals == std::string_view::npos) return true;
    const std::string_view path = text.substr(equals + 1);
    std::string bytes;
    if (!readFileBytes(path, vl::Clip::maxFileBytes, bytes)) {
        std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(path.size()), path.data());
        return false;
    }
    try {
        track.clip = vl::Clip::decode(bytes);
    } catch (const vl::ClipError& error) {
        std::fprintf(stderr, "se-probe: %.*s: %s\n", int(path.size()), path.data(), error.message().c_str());
        return false;
    }
    return true;
}

int make(Args args) {
    if (args.empty()) return 2;
    const std::string out(args[0]);
    vl::Song song;
    for (std::size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return 2;
        const std::string_view option = args[i];
        const std::string_view value = args[i + 1];
        if (option == "--name") {
            song.name = std::string(value);
        } else if (option == "--tempo") {
            if (!parseNumber(value, song.tempo) || !std::isfinite(song.tempo)) return 2;
        } else if (option == "--key") {
            song.key = std::string(value);
        } else if (option == "--scale") {
            song.scale = std::string(value);
        } else if (option == "--chords") {
            song.chords = spaceSeparatedWords(value);
        } else if (option == "--track") {
            vl::Song::Track track;
            if (!readTrack(value, track)) return 1;
            song.tracks.push_back(std::move(track));
        } else {
            return 2;
        }
    }
    try {
        vl::writeAtomically(out, song.jsonData());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "se-probe: %s: %s\n", out.c_str(), error.what());
        return 1;
    }
    return 0;
}

bool loadSong(std::string_view path, vl::Song& song) {
    std::string bytes;
    if (!readFileBytes(path, vl::Song::maxFileBytes, bytes)) {
        std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(path.size()), path.data());
        return false;
    }
    song = vl::Song::decode(bytes);
    return true;
}

std::string listed(const std::vector<int>& numbers) {
    std::string out;
    for (const int number : numbers) out += (out.empty() ? "" : " ") + std::to_string(number);
    return out.empty() ? "none" : out;
}

// The loop: "loop 4 bars of 4 beats, 52 steps", the parts, the seeds; then the harmony: "key A", the
// scale's intervals, and a line a chord with its root and intervals.
void printPattern(const vl::Song& song) {
    const vl::ClipScheduler::Pattern pattern = song.playPattern();
    const std::int64_t bars = pattern.lengthTicks / std::max<std::int64_t>(pattern.barTicks, 1);
    std::printf("loop %lld %s of %lld beats, %zu steps\n", (long long)bars, bars == 1 ? "bar" : "bars",
                (long long)(pattern.barTicks / vl::ClipScheduler::ticksPerBeat), pattern.steps.size());
    std::printf("parts %s\n", listed(pattern.parts).c_str());
    std::string seeds;
    for (const auto& [part, seed] : pattern.seeds)
        seeds += (seeds.empty() ? "" : " ") + std::to_string(part) + ":" + std::to_string(seed);
    std::printf("seeds %s\n", seeds.empty() ? "none" : seeds.c_str());

    const vl::SynthEngine::Harmony harmony = vl::makeHarmony(song.key, song.scale, song.chords);
    std::printf("key %s\nscale %s\n", vl::noteNames[vl::SynthEngine::Harmony::pitchClass(harmony.key)].data(),
                listed(harmony.scale).c_str());
    for (const vl::SynthEngine::Harmony::Chord& chord : harmony.chords)
        std::printf("chord %s: %s\n", vl::noteNames[vl::SynthEngine::Harmony::pitchClass(chord.root)].data(),
                    listed(chord.intervals).c_str());
}

// The list of the songs to start from, or one of them as its song file.
int builtInSongs(Args args) {
    if (args.empty()) {
        for (const vl::Song& song : vl::demoSongs())
            std::printf("%s\t%s\n", song.name.c_str(), vl::demoSongGenre(song.name).c_str());
        return 0;
    }
    const std::string_view name = args[0];
    std::string_view out;
    if (args.size() == 3 && args[1] == "-o") out = args[2];
    else if (args.size() != 1) return 2;
    const std::optional<vl::Song> song = vl::findDemoSong(name);
    if (!song) {
        std::fprintf(stderr, "se-probe: no built-in song is called \"%.*s\"\n", int(name.size()), name.data());
        return 1;
    }
    try {
        const std::string json = song->jsonData();
        if (out.empty()) std::fwrite(json.data(), 1, json.size(), stdout);
        else vl::writeAtomically(std::string(out), json);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "se-probe: %s\n", error.what());
        return 1;
    }
    return 0;
}

} // namespace

int songCommand(Args args) {
    if (args.empty()) return 2;
    const std::string_view what = args[0];
    if (what == "make") return make(args.subspan(1));
    if (what == "play") return songPlayCommand(args.subspan(1));
    if (what == "builtin") return builtInSongs(args.subspan(1));
    if ((what != "pattern" && what != "check") || args.size() != 2) return 2;
    try {
        vl::Song song;
        if (!loadSong(args[1], song)) return 1;
        if (what == "pattern") {
            printPattern(song);
        } else {
            for (const vl::HarmonyCheck::Problem& problem : vl::HarmonyCheck::check(song))
                std::puts(problem.description().c_str());
        }
        return 0;
    } catch (const vl::ClipError& error) {
        std::puts(error.message().c_str());
        return 1;
    }
}

} // namespace probe

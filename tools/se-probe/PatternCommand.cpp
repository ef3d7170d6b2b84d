// se-probe pattern: a line of the pattern notation made into a clip, as the built-in songs and new
// tracks make them.
//   pattern chord|degree|drum LINE [--chords "Am F C G"] [--key K] [--scale S] [--tempo T]
//           [--pitch N] [--velocity V] [--bass]
// The context is the one a song of that key, scale, chords and tempo gives (A minor with Am F C G and
// 120 BPM when they are left out). --pitch is the chord's centre (62), the degrees' base (60) or the
// drum's pitch (60); --velocity is for chord rhythms (0.7), --bass for degree lines. Prints the clip's
// JSON.
#include "Arguments.h"
#include "Commands.h"
#include "app/clips/PatternNotation.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace probe {

int patternCommand(Args args) {
    if (args.size() < 2) return 2;
    const std::string_view kind = args[0];
    if (kind != "chord" && kind != "degree" && kind != "drum") return 2;
    const std::string_view line = args[1];

    vl::Song song;
    std::optional<int> pitch;
    std::optional<double> velocity;
    bool bass = false;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string_view option = args[i];
        if (option == "--bass" && kind == "degree") {
            bass = true;
            continue;
        }
        if (i + 1 >= args.size()) return 2;
        const std::string_view value = args[++i];
        if (option == "--chords") {
            song.chords = spaceSeparatedWords(value);
        } else if (option == "--key") {
            song.key = std::string(value);
        } else if (option == "--scale") {
            song.scale = std::string(value);
        } else if (option == "--tempo") {
            if (!parseNumber(value, song.tempo) || !std::isfinite(song.tempo)) return 2;
        } else if (option == "--pitch") {
            if (!parseNumber(value, pitch.emplace())) return 2;
        } else if (option == "--velocity" && kind == "chord") {
            if (!parseNumber(value, velocity.emplace()) || !std::isfinite(*velocity)) return 2;
        } else {
            return 2;
        }
    }

    const vl::PatternContext context = vl::patternNotationContext(song);
    vl::Clip clip;
    if (kind == "chord")
        clip = vl::chordClip(line, pitch.value_or(62), velocity.value_or(0.7), context);
    else if (kind == "degree")
        clip = vl::degreeClip(line, pitch.value_or(60), bass, context);
    else
        clip = vl::drumClip(line, pitch.value_or(60), context.key, context.scale, context.tempo);
    std::puts(clip.jsonData().c_str());
    return 0;
}

} // namespace probe

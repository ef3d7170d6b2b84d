// se-probe clip: clip files and steps text, through the same code the application uses.
//   clip summary FILE|--default     the clip's one-line summary, or why the file does not read
//   clip steps FILE|--default       the clip as steps text
//   clip check FILE|--default [--snap]
//                                   the file's fields through the clip check: the clean clip's JSON
//                                   and what the check did, or the message that refuses it
//   clip from-steps TEXT            steps text read into notes, one a line, and its short bars
//   clip play ...                   the clip through the clip player (ClipPlayCommand.cpp)
#include "ClipSource.h"
#include "Commands.h"
#include "FileBytes.h"
#include "app/clips/Clip.h"
#include "app/clips/ClipValidation.h"
#include "app/clips/NoteNames.h"
#include "app/clips/NumberText.h"
#include "app/clips/StepsText.h"

#include <cstdio>
#include <string>

namespace probe {

bool loadClip(std::string_view source, vl::Clip& clip) {
    if (source == "--default") {
        clip = vl::Clip::defaultClip();
        return true;
    }
    std::string bytes;
    if (!readFileBytes(source, vl::Clip::maxFileBytes, bytes)) {
        std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(source.size()), source.data());
        return false;
    }
    clip = vl::Clip::decode(bytes);
    return true;
}

namespace {

int fromSteps(std::string_view text) {
    const vl::ParsedSteps parsed = vl::parseSteps(text);
    std::printf("%zu %s, %zu %s\n", parsed.bars, parsed.bars == 1 ? "bar" : "bars", parsed.notes.size(),
                parsed.notes.size() == 1 ? "note" : "notes");
    for (const vl::Clip::Note& note : parsed.notes)
        std::printf("start %s, length %s, pitch %d (%s), velocity %s\n", vl::numberText(note.start).c_str(),
                    vl::numberText(note.length).c_str(), note.pitch, vl::noteName(note.pitch).c_str(),
                    vl::numberText(note.velocity).c_str());
    std::string shortBars;
    for (const std::size_t bar : parsed.shortBars)
        shortBars += (shortBars.empty() ? "" : ", ") + std::to_string(bar);
    std::printf("short bars: %s\n", shortBars.empty() ? "none" : shortBars.c_str());
    return 0;
}

} // namespace

int clipCommand(Args args) {
    if (!args.empty() && args[0] == "play") return clipPlayCommand(args.subspan(1));
    if (args.size() < 2) return 2;
    const std::string_view what = args[0];
    const bool snap = what == "check" && args.size() == 3 && args[2] == "--snap";
    if (args.size() != 2 && !snap) return 2;
    try {
        if (what == "from-steps") return fromSteps(args[1]);
        if (what != "summary" && what != "steps" && what != "check") return 2;
        vl::Clip clip;
        if (!loadClip(args[1], clip)) return 1;
        if (what == "summary") {
            std::puts(clip.summary().c_str());
        } else if (what == "steps") {
            std::puts(vl::stepsText(clip).c_str());
        } else {
            const vl::ValidatedClip checked =
                vl::validateClip(clip.name, clip.lengthBars, clip.beatsPerBar, clip.key, clip.tempo,
                                 clip.scale, clip.notes, snap);
            std::puts(checked.clip.jsonData().c_str());
            std::printf("snapped %d\noutOfKeyNotes %zu\noverlapsFixed %d\n", checked.snapped,
                        checked.outOfKeyNotes.size(), checked.overlapsFixed);
        }
        return 0;
    } catch (const vl::ClipError& error) {
        std::puts(error.message().c_str());
        return 1;
    }
}

} // namespace probe

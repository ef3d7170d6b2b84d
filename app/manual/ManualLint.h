// The checks the shipped manual must pass, each fault named with its file and line: a box link that
// does not read; a sound, song or tutorial that does not exist; a listen setting that does not read,
// that its sound lacks, or whose value lies outside the setting's range; a focus link that finds
// nothing in the sound its box opens (a focus in a box that opens no sound points into whatever is
// open, and is not checked); a show link other than the song screen (the manual shows no other
// screen); a missing chapter; a catalogue type absent from Appendix B, or named in the text before
// it (the chapters name modules as their cards do); a picture path that is
// absolute, holds "..", names no file, or is not in the list of pictures the build draws.
//
// Threads: any, given a world whose lookups are.
#pragma once

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/Patch.h"
#include "app/manual/ManualAssembly.h"
#include "app/manual/ManualLink.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// What the manual's links may name.
struct ManualLintWorld {
    // The sound a link names ("Init", a factory sound), or none.
    std::function<std::optional<Patch>(std::string_view name)> sound;
    // Whether a built-in song has the name (letter case ignored).
    std::function<bool(std::string_view name)> song;
    // Whether a tutorial id is a built-in tutorial's.
    ManualLink::TutorialLookup tutorial;
    // The module catalogue: the types Appendix B must hold and the settings' ranges.
    const ModuleCatalog* catalogue = nullptr;
    // The folder picture paths are relative to; empty: whether the files exist is not checked.
    std::string pictureFolder;
    // The pictures the build draws (pictures.txt); none: not checked.
    std::optional<std::vector<std::string>> listedPictures;
    // The chapters the manual must have, 1 to this.
    int chapters = 19;
};

struct ManualLintFault {
    std::string file;
    int line = 0; // from 1
    std::string message;
    bool operator==(const ManualLintFault&) const = default;

    // "file:line: message".
    std::string text() const;
};

// The faults of a manual text, in line order (the missing chapters and types after the rest). The
// source map, when given, turns the text's lines into its sources' files and lines; lines it does not
// hold keep the file name given.
std::vector<ManualLintFault> lintManual(std::string_view text, const std::string& fileName,
                                        const ManualSourceMap* map, const ManualLintWorld& world);

} // namespace vl

// The chapter of the manual that explains each module type (Manual.h). Apart from the search, so
// that the manual's assembler can name a module's chapter in the module reference.
#include "app/manual/Manual.h"

#include <map>

namespace vl {

// Built once, on the first call, by flattening each chapter's list into (type, chapter) pairs in
// the listed order. For example, "vca@1" gives ("vca@1", 1). The type ids include their "@"
// version, so "filter.ladder@1" and "filter.ladder@2" are separate entries.
const std::vector<std::pair<std::string, int>>& Manual::chapterTable() {
    static const std::vector<std::pair<std::string, int>> table = [] {
        const std::vector<std::pair<int, std::vector<std::string>>> chapters = {
            {1, {"osc.phasor@1", "vca@1", "out@1"}},
            {2, {"env.adsr@1", "env.hit@1"}},
            {3, {"osc.basic@1", "analyzer@1", "osc.metal@1"}},
            {4, {"filter.svf@1", "filter.ladder@1", "filter.ladder@2"}},
            {5, {"lfo@1", "lfo.global@1", "mod.variance@1", "mod.steps@1"}},
            {7, {"osc.super@1"}},
            {8, {"osc.sine@1", "fm.op@1"}},
            {9,
             {"string@1", "exciter@1", "resonator.string@1", "delay@1", "body@1", "hammer@1", "strings.piano@1",
              "soundboard@1", "bow@1", "string.cello@1", "vibrato@1", "body.cello@1"}},
            {11,
             {"voices@1", "fx.delay@1", "fx.chorus@1", "fx.tremolo@1", "fx.phaser@1", "fx.reverb@1", "fx.reverb@2",
              "master@1"}},
            {12, {"voice@1"}},
            {13, {"shaper@1"}},
            {15, {"euclid@1", "chordnotes@1", "chance@1", "drift@1", "perform@1", "notes.in@1"}},
            {16, {"granular@1", "fx.granular@1"}},
            {17, {"xyplot@1", "screen@1"}},
            {18,
             {"art.kaleido@1", "art.rotate@1", "art.repeat@1", "art.rings@1", "art.glow@1", "art.palette@1",
              "art.layers@1"}},
            {19, {"au.instrument@1", "au.effect@1"}},
        };
        std::vector<std::pair<std::string, int>> flat;
        for (const auto& [chapter, types] : chapters)
            for (const std::string& type : types) flat.emplace_back(type, chapter);
        return flat;
    }();
    return table;
}

std::optional<int> Manual::chapterOf(std::string_view moduleType) {
    // Built once from the table. If a type appeared twice, the map's range constructor would keep
    // its first chapter. std::less<> lets find take the string_view without making a string.
    static const std::map<std::string, int, std::less<>> lookup(chapterTable().begin(), chapterTable().end());
    const auto found = lookup.find(moduleType);
    if (found == lookup.end()) return std::nullopt;
    return found->second;
}

// Chapter 4 gives "Chapter 4 ·", with the middle dot written as its UTF-8 bytes.
std::string Manual::chapterPrefix(int chapter) {
    return "Chapter " + std::to_string(chapter) + " \xc2\xb7";
}

} // namespace vl

// Feeds arbitrary bytes to the song-file reader. Whatever it is given, the reader must return a song
// or throw ClipError (nothing else, no crash, no undefined behaviour); a song it returns must survive
// being written and read again unchanged (track ids included), and the song's own questions, its
// loop, its pattern-notation context and the harmony check must answer without failing.
#include "app/clips/HarmonyCheck.h"
#include "app/clips/PatternNotation.h"
#include "app/clips/Song.h"

#include "testsupport/FuzzTarget.h"

#include <cstdint>
#include <optional>

namespace {

constexpr const char* target = "song_reader_fuzz";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<vl::Song> read =
        vlfuzz::readRefusingOnlyWith<vl::Song, vl::ClipError>(target, vlfuzz::textOf(data, size));
    if (!read) return 0;
    const vl::Song& song = *read;
    const std::string written = vlfuzz::writesAndReadsBack(target, song);

    (void)song.canPlay();
    const vl::ClipScheduler::Pattern pattern = song.playPattern();
    if (pattern.lengthTicks != song.loopBars() * pattern.barTicks)
        vlfuzz::fail(target, "the loop's length differs from its pattern's", written);
    (void)vl::makeHarmony(song.key, song.scale, song.chords);
    if (vl::patternNotationContext(song).chords.empty()) vlfuzz::fail(target, "a song's context has no chords", written);
    for (const vl::HarmonyCheck::Problem& problem : vl::HarmonyCheck::check(song)) (void)problem.description();
    return 0;
}

// Feeds arbitrary bytes to the song-file reader. Whatever it is given, the reader must return a song
// or throw ClipError (nothing else, no crash, no undefined behaviour); a song it returns must survive
// being written and read again unchanged (track ids included), and the song's own questions, its
// loop, its pattern-notation context and the harmony check must answer without failing.
#include "app/clips/HarmonyCheck.h"
#include "app/clips/PatternNotation.h"
#include "app/clips/Song.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what, const char* detail) {
    std::fprintf(stderr, "song_reader_fuzz: %s: %s\n", what, detail);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    vl::Song song;
    try {
        song = vl::Song::decode(bytes);
    } catch (const vl::ClipError&) {
        return 0;
    } catch (const std::exception& error) {
        fail("the reader threw something other than ClipError", error.what());
    } catch (...) {
        fail("the reader threw something other than ClipError", "not even a std::exception");
    }

    std::string written;
    try {
        written = song.jsonData();
    } catch (const std::exception& error) {
        fail("a song that was read could not be written", error.what());
    }
    try {
        const vl::Song again = vl::Song::decode(written);
        if (!(again == song)) fail("a song changed on its way through its own file", written.c_str());
        if (again.jsonData() != written) fail("a song was written differently the second time", written.c_str());
    } catch (const std::exception& error) {
        fail("the reader refused what the writer wrote", error.what());
    }

    (void)song.canPlay();
    const vl::ClipScheduler::Pattern pattern = song.playPattern();
    if (pattern.lengthTicks != song.loopBars() * pattern.barTicks)
        fail("the loop's length differs from its pattern's", written.c_str());
    (void)vl::makeHarmony(song.key, song.scale, song.chords);
    if (vl::patternNotationContext(song).chords.empty()) fail("a song's context has no chords", written.c_str());
    for (const vl::HarmonyCheck::Problem& problem : vl::HarmonyCheck::check(song)) (void)problem.description();
    return 0;
}

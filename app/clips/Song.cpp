/*
 * Answers a song's playback questions. Solo and mute flags decide which tracks are heard, whether
 * anything would sound, and which clips go into the loop handed to ClipScheduler. The chord list
 * sets the loop's minimum length and the harmony given to the engines. isAudible underlies
 * canPlay, playPattern, loopBars and minimumBars. playPattern and loopBars feed the scheduler the
 * same capped clip lengths and the same minimum.
 */
#include "app/clips/Song.h"

#include "app/clips/MusicalScale.h"

#include <algorithm>

namespace vl {

bool Song::isAudible(const Track& track) const {
    // Any solo makes mute irrelevant: with track A solo and muted and track B unmuted, only A is
    // heard.
    const bool anySolo = std::any_of(tracks.begin(), tracks.end(), [](const Track& t) { return t.solo; });
    return anySolo ? track.solo : !track.muted;
}

bool Song::canPlay() const {
    return std::any_of(tracks.begin(), tracks.end(), [&](const Track& track) {
        // A clip without notes still counts when its sound plays by itself.
        return isAudible(track) && (!track.clip.notes.empty() || track.patch.playsByItself());
    });
}

std::vector<Chord> Song::readableChords() const {
    std::vector<Chord> out;
    for (const std::string& symbol : chords)
        if (const std::optional<Chord> chord = Chord::parse(symbol)) out.push_back(*chord);
    return out;
}

int Song::beatsPerBar() const {
    // Only the first track's clip sets the meter; the other tracks' beatsPerBar are ignored.
    return tracks.empty() ? 4 : tracks.front().clip.beatsPerBar;
}

namespace {

// The bars the loop needs at least: the readable chords when an audible track plays by itself.
int minimumBars(const Song& song) {
    const bool makesOwnNotes = std::any_of(song.tracks.begin(), song.tracks.end(), [&](const Song::Track& track) {
        return song.isAudible(track) && track.patch.playsByItself();
    });
    // Without an audible self-playing sound, the chords do not stretch the loop.
    if (!makesOwnNotes) return 1;
    // Three readable chords give 3, capped at ClipScheduler::maxLoopBars; when no chord reads this
    // is 0.
    return int(std::min<std::size_t>(song.readableChords().size(), std::size_t(ClipScheduler::maxLoopBars)));
}

} // namespace

ClipScheduler::Pattern Song::playPattern() const {
    std::vector<std::pair<Clip, int>> clips;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (isAudible(tracks[i])) {
            // The track index is kept as the part, so skipped tracks leave gaps: with tracks 0 and
            // 2 audible, their clips go to parts 0 and 2.
            clips.emplace_back(tracks[i].clip, int(i));
            // The cap applies to the copy only; the song's own clip keeps its length.
            clips.back().first.lengthBars = std::min(clips.back().first.lengthBars, maxLoopClipBars);
        }
    ClipScheduler::Pattern pattern = ClipScheduler::makePattern(clips, beatsPerBar(), minimumBars(*this));
    // Whatever seeds makePattern set are replaced by every track's seed, heard or not, keyed by
    // its part index.
    pattern.seeds.clear();
    for (std::size_t i = 0; i < tracks.size(); ++i) pattern.seeds[int(i)] = tracks[i].seed;
    return pattern;
}

std::int64_t Song::loopBars() const {
    std::vector<int> clipBars;
    for (const Track& track : tracks)
        if (isAudible(track)) clipBars.push_back(std::min(track.clip.lengthBars, maxLoopClipBars));
    return ClipScheduler::loopBars(clipBars, minimumBars(*this));
}

SynthEngine::Harmony makeHarmony(const std::optional<std::string>& key, const std::optional<std::string>& scale,
                                 const std::vector<std::string>& chords) {
    std::optional<MusicalScale> read;
    // Parsing happens only when either is given; an absent pair or one that does not parse falls
    // back to C major.
    if (key || scale) read = MusicalScale::parse(key.value_or(""), scale.value_or(""));
    const MusicalScale musicalScale = read.value_or(MusicalScale(0, MusicalScale::Kind::major));
    const std::span<const int> steps = MusicalScale::intervals(musicalScale.kind());

    SynthEngine::Harmony harmony;
    harmony.key = musicalScale.root();
    harmony.scale.assign(steps.begin(), steps.end());
    for (const std::string& symbol : chords)
        if (const std::optional<Chord> chord = Chord::parse(symbol)) {
            const std::span<const int> intervals = Chord::intervals(chord->quality);
            harmony.chords.push_back({chord->root, {intervals.begin(), intervals.end()}});
        }
    // The fallback chord takes the scale's first, third and fifth steps above its root.
    if (harmony.chords.empty()) harmony.chords.push_back({musicalScale.root(), {steps[0], steps[2], steps[4]}});
    return harmony;
}

} // namespace vl

// The check unrolls every checked clip across the loop into note copies, in the order tracks, copies,
// notes, and looks at each copy in turn. Clashes are found by a sweep rather than by comparing every
// pair: the copies are kept in twelve lists, one a pitch class, sorted by start, and a copy looks only
// at the two neighbouring pitch classes, among the copies that start at most the longest length of
// that list before it (a copy that starts earlier has ended before it begins). The findings are the
// same as comparing every pair.
#include "app/clips/HarmonyCheck.h"

#include "app/clips/MusicalScale.h"
#include "app/clips/NoteNames.h"
#include "app/clips/NumberText.h"
#include "app/clips/SongMessages.h"
#include "app/library/PatchKind.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vl::HarmonyCheck {

namespace {

// Notes overlap when each reaches this far past the other's start; starts within it of a whole beat
// are on the beat.
constexpr double tolerance = 0.01;
// The most copies of one clip checked. A real song has at most a copy a bar of its loop; a clip in a
// file whose bars are much shorter than the song's could ask for millions.
constexpr int maxCopies = 4 * Song::maxLoopClipBars;
// Up to this size of starts and lengths (in beats) the sweep's window is exact: the rounding of the
// overlap test stays far below the tolerance. Beyond it a copy looks at every earlier copy.
constexpr double sweepLimit = 1e9;

// One note copy where it plays in the song.
struct Copy {
    double start = 0;  // beats from the song's start
    double length = 0; // beats
    int pitch = 0;
    int name = 0;  // the index of the first track with the same name: tracks of one name are one
    int track = 0; // the track's index
    int bar = 0;
    double beat = 0;
};

// A copy in its pitch class's list.
struct Listed {
    double start = 0;
    double length = 0;
    int name = 0;
    std::uint32_t copy = 0; // its index in the list of copies
};

// Every copy to check, in the order tracks, copies of the clip, notes of the clip.
std::vector<Copy> unroll(const Song& song, int beatsPerBar, double songBeats) {
    std::vector<Copy> copies;
    if (!(songBeats > 0)) return copies;
    for (std::size_t t = 0; t < song.tracks.size(); ++t) {
        const Song::Track& track = song.tracks[t];
        if (track.muted || !isTonal(track.patch)) continue;
        const double clipBeats = double(track.clip.lengthBars) * double(track.clip.beatsPerBar);
        if (!(clipBeats > 0)) continue;
        int name = int(t);
        for (std::size_t before = 0; before < t; ++before)
            if (song.tracks[before].name == track.name) {
                name = int(before);
                break;
            }
        int made = 0;
        for (double offset = 0; offset < songBeats && made < maxCopies; offset += clipBeats, ++made)
            for (const Clip::Note& note : track.clip.notes) {
                const double start = note.start + offset;
                const double bar = std::trunc(start / beatsPerBar);
                // A note without a place in a bar is passed over.
                if (!std::isfinite(bar) || bar < std::numeric_limits<int>::min() ||
                    bar > std::numeric_limits<int>::max())
                    continue;
                copies.push_back({start, note.length, note.pitch, name, int(t), int(bar),
                                  start - bar * beatsPerBar});
            }
    }
    return copies;
}

// Whether two copies sound together for more than the tolerance.
bool overlap(double start, double length, double otherStart, double otherLength) {
    return start + length - tolerance > otherStart && otherStart + otherLength - tolerance > start;
}

} // namespace

bool isTonal(const Patch& patch) {
    const PatchKind kind = PatchKind::guess(patch);
    return kind != PatchKind::drums && kind != PatchKind::fx;
}

std::vector<Problem> check(const Song& song) {
    std::optional<MusicalScale> scale;
    if (song.key || song.scale) scale = MusicalScale::parse(song.key.value_or(""), song.scale.value_or(""));
    const std::vector<Chord> chords = song.readableChords();
    const int beatsPerBar = song.beatsPerBar();
    const double songBeats = double(song.loopBars()) * double(beatsPerBar);
    const std::vector<Copy> copies = unroll(song, beatsPerBar, songBeats);

    std::array<std::vector<Listed>, 12> byPitchClass;
    std::array<double, 12> longest{};
    for (std::uint32_t i = 0; i < copies.size(); ++i) {
        const Copy& copy = copies[i];
        const int pc = pitchClass(copy.pitch);
        byPitchClass[std::size_t(pc)].push_back({copy.start, copy.length, copy.name, i});
        longest[std::size_t(pc)] = std::max(longest[std::size_t(pc)], std::isnan(copy.length) ? 0 : copy.length);
    }
    for (std::vector<Listed>& listed : byPitchClass)
        std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.start < b.start; });

    std::vector<Problem> problems;
    std::vector<std::uint32_t> clashing;
    for (const Copy& copy : copies) {
        const std::string& track = song.tracks[std::size_t(copy.track)].name;
        const auto report = [&](Problem::Kind kind, std::optional<std::string> other = std::nullopt) {
            problems.push_back({kind, track, copy.bar, copy.beat, copy.pitch, std::move(other)});
        };
        const int pc = pitchClass(copy.pitch);
        if (scale && !scale->contains(copy.pitch)) report(Problem::Kind::outOfKey);
        if (chords.empty()) continue;

        const long long chordCount = (long long)chords.size();
        const Chord& chord = chords[std::size_t(((copy.bar % chordCount) + chordCount) % chordCount)];
        const std::vector<int> tones = chord.pitchClasses();
        const auto isTone = [&](int pitchClass) { return std::find(tones.begin(), tones.end(), pitchClass) != tones.end(); };
        if (std::fabs(copy.beat - std::round(copy.beat)) < tolerance && !isTone(pc)) report(Problem::Kind::offChord);

        // Clashes: copies of other tracks a semitone away that started at or before this one.
        clashing.clear();
        for (const int neighbour : {(pc + 1) % 12, (pc + 11) % 12}) {
            if (isTone(pc) && isTone(neighbour)) continue;
            const std::vector<Listed>& listed = byPitchClass[std::size_t(neighbour)];
            const auto end = std::upper_bound(listed.begin(), listed.end(), copy.start,
                                              [](double start, const Listed& l) { return start < l.start; });
            auto begin = listed.begin();
            const double reach = longest[std::size_t(neighbour)];
            if (std::fabs(copy.start) <= sweepLimit && reach <= sweepLimit)
                begin = std::lower_bound(listed.begin(), end, copy.start - reach,
                                         [](const Listed& l, double start) { return l.start < start; });
            for (auto other = begin; other != end; ++other)
                if (other->name != copy.name && overlap(copy.start, copy.length, other->start, other->length))
                    clashing.push_back(other->copy);
        }
        std::sort(clashing.begin(), clashing.end());
        for (const std::uint32_t other : clashing)
            report(Problem::Kind::clash, song.tracks[std::size_t(copies[other].track)].name);
    }

    std::stable_sort(problems.begin(), problems.end(), [](const Problem& a, const Problem& b) {
        if (a.bar != b.bar) return a.bar < b.bar;
        if (a.beat != b.beat) return a.beat < b.beat;
        return a.track < b.track;
    });
    return problems;
}

std::string_view Problem::rawValue(Kind kind) {
    switch (kind) {
    case Kind::outOfKey:
        return "out of key";
    case Kind::offChord:
        return "not in the chord";
    case Kind::clash:
        return "clash";
    }
    return {};
}

std::string Problem::description() const {
    std::string out = track;
    out += songMessages::problemTrack;
    out += noteName(pitch);
    out += songMessages::problemAt;
    out += std::to_string((long long)bar + 1);
    out += songMessages::problemBeat;
    out += numberText(beat + 1);
    switch (kind) {
    case Kind::outOfKey:
        out += songMessages::outOfKey;
        break;
    case Kind::offChord:
        out += songMessages::offChord;
        break;
    case Kind::clash:
        out += songMessages::clashesWith;
        out += other ? *other : std::string(songMessages::anotherTrack);
        out += songMessages::semitoneAway;
        break;
    }
    return out;
}

} // namespace vl::HarmonyCheck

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
#include "app/values/PatchKind.h"

#include <algorithm>
#include <array>
#include <bitset>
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
    // The tracks checked, with how many times their clips play: the copies are counted first, so
    // that the list is made once.
    std::vector<std::pair<std::size_t, int>> checked;
    std::size_t count = 0;
    for (std::size_t t = 0; t < song.tracks.size(); ++t) {
        const Song::Track& track = song.tracks[t];
        if (track.muted || !isTonal(track.patch)) continue;
        const double clipBeats = double(track.clip.lengthBars) * double(track.clip.beatsPerBar);
        if (!(clipBeats > 0)) continue;
        int times = 0;
        for (double offset = 0; offset < songBeats && times < maxCopies; offset += clipBeats) ++times;
        checked.emplace_back(t, times);
        count += std::size_t(times) * track.clip.notes.size();
    }
    copies.reserve(count);

    for (const auto& [t, times] : checked) {
        const Song::Track& track = song.tracks[t];
        const double clipBeats = double(track.clip.lengthBars) * double(track.clip.beatsPerBar);
        int name = int(t);
        for (std::size_t before = 0; before < t; ++before)
            if (song.tracks[before].name == track.name) {
                name = int(before);
                break;
            }
        double offset = 0;
        for (int made = 0; made < times; ++made, offset += clipBeats)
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

// One problem found, before it is sorted: what, the copy it is about and, for a clash, the other.
constexpr std::uint32_t noOther = std::numeric_limits<std::uint32_t>::max();
struct Finding {
    Problem::Kind kind;
    std::uint32_t copy;
    std::uint32_t other;
};

// Every track's name as its rank in the text order of the song's names (equal names, equal ranks).
std::vector<int> nameRanks(const Song& song) {
    std::vector<std::size_t> order(song.tracks.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return song.tracks[a].name < song.tracks[b].name; });
    std::vector<int> rank(song.tracks.size());
    int current = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && song.tracks[order[i]].name != song.tracks[order[i - 1]].name) ++current;
        rank[order[i]] = current;
    }
    return rank;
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
    std::array<std::size_t, 12> perPitchClass{};
    for (const Copy& copy : copies) ++perPitchClass[std::size_t(pitchClass(copy.pitch))];
    for (std::size_t pc = 0; pc < 12; ++pc) byPitchClass[pc].reserve(perPitchClass[pc]);
    std::array<double, 12> longest{};
    for (std::uint32_t i = 0; i < copies.size(); ++i) {
        const Copy& copy = copies[i];
        const int pc = pitchClass(copy.pitch);
        byPitchClass[std::size_t(pc)].push_back({copy.start, copy.length, copy.name, i});
        longest[std::size_t(pc)] = std::max(longest[std::size_t(pc)], std::isnan(copy.length) ? 0 : copy.length);
    }
    for (std::vector<Listed>& listed : byPitchClass)
        std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.start < b.start; });

    // The tones of every chord as a set of pitch classes.
    std::vector<std::bitset<12>> chordTones;
    chordTones.reserve(chords.size());
    for (const Chord& chord : chords) {
        std::bitset<12> tones;
        for (const int pc : chord.pitchClasses()) tones.set(std::size_t(pitchClass(pc)));
        chordTones.push_back(tones);
    }

    // The findings in the order of the check, as indexes: the problems are made once they are sorted.
    std::vector<Finding> findings;
    std::vector<std::uint32_t> clashing;
    for (std::uint32_t index = 0; index < copies.size(); ++index) {
        const Copy& copy = copies[index];
        const int pc = pitchClass(copy.pitch);
        if (scale && !scale->contains(copy.pitch)) findings.push_back({Problem::Kind::outOfKey, index, noOther});
        if (chords.empty()) continue;

        const long long chordCount = (long long)chords.size();
        const std::bitset<12>& tones = chordTones[std::size_t(((copy.bar % chordCount) + chordCount) % chordCount)];
        if (std::fabs(copy.beat - std::round(copy.beat)) < tolerance && !tones.test(std::size_t(pc)))
            findings.push_back({Problem::Kind::offChord, index, noOther});

        // Clashes: copies of other tracks a semitone away that started at or before this one.
        clashing.clear();
        for (const int neighbour : {(pc + 1) % 12, (pc + 11) % 12}) {
            if (tones.test(std::size_t(pc)) && tones.test(std::size_t(neighbour))) continue;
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
        for (const std::uint32_t other : clashing) findings.push_back({Problem::Kind::clash, index, other});
    }

    // Sorted by bar, beat and track name, the order of the check kept among equals. Names compare
    // by their rank among the song's names.
    const std::vector<int> nameRank = nameRanks(song);
    std::stable_sort(findings.begin(), findings.end(), [&](const Finding& a, const Finding& b) {
        const Copy& x = copies[a.copy];
        const Copy& y = copies[b.copy];
        if (x.bar != y.bar) return x.bar < y.bar;
        if (x.beat != y.beat) return x.beat < y.beat;
        return nameRank[std::size_t(x.track)] < nameRank[std::size_t(y.track)];
    });

    std::vector<Problem> problems;
    problems.reserve(findings.size());
    for (const Finding& finding : findings) {
        const Copy& copy = copies[finding.copy];
        std::optional<std::string> other;
        if (finding.other != noOther) other = song.tracks[std::size_t(copies[finding.other].track)].name;
        problems.push_back({finding.kind, song.tracks[std::size_t(copy.track)].name, copy.bar, copy.beat,
                            copy.pitch, std::move(other)});
    }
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

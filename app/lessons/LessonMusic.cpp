// The music of a lesson as clips: riffs, the notes of a "play" action and performances.
#include "app/lessons/Lesson.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace vl {

namespace {

// A whole number of bars from a count that may be past any clip (a note hours long): held to what
// an int holds, so that no conversion overflows.
int wholeBars(double bars) {
    // The test is written negated so that a NaN count, for which every comparison is false, also
    // gives INT_MAX. Without it, that value would reach the int conversion, which is undefined for
    // values out of range; for example, 3e9 bars gives INT_MAX.
    if (!(bars < double(INT_MAX)))
        return INT_MAX;
    return int(bars);
}

// Every lesson clip starts here with schema version 1 and no notes; each caller adds its own notes
// afterwards.
Clip lessonClip(std::string name, int lengthBars, int beatsPerBar, double tempo) {
    Clip clip;
    clip.schemaVersion = 1;
    clip.name = std::move(name);
    clip.lengthBars = lengthBars;
    clip.beatsPerBar = beatsPerBar;
    clip.tempo = tempo;
    return clip;
}

} // namespace

Clip Lesson::Riff::makeClip(int times) const {
    const int repetitions = std::max(times, 1);
    // The product is taken in 64 bits so that a large `times` cannot overflow before it is held to
    // INT_MAX for the clip's length; for example, 2 repetitions of 3 bars give 6 bars.
    const std::int64_t barCount = std::int64_t(repetitions) * std::int64_t(bars.size());
    Clip clip = lessonClip("Lesson riff", int(std::min<std::int64_t>(barCount, INT_MAX)), 4, tempo);
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        for (std::size_t bar = 0; bar < bars.size(); ++bar) {
            // A bar is four beats, so in a three-bar riff, bar 1 of repetition 1 starts at 4 × (1
            // × 3 + 1) = 16 beats; each step then adds a sixteenth, 0.25 beats.
            const double barStart = 4.0 * (double(repetition) * double(bars.size()) + double(bar));
            for (std::size_t step = 0; step < bars[bar].size(); ++step) {
                // Holds and accents are keyed by the step's index within its bar, not by its place
                // in the whole clip, so one entry affects that step in every bar and every
                // repetition.
                const auto number = std::int64_t(step);
                const auto hold = holds.find(number);
                const double noteLength = hold != holds.end() ? hold->second : length;
                const bool accented = std::find(accents.begin(), accents.end(), number) != accents.end();
                for (const int pitch : bars[bar][step].notes)
                    clip.notes.push_back({barStart + 0.25 * double(step), noteLength, pitch, accented ? 1.0 : 0.7});
            }
        }
    }
    return clip;
}

Clip Lesson::Notes::makeClip() const {
    // The last strummed note starts strum × (n − 1) seconds in and lasts `seconds`; for example, 4
    // pitches, strum 0.5 and seconds 2 give a total of 3.5 s.
    const double total = seconds + strum * (double(pitches.size()) - 1);
    // At 60 BPM a four-beat bar is 4 s, so 3.5 s gives ceil(0.875) = 1 bar; 70 s would give 18,
    // held to 16.
    const int bars = std::clamp(wholeBars(std::ceil(total / 4)), 1, 16);
    Clip clip = lessonClip("Lesson notes", bars, 4, 60);
    for (std::size_t index = 0; index < pitches.size(); ++index)
        clip.notes.push_back({double(index) * strum, seconds, pitches[index], velocity});
    return clip;
}

std::vector<Lesson::Performance::Part> Lesson::Performance::selectedParts(
    std::optional<double> from, std::optional<double> to,
    const std::optional<std::vector<std::string>>& tracks) const {
    std::vector<Part> parts;
    // The unnamed part is listed only when it has notes; a named part that passes the `tracks`
    // filter is listed even when it is empty.
    if (!notes.empty())
        parts.push_back({std::nullopt, notes});
    // The parts come from a std::map, so the named parts follow in sorted name order.
    for (const auto& [name, partNotes] : this->parts)
        if (!tracks || std::find(tracks->begin(), tracks->end(), name) != tracks->end())
            parts.push_back({name, partNotes});
    const double start = from.value_or(0);
    for (Part& part : parts) {
        std::vector<Note> kept;
        for (const Note& note : part.notes) {
            if (note.size() < 4)
                continue;
            const double time = note[0], pitch = note[1], duration = note[2], velocity = note[3];
            // What a clip cannot play: a note before the start, a pitch past MIDI, no length.
            if (time < 0 || !(std::trunc(pitch) >= 0 && std::trunc(pitch) <= 127) || !(duration > 0))
                continue;
            // The window is checked only after validity; a note starting exactly at `to` is left
            // out.
            if (time < start || (to && time >= *to))
                continue;
            const double moved = time - start;
            // Example: from 2, to 10, a note at 9 lasting 5 is moved to 7 and cut to (10 − 2 +
            // 1.5) − 7 = 2.5, so it ends at 9.5, which is 1.5 s past the window's end at 8.
            const double length = to ? std::min(duration, (*to - start + 1.5) - moved) : duration;
            kept.push_back({moved, pitch, length, velocity});
        }
        part.notes = std::move(kept);
    }
    return parts;
}

Lesson::Performance::Clips Lesson::Performance::makeClips(
    std::optional<double> from, std::optional<double> to,
    const std::optional<std::vector<std::string>>& tracks) const {
    const std::vector<Part> parts = selectedParts(from, to, tracks);
    Clips out;
    for (const Part& part : parts)
        for (const Note& note : part.notes)
            out.seconds = std::max(out.seconds, note[0] + note[2]);
    double beat = 1;
    int beatsPerBar = 4;
    int bars = 1;
    if (grid) {
        beat = *grid;
        beatsPerBar = 1;
        // Each bar is one grid-long beat, plus one spare bar; for example, 3.1 s on a 0.5 s grid
        // gives ceil(6.2) + 1 = 8 bars. Even 0 s gives one bar.
        bars = wholeBars(std::ceil(out.seconds / *grid) + 1);
    } else if (tempo) {
        beat = 60 / *tempo;
        // At 120 BPM a beat is 0.5 s and a bar 2 s, so 5 s gives 3 bars; this case has a floor of
        // one bar but no upper limit.
        bars = std::max(wholeBars(std::ceil(out.seconds / (4 * beat))), 1);
    } else {
        // Without a grid or tempo, beats are one second, as in the notes clip, and the clip has
        // 1–16 bars.
        bars = std::clamp(wholeBars(std::ceil(out.seconds / 4)), 1, 16);
    }
    for (const Part& part : parts) {
        // A tempo of 60 / beat makes one clip beat last `beat` seconds; for example, a 0.5 s grid
        // gives 120 BPM.
        Clip clip = lessonClip("Lesson performance", bars, beatsPerBar, 60 / beat);
        for (const Note& note : part.notes)
            clip.notes.push_back(
                {note[0] / beat, note[2] / beat, int(std::trunc(note[1])), std::clamp(note[3], 0.0, 1.0)});
        out.parts.emplace_back(part.name, std::move(clip));
    }
    return out;
}

} // namespace vl

#include "app/clips/StepsText.h"

#include "app/clips/ClipMessages.h"
#include "app/clips/NoteNames.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

namespace vl {

namespace {

constexpr std::size_t stepsPerBar = 16;
constexpr double stepBeats = 0.25;
// A note's length before holds, and its velocities.
constexpr double noteBeats = 0.2;
constexpr double accentedVelocity = 1.0;
constexpr double plainVelocity = 0.7;
// A printed note is accented from this velocity up.
constexpr double accentFrom = 0.9;

namespace text = clipMessages;

// "Bar 3: “word" and the rest of a message about that word.
ClipError wordError(std::size_t bar, std::string_view word, std::string_view rest) {
    return ClipError(std::string(text::bar) + std::to_string(bar) + std::string(text::barWord) +
                     std::string(word) + std::string(rest));
}

// The length in bytes of the whitespace character at `at`, or 0: ASCII spaces, tabs and line
// breaks, and the Unicode space separators, line and paragraph separators and next-line (U+0085)
// that a text typed or generated elsewhere may carry.
std::size_t spaceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return at + k < text.size() ? (unsigned char)text[at + k] : 0u; };
    const unsigned lead = byte(0);
    if (lead == ' ' || (lead >= '\t' && lead <= '\r')) return 1;
    switch (lead) {
    case 0xC2: // U+0085, U+00A0
        return byte(1) == 0x85 || byte(1) == 0xA0 ? 2 : 0;
    case 0xE1: // U+1680
        return byte(1) == 0x9A && byte(2) == 0x80 ? 3 : 0;
    case 0xE2: // U+2000–U+200A, U+2028, U+2029, U+202F, U+205F
        if (byte(1) == 0x80) {
            const unsigned last = byte(2);
            return (last >= 0x80 && last <= 0x8A) || last == 0xA8 || last == 0xA9 || last == 0xAF ? 3 : 0;
        }
        return byte(1) == 0x81 && byte(2) == 0x9F ? 3 : 0;
    case 0xE3: // U+3000
        return byte(1) == 0x80 && byte(2) == 0x80 ? 3 : 0;
    default:
        return 0;
    }
}

// A whole number as people and models write one: an optional sign and decimal digits; none when
// there is anything else or it does not fit in 64 bits.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    const bool plus = text.starts_with('+');
    if (plus) text.remove_prefix(1);
    const std::string_view digits = !plus && text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || digits[0] < '0' || digits[0] > '9') return std::nullopt;
    std::int64_t value = 0;
    const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
    if (read.ec != std::errc() || read.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// The words of one bar: the first stepsPerBar + 1 kept (enough to say a bar is too long), all
// counted.
struct BarWords {
    std::vector<std::string_view> words;
    std::size_t count = 0;

    void read(std::string_view bar) {
        words.clear();
        count = 0;
        std::size_t start = 0, at = 0;
        const auto endWord = [&] {
            if (at > start && count++ <= stepsPerBar) words.push_back(bar.substr(start, at - start));
        };
        while (at < bar.size()) {
            if (const std::size_t space = spaceLength(bar, at)) {
                endWord();
                at += space;
                start = at;
            } else {
                ++at;
            }
        }
        endWord();
    }
};

// The notes that a hold lengthens: those of the last word with notes, while no rest or short bar
// came between. They are always the last notes read: a word's notes join the list as they are
// read, once the list was released. Their length is set when the list is released, so that a run
// of holds costs one step each however many notes it holds.
class Holding {
public:
    explicit Holding(std::vector<Clip::Note>& notes) : notes_(notes) {}

    void lengthen() {
        if (first_ < notes_.size()) length_ += stepBeats;
    }
    // The list is emptied; its notes keep the length the holds gave them.
    void release() {
        for (std::size_t i = first_; i < notes_.size(); ++i) notes_[i].length = length_;
        first_ = notes_.size();
        length_ = noteBeats;
    }

private:
    std::vector<Clip::Note>& notes_;
    std::size_t first_ = 0; // the first note of the list; the list runs to the end of notes_
    double length_ = noteBeats;
};

} // namespace

StepNote parseStepNote(std::string_view piece, std::size_t bar) {
    StepNote note;
    std::string_view rest = piece;
    if (rest.ends_with('!')) {
        note.accent = true;
        rest.remove_suffix(1);
    }
    if (const auto number = wholeNumber(rest); number && *number >= 0 && *number <= 127) {
        note.pitch = int(*number);
        return note;
    }
    const auto natural = rest.empty() ? std::nullopt : letterPitchClass(rest[0]);
    if (!natural) throw wordError(bar, piece, text::notAStep);
    int pitchClassOfNote = *natural;
    rest.remove_prefix(1);
    if (rest.starts_with('#')) {
        ++pitchClassOfNote;
        rest.remove_prefix(1);
    } else if (rest.starts_with('b') && rest.size() > 1) {
        --pitchClassOfNote;
        rest.remove_prefix(1);
    }
    // Octaves below −2 reach no pitch from 0 up (and keep the sum within 64 bits).
    const auto octave = wholeNumber(rest);
    const std::int64_t pitch =
        octave && *octave >= -2 && *octave <= 9 ? 12 * *octave + 12 + pitchClassOfNote : -1;
    if (pitch < 0 || pitch > 127) throw wordError(bar, piece, text::needsOctave);
    note.pitch = int(pitch);
    return note;
}

ParsedSteps parseSteps(std::string_view text) {
    ParsedSteps out;
    Holding holding(out.notes);
    BarWords bar;
    std::size_t number = 0;           // of the bar being read, from 1
    std::size_t lastBarWithWords = 0; // 0 while there was none
    for (std::size_t from = 0;;) {
        const std::size_t end = std::min(text.find('|', from), text.size());
        bar.read(text.substr(from, end - from));
        ++number;
        if (bar.count > 0) {
            // Empty bars count only when words follow them; each is a short bar of rests.
            if (number - lastBarWithWords > 1) holding.release();
            for (std::size_t empty = lastBarWithWords + 1; empty < number; ++empty)
                out.shortBars.push_back(empty);
            lastBarWithWords = number;

            if (bar.count > stepsPerBar)
                throw ClipError(std::string(text::bar) + std::to_string(number) + std::string(text::barHas) +
                                std::to_string(bar.count) + std::string(text::barTooLong));
            if (bar.count < stepsPerBar) out.shortBars.push_back(number);
            for (std::size_t position = 0; position < bar.count; ++position) {
                const std::string_view word = bar.words[position];
                if (word == "-" || word == ".") {
                    holding.release();
                } else if (word == "=" || word == "_") {
                    holding.lengthen();
                } else if (word.find_first_of("-=") != std::string_view::npos) {
                    throw wordError(number, word, text::joinedSteps);
                } else {
                    holding.release();
                    const double start = double((number - 1) * stepsPerBar + position) * stepBeats;
                    for (std::size_t at = 0; at <= word.size();) {
                        const std::size_t plus = std::min(word.find('+', at), word.size());
                        if (plus > at) {
                            const StepNote note = parseStepNote(word.substr(at, plus - at), number);
                            out.notes.push_back({start, noteBeats, note.pitch,
                                                 note.accent ? accentedVelocity : plainVelocity});
                        }
                        at = plus + 1;
                    }
                }
            }
            if (bar.count < stepsPerBar) holding.release();
        }
        if (end == text.size()) break;
        from = end + 1;
    }
    if (lastBarWithWords == 0) throw ClipError(std::string(text::emptySteps));
    holding.release();
    out.bars = lastBarWithWords;
    return out;
}

std::string stepsText(const Clip& clip) {
    if (clip.lengthBars <= 0) return {};
    const std::size_t steps = std::size_t(std::min(clip.lengthBars, maxStepsTextBars)) * stepsPerBar;

    // The notes on the grid, by start and then pitch, each with its step and the step its holds
    // reach (exclusive).
    struct Placed {
        const Clip::Note* note;
        std::size_t step;
        std::size_t heldUntil;
    };
    std::vector<Placed> placed;
    placed.reserve(clip.notes.size());
    for (const Clip::Note& note : clip.notes) {
        const double step = std::round(note.start * 4), span = std::round(note.length * 4);
        // Past 2^53 a double no longer counts every step; NaN and infinity fail here too.
        if (!(std::fabs(step) <= 0x1p53 && std::fabs(span) <= 0x1p53)) continue;
        if (step < 0 || step >= double(steps)) continue;
        const double reach = std::min(double(steps), step + std::max(span, 1.0));
        placed.push_back({&note, std::size_t(step), std::size_t(reach)});
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return a.note->start != b.note->start ? a.note->start < b.note->start : a.note->pitch < b.note->pitch;
    });

    // Held steps as a running count of holds begun minus holds ended.
    std::vector<int> holdsFrom(steps + 1, 0);
    for (const Placed& p : placed) {
        if (p.heldUntil <= p.step + 1) continue;
        ++holdsFrom[p.step + 1];
        --holdsFrom[p.heldUntil];
    }

    std::string out;
    out.reserve(steps * 3);
    auto next = placed.begin();
    int held = 0;
    for (std::size_t step = 0; step < steps; ++step) {
        held += holdsFrom[step];
        if (step > 0) out += step % stepsPerBar == 0 ? " | " : " ";
        if (next == placed.end() || next->step != step) {
            out += held > 0 ? '=' : '-';
            continue;
        }
        for (bool first = true; next != placed.end() && next->step == step; ++next, first = false) {
            if (!first) out += '+';
            out += noteName(next->note->pitch);
            if (next->note->velocity >= accentFrom) out += '!';
        }
    }
    return out;
}

} // namespace vl

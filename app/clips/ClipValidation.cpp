/*
 * Checks and normalises clips built from outside input. validateClip gathers clip-level limit
 * problems, reads the key and scale, and throws. A key or scale error comes before any limit
 * problems. It then checks each note with noteProblem and counts every failure, but lists only the
 * first six. Out-of-scale notes of a passing clip are snapped or collected. The notes then go
 * through fixOverlaps, which sorts them with playsBefore and trims or merges same-pitch overlaps.
 * Messages are assembled from clipMessages fragments and numberText.
 */
#include "app/clips/ClipValidation.h"

#include "app/clips/ClipMessages.h"
#include "app/clips/NoteNames.h"
#include "app/clips/NumberText.h"
#include "platform/foundation/TextUtilities.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace vl {

namespace {

namespace text = clipMessages;

// How far past the clip's end a note may reach and still end within it: what sums of beats lose
// to rounding.
constexpr double endTolerance = 0.000000001;
// Notes that start closer than this start together.
constexpr double sameStart = 0.000000001;
// Notes listed in the message of a clip with invalid notes.
constexpr std::size_t listedNoteProblems = 6;

// Joins the display name of every kind in allKinds order with ", ", for the unknown-scale message.
std::string scaleNames() {
    std::string out;
    for (const MusicalScale::Kind kind : MusicalScale::allKinds) {
        if (!out.empty()) out += ", ";
        out += MusicalScale::displayName(kind);
    }
    return out;
}

// The problem of one note, or empty: only the first check it fails.
std::string noteProblem(const Clip::Note& note, double clipBeats) {
    // Checks run in this order and return on the first failure, so a note with a bad pitch and a
    // bad start reports only the pitch.
    if (note.pitch < 0 || note.pitch > 127) return std::string(text::pitchOutOfRange);
    if (!std::isfinite(note.start) || note.start < 0) return std::string(text::negativeStart);
    const std::string beats = numberText(clipBeats);
    if (note.start >= clipBeats)
        return std::string(text::startsAfterEnd) + beats + std::string(text::startsAfterEndBeats) + beats +
               std::string(text::startsAfterEndEnd);
    if (!std::isfinite(note.length) || note.length <= 0) return std::string(text::noLength);
    // A 4-bar clip has 16 beats: start 15.5 with length 0.5 ends at 16 and passes; length 0.75
    // ends at 16.25 and fails.
    if (note.start + note.length > clipBeats + endTolerance)
        return std::string(text::endsAtBeat) + numberText(note.start + note.length) +
               std::string(text::endsAfterEnd) + beats + std::string(text::endsAfterEndEnd);
    // Written negated so that a NaN velocity fails as well.
    if (!(note.velocity >= 0 && note.velocity <= 1))
        return std::string(text::velocityOutOfRange) + numberText(note.velocity) +
               std::string(text::sentenceEnd);
    return {};
}

// Start ascending (a start that is no number sorts last), then pitch ascending, then longer first.
bool playsBefore(const Clip::Note& a, const Clip::Note& b) {
    // Two NaN starts count as equal and fall through to pitch; one NaN start sorts after any
    // number.
    if (a.start != b.start && !(std::isnan(a.start) && std::isnan(b.start)))
        return !std::isnan(a.start) && (std::isnan(b.start) || a.start < b.start);
    if (a.pitch != b.pitch) return a.pitch < b.pitch;
    // Equal start and pitch put the longer note first, so fixOverlaps keeps it and merges the
    // shorter into it.
    return a.length > b.length;
}

} // namespace

std::optional<MusicalScale> parseKeyAndScale(const std::optional<std::string>& key,
                                             const std::optional<std::string>& scale) {
    // An absent key or scale reads as an empty view, so absent and blank text are treated alike.
    const std::string_view keyText = trimSpacesAndTabs(key ? std::string_view(*key) : std::string_view());
    const std::string_view scaleText =
        trimSpacesAndTabs(scale ? std::string_view(*scale) : std::string_view());
    if (keyText.empty() && scaleText.empty()) return std::nullopt;
    // Any pair MusicalScale::parse accepts returns here; the throws below only choose the message
    // for a rejected pair.
    if (const auto read = MusicalScale::parse(keyText, scaleText)) return read;
    if (keyText.empty()) throw ClipError(std::string(text::keyWithoutRoot));
    if (!parseNoteName(keyText))
        throw ClipError(std::string(text::unknownKey) + std::string(keyText) +
                        std::string(text::unknownKeyEnd));
    // The key is a valid note name here, so a non-empty scale is the unknown part; with an empty
    // scale, the key alone needs a scale.
    if (!scaleText.empty())
        throw ClipError(std::string(text::unknownScale) + std::string(scaleText) +
                        std::string(text::unknownScaleEnd) + scaleNames() + std::string(text::sentenceEnd));
    throw ClipError(std::string(text::keyWithoutScale));
}

ValidatedClip validateClip(std::string name, int lengthBars, int beatsPerBar,
                           const std::optional<std::string>& key, double tempo,
                           const std::optional<std::string>& scale, std::vector<Clip::Note> notes,
                           bool snap) {
    // Collected rather than thrown one by one, so a single message names every clip-level limit
    // broken.
    std::vector<std::string> problems;
    if (lengthBars < 1 || lengthBars > 16)
        problems.push_back(std::string(text::barsOutOfRange) + std::to_string(lengthBars) +
                           std::string(text::sentenceEnd));
    if (beatsPerBar != 4) problems.emplace_back(text::onlyFourBeats);
    // Negated so that a NaN tempo counts as out of range.
    if (!(tempo >= 20 && tempo <= 300))
        problems.push_back(std::string(text::tempoOutOfRange) + numberText(tempo) +
                           std::string(text::sentenceEnd));
    if (notes.empty())
        problems.emplace_back(text::noNotes);
    else if (notes.size() > maxClipNotes)
        problems.push_back(std::string(text::tooManyNotes) + std::to_string(notes.size()) +
                           std::string(text::sentenceEnd));

    // Runs before the collected problems are thrown, so a bad key or scale throws alone even when
    // bars or tempo are also wrong.
    const std::optional<MusicalScale> musicalScale = parseKeyAndScale(key, scale);

    if (!problems.empty()) {
        std::string message;
        for (const std::string& problem : problems) message += (message.empty() ? "" : " ") + problem;
        throw ClipError(message);
    }

    // Only reached with 1 to 16 bars of 4 beats, so clipBeats is 4 to 64.
    const double clipBeats = double(lengthBars) * double(beatsPerBar);
    std::size_t failing = 0;
    std::string listed;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const std::string problem = noteProblem(notes[i], clipBeats);
        if (problem.empty()) continue;
        // Every failing note is counted but only the first six are listed; with 9 failing notes
        // the message ends by naming the 3 not listed.
        if (++failing > listedNoteProblems) continue;
        if (!listed.empty()) listed += ' ';
        // Notes are numbered from 1 in the order given, before any sorting.
        listed += std::string(text::note) + std::to_string(i + 1) + std::string(text::notePitch) +
                  std::to_string(notes[i].pitch) + std::string(text::noteAtBeat) +
                  numberText(notes[i].start) + std::string(text::noteEnd) + problem;
    }
    if (failing > 0) {
        std::string message = std::to_string(failing) + std::string(text::invalidNotesOf) +
                              std::to_string(notes.size()) + std::string(text::invalidNotes) + listed;
        if (failing > listedNoteProblems)
            message += std::string(text::moreInvalidNotes) + std::to_string(failing - listedNoteProblems) +
                       std::string(text::moreInvalidNotesEnd);
        throw ClipError(message);
    }

    // Reached only when every note passed, so snapping and overlap fixing see valid pitches and
    // finite positions.
    ValidatedClip out;
    if (musicalScale) {
        for (Clip::Note& note : notes) {
            // Snapping runs before fixOverlaps, so a note snapped onto a pitch already sounding is
            // trimmed or merged there and counted in overlapsFixed.
            if (musicalScale->contains(note.pitch)) continue;
            if (snap) {
                note.pitch = musicalScale->snap(note.pitch);
                ++out.snapped;
            } else {
                out.outOfKeyNotes.push_back(note);
            }
        }
    }
    FixedOverlaps fixed = fixOverlaps(std::move(notes));
    out.overlapsFixed = fixed.count;

    out.clip.schemaVersion = Clip::currentSchemaVersion;
    out.clip.name = std::move(name);
    out.clip.lengthBars = lengthBars;
    out.clip.beatsPerBar = beatsPerBar;
    out.clip.tempo = tempo;
    if (musicalScale) {
        // The key and scale are rewritten from the parsed scale, so any spelling parse accepts is
        // stored in one form.
        out.clip.key = std::string(noteNames[std::size_t(musicalScale->root())]);
        out.clip.scale = std::string(MusicalScale::displayName(musicalScale->kind()));
    }
    out.clip.notes = std::move(fixed.notes);
    return out;
}

FixedOverlaps fixOverlaps(std::vector<Clip::Note> notes) {
    // Stable, so notes that compare equal keep their input order; each pitch's notes come in start
    // order, so the last one kept for a pitch is the latest.
    std::stable_sort(notes.begin(), notes.end(), playsBefore);
    FixedOverlaps out;
    out.notes.reserve(notes.size());
    // For each pitch, the index in out.notes of its last note kept.
    std::unordered_map<int, std::size_t> lastOfPitch;
    lastOfPitch.reserve(128);
    for (const Clip::Note& note : notes) {
        // For a new pitch this stores the index the note is about to take, and the note is simply
        // kept.
        const auto [found, first] = lastOfPitch.try_emplace(note.pitch, out.notes.size());
        if (!first) {
            Clip::Note& previous = out.notes[found->second];
            // Previous at start 0 with length 2 and a note at start 1: the previous is cut to
            // length 1. A note also at start 0 merges into it and is dropped.
            if (previous.start + previous.length > note.start) {
                ++out.count;
                if (note.start - previous.start < sameStart) {
                    previous.length = std::max(previous.length, note.length);
                    previous.velocity = std::max(previous.velocity, note.velocity);
                    continue;
                }
                previous.length = note.start - previous.start;
            }
            // The kept note becomes its pitch's latest, so later notes of that pitch compare
            // against it.
            found->second = out.notes.size();
        }
        out.notes.push_back(note);
    }
    return out;
}

} // namespace vl

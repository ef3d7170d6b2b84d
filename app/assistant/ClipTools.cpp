/*
 * Implements the clip tools the language model calls and the helpers behind them. writeClip reads
 * JSON notes and keeps each given pitch next to an int copy. When bars and every pitch are whole
 * ints it calls applyClip; otherwise refusedClip runs the same check only to word the refusal.
 * writePattern parses steps text, fills a missing name, key or scale from the current clip, and
 * calls applyClip with snapping on. applyClip runs validateClip, stores the clip in the model
 * under one undo name, and words the result. Malformed arguments throw GenerationFailure, while
 * check failures come back as text starting with the refusal prefix.
 */
#include "app/assistant/ClipTools.h"

#include "app/clips/ClipValidation.h"
#include "app/clips/HarmonyCheck.h"
#include "app/clips/MusicalScale.h"
#include "app/clips/NoteNames.h"
#include "app/clips/NumberText.h"
#include "app/clips/StepsText.h"
#include "app/model/SynthModel.h"
#include "platform/foundation/TextUtilities.h"

#include <cmath>
#include <limits>

namespace vl {

namespace {

using Property = GenerationSchema::Property;

JSONValue clipTypeSchema(const char* type) { return JSONValue::Object{{"type", type}}; }

// Every check failure starts with this prefix; applyPattern instead detects success by the "Done"
// prefix of applyClip's reply.
const char refusalPrefix[] = "Rejected, nothing changed: ";

// Adds "s" for every count but one, so plural(0, " note") gives " notes"; callers pass the word
// with its leading space.
std::string plural(std::size_t count, const std::string& word) { return count == 1 ? word : word + "s"; }

// Treats an explicit JSON null like an absent key, so optional arguments the model sends as null
// take their defaults.
const JSONValue* clipMember(const JSONValue& arguments, std::string_view key) {
    const JSONValue* member = arguments.member(key);
    return member && member->kind() != JSONValue::Kind::null ? member : nullptr;
}
// A value that is present but not a string gives none rather than an error.
std::optional<std::string> clipText(const JSONValue& arguments, std::string_view key) {
    const JSONValue* member = clipMember(arguments, key);
    const std::string* text = member ? member->stringValue() : nullptr;
    return text ? std::optional<std::string>(*text) : std::nullopt;
}
std::optional<double> clipNumber(const JSONValue& arguments, std::string_view key) {
    const JSONValue* member = clipMember(arguments, key);
    return member ? member->numberValue() : std::nullopt;
}

[[noreturn]] void failClipArguments(const std::string& tool, const std::string& reason) {
    throw GenerationFailure{ToolCallError{tool, reason}};
}

// A whole number that an int holds; none for a fraction or a value past the int range.
std::optional<int> exactInt(double value) {
    // NaN and infinities are rejected first; the bounds are compared in double, which holds every
    // int exactly. Example: 3.0 gives 3, while 3.5 and 1e10 give none.
    if (!std::isfinite(value) || value != std::trunc(value) || value < double(std::numeric_limits<int>::min()) ||
        value > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(value);
}

// The stored clip's scale, for the snapped and outside sentences: "A minor".
std::optional<std::string> scaleName(const Clip& clip) {
    const auto scale = MusicalScale::parse(clip.key.value_or(""), clip.scale.value_or(""));
    // Parsing runs with empty text for a missing part, but the name is given only when the clip
    // has both a key and a scale.
    if (!scale || !clip.key || !clip.scale) return std::nullopt;
    return std::string(noteNames[std::size_t(scale->root())]) + " " + std::string(MusicalScale::displayName(scale->kind()));
}

// The clip tool's arguments: bars and pitches arrive as JSON numbers; a fraction or a value past the
// integer range is not rounded but refused in the words the clip check uses for it.
struct ClipRequest {
    // May be fractional or past the int range; exactInt decides before it is used as bars.
    double bars = 0;
    std::vector<Clip::Note> notes;
    // Index-aligned with notes; kept because a note's int pitch is -1 whenever the given value was
    // not whole.
    std::vector<double> pitches; // as given, one a note
};

// Called only when bars or some pitch is not a whole int, with tempo always set by the caller. The
// check runs with 0 for bars and -1 for those pitches, so it words its usual message. The
// placeholders are then replaced in the text with the numbers actually given. Nothing is stored.
std::string refusedClip(const std::string& name, const ClipRequest& request, std::optional<double> tempo,
                        const std::optional<std::string>& key, const std::optional<std::string>& scale, bool snap) {
    const std::optional<int> bars = exactInt(request.bars);
    std::vector<Clip::Note> notes = request.notes;
    std::vector<std::size_t> inexact;
    for (std::size_t index = 0; index < notes.size(); ++index)
        if (!exactInt(request.pitches[index])) {
            // -1 is the placeholder that the message rewrite below searches for.
            notes[index].pitch = -1;
            inexact.push_back(index);
        }
    try {
        validateClip(name, bars.value_or(0), 4, key, *tempo, scale, std::move(notes), snap);
    } catch (const ClipError& error) {
        std::string message = error.message();
        // Example: bars 2.5 reaches the check as 0, and "not 0." becomes "not 2.5."; if the check
        // words it differently, the message is left as it is.
        if (!bars) {
            const std::string written = "lengthBars must be 1–16, not 0.";
            if (const auto at = message.find(written); at != std::string::npos)
                message.replace(at, written.size(), "lengthBars must be 1–16, not " + numberText(request.bars) + ".");
        }
        // Each inexact note's "(pitch -1 " becomes its given number, e.g. note 3 sent as 60.5
        // reads "Note 3 (pitch 60.5 "; only the first occurrence per note is replaced.
        for (const std::size_t index : inexact) {
            const std::string written = "Note " + std::to_string(index + 1) + " (pitch -1 ";
            if (const auto at = message.find(written); at != std::string::npos)
                message.replace(at, written.size(),
                                "Note " + std::to_string(index + 1) + " (pitch " + numberText(request.pitches[index]) + " ");
        }
        return refusalPrefix + message;
    }
    // Empty text when the check throws nothing for the placeholder clip.
    return {};
}

} // namespace

// A text of only blanks counts as absent, which lets writePattern fall back to the current clip's
// name, key or scale.
std::optional<std::string> nonEmptyTrimmed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string trimmed(trimAsciiWhiteSpace(*text));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

const std::vector<Clip::Note>& acidBasslineNotes() { return Clip::defaultClip().notes; }

// Adds nothing without the model's currentSong callback, with fewer than two tracks, or with the
// selected index out of range. Problems are kept by track name, so tracks that share a name share
// problems. Each returned text starts with a space, so it is appended directly after a sentence.
std::string harmonyReport(SynthModel& model) {
    if (!model.currentSong) return {};
    const auto [song, selected] = model.currentSong();
    if (song.tracks.size() < 2 || selected < 0 || std::size_t(selected) >= song.tracks.size()) return {};
    const std::string& track = song.tracks[std::size_t(selected)].name;
    std::vector<HarmonyCheck::Problem> problems = HarmonyCheck::check(song);
    std::erase_if(problems, [&](const HarmonyCheck::Problem& problem) { return problem.track != track; });
    if (problems.empty()) return " It fits the song's key and chords.";
    std::string text = " Harmony: " + std::to_string(problems.size()) +
                       (problems.size() == 1 ? " note doesn't" : " notes don't") + " fit the song (";
    // At most three problems are described; the count in front still covers all of them.
    for (std::size_t index = 0; index < std::min<std::size_t>(3, problems.size()); ++index)
        text += (index ? "; " : "") + problems[index].description();
    return text + "). Write it again with those notes fixed.";
}

std::string applyClip(const std::string& name, int bars, std::optional<double> tempo, std::optional<std::string> key,
                      std::optional<std::string> scale, bool snap, std::vector<Clip::Note> notes, SynthModel& model) {
    // An absent tempo keeps the current clip's tempo.
    const double clipTempo = tempo.value_or(model.clip().tempo);
    ValidatedClip made;
    try {
        made = validateClip(name, bars, 4, key, clipTempo, scale, std::move(notes), snap);
    } catch (const ClipError& error) {
        // The model is untouched when the check fails.
        return refusalPrefix + error.message();
    }
    // The clip is stored before the reply is built; everything after this only words the result.
    model.setClip(made.clip, std::string_view("Write clip"));
    const Clip& clip = made.clip;
    // An unnamed clip is called "the clip"; a named one is set in curly quotes.
    std::string text = "Done: wrote " + (clip.name.empty() ? std::string("the clip") : "“" + clip.name + "”") + ": " +
                       clip.summary() + ".";
    const std::optional<std::string> scaleText = scaleName(clip);
    // The snapping and out-of-key sentences both need a scale name, so neither appears unless the
    // clip has both a key and a scale.
    if (scaleText && made.snapped > 0)
        text += " Snapped " + std::to_string(made.snapped) + plural(std::size_t(made.snapped), " note") + " to " +
                *scaleText + ".";
    if (scaleText && !made.outOfKeyNotes.empty()) {
        const std::size_t count = made.outOfKeyNotes.size();
        text += " " + std::to_string(count) + (count == 1 ? " note is" : " notes are") + " outside " + *scaleText + " (";
        // Lists at most four out-of-key notes, each with its beat; the count before the list
        // covers all of them.
        for (std::size_t index = 0; index < std::min<std::size_t>(4, count); ++index)
            text += (index ? ", " : "") + noteName(made.outOfKeyNotes[index].pitch) + " at beat " +
                    numberText(made.outOfKeyNotes[index].start);
        text += "), kept as written.";
    }
    // The counts reported here come from validateClip's result.
    if (made.overlapsFixed > 0)
        text += " Shortened " + std::to_string(made.overlapsFixed) + plural(std::size_t(made.overlapsFixed), " overlapping note") +
                " of the same pitch.";
    text += harmonyReport(model);
    text += " It loops when the user presses play.";
    return text;
}

std::string applyPattern(std::optional<std::string> name, std::string_view steps, std::optional<double> tempo,
                         std::optional<std::string> key, std::optional<std::string> scale, SynthModel& model) {
    ParsedSteps parsed;
    try {
        // A parse error returns the refusal before the model is read or changed.
        parsed = parseSteps(steps);
    } catch (const ClipError& error) {
        return refusalPrefix + error.message();
    }
    const Clip& current = model.clip();
    // A blank or absent key or scale falls back to the current clip's, so a pattern keeps the old
    // key unless told otherwise.
    std::optional<std::string> clipScale = nonEmptyTrimmed(scale);
    if (!clipScale) clipScale = current.scale;
    std::optional<std::string> clipKey = nonEmptyTrimmed(key);
    if (!clipKey) clipKey = current.key;
    // With a scale but no key, the first note's pitch class becomes the key. The double modulo
    // keeps negative pitches in 0–11: pitch -3 gives ((-3 % 12) + 12) % 12 = 9.
    if (!clipKey && clipScale && !parsed.notes.empty())
        clipKey = std::string(noteNames[std::size_t(((parsed.notes.front().pitch % 12) + 12) % 12)]);
    const std::string clipName = nonEmptyTrimmed(name).value_or(current.name);
    // A huge bar count is clamped to the int maximum so the conversion cannot overflow.
    const int bars = parsed.bars > std::size_t(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                               : int(parsed.bars);
    // Snapping is always on for patterns.
    std::string text = applyClip(clipName, bars, tempo, clipKey, clipScale, true, parsed.notes, model);
    // The short-bar note is added only on success, which is detected by the "Done" prefix of
    // applyClip's reply.
    if (text.starts_with("Done") && !parsed.shortBars.empty()) {
        text += parsed.shortBars.size() == 1 ? " Bar " : " Bars ";
        for (std::size_t index = 0; index < parsed.shortBars.size(); ++index)
            text += (index ? ", " : "") + std::to_string(parsed.shortBars[index]);
        text += parsed.shortBars.size() == 1 ? " had fewer than 16 steps and ends in rests."
                                             : " had fewer than 16 steps and end in rests.";
    }
    return text;
}

// Falls back to the summary alone when serialization throws or yields nothing.
std::string describeClipText(const SynthModel& model) {
    const Clip& clip = model.clip();
    std::string bytes;
    try {
        bytes = clip.jsonData();
    } catch (...) {
        return clip.summary();
    }
    if (bytes.empty()) return clip.summary();
    try {
        // If re-decoding fails, the serialized text is kept as it was rather than failing the
        // tool.
        bytes = decodeJSONValue(bytes).jsonText();
    } catch (...) {
    }
    return clip.summary() + ". " + bytes;
}

Tool writeClipTool(SynthModel& model) {
    // Velocity is the only optional note field; the handler defaults it to 0.8.
    const GenerationSchema note = GenerationSchema::object(
        "ClipNote", "",
        {Property{"start", clipTypeSchema("number"), "Start in beats from the clip's start: 0, 0.25, 0.5, 1 … (0.25 = a sixteenth)"},
         Property{"length", clipTypeSchema("number"), "Length in beats, e.g. 0.25 for a sixteenth note, 1 for a quarter note"},
         Property{"pitch", clipTypeSchema("integer"), "MIDI note number 0-127; 60 = middle C (C4), 57 = A3, 45 = A2"},
         Property{"velocity", clipTypeSchema("number"), "Loudness 0-1; leave empty for 0.8", true}});
    const GenerationSchema parameters = GenerationSchema::object(
        "Arguments", "",
        {Property{"name", clipTypeSchema("string"), "Short name, e.g. Acid bassline", true},
         Property{"bars", clipTypeSchema("integer"), "Length in bars of 4 beats, 1-16"},
         Property{"tempo", clipTypeSchema("number"), "Tempo in BPM, 20-300; leave empty to keep the current tempo", true},
         Property{"key", clipTypeSchema("string"), "Key root note, e.g. A or F#", true},
         Property{"scale", clipTypeSchema("string"), "Scale, e.g. minor, major, dorian, minor pentatonic, blues", true},
         Property{"snapToScale", clipTypeSchema("boolean"),
                  "Move notes outside the key and scale to the nearest scale note; default true", true},
         Property{"notes", JSONValue::Object{{"type", "array"}, {"items", note.document}}, "The notes, each inside the clip"}});
    // The handler keeps a raw pointer, so the model must outlive the returned Tool.
    SynthModel* target = &model;
    return Tool{"writeClip",
                "Writes the pattern (clip) that loops on the transport, replacing the current one. Times are in beats "
                "(1 beat = a quarter note, 4 beats per bar); pitches are MIDI note numbers.",
                parameters, [target](JSONValue arguments) -> QCoro::Task<std::string> {
                    ClipRequest request;
                    // Missing or null bars reads as 0, which is whole and so goes on to
                    // applyClip's check rather than to refusedClip.
                    request.bars = clipNumber(arguments, "bars").value_or(0);
                    const JSONValue* list = clipMember(arguments, "notes");
                    // A missing notes member, or one that is not an array, throws before any note
                    // is read.
                    if (!list || !list->arrayValue()) failClipArguments("writeClip", "\"notes\" is not a list.");
                    for (std::size_t index = 0; index < list->arrayValue()->size(); ++index) {
                        const JSONValue& item = (*list->arrayValue())[index];
                        const auto field = [&](const char* key) -> std::optional<double> {
                            // An item that is not an object has no fields, so it fails the
                            // missing-field check below.
                            const JSONValue* member = item.objectValue() ? clipMember(item, key) : nullptr;
                            if (!member) return std::nullopt;
                            // A present field that is not a number throws, naming the note
                            // one-based, e.g. note 2's "pitch".
                            if (!member->numberValue())
                                failClipArguments("writeClip", "note " + std::to_string(index + 1) + "'s \"" + key +
                                                                   "\" is not a number.");
                            return member->numberValue();
                        };
                        const std::optional<double> start = field("start"), length = field("length"),
                                                    pitch = field("pitch"), velocity = field("velocity");
                        if (!start || !length || !pitch)
                            failClipArguments("writeClip", "note " + std::to_string(index + 1) +
                                                               " lacks its start, length or pitch.");
                        request.pitches.push_back(*pitch);
                        // A pitch that is not a whole int is stored as -1 here; its given value
                        // stays in request.pitches for the refusal's wording.
                        request.notes.push_back({*start, *length, exactInt(*pitch).value_or(-1), velocity.value_or(0.8)});
                    }
                    const std::string name(trimAsciiWhiteSpace(clipText(arguments, "name").value_or("")));
                    // snapToScale defaults to true when it is absent, null or not a boolean.
                    const bool snap = clipMember(arguments, "snapToScale") && clipMember(arguments, "snapToScale")->boolValue()
                                          ? *clipMember(arguments, "snapToScale")->boolValue()
                                          : true;
                    const std::optional<double> tempo = clipNumber(arguments, "tempo");
                    const std::optional<std::string> key = clipText(arguments, "key"), scale = clipText(arguments, "scale");
                    // Any inexact bars or pitch sends the call to refusedClip, which words the
                    // refusal and never stores the clip.
                    const bool exact = exactInt(request.bars) &&
                                       std::all_of(request.pitches.begin(), request.pitches.end(),
                                                   [](double pitch) { return exactInt(pitch).has_value(); });
                    if (!exact)
                        co_return refusedClip(name, request, tempo.value_or(target->clip().tempo), key, scale, snap);
                    co_return applyClip(name, *exactInt(request.bars), tempo, key, scale, snap, std::move(request.notes),
                                        *target);
                }};
}

// Missing or non-string steps become empty text for parseSteps to judge.
Tool writePatternTool(SynthModel& model) {
    const GenerationSchema parameters = GenerationSchema::object(
        "Arguments", "",
        {Property{"name", clipTypeSchema("string"), "Short name, e.g. Acid bassline", true},
         Property{"steps", clipTypeSchema("string"),
                  "One word per sixteenth note, 16 per bar, bars split by |. A2 = a note, - = rest, = = hold, A2! = accent"},
         Property{"tempo", clipTypeSchema("number"), "Tempo in BPM; leave empty to keep the current tempo", true},
         Property{"key", clipTypeSchema("string"), "Key root note, e.g. A; leave empty to keep the current key", true},
         Property{"scale", clipTypeSchema("string"), "Scale, e.g. minor, major, dorian; leave empty to keep the current scale",
                  true}});
    // As in writeClipTool, the model must outlive the returned Tool.
    SynthModel* target = &model;
    return Tool{"writePattern", "Writes the pattern that loops on the transport, as steps, replacing the current one.",
                parameters, [target](JSONValue arguments) -> QCoro::Task<std::string> {
                    co_return applyPattern(clipText(arguments, "name"), clipText(arguments, "steps").value_or(""),
                                           clipNumber(arguments, "tempo"), clipText(arguments, "key"),
                                           clipText(arguments, "scale"), *target);
                }};
}

// Takes no arguments; the handler ignores whatever JSON it receives.
Tool describeClipTool(SynthModel& model) {
    SynthModel* target = &model;
    return Tool{"describeClip", "Returns the current pattern (clip) as JSON: length, tempo, key and notes.",
                GenerationSchema::object("Arguments", "", {}),
                [target](JSONValue) -> QCoro::Task<std::string> { co_return describeClipText(*target); }};
}

} // namespace vl

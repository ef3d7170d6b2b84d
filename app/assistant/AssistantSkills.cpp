/*
 * Builds what the assistant hands a language model for one request. detectSkill sorts the request
 * into sound, pattern or visual by substring tests on its lower-cased text. The fixed instruction
 * texts are built once into function-local statics and reused by reference. songContext and
 * patternContext turn the current song and clip into prompt sentences. assistantSetup joins these:
 * a compact model gets only the detected skill's tools, instructions and prompt, while any other
 * model gets every tool and every instruction section, with the patch, visual, song and pattern
 * all in the prompt.
 */
#include "app/assistant/AssistantSkills.h"

#include "app/assistant/ClipTools.h"
#include "app/assistant/ModuleCatalogueText.h"
#include "app/assistant/PatchDescription.h"
#include "app/assistant/PatchTools.h"
#include "app/assistant/VisualInstructions.h"
#include "app/assistant/VisualTools.h"
#include "app/clips/HarmonyCheck.h"
#include "app/clips/MusicalScale.h"
#include "app/clips/NoteNames.h"
#include "app/clips/StepsText.h"
#include "app/model/SynthModel.h"
#include "platform/foundation/TextUtilities.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vl {

namespace {

// True when any entry occurs anywhere in the text. It is a plain substring test, so "notes" also
// matches inside a longer word; an empty list gives false.
bool containsAnyOf(const std::string& text, std::initializer_list<std::string_view> entries) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](std::string_view entry) { return text.find(entry) != std::string::npos; });
}

// Each line, an empty one included, is followed by '\n'. The "" entries in the instruction texts
// therefore become blank lines between paragraphs.
std::string joinLines(std::initializer_list<std::string_view> lines) {
    std::string text;
    for (std::string_view line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

} // namespace

// The order of the lists decides ties. "make the bassline darker" matches no visual word and no
// first-list pattern word, then hits "darker" in the sound list, so it is sound even though
// "bassline" sits in the later pattern list. "brighter colour" is visual because the visual list
// runs first.
AISkill detectSkill(std::string_view request) {
    const std::string text = toLowerAscii(request);
    if (containsAnyOf(text, {"shader", "visual", "tunnel", "colour", "color", "glow", "light show", "graphics",
                             "animation", "background", "aurora", "screen"}))
        return AISkill::visual;
    // "bar " keeps its trailing space so words that merely begin with "bar" don't match; "bars" is
    // listed on its own.
    if (containsAnyOf(text, {"notes", "busier", "sparser", "rhythm", "transpose", "tempo", "bpm", "octave higher",
                             "octave lower", "octave up", "octave down", "octaves", "semitone", "arpeggio",
                             "chord progression", "bar ", "bars"}))
        return AISkill::pattern;
    if (containsAnyOf(text, {"sound", "tone", "timbre", "darker", "brighter", "warmer", "colder", "filter", "cutoff",
                             "resonance", "squelch", "reverb", "delay", "echo", "chorus", "attack", "release", "decay",
                             "sustain", "louder", "quieter", "volume", "softer", "harsher", "distort", "fatter",
                             "thinner", "wobble", "vibrato", "detune", "envelope", "lfo", "macro"}))
        return AISkill::sound;
    // The leading space in " arp" keeps words such as "sharp" from matching; "arpeggio" is already
    // caught by the earlier list.
    if (containsAnyOf(text, {"bassline", "bass line", "pattern", "loop", "riff", "melody", "melodies", " arp", "track",
                             "beat", "groove", "tune", "song", "phrase", "hook", "lick", "sequence", "compose",
                             "faster", "slower"}))
        return AISkill::pattern;
    // A request with none of the listed words is treated as a sound edit.
    return AISkill::sound;
}

// The return after the switch gives "sound" for a value outside the three enumerators.
std::string_view skillName(AISkill skill) {
    switch (skill) {
    case AISkill::sound: return "sound";
    case AISkill::pattern: return "pattern";
    case AISkill::visual: return "visual";
    }
    return "sound";
}

// The static is built on first call and lives for the whole program, so callers may keep the
// returned reference.
const std::string& designerIntroduction() {
    static const std::string text = joinLines(
        {"You are the sound designer inside Vellora, a modular synthesizer app. The user describes a sound or a change "
         "in everyday words; you make it by editing the current patch with the tools."});
    return text;
}

// Starts with designerIntroduction, so the pattern skill needs no separate introduction;
// skillInstructions returns it as it stands.
const std::string& patternPrompt() {
    static const std::string text =
        designerIntroduction() +
        joinLines({"Patterns: writePattern writes the pattern that loops on the current sound, replacing the old one. "
                   "Only write one when the user asks for music (a bassline, a riff, a melody).",
                   "- The current pattern comes with the request. To change it, send its steps back with only the "
                   "change the user asked for. Start a new one only when they ask for something new.",
                   "- Steps: one word per sixteenth note, separated by spaces, 16 words per bar, bars split by |. A "
                   "word is a note name with its octave (C4 = middle C), - for a rest, or = to hold the note before "
                   "for one more step. Add ! to accent a note (A2!). Join the notes of a chord with + (C4+E4+G4).",
                   "- Example, one bar of acid bass in A minor: A2! A2 A3 - A2 - G2 A2! - C3 A2 = E2 - A2 G2",
                   "- Basslines sit in octaves 1-3, melodies and leads in 4-5. Keep the user's key and scale, repeat "
                   "and vary a one-bar idea, leave rests, accent some notes. 1 to 4 bars.",
                   "- When you are done, reply in one short sentence saying what you wrote. No steps in the reply."});
    return text;
}

// Carries no introduction of its own: it is only used in the full setup, after
// designerIntroduction and patchInstructions.
const std::string& fullPatternsSection() {
    static const std::string text = joinLines(
        {"Patterns: writeClip writes the clip that loops on the current sound, replacing the old one (describeClip "
         "shows it). Only write one when the user asks for music (a bassline, a riff, a melody).",
         "- The current pattern comes with the request as steps: one word per sixteenth note, 16 per bar, bars split "
         "by |; a note name (C4 = middle C), - a rest, = holds the note before, ! an accent. To change it, write it "
         "back with only the change the user asked for.",
         "- Time is in beats: 1 beat = a quarter note, 4 beats per bar, so a 4-bar clip runs from beat 0 to 16. A "
         "sixteenth note is 0.25 beats, an eighth 0.5. Every note must end by the clip's end.",
         "- Pitch is a MIDI number: 60 = C4 (middle C), 57 = A3, 45 = A2. Basslines sit around 33-55, melodies and "
         "leads 60-84, chords 48-72.",
         "- Keep it musical: give the key and scale the user names (key A, scale minor), repeat and vary a one-bar "
         "idea, leave rests, accent some notes with a higher velocity. A 4-bar sixteenth-note line has about 40-56 "
         "notes."});
    return text;
}

// compact changes three things: the reverb's type name in the effects line, whether the
// describePatch hint is given (only the full setup offers that tool), and the catalogue form. The
// compact sound prompt already carries a patch summary instead.
std::string patchInstructions(const ModuleCatalog& catalog, bool compact) {
    const std::string effects = std::string("- Effects (fx.delay@1, fx.chorus@1, ") +
                                (compact ? "fx.reverb@1" : "fx.reverb@2") +
                                ") run once on all voices together, in stereo: voices@1 (left, right) → effects in "
                                "series → master@1 (left, right). Per-voice modules never link straight to effects. "
                                "Patches with effects need exactly one voices@1 and one master@1.";
    const std::string current = std::string("- The current patch comes with each request.") +
                                (compact ? "" : " Call describePatch if you need it again.");
    std::string text = joinLines(
        {"A patch is a set of modules (each has an id and a type) joined by links from an output port to an input "
         "port. The whole patch runs once for every note played.",
         "", "Signals:",
         "- Every port carries a signal. voice.freq is the note's pitch in Hz; voice.gate is 1 while the key is held "
         "and 0 otherwise; voice.velocity is 0-1.",
         "- Oscillator freq inputs take Hz: link voice.freq to them.",
         "- A filter's env and mod inputs move its cutoff in octaves; with an envelope linked to env, envAmount sets "
         "how many octaves it sweeps.",
         "- A VCA multiplies: out = in × gain × gain2 × level. gain is usually an envelope; gain2 is usually "
         "voice.velocity.",
         "- Several links into one input are added together.", "", "Rules:",
         "- A patch must keep exactly one out@1 module with something linked into its in, or it is silent.", effects,
         "- Use only the module types, ports and parameters in the catalogue, with values inside their ranges. "
         "Envelope times are in seconds, fx.delay@1 time in milliseconds, frequencies in Hz.",
         "- Prefer small edits: change parameters before adding modules. To put a module into a chain, add it, "
         "connect it, then disconnect the old link.",
         "- For relative requests use nudgeParam, and setParam only when the user gives a value. Darker or warmer: the "
         "cutoff or brightness down (add a filter after the oscillator only if there is neither, never a second "
         "one); brighter: up; slower or softer: attack up; a longer tail: release up; quieter: the VCA's level down.",
         current,
         "- If a tool answer starts with \"Rejected\", read the reason, fix the call and try again.",
         "- When you are done, reply in one or two short sentences saying what you changed. No JSON.", "",
         "Module catalogue:"});
    // The catalogue follows the "Module catalogue:" heading line; the trailing '\n' keeps the rule
    // that every text ends in a line break.
    text += moduleCatalogueText(catalog.modules, compact);
    text += '\n';
    return text;
}

// Sound gets the introduction plus the compact patch rules. Pattern's prompt already holds the
// introduction. Visual gets its instructions with an empty example list. The empty return covers a
// value outside the enum.
std::string skillInstructions(AISkill skill, const ModuleCatalog& catalog) {
    switch (skill) {
    case AISkill::sound: return designerIntroduction() + patchInstructions(catalog, true);
    case AISkill::pattern: return patternPrompt();
    case AISkill::visual: return designerIntroduction() + visualInstructions({});
    }
    return {};
}

// A non-tonal patch or an empty clip is labelled "(drums)"; the empty check also keeps
// minmax_element from dereferencing end(). Otherwise the text is the track name and the names of
// its lowest and highest pitch, joined by an en dash.
std::string trackRangeText(const Song::Track& track) {
    if (!HarmonyCheck::isTonal(track.patch) || track.clip.notes.empty()) return track.name + " (drums)";
    const auto [lowest, highest] = std::minmax_element(
        track.clip.notes.begin(), track.clip.notes.end(),
        [](const Clip::Note& a, const Clip::Note& b) { return a.pitch < b.pitch; });
    return track.name + " " + noteName(lowest->pitch) + "–" + noteName(highest->pitch);
}

// Gives none when there is no song, when it has fewer than two tracks, or when the selected index
// is negative or past the last track.
std::optional<std::string> songContext(const std::optional<std::pair<Song, int>>& current) {
    if (!current) return std::nullopt;
    const auto& [song, selected] = *current;
    if (song.tracks.size() < 2 || selected < 0 || std::size_t(selected) >= song.tracks.size()) return std::nullopt;
    // A non-finite tempo becomes 0, and a finite one is truncated, so 120.7 prints "120 BPM". The
    // clamp to ±1e15 keeps the cast to long long in range.
    const double tempo = std::isfinite(song.tempo) ? std::trunc(song.tempo) : 0;
    std::string text = "Song: " + std::to_string(static_cast<long long>(std::clamp(tempo, -1e15, 1e15))) + " BPM";
    // The key phrase is added only when parse accepts the key and scale; a missing key or scale is
    // passed as "".
    if (const auto scale = MusicalScale::parse(song.key.value_or(""), song.scale.value_or("")))
        text += " in " + std::string(noteNames[std::size_t(scale->root())]) + " " +
                std::string(MusicalScale::displayName(scale->kind()));
    // Chords are listed in order, one per bar, separated by single spaces.
    if (!song.chords.empty()) {
        text += ", chords one per bar: ";
        for (std::size_t index = 0; index < song.chords.size(); ++index)
            text += (index ? " " : "") + song.chords[index];
    }
    text += ". The pattern is for the " + song.tracks[std::size_t(selected)].name + " track; the others: ";
    bool first = true;
    // The selected track and muted tracks are left out; `first` puts ", " only between the listed
    // tracks.
    for (std::size_t index = 0; index < song.tracks.size(); ++index) {
        if (index == std::size_t(selected) || song.tracks[index].muted) continue;
        text += (first ? "" : ", ") + trackRangeText(song.tracks[index]);
        first = false;
    }
    text += ". Stay in key, put chord tones on the beats and keep clear of the others' range.";
    return text;
}

// stepsText gives the same step words that the pattern instructions ask the model to send back.
std::string patternContext(const Clip& clip) {
    if (clip.notes.empty()) return "Current pattern: none yet.";
    return "Current pattern: " + clip.summary() + ". Steps: " + stepsText(clip);
}

// The prompt always ends with the "Request: …" line, so the user's words come after every context
// block.
AssistantSetup assistantSetup(SynthModel& model, std::string_view request, AISkill skill, bool compact,
                              const ShaderTimer& timer) {
    const ModuleCatalog& catalog = ModuleCatalog::shared();
    const std::string requestLine = "Request: " + std::string(request);
    std::optional<std::pair<Song, int>> song;
    // currentSong is tested before it is called. When it is unset, song stays empty and
    // songContext gives none.
    if (model.currentSong) song = model.currentSong();
    AssistantSetup setup;
    if (compact) {
        switch (skill) {
        case AISkill::sound:
            // wantsMacroTool decides whether the compact sound tools include the macro tool; the
            // full setup always passes true.
            setup.tools = patchTools(model, wantsMacroTool(request));
            setup.instructions = skillInstructions(AISkill::sound, catalog);
            // The compact sound prompt gets a summary of the patch rather than its JSON.
            setup.prompt = "Current patch: " + PatchDescription::patchSummary(model.patch(), catalog) + "\n\n" + requestLine;
            break;
        case AISkill::pattern: {
            setup.tools = {writePatternTool(model)};
            setup.instructions = skillInstructions(AISkill::pattern, catalog);
            const std::optional<std::string> context = songContext(song);
            // The song line, when there is one, comes before the pattern line.
            setup.prompt = (context ? *context + "\n" : std::string()) + patternContext(model.clip()) + "\n\n" + requestLine;
            break;
        }
        case AISkill::visual: {
            VisualToolSet visual = visualTools(model, timer);
            setup.tools = std::move(visual.tools);
            // Only the visual branch sets workshop; the compact sound and pattern setups leave it
            // empty, as the header's field comment says.
            setup.workshop = std::move(visual.workshop);
            setup.instructions = skillInstructions(AISkill::visual, catalog);
            setup.prompt = visualContext(model.visual()) + "\n\n" + requestLine;
            break;
        }
        }
        return setup;
    }
    // The full tool list runs: describePatch, the patch tools with the macro tool, writeClip,
    // describeClip, then the visual tools.
    setup.tools.push_back(describePatchTool(model));
    for (Tool& tool : patchTools(model, true)) setup.tools.push_back(std::move(tool));
    setup.tools.push_back(writeClipTool(model));
    setup.tools.push_back(describeClipTool(model));
    VisualToolSet visual = visualTools(model, timer);
    for (Tool& tool : visual.tools) setup.tools.push_back(std::move(tool));
    setup.workshop = std::move(visual.workshop);
    // Sections are concatenated in the order patch rules, patterns, visual. Each one ends in a
    // line break, so they don't run together.
    setup.instructions = designerIntroduction() + patchInstructions(catalog, false) + fullPatternsSection() +
                         visualInstructions(visualExamples());
    const std::optional<std::string> context = songContext(song);
    // The full prompt sends the patch as JSON, then the visual, the song context when present, and
    // the pattern, separated by blank lines.
    setup.prompt = "Current patch: " + PatchDescription::json(model.patch(), catalog) + "\n\n" +
                   visualContext(model.visual()) + (context ? "\n\n" + *context : std::string()) + "\n\n" +
                   patternContext(model.clip()) + "\n\n" + requestLine;
    return setup;
}

} // namespace vl

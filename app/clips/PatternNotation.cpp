/*
 * Builds clips and songs from the pattern notation. patternNotationContext reads a song into a
 * PatternContext; patternSteps splits a line into steps and repeatSteps stretches or cuts them to
 * the context's bars. chordClip, degreeClip and drumClip turn steps into notes 0.25 beats apart,
 * picking each bar's chord from the step index, and all three start from the header fields of
 * clipOf. makeSong and designTrack assemble songs and tracks, the latter choosing a fixed line by
 * the design's kind.
 */
#include "app/clips/PatternNotation.h"

#include "app/clips/NoteNames.h"
#include "app/visuals/BuiltInShader.h"

#include <QList>
#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace vl {

namespace {

// 16 steps of 0.25 beats make the 4 beats per bar that clipOf sets.
constexpr std::size_t stepsPerBar = 16;
constexpr double stepBeats = 0.25;

// The bars of a chord rhythm or degree line: one a context chord, at least one.
std::size_t barsOf(const PatternContext& context) {
    // At least one bar, so a context without chords still yields a one-bar clip.
    return std::max<std::size_t>(context.chords.size(), 1);
}

// The clip every builder fills: 4 beats a bar, the context's tempo, key and scale, no name.
Clip clipOf(std::size_t bars, double tempo, const std::string& key, const std::string& scale) {
    Clip clip;
    clip.schemaVersion = Clip::currentSchemaVersion;
    clip.lengthBars = int(bars);
    clip.beatsPerBar = 4;
    clip.tempo = tempo;
    clip.key = key;
    clip.scale = scale;
    return clip;
}

// The index after the run of holds that directly follows step i.
std::size_t holdEnd(const std::vector<std::string>& steps, std::size_t i) {
    // For steps "x", "=", "=", "." and i = 0 this gives 3, so the hit lasts three steps.
    std::size_t end = i + 1;
    while (end < steps.size() && steps[end] == "=") ++end;
    return end;
}

// A single step sounds for 0.8 of it, a longer hold for 0.95 of its steps.
double heldLength(std::size_t steps) {
    // One step gives 0.2 beats; a hold of three steps gives 3 × 0.25 × 0.95 = 0.7125 beats.
    return double(steps) * stepBeats * (steps == 1 ? 0.8 : 0.95);
}

bool isOnBeat(std::size_t step) {
    // Steps 0, 4, 8 and 12 of every bar are beat starts, since 16 is a multiple of 4.
    return step % 4 == 0;
}

bool isWhiteSpace(const QString& cluster) {
    // A cluster of several code points counts as white space only when every one of them is a
    // space character.
    const QList<uint> scalars = cluster.toUcs4();
    return !scalars.isEmpty() &&
           std::all_of(scalars.begin(), scalars.end(), [](uint scalar) { return QChar::isSpace(scalar); });
}

bool isMinorType(MusicalScale::Kind kind) {
    using Kind = MusicalScale::Kind;
    switch (kind) {
    case Kind::minor:
    case Kind::harmonicMinor:
    case Kind::melodicMinor:
    case Kind::dorian:
    case Kind::phrygian:
    case Kind::minorPentatonic:
    case Kind::blues:
        return true;
    default:
        return false;
    }
}

// The words of a text, split at spaces, that read as chords; the others are left out.
std::vector<Chord> chordWords(std::string_view text) {
    std::vector<Chord> chords;
    for (std::size_t start = 0; start < text.size();) {
        // A missing space (npos) is clamped to the text's end so the last word is read; repeated
        // spaces give empty words, which are skipped.
        const std::size_t space = std::min(text.find(' ', start), text.size());
        if (space > start)
            if (const std::optional<Chord> chord = Chord::parse(text.substr(start, space - start)))
                chords.push_back(*chord);
        start = space + 1;
    }
    return chords;
}

} // namespace

PatternContext patternNotationContext(const Song& song) {
    std::optional<MusicalScale> read;
    // The key and scale are parsed only when at least one is present; otherwise, or when they do
    // not read, A (9) minor is used.
    if (song.key || song.scale) read = MusicalScale::parse(song.key.value_or(""), song.scale.value_or(""));
    const MusicalScale scale = read.value_or(MusicalScale(9, MusicalScale::Kind::minor));

    PatternContext context;
    if (!song.readableChords().empty()) {
        std::string text;
        // The symbols are joined and split again at spaces, so a symbol that holds a space is read
        // word by word.
        for (const std::string& symbol : song.chords) text += (text.empty() ? "" : " ") + symbol;
        context.chords = chordWords(text);
    }
    // Also when the symbols read but their words do not ("C/ E"): a context always has chords.
    if (context.chords.empty()) context.chords = chordWords(defaultChords(scale.root(), scale.kind()));
    // The key is spelled from noteNames, so a song in Bb gets "A#".
    context.key = std::string(noteNames[std::size_t(scale.root())]);
    context.scale = std::string(MusicalScale::displayName(scale.kind()));
    context.tempo = song.tempo;
    return context;
}

std::string defaultChords(int root, MusicalScale::Kind kind) {
    const auto name = [&](int above) { return std::string(noteNames[std::size_t(pitchClass((long long)root + above))]); };
    // Minor type with root 9 gives 9, 17, 12 and 19, that is "Am F C G"; major with root 0 gives
    // 0, 7, 9 and 5, that is "C G Am F".
    if (isMinorType(kind)) return name(0) + "m " + name(8) + " " + name(3) + " " + name(10);
    return name(0) + " " + name(7) + " " + name(9) + "m " + name(5);
}

std::vector<std::string> patternSteps(std::string_view text) {
    // Converting to QString lets the boundary finder treat a multi-code-point character, such as
    // an accented letter, as one step.
    const QString line = QString::fromUtf8(text.data(), qsizetype(text.size()));
    std::vector<std::string> steps;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
    // toNextBoundary returns -1 after the last cluster, which ends the loop; each cluster runs
    // from the previous boundary to the next.
    for (qsizetype start = 0, end = graphemes.toNextBoundary(); end != -1;
         start = end, end = graphemes.toNextBoundary()) {
        const QString cluster = line.mid(start, end - start);
        if (cluster == QStringLiteral("|") || isWhiteSpace(cluster)) continue;
        steps.push_back(cluster.toStdString());
    }
    return steps;
}

std::vector<std::string> repeatSteps(const std::vector<std::string>& steps, std::size_t count) {
    if (steps.empty()) return std::vector<std::string>(count, ".");
    std::vector<std::string> out;
    out.reserve(count);
    // The index wraps: a four-step "x..." becomes 16 steps by repeating four times, and a line
    // longer than count is cut.
    for (std::size_t k = 0; k < count; ++k) out.push_back(steps[k % steps.size()]);
    return out;
}

Clip chordClip(std::string_view pattern, int centre, double velocity, const PatternContext& context) {
    const std::size_t bars = barsOf(context);
    // Exactly 16 steps per bar, so step i falls in bar i / 16.
    const std::vector<std::string> steps = repeatSteps(patternSteps(pattern), bars * stepsPerBar);
    Clip clip = clipOf(bars, context.tempo, context.key, context.scale);
    for (std::size_t i = 0; i < steps.size();) {
        if (steps[i] != "x") {
            ++i;
            continue;
        }
        // The hit lasts through the holds after it, and i jumps past them; an "=" that follows no
        // hit is skipped like any other rest.
        const std::size_t end = holdEnd(steps, i);
        // Without chords a hit is a rest.
        if (!context.chords.empty()) {
            // Bars beyond the chord list wrap around: with 4 chords, bar 5 (index 4) plays the
            // first chord again.
            const Chord& chord = context.chords[(i / stepsPerBar) % context.chords.size()];
            // A velocity of 0.6 becomes 0.68 on a beat; 0.95 would give 1.03 and is capped at 1.
            const double loudness = std::min(1.0, velocity + (isOnBeat(i) ? 0.08 : 0.0));
            for (const int pitch : chord.voicing(centre))
                clip.notes.push_back({double(i) * stepBeats, heldLength(end - i), pitch, loudness});
        }
        i = end;
    }
    return clip;
}

Clip degreeClip(std::string_view pattern, int base, bool bass, const PatternContext& context) {
    const std::size_t bars = barsOf(context);
    const std::vector<std::string> steps = repeatSteps(patternSteps(pattern), bars * stepsPerBar);
    Clip clip = clipOf(bars, context.tempo, context.key, context.scale);
    if (context.chords.empty()) return clip; // every digit a rest
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::string& step = steps[i];
        // Only a single ASCII character 0–9 counts as a digit; a digit from another script is a
        // multi-byte cluster and is a rest.
        if (step.size() != 1 || step[0] < '0' || step[0] > '9') continue;
        const int degree = step[0] - '0';
        const Chord& chord = context.chords[(i / stepsPerBar) % context.chords.size()];
        const int pitch = bass && degree == 1 ? base + chord.bass.value_or(chord.root) : chord.tone(degree, base);
        // Holds after a digit lengthen it as they do a chord hit: "5==" lasts three steps, 0.7125
        // beats.
        clip.notes.push_back(
            {double(i) * stepBeats, heldLength(holdEnd(steps, i) - i), pitch, isOnBeat(i) ? 0.9 : 0.72});
    }
    return clip;
}

Clip drumClip(std::string_view pattern, int pitch, const std::string& key, const std::string& scale,
              double tempo) {
    const std::vector<std::string> steps = patternSteps(pattern);
    // Bars round up from the step count: 20 steps give 2 bars and an empty line gives 1.
    const std::size_t bars = std::max<std::size_t>((steps.size() + stepsPerBar - 1) / stepsPerBar, 1);
    Clip clip = clipOf(bars, tempo, key, scale);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        double velocity = 0;
        if (steps[i] == "x") velocity = 1.0;
        else if (steps[i] == "o") velocity = 0.75;
        else if (steps[i] == "g") velocity = 0.45;
        else continue;
        // Drum hits always last 0.2 beats; "=" does not lengthen them.
        clip.notes.push_back({double(i) * stepBeats, 0.2, pitch, velocity});
    }
    return clip;
}

Song makeSong(std::string name, std::string_view visualID, std::vector<Song::Track> tracks,
              const PatternContext& context) {
    Song song;
    song.schemaVersion = Song::currentSchemaVersion;
    song.name = std::move(name);
    song.tempo = context.tempo;
    song.key = context.key;
    song.scale = context.scale;
    for (const Chord& chord : context.chords) song.chords.push_back(chord.description());
    // When no built-in visual has the id, song.visual keeps its default.
    if (const BuiltInShader* builtIn = BuiltInShader::find(visualID)) song.visual = builtIn->visual();
    song.tracks = std::move(tracks);
    return song;
}

namespace {

// The drum line of a drum design, by its slug.
std::string_view drumLine(std::string_view slug) {
    // Each line is 16 steps, making a one-bar drum clip; an unknown slug gets hits at beats 0 and
    // 2.
    static constexpr std::pair<std::string_view, std::string_view> lines[] = {
        {"kick-808", "x...x...x...x..."},   {"punch-kick", "x...x...x...x..."}, {"snare", "....x.......x..."},
        {"clap", "....x.......x..."},       {"closed-hat", "o.o.o.o.o.o.o.o."}, {"open-hat", "..o...o...o...o."},
        {"shaker", "gogxgogxgogxgogx"},     {"rim", "..x...x...x..x.x"},
    };
    for (const auto& [name, line] : lines)
        if (name == slug) return line;
    return "x.......x.......";
}

} // namespace

Song::Track designTrack(const SoundDesign& design, const PatternContext& context) {
    const PatchKind kind = design.kind;
    Song::Track track;
    track.name = design.name;
    track.patch = design.makePatch();
    track.volume = kind == PatchKind::drums ? 0.6 : 0.7;

    const std::size_t bars = barsOf(context);
    // A design that makes its own notes gets an empty clip as long as the context.
    if (design.hasGenerator()) {
        track.clip = clipOf(bars, context.tempo, context.key, context.scale);
        return track;
    }
    switch (kind) {
    case PatchKind::basic:
        track.clip = degreeClip("1...3...5...8...", 60, false, context);
        break;
    case PatchKind::lead:
        track.clip = degreeClip("5==.3=..1===....8==.5=..3===....", 60, false, context);
        break;
    case PatchKind::pad:
    case PatchKind::brass:
        track.clip = chordClip("x===============", 62, 0.6, context);
        break;
    case PatchKind::keys:
        track.clip = chordClip("x==.x=..x==.x=..", 62, 0.7, context);
        break;
    case PatchKind::bass:
        track.clip = degreeClip("1..1..5.8..1..5.", 36, true, context);
        break;
    case PatchKind::pluck:
    case PatchKind::bell:
        track.clip = degreeClip("1.5.8.5.3.5.8.5.", 60, false, context);
        break;
    case PatchKind::drums:
        track.clip = drumClip(drumLine(design.slug), 60, context.key, context.scale, context.tempo);
        break;
    case PatchKind::fx:
        track.clip = clipOf(bars, context.tempo, context.key, context.scale);
        // One four-beat note filling the last bar: with 4 bars it starts at beat 12.
        track.clip.notes.push_back({4.0 * double(bars) - 4, 4, 60, 0.8});
        break;
    }
    return track;
}

} // namespace vl

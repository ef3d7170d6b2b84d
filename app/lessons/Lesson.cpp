/*
 * Turns lesson JSON into a Lesson value: the bytes are parsed with a depth limit, wrapped in a
 * Field and walked by per-section readers for riffs, performances and steps, which check ranges
 * and report bad input through the Field they are reading. Lesson::read reads a whole file, while
 * readLessonRiff and readLessonPerformance read a single section on its own. The accessors then
 * pick the starting patch, filter steps by platform, look up named riffs and scan step actions for
 * song or instrument-plugin use.
 */
#include "app/lessons/Lesson.h"

#include "app/designs/FactoryDesigns.h"
#include "app/lessons/LessonActionReader.h"
#include "app/lessons/LessonDecoding.h"

#include <algorithm>
#include <charconv>

namespace vl {

using lessons::Field;
using lessons::JsonValue;

namespace {

// A step value of a riff: null is a rest, an integer one note, an array of integers a chord.
Lesson::Riff::Step readRiffStep(const Field& field) {
    Lesson::Riff::Step step;
    // Each note goes through this check, so out-of-range values such as 128 or -1 fail at the
    // note's own field rather than being clamped.
    const auto note = [](const Field& value) {
        const std::int64_t number = value.integer();
        if (number < 0 || number > 127)
            value.fail("A riff's notes are MIDI notes, 0–127.");
        return int(number);
    };
    // A null step keeps notes empty, and an empty notes list is what marks a rest.
    if (field.isNull())
        return step;
    // A lone integer becomes a one-note chord; any other value is read as an array through
    // elements().
    if (field.value().is_number_integer()) {
        step.notes.push_back(note(field));
        return step;
    }
    for (const Field& element : field.elements())
        step.notes.push_back(note(element));
    return step;
}

// A "holds" key: an optional sign and decimal digits within 64 signed bits; none otherwise.
std::optional<std::int64_t> holdStep(std::string_view key) {
    std::string_view digits = key;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Digits are checked by hand before from_chars, so "1.5", "3x" or a bare "-" return none
    // instead of a partial parse.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Read with the sign so that the most negative value fits.
    const std::string text = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Values beyond 64 bits, such as "99999999999999999999", come back from from_chars as an error
    // and also return none.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

Lesson::Riff readRiff(const Field& field) {
    field.requireObject();
    Lesson::Riff riff;
    const Field tempo = field.required("tempo");
    riff.tempo = tempo.number();
    // The runner divides by the tempo: a riff outside the range a clip may have is refused.
    if (!(riff.tempo >= 20 && riff.tempo <= 400))
        tempo.fail("A riff's tempo is 20–400 BPM.");
    for (const Field& bar : field.required("bars").elements()) {
        std::vector<Lesson::Riff::Step> steps;
        for (const Field& step : bar.elements())
            steps.push_back(readRiffStep(step));
        riff.bars.push_back(std::move(steps));
    }
    if (const auto accents = field.optional("accents"))
        for (const Field& accent : accents->elements())
            riff.accents.push_back(accent.integer());
    // A riff without "length" gets 0.2.
    riff.length = field.optNumber("length").value_or(0.2);
    if (const auto holds = field.optional("holds")) {
        for (const auto& [key, value] : holds->members()) {
            // The value is read before the key is checked, so a non-number value fails even under
            // a key that is not a step; keys that are not steps are then skipped silently.
            const double beats = value.number();
            const auto step = holdStep(key);
            if (!step)
                continue;
            // Distinct keys can name the same step: "3", "+3" and "03" all parse to 3, and the
            // second one is refused here.
            if (!riff.holds.emplace(*step, beats).second)
                holds->fail("holds: step " + std::to_string(*step) + " is given twice.");
        }
    }
    return riff;
}

std::vector<Lesson::Performance::Note> readPerformanceNotes(const Field& field) {
    std::vector<Lesson::Performance::Note> notes;
    const auto elements = field.elements();
    notes.reserve(elements.size());
    for (const Field& note : elements) {
        Lesson::Performance::Note numbers;
        // Each note is a flat list of numbers of any length; only the number type of each entry is
        // checked.
        const auto values = note.elements();
        numbers.reserve(values.size());
        for (const Field& number : values)
            numbers.push_back(number.number());
        notes.push_back(std::move(numbers));
    }
    return notes;
}

Lesson::Performance readPerformance(const Field& field) {
    field.requireObject();
    Lesson::Performance performance;
    if (const auto notes = field.optional("notes"))
        performance.notes = readPerformanceNotes(*notes);
    if (const auto parts = field.optional("parts"))
        for (const auto& [name, notes] : parts->members())
            performance.parts.emplace(name, readPerformanceNotes(notes));
    if (const auto grid = field.optional("grid")) {
        // The grid is read before the tempo, so the check below that rejects a tempo alongside a
        // grid holds whatever order the keys have in the JSON.
        performance.grid = grid->number();
        if (!(*performance.grid >= 0.05 && *performance.grid <= 4))
            grid->fail("grid: 0.05–4 s a bar.");
    }
    if (const auto tempo = field.optional("tempo")) {
        performance.tempo = tempo->number();
        if (performance.grid || !(*performance.tempo >= 20 && *performance.tempo <= 400))
            tempo->fail("tempo: 20–400 BPM, and not with a grid.");
    }
    // Present but empty "notes" and "parts" also count as missing, and the error is reported at
    // the "notes" key.
    if (performance.notes.empty() && performance.parts.empty())
        field.failKey("notes", "A performance needs notes or parts.");
    return performance;
}

template <class Read>
auto readMap(const Field& field, Read read) {
    // The map's value type is whatever read returns for a field, so the same helper builds riff,
    // performance and number maps.
    std::map<std::string, decltype(read(field))> out;
    for (const auto& [name, value] : field.members())
        out.emplace(name, read(value));
    return out;
}

Lesson::Step readStep(const Field& field) {
    field.requireObject();
    Lesson::Step step;
    step.text = field.required("text").string();
    step.chapter = field.optString("chapter");
    step.only = field.optString("only");
    if (const auto actions = field.optional("actions")) {
        const auto cues = actions->elements();
        step.actions.reserve(cues.size());
        for (const Field& cue : cues)
            step.actions.push_back(lessons::readCue(cue));
    }
    if (const auto marks = field.optional("marks"))
        step.marks = readMap(*marks, [](const Field& value) { return value.number(); });
    step.duck = field.optBoolean("duck");
    step.yourTurn = field.optString("yourTurn");
    step.keep = field.optBoolean("keep");
    step.videoText = field.optString("videoText");
    return step;
}

Lesson readLessonObject(const Field& top) {
    top.requireObject();
    Lesson lesson;
    lesson.id = top.required("id").string();
    lesson.title = top.required("title").string();
    lesson.series = top.optString("series");
    lesson.number = top.optInteger("number");
    lesson.summary = top.required("summary").string();
    lesson.patchName = top.required("patchName").string();
    if (const auto start = top.optional("start")) {
        start->requireObject();
        try {
            // The start object is dumped back to text for Patch::decode, and any decode exception
            // is turned into a failure at "start", so the error points to that key.
            lesson.start = Patch::decode(start->value().dump());
        } catch (const std::exception& error) {
            start->fail(error.what());
        }
    }
    if (const auto startSound = top.optional("startSound")) {
        const std::string slug = startSound->string();
        // Unknown library sounds are refused while reading, so startPatch's later lookup finds
        // designs that existed at load time.
        if (!findFactoryDesign(slug))
            startSound->fail("startSound: no library sound " + slug + ".");
        lesson.startSound = slug;
    }
    // "riff" is required even when "riffs" is given, because riffNamed falls back to it.
    lesson.riff = readRiff(top.required("riff"));
    if (const auto riffs = top.optional("riffs"))
        lesson.riffs = readMap(*riffs, readRiff);
    if (const auto performance = top.optional("performance"))
        lesson.performance = readPerformance(*performance);
    if (const auto performances = top.optional("performances"))
        lesson.performances = readMap(*performances, readPerformance);
    const auto steps = top.required("steps").elements();
    lesson.steps.reserve(steps.size());
    for (const Field& step : steps)
        lesson.steps.push_back(readStep(step));
    return lesson;
}

} // namespace

Lesson Lesson::read(std::string_view bytes) {
    // The size is checked before parsing, so an oversized file never reaches the JSON parser.
    if (bytes.size() > maxFileBytes)
        throw LessonReadError(LessonReadError::Kind::dataCorrupted, {}, "The file is larger than 4 MiB.");
    const JsonValue document = lessons::parseLessonJson(bytes, maxDepth);
    return readLessonObject(Field(document));
}

Lesson::Riff readLessonRiff(std::string_view bytes) {
    const JsonValue document = lessons::parseLessonJson(bytes, Lesson::maxDepth);
    return readRiff(Field(document));
}

Lesson::Performance readLessonPerformance(std::string_view bytes) {
    const JsonValue document = lessons::parseLessonJson(bytes, Lesson::maxDepth);
    return readPerformance(Field(document));
}

Patch Lesson::startPatch() const {
    // Precedence: an explicit start patch first, then the library sound, then the built-in
    // default.
    if (start)
        return *start;
    if (startSound)
        if (const SoundDesign* design = findFactoryDesign(*startSound)) {
            Patch patch = design->makePatch();
            // The design's patch takes a lesson-specific id, so a lesson called "intro" gets
            // "lesson.intro".
            patch.id = "lesson." + id;
            return patch;
        }
    return defaultLessonPatch();
}

const Patch& Lesson::defaultLessonPatch() {
    // One basic oscillator into an amplifier at 0.3 in the voice section, and the stereo chain of
    // effects reduced to the voices wired straight into the master.
    static const Patch patch = Patch::decode(R"({"schemaVersion": 1, "id": "lesson.start", "name": "Lesson",
        "nodes": [
            {"id": "voice", "type": "voice@1", "params": {}, "rack": {"order": 0}},
            {"id": "osc", "type": "osc.basic@1", "params": {"wave": 0}, "rack": {"order": 1}},
            {"id": "vca", "type": "vca@1", "params": {"level": 0.3}, "rack": {"order": 2}},
            {"id": "out", "type": "out@1", "params": {}, "rack": {"order": 3}},
            {"id": "voices", "type": "voices@1", "params": {}, "rack": {"order": 4}},
            {"id": "master", "type": "master@1", "params": {"volume": 1}, "rack": {"order": 5}}],
        "links": [
            {"id": "a", "from": {"node": "voice", "port": "freq"}, "to": {"node": "osc", "port": "freq"}},
            {"id": "b", "from": {"node": "osc", "port": "out"}, "to": {"node": "vca", "port": "in"}},
            {"id": "c", "from": {"node": "vca", "port": "out"}, "to": {"node": "out", "port": "in"}},
            {"id": "L0", "from": {"node": "voices", "port": "left"}, "to": {"node": "master", "port": "left"}},
            {"id": "R0", "from": {"node": "voices", "port": "right"}, "to": {"node": "master", "port": "right"}}],
        "meta": {"tags": []}})");
    return patch;
}

std::vector<Lesson::Step> Lesson::filterSteps(std::string_view platform, bool recordingVideo) const {
    std::vector<Step> kept;
    for (const Step& step : steps)
        if (!step.only || *step.only == platform || (recordingVideo && *step.only == "video"))
            kept.push_back(step);
    return kept;
}

const Lesson::Riff& Lesson::riffNamed(std::string_view name) const {
    if (riffs) {
        // The name is copied into a std::string to do the lookup.
        const auto found = riffs->find(std::string(name));
        if (found != riffs->end())
            return found->second;
    }
    // A missing riffs map or an unknown name both give the main riff, so callers never get an
    // error from this lookup.
    return riff;
}

bool Lesson::usesSong() const {
    for (const Step& step : steps)
        for (const Cue& cue : step.actions)
            if (Action::actsOnSong(cue.action.verb()))
                return true;
    return false;
}

bool Lesson::needsInstrumentPlugin() const {
    for (const Step& step : steps)
        for (const Cue& cue : step.actions)
            if (const auto* add = cue.action.get<Action::AddPlugin>(); add && !add->spec.isEffect())
                return true;
    return false;
}

std::optional<std::string> Lesson::seriesLabel() const {
    if (!series)
        return std::nullopt;
    // With series "Basics" and number 3 this gives "Basics 3"; without a number it gives just
    // "Basics".
    return number ? *series + " " + std::to_string(*number) : *series;
}

std::string Lesson::menuTitle() const {
    const auto label = seriesLabel();
    // The label and title are joined with a middle dot (U+00B7), as in "Basics 3 · Filters"; with
    // no series the title stands alone.
    return label ? *label + " \u00B7 " + title : title;
}

} // namespace vl

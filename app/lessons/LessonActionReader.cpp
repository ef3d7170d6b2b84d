// Reading a cue: its one action, chosen by the first selecting key present, that verb's keys and
// checks in their order, then the cue's timing keys. Every refusal sits at the offending key of the
// cue object, with the message the lesson's writer sees.
#include "app/lessons/LessonActionReader.h"

#include "app/clips/Chord.h"
#include "app/controls/ControlLibrary.h"
#include "app/designs/FactoryDesigns.h"
#include "app/lessons/LessonDecoding.h"
#include "SynthEngine/json/JsonDocument.h"
#include "SynthEngine/json/JsonField.h"
#include "SynthEngine/patch/FourCharCode.h"

#include <algorithm>
#include <array>

namespace vl {

using lessons::Field;
using lessons::JsonValue;
using Action = LessonAction;
using Verb = LessonAction::Verb;

namespace {

// "module.setting": split at every ".", empty pieces dropped, exactly two pieces.
bool isDottedName(std::string_view text) {
    // Counts the non-empty pieces between dots. For "osc.pitch" it finds "osc" and "pitch", so
    // two. For "a..b" the empty piece between the dots is skipped, so that is two as well. "a.b.c"
    // gives three and an empty text gives zero, and both are refused.
    int pieces = 0;
    std::size_t start = 0;
    // The loop runs while start is at most the size, so the last piece is counted even without a
    // trailing dot. A dot at the very end moves start to size, finds an empty piece there, and
    // leaves the loop at size + 1.
    while (start <= text.size()) {
        // When no dot is left, find returns npos; taking the minimum with the size makes the rest
        // of the text the last piece.
        const std::size_t dot = std::min(text.find('.', start), text.size());
        if (dot > start)
            ++pieces;
        start = dot + 1;
    }
    return pieces == 2;
}

// A missing "params" key gives empty settings. Otherwise each member of the object becomes a
// setting name, and its value is read as a 32-bit float.
LessonParams readParams(const std::optional<Field>& field) {
    LessonParams params;
    if (field)
        for (const auto& [key, value] : field->members())
            params[key] = value.float32();
    return params;
}

// Every element must be a text; the first one that is not stops the read at that element.
std::vector<std::string> readTexts(const Field& field) {
    std::vector<std::string> texts;
    for (const Field& element : field.elements())
        texts.push_back(element.string());
    return texts;
}

std::vector<float> readFloats(const Field& field) {
    std::vector<float> values;
    for (const Field& element : field.elements())
        values.push_back(element.float32());
    return values;
}

// A port pair key ("on", "connect", "disconnect"): none when absent or null; else exactly two texts.
std::optional<std::pair<std::string, std::string>> readPortPair(const Field& cue, std::string_view key) {
    // Through optional, an absent key and a null key both give no pair, and the caller decides
    // whether the pair was required.
    const auto field = cue.optional(key);
    if (!field)
        return std::nullopt;
    const std::vector<std::string> ports = readTexts(*field);
    // Checking the length before indexing keeps ports[0] and ports[1] in range. fail ends the
    // read, so a list of one or three ports never reaches the return.
    if (ports.size() != 2)
        field->fail("Needs two ports, \"module.port\".");
    return std::pair(ports[0], ports[1]);
}

// The values of "set" and "turn": "values", else "to" as one value, else none.
std::vector<float> readValues(const Field& cue) {
    // "values" wins over "to" when both are given. An empty "values" array gives no values, and
    // "set" and "turn" then refuse it.
    if (const auto values = cue.optional("values"))
        return readFloats(*values);
    if (const auto to = cue.optFloat("to"))
        return {*to};
    return {};
}

// Apart from the type of each key, nothing is checked here. The chords are checked by readSong,
// and the tempo is held in range only when the lesson plays.
LessonSongSettings readSongSettings(const Field& field) {
    field.requireObject();
    LessonSongSettings song;
    song.newSong = field.optBoolean("new");
    song.name = field.optString("name");
    song.tempo = field.optNumber("tempo");
    song.key = field.optString("key");
    song.scale = field.optString("scale");
    song.chords = field.optString("chords");
    song.visual = field.optString("visual");
    song.track = field.optString("track");
    song.volume = field.optNumber("volume");
    if (const auto seed = field.optional("seed"))
        song.seed = seed->uint32();
    return song;
}

// Reads type, subtype and maker as required texts. The four-character rule on them is checked
// later by readAddPlugin, across every wanted component at once.
LessonPluginComponent readComponent(const Field& field) {
    field.requireObject();
    LessonPluginComponent component;
    component.type = field.required("type").string();
    component.subtype = field.required("subtype").string();
    component.maker = field.required("maker").string();
    component.name = field.optString("name");
    return component;
}

// ---- The verbs with more than a value ------------------------------------------------------------

Action::Code readCode(const Field& cue) {
    // CodeAction reads the whole cue object itself. Its errors carry only a key and an expected
    // type, so they are translated into lesson errors at that key's path.
    try {
        return {CodeAction::fromJson(cue.value())};
    } catch (const CodeActionError& error) {
        const auto found = cue.value().find(error.key());
        const std::string path = cue.keyPath(error.key());
        // A key the code action needed that is missing from the cue.
        if (found == cue.value().end())
            throw LessonReadError(LessonReadError::Kind::keyNotFound, path,
                                  "No value for the key \"" + error.key() + "\".");
        // A key that is present but null is told apart from a missing one, so the message tells
        // the lesson's writer which of the two went wrong.
        if (found->is_null())
            throw LessonReadError(LessonReadError::Kind::valueNotFound, path,
                                  "Expected a value for the key \"" + error.key() + "\" but found null.");
        // Otherwise the key has a value of the wrong type, and the failure names the type
        // CodeAction expected.
        cue.child(*found).failType(error.expected());
    }
}

Action::Perform readPerform(const Field& cue, const Field& value) {
    Action::Perform perform;
    // A text names a performance in the lesson's map. Only true stands for the lesson's own
    // performance, so false, null or a number fail here.
    if (value.value().is_string())
        perform.excerpt.name = value.string();
    else if (!(value.value().is_boolean() && value.boolean()))
        value.fail("perform is true or a performance's name.");
    perform.excerpt.from = cue.optNumber("from");
    perform.excerpt.to = cue.optNumber("to");
    if (const auto tracks = cue.optional("tracks"))
        perform.excerpt.tracks = readTexts(*tracks);
    // Equal bounds are refused too: from 4 with to 4 fails, and so does from 5 with to 3. The
    // refusal sits at "to".
    if (perform.excerpt.from && perform.excerpt.to && *perform.excerpt.from >= *perform.excerpt.to)
        cue.failKey("to", "perform: to comes after from.");
    return perform;
}

Action::Analyzer readAnalyzer(const Field& cue, std::string module) {
    Action::Analyzer analyzer;
    analyzer.module = std::move(module);
    // Only the three mode names are accepted; any other text fails at the "view" value.
    if (const auto view = cue.optional("view")) {
        const std::string text = view->string();
        if (text == "spectrum") analyzer.view = AnalyzerMode::spectrum;
        else if (text == "scope") analyzer.view = AnalyzerMode::scope;
        else if (text == "spectrogram") analyzer.view = AnalyzerMode::spectrogram;
        else view->fail("view is spectrum, scope or spectrogram.");
    }
    analyzer.hz = cue.optNumber("hz");
    analyzer.clear = cue.optBoolean("clear").value_or(false);
    // "clear": false does not count toward this check. The label is read only after it, so a label
    // alone does not make an analyzer action.
    if (!analyzer.view && !analyzer.hz && !analyzer.clear)
        cue.failKey("analyzer", "analyzer needs \"view\", \"hz\" or \"clear\".");
    analyzer.label = cue.optString("label");
    return analyzer;
}

Action::Play readPlay(const Field& cue, const Field& value) {
    Action::Play play;
    // Each note must be an integer from 0 to 127. The failure sits at the "play" array itself, not
    // at the offending element.
    for (const Field& note : value.elements()) {
        const std::int64_t pitch = note.integer();
        if (pitch < 0 || pitch > 127)
            value.fail("play needs MIDI notes, 0–127.");
        play.notes.pitches.push_back(int(pitch));
    }
    // An empty array is refused with the same message as a note out of range.
    if (play.notes.pitches.empty())
        value.fail("play needs MIDI notes, 0–127.");
    // Defaults: 2 s long, no strum, velocity 0.85. The velocity is not checked.
    play.notes.seconds = cue.optNumber("for").value_or(2);
    play.notes.strum = cue.optNumber("strum").value_or(0);
    // The comparisons are written negated, so any value outside the bounds fails. A bad strum is
    // reported at "for" too, because one message covers both keys: "for": 0 fails, and so does
    // "strum": 1.5.
    if (!(play.notes.seconds > 0 && play.notes.seconds <= 30) || !(play.notes.strum >= 0 && play.notes.strum <= 1))
        cue.failKey("for", "play: for 0–30 s, strum 0–1 s.");
    play.notes.velocity = cue.optNumber("velocity").value_or(0.85);
    return play;
}

Action::Song readSong(const Field& value) {
    // Each space-separated symbol must parse as a chord. For "C G Xq" the refusal quotes the whole
    // chords text at the "song" value. An empty chords text splits into no symbols and passes.
    Action::Song song{readSongSettings(value)};
    if (const auto symbols = song.settings.chordSymbols())
        for (const std::string& symbol : *symbols)
            if (!Chord::parse(symbol))
                value.fail("song: unknown chord in " + *song.settings.chords + ".");
    return song;
}

// The params and chip come from the keys shared by all verbs, which readAction has already read.
// They are moved into the spec so the track's sound gets them.
Action::Track readTrack(const Field& cue, const Field& value, LessonParams params,
                        std::optional<std::string> chip) {
    Action::Track track;
    LessonTrackSpec& spec = track.spec;
    spec.sound = value.string();
    spec.name = cue.optString("name");
    spec.clip = cue.optString("clip");
    spec.chords = cue.optString("chords");
    spec.center = cue.optInteger("center");
    spec.velocity = cue.optNumber("velocity");
    spec.volume = cue.optNumber("volume");
    if (const auto seed = cue.optional("seed"))
        spec.seed = seed->uint32();
    spec.chip = std::move(chip);
    spec.params = std::move(params);
    // "empty" is the only sound name that is not looked up among the factory designs. Every other
    // name must be a design's slug.
    if (spec.sound != "empty" && !findFactoryDesign(spec.sound))
        value.fail("track: no library sound " + spec.sound + ".");
    // The track's params address modules inside its sound, so each name must be "module.setting".
    // One bad name fails at "params".
    for (const auto& [key, setting] : spec.params)
        if (!isDottedName(key))
            cue.failKey("params", "track: params are \"module.setting\".");
    return track;
}

Action::AddPlugin readAddPlugin(const Field& cue, const Field& value, std::optional<std::string> alias,
                                std::optional<std::string> chip) {
    Action::AddPlugin add;
    LessonPluginSpec& spec = add.spec;
    // The "addPlugin" value is the wanted plug-in itself, and it stays at the front of wanted. The
    // fallbacks follow it in the order they are listed.
    spec.wanted.push_back(readComponent(value));
    if (const auto fallbacks = cue.optional("fallback")) {
        for (const Field& fallback : fallbacks->elements()) {
            // A text fallback can only be "any", which sets the flag. Object fallbacks are added
            // as further components to try.
            if (fallback.value().is_string()) {
                if (fallback.string() != "any")
                    fallback.fail("A fallback is a plugin or \"any\".");
                spec.any = true;
            } else {
                spec.wanted.push_back(readComponent(fallback));
            }
        }
    }
    // The codes of every component are checked before the kinds are compared, so a bad code is
    // reported at the "addPlugin" value even when the bad one is a fallback.
    for (const LessonPluginComponent& component : spec.wanted)
        if (!fourCharCode(component.type) || !fourCharCode(component.subtype) || !fourCharCode(component.maker))
            value.fail("addPlugin: type, subtype and maker are four characters.");
    // Every component is compared with the first one. An effect with an instrument fallback fails
    // at "fallback", because the first component sets the plug-in's kind.
    for (const LessonPluginComponent& component : spec.wanted)
        if (component.isEffect() != spec.wanted.front().isEffect())
            cue.failKey("fallback", "addPlugin: a fallback is the same kind (instrument or effect).");
    spec.on = readPortPair(cue, "on");
    // A wire is accepted only when the first component is an effect; an instrument with "on" fails
    // here.
    if (spec.on && !spec.isEffect())
        cue.failKey("on", "addPlugin: only an effect goes onto a wire.");
    spec.alias = std::move(alias);
    spec.chip = std::move(chip);
    return add;
}

// ---- The face verbs --------------------------------------------------------------------------------

using BuiltInControl = std::pair<ControlSet, ControlSet::Control>;

std::vector<PanelModifier> readModifiers(const Field& field) {
    std::vector<PanelModifier> modifiers;
    for (const Field& element : field.elements()) {
        element.requireObject();
        // The face model reads its own modifiers; its message says what is wrong.
        try {
            const Json tree = Json::parse(element.value().dump());
            modifiers.push_back(PanelModifier::fromJson(JsonField(tree)));
        } catch (const JsonReadError& error) {
            element.fail(error.what());
        } catch (const Json::exception& error) {
            element.fail(error.what());
        }
    }
    return modifiers;
}

Action::Face readFace(const Field& cue, const Field& value, std::optional<std::string> alias) {
    Action::Face face;
    LessonFaceView& view = face.view;
    const std::string kindName = value.string();
    // The "face" value is the view kind's raw name; an unknown name fails at that value.
    const auto kind = PanelView::kindFromRawValue(kindName);
    if (!kind)
        value.fail("face: no view kind " + kindName + ".");
    view.kind = *kind;
    const auto module = cue.optString("in");
    // "in" is required; it is the module that receives the view.
    if (!module)
        cue.failKey("in", "face needs \"in\": the module.");
    view.module = *module;
    view.target = cue.optString("target");
    view.from = cue.optFloat("from");
    view.to = cue.optFloat("to");
    // "targets" takes the place of "target" for a Knob that turns several settings. It is refused
    // for any other kind, next to a "target", when empty, or when any entry is not
    // "module.setting".
    if (const auto targets = cue.optional("targets")) {
        std::vector<LessonTargetSpec> entries;
        for (const Field& entry : targets->elements()) {
            entry.requireObject();
            entries.push_back({entry.required("target").string(), entry.optFloat("from"), entry.optFloat("to")});
        }
        const bool dotted = std::all_of(entries.begin(), entries.end(),
                                        [](const LessonTargetSpec& entry) { return isDottedName(entry.target); });
        if (view.kind != PanelView::Kind::knob || view.target || entries.empty() || !dotted)
            targets->fail("\"targets\" is a Knob's settings, instead of \"target\": [{\"target\": \"shaper.drive\", "
                          "\"from\": 1, \"to\": 14}, …].");
        // The first entry becomes the knob's own target and range, and the rest become alsoTurns.
        // For [{"target":"shaper.drive","from":1,"to":14},{"target":"filter.cutoff"}] the target
        // is shaper.drive from 1 to 14, and alsoTurns holds filter.cutoff.
        view.target = entries.front().target;
        view.from = entries.front().from;
        view.to = entries.front().to;
        view.alsoTurns.assign(entries.begin() + 1, entries.end());
    }
    // Runs after "targets", so a Knob given only "targets" already has its target here.
    if (PanelView::isControl(view.kind) && !view.target)
        cue.failKey("target", "A " + std::string(PanelView::rawValue(view.kind)) +
                                  " needs a \"target\", like \"lfo.rate\".");
    if (const auto states = cue.optional("states")) {
        view.states = states->integer();
        // "states" applies only to a Switch and must be 2 to 16. Any other kind with "states"
        // fails at that value.
        if (view.kind != PanelView::Kind::switch_ || *view.states < 2 || *view.states > 16)
            states->fail("\"states\" is a Switch's, 2–16.");
    }
    std::optional<BuiltInControl> control;
    if (const auto reference = cue.optional("control")) {
        view.control = reference->string();
        // The control reference must name a built-in control. The control found is kept so the
        // number of states can be checked against it later.
        control = findBuiltInControl(*view.control);
        if (!control)
            reference->fail("No built-in control " + *view.control + ".");
    }
    view.parent = cue.optString("parent");
    view.text = cue.optString("text");
    view.spacing = cue.optFloat("spacing");
    if (const auto modifiers = cue.optional("modifiers"))
        view.modifiers = readModifiers(*modifiers);
    view.alignment = cue.optString("alignment");
    view.alias = std::move(alias);
    // With both a control and a number of states, the control's strip must have one frame per
    // state. A 4-state Switch on a 5-frame strip fails at "states".
    if (view.states && control && control->second.image.frames != *view.states)
        cue.failKey("states", "The " + *view.control + " strip has " + std::to_string(control->second.image.frames) +
                                  " frames, not " + std::to_string(*view.states) + " states.");
    return face;
}

Action::Background readBackground(const Field& cue, const Field& value) {
    Action::Background background;
    background.view = value.string();
    const auto module = cue.optString("in");
    // "control" is read only when "in" is there. A missing "in" or a missing "control" fails with
    // one message at the "background" value.
    const auto control = module ? cue.optString("control") : std::nullopt;
    if (!module || !control)
        value.fail("background needs \"in\" and a \"control\".");
    if (!findBuiltInControl(*control))
        cue.failKey("control", "No built-in control " + *control + ".");
    background.module = *module;
    background.control = *control;
    return background;
}

Action::Look readLook(const Field& cue, const Field& value) {
    Action::Look look;
    look.knob = value.string();
    const auto control = cue.optString("control");
    if (!isDottedName(look.knob) || !control)
        value.fail("look is a face's control (\"drive.tone\") and a \"control\".");
    const auto found = findBuiltInControl(*control);
    // A look sets a knob's or a switch's picture strip, so controls of the image kind are refused,
    // as are unknown ones.
    if (!found || found->second.kind == ControlSet::Control::Kind::image)
        cue.failKey("control", "No built-in knob or switch " + *control + ".");
    look.control = *control;
    return look;
}

Action::Library readLibrary(const Field& value) {
    const std::string knob = value.string();
    // "done" gives a Library with no knob, which closes the library. Any other text must be
    // "module.view".
    if (knob == "done")
        return {};
    if (!isDottedName(knob))
        value.fail("library is a face's control (\"drive.tone\") or \"done\".");
    return {knob};
}

Action::Turn readTurn(const Field& cue, const Field& value) {
    Action::Turn turn;
    turn.knob = value.string();
    turn.values = readValues(cue);
    // Positions are fractions of the control's travel, so every value must lie within 0 to 1. A
    // missing value, one out of range or a knob name that is not dotted all fail at the "turn"
    // value.
    const bool inRange =
        std::all_of(turn.values.begin(), turn.values.end(), [](float position) { return position >= 0 && position <= 1; });
    if (turn.values.empty() || !inRange || !isDottedName(turn.knob))
        value.fail("turn needs \"module.knob\" and \"to\" (0–1).");
    turn.seconds = cue.optNumber("over").value_or(1.2);
    return turn;
}

// ---- Choosing the verb -------------------------------------------------------------------------------

// The selecting keys, in the order they are tried.
constexpr std::array<std::string_view, 42> selectingKeys = {
    "code",       "add",        "insert",     "replace",     "duplicate",  "connect",   "set",
    "point",      "riff",       "monitor",    "useRiff",     "perform",    "loop",      "pause",
    "analyzer",   "play",       "song",       "track",       "copyTrack",  "select",    "transport",
    "mute",       "solo",       "rings",      "module",      "open",       "close",     "face",
    "background", "edit",       "addPlugin",  "disconnect",  "showPlugin", "hidePlugin", "pluginKnob",
    "pluginState", "look",      "library",    "hover",       "turn",       "narration", "rest"};

// The first selecting key of the cue that is present: there and not null ("code" and "perform":
// there at all; "narration" and "rest": not null or false, so that a value of another type is
// reached and refused). Empty when there is none. One pass over the cue's keys, which also notes
// whether any key that every verb may keep ("as", "params", "chip") is there.
std::string_view selectingKey(const JsonValue& cue, bool& commonKeys) {
    // first holds the index of the best key found so far; it starts past the end of the table,
    // which means none. A key's place in selectingKeys decides, not its place in the object: with
    // both "set" and "add" in a cue, "add" wins.
    std::size_t first = selectingKeys.size();
    commonKeys = false;
    for (auto member = cue.begin(); member != cue.end(); ++member) {
        const std::string& name = member.key();
        // This check runs before the table lookup, so these keys are noted even though none of
        // them selects a verb.
        if (name == "as" || name == "params" || name == "chip")
            commonKeys = true;
        const auto found = std::find(selectingKeys.begin(), selectingKeys.end(), name);
        const auto order = std::size_t(found - selectingKeys.begin());
        // Keys that are not in the table get the end index and are skipped here, as are keys
        // ranked after the current best.
        if (order >= first)
            continue;
        const JsonValue& value = member.value();
        const std::string_view key = *found;
        // "code" and "perform" count even when null, so their own readers refuse the null.
        // "narration": false and "rest": false count as absent, which lets a later key in the
        // table still be chosen.
        const bool present = key == "code" || key == "perform"       ? true
                             : key == "narration" || key == "rest" ? !value.is_null() && value != false
                                                                   : !value.is_null();
        if (present)
            first = order;
    }
    return first < selectingKeys.size() ? selectingKeys[first] : std::string_view();
}

// Reads the shared keys, then the chosen verb's keys. When no selecting key is present, the cue is
// refused as having no verb.
LessonAction readAction(const Field& cue) {
    cue.requireObject();
    bool commonKeys = false;
    const std::string_view chosen = selectingKey(cue.value(), commonKeys);
    // The keys every verb may keep, read first whatever the verb.
    std::optional<std::string> alias, chip;
    LessonParams params;
    // The shared keys are read before the verb whatever it is. A malformed "params" fails even on
    // a verb that would not use it.
    if (commonKeys) {
        alias = cue.optString("as");
        params = readParams(cue.optional("params"));
        chip = cue.optString("chip");
    }

    // Only the verb chosen by its selecting key is read: the keys before it are absent or null.
    const auto selected = [&](std::string_view key) { return key == chosen; };
    // Each reader helper gives nothing unless its key was chosen. That way each check below runs
    // only for the chosen verb, and a key named later in the cue is never read.
    const auto selectedField = [&](std::string_view key) { return selected(key) ? cue.optional(key) : std::nullopt; };
    const auto text = [&](std::string_view key) { return selected(key) ? cue.optString(key) : std::nullopt; };
    // Unlike text, this helper does not look at the chosen key. It is used only for the second key
    // of a verb, and it refuses both a missing text and an empty one.
    const auto requiredText = [&](std::string_view key, std::string_view message) {
        const auto value = cue.optString(key);
        if (!value || value->empty())
            cue.failKey(key, std::string(message));
        return *value;
    };

    if (selected("code"))
        return {readCode(cue)};
    if (auto type = text("add"))
        return {Action::Add{std::move(*type), std::move(alias), std::move(params), std::move(chip)}};
    if (auto type = text("insert")) {
        // An "insert" must name the link it goes into, as a port pair in "on".
        const auto on = readPortPair(cue, "on");
        if (!on)
            cue.failKey("on", "insert needs \"on\": the link.");
        return {Action::Insert{std::move(*type), on->first, on->second, std::move(alias), std::move(params),
                               std::move(chip)}};
    }
    if (auto module = text("replace")) {
        auto type = cue.optString("with");
        if (!type)
            cue.failKey("with", "replace needs \"with\": the new type.");
        return {Action::Replace{std::move(*module), std::move(*type), std::move(params), std::move(chip)}};
    }
    if (auto module = text("duplicate"))
        return {Action::Duplicate{std::move(*module), std::move(alias), std::move(params)}};
    // Both "connect" and "disconnect" read their own key as the port pair, written as ["from",
    // "to"].
    if (auto ports = (selected("connect") ? readPortPair(cue, "connect") : std::nullopt))
        return {Action::Connect{std::move(ports->first), std::move(ports->second)}};
    if (auto knob = text("set")) {
        // The seconds default to 1.2 and are not checked; the values are in the setting's own
        // units.
        Action::Set set{std::move(*knob), readValues(cue)};
        if (set.values.empty())
            cue.failKey("set", "set needs \"to\" or \"values\".");
        set.seconds = cue.optNumber("over").value_or(1.2);
        return {std::move(set)};
    }
    if (auto module = text("point"))
        return {Action::Point{std::move(*module)}};
    // Large counts are held to maxRiffTimes: "riff": 40 plays sixteen times.
    if (const auto times = (selected("riff") ? cue.optInteger("riff") : std::nullopt))
        return {Action::Riff{std::min(*times, LessonAction::maxRiffTimes)}};
    // The mode text is mapped onto the engine's monitor modes. Any other text fails at the
    // "monitor" value.
    if (const auto monitor = selectedField("monitor")) {
        const std::string mode = monitor->string();
        if (mode == "off") return {Action::Monitor{EngineMixer::Monitor::off}};
        if (mode == "phone") return {Action::Monitor{EngineMixer::Monitor::phone}};
        if (mode == "laptop") return {Action::Monitor{EngineMixer::Monitor::laptop}};
        monitor->fail("monitor is off, phone or laptop.");
    }
    if (auto name = text("useRiff"))
        return {Action::UseRiff{std::move(*name)}};
    // Read with at() because "perform" was chosen even if its value is null, and readPerform then
    // refuses it.
    if (selected("perform"))
        return {readPerform(cue, cue.child(cue.value().at("perform")))};
    // Only "start" turns the loop on; any other text stops it.
    if (const auto loop = text("loop"))
        return {Action::Loop{*loop == "start"}};
    // Pause lengths are taken as written, without a range check.
    if (const auto seconds = (selected("pause") ? cue.optNumber("pause") : std::nullopt))
        return {Action::Pause{*seconds}};
    if (auto module = text("analyzer"))
        return {readAnalyzer(cue, std::move(*module))};
    if (const auto notes = selectedField("play"))
        return {readPlay(cue, *notes)};
    if (const auto song = selectedField("song"))
        return {readSong(*song)};
    if (const auto track = selectedField("track"))
        return {readTrack(cue, *track, std::move(params), std::move(chip))};
    if (auto track = text("copyTrack"))
        return {Action::CopyTrack{std::move(*track), cue.optString("name"), cue.optNumber("volume")}};
    if (auto track = text("select"))
        return {Action::Select{std::move(*track)}};
    if (const auto transport = selectedField("transport")) {
        const std::string command = transport->string();
        if (command != "play" && command != "stop")
            transport->fail("transport is play or stop.");
        return {Action::Transport{command == "play"}};
    }
    if (auto track = text("mute"))
        return {Action::Mute{std::move(*track), cue.optBoolean("on").value_or(true)}};
    if (auto track = text("solo"))
        return {Action::Solo{std::move(*track), cue.optBoolean("on").value_or(true)}};
    // Only "show" shows the rings; any other text hides them.
    if (const auto rings = text("rings"))
        return {Action::Rings{*rings == "show"}};
    if (const auto nodes = selectedField("module")) {
        Action::Module module{readTexts(*nodes), {}, std::move(alias)};
        const auto name = cue.optString("name");
        // Needs a non-empty list of node texts and a "name". The alias comes from the shared "as"
        // key.
        if (!name || module.nodes.empty())
            nodes->fail("module needs modules and a \"name\".");
        module.name = *name;
        return {std::move(module)};
    }
    if (auto module = text("open"))
        return {Action::Open{std::move(*module), true}};
    // "close" selects the same Open case as "open", with on false. "hidePlugin" below does the
    // same for ShowPlugin.
    if (auto module = text("close"))
        return {Action::Open{std::move(*module), false}};
    if (const auto face = selectedField("face"))
        return {readFace(cue, *face, std::move(alias))};
    if (const auto background = selectedField("background"))
        return {readBackground(cue, *background)};
    if (auto module = text("edit"))
        return {Action::Edit{std::move(*module)}};
    if (const auto plugin = selectedField("addPlugin"))
        return {readAddPlugin(cue, *plugin, std::move(alias), std::move(chip))};
    if (auto ports = (selected("disconnect") ? readPortPair(cue, "disconnect") : std::nullopt))
        return {Action::Disconnect{std::move(ports->first), std::move(ports->second)}};
    if (auto module = text("showPlugin"))
        return {Action::ShowPlugin{std::move(*module), true}};
    if (auto module = text("hidePlugin"))
        return {Action::ShowPlugin{std::move(*module), false}};
    if (auto module = text("pluginKnob"))
        return {Action::PluginKnob{std::move(*module),
                                   requiredText("param", "pluginKnob needs \"param\": the parameter's name.")}};
    if (auto module = text("pluginState")) {
        std::string state =
            requiredText("state", "pluginState needs \"state\": a .plist in LessonContent, or base64.");
        return {Action::PluginState{std::move(*module), std::move(state), cue.optString("name")}};
    }
    if (const auto look = selectedField("look"))
        return {readLook(cue, *look)};
    if (const auto library = selectedField("library"))
        return {readLibrary(*library)};
    if (auto anchor = text("hover"))
        return {Action::Hover{std::move(*anchor)}};
    if (const auto turn = selectedField("turn"))
        return {readTurn(cue, *turn)};
    // Reached only when "narration" is true. A text value was already chosen, and optBoolean
    // refuses it here.
    if (selected("narration") && cue.optBoolean("narration").value_or(false))
        return {Action::WaitForNarration{}};
    if (selected("rest") && cue.optBoolean("rest").value_or(false))
        return {Action::Rest{}};
    // Reached when no selecting key is present at all, for example a cue holding only timing keys.
    cue.fail("An action with no verb.");
}

} // namespace

namespace lessons {

LessonCue readCue(const Field& field) {
    field.requireObject();
    LessonCue cue;
    // The action is read before the timing keys, so an error in the action is reported before any
    // error in "at", "bar", "quick" or "instant".
    cue.action = readAction(field);
    const Verb verb = cue.action.verb();
    // The mark named by "at" is stored as written; it is not matched against the step's marks
    // here.
    cue.at = field.optString("at");
    cue.onBar = field.optBoolean("bar").value_or(false);
    cue.quick = field.optBoolean("quick").value_or(false);
    // "quick" is refused on the music and the song verbs. A "riff" cue with "quick": true fails at
    // "quick".
    if (cue.quick && !LessonAction::allowsQuick(verb))
        field.failKey("quick", "quick is for patch edits: add, insert, connect, set…");
    cue.instant = field.optBoolean("instant").value_or(false);
    // "instant" is accepted only on the verbs allowsInstant lists. "pause" may be quick, but it
    // may not be instant.
    if (cue.instant && !LessonAction::allowsInstant(verb))
        field.failKey("instant", "instant is for patch edits and the song's setup (song, track, copyTrack, select), "
                                 "not music or the pointer's own moves");
    return cue;
}

} // namespace lessons

LessonCue readLessonCue(std::string_view bytes) {
    // Uses the same nesting depth of 64 as Lesson::maxDepth.
    const JsonValue document = lessons::parseLessonJson(bytes, 64);
    return lessons::readCue(Field(document));
}

std::string_view LessonAction::verbName(Verb verb) {
    // The names are listed in the order of Verb, so the enum's value indexes them directly. The
    // spellings are the verbs' own: the Open verb is "open" even when it was read from "close",
    // and the "narration" key's verb is "waitForNarration".
    static constexpr std::string_view names[verbCount] = {
        "add",       "insert",    "duplicate", "replace",    "connect",     "set",        "point",
        "riff",      "monitor",   "useRiff",   "loop",       "pause",       "analyzer",   "play",
        "perform",   "song",      "track",     "copyTrack",  "select",      "transport",  "mute",
        "solo",      "rings",     "module",    "open",       "face",        "look",       "library",
        "turn",      "hover",     "background", "edit",      "code",        "addPlugin",  "disconnect",
        "showPlugin", "pluginKnob", "pluginState", "waitForNarration", "rest"};
    return names[int(verb)];
}

// The eight song verbs. Lesson::usesSong is documented to ask this of every cue.
bool LessonAction::actsOnSong(Verb verb) {
    switch (verb) {
    case Verb::song: case Verb::track: case Verb::copyTrack: case Verb::select:
    case Verb::transport: case Verb::mute: case Verb::solo: case Verb::rings:
        return true;
    default:
        return false;
    }
}

// Returns false for riff, play and perform, and for the eight song verbs; every other verb may be
// quick, including pause and the pointer's moves.
bool LessonAction::allowsQuick(Verb verb) {
    switch (verb) {
    case Verb::riff: case Verb::play: case Verb::perform: case Verb::song: case Verb::track: case Verb::copyTrack:
    case Verb::select: case Verb::transport: case Verb::mute: case Verb::solo: case Verb::rings:
        return false;
    default:
        return true;
    }
}

// There are twenty such verbs: the patch and face edits, the plug-in setup and four song setup
// verbs. Music, the pointer, transport, mute, solo and rings are left out.
bool LessonAction::allowsInstant(Verb verb) {
    switch (verb) {
    case Verb::add: case Verb::insert: case Verb::duplicate: case Verb::replace: case Verb::connect:
    case Verb::set: case Verb::song: case Verb::track: case Verb::copyTrack: case Verb::select:
    case Verb::module: case Verb::face: case Verb::look: case Verb::turn: case Verb::background:
    case Verb::code: case Verb::addPlugin: case Verb::disconnect: case Verb::pluginKnob: case Verb::pluginState:
        return true;
    default:
        return false;
    }
}

// An absent chords text gives none. A chords text that is empty or holds only spaces gives an
// empty list.
std::optional<std::vector<std::string>> LessonSongSettings::chordSymbols() const {
    if (!chords)
        return std::nullopt;
    std::vector<std::string> symbols;
    // Splits the text the way isDottedName splits names. "C  G Am" gives C, G and Am, because the
    // empty piece between the two spaces is dropped.
    for (std::size_t start = 0; start <= chords->size();) {
        const std::size_t space = std::min(chords->find(' ', start), chords->size());
        if (space > start)
            symbols.push_back(chords->substr(start, space - start));
        start = space + 1;
    }
    return symbols;
}

} // namespace vl

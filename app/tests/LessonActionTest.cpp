// The cue reader: one table of good cues, each with the whole value it gives (defaults filled in),
// and one of broken cues, each with the path of the refusal and its exact message; which verbs
// "quick" and "instant" may time; and the lesson's questions about its actions.
//
// The face verbs check built-in controls against the Studio set the build generates.
#include "app/lessons/Lesson.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vl::Lesson;
using vl::LessonAction;
using vl::LessonCue;
using vl::LessonReadError;
using Action = LessonAction;
using Verb = LessonAction::Verb;
using Kind = LessonReadError::Kind;

// A cue holding only an action, with every other field at its default; the tables compare whole
// cues with ==, so quick, instant and at must also read as defaults for these rows to pass.
LessonCue cueOf(Action::Value value) {
    LessonCue cue;
    cue.action.value = std::move(value);
    return cue;
}

// The same cue with the quick and instant flags set, for rows that carry them.
LessonCue timed(Action::Value value, bool quick, bool instant) {
    LessonCue cue = cueOf(std::move(value));
    cue.quick = quick;
    cue.instant = instant;
    return cue;
}

// The defaults match what the reader fills in for play: the row giving only velocity expects 2 s,
// no strum and the 1.5 it read, which is kept rather than capped at 1.
vl::LessonNotes notes(std::vector<int> pitches, double seconds = 2, double strum = 0, double velocity = 0.85) {
    return {std::move(pitches), seconds, strum, velocity};
}

// Subtype and maker default to the effect row's values; the fourth field, left empty, is the name
// that the instrument row fills with Synth.
vl::LessonPluginComponent component(std::string type, std::string subtype = "dely", std::string maker = "Vlra") {
    return {std::move(type), std::move(subtype), std::move(maker), std::nullopt};
}

// Each row is parsed and compared whole against the cue it should give, so every key the JSON
// leaves out must come back as the reader's default.
TEST(LessonActions, ReadsEachVerbWithItsDefaults) {
    struct Case {
        std::string json;
        LessonCue expected;
    };
    // Expected from the Knob row: its first entry in targets supplies target, from and to (1 and
    // 14), not the top-level from 0 and to 1; each later entry goes to alsoTurns carrying only the
    // end it names.
    vl::LessonFaceView knob;
    knob.kind = vl::PanelView::Kind::knob;
    knob.module = "drive";
    knob.target = "shaper.drive";
    knob.from = 1;
    knob.to = 14;
    knob.alsoTurns = {{"mix.level", 0.2f, std::nullopt}, {"tone.cut", std::nullopt, 0.5f}};
    // The alias comes from the as key, and the padding modifier from the modifiers list.
    knob.alias = "driveKnob";
    knob.modifiers = {vl::PanelModifier::padding(8)};
    // A Text face's kind is left at its default, so that default is what the reader must give
    // Text.
    vl::LessonFaceView text;
    text.module = "drive";
    text.text = "Drive";
    text.parent = "row";
    // A Switch face keeps its target, states and control; from and to stay unset.
    vl::LessonFaceView selector;
    selector.kind = vl::PanelView::Kind::switch_;
    selector.module = "drive";
    selector.target = "shaper.mode";
    // 3 states agrees with the Studio/selector strip; the broken table refuses 4 states with this
    // control because its strip has 3 frames.
    selector.states = 3;
    selector.control = "Studio/selector";
    vl::LessonSongSettings song;
    // Set from the song object's new key.
    song.newSong = true;
    // The chords text is kept exactly, spaces and all; only chordSymbols splits it.
    song.chords = "  Am   F  ";
    // 4294967295 is the largest 32-bit unsigned value; one more is refused at song.seed.
    song.seed = 4294967295u;
    vl::LessonSongSettings noChords;
    // An empty chords string is kept as present and empty, not dropped as absent.
    noChords.chords = "";
    // The bass track gives a sound, a track name and a chip; params and center stay unset.
    vl::LessonTrackSpec bass;
    bass.sound = "round-saw-bass";
    bass.name = "Bass";
    bass.chip = "Bass";
    vl::LessonTrackSpec track;
    track.sound = "empty";
    // Track params keep their module.setting keys, while add's params name a setting alone.
    track.params = {{"vcf.cutoff", 800.0f}};
    track.center = 60;
    vl::LessonPluginSpec effect;
    // The addPlugin object comes first, then each fallback object in order; the fallback string
    // any sets the flag instead of adding an entry.
    effect.wanted = {component("aufx"), component("aumf", "0x0000000A", "abcd")};
    effect.any = true;
    // The on pair becomes the wire the effect is placed onto.
    effect.on = std::pair(std::string("vcf.out"), std::string("out.in"));
    effect.alias = "echo";
    vl::CodeAction code;
    code.op = "type";
    code.text = "cutoff: 800";
    // The code row also carries an add key, yet the reader picks code and drops add, so code comes
    // before add among the selecting keys.
    code.pace = 0.05;

    // Rows show what the reader keeps and drops: replace ignores as, duplicate ignores chip, add
    // ignores insert; set and turn default to 1.2 s and take values over to (values [0.5] with to
    // 3 gives {0.5}); a riff count beyond maxRiffTimes is clamped, not refused; loop is true only
    // for exactly start, so Start reads as stop; library done gives a Library with no control;
    // narration false with rest true reads as rest.
    const std::vector<Case> cases = {
        {R"({"add": "vcf@1"})", cueOf(Action::Add{"vcf@1", {}, {}, {}})},
        {R"({"add": "vcf@1", "as": "f", "params": {"cutoff": 800}, "chip": "Filter", "insert": "x"})",
         cueOf(Action::Add{"vcf@1", "f", {{"cutoff", 800.0f}}, "Filter"})},
        {R"({"insert": "vcf@1", "on": ["osc.out", "vca.in"], "as": "f"})",
         cueOf(Action::Insert{"vcf@1", "osc.out", "vca.in", "f", {}, {}})},
        {R"({"replace": "osc", "with": "osc.super@1", "as": "ignored", "chip": "Swap"})",
         cueOf(Action::Replace{"osc", "osc.super@1", {}, "Swap"})},
        {R"({"duplicate": "osc", "as": "osc2", "params": {"tune": 7}, "chip": "dropped"})",
         cueOf(Action::Duplicate{"osc", "osc2", {{"tune", 7.0f}}})},
        {R"({"connect": ["a", "b"]})", cueOf(Action::Connect{"a", "b"})},
        {R"({"set": "vcf.cutoff", "values": [0.5], "to": 3})", cueOf(Action::Set{"vcf.cutoff", {0.5f}, 1.2})},
        {R"({"set": "vcf.cutoff", "to": 3, "over": 2})", cueOf(Action::Set{"vcf.cutoff", {3.0f}, 2})},
        {R"({"point": "vcf", "quick": true})", timed(Action::Point{"vcf"}, true, false)},
        {R"({"riff": 3})", cueOf(Action::Riff{3})},
        {R"({"riff": 0})", cueOf(Action::Riff{0})},
        {R"({"riff": 1000000000000})", cueOf(Action::Riff{LessonAction::maxRiffTimes})},
        {R"({"monitor": "phone"})", cueOf(Action::Monitor{vl::EngineMixer::Monitor::phone})},
        {R"({"monitor": "off"})", cueOf(Action::Monitor{vl::EngineMixer::Monitor::off})},
        {R"({"useRiff": "slow"})", cueOf(Action::UseRiff{"slow"})},
        {R"({"loop": "start"})", cueOf(Action::Loop{true})},
        {R"({"loop": "Start"})", cueOf(Action::Loop{false})},
        {R"({"loop": "stop"})", cueOf(Action::Loop{false})},
        {R"({"pause": 1.5})", cueOf(Action::Pause{1.5})},
        {R"({"analyzer": "vcf", "view": "scope", "hz": 440})",
         cueOf(Action::Analyzer{"vcf", vl::AnalyzerMode::scope, 440.0, {}, false})},
        {R"({"analyzer": "vcf", "clear": true, "label": "A"})",
         cueOf(Action::Analyzer{"vcf", std::nullopt, std::nullopt, "A", true})},
        {R"({"play": [60, 64], "for": 30, "strum": 1})", cueOf(Action::Play{notes({60, 64}, 30, 1)})},
        {R"({"play": [0, 127], "velocity": 1.5})", cueOf(Action::Play{notes({0, 127}, 2, 0, 1.5)})},
        {R"({"perform": true})", cueOf(Action::Perform{})},
        {R"({"perform": "solo", "from": 2, "tracks": ["bass"]})",
         cueOf(Action::Perform{{"solo", 2.0, std::nullopt, std::vector<std::string>{"bass"}}})},
        {R"({"song": {"new": true, "chords": "  Am   F  ", "seed": 4294967295}, "instant": true})",
         timed(Action::Song{song}, false, true)},
        {R"({"song": {"chords": ""}})", cueOf(Action::Song{noChords})},
        {R"({"track": "empty", "params": {"vcf.cutoff": 800}, "center": 60})", cueOf(Action::Track{track})},
        {R"({"track": "round-saw-bass", "name": "Bass", "chip": "Bass"})",
         cueOf(Action::Track{bass})},
        {R"({"copyTrack": "Bass", "name": "Bass 2", "volume": 0.5})", cueOf(Action::CopyTrack{"Bass", "Bass 2", 0.5})},
        {R"({"select": "Bass"})", cueOf(Action::Select{"Bass"})},
        {R"({"transport": "play"})", cueOf(Action::Transport{true})},
        {R"({"transport": "stop"})", cueOf(Action::Transport{false})},
        {R"({"mute": "Bass"})", cueOf(Action::Mute{"Bass", true})},
        {R"({"solo": "Bass", "on": false})", cueOf(Action::Solo{"Bass", false})},
        {R"({"rings": "show"})", cueOf(Action::Rings{true})},
        {R"({"rings": "hide"})", cueOf(Action::Rings{false})},
        {R"({"module": ["osc", "vcf"], "name": "Drive", "as": "drive"})",
         cueOf(Action::Module{{"osc", "vcf"}, "Drive", "drive"})},
        {R"({"open": "drive"})", cueOf(Action::Open{"drive", true})},
        {R"({"close": "drive"})", cueOf(Action::Open{"drive", false})},
        {R"({"face": "Knob", "in": "drive", "from": 0, "to": 1, "as": "driveKnob", "modifiers": [{"padding": 8}],
             "targets": [{"target": "shaper.drive", "from": 1, "to": 14}, {"target": "mix.level", "from": 0.2},
                         {"target": "tone.cut", "to": 0.5}]})",
         cueOf(Action::Face{knob})},
        {R"({"face": "Text", "in": "drive", "text": "Drive", "parent": "row"})", cueOf(Action::Face{text})},
        {R"({"face": "Switch", "in": "drive", "target": "shaper.mode", "states": 3, "control": "Studio/selector"})",
         cueOf(Action::Face{selector})},
        {R"({"look": "drive.tone", "control": "studio/dark-dial"})",
         cueOf(Action::Look{"drive.tone", "studio/dark-dial"})},
        {R"({"library": "done"})", cueOf(Action::Library{})},
        {R"({"library": "drive.tone"})", cueOf(Action::Library{"drive.tone"})},
        {R"({"turn": "drive.tone", "values": [0, 0.5, 1]})", cueOf(Action::Turn{"drive.tone", {0, 0.5f, 1}, 1.2})},
        {R"({"turn": "drive..tone", "to": 0.3})", cueOf(Action::Turn{"drive..tone", {0.3f}, 1.2})},
        {R"({"hover": "node.vcf"})", cueOf(Action::Hover{"node.vcf"})},
        {R"({"background": "row", "in": "drive", "control": "Studio/brushed-panel"})",
         cueOf(Action::Background{"drive", "row", "Studio/brushed-panel"})},
        {R"({"edit": "drive"})", cueOf(Action::Edit{"drive"})},
        {R"({"code": "type", "text": "cutoff: 800", "pace": 0.05, "add": "ignored"})", cueOf(Action::Code{code})},
        {R"({"addPlugin": {"type": "aufx", "subtype": "dely", "maker": "Vlra"}, "as": "echo",
             "fallback": [{"type": "aumf", "subtype": "0x0000000A", "maker": "abcd"}, "any"],
             "on": ["vcf.out", "out.in"]})",
         cueOf(Action::AddPlugin{effect})},
        {R"({"addPlugin": {"type": "aumu", "subtype": "synt", "maker": "Vlra", "name": "Synth"}, "fallback": ["any"]})",
         cueOf(Action::AddPlugin{{{{"aumu", "synt", "Vlra", "Synth"}}, true, {}, {}, {}}})},
        {R"({"disconnect": ["a.out", "b.in"]})", cueOf(Action::Disconnect{"a.out", "b.in"})},
        {R"({"showPlugin": "echo"})", cueOf(Action::ShowPlugin{"echo", true})},
        {R"({"hidePlugin": "echo"})", cueOf(Action::ShowPlugin{"echo", false})},
        {R"({"pluginKnob": "echo", "param": "Feedback"})", cueOf(Action::PluginKnob{"echo", "Feedback"})},
        {R"({"pluginState": "echo", "state": "echo.plist", "name": "Long"})",
         cueOf(Action::PluginState{"echo", "echo.plist", "Long"})},
        {R"({"narration": true})", cueOf(Action::WaitForNarration{})},
        {R"({"narration": false, "rest": true})", cueOf(Action::Rest{})},
        {R"({"add": "vcf@1", "quick": true, "instant": true, "bar": null, "at": "now"})",
         [] {
             // bar null reads as absent, at is copied into cue.at, and add allows quick and
             // instant together.
             LessonCue cue = timed(Action::Add{"vcf@1", {}, {}, {}}, true, true);
             cue.at = "now";
             return cue;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            // On a mismatch the row is read a second time only to name the verb in the failure
            // message.
            EXPECT_TRUE(vl::readLessonCue(c.json) == c.expected)
                << "read the verb " << LessonAction::verbName(vl::readLessonCue(c.json).action.verb());
        } catch (const LessonReadError& error) {
            ADD_FAILURE() << error.what();
        }
    }
}

// Each row must be refused with the given kind, at the given key path, and with the given message
// where the row has one.
TEST(LessonActions, RefusesEachBrokenRuleAtItsKey) {
    struct Case {
        std::string json;
        Kind kind;
        std::string path;
        std::string message; // empty: the decoder's own wording, not compared
    };
    // Shared by the four rows that misuse targets: beside a target on a Knob, on a Switch, empty,
    // or holding a target without a dot.
    const std::string targetsMessage = "\"targets\" is a Knob's settings, instead of \"target\": [{\"target\": "
                                       "\"shaper.drive\", \"from\": 1, \"to\": 14}, …].";
    // Refusals point at the key to blame: a strum out of range is reported at for, whose message
    // covers both; nested keys give dotted paths and indexes (params.cutoff, connect[1],
    // song.seed, targets[0].target). A verb key that is null or false counts as absent, so add
    // null or narration false alone leave no verb at the empty path. 1e300 cannot fit a float
    // setting and counts as corrupt, not a type mismatch. Keywords are case-sensitive: Phone,
    // Scope, Play, Empty and Done are refused.
    const std::vector<Case> cases = {
        {R"({"at": "now"})", Kind::dataCorrupted, "", "An action with no verb."},
        {R"({"narration": false})", Kind::dataCorrupted, "", "An action with no verb."},
        {R"({"add": null, "rest": false})", Kind::dataCorrupted, "", "An action with no verb."},
        {R"({"add": 3})", Kind::typeMismatch, "add", ""},
        {R"({"riff": 2.5})", Kind::typeMismatch, "riff", ""},
        {R"({"params": "loud", "add": "vcf@1"})", Kind::typeMismatch, "params", ""},
        {R"({"as": 1, "rest": true})", Kind::typeMismatch, "as", ""},
        {R"({"add": "vcf@1", "params": {"cutoff": 1e300}})", Kind::dataCorrupted, "params.cutoff", ""},
        {R"({"code": null, "add": "vcf@1"})", Kind::valueNotFound, "code", ""},
        {R"({"code": "type", "pace": "slow"})", Kind::typeMismatch, "pace", ""},
        {R"({"insert": "vcf@1"})", Kind::dataCorrupted, "on", "insert needs \"on\": the link."},
        {R"({"insert": "vcf@1", "on": ["a.out"]})", Kind::dataCorrupted, "on", "Needs two ports, \"module.port\"."},
        {R"({"connect": ["a", "b", "c"]})", Kind::dataCorrupted, "connect", "Needs two ports, \"module.port\"."},
        {R"({"connect": ["a", 2]})", Kind::typeMismatch, "connect[1]", ""},
        {R"({"disconnect": []})", Kind::dataCorrupted, "disconnect", "Needs two ports, \"module.port\"."},
        {R"({"replace": "osc"})", Kind::dataCorrupted, "with", "replace needs \"with\": the new type."},
        {R"({"set": "vcf.cutoff"})", Kind::dataCorrupted, "set", "set needs \"to\" or \"values\"."},
        {R"({"set": "vcf.cutoff", "values": [], "to": 3})", Kind::dataCorrupted, "set",
         "set needs \"to\" or \"values\"."},
        {R"({"monitor": "Phone"})", Kind::dataCorrupted, "monitor", "monitor is off, phone or laptop."},
        {R"({"perform": false})", Kind::dataCorrupted, "perform", "perform is true or a performance's name."},
        {R"({"perform": null})", Kind::dataCorrupted, "perform", "perform is true or a performance's name."},
        {R"({"perform": 3})", Kind::dataCorrupted, "perform", "perform is true or a performance's name."},
        {R"({"perform": true, "from": 2, "to": 2})", Kind::dataCorrupted, "to", "perform: to comes after from."},
        {R"({"analyzer": "vcf", "view": "Scope"})", Kind::dataCorrupted, "view",
         "view is spectrum, scope or spectrogram."},
        {R"({"analyzer": "vcf", "clear": false})", Kind::dataCorrupted, "analyzer",
         "analyzer needs \"view\", \"hz\" or \"clear\"."},
        {R"({"play": []})", Kind::dataCorrupted, "play", "play needs MIDI notes, 0–127."},
        {R"({"play": [128]})", Kind::dataCorrupted, "play", "play needs MIDI notes, 0–127."},
        {R"({"play": [-1]})", Kind::dataCorrupted, "play", "play needs MIDI notes, 0–127."},
        {R"({"play": [60.5]})", Kind::typeMismatch, "play[0]", ""},
        {R"({"play": [60], "for": 0})", Kind::dataCorrupted, "for", "play: for 0–30 s, strum 0–1 s."},
        {R"({"play": [60], "for": 30.5})", Kind::dataCorrupted, "for", "play: for 0–30 s, strum 0–1 s."},
        {R"({"play": [60], "strum": -0.1})", Kind::dataCorrupted, "for", "play: for 0–30 s, strum 0–1 s."},
        {R"({"song": {"chords": "Am,F"}})", Kind::dataCorrupted, "song", "song: unknown chord in Am,F."},
        {R"({"song": {"chords": "Am  H7"}})", Kind::dataCorrupted, "song", "song: unknown chord in Am  H7."},
        {R"({"song": {"seed": 4294967296}})", Kind::dataCorrupted, "song.seed", ""},
        {R"({"song": {"tempo": "fast"}})", Kind::typeMismatch, "song.tempo", ""},
        {R"({"song": "new"})", Kind::typeMismatch, "song", ""},
        {R"({"track": "Empty"})", Kind::dataCorrupted, "track", "track: no library sound Empty."},
        {R"({"track": "empty", "params": {"cutoff": 800}})", Kind::dataCorrupted, "params",
         "track: params are \"module.setting\"."},
        {R"({"track": "empty", "params": {"a.b.c": 1}})", Kind::dataCorrupted, "params",
         "track: params are \"module.setting\"."},
        {R"({"track": "empty", "seed": -1})", Kind::dataCorrupted, "seed", ""},
        {R"({"transport": "Play"})", Kind::dataCorrupted, "transport", "transport is play or stop."},
        {R"({"module": ["osc"]})", Kind::dataCorrupted, "module", "module needs modules and a \"name\"."},
        {R"({"module": [], "name": "Drive"})", Kind::dataCorrupted, "module", "module needs modules and a \"name\"."},
        {R"({"addPlugin": {"type": "aumu", "subtype": "synt", "maker": "Vlra"}, "on": ["a.out", "b.in"]})",
         Kind::dataCorrupted, "on", "addPlugin: only an effect goes onto a wire."},
        {R"({"addPlugin": {"type": "aufx", "subtype": "dely", "maker": "Vlra"},
             "fallback": [{"type": "aumu", "subtype": "synt", "maker": "Vlra"}]})",
         Kind::dataCorrupted, "fallback", "addPlugin: a fallback is the same kind (instrument or effect)."},
        {R"({"addPlugin": {"type": "auf", "subtype": "dely", "maker": "Vlra"}})", Kind::dataCorrupted, "addPlugin",
         "addPlugin: type, subtype and maker are four characters."},
        {R"({"addPlugin": {"type": "aufx", "subtype": "dely", "maker": "Vlra"}, "fallback": ["ANY"]})",
         Kind::dataCorrupted, "fallback[0]", "A fallback is a plugin or \"any\"."},
        {R"({"addPlugin": {"type": "aufx", "subtype": "dely"}})", Kind::keyNotFound, "addPlugin.maker", ""},
        {R"({"pluginKnob": "echo", "param": ""})", Kind::dataCorrupted, "param",
         "pluginKnob needs \"param\": the parameter's name."},
        {R"({"pluginState": "echo"})", Kind::dataCorrupted, "state",
         "pluginState needs \"state\": a .plist in LessonContent, or base64."},
        {R"({"face": "Knob", "target": "a.b"})", Kind::dataCorrupted, "in", "face needs \"in\": the module."},
        {R"({"face": "Dial", "in": "drive"})", Kind::dataCorrupted, "face", ""},
        {R"({"face": "Knob", "in": "d", "target": "a.b", "targets": [{"target": "c.d"}]})", Kind::dataCorrupted,
         "targets", targetsMessage},
        {R"({"face": "Switch", "in": "d", "targets": [{"target": "c.d"}]})", Kind::dataCorrupted, "targets",
         targetsMessage},
        {R"({"face": "Knob", "in": "d", "targets": []})", Kind::dataCorrupted, "targets", targetsMessage},
        {R"({"face": "Knob", "in": "d", "targets": [{"target": "cd"}]})", Kind::dataCorrupted, "targets",
         targetsMessage},
        {R"({"face": "Knob", "in": "d", "targets": [{"from": 1}]})", Kind::keyNotFound, "targets[0].target", ""},
        {R"({"face": "Switch", "in": "d"})", Kind::dataCorrupted, "target",
         "A Switch needs a \"target\", like \"lfo.rate\"."},
        {R"({"face": "Knob", "in": "d"})", Kind::dataCorrupted, "target", "A Knob needs a \"target\", like \"lfo.rate\"."},
        {R"({"face": "Switch", "in": "d", "target": "a.b", "states": 17})", Kind::dataCorrupted, "states",
         "\"states\" is a Switch's, 2–16."},
        {R"({"face": "Knob", "in": "d", "target": "a.b", "states": 2})", Kind::dataCorrupted, "states",
         "\"states\" is a Switch's, 2–16."},
        {R"({"face": "Text", "in": "d", "control": "Studio/none"})", Kind::dataCorrupted, "control",
         "No built-in control Studio/none."},
        {R"({"face": "Switch", "in": "d", "target": "a.b", "states": 4, "control": "Studio/selector"})",
         Kind::dataCorrupted, "states", "The Studio/selector strip has 3 frames, not 4 states."},
        {R"({"face": "Text", "in": "d", "modifiers": [{"glow": 1}]})", Kind::dataCorrupted, "modifiers[0]", ""},
        {R"({"background": "row", "in": "d"})", Kind::dataCorrupted, "background",
         "background needs \"in\" and a \"control\"."},
        {R"({"background": "row", "control": "Studio/toggle"})", Kind::dataCorrupted, "background",
         "background needs \"in\" and a \"control\"."},
        {R"({"background": "row", "in": "d", "control": "Nowhere/toggle"})", Kind::dataCorrupted, "control",
         "No built-in control Nowhere/toggle."},
        {R"({"look": "tone", "control": "Studio/toggle"})", Kind::dataCorrupted, "look",
         "look is a face's control (\"drive.tone\") and a \"control\"."},
        {R"({"look": "drive.tone"})", Kind::dataCorrupted, "look",
         "look is a face's control (\"drive.tone\") and a \"control\"."},
        {R"({"look": "drive.tone", "control": "Studio/brushed-panel"})", Kind::dataCorrupted, "control",
         "No built-in knob or switch Studio/brushed-panel."},
        {R"({"library": "Done"})", Kind::dataCorrupted, "library",
         "library is a face's control (\"drive.tone\") or \"done\"."},
        {R"({"turn": "drive.tone", "values": [1.5]})", Kind::dataCorrupted, "turn",
         "turn needs \"module.knob\" and \"to\" (0–1)."},
        {R"({"turn": "drive.tone"})", Kind::dataCorrupted, "turn", "turn needs \"module.knob\" and \"to\" (0–1)."},
        {R"({"turn": "a.b.c", "to": 0.5})", Kind::dataCorrupted, "turn", "turn needs \"module.knob\" and \"to\" (0–1)."},
        {R"({"riff": 2, "quick": true})", Kind::dataCorrupted, "quick",
         "quick is for patch edits: add, insert, connect, set…"},
        {R"({"song": {}, "quick": true})", Kind::dataCorrupted, "quick",
         "quick is for patch edits: add, insert, connect, set…"},
        {R"({"point": "vcf", "instant": true})", Kind::dataCorrupted, "instant",
         "instant is for patch edits and the song's setup (song, track, copyTrack, select), not music or the "
         "pointer's own moves"},
        {R"({"rest": true, "bar": "yes"})", Kind::typeMismatch, "bar", ""},
    };
    // Reading must throw for every row; a read that succeeds fails the row and names the verb it
    // found.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            const LessonCue cue = vl::readLessonCue(c.json);
            ADD_FAILURE() << "read the verb " << LessonAction::verbName(cue.action.verb());
        } catch (const LessonReadError& error) {
            // Kind and path are checked on every row, with the error's full text attached so a
            // mismatch shows the whole refusal.
            EXPECT_EQ(error.kind(), c.kind) << error.what();
            EXPECT_EQ(error.path(), c.path) << error.what();
            if (!c.message.empty()) {
                EXPECT_EQ(error.description(), c.message);
            }
        }
    }
}

// One cue of every verb, with "quick" and then "instant": which the reader lets through.
TEST(LessonActions, KeepsQuickAndInstantToTheirVerbs) {
    // One row per verb in the Verb enum's order, each with just the keys that verb needs; the
    // showPlugin row uses the hidePlugin key, which reads as the same verb.
    const std::vector<std::pair<Verb, std::string>> cues = {
        {Verb::add, R"("add": "vcf@1")"},
        {Verb::insert, R"("insert": "vcf@1", "on": ["a.out", "b.in"])"},
        {Verb::duplicate, R"("duplicate": "osc")"},
        {Verb::replace, R"("replace": "osc", "with": "osc@1")"},
        {Verb::connect, R"("connect": ["a.out", "b.in"])"},
        {Verb::set, R"("set": "vcf.cutoff", "to": 1)"},
        {Verb::point, R"("point": "vcf")"},
        {Verb::riff, R"("riff": 1)"},
        {Verb::monitor, R"("monitor": "laptop")"},
        {Verb::useRiff, R"("useRiff": "b")"},
        {Verb::loop, R"("loop": "start")"},
        {Verb::pause, R"("pause": 1)"},
        {Verb::analyzer, R"("analyzer": "vcf", "clear": true)"},
        {Verb::play, R"("play": [60])"},
        {Verb::perform, R"("perform": true)"},
        {Verb::song, R"("song": {})"},
        {Verb::track, R"("track": "empty")"},
        {Verb::copyTrack, R"("copyTrack": "Bass")"},
        {Verb::select, R"("select": "Bass")"},
        {Verb::transport, R"("transport": "stop")"},
        {Verb::mute, R"("mute": "Bass")"},
        {Verb::solo, R"("solo": "Bass")"},
        {Verb::rings, R"("rings": "show")"},
        {Verb::module, R"("module": ["osc"], "name": "M")"},
        {Verb::open, R"("open": "M")"},
        {Verb::face, R"("face": "Spacer", "in": "M")"},
        {Verb::look, R"("look": "M.k", "control": "Studio/toggle")"},
        {Verb::library, R"("library": "done")"},
        {Verb::turn, R"("turn": "M.k", "to": 1)"},
        {Verb::hover, R"("hover": "node.vcf")"},
        {Verb::background, R"("background": "face", "in": "M", "control": "Studio/toggle")"},
        {Verb::edit, R"("edit": "M")"},
        {Verb::code, R"("code": "open")"},
        {Verb::addPlugin, R"("addPlugin": {"type": "aumu", "subtype": "synt", "maker": "Vlra"})"},
        {Verb::disconnect, R"("disconnect": ["a.out", "b.in"])"},
        {Verb::showPlugin, R"("hidePlugin": "echo")"},
        {Verb::pluginKnob, R"("pluginKnob": "echo", "param": "Mix")"},
        {Verb::pluginState, R"("pluginState": "echo", "state": "AAAA")"},
        {Verb::waitForNarration, R"("narration": true)"},
        {Verb::rest, R"("rest": true)"},
    };
    // The table must cover every verb, so a new verb fails here until it gets a row.
    ASSERT_EQ(int(cues.size()), LessonAction::verbCount);
    // True when the reader accepts the text; only a LessonReadError counts as a refusal, and any
    // other exception propagates.
    const auto accepts = [](const std::string& text) {
        try {
            vl::readLessonCue(text);
            return true;
        } catch (const LessonReadError&) {
            return false;
        }
    };
    // Running totals of the verbs that allow each flag, compared with fixed counts after the loop.
    int quick = 0, instant = 0;
    for (std::size_t index = 0; index < cues.size(); ++index) {
        const auto& [verb, keys] = cues[index];
        SCOPED_TRACE(std::string(LessonAction::verbName(verb)));
        // Each row's enum value must equal its index, so the table can neither skip nor reorder
        // verbs.
        ASSERT_EQ(int(verb), int(index)); // the table follows the order of the cases
        // Without either flag the row must read, and as the row's own verb.
        const LessonCue plain = vl::readLessonCue("{" + keys + "}");
        EXPECT_EQ(plain.action.verb(), verb);
        // The reader must accept quick exactly for the verbs allowsQuick names and instant exactly
        // for those allowsInstant names, keeping the reader and these two functions in step.
        EXPECT_EQ(accepts("{" + keys + R"(, "quick": true})"), LessonAction::allowsQuick(verb));
        EXPECT_EQ(accepts("{" + keys + R"(, "instant": true})"), LessonAction::allowsInstant(verb));
        // Both flags set to false are accepted on every verb.
        EXPECT_TRUE(accepts("{" + keys + R"(, "quick": false, "instant": false})"));
        quick += LessonAction::allowsQuick(verb);
        instant += LessonAction::allowsInstant(verb);
    }
    // 40 verbs with 11 refusing quick leaves 29 that allow it; 20 allow instant.
    EXPECT_EQ(quick, 40 - 11);
    EXPECT_EQ(instant, 20);
}

TEST(LessonActions, ChoosesTheEarliestSelectingKey) {
    // A later selecting key is never reached, whatever it holds; null and false pass the choice on.
    EXPECT_EQ(vl::readLessonCue(R"({"add": "a", "insert": 3})").action.verb(), Verb::add);
    // rest comes first in the text yet turn wins, so the choosing order is the reader's own, not
    // the order of keys in the JSON.
    EXPECT_EQ(vl::readLessonCue(R"({"rest": true, "turn": "a.b", "to": 1})").action.verb(), Verb::turn);
    // loop is numbered before perform in Verb, yet perform wins, so the reader's order is not the
    // enum's order either.
    EXPECT_EQ(vl::readLessonCue(R"({"perform": "x", "loop": "start"})").action.verb(), Verb::perform);
    // With face null, background is read with its in and control keys.
    EXPECT_EQ(vl::readLessonCue(R"({"face": null, "background": "v", "in": "m", "control": "Studio/toggle"})")
                  .action.verb(),
              Verb::background);
    // close and open both give the Open verb; open null passes the choice on, and close reads as
    // Open with false.
    EXPECT_EQ(vl::readLessonCue(R"({"close": "m", "open": null})").action, (LessonAction{Action::Open{"m", false}}));
}

TEST(LessonActions, SplitsSongChordsAtSpacesOnly) {
    vl::LessonSongSettings song;
    // Unset chords give no list at all, which differs from an empty list.
    EXPECT_FALSE(song.chordSymbols());
    song.chords = "  Am   F  ";
    // Runs of spaces and spaces at either end are dropped.
    EXPECT_EQ(song.chordSymbols(), (std::vector<std::string>{"Am", "F"}));
    song.chords = "Am,F\tC";
    // Only the space separates: a comma and a tab stay inside one symbol, which the reader then
    // refuses as an unknown chord.
    EXPECT_EQ(song.chordSymbols(), (std::vector<std::string>{"Am,F\tC"}));
    song.chords = "   ";
    // Nothing but spaces gives an empty list, not an absent one.
    EXPECT_EQ(song.chordSymbols(), std::vector<std::string>{});
}

TEST(LessonActions, TellsWhetherALessonUsesTheSongOrAnInstrumentPlugin) {
    // A minimal lesson with one step, restricted by only to the given platform, whose actions are
    // the single cue; both strings are spliced straight into the JSON text.
    const auto lessonWith = [](std::string cue, std::string only) {
        return Lesson::read(R"({"id": "a", "title": "A", "summary": "", "patchName": "A",
            "riff": {"tempo": 120, "bars": []},
            "steps": [{"text": "x", "only": ")" + only + R"(", "actions": [)" + cue + "]}]}");
    };
    // usesSong counts a step's cues even when only restricts that step to another platform.
    EXPECT_TRUE(lessonWith(R"({"transport": "play"})", "mac").usesSong()); // a step this computer drops
    // Pointing at a module does not count as song use.
    EXPECT_FALSE(lessonWith(R"({"point": "vcf"})", "linux").usesSong());
    // Showing or hiding rings counts as song use.
    EXPECT_TRUE(lessonWith(R"({"rings": "hide"})", "linux").usesSong());
    // The aumu type is taken as an instrument; the aufx row below is not.
    EXPECT_TRUE(lessonWith(R"({"addPlugin": {"type": "aumu", "subtype": "synt", "maker": "Vlra"}})", "linux")
                    .needsInstrumentPlugin());
    EXPECT_FALSE(lessonWith(R"({"addPlugin": {"type": "aufx", "subtype": "dely", "maker": "Vlra"}})", "linux")
                     .needsInstrumentPlugin());
    // The reader accepts AUFX, but it does not match aufx, so it counts as an instrument.
    EXPECT_TRUE(lessonWith(R"({"addPlugin": {"type": "AUFX", "subtype": "dely", "maker": "Vlra"}})", "linux")
                    .needsInstrumentPlugin()); // the comparison is exact
    Lesson lesson;
    Lesson::Step step;
    step.actions.push_back(cueOf(Action::AddPlugin{})); // an empty wanted list counts as an instrument
    lesson.steps.push_back(step);
    EXPECT_TRUE(lesson.needsInstrumentPlugin());
    // A lesson whose only cue is addPlugin does not use the song.
    EXPECT_FALSE(lesson.usesSong());
}

TEST(LessonActions, ARefusedCueRefusesItsLessonAtTheCuePath) {
    // The first step has no actions key and reads fine; the refusal comes from the second action
    // of the second step.
    try {
        Lesson::read(R"({"id": "a", "title": "A", "summary": "", "patchName": "A", "riff": {"tempo": 120, "bars": []},
            "steps": [{"text": "x"}, {"text": "y", "actions": [{"rest": true}, {"insert": "vcf@1"}]}]})");
        ADD_FAILURE() << "read";
    } catch (const LessonReadError& error) {
        // The cue's own path, on, is appended to the path of the action within the lesson.
        EXPECT_EQ(error.path(), "steps[1].actions[1].on");
        EXPECT_EQ(error.description(), "insert needs \"on\": the link.");
    }
    try {
        // say is not a verb key, so the refusal sits at the action's own path with nothing
        // appended.
        Lesson::read(R"({"id": "a", "title": "A", "summary": "", "patchName": "A", "riff": {"tempo": 120, "bars": []},
            "steps": [{"text": "y", "actions": [{"say": "hi"}]}]})");
        ADD_FAILURE() << "read";
    } catch (const LessonReadError& error) {
        EXPECT_EQ(error.path(), "steps[0].actions[0]");
        EXPECT_EQ(error.description(), "An action with no verb.");
    }
}

} // namespace

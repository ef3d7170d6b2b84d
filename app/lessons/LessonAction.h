// The cues of a lesson step and the forty actions they hold, as the lesson file reader leaves them:
// checked values with every default filled in, ready for the lesson runner. One cue is one flat JSON
// object: exactly one verb with its data, and the cue's timing keys ("at", "bar", "quick",
// "instant"). Names inside the data are the lesson's own: a module by its id in the start patch or
// by the alias ("as") an earlier action gave it; a setting, port or face control as "module.name".
//
// Plain values; any thread.
#pragma once

#include "SynthEngine/faces/PanelModifier.h"
#include "SynthEngine/faces/PanelView.h"
#include "SynthEngine/mixer/EngineMixer.h"
#include "app/lessons/LessonMusic.h"
#include "app/model/AnalyzerDisplay.h"
#include "app/model/CodeAction.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vl {

// Settings of a module: setting name (or "module.setting" for a track's sound) to value.
using LessonParams = std::map<std::string, float>;

// The song a "song" action sets up. Only the chords are checked when the file is read; the rest is
// taken as written and handled when the lesson plays (a tempo is rounded and held to 20–300 then).
struct LessonSongSettings {
    std::optional<bool> newSong;           // "new": true replaces the open song by a new one first
    std::optional<std::string> name;       // the song's name ("My song" for a new one without it)
    std::optional<double> tempo;           // BPM
    std::optional<std::string> key;        // stored as written
    std::optional<std::string> scale;      // stored as written
    std::optional<std::string> chords;     // chord symbols split by spaces, one a bar
    std::optional<std::string> visual;     // a built-in visual's id
    std::optional<std::string> track;      // new song only: its one track's name
    std::optional<double> volume;          // new song only: that track's volume (0.8 when absent)
    std::optional<std::uint32_t> seed;     // new song only: that track's seed (absent or 0: random)
    bool operator==(const LessonSongSettings&) const = default;

    // The chords text split at the space character only, empty pieces dropped; none without chords.
    std::optional<std::vector<std::string>> chordSymbols() const;
};

// The track a "track" action adds to the open song.
struct LessonTrackSpec {
    std::string sound;                     // "empty", or a built-in sound design's slug
    std::optional<std::string> name;       // an empty track without it is called "Track"
    std::optional<std::string> clip;       // "none" empties the track's clip
    std::optional<std::string> chords;     // a chord rhythm ("x" a hit, "=" a hold) over the song's chords
    std::optional<std::int64_t> center;    // with chords: the MIDI note the chords sit near (62)
    std::optional<double> velocity;        // with chords: the hits' velocity (0.7)
    std::optional<double> volume;          // the track's volume
    std::optional<std::uint32_t> seed;     // absent or 0: a random nonzero seed
    std::optional<std::string> chip;       // the pointer's caption
    LessonParams params;                   // "module.setting" to value, for the track's sound
    bool operator==(const LessonTrackSpec&) const = default;
};

// A plug-in an "addPlugin" action wants, by its three codes (each "0x" and hexadecimal digits, or
// four UTF-8 bytes): LV2 plug-ins carry these codes as the plug-in host names them.
struct LessonPluginComponent {
    std::string type;                // "aufx" or "aumf": an effect; any other type: an instrument
    std::string subtype;
    std::string maker;
    std::optional<std::string> name; // shown when the plug-in is not installed
    bool operator==(const LessonPluginComponent&) const = default;

    // Whether the type is exactly "aufx" or "aumf".
    bool isEffect() const { return type == "aufx" || type == "aumf"; }
};

struct LessonPluginSpec {
    std::vector<LessonPluginComponent> wanted; // never empty: the named plug-in, then its fallbacks
    bool any = false;                           // else the first installed plug-in of the same kind
    std::optional<std::string> alias;
    std::optional<std::pair<std::string, std::string>> on; // effects: the wire (from port, to port)
    std::optional<std::string> chip;
    bool operator==(const LessonPluginSpec&) const = default;

    // Whether the first wanted component is an effect (false when none is wanted).
    bool isEffect() const { return !wanted.empty() && wanted.front().isEffect(); }
};

// A further setting a face knob turns, beside its own target.
struct LessonTargetSpec {
    std::string target; // "module.setting"
    std::optional<float> from;
    std::optional<float> to;
    bool operator==(const LessonTargetSpec&) const = default;
};

// The view a "face" action adds to a module of your own.
struct LessonFaceView {
    PanelView::Kind kind = PanelView::Kind::text;
    std::string module;                    // "in": the module of your own
    std::optional<std::string> parent;     // the stack, by its lesson name, that takes the view
    std::optional<std::string> alias;      // the lesson's name for the new view
    std::optional<std::string> text;
    std::optional<float> spacing;
    std::optional<std::string> target;     // a Knob's or Switch's setting, "module.setting"
    std::optional<float> from;             // the setting at the control's lowest position
    std::optional<float> to;               // ... and at its highest
    std::vector<PanelModifier> modifiers;
    std::optional<std::string> control;    // a built-in control ("set/control") whose picture it shows
    std::optional<std::string> alignment;  // a stack's alignment, applied after the view is added
    std::vector<LessonTargetSpec> alsoTurns;
    std::optional<std::int64_t> states;    // a Switch's positions, 2–16
    bool operator==(const LessonFaceView&) const = default;
};

// The part of a performance a "perform" action plays.
struct LessonExcerpt {
    std::optional<std::string> name;                // none: the lesson's own performance
    std::optional<double> from;                     // seconds into it
    std::optional<double> to;                       // after `from` when both are given
    std::optional<std::vector<std::string>> tracks; // the named parts to play; none: all
    bool operator==(const LessonExcerpt&) const = default;
};

struct LessonAction {
    // The verbs, in the order of the cases of `value`.
    enum class Verb {
        add, insert, duplicate, replace, connect, set, point, riff, monitor, useRiff, loop, pause,
        analyzer, play, perform, song, track, copyTrack, select, transport, mute, solo, rings, module,
        open, face, look, library, turn, hover, background, edit, code, addPlugin, disconnect,
        showPlugin, pluginKnob, pluginState, waitForNarration, rest,
    };
    static constexpr int verbCount = 40;

    // The most times a "riff" action plays the riff: a riff's clip holds every repetition, and a
    // one-bar riff sixteen times over already fills the longest clip. Larger counts are held to it.
    static constexpr std::int64_t maxRiffTimes = 16;

    // A module of the given type added to the open sound, `params` set on it.
    struct Add {
        std::string type;
        std::optional<std::string> alias;
        LessonParams params;
        std::optional<std::string> chip; // the pointer's caption; none: "Add › " and the type's title
        bool operator==(const Add&) const = default;
    };
    // A module of that type put into the link from port `from` to port `to`.
    struct Insert {
        std::string type, from, to;
        std::optional<std::string> alias;
        LessonParams params;
        std::optional<std::string> chip;
        bool operator==(const Insert&) const = default;
    };
    // A copy of the module, named `alias`, with `params` set on the copy.
    struct Duplicate {
        std::string module;
        std::optional<std::string> alias;
        LessonParams params;
        bool operator==(const Duplicate&) const = default;
    };
    // The module swapped for one of `type`, keeping the links that still fit.
    struct Replace {
        std::string module, type;
        LessonParams params;
        std::optional<std::string> chip;
        bool operator==(const Replace&) const = default;
    };
    // Output port `from` linked to input port `to` ("module.port"; not checked here).
    struct Connect {
        std::string from, to;
        bool operator==(const Connect&) const = default;
    };
    // A setting (or plug-in knob) "module.setting" turned to each value in turn, in its own units.
    struct Set {
        std::string knob;
        std::vector<float> values; // never empty
        double seconds = 1.2;
        bool operator==(const Set&) const = default;
    };
    // The pointer on the module, which is highlighted for 3 s.
    struct Point {
        std::string module;
        bool operator==(const Point&) const = default;
    };
    // The current riff played `times` times (at least once, at most maxRiffTimes).
    struct Riff {
        std::int64_t times = 1;
        bool operator==(const Riff&) const = default;
    };
    // How the output is heard; off only undoes a mode the lesson set.
    struct Monitor {
        EngineMixer::Monitor mode = EngineMixer::Monitor::off;
        bool operator==(const Monitor&) const = default;
    };
    // The riff of that name (else the lesson's riff) becomes the current riff.
    struct UseRiff {
        std::string name;
        bool operator==(const UseRiff&) const = default;
    };
    // true loops the current riff until told otherwise; false stops the loop.
    struct Loop {
        bool on = false;
        bool operator==(const Loop&) const = default;
    };
    struct Pause {
        double seconds = 0;
        bool operator==(const Pause&) const = default;
    };
    // Sets, changes or clears the analyzer display of a module: the view, a marked frequency.
    struct Analyzer {
        std::string module;
        std::optional<AnalyzerMode> view;
        std::optional<double> hz;
        std::optional<std::string> label;
        bool clear = false;
        bool operator==(const Analyzer&) const = default;
    };
    struct Play {
        LessonNotes notes;
        bool operator==(const Play&) const = default;
    };
    struct Perform {
        LessonExcerpt excerpt;
        bool operator==(const Perform&) const = default;
    };
    struct Song {
        LessonSongSettings settings;
        bool operator==(const Song&) const = default;
    };
    struct Track {
        LessonTrackSpec spec;
        bool operator==(const Track&) const = default;
    };
    // The track duplicated, the copy named and its volume set when given.
    struct CopyTrack {
        std::string track;
        std::optional<std::string> name;
        std::optional<double> volume;
        bool operator==(const CopyTrack&) const = default;
    };
    struct Select {
        std::string track;
        bool operator==(const Select&) const = default;
    };
    // Starts (true) or stops the song.
    struct Transport {
        bool play = false;
        bool operator==(const Transport&) const = default;
    };
    struct Mute {
        std::string track;
        bool on = true;
        bool operator==(const Mute&) const = default;
    };
    struct Solo {
        std::string track;
        bool on = true;
        bool operator==(const Solo&) const = default;
    };
    // Shows (true) or hides the song's rhythm rings.
    struct Rings {
        bool on = false;
        bool operator==(const Rings&) const = default;
    };
    // A module of your own made from `nodes`, named `name`.
    struct Module {
        std::vector<std::string> nodes; // never empty
        std::string name;
        std::optional<std::string> alias;
        bool operator==(const Module&) const = default;
    };
    // Opens (true) or closes a module of your own.
    struct Open {
        std::string module;
        bool on = true;
        bool operator==(const Open&) const = default;
    };
    struct Face {
        LessonFaceView view;
        bool operator==(const Face&) const = default;
    };
    // A face knob or switch ("module.view") given the picture strip of a built-in control.
    struct Look {
        std::string knob, control;
        bool operator==(const Look&) const = default;
    };
    // The strip library opened for a face control ("module.view"), or closed (none).
    struct Library {
        std::optional<std::string> knob;
        bool operator==(const Library&) const = default;
    };
    // A face Knob or Switch ("module.knob") turned to each position (0–1) in turn.
    struct Turn {
        std::string knob;
        std::vector<float> values; // never empty, each 0–1
        double seconds = 1.2;
        bool operator==(const Turn&) const = default;
    };
    // The pointer over the element with that anchor id.
    struct Hover {
        std::string anchor;
        bool operator==(const Hover&) const = default;
    };
    // The face view `view` of the module gets the picture of a built-in control as its background.
    struct Background {
        std::string module, view, control;
        bool operator==(const Background&) const = default;
    };
    // The face editor of a module of your own opened.
    struct Edit {
        std::string module;
        bool operator==(const Edit&) const = default;
    };
    struct Code {
        CodeAction action;
        bool operator==(const Code&) const = default;
    };
    struct AddPlugin {
        LessonPluginSpec spec;
        bool operator==(const AddPlugin&) const = default;
    };
    struct Disconnect {
        std::string from, to;
        bool operator==(const Disconnect&) const = default;
    };
    // Opens (true) or closes the plug-in's own window.
    struct ShowPlugin {
        std::string module;
        bool on = true;
        bool operator==(const ShowPlugin&) const = default;
    };
    // A plug-in parameter shown as a knob on the module's card.
    struct PluginKnob {
        std::string module, param;
        bool operator==(const PluginKnob&) const = default;
    };
    // A state loaded into the plug-in: a file in the lesson folder, or the state in Base64.
    struct PluginState {
        std::string module, state;
        std::optional<std::string> name;
        bool operator==(const PluginState&) const = default;
    };
    // Waits until the step's narration has finished.
    struct WaitForNarration {
        bool operator==(const WaitForNarration&) const = default;
    };
    // The pointer back to its resting place.
    struct Rest {
        bool operator==(const Rest&) const = default;
    };

    using Value = std::variant<Add, Insert, Duplicate, Replace, Connect, Set, Point, Riff, Monitor, UseRiff, Loop,
                               Pause, Analyzer, Play, Perform, Song, Track, CopyTrack, Select, Transport, Mute,
                               Solo, Rings, Module, Open, Face, Look, Library, Turn, Hover, Background, Edit,
                               Code, AddPlugin, Disconnect, ShowPlugin, PluginKnob, PluginState,
                               WaitForNarration, Rest>;
    static_assert(std::variant_size_v<Value> == verbCount);

    Value value = Rest{};

    Verb verb() const { return Verb(value.index()); }
    template <class Case>
    const Case* get() const { return std::get_if<Case>(&value); }
    bool operator==(const LessonAction&) const = default;

    // The verb's name as code and messages spell it: "add", "copyTrack", "waitForNarration".
    static std::string_view verbName(Verb verb);
    // Verbs that act on the song: song, track, copyTrack, select, transport, mute, solo, rings.
    static bool actsOnSong(Verb verb);
    // Verbs that "quick" may not time: the music and the song's playing.
    static bool allowsQuick(Verb verb);
    // Verbs that may be "instant": patch edits and the song's setup.
    static bool allowsInstant(Verb verb);
};

// One cue of a step: the action and when and how the runner performs it.
struct LessonCue {
    LessonAction action;
    std::optional<std::string> at; // a mark of the step: the change lands at that moment
    bool onBar = false;            // "bar": start on the looping riff's next bar line
    bool quick = false;            // at once without the pointer; highlighted 1.2 s, then 0.4 s wait
    bool instant = false;          // at once, with no pointer, highlight or wait
    bool operator==(const LessonCue&) const = default;
};

// The reader of one cue, over the text of a cue object (for tests and the probe): errors at paths
// from that object. Throws LessonReadError.
LessonCue readLessonCue(std::string_view bytes);

} // namespace vl

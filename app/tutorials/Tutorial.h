// A tutorial: a short, built-in exercise on one factory sound. A title, a one-line blurb, a phrase
// to listen to, and steps in order. Each step shows a sentence, may first act on the application
// (open a sound, show a screen) and waits for a goal the user reaches by playing, turning a knob,
// choosing an option, adding a module, drawing a wire, reading, or starting a song.
//
// Goals are judged against the open sound and against what the interface says it shows
// (TutorialContext). A knob goal compares the value as the knob reads it: the value is written as
// the knob's text and read back, so a cutoff the knob shows as "1 kHz" is exactly 1000 and is not
// past 1000. A goal whose module, setting or control the sound lacks is simply not met.
//
// The sixteen built-ins (BuiltInTutorials.cpp) are made once, on first use, and shared read-only.
//
// Threads: the values and the built-in list from any thread; goal checks on the main thread.
#pragma once

#include "app/designs/Synth.h"
#include "app/manual/ManualLink.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class Patch;

// What a goal sees of the interface, given by whoever shows the tutorial card.
struct TutorialContext {
    // Whether that screen is on view now.
    std::function<bool(ManualLink::Screen)> isShowing;
    // A running count of the notes started on the instrument; it only grows.
    std::function<std::int64_t()> notesPlayed;
    // Whether a song is playing now.
    std::function<bool()> songIsPlaying;
};

struct Tutorial {
    struct Phrase {
        struct Note {
            std::uint8_t pitch = 60; // MIDI note number, 60 is C4
            double start = 0;        // seconds from the start of the phrase to the note-on
            double length = 0;       // seconds from the note-on to the note-off
            float velocity = 0.8f;   // 0 to 1
            bool operator==(const Note&) const = default;
        };
        std::vector<Note> notes; // in the order given, not necessarily sorted
        bool operator==(const Phrase&) const = default;

        // Four notes on the root (36 to 60): a major triad with its octave, 0.45 s apart, 0.35 s
        // each; the same rising softest to loudest, 0.6 s apart, 0.5 s each; a major seventh chord
        // held 2.2 s; the root four times, 0.5 s apart, 0.15 s each.
        static Phrase arpeggio(std::uint8_t root);
        static Phrase softToLoud(std::uint8_t root);
        static Phrase chord(std::uint8_t root);
        static Phrase repeated(std::uint8_t root);
    };

    struct Goal {
        enum class Kind { playNotes, showing, setting, choice, panel, hasModule, linked, read, songPlaying };
        Kind kind = Kind::read;
        int count = 0;                                      // playNotes
        ManualLink::Screen screen = ManualLink::Screen::rack; // showing
        std::string module;                                 // setting, choice; linked: the from node
        std::string param;                                  // setting, choice
        std::optional<float> above;                         // setting, panel: strictly above
        std::optional<float> below;                         // setting, panel: strictly below
        float option = 0;                                   // choice: the index of a named option
        std::optional<Synth::Control> control;              // panel
        std::string type;                                   // hasModule: a module type ("filter.svf@1")
        std::string fromPort, to, toPort;                   // linked
        bool operator==(const Goal&) const = default;

        static Goal playNotesGoal(int count);
        static Goal showingGoal(ManualLink::Screen screen);
        static Goal settingGoal(std::string module, std::string param, std::optional<float> above,
                                std::optional<float> below);
        static Goal choiceGoal(std::string module, std::string param, float option);
        static Goal panelGoal(Synth::Control control, std::optional<float> above, std::optional<float> below);
        static Goal hasModuleGoal(std::string type);
        static Goal linkedGoal(std::string from, std::string fromPort, std::string to, std::string toPort);
        static Goal readGoal();
        static Goal songPlayingGoal();

        // Whether the goal holds in the open sound and the interface; notes played before the step
        // was shown (notesAtStart) do not count.
        bool isMet(const Patch& patch, const TutorialContext& context, std::int64_t notesAtStart) const;
        // The focus link that points at what the goal is about: the setting of a setting or choice
        // goal, the control of a panel goal, the from port of a wire; none for the others.
        std::optional<ManualLink> spotlight() const;
        // One line for probes: "setting amp.release > 2", "panel cutoff > 1000", "playNotes 3" …
        std::string description() const;

        // A setting's value as its knob shows it: the stored value (or the default; 0 when there is
        // none), written as the knob's text and read back.
        static float shownValue(const Patch& patch, std::string_view node, std::string_view param);
        // The node a goal's module name resolves to (by id, "amp", or module family); none else.
        static std::optional<std::string> resolveNode(const Patch& patch, std::string_view module,
                                                      std::optional<std::string> param = std::nullopt);
    };

    // How a step changes where the flow of modules and the knobs are on screen together.
    struct SideBySide {
        enum class Kind { instead, skip };
        Kind kind = Kind::skip;
        std::string text; // instead: the text shown
        Goal goal;        // instead: the goal waited for
        bool operator==(const SideBySide&) const = default;
    };

    struct Step {
        std::string text;              // spans between "**" pairs are bold
        std::vector<ManualLink> setup; // performed in order when the step is shown
        Goal goal;
        std::optional<Phrase> listen;  // replaces the tutorial's phrase on this step
        std::optional<SideBySide> sideBySide;
    };

    std::string id;    // "first-steps": the key of saved progress and of tutorial links
    std::string title; // "First steps"
    std::string blurb; // one sentence under the title
    Phrase phrase;     // what Listen plays on a step without a phrase of its own
    std::vector<Step> steps;

    // The sixteen built-ins in menu order, made once.
    static const std::vector<Tutorial>& all();
    // The first built-in with exactly that id (case matters); none else.
    static const Tutorial* find(std::string_view id);
    // The built-in right after the one with that id; none for the last one or an unknown id.
    static const Tutorial* next(std::string_view id);
    // The name of the sound the first openPatch link of the steps opens (steps in order, links in
    // order); none when no step opens one.
    std::optional<std::string> soundName() const;
};

// The number of words of a text: the pieces between runs of white space.
int tutorialWordCount(std::string_view text);

} // namespace vl

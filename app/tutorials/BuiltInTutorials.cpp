// The sixteen tutorials that come with the application, in the order of the Help menu. Each opens
// its factory sound by name in an early step; the goals name nodes, settings and front-panel
// controls of that sound (the conformance test resolves every one of them).
#include "app/tutorials/Tutorial.h"

namespace vl {

namespace {

using Screen = ManualLink::Screen;
using Goal = Tutorial::Goal;
using Phrase = Tutorial::Phrase;
using Step = Tutorial::Step;
using SideBySide = Tutorial::SideBySide;
using C = Synth::Control;

// Each helper wraps one set-up link; openAndShow opens a sound by name and then shows a screen,
// the rack unless another is given.
ManualLink openPatch(std::string name) { return ManualLink{ManualLink::OpenPatch{std::move(name)}}; }
ManualLink show(Screen screen) { return ManualLink{ManualLink::Show{screen}}; }
std::vector<ManualLink> openAndShow(std::string name, Screen screen = Screen::rack) {
    return {openPatch(std::move(name)), show(screen)};
}

// A step with no set-up links performs nothing when shown; only the first step of most tutorials
// opens its sound.
Step step(std::string text, Goal goal, std::vector<ManualLink> setup = {}) {
    Step made;
    made.text = std::move(text);
    made.goal = std::move(goal);
    made.setup = std::move(setup);
    return made;
}

// A skip variant has empty text and an empty goal, since the runner only ever asks whether such a
// step is passed over.
Step skipped(Step made) {
    made.sideBySide = SideBySide{SideBySide::Kind::skip, {}, {}};
    return made;
}

// When side by side, the runner replaces only the text and the goal with these; the step's set-up
// and listen phrase stay.
Step instead(Step made, std::string text, Goal goal) {
    made.sideBySide = SideBySide{SideBySide::Kind::instead, std::move(text), std::move(goal)};
    return made;
}

// above and below name a node id and a setting, and Show me finds it in the catalog. panelAbove
// and panelBelow name a front-panel control, which Show me resolves against the open patch.
Goal notes(int count) { return Goal::playNotesGoal(count); }
Goal showing(Screen screen) { return Goal::showingGoal(screen); }
Goal above(std::string module, std::string param, float value) {
    return Goal::settingGoal(std::move(module), std::move(param), value, std::nullopt);
}
Goal below(std::string module, std::string param, float value) {
    return Goal::settingGoal(std::move(module), std::move(param), std::nullopt, value);
}
// The option is the setting's value as a number; each tutorial's step texts give the meaning of
// the numbers it uses.
Goal choice(std::string module, std::string param, float option) {
    return Goal::choiceGoal(std::move(module), std::move(param), option);
}
Goal panelAbove(C control, float value) { return Goal::panelGoal(control, value, std::nullopt); }
Goal panelBelow(C control, float value) { return Goal::panelGoal(control, std::nullopt, value); }

// C4, then E4 and G4 short: a long note to hear an envelope's shape, then two quick ones.
Phrase longThenShort() {
    // Notes read as pitch, start, length and velocity: C4 from 0 to 1.3 s, then E4 from 1.9 s and
    // G4 from 2.4 s, each 0.2 s long.
    return Phrase{{{60, 0.0, 1.3, 0.8f}, {64, 1.9, 0.2, 0.8f}, {67, 2.4, 0.2, 0.8f}}};
}

// The steps are assigned after the tutorial is constructed.
Tutorial firstSteps() {
    Tutorial t{"first-steps", "First steps", "Play, shape a sound, see how it's wired, play a song. Two minutes.",
               Phrase::arpeggio(48), {}};
    // Side by side, the Patch is already in view, so "click Patch" becomes a reading step and the
    // "go back" step is passed over. The song step's variant keeps the same goal and points to the
    // sidebar instead.
    t.steps = {
        step("Play a few notes on the keyboard at the bottom.", notes(3)),
        step("This is **Round Saw Bass**. Turn the pulsing **Cutoff** knob up past 1 kHz and play: the sound gets "
             "brighter.",
             panelAbove(C::cutoff, 1000), openAndShow("Round Saw Bass")),
        instead(step("Now see how it's wired: click the **Patch** button at the top (the connected dots).",
                     showing(Screen::flow)),
                "The middle shows how it's wired. Each card is a module and each line a wire. Sound flows left to "
                "right, into the **Output**.",
                Goal::readGoal()),
        skipped(step("Each card is a module and each line a wire. Sound flows left to right, into the **Output**. Go "
                     "back to the knobs with the same button.",
                     showing(Screen::rack))),
        instead(step("Last, a whole band: click the pattern strip next to \u25B6\uFE0E and pick a song.",
                     Goal::songPlayingGoal()),
                "Last, a whole band: pick one of the **Songs to start from** in the sidebar.", Goal::songPlayingGoal()),
    };
    return t;
}

Tutorial simplest() {
    Tutorial t{"simplest", "The simplest sound", "Pitch, gate and envelope: what every synth voice needs. Chapter 1.",
               Phrase::arpeggio(60), {}};
    // The skipped steps open and close the Patch screen; side by side both drop out and the count
    // shrinks from five to three.
    t.steps = {
        step("This is **Init**, the simplest synth there is. Play a note: you hear a tone while the key is held.",
             notes(1), openAndShow("Init")),
        skipped(step("Open the **Patch** (the connected dots at the top) to see how it's made.", showing(Screen::flow))),
        step("Follow the lines. **voice.freq** sets the pitch of the oscillator (a phasor and a sine). **voice.gate** "
             "starts the **Envelope** when you press a key, and the envelope opens the **VCA**, which lets the sine "
             "through to the **Output**.",
             Goal::readGoal()),
        skipped(step("Go back to the knobs with the same button.", showing(Screen::rack))),
        step("Turn the envelope's **Release** past 2 s and play a short note. Your key has closed the gate, but the "
             "envelope still lets the sound out.",
             above("amp", "release", 2)),
    };
    return t;
}

Tutorial envelopes() {
    Tutorial t{"envelopes", "Envelopes", "Shape a note in time: swell, ring, pluck. Chapter 2 of the manual.",
               longThenShort(), {}};
    // The attack goal is in seconds, 0.5 being the 500 ms of the text. Sustain below 0.01 stands
    // for the "0%" in the text, since the goal is a strict bound.
    t.steps = {
        step("This is **Init**, the simplest synth. Play a note: it starts at once and stops when you let go, like an "
             "organ.",
             notes(1), openAndShow("Init")),
        step("Turn the envelope's **Attack** up past 500 ms, then play: the note swells in.", above("amp", "attack", 0.5f)),
        step("Turn **Release** up past 1 s. Now the note fades slowly after you let go.", above("amp", "release", 1)),
        step("Bring **Attack** back down below 20 ms, so notes start at once again.", below("amp", "attack", 0.02f)),
        step("Turn **Decay** up past 400 ms. Nothing changes yet: Sustain is at 100%, so there's nothing to decay to.",
             above("amp", "decay", 0.4f)),
        step("Now turn **Sustain** right down to 0%. Held notes die away over the decay by themselves.",
             below("amp", "sustain", 0.01f)),
        step("Play a few notes: no sustain, a short decay and a long release make a pluck.", notes(3)),
    };
    return t;
}

Tutorial waveforms() {
    Tutorial t{"waveforms", "Waveforms", "Sine, saw, triangle and pulse: where a sound's colour starts. Chapter 3.",
               Phrase::arpeggio(45), {}};
    // The wave option numbers follow the texts: 0 Sine, 1 Saw, 3 Triangle, 2 Pulse. Ending on
    // Pulse puts osc1 back where the next step's width goal expects it.
    t.steps = {
        step("This is **8-Bit Bass**: a pulse wave, with a triangle an octave below. Play a few notes.", notes(2),
             openAndShow("8-Bit Bass")),
        step("Set the first oscillator's **wave** to **Sine** and play: pure and soft, the fundamental alone.",
             choice("osc1", "wave", 0)),
        step("Now **Saw**: every harmonic, bright and buzzy. It's the raw material of most synths.",
             choice("osc1", "wave", 1)),
        step("Now **Triangle**: only odd harmonics, falling away fast. Soft, between a sine and a square.",
             choice("osc1", "wave", 3)),
        step("Back to **Pulse**: odd harmonics again, but strong. Hollow, like a clarinet.", choice("osc1", "wave", 2)),
        step("Turn its **width** below 0.15: narrow pulses sound thin and nasal.", below("osc1", "width", 0.15f)),
        step("Last, turn the second oscillator's **fine** past 7 cents. The two drift against each other, and the sound "
             "starts to move.",
             above("osc2", "fine", 7)),
    };
    return t;
}

Tutorial filters() {
    Tutorial t{"filters", "Filters", "Carve the sound: cutoff, resonance and the envelope sweep. Chapter 4.",
               Phrase::arpeggio(45), {}};
    // Cutoff bounds are in hertz here (2000 and 400), and the sweep bound is in octaves.
    t.steps = {
        step("This is **Round Saw Bass**, two oscillators through a filter. Play a few notes.", notes(2),
             openAndShow("Round Saw Bass")),
        step("Turn **Cutoff** up past 2 kHz: more of the saw's bright harmonics get through.", panelAbove(C::cutoff, 2000)),
        step("Turn **Resonance** past 60%. Notes now have a vocal, whistling edge at the cutoff.",
             panelAbove(C::resonance, 0.6f)),
        step("Bring **Cutoff** down below 400 Hz and play: dark and round.", panelBelow(C::cutoff, 400)),
        step("**Sweep** is how far the filter's own envelope opens it on each note. Turn it right down below 0.2 octaves "
             "and play: the \"wow\" at the start of each note goes.",
             panelBelow(C::envAmount, 0.2f)),
    };
    return t;
}

Tutorial modulation() {
    // The phrase is one 2.6 s F2 held note, long enough to hear several cycles of a 3 Hz wobble.
    Tutorial t{"modulation", "Modulation", "An LFO moves the filter: sweeps, wobbles and bubbles. Chapter 5.",
               Phrase{{{41, 0.0, 2.6, 0.8f}}}, {}};
    t.steps = {
        step("This is **Wobble Bass**. An **LFO**, a wave too slow to hear, moves the filter three times a second. Hold "
             "a note to hear it.",
             notes(1), openAndShow("Wobble Bass")),
        step("Slow the LFO down: turn its **rate** below 1 Hz. The wobble becomes a slow sweep.", below("lfo", "rate", 1)),
        step("Now speed it up past 8 Hz: a fast flutter, almost a growl.", above("lfo", "rate", 8)),
        step("Set its **shape** to **Random**. The filter jumps to a new place on every cycle: the bubbling sound of "
             "sample-and-hold.",
             choice("lfo", "shape", 4)),
        step("Turn the LFO's **depth** below 30%, for a gentle movement instead of a wobble.", below("lfo", "depth", 0.3f)),
    };
    return t;
}

Tutorial velocity() {
    // Chapter 6 listens with Phrase::softToLoud, which suits a lesson about playing harder.
    Tutorial t{"velocity", "Velocity", "Play harder, get louder and brighter. Chapter 6.", Phrase::softToLoud(60), {}};
    t.steps = {
        step("This is **Electric Piano**. Play a few notes, some hard and some soft: harder notes are louder.", notes(3),
             openAndShow("Electric Piano")),
        skipped(step("Open the **Patch** to see why.", showing(Screen::flow))),
        step("**voice.velocity**, how hard you play, goes into each VCA's **gain2**, so it scales the volume. One of "
             "those VCAs pushes the second sine, so harder notes are brighter too, like a real electric piano.",
             Goal::readGoal()),
        skipped(step("Go back to the knobs.", showing(Screen::rack))),
        step("Turn **Tone** past 60% and play: every note gets brighter, and hard notes bark.", panelAbove(C::tone, 0.6f)),
    };
    return t;
}

Tutorial supersaw() {
    Tutorial t{"supersaw", "The supersaw", "Seven detuned saws: from one thin saw to a huge trance lead. Chapter 7.",
               Phrase::chord(60), {}};
    // Detune and Width alternate low and high, so every step needs a real turn of the knob after
    // the one before it.
    t.steps = {
        step("This is **Trance Lead**: one **Supersaw** module, seven saws at once. Play a chord.", notes(3),
             openAndShow("Trance Lead")),
        step("Turn **Detune** right down below 5%. The seven saws play in tune, and it sounds like one thin saw.",
             panelBelow(C::detune, 0.05f)),
        step("Now turn it past 80%: the saws spread out and beat against each other, and the sound gets huge.",
             panelAbove(C::detune, 0.8f)),
        step("**Width** is how loud the six side saws are. Turn it below 20% to hear the centre saw almost alone.",
             panelBelow(C::superMix, 0.2f)),
        step("Turn **Width** back up past 80% for the full trance sound.", panelAbove(C::superMix, 0.8f)),
    };
    return t;
}

Tutorial fm() {
    Tutorial t{"fm", "FM synthesis", "Sines pushing sines: electric pianos, bells and metal. Chapter 8.",
               Phrase::softToLoud(60), {}};
    // env1 and op2 are node ids of the Tine Piano sound; the ratio bound of 3 is met by the
    // suggested 3.5.
    t.steps = {
        step("This is **Tine Piano**, built from three FM operators: sines pushing sines. Play a few notes.", notes(2),
             openAndShow("Tine Piano")),
        skipped(step("Open the **Patch**.", showing(Screen::flow))),
        step("Two of the operators never reach the output. They push the phase of the third, the carrier, the one you "
             "hear. That push is frequency modulation, and it adds harmonics. A modulator's **level** is how hard it "
             "pushes: the index.",
             Goal::readGoal()),
        skipped(step("Go back to the knobs.", showing(Screen::rack))),
        step("**Tone** is the first modulator's level. Turn it past 60% and play: brighter, then metallic.",
             panelAbove(C::tone, 0.6f)),
        step("The modulator's **Envelope** shapes the push over time. Turn its **decay** past 2 s: the bright attack now "
             "lasts as long as the note.",
             above("env1", "decay", 2)),
        step("On the first modulator (an **FM operator**), turn **ratio** past \u00D73 (try \u00D73.5): the sidebands "
             "land between the harmonics, and the piano becomes a bell.",
             above("op2", "ratio", 3)),
    };
    return t;
}

Tutorial string() {
    Tutorial t{"string", "The plucked string", "A simulated string: pick, brightness and ring. Chapter 9.",
               Phrase::arpeggio(52), {}};
    // The ring step gets its own listen phrase: a single E3 held for 2.6 s, so Listen demonstrates
    // the long ring instead of the arpeggio.
    Step ring = step("Turn **Ring** past 10 s and hold a note: it rings on and on, like a steel string.",
                     panelAbove(C::ring, 10));
    // The runner's currentStep prefers this phrase over the tutorial's for this step only.
    ring.listen = Phrase{{{52, 0.0, 2.6, 0.8f}}};
    t.steps = {
        step("This is **Acoustic Guitar**: no waveform, but a simulated string that you pluck. Play a few notes.",
             notes(2), openAndShow("Acoustic Guitar")),
        step("Turn **Brightness** below 20%, a soft finger instead of a pick: the pluck turns dull.",
             panelBelow(C::brightness, 0.2f)),
        step("Turn **Pick** right down below 0.05. Plucking right next to the bridge sounds thin and nasal.",
             panelBelow(C::pick, 0.05f)),
        ring,
        step("Turn **Damping** past 80%: the treble dies away fast and the bass stays, like a nylon string.",
             panelAbove(C::damping, 0.8f)),
    };
    return t;
}

Tutorial drums() {
    Tutorial t{"drums", "Drums from scratch", "A kick drum is a sine with a falling pitch. Chapter 10.",
               Phrase::repeated(36), {}};
    // env1's decay goes past 0.15 s and then under 0.03 s; the front-panel decay is a separate
    // control, bounded at 0.3 s.
    t.steps = {
        step("This is **808 Kick**: a sine at a fixed pitch, and a fast envelope that makes the pitch drop. Play it a "
             "few times.",
             notes(2), openAndShow("808 Kick")),
        step("The first **Envelope** drives the pitch drop. Turn its **decay** past 150 ms: the thump now booms down "
             "slowly.",
             above("env1", "decay", 0.15f)),
        step("Now below 30 ms: a tight click.", below("env1", "decay", 0.03f)),
        step("**Decay** on the front panel is how long the whole drum lasts. Turn it below 300 ms for a short, punchy "
             "kick.",
             panelBelow(C::decay, 0.3f)),
    };
    return t;
}

Tutorial effects() {
    Tutorial t{"effects", "Effects", "Chorus and reverb on the mix of every voice. Chapter 11.", Phrase::chord(60), {}};
    // The panel goals use fractions (0.05, 0.7), while reverb1's size is a module setting, bounded
    // at 0.95.
    t.steps = {
        step("This is **Super Pad**. Its chorus and reverb run once, on the mix of every voice. Play a chord.", notes(3),
             openAndShow("Super Pad")),
        step("Turn **Space**, the reverb, right down below 5% and play: the pad dry, without its room.",
             panelBelow(C::space, 0.05f)),
        step("Now past 70%: a cathedral.", panelAbove(C::space, 0.7f)),
        step("Turn **Chorus** below 5%: the shimmer and the width go.", panelBelow(C::chorus, 0.05f)),
        step("Find the **Reverb** module and turn its **size** past 95%, for the longest tail.",
             above("reverb1", "size", 0.95f)),
    };
    return t;
}

Tutorial glide() {
    // The notes overlap: 57 starts at 0.5 s before 45 ends at 0.6 s, and 52 at 1.0 s before 57
    // ends at 1.1 s, so Legato slides. The last 45 starts at 1.8 s, after 52 ended at 1.6 s, and
    // is struck anew.
    Tutorial t{"glide", "Mono, legato and glide", "One voice, slides between notes: the 303 sound. Chapter 12.",
               Phrase{{{45, 0.0, 0.6, 0.8f}, {57, 0.5, 0.6, 0.8f}, {52, 1.0, 0.6, 0.8f}, {45, 1.8, 0.4, 0.8f}}}, {}};
    t.steps = {
        step("This is **303 Slide**, a bass in **Legato** mode with a short glide. Play two notes that overlap: the "
             "pitch slides from one to the other.",
             notes(2), openAndShow("303 Slide")),
        step("On the **Voice** module, turn **glide** past 0.3 s: slow, swooping slides.", above("voice", "glide", 0.3f)),
        step("Set **mode** to **Poly**: every note gets its own voice, so chords work again.", choice("voice", "mode", 0)),
        step("Now **Mono**: one voice, and each new note restarts the envelopes.", choice("voice", "mode", 1)),
        step("Back to **Legato**, so overlapping notes slide and sing.", choice("voice", "mode", 2)),
    };
    return t;
}

Tutorial distortion() {
    Tutorial t{"distortion", "Distortion and wavefolding", "Push the wave into a curve: warm, fuzzy or folded. Chapter 13.",
               Phrase::arpeggio(60), {}};
    // The shape options follow the texts: 0 Soft and 1 Hard.
    t.steps = {
        step("This is **Folded Lead**: a triangle wave, folded back on itself by a **Shaper**. Play a few notes.",
             notes(2), openAndShow("Folded Lead")),
        step("Turn the Shaper's **drive** past 10. The wave folds over more times, and new harmonics move in.",
             above("shaper", "drive", 10)),
        step("Set its **shape** to **Soft**: warm saturation, like an overdriven valve.", choice("shaper", "shape", 0)),
        step("Now **Hard**: a clipped, fuzzy edge.", choice("shaper", "shape", 1)),
        step("Turn its **mix** below 30%: mostly the clean sound, with a little dirt mixed in. That's parallel "
             "distortion.",
             below("shaper", "mix", 0.3f)),
    };
    return t;
}

Tutorial granular() {
    Tutorial t{"granular", "Granular synthesis", "A pluck shattered into grains and frozen into a pad. Chapter 16.",
               Phrase::chord(57), {}};
    // The granular chapter listens to a chord on A3, matching the step that asks for a held chord.
    t.steps = {
        step("This is **Grain Bloom**: a plucked saw, played back as a cloud of grains that freezes while you hold the "
             "keys. Play a chord and hold it.",
             notes(3), openAndShow("Grain Bloom")),
        step("Turn **Spray** past 60%: each grain comes from further back in the memory, and the chord spreads out in "
             "time.",
             panelAbove(C::spray, 0.6f)),
        step("Turn **Grain** below 20 ms: grains that short are over before they have a pitch, and the cloud fizzes.",
             panelBelow(C::grain, 20)),
        step("Turn **Shimmer** past 50%: more of the grains jump an octave up.", panelAbove(C::shimmer, 0.5f)),
        step("On the **Granular** module, set **freeze** to **Off** and hold a chord: the pluck dies away again, "
             "trailing a short cloud behind it.",
             choice("grains1", "freeze", 0)),
    };
    return t;
}

Tutorial wiring() {
    Tutorial t{"wiring", "Wire a filter by hand", "Edit the Patch: insert a filter and give it an envelope.",
               longThenShort(), {}};
    // Only this tutorial opens on the flow screen, since all its steps edit the wiring. The first
    // step is a reading step, so it waits for Next or for the automatic advance.
    t.steps = {
        step("This is **Init**'s Patch. Click the **pencil** at the bottom right of the Patch to edit the wiring.",
             Goal::readGoal(), openAndShow("Init", Screen::flow)),
        step("Click the link from **Sine** to **VCA** to select it, then **+** \u203A **Filters** \u203A **Filter**. The "
             "filter goes into that link.",
             Goal::hasModuleGoal("filter.svf@1")),
        step("Give the filter an envelope: click the **Envelope**'s **out**, then the Filter's **env** input.",
             Goal::linkedGoal("env", "out", "filter", "env")),
        step("Click **Done**. Turn the Filter's **Cutoff** down below 500 Hz, and its **Env amount** up, and play: "
             "every note opens the filter.",
             below("filter", "cutoff", 500)),
    };
    return t;
}

} // namespace

// The list is built once, on the first call, and lives for the rest of the program, so the
// references that runners keep to a Tutorial stay valid.
const std::vector<Tutorial>& Tutorial::all() {
    static const std::vector<Tutorial> list = {firstSteps(), simplest(),  envelopes(), waveforms(),
                                               filters(),    modulation(), velocity(),  supersaw(),
                                               fm(),         string(),     drums(),     effects(),
                                               glide(),      distortion(), granular(),  wiring()};
    return list;
}

} // namespace vl

/*
 * Turns catalogue module entries into the text lines a language model reads as its list of module
 * kinds. moduleCatalogueText walks the modules in the given order, skips kinds the compact form
 * leaves out, and asks moduleCatalogueEntry for each line. That function filters inputs and
 * settings through the compact predicates, writes settings with PatchDescription::paramText and
 * ports with PatchDescription::portNames, then appends text looked up by exact kind id in three
 * static tables. The tables and the omitted-kind set never change after first use, so calls share
 * no mutable state and need no particular order.
 */
#include "app/assistant/ModuleCatalogueText.h"

#include "SynthEngine/patch/Patch.h"
#include "app/assistant/PatchDescription.h"

#include <algorithm>
#include <set>
#include <utility>

namespace vl {

namespace {

// A row of a lookup table: a kind id as the catalogue writes it, version suffix included, and the
// text for it. Both views point at string literals, so a view handed out from a row stays valid
// for the whole program.
struct KindText {
    std::string_view type;
    std::string_view text;
};

// The kinds a small model does without: building blocks, advanced kinds, the display and the note
// makers.
const std::set<std::string_view>& catalogueCompactOmitted() {
    // Built once, on the first call; later calls get the same set. Membership is by exact kind id,
    // so a new version of a listed kind is shown in compact form until it is added here. Two
    // entries come from Patch constants rather than literals, so they follow whatever ids Patch
    // defines.
    static const std::set<std::string_view> types{
        "osc.phasor@1", "osc.sine@1",
        "osc.super@1", "filter.ladder@1", "filter.ladder@2", "shaper@1", "string@1", "fx.phaser@1",
        "exciter@1", "resonator.string@1", "body@1", "fm.op@1", "fx.reverb@2", "fx.tremolo@1",
        "env.hit@1", "osc.metal@1", "granular@1", "fx.granular@1", "mod.variance@1", "mod.steps@1",
        "delay@1", "hammer@1", "strings.piano@1", "soundboard@1", "bow@1", "string.cello@1",
        "vibrato@1", "body.cello@1", "xyplot@1", "screen@1", "art.kaleido@1", "art.rotate@1",
        "art.repeat@1", "art.rings@1", "art.glow@1", "art.palette@1", "art.layers@1",
        "au.instrument@1", "au.effect@1", Patch::globalLFOType,
        "analyzer@1",
        "euclid@1", "chordnotes@1", "chance@1", "drift@1", "perform@1", Patch::trackNotesType,
    };
    // A reference to the function-local static, valid for the rest of the program.
    return types;
}

// Whether the compact form shows a setting of a kind.
bool catalogueCompactShowsSetting(std::string_view type, std::string_view name) {
    // The voice kind shows none of its settings in compact form, so its line ends after the
    // outputs with no "params:" part, because of the empty check in moduleCatalogueEntry.
    if (type == "voice@1") return false;
    if (type == "lfo@1") return name != "sync" && name != "retrigger";
    if (type == "osc.basic@1") return name != "beat" && name != "phase" && name != "lock";
    if (type == "filter.svf@1") return name != "keyTrack";
    // Drops every setting whose name ends in "Sync", such as decaySync and releaseSync, including
    // any later setting named to that pattern.
    if (type == "env.adsr@1") return !name.ends_with("Sync");
    // Unlike the other kinds, the delay keeps only the four named settings. Any other setting of
    // fx.delay@1, present or added later, is hidden in compact form.
    if (type == "fx.delay@1") return name == "time" || name == "feedback" || name == "mix" || name == "pingPong";
    if (type == "fx.chorus@1") return name != "mode";
    // Kinds not named above show all their settings.
    return true;
}

// Whether the compact form lists an input of a kind.
bool catalogueCompactShowsInput(std::string_view type, const ModuleCatalog::Port& port) {
    // In compact form the voice lists no notes input to wire into, and out@1 lists no right input.
    // This matches the compact out@1 description, which speaks of its in only.
    if (type == "voice@1") return port.type != "notes";
    if (type == "out@1") return port.name != "right";
    return true;
}

// Shorter descriptions for the compact form. Only three kinds have one; every other kind shown in
// compact form falls back to its full description in moduleCatalogueEntry, or gets none.
constexpr KindText catalogueCompactDescriptions[] = {
    {"voice@1", "The played note: freq in Hz, gate 1 while held else 0, velocity 0-1, note number. One per patch."},
    {"osc.basic@1", "Oscillator: link voice.freq to freq. wave 0=Sine 1=Saw 2=Pulse 3=Triangle 4=Noise (drums, breath); octave shifts by octaves; fine in cents."},
    {"out@1", "The sound output. Exactly one per patch; something must be linked into its in."},
};

// Full descriptions, one per kind, found by a linear scan comparing the kind id exactly, "@n"
// version included. A kind missing here gets no description from this table; a kind listed twice
// would only ever show its first row.
constexpr KindText catalogueDescriptions[] = {
    {"voice@1", "The played note: freq in Hz, gate 1 while held else 0, velocity 0-1, note number. One per patch. mode Mono or Legato plays one note at a time like a monosynth; glide slides the pitch between notes (seconds). notes plays the notes wired into it: the Track notes (keys, clips) and generated notes (from euclid/chordnotes/chance)."},
    {"euclid@1", "Makes notes with the transport: hits spread evenly over steps (3 in 8 = tresillo); rate 0=1/4 1=1/8 2=1/16 3=1/8T 4=1/16T. Link notes to chordnotes.in or voice.notes."},
    {"chordnotes@1", "Turns each note in into notes of the clip's chord or scale at that moment: from 0=Chord 1=Scale 2=Pentatonic 3=Root, order 0=Up 1=Down 2=Up-down 3=Random 4=Walk 5=All (a whole chord at once), octave 0-8 where it starts, span 1-3 octaves. Link euclid.notes to in and out to voice.notes: an arpeggio that follows the harmony."},
    {"chance@1", "notes in → out, each kept with probability amount (lower = sparser); humanise varies velocity. A value linked into amount replaces the knob."},
    {"drift@1", "A slow value 0-1 that wanders over bars bars around centre by up to depth, the same on every play with the same seed. Link out into chance.amount so a pattern thins and fills over the song."},
    {"perform@1", "Player: plays the notes in like a pianist, with feel (timing and weight of the beats), dynamics (phrases rise and fall over phrase bars), voicing (the melody over the chords), pedal 0-1 (holds notes as a sustain pedal) and rubato (the tempo breathes). Link the Track notes' notes to in. Link out to voice.notes (one per patch). Best on pianos."},
    {"osc.super@1", "Supersaw: seven detuned saws in one oscillator; link voice.freq to freq. detune 0-1 spreads them, mix 0-1 brings in the side saws, octave shifts by octaves. The lead and pad of trance; out into a filter."},
    {"filter.ladder@1", "Classic Ladder: the first ladder filter, kept for older sounds. Same settings as filter.ladder@2; use filter.ladder@2 for any new ladder."},
    {"filter.ladder@2", "Ladder filter: a warm four-pole low-pass that rings as resonance nears 1. cutoff in Hz; env and mod inputs move the cutoff in octaves (env × envAmount + mod); drive 1-10 saturates it. Lower cutoff = darker. Use it for basses and leads."},
    {"shaper@1", "Shaper: distortion. drive 1-20 how hard; shape 0=Soft 1=Hard 2=Fold; mix 0-1; focus in Hz (0 off) drives mostly around that frequency; bias adds even harmonics; smooth 1 rounds the edges. Put it between an oscillator and the filter, or after the filter for grit."},
    {"string@1", "Plucked string: link voice.freq to freq and it rings on each note. decay in seconds, brightness 0-1, damping 0-1 (higher = the highs die sooner), pick 0.02-0.5 where it is plucked, release in seconds after key up. out into a VCA or straight into out; guitars, harps, plucks."},
    {"hammer@1", "A piano's hammer: link voice.gate to gate and voice.freq to freq; its out strikes strings.piano@1's in. hardness 0-1 (soft felt to bright), position along the string, velocity how much the key speed counts, noise the thump; knock is the key's own knock sound."},
    {"strings.piano@1", "Piano strings: link hammer.out to in and voice.freq to freq. strings 0=Auto 1-3 per note, detune in cents between them (the chorus of a piano), stiffness (inharmonic, bell-like stretch), ring x the decay, brightness, aftersound (the slow second decay), release in seconds. out into a VCA, pan into out.pan; add soundboard@1 for the wooden body."},
    {"soundboard@1", "A piano's soundboard, global (between voices@1 and the reverb): hundreds of short wooden resonances, stereo. size 0.5-2, ring x the measured decay, mix 0-1 (0 the bare strings), resonance 0-1 = sustain pedal down (the other strings ring in sympathy)."},
    {"bow@1", "A cellist's bow arm: link voice.gate to gate, and speed, force and position into string.cello@1's. Louder (velocity, or dynamics 0-1 if linked) = faster, heavier, nearer the bridge. pressure, speed, contact x a cellist's (contact <1 nearer the bridge: brighter); attack in s; swell 0-1 = each note blooms; bite = the stroke's lean-in. Use voice mode Legato: overlapping keys are a slur."},
    {"string.cello@1", "A bowed cello string: link voice.freq to freq and bow@1's speed, force and position into the inputs of the same names. string 0=Auto 1=C 2=G 3=D 4=A, rosin 0-1 (grip and scratch), brightness, decay x, release in seconds, shift how far the pitch bends as the bow bites. out into a VCA; add body.cello@1 after voices@1."},
    {"vibrato@1", "A player's vibrato: link voice.freq to freq and out to the oscillator's or string's freq. rate in Hz, depth in cents, delay in seconds before it starts, rise in seconds to full depth, drift how much it wanders; a value linked into intensity scales it."},
    {"body.cello@1", "A real cello's measured body, global (right after voices@1, before the reverb): without it the string is thin and buzzy. size 0.8-1.25, wolf 0-1 tames the wolf note, mix 0-1 (0 the bare string), width = stereo."},
    {"exciter@1", "Exciter: a short burst on each note for a resonator to ring: link voice.gate to gate and out into resonator.string.in. shape 0=Noise 1=Thump, length in seconds, brightness 0-1, velocity how much it follows the key."},
    {"resonator.string@1", "String resonator: rings the sound linked into in at the pitch of freq (link voice.freq); feed it an exciter for plucks and mallets, or noise for bowed tones. decay in seconds, damping 0-1, stiffness (bell-like), pick position, release in seconds."},
    {"body@1", "Body: the wooden resonance of an instrument after a string: model 0=Guitar 1=Harp 2=Box 3=Violin, size 0.5-2, mix 0-1. in from the string, out into a VCA or out."},
    {"fx.phaser@1", "Global stereo phaser (between voices@1 and master@1): a sweeping notch swirl. rate in Hz, depth 0-1, feedback 0-0.9 (stronger), mix 0-1."},
    {"fx.tremolo@1", "Global stereo tremolo (between voices@1 and master@1): rate in Hz, depth 0-1; mode 0=Tremolo (volume pulses) 1=Auto-pan (left and right)."},
    {"granular@1", "Granular: cuts the sound linked into in into short grains and sprays them: grain length in ms, density grains per second, position 0-1 back in time, spray 0-1 random, pitch in semitones, pitchSpray, shimmer 0-1 (octave-up grains), window 0=Smooth 1=Flat 2=Pluck, freeze 1 holds the sound, mix 0-1. Per voice; pads and textures."},
    {"fx.granular@1", "Global stereo grain cloud (between voices@1 and master@1): the same settings as granular@1 on the whole sound, plus spread 0-1 across the stereo field. Clouds, shimmers, frozen pads."},
    {"fx.reverb@2", "Global stereo reverb (our hall reverb): size 0-1 (room to huge hall), decay = RT60 in seconds, predelay in ms, tone 0-1 (dark to bright), modulation 0-1 (lush, chorus-like tail), lowCut in Hz (keeps the bass out of the tail), mix 0-1. Use this one for any new reverb."},
    {"fm.op@1", "FM operator: a sine whose phase another operator's out bends (into pm). Link voice.freq to freq; ratio 0.5-16 x the note, fine in cents, level 0-1, feedback 0-1 (towards a saw), velocity how much louder with the key, keyScale quieter up high. Chain modulators into a carrier's pm, the carrier's out into a VCA: bells, e-pianos, basses."},
    {"env.hit@1", "A drum's envelope: each note (and each rising edge of gate: link voice.gate) jumps to full, holds hold seconds, then dies away exponentially, reaching -60 dB after decay seconds; key up is ignored. out = level × amount. Into a VCA's gain it shapes a layer (kick 0.4-1.6 s, snare body 0.2-0.6, snare noise 0.3-0.45, closed hat 0.04-0.1, open hat 0.3-0.6); into an oscillator's pitch it sweeps amount octaves (a kick's drop: amount 1.5-2.2, decay 0.03-0.15). Use one Hit per layer. sync (0 Off) sets the decay as a note value of the tempo (6=1/8, 9=1/4)."},
    {"osc.metal@1", "Metal: six square waves at inharmonic ratios, the metallic noise of cymbals and hi-hats. tune -2..2 octaves; link an envelope into pitch for a sweep. out into a high-pass filter and a VCA with a short env.hit."},
    {"osc.phasor@1", "A 0→1 ramp at freq Hz; feed it into osc.sine phase."},
    {"osc.sine@1", "Turns a phasor's ramp into a sine wave."},
    {"osc.basic@1", "Oscillator: link voice.freq to freq. wave 0=Sine 1=Saw 2=Pulse 3=Triangle 4=Noise (drums, breath); octave shifts by octaves; fine in cents; beat detunes by a note value of the tempo in Hz (two saws, one on beat 1/4: a Reese swirl on the grid); phase 1 (Free) starts each note's wave anywhere, as an analog oscillator that never stops."},
    {"env.adsr@1", "Envelope 0-1 from voice.gate; attack, decay, release in seconds, sustain level 0-1."},
    {"filter.svf@1", "cutoff in Hz; env and mod inputs move the cutoff in octaves (env × envAmount + mod). Lower cutoff = darker."},
    {"vca@1", "out = in × gain × gain2 × level. gain is usually an envelope, gain2 usually voice.velocity; level is volume."},
    {"out@1", "The sound output. Exactly one per patch; something must be linked into its in. With right linked too, in is the left channel and the voice is stereo."},
    {"xyplot@1", "XY Plot: draws the signals linked into x and y (and z for depth) as a glowing oscilloscope beam; link two oscillators for Lissajous figures. persistence in seconds, glow, colour 0-6, spin and tilt turn it in 3D, symmetry copies it round the middle, blend 1 paints strokes that stay, feedback zooms and turns what was drawn. Its visual output must go into a screen@1 to be seen full screen and in videos. At most two per patch are drawn."},
    {"screen@1", "The Screen: link an XY Plot's visual output, or the last step of a shader-art chain, into its in, and the visuals screen and video export show it. One per patch is enough."},
    {"art.rings@1", "Shader art (Chapter 18): a chain of art steps, each out → the next one's in, the last into screen@1.in, becomes one visual shader. Rings: circles round the middle (count, speed outwards, shape circle→diamond, fade towards the edge). Every knob is also an input of the same name; a wire adds to it (env.out → glow.width pulses with notes)."},
    {"art.glow@1", "Shader art: turns the shapes before it into glowing lines: width 0.001-0.05 how thick, sharp 0.5-3 how crisp their edge. Put it after the shapes of a chain."},
    {"art.palette@1", "Shader art: colours the chain: hue 0-1 where the colours start, cycle how fast they shift, spread 0-1 how many colours at once. Put it after Glow."},
    {"art.repeat@1", "Shader art: tiles the space before the steps after it, scale 1-4 times: one ring becomes many. Put it early in a chain."},
    {"art.rotate@1", "Shader art: turns the picture by angle (radians) and keeps turning at speed. Put it early in a chain."},
    {"art.kaleido@1", "Shader art: a kaleidoscope of folds 2-24 mirrored slices, turning at spin. Put it first in a chain."},
    {"art.layers@1", "Shader art: runs the whole chain again on its own result, count times (1-6): mandalas. Put it last, just before the Screen."},
    {"au.effect@1", "An Effect plugin: an LV2 effect installed on this computer, chosen by the person on its card (you can't choose one or change its sound). Its left/right in take sound like any effect's, its left/right out go on to effects or master@1. Add one only when asked for an effect plugin; keep any the patch has, wired as they are. Its knobs (params like p12) are the person's choice of the plugin's settings: you may set them or put them on macros, within their range."},
    {"au.instrument@1", "A Plugin: an LV2 instrument installed on this computer, chosen by the person on its card (you can't choose one or change its sound). It plays the notes wired into its notes (the Track notes' notes for the keys and clips, or a note module's); its left/right go into effects or master@1 like voices@1's. Add one only when asked for a plugin, and wire the Track notes' notes into it; keep any the patch has, wired as they are."},
    {"notes.in@1", "Track notes: the keys, MIDI and clips this track plays. Its notes go to whatever they're wired into: voice@1.notes, a Plugin's notes, or perform@1.in. A Voice or Plugin with nothing wired into notes plays nothing. One per patch; it can't be removed: keep its wires unless asked to change who plays the track's notes."},
    {"analyzer@1", "A display for the player (spectrum and scope): in passes to out unchanged. Never add one yourself; if the patch has one, keep it linked where it is."},
    {"lfo.global@1", "Global LFO: one LFO for the whole patch, run with the effects (a per-voice lfo@1 can't do this). Link its out into a smooth setting of an effect, master@1 or another Global LFO, using the setting's name as the port (fx.delay@1 mix: \"delay.mix\", master.volume), or into a Plugin's knob (its param as the port, \"plugin.p12\"): the setting swings around its knob, depth 1 = half its range each side. sync 1-8 locks it to the song (8/4/2/1 bars, 1/2, 1/4, 1/8, 1/16); shape 5 (Drift) wanders smoothly, good for pads."},
};

// Extra text shown only in the full form, after the description. Four kinds have a note but no
// full description: mod.variance@1, mod.steps@1, fx.delay@1 and fx.chorus@1. For these the note is
// the whole text, and moduleCatalogueEntry starts it with ". " instead of a space. In compact form
// fx.delay@1 and fx.chorus@1 are kept but find no text in either description table, so their lines
// end with the settings.
constexpr KindText catalogueNotes[] = {
    {"env.adsr@1", "decaySync and releaseSync (0 Off) set the decay or release as a note value of the song's tempo instead: 1=1/32 … 6=1/8 7=1/8. 9=1/4 … 14=1 bar 15=2 bars."},
    {"mod.variance@1", "Each voice a little different, as on an analog poly: offset is a value fixed per voice, drift a slow random walk (time s), out both, all in octaves. Link out straight into an oscillator's pitch (spread 3, wander 2.5 cents: a vintage poly's tuning); a second one, spread 50, into a filter's mod gives each voice its own brightness."},
    {"fx.delay@1", "Global stereo delay (between voices@1 and master@1): time in ms, or sync (0 Off) a note value of the tempo: 1=1/32 2=1/16T 3=1/16 4=1/16. 5=1/8T 6=1/8 7=1/8. (the classic echo) 8=1/4T 9=1/4 10=1/4. … 14=1 bar 15=2 bars. mode 1 (Tape): wow and flutter wobble the echoes' pitch, drive and tone (0 dark, 1 bright) make every repeat darker and rounder."},
    {"fx.chorus@1", "Global stereo chorus (between voices@1 and master@1): rate Hz, depth, mix. mode 1-3 = BBD I, II, I+II: the 1980s poly's bucket-brigade chorus (it sets its own rate and depth; I slow, II faster, I+II a quick shimmer)."},
    {"osc.basic@1", "lock (0 Off, 1=4 bars 2=1 bar 3=1/2 4=1 beat) turns its fine, at each note, into a whole number of steps of one tempo-based frequency from the note, so a stack of detuned oscillators (a supersaw of seven saws, fine ±10…38 cents in uneven steps, phase 1) swirls and repeats exactly once per period. Don't link pitch Variance into a locked oscillator."},
    {"filter.svf@1", "keyTrack: how far the cutoff follows the note, in octaves per octave from middle C (1: a filter at 261.6 Hz sits on every note's own pitch; a high-pass there takes the mud out from under a supersaw)."},
    {"filter.ladder@2", "keyTrack: how far the cutoff follows the note, in octaves per octave from middle C (1 keeps the same brightness up and down the keyboard)."},
    {"mod.steps@1", "Steps: a smoothed pattern on the song's grid, out 0-1, the same in every voice. steps 1-16 at rate (0=1/32 1=1/16T 2=1/16 3=1/8T 4=1/8 5=1/4T 6=1/4 7=1/2 8=1 bar); s1-s16 each step's level (1 on, 0 off); length 0.05-1 how much of each step it holds before falling to 0 (0.7 chops every step: a trance gate); attack and release in seconds (a few ms: no clicks); depth: out = 1 - depth × (1 - level). Link out into a VCA's gain2 for a trance gate (x.xx.x.xx.x.x.xx: s2 s5 s7 s10 s12 s15 at 0, length 0.7, depth 0.96), or into a filter's mod for a stepped filter."},
};

// The template takes the array size so each table is scanned with its own bounds. It returns the
// first row whose kind equals type, or an empty view. Callers treat empty as "no text", so a row
// with empty text behaves like a missing row.
template <std::size_t Count>
std::string_view catalogueLookup(const KindText (&table)[Count], std::string_view type) {
    const auto found =
        std::find_if(std::begin(table), std::end(table), [&](const KindText& row) { return row.type == type; });
    return found == std::end(table) ? std::string_view{} : found->text;
}

} // namespace

// Exact, case-sensitive match against the omitted set. A kind id not in the set is kept, including
// one the catalogue does not know.
bool isLeftOutOfCompactCatalogue(std::string_view type) {
    return catalogueCompactOmitted().contains(type);
}

// Reads only the full table, never the compact or notes table, so a kind with only a note, such as
// mod.steps@1, gives an empty view here.
std::string_view moduleDescription(std::string_view type) {
    return catalogueLookup(catalogueDescriptions, type);
}

// Writes one kind's line in four parts: name and title, ports, settings, text. For example, a
// compact out@1 entry with inputs in and right and no settings comes out as "- out@1 (title).
// inputs: in; outputs: …" followed by ". " and the compact out@1 description. In full form right
// is listed too, and the longer description is used.
std::string moduleCatalogueEntry(const ModuleCatalog::Module& module, bool compact) {
    std::string line = "- " + module.type + " (" + module.title + ")";
    std::vector<ModuleCatalog::Port> inputs;
    // Inputs are copied into a new list so the compact filter can drop some before portNames
    // writes them. Outputs are never filtered.
    for (const ModuleCatalog::Port& port : module.inputs)
        if (!compact || catalogueCompactShowsInput(module.type, port)) inputs.push_back(port);
    // portNames writes "none" for an empty list, so both sections appear even when the compact
    // filter removes every input.
    line += ". inputs: " + PatchDescription::portNames(inputs) +
            "; outputs: " + PatchDescription::portNames(module.outputs);

    std::string settings;
    // Settings keep the catalogue's order. A hidden setting leaves no stray separator behind,
    // because the comma is added only before a kept setting that follows another.
    for (const ModuleCatalog::Param& param : module.params) {
        if (compact && !catalogueCompactShowsSetting(module.type, param.name)) continue;
        if (!settings.empty()) settings += ", ";
        // The full form asks for defaults. The compact form writes none, and it also drops any
        // choice named "Notch"; the remaining choices are numbered by their position after the
        // drop.
        settings += PatchDescription::paramText(param, !compact, compact);
    }
    // The params part is left out entirely when nothing survived, as for voice@1 in compact form
    // or a kind with no settings.
    if (!settings.empty()) line += "; params: " + settings;

    std::string_view description;
    // The compact form tries the short table first. An empty result, which every kind but the
    // three listed there gives, falls through to the full description.
    if (compact) description = catalogueLookup(catalogueCompactDescriptions, module.type);
    if (description.empty()) description = moduleDescription(module.type);
    // With no description the line simply ends after the settings, or after the ports, with no
    // full stop added.
    if (!description.empty()) line += ". " + std::string(description);
    if (!compact) {
        // Notes are only for the full form. A note joins the description with a space, as for
        // env.adsr@1, whose description is followed by " decaySync and releaseSync …". Without a
        // description the note opens the text with ". ", so the line still reads parts, full stop,
        // text.
        if (const std::string_view note = catalogueLookup(catalogueNotes, module.type); !note.empty())
            line += (description.empty() ? ". " : " ") + std::string(note);
    }
    return line;
}

// Kinds keep the order of the given vector. Omitted kinds are skipped before the separator check,
// so the text never starts with a newline or holds empty lines. An empty vector, or one holding
// only omitted kinds, yields an empty string.
std::string moduleCatalogueText(const std::vector<ModuleCatalog::Module>& modules, bool compact) {
    std::string text;
    for (const ModuleCatalog::Module& module : modules) {
        if (compact && isLeftOutOfCompactCatalogue(module.type)) continue;
        if (!text.empty()) text += '\n';
        text += moduleCatalogueEntry(module, compact);
    }
    return text;
}

} // namespace vl

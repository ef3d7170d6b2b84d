/*
 * Builds drum sounds from a few numbers per drum by wiring plain modules into a voice graph, with
 * no samples. The three kit functions hold the numbers. kickVoice, snareVoice and hatVoice turn
 * one drum's numbers into a WiredVoice graph whose paths all end at out.in. drumDesign wraps a
 * graph into a mono drums design with a fixed amp envelope and an optional room. designs makes a
 * kit's four factory sounds and kitDesigns joins three kits. songDesigns gives each drum a
 * Euclidean generator step instead of a tuning. Kits and kitDesigns are function statics built on
 * first call.
 */
#include "app/designs/DrumKit.h"

#include "app/designs/WiredVoice.h"
#include "platform/foundation/TextUtilities.h"

#include <cmath>

namespace vl::DrumKit {

namespace {

// Feeds the played frequency into the input: straight, or through the shared "tune" VCA that moves
// middle C to the note.
void tuneDrumInput(WiredVoice& voice, std::optional<int> note, std::string_view input) {
    // Without a note, the played frequency drives the input as it is, so the played key sets the
    // drum's pitch.
    if (!note) {
        voice.link("voice.freq", input);
        return;
    }
    // Only the first call for a voice adds the tune VCA. The snare calls this once per head mode,
    // and every mode then links from the same VCA. Its level is 2^((note - 60) / 12): note 31
    // gives 2^(-29/12), about 0.187, and note 60 gives 1.
    if (!voice.has("tune")) {
        voice.add("tune", "vca@1", {{"level", float(std::pow(2.0, double(*note - 60) / 12.0))}});
        voice.link("voice.freq", "tune.in");
    }
    voice.link("tune.out", input);
}

// Every drum gets the same amp envelope and mono play. It gets a hall only when roomMix is above 0
// (see room), and kicks always pass 0.
SoundDesign drumDesign(std::string slug, std::string name, float level, SoundDesign::Wired voice, float roomMix) {
    SoundDesign design;
    design.slug = std::move(slug);
    design.name = std::move(name);
    design.kind = PatchKind::drums;
    design.amp = {0.001f, 0.3f, 0, 0.3f};
    design.level = level;
    design.play = SoundDesign::Play::mono;
    design.effects.hall = room(roomMix);
    design.wired = std::move(voice);
    return design;
}

// Only steps, hits, rotate, note and velocity vary between drums; rate, accent and gate are the
// same for every step built here.
SoundDesign::Generator::Step euclidStep(float steps, float hits, float rotate, int note, float velocity) {
    return {"euclid",
            "euclid@1",
            {{"steps", steps},
             {"hits", hits},
             {"rotate", rotate},
             {"rate", 2},
             {"note", float(note)},
             {"velocity", velocity},
             {"accent", 0},
             {"gate", 0.25f}}};
}

} // namespace

// Initialisers follow Kit's field order: name, then Kick (drop, dropHold, dropDecay, sigh, decay,
// drive, click, clickTone), then kickNote, the thirteen Snare values, snareNote, the closed Hat,
// the open Hat and the song volumes. This kick falls 2 octaves over 0.14 s with no sigh. The two
// hats differ only in decay (0.09 against 0.38) and level (2.2 against 1.8).
const Kit& kit909() {
    static const Kit kit{"909",
                         {2, 0, 0.14f, 0, 1.2f, 3, 0.45f, 5000},
                         31,
                         {1.83f, false, 0.6f, 0.4f, 0.38f, 0.65f, 7000, 2000, 0.05f, 0.42f, 0.75f, 2, 0.15f},
                         54,
                         {0.3f, 0.4f, 9000, 0.5f, 9000, 0, 0.09f, 2.2f, 0},
                         {0.3f, 0.4f, 9000, 0.5f, 9000, 0, 0.38f, 1.8f, 0},
                         {0.42, 0.32, 0.28, 0.21}};
    return kit;
}

// The kick's sigh of 0.12 is above 0, so kickVoice adds the second, slower pitch fall. The snare's
// bend and the hats' noise are 0, so those nodes are left out.
const Kit& kit808() {
    static const Kit kit{"808",
                         {1.4f, 0.006f, 0.03f, 0.12f, 1.6f, 1.3f, 0.25f, 2000},
                         32,
                         {2, false, 0.3f, 0.2f, 0, 0.75f, 6000, 1800, 0, 0.42f, 0.55f, 1.5f, 0.12f},
                         54,
                         {0, 0, 7100, 0.45f, 7000, 0, 0.06f, 5, 0},
                         {0, 0, 7100, 0.45f, 7000, 0, 0.45f, 3.5f, 0},
                         {0.42, 0.32, 0.28, 0.21}};
    return kit;
}

// extraModes is set, so this snare has four head modes. Among all three kits, this open hat alone
// has a hold (0.03 s) and a room (0.1). All three kits give the same song volumes.
const Kit& kitTight() {
    static const Kit kit{"Tight",
                         {2.2f, 0, 0.07f, 0, 0.45f, 4, 0.4f, 5000},
                         32,
                         {2, true, 0.25f, 0.18f, 0, 0.7f, 9000, 2500, 0, 0.35f, 0.7f, 2.5f, 0.18f},
                         55,
                         {0.6f, 0.2f, 10000, 0.35f, 8000, 0, 0.045f, 4.5f, 0},
                         {0.6f, 0.2f, 10000, 0.35f, 8000, 0.03f, 0.5f, 3.2f, 0.1f},
                         {0.42, 0.32, 0.28, 0.21}};
    return kit;
}

// Two paths meet at out.in. The body runs from osc through the shaper into a 0.9 VCA gated by the
// amp envelope and by velocity. The click runs from an exciter through a filter at clickTone into
// a VCA of level click, also scaled by velocity.
SoundDesign::Wired kickVoice(const Kick& kick, std::optional<int> note) {
    WiredVoice voice;
    voice.add("osc", "osc.basic@1", {{"wave", 0}});
    tuneDrumInput(voice, note, "osc.freq");
    voice.add("drop", "env.hit@1", {{"hold", kick.dropHold}, {"decay", kick.dropDecay}, {"amount", kick.drop}});
    // The sigh node is added and linked under the same sigh > 0 test, so no link names a node that
    // was never added.
    if (kick.sigh > 0) voice.add("sigh", "env.hit@1", {{"decay", 2}, {"amount", kick.sigh}});
    voice.add("shaper", "shaper@1", {{"drive", kick.drive}, {"shape", 0}, {"mix", 1}});
    voice.add("amp", "env.hit@1", {{"decay", kick.decay}});
    voice.add("body", "vca@1", {{"level", 0.9f}});
    voice.add("click", "exciter@1", {{"shape", 1}, {"length", 0.0012f}, {"brightness", 1}, {"velocity", 0.7f}});
    voice.add("clickTone", "filter.svf@1", {{"cutoff", kick.clickTone}, {"resonance", 0.1f}, {"mode", 0}});
    voice.add("clickLevel", "vca@1", {{"level", kick.click}});
    voice.link("drop.out", "osc.pitch");
    if (kick.sigh > 0) voice.link("sigh.out", "osc.pitch");
    voice.link("osc.out", "shaper.in");
    voice.link("shaper.out", "body.in");
    voice.link("amp.out", "body.gain");
    voice.link("voice.velocity", "body.gain2");
    voice.link("body.out", "out.in");
    voice.link("click.out", "clickTone.in");
    voice.link("clickTone.out", "clickLevel.in");
    voice.link("voice.velocity", "clickLevel.gain");
    voice.link("clickLevel.out", "out.in");
    return voice.take();
}

// Each head mode is an FM operator with its own hit envelope. All modes feed one shaper, and the
// shaper feeds a VCA gated by a 5 s fade and velocity. The wires are noise passed through two
// filters into their own VCA. Both paths end at out.in.
SoundDesign::Wired snareVoice(const Snare& snare, std::optional<int> note) {
    struct HeadMode {
        float ratio, decay, level;
    };
    std::vector<HeadMode> modes{{1, snare.bodyDecay, 0.6f}, {snare.ratio, snare.upperDecay, 0.35f}};
    // The extra modes have fixed ratios, and their decays come from upperDecay: Tight's 0.18 gives
    // 0.108 and 0.09.
    if (snare.extraModes) {
        modes.push_back({3.18f, 0.6f * snare.upperDecay, 0.12f});
        modes.push_back({4.16f, 0.5f * snare.upperDecay, 0.08f});
    }
    WiredVoice voice;
    voice.add("noise", "osc.basic@1", {{"wave", 4}});
    voice.add("noiseLow", "filter.svf@1", {{"cutoff", snare.noiseLow}, {"resonance", 0.15f}, {"mode", 0}});
    voice.add("noiseHigh", "filter.svf@1", {{"cutoff", snare.noiseHigh}, {"resonance", 0.15f}, {"mode", 2}});
    voice.link("noise.out", "noiseLow.in");
    voice.link("noiseLow.out", "noiseHigh.in");
    voice.add("wires", "env.hit@1", {{"hold", snare.noiseHold}, {"decay", snare.noiseDecay}});
    voice.add("wiresOut", "vca@1", {{"level", snare.noise}});
    voice.link("noiseHigh.out", "wiresOut.in");
    voice.link("wires.out", "wiresOut.gain");
    voice.link("voice.velocity", "wiresOut.gain2");
    voice.link("wiresOut.out", "out.in");
    voice.add("shell", "shaper@1", {{"drive", snare.drive}, {"shape", 0}, {"mix", 1}});
    // One bend envelope serves every mode. The loop links it to each mode's pitch under the same
    // bend > 0 test.
    if (snare.bend > 0) voice.add("bend", "env.hit@1", {{"decay", 0.05f}, {"amount", snare.bend}});
    for (std::size_t index = 0; index < modes.size(); ++index) {
        // Node names come from the mode's position (tone1 and toneHit1, tone2 and toneHit2, and so
        // on), so the names of different modes never clash.
        const std::string number = std::to_string(index + 1);
        const std::string tone = "tone" + number;
        const std::string hit = "toneHit" + number;
        voice.add(tone, "fm.op@1", {{"ratio", modes[index].ratio}, {"level", modes[index].level}});
        tuneDrumInput(voice, note, tone + ".freq");
        voice.add(hit, "env.hit@1", {{"decay", modes[index].decay}});
        voice.link(hit + ".out", tone + ".amp");
        if (snare.bend > 0) voice.link("bend.out", tone + ".pitch");
        voice.link(tone + ".out", "shell.in");
    }
    voice.add("fade", "env.hit@1", {{"decay", 5}});
    voice.add("shellOut", "vca@1", {{"level", snare.body}});
    voice.link("shell.out", "shellOut.in");
    voice.link("fade.out", "shellOut.gain");
    voice.link("voice.velocity", "shellOut.gain2");
    voice.link("shellOut.out", "out.in");
    return voice.take();
}

// A metallic oscillator, joined by noise when noise is above 0, passes through a band-pass and
// then a high-pass into a VCA gated by the amp envelope and velocity. This voice takes no note and
// links nothing from voice.freq.
SoundDesign::Wired hatVoice(const Hat& hat) {
    WiredVoice voice;
    voice.add("metal", "osc.metal@1", {{"tune", hat.tune}});
    voice.add("band", "filter.svf@1", {{"cutoff", hat.band}, {"resonance", hat.resonance}, {"mode", 1}});
    voice.link("metal.out", "band.in");
    if (hat.noise > 0) {
        voice.add("noise", "osc.basic@1", {{"wave", 4}});
        voice.add("hiss", "vca@1", {{"level", hat.noise}});
        voice.link("noise.out", "hiss.in");
        voice.link("hiss.out", "band.in");
    }
    voice.add("high", "filter.svf@1", {{"cutoff", hat.high}, {"resonance", 0.1f}, {"mode", 2}});
    voice.link("band.out", "high.in");
    voice.add("amp", "env.hit@1", {{"hold", hat.hold}, {"decay", hat.decay}, {"amount", hat.level}});
    voice.add("hat", "vca@1", {{"level", 1}});
    voice.link("high.out", "hat.in");
    voice.link("amp.out", "hat.gain");
    voice.link("voice.velocity", "hat.gain2");
    voice.link("hat.out", "out.in");
    return voice.take();
}

// The negated test also sends negative and NaN mixes to no hall. Only mix varies; every other hall
// value is fixed.
std::optional<SoundDesign::Hall> room(float mix) {
    if (!(mix > 0)) return std::nullopt;
    return SoundDesign::Hall{0.35f, 0.9f, 8, 0.6f, 0.3f, 300, mix};
}

// Kicks always get no room, while snares and hats take their kit's room. Levels are indexed kick,
// snare, closed hat, open hat.
std::vector<SoundDesign> designs(const Kit& kit, const std::string& slug, const std::string& kickWord,
                                 const std::array<float, 4>& levels) {
    return {drumDesign(slug + "-kick", kit.name + " " + kickWord, levels[0], kickVoice(kit.kick, kit.kickNote), 0),
            drumDesign(slug + "-snare", kit.name + " Snare", levels[1], snareVoice(kit.snare, kit.snareNote),
                       kit.snare.room),
            drumDesign(slug + "-closed-hat", kit.name + " Closed Hat", levels[2], hatVoice(kit.closed), kit.closed.room),
            drumDesign(slug + "-open-hat", kit.name + " Open Hat", levels[3], hatVoice(kit.open), kit.open.room)};
}

const std::vector<SoundDesign>& kitDesigns() {
    // The lambda runs on the first call only. It yields twelve designs, four per kit, in 909, 808,
    // Tight order. For example, the 808 kick gets slug 808-kick, name 808 Bass Drum and level
    // 0.394.
    static const std::vector<SoundDesign> all = [] {
        std::vector<SoundDesign> made = designs(kit909(), "909", "Kick", {0.359f, 0.659f, 0.546f, 0.363f});
        for (SoundDesign& design : designs(kit808(), "808", "Bass Drum", {0.394f, 0.81f, 0.81f, 0.48f}))
            made.push_back(std::move(design));
        for (SoundDesign& design : designs(kitTight(), "tight", "Kick", {0.422f, 0.779f, 0.74f, 0.328f}))
            made.push_back(std::move(design));
        return made;
    }();
    return all;
}

std::vector<SoundDesign> songDesigns(const Kit& kit) {
    // The slug uses the lower-cased kit name, so Tight gives tight-beat-1 to tight-beat-4.
    const std::string lower = toLowerAscii(kit.name);
    const auto beat = [&](int index, std::string name, SoundDesign::Wired voice, float roomMix,
                          SoundDesign::Generator::Step step) {
        SoundDesign design = drumDesign(lower + "-beat-" + std::to_string(index), std::move(name), 1, std::move(voice),
                                        roomMix);
        design.generator = SoundDesign::Generator{{std::move(step)}, {}, {}};
        return design;
    };
    // The voices are built with no note, so the rhythm's note sets the pitch: the kit's kickNote
    // and snareNote, and 60 for both hats. All four designs play 16 steps, with hits and rotate of
    // 4 and 0 for the kick, 2 and 4 for the snare, 8 and 1 for the closed hat, and 4 and 2 for the
    // open hat. All four have level 1.
    return {beat(1, "Kick", kickVoice(kit.kick), 0, euclidStep(16, 4, 0, kit.kickNote, 0.9f)),
            beat(2, "Snare", snareVoice(kit.snare), kit.snare.room, euclidStep(16, 2, 4, kit.snareNote, 0.85f)),
            beat(3, "Closed hat", hatVoice(kit.closed), kit.closed.room, euclidStep(16, 8, 1, 60, 0.7f)),
            beat(4, "Open hat", hatVoice(kit.open), kit.open.room, euclidStep(16, 4, 2, 60, 0.75f))};
}

} // namespace vl::DrumKit

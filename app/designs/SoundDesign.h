// A sound described in musical terms instead of as a module graph: which oscillators play, how a
// filter and envelopes shape them, what wobbles the pitch and the cutoff, which effects follow, and
// optionally which note generators or which player play it, or a ready-wired voice in place of the
// oscillators. makePatch compiles it, the same patch every time: the factory presets, drum-kit
// voices, song-part sounds and lesson sounds are all written as designs. A plain value with no
// stored form; any thread.
#pragma once

#include "SynthEngine/patch/Patch.h"
#include "app/values/PatchKind.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vl {

struct SoundDesign {
    // The settings of an "env.adsr@1": seconds, seconds, level 0 to 1, seconds.
    struct Envelope {
        float attack = 0;
        float decay = 0;
        float sustain = 0;
        float release = 0;
    };

    // An LFO: its shape setting, its rate in Hz and its depth in octaves (more than 1 is allowed).
    struct Wobble {
        float shape = 0;
        float rate = 0;
        float octaves = 0;
    };

    // One modulator of the phase-modulated sine.
    struct Modulator {
        float ratio = 1; // frequency ratio to the note; never negative
        float index = 0; // modulation depth
        Envelope envelope{};
        bool velocity = false; // the note's velocity scales the depth
    };

    // A plucked or struck string: an exciter into a string resonator, optionally into a body.
    struct Physical {
        bool thump = false;
        float length = 0;
        float brightness = 0;
        float decay = 0;
        float damping = 0;
        float stiffness = 0;
        float pick = 0;
        float release = 0;
        std::optional<float> body{}; // 0 guitar, 1 harp, 2 box, 3 violin; none for no body
        float size = 0;
    };

    // A stack of "fm.op@1" operators around one carrier.
    struct Operators {
        struct Op {
            float ratio = 1;
            float index = 0; // its output level: the modulation index of its target
            std::optional<Envelope> envelope{};
            float velocity = 0;
            float fine = 0;
            float feedback = 0;
            float keyScale = 0;
            std::optional<std::size_t> into{}; // the modulator it modulates; none for the carrier
        };
        float ratio = 1;
        float fine = 0;
        float feedback = 0;
        std::optional<Envelope> envelope{};
        std::vector<Op> modulators{};
    };

    // One sound source.
    struct Osc {
        // Raw values are the "wave" setting of "osc.basic@1".
        enum class Wave { sine, saw, pulse, triangle, noise };

        struct Supersaw {
            float detune = 0;
            float mix = 0;
        };
        struct String {
            float decay = 0;
            float brightness = 0;
            float damping = 0;
            float pick = 0;
            float release = 0;
        };
        struct FM {
            float ratio = 1;
            std::vector<Modulator> modulators{};
        };
        struct Basic {};
        // The index of the alternative is the model's tag.
        using Model = std::variant<Supersaw, String, FM, Physical, Operators, Basic>;

        Wave wave = Wave::sine;
        float octave = 0;
        float fine = 0;    // cents
        float level = 1;   // anything but exactly 1 puts a VCA after the source
        float width = 0.5; // pulse width
        bool fixed = false; // the basic oscillator does not follow the note
        Model model = Basic{};
    };

    struct Filter {
        // Raw values are the "mode" setting of "filter.svf@1".
        enum class Mode { lowPass, bandPass, highPass };

        Mode mode = Mode::lowPass;
        float cutoff = 20000;
        float resonance = 0;
        float envAmount = 0; // octaves
        std::optional<Envelope> envelope{};
        bool ladder = false;
        float drive = 1;
        int ladderVersion = 1;
    };

    struct PitchDrop {
        float octaves = 0;
        float decay = 0;
    };

    struct Shaper {
        float drive = 0;
        float shape = 0;
        float mix = 0;
        std::optional<float> focus{}; // each left out of the settings when none
        std::optional<float> bias{};
        std::optional<float> smooth{};
    };

    struct Grains {
        float grain = 0; // ms
        float density = 0;
        float position = 0;
        float spray = 0;
        float pitch = 0; // semitones
        float pitchSpray = 0;
        float shimmer = 0;
        float window = 0;
        bool freeze = false;
        float mix = 0;
        float spread = 0.7f; // read by the global stage only
    };

    struct Hall {
        float size = 0, decay = 0, predelay = 0, tone = 0, modulation = 0, lowCut = 0, mix = 0;
        bool operator==(const Hall&) const = default;
    };
    struct Board {
        float size = 0, ring = 0, mix = 0, resonance = 0;
        bool operator==(const Board&) const = default;
    };
    struct CelloBody {
        float size = 0, wolf = 0, mix = 0, width = 0;
        bool operator==(const CelloBody&) const = default;
    };

    struct Effects {
        struct Phaser {
            float rate = 0, depth = 0, feedback = 0, mix = 0;
        };
        struct Chorus {
            float rate = 0, depth = 0, mix = 0;
        };
        struct Tremolo {
            float rate = 0, depth = 0;
            bool pan = false;
        };
        struct Delay {
            float time = 0; // ms
            float feedback = 0, mix = 0;
        };
        struct Reverb {
            float size = 0, damping = 0, mix = 0;
        };
        std::optional<Phaser> phaser{};
        std::optional<Chorus> chorus{};
        std::optional<Tremolo> tremolo{};
        std::optional<Delay> delay{};
        std::optional<Reverb> reverb{};
        std::optional<Hall> hall{};
        std::optional<Grains> granular{};
        std::optional<Board> board{};
        std::optional<CelloBody> celloBody{};
    };

    // Raw values are the "mode" setting of "voice@1".
    enum class Play { poly, mono, legato };

    // Note generators that play the voice.
    struct Generator {
        struct Step {
            std::string id; // the module id, used unchanged
            std::string type;
            std::map<std::string, float> params{};
        };
        std::vector<Step> chain{}; // linked in series into the voice
        std::vector<Step> extra{}; // added, joined only by links
        std::vector<std::pair<std::string, std::string>> links{}; // "module.port" to "module.port"
    };

    // A ready-made voice graph: the modules between "voice" and "out", which the compiler adds.
    struct Wired {
        std::vector<Patch::Node> nodes{};
        std::vector<Patch::Link> links{};
    };

    std::string slug; // "glide-lead"; the patch id is "factory." and the slug
    std::string name;
    PatchKind kind = PatchKind::basic;
    std::vector<Osc> oscillators{}; // ignored when wired
    std::optional<Filter> filter{};
    Envelope amp{};
    float level = 1; // the final VCA's level
    std::optional<PitchDrop> pitchDrop{};
    std::optional<Wobble> vibrato{};
    std::optional<Wobble> filterWobble{};
    Effects effects{};
    std::optional<Shaper> shaper{};
    std::optional<Filter> tone{};
    Play play = Play::poly;
    float glide = 0; // seconds
    std::optional<Grains> grains{};
    std::optional<Generator> generator{};
    std::optional<std::string> base{}; // the slug this design was derived from
    std::optional<std::map<std::string, float>> player{}; // a "perform@1" with these settings
    std::optional<Wired> wired{};

    // The patch of the design; pure, never fails, not validated. A design that breaks the rules
    // that problem() checks still compiles to some patch (malformed generator links are skipped).
    Patch makePatch() const;
    // Why the design cannot be compiled as meant, naming the field; none for a sound design. Checks
    // the module ids of the wired nodes and generator steps (unique, none of the compiler's own),
    // the generator links ("module.port"), every operator's into, the FM ratios (not negative) and
    // that an unwired design has an oscillator.
    std::optional<std::string> problem() const;
    // A wired "strings.piano@1", or an oscillator of the string or physical model.
    bool hasStringVoice() const;
    // The RMS level the design should reach on its test note.
    float targetLevel() const;
    // Whether the design brings its own note generator.
    bool hasGenerator() const { return generator.has_value(); }
};

// Raw values in both directions: exactly the listed values are accepted, anything else gives none.
float rawValue(SoundDesign::Osc::Wave wave);
float rawValue(SoundDesign::Filter::Mode mode);
float rawValue(SoundDesign::Play play);
std::optional<SoundDesign::Osc::Wave> waveFromRawValue(float raw);
std::optional<SoundDesign::Filter::Mode> filterModeFromRawValue(float raw);
std::optional<SoundDesign::Play> playFromRawValue(float raw);

} // namespace vl

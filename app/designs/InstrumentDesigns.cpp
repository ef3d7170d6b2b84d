/*
 * Builds the cello and piano sound designs, whose voices are wired module graphs made with
 * WiredVoice rather than oscillator lists. The standard cello bow, string and vibrato settings
 * live in one function-local static. celloDesigns and pianoDesigns each build a static vector on
 * their first call and return a reference to it on every later call; the language runs that first
 * build once, even with concurrent callers. celloVoice and pianoWiring sit outside the anonymous
 * namespace, so other files can build the same graphs with other settings.
 */
#include "app/designs/InstrumentDesigns.h"

#include "app/designs/WiredVoice.h"

namespace vl {

namespace {

// Holds the three standard maps; celloTables keeps the only instance.
struct CelloTables {
    ModuleSettings bow{{"pressure", 0.85f}, {"speed", 0.9f}, {"contact", 1.12f}, {"attack", 0.14f}, {"swell", 0.8f}};
    ModuleSettings string{{"rosin", 0.42f}, {"brightness", 0.5f}, {"decay", 0.7f}, {"shift", 0.1f}};
    ModuleSettings vibrato{{"depth", 11}, {"delay", 0.32f}, {"rise", 0.45f}, {"drift", 1.6f}};
};

const CelloTables& celloTables() {
    // The tables are built on first call rather than at load. Code in other files that calls the
    // standardCello functions during its own static setup therefore still gets built tables.
    static const CelloTables tables;
    return tables;
}

// Sets every field directly instead of using factoryDesign: legato play, a fixed cello body and an
// amp of {0, 0, 1, 1}. Only the level, the hall and the voice vary between cellos.
SoundDesign celloDesign(std::string slug, std::string name, float level, SoundDesign::Hall hall,
                        SoundDesign::Wired voice) {
    SoundDesign design;
    design.slug = std::move(slug);
    design.name = std::move(name);
    design.kind = PatchKind::lead;
    design.amp = {0, 0, 1, 1};
    design.level = level;
    design.play = SoundDesign::Play::legato;
    design.effects.hall = hall;
    design.effects.celloBody = SoundDesign::CelloBody{0.98f, 0.7f, 1, 1};
    design.wired = std::move(voice);
    return design;
}

SoundDesign pianoDesign(std::string slug, std::string name, const PianoSettings& piano, float level,
                        SoundDesign::Hall hall, SoundDesign::Board board, bool player) {
    SoundDesign design;
    design.slug = std::move(slug);
    design.name = std::move(name);
    design.kind = PatchKind::keys;
    design.amp = {0, 0, 1, 2};
    design.level = level;
    design.effects.hall = hall;
    design.effects.board = board;
    // player gets an empty map only when requested. Otherwise it keeps the value that a default
    // SoundDesign has.
    if (player) design.player = std::map<std::string, float>{};
    design.wired = pianoWiring(piano);
    return design;
}

} // namespace

// The returned references point into the static tables and stay valid for the rest of the program.
const ModuleSettings& standardCelloBow() {
    return celloTables().bow;
}
const ModuleSettings& standardCelloString() {
    return celloTables().string;
}
const ModuleSettings& standardCelloVibrato() {
    return celloTables().vibrato;
}

SoundDesign::Wired celloVoice(const ModuleSettings& bow, const ModuleSettings& string, const ModuleSettings& vibrato) {
    WiredVoice voice("c");
    voice.add("bow", "bow@1", bow);
    voice.add("vibrato", "vibrato@1", vibrato);
    voice.add("string", "string.cello@1", string);
    voice.add("vca", "vca@1", {{"level", 1}});
    // Each link names an output, then an input, as "module.port". The voice's frequency feeds both
    // the vibrato and the string, and the vibrato's out drives the string's pitch.
    voice.link("voice.gate", "bow.gate");
    voice.link("voice.freq", "vibrato.freq");
    voice.link("voice.freq", "string.freq");
    voice.link("vibrato.out", "string.pitch");
    voice.link("bow.speed", "string.speed");
    voice.link("bow.force", "string.force");
    voice.link("bow.position", "string.position");
    voice.link("string.out", "vca.in");
    voice.link("vca.out", "out.in");
    return voice.take();
}

const std::vector<SoundDesign>& celloDesigns() {
    static const std::vector<SoundDesign> designs = [] {
        // Two of the four cellos use the standard tables. The bright and passionate ones pass
        // their own maps instead: the bright bow map lacks "speed", and the passionate one adds
        // "bite".
        const ModuleSettings& bow = standardCelloBow();
        const ModuleSettings& string = standardCelloString();
        const ModuleSettings& vibrato = standardCelloVibrato();
        return std::vector<SoundDesign>{
            celloDesign("cello-gut-intimate", "Cello (gut, intimate)", 0.661f, {0.6f, 2.4f, 18, 0.38f, 0.5f, 110, 0.24f},
                        celloVoice(bow, string, vibrato)),
            celloDesign("cello-bright", "Cello (bright)", 0.392f, {0.85f, 3.2f, 30, 0.38f, 0.5f, 100, 0.32f},
                        celloVoice({{"pressure", 0.9f}, {"contact", 0.9f}, {"attack", 0.11f}, {"swell", 0.6f}},
                                   {{"rosin", 0.42f}, {"brightness", 2}, {"decay", 1.2f}, {"shift", 0.1f}},
                                   {{"depth", 12}, {"delay", 0.28f}, {"rise", 0.5f}, {"drift", 1.2f}})),
            celloDesign("cello-passionate", "Cello (passionate)", 0.544f, {0.7f, 2.6f, 14, 0.42f, 0.5f, 100, 0.2f},
                        celloVoice({{"pressure", 0.92f},
                                    {"contact", 1.05f},
                                    {"attack", 0.16f},
                                    {"swell", 0.9f},
                                    {"bite", 0.4f}},
                                   {{"rosin", 0.36f}, {"brightness", 0.6f}, {"decay", 0.75f}, {"shift", 0.12f}},
                                   {{"depth", 15}, {"delay", 0.22f}, {"rise", 0.4f}, {"drift", 1.2f}})),
            celloDesign("cello-concert-hall", "Cello (concert hall)", 0.568f, {0.9f, 3.8f, 32, 0.4f, 0.5f, 120, 0.36f},
                        celloVoice(bow, string, vibrato)),
        };
    }();
    return designs;
}

SoundDesign::Wired pianoWiring(const PianoSettings& piano) {
    WiredVoice voice("p");
    voice.add("hammer", "hammer@1",
              {{"hardness", piano.hardness}, {"position", piano.position}, {"noise", piano.noise}});
    voice.add("strings", "strings.piano@1",
              {{"detune", piano.detune}, {"ring", piano.ring}, {"brightness", piano.brightness}, {"release", piano.release}});
    voice.add("vca", "vca@1", {{"level", 1}});
    voice.link("voice.gate", "hammer.gate");
    voice.link("voice.freq", "hammer.freq");
    voice.link("voice.freq", "strings.freq");
    // The hammer excites the strings, and its knock also goes straight to the vca, so both it and
    // the strings' out reach vca.in. The strings also drive out's pan.
    voice.link("hammer.out", "strings.in");
    voice.link("hammer.knock", "vca.in");
    voice.link("strings.out", "vca.in");
    voice.link("vca.out", "out.in");
    voice.link("strings.pan", "out.pan");
    return voice.take();
}

const std::vector<SoundDesign>& pianoDesigns() {
    // Only Concert Grand passes player as true. The seven PianoSettings values are
    // brace-initialized in the struct's declared order.
    static const std::vector<SoundDesign> designs{
        pianoDesign("concert-grand", "Concert Grand", {0.5f, 0.125f, 1, 2.4f, 1, 1, 0.25f}, 0.338f,
                    {0.75f, 2.6f, 18, 0.6f, 0.5f, 150, 0.2f}, {1, 1, 0.7f, 0.25f}, true),
        pianoDesign("upright-piano", "Upright Piano", {0.45f, 0.11f, 1, 3, 0.75f, 0.85f, 0.25f}, 0.319f,
                    {0.4f, 1.2f, 8, 0.5f, 0.4f, 200, 0.14f}, {0.8f, 0.8f, 0.75f, 0.2f}, false),
        pianoDesign("felt-piano", "Felt Piano", {0.1f, 0.125f, 1.6f, 2, 0.9f, 0.5f, 0.5f}, 0.338f,
                    {0.7f, 3, 25, 0.45f, 0.5f, 180, 0.28f}, {1, 1, 0.7f, 0.35f}, false),
        pianoDesign("honky-tonk", "Honky-Tonk Piano", {0.75f, 0.11f, 1, 10, 0.8f, 1.3f, 0.25f}, 0.313f,
                    {0.35f, 1, 6, 0.6f, 0.3f, 200, 0.12f}, {0.8f, 0.7f, 0.75f, 0.15f}, false),
    };
    return designs;
}

} // namespace vl

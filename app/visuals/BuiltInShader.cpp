/*
 * Builds the catalogue of built-in visuals once, on the first call to all(), from fixed entries
 * whose scene text is fetched by id through builtInSceneSource. find scans that one vector, so its
 * pointers stay valid for the life of the program. visual() turns an entry into a Visual with
 * default knob values that names the entry's id. defaultVisual depends on the catalogue holding an
 * entry whose id is pulseID.
 */
#include "app/visuals/BuiltInShader.h"

#include "app/visuals/BuiltInScenes.h"

namespace vl {

namespace {

// The same id is both stored in the entry and used to fetch the scene text, so an id with no scene
// gets an empty source. Each param is {name, min, max, defaultValue} in VisualParam's field order.
BuiltInShader builtIn(std::string_view id, std::string name, std::vector<VisualParam> params,
                      std::string summary) {
    return {std::string(id),
            {std::move(name), std::string(builtInSceneSource(id)), std::move(params)},
            std::move(summary)};
}

// The order here is the order all() returns, and "pulse" stays first. For example {"Ring speed",
// 0.2f, 2, 0.9f} is a knob ranging from 0.2 to 2 that starts at 0.9.
std::vector<BuiltInShader> makeCatalogue() {
    return {
        builtIn(BuiltInShader::pulseID, "Pulse",
                {{"Swirl", 0, 2, 1}, {"Ring speed", 0.2f, 2, 0.9f}, {"Glow", 0, 2, 1}, {"Hue", 0, 1, 0}},
                "Rings from each note, a swirl that breathes with the sound, and a flash on every hit."),
        builtIn("neon-tunnel", "Neon Tunnel",
                {{"Speed", 0, 8, 2.5f},
                 {"Twist", 0, 1, 0.4f},
                 {"Glow", 0.2f, 2, 1},
                 {"Hue", 0, 1, 0.55f},
                 {"Spacing", 0.4f, 3, 1.2f}},
                "Fly down a neon tube: rings flare on every hit, and each note sends a coloured ring."),
        builtIn("aurora", "Aurora",
                {{"Speed", 0, 3, 0.6f}, {"Brightness", 0, 2, 1}, {"Warp", 0, 3, 1.2f}, {"Hue", 0, 1, 0}},
                "Northern lights over a lake: louder is brighter, hits ripple the water, and notes tint the "
                "sky."),
        builtIn(
            "melt", "Melt",
            {{"Melt", 0, 1, 0.6f},
             {"Turn", 0, 2, 0.6f},
             {"Pull", 0, 2, 1},
             {"Speed", 0, 2, 1},
             {"Size", 0, 2, 1}},
            "Hollow cubes and a horn that melt together over a moving floor. It turns on each beat, cubes "
            "swell with their notes, the floor surges with the beat."),
        builtIn("keys", "Keys", {{"Glow", 0, 2, 1}, {"Sway", 0, 1, 0.4f}, {"Hue", 0, 1, 0}},
                "A 3D keyboard: each note presses its key and lights it; a light runs along the back once a "
                "bar."),
        builtIn("party", "Party", {{"Lasers", 0, 2, 1}, {"Sway", 0, 2, 1}, {"Hue", 0, 1, 0}},
                "A mirrored fractal club: the camera moves on the beat, lasers flare on notes."),
        builtIn(
            "bars", "Bars", {{"Fall", 0.3f, 3, 1}, {"Glow", 0, 2, 1}, {"Hue", 0, 1, 0}},
            "A row of glowing level bars on a glossy floor: each note shoots its bar up, caps fall slowly, "
            "the camera moves on each bar."),
        builtIn(
            "horizon", "Horizon", {{"Speed", 0, 3, 1}, {"Sun", 0.5f, 1.6f, 1}, {"Hue", 0, 1, 0}},
            "A drive over a neon grid towards a striped sun: the grid surges on the beat, notes light their "
            "lanes, mountains rise with the level."),
        builtIn(
            "mandala", "Mandala", {{"Mirrors", 0.5f, 3, 1}, {"Twist", 0, 2, 1}, {"Hue", 0, 1, 0}},
            "A kaleidoscope with a mirror per beat: it turns and breathes on each beat, notes send out rings "
            "in their pitch's colour."),
        builtIn(
            "lava", "Lava", {{"Goo", 0, 2, 1}, {"Rise", 0.3f, 3, 1}, {"Hue", 0, 1, 0}},
            "A lava lamp: every note releases a blob placed by its pitch that rises and merges; blobs swell "
            "on the beat, colours change each bar."),
        builtIn("orrery", "Orrery", {{"Spin", 0, 3, 1}, {"Glow", 0, 2, 1}, {"Tilt", 0, 1, 0.4f}},
                "A sun with notes for moons: each note orbits at its pitch's distance in its pitch's colour, "
                "orbits light up across the bar."),
        builtIn(
            "arrivals", "Arrivals",
            {{"Spread", 0.05f, 0.5f, 0.18f}, {"Hue", 0, 1, 0.55f}, {"Glow", 0.3f, 2, 1}},
            "The song's next notes fly in and land on a ring exactly on their beat, glow while held and fade "
            "after release."),
    };
}

} // namespace

const std::vector<BuiltInShader>& BuiltInShader::all() {
    // A function-local static is initialised once even when several threads call at the same time,
    // and it is never rebuilt, which is what lets find hand out pointers into it.
    static const std::vector<BuiltInShader> catalogue = makeCatalogue();
    return catalogue;
}

const BuiltInShader* BuiltInShader::find(std::string_view id) {
    // A linear scan over the twelve entries with exact, case-sensitive comparison; the first match
    // wins.
    for (const BuiltInShader& entry : all())
        if (entry.id == id) return &entry;
    return nullptr;
}

Visual BuiltInShader::visual() const {
    // Passing no values makes the constructor fill in each knob's default, clamped to its range.
    // The entry's id becomes the visual's builtIn, and the visual has no bindings.
    return Visual(shader, std::nullopt, id);
}

Visual BuiltInShader::defaultVisual() {
    // find returns nullptr for an unknown id, and the result is dereferenced without a check, so
    // removing or renaming the pulse entry breaks this call.
    return find(pulseID)->visual();
}

} // namespace vl

/*
 * Assembles the factory sound lists. makeBaseDesigns appends every group of base designs to one
 * vector in a fixed order, and makeSongPartDesigns copies named designs out of such a list and
 * gives each copy its own generator chain. Three function-local statics cache the results:
 * baseDesigns, songPartDesigns (built from baseDesigns), and factoryDesigns, which copies both
 * into one list. So the first call to any of them may build the whole base list, while
 * buildFactoryDesigns repeats the same work without touching the statics. Slug lookup, the
 * New-badge name set, the unknown-slug message and the per-kind test note are also served from
 * here.
 */
#include "app/designs/FactoryDesigns.h"

#include "app/designs/DrumKit.h"
#include "app/designs/FactoryDesignParts.h"
#include "app/designs/InstrumentDesigns.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace vl {

namespace {

using Step = SoundDesign::Generator::Step;
using Reverb = SoundDesign::Effects::Reverb;
using Delay = SoundDesign::Effects::Delay;
using factory::presetHall;

// ---- Song-part sounds ---------------------------------------------------------------------------

Step presetEuclid(float steps, float hits, float rotate, float rate, float velocity, float accent, float gate) {
    // Packs the seven arguments, in this order, into the step's named values. Example:
    // presetEuclid(16, 4, 0, 2, 0.9f, 0, 0.5f) gives steps 16, hits 4, rotate 0, rate 2, velocity
    // 0.9, accent 0 and gate 0.5. The first string is the step's own name; the link in
    // wandering-bells refers to steps as drift and chance, matching such first strings.
    return {"euclid",
            "euclid@1",
            {{"steps", steps},
             {"hits", hits},
             {"rotate", rotate},
             {"rate", rate},
             {"velocity", velocity},
             {"accent", accent},
             {"gate", gate}}};
}

SoundDesign songPart(const std::vector<SoundDesign>& bases, std::string slug, std::string name, const std::string& base,
                     std::vector<Step> chain) {
    // Linear search for the first design whose slug equals base, so the bases list must already
    // hold that design; only a list built by makeBaseDesigns does.
    const auto found = std::find_if(bases.begin(), bases.end(), [&](const SoundDesign& d) { return d.slug == base; });
    // Because the song parts are built inside function-local statics, renaming a base slug such as
    // punch-kick makes the first call to songPartDesigns or factoryDesigns throw this.
    if (found == bases.end()) throw std::logic_error("the song-part sound " + slug + " names no base " + base);
    // Copies the whole base, including oscillators, filter, amp, level and effects, so a song part
    // sounds like its base except where the caller overrides fields afterwards.
    SoundDesign d = *found;
    d.slug = std::move(slug);
    d.name = std::move(name);
    // Replaces any generator the base had; the chain is its first member and the other two start
    // empty.
    d.generator = SoundDesign::Generator{std::move(chain), {}, {}};
    // Keeps the slug of the copied design alongside the new slug.
    d.base = base;
    return d;
}

std::vector<SoundDesign> makeSongPartDesigns(const std::vector<SoundDesign>& bases) {
    std::vector<SoundDesign> list;
    list.push_back(songPart(bases, "euclid-kick", "Euclid Kick", "punch-kick", {presetEuclid(16, 4, 0, 2, 0.9f, 0, 0.5f)}));
    list.push_back(songPart(bases, "backbeat-clap", "Backbeat Clap", "clap", {presetEuclid(16, 2, 4, 2, 0.7f, 0, 0.5f)}));
    list.push_back(songPart(bases, "offbeat-hat", "Off-beat Hat", "open-hat", {presetEuclid(16, 4, 2, 2, 0.55f, 0, 0.5f)}));
    list.push_back(songPart(bases, "euclid-hats", "Euclid Hats", "closed-hat",
                            {presetEuclid(16, 9, 0, 2, 0.35f, 0.2f, 0.5f),
                             {"chance", "chance@1", {{"amount", 0.8f}, {"humanise", 0.25f}}}}));
    // The chords step follows the euclid step and the chance step follows it, so the chain order
    // is the order the steps are listed.
    list.push_back(songPart(bases, "root-bass", "Root Bass", "rubber-bass",
                            {presetEuclid(16, 5, 2, 2, 0.85f, 0.15f, 0.8f),
                             {"chords", "chordnotes@1", {{"from", 3}, {"octave", 2}, {"span", 2}}},
                             {"chance", "chance@1", {{"amount", 0.95f}}}}));
    {
        SoundDesign d = songPart(bases, "chord-stabs", "Chord Stabs", "tine-piano",
                                 {presetEuclid(16, 4, 3, 2, 0.7f, 0, 0.8f),
                                  {"chords", "chordnotes@1", {{"from", 0}, {"order", 5}, {"octave", 4}, {"span", 1}}}});
        // Overrides only the copied delay; every other effect of tine-piano carries over
        // unchanged.
        d.effects.delay = Delay{375, 0.4f, 0.28f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = songPart(bases, "wandering-bells", "Wandering Bells", "temple-bell",
                                 {presetEuclid(7, 3, 0, 1, 0.6f, 0.15f, 2),
                                  {"chords", "chordnotes@1", {{"from", 2}, {"order", 4}, {"octave", 5}, {"span", 2}}},
                                  {"chance", "chance@1", {{"amount", 0.65f}, {"humanise", 0.15f}}}});
        // extra holds a drift step outside the chain, and the link feeds its output into the
        // chance step's amount, which starts at the 0.65 given above.
        d.generator->extra = {{"drift", "drift@1", {{"bars", 8}, {"centre", 0.6f}, {"depth", 0.3f}}}};
        d.generator->links = {{"drift.out", "chance.amount"}};
        d.effects.reverb = Reverb{0.9f, 0.4f, 0.45f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = songPart(bases, "riff-on-7", "Riff on 7", "tine-piano",
                                 {presetEuclid(7, 3, 0, 2, 0.72f, 0.15f, 1.5f),
                                  {"notes", "chordnotes@1", {{"from", 0}, {"order", 0}, {"octave", 4}, {"span", 2}}},
                                  {"chance", "chance@1", {{"amount", 0.95f}, {"humanise", 0.25f}}}});
        // Level, delay and hall replace the values copied from tine-piano.
        d.level = 0.527f;
        d.effects.delay = Delay{381.35593f, 0.42f, 0.3f};
        d.effects.hall = presetHall(0.6f, 3.8f, 20, 0.72f, 0.5f, 250, 0.3f);
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = songPart(bases, "bell-on-9", "Bell on 9", "glass-celesta",
                                 {presetEuclid(9, 2, 1, 2, 0.5f, 0.12f, 1.5f),
                                  {"notes", "chordnotes@1", {{"from", 0}, {"order", 3}, {"octave", 5}, {"span", 1}}},
                                  {"chance", "chance@1", {{"amount", 0.8f}, {"humanise", 0.12f}}}});
        d.level = 0.1855f;
        d.effects.hall = presetHall(0.6f, 3.8f, 20, 0.72f, 0.5f, 250, 0.38f);
        list.push_back(std::move(d));
    }
    // Nine designs, in the order they were pushed.
    return list;
}

// Each call appends to the same list, so this order is the list order. The drum kits, pianos and
// cellos are copied in one by one from their own functions, the kits right after the single drums.
std::vector<SoundDesign> makeBaseDesigns() {
    std::vector<SoundDesign> list;
    factory::addBasses(list);
    factory::addLeads(list);
    factory::addPads(list);
    factory::addKeys(list);
    factory::addPlucks(list);
    factory::addBells(list);
    factory::addBrass(list);
    factory::addDrums(list);
    for (const SoundDesign& design : DrumKit::kitDesigns()) list.push_back(design);
    factory::addEffects(list);
    factory::addOperatorDesigns(list);
    factory::addGrainDesigns(list);
    for (const SoundDesign& design : pianoDesigns()) list.push_back(design);
    for (const SoundDesign& design : celloDesigns()) list.push_back(design);
    return list;
}

} // namespace

const std::vector<SoundDesign>& baseDesigns() {
    // Built once, on the first call; concurrent first calls wait for it, and the reference stays
    // valid until the program ends.
    static const std::vector<SoundDesign> designs = makeBaseDesigns();
    return designs;
}

std::vector<SoundDesign> buildFactoryDesigns() {
    // Builds its own base list instead of reading baseDesigns, so no static is built or touched,
    // and the song parts are made from this same fresh list.
    std::vector<SoundDesign> list = makeBaseDesigns();
    // The temporary returned by makeSongPartDesigns lives until the loop ends, so each design can
    // be moved out of it.
    for (SoundDesign& design : makeSongPartDesigns(list)) list.push_back(std::move(design));
    return list;
}

const std::vector<SoundDesign>& songPartDesigns() {
    // The first call also builds baseDesigns if nothing has built it yet.
    static const std::vector<SoundDesign> designs = makeSongPartDesigns(baseDesigns());
    return designs;
}

const std::vector<SoundDesign>& factoryDesigns() {
    static const std::vector<SoundDesign> designs = [] {
        // Copies baseDesigns instead of sharing it, so the base designs are held twice; pointers
        // returned by findFactoryDesign point into this copy.
        std::vector<SoundDesign> list = baseDesigns();
        for (const SoundDesign& design : songPartDesigns()) list.push_back(design);
        return list;
    }();
    return designs;
}

const std::set<std::string, std::less<>>& newFactoryNames() {
    // std::less<> is transparent, so the set can be searched with a string_view or a literal
    // without building a std::string. Its entries are display names, not slugs.
    static const std::set<std::string, std::less<>> names{
        "Concert Grand", "Upright Piano",         "Felt Piano",     "Honky-Tonk Piano",
        "E-Piano",       "E-Piano (root66)",      "E-Piano DX",     "Cello (gut, intimate)",
        "Cello (bright)", "Cello (passionate)",   "Cello (concert hall)", "Driven Pulse Bass"};
    return names;
}

const SoundDesign* findFactoryDesign(std::string_view slug) {
    // Linear scan that includes the song parts; the first matching slug wins. The pointer stays
    // valid for the whole run because the list never changes. Example: clap finds the drum, while
    // backbeat-clap finds the song part built on it.
    for (const SoundDesign& design : factoryDesigns())
        if (design.slug == slug) return &design;
    return nullptr;
}

std::string unknownDesignMessage(std::string_view slug) {
    // The slug is copied into a std::string to join it in, placed as given with no trimming or
    // escaping.
    return "no factory design is called \xE2\x80\x9C" + std::string(slug) + "\xE2\x80\x9D";
}

int designTestNote(PatchKind kind) {
    // Kinds not named here, such as drums, pad, keys and fx, take the default branch.
    switch (kind) {
    case PatchKind::lead:
    case PatchKind::pluck:
    case PatchKind::bell:
        return 67;
    case PatchKind::bass:
        return 40;
    default:
        return 60;
    }
}

} // namespace vl

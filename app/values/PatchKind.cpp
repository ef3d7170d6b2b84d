/*
 * Looks up kinds and their colours, and guesses a kind when the tags name none. Guessing asks
 * ampEnvelope for the loudness envelope; that search follows the links into the first "out@1" node
 * and uses upstreamSource to step past "granular@1" and "analyzer@1" stages. It then reads only
 * the settings that node stores, along with usesFM's check of the wiring. Every function only
 * reads the patch, and the node pointers it returns point into patch.nodes.
 */
#include "app/values/PatchKind.h"

#include "platform/foundation/TextUtilities.h"

#include <QString>
#include <algorithm>
#include <set>

namespace vl {

namespace {

// Indexed by the enum's value, so this must keep the order of Value, as must the colour table
// below.
constexpr std::string_view rawValues[] = {"basic", "lead", "pad",   "keys",  "bass",
                                          "pluck", "bell", "brass", "drums", "fx"};

constexpr std::string_view adsrType = "env.adsr@1";
constexpr std::string_view hitType = "env.hit@1";

// The first node with the id, or none.
const Patch::Node* firstNode(const Patch& patch, std::string_view id) {
    // A linear search, so when two nodes share an id the earlier one wins.
    const auto found = std::find_if(patch.nodes.begin(), patch.nodes.end(),
                                    [&](const Patch::Node& node) { return node.id == id; });
    return found == patch.nodes.end() ? nullptr : &*found;
}

const Patch::Node* firstOfType(const Patch& patch, std::string_view type) {
    const auto found = std::find_if(patch.nodes.begin(), patch.nodes.end(),
                                    [&](const Patch::Node& node) { return node.type == type; });
    return found == patch.nodes.end() ? nullptr : &*found;
}

// The setting as the node stores it; none when it stores none.
std::optional<float> stored(const Patch::Node& node, const char* name) {
    // Missing settings give none rather than a catalogue default, which lets the guess's rules
    // tell "not stored" apart from a stored value.
    const auto found = node.params.find(name);
    if (found == node.params.end()) return std::nullopt;
    return float(found->second);
}

std::optional<PatchKind> kindOfTags(const std::vector<std::string>& tags) {
    // The set drops duplicates after lower-casing. Kind order, not tag order, decides: tags
    // {"Pad", "lead"} give lead, because lead comes before pad.
    std::set<std::string> lowered;
    for (const std::string& tag : tags) lowered.insert(toLowerUnicode(tag));
    for (const PatchKind kind : PatchKind::allCases())
        if (lowered.contains(std::string(kind.rawValue()))) return kind;
    return std::nullopt;
}

// Whether the patch is the default sound once the default takes the patch's id, name and metadata.
bool isDefaultSound(const Patch& patch) {
    Patch reference = Patch::defaultPatch();
    reference.id = patch.id;
    reference.name = patch.name;
    reference.meta = patch.meta;
    return reference == patch;
}

} // namespace

std::optional<PatchKind> PatchKind::fromRawValue(std::string_view rawValue) {
    for (const PatchKind kind : allCases())
        if (kind.rawValue() == rawValue) return kind;
    return std::nullopt;
}

std::string_view PatchKind::rawValue() const {
    return rawValues[value_];
}

PatchKind::Color PatchKind::color() const {
    static constexpr Color colors[] = {
        {0.55f, 0.60f, 0.68f, 1}, // basic
        {0.98f, 0.62f, 0.20f, 1}, // lead
        {0.55f, 0.45f, 0.98f, 1}, // pad
        {0.22f, 0.62f, 1.00f, 1}, // keys
        {0.95f, 0.30f, 0.40f, 1}, // bass
        {0.25f, 0.85f, 0.60f, 1}, // pluck
        {0.35f, 0.85f, 0.95f, 1}, // bell
        {0.95f, 0.80f, 0.25f, 1}, // brass
        {0.90f, 0.45f, 0.85f, 1}, // drums
        {0.60f, 0.90f, 0.30f, 1}, // fx
    };
    return colors[value_];
}

PatchKind PatchKind::guess(const Patch& patch) {
    if (const auto tagged = kindOfTags(patch.meta.tags)) return *tagged;

    // A patch whose output gain isn't driven by an envelope falls back to its first ADSR, wherever
    // that ADSR is wired.
    const Patch::Node* envelope = ampEnvelope(patch);
    if (envelope == nullptr) envelope = firstOfType(patch, adsrType);
    if (envelope == nullptr) return basic;
    // This is checked before any setting, so a hit envelope's attack or sustain never matters.
    if (envelope->type == hitType) return drums;

    const std::optional<float> attack = stored(*envelope, "attack");
    const std::optional<float> decay = stored(*envelope, "decay");
    const std::optional<float> sustain = stored(*envelope, "sustain");
    // An attack of 0.3 gives pad even with sustain 0, because this test comes before the sustain
    // test.
    if (attack && *attack >= 0.25f) return pad;
    const bool fm = usesFM(patch);
    // With sustain 0.02, decay 0.8 gives pluck whatever the FM wiring; decay 2 gives bell with FM
    // and keys without.
    if (sustain && *sustain <= 0.05f) {
        if (!decay || *decay <= 1) return pluck;
        return fm ? bell : keys;
    }
    if (fm) return brass;
    // Only a patch that no earlier rule claimed is compared in full with the default sound.
    return isDefaultSound(patch) ? basic : lead;
}

const Patch::Node* ampEnvelope(const Patch& patch) {
    const Patch::Node* out = firstOfType(patch, "out@1");
    if (out == nullptr) return nullptr;

    // Candidates are kept in link order, and duplicates only repeat a search. A source past a
    // granular or analyzer stage is tested in that stage's place.
    std::vector<std::string> candidates;
    for (const Patch::Link& link : patch.links)
        if (link.to.node == out->id) candidates.push_back(upstreamSource(patch, link.from.node));

    for (const std::string& candidate : candidates) {
        for (const Patch::Link& link : patch.links) {
            // Ports such as "gain" or "gain2" match. Links into other inputs of the candidate are
            // skipped.
            if (link.to.node != candidate || !link.to.port.starts_with("gain")) continue;
            const Patch::Node* source = firstNode(patch, link.from.node);
            // A gain source of another type doesn't stop the search; the next link or candidate is
            // tried.
            if (source != nullptr && (source->type == adsrType || source->type == hitType)) return source;
        }
    }
    return nullptr;
}

std::string upstreamSource(const Patch& patch, std::string_view id) {
    std::string current(id);
    std::set<std::string> visited;
    for (;;) {
        const Patch::Node* node = firstNode(patch, current);
        if (node == nullptr) break;
        if (node->type != "granular@1" && node->type != "analyzer@1") break;
        // This stops cycles. If granular A takes its input from granular B and B from A, a walk
        // from A returns A on its second visit.
        if (!visited.insert(current).second) break;
        const auto input = std::find_if(patch.links.begin(), patch.links.end(), [&](const Patch::Link& link) {
            // Only the first link into "in", in link order, is followed.
            return link.to.node == current && link.to.port == "in";
        });
        if (input == patch.links.end()) break;
        current = input->from.node;
    }
    return current;
}

bool usesFM(const Patch& patch) {
    for (const Patch::Link& link : patch.links) {
        // A single "pm" link into an FM operator is enough.
        if (link.to.port != "pm") continue;
        const Patch::Node* target = firstNode(patch, link.to.node);
        if (target != nullptr && target->type == "fm.op@1") return true;
    }
    for (const Patch::Node& node : patch.nodes) {
        if (node.type != "osc.sine@1") continue;
        const auto phaseLinks =
            std::count_if(patch.links.begin(), patch.links.end(), [&](const Patch::Link& link) {
                return link.to.node == node.id && link.to.port == "phase";
            });
        // One phase link is ordinary wiring; it takes two or more to count as FM.
        if (phaseLinks >= 2) return true;
    }
    return false;
}

} // namespace vl

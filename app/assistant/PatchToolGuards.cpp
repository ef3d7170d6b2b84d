// The guards on the model's patch edits: a darker or brighter request is answered by the tone
// controls the sound has, not by a new filter or an unrelated setting; a setting moves the way the
// user asked; wiring is removed only when the user asked to remove something.
#include "app/assistant/ChangeSummary.h"
#include "app/assistant/PatchDescription.h"
#include "app/assistant/PatchToolCall.h"
#include "app/model/PatchValidation.h"
#include "app/model/SynthModel.h"
#include "app/values/ReadableName.h"
#include "platform/foundation/TextUtilities.h"

#include <algorithm>
#include <array>
#include <set>

namespace vl {

namespace {

// Plain substring test, so a phrase also matches inside longer words: "drop" is found in "dropped"
// and "remove" in "removed".
bool guardContainsAny(std::string_view text, std::initializer_list<std::string_view> phrases) {
    return std::any_of(phrases.begin(), phrases.end(),
                       [&](std::string_view phrase) { return text.find(phrase) != std::string_view::npos; });
}

// Splits on every byte outside a–z (and outside 0–9 when keepDigits is set), so uppercase and
// non-ASCII letters act as separators; callers pass lowercased text. Example: "cut-off 2x" without
// digits gives cut, off, x.
std::vector<std::string> guardWords(std::string_view text, bool keepDigits) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        if ((c >= 'a' && c <= 'z') || (keepDigits && c >= '0' && c <= '9')) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// The running request's title, lowercased; none outside a request.
std::optional<std::string> guardRequestText(const SynthModel& model) {
    // Outside a request this gives none, and every guard that uses it then allows the edit.
    if (!model.requestStart()) return std::nullopt;
    return toLowerAscii(model.requestStart()->title);
}

// Only these two names count as tone settings, both for the guards and for the automatic tone
// nudge.
bool isToneSetting(std::string_view name) {
    return name == "cutoff" || name == "brightness";
}

struct ToneControl {
    std::string id;
    std::string param;
    float value;
};

// Lists a node's tone settings in catalog order, each with its stored value or else the catalog
// default. Effect nodes and types missing from the catalog give an empty list.
std::vector<ToneControl> toneControls(const Patch::Node& node) {
    std::vector<ToneControl> controls;
    if (node.type.starts_with("fx.")) return controls;
    const ModuleCatalog::Module* entry = ModuleCatalog::shared().module(node.type.view());
    if (entry == nullptr) return controls;
    for (const ModuleCatalog::Param& param : entry->params) {
        if (!isToneSetting(param.name)) continue;
        const auto stored = node.params.find(param.name);
        controls.push_back({node.id.str(), param.name,
                            stored != node.params.end() ? float(stored->second) : param.defaultValue});
    }
    return controls;
}

// Unlike toneControls, this does not skip effect nodes; callers that must exclude them test the
// "fx." prefix themselves.
bool hasToneSetting(const Patch::Node& node) {
    const ModuleCatalog::Module* entry = ModuleCatalog::shared().module(node.type.view());
    return entry && std::any_of(entry->params.begin(), entry->params.end(),
                                [](const ModuleCatalog::Param& p) { return isToneSetting(p.name); });
}

// Sorts a copy, so the patch's own node order is left as it is.
std::vector<Patch::Node> guardNodesInRackOrder(const Patch& patch) {
    std::vector<Patch::Node> nodes = patch.nodes;
    PatchDescription::sortByRackOrder(nodes);
    return nodes;
}

// Same scan as the tool-call file's node lookup: the first node with the id, or null.
const Patch::Node* guardNodeWithID(const Patch& patch, std::string_view id) {
    for (const Patch::Node& node : patch.nodes)
        if (node.id == id) return &node;
    return nullptr;
}

// Fallback for vibrato depth, whose direction words sit next to "vibrato" rather than the setting
// name. Phrases of both kinds, or of neither, give 0.
int vibratoDirection(std::string_view id, std::string_view setting, std::string_view text, const SynthModel& model) {
    if (setting != "depth") return 0;
    const Patch::Node* node = guardNodeWithID(model.patch(), id);
    if (node == nullptr || !node->type.starts_with("vibrato")) return 0;
    const bool more = guardContainsAny(text, {"more vibrato", "vibrato up", "stronger vibrato", "deeper vibrato",
                                              "wider vibrato"});
    const bool less = guardContainsAny(text, {"less vibrato", "vibrato down", "subtler vibrato", "gentler vibrato",
                                              "softer vibrato"});
    return more == less ? 0 : (more ? 1 : -1);
}

} // namespace

namespace ToneWords {

// Both flags may be true, as in "darker bass, brighter top", and callers treat that like neither.
// "less bright" counts as darker and "less dark" as brighter.
Flags toneWords(std::string_view text) {
    return {guardContainsAny(text, {"darker", "darken", "warmer", "duller", "mellow", "muffled", "less bright"}),
            guardContainsAny(text, {"brighter", "brighten", "crisper", "sharper", "more bite", "less dark"})};
}

// Any of these substrings lifts the removal guard for the whole request, for example "without
// reverb" or "simplify it".
bool asksForRemoval(std::string_view text) {
    return guardContainsAny(text, {"remove", "delete", "disconnect", "unwire", "unplug", "take out", "take away",
                                   "get rid", "without", "drop", "strip", "clean up", "simplify", "bypass",
                                   "no more"});
}

// True only if at least one word is a tone word and every word is a tone word or filler. Example:
// "make it a bit darker please" passes, "make the bass darker" fails on "bass", and empty text
// fails.
bool isToneOnlyRequest(std::string_view text) {
    static const std::set<std::string, std::less<>> tone{"darker", "darken", "warmer", "duller", "mellow", "mellower",
                                                         "muffled", "brighter", "brighten", "crisper", "sharper"};
    static const std::set<std::string, std::less<>> filler{
        "make", "it", "a", "bit", "little", "lot", "much", "more", "the", "sound", "please", "slightly", "way",
        "tone", "and", "too", "very", "really", "somewhat", "touch"};
    const std::vector<std::string> words = guardWords(text, false);
    if (std::none_of(words.begin(), words.end(), [](const std::string& w) { return tone.contains(w); })) return false;
    return std::all_of(words.begin(), words.end(),
                       [](const std::string& w) { return tone.contains(w) || filler.contains(w); });
}

// The last word of the setting's readable name is the key. At each place the key appears, up to
// three words back are searched for a raise or lower word, and the next word for "up" or "down".
// With the key "release", "a longer release" gives +1, "release down" gives −1, and cues both ways
// give 0.
int requestedDirection(std::string_view setting, std::string_view text) {
    static const std::set<std::string, std::less<>> raise{"more", "increase", "raise", "higher", "bigger",
                                                          "longer", "faster", "deeper", "wider", "up"};
    static const std::set<std::string, std::less<>> lower{"less", "decrease", "reduce", "lower", "smaller",
                                                          "shorter", "slower", "shallower", "narrower", "down"};
    const std::vector<std::string> nameWords = guardWords(toLowerAscii(readableName(setting)), true);
    if (nameWords.empty()) return 0;
    // Only the name's last word is matched, so a two-word name is found by its final word alone.
    const std::string& key = nameWords.back();
    const std::vector<std::string> words = guardWords(text, true);
    bool up = false, down = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] != key) continue;
        // The bound back <= i keeps i - back from going below the first word.
        for (std::size_t back = 1; back <= 3 && back <= i; ++back) {
            up = up || raise.contains(words[i - back]);
            down = down || lower.contains(words[i - back]);
        }
        if (i + 1 < words.size()) {
            up = up || words[i + 1] == "up";
            down = down || words[i + 1] == "down";
        }
    }
    return up == down ? 0 : (up ? 1 : -1);
}

} // namespace ToneWords

// Acts only on filter types, only under a request that is darker or brighter but not both, and
// only when some non-effect node already has a tone control; otherwise the filter may be added.
std::optional<std::string> refuseExtraFilter(std::string_view type, const SynthModel& model) {
    if (!type.starts_with("filter")) return std::nullopt;
    const std::optional<std::string> text = guardRequestText(model);
    if (!text) return std::nullopt;
    const ToneWords::Flags tone = ToneWords::toneWords(*text);
    if (tone.darker == tone.brighter) return std::nullopt;
    std::vector<ToneControl> controls;
    for (const Patch::Node& node : guardNodesInRackOrder(model.patch()))
        for (ToneControl& control : toneControls(node)) controls.push_back(std::move(control));
    if (controls.empty()) return std::nullopt;
    std::vector<std::string> written;
    // Every tone control is listed with its value in rack order, but the suggested nudge names
    // only the first.
    for (const ToneControl& control : controls)
        written.push_back(control.id + "." + control.param + " (" + PatchDescription::numberText(control.value) + ")");
    return "Rejected, nothing changed: the patch already has " + ChangeSummary::joinedList(written) +
           " for the tone. Instead of adding a filter, call nudgeParam with module \"" + controls.front().id +
           "\", param \"" + controls.front().param + "\", direction \"" + (tone.darker ? "down" : "up") + "\".";
}

// Refuses a non-tone edit during a tone-only request unless the edited node itself has a tone
// setting. The refusal text is borrowed from refuseExtraFilter, so nothing is refused when no tone
// control exists.
std::optional<std::string> refuseSideEdit(std::string_view id, std::string_view setting, const SynthModel& model) {
    if (isToneSetting(setting)) return std::nullopt;
    const std::optional<std::string> text = guardRequestText(model);
    if (!text || !ToneWords::isToneOnlyRequest(*text)) return std::nullopt;
    if (const Patch::Node* node = guardNodeWithID(model.patch(), id); node && hasToneSetting(*node))
        return std::nullopt;
    std::optional<std::string> refusal = refuseExtraFilter("filter", model);
    if (!refusal) return std::nullopt;
    constexpr std::string_view phrase = "Instead of adding a filter";
    // Depends on the exact sentence built in refuseExtraFilter. If that wording changes, the
    // replacement silently does nothing and the refusal still speaks of adding a filter.
    if (const std::size_t at = refusal->find(phrase); at != std::string::npos)
        refusal->replace(at, phrase.size(), "Instead of " + std::string(id) + "." + std::string(setting));
    return refusal;
}

std::optional<std::string> refuseWrongDirection(std::string_view id, std::string_view setting,
                                                std::optional<float> oldValue, float newValue,
                                                const SynthModel& model) {
    // With the old value unknown or unchanged there is nothing to judge.
    if (!oldValue || newValue == *oldValue) return std::nullopt;
    const std::optional<std::string> text = guardRequestText(model);
    if (!text) return std::nullopt;
    // An explicit direction for the setting wins; the vibrato phrases are tried only when none is
    // found.
    int direction = ToneWords::requestedDirection(setting, *text);
    if (direction == 0) direction = vibratoDirection(id, setting, *text, model);
    const std::string old = PatchDescription::numberText(*oldValue);
    const std::string where = std::string(id) + "." + std::string(setting) + " is " + old + " now.";
    if (direction != 0) {
        // With direction +1, moving 0.3 to 0.5 passes while 0.3 to 0.2 is refused, and the answer
        // names the opposite nudge.
        if ((newValue > *oldValue) == (direction > 0)) return std::nullopt;
        return "Rejected, nothing changed: the user asked for " +
               std::string(direction > 0 ? "more " : "less ") + toLowerAscii(readableName(setting)) +
               ", and " + where + " Use nudgeParam with direction " + (direction > 0 ? "up." : "down.");
    }
    // Without a stated direction only tone settings are judged, by darker or brighter. Under
    // "darker", cutoff 800 → 1200 is refused and 800 → 600 passes.
    if (!isToneSetting(setting)) return std::nullopt;
    const ToneWords::Flags tone = ToneWords::toneWords(*text);
    if (tone.darker && !tone.brighter && newValue > *oldValue)
        return "Rejected, nothing changed: darker means a lower " + std::string(setting) + ", and " + where +
               " Use nudgeParam with direction down.";
    if (tone.brighter && !tone.darker && newValue < *oldValue)
        return "Rejected, nothing changed: brighter means a higher " + std::string(setting) + ", and " + where +
               " Use nudgeParam with direction up.";
    return std::nullopt;
}

std::optional<std::string> refuseUnaskedRemoval(const std::vector<std::string>& linkIDs,
                                                std::optional<std::string_view> moduleID, const SynthModel& model) {
    const std::optional<std::string> text = guardRequestText(model);
    // A request that mentions removal in any form lets every removal through unchecked.
    if (!text || ToneWords::asksForRemoval(*text)) return std::nullopt;
    const Patch& patch = model.patch();
    const auto listed = [&](const Patch::Link& link) {
        return std::find(linkIDs.begin(), linkIDs.end(), link.id.view()) != linkIDs.end();
    };
    // Examine the links first: the trial check is the costly part, needed only when one is in use.
    std::string inUse;
    for (const Patch::Link& link : patch.links) {
        // Links into the module being removed go with it, so they never count as in use.
        if (!listed(link) || (moduleID && link.to.node == *moduleID)) continue;
        // A second, unlisted link into the same port keeps that input fed, so losing this link
        // cuts nothing.
        const bool fedElsewhere = std::any_of(patch.links.begin(), patch.links.end(), [&](const Patch::Link& other) {
            return !listed(other) && other.to.node == link.to.node && other.to.port == link.to.port;
        });
        if (fedElsewhere) continue;
        if (!inUse.empty()) inUse += ", ";
        inUse += link.from.node.str() + "." + link.from.port.str() + " → " + link.to.node.str() + "." +
                 link.to.port.str();
    }
    if (inUse.empty()) return std::nullopt;
    const std::string refusal =
        "Rejected: " + inUse +
        " is in use, and the user didn't ask to remove anything. Keep the wiring and change parameters instead.";
    // Taking modules and links out of a sound the engine plays adds no feedback loop and no memory;
    // only the effects' place between the summed voices and the master can come undone, so the trial
    // load into a scratch engine runs only when a global module or its wiring is touched.
    const auto isGlobal = [&](std::string_view id) {
        const Patch::Node* node = guardNodeWithID(patch, id);
        const ModuleCatalog::Module* entry = node ? ModuleCatalog::shared().module(node->type.view()) : nullptr;
        // A node missing from the patch, or a type missing from the catalog, counts as global and
        // sends the check down the full trial path.
        return entry == nullptr || entry->section != ModuleCatalog::Module::Section::voice;
    };
    bool touchesGlobal = moduleID && isGlobal(*moduleID);
    // A listed link with a global module at either end also forces the trial path.
    for (const Patch::Link& link : patch.links)
        if (listed(link)) touchesGlobal = touchesGlobal || isGlobal(link.from.node.view()) || isGlobal(link.to.node.view());
    // The open sound passed the whole check when it was committed. Taking voice modules and their
    // links out of it (no module of your own involved) can then break two rules only: a link left
    // pointing at the module taken out, and the output left with nothing linked into it. Both are
    // asked of the sound as it stands, without the copy and the whole check of a trial patch.
    const bool leavesDanglingLink = moduleID && std::any_of(patch.links.begin(), patch.links.end(), [&](const Patch::Link& link) {
        return !listed(link) && (link.from.node == *moduleID || link.to.node == *moduleID);
    });
    // Fast path: no global module is touched, no leftover link points at the removed module, and
    // the patch uses no groups.
    if (!touchesGlobal && !leavesDanglingLink && !patch.usesGroups()) {
        const Patch::Node* output = nullptr;
        bool instrument = false;
        for (const Patch::Node& node : patch.nodes) {
            if (moduleID && node.id == *moduleID) continue;
            // When several output nodes exist, the last one in patch order is the one checked.
            if (node.type == PatchRules::outputType) output = &node;
            instrument = instrument || node.type == PatchRules::instrumentType;
        }
        const bool outputFed = output != nullptr && std::any_of(patch.links.begin(), patch.links.end(), [&](const Patch::Link& link) {
            return !listed(link) && link.to.node == output->id && link.to.port == PatchRules::outputPort;
        });
        // A removal that would silence the sound is the editing model's to refuse, in its own words.
        if (!instrument && !outputFed) return std::nullopt;
        // The sound keeps an instrument or a fed output, so the removal would not break it and the
        // wiring refusal stands.
        return refusal;
    }
    // The trial drops the listed links and the removed module from a copy, tidies its macros, and
    // validates the result.
    Patch trial = patch;
    std::erase_if(trial.links, listed);
    if (moduleID) std::erase_if(trial.nodes, [&](const Patch::Node& node) { return node.id == *moduleID; });
    // As the editing model's road does: macro targets of the module taken out go with it.
    SynthModel::normalizeMacros(trial);
    // Global touches get the full validation; otherwise an empty function is passed as the third
    // argument.
    const std::optional<PatchOperationError> problem =
        touchesGlobal ? validatePatch(trial, ModuleCatalog::shared())
                      : validatePatch(trial, ModuleCatalog::shared(), [](const Patch&) {});
    // A trial that fails validation is left for the editing model to refuse with its own error.
    // Only a removal that would pass is refused here as unasked.
    if (problem) return std::nullopt;
    return refusal;
}

// Runs after the model's answer on its own lowercased copy of the request. It acts only when
// exactly one of darker or brighter is asked and ChangeSummary lists that aspect as missed.
void nudgeToneIfMissed(std::string_view request, const Patch& startPatch, SynthModel& model) {
    const ToneWords::Flags tone = ToneWords::toneWords(toLowerAscii(request));
    if (tone.darker == tone.brighter) return;
    const std::vector<std::string> missed = ChangeSummary::missedAspects(request, startPatch, model.patch());
    if (std::find(missed.begin(), missed.end(), tone.darker ? "darker" : "brighter") == missed.end()) return;
    for (const Patch::Node& node : guardNodesInRackOrder(model.patch())) {
        if (node.type.starts_with("fx.") || !hasToneSetting(node)) continue;
        // The catalog lookup is not null-checked because hasToneSetting above has already found
        // the entry.
        for (const ModuleCatalog::Param& param : ModuleCatalog::shared().module(node.type.view())->params) {
            if (!isToneSetting(param.name)) continue;
            // Goes through applyPatchToolCall, so the nudge meets the guards and counts against
            // the request's call limit; only the first tone setting found is moved, by 0.15 of its
            // travel.
            applyPatchToolCall(PatchToolCall::NudgeParam{node.id.str(), param.name, tone.darker ? -0.15 : 0.15},
                               model);
            return;
        }
    }
}

} // namespace vl

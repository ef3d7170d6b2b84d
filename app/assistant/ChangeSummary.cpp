/*
 * Compares two patches without changing either, matching nodes across them by id alone, so a
 * module whose id changed reads as one removed and one added. describe collects phrases in a fixed
 * order: setting changes module by module in rack order, then added modules, removed modules,
 * rewiring among modules both patches hold, and macro edits. It then joins the phrases into one
 * sentence. missedAspects splits the request into lower-case letter words and picks the aspects
 * from the static table that those words ask for. It tests each picked aspect against change
 * records, which are built at most once and only when some aspect is asked for.
 */
#include "app/assistant/ChangeSummary.h"

#include "app/assistant/PatchDescription.h"
#include "app/model/RefusalMessages.h"
#include "app/values/KnobScale.h"
#include "app/values/ReadableName.h"
#include "platform/foundation/TextUtilities.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace vl {

// Sorts the caller's vector in place; describe hands it a copy, so the later patch keeps its own
// node order.
void nodesInRackOrder(std::vector<Patch::Node>& nodes) {
    PatchDescription::sortByRackOrder(nodes);
}

namespace ChangeSummary {

namespace {

// Linear search returning the first node with that id, or null; it is called once per node inside
// loops, so describe and the records grow quadratically with the node count.
const Patch::Node* summaryNodeWithID(const Patch& patch, std::string_view id) {
    for (const Patch::Node& node : patch.nodes)
        if (node.id == id) return &node;
    return nullptr;
}

// Any NaN on either side counts as a change, so a value that is NaN both before and after still
// reads as changed.
bool summaryValuesDiffer(float a, float b) {
    return std::isnan(a) || std::isnan(b) || a != b;
}

// Flattens a link into one comparable text, e.g. node osc1 port out to node vcf port in gives
// "osc1.out>vcf.in"; link sets are compared through these texts.
std::string summaryLinkText(const Patch::Link& link) {
    return link.from.node.str() + "." + link.from.port.str() + ">" + link.to.node.str() + "." + link.to.port.str();
}

// A named setting is judged by the fixed list alone, whatever the module type. Only a record
// without a setting (an added module or a wiring change) falls back to the "filter" type prefix.
// So a "cutoff" change on any module counts as tone, while a filter's "resonance" change does not.
bool summaryIsTone(const std::optional<std::string>& setting, std::string_view type) {
    static const std::set<std::string, std::less<>> toneSettings{"cutoff", "brightness", "tone",
                                                                 "damping", "lowCut", "rosin"};
    if (setting) return toneSettings.contains(*setting);
    return type.starts_with("filter");
}

// True only when a setting is present and equals one of the names exactly, case included.
bool summarySettingIn(const std::optional<std::string>& setting, std::initializer_list<std::string_view> names) {
    return setting && std::find(names.begin(), names.end(), std::string_view(*setting)) != names.end();
}

// One module of the later sound that the edit touched, with the setting when one changed.
struct SummaryChangeRecord {
    std::string type;
    // Empty for a module that exists only in the later patch or whose links changed; these records
    // let type-only aspects such as reverb match.
    std::optional<std::string> setting;
};

// Gives one record per differing setting of a module both patches hold, one for a module only in
// the later patch, and one more when a kept module's links differ. Removed modules give none. A
// module can yield several records.
std::vector<SummaryChangeRecord> summaryChangeRecords(const Patch& before, const Patch& after) {
    std::vector<SummaryChangeRecord> records;
    // Sorts the texts so link order does not matter; duplicates are kept, so doubling a link
    // counts as a change.
    const auto linksOf = [](const Patch& patch, std::string_view id) {
        std::vector<std::string> texts;
        for (const Patch::Link& link : patch.links)
            if (link.from.node == id || link.to.node == id) texts.push_back(summaryLinkText(link));
        std::sort(texts.begin(), texts.end());
        return texts;
    };
    for (const Patch::Node& node : after.nodes) {
        const Patch::Node* old = summaryNodeWithID(before, node.id.view());
        if (old == nullptr) {
            records.push_back({node.type.str(), std::nullopt});
            continue;
        }
        // The union of both sides' names, so a setting that exists on only one side is still
        // visited.
        std::set<std::string> names;
        for (const auto& [name, value] : old->params) names.insert(name.str());
        for (const auto& [name, value] : node.params) names.insert(name.str());
        for (const std::string& name : names) {
            const std::optional<float> a = before.paramValue(node.id.view(), name);
            const std::optional<float> b = after.paramValue(node.id.view(), name);
            // A value present on only one side counts as a change here, unlike in describe, which
            // skips such settings.
            if (a.has_value() != b.has_value() || (a && b && summaryValuesDiffer(*a, *b)))
                records.push_back({node.type.str(), name});
        }
        if (linksOf(before, node.id.view()) != linksOf(after, node.id.view()))
            records.push_back({node.type.str(), std::nullopt});
    }
    return records;
}

} // namespace

// The table is built on the first call and shared afterwards; its order is the order missedAspects
// reports names in. darker and brighter share one matcher, so any tone change meets either
// request, whichever way the value moved.
const std::vector<Aspect>& aspects() {
    static const std::vector<Aspect> table{
        {"darker", {"darker", "darken", "warmer", "duller", "mellow", "mellower", "muffled"},
         [](std::string_view type, const std::optional<std::string>& setting) { return summaryIsTone(setting, type); }},
        {"brighter", {"brighter", "brighten", "crisper", "sharper", "airier"},
         [](std::string_view type, const std::optional<std::string>& setting) { return summaryIsTone(setting, type); }},
        {"vibrato", {"vibrato", "wobble"},
         [](std::string_view type, const std::optional<std::string>&) {
             // Decided by type alone, so adding a vibrato or LFO module, changing any of its
             // settings, or rewiring it all count.
             return type.starts_with("vibrato") || type.starts_with("lfo");
         }},
        {"reverb", {"reverb"},
         [](std::string_view type, const std::optional<std::string>&) { return type.starts_with("fx.reverb"); }},
        {"echo", {"delay", "echo"},
         [](std::string_view type, const std::optional<std::string>&) { return type.starts_with("fx.delay"); }},
        {"chorus", {"chorus"},
         [](std::string_view type, const std::optional<std::string>&) { return type.starts_with("fx.chorus"); }},
        {"attack", {"attack"},
         [](std::string_view, const std::optional<std::string>& setting) { return summarySettingIn(setting, {"attack"}); }},
        {"release", {"release"},
         [](std::string_view, const std::optional<std::string>& setting) { return summarySettingIn(setting, {"release"}); }},
        {"volume", {"louder", "quieter", "softer", "volume"},
         [](std::string_view, const std::optional<std::string>& setting) {
             // Decided by the setting name alone, on any module type; adding a module by itself
             // does not meet a volume request.
             return summarySettingIn(setting, {"level", "volume", "gain"});
         }},
    };
    return table;
}

// Example: {"a","b","c"} gives "a, b and c"; at i = 2, i + 1 equals the size, so " and " is used.
// Two items give "a and b".
std::string joinedList(const std::vector<std::string>& items) {
    if (items.empty()) return {};
    std::string text = items.front();
    for (std::size_t i = 1; i < items.size(); ++i) text += (i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

// The phrase order fixed below decides which phrases survive when the list is cut to three.
std::optional<std::string> describe(const Patch& before, const Patch& after, const ModuleCatalog& catalog) {
    std::vector<std::string> phrases;

    // Settings, module by module in rack order.
    std::vector<Patch::Node> nodes = after.nodes;
    nodesInRackOrder(nodes);
    for (const Patch::Node& node : nodes) {
        const Patch::Node* old = summaryNodeWithID(before, node.id.view());
        if (old == nullptr) continue;
        const std::optional<ModuleCatalog::Module> entry = catalog.moduleForNode(node);
        std::set<std::string> keys;
        for (const auto& [name, value] : old->params) keys.insert(name.str());
        for (const auto& [name, value] : node.params) keys.insert(name.str());
        std::vector<std::string> names;
        // With a catalog entry, names follow the catalog's parameter order and keys the entry does
        // not list are skipped; without one, the set gives alphabetical order.
        if (entry) {
            for (const ModuleCatalog::Param& param : entry->params)
                if (keys.contains(param.name)) names.push_back(param.name);
        } else {
            names.assign(keys.begin(), keys.end());
        }
        bool described = false;
        for (const std::string& name : names) {
            const std::optional<float> a = before.paramValue(node.id.view(), name);
            const std::optional<float> b = after.paramValue(node.id.view(), name);
            // Skips settings present on only one side and unchanged ones, so only real value moves
            // are phrased.
            if (!a || !b || !summaryValuesDiffer(*a, *b)) continue;
            const ModuleCatalog::Param* param = entry ? entry->param(name) : nullptr;
            // A catalog parameter is formatted through its knob scale for this module type;
            // otherwise the bare number is printed.
            const auto text = [&](float value) {
                if (param == nullptr) return formatNumber(value);
                return KnobScale::forSetting(*param, node.type).textFor(value);
            };
            phrases.push_back(moduleDisplayName(node.id.view(), after, catalog) + " " +
                              toLowerAscii(readableName(name)) + " " + text(*a) + " → " + text(*b));
            described = true;
        }
        // A module with no phrased setting still gets a generic phrase when its plugin() values
        // compare unequal.
        if (!described && !(old->plugin() == node.plugin()))
            phrases.push_back("changed " + moduleDisplayName(node.id.view(), after, catalog) + "'s settings");
    }

    // Added and removed modules.
    for (const Patch::Node& node : after.nodes) {
        // Added modules follow the later patch's node order, not rack order.
        if (summaryNodeWithID(before, node.id.view()) != nullptr) continue;
        const std::string name = moduleDisplayName(node.id.view(), after, catalog);
        // The article depends only on the first character being an upper-case vowel: "Echo" gets
        // "an", while "echo" or a name starting with a digit gets "a".
        const bool vowel = !name.empty() && std::string_view("AEIOU").find(name.front()) != std::string_view::npos;
        phrases.push_back("added " + std::string(vowel ? "an " : "a ") + name);
    }
    // Removed modules are named from the earlier patch, because the later one no longer holds
    // them.
    for (const Patch::Node& node : before.nodes)
        if (summaryNodeWithID(after, node.id.view()) == nullptr)
            phrases.push_back("removed the " + moduleDisplayName(node.id.view(), before, catalog));

    // Wiring between modules that both sounds hold.
    const auto keptLinks = [&](const Patch& patch) {
        std::set<std::string> texts;
        for (const Patch::Link& link : patch.links) {
            const bool kept = [&](std::string_view a, std::string_view b) {
                return summaryNodeWithID(before, a) && summaryNodeWithID(after, a) && summaryNodeWithID(before, b) &&
                       summaryNodeWithID(after, b);
            }(link.from.node.view(), link.to.node.view());
            if (kept) texts.insert(summaryLinkText(link));
        }
        return texts;
    };
    if (keptLinks(before) != keptLinks(after)) phrases.push_back("changed the wiring");
    if (before.macros != after.macros) phrases.push_back("changed the macros");

    if (phrases.empty()) return std::nullopt;
    // Example: six phrases keep the first three and add "3 more changes"; five give "2 more
    // changes"; four stay whole.
    if (phrases.size() >= 5) {
        const std::size_t dropped = phrases.size() - 3;
        phrases.resize(3);
        phrases.push_back(std::to_string(dropped) + " more changes");
    }
    std::string sentence = joinedList(phrases);
    // Every phrase has fixed text, so the sentence is never empty when its first character is
    // raised.
    sentence.front() = toUpperAscii(sentence.front());
    return sentence;
}

std::vector<std::string> missedAspects(std::string_view request, const Patch& before, const Patch& after) {
    std::set<std::string, std::less<>> words;
    std::string word;
    // Any character that is not an ASCII letter after lower-casing ends a word: "don't" yields
    // "don" and "t", and "Delay!" yields "delay".
    for (const char c : request) {
        const char lower = toLowerAscii(c);
        if (lower >= 'a' && lower <= 'z') {
            word += lower;
        } else if (!word.empty()) {
            words.insert(word);
            word.clear();
        }
    }
    // Flushes the final word when the request ends on a letter.
    if (!word.empty()) words.insert(word);

    std::vector<std::string> missed;
    std::optional<std::vector<SummaryChangeRecord>> records;
    for (const Aspect& aspect : aspects()) {
        const bool asked = std::any_of(aspect.words.begin(), aspect.words.end(),
                                       [&](const std::string& w) { return words.contains(w); });
        if (!asked) continue;
        if (!records) records = summaryChangeRecords(before, after);
        // An aspect is met when any single record matches; direction is not checked, so "darker"
        // is met by a cutoff that went up.
        const bool met = std::any_of(records->begin(), records->end(), [&](const SummaryChangeRecord& record) {
            return aspect.matches(record.type, record.setting);
        });
        if (!met) missed.push_back(aspect.name);
    }
    return missed;
}

} // namespace ChangeSummary
} // namespace vl

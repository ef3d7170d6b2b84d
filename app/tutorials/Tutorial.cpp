/*
 * Builds the note phrases and goal values that tutorial steps are made of, and judges a goal
 * against the open patch and the interface context. Goals are plain values filled in by the named
 * constructors. isMet switches on the kind, resolving module names to nodes through the manual
 * focus lookup and reading settings through the knob scale, so a goal sees what the knob shows.
 * spotlight and description turn the same fields into a focus link and a one-line text, while
 * find, next and soundName walk the shared built-in list and the steps in order.
 */
#include "app/tutorials/Tutorial.h"

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/Patch.h"
#include "app/manual/ManualFocus.h"
#include "app/values/KnobScale.h"

#include <cmath>
#include <sstream>

namespace vl {

// ---- Phrases ------------------------------------------------------------------------------------

Tutorial::Phrase Tutorial::Phrase::arpeggio(std::uint8_t root) {
    // With root 48 the pitches are 48, 52, 55 and 60, starting at 0, 0.45, 0.9 and 1.35 s, so the
    // last note ends at 1.7 s.
    const std::uint8_t pitches[] = {root, std::uint8_t(root + 4), std::uint8_t(root + 7), std::uint8_t(root + 12)};
    const double starts[] = {0, 0.45, 0.9, 1.35};
    Phrase phrase;
    for (int i = 0; i < 4; ++i) phrase.notes.push_back({pitches[i], starts[i], 0.35, 0.8f});
    return phrase;
}

Tutorial::Phrase Tutorial::Phrase::softToLoud(std::uint8_t root) {
    const std::uint8_t pitches[] = {root, std::uint8_t(root + 4), std::uint8_t(root + 7), std::uint8_t(root + 12)};
    // Velocities rise by a quarter per note, so the last and loudest note starts at 1.8 s and the
    // phrase ends at 2.3 s.
    const float velocities[] = {0.25f, 0.5f, 0.75f, 1.0f};
    const double starts[] = {0, 0.6, 1.2, 1.8};
    Phrase phrase;
    for (int i = 0; i < 4; ++i) phrase.notes.push_back({pitches[i], starts[i], 0.5, velocities[i]});
    return phrase;
}

Tutorial::Phrase Tutorial::Phrase::chord(std::uint8_t root) {
    const std::uint8_t pitches[] = {root, std::uint8_t(root + 4), std::uint8_t(root + 7), std::uint8_t(root + 11)};
    Phrase phrase;
    // Every note starts at 0, so all four sound together; root 60 gives 60, 64, 67 and 71.
    for (std::uint8_t pitch : pitches) phrase.notes.push_back({pitch, 0, 2.2, 0.8f});
    return phrase;
}

Tutorial::Phrase Tutorial::Phrase::repeated(std::uint8_t root) {
    Phrase phrase;
    const double starts[] = {0, 0.5, 1.0, 1.5};
    // Each 0.15 s note leaves a 0.35 s gap before the next one.
    for (int i = 0; i < 4; ++i) phrase.notes.push_back({root, starts[i], 0.15, 0.8f});
    return phrase;
}

// ---- Goals --------------------------------------------------------------------------------------

using Goal = Tutorial::Goal;

Goal Goal::playNotesGoal(int count) {
    Goal goal;
    goal.kind = Kind::playNotes;
    goal.count = count;
    return goal;
}

Goal Goal::showingGoal(ManualLink::Screen screen) {
    Goal goal;
    goal.kind = Kind::showing;
    goal.screen = screen;
    return goal;
}

Goal Goal::settingGoal(std::string module, std::string param, std::optional<float> above, std::optional<float> below) {
    Goal goal;
    goal.kind = Kind::setting;
    goal.module = std::move(module);
    goal.param = std::move(param);
    goal.above = above;
    goal.below = below;
    return goal;
}

Goal Goal::choiceGoal(std::string module, std::string param, float option) {
    Goal goal;
    goal.kind = Kind::choice;
    goal.module = std::move(module);
    goal.param = std::move(param);
    goal.option = option;
    return goal;
}

Goal Goal::panelGoal(Synth::Control control, std::optional<float> above, std::optional<float> below) {
    Goal goal;
    goal.kind = Kind::panel;
    goal.control = control;
    goal.above = above;
    goal.below = below;
    return goal;
}

Goal Goal::hasModuleGoal(std::string type) {
    Goal goal;
    goal.kind = Kind::hasModule;
    goal.type = std::move(type);
    return goal;
}

Goal Goal::linkedGoal(std::string from, std::string fromPort, std::string to, std::string toPort) {
    Goal goal;
    goal.kind = Kind::linked;
    goal.module = std::move(from);
    goal.fromPort = std::move(fromPort);
    goal.to = std::move(to);
    goal.toPort = std::move(toPort);
    return goal;
}

// The default Goal has kind read, which isMet never reports as met.
Goal Goal::readGoal() { return Goal(); }

Goal Goal::songPlayingGoal() {
    Goal goal;
    goal.kind = Kind::songPlaying;
    return goal;
}

// Asks the manual focus lookup for a port-less focus on the module (and setting, if given) and
// keeps only the node it lands on; when there is no target, the result is none.
std::optional<std::string> Goal::resolveNode(const Patch& patch, std::string_view module, std::optional<std::string> param) {
    ManualLink link{ManualLink::Focus{std::string(module), std::move(param), std::nullopt}};
    std::optional<Spotlight> target = manualFocusTarget(patch, link);
    if (!target) return std::nullopt;
    return target->node;
}

float Goal::shownValue(const Patch& patch, std::string_view node, std::string_view param) {
    // A setting with neither a stored value nor a default reads as 0.
    const float value = patch.paramValue(node, param).value_or(0.0f);
    const Patch::Node* found = nullptr;
    for (const Patch::Node& candidate : patch.nodes)
        if (candidate.id == node) {
            found = &candidate;
            break;
        }
    // If the node, its catalog module or the setting cannot be found, the raw value is used
    // unrounded.
    if (found == nullptr) return value;
    const ModuleCatalog::Module* module = ModuleCatalog::shared().module(found->type.view());
    if (module == nullptr) return value;
    const ModuleCatalog::Param* setting = module->param(param);
    if (setting == nullptr) return value;
    const KnobScale scale = KnobScale::forSetting(*setting, found->type);
    // The round trip through the knob's text rounds the value the way the knob displays it; if the
    // text does not parse back, the raw value stands.
    return scale.parse(scale.textFor(value), value).value_or(value);
}

namespace {

bool withinBounds(float value, const std::optional<float>& above, const std::optional<float>& below) {
    // Both bounds are strict and a missing bound always passes: with above 2, a value of 2 fails
    // and 2.01 passes.
    return (!above || value > *above) && (!below || value < *below);
}

} // namespace

bool Goal::isMet(const Patch& patch, const TutorialContext& context, std::int64_t notesAtStart) const {
    switch (kind) {
    // Only notes since the step began count: started at 10, now at 13, count 3 is met. An unset
    // callback means not met.
    case Kind::playNotes: return context.notesPlayed && context.notesPlayed() - notesAtStart >= count;
    case Kind::showing: return context.isShowing && context.isShowing(screen);
    case Kind::setting: {
        const std::optional<std::string> node = resolveNode(patch, module, param);
        if (!node) return false;
        return withinBounds(shownValue(patch, *node, param), above, below);
    }
    case Kind::choice: {
        const std::optional<std::string> node = resolveNode(patch, module, param);
        if (!node) return false;
        // Reads the stored value, not the shown one, and accepts anything strictly within 0.5 of
        // the option: option 2 matches from just above 1.5 to just below 2.5.
        const float value = patch.paramValue(*node, param).value_or(0.0f);
        return std::fabs(value - option) < 0.5f;
    }
    case Kind::panel: {
        // A panel goal without a control, or whose control has no target in this patch, is not
        // met.
        if (!control) return false;
        const std::optional<Synth::Target> target = control->target(patch);
        if (!target) return false;
        return withinBounds(shownValue(patch, target->path, target->setting), above, below);
    }
    case Kind::hasModule:
        // Only an exact match on the type string counts.
        for (const Patch::Node& node : patch.nodes)
            if (node.type == type) return true;
        return false;
    case Kind::linked: {
        // Both ends resolve without a setting, and the link must run in this direction, port to
        // port.
        const std::optional<std::string> from = resolveNode(patch, module);
        const std::optional<std::string> toNode = resolveNode(patch, to);
        if (!from || !toNode) return false;
        for (const Patch::Link& link : patch.links)
            if (link.from.node == *from && link.from.port == fromPort && link.to.node == *toNode && link.to.port == toPort)
                return true;
        return false;
    }
    // Never met from the patch or the context.
    case Kind::read: return false;
    case Kind::songPlaying: return context.songIsPlaying && context.songIsPlaying();
    }
    // Reached only for a kind value outside the enum.
    return false;
}

std::optional<ManualLink> Goal::spotlight() const {
    switch (kind) {
    case Kind::setting:
    case Kind::choice: return ManualLink{ManualLink::Focus{module, param, std::nullopt}};
    case Kind::panel:
        if (!control) return std::nullopt;
        return ManualLink{ManualLink::FocusPanel{*control}};
    // A wire goal points at the port the wire leaves from.
    case Kind::linked: return ManualLink{ManualLink::Focus{module, std::nullopt, fromPort}};
    default: return std::nullopt;
    }
}

namespace {

std::string number(float value) {
    std::ostringstream text;
    // The classic locale keeps the decimal point as "." whatever the global locale is.
    text.imbue(std::locale::classic());
    // Default stream formatting gives six significant digits, so 1000 prints as "1000" and 0.5 as
    // "0.5".
    text << value;
    return text.str();
}

std::string bounds(const std::optional<float>& above, const std::optional<float>& below) {
    std::string text;
    // Each part carries its own leading space: both bounds give " > 2 < 5", and no bounds give an
    // empty string.
    if (above) text += " > " + number(*above);
    if (below) text += " < " + number(*below);
    return text;
}

} // namespace

std::string Goal::description() const {
    switch (kind) {
    case Kind::playNotes: return "playNotes " + std::to_string(count);
    case Kind::showing: return "showing " + std::string(ManualLink::rawValue(screen));
    case Kind::setting: return "setting " + module + "." + param + bounds(above, below);
    case Kind::choice: return "choice " + module + "." + param + " = " + number(option);
    // A panel goal without a control prints "?".
    case Kind::panel: return "panel " + std::string(control ? control->rawValue() : "?") + bounds(above, below);
    case Kind::hasModule: return "hasModule " + type;
    case Kind::linked: return "linked " + module + "." + fromPort + " -> " + to + "." + toPort;
    case Kind::read: return "read";
    case Kind::songPlaying: return "songPlaying";
    }
    return {};
}

// ---- The list -----------------------------------------------------------------------------------

const Tutorial* Tutorial::find(std::string_view id) {
    // A linear scan; the pointer refers into the shared list.
    for (const Tutorial& tutorial : all())
        if (tutorial.id == id) return &tutorial;
    return nullptr;
}

const Tutorial* Tutorial::next(std::string_view id) {
    const std::vector<Tutorial>& list = all();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id) return i + 1 < list.size() ? &list[i + 1] : nullptr;
    return nullptr;
}

std::optional<std::string> Tutorial::soundName() const {
    // Steps are searched in order and each step's setup links in order, so the earliest OpenPatch
    // wins.
    for (const Step& step : steps)
        for (const ManualLink& link : step.setup)
            if (const auto* open = std::get_if<ManualLink::OpenPatch>(&link.action)) return open->name;
    return std::nullopt;
}

// Counts each change from white space (or the start) to a non-space character: "  two  words\n"
// gives 2, and an empty or all-space text gives 0. Only the six ASCII white-space characters
// separate words.
int tutorialWordCount(std::string_view text) {
    int words = 0;
    bool inWord = false;
    for (char c : text) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
        if (!space && !inWord) ++words;
        inWord = !space;
    }
    return words;
}

} // namespace vl

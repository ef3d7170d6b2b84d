/*
 * Builds the texts of refused edits from values, the catalogue and the patch. floatDescription is
 * the one float writer: formatKnobBound always uses it, and formatNumber falls back to it for
 * values that are not plain whole numbers. joined writes every name list in these refusals, and
 * inQuotes wraps each name in the refusalText quotation marks. engineRefusalMessage turns each
 * PatchError case into one sentence, and sends the section-crossing case to
 * sectionMismatchMessage, which picks its wording by the way the link crosses.
 */
#include "app/model/RefusalMessages.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace vl {

namespace {

namespace text = refusalText;

// The text of a 32-bit float as the application writes one for people: the shortest digits that read
// back as the same float, in plain notation with ".0" on whole numbers, and in exponent form below
// 0.0001 and from 2^24 (where a float stops holding every whole number) in magnitude.
std::string floatDescription(float value) {
    // Fixed notation is only chosen for finite magnitudes from 1e-4 up to 2^24, or for zero,
    // infinities and NaN, so its text stays far below this size.
    char buffer[64];
    const float magnitude = std::fabs(value);
    // Zero, infinities and NaN never take exponent form. For example, 1e-5f gives "1e-05" and
    // 16777216.0f gives "1.6777216e+07".
    const bool exponent =
        std::isfinite(value) && value != 0 && (magnitude < 1e-4f || magnitude >= 16777216.0f);
    const auto result =
        exponent ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific)
                 : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    // to_chars writes no terminating null, so the string is taken from the start of the buffer to
    // the returned end.
    std::string written(buffer, result.ptr);
    // Only finite fixed-notation text gets the suffix. For example, 3.0f writes "3" and becomes
    // "3.0", while "inf" and "nan" stay as written.
    if (!exponent && std::isfinite(value) && written.find('.') == std::string::npos) written += ".0";
    return written;
}

// A separator goes before each name that follows text already written, so an empty range gives an
// empty string.
template <class Items, class Name>
std::string joined(const Items& items, Name name) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += ", ";
        out += name(item);
    }
    return out;
}

// The sentence of a link between sections that do not meet, for each way it joins them.
std::string sectionMismatchMessage(const PatchError& error) {
    using Crossing = PatchError::Crossing;
    // Both prefixes are built once and shared by the cases below.
    const std::string link = "Link " + error.link();
    const std::string into = link + " into " + inQuotes(error.node());
    switch (error.crossing()) {
    // Falls through to the shared sentence after the switch, which also covers any crossing value
    // the switch does not list.
    case Crossing::voicesToEffects:
        break;
    case Crossing::settingFromVoice:
        return link + " turns a setting of " + inQuotes(error.node()) +
               ", a module played once per patch: only a once-per-patch source such as lfo.global@1 can turn "
               "it (the link comes from a module that runs once per voice).";
    case Crossing::trackNotes:
        return link + " takes the track's notes into " + inQuotes(error.node()) +
               ": they can only go into voice@1.notes, a Plugin's notes (au.instrument@1) or perform@1.in.";
    case Crossing::noteModule:
        return into + " joins a note module to another section: note modules reach the voices only through "
                      "voice.notes.";
    case Crossing::visualModule:
        return into + " links a visual module to modules of two sections: a visual module (an XY Plot, a "
                      "shader-art step) runs in one section.";
    }
    return link + " joins a per-voice module straight to an effect. Effects take the voices' sum from voices@1 "
                  "(left/right) and end in master@1.";
}

} // namespace

std::string inQuotes(std::string_view value) {
    return std::string(text::openQuote) + std::string(value) + std::string(text::closeQuote);
}

std::string formatNumber(float value) {
    // Only values that equal their rounded value take the digit path. For example, 2.5f rounds to
    // 3, so it is written by floatDescription as "2.5".
    const float whole = std::round(value); // halves away from zero
    // Between 10,000,000 and 2^24 a whole value is written in fixed notation with ".0". For
    // example, 12,000,000 gives "12000000.0".
    if (std::isfinite(value) && value == whole && std::fabs(value) < 10'000'000.0f)
        return std::to_string(std::int64_t(whole)); // -0 gives "0"
    return floatDescription(value);
}

std::string formatKnobBound(float value) {
    return floatDescription(value);
}

// Only top-level nodes are searched, and the first node with the id decides: its name, else its
// catalogue title, else the id itself.
std::string moduleDisplayName(std::string_view id, const Patch& patch, const ModuleCatalog& catalog) {
    for (const Patch::Node& node : patch.nodes) {
        if (node.id != id) continue;
        if (node.name()) return *node.name();
        if (const std::optional<ModuleCatalog::Module> entry = catalog.moduleForNode(node))
            return entry->title;
        return std::string(id);
    }
    return std::string(id);
}

std::string portList(const std::vector<ModuleCatalog::Port>& ports) {
    // An empty list gives "none" instead of the empty string joined would return.
    if (ports.empty()) return "none";
    return joined(ports, [](const ModuleCatalog::Port& port) { return port.name; });
}

PatchOperationError unknownModuleTypeError(std::string_view type, const ModuleCatalog& catalog) {
    return PatchOperationError(
        "Unknown module type " + inQuotes(type) + ". Known types: " +
        joined(catalog.modules, [](const ModuleCatalog::Module& m) { return m.type; }) + ".");
}

PatchOperationError missingModuleError(std::string_view id, const Patch& patch) {
    return PatchOperationError("There is no module " + inQuotes(id) + ". Modules: " +
                               joined(patch.nodes, [](const Patch::Node& node) { return node.id; }) + ".");
}

std::optional<PatchOperationError> parameterValueError(const ModuleCatalog::Param& param,
                                                       std::string_view nodeID, float value) {
    const std::string setting = std::string(nodeID) + "." + param.name;
    // NaN fails both bound comparisons, so it must be caught here before it reaches the range
    // sentence. Both bounds are inclusive.
    if (!std::isfinite(value)) return PatchOperationError(setting + " must be a number.");
    if (param.min <= value && value <= param.max) return std::nullopt;
    return PatchOperationError(formatNumber(value) + " is out of range for " + setting + ": use " +
                               formatNumber(param.min) + std::string(text::ellipsis) +
                               formatNumber(param.max) + ".");
}

PatchOperationError missingParameterError(std::string_view name, std::string_view nodeID,
                                          const ModuleCatalog::Module& module) {
    const std::string start = "Module " + inQuotes(nodeID) + " (" + module.type + ") has no parameter";
    // Appending "s." to the start gives "has no parameters.".
    if (module.params.empty()) return PatchOperationError(start + "s.");
    return PatchOperationError(start + " " + inQuotes(name) + ". Its parameters: " +
                               joined(module.params, [](const ModuleCatalog::Param& p) { return p.name; }) +
                               ".");
}

std::string engineRefusalMessage(const PatchError& error) {
    using Case = PatchError::Case;
    // Every case returns from inside the switch; a case value outside it falls back to the error's
    // own what() text.
    switch (error.errorCase()) {
    case Case::invalidJSON:
        return "The patch is not valid JSON: " + error.text() + ".";
    case Case::futureSchemaVersion:
        return "The patch uses a newer format (v" + std::to_string(error.version()) + ").";
    case Case::unknownType:
        return "Module " + inQuotes(error.node()) + " has an unknown type " + inQuotes(error.type()) + ".";
    case Case::missingNode:
        return "Link " + error.link() + " refers to a missing module " + inQuotes(error.node()) + ".";
    case Case::unknownPort:
        return "Link " + error.link() + " uses an unknown port on " + inQuotes(error.node()) + ": " +
               error.detail() + ".";
    case Case::portTypeMismatch:
        return "Link " + error.link() + " joins ports of different types: " + error.detail() + ".";
    case Case::cycle:
        // Node ids are listed in the order the error gives them.
        return "That would make a feedback loop (" +
               joined(error.nodes(), [](const std::string& node) { return node; }) +
               "), which needs a delay module.";
    case Case::loopRefused:
        return error.reason() + ".";
    case Case::duplicateId:
        return "The id " + inQuotes(error.text()) + " is used twice.";
    case Case::noOutput:
        return "The patch's outputs are incomplete: " + error.text() +
               ". It needs exactly one out@1, and effects need one master@1.";
    case Case::unknownParam:
        return "Module " + inQuotes(error.node()) + " has no parameter " + inQuotes(error.param()) + ".";
    case Case::sectionMismatch:
        return sectionMismatchMessage(error);
    case Case::busy:
        return std::string(text::engineBusy);
    case Case::tooLarge:
        // The module clause is added only when the error names a node. For example, with "delay@1"
        // the text reads "… allows (module “delay@1” passes the limit). Use fewer …".
        return std::string(text::tooLarge) +
               (error.node().empty() ? std::string() : " (module " + inQuotes(error.node()) + " passes the limit)") +
               ". " + std::string(text::tooLargeAdvice);
    }
    return error.what();
}

} // namespace vl

/*
 * Judges whether an output may be wired into an input, and writes the sentences that explain
 * ports. The full check runs in a fixed order: same node, already linked, a crossing between voice
 * and global sections, the catalogue's port rules, pass-through inputs, then a table indexed by
 * the two port kinds. It is written once as a template over how the patch is queried. Scans walks
 * the patch's lists for each question, while WireChecker indexes nodes and links once, so many
 * targets from one source cost no further passes. Both add their work to a per-thread step
 * counter. The text helpers format titles, wiring lists, kind lines and numbers without the
 * process locale.
 */
#include "app/flow/WiringRules.h"

#include "app/model/PatchValidation.h"
#include "platform/foundation/TextUtilities.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <set>

namespace vl {

namespace {

using K = PortKind;
using V = WireVerdict;
namespace T = WiringText;

// Rows: the output's kind; columns: the input's kind, both in the order of allPortKinds.
const std::array<std::array<V, 6>, 6>& verdictTable() {
    // Built once, on first call. Example: wireVerdict(audio, control) reads row 0, column 1, a
    // converter carrying the audioToControl sentence. The notes row refuses everything except
    // notes, and the notes column refuses every output except notes.
    static const std::array<std::array<V, 6>, 6> table{{
        // audio
        {V::fine(), V::converter(T::audioToControl), V::refused(T::onlyNotes), V::converter(T::audioToGate),
         V::refused(T::viewsJoinViews), V::refused(T::dontJoin)},
        // control
        {V::converter(T::controlToAudio), V::fine(), V::refused(T::onlyNotes), V::converter(T::controlToGate),
         V::refused(T::viewsJoinViews), V::refused(T::dontJoin)},
        // notes
        {V::refused(T::notesIntoNotes), V::refused(T::notesIntoNotes), V::fine(), V::refused(T::notesIntoNotes),
         V::refused(T::notesIntoNotes), V::refused(T::notesIntoNotes)},
        // gate
        {V::converter(T::gateToAudio), V::converter(T::gateToControl), V::refused(T::onlyNotes), V::fine(),
         V::refused(T::viewsJoinViews), V::refused(T::dontJoin)},
        // visual
        {V::refused(T::viewsJoinViews), V::refused(T::viewsJoinViews), V::refused(T::onlyNotes),
         V::refused(T::viewsJoinViews), V::fine(), V::refused(T::viewsJoinViews)},
        // list
        {V::refused(T::dontJoin), V::refused(T::dontJoin), V::refused(T::onlyNotes), V::refused(T::dontJoin),
         V::refused(T::viewsJoinViews), V::fine()},
    }};
    return table;
}

// The nodes and links gone through by the whole checks of wires on this thread (see wireCheckSteps).
thread_local std::uint64_t wireSteps = 0;

// The section of a top-level node; none without a node or entry.
std::optional<ModuleCatalog::Module::Section> sectionOf(const Patch::Node* node, const ModuleCatalog& host) {
    // A missing node, or one with no catalogue module, has no section, so the voice/global rule
    // cannot fire for it.
    if (node == nullptr) return std::nullopt;
    const auto module = host.moduleForNode(*node);
    if (!module) return std::nullopt;
    return module->section;
}

// What the whole check of one wire asks of the patch, found by going through its nodes and links.
struct Scans {
    const Patch& patch;
    const Patch::Link::Endpoint& source;

    // Whether a link from the source ends at the target.
    bool linked(const Patch::Link::Endpoint& target) const {
        // Each question costs a full pass. It is counted at full length even when any_of stops
        // early.
        wireSteps += patch.links.size();
        return std::any_of(patch.links.begin(), patch.links.end(),
                           [&](const Patch::Link& link) { return link.from == source && link.to == target; });
    }
    // The first top-level node of an id, or null.
    const Patch::Node* node(std::string_view id) const {
        wireSteps += patch.nodes.size();
        const auto found = std::find_if(patch.nodes.begin(), patch.nodes.end(),
                                        [&](const Patch::Node& node) { return node.id == id; });
        // When ids repeat, the first node with that id wins.
        return found == patch.nodes.end() ? nullptr : &*found;
    }
    // Whether any link ends at the target.
    bool taken(const Patch::Link::Endpoint& target) const {
        wireSteps += patch.links.size();
        return std::any_of(patch.links.begin(), patch.links.end(),
                           [&](const Patch::Link& link) { return link.to == target; });
    }
};

// Null when the node is not laid out, or it has no such output.
const FlowLayout::PortAnchor* outputAnchor(const FlowLayout& layout, const Patch::Link::Endpoint& end) {
    const FlowLayout::NodeBox* box = layout.node(end.node);
    return box == nullptr ? nullptr : box->output(end.port);
}

const FlowLayout::PortAnchor* inputAnchor(const FlowLayout& layout, const Patch::Link::Endpoint& end) {
    const FlowLayout::NodeBox* box = layout.node(end.node);
    return box == nullptr ? nullptr : box->input(end.port);
}

// The refusal of a link the editing model refused, told by the kinds of its two ends.
V refusalByKinds(const FlowLayout::PortAnchor* output, const FlowLayout::PortAnchor* input) {
    // Without both anchors there are no kinds to go by, so the general sentence is used.
    if (input == nullptr || output == nullptr) return V::refused(T::dontJoin);
    const K from = output->kind, to = input->kind;
    // Tests are tried in order. Control into control gets the note-number sentence; other
    // same-kind pairs get dontJoin; then a notes output, then a notes input, then a visual port on
    // either side; everything left, such as gate into audio, gets dontJoin.
    if (from == K::control && to == K::control) return V::refused(T::noteNumbers);
    if (from == to) return V::refused(T::dontJoin);
    if (from == K::notes) return V::refused(T::notesIntoNotes);
    if (to == K::notes) return V::refused(T::onlyNotes);
    if (from == K::visual || to == K::visual) return V::refused(T::viewsJoinViews);
    return V::refused(T::dontJoin);
}

// printf's "%.Nf" without the process locale.
std::string fixed(double value, int decimals) {
    // to_chars writes no terminating zero; its result pointer marks the end of the text. The
    // decimal point is always '.', whatever the locale.
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                                      decimals);
    return std::string(buffer.data(), result.ptr);
}

constexpr std::string_view minusSign = "\u2212";

} // namespace

WireVerdict wireVerdict(PortKind output, PortKind input) {
    // Both kinds must convert to 0–5, the table's rows and columns.
    return verdictTable()[std::size_t(output)][std::size_t(input)];
}

namespace {

// The whole check of a wire, asking the patch through `find` (Scans, or the indexes of a WireChecker).
template <class Find>
WireVerdict verdictOf(const Patch::Link::Endpoint& source, const Patch::Link::Endpoint& target, const Patch& patch,
                      const FlowLayout& layout, const ModuleCatalog& host, const Find& find) {
    // Any two ports of the same node are refused, whatever the ports.
    if (source.node == target.node) return V::refused(T::itself);
    if (find.linked(target)) return V::refused(T::already);

    using Section = ModuleCatalog::Module::Section;
    const Patch::Node* fromNode = find.node(source.node);
    const Patch::Node* toNode = find.node(target.node);
    const auto from = sectionOf(fromNode, host), to = sectionOf(toNode, host);
    // Both directions across the voice/global boundary are refused. A setting input gets the
    // Global LFO sentence; any other input gets the effects sentence. If either side has no
    // section, this check is skipped.
    if ((from == Section::voice && to == Section::global) || (from == Section::global && to == Section::voice)) {
        const FlowLayout::PortAnchor* input = inputAnchor(layout, target);
        if (input != nullptr && input->isSetting) return V::refused(T::globalLFO);
        return V::refused(T::effectsTakeTheSum);
    }

    const FlowLayout::PortAnchor* output = outputAnchor(layout, source);
    const FlowLayout::PortAnchor* input = inputAnchor(layout, target);
    // When the catalogue's port check returns a value that tests true, the link is refused, and
    // the sentence is chosen from the two kinds.
    if (checkLinkPorts(source.node, source.port, target.node, target.port, fromNode, toNode, patch, host))
        return refusalByKinds(output, input);
    // Without anchors, the kind table cannot be consulted, so the wire is let through.
    if (output == nullptr || input == nullptr) return V::fine();
    // Audio or control into a pass-through input that nothing feeds yet is accepted, whatever the
    // input's kind. Once that input is taken, the kind table decides.
    if ((output->kind == K::audio || output->kind == K::control) && input->passesThrough && !find.taken(target))
        return V::fine();
    return wireVerdict(output->kind, input->kind);
}

} // namespace

WireVerdict wireVerdict(const Patch::Link::Endpoint& source, const Patch::Link::Endpoint& target, const Patch& patch,
                        const FlowLayout& layout, const ModuleCatalog& host) {
    return verdictOf(source, target, patch, layout, host, Scans{patch, source});
}

WireChecker::WireChecker(Patch::Link::Endpoint source, const Patch& patch, const FlowLayout& layout,
                         const ModuleCatalog& host)
    : source_(std::move(source)), patch_(patch), layout_(layout), host_(host) {
    nodes_.reserve(patch.nodes.size());
    // try_emplace keeps the first node of a repeated id, as Scans::node does. The keys are views
    // into the patch's ids, which is one reason the patch must stay unchanged.
    for (const Patch::Node& node : patch.nodes) nodes_.try_emplace(node.id.view(), &node); // the first of an id
    taken_.reserve(patch.links.size());
    for (const Patch::Link& link : patch.links) {
        taken_.insert(link.to);
        // Only links leaving this checker's source count as already wired.
        if (link.from == source_) linked_.insert(link.to);
    }
    // The whole cost is counted here, once; each later verdict only does hash lookups and adds
    // nothing.
    wireSteps += patch.nodes.size() + patch.links.size();
}

WireVerdict WireChecker::verdict(const Patch::Link::Endpoint& target) const {
    // Gives verdictOf the same three questions as Scans, answered from the indexes.
    struct Find {
        const WireChecker& checker;
        bool linked(const Patch::Link::Endpoint& end) const { return checker.linked_.contains(end); }
        const Patch::Node* node(std::string_view id) const {
            const auto found = checker.nodes_.find(id);
            return found == checker.nodes_.end() ? nullptr : found->second;
        }
        bool taken(const Patch::Link::Endpoint& end) const { return checker.taken_.contains(end); }
    };
    return verdictOf(source_, target, patch_, layout_, host_, Find{*this});
}

std::uint64_t wireCheckSteps() {
    return wireSteps;
}

std::string portTitle(const FlowLayout::PortAnchor& anchor) {
    const std::string n = anchor.name.str();
    const std::string direction = anchor.isInput ? "in" : "out";
    // Generic names get the kind's word plus the side, indexed in allPortKinds order. Only audio
    // and control keep a side note: an audio output named "left" gives "Sound out (left)", while a
    // visual input named "left" gives "Panel in".
    if (n == "in" || n == "out" || n == "left" || n == "right") {
        static constexpr std::array<std::string_view, 6> words{"Sound ", "Level ", "Notes ", "Gate ", "Panel ", "List "};
        std::string title = std::string(words[std::size_t(anchor.kind)]) + direction;
        if ((anchor.kind == K::audio || anchor.kind == K::control) && (n == "left" || n == "right"))
            title += " (" + n + ")";
        return title;
    }
    // These names read the same whatever the port's kind.
    if (n == "notes") return "Notes " + direction;
    if (n == "gate") return "Gate " + direction;
    static const std::array<std::pair<std::string_view, std::string_view>, 17> readable{{
        {"freq", "Pitch"},     {"pitch", "Pitch bend"}, {"env", "Envelope"},       {"mod", "Modulation"},
        {"pm", "Phase modulation"}, {"amp", "Level"},  {"gain", "Gain"},          {"gain2", "Second gain"},
        {"velocity", "Velocity"}, {"note", "Note number"}, {"step", "Step"},     {"amount", "Amount"},
        {"phase", "Phase"},    {"content", "Panel"},    {"next", "Next view"},    {"view", "View"},
        {"value", "Value"},
    }};
    // A linear search over the 17 pairs; the first match wins.
    for (const auto& [name, words] : readable)
        if (name == n) return std::string(words);
    std::string title = n;
    // Otherwise the name is kept with its first ASCII letter raised: "cutoff" becomes "Cutoff". An
    // empty name stays empty.
    if (!title.empty()) title[0] = toUpperAscii(title[0]);
    return title;
}

std::string readableList(const std::vector<std::string>& names) {
    std::vector<std::string> unique;
    std::set<std::string_view> seen;
    // The set holds views into the caller's strings, which outlive the loop; a repeated name after
    // its first is skipped.
    for (const std::string& name : names)
        if (seen.insert(name).second) unique.push_back(name);
    std::string text;
    for (std::size_t i = 0; i < unique.size(); ++i) {
        // With three names, the second is joined by ", " and the last by " and ", giving "Osc,
        // Noise and LFO". Two names give "A and B", and one name stands alone.
        if (i > 0) text += i + 1 == unique.size() ? " and " : ", ";
        text += unique[i];
    }
    return text;
}

std::string portExplanation(const FlowLayout::PortAnchor& anchor, std::string_view nodeID, const FlowLayout& layout) {
    // Sorts the links by port again on every call; the other overload reuses one sorting across
    // many ports.
    return portExplanation(anchor, nodeID, layout, FlowLayout::LinksByPort(layout, nodeID));
}

std::string portExplanation(const FlowLayout::PortAnchor& anchor, std::string_view nodeID, const FlowLayout& layout,
                            const FlowLayout::LinksByPort& links) {
    std::vector<std::string> others;
    // Indices into layout.links for this node, side and port name. For an input, the far end is
    // the link's source; for an output, its destination.
    for (const std::uint32_t at : links.at(nodeID, anchor.isInput, anchor.name.view())) {
        const FlowLayout::LinkPath& link = layout.links[at];
        others.push_back(layout.displayName(anchor.isInput ? link.from.node : link.to.node));
    }
    if (others.empty()) return portTitle(anchor) + ", not wired";
    return portTitle(anchor) + ", wired " + (anchor.isInput ? "from " : "to ") + readableList(others);
}

std::string kindLine(const FlowLayout::PortAnchor& anchor) {
    std::string line = std::string(name(anchor.kind)) + (anchor.isInput ? " input" : " output");
    if (anchor.isTrigger) line += ", fires as it opens";
    return line;
}

std::string defaultValueText(double value) {
    // Only a negative value gets the sign, so -0.0 prints as "0.00".
    const std::string sign = value < 0 ? std::string(minusSign) : std::string();
    const double m = std::fabs(value);
    // 12345 gives 12.345 rounded to "12k"; 1500 gives "1.5k"; 440 gives "440"; 12.5 gives "12.5";
    // -0.25 gives "−0.25". Each band is chosen by magnitude before rounding.
    if (m >= 10000) return sign + fixed(m / 1000, 0) + "k";
    if (m >= 1000) return sign + fixed(m / 1000, 1) + "k";
    if (m >= 100) return sign + fixed(m, 0);
    if (m >= 10) return sign + fixed(m, 1);
    return sign + fixed(m, 2);
}

std::optional<std::string> readingText(PortKind kind, float peak, float last) {
    switch (kind) {
    case K::audio: {
        // Written as a negated comparison so that NaN also reads as silent, as does a peak of
        // exactly 0.001.
        if (!(peak > 0.001f)) return "silent";
        // A peak of 0.5 gives about -6.02 dB, rounded by magnitude to 6 and shown as "−6 dB". A
        // peak of 0.98 gives -0.18, which rounds to 0 and shows as "0 dB", with no sign.
        const double decibels = 20 * std::log10(double(peak));
        const long whole = long(std::floor(std::fabs(decibels) + 0.5));
        const bool negative = decibels < 0 && whole != 0;
        return (negative ? std::string(minusSign) : std::string()) + std::to_string(whole) + " dB";
    }
    case K::control:
        return defaultValueText(last);
    case K::gate:
        // Exactly 0.5 reads as off.
        return last > 0.5f ? "on" : "off";
    case K::notes:
    case K::visual:
    case K::list:
        // These kinds have no single number to show, so they fall through to no reading.
        break;
    }
    return std::nullopt;
}

} // namespace vl

/*
 * Appends every module through one numbering routine that keeps a counter per base name. Links
 * take their ids from one running count, and each node's rack order is kept equal to its index.
 * addOscillator and addAmp call addModule and link in a fixed order, so the ids they create depend
 * on what was added before them.
 */
#include "app/designs/FactoryPatchBuilder.h"

namespace vl {

std::string FactoryPatchBuilder::addModule(std::string_view base, std::string type, Settings settings) {
    return addNumbered(base, std::move(type), std::move(settings), base == "voice" || base == "out");
}

std::string FactoryPatchBuilder::addDesignModule(std::string_view base, std::string type, Settings settings) {
    const bool bare = base == "voice" || base == "out" || base == "voices" || base == "master";
    return addNumbered(base, std::move(type), std::move(settings), bare);
}

std::string FactoryPatchBuilder::addNumbered(std::string_view base, std::string type, Settings settings,
                                             bool bare) {
    // counters_ uses std::less<>, so the string_view is looked up without building a string. A new
    // base starts at 0, and the pre-increment makes its first id end in 1: phasor1, then phasor2.
    auto counter = counters_.find(base);
    if (counter == counters_.end()) counter = counters_.emplace(std::string(base), 0).first;
    const int count = ++counter->second;

    Patch::Node node;
    node.id = bare ? std::string(base) : std::string(base) + std::to_string(count);
    node.type = std::move(type);
    node.params = std::move(settings);
    // The order is the size before the push, which is exactly the index where the node lands.
    node.rack.order = std::int64_t(nodes_.size());
    nodes_.push_back(std::move(node));
    return nodes_.back().id.str();
}

void FactoryPatchBuilder::link(Endpoint from, Endpoint to) {
    // link and noteLink share links_.size(), so the numbers run through both kinds: after l1 and
    // l2, a note link becomes n3.
    links_.push_back({"l" + std::to_string(links_.size() + 1), std::move(from), std::move(to)});
}

void FactoryPatchBuilder::noteLink(Endpoint from, Endpoint to) {
    links_.push_back({"n" + std::to_string(links_.size() + 1), std::move(from), std::move(to)});
}

void FactoryPatchBuilder::appendNodes(std::vector<Patch::Node> nodes) {
    for (Patch::Node& node : nodes) {
        node.rack.order = std::int64_t(nodes_.size());
        nodes_.push_back(std::move(node));
    }
}

void FactoryPatchBuilder::insertAtFront(std::vector<Patch::Node> front) {
    // Every node is renumbered after the insert, so existing nodes shift by the size of front.
    // With two front nodes, the former first node's order goes from 0 to 2.
    nodes_.insert(nodes_.begin(), std::make_move_iterator(front.begin()), std::make_move_iterator(front.end()));
    for (std::size_t index = 0; index < nodes_.size(); ++index) nodes_[index].rack.order = std::int64_t(index);
}

FactoryPatchBuilder::Endpoint FactoryPatchBuilder::addOscillator(const std::vector<Endpoint>& pitchSources,
                                                                 const std::vector<Endpoint>& phaseSources) {
    const std::string phasor = addModule("phasor", "osc.phasor@1");
    for (const Endpoint& source : pitchSources) link(source, {phasor, "freq"});
    const std::string sine = addModule("sine", "osc.sine@1");
    // The phasor's out is linked before any phase source, so it is always the first link into the
    // sine's phase.
    link({phasor, "out"}, {sine, "phase"});
    for (const Endpoint& source : phaseSources) link(source, {sine, "phase"});
    return {sine, "out"};
}

void FactoryPatchBuilder::addAmp(const std::vector<Endpoint>& sources, Envelope envelope,
                                 const std::optional<std::vector<Endpoint>>& secondGainSources, float level) {
    const std::string env = addModule("env", "env.adsr@1",
                                      {{"attack", envelope.attack},
                                       {"decay", envelope.decay},
                                       {"sustain", envelope.sustain},
                                       {"release", envelope.release}});
    link({"voice", "gate"}, {env, "gate"});
    const std::string vca = addModule("vca", "vca@1", {{"level", level}});
    for (const Endpoint& source : sources) link(source, {vca, "in"});
    link({env, "out"}, {vca, "gain"});
    // Only a missing optional falls back to the voice's velocity. An empty vector from the caller
    // leaves gain2 with no links.
    for (const Endpoint& source : secondGainSources.value_or(std::vector<Endpoint>{{"voice", "velocity"}}))
        link(source, {vca, "gain2"});
    const std::string out = addModule("out", "out@1");
    link({vca, "out"}, {out, "in"});
}

} // namespace vl

// The builder of small factory patches made of plain modules: sine oscillators driven by phase
// ramps, envelopes and amplifiers. It numbers module ids per base name ("phasor1", "sine2"; "voice"
// and "out" keep their bare names) and link ids in order ("l1", "l2" …), and gives every node its
// place in the rack in the order added. The sound designs use the same links and ids.
// A plain value; any thread.
#pragma once

#include "SynthEngine/patch/Patch.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class FactoryPatchBuilder {
public:
    using Endpoint = Patch::Link::Endpoint;
    using Settings = std::map<std::string, FiniteFloat>;

    // The settings of an "env.adsr@1": seconds, seconds, level 0 to 1, seconds.
    struct Envelope {
        float attack = 0;
        float decay = 0;
        float sustain = 0;
        float release = 0;
    };

    // Appends a node of the type with the settings and returns its id: the base itself for "voice"
    // and "out", else the base and how often the base has been used (phasor1, phasor2 …; "voice"
    // and "out" are counted too). Its rack order is the number of nodes before it.
    std::string addModule(std::string_view base, std::string type, Settings settings = {});
    // As addModule for a sound design: the bare ids are "voice", "out", "voices" and "master"; every
    // other base is numbered by the same counters.
    std::string addDesignModule(std::string_view base, std::string type, Settings settings = {});
    // Appends a link from an output to an input, with the id "l" and the number of links so far plus one.
    void link(Endpoint from, Endpoint to);
    // The same with the id "n" and the number of links so far plus one: a link that carries notes.
    void noteLink(Endpoint from, Endpoint to);
    // Appends the nodes in their order, each with its index as its rack order.
    void appendNodes(std::vector<Patch::Node> nodes);
    // Puts the nodes, in their order, before all others; every node's rack order becomes its index.
    void insertAtFront(std::vector<Patch::Node> front);
    // A "phasor" ramp fed by every pitch source into its "freq" (n links from the voice's frequency
    // give n times the note's frequency), turned into a "sine" whose "phase" also takes every phase
    // source; returns the sine's "out".
    Endpoint addOscillator(const std::vector<Endpoint>& pitchSources,
                           const std::vector<Endpoint>& phaseSources = {});
    // An "env" envelope on the voice's gate, a "vca" of the level taking every source into "in", the
    // envelope into "gain" and every second-gain source into "gain2" (the voice's velocity when
    // none are given), and the "out" module fed by the amplifier.
    void addAmp(const std::vector<Endpoint>& sources, Envelope envelope,
                const std::optional<std::vector<Endpoint>>& secondGainSources, float level);

    const std::vector<Patch::Node>& nodes() const { return nodes_; }
    const std::vector<Patch::Link>& links() const { return links_; }
    // The nodes and links, leaving the builder empty of them.
    std::vector<Patch::Node> takeNodes() { return std::move(nodes_); }
    std::vector<Patch::Link> takeLinks() { return std::move(links_); }

private:
    std::string addNumbered(std::string_view base, std::string type, Settings settings, bool bare);

    std::vector<Patch::Node> nodes_;
    std::vector<Patch::Link> links_;
    std::map<std::string, int, std::less<>> counters_;
};

} // namespace vl

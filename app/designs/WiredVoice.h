// A hand-wired voice graph under construction: nodes in rack order and links written as
// "module.port" texts. The drum kits, the pianos and the cellos build their voices with it; "voice"
// and "out" in a link stand for the modules the design compiler adds around the voice.
// A plain value; any thread.
#pragma once

#include "app/designs/SoundDesign.h"

#include <map>
#include <string>
#include <string_view>

namespace vl {

class WiredVoice {
public:
    // Link ids are the prefix and the link's number from 1 ("l1", "l2" …).
    explicit WiredVoice(std::string linkPrefix = "l") : linkPrefix_(std::move(linkPrefix)) {}

    // Appends a node of the type with the settings; its rack order is the number of nodes before it.
    void add(std::string_view id, std::string_view type, const std::map<std::string, float>& settings = {});
    // Appends a link between two "module.port" texts (each split at its first point).
    void link(std::string_view from, std::string_view to);
    // Whether a node has the id.
    bool has(std::string_view id) const;

    const SoundDesign::Wired& wired() const { return wired_; }
    SoundDesign::Wired take() { return std::move(wired_); }

private:
    std::string linkPrefix_;
    SoundDesign::Wired wired_;
};

} // namespace vl

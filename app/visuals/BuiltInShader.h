// The catalogue of built-in visuals, looked up by id wherever a document names one. A sound shows the
// built-in "pulse" until it is given another visual. Any thread.
#pragma once

#include "app/visuals/Visual.h"

#include <string>
#include <string_view>
#include <vector>

namespace vl {

struct BuiltInShader {
    // The id of the visual every sound has until it is given another.
    static constexpr std::string_view pulseID = "pulse";

    std::string id;      // lower case; what documents store in a visual's builtIn
    VisualShader shader; // its display name, scene text and knobs
    std::string summary; // one sentence for people

    // Every built-in visual, "pulse" first; made once.
    static const std::vector<BuiltInShader>& all();
    // The entry whose id is exactly the text (case-sensitive, no trimming); none else. Points into all().
    static const BuiltInShader* find(std::string_view id);

    // The visual of this entry: its shader with the default knob values, naming the entry.
    Visual visual() const;
    // The visual of "pulse".
    static Visual defaultVisual();
};

} // namespace vl

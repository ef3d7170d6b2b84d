// The code form of the open sound: an edited patch text applied as one undoable step. The text
// replaces the nodes and links; everything it did not touch keeps its identity.
#include "SynthEngine/patchtext/Vlpl.h"
#include "app/library/PatchStore.h"
#include "app/model/SynthModel.h"

#include <algorithm>
#include <unordered_set>

namespace vl {

std::unique_ptr<CodeEditorState> SynthModel::makeCodeEditorState(PatchStore* library, Clock& clock) {
    return std::make_unique<CodeEditorState>(library != nullptr ? &library->defaults() : nullptr, clock);
}

void SynthModel::applyCode(const std::string& text, std::string_view actionName) {
    const Patch& open = patch();
    Patch read = Vlpl::parse(text, open.id);

    // The sound's id, name, metadata and macros stay; a title in the text does not rename it.
    Patch edited = open;

    // A module whose name and type are both unchanged is the old one with the text's settings and
    // its place in the text: its display name, inside, plug-in and code stay. Any other is new.
    edited.nodes.clear();
    edited.nodes.reserve(read.nodes.size());
    for (std::size_t i = 0; i < read.nodes.size(); ++i) {
        Patch::Node& node = read.nodes[i];
        const auto old = std::find_if(open.nodes.begin(), open.nodes.end(), [&](const Patch::Node& candidate) {
            return candidate.id == node.id && candidate.type == node.type;
        });
        if (old != open.nodes.end()) {
            Patch::Node kept = *old;
            kept.params = std::move(node.params);
            node = std::move(kept);
        }
        node.rack.order = std::int64_t(i);
        edited.nodes.push_back(std::move(node));
    }

    // A wire with the same four ends keeps its id; then every id is made unique in order.
    std::unordered_set<ShortText> seen;
    const std::size_t count = read.links.size();
    for (Patch::Link& link : read.links) {
        const auto old = std::find_if(open.links.begin(), open.links.end(), [&](const Patch::Link& candidate) {
            return candidate.from == link.from && candidate.to == link.to;
        });
        if (old != open.links.end()) link.id = old->id;
        if (seen.contains(link.id)) {
            std::size_t n = count + 1;
            while (seen.contains("l" + std::to_string(n))) ++n;
            link.id = "l" + std::to_string(n);
        }
        seen.insert(link.id);
    }
    edited.links = std::move(read.links);

    commitChecked(std::move(edited), actionName);
}

} // namespace vl

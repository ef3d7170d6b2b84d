#include "app/visuals/BuiltInShader.h"

namespace vl {

namespace {

std::vector<BuiltInShader> makeCatalogue() {
    // The scene texts come with the visuals renderer; until then the entries carry their knobs only.
    return {
        {std::string(BuiltInShader::pulseID),
         {"Pulse",
          "",
          {{"Swirl", 0, 2, 1}, {"Ring speed", 0.2f, 2, 0.9f}, {"Glow", 0, 2, 1}, {"Hue", 0, 1, 0}}},
         "Rings from each note, a swirl that breathes with the sound, and a flash on every hit."},
    };
}

} // namespace

const std::vector<BuiltInShader>& BuiltInShader::all() {
    static const std::vector<BuiltInShader> catalogue = makeCatalogue();
    return catalogue;
}

const BuiltInShader* BuiltInShader::find(std::string_view id) {
    for (const BuiltInShader& entry : all())
        if (entry.id == id) return &entry;
    return nullptr;
}

Visual BuiltInShader::visual() const {
    return Visual(shader, std::nullopt, id);
}

Visual BuiltInShader::defaultVisual() {
    return find(pulseID)->visual();
}

} // namespace vl

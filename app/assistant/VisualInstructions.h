// What the language model is told about visuals: the contract of a visual scene (its function, the
// uniform fields, the helpers that exist, the rules, the budget and how to use the four tools), with
// complete built-in scenes as examples when asked, and the line about the visual that is showing.
// Pure; any thread.
#pragma once

#include "app/visuals/BuiltInShader.h"

#include <span>
#include <string>

namespace vl {

// The built-in visuals shown as examples: Pulse, Neon Tunnel and Aurora.
std::span<const BuiltInShader> visualExamples();
// Thirteen lines, no line break at the end; then, with examples, each one's name, summary, knobs and
// source.
std::string visualInstructions(std::span<const BuiltInShader> examples);
// "Current visual: “Pulse” (knobs: Swirl 1, Ring speed 0.9, Glow 1, Hue 0)".
std::string visualContext(const Visual& visual);

} // namespace vl

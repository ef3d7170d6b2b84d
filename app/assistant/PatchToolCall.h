// The patch edits a language model asks for, and their application to the open sound: each call goes
// through the editing model's own checked operations, at most 20 a request, is refused by the guards
// when the user's words did not ask for it, and is answered in one line saying what happened or what
// to do instead. Main thread only, like the editing model.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vl {

class SynthModel;
struct Patch;

namespace PatchToolCall {
struct SetParam {
    std::string module, param;
    double value = 0;
    bool operator==(const SetParam&) const = default;
};
// A signed share of the knob's travel (negative is down).
struct NudgeParam {
    std::string module, param;
    double amount = 0;
    bool operator==(const NudgeParam&) const = default;
};
struct AddModule {
    std::string type;
    std::optional<std::string> id;
    std::map<std::string, float> params;
    bool operator==(const AddModule&) const = default;
};
struct RemoveModule {
    std::string id;
    bool operator==(const RemoveModule&) const = default;
};
struct Connect {
    std::string from, fromPort, to, toPort;
    bool operator==(const Connect&) const = default;
};
struct Disconnect {
    std::string link;
    bool operator==(const Disconnect&) const = default;
};
struct MacroTarget {
    std::string module, param;
    double from = 0, to = 0;
    bool operator==(const MacroTarget&) const = default;
};
struct SetMacro {
    std::string name;
    std::vector<MacroTarget> targets;
    std::optional<double> value;
    bool operator==(const SetMacro&) const = default;
};
struct Describe {
    bool operator==(const Describe&) const = default;
};
} // namespace PatchToolCall

using PatchToolCallValue =
    std::variant<PatchToolCall::SetParam, PatchToolCall::NudgeParam, PatchToolCall::AddModule,
                 PatchToolCall::RemoveModule, PatchToolCall::Connect, PatchToolCall::Disconnect,
                 PatchToolCall::SetMacro, PatchToolCall::Describe>;

// The most tool calls one request carries out; later ones get the stop answer.
inline constexpr int maxToolCallsPerRequest = 20;

// A request's title from the user's words: line breaks become spaces, and a text of more than 40
// characters keeps its first 39 followed by "…" (counted in characters, not bytes).
std::string requestTitle(std::string_view text);

// Carries one call out on the open sound and answers it in one line. Never throws.
std::string applyPatchToolCall(const PatchToolCallValue& call, SynthModel& model);
// The node id a module text stands for: the id itself, the part before a ".", or the one node of
// that type (with or without its "@" version); else the text unchanged.
std::string resolveModuleID(std::string_view text, const SynthModel& model);

// The guards: each gives a refusal text, or none when the edit may go ahead. They read the running
// request's title, lowercased; with no request running they never refuse.
std::optional<std::string> refuseExtraFilter(std::string_view type, const SynthModel& model);
std::optional<std::string> refuseSideEdit(std::string_view id, std::string_view setting, const SynthModel& model);
std::optional<std::string> refuseWrongDirection(std::string_view id, std::string_view setting,
                                                std::optional<float> oldValue, float newValue,
                                                const SynthModel& model);
std::optional<std::string> refuseUnaskedRemoval(const std::vector<std::string>& linkIDs,
                                                std::optional<std::string_view> moduleID, const SynthModel& model);

// After the model's answer: a request for a darker (brighter) sound that no edit met nudges the
// first tone control in rack order down (up) by 0.15 of its travel, through applyPatchToolCall.
void nudgeToneIfMissed(std::string_view request, const Patch& startPatch, SynthModel& model);

// The word tests of the guards, on lowercased text.
namespace ToneWords {
struct Flags {
    bool darker = false;
    bool brighter = false;
};
Flags toneWords(std::string_view text);
bool asksForRemoval(std::string_view text);
bool isToneOnlyRequest(std::string_view text);
// +1 up, -1 down, 0 none.
int requestedDirection(std::string_view setting, std::string_view text);
} // namespace ToneWords

} // namespace vl

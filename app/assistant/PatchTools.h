// The patch tools a language model is offered: their names, descriptions and argument schemas, the
// record each call's arguments become, and the tool values the session calls, each applying its
// record to the editing model and answering with the application's one line. Main thread.
#pragma once

#include "SynthAI/LanguageModelSession.h"
#include "app/assistant/PatchToolCall.h"

#include <string>
#include <string_view>
#include <vector>

namespace vl {

class SynthModel;

// The signed share of the knob's travel of a nudge: "a little" 0.08, "a lot" 0.3, any other 0.15;
// negative for exactly "down".
double nudgeAmount(std::string_view direction, std::string_view amount);
// The record of one call of a tool by name, from its checked arguments (required ones present and
// of their type); none for a name that is not a patch tool. Texts pass as written.
std::optional<PatchToolCallValue> patchToolCallFromArguments(std::string_view toolName, const JSONValue& arguments);

// "setParam", "nudgeParam", "addModule", "removeModule", "connect", "disconnect", then "setMacro"
// with the flag; each applies its calls to the model.
std::vector<Tool> patchTools(SynthModel& model, bool includeMacro);
// "describePatch": the current patch as its JSON document.
Tool describePatchTool(SynthModel& model);
// Whether the request speaks of a macro: "macro", "performance knob" or "one knob" in any case.
bool wantsMacroTool(std::string_view request);

} // namespace vl

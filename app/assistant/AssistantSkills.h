// What the sound assistant prepares before a request reaches a language model: the skill the request
// is about (found from word lists), the fixed instruction texts, the context texts of the pattern and
// the song, and the tools, instructions and prompt of one session. A compact model (one on this
// computer or network) gets one skill's tools and texts; any other gets everything at once. Pure
// functions except the assembly, which makes tools over the editing model. Main thread for the
// assembly; any thread for the rest.
#pragma once

#include "SynthAI/LanguageModelSession.h"
#include "app/assistant/ShaderWorkshop.h"
#include "app/clips/Song.h"
#include "app/model/AISkill.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vl {

class ModuleCatalog;
class SynthModel;

// The skill a request is about: visual words first, then pattern words, then sound words, then the
// looser pattern words; sound when none is found. Each entry is a plain substring of the lower-cased
// request.
AISkill detectSkill(std::string_view request);
std::string_view skillName(AISkill skill);

// The fixed texts, each line ending in a line break.
const std::string& designerIntroduction();
const std::string& patternPrompt();
const std::string& fullPatternsSection();
// How patches work, the rules of editing, and the module catalogue (compact or in full).
std::string patchInstructions(const ModuleCatalog& catalog, bool compact);
// The instructions of a compact model for one skill.
std::string skillInstructions(AISkill skill, const ModuleCatalog& catalog);

// "Song: 120 BPM in A minor, chords one per bar: Am F. The pattern is for the Bass track; the others:
// Lead C4–G5, Drums (drums). Stay in key, …"; none without a song of two tracks or more.
std::optional<std::string> songContext(const std::optional<std::pair<Song, int>>& song);
std::string trackRangeText(const Song::Track& track);
// "Current pattern: none yet." or the summary and the steps.
std::string patternContext(const Clip& clip);

// The tools, instructions and prompt of one request. The workshop holds the visual tools' tries.
struct AssistantSetup {
    std::vector<Tool> tools;
    std::string instructions;
    std::string prompt;
    std::shared_ptr<ShaderWorkshop> workshop; // none when no visual tool is offered
};
AssistantSetup assistantSetup(SynthModel& model, std::string_view request, AISkill skill, bool compact,
                              const ShaderTimer& timer);

} // namespace vl

// The three tools with which the language model writes and reads the clip that loops on the sound:
// writeClip (notes timed in beats), writePattern (steps text, one word a sixteenth) and describeClip.
// Each answers with one text: what was written and how the check adjusted it, how it fits the song,
// or why nothing changed. The clip itself is built and checked by validateClip; the tools choose its
// parts, store it in the editing model and word the outcome. Main thread.
#pragma once

#include "SynthAI/LanguageModelSession.h"
#include "app/clips/Clip.h"

#include <optional>
#include <string>
#include <vector>

namespace vl {

class SynthModel;

Tool writeClipTool(SynthModel& model);
Tool writePatternTool(SynthModel& model);
Tool describeClipTool(SynthModel& model);

// Builds, stores (undo name "Write clip") and words one clip; "Rejected, nothing changed: " and the
// check's message when it fails.
std::string applyClip(const std::string& name, int bars, std::optional<double> tempo, std::optional<std::string> key,
                      std::optional<std::string> scale, bool snap, std::vector<Clip::Note> notes, SynthModel& model);
// What writePattern does with its arguments.
std::string applyPattern(std::optional<std::string> name, std::string_view steps, std::optional<double> tempo,
                         std::optional<std::string> key, std::optional<std::string> scale, SynthModel& model);
// How the selected track's clip fits the current song: " It fits the song's key and chords.", the
// first three problems, or "" without a song of two tracks.
std::string harmonyReport(SynthModel& model);
// The summary of the current clip and its JSON on one line, keys sorted.
std::string describeClipText(const SynthModel& model);
// The text without blanks and line breaks at either end; none when absent or nothing is left.
std::optional<std::string> nonEmptyTrimmed(const std::optional<std::string>& text);
// The example acid bassline that the default clip plays: 52 notes over four bars.
const std::vector<Clip::Note>& acidBasslineNotes();

} // namespace vl

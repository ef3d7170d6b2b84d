// How the sound assistant ends a request: the move-notes shortcut that needs no model, the tidying of
// modules the model added but never wired, the sentence the user reads (built from what changed, not
// from the model's words), the time-out sentence, the sentence of each failure, and the model's name.
// Main thread where the editing model is read or changed; the rest is pure.
#pragma once

#include "SynthAI/LanguageModel.h"
#include "SynthAI/Transcript.h"
#include "SynthEngine/patch/Patch.h"
#include "app/clips/Clip.h"
#include "app/visuals/Visual.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class SynthModel;

namespace AssistantText {
inline constexpr char silenced[] = "That change left the sound silent, so I put the sound back as it was.";
inline constexpr char couldNotEdit[] = "Nothing changed: the AI couldn't make that edit. Try saying it another way.";
inline constexpr char noModel[] = "Choose an AI model in Settings.";
inline constexpr char stopped[] = "Stopped. Changes made so far can be undone.";
inline constexpr char noNotes[] = "There are no notes to move yet.";
inline constexpr char outOfRange[] = "That would take some notes out of range, so nothing changed.";
inline constexpr char agreeFirst[] = "Send one request from the AI bar first, to agree to sending it to your server.";
inline constexpr char didNotBuild[] = "The sound didn't build.";
inline constexpr char notReady[] = "The AI isn't ready yet.";
} // namespace AssistantText

// ---- Moving the notes -------------------------------------------------------------------------

// The semitones of a request that only moves the notes ("move the notes down two octaves" -24,
// "transpose up 3" +3); none when any word is outside the small vocabulary, or it lacks a direction or
// a unit. Never 0.
std::optional<long long> moveNotesShortcut(std::string_view request);
// Moves every note of the clip (undo name "Transpose") and says so; refuses without notes or when a
// note would leave 0…127.
std::string moveNotes(SynthModel& model, long long semitones);

// ---- After the model -------------------------------------------------------------------------

// Takes out the modules added since `before` whose outputs go nowhere (restoring the old rack order
// when only old modules stay), committing through the model's checked road; their names.
std::vector<std::string> dropUnwiredModules(const Patch& before, SynthModel& model);
// Whether the text says it changed something ("lowered", "added", …).
bool claimsChange(std::string_view text);
// The reply from what changed since the request began.
std::string replyText(const std::string& answer, std::string_view request, const Patch& before, const Clip& clipBefore,
                      const Visual& visualBefore, const std::vector<std::string>& unwired, const SynthModel& model);
// "The AI took longer than 90 s, so I stopped it." and what changed so far, or " Nothing changed.".
// With the clip and visual from before, a new pattern or visual counts as a change too.
std::string timeoutMessage(double limitSeconds, const Patch& before, const SynthModel& model);
std::string timeoutMessage(double limitSeconds, const Patch& before, const Clip& clipBefore, const Visual& visualBefore,
                           const SynthModel& model);
// What a request changed before it ended early, as one sentence without its full stop: the patch's
// change, then "wrote a new pattern" and "changed the visual", joined by ", and "; none when nothing
// changed.
std::optional<std::string> changedSoFar(const Patch& before, const Clip& clipBefore, const Visual& visualBefore,
                                        const SynthModel& model);
// The sentence of a request the user stopped: "Stopped. So far: …. Undo takes it back." or
// "Stopped. Nothing changed.".
std::string stoppedMessage(const Patch& before, const Clip& clipBefore, const Visual& visualBefore,
                           const SynthModel& model);
// The sentence of a request that failed after its tools had already changed something: the failure,
// then " So far: …; the rest failed. Undo takes it back."; the failure alone when nothing changed.
std::string failedMessage(const GenerationError& error, const Patch& before, const Clip& clipBefore,
                          const Visual& visualBefore, const SynthModel& model);
// The sentence for a failure of the model's answer. A rate limit that says when to try again gives
// that wait ("Try again in 7 s."), counted from `now`.
std::string failureMessage(const GenerationError& error,
                           std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
// The model's name from the last response entry that names one.
std::optional<std::string> responseModelName(const Transcript& transcript);
// A model's or server's text as one line: control characters become spaces, blanks at the ends go.
std::string oneLine(std::string_view text);

} // namespace vl

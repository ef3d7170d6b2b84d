// Lessons that act in the code pane the way a person would: open it, put the caret on a line, type a
// setting key by key, select and replace, tidy, copy, share the sound as a link and open a shared link
// as a new sound. Each act is a CodeAction, read from a lesson cue whose verb is "code"; the lesson
// runner hands it to CodeLesson::perform, which acts on the open-sound model and its CodeEditorState.
//
// Positions and ranges here count characters of the draft (what a reader sees as one character), not
// UTF-16 units.
//
// Threads: main thread only.
#pragma once

#include "SynthEngine/patch/Patch.h"
#include "app/model/CodeAction.h"
#include "app/model/CodeForm.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vl {

class SynthModel;

// What a code action uses of the lesson runner that performs it.
class CodeLessonRunner {
public:
    enum class Timing { live, instant };

    virtual ~CodeLessonRunner() = default;

    // Live lessons pause and pace their typing; instant ones do not wait.
    virtual Timing timing() const = 0;
    // Live: returns after that much lesson time, holding while the lesson is paused and ending early
    // when it is cancelled. Instant: gives way to other main-thread work and returns.
    virtual QCoro::Task<> wait(double seconds) = 0;
    // Whether the lesson was stopped.
    virtual bool isCancelled() const = 0;
    // The sound to go back to: set before a code action opens another sound (unless it holds one),
    // read and emptied when the action goes back.
    virtual std::optional<Patch>& codeHome() = 0;
};

namespace CodeLesson {

// The part of the draft the action names, by the first rule that applies: all; none; the scope (the
// first line holding `line`, else the whole draft) with `whole` (plus its line break), a caret
// `after` a text, a `caret` at its "start" (past the indentation) or "end", the text to `find`;
// else the scope without its surrounding white space. None when a text or line is not found.
std::optional<TextRange> locate(const CodeAction& action, const QString& draft);

// One key press on the selection (an empty range is a caret): U+0008 deletes the selection, or the
// character before the caret (nothing at the start); any other key replaces the selection. The new
// draft and the caret after it.
std::pair<QString, std::int64_t> typeKey(const QString& key, const QString& draft, TextRange range);

// The sound's title in the text's header comment: what follows the first "·" of the first non-empty
// line when that line is a comment ("# Vellora · Warm Pad" gives "Warm Pad"); none otherwise.
std::optional<QString> headerNote(const QString& draft);

// Performs one action on the model and its code pane. Nothing fails: a text that does not apply, a
// link that does not decode, an unknown op and the like end the op quietly. In live timing the ops
// pause after their effect and typing is paced (0.07 s a key unless `pace` says otherwise; 1.4 times
// that after a space, 2.5 times after a line break); a cancelled lesson stops typing between two
// keys, and any op after one of its pauses, with nothing more done. The model and runner must
// outlive the task.
QCoro::Task<> perform(CodeAction action, SynthModel& model, CodeLessonRunner& runner);

// How the "sound" op finds a built-in sound design by its exact name, compiled into a patch. The
// sound designs set it; until then no name matches.
void setSoundDesignLookup(std::function<std::optional<Patch>(std::string_view name)> lookup);

} // namespace CodeLesson

} // namespace vl

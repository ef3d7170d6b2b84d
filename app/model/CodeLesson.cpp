/*
 * Drives the code pane the way a scripted user would. `perform` picks a branch by the action's op
 * string, edits the model's CodeEditorState (draft, selection, applied text, clip, message) and
 * then awaits `runner.wait` so that live lessons pause. The helpers in the anonymous namespace
 * hold the steps the ops share: `refreshDraft` keeps a draft that is work in progress,
 * `applyDraft` pushes the draft into the model, and `openAsNewSound` with `showOpenSound` swaps
 * the open sound and resets the pane. Character positions become UTF-16 units through
 * `characterRange` and `unitRange` before any QString edit. The runner's `codeHome` holds the
 * sound the "sound" op returns to.
 */
#include "app/model/CodeLesson.h"

#include "SynthEngine/patchtext/Vlpl.h"
#include "app/values/SoundID.h"
#include "app/model/CodeEditorState.h"
#include "app/model/ShareLink.h"
#include "app/model/SynthModel.h"


namespace vl {

namespace {

using Timing = CodeLessonRunner::Timing;

// ---- Text ------------------------------------------------------------------------------------------

QString qText(const std::optional<std::string>& text) {
    // An absent text becomes an empty QString, which `charactersOf` turns into no keys, so a
    // "type" action without text types nothing and only applies.
    return text ? QString::fromStdString(*text) : QString();
}

std::int64_t characterCount(const QString& text) { return characterRange(text, {0, text.size()})->length; }

// A range of UTF-16 units of the draft as characters; none when an end falls inside a character.
std::optional<TextRange> asCharacters(const QString& draft, qsizetype start, qsizetype end) {
    // Turns the [start, end) unit pair into start and length; units 4 to 9 become {4, 5} before
    // the conversion.
    return characterRange(draft, {start, end - start});
}

// The text the model's patch prints to; it is compared with the draft, installed as the draft, and
// recorded as the applied text.
QString canonicalText(const SynthModel& model) { return QString::fromStdString(Vlpl::text(model.patch())); }

std::function<std::optional<Patch>(std::string_view)>& designLookup() {
    // A function-local static, so it exists on first use; it stays empty until
    // `setSoundDesignLookup` stores a function, and `perform` checks it before calling it.
    static std::function<std::optional<Patch>(std::string_view)> lookup;
    return lookup;
}

// ---- Steps shared by the ops -------------------------------------------------------------------------

// Puts the sound's canonical text in the pane unless the draft is the user's work in progress: one
// with a valid selection, or the canonical text already.
void refreshDraft(SynthModel& model) {
    CodeEditorState& code = model.code();
    // A non-empty draft with a selection is left exactly as it is.
    if (!code.draft().isEmpty() && code.selection()) return;
    const QString canonical = canonicalText(model);
    // An empty draft never returns here, so it is always replaced by the canonical text and
    // announced with `raiseDriven`.
    if (!code.draft().isEmpty() && code.draft() == canonical) return;
    code.setDraft(canonical);
    code.raiseDriven();
}

// Applies the draft as the pane does; a refusal is dropped and the draft stays.
void applyDraft(SynthModel& model) {
    CodeEditorState& code = model.code();
    // `applyCode` may throw on text that does not read; the catch returns before `setApplied`, so
    // the applied text keeps its old value.
    try {
        model.applyCode(code.draft().toStdString(), "Edit code");
    } catch (const std::exception&) {
        return;
    }
    // Records the patch as printed after the apply, which may be laid out differently from the
    // typed draft.
    code.setApplied(canonicalText(model));
}

void showToast(SynthModel& model, const CodeLessonRunner& runner, const QString& text) {
    // Live lessons pass the editor's standard toast duration; instant ones pass none.
    model.code().showToast(text, runner.timing() == Timing::live
                                     ? std::optional(CodeEditorState::toastDuration)
                                     : std::nullopt);
}

void rememberHome(SynthModel& model, CodeLessonRunner& runner) {
    // Only the first call stores a patch, so a chain of pasted and shared sounds still leads back
    // to the sound that was open before the first of them.
    if (!runner.codeHome()) runner.codeHome() = model.patch();
}

void showOpenSound(SynthModel& model) {
    CodeEditorState& code = model.code();
    const QString canonical = canonicalText(model);
    // The draft and the applied text become the same canonical text, with no selection.
    code.setDraft(canonical);
    code.setSelection(std::nullopt);
    code.setApplied(canonical);
    code.raiseDriven();
}

// Opens a patch text as a new sound under the name; a text that does not read is ignored.
void openAsNewSound(SynthModel& model, const QString& text, const QString& name) {
    Patch patch;
    try {
        // Parses under a fresh sound ID, not the open sound's.
        patch = Vlpl::parse(text.toStdString(), newSoundID());
    } catch (const std::exception&) {
        // A text that does not parse returns before anything changes, so the pane is left as it
        // was.
        return;
    }
    patch.name = name.toStdString();
    try {
        // If `open` throws, the catch falls through and `showOpenSound` still resyncs the pane to
        // whatever sound stays open.
        model.open(std::move(patch));
    } catch (const std::exception&) {
    }
    showOpenSound(model);
}

QString numberedName(const QString& text, const char* digit, const char* otherwise) {
    const std::optional<QString> note = CodeLesson::headerNote(text);
    // For a header line "# Demo · Warm Pad" and digit "2" the name is "Warm Pad 2"; without such a
    // header it is the fallback text.
    return note ? *note + u' ' + QLatin1String(digit) : QString::fromUtf8(otherwise);
}

// At the default pace of 0.07 s, a line break waits 0.175 s and a space 0.098 s.
double keyFactor(const QString& key) {
    if (key == u"\n") return 2.5;
    if (key == u" ") return 1.4;
    return 1.0;
}

// The draft's characters, each as its own text.
std::vector<QString> charactersOf(const QString& text) {
    std::vector<QString> out;
    const std::int64_t count = characterCount(text);
    // Steps by character index and maps each index to its units, so a surrogate pair is typed as
    // one key, not two halves.
    for (std::int64_t i = 0; i < count; ++i) {
        const TextRange units = *unitRange(text, {i, 1});
        out.push_back(text.mid(units.start, units.length));
    }
    return out;
}

} // namespace

namespace CodeLesson {

std::optional<TextRange> locate(const CodeAction& action, const QString& draft) {
    // "all" gives the whole draft, {0, count}, and ignores `line` and every other field.
    if (action.all.value_or(false)) return TextRange{0, characterCount(draft)};
    if (action.none.value_or(false)) return std::nullopt;

    // `start` and `end` are UTF-16 units here; without `line` the scope is the whole draft.
    qsizetype start = 0, end = draft.size();
    if (action.line) {
        const QString wanted = QString::fromStdString(*action.line);
        bool found = false;
        // Running while lineStart <= size also checks a last line with no break, and the empty
        // line after a trailing break.
        for (qsizetype lineStart = 0; lineStart <= draft.size();) {
            qsizetype lineEnd = draft.indexOf(u'\n', lineStart);
            if (lineEnd < 0) lineEnd = draft.size();
            // This is a substring match: the line "cutoff" matches "  cutoff = 800", and the first
            // such line wins.
            if (QStringView(draft).mid(lineStart, lineEnd - lineStart).contains(wanted)) {
                start = lineStart;
                end = lineEnd;
                found = true;
                break;
            }
            lineStart = lineEnd + 1;
        }
        if (!found) return std::nullopt;
    }
    const QStringView scope = QStringView(draft).mid(start, end - start);

    // For the draft "a\nb" and the line "a", the result is units 0 to 2 with the break included;
    // the last line has no break to add.
    if (action.whole.value_or(false)) return asCharacters(draft, start, end < draft.size() ? end + 1 : end);
    if (action.after) {
        const QString after = QString::fromStdString(*action.after);
        // The search is limited to the scope, so with `line` only the text on that line is found;
        // the caret goes just past the first match.
        const qsizetype at = scope.indexOf(after);
        if (at < 0) return std::nullopt;
        return asCharacters(draft, start + at + after.size(), start + at + after.size());
    }
    if (action.caret == "end") return asCharacters(draft, end, end);
    if (action.caret == "start") {
        qsizetype at = start;
        while (at < end && draft[at].isSpace()) ++at;
        return asCharacters(draft, at, at);
    }
    if (action.find) {
        const QString find = QString::fromStdString(*action.find);
        const qsizetype at = scope.indexOf(find);
        if (at < 0) return std::nullopt;
        return asCharacters(draft, start + at, start + at + find.size());
    }
    // If the scope is all white space, `first` runs up to `end`, giving an empty range at the
    // scope's end.
    qsizetype first = start, last = end;
    while (first < last && draft[first].isSpace()) ++first;
    while (last > first && draft[last - 1].isSpace()) --last;
    return asCharacters(draft, first, last);
}

std::pair<QString, std::int64_t> typeKey(const QString& key, const QString& draft, TextRange range) {
    // When the character range does not fit the draft, the key is dropped and the draft comes back
    // unchanged.
    const std::optional<TextRange> units = unitRange(draft, range);
    if (!units) return {draft, range.start};
    QString typed = draft;
    if (key == u"\u0008") {
        if (range.length > 0) {
            typed.remove(units->start, units->length);
            return {typed, range.start};
        }
        if (range.start == 0) return {draft, 0};
        // The character before the caret may take two UTF-16 units; all of them are removed.
        const TextRange before = *unitRange(draft, {range.start - 1, 1});
        typed.remove(before.start, before.length);
        return {typed, range.start - 1};
    }
    // Typing "x" over characters 3 to 6 leaves the caret at 4, just past the new key.
    typed.replace(units->start, units->length, key);
    return {typed, range.start + 1};
}

std::optional<QString> headerNote(const QString& draft) {
    for (const QStringView line : QStringView(draft).split(u'\n')) {
        if (line.isEmpty()) continue;
        // Blank lines before the header are skipped, but the first non-empty line alone decides.
        if (!line.startsWith(u'#')) return std::nullopt;
        const qsizetype dot = line.indexOf(u'\u00B7');
        if (dot < 0) return std::nullopt;
        QStringView note = line.mid(dot + 1);
        while (!note.isEmpty() && (note.front() == u' ' || note.front() == u'\t')) note = note.mid(1);
        while (!note.isEmpty() && (note.back() == u' ' || note.back() == u'\t')) note.chop(1);
        // A "·" with nothing but spaces or tabs after it counts as no note.
        if (note.isEmpty()) return std::nullopt;
        return note.toString();
    }
    return std::nullopt;
}

QCoro::Task<> perform(CodeAction action, SynthModel& model, CodeLessonRunner& runner) {
    CodeEditorState& code = model.code();
    // An op that matches no branch ends the coroutine at once, without any wait.
    const std::string& op = action.op;

    if (op == "open" || op == "close") {
        code.setIsOpen(op == "open");
        co_await runner.wait(0.6);
    } else if (op == "stage") {
        co_await runner.wait(0.3);
    } else if (op == "select") {
        refreshDraft(model);
        // A target that `locate` cannot find clears the selection instead of failing.
        code.setSelection(action.none.value_or(false) ? std::nullopt : locate(action, code.draft()));
        code.raiseDriven();
        co_await runner.wait(action.hold.value_or(0.3));
    } else if (op == "type") {
        refreshDraft(model);
        const double pace = action.pace.value_or(0.07);
        // The keys are split up front; each key then reads the current draft and selection afresh.
        for (const QString& key : charactersOf(qText(action.text))) {
            if (runner.isCancelled()) co_return;
            // With no selection, the key goes at the end of the draft.
            const TextRange range = code.selection().value_or(TextRange{characterCount(code.draft()), 0});
            auto [typed, caret] = typeKey(key, code.draft(), range);
            code.setDraft(std::move(typed));
            // The caret after each key becomes the selection, so the next key follows on from it.
            code.setSelection(TextRange{caret, 0});
            code.raiseDriven();
            co_await runner.wait(pace * keyFactor(key));
        }
        // A cancel during the last key's pause skips the apply.
        if (runner.isCancelled()) co_return;
        if (action.apply.value_or(true)) applyDraft(model);
        co_await runner.wait(0.25);
    } else if (op == "replace") {
        refreshDraft(model);
        const QString text = qText(action.text);
        QString draft = code.draft();
        // With a selection the text replaces it; without one the whole draft becomes the text.
        if (const std::optional<TextRange> selection = code.selection()) {
            const TextRange units = *unitRange(draft, *selection);
            draft.replace(units.start, units.length, text);
        } else {
            draft = text;
        }
        code.setDraft(std::move(draft));
        code.setSelection(std::nullopt);
        code.raiseDriven();
        applyDraft(model);
        co_await runner.wait(0.4);
    } else if (op == "apply") {
        applyDraft(model);
    } else if (op == "tidy") {
        // No apply is needed: the canonical text is already what the model holds.
        code.setDraft(canonicalText(model));
        code.setSelection(std::nullopt);
        code.raiseDriven();
        co_await runner.wait(0.3);
    } else if (op == "copy") {
        refreshDraft(model);
        code.setSelection(TextRange{0, characterCount(code.draft())});
        // Puts the whole draft on the pane's clip, which the "paste" op later reads.
        code.setClip(code.draft());
        code.raiseDriven();
        showToast(model, runner, QStringLiteral("Copied"));
        co_await runner.wait(0.8);
    } else if (op == "paste") {
        // Pasting into the message shows the clip with no link and skips the toast.
        if (action.into == "message") {
            code.setMessage(CodeMessage{code.clip(), std::nullopt});
            co_await runner.wait(0.6);
            co_return;
        }
        code.setMessage(std::nullopt);
        // Only "new" opens the clip as a sound; any other target just shows the toast.
        if (action.into == "new") {
            rememberHome(model, runner);
            const QString clip = code.clip();
            openAsNewSound(model, clip, numberedName(clip, "2", "Pasted sound"));
            co_await runner.wait(0.9);
            if (runner.isCancelled()) co_return;
        }
        showToast(model, runner, QStringLiteral("Pasted"));
        co_await runner.wait(0.5);
    } else if (op == "share") {
        // The link encodes the draft as it stands, not the applied patch; if no link can be made,
        // the op ends quietly.
        const std::optional<std::string> link = shareLink(code.draft().toStdString());
        if (!link) co_return;
        showToast(model, runner, QStringLiteral("Copied, with a link"));
        co_await runner.wait(0.7);
        if (runner.isCancelled()) co_return;
        // Carries the link, which a later "link" op decodes.
        code.setMessage(CodeMessage{QStringLiteral("Here's my sound, open it in Vellora:"), QString::fromStdString(*link)});
        co_await runner.wait(0.6);
    } else if (op == "link") {
        if (!code.message() || !code.message()->link) co_return;
        const std::optional<std::string> text = sharedText(code.message()->link->toStdString());
        if (!text) co_return;
        co_await runner.wait(0.8);
        if (runner.isCancelled()) co_return;
        // The home is stored only after the link decodes and the pause was not cancelled.
        rememberHome(model, runner);
        const QString shared = QString::fromStdString(*text);
        openAsNewSound(model, shared, numberedName(shared, "3", "Shared sound"));
        co_await runner.wait(0.5);
    } else if (op == "message") {
        if (action.hide.value_or(false)) code.setMessage(std::nullopt);
    } else if (op == "sound") {
        code.setMessage(std::nullopt);
        if (action.lesson.value_or(false) && runner.codeHome()) {
            // Moved out and then reset, so `codeHome` is empty and the next sound opened elsewhere
            // stores a new home.
            Patch home = std::move(*runner.codeHome());
            runner.codeHome().reset();
            try {
                model.open(std::move(home));
            } catch (const std::exception&) {
            }
        } else if (action.name) {
            const auto& lookup = designLookup();
            // If no lookup is set or the name matches nothing, the sound and the home stay as they
            // are.
            if (std::optional<Patch> designed = lookup ? lookup(*action.name) : std::nullopt) {
                rememberHome(model, runner);
                try {
                    model.open(std::move(*designed));
                } catch (const std::exception&) {
                }
            }
        }
        // Runs in every case, even when no sound was opened, so the pane matches the open sound.
        showOpenSound(model);
        co_await runner.wait(0.5);
    }
}

void setSoundDesignLookup(std::function<std::optional<Patch>(std::string_view name)> lookup) {
    // Replaces any earlier lookup; every later "sound" op uses this one.
    designLookup() = std::move(lookup);
}

} // namespace CodeLesson

} // namespace vl

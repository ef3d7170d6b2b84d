// Typed values for knobs. A knob does not show a text field itself: it makes a request (KnobEntry) and
// hands it to the asking action of the area it sits in (KnobEntryPrompt, which the rack holds for all
// its knobs); the prompt's dialog shows the request. Knobs outside such an area offer no typing.
//
// The dialog: the knob's title, a field whose placeholder is the current value's text, the message
// "From MIN to MAX.", "Set" (reads the text on the knob's scale, clamped and on its steps, applies it
// and closes; an empty field closes and applies nothing; text that does not read applies nothing and
// keeps the dialog open with the reason under the field) and "Cancel" (applies nothing, closes).
//
// Threads: main thread.
#pragma once

#include "app/values/KnobScale.h"

#include <QUuid>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

// One request for a typed value.
struct KnobEntry {
    QUuid id = QUuid::createUuid();   // new for every request
    std::string title;                // the knob's title; the dialog's title
    KnobScale scale;                  // reads the text, writes the range
    float current = 0;                // the knob's value when asked
    std::function<void(float)> apply; // what a value read goes to (the knob's one-step change)

    // The field's placeholder: the current value's text.
    std::string placeholder() const { return scale.textFor(current); }
    // "From 20 Hz to 20.0 kHz."
    std::string message() const;
    // Why the typed text was not taken, in the knob's own words: "Can't read “abc” as Cutoff. Type a
    // number like 800 Hz." (a choice's knob lists its choices instead).
    std::string unreadable(std::string_view typed) const;
};

// The asking action of an area of knobs and the state of its dialog.
class KnobEntryPrompt {
public:
    // Told when a request opens the dialog (also when one replaces another) and when it closes.
    std::function<void()> onChange;

    // Opens the dialog for the request, with an empty field; a request already shown is replaced.
    void ask(KnobEntry entry);
    // The request shown; none while the dialog is closed.
    const std::optional<KnobEntry>& entry() const { return entry_; }
    // The text in the field; it stays after the dialog closes until the next request.
    const std::string& typed() const { return typed_; }
    void setTyped(std::string text);

    // "Set": the typed text read on the scale, applied, and the dialog closed. Text that does not read
    // applies nothing and leaves the dialog open with the reason (problem()); an empty or blank field
    // closes it. The value applied, if any.
    std::optional<float> set();
    // Why the last Set took nothing, while the dialog stays open; none once the text changes.
    const std::optional<std::string>& problem() const { return problem_; }
    // "Cancel": closes without applying.
    void cancel();

private:
    void close();

    std::optional<KnobEntry> entry_;
    std::string typed_;
    std::optional<std::string> problem_;
};

} // namespace vl

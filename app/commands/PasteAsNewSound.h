// Paste as New Sound: the clipboard's text (a share link or a sound's patch text) opened as a new
// sound, and the alert that explains a failure. importPastedSound is the one import of a shared
// sound: the menu command and the session's importSharedSound both go through it. Main thread.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vl {

struct Patch;
class SynthModel;

// The alert's message text when the paste fails.
inline constexpr std::string_view pasteFailureTitle = "That sound couldn't open";
// What a failure without words of its own shows.
inline constexpr std::string_view genericFailureText = "The operation couldn’t be completed.";

// A pasted text that is no share link and no patch text.
class PastedSoundError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The alert's informative text for the failure: a refusal's words for people; "Line N: " and the
// message of a patch text the reader refused; the error's own text otherwise (the generic text for a
// refusal without words for people, or an error without any).
std::string pasteFailureText(std::exception_ptr failure);

// The sound in the pasted text (a share link or a sound's patch text), read with a fresh id and given
// track notes where it has none; nothing is checked or stored. Throws PastedSoundError for text that
// is neither and the reader's Vlpl::Problem.
Patch pastedSound(std::string_view pasted);

// Opens the pasted text as a new sound of the library: the share link's or the pasted patch text,
// read with a fresh id and given track notes where it has none, checked, added to the library (when
// the model has one) and opened; gives the new sound's name. Throws
// PastedSoundError for text that is neither, the reader's Vlpl::Problem, the check's
// PatchOperationError or the library's and the engine's errors; then nothing changes.
std::string importPastedSound(SynthModel& model, std::string_view pasted);

} // namespace vl

// Every text the module language shows people. Messages begin in lower case, have no final full stop,
// name the offending name or token as written and often show the right form; a quoted token stands
// between “ and ”.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace se::dsp_level::messages {

// The pieces of a message joined.
inline std::string join(std::initializer_list<std::string_view> pieces) {
    // Sums the pieces' lengths first so the string is reserved once; {"module ", "Osc", " needs an
    // end"} reserves 7 + 3 + 12 = 22 characters and appends into that.
    size_t size = 0;
    for (std::string_view piece : pieces) size += piece.size();
    std::string text;
    text.reserve(size);
    for (std::string_view piece : pieces) text += piece;
    return text;
}

// Each mark is three bytes in UTF-8; the builders below join openQuote as a piece but write the
// closing mark at the front of the literal that follows the token.
inline constexpr std::string_view openQuote = "\u201C";
inline constexpr std::string_view closeQuote = "\u201D";

// Tokens.
inline std::string notANumber(std::string_view text) {
    // notANumber("1.2.3") gives “1.2.3” isn't a number.
    return join({openQuote, text, "\u201D isn't a number"});
}
inline std::string notVlpl(std::string_view character) {
    // notVlpl("$") gives “$” isn't part of VLPL.
    return join({openQuote, character, "\u201D isn't part of VLPL"});
}

// Lines of a module text.
inline constexpr std::string_view moduleStarts = "a module starts with: module Name";
inline std::string definedTwice(std::string_view module) {
    // Raised by parseModules when a module line repeats the name of a module already read in the
    // same text.
    return join({"module ", module, " is defined twice"});
}
inline std::string needsAnEnd(std::string_view module) {
    // Reported at the line of the module's header, since the text ran out before an end line.
    return join({"module ", module, " needs an end"});
}
inline constexpr std::string_view lineInModule =
    "a line in a module reads name = value (or in, out, setting, start, end)";
inline std::string givenName(std::string_view name) {
    // For rate and pi, which the body reader refuses as assignment targets before looking them up.
    return join({name, " can't be set: it's given"});
}
inline std::string readNotSet(std::string_view name, bool input) {
    // `input` picks the wording: readNotSet("cut", false) gives "cut is a setting: it can be read,
    // not set".
    return join({name, input ? " is an input" : " is a setting", ": it can be read, not set"});
}
inline std::string setTwice(std::string_view name) {
    // For a second assignment to a name that an earlier statement in the same module already sets.
    return join({name, " is set twice: each name is set once per sample"});
}
inline std::string voiceName(std::string_view name) {
    // For a first assignment to a name voiceSignalIndex recognises, which has no symbol yet when
    // the body is read.
    return join({name, " is the voice's: it can be read, not set"});
}
inline std::string leftOver(std::string_view token) {
    // `token` is the first token after a complete line, as written.
    return join({openQuote, token, "\u201D is left over at the end of the line"});
}
inline constexpr std::string_view onWhen =
    "on note: \u2026 (every note) or on start: \u2026 (a note from silence)";
inline constexpr std::string_view onColon = "on note needs a colon: on note: stage = 1";
inline constexpr std::string_view onName = "on note sets a name: on note: stage = 1";
inline constexpr std::string_view clearName = "clear needs a name: clear w";
// The keyword is quoted as written: needsName("history") gives "history needs a name after it".
inline std::string needsName(std::string_view keyword) {
    return join({keyword, " needs a name after it"});
}
inline std::string declaredTwice(std::string_view name) {
    return join({name, " is declared twice"});
}
inline std::string settingDefault(std::string_view name) {
    // The name appears twice: settingDefault("cut") gives "setting cut needs its default: setting
    // cut: 1 kHz".
    return join({"setting ", name, " needs its default: setting ", name, ": 1 kHz"});
}
inline constexpr std::string_view settingRange = "a setting's range reads: from 20 Hz to 20 kHz";
// Only for high below low; equal bounds are accepted.
inline std::string rangeReversed(std::string_view name) {
    return join({name, "'s range goes from low to high"});
}
inline std::string defaultOutside(std::string_view name) {
    // Checked after the order of the bounds, so a reversed range reports rangeReversed first.
    return join({name, "'s default is outside its range"});
}
inline std::string historyLength(std::string_view name) {
    // Shows the right form with the name filled in: "history x needs how long: history x: 1 s".
    return join({"history ", name, " needs how long: history ", name, ": 1 s"});
}
inline constexpr std::string_view historyTime = "a history is a time, up to 10 s";
inline std::string startUnknown(std::string_view name) {
    // A start line looks its name up while the line is read, so the name's in, out, setting or
    // assignment line must come before it.
    return join({"start ", name, ": declare or set ", name, " first"});
}
inline std::string startValue(std::string_view name) {
    // For a start line whose name is not followed by "=".
    return join({"start needs a value: start ", name, " = 0.25"});
}
inline constexpr std::string_view busyColon = "busy needs a colon: busy: stage' != 0";

// Values.
inline constexpr std::string_view needsThen = "an if needs then: if a then b else c";
inline constexpr std::string_view needsElse =
    "an if needs else: if a then b else c (it's a value, so both are needed)";
inline constexpr std::string_view lineEnds = "the line ends where a value should be";
inline std::string cantStart(std::string_view token) {
    // cantStart("*") gives “*” can't start a value.
    return join({openQuote, token, "\u201D can't start a value"});
}
inline constexpr std::string_view neverClosed = "a ( is never closed";
inline std::string notAFunction(std::string_view word) {
    // The list of function names is literal text here and is not built from any table of
    // functions.
    return join({word,
                 " isn't a function VLPL knows (sin, cos, tan, exp, exp2, log, log2, sqrt, abs, floor, wrap, "
                 "min, max, clamp, single, noise, synced, longest)"});
}
inline std::string takesValues(std::string_view function, int32_t count) {
    // The count picks singular or plural: ("sin", 1) gives "sin takes 1 value" and ("clamp", 3)
    // gives "clamp takes 3 values".
    return join({function, " takes ", std::to_string(count), count == 1 ? " value" : " values"});
}
inline std::string blockLength(std::string_view function) {
    // For a call whose block-length argument is not the required power of two.
    return join({function, " takes a block's length in samples, a power of two such as 16"});
}
inline std::string historyOrDelay(std::string_view word) {
    // historyOrDelay("x") gives "write either x' or x@d, not both".
    return join({"write either ", word, "' or ", word, "@d, not both"});
}
inline constexpr std::string_view valueGoesHere = "a value goes here, such as 1 kHz or 0.5";
// Values nest at most this deep (parentheses, operators, signs, ifs, calls), so that nothing that
// walks a tree can run out of stack.
inline constexpr std::string_view nestedTooDeeply =
    "this value is nested too deeply: split it over several lines";

// Names and precision, checked when a module's end is read.
inline std::string noHistoryName(std::string_view name) {
    // For a history line naming something the module never declares or sets.
    return join({"history ", name, ": there's no ", name, " in this module"});
}
inline std::string settingHistory(std::string_view name) {
    // Settings carry no past values, so a history line or prime on one is refused with this text.
    return join({name, " is a setting: it has no history"});
}
inline std::string neverSet(std::string_view name) {
    // For an output that no statement in the module assigns.
    return join({"out ", name, " is never set"});
}
inline std::string unknownName(std::string_view name) {
    return join({"I don't know ", openQuote, name, "\u201D here"});
}
// The leading space lets this be appended straight after a message such as unknownName; listClose
// ends the appended list.
inline constexpr std::string_view symbolListOpen = " (this module has ";
inline constexpr std::string_view listClose = ")";
inline std::string historyNeedsSet(std::string_view name) {
    // historyNeedsSet("x") gives "x' needs x to be set somewhere in the module".
    return join({name, "' needs ", name, " to be set somewhere in the module"});
}
inline std::string sameEverySample(std::string_view name) {
    // For a prime on a name whose value cannot change from one sample to the next.
    return join({name, " is the same every sample: ", name, "' isn't needed"});
}
inline std::string delayNeedsHistory(std::string_view name) {
    // The ellipsis stands for the delay that follows the @; the example names a one-second
    // history.
    return join(
        {name, "@\u2026 needs history ", name, ": how far back to keep it, such as history ", name, ": 1 s"});
}
inline std::string setFurtherDown(std::string_view name) {
    // setFurtherDown("y") gives "y is set further down: write y' for its value one sample ago, or
    // move its line up".
    return join(
        {name, " is set further down: write ", name, "' for its value one sample ago, or move its line up"});
}
inline constexpr std::string_view longestName = "longest(\u2026) takes a name with a history";
inline constexpr std::string_view busyMemory =
    "busy reads what the module remembers: names with ' (stage'), and numbers";
inline std::string noActionName(std::string_view name) {
    return join({"there's no ", name, " in this module"});
}
inline std::string clearNeedsHistory(std::string_view name) {
    // clear empties a delay line, so the name it clears needs a history line of its own.
    return join({"clear ", name, " needs history ", name});
}
inline std::string noteStartSets(std::string_view name) {
    // An on-note value lands in the name's one-sample history, which is only useful if x' is read.
    return join({"a note start sets ", name, "', so ", name, "' must be read somewhere"});
}

// Patches of modules.
inline std::string noSuchModule(std::string_view module) {
    // For a patch line that names a module not defined in the module text.
    return join({"there's no module called ", module});
}
inline std::string usedTwice(std::string_view name) {
    return join({name, " is used twice"});
}
inline constexpr std::string_view moduleLine = "a module reads Name(setting: value, \u2026)";
inline constexpr std::string_view settingLine = "a setting reads name: value";
inline std::string noSuchSetting(std::string_view module, std::string_view setting) {
    return join({module, " has no setting called ", setting});
}
// Appended after noSuchSetting to list the module's settings, closed with listClose.
inline constexpr std::string_view settingListOpen = " (it has ";
inline std::string needsNumber(std::string_view setting) {
    return join({setting, " needs a number"});
}
inline std::string isIn(std::string_view setting, std::string_view unit) {
    // An empty unit reads as plain numbers: isIn("mix", "") gives "mix is in plain numbers",
    // isIn("cut", "Hz") gives "cut is in Hz".
    return join({setting, " is in ", unit.empty() ? std::string_view("plain numbers") : unit});
}
inline std::string goesFrom(std::string_view setting, std::string_view low, std::string_view high) {
    // `low` and `high` arrive already formatted as text with their units.
    return join({setting, " goes from ", low, " to ", high});
}
inline constexpr std::string_view separatedByCommas = "settings are separated by commas";
inline constexpr std::string_view wireReads = "a wire reads a -> b";
inline constexpr std::string_view portAfterDot = "a port's name goes after the dot";
inline std::string notInPatchYet(std::string_view name) {
    return join({"there's no ", name, " in this patch yet"});
}
inline constexpr std::string_view patchLine =
    "a line in a patch is a module (name = Module()) or a wire (a -> b)";
inline constexpr std::string_view outIsNoSource = "out is where a voice's sound goes, not a source";
inline constexpr std::string_view voiceSignals = "the voice has freq, gate, velocity, note and mod";
inline std::string noOutputs(std::string_view module) {
    return join({module, " has no outputs"});
}
inline std::string noSuchOutput(std::string_view module, std::string_view port) {
    return join({module, " has no output called ", port});
}
inline std::string noInputs(std::string_view module) {
    return join({module, " has no inputs"});
}
inline std::string noSuchInput(std::string_view module, std::string_view port) {
    return join({module, " has no input called ", port});
}
inline constexpr std::string_view voiceNotTarget = "the voice's signals can't be set";
// loopOpen and loopClose wrap the names on the loop, so the message reads as one sentence around
// that list.
inline constexpr std::string_view loopOpen = "a feedback loop (";
inline constexpr std::string_view loopClose =
    ") needs a ' on one of its wires: a' -> b reads a one sample ago";
// A patch text comes from outside, and one line of a -> b wires every end on the left to every end
// on the right: the count is limited so that a short text cannot ask for unbounded memory.
inline constexpr std::string_view tooManyWires = "a patch holds at most 100000 wires";

// Rendering a patch of modules (with line 0: they are about the call, not the texts).
inline constexpr std::string_view renderRate = "the sample rate must be from 8000 to 768000 Hz";
// For a render call given a null input or output buffer.
inline constexpr std::string_view renderBuffers = "frames need an input and an output buffer";
inline constexpr std::string_view tooMuchHistory = "the patch keeps too much history: at most 256 MB";

// Compiling a patch of modules.
inline constexpr std::string_view readUnkept = "the compiler read a steady value where it isn't kept";

// The C entries' result when memory runs out.
inline constexpr std::string_view outOfMemory = "E 0 out of memory";

} // namespace se::dsp_level::messages

// The grammar of the patch text, shared by its reader and its writer: the header comment, comments,
// the heading lines of the three parts, the Module word of each kind, wire signs and the implicit
// modules that wires may name without a module line. Any thread.
//
//   # Vellora · Soft pluck          header comment: the title
//   voice = Voice()                 module line: name = Word(setting: value, ...)
//   osc   = Oscillator(wave: Saw)
//   voice -> osc -> out             wire line: stages joined by ->, endpoints module[.port][ ×count]
//
//   effects                         heading line (notes, voice, effects); position carries no meaning
//   voices -> master                voices, master and out need no module line
#pragma once

#include "modules/ModuleInfo.h"
#include "patchtext/ParsedPatch.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace se::patchtext {

// The word a header comment begins with, and the writer's header line before the title.
inline constexpr std::string_view productWord = "Vellora";
inline constexpr std::string_view headerPrefix = "# Vellora \xC2\xB7 "; // U+00B7 between blanks
inline constexpr std::string_view untitled = "Untitled";

// Signs of the text. The reader turns the arrow and the curly quotes into their plain forms first.
inline constexpr std::string_view wireArrow = "->";
inline constexpr std::string_view arrowSign = "\xE2\x86\x92";    // U+2192, read as ->
inline constexpr std::string_view openingQuote = "\xE2\x80\x9C"; // U+201C, read as "
inline constexpr std::string_view closingQuote = "\xE2\x80\x9D"; // U+201D, read as "
inline constexpr std::string_view middleDot = "\xC2\xB7";        // U+00B7, between product and title
inline constexpr std::string_view timesSign = "\xC3\x97";        // U+00D7, before a wire count

// Module words that no registry title gives.
inline constexpr std::string_view groupType = "group@1";
inline constexpr std::string_view groupWord = "ModuleOfYourOwn";
inline constexpr std::string_view unknownWord = "Unknown";

// The three parts of the text, in the order the writer writes them.
enum class TextPart : uint8_t {
    notes = 0,   // note modules, under the heading "notes"
    voice = 1,   // kinds played per voice, and unregistered kinds; no heading
    effects = 2, // kinds played once per patch, under the heading "effects"
};

// The part a kind belongs to; a null kind (unregistered type) belongs to the voice part.
TextPart partOf(const se::graph::ModuleInfo* kind);

// The heading line of a part: "notes", "" (the voice part has none) or "effects".
std::string_view partHeading(TextPart part);

// True when a line's content is a heading line: notes, voice or effects, in any case.
bool isHeading(std::string_view content);

// Position of the "#" that starts the line's comment (the first one outside double quotes, counted
// from the line's start), or npos.
size_t findComment(std::string_view line);

// The title a comment gives, from its text after the "#": set when the text, trimmed, begins with
// the product word; then one leading "·", "-" or ":" is dropped and the rest trimmed (maybe empty).
std::optional<std::string> headerTitle(std::string_view comment);

// The Module word the writer writes for a type: the registry title without blanks, each word's first
// letter upper-cased (String resonator gives StringResonator); ModuleOfYourOwn for group@1; Unknown
// for a type without registry entry.
std::string moduleWord(std::string_view type, const se::graph::ModuleInfo* kind);

// The first registry kind, in registry order, whose Module word equals the word with case aside;
// null when none does.
const se::graph::ModuleInfo* findKindByWord(std::string_view word);

// The type of an implicit module name: voices@1 for voices, master@1 for master, out@1 for out;
// empty for any other name.
std::string_view implicitModuleType(std::string_view name);

// The first node of the patch with exactly this name; else, for voices, master or out, a node of the
// implicit type with default settings, appended to the patch; else null. Appending may move the
// patch's nodes, so a node pointer from an earlier call must not be used after a later one.
ParsedNode* findOrAddModule(ParsedPatch& patch, std::string_view name);

} // namespace se::patchtext

// One setting value in the patch text: a number with the unit a person would use (440 Hz, 1.5 kHz,
// 5 ms, +7 ct, -1 oct, +12 st), or the name of a choice (1/8T, Tape). Values are stored in the engine's
// own units; a unit in the text only scales the number. Numbers never go through the C locale. Any
// thread: everything here is a function of its arguments and of tables built once.
#pragma once

#include "modules/ModuleInfo.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace se::patchtext {

// How a setting's value is written and which units it accepts.
enum class UnitKind : uint8_t {
    plain = 0,           // the number alone
    hertz = 1,           // Hz, or kHz from 1000 up
    seconds = 2,         // s, or ms below 1
    milliseconds = 3,    // ms
    cents = 4,           // ct
    signedCents = 5,     // ct, with "+" above 0
    signedOctaves = 6,   // oct, with "+" above 0
    signedSemitones = 7, // st, with "+" above 0
};

// The unit kind of a setting of a module kind, by the kind's type name and the setting's name.
UnitKind settingUnits(const se::graph::ModuleInfo& kind, const se::graph::ParamInfo& setting);

// True for a setting whose values are named choices: step above 0 and a list of options.
bool isChoice(const se::graph::ParamInfo& setting);

// The number alone: 0 for either zero, else the shortest text that reads back as the same float, in
// plain positional notation (0.00001, never 1e-05; 440, never 440.0).
std::string formatNumber(float value);

// A choice name as written: unchanged when it holds only letters, digits and - . / +; otherwise
// between double quotes, with nothing inside escaped ("1 bar" in quotes, 1/8T as it is).
std::string quoteName(std::string_view name);

// The text of one stored value: its choice name, or the number with the setting's unit. Never fails;
// a choice value outside the list is written as a number.
std::string formatValue(const se::graph::ModuleInfo& kind, const se::graph::ParamInfo& setting, float value);

// The result of reading one value: the stored value, or the message of the problem.
struct ValueReading {
    float value = 0;
    std::string problem; // empty when the value reads

    bool ok() const { return problem.empty(); }
};

// Reads the text after a setting's colon: a choice name (any case, optionally in double quotes), or a
// number with an optional unit that the setting's kind accepts, within the setting's range.
ValueReading readValue(const se::graph::ModuleInfo& kind, const se::graph::ParamInfo& setting,
                       std::string_view text);

// The float nearest to a double; infinite beyond the float range (NaN stays NaN).
float nearestFloat(double value);

// The 16 note lengths, "Off", "1/32", ... "2 bars": the options of the synced settings.
const std::vector<std::string>& noteLengthNames();

} // namespace se::patchtext

// The patch-text writer: turns a patch into its patch text, in one canonical layout.
//
//   # Vellora · Soft pluck          header: the title, or Untitled
//   notes                           note modules, under their heading
//   seq   = Euclid(hits: 5)
//
//   seq -> voice
//
//   voice = Voice()                 modules played per voice, and unknown kinds; no heading
//   osc   = Oscillator(wave: Saw)   equals signs aligned over the whole text; changed settings only
//
//   voice -> osc -> out
//
//   effects                         modules played once per patch, under their heading
//   fx    = Delay(time: 500 ms)
//
//   voices -> fx -> master
//
// Modules the reader makes up from their names alone (out, voices, and master at its defaults) get no
// module line, and neither does a note input that only feeds voices. Any thread; keeps nothing.
#pragma once

#include "patchtext/ParsedPatch.h"

#include <string>

namespace se::patchtext {

// Replaces `out` with the patch text of `patch`. Refuses nothing: a module of a kind the registry
// doesn't know is written as Unknown("its type"), which the reader then refuses.
void write(std::string& out, const ParsedPatch& patch);

// True when a stored setting value is written: it differs from the setting's default by more than 1e-6.
bool differsFromDefault(const se::graph::ParamInfo& setting, float value);

} // namespace se::patchtext

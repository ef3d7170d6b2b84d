// The colour of a module's family, worn by the module everywhere it is drawn: its rack card and
// knobs, its node in the flow editor, its type in the coloured patch text, the step bars, the Euclid
// ring, the scopes and the analyzer. Pure; any thread.
#pragma once

#include <QColor>
#include <string_view>

namespace vl {

// The family colour of a module type id ("osc.basic@1": the blue of "osc"). The family is the text
// before the first "." ("voice@1", without a dot, is its own family, version and all); the track's
// notes ("notes.in@1") wear the colour of the note modules; unknown families the standard gray.
QColor moduleTint(std::string_view type);

} // namespace vl

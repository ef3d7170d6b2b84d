#include "modules/NoteLengths.h"

namespace se {

const std::vector<std::string>& noteLengthNames() {
    static const std::vector<std::string> names = {
        "Off",  "1/32", "1/16T", "1/16", "1/16.", "1/8T", "1/8",   "1/8.",
        "1/4T", "1/4",  "1/4.",  "1/2T", "1/2",   "1/2.", "1 bar", "2 bars",
    };
    return names;
}

} // namespace se

/*
 * Finds a symbol's index by scanning the module's name table in order with sameText.
 */
#include "vlpl/Module.h"

#include "vlpl/Lexer.h"

namespace se::dsp_level {

int32_t Module::findSymbol(std::string_view symbolName) const {
    for (size_t i = 0; i < symbols.size(); ++i)
        if (sameText(symbols[i].name, symbolName)) return int32_t(i);
    return -1;
}

} // namespace se::dsp_level

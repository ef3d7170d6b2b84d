/*
 * Builds the load explanations that hold a name, each by joining the given text into a fixed
 * phrase.
 */
#include "core/LoadError.h"

namespace se::graph::loadText {

std::string severalOf(std::string_view type) { return "more than one " + std::string(type); }

std::string noOutputNamed(std::string_view port) { return "no output '" + std::string(port) + "'"; }

std::string noInputNamed(std::string_view port) { return "no input '" + std::string(port) + "'"; }

std::string portsOfLink(std::string_view fromPort, std::string_view toPort) {
    return std::string(fromPort) + " \u2192 " + std::string(toPort);
}

std::string cannotLoop(std::string_view title) {
    return std::string(title) + " can't be in a feedback loop (only modules that run one sample at a time can)";
}

} // namespace se::graph::loadText

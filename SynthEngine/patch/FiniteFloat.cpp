/*
 * Builds the message of NonFiniteNumber, naming the kind of non-finite float a sound refused.
 */
#include "SynthEngine/patch/FiniteFloat.h"

#include <cmath>
#include <string>

namespace vl {

namespace {

std::string nonFiniteText(float value) {
    // NaN comes first: it fails `value > 0`, so below it would be called minus infinity.
    if (std::isnan(value)) return "NaN";
    return value > 0 ? "infinity" : "minus infinity";
}

} // namespace

NonFiniteNumber::NonFiniteNumber(float value)
    : std::invalid_argument("A sound holds finite numbers only; " + nonFiniteText(value) + " was refused.") {}

} // namespace vl

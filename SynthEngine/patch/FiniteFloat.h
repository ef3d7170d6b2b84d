// The numbers a sound stores: 32-bit floats that are never NaN or infinite. A non-finite value is
// refused where it enters the document, so a sound can always be written to its file.
#pragma once

#include <cmath>
#include <stdexcept>

namespace vl {

// A number was not finite where a sound needs one (a setting, a macro, a knob, a face).
class NonFiniteNumber : public std::invalid_argument {
public:
    explicit NonFiniteNumber(float value);
};

// A float that is finite. Converts from float (throwing NonFiniteNumber for NaN and infinities)
// and to float, so it reads and assigns like one; it compares as floats do (0 equals -0) and keeps
// every bit of the value it holds.
class FiniteFloat {
public:
    constexpr FiniteFloat() = default;
    FiniteFloat(float value) : value_(checked(value)) {}

    constexpr operator float() const { return value_; }

private:
    static float checked(float value) {
        if (!std::isfinite(value)) throw NonFiniteNumber(value);
        return value;
    }

    float value_ = 0;
};

} // namespace vl

// Numbers as the face editor writes them in labels, the same under every locale. Any thread.
#pragma once

#include <string>

namespace vl {

// The number cut toward zero to a whole number ("12" for 12.7, "-3" for -3.9); one past the range of
// whole numbers reads as its nearest end; not a number reads "0".
std::string wholeNumberText(double value);
// The number with one decimal ("0.8").
std::string oneDecimalText(double value);

} // namespace vl

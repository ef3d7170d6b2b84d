// The failure of reading, checking or parsing a clip (and of the texts that make one): a sentence
// for people, which the sound assistant also hands back to the language model. Any thread.
#pragma once

#include <exception>
#include <string>

namespace vl {

class ClipError : public std::exception {
public:
    explicit ClipError(std::string message) : message_(std::move(message)) {}

    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    // Two errors are the same when they say the same.
    bool operator==(const ClipError& other) const { return message_ == other.message_; }

private:
    std::string message_;
};

} // namespace vl

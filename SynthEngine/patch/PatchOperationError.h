// The refusal of an edit or of a whole patch: what was refused and why, for the view that shows it
// on one line. Thrown as an error or returned as an optional result. A plain value, any thread.
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace vl {

class PatchOperationError : public std::exception {
public:
    explicit PatchOperationError(std::string message, std::optional<std::string> forPeople = std::nullopt)
        : message(std::move(message)), forPeople(std::move(forPeople)) {}

    std::string message;                  // what was refused and why, one sentence or two
    std::optional<std::string> forPeople; // a separate sentence for the user; none when message serves

    const char* what() const noexcept override { return message.c_str(); }

    friend bool operator==(const PatchOperationError& a, const PatchOperationError& b) {
        return a.message == b.message && a.forPeople == b.forPeople;
    }
};

} // namespace vl

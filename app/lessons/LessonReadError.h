// Why a lesson file cannot be read: the first broken rule, where it sits in the file and a one-line
// message for the lesson's writer. Any thread.
#pragma once

#include <stdexcept>
#include <string>

namespace vl {

class LessonReadError : public std::runtime_error {
public:
    enum class Kind {
        dataCorrupted, // a rule of the format is broken (or the text is not JSON)
        typeMismatch,  // a value of the wrong JSON type
        keyNotFound,   // a required key is missing
        valueNotFound, // a required key holds null
    };

    // `path` names the offending value from the top of the file, keys joined by "." and array
    // indices from 0 in brackets ("steps[2].actions[0].on"); empty for the file itself.
    LessonReadError(Kind kind, std::string path, std::string description);

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }
    const std::string& description() const { return description_; }

private:
    Kind kind_;
    std::string path_;
    std::string description_;
};

} // namespace vl

// Why a library operation was refused: a factory sound, a sound that is gone, an id that cannot name
// a file, or a blank name. Carries its message for people. Any thread.
#pragma once

#include <exception>
#include <string>

namespace vl {

class LibraryError : public std::exception {
public:
    enum class Case {
        readOnly,  // id: factory sounds are never changed
        notFound,  // id: no sound has the id
        invalidID, // id: the id cannot name a sound file
        emptyName, // a name that is blank once trimmed
    };

    static LibraryError readOnly(std::string id) { return {Case::readOnly, std::move(id)}; }
    static LibraryError notFound(std::string id) { return {Case::notFound, std::move(id)}; }
    static LibraryError invalidID(std::string id) { return {Case::invalidID, std::move(id)}; }
    static LibraryError emptyName() { return {Case::emptyName, {}}; }

    Case errorCase() const { return case_; }
    // The id the error is about; empty for emptyName.
    const std::string& id() const { return id_; }
    // The sentence for people.
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    // The same case about the same id.
    friend bool operator==(const LibraryError& a, const LibraryError& b) {
        return a.case_ == b.case_ && a.id_ == b.id_;
    }

private:
    LibraryError(Case errorCase, std::string id);

    Case case_;
    std::string id_;
    std::string message_;
};

} // namespace vl

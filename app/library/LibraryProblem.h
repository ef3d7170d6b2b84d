// A file of the library folder that could not be listed, and why. The file stays on disk untouched.
// A value; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vl {

struct LibraryProblem {
    // Why the file is not listed: one of six cases, each with one value.
    class Reason {
    public:
        enum class Case {
            unreadable,    // text: the system's description of the read error
            corrupt,       // text: why the bytes are not a sound (the reader's error)
            futureVersion, // whole number: the schema version the file gives, newer than this reader
            newerModules,  // texts: the module types the catalogue does not know, once each, in order
            duplicateID,   // text: the file that holds the id already, or "factory patch " and the name
            tooLarge,      // whole number: the file's size in bytes, above 4,194,304
        };

        static Reason unreadable(std::string description) {
            return {Case::unreadable, std::move(description)};
        }
        static Reason corrupt(std::string description) { return {Case::corrupt, std::move(description)}; }
        static Reason futureVersion(std::int64_t version) { return {Case::futureVersion, version}; }
        static Reason newerModules(std::vector<std::string> types) {
            return {Case::newerModules, std::move(types)};
        }
        static Reason duplicateID(std::string holder) { return {Case::duplicateID, std::move(holder)}; }
        static Reason tooLarge(std::int64_t bytes) { return {Case::tooLarge, bytes}; }

        Case reasonCase() const { return case_; }
        // The case's name: "unreadable", "corrupt", "futureVersion", "newerModules", "duplicateID",
        // "tooLarge".
        std::string_view caseName() const;
        // The value as one line: the text, the number in decimal, or the module types joined by ",".
        std::string valueText() const;

        // The value of each kind; empty (or 0) for a case that carries another.
        const std::string& text() const;
        std::int64_t number() const;
        const std::vector<std::string>& types() const;

        bool operator==(const Reason&) const = default;

    private:
        using Value = std::variant<std::string, std::int64_t, std::vector<std::string>>;
        Reason(Case reasonCase, Value value) : case_(reasonCase), value_(std::move(value)) {}

        Case case_;
        Value value_;
    };

    std::string fileName; // the file's name with its extension; the problem's identity
    Reason reason;

    bool operator==(const LibraryProblem&) const = default;
};

} // namespace vl

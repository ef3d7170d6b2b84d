// What every fuzz target does with its input and its findings. The input is read as text; a finding
// is printed as "<target>: <what>: <detail>" and stops the run. A reader of files that come from other
// people must return a value or refuse the bytes with its own error type (nothing else, no crash), and
// a value it returns must survive being written and read again unchanged, and be written the same way
// the second time. Standard library only, so that the engine's targets can use it as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vlfuzz {

// The input's bytes as text.
inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Prints the finding and stops the run.
[[noreturn]] inline void fail(const char* target, const char* what, const char* detail = nullptr) {
    if (detail != nullptr)
        std::fprintf(stderr, "%s: %s: %s\n", target, what, detail);
    else
        std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
}

[[noreturn]] inline void fail(const char* target, const char* what, const std::string& detail) {
    fail(target, what, detail.c_str());
}

// Runs `check`; an exception it lets out is a finding.
template <typename Check>
void failOnThrow(const char* target, Check&& check) {
    try {
        std::forward<Check>(check)();
    } catch (...) {
        fail(target, "threw an exception");
    }
}

// What `read()` returns, or nothing when it refuses the bytes with Error; any other exception is a
// finding.
template <typename Error, typename Read>
auto readRefusingOnlyWith(const char* target, Read&& read) -> std::optional<decltype(read())> {
    try {
        return std::forward<Read>(read)();
    } catch (const Error&) {
        return std::nullopt;
    } catch (const std::exception& error) {
        fail(target, "the reader threw something other than its own error", error.what());
    } catch (...) {
        fail(target, "the reader threw something other than its own error", "not even a std::exception");
    }
}

// Reads `bytes` with Value::decode; nothing when it is refused with Error.
template <typename Value, typename Error>
std::optional<Value> readRefusingOnlyWith(const char* target, std::string_view bytes) {
    return readRefusingOnlyWith<Error>(target, [&] { return Value::decode(bytes); });
}

// Writes the value with `write` (its jsonData() unless told), reads it back with Value::decode and
// checks it came back equal and is written alike; returns what was written.
template <typename Value, typename Write>
std::string writesAndReadsBack(const char* target, const Value& value, Write write) {
    std::string written;
    try {
        written = write(value);
    } catch (const std::exception& error) {
        fail(target, "a value that was read could not be written", error.what());
    }
    try {
        const Value again = Value::decode(written);
        if (!(again == value)) fail(target, "a value changed on its way through its own file", written);
        if (write(again) != written) fail(target, "a value was written differently the second time", written);
    } catch (const std::exception& error) {
        fail(target, "the reader refused what the writer wrote", error.what());
    }
    return written;
}

template <typename Value>
std::string writesAndReadsBack(const char* target, const Value& value) {
    return writesAndReadsBack(target, value, [](const Value& v) { return v.jsonData(); });
}

} // namespace vlfuzz

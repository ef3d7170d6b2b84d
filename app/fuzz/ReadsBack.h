// What every reader of a file that comes from other people must do with arbitrary bytes: return a
// value or throw its own error type (nothing else, no crash), and a value it returns must survive
// being written and read again unchanged, and be written the same way the second time.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace vlfuzz {

[[noreturn]] inline void fail(const char* target, const char* what, const char* detail) {
    std::fprintf(stderr, "%s: %s: %s\n", target, what, detail);
    std::abort();
}

// Reads `bytes` with Value::decode; nothing when it is refused with Error.
template <typename Value, typename Error>
std::optional<Value> readRefusingOnlyWith(const char* target, std::string_view bytes) {
    try {
        return Value::decode(bytes);
    } catch (const Error&) {
        return std::nullopt;
    } catch (const std::exception& error) {
        fail(target, "the reader threw something other than its own error", error.what());
    } catch (...) {
        fail(target, "the reader threw something other than its own error", "not even a std::exception");
    }
}

// Writes the value with jsonData(), reads it back and checks it came back equal and is written alike;
// returns what was written.
template <typename Value>
std::string writesAndReadsBack(const char* target, const Value& value) {
    std::string written;
    try {
        written = value.jsonData();
    } catch (const std::exception& error) {
        fail(target, "a value that was read could not be written", error.what());
    }
    try {
        const Value again = Value::decode(written);
        if (!(again == value)) fail(target, "a value changed on its way through its own file", written.c_str());
        if (again.jsonData() != written) fail(target, "a value was written differently the second time", written.c_str());
    } catch (const std::exception& error) {
        fail(target, "the reader refused what the writer wrote", error.what());
    }
    return written;
}

} // namespace vlfuzz

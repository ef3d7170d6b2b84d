// Writing a document a value at a time, without a tree: the same text writeJson gives for the tree
// the values would make (two-space indentation, one key or element a line, invalid UTF-8 as U+FFFD,
// no newline at the end), or the compact text with no blanks that Json::dump() gives. What is
// written goes out in pieces to a sink: a string, a file, or a count of the bytes. Any thread.
#pragma once

#include "SynthEngine/json/JsonDocument.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// Where written text goes, a piece at a time.
class JsonSink {
public:
    virtual ~JsonSink() = default;
    virtual void write(std::string_view bytes) = 0;
};

// Appends to a string.
class JsonStringSink final : public JsonSink {
public:
    explicit JsonStringSink(std::string& out) : out_(out) {}
    void write(std::string_view bytes) override { out_.append(bytes); }

private:
    std::string& out_;
};

// Counts the bytes, keeping none: how long the text will be, so that a string can be reserved once.
class JsonCountingSink final : public JsonSink {
public:
    void write(std::string_view bytes) override { bytes_ += bytes.size(); }
    std::size_t bytes() const { return bytes_; }

private:
    std::size_t bytes_ = 0;
};

// Writes to a C stream (the writer's own buffer gathers the pieces); failed() tells whether any write
// fell short.
class JsonFileSink final : public JsonSink {
public:
    explicit JsonFileSink(std::FILE* file) : file_(file) {}
    void write(std::string_view bytes) override {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
    }
    bool failed() const { return failed_; }

private:
    std::FILE* file_;
    bool failed_ = false;
};

// One document, written in order: open a container, give its keys (objects) and values, close it.
// Keys of an object must come in ascending byte order, as a tree of Json would sort them; each key
// is followed by exactly one value. Text gathers in a buffer of the writer's own and goes to the sink
// when the buffer fills and at finish(), which the owner calls once the document is whole.
class JsonWriter {
public:
    enum class Style {
        indented, // as writeJson
        compact,  // as Json::dump() with no arguments
    };

    explicit JsonWriter(JsonSink& sink, Style style = Style::indented) : sink_(sink), style_(style) {}
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    // The key of the object member whose value comes next.
    JsonWriter& key(std::string_view name);

    void string(std::string_view text);
    void number(float value); // a number that is not finite is written null, as the tree writes it
    void integer(std::int64_t value);
    void unsignedInteger(std::uint64_t value);
    void boolean(bool value);
    void null();
    // A whole tree at this place, as writeJson would write it here.
    void value(const Json& tree);

    // Hands whatever is gathered to the sink.
    void finish();

private:
    JsonSink& sink_;
    Style style_;
    // For each open container, whether it has a member or element yet.
    std::vector<bool> filled_;
    bool afterKey_ = false;
    std::array<char, 1 << 14> buffer_;
    std::size_t used_ = 0;

    void put(std::string_view bytes);
    void put(char c) {
        if (used_ == buffer_.size()) finish();
        buffer_[used_++] = c;
    }
    void newLine(std::size_t depth);
    // Before a value (or a key): the separator and indentation its place needs.
    void beginValue();
    void open(char bracket);
    void close(char bracket);
    void quoted(std::string_view text);
};

} // namespace vl

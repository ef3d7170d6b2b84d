// Cuts a "text/event-stream" body into events as its bytes arrive: lines end at CR, LF or CR LF; a
// UTF-8 byte-order mark is dropped from the first line only; lines starting with ":" are comments;
// "data" values join with line feeds, "event" names the event, every other field is ignored; a
// blank line ends an event, and so does the end of the body. Belongs to the one task reading one
// body; no locks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

struct ServerSentEvent {
    std::optional<std::string> event; // the last "event" field's value; absent when there was none
    std::string data;                 // the "data" fields' values joined with one line feed

    friend bool operator==(const ServerSentEvent&, const ServerSentEvent&) = default;
};

class ServerSentEventParser {
public:
    // A server is not trusted with memory: a line, or the data of one event, longer than this ends
    // the reading (see overflowed()).
    static constexpr std::size_t defaultSizeLimit = std::size_t(8) << 20;

    explicit ServerSentEventParser(std::size_t sizeLimit = defaultSizeLimit);

    // Consumes the bytes in order, appending each completed event to `events`, exactly as feeding
    // them one at a time would. Returns false, and consumes nothing more from then on, once a line
    // or an event's data has passed the size limit.
    bool feed(std::string_view bytes, std::vector<ServerSentEvent>& events);
    bool feedByte(char byte, std::vector<ServerSentEvent>& events) { return feed({&byte, 1}, events); }

    // The body has ended: processes an unfinished line and delivers a pending event, even without a
    // blank line after it.
    void finish(std::vector<ServerSentEvent>& events);

    // Whether a line or an event's data passed the size limit; nothing is delivered after that.
    bool overflowed() const { return overflowed_; }

private:
    void parseLine(std::vector<ServerSentEvent>& events);
    void dispatch(std::vector<ServerSentEvent>& events);
    void appendToLine(std::string_view bytes);

    std::size_t sizeLimit_;
    std::string lineBuffer_;             // the current line's bytes, without its terminator
    std::string data_;                   // the data lines so far, joined with line feeds
    bool hasData_ = false;               // whether the event being read has a data line
    std::optional<std::string> eventName_;
    bool afterCarriageReturn_ = false;   // the previous byte was CR
    bool expectsByteOrderMark_ = true;   // no line has been completed yet
    bool overflowed_ = false;
};

} // namespace vl

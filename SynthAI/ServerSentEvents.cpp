/*
 * Parses an event stream with a small state machine: feed cuts bytes into lines, parseLine reads
 * each completed line into the pending event, dispatch delivers that event at a blank line, and
 * finish flushes what is left. The CR flag and the line buffer persist between calls, so a CR LF
 * split across two feeds still counts as one line end.
 */
#include "SynthAI/ServerSentEvents.h"

#include "SynthAI/Utf8Repair.h"

#include <cstring>

namespace vl {

ServerSentEventParser::ServerSentEventParser(std::size_t sizeLimit) : sizeLimit_(sizeLimit) {}

void ServerSentEventParser::appendToLine(std::string_view bytes) {
    if (bytes.empty()) return;
    // Ordinary bytes clear the CR flag, so an LF that follows them ends a line of its own.
    afterCarriageReturn_ = false;
    if (lineBuffer_.size() + bytes.size() > sizeLimit_) {
        overflowed_ = true;
        return;
    }
    lineBuffer_.append(bytes);
}

bool ServerSentEventParser::feed(std::string_view bytes, std::vector<ServerSentEvent>& events) {
    std::size_t at = 0;
    while (at < bytes.size() && !overflowed_) {
        const char byte = bytes[at];
        if (byte == '\r') {
            afterCarriageReturn_ = true;
            parseLine(events);
            ++at;
        } else if (byte == '\n') {
            // The LF of a CR LF pair is skipped, since the CR already ended the line.
            if (afterCarriageReturn_)
                afterCarriageReturn_ = false;
            else
                parseLine(events);
            ++at;
        } else {
            // The run of ordinary bytes up to the next line end goes into the line at once.
            std::size_t end = at + 1;
            while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
            appendToLine(bytes.substr(at, end - at));
            at = end;
        }
    }
    return !overflowed_;
}

void ServerSentEventParser::parseLine(std::vector<ServerSentEvent>& events) {
    std::string_view line = lineBuffer_;
    // Cleared on the first completed line, even a blank one, so a mark on any later line stays
    // part of that line.
    if (expectsByteOrderMark_) {
        expectsByteOrderMark_ = false;
        if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    }
    if (line.empty()) {
        lineBuffer_.clear();
        dispatch(events);
        return;
    }
    if (line.front() == ':') { // a comment; ":" is ASCII, so no decoding is needed to see it
        lineBuffer_.clear();
        return;
    }
    std::string repaired;
    // Invalid UTF-8 is repaired before the field is split, so names and values are compared and
    // stored as repaired text.
    if (!isValidUtf8(line)) {
        repaired = repairedUtf8(line);
        line = repaired;
    }
    // A line without a colon is all field name with an empty value, so a bare "data" line adds an
    // empty data line.
    std::string_view field = line, value;
    if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
        field = line.substr(0, colon);
        value = line.substr(colon + 1);
        if (value.starts_with(' ')) value.remove_prefix(1);
    }
    if (field == "data") {
        // The 1 counts the line feed that may join this value to the previous one.
        if (data_.size() + value.size() + 1 > sizeLimit_) {
            overflowed_ = true;
        } else {
            if (hasData_) data_.push_back('\n');
            data_.append(value);
            hasData_ = true;
        }
    } else if (field == "event") {
        eventName_ = std::string(value);
    }
    lineBuffer_.clear(); // keeps its storage for the next line
}

void ServerSentEventParser::dispatch(std::vector<ServerSentEvent>& events) {
    // An event with no data line is dropped, but its name is still reset so it cannot carry into
    // the next event.
    if (hasData_) events.push_back({std::move(eventName_), std::move(data_)});
    data_.clear();
    hasData_ = false;
    eventName_.reset();
}

void ServerSentEventParser::finish(std::vector<ServerSentEvent>& events) {
    if (overflowed_) return;
    if (!lineBuffer_.empty()) parseLine(events);
    // parseLine may itself pass the data limit, and then the pending event is not delivered.
    if (overflowed_) return;
    dispatch(events);
}

} // namespace vl

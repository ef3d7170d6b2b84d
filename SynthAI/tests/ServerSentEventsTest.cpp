/*
 * Tests ServerSentEventParser, which takes body bytes through feed in pieces of any size, appends
 * each finished event to the caller's vector, and on finish ends a last line and event that the
 * body left open. A table of bodies fixes the rules for line ends, fields, the byte-order mark,
 * invalid UTF-8 and the end of the body. Each body is replayed whole, byte by byte, and split in
 * two at every position. Further tests check that an event comes out as soon as its blank line
 * arrives, and that a size limit stops the parser for good.
 */
#include "SynthAI/ServerSentEvents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vl {
namespace {

using Events = std::vector<ServerSentEvent>;

// An event with no name and with the given data.
ServerSentEvent sseData(std::string data) { return {std::nullopt, std::move(data)}; }
ServerSentEvent sseNamed(std::string name, std::string data) { return {std::move(name), std::move(data)}; }

// The events of a whole body, fed as the given pieces.
Events sseEventsOf(const std::vector<std::string_view>& pieces) {
    // Every piece must be accepted; finish then ends whatever line and event the last piece left
    // open.
    ServerSentEventParser parser;
    Events events;
    for (std::string_view piece : pieces) EXPECT_TRUE(parser.feed(piece, events));
    parser.finish(events);
    return events;
}

// The name labels failures through SCOPED_TRACE; the events are those the whole body must give.
struct SseCase {
    const char* name;
    std::string body;
    Events events;
};

// Rows worth noting: only one space after the colon is removed, and a field with no colon has an
// empty value. An event name with no data delivers nothing and is cleared at its blank line. A
// byte-order mark is dropped only at the very start of the body.
const SseCase sseCases[] = {
    {"one event", "data: a\n\n", {sseData("a")}},
    {"no space after the colon", "data:a\n\n", {sseData("a")}},
    {"only one space removed", "data:  a\n\n", {sseData(" a")}},
    {"a field without a colon", "data\n\n", {sseData("")}},
    {"data lines joined", "data: x\ndata: y\n\n", {sseData("x\ny")}},
    {"an empty data line joined", "data: x\ndata\ndata: y\n\n", {sseData("x\n\ny")}},
    {"a named event", "event: delta\ndata: d\n\n", {sseNamed("delta", "d")}},
    {"the last name counts", "event: a\nevent: b\ndata: d\n\n", {sseNamed("b", "d")}},
    {"a name alone gives nothing and does not carry over", "event: lost\n\ndata: d\n\n", {sseData("d")}},
    {"comments, id and retry are skipped", ": keep-alive\nid: 7\nretry: 10\ndata: d\n:x\n\n", {sseData("d")}},
    {"a colon inside the value stays", "data: {\"a\":\"b:c\"}\n\n", {sseData("{\"a\":\"b:c\"}")}},
    {"field names are case sensitive", "Data: no\nEVENT: no\ndata: yes\n\n", {sseData("yes")}},
    {"CR LF line ends", "data: a\r\n\r\ndata: b\r\n\r\n", {sseData("a"), sseData("b")}},
    {"lone CR line ends", "data: a\r\rdata: b\r\r", {sseData("a"), sseData("b")}},
    {"CR CR LF is two lines, the second blank", "data: a\r\r\ndata: b\n\n", {sseData("a"), sseData("b")}},
    {"LF CR is two line ends", "data: a\n\rdata: b\n\n", {sseData("a"), sseData("b")}},
    {"a byte-order mark at the start is dropped", "\xEF\xBB\xBF" "data: a\n\n", {sseData("a")}},
    {"a byte-order mark only on the first line", "data: a\n\xEF\xBB\xBF" "data: b\n\n", {sseData("a")}},
    {"a byte-order mark before a blank first line", "\xEF\xBB\xBF\ndata: a\n\n", {sseData("a")}},
    {"the end of the body ends the last line and event", "data: a\n\ndata: b", {sseData("a"), sseData("b")}},
    {"the end of the body ends an event without a blank line", "event: e\ndata: b\n", {sseNamed("e", "b")}},
    {"invalid UTF-8 becomes U+FFFD", "data: a\xFF\xC3 b\n\n", {sseData("a\xEF\xBF\xBD\xEF\xBF\xBD b")}},
    {"invalid UTF-8 in a field name", "dat\xFF: a\ndata: b\n\n", {sseData("b")}},
    {"blank lines in a row deliver nothing more", "\n\n\ndata: a\n\n\n\n\r\n", {sseData("a")}},
    {"an empty body", "", {}},
    {"a DONE marker is just data", "data: {}\n\ndata: [DONE]\n\n", {sseData("{}"), sseData("[DONE]")}},
};

// Every body gives the same events whole, byte by byte, and cut in two at every place, so that
// where the network splits a body plays no part.
TEST(ServerSentEventParser, CutsBodiesIntoEventsWhereverTheyAreSplit) {
    for (const SseCase& c : sseCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sseEventsOf({c.body}), c.events);
        std::vector<std::string_view> bytes;
        for (std::size_t i = 0; i < c.body.size(); ++i) bytes.push_back(std::string_view(c.body).substr(i, 1));
        EXPECT_EQ(sseEventsOf(bytes), c.events);
        // The cut runs up to and including the body's size, so an empty first piece and an empty
        // second piece are both tried.
        for (std::size_t cut = 0; cut <= c.body.size(); ++cut) {
            const std::string_view body = c.body;
            EXPECT_EQ(sseEventsOf({body.substr(0, cut), body.substr(cut)}), c.events) << "cut at " << cut;
        }
    }
}

// feed appends to the same vector, so events is cleared between steps to show only what the latest
// feed added.
TEST(ServerSentEventParser, DeliversAnEventAsSoonAsItsBlankLineArrives) {
    ServerSentEventParser parser;
    Events events;
    parser.feed("data: first\n", events);
    EXPECT_TRUE(events.empty());
    parser.feed("\n", events);
    EXPECT_EQ(events, Events{sseData("first")});
    events.clear();
    parser.feed("data: second\r", events);
    parser.feed("\r", events); // a CR ends the line at once: no waiting for a possible LF
    EXPECT_EQ(events, Events{sseData("second")});
    events.clear();
    parser.feed("\ndata: third\n\n", events); // the LF after CR CR starts nothing
    EXPECT_EQ(events, Events{sseData("third")});
}

TEST(ServerSentEventParser, StopsAtALineOrAnEventPastTheSizeLimit) {
    const struct {
        const char* name;
        std::string body;
        Events delivered;
        bool overflows;
    } cases[] = {
        {"a line at the limit", "data: " + std::string(10, 'x') + "\n\n", {sseData(std::string(10, 'x'))}, false},
        {"a line past the limit", "data: ok\n\ndata: " + std::string(11, 'x') + "\n\ndata: late\n\n",
         {sseData("ok")}, true},
        {"a comment past the limit", ":" + std::string(16, 'c') + "\n", {}, true},
        {"an unended line past the limit", "data: ok\n\n" + std::string(17, 'x'), {sseData("ok")}, true},
        {"an event's data past the limit", "data: 12345\ndata: 6789\ndata: 123456\n\ndata: late\n\n", {}, true},
        {"data lines within the limit", "data: 12345\ndata: 6789\n\n", {sseData("12345\n6789")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit is 16 bytes per line, counted with the field name: "data: " plus ten x's is
        // exactly 16 and passes, while eleven x's make 17 and overflow. An event's data counts
        // too: 12345, 6789 and 123456 joined by newlines make 17 bytes, so that event is never
        // delivered.
        ServerSentEventParser parser(16);
        Events events;
        const bool fed = parser.feed(c.body, events);
        parser.finish(events);
        // After an overflow, feed returns false and nothing more comes out, not even the later
        // "late" event at finish; events delivered before the bad line stay.
        EXPECT_EQ(fed, !c.overflows);
        EXPECT_EQ(parser.overflowed(), c.overflows);
        EXPECT_EQ(events, c.delivered);
    }
}

} // namespace
} // namespace vl

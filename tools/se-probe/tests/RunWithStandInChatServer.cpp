// Runs a command against the stand-in chat server on 127.0.0.1, for the tests of the probe's
// commands that talk to a server. The server plays the named reply; "@URL@" in the command's
// arguments becomes the server's base URL ("http://127.0.0.1:PORT/v1"); the command's output passes
// through and its exit status is this program's.
// usage: se-probe-stand-in REPLY COMMAND [ARGUMENT]...
//   stream   a reply as real servers send it, in pieces with pauses, "[DONE]" with the connection held
//   html     a 200 reply with an HTML page
//   refused-key  a 401 whose message repeats the key "sk-probe-0123456789"
//   stall    a 200 event-stream head, then nothing with the connection held
//   closed   no server: a port held where nothing listens
//   tool-loop    a call of the tool "echo" with the value "hi", then, asked again, a text answer
//   models   a model list of two models among elements without a text id
//   darker   a call of nudgeParam turning the filter's cutoff down, then, asked again, a text answer
//   rate-limited  a 429 with Retry-After
//   recipe   a sound recipe as the structured answer: an acid bass named "Rubber Acid"
#include "testsupport/ClosedPort.h"
#include "testsupport/StandInChatServer.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using vltest::StandInChatServer;

std::string standInEvent(const std::string& json) { return "data: " + json + "\n\n"; }

bool standInReply(const std::string& name, StandInChatServer::Reply& reply) {
    if (name == "stream") {
        reply = StandInChatServer::streamedReply(
            {
                {0, standInEvent(R"({"id":"r1","model":"local","choices":[{"index":0,"delta":{"role":"assistant","content":""}}]})")},
                {0, ": keep-alive\n\n"},
                {30, standInEvent(R"({"choices":[{"index":0,"delta":{"reasoning_content":"hm"}}]})")},
                {30, standInEvent(R"({"choices":[{"index":0,"delta":{"content":"Hi"}}]})")},
                {30, standInEvent(R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"a\""}}]}}]})")},
                {0, standInEvent(R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"c1","function":{"name":"f","arguments":":1}"}}]},"finish_reason":"tool_calls"}]})")},
                {0, standInEvent(R"({"choices":[],"usage":{"prompt_tokens":9,"completion_tokens":3}})")},
                {0, standInEvent("[DONE]")},
            },
            StandInChatServer::Ending::hold);
        return true;
    }
    if (name == "html") {
        reply = StandInChatServer::plainReply(200, "<html><body>Router login</body></html>", {}, "text/html");
        return true;
    }
    if (name == "refused-key") {
        reply = StandInChatServer::plainReply(
            401, R"({"error":{"message":"Incorrect API key provided: sk-probe-0123456789","type":"invalid_request_error"}})");
        return true;
    }
    if (name == "models") {
        reply = StandInChatServer::plainReply(200, R"({"object":"list","data":[{"id":"qwen3-8b"},{"name":"x"},{"id":"gpt-oss-20b"}]})");
        return true;
    }
    if (name == "stall") {
        reply = StandInChatServer::streamedReply({}, StandInChatServer::Ending::hold);
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 3) {
        std::fputs("usage: se-probe-stand-in stream|html|refused-key|stall|closed COMMAND [ARGUMENT]...\n", stderr);
        return 2;
    }
    const std::string replyName = argv[1];
    std::unique_ptr<StandInChatServer> server;
    std::string baseURL;
    const vltest::ClosedPort closed; // held while the command runs
    if (replyName == "closed") {
        if (closed.port() == 0) return 2;
        baseURL = closed.url() + "/v1";
    } else {
        std::vector<StandInChatServer::Reply> replies(1);
        if (replyName == "tool-loop") {
            replies = {StandInChatServer::streamedReply({
                           {0, standInEvent(R"({"id":"r1","model":"local","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_1","type":"function","function":{"name":"echo","arguments":"{\"value\""}}]}}]})")},
                           {20, standInEvent(R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":":\"hi\"}"}}]},"finish_reason":"tool_calls"}]})")},
                           {0, standInEvent("[DONE]")}}),
                       StandInChatServer::streamedReply({
                           {0, standInEvent(R"({"id":"r2","model":"local","choices":[{"index":0,"delta":{"content":"The tool said: echo: hi"},"finish_reason":"stop"}]})")},
                           {0, standInEvent(R"({"choices":[],"usage":{"prompt_tokens":40,"completion_tokens":8}})")},
                           {0, standInEvent("[DONE]")}})};
        } else if (replyName == "darker") {
            replies = {StandInChatServer::streamedReply({
                           {0, standInEvent(R"({"id":"r1","model":"local","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_1","type":"function","function":{"name":"nudgeParam","arguments":"{\"module\":\"filter\",\"param\":\"cutoff\","}}]}}]})")},
                           {10, standInEvent(R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"\"direction\":\"down\",\"amount\":\"some\"}"}}]},"finish_reason":"tool_calls"}]})")},
                           {0, standInEvent("[DONE]")}}),
                       StandInChatServer::streamedReply({
                           {0, standInEvent(R"({"id":"r2","model":"local","choices":[{"index":0,"delta":{"content":"I lowered the cutoff."},"finish_reason":"stop"}]})")},
                           {0, standInEvent("[DONE]")}})};
        } else if (replyName == "recipe") {
            const std::string recipe =
                R"({\"name\":\"Rubber Acid\",\"kind\":\"bass\",\"oscillators\":[{\"wave\":\"saw\",\"octave\":-1,)"
                R"(\"detuneCents\":0,\"level\":1,\"fmRatio\":1,\"brightness\":0,\"decaySeconds\":1}],)"
                R"(\"filter\":{\"type\":\"ladder\",\"cutoffHz\":220,\"resonance\":0.8,\"envelopeOctaves\":4,)"
                R"(\"envelope\":{\"attack\":0.001,\"decay\":0.2,\"sustain\":0.1,\"release\":0.2}},)"
                R"(\"amp\":{\"attack\":0.003,\"decay\":0.3,\"sustain\":0.8,\"release\":0.15},\"play\":\"legato\",)"
                R"(\"glide\":0.07,\"vibratoCents\":0,\"wobbleOctaves\":0,\"wobbleRate\":1,\"distortion\":0,)"
                R"(\"effects\":{\"chorus\":0,\"phaser\":0,\"delay\":0.3,\"reverb\":0}})";
            replies = {StandInChatServer::streamedReply({
                {0, standInEvent(R"({"id":"r1","model":"local","choices":[{"index":0,"delta":{"content":")" + recipe +
                                 R"("},"finish_reason":"stop"}]})")},
                {0, standInEvent("[DONE]")}})};
        } else if (replyName == "rate-limited") {
            replies = {StandInChatServer::plainReply(429, R"({"error":{"message":"slow down"}})", {"Retry-After: 7"})};
        } else if (!standInReply(replyName, replies[0])) {
            std::fprintf(stderr, "se-probe-stand-in: no reply named %s\n", argv[1]);
            return 2;
        }
        server = std::make_unique<StandInChatServer>();
        server->script(replies);
        baseURL = server->baseURL();
    }
    QStringList arguments;
    for (int i = 3; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]).replace("@URL@", QString::fromStdString(baseURL));
    QProcess command;
    command.setProcessChannelMode(QProcess::ForwardedChannels);
    int status = 1;
    QObject::connect(&command, &QProcess::finished, [&](int exitCode, QProcess::ExitStatus exitStatus) {
        status = exitStatus == QProcess::NormalExit ? exitCode : 1;
        QCoreApplication::exit(0);
    });
    QObject::connect(&command, &QProcess::errorOccurred, [&](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        std::fprintf(stderr, "se-probe-stand-in: cannot start %s\n", argv[2]);
        QCoreApplication::exit(0);
    });
    command.start(QString::fromLocal8Bit(argv[2]), arguments);
    QCoreApplication::exec();
    return status;
}

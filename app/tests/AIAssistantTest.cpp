// The sound assistant end to end: the prompt sent to the stand-in chat server on 127.0.0.1, which
// answers with streamed tool calls, a plain text, a rate limit or nothing at all; the sound changed
// through the tools, the reply built from what changed, one undo step, the silence guard, the time
// limit, and the requests that never reach a server (the move-notes shortcut, an address the user has
// not agreed to).
#include "AssistantFixtures.h"
#include "ModelFixtures.h"
#include "SynthAI/HTTPTransport.h"
#include "SynthAI/JSONValue.h"
#include "SynthAI/ScriptedLanguageModel.h"
#include "app/assistant/AIAssistant.h"
#include "app/assistant/AISettings.h"
#include "app/assistant/AssistantReplies.h"
#include "app/assistant/ChangeSummary.h"
#include "app/assistant/ShaderWorkshop.h"
#include "app/shader/ShaderPrograms.h"
#include "platform/foundation/MemorySettings.h"
#include "platform/foundation/UndoManager.h"
#include "platform/secrets/SecretStore.h"
#include "testsupport/StandInChatServer.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <regex>

namespace vl {
namespace {

using namespace assistanttest;
using vltest::StandInChatServer;
using Status = PromptAssistant::Status;

// A simple voice: an oscillator into a filter with cutoff 1200, then a VCA gated by an ADSR
// envelope, then the output. The tests read the filter cutoff to see whether an edit landed.
Patch assistantVoice() {
    Patch patch = patchNamed("Assistant");
    patch.id = "assistant";
    patch.nodes = {node("voice", "voice@1", {}, 0), node("osc", "osc.basic@1", {{"wave", 1}}, 1),
                   node("filter", "filter.svf@1", {{"cutoff", 1200}}, 2), node("env", "env.adsr@1", {}, 3),
                   node("vca", "vca@1", {}, 4), node("out", "out@1", {}, 5)};
    patch.links = {link("l1", "voice", "freq", "osc", "freq"), link("l2", "osc", "out", "filter", "in"),
                   link("l3", "filter", "out", "vca", "in"), link("l4", "voice", "gate", "env", "gate"),
                   link("l5", "env", "out", "vca", "gain"), link("l6", "vca", "out", "out", "in")};
    return patch;
}

// Wraps a JSON text as one server-sent-events record: a "data: " line followed by a blank line.
std::string event(const std::string& json) { return "data: " + json + "\n\n"; }

// A streamed reply that calls one tool, its arguments in two pieces.
StandInChatServer::Reply toolCallReply(const std::string& tool, const std::string& arguments) {
    // Splitting the arguments at half their length makes the client join a tool call's arguments
    // across two chunks. Each half is quoted as a JSON string, the form in which the stream
    // carries arguments. A 20-character argument text arrives as 10 characters, then 10.
    const std::string quoted = JSONValue(arguments.substr(0, arguments.size() / 2)).jsonText();
    const std::string rest = JSONValue(arguments.substr(arguments.size() / 2)).jsonText();
    // The first chunk names the tool and the call id. The second ends with finish_reason
    // tool_calls, which makes the client run the call. [DONE] ends the stream.
    return StandInChatServer::streamedReply(
        {{0, event(R"({"id":"r1","model":"local-8b","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_1","type":"function","function":{"name":")" +
                   tool + R"(","arguments":)" + quoted + "}}]}}]}")},
         {5, event(R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":)" + rest +
                   R"(}}]},"finish_reason":"tool_calls"}]})")},
         {0, event("[DONE]")}});
}

StandInChatServer::Reply textReply(const std::string& text) {
    // One chunk carries the whole text with finish_reason stop, so the reply is final and carries
    // no tool call.
    return StandInChatServer::streamedReply(
        {{0, event(R"({"id":"r2","model":"local-8b","choices":[{"index":0,"delta":{"content":)" + JSONValue(text).jsonText() +
                   R"(},"finish_reason":"stop"}]})")},
         {0, event("[DONE]")}});
}

class AIAssistantRequests : public vltest::ModelTest {
protected:
    // Waits for the settings to finish their key work, then points them at the local server and
    // agrees to send to it. Without that agreement, send would stop at a disclosure, as
    // AnAddressNotAgreedToOnlyAsks shows.
    AIAssistantRequests() {
        makeModel(assistantVoice());
        ai_ = std::make_unique<AISettings>(settings_, secrets_, transport_.get());
        EXPECT_TRUE(vltest::waitFor([&] { return !ai_->keyBusy(); }));
        ai_->setEndpointURL(QString::fromStdString(server_.baseURL()));
        ai_->setEndpointModel("local-8b");
        ai_->agreeToSend(*ai_->endpoint());
        assistant_ = std::make_unique<AIAssistant>(model(), *ai_, 10);
    }
    // Resetting in the body ends the assistant before any member is destroyed. That includes
    // heldCompiles_, which is declared after it and would otherwise be destroyed first.
    ~AIAssistantRequests() override { assistant_.reset(); }

    AIAssistant& assistant() { return *assistant_; }
    // Sends the request and waits for its reply or failure.
    void ask(const std::string& request) {
        startAsking(request);
        waitForTheEnd();
    }
    void startAsking(const std::string& request) {
        assistant().setPrompt(QString::fromStdString(request));
        assistant().send();
    }
    void waitForTheEnd() {
        // Finished once the status leaves working, whether it became replied or failed. The
        // 20-second bound stops a hung request from hanging the test.
        ASSERT_TRUE(vltest::waitFor([&] { return assistant().status() != Status::working; }, std::chrono::seconds(20)));
    }
    // Compiles that end only when the test says so: each write's `done`, in order.
    void holdCompiles() {
        // Each compile's source and completion are stored instead of compiled, so the test decides
        // when a compile finishes, and whether it does.
        assistant().setShaderTimer([this](const std::string& source, std::vector<float>,
                                          std::function<void(std::variant<ShaderTiming, ShaderError>)> done) {
            heldCompiles_.push_back({source, std::move(done)});
        });
    }
    // Ends the held compile well, as a program that met its budget.
    void finishHeldCompile(std::size_t index) {
        const auto& [source, done] = heldCompiles_.at(index);
        // Completes the compile as a success whose program keeps the source that was written.
        done(ShaderTiming{std::make_shared<const ShaderProgram>(ShaderProgram{source, "void main() {}"}), 1.5});
    }
    std::string changeSoFar(const Patch& before) {
        // Dereferenced unchecked. Every caller here first makes a change, so describe has a
        // summary to return.
        return *ChangeSummary::describe(before, model().patch(), ModuleCatalog::shared());
    }
    std::string statusText() { return assistant().statusText().toStdString(); }
    float cutoff() { return *model().patch().paramValue("filter", "cutoff"); }
    // Decodes the body of the server's index-th recorded request.
    JSONValue requestBody(std::size_t index) { return decodeJSONValue(server_.requests().at(index).body); }

    StandInChatServer server_;
    MemorySettings settings_;
    std::shared_ptr<InMemorySecretStore> secrets_ = std::make_shared<InMemorySecretStore>();
    std::unique_ptr<HTTPTransport> transport_ = makeQtHTTPTransport();
    std::unique_ptr<AISettings> ai_;
    std::unique_ptr<AIAssistant> assistant_;
    std::vector<std::pair<std::string, std::function<void(std::variant<ShaderTiming, ShaderError>)>>> heldCompiles_;
};

// A streamed reply that calls writeShader with a small scene and no knobs.
StandInChatServer::Reply writeShaderReply() {
    const std::string arguments =
        JSONValue(JSONValue::Object{{"name", "Glow"},
                                    {"source", "float4 scene(float2 uv, constant Uniforms& u) { return float4(uv, 0.5, 1); }"},
                                    {"knobs", JSONValue::Array{}}})
            .jsonText();
    return StandInChatServer::streamedReply(
        {{0, event(R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_v","type":"function","function":{"name":"writeShader","arguments":)" +
                   JSONValue(arguments).jsonText() + R"(}}]},"finish_reason":"tool_calls"}]})")},
         {0, event("[DONE]")}});
}

TEST_F(AIAssistantRequests, DarkerLowersTheCutoffAndUndoesAsOneStep) {
    // The model nudges the cutoff down, then replies in text. The status is built from the actual
    // change plus a period, not from the model's text, and the prompt is cleared.
    server_.script({toolCallReply("nudgeParam", R"({"module":"filter","param":"cutoff","direction":"down","amount":"some"})"),
                    textReply("I lowered the cutoff a bit.")});
    const Patch before = model().patch();
    ask("make it darker");
    EXPECT_EQ(assistant().status(), Status::replied);
    EXPECT_LT(cutoff(), 1200);
    EXPECT_EQ(statusText(), *ChangeSummary::describe(before, model().patch(), ModuleCatalog::shared()) + ".");
    ASSERT_TRUE(assistant().answer());
    EXPECT_EQ(assistant().answer()->modelName, "local-8b");
    EXPECT_TRUE(assistant().prompt().isEmpty());

    // The first request: a server on this computer gets the six patch tools and the compact texts.
    ASSERT_EQ(server_.requests().size(), 2u);
    const JSONValue first = requestBody(0);
    std::vector<std::string> tools;
    for (const JSONValue& tool : *first.member("tools")->arrayValue())
        tools.push_back(*tool.member("function")->member("name")->stringValue());
    EXPECT_EQ(tools, (std::vector<std::string>{"setParam", "nudgeParam", "addModule", "removeModule", "connect", "disconnect"}));
    const JSONValue::Array& messages = *first.member("messages")->arrayValue();
    const std::string system = *messages.front().member("content")->stringValue();
    const std::string user = *messages.back().member("content")->stringValue();
    EXPECT_TRUE(system.starts_with("You are the sound designer inside Vellora"));
    EXPECT_NE(system.find("fx.reverb@1"), std::string::npos);
    // The compact texts leave out the describePatch instruction because the patch itself is in the
    // user message.
    EXPECT_EQ(system.find("Call describePatch"), std::string::npos);
    EXPECT_TRUE(user.starts_with("Current patch: ")) << user;
    EXPECT_TRUE(user.ends_with("\n\nRequest: make it darker")) << user;

    // The whole request is one undo step named after the prompt. One undo restores the nodes and
    // leaves nothing more to undo.
    EXPECT_EQ(model().undoManager().undoActionName().toStdString(), "make it darker");
    model().undo();
    EXPECT_EQ(model().patch().nodes, before.nodes);
    EXPECT_FALSE(model().undoManager().canUndo());
}

TEST_F(AIAssistantRequests, ModelThatOnlyClaimsAChangeIsNotBelieved) {
    // The text claims edits the model never made. The patch is compared instead, and it is
    // unchanged.
    server_.script({textReply("I lowered the cutoff and added some warmth.")});
    const Patch before = model().patch();
    ask("make it nicer");
    EXPECT_EQ(assistant().status(), Status::replied);
    EXPECT_EQ(statusText(), "Nothing changed: the AI couldn't make that edit. Try saying it another way.");
    EXPECT_EQ(model().patch().nodes, before.nodes);
    EXPECT_FALSE(model().undoManager().canUndo());
}

TEST_F(AIAssistantRequests, DarkerWithoutAnyEditGetsTheToneFallback) {
    // A plain text reply to "darker" still lowers the cutoff, and the status describes the filter
    // cutoff change.
    server_.script({textReply("Sure!")});
    ask("make it darker");
    EXPECT_LT(cutoff(), 1200);
    EXPECT_TRUE(statusText().starts_with("Filter cutoff")) << statusText();
}

TEST_F(AIAssistantRequests, ServerFailuresEndInTheirSentence) {
    // A 429 with Retry-After 7. The pattern accepts 6 or 7 because a second may pass before the
    // sentence is built.
    server_.script({StandInChatServer::plainReply(429, R"({"error":{"message":"slow down"}})", {"Retry-After: 7"})});
    ask("make it nicer");
    EXPECT_EQ(assistant().status(), Status::failed);
    EXPECT_TRUE(std::regex_match(statusText(), std::regex(R"(The model is busy \(rate limited\)\. Try again in [67] s\.)")))
        << statusText();
    EXPECT_FALSE(assistant().answer());
    EXPECT_FALSE(model().undoManager().canUndo());

    // A server message spread over several lines is joined into one line in the status.
    server_.script({StandInChatServer::plainReply(500, R"({"error":{"message":"line one\nline two"}})")});
    ask("make it nicer");
    EXPECT_EQ(statusText().find('\n'), std::string::npos);
    EXPECT_NE(statusText().find("line one line two"), std::string::npos) << statusText();
}

TEST_F(AIAssistantRequests, AFailureAfterAToolChangedTheSoundSaysWhatChanged) {
    const struct {
        const char* name;
        StandInChatServer::Reply followUp;
        std::string failure; // a pattern
    } cases[] = {
        {"a rate limit", StandInChatServer::plainReply(429, R"({"error":{"message":"slow down"}})", {"Retry-After: 30"}),
         R"(The model is busy \(rate limited\)\. Try again in (29|30) s\.)"},
        {"a refused follow-up", StandInChatServer::plainReply(400, R"({"error":{"message":"tool messages are not supported"}})"),
         R"(The server returned HTTP 400: tool messages are not supported)"},
        {"a cut connection",
         StandInChatServer::streamedReply({{0, event(R"({"choices":[{"index":0,"delta":{"content":"I lo"}}]})")}, {5, "\x01drop"}},
                                          StandInChatServer::Ending::hold),
         R"(The connection to http://127\.0\.0\.1:[0-9]+/v1 broke off while the server was answering: [^.]+\.)"},
    };
    // The server answers each request with the next reply: a nudge, then the case's failure.
    std::vector<StandInChatServer::Reply> replies;
    // Each case takes two replies in turn, the nudge and then its failure, so all the cases share
    // one script.
    for (const auto& c : cases) {
        replies.push_back(toolCallReply("nudgeParam", R"({"module":"filter","param":"cutoff","direction":"down","amount":"some"})"));
        replies.push_back(c.followUp);
    }
    server_.script(std::move(replies));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Patch before = model().patch();
        ask("make it darker");
        EXPECT_EQ(assistant().status(), Status::failed);
        // The failure sentence is followed by what the nudge changed and the undo hint. The part
        // before that must match the case's pattern.
        const std::string soFar = " So far: " + changeSoFar(before) + "; the rest failed. Undo takes it back.";
        ASSERT_TRUE(statusText().ends_with(soFar)) << statusText();
        EXPECT_TRUE(std::regex_match(statusText().substr(0, statusText().size() - soFar.size()), std::regex(c.failure)))
            << statusText();
        EXPECT_EQ(model().undoManager().undoActionName().toStdString(), "make it darker");
        model().undo();
        EXPECT_EQ(model().patch().nodes, before.nodes) << "one undo step takes the whole request back";
    }
}

TEST_F(AIAssistantRequests, StopEndsTheRequestAndSaysWhatChanged) {
    // Stopped while the model, after one edit, is still answering.
    server_.script({toolCallReply("nudgeParam", R"({"module":"filter","param":"cutoff","direction":"down","amount":"some"})"),
                    StandInChatServer::streamedReply({}, StandInChatServer::Ending::hold)});
    const Patch before = model().patch();
    startAsking("make it darker");
    // A second request means the nudge ran and the follow-up is being held open. Stop then lands
    // while the server is answering.
    ASSERT_TRUE(vltest::waitFor([&] { return server_.requests().size() == 2; }));
    EXPECT_LT(cutoff(), 1200);
    assistant().stop();
    waitForTheEnd();
    EXPECT_EQ(assistant().status(), Status::failed);
    EXPECT_EQ(statusText(), "Stopped. So far: " + changeSoFar(before) + ". Undo takes it back.");
    EXPECT_FALSE(assistant().timedOut());
    model().undo();
    EXPECT_EQ(model().patch().nodes, before.nodes);
    EXPECT_FALSE(model().undoManager().canUndo());

    // Stopped before anything changed.
    server_.script({StandInChatServer::streamedReply({}, StandInChatServer::Ending::hold)});
    startAsking("make it nicer");
    // Requests accumulate on the server: the two earlier ones plus this one make three.
    ASSERT_TRUE(vltest::waitFor([&] { return server_.requests().size() == 3; }));
    assistant().stop();
    waitForTheEnd();
    EXPECT_EQ(statusText(), "Stopped. Nothing changed.");
    EXPECT_EQ(model().patch().nodes, before.nodes);
    assistant().stop(); // nothing works now: nothing happens
    EXPECT_EQ(statusText(), "Stopped. Nothing changed.");
}

TEST_F(AIAssistantRequests, StopAndTheTimeLimitBothStopAShaderBeingCompiled) {
    // With compiles held, writeShader never gets past its compile while the request runs.
    holdCompiles();
    const Visual visualBefore = model().visual();
    server_.script({writeShaderReply()}); // for every request: neither gets past its compile
    for (const bool byTheLimit : {false, true}) {
        SCOPED_TRACE(byTheLimit ? "the time limit" : "Stop");
        // One second for the limit case. Sixty for the Stop case, long enough that only stop ends
        // it.
        assistant().setTimeLimit(byTheLimit ? 1 : 60);
        const std::size_t compiles = heldCompiles_.size();
        startAsking("make the visual glow");
        // One more held compile means this request has reached its compile.
        ASSERT_TRUE(vltest::waitFor([&] { return heldCompiles_.size() == compiles + 1; }));
        if (!byTheLimit) assistant().stop();
        waitForTheEnd();
        EXPECT_EQ(assistant().status(), Status::failed);
        EXPECT_EQ(statusText(), byTheLimit ? "The AI took longer than 1 s, so I stopped it. Nothing changed."
                                           : "Stopped. Nothing changed.");
        // The compile ending afterwards applies nothing: what the user was told stays true.
        finishHeldCompile(compiles);
        // Gives the event loop turns to deliver whatever the late compile queued.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(model().visual(), visualBefore);
        EXPECT_FALSE(model().undoManager().canUndo());
    }
}

TEST_F(AIAssistantRequests, ParallelCallsUnderOneIndexAllRun) {
    // Two whole calls, each in its own chunk under index 0, as some local model servers send them.
    const auto whole = [](const std::string& id, const std::string& arguments) {
        return event(R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":")" + id +
                     R"(","type":"function","function":{"name":"setParam","arguments":)" + JSONValue(arguments).jsonText() +
                     "}}]}}]}");
    };
    server_.script({StandInChatServer::streamedReply(
                        {{0, whole("call_1", R"({"module":"filter","param":"cutoff","value":700})")},
                         {0, whole("call_2", R"({"module":"filter","param":"resonance","value":0.5})")},
                         {0, event(R"({"choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})")},
                         {0, event("[DONE]")}}),
                    textReply("Darker and more resonant.")});
    ask("darker with more resonance");
    EXPECT_EQ(assistant().status(), Status::replied) << statusText();
    // Both calls took effect: cutoff 700 and resonance 0.5.
    EXPECT_EQ(cutoff(), 700);
    EXPECT_EQ(*model().patch().paramValue("filter", "resonance"), 0.5f);
}

TEST_F(AIAssistantRequests, AMacroTargetWithoutItsRangeIsRefusedBeforeAnythingChanges) {
    // The target gives only a value to go to. The call is refused as unfinished, and the whole
    // patch, not just its nodes, stays equal.
    server_.script({toolCallReply("setMacro", R"({"name":"Brightness","targets":[{"module":"filter","param":"cutoff","to":6000}]})")});
    const Patch before = model().patch();
    ask("make a macro for brightness");
    EXPECT_EQ(assistant().status(), Status::failed);
    EXPECT_EQ(statusText(), "The model wrote a tool call it couldn't finish. Try again, or say it another way.");
    EXPECT_EQ(model().patch(), before);
}

TEST_F(AIAssistantRequests, StalledServerIsStoppedAtTheTimeLimit) {
    server_.script({StandInChatServer::streamedReply({}, StandInChatServer::Ending::hold)});
    // A two-second limit against a reply that never comes. The sentence names the limit in
    // seconds.
    assistant().setTimeLimit(2);
    ask("make it nicer");
    EXPECT_EQ(assistant().status(), Status::failed);
    EXPECT_EQ(statusText(), "The AI took longer than 2 s, so I stopped it. Nothing changed.");
    EXPECT_TRUE(assistant().timedOut());
}

TEST_F(AIAssistantRequests, SilencingEditIsPutBack) {
    // Setting the VCA level to 0 silences the voice. The assistant restores the nodes and says so,
    // yet the answer still records which model replied.
    server_.script({toolCallReply("setParam", R"({"module":"vca","param":"level","value":0})"),
                    textReply("I turned the level down to zero.")});
    const Patch before = model().patch();
    ask("set the vca level to 0");
    EXPECT_EQ(assistant().status(), Status::replied);
    EXPECT_EQ(statusText(), "That change left the sound silent, so I put the sound back as it was.");
    EXPECT_EQ(model().patch().nodes, before.nodes);
    ASSERT_TRUE(assistant().answer());
    EXPECT_EQ(assistant().answer()->modelName, "local-8b");
}

TEST_F(AIAssistantRequests, MovingTheNotesReachesNoServer) {
    Clip clip = Clip::empty();
    // The request is handled without any server. Pitch 60 becomes 48, the model gives no answer,
    // and one undo restores the clip.
    clip.notes = {{0, 1, 60, 0.8}, {1, 1, 64, 0.8}};
    model().setClip(clip);
    ask("move the notes down an octave");
    EXPECT_EQ(assistant().status(), Status::replied);
    EXPECT_EQ(statusText(), "I moved the notes an octave down.");
    EXPECT_EQ(model().clip().notes[0].pitch, 48);
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_FALSE(assistant().answer());
    EXPECT_EQ(model().undoManager().undoActionName().toStdString(), "move the notes down an octave");
    model().undo();
    EXPECT_EQ(model().clip(), clip);
}

TEST_F(AIAssistantRequests, AnAddressNotAgreedToOnlyAsks) {
    // For an address not agreed to, send stops at a pending disclosure. The status stays idle and
    // the prompt is kept exactly as typed.
    ai_->setEndpointURL("http://127.0.0.2:1/v1");
    assistant().setPrompt("  make it darker \n");
    assistant().send();
    ASSERT_TRUE(assistant().pendingDisclosure());
    EXPECT_EQ(assistant().pendingDisclosure()->baseURL, "http://127.0.0.2:1/v1");
    EXPECT_EQ(assistant().status(), Status::idle);
    EXPECT_EQ(assistant().prompt(), "  make it darker \n");
    // A blank prompt and a request while one works change nothing.
    assistant().setPrompt(" \n ");
    // A prompt of only spaces and newlines is ignored.
    assistant().send();
    EXPECT_EQ(assistant().status(), Status::idle);
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(AIAssistantRequests, ForcedSkillMovesNotesWithoutPatternWords) {
    Clip clip = Clip::empty();
    clip.notes = {{0, 1, 60, 0.8}};
    model().setClip(clip);
    // "go up an octave" names no pattern, but the forced skill still sends it to the local note
    // move.
    assistant().ask("go up an octave", AISkill::pattern);
    ASSERT_TRUE(vltest::waitFor([&] { return assistant().status() != Status::working; }));
    EXPECT_EQ(statusText(), "I moved the notes an octave up.");
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(AIAssistantRequests, AFullModelGetsEveryToolWhateverTheSkill) {
    auto scripted = std::make_shared<ScriptedLanguageModel>(
        "remote", std::vector<ScriptedLanguageModel::Step>{ScriptedLanguageModel::Step::text("What key?")});
    // The override answers with a scripted model. The provider's last field is false here and true
    // in the compact test, where the tool set shrinks.
    assistant().setOverride([scripted] { return AIAssistant::Provider{scripted, "Remote", false}; });
    ask("an acid bassline");
    EXPECT_EQ(statusText(), "What key?");
    const auto requests = scripted->recordedRequests();
    ASSERT_EQ(requests.size(), 1u);
    const std::vector<std::string> expected{"describePatch", "setParam",   "nudgeParam",   "addModule",
                                            "removeModule",  "connect",    "disconnect",   "setMacro",
                                            "writeClip",     "describeClip"};
    // At least four more tools come after the first ten. Only the order of the first ten is
    // checked.
    ASSERT_GE(requests[0].toolNames.size(), expected.size() + 4);
    EXPECT_EQ(std::vector<std::string>(requests[0].toolNames.begin(), requests[0].toolNames.begin() + 10), expected);
    const std::string prompt = *ScriptedLanguageModel::lastPromptText(requests[0].transcript);
    EXPECT_TRUE(prompt.starts_with("Current patch: {")) << prompt.substr(0, 40);
    // The full prompt holds patch, visual and pattern sections, with the pattern last before the
    // request.
    EXPECT_TRUE(prompt.ends_with("\n\nCurrent pattern: none yet.\n\nRequest: an acid bassline")) << prompt;
    EXPECT_NE(prompt.find("\n\nCurrent visual: "), std::string::npos);
    ASSERT_TRUE(assistant().answer());
    EXPECT_EQ(assistant().answer()->modelName, "remote");
}

TEST_F(AIAssistantRequests, ACompactModelGetsOneSkillsToolsAndTexts) {
    auto scripted = std::make_shared<ScriptedLanguageModel>(
        "small", std::vector<ScriptedLanguageModel::Step>{ScriptedLanguageModel::Step::text("Which key?"),
                                                          ScriptedLanguageModel::Step::text("Which colours?")});
    // A compact provider gets one skill's tools and text per request, chosen from the request's
    // words. The bassline gets writePattern alone, and the glow gets the four visual tools.
    assistant().setOverride([scripted] { return AIAssistant::Provider{scripted, "Small", true}; });
    ask("an acid bassline");
    ask("make the background glow");
    const auto requests = scripted->recordedRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].toolNames, std::vector<std::string>{"writePattern"});
    EXPECT_EQ(*ScriptedLanguageModel::lastPromptText(requests[0].transcript),
              "Current pattern: none yet.\n\nRequest: an acid bassline");
    EXPECT_EQ(requests[1].toolNames,
              (std::vector<std::string>{"writeShader", "describeVisual", "setVisualKnob", "bindVisualKnob"}));
    EXPECT_TRUE(ScriptedLanguageModel::lastPromptText(requests[1].transcript)->starts_with("Current visual: "));
    EXPECT_EQ(statusText(), "Which colours?");
}

TEST_F(AIAssistantRequests, AnAssistantGoneMidRequestLeavesTheModelWhole) {
    // The held reply keeps the request open while the assistant is destroyed.
    server_.script({StandInChatServer::streamedReply({}, StandInChatServer::Ending::hold)});
    assistant().setPrompt("make it nicer");
    assistant().send();
    ASSERT_TRUE(vltest::waitFor([&] { return !server_.requests().empty(); }));
    // Destroying the assistant in the middle of a request still closes the model's request
    // bracket.
    assistant_.reset();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    // The request's bracket is closed, so Undo and Redo work again.
    EXPECT_FALSE(model().isApplyingRequest());
}

} // namespace
} // namespace vl

// Inventing a sound end to end against the stand-in chat server on 127.0.0.1: the request as the
// server receives it, a second attempt after an undecodable answer or a sound that does not build, a
// server the user has not agreed to, and a cancel while the model answers.
#include "ModelFixtures.h"
#include "SynthAI/HTTPTransport.h"
#include "SynthAI/JSONValue.h"
#include "app/assistant/AIAssistant.h"
#include "app/assistant/AISettings.h"
#include "app/assistant/AssistantReplies.h"
#include "app/assistant/SoundRecipe.h"
#include "platform/foundation/MemorySettings.h"
#include "platform/secrets/SecretStore.h"
#include "testsupport/StandInChatServer.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <regex>

namespace vl {
namespace recipe_run {

using vltest::StandInChatServer;

std::string recipeEvent(const std::string& json) { return "data: " + json + "\n\n"; }

// A streamed reply whose text is the given answer, in two pieces.
StandInChatServer::Reply answerReply(const std::string& answer) {
    const std::string first = JSONValue(answer.substr(0, answer.size() / 2)).jsonText();
    const std::string rest = JSONValue(answer.substr(answer.size() / 2)).jsonText();
    return StandInChatServer::streamedReply(
        {{0, recipeEvent(R"({"id":"r1","model":"local-8b","choices":[{"index":0,"delta":{"content":)" + first + "}}]}")},
         {2, recipeEvent(R"({"choices":[{"index":0,"delta":{"content":)" + rest + R"(},"finish_reason":"stop"}]})")},
         {0, recipeEvent("[DONE]")}});
}

std::string acidBass() {
    SoundRecipe recipe;
    recipe.name = "Rubber Acid";
    recipe.kind = SoundRecipe::Kind::bass;
    recipe.oscillators = {{SoundRecipe::Wave::saw, -1, 0, 1, 1, 0, 1}};
    recipe.filter = SoundRecipe::Filter{SoundRecipe::FilterType::ladder, 220, 0.8, 4, {0.001, 0.2, 0.1, 0.2}};
    recipe.amp = {0.003, 0.3, 0.8, 0.15};
    recipe.play = SoundRecipe::Play::legato;
    recipe.glide = 0.07;
    recipe.wobbleRate = 1;
    recipe.effects.delay = 0.3;
    return recipe.generatedContent().jsonText();
}

std::string withSawSpelledWrong() {
    std::string text = acidBass();
    text.replace(text.find("\"saw\""), 5, "\"Saw\"");
    return text;
}

class SoundRecipeRun : public vltest::ModelTest {
protected:
    SoundRecipeRun() {
        makeModel();
        ai_ = std::make_unique<AISettings>(settings_, secrets_, transport_.get());
        EXPECT_TRUE(vltest::waitFor([&] { return !ai_->keyBusy(); }));
        ai_->setEndpointURL(QString::fromStdString(server_.baseURL()));
        ai_->setEndpointModel("local-8b");
        assistant_ = std::make_unique<AIAssistant>(model(), *ai_, 10);
    }
    ~SoundRecipeRun() override { assistant_.reset(); }

    void agree() { ai_->agreeToSend(*ai_->endpoint()); }

    // Invents a sound and waits for the result; `whileWaiting` runs once the request has reached the
    // server.
    InventedSound invent(const std::string& description, std::function<void()> whileWaiting = {}) {
        std::optional<InventedSound> result;
        auto cancel = std::make_shared<SoundRecipeCancel>();
        [](AIAssistant& assistant, std::string description, std::shared_ptr<SoundRecipeCancel> cancel,
           std::optional<InventedSound>* result) -> QCoro::Task<> {
            *result = co_await assistant.runSoundRecipe(std::move(description), std::move(cancel));
        }(*assistant_, description, cancel, &result);
        if (whileWaiting) {
            EXPECT_TRUE(vltest::waitFor([&] { return !server_.requests().empty() || result; }));
            whileWaiting();
            cancel->cancel();
        }
        EXPECT_TRUE(vltest::waitFor([&] { return result.has_value(); }, std::chrono::seconds(20)));
        return result.value_or(AIFailure{"no result"});
    }
    JSONValue requestBody(std::size_t index) { return decodeJSONValue(server_.requests().at(index).body); }
    static std::string failure(const InventedSound& result) {
        const auto* failed = std::get_if<AIFailure>(&result);
        return failed ? failed->message : "(a design)";
    }

    StandInChatServer server_;
    MemorySettings settings_;
    std::shared_ptr<InMemorySecretStore> secrets_ = std::make_shared<InMemorySecretStore>();
    std::unique_ptr<HTTPTransport> transport_ = makeQtHTTPTransport();
    std::unique_ptr<AISettings> ai_;
    std::unique_ptr<AIAssistant> assistant_;
};

TEST_F(SoundRecipeRun, UndecodableFirstAnswerThenAValidOneGivesTheSecondsDesign) {
    agree();
    server_.script({answerReply(withSawSpelledWrong()), answerReply(acidBass())});
    const InventedSound result = invent("acid bass");
    ASSERT_TRUE(std::holds_alternative<SoundDesign>(result)) << failure(result);
    const SoundDesign& design = std::get<SoundDesign>(result);
    EXPECT_TRUE(std::regex_match(design.slug, std::regex("made-[0-9a-f]{8}"))) << design.slug;
    EXPECT_EQ(design.name, "Rubber Acid");
    EXPECT_EQ(design.kind, PatchKind::bass);
    EXPECT_NE(design.level, 0.2f); // matched
    EXPECT_TRUE(design.filter && design.filter->ladder);

    ASSERT_EQ(server_.requests().size(), 2u);
    const JSONValue first = requestBody(0);
    EXPECT_EQ(first.member("tools"), nullptr);
    const JSONValue::Array& messages = *first.member("messages")->arrayValue();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(*messages[0].member("role")->stringValue(), "system");
    EXPECT_EQ(*messages[0].member("content")->stringValue(), soundRecipeInstructions);
    EXPECT_EQ(*messages[1].member("content")->stringValue(), soundRecipePrompt("acid bass"));
    const JSONValue& format = *first.member("response_format");
    EXPECT_EQ(*format.member("type")->stringValue(), "json_schema");
    EXPECT_EQ(*format.member("json_schema")->member("name")->stringValue(), "SoundRecipe");
    EXPECT_EQ(*format.member("json_schema")->member("schema"), decodeJSONValue(soundRecipeSchemaText()));
    EXPECT_EQ(format.member("json_schema")->member("strict")->boolValue(), false);

    // The second attempt is a new conversation asking the same question: the first answer's fault is
    // not passed on.
    const JSONValue second = requestBody(1);
    const JSONValue::Array& retry = *second.member("messages")->arrayValue();
    ASSERT_EQ(retry.size(), 2u);
    EXPECT_EQ(*retry[1].member("content")->stringValue(), soundRecipePrompt("acid bass"));
}

// What a server that constrains its answer by the schema needs, checked in the body's bytes: the
// schema text in the response format and in the prompt alike, every object's properties and the
// "required" lists in declaration order, the types' descriptions in their definitions beside the
// properties' own, and every reference resolving to a definition. Empty when all holds.
std::string schemaFaults(const std::string& body) {
    std::string faults;
    const auto fault = [&](const std::string& what) { faults += what + "\n"; };
    static constexpr std::string_view opening = R"("response_format":{"json_schema":{"name":"SoundRecipe","schema":)";
    static constexpr std::string_view closing = R"(,"strict":false},"type":"json_schema"})";
    const std::size_t start = body.find(opening);
    const std::size_t end = start == std::string::npos ? start : body.find(closing, start);
    if (end == std::string::npos) return "no response format for SoundRecipe";
    const std::string schema = body.substr(start + opening.size(), end - start - opening.size());
    // Each piece after the one before it.
    const auto inOrder = [&](const std::vector<std::string>& pieces) {
        std::size_t at = 0;
        for (const std::string& piece : pieces) {
            const std::size_t found = schema.find(piece, at);
            if (found == std::string::npos) return fault("not in order: " + piece);
            at = found + piece.size();
        }
    };
    inOrder({R"({"type":"object","description":"A synthesizer sound: oscillators, an optional filter, envelopes, modulation and effects","properties":{"name":{"type":"string","description":")",
             R"("kind":{"$ref":"#/$defs/Kind","description":"What kind of sound it is"})",
             R"("oscillators":{"type":"array","description":"1 to 3 sound sources, mixed together","items":{"$ref":"#/$defs/Source"},"minItems":1,"maxItems":3})",
             R"("filter":{"$ref":"#/$defs/Filter","description":"A filter to shape the tone; leave it out for a raw sound"})",
             R"("amp":{"$ref":"#/$defs/Envelope","description":"The volume envelope"})", R"("play":{"$ref":"#/$defs/Play")",
             R"("glide":{"type":"number")", R"("vibratoCents":)", R"("wobbleOctaves":)", R"("wobbleRate":)",
             R"("distortion":)", R"("effects":{"$ref":"#/$defs/Effects","description":"Effect amounts, 0 for none, 1 for a lot"})",
             R"("required":["name","kind","oscillators","amp","play","glide","vibratoCents","wobbleOctaves","wobbleRate","distortion","effects"])",
             R"("$defs":{"Kind":{"type":"string","enum":["bass","lead","pad","keys","pluck","bell","brass","drums","fx"]})",
             R"("Source":{"type":"object","description":"A sound source","properties":{"wave":{"$ref":"#/$defs/Wave")",
             R"("octave":{"type":"integer","description":"Octave shift","minimum":-2,"maximum":2})", R"("detuneCents":)",
             R"("level":)", R"("fmRatio":)", R"("brightness":)", R"("decaySeconds":)",
             R"("required":["wave","octave","detuneCents","level","fmRatio","brightness","decaySeconds"])",
             R"("Filter":{"type":"object","description":"A filter","properties":{"type":{"$ref":"#/$defs/FilterType")",
             R"("cutoffHz":{"type":"number","description":"Cutoff in Hz: lower is darker","minimum":40,"maximum":12000})",
             R"("resonance":)", R"("envelopeOctaves":)",
             R"("envelope":{"$ref":"#/$defs/Envelope","description":"The filter envelope"})",
             R"("required":["type","cutoffHz","resonance","envelopeOctaves","envelope"])",
             R"("Envelope":{"type":"object","description":"An ADSR envelope; times in seconds","properties":{"attack":{"type":"number","minimum":0.001,"maximum":4},"decay":)",
             R"("sustain":)", R"("release":)", R"("required":["attack","decay","sustain","release"])",
             R"("Play":{"type":"string","enum":["poly","mono","legato"]})",
             R"("Effects":{"type":"object","description":"Effect amounts","properties":{"chorus":)", R"("phaser":)",
             R"("delay":)", R"("reverb":)", R"("required":["chorus","phaser","delay","reverb"])",
             R"("Wave":{"type":"string","enum":["sine","saw","square","narrowPulse","triangle","noise","supersaw","string","fm"]})",
             R"("FilterType":{"type":"string","enum":["lowPass","ladder","bandPass","highPass"]}}})"});
    // A server resolves each local reference; every one must name a definition.
    const JSONValue read = decodeJSONValue(schema);
    for (std::size_t at = schema.find(R"("$ref":"#/$defs/)"); at != std::string::npos;
         at = schema.find(R"("$ref":"#/$defs/)", at + 1)) {
        const std::size_t nameAt = at + std::string_view(R"("$ref":"#/$defs/)").size();
        const std::string name = schema.substr(nameAt, schema.find('"', nameAt) - nameAt);
        if (read.member("$defs")->member(name) == nullptr) fault("no definition " + name);
    }
    // The model reads the same schema in the prompt.
    const std::string prompt = *decodeJSONValue(body).member("messages")->arrayValue()->at(1).member("content")->stringValue();
    if (!prompt.ends_with("follows this schema: " + schema)) fault("the prompt carries another schema");
    return faults;
}

TEST_F(SoundRecipeRun, AServerThatChecksTheSchemaItReceivesAnswersWithARecipe) {
    agree();
    // It answers with the recipe only when the schema is as it must be, else with a refusal naming
    // what is wrong.
    server_.respondWith([](const StandInChatServer::Request& request) {
        const std::string faults = schemaFaults(request.body);
        if (!faults.empty())
            return StandInChatServer::plainReply(400, JSONValue(JSONValue::Object{{"error", JSONValue::Object{{"message", faults}}}}).jsonText());
        return answerReply(acidBass());
    });
    const InventedSound result = invent("acid bass");
    ASSERT_FALSE(server_.requests().empty());
    EXPECT_EQ(schemaFaults(server_.requests()[0].body), "");
    EXPECT_EQ(server_.requests().size(), 1u);
    ASSERT_TRUE(std::holds_alternative<SoundDesign>(result)) << failure(result);
    EXPECT_EQ(std::get<SoundDesign>(result).name, "Rubber Acid");
    // The schema the server received is the one the probe prints.
    EXPECT_NE(server_.requests()[0].body.find(R"("schema":)" + soundRecipeSchemaText() + R"(,"strict":false})"),
              std::string::npos);
}

TEST_F(SoundRecipeRun, ARecipeAfterThinkingOrInAFenceIsRead) {
    agree();
    for (const std::string& answer : {"<think>\nAcid: saw, ladder filter, glide.\n</think>\n\n" + acidBass(),
                                      "Here is the recipe:\n```json\n" + acidBass() + "\n```"}) {
        SCOPED_TRACE(answer.substr(0, 30));
        server_.script({answerReply(answer)});
        const std::size_t before = server_.requests().size();
        const InventedSound result = invent("acid bass");
        ASSERT_TRUE(std::holds_alternative<SoundDesign>(result)) << failure(result);
        EXPECT_EQ(std::get<SoundDesign>(result).name, "Rubber Acid");
        EXPECT_EQ(server_.requests().size(), before + 1) << "read at the first attempt";
    }
}

TEST_F(SoundRecipeRun, TwoSoundsThatDoNotBuildEndInTheBuildSentence) {
    agree();
    server_.script({answerReply(acidBass())});
    std::vector<std::string> checked;
    assistant_->setSoundCheck([&](const Patch& patch) -> std::optional<std::string> {
        checked.push_back(patch.id);
        return "Refused by the test.";
    });
    EXPECT_EQ(failure(invent("acid bass")), AssistantText::didNotBuild);
    ASSERT_EQ(checked.size(), 2u);
    EXPECT_NE(checked[0], checked[1]); // a new slug for each attempt
    ASSERT_EQ(server_.requests().size(), 2u);
    // The check's own message goes neither to the person nor to the model.
    const std::string prompt = *requestBody(1).member("messages")->arrayValue()->at(1).member("content")->stringValue();
    EXPECT_EQ(prompt, soundRecipePrompt("acid bass"));
}

TEST_F(SoundRecipeRun, TwoUndecodableAnswersEndInTheReadersSentence) {
    agree();
    server_.script({answerReply(withSawSpelledWrong())});
    EXPECT_EQ(failure(invent("acid bass")),
              R"(The server's response could not be read: Unexpected rawValue "Saw" for Wave)");
    EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(SoundRecipeRun, ServerNotAgreedToReceivesNothing) {
    server_.script({answerReply(acidBass())});
    EXPECT_EQ(failure(invent("warm pad")), AssistantText::agreeFirst);
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_FALSE(assistant_->pendingDisclosure()); // the agreement is asked only by the prompt bar
    // Once agreed to, the same call goes ahead; an empty description still sends "Sound: ".
    agree();
    const InventedSound result = invent("");
    ASSERT_TRUE(std::holds_alternative<SoundDesign>(result)) << failure(result);
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_TRUE(requestBody(0).member("messages")->arrayValue()->at(1).member("content")->stringValue()->starts_with(
        "Sound: \n\nAnswer with one JSON object"));
}

TEST_F(SoundRecipeRun, WithoutAModelNothingIsSent) {
    ai_->setEndpointModel("");
    EXPECT_EQ(failure(invent("warm pad")), AIText::missingModel);
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(SoundRecipeRun, CancelWhileTheModelAnswersEndsAtOnceWithoutASecondAttempt) {
    agree();
    // The server takes the request and never answers.
    server_.script({StandInChatServer::streamedReply({}, StandInChatServer::Ending::hold)});
    // Timed from the cancel (the request's way to the server is not what is measured), against the
    // assistant's limit of 10 s, which would end the run with other words.
    std::chrono::steady_clock::time_point cancelled;
    const InventedSound result = invent("glass bell", [&] { cancelled = std::chrono::steady_clock::now(); });
    EXPECT_EQ(failure(result), AssistantText::stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(5));
    EXPECT_EQ(server_.requests().size(), 1u);
}

} // namespace recipe_run
} // namespace vl

// The visual skill's four tools over a scripted language-model session on a real editing model: every
// refusal's exact answer, the tries of a request, a written visual's undo step and cached program, a
// write stopped while it compiles, knobs turned and bound; then the instructions and the context line.
#include "ModelFixtures.h"
#include "SynthAI/ScriptedLanguageModel.h"
#include "app/assistant/PatchToolCall.h"
#include "app/assistant/VisualInstructions.h"
#include "app/assistant/VisualTools.h"
#include "platform/foundation/UndoManager.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include <deque>

namespace vl {
namespace {

using Step = ScriptedLanguageModel::Step;
using ScriptedCall = ScriptedLanguageModel::ToolCall;
using ShaderOutcome = std::variant<ShaderTiming, ShaderError>;

// Default source for write(); it returns u.params[0] as the third colour component, so the first
// knob feeds the picture.
constexpr const char* visualToolScene = "vec4 scene(vec2 uv, Uniforms u) { return vec4(uv, u.params[0], 1.0); }";

// Answers each compile with the next outcome at once; with none left it keeps the completion, to be
// answered later (a compile still running).
struct ScriptedShaderTimer {
    // Consumed front first, one outcome per compile; an empty queue leaves the compile running.
    std::deque<ShaderOutcome> outcomes;
    // Every compile's source and knob values are recorded in call order, also when its completion
    // is held back, so tests can check what did or did not reach the compiler.
    std::vector<std::string> sources;
    std::vector<std::vector<float>> values;
    // Completions held for compiles that had no scripted outcome; a test calls one later to finish
    // a compile after its caller has moved on.
    std::vector<std::function<void(ShaderOutcome)>> running;

    // The returned timer captures this, so the ScriptedShaderTimer must outlive any tool set built
    // from it; the fixture declares timer_ before tools_, so it is built first and destroyed last.
    ShaderTimer timer() {
        return [this](const std::string& source, std::vector<float> knobValues, std::function<void(ShaderOutcome)> done) {
            sources.push_back(source);
            values.push_back(std::move(knobValues));
            // Without an outcome, done is never called here, and whatever awaits it stays pending
            // until a test invokes the stored completion.
            if (outcomes.empty()) {
                running.push_back(std::move(done));
                return;
            }
            // The outcome is moved out and popped before done runs, and done runs synchronously,
            // so the compile finishes inside the timer call itself.
            ShaderOutcome next = std::move(outcomes.front());
            outcomes.pop_front();
            done(std::move(next));
        };
    }
};

// A successful outcome whose program carries the given source and whose timing is the given
// milliseconds; the answers print it to one decimal, so 3.25 shows as 3.2 and 2 as 2.0.
ShaderOutcome compiledScene(const std::string& source, double milliseconds) {
    return ShaderTiming{std::make_shared<const ShaderProgram>(ShaderProgram{source, "void main() {}"}), milliseconds};
}

// Name and source are escaped through jsonText, but knobs is spliced in raw, so a test can pass
// any knob array text as it stands.
std::string writeArguments(const std::string& name, const std::string& source, const std::string& knobs) {
    return R"({"name":)" + JSONValue(name).jsonText() + R"(,"source":)" + JSONValue(source).jsonText() +
           R"(,"knobs":)" + knobs + "}";
}

// Each test gets a fresh model, which starts on the default built-in visual, and a tool set for
// one request.
class VisualTools : public vltest::ModelTest {
protected:
    VisualTools() {
        // The model must exist before the tools, because visualTools is given model().
        makeModel();
        newRequestTools();
    }
    // Replacing the tool set gives a new workshop whose try count starts again at zero; the
    // timer's queue and records are not reset.
    void newRequestTools() { tools_ = visualTools(model(), timer_.timer()); }
    ShaderWorkshop& workshop() { return *tools_.workshop; }

    // Runs the calls through a scripted session as one request; the tools' answers in order.
    std::vector<std::string> request(const std::vector<ScriptedCall>& calls, const std::string& words = "make a visual") {
        // Two scripted steps: the language model first emits every call at once, then the closing
        // text, so all the calls run in one turn of one request.
        auto language = std::make_shared<ScriptedLanguageModel>(
            "script", std::vector<Step>{Step::toolCalls(calls), Step::text("Here it is.")});
        LanguageModelSession session(language, tools_.tools);
        // Bracketing the session with beginRequest and endRequest groups its edits into one undo
        // step titled from words, which is why undo names read "make a visual".
        model().beginRequest(requestTitle(words));
        // Blocks until the session finishes; tests that need a compile left running call
        // workshop().write directly instead.
        const SessionResponse response = QCoro::waitFor(session.respond(words));
        model().endRequest();
        EXPECT_EQ(response.text, "Here it is.");
        std::vector<std::string> answers;
        // Reads the last recorded request's transcript and keeps only the tool outputs after its
        // last prompt, which are this batch's answers in call order.
        for (const auto& output :
             ScriptedLanguageModel::toolOutputsSinceLastPrompt(language->recordedRequests().back().transcript))
            answers.push_back(segmentsText(output.segments));
        return answers;
    }
    std::string call(const std::string& tool, const std::string& arguments) {
        const auto answers = request({{"c1", tool, arguments}});
        // An empty string when the session recorded no tool output.
        return answers.empty() ? std::string() : answers.front();
    }
    std::string write(const std::string& name, const std::string& knobs = "[]", const std::string& source = visualToolScene) {
        return call("writeShader", writeArguments(name, source, knobs));
    }
    // Dereferences the lookup without a check, so id must name an existing built-in; the change
    // becomes an undo step named "Built in".
    void showBuiltIn(std::string_view id) { model().setVisual(BuiltInShader::find(id)->visual(), "Built in"); }

    ScriptedShaderTimer timer_;
    // Declared after timer_, so destroyed before the timer its lambda points at.
    VisualToolSet tools_;
};

TEST_F(VisualTools, NamesDescriptionsAndSchemasAsTheModelSeesThem) {
    // The tests below rely on this fixed order of the four tools.
    ASSERT_EQ(tools_.tools.size(), 4u);
    EXPECT_EQ(tools_.tools[0].name, "writeShader");
    EXPECT_EQ(tools_.tools[0].description, "Compiles a new visual shader and shows it. Answers with GLSL compiler "
                                           "errors to fix, or the GPU time if it is too slow.");
    EXPECT_EQ(tools_.tools[1].name, "describeVisual");
    EXPECT_EQ(tools_.tools[1].description,
              "Returns the current visual: its name, knobs with values, and its GLSL source.");
    EXPECT_EQ(tools_.tools[2].name, "setVisualKnob");
    EXPECT_EQ(tools_.tools[3].name, "bindVisualKnob");
    // Compared as exact JSON text: keys come out in alphabetical order, and x-order carries the
    // order the fields are meant to be read in.
    const JSONValue& write = tools_.tools[0].parameters.document;
    EXPECT_EQ(write.jsonText(),
              R"({"additionalProperties":false,"properties":{"knobs":{"description":"Up to 8 knobs, read in order as u.params[0], u.params[1]…","items":{"additionalProperties":false,"properties":{"max":{"description":"Highest value","type":"number"},"min":{"description":"Lowest value","type":"number"},"name":{"description":"Short knob name shown under it, e.g. Speed","type":"string"},"value":{"description":"Starting value, between min and max","type":"number"}},"required":["name","min","max","value"],"type":"object","x-order":["name","min","max","value"]},"maxItems":8,"type":"array"},"name":{"description":"Short name for the visual, e.g. Neon Tunnel","type":"string"},"source":{"description":"GLSL source: helper functions, then vec4 scene(vec2 uv, Uniforms u) { … }","type":"string"}},"required":["name","source","knobs"],"type":"object","x-order":["name","source","knobs"]})");
    // describeVisual takes no arguments: no properties and nothing required.
    EXPECT_EQ(tools_.tools[1].parameters.document.jsonText(),
              R"({"additionalProperties":false,"properties":{},"required":[],"type":"object","x-order":[]})");
}

TEST_F(VisualTools, ArgumentProblemsUseATryAndNameEveryKnob) {
    // Nine knobs, the fourth without a name: the count and every knob are checked.
    std::string nine = "[";
    // Nine knobs named K0…K8, except index 3, whose name is two spaces and so trims to nothing.
    for (int i = 0; i < 9; ++i)
        nine += std::string(i ? "," : "") + R"({"name":")" + (i == 3 ? "  " : "K" + std::to_string(i)) +
                R"(","min":0,"max":1,"value":0.5})";
    nine += "]";
    // Both problems come in one answer, joined by "; ", the count first; knobs are numbered from
    // 0, and a rejection before compiling still uses a try.
    EXPECT_EQ(write("Nine", nine), "Rejected (try 1 of 3), the previous visual stays: at most 8 knobs; knob 3 needs a "
                                   "name of 1…16 characters. Fix it and call writeShader again.");
    EXPECT_EQ(workshop().attempts(), 1);
    EXPECT_TRUE(timer_.sources.empty()) << "nothing compiled";

    struct Case {
        std::string name, knobs, problems;
    };
    // Each case needs its own request: a whitespace-only name trims to empty, 33 characters is one
    // past the limit, min equal to max fails the strict min < max, and the padded 17-letter knob
    // breaks both its rules, named in parentheses only in the range message.
    const Case cases[] = {
        {"   ", "[]", "name must be 1…32 characters"},
        {std::string(33, 'x'), "[]", "name must be 1…32 characters"},
        {"Tunnel", R"([{"name":"Speed","min":1,"max":1,"value":1}])", "knob 0 (Speed) needs finite numbers with min < max"},
        {"Tunnel", R"([{"name":"  )" + std::string(17, 's') + R"(  ","min":2,"max":1,"value":1}])",
         "knob 0 needs a name of 1…16 characters; knob 0 (" + std::string(17, 's') +
             ") needs finite numbers with min < max"},
    };
    for (const Case& c : cases) {
        // A new tool set per case, so every answer reads try 1.
        newRequestTools();
        EXPECT_EQ(write(c.name, c.knobs),
                  "Rejected (try 1 of 3), the previous visual stays: " + c.problems + ". Fix it and call writeShader again.")
            << c.name;
    }
    // No rejected argument set ever reached the compiler.
    EXPECT_TRUE(timer_.sources.empty());
    EXPECT_EQ(model().visual(), BuiltInShader::defaultVisual()) << "the previous visual stays";
    EXPECT_FALSE(model().undoManager().canUndo());
}

// Lengths count characters as people see them, without the white space around them.
TEST_F(VisualTools, NamesAtTheirLongestAreAccepted) {
    // A letter plus U+0301 is three bytes in UTF-8, so the 32-character name is 96 bytes yet still
    // within the limit.
    const std::string accent = "e\u0301"; // "é" as a letter and a combining accent: one character
    std::string name, knob;
    for (int i = 0; i < 32; ++i) name += accent;
    // Sixteen characters, exactly the longest knob name allowed.
    for (int i = 0; i < 16; ++i) knob += "k";
    timer_.outcomes = {compiledScene(visualToolScene, 1)};
    // The name's space and newline and the knob's spaces and escaped tab are trimmed away in the
    // answer; the starting value -3 lies below min -1 and is shown as -1.
    EXPECT_EQ(write(" " + name + "\n", R"([{"name":"  )" + knob + R"(\t","min":-1,"max":1,"value":-3}])"),
              "Done: “" + name + "” is showing (1.0 ms per frame on the GPU). Knobs: " + knob +
                  " -1…1 = -1. Reply to the user in one or two sentences.");
    EXPECT_EQ(model().visual().shader().params[0].name, knob);

    newRequestTools();
    const double infinity = std::numeric_limits<double>::infinity();
    // Called on the workshop directly to pass a non-finite max, which JSON text cannot carry; only
    // the bad knob is named, the valid Near is not.
    EXPECT_EQ(QCoro::waitFor(workshop().write("Open", visualToolScene, {{"Far", 0, infinity, 1}, {"Near", 0, 1, 0.5}})),
              "Rejected (try 1 of 3), the previous visual stays: knob 0 (Far) needs finite numbers with min < max. Fix "
              "it and call writeShader again.");
}

TEST_F(VisualTools, ThreeTriesARequestAndTheFourthCompilesNothing) {
    // Outcomes for only the first two writes: the third fails its name check before compiling, and
    // the fourth is refused for running out of tries, so neither reaches the timer.
    timer_.outcomes = {ShaderError{ShaderError::Kind::compile, "line 1: 'vec5' : no matching type"},
                       ShaderError{ShaderError::Kind::tooSlow, "too slow"}};
    const auto answers = request({{"c1", "writeShader", writeArguments("A", "bad", "[]")},
                                  {"c2", "writeShader", writeArguments("B", "slow", "[]")},
                                  {"c3", "writeShader", writeArguments("", "never compiled", "[]")},
                                  {"c4", "writeShader", writeArguments("D", visualToolScene, "[]")}});
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0], "Rejected (try 1 of 3), the previous visual stays. GLSL compiler errors (line numbers are in "
                          "your source):\nline 1: 'vec5' : no matching type\nFix it and call writeShader again.");
    EXPECT_EQ(answers[1], "Rejected (try 2 of 3), the previous visual stays. The GPU time guard refused it:\ntoo "
                          "slow\nFix it and call writeShader again.");
    // On the last try the closing sentence changes from asking for another call to telling the
    // user.
    EXPECT_EQ(answers[2], "Rejected (try 3 of 3), the previous visual stays: name must be 1…32 characters. No tries "
                          "left: tell the user the visual could not be built; the previous one stays.");
    // Past the limit there is no try number and nothing is counted.
    EXPECT_EQ(answers[3], "Rejected: all 3 tries for this request are used, and the previous visual stays. Tell the "
                          "user the visual could not be built.");
    EXPECT_EQ(timer_.sources, (std::vector<std::string>{"bad", "slow"}));
    // Stays at 3: the fourth call did not count as a try.
    EXPECT_EQ(workshop().attempts(), 3);
    EXPECT_EQ(model().visual(), BuiltInShader::defaultVisual());

    // A fresh tool set gives the new request its three tries again.
    newRequestTools();
    timer_.outcomes = {compiledScene(visualToolScene, 2)};
    EXPECT_EQ(write("D"), "Done: “D” is showing (2.0 ms per frame on the GPU). Knobs: none. Reply to the user in one "
                          "or two sentences.")
        << "a new request starts at try 1";
}

TEST_F(VisualTools, EveryCompilerRefusalNamesItsKind) {
    // Each error kind has its own heading, followed by ":\n" and the compiler's detail.
    const std::pair<ShaderError::Kind, std::string> kinds[] = {
        {ShaderError::Kind::invalid, "The source breaks the shader rules"},
        {ShaderError::Kind::compile, "GLSL compiler errors (line numbers are in your source)"},
        {ShaderError::Kind::tooSlow, "The GPU time guard refused it"},
        {ShaderError::Kind::gpu, "The GPU refused it"},
        {ShaderError::Kind::unavailable, "The GPU is not available"},
    };
    for (const auto& [kind, text] : kinds) {
        // Fresh tools per kind so every answer reads try 1 of 3.
        newRequestTools();
        timer_.outcomes = {ShaderError{kind, "why"}};
        EXPECT_EQ(write("Scene"), "Rejected (try 1 of 3), the previous visual stays. " + text +
                                      ":\nwhy\nFix it and call writeShader again.");
    }
    EXPECT_EQ(model().visual(), BuiltInShader::defaultVisual());
}

TEST_F(VisualTools, AWrittenVisualIsOneUndoStepWithItsProgramCached) {
    // The suffix gives this test a source of its own, so the shared program cache lookup below can
    // only find what this write put there.
    const std::string source = std::string(visualToolScene) + " // cached";
    timer_.outcomes = {compiledScene(source, 3.25)};
    // Speed starts at 9, past its max of 4, and both names are padded with spaces that must be
    // trimmed.
    const std::string answer =
        write("  Neon Rain \n", R"([{"name":" Speed ","min":0,"max":4,"value":9},{"name":"Hue","min":0,"max":1,"value":0.25}])",
              source);
    EXPECT_EQ(answer, "Done: “Neon Rain” is showing (3.2 ms per frame on the GPU). Knobs: Speed 0…4 = 4, Hue 0…1 = "
                      "0.25. Reply to the user in one or two sentences.");
    const Visual& shown = model().visual();
    EXPECT_EQ(shown.shader().name, "Neon Rain");
    EXPECT_EQ(shown.shader().source, source);
    // The clamped value 4 is what the visual keeps, not the requested 9.
    EXPECT_EQ(shown.values(), (std::vector<float>{4, 0.25f})) << "a value past max starts at max";
    EXPECT_FALSE(shown.builtIn());
    // The timer always receives eight knob slots, the unused ones filled with zeros.
    EXPECT_EQ(timer_.values.back(), (std::vector<float>{4, 0.25f, 0, 0, 0, 0, 0, 0}));
    // A successful write leaves its compiled program in the shared cache under its source text.
    ASSERT_NE(ShaderPrograms::shared().program(source), nullptr) << "the renderer finds it without compiling";

    // The undo step carries the request's title, not the visual's name.
    EXPECT_EQ(model().undoManager().undoActionName().toStdString(), "make a visual");
    model().undo();
    EXPECT_EQ(model().visual(), BuiltInShader::defaultVisual());
    EXPECT_FALSE(model().undoManager().canUndo()) << "one undo step";
}

TEST_F(VisualTools, AStoppedRequestAnswersAtOnceAndIgnoresTheCompile) {
    const std::string source = std::string(visualToolScene) + " // stopped";
    // Started directly rather than through request, because with no scripted outcome the compile
    // stays running and request would wait on it.
    QCoro::Task<std::string> pending = workshop().write("Late", source, {});
    ASSERT_EQ(timer_.running.size(), 1u) << "the compile is running";
    // Cancelling answers the pending task at once, without waiting for the compile.
    workshop().cancel();
    EXPECT_EQ(QCoro::waitFor(std::move(pending)), "Stopped; the previous visual stays.");
    // The late completion must then change neither the visual nor the program cache.
    timer_.running.front()(compiledScene(source, 1));
    EXPECT_EQ(model().visual(), BuiltInShader::defaultVisual());
    EXPECT_EQ(ShaderPrograms::shared().program(source), nullptr);
    EXPECT_EQ(workshop().attempts(), 1) << "a stopped try counts";
}

TEST_F(VisualTools, DescribeShowsTheVisualWithItsKnobsAndSource) {
    const std::string answer = call("describeVisual", "{}");
    const BuiltInShader& pulse = *BuiltInShader::find("pulse");
    // Built-ins are marked "(built in)"; each knob is listed with its u.params slot, range and
    // value, then the full source after "Source:".
    EXPECT_EQ(answer, "Current visual: “Pulse” (built in).\nKnobs: u.params[0] Swirl 0…2 = 1; u.params[1] Ring speed "
                      "0.2…2 = 0.9; u.params[2] Glow 0…2 = 1; u.params[3] Hue 0…1 = 0.\nSource:\n" +
                          pulse.shader.source);
    model().setVisual(Visual(VisualShader{"Bare", "src", {}}), "Bare");
    // A visual with no knobs and no built-in mark says "Knobs: none." and gives no marker.
    EXPECT_EQ(call("describeVisual", "{}"), "Current visual: “Bare”.\nKnobs: none.\nSource:\nsrc");
}

TEST_F(VisualTools, SetKnobInsideItsRangeOnly) {
    // Neon Tunnel's Speed runs 0…8 and starts at 2.5.
    showBuiltIn("neon-tunnel");
    struct Case {
        std::string knob;
        double value;
        std::string answer;
    };
    // The cases run in order on the same visual: the second moves Speed 2.5 → 8 and the third 8 →
    // 0, showing that matching ignores case and surrounding white space and that both ends of the
    // range are allowed.
    const Case cases[] = {
        {"Speed", 12, "Rejected, nothing changed: 12 is outside Speed's range 0…8."},
        {"speed", 8, "Done: Speed 2.5 → 8."},
        {" Speed\t", 0, "Done: Speed 8 → 0."},
        {"Speed", -0.001, "Rejected, nothing changed: -0.001 is outside Speed's range 0…8."},
        {"Sped", 1, "Rejected, nothing changed: “Neon Tunnel” has no knob “Sped”. Knobs: Speed, Twist, Glow, Hue, Spacing."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call("setVisualKnob",
                       R"({"knob":)" + JSONValue(c.knob).jsonText() + R"(,"value":)" + JSONValue(c.value).jsonText() + "}"),
                  c.answer)
            << c.knob << " " << c.value;
    // NaN fails the range check and is printed as "nan"; called directly because JSON text cannot
    // carry NaN.
    EXPECT_EQ(workshop().setKnob("Speed", std::nan("")), "Rejected, nothing changed: nan is outside Speed's range 0…8.");
    // Still 0 from the third case: none of the rejections changed it.
    EXPECT_EQ(model().visual().values()[0], 0);
    // Each call above was its own request under the default words, so the top undo step has that
    // title, not the knob's name.
    EXPECT_EQ(model().undoManager().undoActionName().toStdString(), "make a visual") << "each request one step";
}

TEST_F(VisualTools, BindingsReplaceTheirKnobsAndStopAtEight) {
    VisualShader nine{"Nine", "src", {}};
    // Nine knobs, one more than the binding limit, each 0…10 starting at 5.
    for (int i = 0; i < 9; ++i) nine.params.push_back({"K" + std::to_string(i), 0, 10, 5});
    model().setVisual(Visual(nine), "Nine");
    // Knob and source are spliced into the JSON raw; from and to go through jsonText.
    const auto bind = [&](const std::string& knob, const std::string& source, double from, double to) {
        return call("bindVisualKnob", R"({"knob":")" + knob + R"(","source":")" + source + R"(","from":)" +
                                          JSONValue(from).jsonText() + R"(,"to":)" + JSONValue(to).jsonText() + "}");
    };
    // Eight bindings fill the limit; ASSERT stops the test if any of them fails.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(bind("K" + std::to_string(i), "loudness", 0, 1), "Done: K" + std::to_string(i) +
                                                                    " now follows Loudness, from 0.0 to 1.0.");
    EXPECT_EQ(bind("K8", "notes", 0, 1), "Rejected: a visual takes at most 8 bindings.");
    EXPECT_EQ(model().visual().bindings().size(), 8u);
    // " k3 " matches K3 ignoring case and spaces, replaces its binding instead of adding one, and
    // from -4 is clamped to the knob's min 0.
    EXPECT_EQ(bind(" k3 ", "notes", -4, 0.35), "Done: K3 now follows Every note, from 0.0 to 0.35.")
        << "a replaced binding does not count against the limit; from is clamped";
    EXPECT_EQ(model().visual().bindings().size(), 8u);
    // The replaced binding moves to the end of the list.
    EXPECT_EQ(model().visual().bindings().back().knob, 3);
    // A binding made by the tool gets a smoothing of 0.05.
    EXPECT_FLOAT_EQ(model().visual().bindings().back().smoothing, 0.05f);
    // The source "none" is matched ignoring case and white space and removes the binding.
    EXPECT_EQ(bind("K3", "  NoNe ", 0, 0), "Done: K3 is a plain knob again.");
    EXPECT_EQ(model().visual().bindings().size(), 7u);
    EXPECT_EQ(bind("K3", "none", 0, 0), "Done: K3 is a plain knob again.") << "also when there was none";
    // The refusal lists every knob of the visual, bound or not.
    EXPECT_EQ(bind("K9", "notes", 0, 1), "Rejected: the visual has no knob called “K9”. Its knobs: K0, K1, K2, K3, K4, "
                                         "K5, K6, K7, K8.");
    EXPECT_EQ(bind("K1", "drums", 0, 1), "Rejected: unknown source “drums”. Use loudness, notes, track:<name>, "
                                         "knob:<module>.<param> or signal:<module>.<output>.");
    // Both ends are clamped into the knob's 0…10 range, so 12 and 20 become 10 and 10.
    EXPECT_EQ(bind("K1", "loudness", 12, 20), "Done: K1 now follows Loudness, from 10.0 to 10.0.");

    model().setVisual(Visual(VisualShader{"Bare", "src", {}}), "Bare");
    // With no knobs the list is empty and the sentence ends "Its knobs: .".
    EXPECT_EQ(bind("Size", "notes", 0, 1), "Rejected: the visual has no knob called “Size”. Its knobs: .");
}

TEST(VisualToolTexts, NumbersAndTheScreenBudget) {
    const std::pair<float, std::string> numbers[] = {
        {0, "0"}, {-3, "-3"}, {440, "440"}, {0.25f, "0.25"}, {2, "2"}, {1e6f, "1e+06"}, {999999, "999999"},
        {2.5f, "2.5"}, {std::numeric_limits<float>::infinity(), "inf"},
    };
    for (const auto& [value, text] : numbers) EXPECT_EQ(knobNumberText(value), text) << value;

    // The pixel size is width and height times scale, put in portrait order: 982 × 2 = 1964 and
    // 1512 × 2 = 3024.
    EXPECT_EQ(shaderBudgetForScreen(1512, 982, 2), (ShaderBudget{8, 1964, 3024}));
    EXPECT_EQ(shaderBudgetForScreen(982, 1512, 2), (ShaderBudget{8, 1964, 3024})) << "always portrait";
    // A screen of zero size falls back to a fixed 1206 × 2622.
    EXPECT_EQ(shaderBudgetForScreen(0, 0, 1), (ShaderBudget{8, 1206, 2622}));
    // Without a GUI application there is no main screen, so the same fallback applies.
    EXPECT_EQ(mainScreenShaderBudget(), (ShaderBudget{8, 1206, 2622})) << "no screen without a GUI application";
}

// The instructions must match this text exactly; any change of wording in visualInstructions has
// to be made here too.
constexpr const char* goldenVisualInstructions =
    R"(Visuals: Vellora shows a visual that follows the music in a window of its own. To make a new one, call writeShader with GLSL source that defines vec4 scene(vec2 uv, Uniforms u) plus any helper functions it needs.
- uv is 0…1 across the view, (0,0) at the bottom left; the window is wider than tall (u.aspect, its width over its height, is about 1.8).
- u.time is in seconds; u.level is the loudness 0…1 (smoothed); u.onset jumps to the velocity of each new note and fades in about 0.25 s (use it for flashes and kicks); u.notes[8] are the recent notes (x pitch 0…1, y velocity, z age in seconds, w 1 if present); u.params[0…7] are your knobs.
- u.beat counts beats at u.tempo BPM, in time with the clip (fract(u.beat) is the phase in the beat, fmod(u.beat, u.beatsPerBar) the place in the bar); use it for motion that grooves.
- Already defined, don't redefine: centeredUV(uv, u) → vec2 (origin centre, y -1…1, x scaled by aspect); rotate2D(angle) → mat2; palette(t) or palette(t, a, b, c, d) → vec3; hsv2rgb(vec3); toneMap(vec3) (1 - exp(-c)); hash11, hash21, hash31, noise(vec2|vec3), fbm(vec2|vec3, octaves ≤ 8) (all 0…1); sdSphere(p, r), sdBox(vec3 p, vec3 b), sdTorus(p, vec2(radius, thickness)), sdCircle(vec2 p, r), sdBox(vec2 p, vec2 b), opUnion, opSmoothUnion(a, b, k), opSmoothSubtraction(cut, from, k), opRepeat(p, cell); rayMarch(ro, rd, steps ≤ 128, maxDist) → distance or -1, over your own float map(vec3 p) defined before scene; calcNormal(p); noteEnergy(u, decay); fmod, atan2 and saturate as in other shading languages; constants PI, TAU.
- Rules: no preprocessor lines (#version, #include, #define), no while or do loops, no textures. Every loop is for (int i = 0; i < N; i++) { … } with a number N ≤ 128, braces, and break to stop early. At most 12 KB.
- Keep it cheap: a frame must take under 8 ms at the window's full size on an ordinary laptop GPU (ray march ≤ 80 steps, fbm ≤ 5 octaves, no fbm inside a ray-march loop). Return colours 0…1 (toneMap helps); a dark background makes glows shine.
- Make it follow the music: brightness with u.level, flashes or pulses with u.onset, motion with u.beat, colours or shapes with u.notes.
- Declare up to 8 knobs (name, min, max, value), in the order the source reads them as u.params[0], u.params[1]…
- If writeShader answers "Rejected", read why (compiler line numbers are your source's), fix it and call writeShader again. You have 3 tries per request.
- To change only a knob, call setVisualKnob. To see the current shader's source, call describeVisual.
- To make a knob follow the music, call bindVisualKnob (loudness, notes, a track's hits, a knob or envelope of a sound).
- u.noteState[i] goes with u.notes[i] (x 1 while held, y seconds since release, z track/8); u.upcoming[4] are the song's next notes (x pitch, y velocity, z beats until it plays) so shapes can arrive on the beat; u.signals[8] are the bound signals 0…1.)";

TEST(VisualToolTexts, InstructionsWithAndWithoutExamples) {
    // With no examples the instructions are the golden text and nothing more.
    EXPECT_EQ(visualInstructions({}), goldenVisualInstructions);

    const auto examples = visualExamples();
    // Three examples in a fixed order; the checks below depend on it.
    ASSERT_EQ(examples.size(), 3u);
    EXPECT_EQ(examples[0].id, "pulse");
    EXPECT_EQ(examples[1].id, "neon-tunnel");
    EXPECT_EQ(examples[2].id, "aurora");
    const std::string text = visualInstructions(examples);
    // With examples, a heading follows a blank line, then each example's title, summary, knob line
    // in the describe format, and source, with entries separated by blank lines; this compares
    // everything up to the second title.
    const std::string pulseHead = std::string(goldenVisualInstructions) +
                                  "\n\nExample shaders (built in, same interface):\n\n“Pulse”: " + examples[0].summary +
                                  " Knobs: u.params[0] Swirl 0…2 = 1; u.params[1] Ring speed 0.2…2 = 0.9; u.params[2] "
                                  "Glow 0…2 = 1; u.params[3] Hue 0…1 = 0.\n" + examples[0].shader.source + "\n\n“Neon Tunnel”: ";
    EXPECT_EQ(text.substr(0, pulseHead.size()), pulseHead);
    const std::string& aurora = examples[2].shader.source;
    ASSERT_GT(text.size(), aurora.size());
    // The last example's source ends the text, with nothing after it.
    EXPECT_EQ(text.substr(text.size() - aurora.size()), aurora) << "ends with the Aurora source";
    EXPECT_NE(text.find("\n\n“Aurora”: " + examples[2].summary + " Knobs: "), std::string::npos);
}

TEST(VisualToolTexts, ContextLine) {
    EXPECT_EQ(visualContext(BuiltInShader::defaultVisual()),
              "Current visual: “Pulse” (knobs: Swirl 1, Ring speed 0.9, Glow 1, Hue 0)");
    // A visual with no knobs gets no parenthesis at all.
    EXPECT_EQ(visualContext(Visual(VisualShader{"Bare", "src", {}})), "Current visual: “Bare”");
    // Values use the same number text as knobs, so 1e6 appears as 1e+06.
    EXPECT_EQ(visualContext(Visual(VisualShader{"Big", "src", {{"Size", 0, 2e6f, 1e6f}, {"Mix", 0, 1, 0.25f}}})),
              "Current visual: “Big” (knobs: Size 1e+06, Mix 0.25)");
}

// A binding to a knob index below 0 is dropped when the visual is made, as one past the last knob is.
TEST(VisualToolTexts, BindingsToKnobsTheShaderLacksAreDropped) {
    VisualShader shader{"Two", "src", {{"A", 0, 1, 0}, {"B", 0, 1, 0}}};
    const Visual visual(shader, std::nullopt, std::nullopt,
                        {{VisualBinding::Loudness{}, -1, 0, 1, 0.05f}, {VisualBinding::Notes{}, 1, 0, 1, 0.05f},
                         {VisualBinding::Notes{}, 2, 0, 1, 0.05f}});
    // Of the three bindings only the one to knob 1 survives.
    ASSERT_EQ(visual.bindings().size(), 1u);
    EXPECT_EQ(visual.bindings()[0].knob, 1);
}

} // namespace
} // namespace vl

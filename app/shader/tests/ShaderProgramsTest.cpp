// The program cache (least recently used, failures remembered, one compile a source), the knob value
// texts, the refusal messages and the frame budget's steps over a fake frame timing.
#include "app/shader/ShaderPrograms.h"

#include "app/shader/ShaderFrameBudget.h"

#include <deque>
#include <gtest/gtest.h>
#include <limits>

namespace vl {
namespace {

// Builds a program for the given source, with a second field derived from it, so programs of
// different sources differ.
std::shared_ptr<const ShaderProgram> programOf(const std::string& source) {
    return std::make_shared<const ShaderProgram>(ShaderProgram{source, "text of " + source});
}

// Holds every compile until the test finishes it.
class HeldCompiles : public ShaderCompiling {
public:
    // Records the source and holds done; nothing completes until finish is called.
    void compile(const std::string& source, std::function<void(ShaderCompileResult)> done) override {
        started.push_back(source);
        pending.push_back(std::move(done));
    }
    // Completes the oldest held compile first; pending must not be empty.
    void finish(ShaderCompileResult result) {
        auto done = std::move(pending.front());
        pending.pop_front();
        done(std::move(result));
    }
    std::vector<std::string> started;
    std::deque<std::function<void(ShaderCompileResult)>> pending;
};

TEST(ShaderPrograms, KeepsTheEightMostRecentlyUsed) {
    ShaderPrograms cache;
    // Nine stores into eight places: s0, the least recently used, is evicted, and recent lists the
    // rest oldest first.
    for (int i = 0; i < 9; ++i) cache.store(programOf("s" + std::to_string(i)));
    EXPECT_EQ(cache.program("s0"), nullptr);
    EXPECT_EQ(cache.recent(), (std::vector<std::string>{"s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8"}));

    // A lookup makes s1 the most recent, so s2 goes next.
    ASSERT_NE(cache.program("s1"), nullptr);
    // s9 takes the place of s2, which is now the least recently used.
    cache.store(programOf("s9"));
    EXPECT_EQ(cache.program("s2"), nullptr);
    EXPECT_NE(cache.program("s1"), nullptr);

    // Storing a cached source again replaces its program and evicts nothing.
    const auto replacement = std::make_shared<const ShaderProgram>(ShaderProgram{"s5", "newer"});
    cache.store(replacement);
    EXPECT_EQ(cache.recent().size(), 8u);
    EXPECT_EQ(cache.program("s5"), replacement);
    // The replaced source moves to the most recent end.
    EXPECT_EQ(cache.recent().back(), "s5");
    EXPECT_EQ(std::count(cache.recent().begin(), cache.recent().end(), "s5"), 1);
}

TEST(ShaderPrograms, RequestsCompileOnceAndRememberFailures) {
    ShaderPrograms cache;
    HeldCompiles compiler;
    int completions = 0;
    const auto count = [&] { ++completions; };

    // The first request starts one compile and counts a completion when that compile ends.
    cache.request("a", compiler, count);
    cache.request("a", compiler, count); // compiling: nothing
    EXPECT_TRUE(cache.isCompiling("a"));
    EXPECT_EQ(compiler.started.size(), 1u);
    // Finishing the compile stores the program and calls the completion once.
    compiler.finish(programOf("a"));
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(cache.isCompiling("a"));
    ASSERT_NE(cache.program("a"), nullptr);
    cache.request("a", compiler, count); // cached: nothing
    EXPECT_EQ(compiler.started.size(), 1u);

    const ShaderError refused{ShaderError::Kind::compile, "line 1:1: nope"};
    cache.request("b", compiler, count);
    // A refusal is remembered as a failure and stores no program.
    compiler.finish(refused);
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(cache.failures().at("b"), refused);
    EXPECT_EQ(cache.program("b"), nullptr);
    cache.request("b", compiler, count); // failed: never again on its own
    EXPECT_EQ(compiler.started.size(), 2u);
    EXPECT_EQ(completions, 2);

    cache.store(programOf("b")); // the workshop compiled it
    // A stored program clears the remembered failure.
    EXPECT_FALSE(cache.failures().contains("b"));
    EXPECT_NE(cache.program("b"), nullptr);
}

TEST(ShaderPrograms, ACompileEndingAfterTheCacheIsGoneDoesNothing) {
    HeldCompiles compiler;
    bool completed = false;
    {
        ShaderPrograms cache;
        cache.request("a", compiler, [&] { completed = true; });
    }
    compiler.finish(programOf("a"));
    EXPECT_FALSE(completed);
}

TEST(ShaderPrograms, KnobValueTexts) {
    const std::vector<std::string> names{"speed", "size", "glow"};
    // Three names and two values give two texts: a name without a value is left out.
    EXPECT_EQ(knobValueTexts(names, std::vector<float>{2.0f, 0.25f}),
              (std::vector<std::string>{"speed 2", "size 0.25"}));
    struct Row {
        float value;
        const char* text;
    };
    // Whole numbers lose their point, -0 prints as 0 and 1/3 as 0.333. 999999 stays whole while
    // 1000000 turns into 1e+06, and NaN and infinity print as nan and inf.
    const Row rows[] = {{2.0f, "2"},
                        {0.25f, "0.25"},
                        {1'000'000.0f, "1e+06"},
                        {-0.0f, "0"},
                        {-3.0f, "-3"},
                        {440.0f, "440"},
                        {1.0f / 3, "0.333"},
                        {999'999.0f, "999999"},
                        {2.5f, "2.5"},
                        {std::numeric_limits<float>::quiet_NaN(), "nan"},
                        {std::numeric_limits<float>::infinity(), "inf"}};
    for (const Row& row : rows) EXPECT_EQ(knobValueText(row.value), row.text) << row.value;
}

TEST(ShaderError, SevenFindingsGiveFiveLinesInTheValidatorsOrder) {
    std::vector<ShaderValidator::Finding> findings;
    // Six numbered findings and one without a line give only the first five, each prefixed "line
    // N: ", in the validator's order.
    for (int i = 1; i <= 6; ++i) findings.push_back({i, "finding " + std::to_string(i)});
    findings.push_back({std::nullopt, "no line"});
    const ShaderError error = ShaderError::invalid(findings);
    EXPECT_EQ(error.kind, ShaderError::Kind::invalid);
    EXPECT_EQ(
        error.message,
        "line 1: finding 1\nline 2: finding 2\nline 3: finding 3\nline 4: finding 4\nline 5: finding 5");
    // A lone finding without a line gives its message with no prefix.
    EXPECT_EQ(ShaderError::invalid({{std::nullopt, "define the entry function"}}).message,
              "define the entry function");
}

// Gives the listed frame times in order, and records the sizes asked for.
class ListedFrames : public ShaderFrameTiming {
public:
    // times_.at throws when more frames are asked for than were listed, so a budget that draws too
    // many frames fails the test.
    explicit ListedFrames(std::vector<std::variant<double, ShaderError>> times) : times_(std::move(times)) {}
    std::variant<double, ShaderError> frame(int width, int height) override {
        sizes.emplace_back(width, height);
        // sizes already holds this call's size, so size − 1 is this call's index.
        return times_.at(sizes.size() - 1);
    }
    std::vector<std::pair<int, int>> sizes;

private:
    std::vector<std::variant<double, ShaderError>> times_;
};

TEST(ShaderFrameBudget, Steps) {
    // Limit 8 ms at 1206×2622. The quarter frame is 301×655, each side divided by 4 with the
    // remainder dropped.
    const ShaderBudget budget{8, 1206, 2622};
    const ShaderError lost{ShaderError::Kind::gpu,
                           "the GPU stopped the shader (error); it is probably far too heavy"};
    struct Row {
        const char* name;
        ShaderBudget budget;
        std::vector<std::variant<double, ShaderError>> times;
        std::variant<double, ShaderError> expected;
        std::size_t frames;
    };
    // The quarter frame's time times 16 estimates a full frame: 1.1 ms gives 17.6 ms and is
    // refused, while 1.0 ms gives 16 ms and goes on. Three full frames follow and the fastest one
    // counts: 7.9 and exactly 8.0 pass, but 8.1 is over. A failure ends the steps at the frame
    // where it happens.
    const Row rows[] = {
        {"a quarter frame of 1.1 ms is refused at once",
         budget,
         {1.1},
         ShaderError::tooSlow(1206, 2622, 17.6, 8),
         1},
        {"an estimate of exactly 16 ms goes on to full frames", budget, {1.0, 9.0, 7.9, 8.2}, 7.9, 4},
        {"a fastest frame of exactly 8 ms passes", budget, {0.5, 8.0, 8.5, 9.0}, 8.0, 4},
        {"all full frames over the limit",
         budget,
         {0.5, 8.5, 9.0, 8.1},
         ShaderError::tooSlow(1206, 2622, 8.1, 8),
         4},
        {"a failed quarter frame passes through", budget, {lost}, lost, 1},
        {"a failed full frame passes through", budget, {0.1, 1.0, lost}, lost, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ListedFrames timing(row.times);
        EXPECT_EQ(timeAgainstBudget(timing, row.budget), row.expected);
        ASSERT_EQ(timing.sizes.size(), row.frames);
        EXPECT_EQ(timing.sizes[0], (std::pair<int, int>{301, 655}));
        if (row.frames > 1) {
            EXPECT_EQ(timing.sizes[1], (std::pair<int, int>{1206, 2622}));
        }
    }
    EXPECT_EQ(
        ShaderError::tooSlow(1206, 2622, 17.6, 8).message,
        "too slow: one frame at 1206×2622 took 17.6 ms on the GPU; the limit is 8 ms. Use fewer ray-march "
        "steps, fewer fbm octaves or fewer loop iterations.");

    // A budget of 3 × 2 pixels times a quarter frame of 1 × 1.
    ListedFrames tiny({0.01, 0.01, 0.01, 0.01});
    // 3/4 and 2/4 truncate to 0, yet the quarter frame is 1×1. The answer is the fastest full
    // frame, 0.01.
    EXPECT_EQ(timeAgainstBudget(tiny, {8, 3, 2}), (std::variant<double, ShaderError>{0.01}));
    EXPECT_EQ(tiny.sizes[0], (std::pair<int, int>{1, 1}));
}

} // namespace
} // namespace vl

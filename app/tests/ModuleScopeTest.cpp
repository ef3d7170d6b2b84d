// The module scope: its history, trace and bar geometry as tables, ticks from a fake engine, then on
// a rack card offscreen over a real engine (an LFO's trace moves as buffers render), saved as
// pictures under ui-review/.
#include "ModelFixtures.h"
#include "app/model/SynthModel.h"
#include "app/ownmodules/ModuleScopeModel.h"
#include "app/ownmodules/ModuleScopeView.h"
#include "app/rack/CardInserts.h"
#include "app/rack/ModuleCardView.h"
#include "app/rack/ModuleTint.h"
#include "app/rack/RackView.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"
#include "platform/foundation/ManualClock.h"

#include <QPainter>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

using vl::ModuleScopeModel;
using vl::Patch;
using vl::ScopeHistory;
using vltest::sound;
using namespace vl::fixtures;
namespace harness = vl::harness;
using Reading = ModuleScopeModel::Reading;

// Quiet NaN used as an input: the trace tests expect it drawn at mid-height like 0, and the bar
// tests expect a zero-width bar.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Pushes each value in order into a default-constructed history, so the default capacity applies
// (60, going by the first test).
ScopeHistory historyOf(std::vector<float> values) {
    ScopeHistory history;
    for (float v : values) history.push(v);
    return history;
}

// With the default capacity, pushing 0 to 74 drops the oldest 75 - 60 = 15 values, so 15 is left
// at the front. The second case sets a capacity of 3 in the aggregate, and the fourth push evicts
// the 1.
TEST(ScopeHistory, KeepsTheNewestSixty) {
    ScopeHistory history;
    EXPECT_TRUE(history.values.empty());
    for (int i = 0; i < 75; ++i) history.push(float(i));
    ASSERT_EQ(history.values.size(), 60u);
    EXPECT_EQ(history.values.front(), 15);
    EXPECT_EQ(history.values.back(), 74);
    ScopeHistory small{3, {}};
    for (float v : {1.f, 2.f, 3.f, 4.f}) small.push(v);
    EXPECT_EQ(small, (ScopeHistory{3, {2, 3, 4}}));
}

// Each row gives a module type and its output names, the port the scope should watch, and whether
// it draws a trace (true) or only a level bar (false). The voice has an "out" port but still gets
// no scope, and the master has no outputs at all.
TEST(ModuleScopeGeometry, WhichModulesHaveAScope) {
    const struct {
        const char* type;
        std::vector<std::string> outputs;
        std::optional<std::string> port;
        bool trace;
    } cases[] = {
        {"lfo@1", {"out"}, "out", true},
        {"lfo.global@1", {"out"}, "out", true},
        {"env.adsr@1", {"out", "gate"}, "out", true},
        {"env.hit@1", {"out"}, "out", true},
        {"filter.ladder@2", {"out"}, "out", false},
        {"voice@1", {"out"}, std::nullopt, false},
        {"master@1", {}, std::nullopt, false},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(ModuleScopeModel::scopedPort(each.type, each.outputs), each.port) << each.type;
        EXPECT_EQ(ModuleScopeModel::drawsTrace(each.type), each.trace) << each.type;
    }
}

// The expected y values follow y = h * (0.5 - 0.45 * clamp(v, -1, 1)), with NaN counted as 0. For
// example, v = 3 clamps to 1 and gives 0.05 * 22 = 1.1, and v = -7 clamps to -1 and gives 0.95 *
// 22 = 20.9. The x step is always w / 59, however many values are held, and a single value yields
// no points.
TEST(ModuleScopeGeometry, TraceSpansTheHeightAndGrowsToTheRight) {
    const double w = 64, h = 22;
    EXPECT_TRUE(ModuleScopeModel::tracePoints(historyOf({0.5f}), w, h).empty()) << "one value draws nothing";
    const auto swing = ModuleScopeModel::tracePoints(historyOf({-1, 1, 3, 0, nan, -7}), w, h);
    ASSERT_EQ(swing.size(), 6u);
    const double ys[] = {0.95 * h, 0.05 * h, 0.05 * h, 0.5 * h, 0.5 * h, 0.95 * h};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(swing[i].y(), ys[i], 1e-9) << i;
        EXPECT_NEAR(swing[i].x(), double(i) * w / 59, 1e-9) << i;
    }
    // Ten values stop at x = 9 / 59 * w, partway across. Seventy-five values are cut to the 60
    // newest, so the last lands at 59 / 59 * w, the right edge.
    std::vector<float> ten(10, 0.f), many(75, 0.f);
    EXPECT_NEAR(ModuleScopeModel::tracePoints(historyOf(ten), w, h).back().x(), 9.0 / 59 * w, 1e-9);
    const auto full = ModuleScopeModel::tracePoints(historyOf(many), w, h);
    EXPECT_EQ(full.size(), 60u);
    EXPECT_NEAR(full.back().x(), w, 1e-9) << "full: the last point on the right edge";
}

// For a 64 by 22 scope the track is 6 high at y = 8, centred since (22 - 6) / 2 = 8. The bar width
// is the peak clamped to 0..1 times 64: 0.5 gives 32 and 1.7 gives 64. Negative, zero, NaN and
// infinite peaks all give an empty bar.
TEST(ModuleScopeGeometry, LevelBarFollowsThePeak) {
    EXPECT_EQ(ModuleScopeModel::levelTrack(64, 22), QRectF(0, 8, 64, 6));
    const struct {
        float peak;
        double width;
    } bars[] = {{0.5f, 32}, {1.7f, 64}, {1, 64}, {-0.3f, 0}, {0, 0}, {nan, 0},
                {std::numeric_limits<float>::infinity(), 0}};
    for (const auto& each : bars) {
        const QRectF bar = ModuleScopeModel::levelBar(each.peak, 64, 22);
        EXPECT_DOUBLE_EQ(bar.width(), each.width) << each.peak;
        // Only bars with a width are compared whole; they share the track's top and height.
        if (each.width > 0) {
            EXPECT_EQ(bar, QRectF(0, 8, each.width, 6));
        }
    }
}

// The Reading's first field feeds level() and its second feeds the history. A missing reading is
// stored or shown as 0.
TEST(ModuleScopeTicks, RecordsFromTheSecondTickOnAndReadsNothingAsZero) {
    ModuleScopeModel lfo("lfo", "lfo@1", "out");
    const vl::Clock::Instant t0{};
    lfo.tick(t0, Reading{0.8f, 0.7f});
    EXPECT_TRUE(lfo.history().values.empty()) << "the first tick only draws";
    lfo.tick(t0, Reading{0.8f, 0.6f});
    EXPECT_TRUE(lfo.history().values.empty()) << "the same moment again records nothing";
    // Ticks one frame period apart each append one value once the first tick has passed.
    lfo.tick(t0 + vl::FrameTicker::framePeriod, Reading{0.8f, -0.4f});
    lfo.tick(t0 + 2 * vl::FrameTicker::framePeriod, std::nullopt);
    EXPECT_EQ(lfo.history().values, (std::vector<float>{-0.4f, 0}));

    // This is a type missing from the geometry table, but it is treated as a bar module and keeps
    // only its level.
    ModuleScopeModel filter("f", "filter.svf@1", "out");
    filter.tick(t0, Reading{0.5f, 0.1f});
    filter.tick(t0 + vl::FrameTicker::framePeriod, Reading{0.25f, 0.1f});
    EXPECT_TRUE(filter.history().values.empty()) << "a bar keeps no history";
    EXPECT_FLOAT_EQ(filter.level(), 0.25f);
    filter.tick(t0 + 2 * vl::FrameTicker::framePeriod, std::nullopt);
    EXPECT_FLOAT_EQ(filter.level(), 0);
}

// A scope on a fake engine: readings from a table, ticks from a manual clock.
TEST(ModuleScopeView, TicksOnlyWhileShownAndDrawsTheFakeEnginesValues) {
    vl::ManualClock clock;
    vl::FrameTicker ticker(clock);
    int reads = 0;
    double phase = 0;
    // The reader counts its calls and returns a sine that advances 0.35 radians per read, so
    // successive values differ.
    vl::ModuleScopeView scope(
        ModuleScopeModel("lfo", "lfo@1", "out"),
        [&](const std::string& node, const std::string& port) -> std::optional<Reading> {
            EXPECT_EQ(node, "lfo");
            EXPECT_EQ(port, "out");
            ++reads;
            phase += 0.35;
            return Reading{1, float(std::sin(phase))};
        },
        vl::moduleTint("lfo@1"), nullptr, ticker);
    // Same 64 by 22 size the geometry tests assume.
    EXPECT_EQ(scope.size(), QSize(64, 22));
    EXPECT_TRUE(vl::isHiddenFromAccessibility(&scope));
    EXPECT_FALSE(ticker.isRunning()) << "not shown: no frames";
    // Showing the view is what starts the shared ticker.
    ASSERT_TRUE(harness::show(scope, {64, 22}));
    EXPECT_TRUE(scope.isTicking());
    // 45 manual frames are processed. The checks allow a few frames not to reach the reader, and
    // allow one fewer stored value than reads, because the first tick only draws.
    for (int i = 0; i < 45; ++i) {
        clock.advance(vl::FrameTicker::framePeriod);
        QCoreApplication::processEvents();
    }
    EXPECT_GE(reads, 40);
    EXPECT_GE(scope.scope().history().values.size(), 39u);
    const QImage picture = harness::render(scope, 4);
    harness::save(picture, "module-scope-trace");
    // Hiding stops the ticks, so ten more frames must not call the reader.
    scope.hide();
    EXPECT_FALSE(scope.isTicking());
    const int before = reads;
    clock.advance(10 * vl::FrameTicker::framePeriod);
    QCoreApplication::processEvents();
    EXPECT_EQ(reads, before) << "hidden: no readings";
}

class ModuleScopeOnTheRack : public vltest::ModelTest {};

// The scope insert is registered into the shared CardInserts before the rack is built, and removed
// at the end so later tests do not get scopes.
TEST_F(ModuleScopeOnTheRack, CardsShowScopesAndAnLfoTraceMovesWithTheEngine) {
    vl::registerModuleScopeInsert();
    Patch made = Patch::defaultPatch();
    Patch::Node lfo = node("lfo", "lfo@1", 5);
    // Rate and depth are set so the LFO swings enough within the rendered buffers to pass the
    // spread check below.
    lfo.setParam("rate", 3);
    lfo.setParam("depth", 1);
    made.nodes.push_back(lfo);
    vl::SynthModel& model = makeModel(sound("mine", "Mine"));
    model.open(made);
    renderSelectedPart(); // the engine takes the sound
    // A held note keeps the voice sounding while buffers render.
    host().engine()->noteOn(60, 1);

    vl::RackView rack(model);
    ASSERT_TRUE(harness::show(rack, {460, 1400}));
    // Scope views are found by the object name "scope." followed by the node id.
    auto scopeOf = [&](const std::string& id) { return rack.findChild<vl::ModuleScopeView*>("scope." + QString::fromStdString(id)); };
    ASSERT_NE(scopeOf("lfo"), nullptr);
    EXPECT_EQ(scopeOf("voice"), nullptr) << "the voice has no scope";
    for (const Patch::Node& each : model.patch().nodes)
        if (auto* scope = scopeOf(each.id.str())) {
            EXPECT_EQ(scope->size(), QSize(64, 22)) << each.id.str();
        }
    EXPECT_FALSE(vl::accessibilityTree(&rack).contains("scope.")) << "hidden from accessibility";

    vl::ModuleScopeView& scope = *scopeOf("lfo");
    // Ticks are driven directly with their own instants, not through the clock. Twenty buffers
    // render between ticks so the engine moves on between readings.
    auto t = vl::Clock::Instant{};
    std::vector<float> seen;
    for (int i = 0; i < 40; ++i) {
        for (int b = 0; b < 20; ++b) renderSelectedPart();
        scope.tick(t += vl::FrameTicker::framePeriod);
    }
    const auto& values = scope.scope().history().values;
    ASSERT_GE(values.size(), 39u) << "one value a tick (the shared ticker may add its own)";
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    // The LFO must cover more than 0.3 of its range across the 40 readings.
    EXPECT_GT(*high - *low, 0.3f) << "the trace moves as the LFO turns";
    EXPECT_FALSE(harness::save(harness::render(*rack.row("lfo"), 2), "module-scope-lfo-card").isEmpty());
    vl::CardInserts::shared().remove(vl::InsertKind::scope);
}

} // namespace

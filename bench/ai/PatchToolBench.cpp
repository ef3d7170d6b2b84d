// The model's patch edits on a sound of 60 modules, on the model the application makes (an audio
// host on the null output, never started, and a library on a temporary folder), inside one request:
// - BM_SetParamThroughTool: a "setParam" call as the session hands it over (its checked arguments
//   read into a record, the guards asked, the edit made, the answer written) against
//   SynthModel::setParamChecked of the same change alone; "ratio" is the first over the second.
// - BM_RefusedRemoval: a "removeModule" of a voice module refused because its link feeds an input
//   alone and the request asked for no removal (the guard's check of the sound without it
//   included), against the same setParamChecked; "ratio" is again the first over the second
//   (budget 2).
// Times are the process's CPU time (manual time); the selected part renders one buffer after every
// edit, outside the timing, so that the engine takes each sound and is never busy.
#include "SynthAI/JSONValue.h"
#include "app/assistant/PatchTools.h"
#include "bench/support/CoreBenchMain.h"
#include "bench/support/ModelFixture.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <string>
#include <time.h>

namespace {

struct ToolBenchClock {
    static std::chrono::nanoseconds now() {
        timespec spent{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
        return std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec);
    }
};

vl::Patch::Node toolBenchNode(std::string id, std::string type, std::int64_t order) {
    vl::Patch::Node node;
    node.id = id;
    node.type = type;
    node.rack.order = order;
    return node;
}

void toolBenchLink(vl::Patch& patch, const std::string& from, const std::string& fromPort, const std::string& to,
                   const std::string& toPort) {
    patch.links.push_back(vl::Patch::Link{"l" + std::to_string(patch.links.size()), {from, fromPort}, {to, toPort}});
}

// The voice, an envelope, the output and 19 chains of oscillator, filter and amplifier into the output:
// 60 modules, and the track's notes the model adds.
vl::Patch toolBenchSound() {
    vl::Patch patch;
    patch.id = "bench";
    patch.name = "Bench";
    patch.nodes = {toolBenchNode("voice", "voice@1", 0), toolBenchNode("env", "env.adsr@1", 1)};
    toolBenchLink(patch, "voice", "gate", "env", "gate");
    for (int i = 1; i <= 19; ++i) {
        const std::string n = std::to_string(i);
        patch.nodes.push_back(toolBenchNode("osc" + n, "osc.basic@1", 3 * i));
        patch.nodes.push_back(toolBenchNode("filter" + n, "filter.svf@1", 3 * i + 1));
        patch.nodes.push_back(toolBenchNode("vca" + n, "vca@1", 3 * i + 2));
        toolBenchLink(patch, "voice", "freq", "osc" + n, "freq");
        toolBenchLink(patch, "osc" + n, "out", "filter" + n, "in");
        toolBenchLink(patch, "filter" + n, "out", "vca" + n, "in");
        toolBenchLink(patch, "env", "out", "vca" + n, "gain");
        toolBenchLink(patch, "vca" + n, "out", "out", "in");
    }
    patch.nodes.push_back(toolBenchNode("out", "out@1", 100));
    return patch;
}

vl::JSONValue toolBenchArguments(float value) {
    return vl::JSONValue(vl::JSONValue::Object{{"module", "filter7"}, {"param", "resonance"}, {"value", double(value)}});
}

void BM_SetParamThroughTool(benchmark::State& state) {
    vlbench::ModelFixture fixture(toolBenchSound());
    fixture.model.beginRequest("change the resonance");
    std::chrono::nanoseconds tool{}, direct{};
    std::size_t turn = 0;
    for (auto _ : state) {
        fixture.model.requestToolCalls = 0;
        const float first = float(++turn % 50) / 100.0f, second = first + 0.5f;
        auto start = ToolBenchClock::now();
        const auto call = vl::patchToolCallFromArguments("setParam", toolBenchArguments(first));
        benchmark::DoNotOptimize(vl::applyPatchToolCall(*call, fixture.model));
        const auto step = ToolBenchClock::now() - start;
        tool += step;
        state.SetIterationTime(std::chrono::duration<double>(step).count());
        fixture.render();
        start = ToolBenchClock::now();
        fixture.model.setParamChecked("filter7", "resonance", second);
        direct += ToolBenchClock::now() - start;
        fixture.render();
    }
    fixture.model.endRequest();
    state.counters["tool_us"] = std::chrono::duration<double, std::micro>(tool).count() / double(state.iterations());
    state.counters["direct_us"] =
        std::chrono::duration<double, std::micro>(direct).count() / double(state.iterations());
    state.counters["ratio"] = double(tool.count()) / double(direct.count());
}
BENCHMARK(BM_SetParamThroughTool)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RefusedRemoval(benchmark::State& state) {
    vlbench::ModelFixture fixture(toolBenchSound());
    fixture.model.beginRequest("change the resonance");
    std::chrono::nanoseconds refused{}, direct{};
    std::size_t turn = 0;
    const vl::PatchToolCallValue removal = vl::PatchToolCall::RemoveModule{"filter7"};
    for (auto _ : state) {
        fixture.model.requestToolCalls = 0;
        auto start = ToolBenchClock::now();
        const std::string answer = vl::applyPatchToolCall(removal, fixture.model);
        const auto step = ToolBenchClock::now() - start;
        if (!answer.starts_with("Rejected: ")) state.SkipWithError("the removal was not refused");
        refused += step;
        state.SetIterationTime(std::chrono::duration<double>(step).count());
        start = ToolBenchClock::now();
        fixture.model.setParamChecked("filter7", "resonance", float(++turn % 100) / 100.0f);
        direct += ToolBenchClock::now() - start;
        fixture.render();
    }
    fixture.model.endRequest();
    state.counters["refused_us"] =
        std::chrono::duration<double, std::micro>(refused).count() / double(state.iterations());
    state.counters["direct_us"] =
        std::chrono::duration<double, std::micro>(direct).count() / double(state.iterations());
    state.counters["ratio"] = double(refused.count()) / double(direct.count());
}
BENCHMARK(BM_RefusedRemoval)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return vlbench::runCoreBenchmarks(argc, argv);
}

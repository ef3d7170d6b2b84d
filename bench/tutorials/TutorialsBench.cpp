// BM_TutorialCheck/N: one goal check of built-in tutorial N (0 … 15) on its factory sound, each of
// its goals in turn (the side-by-side variants applied); the time is per check. The wiring tutorial's
// later goals are judged on the default sound with the filter inserted and wired, as the user leaves
// it. BM_TutorialCheckSlowest: the slowest single goal of all, measured alone.
#include "SynthEngine/patch/Patch.h"
#include "app/library/FactoryPatches.h"
#include "app/tutorials/Tutorial.h"

#include <benchmark/benchmark.h>
#include <chrono>

namespace {

vl::Patch soundOf(const vl::Tutorial& tutorial) {
    const std::string name = tutorial.soundName().value_or("Init");
    vl::Patch patch = vl::Patch::defaultPatch();
    for (const vl::Patch& factory : vl::factoryPatches())
        if (factory.name == name) patch = factory;
    if (tutorial.id == "wiring") {
        vl::Patch::Node filter;
        filter.id = "filter";
        filter.type = "filter.svf@1";
        patch.nodes.push_back(filter);
        vl::Patch::Link link;
        link.id = "wire";
        link.from = {"env", "out"};
        link.to = {"filter", "env"};
        patch.links.push_back(link);
    }
    return patch;
}

std::vector<vl::Tutorial::Goal> goalsOf(const vl::Tutorial& tutorial) {
    std::vector<vl::Tutorial::Goal> goals;
    for (const vl::Tutorial::Step& step : tutorial.steps) {
        if (!step.sideBySide) goals.push_back(step.goal);
        else if (step.sideBySide->kind == vl::Tutorial::SideBySide::Kind::instead) goals.push_back(step.sideBySide->goal);
    }
    return goals;
}

const vl::TutorialContext context{[](vl::ManualLink::Screen) { return true; }, [] { return std::int64_t(3); },
                                  [] { return false; }};

void BM_TutorialCheck(benchmark::State& state) {
    const vl::Tutorial& tutorial = vl::Tutorial::all()[std::size_t(state.range(0))];
    const vl::Patch patch = soundOf(tutorial);
    const std::vector<vl::Tutorial::Goal> goals = goalsOf(tutorial);
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(goals[next].isMet(patch, context, 0));
        next = (next + 1) % goals.size();
    }
    state.SetLabel(tutorial.id);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TutorialCheck)->DenseRange(0, 15);

void BM_TutorialCheckSlowest(benchmark::State& state) {
    // Find the slowest goal first, then measure it alone.
    const vl::Tutorial::Goal* slowest = nullptr;
    const vl::Tutorial* owner = nullptr;
    double longest = -1;
    static std::vector<std::pair<const vl::Tutorial*, std::vector<vl::Tutorial::Goal>>> all;
    if (all.empty())
        for (const vl::Tutorial& tutorial : vl::Tutorial::all()) all.emplace_back(&tutorial, goalsOf(tutorial));
    for (const auto& [tutorial, goals] : all) {
        const vl::Patch patch = soundOf(*tutorial);
        for (const vl::Tutorial::Goal& goal : goals) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < 200; ++i) benchmark::DoNotOptimize(goal.isMet(patch, context, 0));
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (took > longest) {
                longest = took;
                slowest = &goal;
                owner = tutorial;
            }
        }
    }
    const vl::Patch patch = soundOf(*owner);
    for (auto _ : state) benchmark::DoNotOptimize(slowest->isMet(patch, context, 0));
    state.SetLabel(owner->id + ": " + slowest->description());
}
BENCHMARK(BM_TutorialCheckSlowest);

} // namespace

BENCHMARK_MAIN();

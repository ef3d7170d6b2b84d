// The report of a benchmark program whose cases count seconds of audio per CPU second (counter
// "realtime") and that sets cases beside each other: the console report, keeping each case's figures,
// and, once every case has run, tables of the medians and of the ratios of one case's figure over
// another's, with the spread of the ratio over the repetitions.
#pragma once

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace vlbench {

// The console report, keeping every repetition's real-time factor by case name.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto counter = run.counters.find("realtime");
            if (run.error_occurred || counter == run.counters.end()) continue;
            if (run.run_type == Run::RT_Iteration)
                figures[run.run_name.function_name].push_back(counter->second.value);
            else if (run.aggregate_name == "median")
                medians[run.run_name.function_name] = counter->second.value;
        }
    }
    std::map<std::string, std::vector<double>> figures; // every repetition, when they are reported
    std::map<std::string, double> medians;              // the median, when only aggregates are
};

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median of a case's figures, from its repetitions or its reported median; 0 when it did not run.
inline double figureOf(const RatioReporter& reporter, const std::string& name) {
    const auto runs = reporter.figures.find(name);
    if (runs != reporter.figures.end()) return median(runs->second);
    const auto aggregate = reporter.medians.find(name);
    return aggregate != reporter.medians.end() ? aggregate->second : 0.0;
}

// Sets the counter "realtime" of a case that renders `frames` frames at `sampleRate` an iteration.
inline void setRealtime(benchmark::State& state, int64_t frames, double sampleRate) {
    state.counters["realtime"] =
        benchmark::Counter(double(state.iterations()) * double(frames) / sampleRate, benchmark::Counter::kIsRate);
}

// One row of a ratio table: the figure of the case `ours` over that of the case `theirs`, and what the
// ratio should be, if anything.
struct Ratio {
    std::string what;
    std::string ours;
    std::string theirs;
    std::string wanted = {};
};

// Prints each case's median figure under the title, `decimals` after the point; a case that did not
// run is left out.
inline void printFigures(const RatioReporter& reporter, const char* title, std::span<const std::string> names,
                         int decimals = 0) {
    std::printf("\n%-52s %12s\n", title, "x real time");
    for (const std::string& name : names)
        if (const double figure = figureOf(reporter, name); figure > 0)
            std::printf("%-52s %12.*f\n", name.c_str(), decimals, figure);
}

// Prints the rows under the title: both medians, their ratio, the spread of repetition i of one over
// repetition i of the other when the repetitions were reported, and what is wanted. A row of a case
// that did not run is left out.
inline void printRatios(const RatioReporter& reporter, const char* title, std::span<const Ratio> rows) {
    std::printf("\n%-52s %12s %12s %8s %16s\n", title, "ours x rt", "theirs x rt", "ratio", "min..max");
    for (const Ratio& row : rows) {
        const double a = figureOf(reporter, row.ours), b = figureOf(reporter, row.theirs);
        if (a == 0 || b == 0) continue;
        std::printf("%-52s %12.1f %12.1f %8.3f", row.what.c_str(), a, b, a / b);
        const auto oursRuns = reporter.figures.find(row.ours), theirRuns = reporter.figures.find(row.theirs);
        if (oursRuns != reporter.figures.end() && theirRuns != reporter.figures.end()) {
            double low = INFINITY, high = 0;
            for (size_t i = 0; i < std::min(oursRuns->second.size(), theirRuns->second.size()); ++i) {
                low = std::min(low, oursRuns->second[i] / theirRuns->second[i]);
                high = std::max(high, oursRuns->second[i] / theirRuns->second[i]);
            }
            std::printf(" %7.2f..%-7.2f", low, high);
        } else {
            std::printf(" %16s", "");
        }
        if (!row.wanted.empty()) std::printf("  (%s)", row.wanted.c_str());
        std::printf("\n");
    }
}

// The main of such a program, once it has registered its cases: runs them as the command line says,
// keeping their figures, then gives the figures to `report`.
inline int runWithRatios(int argc, char** argv, const std::function<void(const RatioReporter&)>& report) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    report(reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace vlbench

// The console report of a benchmark program whose cases count seconds of audio per CPU second
// (counter "realtime"), keeping each case's figures so that the program can print ratios at the end.
#pragma once

#include <algorithm>
#include <benchmark/benchmark.h>
#include <map>
#include <string>
#include <vector>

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

// The resident memory of the benchmark's own process, for the figures of what loading needs at its
// peak: read from /proc/self/status, the peak started again before each measured piece of work.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <fstream>
#include <malloc.h>
#include <string>
#include <string_view>

namespace vlbench {

// Resident memory in bytes: "VmRSS" now, "VmHWM" the most since the last resetPeakMemory().
inline std::size_t residentBytes(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::size_t(std::stoull(line.substr(field.size() + 1))) * 1024;
    return 0;
}

// Gives the heap's free memory back and starts the peak again from what is resident now.
inline void resetPeakMemory() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The most memory `work` makes resident beyond what was before it: "<name>_MiB" and, per byte of its
// input, "<name>_per_byte".
template <class Work>
void countPeakMemory(benchmark::State& state, std::size_t inputBytes, Work&& work, const std::string& name = "peak") {
    resetPeakMemory();
    const std::size_t before = residentBytes("VmRSS");
    work();
    const std::size_t peak = residentBytes("VmHWM");
    const double grown = peak > before ? double(peak - before) : 0.0;
    state.counters[name + "_MiB"] = grown / double(1 << 20);
    state.counters[name + "_per_byte"] = grown / double(inputBytes);
}

} // namespace vlbench

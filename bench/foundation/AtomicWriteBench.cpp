// An atomic write (temporary file, write, fsync, rename, fsync of the folder) against a plain write
// of the same bytes with fsync, at the size of a sound file (10 KB) and at the largest sound file the
// library reads (4 MB). The files go to a folder under the working directory, on the disk the build is
// on (not /tmp, which may live in memory).
#include "platform/foundation/AtomicWrite.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

fs::path benchFolder() {
    const fs::path folder = fs::current_path() / "atomic-write-bench";
    fs::create_directories(folder);
    return folder;
}

std::string bytesOfSize(std::int64_t size) {
    std::string bytes(std::size_t(size), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

void BM_AtomicWrite(benchmark::State& state) {
    const fs::path target = benchFolder() / "sound.vlpatch";
    const std::string bytes = bytesOfSize(state.range(0));
    for (auto _ : state) vl::writeAtomically(target, bytes);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Truncates and rewrites the file in place, then fsync: what a write costs that is not atomic.
bool plainWrite(const fs::path& target, const std::string& bytes) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && ::fsync(fd) == 0;
    return ::close(fd) == 0 && written;
}

void BM_PlainWriteAndFsync(benchmark::State& state) {
    const fs::path target = benchFolder() / "plain.vlpatch";
    const std::string bytes = bytesOfSize(state.range(0));
    for (auto _ : state) {
        if (!plainWrite(target, bytes)) {
            state.SkipWithError("the plain write failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The two in turn, so that both meet the same load of a shared disk; "ratio" is the atomic write's
// time over the plain write's.
void BM_AtomicOverPlain(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const fs::path folder = benchFolder();
    const std::string bytes = bytesOfSize(state.range(0));
    Clock::duration atomic{}, plain{};
    for (auto _ : state) {
        const auto start = Clock::now();
        vl::writeAtomically(folder / "paired-atomic.vlpatch", bytes);
        const auto middle = Clock::now();
        if (!plainWrite(folder / "paired-plain.vlpatch", bytes)) {
            state.SkipWithError("the plain write failed");
            break;
        }
        atomic += middle - start;
        plain += Clock::now() - middle;
    }
    const auto milliseconds = [&](Clock::duration total) {
        return std::chrono::duration<double, std::milli>(total).count() / double(state.iterations());
    };
    state.counters["atomic_ms"] = milliseconds(atomic);
    state.counters["plain_ms"] = milliseconds(plain);
    state.counters["ratio"] = milliseconds(atomic) / milliseconds(plain);
}

BENCHMARK(BM_AtomicWrite)->Arg(10 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWriteAndFsync)->Arg(10 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AtomicOverPlain)->Arg(10 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

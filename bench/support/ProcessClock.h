// The processor time of the whole process (every thread) as a clock, for benchmarks whose work runs
// partly on worker threads and whose budget is in processor time rather than wall time.
#pragma once

#include <chrono>
#include <time.h>

namespace vl::bench {

struct ProcessClock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<ProcessClock>;
    static time_point now() {
        timespec spent{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
        return time_point(std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec));
    }
};

inline double microsecondsOf(ProcessClock::duration spent) {
    return std::chrono::duration<double, std::micro>(spent).count();
}

} // namespace vl::bench

// The main function of a benchmark program whose code runs on a main thread with a Qt application
// (the model's tasks, the library, the audio host's main-thread work): a QCoreApplication, then the
// benchmarks as the command line says.
#pragma once

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace vlbench {

inline int runCoreBenchmarks(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace vlbench

// The main function of a benchmark program that times views: an offscreen QApplication (unless a
// platform is asked for) with the application's look, then the benchmarks.
#pragma once

#include "app/ui/UiHarness.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace vl::bench {

inline int runViewBenchmarks(int argc, char** argv, const char* program) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    if (const QString problem = vl::harness::prepareApplication(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", program, qPrintable(problem));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace vl::bench

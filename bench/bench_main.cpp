// The benchmark program: writes the images, registers the benchmarks and runs
// them. scripts/bench.sh runs it and prints the table of operations and floors.
#include <benchmark/benchmark.h>

#ifdef STONEHAVEN_BENCH_WINDOW
#include <QApplication>
#include <QStandardPaths>
#include <QtGlobal>
#endif

#include "bench/bench_images.h"

namespace stonehaven::bench {
void register_core_benchmarks();
void register_window_benchmarks();
}  // namespace stonehaven::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    stonehaven::bench::bench_images();
    stonehaven::bench::register_core_benchmarks();
#ifdef STONEHAVEN_BENCH_WINDOW
    // The window needs no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The window's settings go to Qt's test location, never the user's.
    QStandardPaths::setTestModeEnabled(true);
    stonehaven::bench::register_window_benchmarks();
#endif
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

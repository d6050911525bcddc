// The one table bench/run prints: any benchmark turns a figure it measured
// into a row, and every benchmark program shares the same main.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace vorbel::bench {

// Records `value` as the row `figure` (a later call for the same figure
// replaces it) and shows it as a counter of `state` too. A row with a
// target `atMost` > 0 is marked met or missed.
void row(benchmark::State& state, const std::string& figure, double value,
         const std::string& unit, double atMost = 0);

// Runs the benchmarks selected on the command line, then appends the rows
// to the file named by $VORBEL_BENCH_ROWS or, without it, prints the table.
int runBenchmarks(int argc, char** argv);

// Helpers for benchmarks that time each step themselves.
double median(std::vector<double> samples);
double seconds(); // a monotonic clock
long residentBytes();

} // namespace vorbel::bench

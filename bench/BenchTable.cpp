/*
 * Gathers the figures that benchmarks report while they run, and writes them out once all have
 * finished. The row function keeps the latest value of each figure, and runBenchmarks turns the
 * rows into tab-separated lines. The remaining functions help benchmarks that time their own
 * steps.
 */
#include "BenchTable.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <unistd.h>

namespace vorbel::bench {
namespace {

struct Row {
    double value;
    std::string unit;
    double atMost;
};

// Kept in the order the figures first appear.
std::vector<std::string> order;
// A map sorts by name, so the order of first appearance has to be kept apart from it.
std::map<std::string, Row> rows;

} // namespace

void row(benchmark::State& state, const std::string& figure, double value,
         const std::string& unit, double atMost)
{
    // Must come before the assignment below, which creates the entry and would make every figure
    // look known.
    if (!rows.count(figure)) order.push_back(figure);
    rows[figure] = Row{value, unit, atMost};
    state.counters[figure + (unit.empty() ? "" : " (" + unit + ")")] = value;
}

int runBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Tab-separated: figure, value, unit, target (0 for none); bench_table
    // prints them.
    std::string lines;
    for (const std::string& figure : order) {
        const Row& r = rows[figure];
        char value[64], target[64];
        std::snprintf(value, sizeof value, "%.6g", r.value);
        std::snprintf(target, sizeof target, "%.6g", r.atMost);
        lines += figure + "\t" + value + "\t" + r.unit + "\t" + target + "\n";
    }
    // Appending lets several benchmark programs add their rows to the same file.
    if (const char* path = std::getenv("VORBEL_BENCH_ROWS")) {
        std::ofstream(path, std::ios::app) << lines;
    } else {
        std::fputs(lines.c_str(), stdout);
    }
    return 0;
}

double median(std::vector<double> samples)
{
    if (samples.empty()) return 0;
    // An even count takes the upper of the two middle values: 1, 2, 3, 4 gives index 2, hence 3.
    auto middle = samples.begin() + samples.size() / 2;
    std::nth_element(samples.begin(), middle, samples.end());
    return *middle;
}

double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long residentBytes()
{
    // The second field of statm is the resident size in pages: 5000 pages of 4096 bytes give
    // 20480000. A failed read gives 0.
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

} // namespace vorbel::bench

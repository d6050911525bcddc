// Vorbel in the real server, measured: code against the server's own
// units, the audio thread under compile load, and edit to sound. Prints
// one table; every figure is a ratio of two measurements of the same run.
#include "ServerBench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vorbel::serverbench {

// Binary mode keeps the bytes as they are on disk. An empty file gives an empty string; only a
// failed open throws.
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Sorts its own copy, so the caller's order survives. {5, 1, 3} gives 3; {4, 1, 3, 2} has mid 2
// and gives (2 + 3) / 2 = 2.5; no samples give 0.
double median(std::vector<double> samples)
{
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const size_t mid = samples.size() / 2;
    return samples.size() % 2 ? samples[mid] : (samples[mid - 1] + samples[mid]) / 2;
}

} // namespace vorbel::serverbench

namespace {
void print(const std::vector<vorbel::serverbench::Row>& rows)
{
    const char* header[] = {"figure", "measured", "target", "ratio", "result"};
    // Four widths for five columns: the last one is printed unpadded, as nothing follows it.
    size_t width[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) width[i] = std::string(header[i]).size();
    for (const auto& r : rows) {
        width[0] = std::max(width[0], r.figure.size());
        width[1] = std::max(width[1], r.measured.size());
        width[2] = std::max(width[2], r.target.size());
        width[3] = std::max(width[3], r.ratio.size());
    }
    auto line = [&](const std::string& a, const std::string& b, const std::string& c,
                    const std::string& d, const std::string& e) {
        std::printf("%-*s  %-*s  %-*s  %-*s  %s\n", int(width[0]), a.c_str(), int(width[1]),
                    b.c_str(), int(width[2]), c.c_str(), int(width[3]), d.c_str(), e.c_str());
    };
    line(header[0], header[1], header[2], header[3], header[4]);
    for (const auto& r : rows) line(r.figure, r.measured, r.target, r.ratio, r.met ? "met" : "MISSED");
    // Redirected stdout is buffered, so without the flush main's error line on stderr could come
    // out ahead of the table.
    std::fflush(stdout);
}
} // namespace

// Exits with 2 for missing arguments, 1 when a benchmark threw or a row missed its target, and 0
// when each row met it.
int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s VORBEL.SO EXAMPLES_DIR BENCH_DIR [SECONDS]\n", argv[0]);
        return 2;
    }
    vorbel::serverbench::Setup setup{argv[1], argv[2], argv[3]};
    // Without a fourth argument the default of 60 seconds stands.
    if (argc > 4) setup.minute = std::atof(argv[4]);
    std::vector<vorbel::serverbench::Row> rows;
    try {
        vorbel::serverbench::codeAgainstServerUnits(setup, rows);
        vorbel::serverbench::audioThreadUnderCompileLoad(setup, rows);
        vorbel::serverbench::editToSound(setup, rows);
    } catch (const std::exception& e) {
        // Rows appended before the exception are still in the vector, so finished benchmarks are
        // reported even when a later one stops the run.
        print(rows);
        std::fprintf(stderr, "server benchmark stopped: %s\n", e.what());
        return 1;
    }
    print(rows);
    return std::all_of(rows.begin(), rows.end(), [](const auto& r) { return r.met; }) ? 0 : 1;
}

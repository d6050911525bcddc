// Prints the rows the benchmark programs wrote (bench/run collects them) as
// one table: figure, value, target, and whether the target is met.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Reads every row before printing any, because the column widths depend on the longest cell. A
// file that cannot be opened adds no rows.
int main(int argc, char** argv)
{
    struct Row {
        std::string figure, value, target, verdict;
    };
    // The heading is an ordinary first row, so it counts towards the widths too.
    std::vector<Row> rows{{"figure", "measured", "target", ""}};
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i]);
        std::string line;
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string figure, value, unit, target;
            std::getline(fields, figure, '\t');
            std::getline(fields, value, '\t');
            std::getline(fields, unit, '\t');
            std::getline(fields, target, '\t');
            // A missing or zero target gives 0, which leaves the target and verdict cells empty.
            double atMost = std::atof(target.c_str());
            Row r{figure, value + " " + unit, "", ""};
            if (atMost > 0) {
                r.target = "<= " + target + " " + unit;
                // With target 1.1, a value of 1.08 or exactly 1.1 is "met" and 1.12 is "MISSED".
                r.verdict = std::atof(value.c_str()) <= atMost ? "met" : "MISSED";
            }
            rows.push_back(r);
        }
    }
    // The verdict comes last on the line, so it needs no width.
    size_t width[3] = {0, 0, 0};
    for (const Row& r : rows) {
        width[0] = std::max(width[0], r.figure.size());
        width[1] = std::max(width[1], r.value.size());
        width[2] = std::max(width[2], r.target.size());
    }
    for (const Row& r : rows)
        std::printf("%-*s  %*s  %-*s  %s\n", int(width[0]), r.figure.c_str(), int(width[1]),
                    r.value.c_str(), int(width[2]), r.target.c_str(), r.verdict.c_str());
    return 0;
}

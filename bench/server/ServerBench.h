// The server benchmarks' shared pieces: the table's rows and the files
// they read.
#pragma once

#include <string>
#include <vector>

namespace vorbel::serverbench {

struct Row {
    std::string figure;
    std::string measured; // the two measurements behind the ratio
    std::string target;
    std::string ratio;
    bool met;
};

struct Setup {
    std::string plugin;   // Vorbel.so
    std::string examples; // examples/
    std::string benchDir; // bench/server/
    double minute = 60;   // seconds of each compared stretch
};

std::string readFile(const std::string& path);
double median(std::vector<double> samples);

// Each appends its rows.
void codeAgainstServerUnits(const Setup& setup, std::vector<Row>& rows);
void audioThreadUnderCompileLoad(const Setup& setup, std::vector<Row>& rows);
void editToSound(const Setup& setup, std::vector<Row>& rows);

} // namespace vorbel::serverbench

// Sound files for vorbel-host, through libsndfile.
#pragma once

#include <string>
#include <vector>

namespace vorbel::cli {

// The first channel of any file libsndfile reads; false with `error` naming it.
bool readFirstChannel(const std::string& path, std::vector<float>& samples, std::string& error);

// A mono 32-bit float WAV file.
bool writeMonoFloatWav(const std::string& path, const std::vector<float>& samples, double rate,
                       std::string& error);

} // namespace vorbel::cli

// Writes bytes to a file, for the SynthDef and score writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorbel::scclient {

// False with `error` naming the file.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

} // namespace vorbel::scclient

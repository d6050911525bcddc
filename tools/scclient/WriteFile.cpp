/*
 * Replaces a file's contents with the given bytes and reports failure through a message.
 */
#include "WriteFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace vorbel::scclient {

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // Closing flushes buffered bytes, so the single check afterwards covers opening, writing and
    // flushing.
    file.close();
    if (!file) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace vorbel::scclient

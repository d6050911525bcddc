// Sound files for vorbel-render, through libsndfile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace vorbel::render {

// The first channel of any file libsndfile reads; false with `error` naming it.
bool readFirstChannel(const std::string& path, std::vector<float>& samples, std::string& error);

// A mono 32-bit float WAV file, written in pieces.
class MonoWavWriter {
public:
    MonoWavWriter() = default;
    ~MonoWavWriter();
    MonoWavWriter(const MonoWavWriter&) = delete;
    MonoWavWriter& operator=(const MonoWavWriter&) = delete;

    bool open(const std::string& path, int rate, std::string& error);
    bool write(const float* samples, uint64_t count, std::string& error);
    // Writes `count` zeros.
    bool writeSilence(uint64_t count, std::string& error);
    bool close(std::string& error);

private:
    std::string path_;
    SNDFILE* file_ = nullptr;
};

// Writes `count` frames of the first channel of `from`, starting at frame
// `skip`, to `to`; false with `error` naming the file that failed.
bool copyFrames(const std::string& from, uint64_t skip, uint64_t count, MonoWavWriter& to,
                std::string& error);

} // namespace vorbel::render

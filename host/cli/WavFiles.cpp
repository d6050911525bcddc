/*
 * Reads and writes whole sound files in one go through libsndfile, with samples held as floats in
 * memory. Both functions report failure through their return value and an error text that names
 * the path.
 */
#include "WavFiles.h"

#include <cmath>
#include <sndfile.h>

namespace vorbel::cli {

bool readFirstChannel(const std::string& path, std::vector<float>& samples, std::string& error) {
    // libsndfile wants the format field zeroed before it opens a file for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        error = "cannot read '" + path + "': " + sf_strerror(nullptr);
        return false;
    }
    std::vector<float> frames(static_cast<size_t>(info.frames) *
                              static_cast<size_t>(info.channels));
    sf_count_t got = sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    // Sized by the frames actually read, which may be fewer than the header announced.
    samples.resize(static_cast<size_t>(got));
    // Frames are interleaved, so the first channel of frame 3 in a stereo file is at index 6.
    for (sf_count_t i = 0; i < got; ++i)
        samples[static_cast<size_t>(i)] = frames[static_cast<size_t>(i * info.channels)];
    return true;
}

bool writeMonoFloatWav(const std::string& path, const std::vector<float>& samples, double rate,
                       std::string& error) {
    SF_INFO info{};
    // The WAV header holds a whole-number rate, so a fractional one is rounded, and anything that
    // rounds to 0 becomes 1.
    info.samplerate = static_cast<int>(std::lround(rate));
    if (info.samplerate < 1) info.samplerate = 1;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = "cannot write '" + path + "': " + sf_strerror(nullptr);
        return false;
    }
    sf_count_t wrote =
        sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    int closed = sf_close(file);
    // Closing can fail too, so success needs both a full write and a clean close.
    if (wrote != static_cast<sf_count_t>(samples.size()) || closed != 0) {
        error = "cannot write '" + path + "': " + sf_strerror(nullptr);
        return false;
    }
    return true;
}

} // namespace vorbel::cli

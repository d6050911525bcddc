/*
 * Reads and writes the render's sound files through libsndfile, keeping the first channel of
 * whatever it reads. Input is loaded whole by readFirstChannel, while copyFrames streams the
 * server's result into an open MonoWavWriter in chunks. The writer owns its handle from open to
 * close, and its writing methods need a successful open first.
 */
#include "SoundFiles.h"

#include <sndfile.h>

#include <algorithm>
#include <memory>

namespace vorbel::render {

namespace {
constexpr uint64_t kChunkFrames = 1 << 16;

// With a null handle sf_strerror describes the last failed open; with a live one it describes that
// file's error.
std::string failure(const std::string& verb, const std::string& path, SNDFILE* file) {
    return "cannot " + verb + " '" + path + "': " + sf_strerror(file);
}
} // namespace

bool readFirstChannel(const std::string& path, std::vector<float>& samples, std::string& error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        error = failure("read", path, nullptr);
        return false;
    }
    std::vector<float> frames(static_cast<size_t>(info.frames) *
                              static_cast<size_t>(info.channels));
    // Fewer frames than the header promises is accepted here: `samples` takes the length actually
    // read, which may be zero.
    sf_count_t got = sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    samples.resize(static_cast<size_t>(got));
    // Frames are interleaved, so in a stereo file sample 3 of the first channel is at index 6.
    for (sf_count_t i = 0; i < got; ++i)
        samples[static_cast<size_t>(i)] = frames[static_cast<size_t>(i * info.channels)];
    return true;
}

MonoWavWriter::~MonoWavWriter() {
    // A failure here goes unreported, so callers that need to know call close first.
    if (file_) sf_close(file_);
}

bool MonoWavWriter::open(const std::string& path, int rate, std::string& error) {
    path_ = path;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file_) error = failure("write", path, nullptr);
    return file_ != nullptr;
}

bool MonoWavWriter::write(const float* samples, uint64_t count, std::string& error) {
    const auto n = static_cast<sf_count_t>(count);
    // In a mono file one frame is one float, so the frame count equals the sample count.
    if (sf_writef_float(file_, samples, n) == n) return true;
    error = failure("write", path_, file_);
    return false;
}

bool MonoWavWriter::writeSilence(uint64_t count, std::string& error) {
    const std::vector<float> zeros(static_cast<size_t>(std::min(count, kChunkFrames)), 0.0f);
    // 100000 zeros go out as 65536 and then 34464. A count of 0 gives an empty buffer, but the
    // loop does not start, so its zero step does no harm.
    for (uint64_t done = 0; done < count; done += zeros.size())
        if (!write(zeros.data(), std::min<uint64_t>(zeros.size(), count - done), error))
            return false;
    return true;
}

bool MonoWavWriter::close(std::string& error) {
    if (!file_) return true;
    const int closed = sf_close(file_);
    // Cleared even when closing failed, so that neither the destructor nor a second close touches
    // the freed handle.
    file_ = nullptr;
    if (closed == 0) return true;
    error = failure("write", path_, nullptr);
    return false;
}

bool copyFrames(const std::string& from, uint64_t skip, uint64_t count, MonoWavWriter& to,
                std::string& error) {
    SF_INFO info{};
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(from.c_str(), SFM_READ, &info),
                                                     sf_close);
    if (!file || sf_seek(file.get(), static_cast<sf_count_t>(skip), SEEK_SET) < 0) {
        error = failure("read", from, file.get());
        return false;
    }
    const auto channels = static_cast<size_t>(info.channels);
    std::vector<float> frames(static_cast<size_t>(kChunkFrames) * channels);
    std::vector<float> first(static_cast<size_t>(kChunkFrames));
    for (uint64_t done = 0; done < count;) {
        const auto want = static_cast<sf_count_t>(std::min(kChunkFrames, count - done));
        // Unlike in readFirstChannel, a short read is an error: the render has to have its full
        // length.
        if (sf_readf_float(file.get(), frames.data(), want) != want) {
            error = "'" + from + "' is shorter than the render";
            return false;
        }
        for (sf_count_t i = 0; i < want; ++i)
            first[static_cast<size_t>(i)] = frames[static_cast<size_t>(i) * channels];
        if (!to.write(first.data(), static_cast<uint64_t>(want), error)) return false;
        done += static_cast<uint64_t>(want);
    }
    return true;
}

} // namespace vorbel::render

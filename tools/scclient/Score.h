// OSC messages, bundles and scores for scsynth, encoded with liblo.
//
// A score is what `scsynth -N` reads instead of a network: a sequence of
// OSC bundles in time order, each preceded by its size (32-bit big-endian).
// A bundle's time is counted in ticks of 2^-32 seconds from the start of the
// render (the 32.32 fixed point of an OSC time tag, with no epoch).
//
// When scsynth -N runs a bundle: its clock advances by nrtTicksPerBlock()
// per block, and before computing block k it runs every bundle whose time is
// at most the end of block k on that clock. nrtTicksForBlock(k) is a time
// that runs just before block k is computed, after block k - 1.
//
// The first unit of a kind is built when its synth first computes, so a
// unit command sent in the bundle that starts the synth's first block finds
// no unit (or, for a command the unit defines when built, no command).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <lo/lo_types.h>

namespace vorbel::scclient {

class OscMessage {
public:
    explicit OscMessage(std::string path);
    OscMessage(OscMessage&&) noexcept;
    OscMessage& operator=(OscMessage&&) noexcept;
    ~OscMessage();

    OscMessage& add(int32_t value);
    OscMessage& add(float value);
    OscMessage& add(const std::string& value);
    OscMessage& add(const char* value) { return add(std::string(value)); }
    OscMessage& addBlob(const std::vector<uint8_t>& bytes);

    const std::string& path() const { return path_; }
    // Hands liblo's message over (to a bundle, which frees it).
    lo_message release();

private:
    std::string path_;
    lo_message message_;
};

class Score {
public:
    // Appends a bundle of `messages` at `ticks`; times must not go back.
    void add(uint64_t ticks, std::vector<OscMessage> messages);
    void add(uint64_t ticks, OscMessage message);

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    uint64_t lastTicks() const { return lastTicks_; }
    // False with `error` naming the file.
    bool write(const std::string& path, std::string& error) const;

private:
    std::vector<uint8_t> bytes_;
    uint64_t lastTicks_ = 0;
};

// The ticks of a time in seconds (rounded down).
uint64_t ticksOfSeconds(double seconds);

// How far scsynth -N's clock moves per block.
uint64_t nrtTicksPerBlock(double sampleRate, int blockSize);
// A time at which scsynth -N runs a bundle just before computing `block`.
uint64_t nrtTicksForBlock(uint64_t block, uint64_t ticksPerBlock);

} // namespace vorbel::scclient

/*
 * Builds OSC messages with liblo and packs them, as timed bundles, into one growing byte buffer
 * that becomes the score. A message collects its arguments in call order; adding it to a score
 * takes it over, and only its serialised bytes remain. The functions at the end turn seconds or
 * block numbers into the tick times that bundles carry.
 */
#include "Score.h"

#include "WriteFile.h"

#include <lo/lo.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace vorbel::scclient {

OscMessage::OscMessage(std::string path) : path_(std::move(path)), message_(lo_message_new()) {
    if (!message_) throw std::bad_alloc();
}

OscMessage::OscMessage(OscMessage&& other) noexcept
    : path_(std::move(other.path_)), message_(other.message_) {
    // A null pointer marks a message given away, and the destructor then skips the free.
    other.message_ = nullptr;
}

OscMessage& OscMessage::operator=(OscMessage&& other) noexcept {
    // After the swap, the other object's destructor frees the message this one held before.
    std::swap(path_, other.path_);
    std::swap(message_, other.message_);
    return *this;
}

OscMessage::~OscMessage() {
    if (message_) lo_message_free(message_);
}

namespace {
void check(int result) {
    if (result < 0) throw std::bad_alloc();
}
} // namespace

OscMessage& OscMessage::add(int32_t value) {
    check(lo_message_add_int32(message_, value));
    return *this;
}

OscMessage& OscMessage::add(float value) {
    check(lo_message_add_float(message_, value));
    return *this;
}

OscMessage& OscMessage::add(const std::string& value) {
    check(lo_message_add_string(message_, value.c_str()));
    return *this;
}

OscMessage& OscMessage::addBlob(const std::vector<uint8_t>& bytes) {
    lo_blob blob = lo_blob_new(static_cast<int32_t>(bytes.size()), bytes.data());
    if (!blob) throw std::bad_alloc();
    const int result = lo_message_add_blob(message_, blob);
    lo_blob_free(blob); // the message keeps a copy
    check(result);
    return *this;
}

lo_message OscMessage::release() {
    lo_message m = message_;
    message_ = nullptr;
    return m;
}

void Score::add(uint64_t ticks, std::vector<OscMessage> messages) {
    // Equal times pass, so several bundles may share one tick.
    if (ticks < lastTicks_) throw std::invalid_argument("score times must not go back");
    lastTicks_ = ticks;
    // The upper half is whole seconds, the lower half the fraction: 1.5 s is 0x180000000 ticks,
    // giving 1 and 0x80000000.
    lo_timetag time{static_cast<uint32_t>(ticks >> 32), static_cast<uint32_t>(ticks)};
    // The bundle owns the messages it is given and frees them with itself.
    std::unique_ptr<void, void (*)(lo_bundle)> bundle(lo_bundle_new(time),
                                                      lo_bundle_free_recursive);
    if (!bundle) throw std::bad_alloc();
    for (OscMessage& m : messages) {
        const std::string path = m.path();
        check(lo_bundle_add_message(bundle.get(), path.c_str(), m.release()));
    }
    size_t size = 0;
    std::unique_ptr<void, void (*)(void*)> data(lo_bundle_serialise(bundle.get(), nullptr, &size),
                                                std::free);
    if (!data) throw std::bad_alloc();
    // Highest byte first: a size of 36 becomes 0, 0, 0, 36.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes_.push_back(static_cast<uint8_t>(size >> shift));
    const auto* p = static_cast<const uint8_t*>(data.get());
    bytes_.insert(bytes_.end(), p, p + size);
}

void Score::add(uint64_t ticks, OscMessage message) {
    // An initializer list would copy its elements, and OscMessage can only be moved.
    std::vector<OscMessage> messages;
    messages.push_back(std::move(message));
    add(ticks, std::move(messages));
}

bool Score::write(const std::string& path, std::string& error) const {
    return writeFile(path, bytes_, error);
}

// Multiplies by 2^32, so 0.25 s gives 1073741824. The time must not be negative and must stay
// below 2^32 seconds to fit.
uint64_t ticksOfSeconds(double seconds) {
    return static_cast<uint64_t>(std::ldexp(seconds, 32));
}

uint64_t nrtTicksPerBlock(double sampleRate, int blockSize) {
    // As scsynth computes it: the block's duration in ticks, truncated.
    return static_cast<uint64_t>(static_cast<double>(blockSize) /
                                 (sampleRate / std::ldexp(1.0, 32)));
}

uint64_t nrtTicksForBlock(uint64_t block, uint64_t ticksPerBlock) {
    // Within block's own span on the server's clock: after the end of
    // block - 1, at most the end of block.
    return block * ticksPerBlock + (ticksPerBlock + 1) / 2;
}

} // namespace vorbel::scclient

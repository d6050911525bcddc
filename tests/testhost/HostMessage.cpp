/*
 * Builds a message's argument bytes one item at a time and, on request, joins them with their type
 * tags into one buffer for the server's iterator.
 */
#include "HostMessage.h"

#include <cstring>

namespace vorbel::host {

Message& Message::addString(std::string_view s) {
    data_.insert(data_.end(), s.begin(), s.end());
    data_.push_back('\0');
    // The terminator is already in, so "abc" takes 4 bytes and "abcd" takes 8.
    while (data_.size() % 4 != 0)
        data_.push_back('\0');
    if (hasTypeTags_) typeTags_.push_back('s');
    return *this;
}

Message& Message::addInt(int32_t value) {
    addWord(static_cast<uint32_t>(value), 'i');
    return *this;
}

Message& Message::addFloat(float value) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    addWord(word, 'f');
    return *this;
}

void Message::addWord(uint32_t word, char tag) {
    // Most significant byte first whatever the machine's own order, so 1 is stored as 0, 0, 0, 1.
    for (int shift = 24; shift >= 0; shift -= 8)
        data_.push_back(static_cast<char>((word >> shift) & 0xFFu));
    if (hasTypeTags_) typeTags_.push_back(tag);
}

sc_msg_iter Message::iterator() const {
    wire_.clear();
    if (hasTypeTags_) {
        wire_.push_back(',');
        wire_.insert(wire_.end(), typeTags_.begin(), typeTags_.end());
        wire_.push_back('\0');
        while (wire_.size() % 4 != 0)
            wire_.push_back('\0');
    }
    wire_.insert(wire_.end(), data_.begin(), data_.end());
    // Taken before the spare byte below, so that byte is not counted as argument data.
    const int size = static_cast<int>(wire_.size());
    // The server's iterator looks at the first byte even of an empty body.
    wire_.push_back('\0');
    return sc_msg_iter(size, wire_.data());
}

} // namespace vorbel::host

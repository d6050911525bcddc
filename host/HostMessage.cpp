/*
 * Builds an argument list by appending each value's padded bytes to one buffer and, for typed
 * messages, its tag to another; the iterator then exposes both without copying.
 */
#include "HostMessage.h"

#include <cstring>

namespace vorbel::host {

Message Message::raw(std::string typeTags, std::vector<char> data) {
    Message m(true);
    m.typeTags_ = std::move(typeTags);
    m.data_ = std::move(data);
    return m;
}

Message Message::rawUntyped(std::vector<char> data) {
    Message m(false);
    m.data_ = std::move(data);
    return m;
}

Message& Message::addString(std::string_view s) {
    // The zero is added before padding, so "abc" takes 4 bytes but "abcd" takes 8.
    data_.insert(data_.end(), s.begin(), s.end());
    data_.push_back('\0');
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
    for (int shift = 24; shift >= 0; shift -= 8)
        data_.push_back(static_cast<char>((word >> shift) & 0xFFu));
    if (hasTypeTags_) typeTags_.push_back(tag);
}

sc_msg_iter Message::iterator() const {
    sc_msg_iter it;
    // The string's terminating zero tells a reader that the tags have run out; NULL marks an
    // untyped message.
    it.tags = hasTypeTags_ ? typeTags_.c_str() : nullptr;
    it.data = data_.data();
    it.end = data_.data() + data_.size();
    return it;
}

} // namespace vorbel::host

// Command arguments laid out as an OSC message body: each argument's data
// padded to 4 bytes, strings zero-terminated, int32 and float32 big-endian.
#pragma once

#include "HostInterface.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorbel::host {

class Message {
public:
    // A message with type tags (one per argument, added as arguments are).
    static Message typed() { return Message(true); }
    // An old-style message: no type tags at all.
    static Message untyped() { return Message(false); }
    // Arbitrary tags over arbitrary data, for messages whose tags and data disagree.
    static Message raw(std::string typeTags, std::vector<char> data);
    static Message rawUntyped(std::vector<char> data);

    Message& addString(std::string_view s);
    Message& addInt(int32_t value);
    Message& addFloat(float value);

    bool hasTypeTags() const { return hasTypeTags_; }
    const std::string& typeTags() const { return typeTags_; }
    const std::vector<char>& data() const { return data_; }

    // An iterator over this message; valid while the message lives unchanged.
    sc_msg_iter iterator() const;

private:
    explicit Message(bool hasTypeTags) : hasTypeTags_(hasTypeTags) {}
    void addWord(uint32_t word, char tag);

    bool hasTypeTags_;
    std::string typeTags_;
    std::vector<char> data_;
};

} // namespace vorbel::host

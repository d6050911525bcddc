// A command's arguments as the server hands them to a unit command: an OSC
// message body (",tags" then the data, each item padded to 4 bytes, numbers
// big-endian), or an old-style body with no type tags.
#pragma once

#include <sc_msg_iter.h>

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

    Message& addString(std::string_view s);
    Message& addInt(int32_t value);
    Message& addFloat(float value);

    bool hasTypeTags() const { return hasTypeTags_; }
    const std::string& typeTags() const { return typeTags_; }
    const std::vector<char>& data() const { return data_; }

    // The server's iterator over this message; valid while the message
    // lives unchanged.
    sc_msg_iter iterator() const;

private:
    explicit Message(bool hasTypeTags) : hasTypeTags_(hasTypeTags) {}
    void addWord(uint32_t word, char tag);

    bool hasTypeTags_;
    std::string typeTags_;
    std::vector<char> data_;
    mutable std::vector<char> wire_; // what iterator() reads
};

} // namespace vorbel::host

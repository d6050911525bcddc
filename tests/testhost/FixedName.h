// A short name kept inline, so names can be stored on the real-time side
// without the heap.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace vorbel::host {

class FixedName {
public:
    static constexpr size_t kMaxLength = 63;

    // Keeps at most kMaxLength bytes; false when `text` is NULL or was cut.
    bool assign(const char* text) {
        length_ = 0;
        text_[0] = '\0';
        if (!text) return false;
        size_t n = strnlen(text, kMaxLength + 1);
        bool whole = n <= kMaxLength;
        if (!whole) n = kMaxLength;
        std::memcpy(text_, text, n);
        text_[n] = '\0';
        length_ = n;
        return whole;
    }
    std::string_view view() const { return {text_, length_}; }
    std::string str() const { return std::string(view()); }
    bool operator==(std::string_view other) const { return view() == other; }

private:
    char text_[kMaxLength + 1] = {};
    size_t length_ = 0;
};

} // namespace vorbel::host

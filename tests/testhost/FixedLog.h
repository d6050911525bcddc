// An append-only log whose storage is reserved up front, so appending on
// the real-time side never touches the heap. Appends past the capacity are
// counted, not stored.
#pragma once

#include <cstddef>
#include <vector>

namespace vorbel::host {

template <typename T> class FixedLog {
public:
    explicit FixedLog(size_t capacity) { entries_.reserve(capacity); }

    void append(const T& entry) {
        if (entries_.size() < entries_.capacity())
            entries_.push_back(entry);
        else
            ++dropped_;
    }
    void clear() {
        entries_.clear();
        dropped_ = 0;
    }
    const std::vector<T>& entries() const { return entries_; }
    size_t dropped() const { return dropped_; }

private:
    std::vector<T> entries_;
    size_t dropped_ = 0;
};

} // namespace vorbel::host

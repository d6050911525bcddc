// A first-in first-out ring of command slots used by one thread only, with
// storage reserved up front.
#pragma once

#include <cstddef>
#include <vector>

namespace vorbel::host {

struct CommandSlot;

class SlotRing {
public:
    explicit SlotRing(size_t capacity) : items_(capacity ? capacity : 1) {}

    bool push(CommandSlot* slot) {
        if (count_ == items_.size()) return false;
        items_[(head_ + count_) % items_.size()] = slot;
        ++count_;
        return true;
    }
    CommandSlot* pop() {
        if (count_ == 0) return nullptr;
        CommandSlot* slot = items_[head_];
        head_ = (head_ + 1) % items_.size();
        --count_;
        return slot;
    }
    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }

private:
    std::vector<CommandSlot*> items_;
    size_t head_ = 0;
    size_t count_ = 0;
};

} // namespace vorbel::host

// The events waiting for their sample: a fixed-capacity binary min-heap ordered by sample time and
// then by the order of insertion. Audio thread only; nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/Event.h"

namespace se {

template <size_t Capacity>
class EventHeap {
    static_assert(Capacity > 0);

public:
    static constexpr size_t capacity = Capacity; // entries it holds when full

    // Adds an event with the next sequence number; false, with nothing changed, when full.
    bool insert(const Event& event);
    // The earliest event (ties: the first inserted), or null when empty.
    const Event* top() const { return count_ == 0 ? nullptr : &entries_[0].event; }
    // Moves the earliest event into `out`; false, with `out` untouched, when empty.
    bool pop(Event& out);

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == Capacity; }
    // Drops every entry. Sequence numbers go on from where they were.
    void clear() { count_ = 0; }

private:
    struct Entry {
        Event event;
        uint64_t sequence;
    };

    static bool smaller(const Entry& a, const Entry& b) {
        if (a.event.sampleTime != b.event.sampleTime) return a.event.sampleTime < b.event.sampleTime;
        return a.sequence < b.sequence;
    }

    Entry entries_[Capacity];
    size_t count_ = 0;
    uint64_t nextSequence_ = 0;
};

template <size_t Capacity>
bool EventHeap<Capacity>::insert(const Event& event) {
    if (count_ == Capacity) return false;
    const Entry entry{event, nextSequence_++};
    // Sift up: move parents down while the new entry is smaller, then drop it into the hole.
    size_t hole = count_++;
    while (hole > 0) {
        const size_t parent = (hole - 1) / 2;
        if (!smaller(entry, entries_[parent])) break;
        entries_[hole] = entries_[parent];
        hole = parent;
    }
    entries_[hole] = entry;
    return true;
}

template <size_t Capacity>
bool EventHeap<Capacity>::pop(Event& out) {
    if (count_ == 0) return false;
    out = entries_[0].event;
    const Entry last = entries_[--count_];
    // Sift the last entry down from the top: move the smaller child up while it is smaller.
    size_t hole = 0;
    for (;;) {
        size_t child = 2 * hole + 1;
        if (child >= count_) break;
        if (child + 1 < count_ && smaller(entries_[child + 1], entries_[child])) ++child;
        if (!smaller(entries_[child], last)) break;
        entries_[hole] = entries_[child];
        hole = child;
    }
    if (count_ > 0) entries_[hole] = last;
    return true;
}

} // namespace se

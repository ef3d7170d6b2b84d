// The notes that flow through the note section and into the voices.
#pragma once

#include <cstdint>

namespace se::graph {

// One note made by a note module.
struct NoteRecord {
    int64_t tick = 0;        // timeline tick of the note on
    int64_t sampleTime = 0;  // engine sample time of the note on
    int32_t length = 1;      // in ticks
    uint8_t note = 60;       // MIDI note
    float velocity = 0.8f;   // 0..1
    uint32_t sourceKey = 0;  // 0 as a module makes it; its route's key once gathered for the receivers
};

// The notes of one notes port: at most 64; the rest are counted as dropped.
struct NoteBuffer {
    static constexpr uint32_t capacity = 64;
    NoteRecord records[capacity];
    uint32_t count = 0;
    uint32_t dropped = 0;

    void clear() { count = 0; }
    void append(const NoteRecord& record) {
        if (count < capacity) records[count++] = record;
        else ++dropped;
    }
    // Stable insertion sort by sample time: equal times keep their order.
    void sortBySampleTime() {
        for (uint32_t i = 1; i < count; ++i) {
            const NoteRecord record = records[i];
            uint32_t j = i;
            for (; j > 0 && records[j - 1].sampleTime > record.sampleTime; --j) records[j] = records[j - 1];
            records[j] = record;
        }
    }
};

// A note output of a note module that reaches the voices or hosted instruments.
struct NoteRoute {
    int32_t node = -1;  // the note module
    int32_t port = -1;  // its output
    uint32_t key = 0;   // never 0
    uint16_t mask = 0;  // receiver bits: 0 the voices, k + 1 hosted instrument k
};

} // namespace se::graph

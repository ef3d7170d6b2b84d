// Events with every field set, and a field-by-field comparison, for the core tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "core/Event.h"

namespace coretest {

// An event whose every field differs from the default and depends on `tag`.
inline se::Event taggedEvent(int64_t sampleTime, int32_t tag) {
    se::Event e;
    e.sampleTime = sampleTime;
    e.kind = se::EventKind::settingChange;
    // Masked to the 0..127 range, so tag 130 gives note 2.
    e.note = static_cast<uint8_t>(tag & 127);
    e.value = 0.25f + static_cast<float>(tag);
    // The top bit stays set and only the tag's low byte shows: tag 5 and tag 261 both give 0x8005.
    e.setting = static_cast<uint16_t>(0x8000 + (tag & 0xff));
    // Multiplying by tag + 1 keeps tag 0 from giving a zero hash; the product wraps modulo 2^64.
    e.nodeHash = 0x9e3779b97f4a7c15ull * static_cast<uint64_t>(tag + 1);
    e.source = se::EventSource::generated;
    e.early = 1;
    e.lookahead = 2208u + static_cast<uint32_t>(tag);
    e.performerStamps[0] = static_cast<uint16_t>(tag + 3);
    e.performerStamps[1] = static_cast<uint16_t>(tag + 4);
    e.sourceKey = tag;
    return e;
}

// Compares every field that taggedEvent sets, the float value by exact equality; on a mismatch the
// message names only the sample times and source keys, whichever field differed.
inline ::testing::AssertionResult sameEvent(const se::Event& a, const se::Event& b) {
    if (a.sampleTime == b.sampleTime && a.kind == b.kind && a.note == b.note && a.value == b.value &&
        a.setting == b.setting && a.nodeHash == b.nodeHash && a.source == b.source && a.early == b.early &&
        a.lookahead == b.lookahead && a.performerStamps[0] == b.performerStamps[0] &&
        a.performerStamps[1] == b.performerStamps[1] && a.sourceKey == b.sourceKey)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "events differ: time " << a.sampleTime << " vs " << b.sampleTime
                                         << ", key " << a.sourceKey << " vs " << b.sourceKey;
}

} // namespace coretest

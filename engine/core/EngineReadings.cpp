// The readings a host takes of the running patch: port levels, the analyzers' signals, the XY
// plots' points and the late links. Reading threads copy them without locks and detect when the
// audio thread overtook their copy.
#include <algorithm>
#include <bit>
#include <cstring>

#include "core/Engine.h"
#include "core/FixedText.h"
#include "core/NodeHash.h"
#include "modules/TypeNames.h"

namespace se {

// Zeroes each record before filling it, so the bytes after each copied text are zero. It copies at
// most `capacity` records but always returns the full count, so a caller can tell when its buffer
// was short. For example, capacity 2 with 5 late links writes 2 records and returns 5. With
// capacity 0, `records` is never touched.
uint32_t Engine::lateLinks(se_late_link* records, uint32_t capacity) const {
    const uint32_t total = uint32_t(lateLinks_.size());
    for (uint32_t i = 0; i < std::min(capacity, total); ++i) {
        se_late_link& record = records[i];
        std::memset(&record, 0, sizeof record);
        copyText(record.link_id, sizeof record.link_id, lateLinks_[i].linkId);
        copyText(record.from_node, sizeof record.from_node, lateLinks_[i].fromNode);
        copyText(record.to_node, sizeof record.to_node, lateLinks_[i].toNode);
        record.loop = lateLinks_[i].loop;
    }
    return total;
}

// A node's outputs occupy consecutive slots starting at its `firstSlot`, so the slot of the named
// port is `firstSlot` plus the port's position in `outputs`. Only the raw bits of the two stored
// values are returned. They are two separate relaxed loads, so `value` and `second` may come from
// different publications.
bool Engine::readPort(std::string_view nodeId, std::string_view port, uint32_t* value, uint32_t* second) const {
    const int32_t found = names_.find(nodeId);
    if (found < 0) return false;
    const auto index = size_t(found);
    // A name with no node info has no outputs to read.
    if (names_.nodes[index].second == nullptr) return false;
    int slot = names_.firstSlot[index];
    for (const auto& output : names_.nodes[index].second->outputs) {
        // Outputs past the published slots have no stored value, so the read fails rather than
        // indexing past them.
        if (slot >= publishedSlots) return false;
        if (output.name == port) {
            *value = std::bit_cast<uint32_t>(ports_.value[slot].load(std::memory_order_relaxed));
            *second = std::bit_cast<uint32_t>(ports_.second[slot].load(std::memory_order_relaxed));
            return true;
        }
        ++slot;
    }
    return false;
}

// Analyzer rings are assigned in the order analyzers appear in `names_.nodes`, so the target's
// ring is found by counting the analyzers before it.
uint32_t Engine::readScope(std::string_view nodeId, float* samples, uint32_t capacity, uint64_t* total) const {
    if (total) *total = 0;
    int index = 0;
    const ScopeRing* ring = nullptr;
    for (const auto& [id, info] : names_.nodes) {
        if (info->type != graph::typeNames::analyzer) continue;
        if (index >= scopeCount) return 0;
        if (id == nodeId) {
            ring = &scopes_[index];
            break;
        }
        ++index;
    }
    // The ring at that index may still carry a node of an earlier graph; the hash stored by the
    // writer must match this id before anything is copied.
    if (ring == nullptr || ring->nodeHash.load(std::memory_order_relaxed) != graph::idHash(nodeId)) return 0;
    // Up to three attempts are made. Each copies the newest `n` samples and then rereads `total`
    // to see whether the writer wrapped over the oldest copied sample meanwhile.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const uint64_t count = ring->total.load(std::memory_order_acquire);
        const uint64_t n = std::min<uint64_t>({count, capacity, 8192});
        for (uint64_t k = 0; k < n; ++k)
            samples[k] = ring->samples[(count - n + k) & (scopeRingSize - 1)].load(std::memory_order_relaxed);
        const uint64_t after = ring->total.load(std::memory_order_acquire);
        // The oldest copied sample is `count - n`. It stays intact only while `after` is at most
        // `count - n + scopeRingSize`. For example, with `count` 9000 and `n` 100, the copy holds
        // while `after` does not exceed 8900 + `scopeRingSize`.
        if (after - (count - n) <= uint64_t(scopeRingSize)) {
            if (total) *total = count;
            return uint32_t(n);
        }
    }
    // All three copies were overtaken; `*total` keeps the 0 set at entry.
    return 0;
}

// `from` and `to` are point indices of the half-open range [from, to), with four floats per point.
// `*first` receives the index of the first returned point, or where the next read should begin.
uint32_t Engine::readXy(std::string_view nodeId, int64_t from, int64_t to, float* points, uint32_t capacity,
                        int64_t* first, float* settings) const {
    if (first) *first = to;
    int index = 0;
    const XyRing* ring = nullptr;
    for (const auto& [id, info] : names_.nodes) {
        if (info->type != graph::typeNames::xyPlot) continue;
        if (index >= xyCount) return 0;
        if (id == nodeId) {
            ring = &plots_[index];
            break;
        }
        ++index;
    }
    // As for scopes, the ring must have been written for this node id.
    if (ring == nullptr || ring->nodeHash.load(std::memory_order_relaxed) != graph::idHash(nodeId)) return 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int64_t end = ring->next.load(std::memory_order_acquire);
        const int64_t valid = ring->start.load(std::memory_order_relaxed);
        const int64_t t = std::min(end, to);
        // `start` is the latest of: the requested `from`; `t` minus the capacity, capped at 4096;
        // the first valid point; and `end - 7680`. For example, with from 0, to 10000, end 9000,
        // capacity 5000 and valid 0, `t` is 9000 and `start` is max(0, 4904, 0, 1320) = 4904, so
        // 4096 points are returned.
        const int64_t start = std::max({from, t - std::min<int64_t>(capacity, 4096), valid, end - 7680});
        // Nothing new is available; reporting `t` lets the caller resume from there.
        if (start >= t) {
            if (first) *first = t;
            return 0;
        }
        for (int64_t p = start; p < t; ++p)
            for (int c = 0; c < 4; ++c)
                points[(p - start) * 4 + c] = ring->points[(p & (xyRingSize - 1)) * 4 + c].load(std::memory_order_relaxed);
        if (settings)
            for (int s = 0; s < xyVisualValues; ++s) settings[s] = ring->visual[s].load(std::memory_order_relaxed);
        const int64_t after = ring->next.load(std::memory_order_acquire);
        // The writer must not have moved more than a full ring past `start`, or the oldest copied
        // points may be overwritten.
        if (after - start <= int64_t(xyRingSize)) {
            if (first) *first = start;
            return uint32_t(t - start);
        }
    }
    return 0;
}

} // namespace se

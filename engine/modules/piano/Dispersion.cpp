/*
 * Finds a dispersion design (allpass count and common coefficient) for a string loop by a
 * golden-section search over the coefficient, and caches the designs in two places.
 * warmDesignTables, under a mutex, fills one of four per-rate tables with designs for keys 21..108
 * and publishes the rate last with a release store; findDispersion reads a table only after it
 * sees that rate through an acquire load. Designs the tables lack go through pianoDesignMemo, a
 * direct-mapped array where each entry has its own sequence lock, so readers never block and a
 * writer that finds its entry busy skips publishing. Both caches use dispersionPitchKey and
 * dispersionInharmonicityKey, so nearby inputs share one design.
 */
#include "modules/piano/Dispersion.h"

#include "modules/piano/PianoNoteDesign.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace se::dsp {

// Direct-mapped: memoIndex picks exactly one entry for a key pair, and a newer design overwrites
// whatever that entry held, with no probing.
std::array<PianoDesignMemoEntry, pianoDesignMemoSize> pianoDesignMemo;

namespace {

constexpr std::int64_t emptyKey = PianoDesignMemoEntry::emptyKey;
constexpr double golden = 0.6180339887498949;
constexpr double centsPerLog = 1731.234; // 1200 / ln 2
constexpr int maxStages = 24;
constexpr int tableCount = 4;
constexpr int tableSlots = 2048;

// A slot counts as empty while pitchKey holds emptyKey, and probe stops at the first empty slot.
struct DesignSlot {
    std::int64_t pitchKey = emptyKey;
    std::int64_t inharmonicityKey = emptyKey;
    double sampleRate = 0;
    std::int32_t stages = 0;
    float coefficient = 0;
};

// A table's slots are written only while its rate is 0 and never after the rate is published, so
// readers that saw the rate (acquire) read the slots without a lock.
struct DesignTable {
    std::atomic<double> sampleRate{0};
    std::array<DesignSlot, tableSlots> slots;
};

std::array<DesignTable, tableCount> designTables;

std::mutex& designTablesMutex() {
    static std::mutex mutex;
    return mutex;
}

// Phase delay in samples of one allpass (a + z^-1) / (1 + a z^-1) at w radians per sample.
double allpassDelay(double a, double w) { return 1 - 2 * std::atan2(a * std::sin(w), 1 + a * std::cos(w)) / w; }

// Phase delay in samples of the loss filter 1 / (1 - c z^-1).
double lossDelay(double c, double w) { return std::atan2(c * std::sin(w), 1 - c * std::cos(w)) / w; }

// Frequency of partial k of a stiff string, for example f 100 Hz, B 1e-4 and k 10 give 1000 *
// sqrt(1.01), about 1005 Hz.
double partial(int k, double f, double b) { return k * f * std::sqrt(1 + b * k * k); }

std::size_t tableIndex(std::int64_t pitch, std::int64_t inharmonicity) {
    const std::uint64_t h = (static_cast<std::uint64_t>(pitch) * 1896216165397ull) ^
                            (static_cast<std::uint64_t>(inharmonicity) * 6859731037007ull);
    // The hash's high 32 bits are masked to 0..2047, which works only because tableSlots is a
    // power of two.
    return static_cast<std::size_t>((h >> 32) & (tableSlots - 1));
}

std::size_t memoIndex(std::int64_t pitch, std::int64_t inharmonicity) {
    const std::uint64_t h = (static_cast<std::uint64_t>(pitch) * 11400714819323198485ull) ^
                            (static_cast<std::uint64_t>(inharmonicity) * 14029467366897019727ull);
    // Shifting out 55 bits leaves the top 9, 0..511, one per entry of the 512-entry memo.
    return static_cast<std::size_t>(h >> 55);
}

// The slot holding the keys, or else the empty slot where they belong: keys that share a home slot
// take the next free one, so every key of the keyboard finds its design. A table is never more than
// a quarter full, so the run of filled slots a lookup walks is short and always ends.
template <typename Table>
auto probe(Table& table, std::int64_t pitch, std::int64_t inharmonicity) {
    std::size_t i = tableIndex(pitch, inharmonicity);
    for (;;) {
        auto* slot = &table.slots[i];
        if (slot->pitchKey == emptyKey || (slot->pitchKey == pitch && slot->inharmonicityKey == inharmonicity))
            return slot;
        // Wraps from slot 2047 back to slot 0.
        i = (i + 1) & (tableSlots - 1);
    }
}

// No dispersion at all: B too small to hear, or a loop too short for even one stage's budget.
bool withoutDispersion(double f, double b, double c, double rate) {
    // The negated tests also send NaN in b, f or rate to the no-dispersion case.
    if (!(b > 1e-7) || !(f > 0) || !(rate > 0)) return true;
    // The loop delay left after a fixed 1.6 samples and the loss filter's delay must exceed 4
    // samples; at 48000 Hz, f 4000 Hz and c 0, that leaves 12 - 1.6 = 10.4 samples, which is
    // enough.
    return !(rate / f - 1.6 - lossDelay(c, 2 * std::numbers::pi * f / rate) > 4);
}

// The acquire load pairs with the release store in warmDesignTables, so a matching rate means that
// table's slots are fully written; the rates are compared for exact equality.
const DesignTable* tableFor(double rate) {
    for (const DesignTable& table : designTables)
        if (table.sampleRate.load(std::memory_order_acquire) == rate) return &table;
    return nullptr;
}

} // namespace

// Cents above 1 Hz, in 5-cent steps: 440 Hz is about 10537.6 cents, which gives key 2108.
std::int64_t dispersionPitchKey(double f) { return std::llround(1200 * std::log2(f) / 5); }

// Natural log of B in steps of 0.02: B 1e-4 gives about -9.2103 / 0.02 = -460.5, key -461.
std::int64_t dispersionInharmonicityKey(double inharmonicity) { return std::llround(std::log(inharmonicity) / 0.02); }

DispersionDesign designDispersion(double f, double b, double c, double rate) {
    if (withoutDispersion(f, b, c, rate)) return {};
    const double twoPi = 2 * std::numbers::pi;
    const double w = twoPi * f / rate;
    const double period = rate / f;
    // Samples of loop delay the allpasses may take up: the period, less 1.6 samples and less the
    // loss filter's delay.
    const double budget = period - 1.6 - lossDelay(c, w);

    // Only partials below 0.42 of the rate, capped at 8 kHz, count toward the error; if partial 2
    // is already above that, there is no design.
    const double top = std::min(0.42 * rate, 8000.0);
    if (partial(1, f, b) >= top || partial(2, f, b) >= top) return {};
    int highest = 2;
    // Partials rise with k, so highest is the last one below top, at most maxStages.
    for (int k = 3; k <= maxStages && partial(k, f, b) < top; ++k) highest = k;

    // Each stage needs at least 3 samples of budget: a budget of 10.4 gives 3 stages.
    const int whole = static_cast<int>(budget / 3);
    if (whole <= 0) return {};
    const int stages = std::min(whole, maxStages);

    // The weighted tuning error in cents of partials 2..highest for a coefficient a.
    double partialW[maxStages + 1];
    double partialLoss[maxStages + 1];
    double partialPeriod[maxStages + 1];
    // Per-partial values are computed once here because the search calls cost 30 times.
    for (int k = 2; k <= highest; ++k) {
        const double fk = partial(k, f, b);
        partialW[k] = twoPi * fk / rate;
        partialLoss[k] = lossDelay(c, partialW[k]);
        partialPeriod[k] = rate * k / fk;
    }
    const double loss = lossDelay(c, w);
    auto cost = [&](double a) {
        // rest is the loop delay that the allpasses and the loss filter leave at the fundamental,
        // taken as the same for every partial; under 1.5 samples the coefficient is rejected with
        // a huge cost.
        const double rest = period - stages * allpassDelay(a, w) - loss;
        if (rest < 1.5) return 1e9;
        double sum = 0;
        for (int k = 2; k <= highest; ++k) {
            // q is the partial's ideal period over its loop delay; each squared cent of error
            // weighs 1/k, so low partials dominate.
            const double q = partialPeriod[k] / (stages * allpassDelay(a, partialW[k]) + rest + partialLoss[k]);
            const double cents = centsPerLog * std::log(q);
            sum += cents * cents / k;
        }
        return sum;
    };

    const double perStage = budget / stages;
    // The allpass delay at DC is (1-a)/(1+a), so a = -range keeps each stage's low-frequency delay
    // within perStage; perStage 3.47 gives range 2.47/4.47, about 0.553, and the range never
    // exceeds 0.9.
    const double range = std::min(0.9, (perStage - 1) / (perStage + 1));
    double lo = -range;
    double hi = 0;
    double x1 = lo + (1 - golden) * (hi - lo);
    double x2 = lo + golden * (hi - lo);
    double c1 = cost(x1);
    double c2 = cost(x2);
    // Each golden-section step keeps the side with the lower cost and reuses one old point, so it
    // needs one new cost; 26 steps shrink the bracket to about 4e-6 of its width.
    for (int i = 0; i < 26; ++i) {
        if (c1 < c2) {
            hi = x2;
            x2 = x1;
            c2 = c1;
            x1 = lo + (1 - golden) * (hi - lo);
            c1 = cost(x1);
        } else {
            lo = x1;
            x1 = x2;
            c1 = c2;
            x2 = lo + golden * (hi - lo);
            c2 = cost(x2);
        }
    }
    const double best = (lo + hi) / 2;
    // The result is kept only if it beats a = 0, where each stage is a plain one-sample delay.
    if (cost(best) < cost(0)) return {stages, static_cast<float>(best)};
    return {};
}

// The mutex orders loading threads among themselves, and readers see nothing until the rate is
// stored at the end.
void warmDesignTables(double rate) {
    if (!(rate > 0)) return;
    std::lock_guard<std::mutex> lock(designTablesMutex());
    DesignTable* free = nullptr;
    for (DesignTable& table : designTables) {
        const double held = table.sampleRate.load(std::memory_order_acquire);
        if (held == rate) return;
        if (held == 0 && !free) free = &table;
    }
    if (!free) return;
    // Keys 21..108, each at -10..+10 cents in 5-cent steps, fill at most 440 of the 2048 slots.
    for (int n = 21; n <= 108; ++n) {
        const double b = pianoNoteDesign(n).inharmonicity;
        const std::int64_t bKey = dispersionInharmonicityKey(b);
        // Equal-tempered pitch of key n in cents above 1 Hz, the same scale that
        // dispersionPitchKey uses.
        const double cents = 1200 * std::log2(440 * std::exp2((n - 69) / 12.0));
        for (double offset : {-10.0, -5.0, 0.0, 5.0, 10.0}) {
            const std::int64_t pKey = std::llround((cents + offset) / 5);
            DesignSlot* slot = probe(*free, pKey, bKey);
            // Neighbouring offsets can round to the same pitch key, and the first design stays.
            if (slot->pitchKey != emptyKey) continue; // already designed
            // Designed with no loss pole, so a table hit in findDispersion uses the caller's
            // lossPole only in withoutDispersion.
            const DispersionDesign d = designDispersion(std::exp2(pKey * 5 / 1200.0), b, 0, rate);
            *slot = {pKey, bKey, rate, d.stages, d.coefficient};
        }
    }
    // Storing the rate last makes every slot written above visible to any reader that acquires it.
    free->sampleRate.store(rate, std::memory_order_release);
}

DispersionDesign findDispersion(double f, double b, double c, double rate) {
    if (withoutDispersion(f, b, c, rate)) return {};
    const std::int64_t pKey = dispersionPitchKey(f);
    const std::int64_t bKey = dispersionInharmonicityKey(b);

    if (const DesignTable* table = tableFor(rate)) {
        const DesignSlot* slot = probe(*table, pKey, bKey);
        if (slot->pitchKey != emptyKey) return {slot->stages, slot->coefficient};
    }

    PianoDesignMemoEntry& entry = pianoDesignMemo[memoIndex(pKey, bKey)];
    const std::int32_t seen = entry.sequence.load(std::memory_order_acquire);
    // An odd sequence means a writer is filling the entry, so the memo is skipped and a fresh
    // design is computed.
    if ((seen & 1) == 0) {
        const bool same = entry.pitchKey.load(std::memory_order_relaxed) == pKey &&
                          entry.inharmonicityKey.load(std::memory_order_relaxed) == bKey &&
                          entry.sampleRate.load(std::memory_order_relaxed) == rate;
        const DispersionDesign cached{entry.stages.load(std::memory_order_relaxed),
                                      entry.coefficient.load(std::memory_order_relaxed)};
        // The fence keeps the relaxed reads ahead of the recheck; a changed sequence means a
        // writer intervened and the values read may be mixed.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (same && entry.sequence.load(std::memory_order_relaxed) == seen) return cached;
    }

    const DispersionDesign design = designDispersion(f, b, c, rate);
    // The sequence counts on in unsigned arithmetic, wrapping rather than overflowing.
    auto after = [](std::int32_t s, std::uint32_t steps) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(s) + steps); };
    std::int32_t expected = entry.sequence.load(std::memory_order_relaxed);
    // Only the thread that moves an even sequence to odd writes the entry; a busy entry or a lost
    // race skips publishing, and the design is still returned.
    if ((expected & 1) == 0 &&
        entry.sequence.compare_exchange_strong(expected, after(expected, 1), std::memory_order_acquire,
                                               std::memory_order_relaxed)) {
        // Keeps the field stores from becoming visible before the odd sequence, so a reader never
        // pairs new fields with the old even value.
        std::atomic_thread_fence(std::memory_order_release);
        entry.pitchKey.store(pKey, std::memory_order_relaxed);
        entry.inharmonicityKey.store(bKey, std::memory_order_relaxed);
        entry.sampleRate.store(rate, std::memory_order_relaxed);
        entry.stages.store(design.stages, std::memory_order_relaxed);
        entry.coefficient.store(design.coefficient, std::memory_order_relaxed);
        // Back to even, two past the start, which releases the new fields to readers.
        entry.sequence.store(after(expected, 2), std::memory_order_release);
    }
    return design;
}

bool hasDesignTable(double rate) { return tableFor(rate) != nullptr; }

int designTableEntries(double rate) {
    const DesignTable* table = tableFor(rate);
    if (!table) return 0;
    return static_cast<int>(std::count_if(table->slots.begin(), table->slots.end(),
                                          [](const DesignSlot& s) { return s.pitchKey != emptyKey; }));
}

} // namespace se::dsp

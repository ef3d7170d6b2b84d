// Stiff-string dispersion: designs measured by the partials of the loop they tune, the cases that get
// none, the design tables (one per rate, at most four) and the lock-free memo under concurrent
// readers and writers.
#include "modules/piano/Dispersion.h"
#include "modules/piano/PianoNoteDesign.h"
#include "tests/modules/TestSignals.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <numbers>
#include <thread>
#include <vector>

namespace {

using se::dsp::designDispersion;
using se::dsp::DispersionDesign;
using se::dsp::findDispersion;
using vltest::keyFrequency;

using std::numbers::pi;

double keyInharmonicity(double note) { return se::dsp::pianoNoteDesign(note).inharmonicity; }

// The frequency of the k-th resonance of a loop of period rate / f samples whose delay is the
// design's allpasses plus a plain delay making up the rest at the fundamental.
double loopResonance(const DispersionDesign& d, double f, double rate, int k) {
    auto allpass = [&](double w) {
        return 1 - 2 * std::atan2(d.coefficient * std::sin(w), 1 + d.coefficient * std::cos(w)) / w;
    };
    const double w0 = 2 * pi * f / rate;
    const double rest = rate / f - d.stages * allpass(w0);
    double lo = 1e-6, hi = pi;
    for (int i = 0; i < 100; ++i) {
        const double w = (lo + hi) / 2;
        (w * (d.stages * allpass(w) + rest) < 2 * pi * k ? lo : hi) = w;
    }
    return lo * rate / (2 * pi);
}

double centsOf(double ratio) { return 1200 * std::log2(ratio); }

bool sameDesign(const DispersionDesign& a, const DispersionDesign& b) {
    return a.stages == b.stages && a.coefficient == b.coefficient;
}

TEST(Dispersion, DesignedLoopsPlayTheStiffStringsPartials) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (double note : {36.0, 60.0, 84.0, 96.0}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, note " << note);
            const double f = keyFrequency(note);
            const double b = keyInharmonicity(note);
            const DispersionDesign d = designDispersion(f, b, 0, rate);
            ASSERT_GT(d.stages, 0);
            ASSERT_LE(d.stages, 24);
            EXPECT_LT(d.coefficient, 0);
            EXPECT_GE(d.coefficient, -0.9f);
            // The fundamental stays put; the second partial is stretched by the string's law, which
            // plain delays would leave harmonic.
            EXPECT_NEAR(centsOf(loopResonance(d, f, rate, 1) / f), 0, 0.01);
            const double stretch = centsOf(std::sqrt((1 + 4 * b) / (1 + b)));
            const double second = centsOf(loopResonance(d, f, rate, 2) / (2 * f));
            EXPECT_NEAR(second, stretch, std::max(1.0, 0.25 * stretch));
        }
    }
    // The treble's stretch is heard: at note 96 the second partial lies 20 to 32 cents sharp.
    const DispersionDesign d = designDispersion(keyFrequency(96), keyInharmonicity(96), 0, 48000);
    const double second = centsOf(loopResonance(d, keyFrequency(96), 48000, 2) / (2 * keyFrequency(96)));
    EXPECT_GT(second, 20);
    EXPECT_LT(second, 32);
}

TEST(Dispersion, NoDesignWhereDispersionCannotOrNeedNotWork) {
    struct Case {
        const char* what;
        double f, b, c, rate;
    };
    const Case cases[] = {
        {"no stiffness", 261.63, 0, 0, 48000},
        {"stiffness at the threshold", 261.63, 1e-7, 0, 48000},
        {"stiffness not a number", 261.63, std::nan(""), 0, 48000},
        {"a budget of under 4 samples", 1500, 1e-3, 0, 8000},
        {"a loss pole eating the budget", 1300, 1e-3, 0.9, 8000},
        {"second partial above 8 kHz", 4100, 1e-3, 0, 48000},
        {"second partial above 8 kHz at a high rate", 4100, 1e-3, 0, 96000},
        {"second partial above 0.42 of the rate", 2333, 0.2, 0, 14000},
        {"no frequency", 0, 1e-3, 0, 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(designDispersion(c.f, c.b, c.c, c.rate).stages, 0);
        EXPECT_EQ(findDispersion(c.f, c.b, c.c, c.rate).stages, 0);
        EXPECT_EQ(findDispersion(c.f, c.b, c.c, c.rate).coefficient, 0);
    }
    // Just inside the limits there is a design.
    EXPECT_GT(designDispersion(261.63, 2e-7 * 1000, 0, 48000).stages, 0);
    EXPECT_GT(designDispersion(3900, 1e-4, 0, 48000).stages, 0);
}

TEST(Dispersion, AWarmTableHoldsEveryKeyAndIgnoresTheLossPole) {
    const double rate = 48000;
    se::dsp::warmDesignTables(rate);
    ASSERT_TRUE(se::dsp::hasDesignTable(rate));
    EXPECT_EQ(se::dsp::designTableEntries(rate), 440);
    se::dsp::warmDesignTables(rate); // a second call changes nothing
    EXPECT_EQ(se::dsp::designTableEntries(rate), 440);
    for (int note = 21; note <= 108; note += 3) {
        SCOPED_TRACE(note);
        const double b = keyInharmonicity(note);
        const double f = keyFrequency(note + 0.07); // 7 cents sharp: the next 5-cent step
        const double centre = std::exp2(se::dsp::dispersionPitchKey(f) * 5 / 1200.0);
        const DispersionDesign expected = designDispersion(centre, b, 0, rate);
        EXPECT_TRUE(sameDesign(findDispersion(f, b, 0.4, rate), expected));
    }
}

TEST(Dispersion, AtMostFourRatesGetTablesAndTheOthersWorkThroughTheMemo) {
    const double rates[] = {22050, 32000, 88200, 176400, 192000};
    for (double rate : rates) se::dsp::warmDesignTables(rate);
    const auto tabled = std::count_if(std::begin(rates), std::end(rates), se::dsp::hasDesignTable);
    EXPECT_LE(tabled, 4);
    const double* without = std::find_if_not(std::begin(rates), std::end(rates), se::dsp::hasDesignTable);
    ASSERT_NE(without, std::end(rates));
    EXPECT_EQ(se::dsp::designTableEntries(*without), 0);

    // Without a table the live design is found, carries the loss pole and lands in the memo.
    const double f = keyFrequency(45.3), b = keyInharmonicity(45.3), c = 0.2;
    const DispersionDesign live = designDispersion(f, b, c, *without);
    ASSERT_GT(live.stages, 0);
    EXPECT_TRUE(sameDesign(findDispersion(f, b, c, *without), live));
    const auto published = std::count_if(
        se::dsp::pianoDesignMemo.begin(), se::dsp::pianoDesignMemo.end(), [&](const auto& entry) {
            return entry.pitchKey.load() == se::dsp::dispersionPitchKey(f) &&
                   entry.inharmonicityKey.load() == se::dsp::dispersionInharmonicityKey(b) &&
                   entry.sampleRate.load() == *without && entry.sequence.load() % 2 == 0 &&
                   entry.stages.load() == live.stages && entry.coefficient.load() == live.coefficient;
        });
    EXPECT_EQ(published, 1);
    // The memo's design is served to a string with another pole: the pole is not part of the key.
    EXPECT_TRUE(sameDesign(findDispersion(f, b, 0, *without), live));
}

TEST(Dispersion, MemoReadersAndWritersOnSeveralThreadsNeverSeeATornDesign) {
    // A rate no table holds, and more keys than the memo has entries, so entries are fought over.
    const double rate = 37123;
    struct Key {
        double f, b;
        DispersionDesign design;
    };
    std::vector<Key> keys;
    for (int i = 0; i < 640; ++i) {
        const double note = 30 + i * 0.1;
        const double f = std::exp2(std::llround(1200 * std::log2(keyFrequency(note)) / 5) * 5 / 1200.0);
        const double b = keyInharmonicity(note) * (i % 2 ? 1.0 : 1.5);
        keys.push_back({f, b, designDispersion(f, b, 0, rate)});
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 2; ++round)
                for (std::size_t i = 0; i < keys.size(); ++i) {
                    const Key& key = keys[(i * (2 * t + 1) + round * 97) % keys.size()];
                    if (!sameDesign(findDispersion(key.f, key.b, 0, rate), key.design)) ++wrong;
                }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A table being filled on a loading thread while strings on other threads look designs up: a reader
// gets the whole table design or, before the table is published, the same design made live (the
// keys' centre frequencies without a loss pole), never a half-written slot. The memo's sequence
// goes on counting across the wrap of its 32 bits.
TEST(Dispersion, ATableFilledWhileOthersReadItServesOnlyWholeDesigns) {
    const double rate = 61003;
    struct Key {
        double f, b;
        DispersionDesign design;
    };
    std::vector<Key> keys;
    for (int n = 21; n <= 108; ++n) {
        const double b = keyInharmonicity(n);
        const double f = std::exp2(se::dsp::dispersionPitchKey(keyFrequency(n)) * 5 / 1200.0);
        keys.push_back({f, b, designDispersion(f, b, 0, rate)});
    }
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        se::dsp::warmDesignTables(rate);
    });
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int round = 0; round < 4; ++round)
                for (std::size_t i = 0; i < keys.size(); ++i) {
                    const Key& key = keys[(i * (2 * t + 3) + size_t(round)) % keys.size()];
                    if (!sameDesign(findDispersion(key.f, key.b, 0, rate), key.design)) ++wrong;
                }
        });
    go = true;
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);

    // An entry whose sequence is about to wrap still publishes and serves its design.
    const Key& key = keys[30];
    const double other = 59011; // nothing warms a table for this rate: the memo answers
    const DispersionDesign live = designDispersion(key.f, key.b, 0, other);
    for (auto& entry : se::dsp::pianoDesignMemo) entry.sequence.store(2147483646);
    EXPECT_TRUE(sameDesign(findDispersion(key.f, key.b, 0, other), live));
    EXPECT_TRUE(sameDesign(findDispersion(key.f, key.b, 0, other), live));
    const auto wrapped = std::count_if(se::dsp::pianoDesignMemo.begin(), se::dsp::pianoDesignMemo.end(),
                                       [](const auto& entry) { return entry.sequence.load() == -2147483648; });
    EXPECT_EQ(wrapped, 1);
    EXPECT_TRUE(std::all_of(se::dsp::pianoDesignMemo.begin(), se::dsp::pianoDesignMemo.end(),
                            [](const auto& entry) { return entry.sequence.load() % 2 == 0; }));
}

} // namespace

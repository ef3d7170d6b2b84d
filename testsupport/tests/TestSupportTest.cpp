/*
 * Checks the test helpers against inputs whose answers are known in advance. The generators sine
 * and saw build exact tones, and the SignalMeasures tests feed them to level, pitch, spectrum,
 * peak and decay measures and compare the results with the amplitudes and frequencies the tones
 * were built with. The OfflineRender tests record the frame count each render callback receives.
 * The AllocationTrap tests allocate and free through several routes and compare the trap's counts,
 * byte totals and peaks, including across nested traps and other threads. Each allocation is
 * stored into the volatile escape pointer so the optimizer keeps it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "testsupport/AllocationTrap.h"
#include "testsupport/OfflineRender.h"
#include "testsupport/SignalMeasures.h"

namespace {

// Keeps the compiler from eliding an allocation whose result is never used.
void* volatile escape;

// Sample i is amplitude·sin(2π·f·i/rate), starting at phase zero; for example, 1000 Hz at 48000
// gives 48 samples per period, so 48000 frames hold exactly 1000 whole cycles.
std::vector<float> sine(double frequency, double amplitude, double sampleRate, size_t frames) {
    std::vector<float> out(frames);
    for (size_t i = 0; i < frames; ++i)
        out[i] = float(amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / sampleRate));
    return out;
}

std::vector<float> saw(double frequency, double sampleRate, size_t frames) {
    std::vector<float> out(frames);
    double phase = 0;
    for (size_t i = 0; i < frames; ++i) {
        // Phase runs over [0,1) and maps to [-1,1); at 440 Hz and 44100 it grows by about 0.00998
        // per sample, so it wraps about every 100.2 samples and the reset lands on shifting sample
        // boundaries.
        out[i] = float(2 * phase - 1);
        phase += frequency / sampleRate;
        // Subtracting the floor wraps the phase back into [0,1) and keeps it from growing without
        // bound.
        phase -= std::floor(phase);
    }
    return out;
}

// Over whole cycles the peak is the amplitude and the rms is amplitude/√2, here 0.5/1.414 ≈
// 0.3536; an empty signal must measure zero for both.
TEST(SignalMeasures, LevelsOfASine) {
    const auto s = sine(1000, 0.5, 48000, 48000);
    EXPECT_NEAR(vltest::peak(s), 0.5f, 1e-4);
    EXPECT_NEAR(vltest::rms(s), 0.5 / std::sqrt(2.0), 1e-4);
    EXPECT_EQ(vltest::peak({}), 0.0f);
    EXPECT_EQ(vltest::rms({}), 0.0);
}

TEST(SignalMeasures, ToneAmplitudeFindsTheSineAndNothingElse) {
    struct Case {
        double frequency, rate;
    };
    // None of these tones fits a whole number of cycles into 16384 frames (for example,
    // 440·16384/48000 ≈ 150.2), so the measures must cope with energy leaking into neighbouring
    // bins.
    for (Case c : {Case{440, 48000}, Case{1234.5, 44100}, Case{97.3, 96000}}) {
        const auto s = sine(c.frequency, 0.25, c.rate, 16384);
        EXPECT_NEAR(vltest::toneAmplitude(s, c.frequency, c.rate), 0.25, 0.0025) << c.frequency;
        // Off the tone, at 1.5 times its frequency, the reading must fall below 0.001, and
        // Goertzel power at the tone must exceed a thousand times the power at its octave.
        EXPECT_LT(vltest::toneAmplitude(s, c.frequency * 1.5, c.rate), 0.001) << c.frequency;
        EXPECT_GT(vltest::goertzelPower(s, c.frequency, c.rate),
                  1000 * vltest::goertzelPower(s, c.frequency * 2, c.rate));
    }
}

TEST(SignalMeasures, PitchOfSinesAndSaws) {
    for (double f : {55.0, 261.63, 440.0, 1760.0, 3520.0})
        EXPECT_NEAR(vltest::estimatePitch(sine(f, 0.3, 48000, 8192), 48000), f, f * 0.001) << f;
    // A naive saw jitters by a sample at high pitches; below that it is periodic enough.
    for (double f : {55.0, 261.63, 440.0, 1760.0})
        EXPECT_NEAR(vltest::estimatePitch(saw(f, 44100, 8192), 44100), f, f * 0.002) << f;
    // A silent input has no period, and the estimate must report 0 for it.
    EXPECT_EQ(vltest::estimatePitch(std::vector<float>(8192, 0.0f), 48000), 0.0);
}

TEST(SignalMeasures, SpectrumPeaksAtTheSine) {
    const double rate = 48000, n = 4096;
    // 40·48000/4096 = 468.75 Hz, exactly 40 cycles in 4096 frames, so all the energy falls in bin
    // 40 and a far bin such as 100 reads close to zero.
    const double f = 40 * rate / n; // exactly bin 40
    const auto s = sine(f, 0.5, rate, 4096);
    const auto spectrum = vltest::magnitudeSpectrum(s);
    // 4096 samples give n/2+1 = 2049 bins, from DC up to Nyquist.
    ASSERT_EQ(spectrum.size(), 2049u);
    EXPECT_NEAR(spectrum[40], 0.5, 0.01);
    EXPECT_LT(spectrum[100], 1e-6);
}

TEST(SignalMeasures, SpectralPeaksBetweenBinsStrongestFirst) {
    struct Case {
        double low, high, rate;
    };
    // Two sines off the bin grid: the louder high one comes first, both within a hundredth of a bin.
    for (Case c : {Case{55.3, 1234.56, 44100}, Case{440.7, 3001.2, 96000}}) {
        auto s = sine(c.low, 0.2, c.rate, 32768);
        const auto loud = sine(c.high, 0.5, c.rate, 32768);
        for (size_t i = 0; i < s.size(); ++i) s[i] += loud[i];
        // The bin width is rate/32768, about 1.35 Hz at 44100 and 2.93 Hz at 96000, so the test
        // expects peak frequencies interpolated to well within a bin.
        const double bin = c.rate / 32768;
        const auto peaks = vltest::spectralPeaks(s, c.rate, 2);
        ASSERT_EQ(peaks.size(), 2u);
        EXPECT_NEAR(peaks[0].frequency, c.high, 0.01 * bin);
        EXPECT_NEAR(peaks[0].amplitude, 0.5, 0.01);
        EXPECT_NEAR(peaks[1].frequency, c.low, 0.01 * bin);
        EXPECT_NEAR(peaks[1].amplitude, 0.2, 0.005);
        // A minHz 10 Hz above the low sine has to exclude it, leaving the loud high sine first.
        const auto above = vltest::spectralPeaks(s, c.rate, 5, c.low + 10);
        ASSERT_FALSE(above.empty());
        EXPECT_NEAR(above[0].frequency, c.high, 0.01 * bin) << "the low sine lies below minHz";
        for (const auto& p : above) EXPECT_GE(p.frequency, c.low + 10);
    }
    EXPECT_TRUE(vltest::spectralPeaks(std::vector<float>(4096, 0.0f), 48000, 3).empty());
}

TEST(SignalMeasures, FirstAbove) {
    std::vector<float> s(100, 0.0f);
    s[42] = -0.2f;
    // The threshold is compared with the sample's magnitude, so -0.2 at index 42 exceeds 0.1; when
    // no sample reaches 0.3 the result is the length, 100.
    EXPECT_EQ(vltest::firstAbove(s, 0.1f), 42u);
    EXPECT_EQ(vltest::firstAbove(s, 0.3f), 100u);
}

TEST(SignalMeasures, ReverberationTimeOfDecayingNoise) {
    for (double seconds : {0.4, 2.5}) {
        const double rate = 48000;
        std::vector<float> response(size_t(2 * seconds * rate));
        uint32_t x = 1;
        for (size_t i = 0; i < response.size(); ++i) {
            // A fixed-seed linear congruential sequence modulo 2^32 gives the same noise on every
            // run, scaled to [-0.5, 0.5).
            x = x * 1664525u + 1013904223u;
            const double white = double(x) / 4294967296.0 - 0.5;
            // The envelope 10^(-3i/(T·rate)) falls by a factor of 1000, or 60 dB, after T seconds,
            // so the expected decay time is T; the response runs for 2T.
            response[i] = float(white * std::pow(10.0, -3 * double(i) / (seconds * rate)));
        }
        EXPECT_NEAR(vltest::reverberationTime(response, rate), seconds, 0.02 * seconds);
    }
    EXPECT_EQ(vltest::reverberationTime(std::vector<float>(100, 0.0f), 48000), 0.0);
    // A constant signal never decays, and silence has nothing to measure; both must give 0.
    EXPECT_EQ(vltest::reverberationTime(std::vector<float>(100, 0.5f), 48000), 0.0) << "never falls 35 dB";
}

TEST(OfflineRender, ChunksAndPieces) {
    std::vector<uint32_t> calls;
    size_t position = 0;
    const auto out = vltest::renderOffline(1000, 256, [&](float* l, float* r, uint32_t n) {
        calls.push_back(n);
        // Each frame is written with its own index, so a dropped, repeated or misplaced chunk
        // shows as a wrong value.
        for (uint32_t i = 0; i < n; ++i) l[i] = r[i] = float(position + i);
        position += n;
    });
    // 1000 frames in chunks of 256 make three full chunks and a remainder of 1000 − 768 = 232.
    EXPECT_EQ(calls, (std::vector<uint32_t>{256, 256, 256, 232}));
    for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(out.left[i], float(i));

    calls.clear();
    // The piece sizes repeat in order and the last one is cut to what remains: 7+1+3 = 11, then 7
    // reaches 18, 1 reaches 19, and the final 3 becomes 1.
    vltest::renderOfflineInPieces(20, {7, 1, 3}, [&](float*, float*, uint32_t n) { calls.push_back(n); });
    EXPECT_EQ(calls, (std::vector<uint32_t>{7, 1, 3, 7, 1, 1}));
}

TEST(OfflineRender, UnwrittenFramesShowUp) {
    // Frames the callback never writes must come out as NaN, so a callback that skips frames is
    // caught.
    const auto out = vltest::renderOffline(10, 10, [](float* l, float*, uint32_t) { l[0] = 0; });
    EXPECT_EQ(out.left[0], 0.0f);
    EXPECT_TRUE(std::isnan(out.left[1]));
}

TEST(AllocationTrap, CountsEveryKindOfAllocationOnThisThread) {
    vltest::AllocationTrap trap;
    EXPECT_EQ(trap.total(), 0u);
    { auto p = std::make_unique<int>(3); escape = p.get(); }
    EXPECT_EQ(trap.allocations(), 1u);
    EXPECT_EQ(trap.frees(), 1u);
    void* m = std::malloc(10);
    escape = m;
    m = std::realloc(m, 1000);
    std::free(m);
    void* c = std::calloc(4, 4);
    escape = c;
    std::free(c);
    { std::vector<double> v(100); escape = v.data(); }
    // The allocations are make_unique 1, malloc and realloc 2, calloc 1 and the vector's buffer 1.
    EXPECT_EQ(trap.allocations(), 1u + 2u + 1u + 1u);
    // A sanitizer's allocator reports a moving realloc as a free too.
    EXPECT_GE(trap.frees(), 1u + 1u + 1u + 1u);
    // The frees are the unique_ptr, the free after realloc, the calloc's free and the vector's,
    // plus one more when a moving realloc reports its old block.
    EXPECT_LE(trap.frees(), 1u + 1u + 1u + 1u + 1u);
}

TEST(AllocationTrap, CountsTheBytesAskedFor) {
    vltest::AllocationTrap trap;
    { std::vector<double> v(100); escape = v.data(); }
    // 100 doubles come to 800 bytes; the calloc then adds 3·7 = 21 and the malloc 10.
    EXPECT_EQ(trap.bytes(), 800u);
    void* c = std::calloc(3, 7);
    escape = c;
    std::free(c);
    void* m = std::malloc(10);
    escape = m;
    std::free(m);
    EXPECT_EQ(trap.bytes(), 800u + 21u + 10u);
    vltest::AllocationTrap inner;
    // A trap made later starts from zero even while an outer trap has counted bytes.
    EXPECT_EQ(inner.bytes(), 0u);
}

TEST(AllocationTrap, PeakBytesAreTheMostHeldAtOnce) {
    std::vector<char> before(5000);
    escape = before.data();
    // before's 5000 bytes were allocated ahead of the trap, so the trap's peak starts at zero.
    vltest::AllocationTrap trap;
    EXPECT_EQ(trap.peakBytes(), 0u);
    {
        std::vector<char> a(10000), b(20000);
        escape = a.data();
        escape = b.data();
    }
    { std::vector<char> c(15000); escape = c.data(); } // freed blocks leave room: no new peak
    // Usable sizes round up a little.
    EXPECT_GE(trap.peakBytes(), 30000u);
    // a and b are held together, 10000 + 20000 = 30000; c's 15000 comes after both are freed and
    // stays under that.
    EXPECT_LT(trap.peakBytes(), 30200u);
    void* m = std::malloc(1000);
    escape = m;
    m = std::realloc(m, 40000); // the old block goes as the new one comes
    escape = m;
    EXPECT_GE(trap.peakBytes(), 40000u);
    EXPECT_LT(trap.peakBytes(), 41200u);
    std::free(m);
    // Freeing a block from before the trap makes room for as much again.
    std::vector<char>().swap(before);
    { std::vector<char> d(44000); escape = d.data(); }
    // Freeing before's 5000 bytes, which the trap never counted, takes the held total below its
    // starting zero, so d's 44000 reaches only about 39000 and sets no new peak.
    EXPECT_LT(trap.peakBytes(), 41200u);
    vltest::AllocationTrap inner;
    EXPECT_EQ(inner.peakBytes(), 0u);
}

TEST(AllocationTrap, ArithmeticAndOtherThreadsCountNothing) {
    std::vector<float> buffer(512, 1.0f);
    vltest::AllocationTrap trap;
    float sum = 0;
    for (float& x : buffer) sum += x *= 0.5f;
    // 512 values halved to 0.5 sum to 256, all in place, with nothing allocated.
    EXPECT_EQ(sum, 256.0f);
    EXPECT_EQ(trap.total(), 0u);

    uint64_t onOtherThread = 0;
    {
        vltest::AllocationTrap outer;
        std::thread other([&] { auto p = std::make_unique<int>(1); onOtherThread = 1; });
        // Starting the thread allocates on this thread, so the count is taken after the start and
        // compared after the join; only an allocation on the other thread could change it in
        // between.
        const uint64_t beforeJoin = outer.total(); // starting the thread itself allocates here
        other.join();
        EXPECT_EQ(outer.total(), beforeJoin + 0) << "the other thread's allocation was counted here";
    }
    EXPECT_EQ(onOtherThread, 1u);
}

TEST(AllocationTrap, NestedTrapsCountTheirOwnRegions) {
    vltest::AllocationTrap outer;
    { auto p = std::make_unique<int>(1); escape = p.get(); }
    vltest::AllocationTrap inner;
    EXPECT_EQ(inner.total(), 0u);
    { auto p = std::make_unique<int>(2); escape = p.get(); }
    EXPECT_EQ(inner.allocations(), 1u);
    // The outer trap sees both allocations, while the inner one sees only the one made after it
    // was created.
    EXPECT_EQ(outer.allocations(), 2u);
}

} // namespace

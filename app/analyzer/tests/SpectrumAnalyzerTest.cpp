// The spectrum analyzer on blocks of known sound: levels of bin-centred sines, the fall of the display
// and the peaks, the top of the band scale, short blocks, the scope's trigger and the spectrogram's
// colours, and the reading path through a real engine.
#include "app/analyzer/SpectrumAnalyzer.h"

#include "SynthEngine/bridge/SynthEngine.h"
#include "SynthEngine/patch/Patch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace vl {
namespace {

// The tests take this block as 8192 samples. Counts of 8192, the mean over 8192 and the trigger at
// 7168 (8192 − 1024) all rest on it.
constexpr std::size_t analyzerBlock = SpectrumAnalyzer::blockSize;

// Samples amplitude·sin(2π·hz·n/rate + phase). With hz = bin·rate/8192 the block holds a whole
// number of periods: bin 75 at 48 kHz is 439.45 Hz, exactly 75 cycles.
std::vector<float> sineBlock(double hz, double rate, double amplitude = 1, std::size_t count = analyzerBlock,
                             double phase = 0) {
    std::vector<float> block(count);
    for (std::size_t n = 0; n < count; ++n)
        block[n] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(n) / rate + phase));
    return block;
}

// Uniform noise in [-0.5, 0.5) from a seeded generator, so every run analyses the same block.
std::vector<float> noiseBlock(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> block(analyzerBlock);
    for (float& s : block) s = uniform(random);
    return block;
}

// The band whose range holds the frequency.
std::size_t bandOf(double hz) {
    // Places the frequency on a log scale of three decades from 20 Hz and rounds to a band. With
    // 320 bands, 439.45 Hz gives log10(21.97)/3 ≈ 0.447, and 0.447 × 319 ≈ 142.7, so band 143.
    const double position = (std::log10(hz) - std::log10(20.0)) / 3;
    return std::size_t(std::lround(position * double(SpectrumAnalyzer::bandCount - 1)));
}

struct SineCase {
    double rate;
    int bin;
    double amplitude;
    double expectedDb;
};

class BinCentredSine : public testing::TestWithParam<SineCase> {};

TEST_P(BinCentredSine, ReadsItsLevelInItsBand) {
    const SineCase c = GetParam();
    const double hz = c.bin * c.rate / double(analyzerBlock);
    SpectrumAnalyzer analyzer;
    // The written count is one whole block, so the entire sine is new; the last argument is the
    // time in seconds.
    ASSERT_TRUE(analyzer.update(sineBlock(hz, c.rate, c.amplitude), analyzerBlock, c.rate, 10.0));
    EXPECT_NEAR(analyzer.binLevels()[std::size_t(c.bin)], c.expectedDb, 0.01) << hz << " Hz";
    const std::size_t loudest = analyzer.loudestBand();
    // The band scale shows at most +6 dB, so the +12.04 dB case reads 6 there while its bin keeps
    // 12.04.
    EXPECT_NEAR(analyzer.spectrum()[loudest], std::min(c.expectedDb, 6.0), 0.05);
    // One band either way is allowed between the analyzer's band and bandOf's rounded estimate.
    EXPECT_LE(std::abs(int(loudest) - int(bandOf(hz))), 1) << "the loudest band is the sine's";
    EXPECT_EQ(analyzer.peaks()[loudest], analyzer.spectrum()[loudest]) << "a first update takes the levels at once";
}

INSTANTIATE_TEST_SUITE_P(Analyzer, BinCentredSine,
                         testing::Values(SineCase{48000, 75, 1, 0},      // 439.45 Hz
                                         SineCase{48000, 1000, 1, 0},    // 5.86 kHz
                                         SineCase{44100, 300, 1, 0},     // 1.6 kHz
                                         SineCase{32000, 2000, 0.5, -6.0206},
                                         SineCase{96000, 100, 0.1, -20},
                                         SineCase{48000, 1000, 4, 12.0412})); // shown as +6 at most

// A new analyzer holds the −96 dB floor in both arrays and assumes 48 kHz. Its 240 × 160 RGBA
// image is opaque black: alpha 255, every colour byte 0.
TEST(SpectrumAnalyzer, StartsSilentWithABlackImage) {
    SpectrumAnalyzer analyzer;
    EXPECT_TRUE(std::all_of(analyzer.spectrum().begin(), analyzer.spectrum().end(), [](float v) { return v == -96; }));
    EXPECT_TRUE(std::all_of(analyzer.peaks().begin(), analyzer.peaks().end(), [](float v) { return v == -96; }));
    EXPECT_EQ(analyzer.sampleRate(), 48000);
    const auto pixels = analyzer.spectrogramPixels();
    ASSERT_EQ(pixels.size(), 240u * 160u * 4u);
    for (std::size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], i % 4 == 3 ? 255 : 0) << i;
}

// Steps of time after a sine at 0 dB; with `fresh` the engine wrote new (silent) samples, else none.
struct FallStep {
    // Seconds after the sine's update at time 100. spectrum and peak are the expected change in dB
    // from the sine's starting level, floored at −96.
    double at;
    bool fresh;
    float spectrum; // of the sine's band
    float peak;
};

// Analyses one full sine block, then feeds silence at each step, adding 1600 to the written count
// only on fresh steps. It also checks that no peak ever sits below its band's level.
void expectFall(const std::vector<FallStep>& steps) {
    SpectrumAnalyzer analyzer;
    const std::vector<float> silence(analyzerBlock, 0.0f);
    ASSERT_TRUE(analyzer.update(sineBlock(75 * 48000.0 / 8192, 48000), 8192, 48000, 100.0));
    const std::size_t band = analyzer.loudestBand();
    ASSERT_NEAR(analyzer.spectrum()[band], 0, 0.05);
    const float start = analyzer.spectrum()[band];
    std::uint64_t written = 8192;
    for (const FallStep& step : steps) {
        if (step.fresh) written += 1600;
        const bool analysed = analyzer.update(silence, written, 48000, 100.0 + step.at);
        EXPECT_EQ(analysed, step.fresh) << "at " << step.at;
        EXPECT_NEAR(analyzer.spectrum()[band], std::max(start + step.spectrum, -96.0f), 0.05) << "at " << step.at;
        EXPECT_NEAR(analyzer.peaks()[band], std::max(start + step.peak, -96.0f), 0.05) << "at " << step.at;
        for (std::size_t i = 0; i < SpectrumAnalyzer::bandCount; ++i)
            ASSERT_GE(analyzer.peaks()[i], analyzer.spectrum()[i]) << "band " << i << " at " << step.at;
    }
}

// Without fresh samples nothing is analysed, yet the display still falls with time: 0.1 s takes
// 4.8 dB off the spectrum and 2.4 dB off the peak. A gap counts as 0.25 s at most, so 0.2 → 0.7 s
// adds 12 and 6 dB, and 0.7 → 3.0 s again only 12 and 6 (−33.6, −16.8).
TEST(SpectrumAnalyzer, WithoutNewSamplesTheSpectrumFalls48AndThePeaks24DbASecond) {
    expectFall({
        {0.1, false, -4.8f, -2.4f},
        {0.2, false, -9.6f, -4.8f},
        {0.7, false, -21.6f, -10.8f}, // half a second counts as 0.25 s
        {0.7, false, -21.6f, -10.8f}, // no time passed
        {0.6, false, -21.6f, -10.8f}, // time going back counts as none
        {3.0, false, -33.6f, -16.8f},
    });
}

// Fresh silence still falls only 4.8 dB per 0.1 s. The peak holds through its first second and
// then falls at 24 dB/s, so 0.1 s past the hold it is −2.4 dB.
TEST(SpectrumAnalyzer, SilenceFallsToTheFloorAndPeaksHoldForASecond) {
    std::vector<FallStep> steps;
    for (int i = 1; i <= 10; ++i) steps.push_back({0.1 * i, true, -4.8f * float(i), 0}); // held
    steps.push_back({1.1, true, -52.8f, -2.4f});   // age 1.1 s: falls 24 dB/s
    steps.push_back({1.2, true, -57.6f, -4.8f});
    steps.push_back({1.45, true, -69.6f, -10.8f});
    steps.push_back({1.70, true, -81.6f, -16.8f});
    steps.push_back({1.95, true, -93.6f, -22.8f});
    // The spectrum's own total would be −93.6 − 12 = −105.6 dB, clamped to −96; the peak goes on
    // to −28.8.
    steps.push_back({2.20, true, -96.0f, -28.8f}); // the spectrum stops at the floor
    expectFall(steps);
}

TEST(SpectrumAnalyzer, FewerThanABlockOfSamplesEndTheBlockAfterSilence) {
    SpectrumAnalyzer analyzer;
    const std::vector<float> ones(1024, 1.0f);
    // Only 1024 samples were ever written, so the rest of the block is silence.
    ASSERT_TRUE(analyzer.update(ones, 1024, 48000, 0.0));
    // The block is 7168 zeros then 1024 ones: the mean is 1/8, and the trace is the ones.
    EXPECT_EQ(analyzer.trigger(), 7168u);
    // Each traced sample is 1 − 1/8 = 0.875, because the trace is the block less its mean.
    for (float s : analyzer.scope()) ASSERT_FLOAT_EQ(s, 0.875f);

    // A short block after a full one is silence first again, not what the last block held.
    ASSERT_TRUE(analyzer.update(sineBlock(1000, 48000), 9216, 48000, 0.1));
    // 9728 − 9216 = 512 new samples of 0.5, so the block is 7680 zeros then 512 halves. Its only
    // rise, at 7680, is past 7168, and the trace starts at 7168 as it does for silence.
    ASSERT_TRUE(analyzer.update(std::vector<float>(512, 0.5f), 9728, 48000, 0.2));
    EXPECT_EQ(analyzer.trigger(), 7168u);
    // 0.5 · 512 / 8192 = 0.03125.
    const float mean = 0.5f * 512 / 8192;
    EXPECT_FLOAT_EQ(analyzer.scope()[0], -mean) << "sample 7168 is one of the zeros";
    EXPECT_FLOAT_EQ(analyzer.scope()[1023], 0.5f - mean);
}

// The written count decides what is new. An equal count is not analysed; an advanced count with no
// samples is not analysed either, nor recorded, since 5001 is analysed once samples come.
TEST(SpectrumAnalyzer, TheSameCountOfWrittenSamplesIsNotAnalysedTwice) {
    SpectrumAnalyzer analyzer;
    const auto sine = sineBlock(1000, 48000);
    EXPECT_TRUE(analyzer.update(sine, 5000, 48000, 0.0));
    EXPECT_FALSE(analyzer.update(sine, 5000, 48000, 0.1));
    EXPECT_FALSE(analyzer.update({}, 5001, 48000, 0.2)) << "nothing copied";
    EXPECT_TRUE(analyzer.update(sine, 5001, 48000, 0.3));
}

TEST(SpectrumAnalyzer, BandsAboveNyquistStayAtTheFloor) {
    struct Case {
        double rate;
        double top;
    };
    // Top is the highest frequency the scale holds at that rate: Nyquist at 32 kHz and at 22.05
    // kHz, but the scale's 20 kHz end at 48 kHz, where no band is silent.
    for (const Case c : {Case{32000, 16000}, Case{22050, 11025}, Case{48000, 20000}}) {
        SpectrumAnalyzer analyzer;
        ASSERT_TRUE(analyzer.update(noiseBlock(7), 8192, c.rate, 0.0));
        EXPECT_EQ(analyzer.sampleRate(), c.rate);
        std::size_t silentFrom = SpectrumAnalyzer::bandCount;
        for (std::size_t i = 0; i < SpectrumAnalyzer::bandCount; ++i) {
            // Lower edge of band i: half a band below its centre on the three-decade scale of 319
            // steps. Band 0's edge is about 19.78 Hz.
            const double lo = std::pow(10.0, (double(i) - 0.5) / 319 * 3 + std::log10(20.0));
            if (lo >= c.top) {
                silentFrom = std::min(silentFrom, i);
                EXPECT_EQ(analyzer.spectrum()[i], -96) << "band " << i << " at " << c.rate;
            } else {
                EXPECT_GT(analyzer.spectrum()[i], -90) << "band " << i << " at " << c.rate << " holds noise";
            }
        }
        if (c.rate == 32000) {
            EXPECT_LT(silentFrom, SpectrumAnalyzer::bandCount);
            // The first silent band at 32 kHz is centred no lower than 15 840 Hz, 1 % under
            // Nyquist.
            EXPECT_GE(SpectrumAnalyzer::bandCentre(silentFrom, 320), 16000 * 0.99);
        }
    }
}

TEST(SpectrumAnalyzer, SilenceReadsTheFloorWithAFlatTraceTriggeredAt7168) {
    SpectrumAnalyzer analyzer;
    ASSERT_TRUE(analyzer.update(std::vector<float>(analyzerBlock, 0.0f), 8192, 48000, 0.0));
    // The raw bins of silence read −120 dB, below the −96 dB floor of the bands.
    for (float level : analyzer.binLevels()) ASSERT_NEAR(level, -120, 1e-3);
    for (float level : analyzer.spectrum()) ASSERT_EQ(level, -96);
    // Silence has no crossing, and the trace starts at 7168, covering the block's last 1024
    // samples.
    EXPECT_EQ(analyzer.trigger(), 7168u);
    for (float s : analyzer.scope()) ASSERT_EQ(s, 0);
}

// The trace starts at the last rising crossing of the mean in 5120 … 7168 after a dip of more than 5 %.
TEST(SpectrumAnalyzer, TheScopeStartsOnARisingCrossingOfTheMean) {
    struct Case {
        double hz, phase, offset;
    };
    // Phases and offsets move both the crossings and the mean. 61 Hz has a period of about 787
    // samples, still inside the 2048-sample search range.
    for (const Case c : {Case{440, 0, 0}, Case{100, 1.3, 0}, Case{2500, 2.0, 0.3}, Case{61, 0.4, -0.2}}) {
        std::vector<float> block = sineBlock(c.hz, 48000, 1, analyzerBlock, c.phase);
        for (float& s : block) s += float(c.offset);
        SpectrumAnalyzer analyzer;
        ASSERT_TRUE(analyzer.update(block, 8192, 48000, 0.0));
        const std::size_t t = analyzer.trigger();
        double mean = 0;
        for (float s : block) mean += s;
        mean /= 8192;
        ASSERT_GE(t, 5120u);
        ASSERT_LT(t, 7168u) << c.hz << " Hz crosses in the range";
        EXPECT_LT(block[t - 1], mean);
        EXPECT_GE(block[t], mean);
        const double period = 48000 / c.hz;
        // No later rising crossing fits in the range. At 440 Hz the period is about 109 samples,
        // so t must lie above 7059.
        EXPECT_GT(double(t) + period, 7168.0) << "the last crossing, not an earlier one";
        // The trace is the block from t onwards, less the block's mean.
        EXPECT_NEAR(analyzer.scope()[0], block[t] - mean, 1e-5);
        EXPECT_NEAR(analyzer.scope()[1023], block[t + 1023] - mean, 1e-5);
    }
}

TEST(SpectrumAnalyzer, ColourStopsOfTheSpectrogram) {
    struct Case {
        float db;
        std::array<std::uint8_t, 3> rgb;
    };
    const Case cases[] = {
        {-120, {5, 5, 15}}, {-96, {5, 5, 15}},  {-72, {58, 17, 109}}, {-48, {183, 38, 140}},
        {-24, {249, 127, 51}}, {-12, {252, 186, 114}}, {0, {255, 244, 178}}, {6, {255, 244, 178}},
    };
    // Levels below −96 dB take the floor's colour and levels above 0 dB take the top colour, as
    // the −120 and +6 cases show.
    for (const Case& c : cases) EXPECT_EQ(SpectrumAnalyzer::levelColour(c.db), c.rgb) << c.db << " dB";
}

TEST(SpectrumAnalyzer, TheSpectrogramScrollsLeftWithTheHighestBandOnTop) {
    // A 3-row by 4-column RGBA image, 4 bytes per pixel, with one band per row.
    std::vector<std::uint8_t> pixels(4 * 3 * 4, 0);
    SpectrumAnalyzer::scrollSpectrogram(pixels, 3, 4, std::vector<float>{-96, -48, 0});
    // Each call shifts every column one place left and writes the new levels into the rightmost
    // column, last band in row 0. Column 2 therefore holds the first call and column 3 the second.
    SpectrumAnalyzer::scrollSpectrogram(pixels, 3, 4, std::vector<float>{0, -72, -24});
    const auto pixel = [&](std::size_t row, std::size_t col) {
        const std::uint8_t* p = &pixels[(row * 4 + col) * 4];
        return std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(0, 2), (std::array<std::uint8_t, 4>{255, 244, 178, 255})) << "0 dB, the top band, on top";
    EXPECT_EQ(pixel(2, 2), (std::array<std::uint8_t, 4>{5, 5, 15, 255}));
    EXPECT_EQ(pixel(0, 3), (std::array<std::uint8_t, 4>{249, 127, 51, 255})) << "the newest column at the right";
    EXPECT_EQ(pixel(1, 3), (std::array<std::uint8_t, 4>{58, 17, 109, 255}));
    EXPECT_EQ(pixel(2, 3), (std::array<std::uint8_t, 4>{255, 244, 178, 255}));
    EXPECT_EQ(pixel(1, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0})) << "untouched columns move left";
}

TEST(SpectrumAnalyzer, AnUpdateAddsOneSpectrogramColumn) {
    SpectrumAnalyzer analyzer;
    ASSERT_TRUE(analyzer.update(sineBlock(75 * 48000.0 / 8192, 48000), 8192, 48000, 0.0));
    const auto pixels = analyzer.spectrogramPixels();
    const auto at = [&](std::size_t row, std::size_t col) { return pixels[(row * 240 + col) * 4]; };
    // The sine's row (band of 439 Hz among 160, counted from the bottom) is bright, the top row dark.
    const std::size_t row = 159 - std::size_t(std::lround((std::log10(439.45) - std::log10(20.0)) / 3 * 159));
    EXPECT_GE(at(row, 239), 250);
    EXPECT_LE(at(0, 239), 10);
    EXPECT_EQ(at(row, 238), 0) << "one column only";
    // An empty update with a written count of zero analyses nothing and leaves the image
    // unscrolled.
    EXPECT_FALSE(analyzer.update({}, 0, 48000, 0.1));
    EXPECT_GE(at(row, 239), 250) << "no scroll without new samples";
}

// The engine's own analyzer node on the default voice's sine, playing A4, read back through the bridge.
TEST(SpectrumAnalyzer, ReadsTheNewestSamplesOfAnEnginesAnalyzer) {
    for (const double rate : {48000.0, 44100.0}) {
        // Two rates check that the analyzer takes the engine's rate rather than its 48 kHz
        // default.
        SynthEngine engine(512, rate);
        Patch patch = Patch::defaultPatch();
        Patch::Node scope;
        scope.id = "an1";
        scope.type = "analyzer@1";
        patch.nodes.push_back(scope);
        patch.links.push_back({"la", {"sine", "out"}, {"an1", "in"}});
        engine.load(patch);
        engine.noteOn(69, 1.0f); // A4, 440 Hz
        engine.renderOffline(4000, 500);

        SpectrumAnalyzer analyzer;
        ASSERT_TRUE(analyzer.update(&engine, "an1", 1.0));
        EXPECT_EQ(analyzer.sampleRate(), rate);
        const double centre = SpectrumAnalyzer::bandCentre(analyzer.loudestBand(), 320);
        // Within 0.02 octave of 440 Hz, about a quarter of a semitone.
        EXPECT_NEAR(std::log2(centre / 440), 0, 0.02) << "the loudest band is 440 Hz's at " << rate;
        EXPECT_GT(analyzer.spectrum()[analyzer.loudestBand()], -10) << "half a block of a full sine";
        // Each refused read leaves the analyzer as it was: the same count, a node that is not an
        // analyzer, and no engine.
        EXPECT_FALSE(analyzer.update(&engine, "an1", 1.1)) << "nothing new";
        EXPECT_FALSE(analyzer.update(&engine, "sine", 1.2)) << "not an analyzer";
        EXPECT_FALSE(analyzer.update(nullptr, "an1", 1.3));
        engine.renderOffline(100, 100);
        // Rendering more samples advances the node's count, so the next read is analysed.
        EXPECT_TRUE(analyzer.update(&engine, "an1", 1.4));
    }
}

} // namespace
} // namespace vl

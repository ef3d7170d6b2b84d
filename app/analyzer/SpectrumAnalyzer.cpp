/*
 * Turns a node's newest samples into an analyzer's display state. Both update overloads end in
 * take, which analyses the block only when the node's written count has changed, and otherwise
 * lets the display decay over the elapsed time. analyze applies a Hann window and runs the FFTW
 * plan into per-bin dB levels. It then reduces those bins to log-spaced values through two
 * precomputed tables: 320 bands for the spectrum and 160 rows for the spectrogram column. Finally
 * it applies the spectrum's fall and peak hold, scrolls the image and re-triggers the scope. The
 * tables depend on the sample rate and are rebuilt when it changes.
 */
#include "app/analyzer/SpectrumAnalyzer.h"

#include "SynthEngine/bridge/SynthEngine.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace vl {

namespace {

// FFTW's planner and plan destruction share global state.
std::mutex& fftwPlannerLock() {
    // A function-local static, created on first use and shared by every analyzer in the process.
    static std::mutex lock;
    return lock;
}

// The spectrogram's colour stops, evenly spaced over -96 … 0 dB.
constexpr float analyzerColourStops[5][3] = {
    {0.02f, 0.02f, 0.06f}, {0.23f, 0.07f, 0.43f}, {0.72f, 0.15f, 0.55f},
    {0.98f, 0.50f, 0.20f}, {1.00f, 0.96f, 0.70f},
};

// Added before log10 so that silence gives 10·log10(1e-12) = -120 dB instead of minus infinity.
constexpr double analyzerPowerFloor = 1e-12;

} // namespace

SpectrumAnalyzer::SpectrumAnalyzer()
    : spectrum_(bandCount, floorDb), peaks_(bandCount, floorDb), scope_(scopeSize, 0.0f), peakAge_(bandCount, 0.0),
      pixels_(imageWidth * imageHeight * 4, 0), window_(blockSize), samples_(blockSize, 0.0f),
      levels_(binCount, floorDb), bandLevels_(bandCount, floorDb), columnLevels_(imageHeight, floorDb),
      bandTable_(bandCount), columnTable_(imageHeight) {
    // Alpha is set to 255 once; scrollSpectrogram keeps it at 255 and the colour bytes start
    // black.
    for (std::size_t i = 3; i < pixels_.size(); i += 4) pixels_[i] = 255;
    double sum = 0;
    for (std::size_t n = 0; n < blockSize; ++n) {
        // A periodic Hann window (dividing by N, not N - 1), whose sum is exactly N / 2 = 4096;
        // computeLevels normalises by that sum.
        window_[n] = float(0.5 * (1 - std::cos(2 * std::numbers::pi * double(n) / double(blockSize))));
        sum += window_[n];
    }
    windowSum_ = float(sum);
    windowed_ = fftwf_alloc_real(blockSize);
    // 4097 = blockSize / 2 + 1 outputs, the size of an 8192-point real-to-complex result.
    auto* out = fftwf_alloc_complex(binCount + 1);
    spectrumOut_ = out;
    std::fill(windowed_, windowed_ + blockSize, 0.0f);
    {
        std::lock_guard guard(fftwPlannerLock());
        plan_ = fftwf_plan_dft_r2c_1d(int(blockSize), windowed_, out, FFTW_ESTIMATE);
    }
    // Builds the tables for the default 48000 Hz; analyze rebuilds them if the engine reports
    // another rate.
    prepareBands();
}

SpectrumAnalyzer::~SpectrumAnalyzer() {
    {
        std::lock_guard guard(fftwPlannerLock());
        fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
    }
    fftwf_free(windowed_);
    fftwf_free(spectrumOut_);
}

bool SpectrumAnalyzer::update(const SynthEngine* engine, std::string_view node, double now) {
    std::size_t copied = 0;
    std::uint64_t written = 0;
    double rate = sampleRate_;
    if (engine != nullptr) {
        rate = engine->sampleRate();
        // take treats the first `copied` entries of samples_ as the newest samples, oldest first.
        const SynthEngine::ScopeReading reading = engine->readScope(node, samples_);
        copied = reading.copied;
        written = reading.total;
    }
    return take(copied, written, rate, now);
}

bool SpectrumAnalyzer::update(std::span<const float> newest, std::uint64_t written, double sampleRate, double now) {
    // Of a longer span only its last 8192 samples are kept.
    const std::size_t copied = std::min(newest.size(), blockSize);
    std::copy(newest.end() - std::ptrdiff_t(copied), newest.end(), samples_.begin());
    return take(copied, written, sampleRate, now);
}

bool SpectrumAnalyzer::take(std::size_t copied, std::uint64_t written, double sampleRate, double now) {
    // A rate of zero or less is ignored and the previous rate stays.
    if (sampleRate > 0) sampleRate_ = sampleRate;
    // The first update counts as no time passed. Clamping to 0 … 0.25 s stops a backwards clock
    // from raising levels and a long pause from dropping them at once; a 2 s gap falls only 48 ×
    // 0.25 = 12 dB.
    const double elapsed = lastUpdate_ ? std::clamp(now - *lastUpdate_, 0.0, longestStep) : 0.0;
    lastUpdate_ = now;
    // An unchanged written count means the node produced nothing new, so the same block is not
    // analysed twice.
    if (copied > 0 && written != lastWritten_) {
        lastWritten_ = written;
        if (copied < blockSize) {
            // The newest sample always ends the block; what was never written reads as silence.
            std::copy_backward(samples_.begin(), samples_.begin() + std::ptrdiff_t(copied), samples_.end());
            std::fill(samples_.begin(), samples_.end() - std::ptrdiff_t(copied), 0.0f);
        }
        analyze(elapsed);
        return true;
    }
    decay(elapsed);
    return false;
}

void SpectrumAnalyzer::computeLevels() {
    for (std::size_t i = 0; i < blockSize; ++i) windowed_[i] = samples_[i] * window_[i];
    fftwf_execute(static_cast<fftwf_plan>(plan_));
    const auto* out = static_cast<const fftwf_complex*>(spectrumOut_);
    // Twice the transform, as a packed real FFT gives it, so that a bin-centred sine of amplitude 1
    // reads 0 dB against the window's sum; bin 0 keeps the mean alone (the Nyquist bin is dropped).
    const float scale = 1.0f / (windowSum_ * windowSum_);
    levels_[0] = float(10 * std::log10(double(4 * out[0][0] * out[0][0] * scale) + analyzerPowerFloor));
    // With a sine of amplitude 1 centred on a bin, |X| = 4096 / 2 = 2048, so (2 · 2048)² / 4096² =
    // 1 and the bin reads 0 dB.
    for (std::size_t k = 1; k < binCount; ++k) {
        const float re = 2 * out[k][0], im = 2 * out[k][1];
        const float power = (re * re + im * im) * scale + float(analyzerPowerFloor);
        levels_[k] = 10 * std::log10(power);
    }
}

double SpectrumAnalyzer::bandCentre(std::size_t i, std::size_t count) {
    // Three decades spread over count - 1 steps: with 4 bands, band 1 is at 200 Hz and band 3 at
    // 20 kHz.
    if (count < 2) return 20;
    return std::pow(10.0, double(i) / double(count - 1) * 3 + std::log10(20.0));
}

void SpectrumAnalyzer::prepareBands() {
    bandsRate_ = sampleRate_;
    // The width of one FFT bin, about 5.86 Hz at 48 kHz.
    const double bin = sampleRate_ / double(blockSize);
    const double top = std::min(sampleRate_ / 2, 20000.0);
    const auto fill = [&](std::span<Band> table) {
        const double n = double(table.size() - 1);
        const double base = std::log10(20.0);
        for (std::size_t i = 0; i < table.size(); ++i) {
            Band& band = table[i];
            band = Band{};
            // Each band's edges lie half a step either side of its centre on the log scale; a band
            // starting at or above the top (Nyquist or 20 kHz, whichever is lower) stays empty.
            const double lo = std::pow(10.0, (double(i) - 0.5) / n * 3 + base);
            const double hi = std::pow(10.0, (double(i) + 0.5) / n * 3 + base);
            if (!(lo < top)) continue;
            band.empty = false;
            const double first = std::ceil(lo / bin), last = std::floor(std::min(top, hi) / bin);
            // Low bands are narrower than a bin. At 48 kHz, band 0 of 320 spans about 19.8 … 20.2
            // Hz, so first = 4 and last = 3; then p = 20 / 5.86 ≈ 3.41, k = 3, and the level lies
            // 0.41 of the way from bin 3 to bin 4.
            if (last < first) {
                const double p = bandCentre(i, table.size()) / bin;
                // Keeps bin + 1 inside the levels and leaves bin 0 (the mean) out.
                const double k = std::clamp(std::floor(p), 1.0, double(binCount - 2));
                band.interpolate = true;
                band.bin = int(k);
                band.interpolateFrom = float(p - k);
            } else {
                band.from = int(std::max(first, 1.0));
                band.to = int(std::clamp(last, 1.0, double(binCount - 1)));
            }
        }
    };
    fill(bandTable_);
    fill(columnTable_);
}

void SpectrumAnalyzer::bands(std::span<const Band> table, std::span<float> out) const {
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Band& band = table[i];
        float value = floorDb;
        if (!band.empty) {
            if (band.interpolate) {
                const float f = band.interpolateFrom;
                value = levels_[band.bin] * (1 - f) + levels_[band.bin + 1] * f;
            } else {
                // A wide band shows its loudest bin, from … to inclusive, so a narrow tone is not
                // averaged away.
                value = *std::max_element(levels_.begin() + band.from, levels_.begin() + band.to + 1);
            }
        }
        // Interpolated and out-of-range levels are both held to -96 … +6 dB.
        out[i] = std::clamp(value, floorDb, ceilingDb);
    }
}

void SpectrumAnalyzer::analyze(double elapsed) {
    if (bandsRate_ != sampleRate_) prepareBands();
    computeLevels();
    bands(bandTable_, bandLevels_);
    // For a 33 ms step, the spectrum may fall 1.6 dB and a peak 0.8 dB.
    const float fall = float(fallPerSecond * elapsed), peakFall = float(peakFallPerSecond * elapsed);
    for (std::size_t i = 0; i < bandCount; ++i) {
        const float b = bandLevels_[i];
        // The spectrum rises to a new level at once but falls at most `fall` per step.
        spectrum_[i] = std::max(b, spectrum_[i] - fall);
        if (b >= peaks_[i]) {
            peaks_[i] = b;
            peakAge_[i] = 0;
        } else {
            peakAge_[i] += elapsed;
            // A peak stays for a second after its last rise, then falls, but never below the
            // spectrum.
            if (peakAge_[i] > peakHoldSeconds) peaks_[i] = std::max(spectrum_[i], peaks_[i] - peakFall);
        }
    }
    bands(columnTable_, columnLevels_);
    scrollSpectrogram(pixels_, imageHeight, imageWidth, columnLevels_);
    updateScope();
}

void SpectrumAnalyzer::decay(double elapsed) {
    // Nothing falls when no time passed, as on the first update; the test also excludes NaN.
    if (!(elapsed > 0)) return;
    const float fall = float(fallPerSecond * elapsed), peakFall = float(peakFallPerSecond * elapsed);
    for (std::size_t i = 0; i < bandCount; ++i) {
        spectrum_[i] = std::max(spectrum_[i] - fall, floorDb);
        // Here peaks fall straight away at 24 dB/s, held up only by the spectrum beneath them.
        peaks_[i] = std::max(spectrum_[i], peaks_[i] - peakFall);
    }
}

void SpectrumAnalyzer::updateScope() {
    double sum = 0;
    // The floor keeps the arming threshold above zero for a silent block.
    float largest = 1e-6f;
    for (float s : samples_) {
        sum += s;
        largest = std::max(largest, std::fabs(s));
    }
    const float mean = float(sum / double(blockSize));
    std::size_t start = triggerTo;
    bool armed = false;
    // The search stops at 7168 so that the 1024-sample trace ends exactly at sample 8191. A dip 5
    // % of the largest swing below the mean arms the trigger, and a later rise through the mean
    // fires it, so small wiggles around the mean are ignored. The last crossing found in the
    // window wins.
    for (std::size_t i = triggerFrom; i <= triggerTo; ++i) {
        const float d = samples_[i] - mean;
        if (armed || d < -0.05f * largest) {
            armed = true;
            if (samples_[i - 1] < mean && d >= 0) {
                start = i;
                armed = false;
            }
        } else {
            armed = false;
        }
    }
    trigger_ = start;
    // start is at most 7168, so start + 1023 stays inside the block.
    for (std::size_t k = 0; k < scopeSize; ++k) scope_[k] = samples_[start + k] - mean;
}

std::array<std::uint8_t, 3> SpectrumAnalyzer::levelColour(float db) {
    // Maps -96 … 0 dB onto 0 … 4 stop steps: -48 dB gives t = 2, exactly the third stop, and 0 dB
    // gives s = 3 with f = 1, the last stop.
    const float t = std::clamp((db + 96.0f) / 96.0f, 0.0f, 1.0f) * 4;
    const int s = std::min(int(t), 3);
    const float f = t - float(s);
    std::array<std::uint8_t, 3> rgb{};
    for (int c = 0; c < 3; ++c) {
        const float v = analyzerColourStops[s][c] + (analyzerColourStops[s + 1][c] - analyzerColourStops[s][c]) * f;
        rgb[std::size_t(c)] = std::uint8_t(std::clamp(v * 255.0f, 0.0f, 255.0f));
    }
    return rgb;
}

void SpectrumAnalyzer::scrollSpectrogram(std::span<std::uint8_t> pixels, std::size_t rows, std::size_t width,
                                         std::span<const float> column) {
    if (width == 0) return;
    for (std::size_t r = 0; r < rows; ++r) {
        std::uint8_t* row = pixels.data() + r * width * 4;
        // Shifts each row left by one pixel (four bytes). column[rows - 1 - r] flips the order so
        // that column[0] lands in the bottom row.
        std::copy(row + 4, row + width * 4, row);
        const auto rgb = levelColour(column[rows - 1 - r]);
        std::uint8_t* pixel = row + (width - 1) * 4;
        pixel[0] = rgb[0];
        pixel[1] = rgb[1];
        pixel[2] = rgb[2];
        pixel[3] = 255;
    }
}

std::size_t SpectrumAnalyzer::loudestBand() const {
    // max_element returns the first of equal maxima, so the lowest such band wins.
    return std::size_t(std::max_element(spectrum_.begin(), spectrum_.end()) - spectrum_.begin());
}

} // namespace vl

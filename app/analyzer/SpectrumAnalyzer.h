// What one analyzer module shows, computed from the newest 8192 samples of its node: a spectrum of
// 320 logarithmic bands from 20 Hz to 20 kHz that falls 48 dB/s when the sound goes, its held peaks
// (held 1 s, then falling 24 dB/s), a 1024-sample scope trace that starts on a rising crossing of the
// mean, and a scrolling 240 × 160 spectrogram image. One per analyzer view, updated on each redraw.
//
// The FFT is FFTW's single-precision 8192-point real transform; its plan is made once per analyzer,
// under a lock (FFTW's planner is not thread-safe). Every buffer is allocated at creation: an update
// allocates nothing. Main thread (any one thread per analyzer).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vl {

class SynthEngine;

class SpectrumAnalyzer {
public:
    static constexpr std::size_t blockSize = 8192;     // samples analysed at once
    static constexpr std::size_t binCount = 4096;      // FFT bins 0 … 4095
    static constexpr std::size_t bandCount = 320;      // spectrum bands
    static constexpr std::size_t scopeSize = 1024;     // scope trace samples
    static constexpr std::size_t imageWidth = 240;     // spectrogram columns, newest at the right
    static constexpr std::size_t imageHeight = 160;    // spectrogram rows (bands), highest at the top
    static constexpr float floorDb = -96, ceilingDb = 6; // band range
    static constexpr double fallPerSecond = 48;        // the spectrum's fall, dB/s
    static constexpr double peakFallPerSecond = 24;    // a peak's fall after its hold, dB/s
    static constexpr double peakHoldSeconds = 1;
    static constexpr double longestStep = 0.25;        // seconds: a longer gap counts as this
    static constexpr std::size_t triggerFrom = 5120, triggerTo = 7168;

    SpectrumAnalyzer();
    ~SpectrumAnalyzer();
    SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
    SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

    // Reads the newest samples of the node from the engine (none: nothing to read) and analyses them
    // when the node wrote any since the last analysis, else lets the display fall. `now` is a steady
    // time in seconds. True when new samples were analysed.
    bool update(const SynthEngine* engine, std::string_view node, double now);
    // The same with the newest samples given (at most 8192, oldest first), the count of all samples
    // the node has written and the sample rate: what update does after its read.
    bool update(std::span<const float> newest, std::uint64_t written, double sampleRate, double now);

    // The displayed level of each band, dB, -96 … +6.
    std::span<const float> spectrum() const { return spectrum_; }
    // The held peak of each band, dB, never below the spectrum.
    std::span<const float> peaks() const { return peaks_; }
    // The scope trace, signal units with the block's mean removed.
    std::span<const float> scope() const { return scope_; }
    // Hz; the engine's rate from the last update, 48000 before any.
    double sampleRate() const { return sampleRate_; }
    // 160 rows of 240 pixels, row 0 at the top, four bytes a pixel (red, green, blue, alpha 255).
    std::span<const std::uint8_t> spectrogramPixels() const { return pixels_; }
    // Where the last trace starts in the block (7168 when no rising crossing was found).
    std::size_t trigger() const { return trigger_; }

    // The level of each FFT bin of the last analysis, dB (-120 for silence).
    std::span<const float> binLevels() const { return levels_; }
    // The loudest band of the displayed spectrum: its index (the lowest of equals).
    std::size_t loudestBand() const;

    // The centre of band i of `count` bands, Hz: 20 Hz to 20 kHz on a logarithmic scale.
    static double bandCentre(std::size_t i, std::size_t count);
    // The colour of a level in the spectrogram: red, green, blue bytes.
    static std::array<std::uint8_t, 3> levelColour(float db);
    // Moves every row of the image one pixel to the left and writes the column (levels of rows from
    // the bottom up: column[0] is the bottom row) at the right edge.
    static void scrollSpectrogram(std::span<std::uint8_t> pixels, std::size_t rows, std::size_t width,
                                  std::span<const float> column);

    // The parts of an update, public for the benchmarks.
    void analyze(double elapsed);
    void decay(double elapsed);

private:
    struct Band {
        float interpolateFrom = 0; // with `interpolate`: the bin to the left of the centre and
        int bin = 0;               //   the fraction towards the next
        int from = 0, to = 0;      // else the largest level of bins from … to
        bool interpolate = false;
        bool empty = true;         // above the top: stays at the floor
    };
    void computeLevels();
    void prepareBands();
    void bands(std::span<const Band> table, std::span<float> out) const;
    void updateScope();
    bool take(std::size_t copied, std::uint64_t written, double sampleRate, double now);

    std::vector<float> spectrum_, peaks_, scope_;
    std::vector<double> peakAge_;
    std::vector<std::uint8_t> pixels_;
    std::vector<float> window_;
    float windowSum_ = 0;
    std::vector<float> samples_;
    float* windowed_ = nullptr; // FFTW's aligned input
    void* spectrumOut_ = nullptr; // FFTW's 4097 complex outputs
    void* plan_ = nullptr;
    std::vector<float> levels_;
    std::vector<float> bandLevels_, columnLevels_;
    std::vector<Band> bandTable_, columnTable_;
    double bandsRate_ = 0;
    double sampleRate_ = 48000;
    std::uint64_t lastWritten_ = 0;
    std::optional<double> lastUpdate_;
    std::size_t trigger_ = triggerTo;
};

} // namespace vl

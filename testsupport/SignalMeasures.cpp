/*
 * Computes measures of rendered sound from plain float spans, and each function is stateless and
 * independent of the others. Level and single-frequency measures take one pass over the samples.
 * Pitch comes from a normalised difference function with parabolic refinement. magnitudeSpectrum
 * windows the longest power-of-two prefix and runs an in-place FFT; spectralPeaks and aliasEnergy
 * build on its bins and recover the bin spacing from its length, n/2+1 bins for n samples. Empty
 * or too short input yields 0 or an empty result rather than an error.
 */
#include "testsupport/SignalMeasures.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>

namespace vltest {

uint64_t digest(uint64_t hash, std::span<const float> samples) {
    for (float sample : samples) {
        // Each sample's four bytes are fed low byte first, so the digest follows the exact bit
        // pattern: 0 and -0, or two different NaNs, hash differently.
        const uint32_t bits = std::bit_cast<uint32_t>(sample);
        for (int i = 0; i < 4; ++i) {
            hash ^= (bits >> (8 * i)) & 0xFFu;
            // This is the 64-bit FNV prime; xor first, then multiply, for each byte is the FNV-1a
            // order.
            hash *= 0x100000001b3ull;
        }
    }
    return hash;
}

float peak(std::span<const float> signal) {
    float best = 0;
    // Starting from 0 makes an empty signal give 0.
    for (float x : signal) best = std::max(best, std::fabs(x));
    return best;
}

double rms(std::span<const float> signal) {
    if (signal.empty()) return 0;
    double sum = 0;
    // Squares are summed in double so long signals do not lose precision to float accumulation.
    for (float x : signal) sum += double(x) * x;
    return std::sqrt(sum / double(signal.size()));
}

double goertzelPower(std::span<const float> signal, double frequency, double sampleRate) {
    // w is the frequency in radians per sample; for example, 1000 Hz at 48000 Hz gives about
    // 0.1309.
    const double w = 2 * std::numbers::pi * frequency / sampleRate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float x : signal) {
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Power from the last two states alone; the phase of the output is not needed for |X|^2.
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

double toneAmplitude(std::span<const float> signal, double frequency, double sampleRate) {
    const size_t n = signal.size();
    if (n < 2) return 0;
    const double w = 2 * std::numbers::pi * frequency / sampleRate;
    double re = 0, im = 0, windowSum = 0;
    for (size_t i = 0; i < n; ++i) {
        // The Hann window here spans n-1, so the first and last samples weigh 0. A sine of
        // amplitude A correlates to about A·windowSum/2, which the final 2/windowSum undoes.
        const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n - 1));
        re += window * signal[i] * std::cos(w * double(i));
        im -= window * signal[i] * std::sin(w * double(i));
        windowSum += window;
    }
    return 2 * std::hypot(re, im) / windowSum;
}

double estimatePitch(std::span<const float> signal, double sampleRate, double minHz, double maxHz) {
    // Lags are in samples. At 48000 Hz with 20 to 5000 Hz, minLag is 9 and maxLag is 2401, so the
    // signal needs at least 4804 samples.
    const size_t minLag = std::max<size_t>(2, size_t(sampleRate / maxHz));
    const size_t maxLag = size_t(sampleRate / minHz) + 1;
    if (signal.size() < 2 * maxLag + 2) return 0;
    // The window leaves room for the largest lag computed, maxLag+1, so signal[i + lag] stays in
    // range.
    const size_t window = signal.size() - maxLag - 1;

    // Cumulative-mean-normalised difference function.
    std::vector<double> raw(maxLag + 2, 0.0), d(maxLag + 2, 1.0);
    double running = 0;
    for (size_t lag = 1; lag <= maxLag + 1; ++lag) {
        double sum = 0;
        for (size_t i = 0; i < window; ++i) {
            const double diff = double(signal[i]) - double(signal[i + lag]);
            sum += diff * diff;
        }
        raw[lag] = sum;
        running += sum;
        // Each difference is divided by the mean of the differences up to this lag. A silent
        // signal, where every sum is 0, leaves every d at 1 and so finds no pitch.
        d[lag] = running > 0 ? sum * double(lag) / running : 1.0;
    }

    // The first dip below the threshold, followed down to its minimum.
    size_t best = 0;
    for (size_t lag = minLag; lag <= maxLag; ++lag) {
        // Once a lag drops under 0.15, the loop walks down to the bottom of the dip, so best is
        // the dip's minimum and not its first point.
        if (d[lag] < 0.15) {
            while (lag + 1 <= maxLag && d[lag + 1] < d[lag]) ++lag;
            best = lag;
            break;
        }
    }
    // With no dip under the threshold, the lowest value in range is taken instead, and 0 is
    // returned unless it is at most 0.5.
    if (best == 0) {
        best = minLag;
        for (size_t lag = minLag; lag <= maxLag; ++lag)
            if (d[lag] < d[best]) best = lag;
        if (d[best] > 0.5) return 0;
    }
    // The raw difference is close to a parabola around its minimum; the normalised one is not.
    double refined = double(best);
    // best is at least minLag, which is at least 2, and at most maxLag; raw holds lags up to
    // maxLag+1, so both neighbours exist.
    const double a = raw[best - 1], b = raw[best], c = raw[best + 1];
    const double denominator = a - 2 * b + c;
    // The vertex of the parabola through the three values. For a=4, b=1, c=2 the denominator is 4
    // and the lag moves by +0.25 towards the smaller neighbour. A flat or concave shape keeps the
    // whole lag.
    if (denominator > 0) refined += 0.5 * (a - c) / denominator;
    return sampleRate / refined;
}

size_t firstAbove(std::span<const float> signal, float threshold) {
    for (size_t i = 0; i < signal.size(); ++i)
        if (std::fabs(signal[i]) > threshold) return i;
    // The comparison is strict, so a sample exactly at the threshold does not count; an empty
    // signal returns 0.
    return signal.size();
}

std::vector<double> magnitudeSpectrum(std::span<const float> signal) {
    size_t n = 1;
    while (n * 2 <= signal.size()) n *= 2;
    if (n < 2) return {};
    std::vector<std::complex<double>> x(n);
    double windowSum = 0;
    for (size_t i = 0; i < n; ++i) {
        // Periodic Hann over n, unlike the n-1 span in toneAmplitude; windowSum later removes its
        // gain.
        const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n));
        x[i] = window * signal[i];
        windowSum += window;
    }
    // Iterative radix-2 FFT.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    // Butterfly stages double in length; w steps through that length's roots of unity, starting
    // from 1 in each block.
    for (size_t length = 2; length <= n; length <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi / double(length));
        for (size_t start = 0; start < n; start += length) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < length / 2; ++k) {
                const auto u = x[start + k];
                const auto v = x[start + k + length / 2] * w;
                x[start + k] = u + v;
                x[start + k + length / 2] = u - v;
                w *= step;
            }
        }
    }
    std::vector<double> magnitudes(n / 2 + 1);
    // Scaling by 2/windowSum makes a sine on a bin read its amplitude. Bins 0 and n/2 get the same
    // factor.
    for (size_t k = 0; k <= n / 2; ++k) magnitudes[k] = 2 * std::abs(x[k]) / windowSum;
    return magnitudes;
}

std::vector<SpectralPeak> spectralPeaks(std::span<const float> signal, double sampleRate, size_t count,
                                        double minHz) {
    const std::vector<double> m = magnitudeSpectrum(signal);
    std::vector<SpectralPeak> peaks;
    if (m.size() < 3) return peaks;
    // m.size()-1 equals n/2, so binHz is sampleRate/n.
    const double binHz = sampleRate / double(2 * (m.size() - 1));
    for (size_t k = 1; k + 1 < m.size(); ++k) {
        // The bin must be strictly above its left neighbour and at least its right one, so a
        // two-bin flat top counts once, at its left bin. Zero bins are skipped so the ratio r is
        // defined.
        if (!(m[k] > m[k - 1] && m[k] >= m[k + 1]) || m[k] <= 0) continue;
        // The Hann window's main lobe gives the offset from the bin exactly for a lone sine: with r the
        // larger neighbour over the peak bin, offset = (2r - 1) / (r + 1) towards that neighbour.
        const bool right = m[k + 1] > m[k - 1];
        const double r = (right ? m[k + 1] : m[k - 1]) / m[k];
        // A ratio of 0.5 gives offset 0 and a ratio of 1 gives 0.5. The clamp keeps the offset
        // within half a bin for shapes that are not a lone sine.
        const double offset = std::clamp((2 * r - 1) / (r + 1), 0.0, 0.5) * (right ? 1 : -1);
        const double x = std::numbers::pi * offset;
        // The main lobe's response at that offset relative to its peak; dividing by it restores
        // the amplitude. Offset 0.5 gives about 0.8488.
        const double lobe = offset == 0 ? 1.0 : std::sin(x) / x / (1 - offset * offset);
        const SpectralPeak peak{(double(k) + offset) * binHz, m[k] / lobe};
        if (peak.frequency >= minHz) peaks.push_back(peak);
    }
    // Only the strongest `kept` peaks are sorted. A count of 0 gives an empty list, and a count
    // above the number found keeps them all.
    const size_t kept = std::min(count, peaks.size());
    std::partial_sort(peaks.begin(), peaks.begin() + std::ptrdiff_t(kept), peaks.end(),
                      [](const SpectralPeak& x, const SpectralPeak& y) { return x.amplitude > y.amplitude; });
    peaks.resize(kept);
    return peaks;
}

double reverberationTime(std::span<const float> response, double sampleRate) {
    std::vector<double> remaining(response.size() + 1, 0.0);
    // remaining[i] is the energy from sample i to the end (backward integration), with
    // remaining[size] left at 0.
    for (size_t i = response.size(); i-- > 0;)
        remaining[i] = remaining[i + 1] + double(response[i]) * double(response[i]);
    // A silent or empty response has no decay to measure and returns 0.
    if (remaining[0] <= 0) return 0;
    // Least-squares line through the decay curve in dB between the two levels.
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    bool fell = false;
    for (size_t i = 0; i < response.size(); ++i) {
        // Levels are relative to the total energy, so the curve starts at 0 dB and falls. Zero
        // remaining energy maps to -400, which lies below -35.
        const double db = remaining[i] > 0 ? 10 * std::log10(remaining[i] / remaining[0]) : -400.0;
        if (db > -5) continue;
        // The fit takes only points between -5 and -35 dB. Reaching below -35 sets fell; a curve
        // that never gets there returns 0.
        if (db < -35) {
            fell = true;
            break;
        }
        const double t = double(i) / sampleRate;
        n += 1;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
    }
    if (!fell || n < 2) return 0;
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    // The slope is in dB per second, so -60/slope is the time to fall 60 dB: -120 dB/s gives 0.5
    // s.
    return slope < 0 ? -60 / slope : 0;
}

double aliasEnergy(std::span<const float> signal, std::span<const double> fundamentals, double sampleRate) {
    const std::vector<double> spectrum = magnitudeSpectrum(signal);
    if (spectrum.size() < 2) return 0;
    const double binWidth = sampleRate / double((spectrum.size() - 1) * 2);
    double energy = 0;
    // The scan starts at bin 4, skipping DC and the lowest bins.
    for (size_t k = 4; k < spectrum.size(); ++k) {
        const double f = double(k) * binWidth;
        bool near = false;
        for (double fundamental : fundamentals) {
            // The nearest multiple of each fundamental; a harmonic of 0 or at or above Nyquist
            // does not count. With 1000 Hz and 10 Hz bins, a bin at 3150 Hz lies 150 Hz from 3000,
            // within 200, so it is not counted.
            const double harmonic = std::round(f / fundamental) * fundamental;
            near = near || (harmonic > 0 && harmonic < sampleRate / 2 && std::fabs(f - harmonic) <= 20 * binWidth);
        }
        if (!near) energy += spectrum[k] * spectrum[k];
    }
    return energy;
}

} // namespace vltest

// The band-limiting tables of the oscillators: the correction that turns an ideal step or an ideal
// ramp into a band-limited one, sampled at 256 sub-sample positions over 24 samples.
#pragma once

namespace se::dsp {

// Samples a correction spans, 12 on each side of the discontinuity.
inline constexpr int blepTaps = 24;
// Sub-sample positions per tap; the last repeats the next tap's first.
inline constexpr int blepColumns = 257;
// Floats of one table, and of the step table followed by the ramp table.
inline constexpr int blepTableFloats = blepTaps * blepColumns;
inline constexpr int blepTablesFloats = 2 * blepTableFloats;

// Fills `tables` (blepTablesFloats floats) with the step table followed by the ramp table, tap-major:
// tap j, column k at j * 257 + k describes the instant x = j - 12 + k / 256 samples after a
// discontinuity at x = 0. Step entries hold the band-limited unit step minus the ideal one (column 256
// of tap 11 is the instant of the step, before it; column 0 of tap 12 the same instant after it); ramp
// entries hold the running integral of the band-limited step minus max(x, 0). The band limit is a
// Kaiser-windowed sinc (beta 6.5) with its cutoff at 0.84 of the Nyquist frequency. Any thread.
void buildBlepTables(float* tables);

// The one copy of the tables that every oscillator reads, built by the first call under a thread-safe
// one-time initialisation and never freed or rebuilt. Loading thread (the first call builds).
const float* sharedBlepTables();

// The same two tables column-major, so that one column's 24 taps lie side by side: the step table's
// 257 columns then the ramp table's, column k, tap j at k * 24 + j. One copy, built with the tables.
const float* sharedBlepColumns();

} // namespace se::dsp

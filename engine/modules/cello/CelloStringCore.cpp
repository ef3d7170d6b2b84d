#include "modules/cello/CelloStringCore.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "modules/ModuleMath.h"
#include "modules/dsp/Vectorize.h"

namespace se::graph {

namespace {

// The friction law, the hair and the loops' constants.
constexpr double muStatic = 1.02, muDynamic = 0.45, stribeckVelocity = 0.228, stickFraction = 0.75;
constexpr double bristleDamping = 0.5, dampingFalloff = 100;
constexpr double thermalSoftening = 0.7, thermalHalf = 15, heatCapacity = 5e-5, coolingTime = 0.002;
constexpr double hairStiffness = 48297, hairMass = 57.7, hairDamping = 0.0042;
constexpr double lossSplit = 1, torsionRatio = 2.5, torsionLoss = 20, forceBrightness = 1;
constexpr double stiffnessExponent = 2, stiffnessCap = 3, rosinNoise = 0.045;
constexpr double forceReference = 2.9806259314456036;     // the bow force that the tone shelf calls 1
constexpr double stiffnessReference = 2.9797852941176473; // the normal load at which bristles take rosinK

// The torsional loops' gain.
const double torsionGain = 0.7 * std::exp(-pi / (2 * torsionLoss));

// The tone shelf's gain − 1 at its extremes, −5 dB and +5 dB.
const double shelfLeast = -0.4376586748096509;
const double shelfMost = std::exp(5.0 * (std::numbers::ln10 / 20)) - 1;

// x limited to [lo, hi]; a value that is not a number takes lo.
double limit(double x, double lo, double hi) {
    return x > lo ? (x < hi ? x : hi) : lo;
}

uint32_t powerOfTwoAtLeast(uint64_t needed) {
    uint32_t length = 1;
    while (length < needed) length *= 2;
    return length;
}

// The four-point Lagrange read of a ring `delay` samples back from `write`: the cubic through the
// samples at k − 1, k, k + 1 and k + 2, evaluated at the fraction x past k.
double lagrangeRead(const float* line, uint32_t mask, uint32_t write, double delay) {
    const double position = double(write) + double(mask + 1) - delay;
    const auto whole = int64_t(position); // the position is positive: the rings outlast every delay
    const double x = position - double(whole);
    const auto base = uint32_t(whole);
    const double s0 = line[(base - 1) & mask], s1 = line[base & mask], s2 = line[(base + 1) & mask],
                 s3 = line[(base + 2) & mask];
    const double c1 = s2 - (s0 * (1.0 / 3) + s1 * 0.5 + s3 * (1.0 / 6));
    const double c2 = 0.5 * (s0 + s2) - s1;
    const double c3 = (s3 - s0) * (1.0 / 6) + 0.5 * (s1 - s2);
    return s1 + x * (c1 + x * (c2 + x * c3));
}

float flushedWave(double v) {
    const auto f = float(v);
    return std::fabs(f) < 1e-15f ? 0.0f : f;
}

struct OnePole {
    double b0 = 0.9999, pole = 0, delay = 0;
};

// The one-pole y = b0·x + p·y' whose gain is g0 at w0 and gH at wH (given by their cosines and w0's
// sine), with its phase delay at w0.
OnePole designOnePole(double g0, double gH, double w0, double c0, double s0, double cH) {
    OnePole f;
    double p = 0;
    const double r = (g0 / gH) * (g0 / gH);
    if (c0 > cH && r > 1.000000001) {
        const double A = 1 - r, B = -2 * (cH - r * c0);
        const double disc = B * B - 4 * A * A;
        if (disc >= 0) {
            p = (-B - std::sqrt(disc)) / (2 * A);
            if (!(p > 0 && p < 1)) {
                p = (std::sqrt(disc) - B) / (2 * A);
                if (!(p > 0 && p < 1)) p = 0;
            }
        }
    }
    p = std::clamp(p, 0.0, 0.9);
    f.pole = p;
    if (p == 0) { // a plain gain, without phase
        f.b0 = std::min(g0, 0.9999);
        f.delay = 0;
        return f;
    }
    f.b0 = std::min(g0 * std::sqrt(1 - 2 * p * c0 + p * p), 0.9999 * (1 - p));
    f.delay = std::atan2(p * s0, 1 - p * c0) / w0;
    return f;
}

} // namespace

const CelloStringCore::OpenString CelloStringCore::strings[4] = {
    {65.41, 138, 9, 0.18, 0.01},
    {98, 132, 8, 0.225, 0.005},
    {146.83, 136, 7, 0.3, 0},
    {220, 150, 6, 0.375, 0},
};

uint32_t CelloStringCore::transverseLength(double sampleRate) {
    return powerOfTwoAtLeast(uint64_t(std::floor(sampleRate / 30)) + 16);
}

uint32_t CelloStringCore::torsionalLength(double sampleRate) {
    return powerOfTwoAtLeast(uint64_t(std::floor(sampleRate / 30 / 5.5)) + 16);
}

void CelloStringCore::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
    const uint32_t n1 = transverseLength(sampleRate), n2 = torsionalLength(sampleRate);
    lines_[0].assign(n1, 0.0f);
    lines_[1].assign(n1, 0.0f);
    lines_[2].assign(n2, 0.0f);
    lines_[3].assign(n2, 0.0f);
    mask1_ = n1 - 1;
    mask2_ = n2 - 1;
    const double rate = sampleRate;
    auto k = [](double x) { return 1 - std::exp(-x); };
    kPeriod_ = k(1 / (0.0006 * rate));
    kBeta_ = k(1 / (0.01 * rate));
    kZ_ = k(1 / (0.012 * rate));
    kForceLevel_ = k(1 / (0.05 * rate));
    kJunction_ = k(1 / (0.05 * rate));
    kUp_ = k(1 / (0.04 * rate));
    kDown_ = k(1 / (0.25 * rate));
    kTone_ = k(2 * pi * 1500 / rate);
    kTransientNoise_ = k(2 * pi * 1800 / rate);
    kRosin_ = k(2 * pi * 2500 / rate);
    kForceNoise_ = k(2 * pi * 35 / rate);
    transientDecay_ = std::exp(-1 / (0.006 * rate));
    dcPole_ = 1 - 2 * pi * 5 / rate;
    dt_ = 1 / rate;
    hairGain_ = 1 / (hairStiffness * dt_ + hairDamping * rate + hairMass);
    silence();
}

void CelloStringCore::silence() {
    for (auto& line : lines_) std::fill(line.begin(), line.end(), 0.0f);
    i1_ = i2_ = 0;
    period_ = beta_ = Zimp_ = -1;
    lossA_ = lossB_ = fingerState_ = toneLow_ = forceLevel_ = torsionC_ = torsionD_ = 0;
    bristle_ = hairX_ = hairV_ = lastV_ = temperature_ = 0;
    lastFall_ = 1;
    rosinState_ = forceNoiseState_ = dcX_ = dcY_ = 0;
    level_ = chunkPeak_ = 0;
    designCounter_ = 0;
    shelfLevel_ = shelfK_ = shelfSlope_ = 0;
    junctionLevel_ = 0;
    goodPeriods_ = 0;
    sliding_ = false;
    cycles_ = prevRelVel_ = bowChange_ = lastSpeed_ = 0;
    transient = shiftNoise = noiseLow1_ = noiseLow2_ = 0;
    tuneCents_ = 5;
    tuneFactor_ = std::exp2(tuneCents_ / 1200);
}

void CelloStringCore::drawNoteValues() {
    noteRandom_ = std::exp2(0.5 * (2 * rng.unit() - 1));
    kUp_ = 1 - std::exp(-1 / ((0.7 + 0.6 * rng.unit()) * 0.04 * sampleRate_));
    kRosin_ = 1 - std::exp(-2 * pi * 1500 * std::exp2(1.4 * rng.unit()) / sampleRate_);
}

double CelloStringCore::readTransverse(const std::vector<float>& line, double delay) const {
    return lagrangeRead(line.data(), mask1_, i1_, delay);
}

double CelloStringCore::readTorsional(const std::vector<float>& line, double delay) const {
    return lagrangeRead(line.data(), mask2_, i2_, delay);
}

void CelloStringCore::designFilters(const OpenString& row, const ChunkParameters& chunk) {
    const double rate = sampleRate_;
    rosinStiffness_ = std::clamp(chunk.rosinK, 5000.0, 500000.0);
    const double f0 = rate / period_;
    const double w0 = 2 * pi * f0 / rate;
    const double wH = 2 * pi * std::min(0.4 * rate, 3000.0) / rate;

    // Decay rate 1/T60(f) = a + b·f²: the open frequency decays in Td, 3000 Hz in Tb.
    const double Tb = std::max(chunk.brightness * row.decayHigh, 0.01);
    const double Td = std::max(chunk.decay * row.decayLow, 0.05);
    const double open2 = row.frequency * row.frequency;
    const double b = std::max((1 / Tb - 1 / Td) / (3000.0 * 3000.0 - open2), 0.0);
    const double a = std::max(1 / Td - b * open2, 0.0);
    double Thi = 1 / (a + b * 3000.0 * 3000.0);
    double Tlo = 1 / (a + b * f0 * f0);
    if (chunk.releaseTime > 0) {
        Thi = std::min(Thi, 0.5 * chunk.releaseTime);
        Tlo = std::min(Tlo, chunk.releaseTime);
    }
    const double seconds = period_ / rate;
    const double gLo = std::pow(10.0, -3 * seconds / Tlo);
    const double gHi = std::min(std::pow(10.0, -3 * seconds / Thi), 0.9999 * gLo);

    const double s = std::clamp(lossSplit + (1 - lossSplit) * beta_, 0.02, 1.0);
    const double c0 = std::cos(w0), s0 = std::sin(w0), cH = std::cos(wH);
    // With the whole loss on the bridge side (s = 1) the nut side's filter is a plain unit gain.
    const OnePole A = s == 1 ? designOnePole(gLo, gHi, w0, c0, s0, cH)
                             : designOnePole(std::pow(gLo, s), std::pow(gHi, s), w0, c0, s0, cH);
    const OnePole B = s == 1 ? designOnePole(1, 1, w0, c0, s0, cH)
                             : designOnePole(std::pow(gLo, 1 - s), std::pow(gHi, 1 - s), w0, c0, s0, cH);
    b0A_ = A.b0;
    poleA_ = A.pole;
    delayA_ = A.delay;
    b0B_ = B.b0;
    poleB_ = B.pole;
    delayB_ = B.delay;

    if (chunk.stopped) {
        // The finger: the bilinear transform of (6s + 400000) / ((2·Z + 6)s + 400000), whose phase at
        // w0 (e^(−jw0) = c0 − j·s0) lengthens the nut side.
        const double k = (2 * Zimp_ + 6) * 2 * rate;
        fb0_ = (400000 + 12 * rate) / (k + 400000);
        fb1_ = (400000 - 12 * rate) / (k + 400000);
        fa1_ = (400000 - k) / (k + 400000);
        delayB_ += (-std::atan2(fb1_ * -s0, fb0_ + fb1_ * c0) + std::atan2(fa1_ * -s0, 1.0 + fa1_ * c0)) / w0;
    }
    tb0_ = torsionGain;
}

void CelloStringCore::aimShelf() {
    // 3.5 dB a doubling of the force level, 0 dB at 2^1.26, within ±5 dB. Between designs the gain
    // follows the level along its tangent: smoothed over 50 ms, the level moves little in 16 samples.
    const double level = std::max(forceLevel_, 0.05);
    const double gdb = forceBrightness * 3.5 * (std::log2(level) - 1.26);
    shelfLevel_ = forceLevel_;
    if (gdb < -5) {
        shelfK_ = shelfLeast;
        shelfSlope_ = 0;
    } else if (gdb > 5) {
        shelfK_ = shelfMost;
        shelfSlope_ = 0;
    } else {
        const double gain = std::exp(gdb * (std::numbers::ln10 / 20));
        shelfK_ = gain - 1;
        shelfSlope_ = forceLevel_ > 0.05
                          ? gain * (std::numbers::ln10 / 20) * forceBrightness * 3.5 / (std::numbers::ln2 * level)
                          : 0;
    }
}

[[gnu::always_inline]] inline double CelloStringCore::solveBowContact(double vh, double vb, double Fn, double Y) {
    const double rate = sampleRate_, dt = dt_;
    rosinState_ += (gauss4() - rosinState_) * kRosin_;
    const double mu = (1 - thermalSoftening * temperature_ / (thermalHalf + temperature_)) *
                      (1 + 4 * rosinNoise * (0.55 + 0.9 * bowChange_ * noteRandom_) * rosinState_);
    const double h = hairGain_;
    const double vfree = (vh - vb) + h * hairStiffness * hairX_ - h * hairDamping * rate * hairV_;
    const double Ytot = Y + h;
    const double load = std::max(Fn / Zimp_, 0.02) / stiffnessReference;
    const double sigma0 = rosinStiffness_ * std::min(std::pow(load, stiffnessExponent), stiffnessCap);
    const double z = bristle_;
    const double slipScale = mu * Fn / sigma0; // the steady deflection per unit of friction coefficient

    // The bristles slip partly once |z| passes stickFraction × the steady deflection zss, which falls
    // with |v| toward muDynamic × slipScale but never below it. While |z| stays under stickFraction
    // times that least zss the bristles stick at any trial velocity, and a trial needs neither zss nor
    // the exponential of the Stribeck curve.
    const double az = std::fabs(z);
    const double leastSteady = std::max(slipScale >= 0 ? muDynamic * slipScale : 0.0, 1e-15);
    const bool maySlip = !(az <= stickFraction * leastSteady);

    // A trial sliding velocity v: the bristle deflection after the step, the force it gives, the
    // residual of the balance between the string's admittance and that force, and the residual's
    // slope dr/dv for Newton's step (one-sided at the kinks: |v| at 0, the edges of the partial slip).
    // `fall` is e^(−|v| / stribeckVelocity) when the trial needed it, else negative.
    struct Trial {
        double v, z, F, r, slope, fall;
    };
    auto trial = [&](double v, double knownFall = -1) {
        const double av = std::fabs(v), sv = v < 0 ? -1.0 : 1.0;
        double slip = 0, dSlip = 0; // alpha·dt·|v| / zss in the bristle step's denominator, and its slope
        double fall = -1;
        if (maySlip && !(z == 0 || (v > 0 && z <= 0) || (v <= 0 && z > 0))) {
            fall = knownFall >= 0 ? knownFall : std::exp(av * (-1 / stribeckVelocity));
            const double zssRaw = (muDynamic + (muStatic - muDynamic) * fall) * slipScale;
            const double zss = std::max(zssRaw, 1e-15);
            const double perZss = 1 / zss;
            const double dzss =
                zssRaw > 1e-15 ? (muStatic - muDynamic) * slipScale * fall * (-sv / stribeckVelocity) : 0;
            double alpha = 0, dalpha = 0;
            if (az >= zss) {
                alpha = 1;
            } else if (az > stickFraction * zss) {
                // between zba = stickFraction·zss and zss the bristles slip more and more
                const double phase = pi / (1 - stickFraction) * (az * perZss - (1 + stickFraction) / 2);
                const double sine = std::sin(phase);
                alpha = 0.5 + 0.5 * sine;
                const double cosine = std::sqrt(std::max(1 - sine * sine, 0.0));
                dalpha = 0.5 * cosine * (-pi / (1 - stickFraction) * az * perZss * perZss) * dzss;
            }
            slip = alpha * dt * av * perZss;
            dSlip = dt * perZss * (dalpha * av + alpha * sv - alpha * av * dzss * perZss);
        }
        Trial t;
        t.v = v;
        t.fall = fall;
        const double perDenominator = slip == 0 ? 1.0 : 1 / (1 + slip);
        t.z = (z + v * dt) * perDenominator;
        const double perDamping = 1 / (1 + dampingFalloff * av);
        const double damping = bristleDamping * perDamping;
        t.F = sigma0 * t.z + damping * (t.z - z) * rate;
        t.r = Ytot * t.F + v - vfree;
        const double dz = (dt - t.z * dSlip) * perDenominator;
        const double dDamping = -damping * dampingFalloff * sv * perDamping;
        t.slope = Ytot * (sigma0 * dz + rate * (dDamping * (t.z - z) + damping * dz)) + 1;
        return t;
    };

    // The Stribeck fall at v from a trial's, when v is within a few thousandths of stribeckVelocity of
    // it: e^(−δ/stribeckVelocity) by its series to the fourth power, exact to rounding. Newton's later
    // steps are that short; elsewhere (negative) the trial takes the exponential.
    auto fallNear = [](const Trial& from, double v) {
        const double x = (std::fabs(from.v) - std::fabs(v)) * (1 / stribeckVelocity);
        if (!(from.fall >= 0 && std::fabs(x) <= 1e-3)) return -1.0;
        return from.fall * (1 + x * (1 + x * (0.5 + x * (1.0 / 6 + x * (1.0 / 24)))));
    };

    // Where the bristles stick (alpha = 0) the balance is C + A·v + B·v / (1 + D·|v|) = 0, rising with
    // v, whose root is a quadratic's. Most samples' solutions are that root: always while the bristles
    // cannot slip, or when it moves against their deflection, where they always stick; often besides,
    // when they stick there. Newton then only polishes it. When the bristles slip at that root Newton
    // starts from the last sample's solution instead, or from the root when that is nearer.
    const double A = 1 + Ytot * sigma0 * dt, B = Ytot * bristleDamping, D = dampingFalloff;
    const double C = Ytot * sigma0 * z - vfree;
    // w = |v| solves A·D·w² + (A + B + c·D)·w + c = 0 with c = −|C|, taken in the stable form.
    const double c = -std::fabs(C);
    const double p = A + B + c * D;
    const double root = std::sqrt(p * p - 4 * A * D * c);
    const double w = p >= 0 ? -2 * c / (p + root) : (root - p) / (2 * A * D);
    Trial at = trial(std::isfinite(w) ? (C > 0 ? -w : w) : lastV_);
    if (!(std::fabs(at.r) <= 1e-10)) {
        const Trial last = trial(lastV_, lastFall_);
        if (!(std::fabs(at.r) <= std::fabs(last.r))) at = last;
    }
    int32_t steps = 0;
    while (std::fabs(at.r) > 1e-10 && steps < 24) {
        ++steps;
        double slope = at.slope;
        if (std::fabs(slope) < 1e-9) slope = slope < 0 ? -1e-9 : 1e-9;
        const double step = -at.r / slope;
        double lambda = 1;
        Trial tried = at;
        for (int attempt = 0; attempt < 10; ++attempt) {
            tried = trial(at.v + lambda * step, fallNear(at, at.v + lambda * step));
            if (std::fabs(tried.r) < std::fabs(at.r)) break;
            lambda *= 0.5;
        }
        at = tried; // the last point tried is taken in any case
    }
    // Bisection when Newton leaves a residual: the balance's residual rises with v.
    bool bisected = false;
    if (std::fabs(at.r) >= 1e-8) {
        bisected = true;
        const double w = (muStatic * 3 * Fn + 1) * Ytot + 0.1;
        double lo = vfree - w, hi = vfree + w;
        for (int i = 0; i < 60; ++i) {
            const double mid = 0.5 * (lo + hi);
            if (trial(mid).r > 0)
                hi = mid;
            else
                lo = mid;
        }
        at = trial(0.5 * (lo + hi));
    }
    if (iterationCounts_ != nullptr) ++iterationCounts_[bisected ? iterationBins - 1 : steps];
    const double v = at.v, F = at.F, zn = at.z;

    temperature_ = std::max(temperature_ + (std::fabs(F * v) / heatCapacity - temperature_ / coolingTime) * dt, 0.0);
    hairV_ = h * (hairDamping * rate * hairV_ + F - hairStiffness * hairX_);
    hairX_ += dt * hairV_;
    bristle_ = zn;
    lastV_ = v;
    lastFall_ = at.fall; // the Stribeck fall at lastV when this solve needed it, for the next one
    return F;
}

void CelloStringCore::trackPitch(double vb, double f) {
    const double s = std::fabs(lastV_);
    const double thr = 0.3 * std::fabs(vb) + 0.1;
    if (s > thr && !sliding_) {
        // A break-away: how many nominal periods since the last, to the sub-sample.
        const double frac = std::clamp((s - thr) / std::max(s - prevRelVel_, 1e-9), 0.0, 1.0);
        const double adj = frac * f / sampleRate_;
        const double c = cycles_ - adj;
        if (c >= 0.75) {
            if (c > 0.96 && c < 1.04) {
                ++goodPeriods_;
                if (goodPeriods_ >= 3) {
                    tuneCents_ = std::clamp(
                        tuneCents_ + std::clamp(1200 * std::log2(c), -20.0, 20.0) / (0.12 * f), -50.0, 50.0);
                    tuneFactor_ = std::exp2(tuneCents_ / 1200);
                }
            } else {
                goodPeriods_ = 0;
            }
            cycles_ = adj;
        }
    }
    if (cycles_ > 1.3) {
        cycles_ = 0;
        goodPeriods_ = 0;
    }
    sliding_ = s > thr;
    prevRelVel_ = s;
}

// The loop that runs every sample, with the friction solve inlined into it, is also compiled for AVX2.
SE_VECTOR_CLONES void CelloStringCore::render(const float* freq, const float* speed, const float* force,
                                              const float* position, float* out, int32_t n,
                                              const ChunkParameters& chunk, bool ends) {
    const double rate = sampleRate_;
    const OpenString& row = strings[std::clamp(chunk.stringIndex, 0, 3)];
    const double Ztarget = row.impedance();
    if (Zimp_ < 0) Zimp_ = Ztarget;
    std::vector<float>& A = lines_[0];
    std::vector<float>& B = lines_[1];
    std::vector<float>& C = lines_[2];
    std::vector<float>& D = lines_[3];
    float peak = 0;
    bool bad = false;
    for (int32_t j = 0; j < n; ++j) {
        const double f = limit(freq[j], 30, 0.3 * rate);
        cycles_ += f / rate;
        Zimp_ += (Ztarget - Zimp_) * kZ_;
        const double ft = std::min(f * tuneFactor_, 0.3 * rate);
        const double b = limit(double(position[j]) + row.positionOffset, 0.02, 0.125);
        if (period_ < 0)
            period_ = rate / ft;
        else
            period_ += (rate / ft - period_) * kPeriod_;
        if (beta_ < 0)
            beta_ = b;
        else
            beta_ += (b - beta_) * kBeta_;
        const bool redesign = designCounter_ == 0;
        if (redesign) designFilters(row, chunk);
        designCounter_ = (designCounter_ + 1) % 16;

        // The two sides' lengths: the bow stays at least a filter delay and a little from either end.
        const double q = (std::max(delayA_, delayB_) + 2.2) / period_;
        const double bc = beta_ < q ? q : std::min(beta_, 1 - q);
        const double DA = std::max(bc * period_ - delayA_, 2.0);
        const double DB = std::max((1 - bc) * period_ - delayB_, 2.0);

        const double a = readTransverse(A, DA);
        lossA_ = b0A_ * a + poleA_ * lossA_;
        const double nb = readTransverse(B, DB);
        lossB_ = b0B_ * nb + poleB_ * lossB_;
        if (chunk.stopped) {
            const double y = fb0_ * lossB_ + fingerState_;
            fingerState_ = fb1_ * lossB_ - fa1_ * y;
            lossB_ = y;
        }

        double noise = 0;
        if (transient > 1e-4 || shiftNoise > 1e-4) {
            const double g = gauss4();
            noiseLow1_ += (g - noiseLow1_) * kTransientNoise_;
            noiseLow2_ += (noiseLow1_ - noiseLow2_) * kTransientNoise_;
            noise = (shiftNoise + transient) * junctionLevel_ * noiseLow2_ * 1.6;
            transient *= transientDecay_;
        }

        const double c = readTorsional(C, std::max(DA / 5.5, 2.0));
        const double d = readTorsional(D, std::max(DB / 5.5, 2.0));
        torsionC_ = tb0_ * c + tpole_ * torsionC_;
        torsionD_ = tb0_ * d + tpole_ * torsionD_;

        const double vh = noise - lossB_ - lossA_ - torsionC_ - torsionD_;
        junctionLevel_ += (std::fabs(vh) - junctionLevel_) * kJunction_;
        const double Yt = 1 / (2 * Zimp_);
        const double Yr = 1 / (2 * torsionRatio * Zimp_);
        const double fj = force[j];
        forceLevel_ += (std::max(fj, 0.0) / forceReference - forceLevel_) * kForceLevel_;
        if (redesign) aimShelf();

        double F = 0;
        if (Zimp_ * fj > 1e-6) {
            forceNoiseState_ += (gauss4() - forceNoiseState_) * kForceNoise_;
            const double s = std::fabs(double(speed[j]));
            const double change = std::min(std::fabs(s - lastSpeed_) * rate * 0.25, 1.0);
            lastSpeed_ = s;
            bowChange_ += (change - bowChange_) * (change > bowChange_ ? kUp_ : kDown_);
            const double Fn = Zimp_ * fj * std::max(1 + 0.06 * forceNoiseState_, 0.2);
            F = solveBowContact(vh, speed[j], Fn, Yt + Yr);
            trackPitch(speed[j], f);
        } else {
            bristle_ *= 0.9;
            hairX_ *= 0.99;
            hairV_ = 0;
            lastV_ = 0;
            lastFall_ = 1;
            temperature_ *= 0.99;
        }

        A[i1_] = flushedWave((noise - lossB_) - F * Yt);
        B[i1_] = flushedWave(-lossA_ - F * Yt);
        C[i2_] = flushedWave(-torsionD_ - F * Yr);
        D[i2_] = flushedWave(-torsionC_ - F * Yr);
        i1_ = (i1_ + 1) & mask1_;
        i2_ = (i2_ + 1) & mask2_;

        // The force on the bridge, without DC, shelved above 1500 Hz by the bow's force.
        const double y = Zimp_ * (a + lossA_);
        dcY_ = (y - dcX_) + dcPole_ * dcY_;
        dcX_ = y;
        toneLow_ += (dcY_ - toneLow_) * kTone_;
        const double k = std::clamp(shelfK_ + shelfSlope_ * (forceLevel_ - shelfLevel_), shelfLeast, shelfMost);
        const auto o = float(dcY_ + (dcY_ - toneLow_) * k);
        out[j] = o;
        const float magnitude = std::fabs(o);
        if (!(magnitude < 10000.0f)) bad = true;
        peak = std::max(peak, magnitude);
    }
    if (bad) {
        silence();
        std::fill(out, out + n, 0.0f);
        peak = 0;
    }
    chunkPeak_ = std::max(chunkPeak_, peak);
    if (ends) {
        level_ = std::max(0.9f * level_, chunkPeak_);
        chunkPeak_ = 0;
    }
}

} // namespace se::graph

// The factory sounds played offline and measured: each sounds like what its name promises (basses
// and leads play their note, pads swell, plucks, keys and bells strike and fade, kicks fall in pitch,
// hats hiss high, snares spread over the spectrum, song-part sounds play with no notes given), every
// sound is a valid patch whose audition is heard, and every authored design reaches its target
// loudness. One test a design, so that ctest runs them side by side.
#include "SynthEngine/bridge/SynthEngine.h"
#include "SynthEngine/catalog/ModuleCatalog.h"
#include "app/designs/Audition.h"
#include "app/designs/FactoryDesigns.h"
#include "app/model/PatchValidation.h"
#include "testsupport/SignalMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace {

using vl::Patch;
using vl::PatchKind;
using vl::SoundDesign;

constexpr double soundRate = 22050;

// One note held from 0 for `held` seconds (none for 0), the whole render `seconds` long (left
// channel). With `playing`, the musical clock runs from the start at 120 beats a minute over a C
// major chord, as a song's track hears it.
std::vector<float> renderHeldNote(const Patch& patch, int note, double held, double seconds, bool playing = false) {
    vl::SynthEngine engine(4096, soundRate);
    engine.load(patch);
    engine.renderOffline(256, 256);
    const std::int64_t start = engine.sampleTime();
    if (playing) {
        engine.setHarmony({0, {0, 2, 4, 5, 7, 9, 11}, {{0, {0, 4, 7}}}});
        engine.setTimeline({0, start, 12000, 0, 4, 0, 1, true, false});
    }
    if (held > 0) {
        engine.noteOnAt(std::uint8_t(note), start, 0.8f);
        engine.noteOffAt(std::uint8_t(note), start + std::int64_t(held * soundRate));
    }
    return engine.renderOffline(std::int64_t(seconds * soundRate), 256).left;
}

std::span<const float> between(const std::vector<float>& signal, double from, double to) {
    const std::size_t begin = std::min(signal.size(), std::size_t(from * soundRate));
    const std::size_t end = std::min(signal.size(), std::size_t(to * soundRate));
    return std::span<const float>(signal).subspan(begin, end - begin);
}

// RMS over 5 ms windows.
std::vector<double> loudnessCurve(const std::vector<float>& signal) {
    const std::size_t window = std::size_t(0.005 * soundRate);
    std::vector<double> curve;
    for (std::size_t start = 0; start + window <= signal.size(); start += window)
        curve.push_back(vltest::rms(std::span<const float>(signal).subspan(start, window)));
    return curve;
}

// Seconds until the 5 ms loudness first reaches the fraction of its largest value.
double timeToReach(const std::vector<float>& signal, double fraction) {
    const std::vector<double> curve = loudnessCurve(signal);
    const double top = curve.empty() ? 0 : *std::max_element(curve.begin(), curve.end());
    for (std::size_t i = 0; i < curve.size(); ++i)
        if (curve[i] >= fraction * top) return double(i) * 0.005;
    return 1e9;
}

// Seconds after which the 5 ms loudness stays below the fraction of its largest value.
double timeToFadeBelow(const std::vector<float>& signal, double fraction) {
    const std::vector<double> curve = loudnessCurve(signal);
    const double top = curve.empty() ? 0 : *std::max_element(curve.begin(), curve.end());
    std::size_t last = 0;
    for (std::size_t i = 0; i < curve.size(); ++i)
        if (curve[i] >= fraction * top) last = i + 1;
    return double(last) * 0.005;
}

double cents(double frequency, double reference) {
    return 1200 * std::log2(frequency / reference);
}

double noteFrequency(int note) {
    return 440 * std::pow(2.0, (note - 69) / 12.0);
}

// The spectral peak nearest the note's frequency among the strong ones: how many cents away it
// lies (a large number when none of the strongest peaks is near).
double centsOffNote(std::span<const float> signal, int note) {
    const std::vector<vltest::SpectralPeak> peaks = vltest::spectralPeaks(signal, soundRate, 12, 20);
    if (peaks.empty()) return 1e9;
    double nearest = 1e9;
    for (const vltest::SpectralPeak& peak : peaks)
        if (peak.amplitude >= 0.1 * peaks.front().amplitude)
            if (std::fabs(cents(peak.frequency, noteFrequency(note))) < std::fabs(nearest))
                nearest = cents(peak.frequency, noteFrequency(note));
    return nearest;
}

// The share of the spectrum's energy between two frequencies.
double energyShare(std::span<const float> signal, double low, double high) {
    const std::vector<double> spectrum = vltest::magnitudeSpectrum(signal);
    if (spectrum.size() < 2) return 0;
    const double binHz = soundRate / double(2 * (spectrum.size() - 1));
    double inside = 0, total = 0;
    for (std::size_t k = 1; k < spectrum.size(); ++k) {
        const double energy = spectrum[k] * spectrum[k];
        total += energy;
        if (double(k) * binHz >= low && double(k) * binHz < high) inside += energy;
    }
    return total > 0 ? inside / total : 0;
}

bool isOrgan(const SoundDesign& design) {
    return design.slug == "rave-organ" || design.slug == "fm-organ";
}

bool isCello(const SoundDesign& design) {
    return design.wired && std::any_of(design.wired->nodes.begin(), design.wired->nodes.end(),
                                       [](const Patch::Node& node) { return node.type == "string.cello@1"; });
}

enum class DrumRole { kick, hat, snare, other };

DrumRole drumRole(const std::string& slug) {
    if (slug.find("kick") != std::string::npos) return DrumRole::kick;
    if (slug.find("hat") != std::string::npos || slug == "shaker") return DrumRole::hat;
    if (slug.find("snare") != std::string::npos || slug == "clap") return DrumRole::snare;
    return DrumRole::other;
}

std::string testName(const std::string& slug) {
    std::string name;
    for (char c : slug) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

std::vector<std::string> allSlugs() {
    std::vector<std::string> slugs;
    for (const SoundDesign& design : vl::factoryDesigns()) slugs.push_back(design.slug);
    return slugs;
}

const SoundDesign& soundDesignOf(const std::string& slug) {
    const SoundDesign* design = vl::findFactoryDesign(slug);
    if (!design) throw std::runtime_error(vl::unknownDesignMessage(slug));
    return *design;
}

// ---- What each name promises ----------------------------------------------------------------------

// The period nearest the note (searched within a fifth of it), in cents off the note; and whether
// the note's own partial is there, so that a sound an octave up, whose period also repeats at the
// note's, does not pass.
// A sound with a sub-octave repeats only at the lower octave's period; its note then shows as a strong
// spectral peak instead.
void expectNotePlayed(std::span<const float> signal, int note, double tolerance) {
    const double frequency = noteFrequency(note);
    const double pitch = vltest::estimatePitch(signal, soundRate, frequency / 1.5, frequency * 1.5);
    const double periodCents = pitch > 0 ? std::fabs(cents(pitch, frequency)) : 1e9;
    const double peakCents = std::fabs(centsOffNote(signal, note));
    EXPECT_LE(std::min(periodCents, peakCents), tolerance)
        << "the note is not played: period " << pitch << " Hz, nearest strong peak " << peakCents << " cents off";
    const std::vector<vltest::SpectralPeak> peaks = vltest::spectralPeaks(signal, soundRate, 1, 20);
    ASSERT_FALSE(peaks.empty());
    EXPECT_GT(vltest::toneAmplitude(signal, frequency, soundRate), 0.03 * peaks.front().amplitude)
        << "the note's own partial is missing";
}

void checkBass(const Patch& patch) {
    const std::vector<float> note = renderHeldNote(patch, 40, 1.2, 1.2);
    const std::span<const float> held = between(note, 0.35, 1.2);
    expectNotePlayed(held, 40, 25);
    EXPECT_GT(energyShare(held, 0, 1000), 0.5) << "most energy is not below 1 kHz";
}

void checkLead(const Patch& patch, double tolerance, double settle) {
    const std::vector<float> note = renderHeldNote(patch, 67, 1.6, 1.6);
    EXPECT_LE(std::fabs(centsOffNote(between(note, settle, 1.6), 67)), tolerance) << "G4 is not played";
    const double top = vltest::rms(between(note, 0.1, 0.5));
    EXPECT_GT(vltest::rms(between(note, 1.3, 1.6)), 0.35 * top) << "the note does not hold";
}

void checkSwell(const Patch& patch) {
    const std::vector<float> note = renderHeldNote(patch, 60, 2.5, 2.5);
    EXPECT_GE(timeToReach(note, 0.5), 0.15) << "it does not swell";
    EXPECT_GT(vltest::rms(between(note, 2.0, 2.5)), 0.001);
}

void checkStrike(const Patch& patch, int pitch, bool fades) {
    const std::vector<float> note = renderHeldNote(patch, pitch, 2.4, 2.4);
    EXPECT_LE(timeToReach(note, 0.5), 0.02) << "it does not strike";
    const double top = vltest::rms(between(note, 0, 0.1));
    const double late = vltest::rms(between(note, 2.0, 2.4));
    // Held 2 s, a struck sound has lost at least 3 dB; an organ has not.
    if (fades)
        EXPECT_LT(late, 0.71 * top) << "held, it does not fade";
    else
        EXPECT_GT(late, 0.71 * top) << "held, it does not hold";
}

void checkBrass(const Patch& patch) {
    const std::vector<float> note = renderHeldNote(patch, 60, 1.6, 1.6);
    EXPECT_LE(std::fabs(centsOffNote(between(note, 0.4, 1.6), 60)), 25) << "C4 is not played";
    EXPECT_GT(vltest::rms(between(note, 1.3, 1.6)), 0.35 * vltest::rms(between(note, 0.1, 0.5)));
}

// The lengths in seconds of the periods between rising zero crossings, from the start.
std::vector<double> periods(std::span<const float> signal) {
    std::vector<double> lengths;
    std::optional<std::size_t> previous;
    for (std::size_t i = 1; i < signal.size(); ++i) {
        if (signal[i - 1] < 0 && signal[i] >= 0) {
            if (previous) lengths.push_back(double(i - *previous) / soundRate);
            previous = i;
        }
    }
    return lengths;
}

void checkKick(const Patch& patch) {
    const std::vector<float> hit = renderHeldNote(patch, 60, 0.1, 1.2);
    // The first whole cycle after the click is far shorter than the body's cycles a little later.
    const std::vector<double> early = periods(between(hit, 0.003, 0.1));
    std::vector<double> later = periods(between(hit, 0.15, 0.4));
    ASSERT_FALSE(early.empty());
    ASSERT_FALSE(later.empty());
    std::nth_element(later.begin(), later.begin() + later.size() / 2, later.end());
    EXPECT_LT(early.front(), 0.75 * later[later.size() / 2]) << "the pitch does not fall";
    EXPECT_LT(timeToFadeBelow(hit, 0.03), 1.0) << "it is not gone within 1 s";
}

void checkHat(const Patch& patch) {
    const std::vector<float> hit = renderHeldNote(patch, 60, 0.1, 1.0);
    EXPECT_GT(energyShare(between(hit, 0, 0.3), 5000, soundRate / 2), 0.5) << "most energy is not above 5 kHz";
    EXPECT_LT(timeToFadeBelow(hit, 0.03), 1.0);
}

// How many octaves lie between the frequencies below which 10 % and 90 % of the energy lie.
double energySpanOctaves(std::span<const float> signal) {
    const std::vector<double> spectrum = vltest::magnitudeSpectrum(signal);
    const double binHz = soundRate / double(2 * (spectrum.size() - 1));
    double total = 0;
    for (std::size_t k = 1; k < spectrum.size(); ++k) total += spectrum[k] * spectrum[k];
    double sum = 0, low = 0, high = 0;
    for (std::size_t k = 1; k < spectrum.size(); ++k) {
        sum += spectrum[k] * spectrum[k];
        if (low == 0 && sum >= 0.1 * total) low = double(k) * binHz;
        if (high == 0 && sum >= 0.9 * total) high = double(k) * binHz;
    }
    return low > 0 ? std::log2(high / low) : 0;
}

void checkSnare(const Patch& patch) {
    const std::vector<float> hit = renderHeldNote(patch, 60, 0.1, 0.6);
    // Broadband: the middle 80 % of the energy spreads over more than an octave, and the noise of
    // the wires or the hands reaches well above the drum head (a head's tones alone would not).
    const std::span<const float> body = between(hit, 0, 0.3);
    EXPECT_GT(energySpanOctaves(body), 1) << "it is not broadband";
    EXPECT_GT(energyShare(body, 2000, soundRate / 2), 0.05) << "nothing above 2 kHz";
    EXPECT_LT(timeToFadeBelow(hit, 0.03), 1.0);
}

void checkOtherDrum(const Patch& patch) {
    const std::vector<float> hit = renderHeldNote(patch, 60, 0.1, 1.2);
    EXPECT_LE(timeToReach(hit, 0.5), 0.02);
    EXPECT_LT(timeToFadeBelow(hit, 0.03), 1.0);
}

void checkRiser(const Patch& patch) {
    const std::vector<float> note = renderHeldNote(patch, 60, 3.2, 3.2);
    const double early = vltest::rms(between(note, 0.3, 0.8));
    const double middle = vltest::rms(between(note, 1.3, 1.8));
    const double late = vltest::rms(between(note, 2.5, 3.0));
    EXPECT_GT(middle, 1.5 * early);
    EXPECT_GT(late, 1.2 * middle) << "it does not grow over 3 s";
}

void checkZap(const Patch& patch) {
    // Before its first echo returns (180 ms) the zap falls from far above its note towards it.
    const std::vector<float> note = renderHeldNote(patch, 60, 0.3, 0.4);
    const double early = vltest::estimatePitch(between(note, 0.002, 0.03), soundRate, 100, 8000);
    const double later = vltest::estimatePitch(between(note, 0.12, 0.17), soundRate, 100, 8000);
    EXPECT_GT(early, 2 * later) << "the pitch does not fall: " << early << " Hz, then " << later << " Hz";
}

// Grains promise no envelope of their own: the sound is there, and still there a little later.
void checkGrains(const Patch& patch) {
    const std::vector<float> note = renderHeldNote(patch, 60, 1, 1.5);
    EXPECT_GT(vltest::rms(between(note, 0, 0.5)), 0.005);
    EXPECT_GT(vltest::rms(between(note, 0.5, 1.0)), 0.001);
}

void checkHolds(const Patch& patch) {
    const std::vector<float> note = renderHeldNote(patch, 60, 3, 3);
    EXPECT_GT(vltest::rms(between(note, 2.5, 3)), 0.3 * vltest::rms(between(note, 0.5, 2.5)));
}

void checkSongPart(const Patch& patch) {
    // Two bars at 120 beats a minute and no note played: the hits come from the sound itself.
    const std::vector<float> bars = renderHeldNote(patch, 60, 0, 4, true);
    const std::vector<double> curve = loudnessCurve(bars);
    const double top = *std::max_element(curve.begin(), curve.end());
    ASSERT_GT(top, 0.001) << "nothing plays";
    // An onset: the loudness rises by half within 30 ms, at least 100 ms after the last one.
    int onsets = 0;
    std::size_t last = 0;
    for (std::size_t i = 6; i < curve.size(); ++i) {
        const double before = *std::min_element(curve.begin() + std::ptrdiff_t(i - 6), curve.begin() + std::ptrdiff_t(i));
        if (curve[i] > 0.1 * top && curve[i] > 1.5 * before && (onsets == 0 || i >= last + 20)) {
            ++onsets;
            last = i;
        }
    }
    EXPECT_GE(onsets, 3) << "no rhythm";
}

class FactorySoundName : public testing::TestWithParam<std::string> {};

TEST_P(FactorySoundName, SoundsLikeWhatItIsCalled) {
    const SoundDesign& design = soundDesignOf(GetParam());
    const Patch patch = design.makePatch();
    if (design.hasGenerator()) return checkSongPart(patch);
    if (isCello(design)) return checkLead(patch, 20, 0.8);
    if (design.grains && (design.slug == "grain-bloom" || design.slug == "glass-rain")) return checkGrains(patch);
    switch (design.kind) {
    case PatchKind::bass:
        return checkBass(patch);
    case PatchKind::lead:
        return checkLead(patch, 25, 0.3);
    case PatchKind::pad:
        return checkSwell(patch);
    case PatchKind::keys:
        return checkStrike(patch, 60, !isOrgan(design));
    case PatchKind::pluck:
    case PatchKind::bell:
        return checkStrike(patch, 67, true);
    case PatchKind::brass:
        return checkBrass(patch);
    case PatchKind::drums:
        switch (drumRole(design.slug)) {
        case DrumRole::kick:
            return checkKick(patch);
        case DrumRole::hat:
            return checkHat(patch);
        case DrumRole::snare:
            return checkSnare(patch);
        case DrumRole::other:
            return checkOtherDrum(patch);
        }
        return;
    case PatchKind::fx:
        if (design.slug == "noise-riser") return checkRiser(patch);
        if (design.slug == "laser-zap") return checkZap(patch);
        if (design.slug == "glass-rain") return checkStrike(patch, 60, true);
        return checkHolds(patch);
    case PatchKind::basic:
        break;
    }
    ADD_FAILURE() << "no check for the kind";
}

INSTANTIATE_TEST_SUITE_P(FactorySounds, FactorySoundName, testing::ValuesIn(allSlugs()),
                         [](const testing::TestParamInfo<std::string>& info) { return testName(info.param); });

TEST(FactorySounds, OpenHatsRingLongerThanClosedHats) {
    for (const std::string prefix : {"", "909-", "808-", "tight-"}) {
        SCOPED_TRACE(prefix);
        const auto ring = [&](const std::string& slug) {
            return timeToFadeBelow(renderHeldNote(soundDesignOf(slug).makePatch(), 60, 0.1, 1.0), 0.03);
        };
        EXPECT_GT(ring(prefix + "open-hat"), 1.5 * ring(prefix + "closed-hat"));
    }
}

// ---- Valid, heard, and as loud as meant -----------------------------------------------------------

class FactorySoundPatch : public testing::TestWithParam<std::string> {};

TEST_P(FactorySoundPatch, IsValidAndItsAuditionIsHeard) {
    const Patch patch = soundDesignOf(GetParam()).makePatch();
    const std::optional<vl::PatchOperationError> refusal = vl::validatePatch(patch, vl::ModuleCatalog::shared());
    EXPECT_FALSE(refusal) << (refusal ? refusal->what() : "");
    EXPECT_TRUE(vl::isAudible(patch));
}

INSTANTIATE_TEST_SUITE_P(FactorySounds, FactorySoundPatch, testing::ValuesIn(allSlugs()),
                         [](const testing::TestParamInfo<std::string>& info) { return testName(info.param); });

// The designs whose settings were written here rather than fixed elsewhere.
std::vector<std::string> authoredSlugs() {
    return {"reese-bass",  "deep-sub",      "pluck-bass",    "wobble-bass",    "chip-bass",    "synthwave-bass",
            "funk-bass",   "ladder-bass",   "square-lead",   "chiptune-lead",  "acid-lead",    "flute",
            "mellow-lead", "screamer",      "whistle",       "glide-lead",     "dark-pad",     "choir",
            "sweep-pad",   "ambient-wash",  "glass-pad",     "warm-strings",   "phaser-strings", "dark-ladder-pad",
            "clav",        "toy-piano",     "rave-organ",    "reed-keys",      "lofi-keys",    "kalimba",
            "marimba",     "pizzicato",     "nylon-pluck",   "chime",          "vibraphone",   "synth-horn",
            "power-brass", "space-drone",   "phaser-sweep"};
}

class AuthoredSoundLevel : public testing::TestWithParam<std::string> {};

TEST_P(AuthoredSoundLevel, LiesWithinOneAndAHalfDecibelsOfItsTarget) {
    const SoundDesign& design = soundDesignOf(GetParam());
    const float measured = vl::measureDesignLevel(design.makePatch(), std::uint8_t(vl::designTestNote(design.kind)));
    EXPECT_NEAR(20 * std::log10(measured / design.targetLevel()), 0, 1.5) << "measured " << measured;
}

INSTANTIATE_TEST_SUITE_P(FactorySounds, AuthoredSoundLevel, testing::ValuesIn(authoredSlugs()),
                         [](const testing::TestParamInfo<std::string>& info) { return testName(info.param); });

TEST(FactorySounds, TheAuthoredDesignsAreThirtyNineOfTheList) {
    std::set<std::string> slugs;
    for (const std::string& slug : authoredSlugs()) {
        EXPECT_TRUE(vl::findFactoryDesign(slug)) << slug;
        slugs.insert(slug);
    }
    EXPECT_EQ(slugs.size(), 39u);
}

} // namespace

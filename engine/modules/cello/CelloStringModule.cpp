/*
 * Decides, once per chunk on the engine's 32-sample grid, which of the four strings sounds,
 * whether a finger stops it, and the pitch in octaves of every frame of that chunk. It then
 * renders the chunk through CelloStringCore. start() only raises flags, and the next process()
 * consumes them: it reseeds the core's note values, and decideChunk treats that chunk as a note's
 * first. movePitch turns a pitch change into a jump or a smoothstep slide. A slur whose pitch
 * moved keeps the old string until the bow turns or 0.09 s pass. The rendered output is halved.
 */
#include "modules/cello/CelloStringModule.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace se::graph {

namespace {

constexpr double margin = 1.012; // an open string's pitch × this is the lowest stopped note on it

// Indices outside 0..3 read the nearest end of the string table.
double openFrequency(int32_t string) {
    return CelloStringCore::strings[std::clamp(string, 0, 3)].frequency;
}

} // namespace

// Room for the object plus two transverse and two torsional float lines, at the lengths the core
// needs for this rate.
uint64_t CelloStringModule::bytesFor(double sampleRate) {
    return sizeof(CelloStringModule) + (2 * uint64_t(CelloStringCore::transverseLength(sampleRate)) +
                                        2 * uint64_t(CelloStringCore::torsionalLength(sampleRate))) *
                                           sizeof(float);
}

// Example: 222 Hz is below 220 × 1.012 = 222.64, but reaches 146.83 × 1.012 ≈ 148.59, so it plays
// on string 2. An open A at 220 Hz is therefore taken stopped on the D string.
int32_t CelloStringModule::autoString(double m) {
    if (m >= 220 * margin) return 3;
    if (m >= 146.83 * margin) return 2;
    if (m >= 98 * margin) return 1;
    return 0;
}

void CelloStringModule::prepare(double sampleRate) {
    core_.prepare(sampleRate);
    dt_ = 1 / sampleRate;
    // The 2^x helper starts from its default, with no anchor carried over from another rate.
    frequency_ = {};
}

void CelloStringModule::start(int32_t flags) {
    // A nonzero flag is a start from silence; 0 is a slur on a sounding voice, which keeps the
    // string ringing and is detected later through startFlags_ == 0.
    if (flags != 0) core_.silence();
    startPending_ = true;
    startFlags_ = flags;
}

bool CelloStringModule::busy() {
    return core_.level() > 1e-4f;
}

void CelloStringModule::movePitch(double target, int32_t previous, double slide) {
    const double d = target - pitchNow_;
    if (stringIndex_ != previous) {
        shifting_ = false;
        pitchNow_ = target;
        // A crossing always jumps. The max keeps a larger transient that is still pending; an
        // upward move gets 0.8 and a downward one 0.48.
        core_.transient = std::max(core_.transient, d > 0 ? 0.8 : 0.48);
    } else if (std::fabs(d) < 0.24 || slide <= 0.005) {
        shifting_ = false;
        pitchNow_ = target;
        // On the same string, a small move or a slide of 5 ms or less jumps. Only a stopped string
        // adds the noise.
        if (stopped_) core_.transient = std::max(core_.transient, d > 0 ? 0.8 : 0.48);
    } else if (stopped_) {
        // The slide runs from where the pitch is now towards pitchTarget_, which the caller has
        // already set to target.
        shiftFrom_ = pitchNow_;
        shiftTime_ = slide;
        shiftElapsed_ = 0;
        shifting_ = true;
    } else {
        shifting_ = false;
        // An open string cannot slide, so its pitch jumps silently.
        pitchNow_ = target;
    }
}

void CelloStringModule::process(const ProcessBlock& block) {
    if (block.frames <= 0) return;
    const float* freq = block.inputs[Freq];
    const float* pitch = block.inputs[Pitch];
    const float* speed = block.inputs[SpeedIn];
    const float* force = block.inputs[ForceIn];
    const float* position = block.inputs[PositionIn];
    float* out = block.outputs[Out];
    if (!core_.prepared()) { // never prepared: no lines to play
        std::fill_n(out, block.frames, 0.0f);
        return;
    }

    // 1. Settings.
    const float choice = block.settings[StringSetting];
    // Rounds the setting to the nearest whole number after clamping it to -1..8 (2.4 gives 2). NaN
    // counts as 0, which is Auto.
    const int32_t s = std::isnan(choice) ? 0 : int32_t(std::clamp(choice, -1.0f, 8.0f) + 0.5f);
    // 0 or less means Auto (-1); 1..4 pick strings 0..3; anything above 4 also picks string 3.
    const int32_t fixedString = s <= 0 ? -1 : std::min(s, 4) - 1;
    // A setting of 0, 0.5 or 1 gives 17500, 70000 or 280000.
    const double rosinK = 70000 * std::exp2((cello::setting(block.settings, Rosin, 0, 1) - 0.5) * 4);
    const double brightness = cello::setting(block.settings, Brightness, 0.25, 4);
    const double decay = cello::setting(block.settings, Decay, 0.25, 4);
    const double release = cello::setting(block.settings, ReleaseSetting, 0.05, 5);
    const double shift = cello::setting(block.settings, Shift, 0, 0.4);
    const VoiceValues& voice = *block.section;
    const double dynamics = std::isfinite(voice.velocity2) ? double(voice.velocity2) : 0.0;
    // A velocity of 0.65 gives 1. A velocity of 1 gives 2^1.05, about 2.07, which is capped to
    // 1.5. A velocity of 0 gives about 0.26, which is raised to 0.4.
    const double slideScale = std::clamp(std::exp2((dynamics - 0.65) * 3), 0.4, 1.5);

    // 2. The note's random values.
    if (startPending_) {
        // Seeding from the running note count and the note gives each start its own values. This
        // runs once per start, because decideChunk clears startPending_ in the loop below.
        core_.rng.reseed(noteCounter_, voice.note, 0x5791u);
        ++noteCounter_;
        core_.drawNoteValues();
    }

    // 3. Chunks end on the engine's 32-sample grid; a chunk that a block cut splits goes on in the
    // next block with what was decided at its start.
    for (int32_t i = 0; i < block.frames;) {
        if (startPending_ || chunkLeft_ == 0) {
            const uint64_t time = block.sampleTime + uint64_t(i);
            // Frames to the next multiple of maxChunk. At sample time 1000 with 32, 1000 % 32 = 8,
            // so the chunk has 24 frames. A start in mid-grid therefore gets a short first chunk.
            chunkLeft_ = int32_t(CelloStringCore::maxChunk - time % CelloStringCore::maxChunk);
            chunkDone_ = 0;
            chunk_.rosinK = rosinK;
            chunk_.brightness = brightness;
            chunk_.decay = decay;
            // The frequency and bow speed are sampled only at the chunk's first frame.
            decideChunk(freq[i], speed[i], fixedString, release, shift, slideScale, voice.gate > 0.5f);
        }
        // A chunk cut by the block end keeps chunkLeft_ and chunkDone_. The next block resumes
        // reading pitchBuf_ at chunkDone_.
        const int32_t n = std::min(chunkLeft_, block.frames - i);
        for (int32_t j = 0; j < n; ++j) {
            const double vibrato = chunk_.stopped ? double(pitch[i + j]) : 0.0;
            // (the pitch moves slowly: within 0.004 octave of its anchor 2^x is good to 4e-9)
            freqBuf_[j] = float(frequency_(vibrato + pitchBuf_[chunkDone_ + j], 0.004));
        }
        // The last argument tells the core whether this piece finishes the chunk.
        core_.render(freqBuf_, speed + i, force + i, position + i, out + i, n, chunk_, chunkLeft_ == n);
        for (int32_t j = 0; j < n; ++j) out[i + j] *= 0.5f;
        chunkLeft_ -= n;
        chunkDone_ += n;
        i += n;
    }
}

void CelloStringModule::decideChunk(float rawFreq, float speed, int32_t fixedString, double release, double shift,
                                    double slideScale, bool gate) {
    const int32_t n = chunkLeft_;
    // 4.
    const double m = rawFreq > 1 ? std::min(double(rawFreq), 1e5) : 1.0;
    const double o = std::log2(m);
    // Step 9 zeroes startFlags_, so every chunk after the first also tests for a move against the
    // last target.
    const bool moved = startFlags_ == 0 && std::fabs(o - pitchTarget_) > 0.025;
    // The string and stop state before any new choice; a slur keeps sounding these.
    const int32_t u = stringIndex_;
    const bool v = stopped_;

    if (startPending_) {
        // 6. The first chunk of a note.
        stringIndex_ = fixedString >= 0 ? fixedString : autoString(m);
        choiceFreq_ = m;
        // A frequency exactly at the open pitch, or up to 1.012 times it, counts as open.
        stopped_ = m > openFrequency(stringIndex_) * margin;
        if (startFlags_ != 0) {
            // A start from silence sets the pitch at once and drops any slide or slur still
            // waiting.
            pitchTarget_ = pitchNow_ = o;
            shifting_ = false;
            pending_ = false;
        } else if (moved) {
            // pitchNow_ stays at the old pitch; only pitchTarget_ moves until the slur is released
            // in step 8.
            pending_ = true;
            pendingTime_ = 0;
            pendingString_ = u;
            pendingStopped_ = v;
            pendingSign_ = speed >= 0 ? 1 : -1;
            pitchTarget_ = o;
        } else if (!shifting_ && !pending_) {
            pitchTarget_ = pitchNow_ = o;
        }
    } else {
        // 7. Later chunks: choose again only when the pitch has moved 0.03 octave.
        if (!(choiceFreq_ > 0 && std::fabs(std::log2(m / choiceFreq_)) < 0.03)) {
            choiceFreq_ = m;
            if (fixedString >= 0) {
                stringIndex_ = fixedString;
            } else {
                const int32_t current = std::clamp(stringIndex_, 0, 3);
                const double open = openFrequency(current);
                // The current string stays while the pitch is within 1.012..1.54 times its open
                // pitch. On G (98 Hz) that is about 99.2..150.9 Hz.
                stringIndex_ = open * margin <= m && m <= open * 1.54 ? current : autoString(m);
            }
            stopped_ = m > openFrequency(stringIndex_) * margin;
        }
        if (moved) {
            pitchTarget_ = o;
            movePitch(o, u, slideScale * shift);
        } else if (!shifting_ && !pending_) {
            pitchTarget_ = pitchNow_ = o;
        }
    }

    // 8. A slur waits for the bow to turn (its sign at the chunk's start), at most 0.09 s.
    chunk_.stringIndex = stringIndex_;
    chunk_.stopped = stopped_;
    // While waiting, the chunk plays the old string. When released, the move uses 0.6 of the usual
    // slide time.
    if (pending_) {
        pendingTime_ += n * dt_;
        const double sign = speed >= 0 ? 1 : -1;
        if (sign == pendingSign_ && pendingTime_ <= 0.09) {
            chunk_.stringIndex = pendingString_;
            chunk_.stopped = pendingStopped_;
        } else {
            pending_ = false;
            movePitch(pitchTarget_, pendingString_, slideScale * shift * 0.6);
        }
    }

    // 9.
    startPending_ = false;
    // This clears the start so later chunks take the path of step 7.
    startFlags_ = 0;

    // 10. The pitch of each frame, with a running slide.
    double slope = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (shifting_) {
            shiftElapsed_ += dt_;
            const double x = std::min(shiftElapsed_ / shiftTime_, 1.0);
            // The pitch eases from shiftFrom_ to the target over shiftTime_ seconds of frames. The
            // slope is its rate in octaves per second.
            pitchNow_ = shiftFrom_ + (pitchTarget_ - shiftFrom_) * cello::smoothstep(x);
            slope = 6 * x * (1 - x) * (pitchTarget_ - shiftFrom_) / shiftTime_;
            if (x >= 1) {
                shifting_ = false;
                core_.transient = std::max(core_.transient, 0.32);
            }
        }
        pitchBuf_[j] = pitchNow_;
    }

    // 11.
    core_.shiftNoise = shifting_ ? std::min(std::fabs(slope), 20.0) * 0.05 : 0;
    // The release is 0 while the gate is held. Open strings ring 2.5 times longer.
    chunk_.releaseTime = gate ? 0 : (stopped_ ? release : 2.5 * release);
}

void CelloStringModule::swapState(Module& other) {
    auto* that = dynamic_cast<CelloStringModule*>(&other);
    // A module of another type is left as it is.
    if (that != nullptr) std::swap(*this, *that);
}

} // namespace se::graph

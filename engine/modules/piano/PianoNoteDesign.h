// The physical data of one grand-piano key: the strings' stiffness, decay and count, the damper, the
// key's loudness and its hammer's mass and felt. Pure, and safe on any thread, the audio thread
// included: the key tables are compile-time constants.
#pragma once

namespace se::dsp {

struct PianoNoteDesign {
    double inharmonicity = 0;   // B of the partial law f_k = k f sqrt(1 + B k^2)
    double decay = 0;           // seconds for the fundamental to fall 60 dB
    double trebleDecay = 0;     // seconds for the upper partials to fall 60 dB
    int strings = 1;            // unison strings, 1..3
    double hammerMass = 0;      // kg
    double feltExponent = 0;    // p of the felt's force law F = K compression^p
    double feltStiffness = 0;   // K of that law
    double stringImpedance = 0; // wave impedance of one string
    bool hasDamper = true;      // false for the top keys, which ring on after release
    double level = 1;           // linear gain
};

// Any thread: the data of MIDI note `note`, fractional between keys (12 log2(f / 440) + 69 for a
// frequency f); notes outside 21..108 give the data of the nearest end key.
PianoNoteDesign pianoNoteDesign(double note);

// The note number of a frequency in Hz, as the piano's callers pass it (frequencies below 1 Hz count
// as 1 Hz).
double pianoNoteOfFrequency(double hz);

} // namespace se::dsp

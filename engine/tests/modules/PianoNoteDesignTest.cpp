// The piano's key data: the values at middle C, the two tables interpolated in their logarithm, the
// thresholds of string count and damper, and notes beyond the keyboard.
#include "modules/piano/PianoNoteDesign.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using se::dsp::pianoNoteDesign;

TEST(PianoNoteDesign, MiddleCHasItsKeysData) {
    const auto d = pianoNoteDesign(60);
    EXPECT_NEAR(d.decay, 5.084, 1e-9);
    EXPECT_NEAR(d.trebleDecay, 1.879, 5e-4);
    EXPECT_EQ(d.strings, 3);
    EXPECT_NEAR(d.hammerMass, 0.00297, 1e-12);
    EXPECT_NEAR(d.feltExponent, 2.5, 1e-12);
    EXPECT_NEAR(d.feltStiffness, 4.5e9, 1e-3);
    EXPECT_NEAR(d.stringImpedance, 2.2508, 5e-5);
    EXPECT_NEAR(d.level, 1.0, 1e-12);
    EXPECT_NEAR(d.inharmonicity, 3.19e-4, 0.01e-4);
    EXPECT_TRUE(d.hasDamper);
}

TEST(PianoNoteDesign, FieldsFollowTheKeyboard) {
    struct Case {
        double note;
        double decay, stiffness, mass, impedance, levelDb, inharmonicity;
    };
    const Case cases[] = {
        // the lowest key: undipped table decay, +5 dB, the heaviest hammer
        {21, 40, 1.2e8, 0.0049, 9, 5, 3.828e-4},
        // halfway between two table keys: geometric means, and the middle keys' dip (0.6453)
        {54, std::sqrt(10 * 8.2) * (1 - 0.38 * 14 / 15.0), 4e8 * std::pow(4.5e9 / 4e8, 18 / 24.0),
         0.0049 + (0.00297 - 0.0049) * 0.75, 2.4 - 0.8 * 5 / 59, 0, 1.962e-4},
        {48, 10 * (1 - 0.38 * 8 / 15.0), std::sqrt(4e8 * 4.5e9), (0.0049 + 0.00297) / 2, 9 - 4 * 27 / 28.0,
         5 * 2 / 29.0, 1.345e-4},
        // the top key: short decay, -6 dB, the stiffest felt and strings
        {108, 2.5, 3e14, 0.0022, 1.6, -6, 0.02627},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        const auto d = pianoNoteDesign(c.note);
        EXPECT_NEAR(d.decay, c.decay, 1e-9 * c.decay);
        EXPECT_NEAR(d.feltStiffness, c.stiffness, 1e-9 * c.stiffness);
        EXPECT_NEAR(d.hammerMass, c.mass, 1e-12);
        EXPECT_NEAR(d.stringImpedance, c.impedance, 1e-9);
        EXPECT_NEAR(20 * std::log10(d.level), c.levelDb, 1e-9);
        EXPECT_NEAR(d.inharmonicity, c.inharmonicity, 0.01 * c.inharmonicity);
    }
}

TEST(PianoNoteDesign, StringCountAndDamperChangeAtTheirKeys) {
    struct Case {
        double note;
        int strings;
        bool damper;
    };
    const Case cases[] = {{30.99, 1, true}, {31, 2, true},     {48.99, 2, true},
                          {49, 3, true},    {88.99, 3, true},  {89, 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        EXPECT_EQ(pianoNoteDesign(c.note).strings, c.strings);
        EXPECT_EQ(pianoNoteDesign(c.note).hasDamper, c.damper);
    }
    // The impedance steps down with the third string.
    EXPECT_NEAR(pianoNoteDesign(48.99).stringImpedance, 5.0014, 1e-4);
    EXPECT_DOUBLE_EQ(pianoNoteDesign(49).stringImpedance, 2.4);
}

TEST(PianoNoteDesign, NotesBeyondTheKeyboardGiveTheEndKeys) {
    struct Case {
        double note, key;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {{0, 21}, {-inf, 21}, {20.5, 21}, {108.01, 108}, {127, 108}, {inf, 108},
                          {std::numeric_limits<double>::quiet_NaN(), 21}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        const auto d = pianoNoteDesign(c.note);
        const auto key = pianoNoteDesign(c.key);
        EXPECT_EQ(d.inharmonicity, key.inharmonicity);
        EXPECT_EQ(d.decay, key.decay);
        EXPECT_EQ(d.trebleDecay, key.trebleDecay);
        EXPECT_EQ(d.strings, key.strings);
        EXPECT_EQ(d.feltStiffness, key.feltStiffness);
        EXPECT_EQ(d.level, key.level);
    }
    EXPECT_NEAR(se::dsp::pianoNoteOfFrequency(261.6256), 60, 1e-4);
    EXPECT_EQ(se::dsp::pianoNoteOfFrequency(0), se::dsp::pianoNoteOfFrequency(1));
}

} // namespace

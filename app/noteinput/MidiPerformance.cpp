/*
 * Turns channel messages into MidiActions while tracking held keys, the sustain pedal and the
 * notes the pedal holds. A release while the pedal is down is deferred until the pedal lifts.
 * Velocity and bend are scaled here, and the channel is not looked at.
 */
#include "app/noteinput/MidiPerformance.h"

#include <algorithm>
#include <cmath>

namespace vl {

float MidiPerformance::velocityCurve(std::uint8_t velocity) {
    // Velocity 64 gives (64/127)^0.75 ≈ 0.598, and 127 gives 1.
    return float(std::pow(double(std::min<std::uint8_t>(velocity, 127)) / 127.0, 0.75));
}

float MidiPerformance::bendSemitones(std::uint16_t bend) {
    const int v = std::min<int>(bend, 16383);
    // The lower side divides by 8192 and the upper by 8191, so 0 gives exactly -bendRange, 16383
    // exactly +bendRange and 8192 gives 0.
    const double range = v < 8192 ? 8192.0 : 8191.0;
    return float(double(bendRange) * double(v - 8192) / range);
}

void MidiPerformance::apply(const MidiMessage& message, std::vector<MidiAction>& actions) {
    switch (message.kind) {
    case MidiMessage::Kind::noteOn: {
        const std::uint8_t note = message.number & 0x7F;
        // Striking a sustained note again moves it back to held, so lifting the pedal won't end
        // it.
        sustained.erase(note);
        held.insert(note);
        actions.push_back(MidiAction::noteOn(note, velocityCurve(message.value)));
        break;
    }
    case MidiMessage::Kind::noteOff: {
        const std::uint8_t note = message.number & 0x7F;
        // A note-off for a key that isn't held does nothing, duplicates included.
        if (!held.contains(note)) break;
        held.erase(note);
        if (pedalDown) sustained.insert(note);
        else actions.push_back(MidiAction::noteOff(note));
        break;
    }
    case MidiMessage::Kind::controlChange: controlChange(message.number, message.value, actions); break;
    case MidiMessage::Kind::pitchBend:
        bend = bendSemitones(message.bend);
        actions.push_back(MidiAction::pitchBend(bend));
        break;
    }
}

void MidiPerformance::controlChange(std::uint8_t controller, std::uint8_t value, std::vector<MidiAction>& actions) {
    switch (controller) {
    case modulationController:
        mod = float(std::min<std::uint8_t>(value, 127)) / 127.0f;
        actions.push_back(MidiAction::modWheel(mod));
        break;
    case sustainController:
        // A value of 64 or more puts the pedal down. Below 64 lifts it and releases the sustained
        // notes, but only if it was down.
        if (value >= 64) {
            pedalDown = true;
        } else if (pedalDown) {
            pedalDown = false;
            sustained.forEach([&](std::uint8_t note) { actions.push_back(MidiAction::noteOff(note)); });
            sustained.clear();
        }
        break;
    case allSoundOffController:
    case allNotesOffController: releaseAll(actions); break;
    case resetControllersController:
        bend = 0;
        mod = 0;
        // Lifting the pedal goes through the sustain path, so the sustained notes are released
        // before the bend and modulation reset to zero.
        controlChange(sustainController, 0, actions);
        actions.push_back(MidiAction::pitchBend(0));
        actions.push_back(MidiAction::modWheel(0));
        break;
    default: break;
    }
}

void MidiPerformance::releaseAll(std::vector<MidiAction>& actions) {
    // Every note sounding() lists gets a note-off before the sets are cleared and the pedal is
    // lifted.
    sounding().forEach([&](std::uint8_t note) { actions.push_back(MidiAction::noteOff(note)); });
    held.clear();
    sustained.clear();
    pedalDown = false;
}

} // namespace vl

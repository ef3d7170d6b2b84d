// Voice control, hosted-instrument events, graph handover and live settings. Audio thread.
#include <algorithm>
#include <cmath>

#include "core/Graph.h"
#include "modules/hosted/HostedInstrumentModule.h"

namespace se::graph {
namespace {

// The cast is unchecked, so node must name a hosted instrument held in the global record.
HostedInstrumentModule& hostedModule(const Graph& graph, int32_t node) {
    return static_cast<HostedInstrumentModule&>(*graph.global->modules[size_t(node)]);
}

// Instrument n uses bit n + 1, and every n from 14 up shares bit 15. For example, n = 0 gives
// 0b10. Bit 0 is never used.
uint16_t instrumentBit(size_t n) { return uint16_t(1u << (std::min<size_t>(n, 14) + 1)); }

} // namespace

// A voice counts as busy while its gate is held, or while any of its modules or lane kernels
// reports busy, so a released voice stays busy until its tails end.
bool Graph::voiceBusy(int voice) {
    SectionRecord& record = voices[voice];
    if (record.voice.gate > 0.5f) return true;
    for (const auto& module : record.modules)
        if (module && module->busy()) return true;
    return lanePlan && laneBusy(voice);
}

bool Graph::laneBusy(int voice) {
    const int group = voice / lanesPerGroup, lane = voice % lanesPerGroup;
    for (PlanEntry& entry : lanePlan->entries)
        if (entry.kernels[group] && entry.kernels[group]->busy(lane)) return true;
    return false;
}

void Graph::noteOn(int voice, int note, float velocity) {
    // This must be read before the gate is set, because a gate of 1 would make every voice look
    // busy.
    const bool fromSilence = !voiceBusy(voice);
    VoiceValues& values = voices[voice].voice;
    // This is equal temperament around A4: note 69 gives 440 Hz, and note 60 gives about 261.63
    // Hz.
    values.frequency = float(440.0 * std::exp2((note - 69) / 12.0));
    values.gate = 1;
    values.velocity = values.velocity2 = velocity;
    values.note = float(note);
    // Modules get 1 when the voice starts from silence and 0 when a sounding voice is retriggered.
    for (const auto& module : voices[voice].modules)
        if (module) module->start(fromSilence ? 1 : 0);
    if (lanePlan) laneStart(voice, fromSilence);
    // This makes the next mix read the voice's pan input at once, not waiting for the grid.
    if (fromSilence) panDirty[voice] = 1;
    refreshActivity = 1;
}

void Graph::laneStart(int voice, bool fromSilence) {
    const int group = voice / lanesPerGroup, lane = voice % lanesPerGroup;
    for (PlanEntry& entry : lanePlan->entries)
        if (entry.kernels[group]) entry.kernels[group]->start(lane, fromSilence);
    // A voice starting from silence has its late-link values zeroed, so its first frame does not
    // read a previous voice's feedback.
    if (fromSilence)
        for (LateLinkState& late : lanePlan->lateLinks) late.last[group][lane] = 0;
}

// Only the gate drops; the voice goes on sounding while voiceBusy reports its tails.
void Graph::noteOff(int voice) { voices[voice].voice.gate = 0; }

void Graph::retune(int voice, int note, float velocity2) {
    VoiceValues& values = voices[voice].voice;
    values.frequency = float(440.0 * std::exp2((note - 69) / 12.0));
    values.note = float(note);
    // A negative velocity2 keeps the previous one.
    if (velocity2 >= 0) values.velocity2 = velocity2;
}

bool Graph::queueHostEvent(uint8_t kind, uint8_t note, uint32_t offset, uint16_t mask, float velocity) {
    bool queued = true;
    for (size_t n = 0; n < hostedInstruments.size(); ++n) {
        if (!(mask & instrumentBit(n))) continue;
        const se_host_event event{offset, kind, note, velocity};
        // queueEvent is called before the &&, so every instrument in the mask gets the event even
        // after one refuses. The result is false if any refused.
        queued = hostedModule(*this, hostedInstruments[n]).queueEvent(event) && queued;
    }
    return queued;
}

void Graph::clearHostEvents() {
    for (int32_t node : hostedInstruments) hostedModule(*this, node).clearEvents();
}

void* Graph::hostInstrumentId(int n) const {
    if (n < 0 || size_t(n) >= hostedInstruments.size()) return nullptr;
    return hostedModule(*this, hostedInstruments[size_t(n)]).userData;
}

uint16_t Graph::routeMask(uint32_t key) const {
    // Key 0 addresses the track's note receivers; an unknown key gives 0, which reaches no
    // instrument.
    if (key == 0) return trackNoteReceivers;
    for (const NoteRoute& route : noteRoutes)
        if (route.key == key) return route.mask;
    return 0;
}

void Graph::flushRemovedInstruments(const Graph& incoming, float* scratchLeft, float* scratchRight, int32_t frames) {
    for (int32_t node : hostedInstruments) {
        HostedInstrumentModule& module = hostedModule(*this, node);
        if (module.render == nullptr) continue;
        bool kept = false;
        // An instrument is kept when the incoming graph holds one with the same userData. Any
        // other instrument that still has a render function is released into the scratch buffers.
        for (int32_t other : incoming.hostedInstruments)
            kept = kept || hostedModule(incoming, other).userData == module.userData;
        if (!kept) module.release(scratchLeft, scratchRight, frames);
    }
}

void Graph::takeStateFrom(Graph& old) {
    for (size_t i = 0; i < nodes.size(); ++i) {
        // Node i is matched with the first old node that has the same identity hash and the same
        // info. It is skipped if no such node exists or the two differ in being global.
        size_t j = 0;
        while (j < old.nodes.size() &&
               !(old.identityHashes[j] == identityHashes[i] && old.nodes[j].info == nodes[i].info))
            ++j;
        if (j == old.nodes.size() || isGlobal[i] != old.isGlobal[j]) continue;
        // States are swapped, not copied, so the old graph ends up holding this graph's fresh
        // state.
        const auto swapIn = [&](SectionRecord& mine, SectionRecord& theirs) {
            if (i < mine.modules.size() && j < theirs.modules.size() && mine.modules[i] && theirs.modules[j])
                mine.modules[i]->swapState(*theirs.modules[j]);
        };
        if (isNotes[i]) {
            swapIn(notes, old.notes);
        } else if (isGlobal[i]) {
            if (global && old.global) swapIn(*global, *old.global);
        } else {
            for (int v = 0; v < voiceCount; ++v) swapIn(voices[v], old.voices[v]);
            if (lanePlan && old.lanePlan) {
                const int32_t mine = lanePlan->entryOfNode[i], theirs = old.lanePlan->entryOfNode[j];
                if (mine >= 0 && theirs >= 0) {
                    PlanEntry& a = lanePlan->entries[size_t(mine)];
                    PlanEntry& b = old.lanePlan->entries[size_t(theirs)];
                    // The kernels are swapped group by group, for the two groups.
                    for (int k = 0; k < 2; ++k)
                        if (a.kernels[k] && b.kernels[k]) a.kernels[k]->swapState(*b.kernels[k]);
                }
            }
        }
    }
    // Late-link values follow their link id, so feedback carries over between the two graphs.
    if (lanePlan && old.lanePlan) {
        for (LateLinkState& late : lanePlan->lateLinks) {
            for (LateLinkState& previous : old.lanePlan->lateLinks) {
                if (previous.id != late.id) continue;
                std::swap(late.last, previous.last);
                break;
            }
        }
    }
    // Voice values, pan, gains, the pan-dirty flags and the active flags are copied, so voices go
    // on sounding across the handover.
    for (int v = 0; v < voiceCount; ++v) voices[v].voice = old.voices[v].voice;
    std::copy(std::begin(old.pan), std::end(old.pan), std::begin(pan));
    std::copy(std::begin(old.gainLeft), std::end(old.gainLeft), std::begin(gainLeft));
    std::copy(std::begin(old.gainRight), std::end(old.gainRight), std::begin(gainRight));
    std::copy(std::begin(old.panDirty), std::end(old.panDirty), std::begin(panDirty));
    std::copy(std::begin(old.voiceActive), std::end(old.voiceActive), std::begin(voiceActive));
    refreshActivity = old.refreshActivity;
    eventPending = old.eventPending;
}

bool Graph::applyLiveSetting(uint64_t nodeIdHash, uint32_t index, float value) {
    const auto found = std::find(idHashes.begin(), idHashes.end(), nodeIdHash);
    if (found == idHashes.end()) return false;
    const size_t j = size_t(found - idHashes.begin());
    const ModuleInfo& info = *nodes[j].info;
    // Indexes from 0x8000 address the hosted instrument's own parameters. For example, 0x8003 is
    // slot 3.
    if (index >= 0x8000) {
        if (!info.hosted || !global || !global->modules[j]) return false;
        HostedInstrumentModule& module = hostedModule(*this, int32_t(j));
        const uint32_t slot = index - 0x8000;
        // A NaN value or an unknown slot is accepted without any change.
        if (std::isnan(value) || slot >= uint32_t(module.paramCount)) return true;
        auto& param = module.params[slot];
        // The value is clamped to the parameter's [min, max].
        float v = value > param.max ? param.max : value;
        param.value = v < param.min ? param.min : v;
        return true;
    }
    if (index >= info.params.size()) return false;
    // A NaN value is accepted but leaves the setting unchanged.
    if (!std::isnan(value)) nodes[j].values[index] = clampAndSnap(info.params[index], value);
    return true;
}

} // namespace se::graph

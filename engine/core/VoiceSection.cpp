// The voice section: building its records, the render of a span in steps on the activity grid, the
// classic voice step and its mix with the pan law, voice control and the handover. The lane
// runtime's step is in VoiceSectionLanes.cpp.
#include "core/VoiceSection.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace se::graph {

// NaN centres the voice. Other values are clamped to -1..1: -3 becomes -1 and 2 becomes 1.
void VoicePan::take(float value) {
    if (std::isnan(value)) {
        position = 0;
        gainLeft = gainRight = 1;
    } else {
        const float p = value < -1 ? -1.0f : std::min(value, 1.0f);
        position = p;
        if (p == 0) {
            gainLeft = gainRight = 1;
        } else {
            // The angle runs from 0 to pi/2, and the scale makes centre give 1 on both sides. p =
            // -1 gives left about 1.414 and right 0; p = 0.5 gives left about 0.54 and right about
            // 1.31.
            const float a = (p + 1) * float(std::numbers::pi / 4);
            gainLeft = std::cos(a) * 1.4142135f;
            gainRight = std::sin(a) * 1.4142135f;
        }
    }
    // The next mix reads the pan input again only at a grid point or on an event step.
    stale = false;
}

bool VoiceSection::build(const Topology& topology, GraphReadings& readings, const LaneBufferLayout* layout,
                         const std::vector<int32_t>& loopGroup, const se_host_transport* transport,
                         double sampleRate, const RecordLayout* recordLayout) {
    const bool lanes = layout != nullptr;
    topology_ = &topology;
    readings_ = &readings;
    bool clocked = false;
    // In the lane runtime the kinds with a lane kernel run as kernels, not as modules.
    const auto runs = [&](size_t n) {
        // Voice-section nodes only; in the lane runtime, kinds with a lane kernel are excluded
        // here.
        return topology.section(n) == Section::Voice && (!lanes || !topology.info(n).laneKernelMaker);
    };
    // The lane step copies every linked input of such a kind in, voice by voice.
    const auto inputs = lanes ? SectionRecord::Inputs::CopiedIn : SectionRecord::Inputs::Linked;
    // Every voice seeds the same nodes: each id is hashed once, not once a voice; and holds them in
    // the same order, so the voices share the first one's table of where each node is held.
    std::vector<uint64_t> seedHashes(topology.size());
    for (size_t n = 0; n < topology.size(); ++n)
        if (runs(n)) seedHashes[n] = seedHash(topology.node(n).id);
    // Voice 0 is built first with no template, and every later voice then uses its table. The
    // build call comes before || clocked so that the call is never skipped.
    for (uint32_t v = 0; v < uint32_t(voiceCount); ++v)
        clocked = records_[v].build(topology, runs, inputs, v, transport, sampleRate, recordLayout, seedHashes,
                                    v == 0 ? nullptr : &records_[0]) ||
                  clocked;
    // The lane plan is built after the records so it receives whether any record is clocked.
    if (lanes) lanePlan_ = buildLanePlan(topology, loopGroup, *layout, transport, sampleRate, clocked);
    return clocked;
}

void VoiceSection::render(float* left, float* right, int32_t frames, int32_t offset, uint64_t spanSampleTime) {
    for (int32_t i = 0; i < frames;) {
        sampleTime_ = spanSampleTime + uint64_t(i);
        eventStep_ = i == 0 && eventPending_;
        eventPending_ = false;
        const int32_t d = int32_t(sampleTime_ % activityGrid);
        // Steps end at activity grid boundaries. A span starting d samples past a boundary first
        // renders grid - d frames, or fewer if the span ends sooner.
        const int32_t n = std::min(frames - i, activityGrid - d);
        // Activity is re-evaluated at each boundary or after a noteOn. A voice that falls silent
        // mid-grid keeps rendering until the next boundary.
        if (d == 0 || refreshActivity_) {
            for (int v = 0; v < voiceCount; ++v) voiceActive_[v] = busy(v);
            refreshActivity_ = false;
        }
        if (lanePlan_) {
            renderLaneGroup(0, left + i, right + i, n, offset + i);
            renderLaneGroup(1, left + i, right + i, n, offset + i);
        } else {
            renderClassic(left + i, right + i, n, offset + i);
        }
        i += n;
    }
}

void VoiceSection::renderClassic(float* left, float* right, int32_t frames, int32_t offset) {
    const Topology& topology = *topology_;
    for (int v = 0; v < voiceCount; ++v) {
        if (!voiceActive_[v]) continue;
        SectionRecord& record = records_[v];
        // Voice nodes run in topology order, and each node's result is recorded into the readings
        // right after it runs.
        for (size_t j = 0; j < topology.size(); ++j) {
            if (topology.section(j) != Section::Voice) continue;
            record.process(topology, j, frames, sampleTime_, eventStep_);
            readings_->recordNode(record, j, frames, offset);
        }
        mixVoice(v, left, right, frames);
    }
}

void VoiceSection::mixVoice(int voice, float* left, float* right, int32_t frames) {
    // Output inputs: 0 is the signal, 1 the pan, and 2 the right signal when stereo; in mono,
    // input 0 feeds both sides.
    const float* const* pointers = records_[voice].inputs(size_t(topology_->outNode()));
    const float* signal = pointers[0];
    const float* panInput = pointers[1];
    const float* rightSignal = topology_->outStereo() ? pointers[2] : signal;
    VoicePan& pan = pans_[voice];
    for (int32_t s = 0; s < frames;) {
        const int32_t u = int32_t((sampleTime_ + uint64_t(s)) % panGrid);
        const int32_t m = std::min(panGrid - u, frames - s);
        // Pan is sampled once per pan grid cell and held across it, and is re-read early when
        // stale or on the event step at the start of a span.
        if (u == 0 || pan.stale || (s == 0 && eventStep_)) pan.set(panInput[s]);
        // A centred voice skips the gain multiplies.
        if (pan.position != 0) {
            const float gl = pan.gainLeft, gr = pan.gainRight;
            for (int32_t f = s; f < s + m; ++f) {
                left[f] += signal[f] * gl;
                right[f] += rightSignal[f] * gr;
            }
        } else {
            for (int32_t f = s; f < s + m; ++f) {
                left[f] += signal[f];
                right[f] += rightSignal[f];
            }
        }
        s += m;
    }
}

bool VoiceSection::busy(int voice) {
    const SectionRecord& record = records_[voice];
    if (record.voice().gate > 0.5f) return true;
    if (record.anyBusy()) return true;
    // A released voice stays busy while any module or lane kernel reports busy, so its tail keeps
    // rendering.
    return lanePlan_ && lanesBusy(voice);
}

bool VoiceSection::lanesBusy(int voice) {
    const int group = voice / lanesPerGroup, lane = voice % lanesPerGroup;
    for (PlanEntry& entry : lanePlan_->entries)
        if (entry.kernels[group] && entry.kernels[group]->busy(lane)) return true;
    return false;
}

void VoiceSection::noteOn(int voice, int note, float velocity) {
    // This must be read before the gate is set to 1 below; busy checks the gate, so afterwards it
    // would always be false.
    const bool fromSilence = !busy(voice);
    SectionRecord& record = records_[voice];
    VoiceValues& values = record.voice();
    // Equal temperament around note 69: note 69 gives 440 Hz and note 81 gives 880 Hz.
    values.frequency = float(440.0 * std::exp2((note - 69) / 12.0));
    values.gate = 1;
    values.velocity = values.velocity2 = velocity;
    values.note = float(note);
    for (size_t n = 0; n < topology_->size(); ++n)
        if (Module* module = record.module(n)) module->start(fromSilence ? 1 : 0);
    if (lanePlan_) {
        const int group = voice / lanesPerGroup, lane = voice % lanesPerGroup;
        for (PlanEntry& entry : lanePlan_->entries)
            if (entry.kernels[group]) entry.kernels[group]->start(lane, fromSilence);
        if (fromSilence)
            for (LateLinkState& late : lanePlan_->lateLinks) late.last[group][lane] = 0;
    }
    if (fromSilence) pans_[voice].stale = true;
    // Forces the next render step to re-evaluate activity, so the new note sounds without waiting
    // for a grid boundary.
    refreshActivity_ = true;
}

// Only the gate drops; the voice renders on while busy() holds.
void VoiceSection::noteOff(int voice) { records_[voice].voice().gate = 0; }

void VoiceSection::retune(int voice, int note, float velocity2) {
    VoiceValues& values = records_[voice].voice();
    values.frequency = float(440.0 * std::exp2((note - 69) / 12.0));
    values.note = float(note);
    // A negative velocity2 leaves the stored value unchanged.
    if (velocity2 >= 0) values.velocity2 = velocity2;
}

void VoiceSection::setBend(float semitones) {
    for (SectionRecord& record : records_) record.voice().bend = semitones;
}

void VoiceSection::setModulation(float amount) {
    for (SectionRecord& record : records_) record.voice().mod = amount;
}

void VoiceSection::swapNodeState(VoiceSection& old, size_t mine, size_t theirs) {
    for (int v = 0; v < voiceCount; ++v) {
        Module* a = records_[v].module(mine);
        Module* b = old.records_[v].module(theirs);
        // State moves only for voices where both graphs have a module at that node; the same
        // applies per group for lane kernels below.
        if (a && b) a->swapState(*b);
    }
    if (!lanePlan_ || !old.lanePlan_) return;
    const int32_t a = lanePlan_->entryOfNode[mine], b = old.lanePlan_->entryOfNode[theirs];
    if (a < 0 || b < 0) return;
    PlanEntry& entry = lanePlan_->entries[size_t(a)];
    PlanEntry& previous = old.lanePlan_->entries[size_t(b)];
    for (int k = 0; k < 2; ++k)
        if (entry.kernels[k] && previous.kernels[k]) entry.kernels[k]->swapState(*previous.kernels[k]);
}

void VoiceSection::takeVoicesFrom(VoiceSection& old) {
    if (lanePlan_ && old.lanePlan_) {
        for (LateLinkState& late : lanePlan_->lateLinks) {
            for (LateLinkState& previous : old.lanePlan_->lateLinks) {
                if (previous.id != late.id) continue;
                // A swap rather than a copy: the old section ends up with the new section's
                // histories. Late links with no id match are left as they were.
                std::swap(late.last, previous.last);
                break;
            }
        }
    }
    for (int v = 0; v < voiceCount; ++v) {
        // Voice values, pans and activity carry over voice by voice, so held notes continue in the
        // new graph.
        records_[v].voice() = old.records_[v].voice();
        pans_[v] = old.pans_[v];
        voiceActive_[v] = old.voiceActive_[v];
    }
    refreshActivity_ = old.refreshActivity_;
    eventPending_ = old.eventPending_;
}

} // namespace se::graph

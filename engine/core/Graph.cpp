// The graph runtime: rendering the voice section step by step, the voice mix with its pan law and
// the output step through the effects to the master.
#include "core/Graph.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "modules/hosted/HostedInstrumentModule.h"

namespace se::graph {

Graph::Graph() { std::fill(std::begin(panDirty), std::end(panDirty), uint8_t(1)); }

Graph::~Graph() = default;

void Graph::renderVoices(float* left, float* right, int32_t frames, int32_t offset, uint64_t spanSampleTime) {
    for (int32_t i = 0; i < frames;) {
        sampleTime = spanSampleTime + uint64_t(i);
        eventBlock = i == 0 && eventPending;
        eventPending = 0;
        const int32_t d = int32_t(sampleTime % activityGrid);
        const int32_t n = std::min(frames - i, activityGrid - d);
        if (d == 0 || refreshActivity) {
            for (int v = 0; v < voiceCount; ++v) voiceActive[v] = voiceBusy(v);
            refreshActivity = 0;
        }
        if (lanePlan) {
            renderLaneGroup(0, left + i, right + i, n, offset + i);
            renderLaneGroup(1, left + i, right + i, n, offset + i);
        } else {
            for (int v = 0; v < voiceCount; ++v) {
                if (!voiceActive[v]) continue;
                for (size_t j = 0; j < nodes.size(); ++j)
                    if (!isGlobal[j] && !isNotes[j]) renderNode(voices[v], int32_t(j), n, offset + i);
                mixVoice(v, left + i, right + i, n);
            }
        }
        i += n;
    }
}

void Graph::renderNode(SectionRecord& record, int32_t node, int32_t frames, int32_t offset) {
    const size_t j = size_t(node);
    const size_t stretch = size_t(blockSize);
    const auto& nodeInputs = inputs[j];
    for (size_t k = 0; k < nodeInputs.size(); ++k) {
        const auto& sources = nodeInputs[k].sources;
        if (sources.size() < 2) continue;
        float* sum = record.inputSums[j].data() + k * stretch;
        std::fill_n(sum, frames, 0.0f);
        for (const Source& source : sources) {
            const float* from = record.outputPointers[size_t(source.node)][size_t(source.output)];
            for (int32_t f = 0; f < frames; ++f) sum[f] += from[f];
        }
    }
    const float* settings = settingWires[j].empty() ? nodes[j].values.data() : wiredSettings(record, node, frames);
    const ProcessBlock block{record.inputPointers[j].data(), record.outputPointers[j].data(), settings, frames,
                             &record.voice,     sampleTime,  bool(eventBlock) && !isGlobal[j]};
    record.modules[j]->process(block);
    recordCaptures(record, node, frames, offset);
}

const float* Graph::wiredSettings(SectionRecord& record, int32_t node, int32_t frames) {
    const size_t j = size_t(node);
    const ModuleInfo& info = *nodes[j].info;
    const auto lastSum = [&](const SettingWire& wire) {
        if (frames < 1) return 0.0f;
        float sum = 0;
        for (const Source& source : wire.sources)
            sum += record.outputPointers[size_t(source.node)][size_t(source.output)][frames - 1];
        return std::isnan(sum) ? 0.0f : sum;
    };
    if (info.hosted) {
        if (auto* hosted = static_cast<HostedInstrumentModule*>(record.modules[j].get())) {
            for (const SettingWire& wire : settingWires[j]) {
                if (wire.setting < 0 || wire.setting >= hosted->paramCount) continue;
                auto& slot = hosted->params[wire.setting];
                slot.modulation = lastSum(wire);
                slot.modulated = 1;
            }
        }
        return nodes[j].values.data();
    }
    std::vector<float>& scratch = wireScratch[j];
    std::copy(nodes[j].values.begin(), nodes[j].values.end(), scratch.begin());
    for (const SettingWire& wire : settingWires[j]) {
        const ParamInfo& param = info.params[size_t(wire.setting)];
        const float x = 0.5f * lastSum(wire);
        scratch[size_t(wire.setting)] = clampAndSnap(param, scratch[size_t(wire.setting)] + (param.max - param.min) * x);
    }
    return scratch.data();
}

void Graph::setPan(int voice, float value) {
    if (std::isnan(value)) {
        pan[voice] = 0;
        gainLeft[voice] = gainRight[voice] = 1;
    } else {
        const float p = value < -1 ? -1.0f : std::min(value, 1.0f);
        pan[voice] = p;
        if (p == 0) {
            gainLeft[voice] = gainRight[voice] = 1;
        } else {
            const float a = (p + 1) * float(std::numbers::pi / 4);
            gainLeft[voice] = std::cos(a) * 1.4142135f;
            gainRight[voice] = std::sin(a) * 1.4142135f;
        }
    }
    panDirty[voice] = 0;
}

void Graph::mixVoice(int voice, float* left, float* right, int32_t frames) {
    const auto& pointers = voices[voice].inputPointers[size_t(outNode)];
    const float* signal = pointers[0];
    const float* panInput = pointers[1];
    const float* rightSignal = outStereo ? pointers[2] : signal;
    for (int32_t s = 0; s < frames;) {
        const int32_t u = int32_t((sampleTime + uint64_t(s)) % panGrid);
        const int32_t m = std::min(panGrid - u, frames - s);
        if (u == 0 || panDirty[voice] || (s == 0 && eventBlock)) setPan(voice, panInput[s]);
        if (pan[voice] != 0) {
            const float gl = gainLeft[voice], gr = gainRight[voice];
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

void Graph::renderGlobal(const float* voiceLeft, const float* voiceRight, float* outLeft, float* outRight,
                         int32_t frames, uint64_t pieceSampleTime) {
    sampleTime = pieceSampleTime;
    eventBlock = 0;
    if (masterNode < 0) {
        std::copy_n(voiceLeft, frames, outLeft);
        std::copy_n(voiceRight, frames, outRight);
        clearHostEvents();
        return;
    }
    SectionRecord& record = *global;
    if (voicesNode >= 0) {
        std::copy_n(voiceLeft, frames, record.outputPointers[size_t(voicesNode)][0]);
        std::copy_n(voiceRight, frames, record.outputPointers[size_t(voicesNode)][1]);
    }
    for (size_t j = 0; j < nodes.size(); ++j)
        if (isGlobal[j] && int32_t(j) != voicesNode) renderNode(record, int32_t(j), frames, 0);
    std::copy_n(record.outputPointers[size_t(masterNode)][0], frames, outLeft);
    std::copy_n(record.outputPointers[size_t(masterNode)][1], frames, outRight);
}

} // namespace se::graph

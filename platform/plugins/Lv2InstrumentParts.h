// The inside of Lv2Instrument, shared by its two source files: the port buffers, one instance of the
// plug-in with the features it was given, and the render counters.
#pragma once

#include "platform/plugins/Lv2Instrument.h"
#include "platform/plugins/Lv2Worker.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace vl {

// The URIDs the audio path and the features use, mapped once.
struct Lv2Urids {
    LV2_URID midiEvent, atomSequence, atomChunk, atomFloat, atomDouble, atomInt, atomLong, atomBool;
    LV2_URID timePosition, timeFrame, timeSpeed, timeBar, timeBarBeat, timeBeat, timeBeatUnit, timeBeatsPerBar,
        timeBeatsPerMinute;
    LV2_URID logError, logWarning, logNote, logTrace;
    LV2_URID minBlockLength, maxBlockLength, sequenceSize, sampleRate;

    static const Lv2Urids& shared();
};

// Every port of the plug-in with the buffer it is connected to. The buffers are made once and
// shared by every instance the instrument makes (one per rate), so they never move.
struct Lv2Instrument::Ports {
    enum class Kind { audioIn, audioOut, controlIn, controlOut, atomIn, atomOut, silentIn, scratchOut, unconnected };
    struct Port {
        Kind kind = Kind::unconnected;
        std::string symbol;
        void* buffer = nullptr;
        std::uint32_t bytes = 0; // an atom buffer's size
    };

    std::vector<Port> ports; // by index
    std::vector<std::uint32_t> audioIns, audioOuts, controlIns, controlOuts, atomIns, atomOuts, silentIns;
    int midiIn = -1;      // the atom input that takes the notes
    int positionIn = -1;  // the atom input that takes the transport
    int latencyOut = -1;  // the control output that reports the latency
    std::uint32_t atomBytes = 0; // the largest atom buffer

    std::vector<float> controls;                           // by port index, what the plug-in reads
    std::unique_ptr<std::atomic<float>[]> wanted;          // by port index: inputs to give, outputs read
    std::vector<std::unique_ptr<float[]>> audioBuffers;    // maximumFrames floats each
    std::vector<std::unique_ptr<std::uint64_t[]>> atomBuffers; // 8-byte aligned

    // Connects every port of an instance to its buffer.
    void connect(LilvInstance* instance) const;
};

// One instance of the plug-in at one rate, with its worker and the features it was given (which
// must live as long as it does).
struct Lv2Instrument::Instance {
    LilvInstance* lilv = nullptr;
    bool active = false;
    double rate = 0;
    std::string name; // for the log

    std::unique_ptr<Lv2Worker> worker = std::make_unique<Lv2Worker>();
    float rateOption = 0;
    std::int32_t minBlock = 1;
    std::int32_t maxBlock = static_cast<std::int32_t>(maximumFrames);
    std::int32_t sequenceSize = 0;
    LV2_Options_Option options[5]{};
    LV2_Log_Log log{};
    LV2_State_Make_Path makePath{};
    LV2_State_Map_Path mapPath{};
    LV2_State_Free_Path freePath{};
    std::string scratchDirectory;
    LV2_Feature map{}, unmap{}, optionsFeature{}, bounded{}, schedule{}, defaultState{}, makePathFeature{},
        mapPathFeature{}, freePathFeature{}, logFeature{};
    const LV2_Feature* features[11]{};        // for instantiate, null-terminated
    const LV2_Feature* stateFeatures[6]{};    // for state save and restore, null-terminated
    LV2_Atom_Forge forge{};

    // Stops the worker, deactivates and frees the plug-in; takes the world's lock for the last.
    ~Instance();
};

struct Lv2Instrument::RenderState {
    std::atomic<std::int64_t> calls{0}, frames{0}, notes{0}, settingMoves{0}, failures{0}, failuresInARow{0};
    std::atomic<std::int64_t> nanoseconds{0}, longestNanoseconds{0};
    // The transport last sent to the plug-in, and whether it must be sent again anyway.
    bool positionPending = true;
    double lastTempo = 0;
    std::int32_t lastBeatsPerBar = 0;
    bool lastPlaying = false;
};

// Set while a render runs on this thread: plug-ins' log lines are dropped there.
extern thread_local bool renderingOnThisThread;

} // namespace vl

// The synthesis engine object behind the C interface: created for a sample rate with its default
// patch, fed notes, controllers, timelines and patches from control and loading threads through
// lock-free rings, and rendered buffer by buffer on the audio thread with every event at its sample.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Event.h"
#include "core/EventHeap.h"
#include "core/Graph.h"
#include "core/Performer.h"
#include "core/Readings.h"
#include "core/SequenceBlock.h"
#include "core/SpscRing.h"
#include "core/Timeline.h"
#include "modules/ModuleInfo.h"
#include "synthengine.h"

namespace se {

// What a command carries.
enum class CommandKind : uint8_t { Timeline, Harmony };

// A timeline or a harmony on its way to the audio thread.
struct Command {
    CommandKind kind = CommandKind::Timeline;
    EngineTimeline timeline;
    se_harmony harmony{};
};

// What became of a live setting change (the values of the C interface's load codes).
enum class SetParamResult : int32_t {
    Queued = SE_LOAD_OK,
    NoSuchNode = SE_LOAD_MISSING_NODE,
    NoSuchSetting = SE_LOAD_UNKNOWN_SETTING,
    QueueFull = SE_LOAD_BUSY,
};

class alignas(64) Engine {
public:
    static constexpr size_t eventRingSize = 1024;
    static constexpr size_t commandRingSize = 16;
    static constexpr size_t graphRingSize = 4;
    static constexpr size_t retiredRingSize = 8;
    static constexpr size_t playedRingSize = 1024;
    static constexpr size_t heapSize = 4096;
    static constexpr int32_t loadBlockSize = 512;

    // Loading thread: builds and compiles the default patch; reads SYNTHENGINE_RUNTIME. Throws
    // std::bad_alloc when memory runs out.
    explicit Engine(double sampleRate);
    // Loading thread, when nothing else uses the engine: frees every graph it holds.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The module catalogue: every registered kind as one compact JSON text.
    static void buildCatalogJson(std::string& out);
    // The JSON array of a kind's ports.
    static std::string writePortsJson(const std::vector<graph::PortInfo>& ports);

    // ---- Control threads (one at a time per ring) -------------------------------------------
    // Queues an event; false (and counted as dropped) when the ring is full.
    bool pushEvent(const Event& event);
    // A live setting change by node id and setting name (or "p<address>", a hosted node's plug-in
    // parameter), queued for its sample time.
    SetParamResult setParam(std::string_view nodeId, std::string_view setting, int64_t sampleTime, float value);
    bool setTimeline(const se_timeline& timeline);
    bool setHarmony(const se_harmony& harmony);

    // ---- Loading thread -----------------------------------------------------------------------
    // Compiles the builder and hands the graph to the audio thread: SE_LOAD_OK, a load-error code,
    // or SE_LOAD_BUSY when four graphs still wait. The record, when given, receives the code and
    // texts. Throws std::bad_alloc when memory runs out, leaving the engine as it was. First frees
    // the graphs the audio thread gave back. The sound memory budget holds for all the engine holds
    // at once: a patch that passes it beside the graph it replaces is refused for memory, naming the
    // node at which the sum passes it; one that passes it only beside the graphs still waiting (and
    // the one playing behind them) is refused as busy, and loads once the audio thread has taken
    // them over (graph::compile).
    se_load_code loadPatch(const graph::PatchBuilder& builder, se_load_error* record);
    // The ids of the nodes on the loops the last load refused with SE_LOAD_CYCLE, whole; empty after
    // any other result. Loading thread.
    const std::vector<std::string>& refusedLoop() const { return refusedLoop_; }
    // The first text of the last refused load's record, whole (the record's field is cut to fit): the
    // node it names, such as the one at which a patch passes the sound memory budget; empty after a
    // load that succeeded. Loading thread.
    const std::string& refusedNode() const { return refusedNode_; }

    // ---- Audio thread -------------------------------------------------------------------------
    // Renders `frames` frames; stereo when right is given and differs from left.
    void render(float* left, float* right, uint32_t frames);

    // The graph the audio thread renders (audio thread, and tests that drive the engine themselves).
    graph::Graph& renderedGraph() { return *current_; }
    // The earliest event waiting in the event heap (tests that drive the engine themselves).
    const Event* nextQueuedEvent() const { return heap_.top(); }
    // The Player's performer and the settings of the last buffer (audio thread, and tests).
    const Performer& performer() const { return performer_; }
    const PerformerSettings& performerSettings() const { return performerSettings_; }

    // ---- Any thread ---------------------------------------------------------------------------
    int64_t sampleTime() const { return clockPublished_.load(std::memory_order_relaxed); }
    int32_t activeVoices() const { return activeVoices_.load(std::memory_order_relaxed); }
    uint64_t droppedEvents() const { return dropped_.load(std::memory_order_relaxed); }
    uint64_t handedGraphs() const { return handed_.load(std::memory_order_relaxed); }
    uint64_t takenGraphs() const { return taken_.load(std::memory_order_acquire); }
    // The sound memory of every graph the engine holds, as their figures add up (Graph::memoryFigure):
    // the one playing, those waiting, and those given back but not yet freed. A snapshot.
    uint64_t soundMemoryHeld() const { return soundMemoryHeld_.load(std::memory_order_relaxed); }
    void countDropped(uint64_t count = 1) { dropped_.fetch_add(count, std::memory_order_relaxed); }
    double sampleRate() const { return sampleRate_; }
    graph::Runtime runtime() const { return runtime_; }

    // Played notes (one consumer thread).
    bool popPlayedEvent(se_played_event& event) { return played_.pop(event); }
    // The time stamp of the last stamped render.
    void stampRender(uint64_t hostTime) { timeStamp_.publish(clock_, hostTime); }
    bool readTimeStamp(int64_t& sampleTime, uint64_t& hostTime) const { return timeStamp_.read(sampleTime, hostTime); }

    // Readings of the last loaded patch (not while a load of this engine runs).
    uint32_t lateLinks(se_late_link* records, uint32_t capacity) const;
    bool readPort(std::string_view nodeId, std::string_view port, uint32_t* value, uint32_t* second) const;
    uint32_t readScope(std::string_view nodeId, float* samples, uint32_t capacity, uint64_t* total) const;
    uint32_t readXy(std::string_view nodeId, int64_t from, int64_t to, float* points, uint32_t capacity,
                    int64_t* first, float* settings) const;

private:
    struct Voice {
        uint8_t note = 0;
        bool held = false;
        bool sounding = false;
        uint64_t stamp = 0;
    };
    // The notes of one stream of note events: those the player holds, and how many times a note
    // module started each note.
    struct NoteSet {
        bool heldByPlayer[128] = {};
        uint8_t generated[128] = {};
    };
    // The streams of note events, each with its note set: the events dispatched directly, and those
    // coming out of the Player's performer.
    enum class NoteStream : uint8_t { Main = 0, Performer = 1 };
    // What the loading side remembers of the last loaded patch for the reading and setting entries.
    struct PatchNames {
        std::vector<std::pair<std::string, const graph::ModuleInfo*>> nodes;  // builder order
        std::vector<std::pair<std::string, std::vector<uint64_t>>> pluginParams; // per hosted node id
        // Per node: the published slot of its first output.
        std::vector<int32_t> firstSlot;
        // The nodes' indexes ordered by id, the first node of an id first: a node is found by its id
        // without walking every node.
        std::vector<uint32_t> byId;
        // The index of the first node with this id, or -1.
        int32_t find(std::string_view id) const;
    };
    struct PendingNoteOff {
        int64_t tick;
        uint8_t note;
        int32_t sourceKey;
    };
    static constexpr uint16_t allReceivers = 0xffff;

    // Loading side.
    static PatchNames namesOf(const graph::PatchBuilder& builder);
    void freeRetiredGraphs();

    // Render steps.
    void takeOverGraph();
    void takePerformerSnapshot();
    void drainEvents(int64_t start);
    // The due events at sample `at` with the performer active: to the performer, directly to the
    // targets it does not feed, or both; then the performer's step and its due output.
    void routeDue(int64_t at);
    void routeToPerformer(const Event& event, int64_t at);
    template <class SpanRenderer>
    void eventLoop(int64_t start, int32_t frames, bool dispatchAtEnd, SpanRenderer&& renderSpan);
    void renderPiece(float* left, float* right, int32_t offset, int32_t frames, int64_t pieceTime);
    void renderSegmented(float* left, float* right, uint32_t frames, int64_t start);
    void renderChunked(float* left, float* right, uint32_t frames, int64_t start);
    void fillTransport(int64_t pieceTime, bool changed);

    // Dispatch of one due event.
    void dispatch(const Event& event, int64_t at, NoteStream stream, uint16_t mask);
    void deliverNote(const Event& event, int64_t at, uint16_t mask);
    void monoNote(bool on, uint8_t note, float velocity, int64_t at, bool generated, graph::VoiceMode mode);
    int allocateVoice(uint8_t note);
    int releaseVoice(uint8_t note);
    void report(int64_t at, uint8_t kind, uint8_t note, float velocity, bool generated);
    bool postSinkEvent(graph::HostEventKind kind, uint8_t note, int64_t at, uint16_t bits, float velocity);
    void remapNoteSinks(const graph::Graph& old, const graph::Graph& incoming);

    // Timeline.
    void advanceTimeline(int64_t start, int64_t end);
    void takeCommands(int64_t at, int& budget);
    void applyTimeline(const EngineTimeline& timeline, int64_t at);
    void applyHarmony(const se_harmony& harmony);
    void scheduleCommand(const Command& command);
    void insertGeneratedNotes(const graph::NoteBuffer& notes, int64_t start);
    void flushNoteOffs(int64_t from, int64_t next);
    void insertEvent(const Event& event);

    // Configuration.
    const double sampleRate_;
    graph::Runtime runtime_ = graph::Runtime::Lanes;
    bool shareLaneBuffers_ = true; // SYNTHENGINE_SHARED_BUFFERS=off turns it off

    // Loading thread.
    std::vector<graph::LateLink> lateLinks_;
    PatchNames names_;
    std::vector<std::string> refusedLoop_;
    std::string refusedNode_;
    // The memory figure of the graph handed over last (the default patch's before any load): the one
    // the next load replaces. It is held until a graph after it has been taken over and freed.
    uint64_t replacedFigure_ = 0;

    // Rings and blocks shared across threads.
    SpscRing<Event, eventRingSize> events_;
    SpscRing<Command, commandRingSize> commands_;
    PendingBlock<EngineTimeline> pendingTimeline_;
    SpscRing<graph::Graph*, graphRingSize> graphs_;
    SpscRing<graph::Graph*, retiredRingSize> retired_;
    SpscRing<se_played_event, playedRingSize> played_;
    TimeStampBlock timeStamp_;
    alignas(64) std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> handed_{0};
    std::atomic<uint64_t> taken_{0};
    // Written by the loading thread only (a graph counts from its hand-over until it is freed); read
    // by any.
    std::atomic<uint64_t> soundMemoryHeld_{0};
    std::atomic<int64_t> clockPublished_{0};
    std::atomic<int32_t> activeVoices_{0};

    // Audio thread.
    graph::Graph* current_ = nullptr;
    graph::Graph* pending_ = nullptr;
    int64_t clock_ = 0;
    EventHeap<heapSize> heap_;
    int64_t chunkStart_ = 0;
    bool stopFlush_ = false;
    int64_t stopFlushAt_ = 0;
    int32_t jumpsSeen_ = 0;

    // The Player's performer: its settings and lookahead for this buffer, the targets it feeds (kept
    // while it finishes its notes after the Player is gone), and whether it takes part in this buffer.
    Performer performer_;
    PerformerSettings performerSettings_;
    bool hasPlayer_ = false;
    uint16_t performerMask_ = 0;
    bool performerActive_ = false;

    Voice voices_[graph::voiceCount];
    uint64_t lastVoiceStamp_ = 0; // stamped on each allocated voice: stealing takes the oldest stamp
    uint8_t monoStack_[16] = {};
    int32_t monoCount_ = 0;
    float lastVelocity_ = 1;
    uint16_t noteSinks_[128] = {};
    bool reported_[128] = {};
    NoteSet noteSets_[2];

    EngineTimeline timeline_;
    se_harmony harmony_ = defaultHarmony();
    se_harmony pendingHarmony_ = defaultHarmony();
    bool harmonyPending_ = false;
    int64_t harmonyApplyTick_ = 0;
    Command scheduled_[commandRingSize];
    int32_t scheduledCount_ = 0;
    int64_t lastTick_ = 0;
    PendingNoteOff noteOffs_[512];
    int32_t noteOffCount_ = 0;
    int32_t jumps_ = 0;

    float scratchLeft_[graph::maxBlockFrames] = {};
    float scratchRight_[graph::maxBlockFrames] = {};
    float flushLeft_[graph::maxBlockFrames] = {};
    float flushRight_[graph::maxBlockFrames] = {};
    float monoRight_[graph::maxBlockFrames] = {};

    // Readings written by the audio thread.
    PublishedPorts ports_;
    ScopeRing scopes_[scopeCount];
    XyRing plots_[xyCount];
};

// The text between double quotes. The registry keeps its names free of quotes, backslashes and
// control characters, so no escaping is needed.
std::string writeJsonString(std::string_view text);

} // namespace se

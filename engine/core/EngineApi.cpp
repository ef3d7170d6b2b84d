// The C entries of the engine. None throws, blocks or locks: the two that allocate catch running
// out of memory and return their error value.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Engine.h"
#include "synthengine.h"

namespace {

// The C handle is the Engine object itself under an opaque type. se_engine_create casts the new
// engine to it, and every entry casts it back the same way.
se::Engine* engineOf(se_engine* engine) { return reinterpret_cast<se::Engine*>(engine); }
const se::Engine* engineOf(const se_engine* engine) { return reinterpret_cast<const se::Engine*>(engine); }

// Limits a velocity or amount to 0..1, so 1.7 gives 1 and -0.2 gives 0. NaN is checked first
// because std::clamp would pass it through unchanged; it becomes 0.
float unit(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f); }

// Builds and queues a note event. Only the note's low seven bits are kept, so 130 becomes 2 and -1
// becomes 127. The untimed entries pass -1 as the sample time.
bool pushNote(se_engine* engine, uint8_t kind, int32_t note, float value, int64_t sampleTime) {
    se::Event event;
    event.sampleTime = sampleTime;
    event.kind = kind;
    event.note = uint8_t(note & 0x7f);
    event.value = value;
    return engineOf(engine)->pushEvent(event);
}

// Controller events set no note; every field not written here keeps the Event's default.
bool pushController(se_engine* engine, uint8_t kind, float value, int64_t sampleTime) {
    se::Event event;
    event.sampleTime = sampleTime;
    event.kind = kind;
    event.value = value;
    return engineOf(engine)->pushEvent(event);
}

} // namespace

extern "C" {

se_engine* se_engine_create(uint32_t max_frames, double sample_rate) {
    (void)max_frames; // a render of any length is split internally
    try {
        return reinterpret_cast<se_engine*>(new se::Engine(sample_rate));
    } catch (...) { // only memory can run out here
        return nullptr;
    }
}

void se_engine_destroy(se_engine* engine) { delete engineOf(engine); }

// Returns false when the event ring is full, and pushEvent then counts the event as dropped.
bool se_engine_note_on_at(se_engine* engine, int32_t note, float velocity, int64_t sample_time) {
    return pushNote(engine, se::EventKind::noteOn, note, unit(velocity), sample_time);
}

bool se_engine_note_off_at(se_engine* engine, int32_t note, int64_t sample_time) {
    return pushNote(engine, se::EventKind::noteOff, note, 0, sample_time);
}

// The untimed forms discard pushEvent's result, so a full ring shows only in the dropped count.
void se_engine_note_on(se_engine* engine, int32_t note, float velocity) {
    pushNote(engine, se::EventKind::noteOn, note, unit(velocity), -1);
}

void se_engine_note_off(se_engine* engine, int32_t note) { pushNote(engine, se::EventKind::noteOff, note, 0, -1); }

bool se_engine_all_notes_off(se_engine* engine) { return pushController(engine, se::EventKind::allNotesOff, 0, -1); }

// Bend is in semitones, limited to ±48: 60 becomes 48, and NaN becomes 0.
bool se_engine_pitch_bend(se_engine* engine, float semitones, int64_t sample_time) {
    const float value = std::isnan(semitones) ? 0.0f : std::clamp(semitones, -48.0f, 48.0f);
    return pushController(engine, se::EventKind::pitchBend, value, sample_time);
}

bool se_engine_mod_wheel(se_engine* engine, float amount, int64_t sample_time) {
    return pushController(engine, se::EventKind::modulation, unit(amount), sample_time);
}

// SetParamResult's values are the C load codes, so the cast passes Queued through as SE_LOAD_OK
// and a full ring as SE_LOAD_BUSY.
int32_t se_engine_set_param(se_engine* engine, const char* node_id, const char* setting, int64_t sample_time,
                            float value) {
    return int32_t(engineOf(engine)->setParam(node_id, setting, sample_time, value));
}

void se_engine_render(se_engine* engine, float* left, float* right, uint32_t frames) {
    engineOf(engine)->render(left, right, frames);
}

// The stamp is published before the render, with the sample clock as it stands before this buffer.
// The host time is therefore paired with the buffer's first sample.
void se_engine_render_stamped(se_engine* engine, float* left, float* right, uint32_t frames, uint64_t host_time) {
    engineOf(engine)->stampRender(host_time);
    engineOf(engine)->render(left, right, frames);
}

int64_t se_engine_sample_time(const se_engine* engine) { return engineOf(engine)->sampleTime(); }

int32_t se_engine_active_voices(const se_engine* engine) { return engineOf(engine)->activeVoices(); }

uint64_t se_engine_dropped_events(const se_engine* engine) { return engineOf(engine)->droppedEvents(); }

// Either out pointer may be null, and only the ones given are written. Handed minus taken is the
// number of graphs that still wait for the audio thread.
void se_engine_patch_counts(const se_engine* engine, uint64_t* handed, uint64_t* taken) {
    if (handed) *handed = engineOf(engine)->handedGraphs();
    if (taken) *taken = engineOf(engine)->takenGraphs();
}

bool se_engine_pop_played_event(se_engine* engine, se_played_event* event) {
    return engineOf(engine)->popPlayedEvent(*event);
}

bool se_engine_read_time_stamp(const se_engine* engine, int64_t* sample_time, uint64_t* host_time) {
    return engineOf(engine)->readTimeStamp(*sample_time, *host_time);
}

// A null timeline is refused with false without touching the engine; the harmony entry below does
// the same.
bool se_engine_set_timeline(se_engine* engine, const se_timeline* timeline) {
    return timeline != nullptr && engineOf(engine)->setTimeline(*timeline);
}

bool se_engine_set_harmony(se_engine* engine, const se_harmony* harmony) {
    return harmony != nullptr && engineOf(engine)->setHarmony(*harmony);
}

uint32_t se_engine_late_links(const se_engine* engine, se_late_link* links, uint32_t capacity) {
    return engineOf(engine)->lateLinks(links, capacity);
}

bool se_engine_read_port(const se_engine* engine, const char* node_id, const char* port, uint32_t* value,
                         uint32_t* second) {
    return engineOf(engine)->readPort(node_id, port, value, second);
}

uint32_t se_engine_read_scope(const se_engine* engine, const char* node_id, float* samples, uint32_t capacity,
                              uint64_t* total) {
    return engineOf(engine)->readScope(node_id, samples, capacity, total);
}

uint32_t se_engine_read_xy(const se_engine* engine, const char* node_id, int64_t from, int64_t to, float* points,
                           uint32_t capacity, int64_t* first, float* settings) {
    return engineOf(engine)->readXy(node_id, from, to, points, capacity, first, settings);
}

// Returns one id of the loop the last load refused, by index, and null past its end. A caller
// reads from index 0 until it gets null.
const char* se_engine_refused_loop_node(const se_engine* engine, uint32_t index) {
    const std::vector<std::string>& loop = engineOf(engine)->refusedLoop();
    return index < loop.size() ? loop[index].c_str() : nullptr;
}

// The text stays owned by the engine and is empty after a load that succeeded.
const char* se_engine_refused_node(const se_engine* engine) {
    return engineOf(engine)->refusedNode().c_str();
}

// The patch handle is the builder itself. If loadPatch throws, the code returned is
// SE_LOAD_OUTPUT_STRUCTURE, and the record, when given, carries that code with the
// needs-more-memory text.
int32_t se_engine_load_patch(se_engine* engine, const se_patch* patch, se_load_error* error) {
    try {
        return engineOf(engine)->loadPatch(*reinterpret_cast<const se::graph::PatchBuilder*>(patch), error);
    } catch (...) { // only memory can run out here; the engine is as it was, and so is the patch
        if (error != nullptr) {
            // Zeroing the record first, then copying at most sizeof detail - 1 bytes, leaves the
            // detail's last byte as its terminating zero.
            std::memset(error, 0, sizeof *error);
            error->code = SE_LOAD_OUTPUT_STRUCTURE;
            const std::string_view text = se::graph::loadText::needsMoreMemory;
            std::memcpy(error->detail, text.data(), std::min(text.size(), sizeof error->detail - 1));
        }
        return SE_LOAD_OUTPUT_STRUCTURE;
    }
}

} // extern "C"

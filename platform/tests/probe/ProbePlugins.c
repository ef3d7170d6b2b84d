/* Probe plug-ins: small LV2 plug-ins whose behaviour the host's tests know to the sample. They log
 * what they are given into one record (ProbeLog.h) that the tests read.
 *
 *   synth   an instrument: plays `level` on both outputs while a note is held (NaN on the left when
 *           `poison` is on), 0.75 on a third output the host must ignore; keeps the count of notes
 *           it heard as its state and reports it on `notes_heard`. Its instantiation waits while
 *           the log's `hold` is set: a plug-in slow to answer.
 *   effect  multiplies its stereo input by `gain` (NaN when `poison` is on), reports a latency of
 *           2.5 ms and the peak of its third input; will not start below 32000 Hz.
 *   mono    passes its one input to its one output.
 *   needy   requires a feature nobody offers.
 *   drone   an instrument without a MIDI input.
 *   meter   an analyser: audio in, no audio out. */
#include "ProbeLog.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/core/lv2_util.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <math.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Prefix of every plug-in URI and of the synth's state key. */
#define PROBE "urn:vellora:probe:"

/* One record for every instance in the library, written by all of them and read by the tests
   through vellora_probe_log. */
static ProbeLog probe_log;
/* Set while any synth runs or restores. Each side checks the other to count overlaps. */
static atomic_int synth_running;
static atomic_int synth_restoring;

LV2_SYMBOL_EXPORT ProbeLog* vellora_probe_log(void) {
    return &probe_log;
}

/* Plug-ins of several parts run at once on the render threads: the counts are kept atomically. */
static void count_run(uint32_t frames) {
    /* Relaxed order is enough: these are counters and order no other data. */
    __atomic_fetch_add(&probe_log.runs, 1u, __ATOMIC_RELAXED);
    /* Raises largest_block only when frames is larger. A failed exchange reloads largest with the
       stored value, and the weak exchange may fail spuriously, so the loop retries until the
       stored value is at least frames. With 256 stored, 512 stores 512; 128 never enters the loop. */
    uint32_t largest = __atomic_load_n(&probe_log.largest_block, __ATOMIC_RELAXED);
    while (frames > largest &&
           !__atomic_compare_exchange_n(&probe_log.largest_block, &largest, frames, 1, __ATOMIC_RELAXED,
                                        __ATOMIC_RELAXED)) {
    }
}

/* ---- synth ------------------------------------------------------------------------------------- */

typedef struct {
    const LV2_Atom_Sequence* events;
    /* Ports 1 to 3; the third always carries 0.75. */
    float* out[3];
    const float* level;
    const float* poison;
    float* notes_heard_port;
    /* Note-ons not yet released; the outputs carry the level while this is above zero. */
    int held;
    /* Count of note-ons ever heard. Unlike held, it is saved and restored as state. */
    int32_t notes_heard;
    /* Mapped once at instantiation so run can compare atom types as integers. */
    struct {
        LV2_URID midi, position, atom_object, atom_int, atom_long, atom_float, atom_double, notes_heard;
        LV2_URID frame, speed, bar, bar_beat, beat, beat_unit, beats_per_bar, bpm;
        LV2_URID min_block, max_block, sequence_size, sample_rate;
    } u;
} Synth;

/* Returns NULL unless the host offers both urid:map and options, which are both marked required. */
static LV2_Handle synth_instantiate(const LV2_Descriptor* d, double rate, const char* bundle,
                                    const LV2_Feature* const* features) {
    (void)d;
    (void)bundle;
    LV2_URID_Map* map = NULL;
    const LV2_Options_Option* options = NULL;
    if (lv2_features_query(features, LV2_URID__map, &map, true, LV2_OPTIONS__options, &options, true, NULL))
        return NULL;
    /* Polls hold every millisecond with an acquire load, so instantiation blocks for as long as a
       test keeps it non-zero. */
    const struct timespec wait = {0, 1000000};
    while (__atomic_load_n(&probe_log.hold, __ATOMIC_ACQUIRE)) nanosleep(&wait, NULL);
    /* calloc leaves held, notes_heard and every port pointer at zero. */
    Synth* self = (Synth*)calloc(1, sizeof(Synth));
    self->u.midi = map->map(map->handle, LV2_MIDI__MidiEvent);
    self->u.position = map->map(map->handle, LV2_TIME__Position);
    self->u.atom_object = map->map(map->handle, LV2_ATOM__Object);
    self->u.atom_int = map->map(map->handle, LV2_ATOM__Int);
    self->u.atom_long = map->map(map->handle, LV2_ATOM__Long);
    self->u.atom_float = map->map(map->handle, LV2_ATOM__Float);
    self->u.atom_double = map->map(map->handle, LV2_ATOM__Double);
    self->u.notes_heard = map->map(map->handle, PROBE "notesHeard");
    self->u.frame = map->map(map->handle, LV2_TIME__frame);
    self->u.speed = map->map(map->handle, LV2_TIME__speed);
    self->u.bar = map->map(map->handle, LV2_TIME__bar);
    self->u.bar_beat = map->map(map->handle, LV2_TIME__barBeat);
    self->u.beat = map->map(map->handle, LV2_TIME__beat);
    self->u.beat_unit = map->map(map->handle, LV2_TIME__beatUnit);
    self->u.beats_per_bar = map->map(map->handle, LV2_TIME__beatsPerBar);
    self->u.bpm = map->map(map->handle, LV2_TIME__beatsPerMinute);
    self->u.min_block = map->map(map->handle, LV2_BUF_SIZE__minBlockLength);
    self->u.max_block = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    self->u.sequence_size = map->map(map->handle, LV2_BUF_SIZE__sequenceSize);
    self->u.sample_rate = map->map(map->handle, "http://lv2plug.in/ns/ext/parameters#sampleRate");
    /* The options list ends with key 0. An option is logged only when its key and type both match;
       the last instantiation's values overwrite earlier ones. */
    for (const LV2_Options_Option* o = options; o->key != 0; ++o) {
        if (o->key == self->u.min_block && o->type == self->u.atom_int)
            probe_log.min_block_length = *(const int32_t*)o->value;
        else if (o->key == self->u.max_block && o->type == self->u.atom_int)
            probe_log.max_block_length = *(const int32_t*)o->value;
        else if (o->key == self->u.sequence_size && o->type == self->u.atom_int)
            probe_log.sequence_size = *(const int32_t*)o->value;
        else if (o->key == self->u.sample_rate && o->type == self->u.atom_float)
            probe_log.sample_rate_option = *(const float*)o->value;
    }
    probe_log.rate = rate;
    return self;
}

/* Port numbers follow the synth's port list; other numbers are ignored. */
static void synth_connect(LV2_Handle h, uint32_t port, void* data) {
    Synth* self = (Synth*)h;
    switch (port) {
    case 0: self->events = (const LV2_Atom_Sequence*)data; break;
    case 1: case 2: case 3: self->out[port - 1] = (float*)data; break;
    case 4: self->level = (const float*)data; break;
    case 5: self->poison = (const float*)data; break;
    case 6: self->notes_heard_port = (float*)data; break;
    default: break;
    }
}

/* Each property is logged only when present with the expected atom type, and then its bit is set
   in fields. An object holding just a Long frame and a Float bpm gives fields 1 | 128 = 129. */
static void take_position(Synth* self, const LV2_Atom_Object* object, uint32_t frame) {
    const LV2_Atom *f = NULL, *speed = NULL, *bar = NULL, *bar_beat = NULL, *beat = NULL, *unit = NULL, *bpb = NULL,
                   *bpm = NULL;
    lv2_atom_object_get(object, self->u.frame, &f, self->u.speed, &speed, self->u.bar, &bar, self->u.bar_beat,
                        &bar_beat, self->u.beat, &beat, self->u.beat_unit, &unit, self->u.beats_per_bar, &bpb,
                        self->u.bpm, &bpm, 0);
    /* Zeroed so absent properties read 0 and the copy into the log is fully defined. */
    ProbePosition p;
    memset(&p, 0, sizeof p);
    p.frame_in_block = frame;
    if (f && f->type == self->u.atom_long) { p.fields |= PROBE_FRAME; p.frame = ((const LV2_Atom_Long*)f)->body; }
    if (speed && speed->type == self->u.atom_float) { p.fields |= PROBE_SPEED; p.speed = ((const LV2_Atom_Float*)speed)->body; }
    if (bar && bar->type == self->u.atom_long) { p.fields |= PROBE_BAR; p.bar = ((const LV2_Atom_Long*)bar)->body; }
    if (bar_beat && bar_beat->type == self->u.atom_float) { p.fields |= PROBE_BAR_BEAT; p.bar_beat = ((const LV2_Atom_Float*)bar_beat)->body; }
    if (beat && beat->type == self->u.atom_double) { p.fields |= PROBE_BEAT; p.beat = ((const LV2_Atom_Double*)beat)->body; }
    if (unit && unit->type == self->u.atom_int) { p.fields |= PROBE_BEAT_UNIT; p.beat_unit = ((const LV2_Atom_Int*)unit)->body; }
    if (bpb && bpb->type == self->u.atom_float) { p.fields |= PROBE_BEATS_PER_BAR; p.beats_per_bar = ((const LV2_Atom_Float*)bpb)->body; }
    if (bpm && bpm->type == self->u.atom_float) { p.fields |= PROBE_BPM; p.bpm = ((const LV2_Atom_Float*)bpm)->body; }
    /* Only the latest position is kept; positions counts them all. */
    probe_log.last_position = p;
    ++probe_log.positions;
}

static void synth_run(LV2_Handle h, uint32_t frames) {
    Synth* self = (Synth*)h;
    /* Marks running before checking restoring, the reverse of restore's order. With sequentially
       consistent atomics, at least one side sees the other when they overlap. */
    atomic_store(&synth_running, 1);
    if (atomic_load(&synth_restoring)) ++probe_log.overlaps;
    count_run(frames);
    probe_log.level_seen = *self->level;
    /* Next frame to fill. Output is written in pieces up to each event, so a note starts at its
       exact frame. A note-on at 64 in a 128-frame block gives silence on 0 to 63 and the level on
       64 to 127. */
    uint32_t at = 0;
    const float level = *self->level;
    const int poison = *self->poison > 0.5f;
    LV2_ATOM_SEQUENCE_FOREACH (self->events, event) {
        const uint32_t frame = (uint32_t)event->time.frames;
        /* The bound on frames keeps an event stamped past the block from writing beyond the
           buffers. */
        for (; at < frame && at < frames; ++at) {
            /* Poison turns only the left output into NaN; the right still follows the notes. */
            self->out[0][at] = poison ? NAN : (self->held > 0 ? level : 0.0f);
            self->out[1][at] = self->held > 0 ? level : 0.0f;
            self->out[2][at] = 0.75f;
        }
        /* The message bytes follow the event header, and at least three are needed. */
        if (event->body.type == self->u.midi && event->body.size >= 3) {
            const uint8_t* bytes = (const uint8_t*)(event + 1);
            /* Only the first PROBE_MESSAGES are stored, but the count keeps rising, so tests can
               see how many arrived. */
            if (probe_log.midi_count < PROBE_MESSAGES) {
                ProbeMidi* m = &probe_log.midi[probe_log.midi_count];
                m->frame = frame;
                memcpy(m->bytes, bytes, 3);
            }
            ++probe_log.midi_count;
            /* The low nibble is masked, so every channel counts. Note-on with velocity above 0
               presses, note-off releases without going below zero, and controllers 123 and 120
               clear every held note. */
            if ((bytes[0] & 0xF0) == 0x90 && bytes[2] > 0) {
                ++self->held;
                ++self->notes_heard;
            } else if ((bytes[0] & 0xF0) == 0x80 && self->held > 0) {
                --self->held;
            } else if ((bytes[0] & 0xF0) == 0xB0 && (bytes[1] == 123 || bytes[1] == 120)) {
                self->held = 0;
            }
        } else if (event->body.type == self->u.atom_object &&
                   ((const LV2_Atom_Object*)&event->body)->body.otype == self->u.position) {
            take_position(self, (const LV2_Atom_Object*)&event->body, frame);
        }
    }
    /* Fills the rest of the block after the last event, or all of it when there were none. */
    for (; at < frames; ++at) {
        self->out[0][at] = poison ? NAN : (self->held > 0 ? level : 0.0f);
        self->out[1][at] = self->held > 0 ? level : 0.0f;
        self->out[2][at] = 0.75f;
    }
    *self->notes_heard_port = (float)self->notes_heard;
    /* Cleared only after the last output and port write. */
    atomic_store(&synth_running, 0);
}

/* Saves only notes_heard, as a plain int under the probe key; held is not state. */
static LV2_State_Status synth_save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle,
                                   uint32_t flags, const LV2_Feature* const* features) {
    (void)flags;
    (void)features;
    Synth* self = (Synth*)h;
    return store(handle, self->u.notes_heard, &self->notes_heard, sizeof(int32_t), self->u.atom_int,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

static LV2_State_Status synth_restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                                      uint32_t flags, const LV2_Feature* const* features) {
    (void)flags;
    (void)features;
    Synth* self = (Synth*)h;
    /* Checks for a running synth both before and after the pause, so a run that starts during the
       restore is counted too. */
    atomic_store(&synth_restoring, 1);
    if (atomic_load(&synth_running)) ++probe_log.overlaps;
    /* Long enough that a render running meanwhile would be seen. */
    const struct timespec pause = {0, 200000};
    nanosleep(&pause, NULL);
    if (atomic_load(&synth_running)) ++probe_log.overlaps;
    size_t size = 0;
    uint32_t type = 0, value_flags = 0;
    const void* value = retrieve(handle, self->u.notes_heard, &size, &type, &value_flags);
    /* A value of another type or size is ignored and the count is kept. The restore still counts
       and still reports success. */
    if (value && type == self->u.atom_int && size == sizeof(int32_t)) self->notes_heard = *(const int32_t*)value;
    ++probe_log.restores;
    atomic_store(&synth_restoring, 0);
    return LV2_STATE_SUCCESS;
}

/* Offers only the state interface; the static table keeps its address valid after return. */
static const void* synth_extension(const char* uri) {
    static const LV2_State_Interface state = {synth_save, synth_restore};
    return strcmp(uri, LV2_STATE__interface) == 0 ? &state : NULL;
}

/* ---- effect ------------------------------------------------------------------------------------ */

typedef struct {
    /* The third input is only measured for its peak, never mixed into the outputs. */
    const float* in[3];
    float* out[2];
    const float* gain;
    const float* poison;
    float* latency;
    float* sidechain_peak;
    /* Kept so run can report latency in frames: 0.0025 × 48000 = 120. */
    double rate;
} Effect;

static LV2_Handle effect_instantiate(const LV2_Descriptor* d, double rate, const char* bundle,
                                     const LV2_Feature* const* features) {
    (void)d;
    (void)bundle;
    (void)features;
    /* Below 32000 Hz instantiation fails and the log's rate stays as it was. */
    if (rate < 32000) return NULL;
    Effect* self = (Effect*)calloc(1, sizeof(Effect));
    self->rate = rate;
    probe_log.rate = rate;
    return self;
}

/* Ports 0 to 2 are inputs, 3 and 4 outputs, 5 to 8 controls. */
static void effect_connect(LV2_Handle h, uint32_t port, void* data) {
    Effect* self = (Effect*)h;
    switch (port) {
    case 0: case 1: case 2: self->in[port] = (const float*)data; break;
    case 3: case 4: self->out[port - 3] = (float*)data; break;
    case 5: self->gain = (const float*)data; break;
    case 6: self->poison = (const float*)data; break;
    case 7: self->latency = (float*)data; break;
    case 8: self->sidechain_peak = (float*)data; break;
    default: break;
    }
}

static void effect_run(LV2_Handle h, uint32_t frames) {
    Effect* self = (Effect*)h;
    count_run(frames);
    /* Poison makes the gain NaN, so both outputs become NaN for every frame. */
    const float gain = *self->poison > 0.5f ? NAN : *self->gain;
    /* Largest absolute sample of the third input; 0 for an empty block. */
    float peak = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        self->out[0][i] = self->in[0][i] * gain;
        self->out[1][i] = self->in[1][i] * gain;
        if (fabsf(self->in[2][i]) > peak) peak = fabsf(self->in[2][i]);
    }
    *self->latency = (float)(0.0025 * self->rate);
    *self->sidechain_peak = peak;
}

/* ---- mono, needy, drone, meter ----------------------------------------------------------------- */

typedef struct {
    /* Four untyped port pointers shared by mono, needy, drone and meter; higher port numbers are
       ignored. */
    void* port[4];
} Plain;

/* Accepts every rate and feature list, records the rate, and returns a zeroed instance. */
static LV2_Handle plain_instantiate(const LV2_Descriptor* d, double rate, const char* bundle,
                                    const LV2_Feature* const* features) {
    (void)d;
    (void)bundle;
    (void)features;
    probe_log.rate = rate;
    return calloc(1, sizeof(Plain));
}

static void plain_connect(LV2_Handle h, uint32_t port, void* data) {
    if (port < 4) ((Plain*)h)->port[port] = data;
}

/* Copies port 0 to port 1 with memcpy, so the host must give the two ports separate buffers. */
static void mono_run(LV2_Handle h, uint32_t frames) {
    Plain* self = (Plain*)h;
    count_run(frames);
    memcpy(self->port[1], self->port[0], frames * sizeof(float));
}

/* Counts the run and writes no port. */
static void silent_run(LV2_Handle h, uint32_t frames) {
    count_run(frames);
    (void)h;
}

/* Every instance is one calloc'd block, so one free serves all six plug-ins. */
static void cleanup(LV2_Handle h) {
    free(h);
}

static const void* no_extension(const char* uri) {
    (void)uri;
    return NULL;
}

/* The order sets each plug-in's index for lv2_descriptor. No plug-in has activate or deactivate. */
static const LV2_Descriptor descriptors[] = {
    {PROBE "synth", synth_instantiate, synth_connect, NULL, synth_run, NULL, cleanup, synth_extension},
    {PROBE "effect", effect_instantiate, effect_connect, NULL, effect_run, NULL, cleanup, no_extension},
    {PROBE "mono", plain_instantiate, plain_connect, NULL, mono_run, NULL, cleanup, no_extension},
    {PROBE "needy", plain_instantiate, plain_connect, NULL, silent_run, NULL, cleanup, no_extension},
    {PROBE "drone", plain_instantiate, plain_connect, NULL, silent_run, NULL, cleanup, no_extension},
    {PROBE "meter", plain_instantiate, plain_connect, NULL, silent_run, NULL, cleanup, no_extension},
};

/* Index 0 to 5 gives a descriptor. Any higher index gives NULL, which ends the host's enumeration. */
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index < sizeof descriptors / sizeof descriptors[0] ? &descriptors[index] : NULL;
}

/*
 * synthengine.h: the C interface of the Vellora synthesis engine.
 *
 * Plain C (C99 and C++). Entries never throw and never block; they return booleans, small integer
 * codes or counts. The structures below cross the interface: their sizes and offsets are part of it
 * and are checked at the end of this header.
 */
#ifndef SYNTHENGINE_H
#define SYNTHENGINE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Load-error codes: the result of se_engine_load_patch (also stored in se_load_error.code) and of
 * se_engine_set_param. Which texts of the record each code fills is said after its name. */
typedef enum se_load_code {
    SE_LOAD_OK = 0,                 /* loaded; the texts are empty */
    SE_LOAD_UNKNOWN_TYPE = 1,       /* node, -, type: a node's module type is not registered */
    SE_LOAD_MISSING_NODE = 2,       /* node, link, -: a link (or a setting change) names no node */
    SE_LOAD_UNKNOWN_PORT = 3,       /* node, link, detail: the node's kind has no such port */
    SE_LOAD_PORT_TYPE_MISMATCH = 4, /* -, link, detail: the link joins ports of kinds that do not fit */
    SE_LOAD_CYCLE = 5,              /* the loop's nodes joined by ",", -, detail: a loop without a delay */
    SE_LOAD_DUPLICATE_ID = 6,       /* the id as node or as item, detail: an id used twice */
    SE_LOAD_OUTPUT_STRUCTURE = 7,   /* node or -, -, detail: no output, two outputs, masters or voices,
                                       or more sound memory than a patch may have */
    SE_LOAD_UNKNOWN_SETTING = 8,    /* node, -, setting: the node's kind has no such setting */
    SE_LOAD_BUSY = 9,               /* -, -, detail: the engine cannot take it now; try again */
    SE_LOAD_SECTION_MISMATCH = 10,  /* node, link, detail: a link between sections that do not meet */
    SE_LOAD_LOOP_REFUSED = 11,      /* node, -, reason: a feedback loop the engine cannot run */
    SE_LOAD_CODE_COUNT = 12         /* one past the last code */
} se_load_code;

/* The detail of an SE_LOAD_OUTPUT_STRUCTURE refusal that is about memory, not outputs: the patch would
 * pass the sound memory budget, or memory ran out while it was loaded (see se_engine_load_patch). */
#define SE_LOAD_TEXT_NEEDS_MORE_MEMORY "the patch needs more sound memory than the engine allows"

/* The details of an SE_LOAD_SECTION_MISMATCH refusal, one for each way a link can join sections that
 * do not meet: a signal between the voices and the effects other than through the Voices module; a
 * wire into a setting of a module played once per patch from one played per voice; the track's notes
 * into anything but a Voice, a Plugin or the Player; a note module linked to another section other
 * than into the voice's notes; a visual module linked to modules of two sections. */
#define SE_LOAD_TEXT_SECTIONS_MEET_AT_VOICES "voice and effect sections connect only through the Voices module"
#define SE_LOAD_TEXT_SETTING_FROM_VOICE \
    "a setting of a module played once per patch takes a Global LFO, not a module played per voice"
#define SE_LOAD_TEXT_TRACK_NOTES_TARGETS "the track's notes go into a Voice, a Plugin or the Player"
#define SE_LOAD_TEXT_NOTES_THROUGH_VOICE "note modules reach the voices only through voice.notes"
#define SE_LOAD_TEXT_VISUAL_IN_ONE_SECTION "a visual module (an XY Plot, a shader-art step) runs in one section"

/* Why a patch load failed: a code (se_load_code) and three NUL-terminated texts. */
typedef struct se_load_error {
    int32_t code;
    char node[64];    /* first text: a node id, a type, or a list */
    char item[64];    /* second text: a link id, a port or a setting name */
    char detail[128]; /* the explanation for people */
} se_load_error;

/* Values of se_played_event.kind. */
enum { SE_PLAYED_NOTE_ON = 1, SE_PLAYED_NOTE_OFF = 2 };

/* One note the engine played. */
typedef struct se_played_event {
    int64_t sample_time; /* engine sample time at which the note started or ended */
    uint8_t kind;        /* SE_PLAYED_NOTE_ON or SE_PLAYED_NOTE_OFF */
    uint8_t note;        /* MIDI note 0..127 */
    float velocity;      /* 0..1 for a note on, 0 for a note off */
    uint8_t generated;   /* 1 when a note module made the note */
} se_played_event;

/* Musical time: ticks (960 a beat) tied to the engine's sample clock at a tempo. */
typedef struct se_timeline {
    int64_t tick;          /* tick at the anchor sample */
    int64_t sample;        /* anchor sample on the engine sample clock */
    int64_t centi_bpm;     /* tempo in hundredths of a beat per minute; above 0 */
    int64_t origin;        /* tick of the first beat of bar 1 */
    int64_t apply_at;      /* engine sample time from which the timeline applies */
    int32_t beats_per_bar; /* beats in a bar */
    int32_t loop_bars;     /* bars to loop, 0 for none */
    uint64_t seed;         /* seed of the note modules' random choices */
    uint8_t playing;       /* nonzero while the transport plays */
    uint8_t muted;         /* nonzero when note modules must stay silent */
} se_timeline;

/* Key, scale and chords that the note modules follow. */
typedef struct se_harmony {
    uint8_t key;                   /* key pitch class, reduced modulo 12 */
    uint16_t scale;                /* 12-bit mask: bit n = pitch class n semitones above the key */
    int32_t chord_count;           /* 1..64 */
    uint8_t chord_roots[64];       /* root pitch class of each chord, reduced modulo 12 */
    uint16_t chord_intervals[64];  /* each chord as a 12-bit mask above its root (bit 0 = root) */
} se_harmony;

/* A link that closes a feedback loop and therefore delivers its signal one sample late. */
typedef struct se_late_link {
    char link_id[64];
    char from_node[64];
    char to_node[64];
    int32_t loop;
} se_late_link;

/* The song position that clocked modules and hosted plug-ins read; filled before each piece. */
typedef struct se_host_transport {
    double sample_time;    /* the first sample of the piece */
    double tempo;          /* beats per minute */
    double beat;           /* beats since the timeline's origin */
    double bar_beat;       /* the beat at which the current bar began */
    int32_t beats_per_bar; /* at least 1 */
    uint8_t playing;
    uint8_t changed;       /* 1 in the first piece after the timeline jumped */
} se_host_transport;

/* Values of se_host_event.kind. */
enum {
    SE_HOST_NOTE_ON = 1,       /* a note starts */
    SE_HOST_NOTE_OFF = 2,      /* a note ends */
    SE_HOST_ALL_NOTES_OFF = 3, /* sustain off and all notes off (the transport stopped, the plug-in left) */
    SE_HOST_ALL_SOUND_OFF = 4  /* sustain off, all sound off and all notes off (the host's panic) */
};

/* A note event for a hosted plug-in instrument, at a frame offset inside the block it renders. */
typedef struct se_host_event {
    uint32_t offset;  /* frame offset inside the block */
    uint8_t kind;     /* SE_HOST_NOTE_ON .. SE_HOST_ALL_SOUND_OFF */
    uint8_t note;     /* MIDI note (note on and off), else 0 */
    float velocity;   /* 0..1 for a note on, else 0 */
} se_host_event;

/* A plug-in parameter change handed to the host before a block renders. */
typedef struct se_host_param_change {
    uint64_t address; /* the plug-in's parameter address */
    float value;
} se_host_param_change;

/* Renders `frames` frames of a hosted plug-in into left and right (an effect finds its input there
 * and processes it in place). Called on the audio thread; must not block. */
typedef void (*se_host_render_fn)(void* user_data, const se_host_event* events, uint32_t event_count,
                                  const se_host_transport* transport, float* left, float* right,
                                  uint32_t frames);

/* Applies 1..16 parameter changes before a block renders. Called on the audio thread. */
typedef void (*se_host_params_fn)(void* user_data, const se_host_param_change* changes, uint32_t count,
                                  uint32_t frames);

/* ---- Patch builder (the loading thread) --------------------------------------------------------
 * A patch is described node by node, setting by setting and link by link. Each call checks what it
 * can alone and keeps the first problem, which the load then reports. A call that runs out of memory
 * returns false, and the load of that builder reports SE_LOAD_BUSY. */
typedef struct se_patch se_patch;

/* A new, empty builder, or null when memory runs out; free it with se_patch_free. */
se_patch* se_patch_new(void);
/* Frees a builder; null is ignored. */
void se_patch_free(se_patch* patch);
/* Makes room for this many nodes and links in all before they are added, so that the builder takes
 * what they need and no more. A hint only: nothing changes when memory runs out. */
void se_patch_reserve(se_patch* patch, size_t node_count, size_t link_count);
/* Adds a node of a registered type; false for a used id or an unknown type. */
bool se_patch_add_node(se_patch* patch, const char* node_id, const char* type);
/* Sets a setting, clamped to its range and snapped to its step; a non-finite value gives the default. */
bool se_patch_set_param(se_patch* patch, const char* node_id, const char* setting, float value);
/* Links an output port to an input port, or to a setting of an effect (or a plug-in parameter "p<address>"). */
bool se_patch_add_link(se_patch* patch, const char* link_id, const char* from_node, const char* from_port,
                       const char* to_node, const char* to_port);
/* Binds a hosted plug-in node to the host's render function and its user data. */
bool se_patch_set_host_renderer(se_patch* patch, const char* node_id, se_host_render_fn render, void* user_data);
/* Binds a hosted plug-in node to the host's parameter function. */
bool se_patch_set_host_params_callback(se_patch* patch, const char* node_id, se_host_params_fn callback);
/* Adds or replaces (by address) one of at most 16 plug-in parameters of a hosted node. */
bool se_patch_set_host_param(se_patch* patch, const char* node_id, uint64_t address, bool logarithmic,
                             float value, float minimum, float maximum);

/* ---- Engine -------------------------------------------------------------------------------------
 * One engine per part. Threads: the audio thread renders; the loading thread builds patches and
 * loads them; one control thread at a time pushes notes, controllers and settings (they share one
 * ring), one pushes timelines and harmonies; one reading thread pops played events. Sample times
 * are on the engine's sample clock (frames rendered so far); -1 means the start of the next buffer.
 *
 * A patch with a Player (perform@1) places timed notes itself, up to its lookahead (at most 96 ms)
 * before their time: a host must send timed notes at least that far plus one buffer ahead for them
 * to be humanised; later notes and live notes (-1) are played at their time, never earlier.
 *
 * The engine releases the notes it generated when the transport stops, but its all-notes-off leaves
 * played voices sounding (their keys are still down as far as it knows): a host's panic must also
 * send a note off for every note it started. */
typedef struct se_engine se_engine;

/* Creates an engine for a sample rate, playing its default patch; null when memory runs out.
 * max_frames is not used. */
se_engine* se_engine_create(uint32_t max_frames, double sample_rate);
/* Frees an engine and every patch it holds; null is ignored. Nothing else may use it meanwhile. */
void se_engine_destroy(se_engine* engine);

/* Notes and controllers (control thread). Each queues one event; false (or nothing) when the queue
 * was full, which is counted in se_engine_dropped_events. Notes are masked to 7 bits, velocities
 * and the modulation wheel limited to 0..1, bends to -48..48 semitones; NaN counts as 0. */
bool se_engine_note_on_at(se_engine* engine, int32_t note, float velocity, int64_t sample_time);
bool se_engine_note_off_at(se_engine* engine, int32_t note, int64_t sample_time);
void se_engine_note_on(se_engine* engine, int32_t note, float velocity);
void se_engine_note_off(se_engine* engine, int32_t note);
bool se_engine_all_notes_off(se_engine* engine);
bool se_engine_pitch_bend(se_engine* engine, float semitones, int64_t sample_time);
bool se_engine_mod_wheel(se_engine* engine, float amount, int64_t sample_time);
/* Changes a setting of the running patch at a sample time ("p<address>" names a plug-in parameter of
 * a hosted node): SE_LOAD_OK queued, SE_LOAD_MISSING_NODE no such node, SE_LOAD_UNKNOWN_SETTING no
 * such setting, SE_LOAD_BUSY the queue was full. */
int32_t se_engine_set_param(se_engine* engine, const char* node_id, const char* setting, int64_t sample_time,
                            float value);

/* Renders frames into left and right (audio thread); stereo when right is given and differs from
 * left, else only left is written. Samples are limited to -1..1. */
void se_engine_render(se_engine* engine, float* left, float* right, uint32_t frames);
/* The same, first publishing (engine sample time, host time) for se_engine_read_time_stamp. */
void se_engine_render_stamped(se_engine* engine, float* left, float* right, uint32_t frames, uint64_t host_time);

/* State (any thread). */
int64_t se_engine_sample_time(const se_engine* engine);
int32_t se_engine_active_voices(const se_engine* engine);
uint64_t se_engine_dropped_events(const se_engine* engine);
/* Graphs handed to the audio thread and taken over by it; either pointer may be null. */
void se_engine_patch_counts(const se_engine* engine, uint64_t* handed, uint64_t* taken);
/* One played note, or false when none is waiting (one reading thread). */
bool se_engine_pop_played_event(se_engine* engine, se_played_event* event);
/* The pair of the last stamped render, or false before the first. */
bool se_engine_read_time_stamp(const se_engine* engine, int64_t* sample_time, uint64_t* host_time);

/* Musical time (one control thread): false for a null pointer or a tempo of 0 or less; a harmony is
 * also refused (and counted) when the queue is full. Out-of-range values are limited. */
bool se_engine_set_timeline(se_engine* engine, const se_timeline* timeline);
bool se_engine_set_harmony(se_engine* engine, const se_harmony* harmony);

/* Readings of the last loaded patch (a reading thread; not during a load of the same engine). */
/* Copies at most capacity late links; returns their total number. */
uint32_t se_engine_late_links(const se_engine* engine, se_late_link* links, uint32_t capacity);
/* The peak and last value of an output port over the last buffer, as float bit patterns. */
bool se_engine_read_port(const se_engine* engine, const char* node_id, const char* port, uint32_t* value,
                         uint32_t* second);
/* The newest samples of an analyzer (at most 8192); total receives the samples ever written. */
uint32_t se_engine_read_scope(const se_engine* engine, const char* node_id, float* samples, uint32_t capacity,
                              uint64_t* total);
/* The points (x, y, z, brightness) of an XY plot from sample `from` up to `to` (at most 4096 and
 * never older than the newest 7680); first receives the first point's sample, settings its 19
 * visual values. */
uint32_t se_engine_read_xy(const se_engine* engine, const char* node_id, int64_t from, int64_t to, float* points,
                           uint32_t capacity, int64_t* first, float* settings);

/* Compiles a patch and hands it to the audio thread (loading thread): SE_LOAD_OK, or a load-error
 * code with its texts in the record (SE_LOAD_BUSY: four patches still wait to be taken over; try
 * again after a render). The engine holds at most 512 MiB of sound memory at once: the patch it
 * plays, those waiting to be taken over and those it has not freed yet, counted together. A patch
 * that would pass it beside the patch it replaces (the one loaded last), or during whose load memory
 * ran out, is refused with SE_LOAD_OUTPUT_STRUCTURE, the node at which the sum passes the budget
 * (empty when memory ran out) and "the patch needs more sound memory than the engine allows"; one
 * that would pass it only beside the patches still waiting is refused with SE_LOAD_BUSY and loads
 * after a render. The engine plays on. The builder stays the caller's. */
int32_t se_engine_load_patch(se_engine* engine, const se_patch* patch, se_load_error* error);
/* After a refused load: the first text of its record whole (the record's field is cut to 63
 * bytes), such as the node at which the patch passes the sound memory budget; "" after a load
 * that succeeded. Loading thread; valid until the next load. */
const char* se_engine_refused_node(const se_engine* engine);
/* After a load refused with SE_LOAD_CYCLE: the id of the index-th node on the refused loops, whole
 * (the record's list is cut to its field and names the nodes downstream of a loop as well), in
 * builder order; NULL past the last and after any other result. Loading thread; valid until the
 * next load. */
const char* se_engine_refused_loop_node(const se_engine* engine, uint32_t index);

/* ---- Track mixer ----------------------------------------------------------------------------------
 * Plays up to eight part engines as one stereo output: each part delayed by its own number of frames
 * and scaled by a smoothed gain, the sum limited to 0.966 with a 1.5 ms look-ahead (the output lags
 * by that much), then faded and, with a monitor mode, filtered as small speakers sound. The render
 * runs on one thread at a time (the audio thread); the setters run on others and take effect at the
 * render's next chunk. The mixer does not own its part engines. */
typedef struct se_mixer se_mixer;

/* Creates a mixer (loading thread) that renders parts in chunks of at most frame_capacity frames (0
 * counts as 1; give the part engines' largest buffer); null when the rate is not a positive number or
 * memory runs out. */
se_mixer* se_mixer_create(uint32_t frame_capacity, double sample_rate);
/* Frees a mixer but not its part engines; null is ignored. Nothing else may use it meanwhile. */
void se_mixer_destroy(se_mixer* mixer);
/* Any thread: a part's gain 0..2 (NaN counts as 0), reached over about 10 ms; parts above 7 are ignored. */
void se_mixer_set_gain(se_mixer* mixer, uint32_t part, float gain);
/* Any thread: delays a part by 0..16383 frames (more counts as 16383); parts above 7 are ignored. */
void se_mixer_set_delay(se_mixer* mixer, uint32_t part, uint32_t frames);
/* Any thread: the monitor filter, 0 off, 1 phone (mono), 2 laptop (half width); above 2 counts as 2. */
void se_mixer_set_monitor(se_mixer* mixer, uint32_t mode);
/* One thread at a time: fades the output to a level 0..1 over seconds (0 or more) along a raised
 * cosine from the level it has reached; NaN counts as 0; the latest request before a chunk wins. */
void se_mixer_fade_to(se_mixer* mixer, float level, float seconds);
/* Any thread: the fade level at the end of the last chunk rendered (1 before any fade). */
float se_mixer_fade_level(const se_mixer* mixer);
/* Audio thread: renders frames from the first min(part_count, 8) engines of parts into left, and into
 * right when it is given and differs from left (else the parts' left channels only, into left). A
 * nonzero host time stamps the parts' first chunk (se_engine_read_time_stamp). 0 frames does nothing. */
void se_mixer_render(se_mixer* mixer, se_engine* const* parts, uint32_t part_count, float* left, float* right,
                     uint32_t frames, uint64_t host_time);

/* ---- Patch text (any thread) --------------------------------------------------------------------
 * The input is a NUL-terminated UTF-8 string (null counts as empty). Each call returns the length of
 * its whole result without the NUL and, given a buffer, copies at most capacity - 1 bytes and a NUL:
 * ask once with a null buffer, then with a buffer of length + 1. -1 (and an empty text) when memory
 * ran out. The line form is one record a line: S title, N id type, P id setting value,
 * L id from-node from-port to-node to-port, E line message; no field may hold a blank or line break. */
/* The patch text of a patch given in line form, or one E line when a line of it is broken. */
int64_t se_patch_to_text(const char* line_form, char* buffer, size_t capacity);
/* The line form of a patch text, or one E line (line number and message) when the text doesn't read. */
int64_t se_patch_from_text(const char* text, char* buffer, size_t capacity);
/* The same line form, read from the text once and handed over a line at a time without being built
 * whole: sizes (unless null) gets the counts of the N and L lines to come (0 and 0 before an E line),
 * then line gets each line in order without its line feed (not NUL-terminated, valid during the call
 * only). A callback that returns nonzero stops the call. Returns 0 when every line was handed over, 1
 * when a callback stopped it, -1 when memory ran out (maybe after some lines: drop what they gave). */
int se_patch_from_text_lines(const char* text, int (*sizes)(void* context, size_t nodes, size_t links),
                             int (*line)(void* context, const char* line, size_t length), void* context);
/* se_patch_from_text_lines on a text the call may change, so that the text is held once: it is read in
 * place (carriage returns dropped, arrows and curly quotes made plain; the text only shrinks, and what
 * is left after its new end is unspecified). The text must not be used meanwhile. */
int se_patch_from_text_lines_in_place(char* text, int (*sizes)(void* context, size_t nodes, size_t links),
                                      int (*line)(void* context, const char* line, size_t length),
                                      void* context);
/* The default patch, the sound a new engine plays, in line form: its S line names it and its L lines
 * keep their link ids. A static text: the pointer never changes. */
const char* se_patch_default_line_form(void);

/* ---- Module language (any thread) ---------------------------------------------------------------
 * VLPL texts: modules (inputs, outputs, settings, per-sample statements, note actions, busy lines) and
 * small patches of them. Texts are NUL-terminated UTF-8; a null module text counts as empty. Results
 * follow the two-call convention of the patch text above: the length of the whole result without its
 * NUL is returned, and at most capacity - 1 bytes and a NUL are copied when a buffer is given. */
/* The reference text of seven built-in voice modules: Voice, Phasor, Sine, VCA, Envelope, Delay, Filter. */
size_t se_reference_modules(char* buffer, size_t capacity);
/* Checks a module text and, unless patch_text is null, a patch of its modules: "OK", "E line message"
 * for the first fault of the module text, "P E line message" for one of the patch text, or
 * "E 0 out of memory". */
size_t se_module_check(const char* module_text, const char* patch_text, char* buffer, size_t capacity);
/* Plays a patch of modules (a null patch text counts as empty) for 8 voices from silence: frames
 * samples at sample_rate. input holds seven planes of frames * 8 floats one after another (freq, gate,
 * velocity, touch, note, bend, mod; sample j of voice k at j * 8 + k), output one such plane. Nothing is
 * rendered for frames of 0 or less. True with an empty error text; false with "E line message" in the
 * error buffer (at most capacity - 1 bytes and a NUL) and the output untouched: a text that does not
 * read, a sample rate outside 8000..768000 Hz, delay lines of more than 256 MiB, frames without
 * buffers, or no memory. Nothing survives the call: the same arguments give the same output. */
bool se_module_render(const char* module_text, const char* patch_text, int32_t frames, const float* input,
                      float* output, char* error, size_t error_capacity, double sample_rate);
/* Compiles a patch of modules (a null patch text counts as empty) at sample_rate into one WebAssembly
 * module with 128-bit SIMD that renders it for 8 voices, and returns the length of its bytes. They are
 * copied only whole: when bytes is not null and capacity is at least their length. On success the error
 * buffer holds the empty text; on failure the result is 0 and the error buffer holds "E line message"
 * (a text that does not read, a sample rate outside 8000..768000 Hz, more than 256 MiB of delay
 * lines, or no memory). Nothing survives the call. The module imports its memory as "env" "memory",
 * exports "render", "start", "stateBytes", "noteOn" and "busy", and reads the patch's settings from
 * render's setting array (se_module_setting_values). */
size_t se_module_compile(const char* module_text, const char* patch_text, uint8_t* bytes, size_t capacity,
                         char* error, size_t error_capacity, double sample_rate);
/* The values the compiled patch reads from render's setting array, in order: each setting of each
 * instance, instances in patch order, settings in the order of their module's lines, as 32-bit floats.
 * Returns how many there are, copied only whole (values not null and capacity at least that many); -1
 * with "E line message" in the error buffer when a text does not read or memory runs out. */
int64_t se_module_setting_values(const char* module_text, const char* patch_text, float* values,
                                 size_t capacity, char* error, size_t error_capacity);

/* The module catalogue: every module kind as one compact JSON text. Any thread; the pointer stays
 * valid until the process ends and never changes; null when memory ran out before it was made (a
 * later call tries again). */
const char* se_catalog_json(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* Layout checks. */
#if defined(__cplusplus)
#define SE_LAYOUT_CHECK(cond, name) static_assert(cond, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define SE_LAYOUT_CHECK(cond, name) _Static_assert(cond, #name)
#else
#define SE_LAYOUT_CHECK(cond, name) typedef char se_layout_check_##name[(cond) ? 1 : -1]
#endif

SE_LAYOUT_CHECK(sizeof(se_load_error) == 260, load_error_size);
SE_LAYOUT_CHECK(offsetof(se_load_error, node) == 4, load_error_node);
SE_LAYOUT_CHECK(offsetof(se_load_error, item) == 68, load_error_item);
SE_LAYOUT_CHECK(offsetof(se_load_error, detail) == 132, load_error_detail);

SE_LAYOUT_CHECK(sizeof(se_played_event) == 24, played_event_size);
SE_LAYOUT_CHECK(offsetof(se_played_event, kind) == 8, played_event_kind);
SE_LAYOUT_CHECK(offsetof(se_played_event, note) == 9, played_event_note);
SE_LAYOUT_CHECK(offsetof(se_played_event, velocity) == 12, played_event_velocity);
SE_LAYOUT_CHECK(offsetof(se_played_event, generated) == 16, played_event_generated);

SE_LAYOUT_CHECK(sizeof(se_timeline) == 64, timeline_size);
SE_LAYOUT_CHECK(offsetof(se_timeline, sample) == 8, timeline_sample);
SE_LAYOUT_CHECK(offsetof(se_timeline, centi_bpm) == 16, timeline_centi_bpm);
SE_LAYOUT_CHECK(offsetof(se_timeline, origin) == 24, timeline_origin);
SE_LAYOUT_CHECK(offsetof(se_timeline, apply_at) == 32, timeline_apply_at);
SE_LAYOUT_CHECK(offsetof(se_timeline, beats_per_bar) == 40, timeline_beats_per_bar);
SE_LAYOUT_CHECK(offsetof(se_timeline, loop_bars) == 44, timeline_loop_bars);
SE_LAYOUT_CHECK(offsetof(se_timeline, seed) == 48, timeline_seed);
SE_LAYOUT_CHECK(offsetof(se_timeline, playing) == 56, timeline_playing);
SE_LAYOUT_CHECK(offsetof(se_timeline, muted) == 57, timeline_muted);

SE_LAYOUT_CHECK(sizeof(se_harmony) == 200, harmony_size);
SE_LAYOUT_CHECK(offsetof(se_harmony, scale) == 2, harmony_scale);
SE_LAYOUT_CHECK(offsetof(se_harmony, chord_count) == 4, harmony_chord_count);
SE_LAYOUT_CHECK(offsetof(se_harmony, chord_roots) == 8, harmony_chord_roots);
SE_LAYOUT_CHECK(offsetof(se_harmony, chord_intervals) == 72, harmony_chord_intervals);

SE_LAYOUT_CHECK(sizeof(se_late_link) == 196, late_link_size);
SE_LAYOUT_CHECK(offsetof(se_late_link, from_node) == 64, late_link_from_node);
SE_LAYOUT_CHECK(offsetof(se_late_link, to_node) == 128, late_link_to_node);
SE_LAYOUT_CHECK(offsetof(se_late_link, loop) == 192, late_link_loop);

SE_LAYOUT_CHECK(sizeof(se_host_transport) == 40, host_transport_size);
SE_LAYOUT_CHECK(offsetof(se_host_transport, tempo) == 8, host_transport_tempo);
SE_LAYOUT_CHECK(offsetof(se_host_transport, beat) == 16, host_transport_beat);
SE_LAYOUT_CHECK(offsetof(se_host_transport, bar_beat) == 24, host_transport_bar_beat);
SE_LAYOUT_CHECK(offsetof(se_host_transport, beats_per_bar) == 32, host_transport_beats_per_bar);
SE_LAYOUT_CHECK(offsetof(se_host_transport, playing) == 36, host_transport_playing);
SE_LAYOUT_CHECK(offsetof(se_host_transport, changed) == 37, host_transport_changed);

SE_LAYOUT_CHECK(sizeof(se_host_event) == 12, host_event_size);
SE_LAYOUT_CHECK(offsetof(se_host_event, kind) == 4, host_event_kind);
SE_LAYOUT_CHECK(offsetof(se_host_event, note) == 5, host_event_note);
SE_LAYOUT_CHECK(offsetof(se_host_event, velocity) == 8, host_event_velocity);

#undef SE_LAYOUT_CHECK

#endif /* SYNTHENGINE_H */

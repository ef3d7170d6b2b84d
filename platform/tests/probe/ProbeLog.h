/* What the probe plug-ins saw, for the tests that play them: the test process opens the plug-ins'
 * library once more and reads this record through vellora_probe_log(). C and C++. */
#pragma once

#include <stdint.h>

#define PROBE_MESSAGES 512

typedef struct ProbeMidi {
    uint32_t frame;
    uint8_t bytes[3];
} ProbeMidi;

/* The last time:Position an instrument took; `fields` has one bit a key, in the order below. */
enum { PROBE_FRAME = 1, PROBE_SPEED = 2, PROBE_BAR = 4, PROBE_BAR_BEAT = 8, PROBE_BEAT = 16, PROBE_BEAT_UNIT = 32,
       PROBE_BEATS_PER_BAR = 64, PROBE_BPM = 128 };
typedef struct ProbePosition {
    uint32_t fields;
    uint32_t frame_in_block; /* the event's time in its block */
    int64_t frame;
    float speed;
    int64_t bar;
    float bar_beat;
    double beat;
    int32_t beat_unit;
    float beats_per_bar;
    float bpm;
} ProbePosition;

typedef struct ProbeLog {
    uint32_t midi_count; /* MIDI messages taken by the synth, at most PROBE_MESSAGES kept */
    ProbeMidi midi[PROBE_MESSAGES];
    uint32_t positions; /* time:Position objects taken */
    ProbePosition last_position;
    uint32_t runs;          /* runs of every probe plug-in */
    uint32_t largest_block; /* the most frames one run was given */
    int32_t min_block_length, max_block_length, sequence_size; /* options given at instantiation */
    float sample_rate_option;
    double rate;          /* the rate of the last instantiation */
    float level_seen;     /* the synth's level port as its last run read it */
    uint32_t restores;    /* restores of the synth's state */
    uint32_t overlaps;    /* a restore and a run of one synth at the same time */
    int32_t hold;         /* while set, the synth's instantiation waits (read and written atomically) */
} ProbeLog;

#ifdef __cplusplus
extern "C" {
#endif
ProbeLog* vellora_probe_log(void);
#ifdef __cplusplus
}
#endif

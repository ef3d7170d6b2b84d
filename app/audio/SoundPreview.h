// Hearing a sound without opening it: its audition rendered offline in an engine of its own on a
// worker thread, at the live engine's rate with the kind guessed from the sound, then played once on
// the audio host's preview player back on the main thread. The newest request wins: a render that
// comes back after a newer request, or after dropPending, is thrown away. A sound that does not load
// plays nothing and says nothing.
//
// Threads: main thread; the renders run on Qt's global thread pool and touch no shared state. A
// render still running when the preview goes is finished and dropped.
#pragma once

#include "SynthEngine/patch/Patch.h"

#include <cstdint>
#include <memory>

namespace vl {

class AudioHost;

class SoundPreview {
public:
    // The host outlives the preview.
    explicit SoundPreview(AudioHost& host);
    ~SoundPreview();
    SoundPreview(const SoundPreview&) = delete;
    SoundPreview& operator=(const SoundPreview&) = delete;

    // Starts the render; returns at once.
    void preview(const Patch& patch);
    // Throws away the renders still running (a sound was opened).
    void dropPending();
    // Renders that came back, played or thrown away; and of those, the ones handed to the player.
    std::uint64_t finished() const;
    std::uint64_t played() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace vl

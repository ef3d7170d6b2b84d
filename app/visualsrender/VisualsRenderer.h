// The visuals renderer without its GPU: once a displayed frame it takes the notes the parts' engines
// played, holds each until it leaves the speaker, steps the visual driver, locks the beat clock to
// the playhead, gives the driver the song's next notes, chooses the redraw rate and decides what the
// frame draws (the XY screen, an art chain, the visual's program or the fallback pulse) with the
// uniform block to draw it with. The visuals view feeds it and draws what it says. Main thread.
#pragma once

#include "SynthEngine/bridge/SynthEngine.h"
#include "app/clips/ClipPlayer.h"
#include "app/clips/ClipScheduler.h"
#include "app/shader/PendingNotes.h"
#include "app/shader/ShaderPrograms.h"
#include "app/shader/VisualDriver.h"
#include "app/visuals/Visual.h"
#include "app/visualsrender/ArtChain.h"
#include "app/visualsrender/VisualFrameRules.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vl {

class ModuleCatalog;
class PartPortReadings;

class VisualsRenderer {
public:
    // What one frame reads from the application.
    struct Sources {
        double now = 0;                        // steady_clock seconds, the clock renders are stamped with
        std::optional<AudioClock> clock;       // none before the selected engine's first render
        std::span<SynthEngine* const> engines; // part engines, part 0 first; drained every frame
        const PartPortReadings* readings = nullptr;
        std::span<const Patch* const> patches; // the patch of each part
        float loudness = 0;                    // the audio host's loudest level
        std::int64_t selectedSampleTime = 0;   // the selected engine's sample time
        std::optional<ClipPlayer::Status> playhead;
        double tempo = 120;
        double beatsPerBar = 4;
        const ClipScheduler::Pattern* pattern = nullptr; // the song's play pattern, none without a song
        const Visual* visual = nullptr;
        float aspect = 1;
        std::size_t xyPlots = 0; // XY plots wired into a screen in any part
    };

    // What the frame draws, and with what.
    struct Frame {
        VisualsDrawing drawing = VisualsDrawing::fallback;
        VisualUniforms uniforms;                      // the block the pass reads
        std::shared_ptr<const ShaderProgram> program; // for the visual and the art chain; none: fallback
        std::optional<ArtChain> chain;                // for an art chain
        int framesPerSecond = activeFramesPerSecond;  // the rate the view asks for next
        std::int64_t sampleNow = 0;                   // the sample heard when the frame shows
        std::size_t notesReleased = 0;                // notes handed to the driver this frame
    };

    VisualsRenderer(ShaderPrograms& programs, ShaderCompiling& compiler, const ModuleCatalog& catalog);

    Frame frame(const Sources& sources);

    // Drops every note the engines played (the view calls it while the window is hidden, so that it
    // opens on what plays now, not on notes from long ago).
    static std::size_t discardPlayed(std::span<SynthEngine* const> engines);

    GPUMeter& gpuMeter() { return meter_; }
    const VisualDriver& driver() const { return driver_; }
    const PendingNotes& pending() const { return pending_; }
    int framesPerSecond() const { return framesPerSecond_; }

private:
    // The visual's program: the cached one for its source; while that compiles, the previous program
    // with its previous knobs; none once it failed.
    std::shared_ptr<const ShaderProgram> currentProgram(const Visual& visual);
    std::shared_ptr<const ShaderProgram> artProgram(const ArtChain& chain);

    ShaderPrograms& programs_;
    ShaderCompiling& compiler_;
    const ModuleCatalog& catalog_;
    VisualDriver driver_;
    PendingNotes pending_;
    GPUMeter meter_;
    std::optional<double> lastTime_;
    int framesPerSecond_ = activeFramesPerSecond;
    std::shared_ptr<const ShaderProgram> program_;
    std::array<float, 8> programParams_{};
    std::shared_ptr<const ShaderProgram> artProgram_;
    ArtChain::Motion artMotion_;
    std::vector<VisualDriver::NoteEvent> due_; // reused every frame
};

} // namespace vl

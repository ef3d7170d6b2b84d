/*
 * Runs one displayed frame. It drains every part engine's played notes into the pending queue,
 * stamped with when they are heard. It hands the driver those due by the frame's end and pulls the
 * beat onto the playhead. Then it picks the redraw rate and returns early for the XY screen or an
 * art chain; otherwise it draws the visual's program with its bindings applied. The driver, the
 * pending queue, the held programs, the art motion and the last time all persist between calls.
 */
#include "app/visualsrender/VisualsRenderer.h"

#include "app/shader/UpcomingNotes.h"
#include "app/visualsrender/VisualBindingsApply.h"

#include <algorithm>

namespace vl {

VisualsRenderer::VisualsRenderer(ShaderPrograms& programs, ShaderCompiling& compiler,
                                 const ModuleCatalog& catalog)
    : programs_(programs), compiler_(compiler), catalog_(catalog) {
    // due_ is cleared and refilled every frame. Reserving it up front spares most frames a
    // reallocation.
    due_.reserve(64);
}

std::size_t VisualsRenderer::discardPlayed(std::span<SynthEngine* const> engines) {
    std::size_t dropped = 0;
    for (SynthEngine* engine : engines)
        if (engine) dropped += engine->drainPlayedEvents().size();
    return dropped;
}

std::shared_ptr<const ShaderProgram> VisualsRenderer::currentProgram(const Visual& visual) {
    const std::string& source = visual.shader().source;
    // Looks the program up only when the source differs from the held one. While the new source
    // compiles, the old program stays held and is returned.
    if (!program_ || program_->source != source) {
        if (std::shared_ptr<const ShaderProgram> cached = programs_.program(source))
            program_ = std::move(cached);
        else if (programs_.failures().contains(source))
            program_.reset();
        else
            programs_.request(source, compiler_);
    }
    // The knobs are copied only once the program matches the source. While a new source compiles,
    // the old program keeps drawing with the old knobs.
    if (program_ && program_->source == source) programParams_ = visual.uniformParams();
    return program_;
}

std::shared_ptr<const ShaderProgram> VisualsRenderer::artProgram(const ArtChain& chain) {
    if (!artProgram_ || artProgram_->source != chain.source) {
        if (std::shared_ptr<const ShaderProgram> cached = programs_.program(chain.source))
            artProgram_ = std::move(cached);
        else if (!programs_.failures().contains(chain.source))
            programs_.request(chain.source, compiler_);
    }
    // Unlike currentProgram, this gives none until the chain's own source is compiled. The older
    // program stays held only for the comparison above.
    return artProgram_ && artProgram_->source == chain.source ? artProgram_ : nullptr;
}

VisualsRenderer::Frame VisualsRenderer::frame(const Sources& sources) {
    Frame out;
    // Time: the step since the last frame (0 on the first), the frame's duration at the rate asked.
    const float dt = lastTime_ ? float(sources.now - *lastTime_) : 0.0f;
    lastTime_ = sources.now;
    // Floors the rate at 1 fps, so the frame length is at most 1 s.
    const double frame = 1.0 / std::max(framesPerSecond_, 1);

    // Played notes, each stamped with the moment it leaves the speaker.
    for (std::size_t part = 0; part < sources.engines.size(); ++part) {
        SynthEngine* engine = sources.engines[part];
        if (!engine) continue;
        for (const SynthEngine::PlayedEvent& played : engine->drainPlayedEvents()) {
            // Without a clock from the selected engine, a note is heard at the frame's time.
            const double heard = sources.clock ? sources.clock->heardAt(played.sampleTime) : sources.now;
            pending_.queue.push_back({heard,
                                      {played.note, played.velocity, int(part),
                                       played.kind == SynthEngine::PlayedEvent::Kind::noteOn}});
        }
    }
    // Releases the notes heard before this frame ends into due_.
    pending_.takeDue(sources.now + frame, frame, due_);
    out.notesReleased = due_.size();
    driver_.step(due_, dt, sources.loudness, sources.aspect);

    // The playhead's beat when this frame shows, and the beat clock locked to it.
    out.sampleNow = sources.clock
                        ? sources.clock->sampleHeardAt(sources.now + frame)
                        : (sources.playhead ? sources.playhead->sampleTime : sources.selectedSampleTime);
    const std::optional<double> pb =
        sources.playhead ? playheadBeat(*sources.playhead, out.sampleNow) : std::nullopt;
    const BeatLock lock = lockBeat(driver_.beat, dt, sources.tempo, sources.beatsPerBar, pb);
    driver_.beat = lock.beat;
    driver_.uniforms.playing = lock.playing ? 1.0f : 0.0f;
    driver_.uniforms.tempo = float(sources.tempo);
    driver_.uniforms.beat = float(driver_.beat);
    driver_.uniforms.beatsPerBar = float(visualBeatsPerBar(sources.beatsPerBar));

    if (pb && sources.pattern)
        driver_.setUpcoming(upcomingNotes(*sources.pattern, 4, *pb));
    else
        driver_.setUpcoming({});

    // Sets the quiet or active rate here. The XY and art branches below override it to 60, because
    // they return before the visual path.
    framesPerSecond_ =
        framesPerSecondFor(driver_.uniforms, driver_.recent.size(), pending_.queue.size(), meter_);

    if (sources.xyPlots > 0) {
        framesPerSecond_ = activeFramesPerSecond;
        out.drawing = VisualsDrawing::xyScreen;
        out.uniforms = driver_.uniforms;
        out.framesPerSecond = framesPerSecond_;
        return out;
    }
    // The chain is looked up again every frame, so rewiring a patch takes effect on the next
    // frame. Its part indexes both the patches and the readings.
    if (std::optional<ArtChain> chain = ArtChain::find(sources.patches, catalog_)) {
        framesPerSecond_ = activeFramesPerSecond;
        const std::size_t part = std::size_t(chain->part);
        const std::array<float, ArtChain::slotCount> values =
            ArtChain::values(*sources.patches[part], catalog_, chain->slots, sources.readings, part);
        // dt is capped at 0.1 s, so a stalled frame moves the smoothing and the speed phases by at
        // most a tenth of a second.
        const std::vector<float> params = artMotion_.advance(*chain, values, std::min(dt, 0.1f));
        out.uniforms = driver_.uniforms;
        out.uniforms.setParams(std::span(params).first(std::min<std::size_t>(8, params.size())));
        // Values past the first eight go to the signals; a chain with eight or fewer values sets
        // no signals.
        out.uniforms.setSignals(params.size() > 8 ? std::span(params).subspan(8) : std::span<const float>());
        out.program = artProgram(*chain);
        out.drawing = VisualsDrawing::artChain;
        out.chain = std::move(chain);
        out.framesPerSecond = framesPerSecond_;
        return out;
    }

    std::shared_ptr<const ShaderProgram> program;
    std::array<float, 8> knobs{};
    if (sources.visual) {
        program = currentProgram(*sources.visual);
        knobs = programParams_;
        if (!sources.visual->bindings().empty()) {
            const VisualBindingInputs inputs{sources.readings, sources.patches, sources.loudness,
                                             driver_.uniforms.onset, driver_.trackOnsets};
            knobs = applyBindings(sources.visual->bindings(), knobs, driver_, inputs, dt);
        } else {
            // Without bindings the signals are cleared, so those from the last visual with
            // bindings do not reach this one's program.
            driver_.uniforms.setSignals({});
        }
    }
    out.uniforms = driver_.uniforms;
    out.uniforms.setParams(knobs);
    out.program = program;
    // The XY and art cases have already returned, so only the visual program or the fallback is
    // left to choose between.
    out.drawing = chooseDrawing(0, false, program != nullptr);
    out.framesPerSecond = framesPerSecond_;
    return out;
}

} // namespace vl

// Drawing XY plots with OpenGL 3.3: the GL objects all plots of one context share (XYPlotGPU: the
// programs by key, the blocks' buffers, a black texel), one plot drawn frame by frame (XYPlotRenderer:
// fading light with bloom and exposure, or paint strokes on a canvas with video feedback, at a render
// scale that drops when the GPU is slow), and keyed plots drawn into one target (XYScreenRenderer).
// Everything runs on the thread whose context is current (the main thread), with that context
// current; at most three frames of a plot are in flight, each guarded by a fence, and each timed by a
// query that feeds the render scale.
#pragma once

#include "app/xyplot/XYFramePlan.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QOpenGLExtraFunctions;

namespace vl {

// The GL format numbers the keys carry.
inline constexpr unsigned xyFormatR16F = 0x822D;    // one 16-bit float channel
inline constexpr unsigned xyFormatRGBA16F = 0x881A; // four 16-bit float channels
inline constexpr unsigned xyFormatRGBA8 = 0x8058;   // a screen's 8-bit colour

class XYPlotGPU {
public:
    enum class Blend { none, add, decay, over };

    // Compiles nothing yet; none when the context lacks what the plots need.
    static std::unique_ptr<XYPlotGPU> create(QOpenGLExtraFunctions& gl);
    ~XYPlotGPU();

    // The program of a vertex and a fragment function for a format and blend; made once a key
    // ("xyBeamVertex/xyBeamMono/33325/add"), none (and not kept) when it does not build.
    struct Pipeline {
        unsigned program = 0;
        Blend blend = Blend::none;
        int points = -1, source = -1, light = -1, bloom = -1, state = -1; // sampler locations
    };
    const Pipeline* pipeline(std::string_view vertex, std::string_view fragment, unsigned format,
                             Blend blend);
    static std::string key(std::string_view vertex, std::string_view fragment, unsigned format, Blend blend);
    std::size_t pipelineCount() const { return pipelines_.size(); }

    QOpenGLExtraFunctions& gl() { return gl_; }
    unsigned black() const { return black_; }
    unsigned emptyVertexArray() const { return vertexArray_; }
    // A uniform buffer bound at the binding of its block name: "XYBlock" 0, "XYGlow" 1,
    // "XYFeedback" 2, "XYComposite" 3.
    void upload(int binding, const void* bytes, std::size_t size);
    // Sets the blend state of a pipeline (the decay factor for decay).
    void applyBlend(Blend blend, float decay = 1);
    // The time-elapsed query results reader, when the context gives one.
    void* queryReader() const { return getQueryObjectui64_; }

private:
    explicit XYPlotGPU(QOpenGLExtraFunctions& gl);
    QOpenGLExtraFunctions& gl_;
    std::map<std::string, Pipeline, std::less<>> pipelines_;
    std::map<std::string, unsigned, std::less<>> stages_; // compiled functions by name
    unsigned black_ = 0, vertexArray_ = 0;
    unsigned buffers_[4] = {0, 0, 0, 0};
    void* getQueryObjectui64_ = nullptr;
};

// Where a plot is drawn: a framebuffer of that size and colour format.
struct XYTarget {
    unsigned framebuffer = 0;
    int width = 1, height = 1;
    unsigned format = xyFormatRGBA8;
};

class XYPlotRenderer {
public:
    static std::unique_ptr<XYPlotRenderer> create(XYPlotGPU& gpu);
    ~XYPlotRenderer();

    // Draws one frame of the plot into the target: replacing what is there, or, when `additive`,
    // adding to what an earlier plot drew this frame. dt is the time since the last frame. False
    // when nothing was drawn (no free frame slot, or a program, texture or framebuffer that could not
    // be made; then it tries again next frame).
    bool encode(const XYFrame& frame, const XYTarget& target, bool additive, double dt);

    XYPlotState& state() { return state_; }
    const XYGPUTimer& timer() const { return timer_; }
    XYGPUTimer& timer() { return timer_; }
    // What the last frame planned (sizes, light, counts), and its block's stride and pieces.
    const XYFramePlan& lastPlan() const { return plan_; }
    const XYUniformsOut& lastUniforms() const { return uniforms_; }

    // The renderer's textures (0 when absent), for tests: the light, the wide beam's own texture,
    // the paint canvas, this frame's strokes and the feedback picture.
    unsigned phosphor() const { return phosphor_.id; }
    unsigned beamLow() const { return beamLow_.id; }
    unsigned canvas() const { return canvas_.id; }
    unsigned layer() const { return layer_.id; }
    unsigned echo() const { return echo_.id; }
    std::array<int, 2> sizeOf(unsigned texture) const;
    unsigned formatOf(unsigned texture) const;
    int framesInFlight() const;

    // Waits for the frames in flight and takes their GPU times (tests, and before the context goes).
    void finish();

private:
    struct Texture {
        unsigned id = 0, framebuffer = 0;
        int width = 0, height = 0;
        unsigned format = 0;
    };
    struct Slot {
        void* fence = nullptr;
        unsigned query = 0;
        bool busy = false;
        bool timed = false;
    };

    explicit XYPlotRenderer(XYPlotGPU& gpu);
    void collectFinished(bool wait);
    bool ensure(Texture& texture, int width, int height, unsigned format, bool clear);
    void drop(Texture& texture);
    void clear(Texture& texture);
    bool glowPath(const XYFrame& frame, const XYTarget& target, bool additive);
    bool paintPath(const XYFrame& frame, const XYTarget& target, bool additive);
    void fullScreen(const Texture& into, const XYPlotGPU::Pipeline& pipeline, unsigned source, bool load);
    void drawPieces(const XYPlotGPU::Pipeline& pipeline, std::uint32_t instances);
    void uploadPoints();

    XYPlotGPU& gpu_;
    XYPlotState state_;
    XYGPUTimer timer_;
    XYFramePlan plan_;
    XYUniformsOut uniforms_;
    Slot slots_[3];
    unsigned pointsTexture_ = 0;
    std::vector<XYFrame::Point> upsampled_; // 9 rows of 4,096 points
    unsigned stateTexture_ = 0, stateFramebuffer_ = 0;
    Texture phosphor_, beamLow_, canvas_, echo_, layer_;
    std::vector<Texture> down_, up_;
};

// Keyed plots drawn one over the other into one target; a plot renderer a key, dropped when its key
// is not drawn. A frame without points keeps the look of the key's last frame.
class XYScreenRenderer {
public:
    static std::unique_ptr<XYScreenRenderer> create(QOpenGLExtraFunctions& gl);
    ~XYScreenRenderer();

    bool adaptive = true; // handed to every plot renderer made

    // True when at least one plot drew; the first that draws replaces the target's picture.
    bool draw(const std::vector<std::pair<std::string, XYFrame>>& frames, const XYTarget& target, double dt);

    XYPlotRenderer* renderer(std::string_view key);
    std::size_t rendererCount() const { return renderers_.size(); }
    const std::map<std::string, XYSettings, std::less<>>& lastSettings() const { return lastSettings_; }
    XYPlotGPU& gpu() { return *gpu_; }
    void finish();

private:
    std::unique_ptr<XYPlotGPU> gpu_;
    std::map<std::string, std::unique_ptr<XYPlotRenderer>, std::less<>> renderers_;
    std::map<std::string, XYSettings, std::less<>> lastSettings_;
};

} // namespace vl

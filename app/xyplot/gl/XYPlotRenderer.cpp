/*
 * Draws XY plot frames with OpenGL in three layers. XYPlotGPU holds what every plot shares: four
 * uniform buffers on bindings 0 to 3, an empty vertex array, a 1×1 black texture, and caches of
 * shader stages and linked programs. XYPlotRenderer holds one plot's textures, CPU state and frame
 * slots; encode plans the frame, then runs the glow path (phosphor, bloom, exposure, tone) or the
 * paint path (strokes, fade or feedback, composite, present), fencing and timing it.
 * XYScreenRenderer owns the shared GPU and one renderer per key. All calls need the context
 * current.
 */
#include "app/xyplot/gl/XYPlotRenderer.h"

#include "app/xyplot/gl/XYPlotShaders.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <algorithm>
#include <set>

namespace vl {

namespace {

constexpr GLenum timeElapsed = 0x88BF; // GL_TIME_ELAPSED
constexpr GLenum queryResult = 0x8866, queryResultAvailable = 0x8867;
using GetQueryObjectui64 = void (*)(GLuint, GLenum, GLuint64*);
// Points go in a texture 4,096 wide; 9 rows fit the most upsampled points: (32,769 + 4,095) /
// 4,096 = 9, with room for 36,864.
constexpr int pointsPerRow = 4096;
constexpr int pointRows = int((XYPlotState::maxUpsampled + pointsPerRow - 1) / pointsPerRow); // 9
// How much of the exposure's peak is kept from one frame to the next.
constexpr float exposureHold = 0.97f;

// The blend's name goes into a pipeline key, so one shader pair used with two blends gets two
// cache entries.
const char* blendName(XYPlotGPU::Blend blend) {
    switch (blend) {
    case XYPlotGPU::Blend::none:
        return "none";
    case XYPlotGPU::Blend::add:
        return "add";
    case XYPlotGPU::Blend::decay:
        return "decay";
    case XYPlotGPU::Blend::over:
        return "over";
    }
    return "none";
}

// This is the upload layout for a texture format: R16F light has one channel, and every other
// format is given as RGBA.
GLenum channelsOf(unsigned format) {
    return format == xyFormatR16F ? GL_RED : GL_RGBA;
}

} // namespace

// ---- XYPlotGPU ------------------------------------------------------------------------------------

XYPlotGPU::XYPlotGPU(QOpenGLExtraFunctions& gl) : gl_(gl) {}

// Returns null without a current context or on desktop GL below 3.3; any OpenGL ES version passes.
// Buffer i is made at its block's size and bound to binding i: 0 beam uniforms, 1 glow, 2
// feedback, 3 composite.
std::unique_ptr<XYPlotGPU> XYPlotGPU::create(QOpenGLExtraFunctions& gl) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context) return nullptr;
    const QSurfaceFormat format = context->format();
    if (!context->isOpenGLES() && format.version() < qMakePair(3, 3)) return nullptr;
    std::unique_ptr<XYPlotGPU> gpu(new XYPlotGPU(gl));
    gl.glGenVertexArrays(1, &gpu->vertexArray_);
    gl.glGenBuffers(4, gpu->buffers_);
    const std::size_t sizes[4] = {XYUniforms::size, XYGlowParams::size, XYFeedbackParams::size,
                                  XYCompositeParams::size};
    for (int i = 0; i < 4; ++i) {
        gl.glBindBuffer(GL_UNIFORM_BUFFER, gpu->buffers_[i]);
        gl.glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(sizes[i]), nullptr, GL_DYNAMIC_DRAW);
        gl.glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(i), gpu->buffers_[i]);
    }
    gl.glBindBuffer(GL_UNIFORM_BUFFER, 0);
    // A 1×1 texel of zeros: decay passes draw it as their source, so only the blend's fading
    // touches the target.
    gl.glGenTextures(1, &gpu->black_);
    gl.glBindTexture(GL_TEXTURE_2D, gpu->black_);
    const unsigned short zero[4] = {0, 0, 0, 0};
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GLint(xyFormatRGBA16F), 1, 1, 0, GL_RGBA, GL_HALF_FLOAT, zero);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    // getProcAddress gives null where the function is missing; then queryReader() is null and
    // encode leaves frames untimed.
    gpu->getQueryObjectui64_ = reinterpret_cast<void*>(context->getProcAddress("glGetQueryObjectui64v"));
    // Any GL error during setup gives no GPU; the unique_ptr's destructor deletes what was made
    // while the context is still current.
    if (gl.glGetError() != GL_NO_ERROR) return nullptr;
    return gpu;
}

XYPlotGPU::~XYPlotGPU() {
    if (!QOpenGLContext::currentContext()) return; // the context went first: its objects went with it
    for (auto& [key, pipeline] : pipelines_) gl_.glDeleteProgram(pipeline.program);
    for (auto& [name, stage] : stages_) gl_.glDeleteShader(stage);
    gl_.glDeleteBuffers(4, buffers_);
    gl_.glDeleteTextures(1, &black_);
    gl_.glDeleteVertexArrays(1, &vertexArray_);
}

std::string XYPlotGPU::key(std::string_view vertex, std::string_view fragment, unsigned format, Blend blend) {
    return std::string(vertex) + "/" + std::string(fragment) + "/" + std::to_string(format) + "/" +
           blendName(blend);
}

// Programs are linked once per key and kept, and stages are compiled once per function name and
// shared among programs. A stage that fails to compile, or a program that fails to link, is not
// kept, so the next request tries again, and the caller gets null.
const XYPlotGPU::Pipeline* XYPlotGPU::pipeline(std::string_view vertex, std::string_view fragment,
                                               unsigned format, Blend blend) {
    const std::string name = key(vertex, fragment, format, blend);
    if (const auto found = pipelines_.find(name); found != pipelines_.end()) return &found->second;
    const auto stage = [this](std::string_view function) -> GLuint {
        if (const auto found = stages_.find(function); found != stages_.end()) return found->second;
        const std::string_view source = xyShaderSource(function);
        if (source.empty()) return 0;
        const GLuint shader =
            gl_.glCreateShader(xyIsVertexFunction(function) ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
        const char* text = source.data();
        const GLint length = GLint(source.size());
        gl_.glShaderSource(shader, 1, &text, &length);
        gl_.glCompileShader(shader);
        GLint ok = 0;
        gl_.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            gl_.glGetShaderInfoLog(shader, sizeof log, nullptr, log);
            qWarning("XY plot: %.*s does not compile: %s", int(function.size()), function.data(), log);
            gl_.glDeleteShader(shader);
            return 0;
        }
        stages_.emplace(std::string(function), shader);
        return shader;
    };
    const GLuint vertexStage = stage(vertex), fragmentStage = stage(fragment);
    if (!vertexStage || !fragmentStage) return nullptr;
    Pipeline made;
    made.blend = blend;
    made.program = gl_.glCreateProgram();
    gl_.glAttachShader(made.program, vertexStage);
    gl_.glAttachShader(made.program, fragmentStage);
    gl_.glLinkProgram(made.program);
    GLint ok = 0;
    gl_.glGetProgramiv(made.program, GL_LINK_STATUS, &ok);
    if (!ok) {
        gl_.glDeleteProgram(made.program);
        return nullptr;
    }
    // Block names map to bindings 0 to 3 in the order of buffers_; a block the program does not
    // declare is skipped.
    const char* blocks[4] = {"XYBlock", "XYGlow", "XYFeedback", "XYComposite"};
    for (GLuint binding = 0; binding < 4; ++binding) {
        const GLuint index = gl_.glGetUniformBlockIndex(made.program, blocks[binding]);
        if (index != GL_INVALID_INDEX) gl_.glUniformBlockBinding(made.program, index, binding);
    }
    // Sampler units are fixed once here: points, source and light read unit 0, bloom unit 1 and
    // state unit 2, which is where glowPath's tone pass binds the bloom and exposure textures.
    gl_.glUseProgram(made.program);
    const auto sampler = [&](const char* name, int unit) {
        const GLint location = gl_.glGetUniformLocation(made.program, name);
        if (location >= 0) gl_.glUniform1i(location, unit);
        return location;
    };
    made.points = sampler("points", 0);
    made.source = sampler("source", 0);
    made.light = sampler("light", 0);
    made.bloom = sampler("bloom", 1);
    made.state = sampler("state", 2);
    gl_.glUseProgram(0);
    return &pipelines_.emplace(name, made).first->second;
}

// Rewrites the whole block from byte 0, then binds the buffer back at its binding.
void XYPlotGPU::upload(int binding, const void* bytes, std::size_t size) {
    gl_.glBindBuffer(GL_UNIFORM_BUFFER, buffers_[binding]);
    gl_.glBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(size), bytes);
    gl_.glBindBuffer(GL_UNIFORM_BUFFER, 0);
    gl_.glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(binding), buffers_[binding]);
}

// Every case but none adds source and destination. decay keeps src + dst·d on each channel, so
// with the black source a value of 1.0 at d = 0.9 becomes 0.9. over keeps src + dst·(1 − src
// alpha), for premultiplied colour.
void XYPlotGPU::applyBlend(Blend blend, float decay) {
    switch (blend) {
    case Blend::none:
        gl_.glDisable(GL_BLEND);
        return;
    case Blend::add:
        gl_.glEnable(GL_BLEND);
        gl_.glBlendEquation(GL_FUNC_ADD);
        gl_.glBlendFunc(GL_ONE, GL_ONE);
        return;
    case Blend::decay:
        gl_.glEnable(GL_BLEND);
        gl_.glBlendEquation(GL_FUNC_ADD);
        gl_.glBlendColor(decay, decay, decay, decay);
        gl_.glBlendFuncSeparate(GL_ONE, GL_CONSTANT_COLOR, GL_ONE, GL_CONSTANT_ALPHA);
        return;
    case Blend::over:
        gl_.glEnable(GL_BLEND);
        gl_.glBlendEquation(GL_FUNC_ADD);
        gl_.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        return;
    }
}

// ---- XYPlotRenderer -------------------------------------------------------------------------------

XYPlotRenderer::XYPlotRenderer(XYPlotGPU& gpu) : gpu_(gpu) {}

// Makes one plot's own objects: a 4,096 × 9 float points texture with a CPU copy of 36,864 points,
// a 1×1 half-float state texture with a framebuffer for the exposure peak, and a timer query per
// slot. Returns null on an incomplete framebuffer or any GL error.
std::unique_ptr<XYPlotRenderer> XYPlotRenderer::create(XYPlotGPU& gpu) {
    std::unique_ptr<XYPlotRenderer> renderer(new XYPlotRenderer(gpu));
    QOpenGLExtraFunctions& gl = gpu.gl();
    renderer->upsampled_.assign(std::size_t(pointsPerRow) * pointRows, XYFrame::Point{});
    gl.glGenTextures(1, &renderer->pointsTexture_);
    gl.glBindTexture(GL_TEXTURE_2D, renderer->pointsTexture_);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, pointsPerRow, pointRows, 0, GL_RGBA, GL_FLOAT, nullptr);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.glGenTextures(1, &renderer->stateTexture_);
    gl.glBindTexture(GL_TEXTURE_2D, renderer->stateTexture_);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GLint(xyFormatRGBA16F), 1, 1, 0, GL_RGBA, GL_HALF_FLOAT, nullptr);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glGenFramebuffers(1, &renderer->stateFramebuffer_);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, renderer->stateFramebuffer_);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, renderer->stateTexture_,
                              0);
    const bool complete = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (QOpenGLContext* context = QOpenGLContext::currentContext())
        gl.glBindFramebuffer(GL_FRAMEBUFFER, context->defaultFramebufferObject());
    for (Slot& slot : renderer->slots_) gl.glGenQueries(1, &slot.query);
    if (!complete || gl.glGetError() != GL_NO_ERROR) return nullptr;
    return renderer;
}

XYPlotRenderer::~XYPlotRenderer() {
    if (!QOpenGLContext::currentContext()) return;
    QOpenGLExtraFunctions& gl = gpu_.gl();
    for (Slot& slot : slots_) {
        if (slot.fence) gl.glDeleteSync(GLsync(slot.fence));
        gl.glDeleteQueries(1, &slot.query);
    }
    for (Texture* texture : {&phosphor_, &beamLow_, &canvas_, &echo_, &layer_}) drop(*texture);
    for (Texture& texture : down_) drop(texture);
    for (Texture& texture : up_) drop(texture);
    gl.glDeleteFramebuffers(1, &stateFramebuffer_);
    gl.glDeleteTextures(1, &stateTexture_);
    gl.glDeleteTextures(1, &pointsTexture_);
}

// Looks the id up among the five named textures and the bloom levels; id 0 and unknown ids give
// {0, 0}.
std::array<int, 2> XYPlotRenderer::sizeOf(unsigned texture) const {
    for (const Texture* t : {&phosphor_, &beamLow_, &canvas_, &echo_, &layer_})
        if (t->id == texture && texture) return {t->width, t->height};
    for (const std::vector<Texture>* list : {&down_, &up_})
        for (const Texture& t : *list)
            if (t.id == texture && texture) return {t.width, t.height};
    return {0, 0};
}

unsigned XYPlotRenderer::formatOf(unsigned texture) const {
    for (const Texture* t : {&phosphor_, &beamLow_, &canvas_, &echo_, &layer_})
        if (t->id == texture && texture) return t->format;
    return 0;
}

int XYPlotRenderer::framesInFlight() const {
    return int(
        std::count_if(std::begin(slots_), std::end(slots_), [](const Slot& slot) { return slot.busy; }));
}

// Polls each busy slot's fence. Without wait the timeout is 0; with wait, commands are flushed and
// each fence is waited on for up to 2 s. A slot that has not signalled stays busy. A finished,
// timed slot with a ready result passes its nanoseconds to timer_ as seconds, so 1,500,000 ns
// becomes 0.0015 s, under the 0.003 s budget adapt checks.
void XYPlotRenderer::collectFinished(bool wait) {
    QOpenGLExtraFunctions& gl = gpu_.gl();
    for (Slot& slot : slots_) {
        if (!slot.busy) continue;
        const GLenum status = gl.glClientWaitSync(GLsync(slot.fence), wait ? GL_SYNC_FLUSH_COMMANDS_BIT : 0,
                                                  wait ? GLuint64(2'000'000'000) : 0);
        if (status != GL_ALREADY_SIGNALED && status != GL_CONDITION_SATISFIED) continue;
        gl.glDeleteSync(GLsync(slot.fence));
        slot.fence = nullptr;
        slot.busy = false;
        if (slot.timed && gpu_.queryReader()) {
            GLuint available = 0;
            gl.glGetQueryObjectuiv(slot.query, queryResultAvailable, &available);
            if (available) {
                GLuint64 nanoseconds = 0;
                reinterpret_cast<GetQueryObjectui64>(gpu_.queryReader())(slot.query, queryResult,
                                                                         &nanoseconds);
                timer_.record(double(nanoseconds) * 1e-9);
            }
        }
    }
}

// Blocks until every frame in flight has finished or its 2 s wait has run out.
void XYPlotRenderer::finish() {
    collectFinished(true);
}

// A texture with id 0 was never made or is already dropped; the reset leaves it empty so ensure
// rebuilds it.
void XYPlotRenderer::drop(Texture& texture) {
    if (!texture.id) return;
    QOpenGLExtraFunctions& gl = gpu_.gl();
    gl.glDeleteFramebuffers(1, &texture.framebuffer);
    gl.glDeleteTextures(1, &texture.id);
    texture = Texture{};
}

// Leaves blending off, its framebuffer bound and the viewport at its size for the pass that
// follows.
void XYPlotRenderer::clear(Texture& texture) {
    QOpenGLExtraFunctions& gl = gpu_.gl();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, texture.framebuffer);
    gl.glViewport(0, 0, texture.width, texture.height);
    gl.glDisable(GL_BLEND);
    gl.glClearColor(0, 0, 0, 0);
    gl.glClear(GL_COLOR_BUFFER_BIT);
}

// A texture that already matches in size and format is kept with its contents, whatever clearIt
// says. Otherwise it is remade, after draining earlier errors so the check below sees only this
// texture's. On failure it is dropped and false is returned.
bool XYPlotRenderer::ensure(Texture& texture, int width, int height, unsigned format, bool clearIt) {
    if (texture.id && texture.width == width && texture.height == height && texture.format == format)
        return true;
    drop(texture);
    QOpenGLExtraFunctions& gl = gpu_.gl();
    while (gl.glGetError() != GL_NO_ERROR) {
    }
    gl.glGenTextures(1, &texture.id);
    gl.glBindTexture(GL_TEXTURE_2D, texture.id);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), width, height, 0, channelsOf(format), GL_HALF_FLOAT,
                    nullptr);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glGenFramebuffers(1, &texture.framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, texture.framebuffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.id, 0);
    texture.width = width;
    texture.height = height;
    texture.format = format;
    if (gl.glGetError() != GL_NO_ERROR ||
        gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        drop(texture);
        return false;
    }
    if (clearIt) clear(texture);
    return true;
}

// Upsamples n new points into 8n + 1 and uploads whole rows covering them: n = 100 gives 801
// points in 1 row, and n = 4,096 gives 32,769 points in 9 rows.
void XYPlotRenderer::uploadPoints() {
    if (plan_.upsampled == 0) return;
    xyUpsample(plan_.uploaded, plan_.newPoints, upsampled_);
    const int rows = int((plan_.upsampled + pointsPerRow - 1) / pointsPerRow);
    QOpenGLExtraFunctions& gl = gpu_.gl();
    gl.glBindTexture(GL_TEXTURE_2D, pointsTexture_);
    gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pointsPerRow, rows, GL_RGBA, GL_FLOAT, upsampled_.data());
    gl.glBindTexture(GL_TEXTURE_2D, 0);
}

// One triangle from the empty vertex array covers the target; the source is read on unit 0, and
// the blend is whatever the caller set.
void XYPlotRenderer::fullScreen(const Texture& into, const XYPlotGPU::Pipeline& pipeline, unsigned source,
                                bool) {
    QOpenGLExtraFunctions& gl = gpu_.gl();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, into.framebuffer);
    gl.glViewport(0, 0, into.width, into.height);
    gl.glUseProgram(pipeline.program);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, source);
    gl.glBindVertexArray(gpu_.emptyVertexArray());
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
}

// Draws four strip vertices per piece, repeated for each symmetry copy: 100 pieces with copies 2
// draw 200 instances.
void XYPlotRenderer::drawPieces(const XYPlotGPU::Pipeline& pipeline, std::uint32_t instances) {
    QOpenGLExtraFunctions& gl = gpu_.gl();
    gpu_.applyBlend(pipeline.blend);
    gl.glUseProgram(pipeline.program);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, pointsTexture_);
    gl.glBindVertexArray(gpu_.emptyVertexArray());
    gl.glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(instances) * plan_.copies);
}

// Finished slots are collected first to free one; if all are busy, the frame is skipped without
// advancing the plot's state. Otherwise the render scale adapts, the frame is planned, and the
// path runs inside the slot's query and before its fence. additive says whether earlier plots drew
// into the target this frame.
bool XYPlotRenderer::encode(const XYFrame& frame, const XYTarget& target, bool additive, double dt) {
    collectFinished(false);
    Slot* slot = nullptr;
    for (Slot& each : slots_)
        if (!each.busy) {
            slot = &each;
            break;
        }
    if (!slot) return false;
    QOpenGLExtraFunctions& gl = gpu_.gl();
    state_.adapt(timer_);
    plan_ = planFrame(frame, state_, target.width, target.height, dt);
    slot->timed = gpu_.queryReader() != nullptr;
    if (slot->timed) gl.glBeginQuery(timeElapsed, slot->query);
    const bool drew = frame.settings.blend == XYSettings::Blend::paint ? paintPath(frame, target, additive)
                                                                       : glowPath(frame, target, additive);
    if (slot->timed) gl.glEndQuery(timeElapsed);
    slot->fence = gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    slot->busy = slot->fence != nullptr;
    // The target framebuffer and viewport are left bound, blending and the program are cleared,
    // and the commands are flushed so the GPU starts on them.
    gl.glDisable(GL_BLEND);
    gl.glUseProgram(0);
    gl.glBindVertexArray(0);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    gl.glViewport(0, 0, target.width, target.height);
    gl.glFlush();
    return drew;
}

bool XYPlotRenderer::glowPath(const XYFrame& frame, const XYTarget& target, bool additive) {
    QOpenGLExtraFunctions& gl = gpu_.gl();
    drop(canvas_);
    drop(layer_);
    // Light is one channel of half floats unless it is coloured.
    const unsigned format = plan_.colourLight ? xyFormatRGBA16F : xyFormatR16F;
    const int w = plan_.renderWidth, h = plan_.renderHeight;
    // A new size or format rebuilds the whole chain, each side at least 1: 480 × 480 gives down
    // levels 240, 120, 60 and 30 and up levels 240, 120 and 60. The exposure state is cleared so
    // it starts from 0.
    if (!phosphor_.id || phosphor_.width != w || phosphor_.height != h || phosphor_.format != format) {
        for (Texture& texture : down_) drop(texture);
        for (Texture& texture : up_) drop(texture);
        down_.assign(4, Texture{});
        up_.assign(3, Texture{});
        drop(phosphor_);
        drop(beamLow_);
        if (!ensure(phosphor_, w, h, format, true)) return false;
        for (int i = 1; i <= 4; ++i) {
            if (!ensure(down_[std::size_t(i - 1)], std::max(1, w >> i), std::max(1, h >> i), format, false))
                return false;
            if (i <= 3 &&
                !ensure(up_[std::size_t(i - 1)], std::max(1, w >> i), std::max(1, h >> i), format, false))
                return false;
        }
        gl.glBindFramebuffer(GL_FRAMEBUFFER, stateFramebuffer_);
        gl.glViewport(0, 0, 1, 1);
        gl.glDisable(GL_BLEND);
        gl.glClearColor(0, 0, 0, 0);
        gl.glClear(GL_COLOR_BUFFER_BIT);
    }
    // A beam scale below 1 draws the beam into the smaller beamLow texture, and the line width
    // shrinks with it: 0.6 pixels at width 480, with beamLow 240 wide, gives 0.3.
    const bool reduced = plan_.beamScale < 1;
    if (reduced) {
        const std::array<int, 2> size = plan_.beamLowSize();
        if (!ensure(beamLow_, size[0], size[1], format, false)) return false;
    }
    const Texture& beamTarget = reduced ? beamLow_ : phosphor_;
    const double lineWidth = plan_.beamWidth * double(beamTarget.width) / double(w);
    uniforms_ = xyUniforms(plan_, frame, state_, beamTarget.width, beamTarget.height, lineWidth, false);
    gpu_.upload(0, uniforms_.block.data(), XYUniforms::size);
    const XYGlowParams glow = xyGlowParams(plan_, frame.settings);
    gpu_.upload(1, glow.data(), XYGlowParams::size);
    uploadPoints();

    // Uses the colour beam shader when the settings need colour, else the mono one; both add.
    const XYPlotGPU::Pipeline* beam =
        gpu_.pipeline("xyBeamVertex", frame.settings.needsColour() ? "xyBeamColour" : "xyBeamMono", format,
                      XYPlotGPU::Blend::add);
    const XYPlotGPU::Pipeline* decay =
        gpu_.pipeline("xyScreenVertex", "xyDecay", format, XYPlotGPU::Blend::decay);
    if (!beam || !decay) return false;
    const std::uint32_t instances = uniforms_.instances;

    // 1. The wide beam into its own, smaller texture.
    if (reduced) {
        clear(beamLow_);
        if (instances) drawPieces(*beam, instances);
    }
    // 2. The phosphor fades by d and takes the reduced beam, or the beam itself.
    gpu_.applyBlend(XYPlotGPU::Blend::decay, float(plan_.decay));
    // Through the decay blend, the phosphor keeps phosphor·d plus what the pass draws. With the
    // full-size beam the source is the black texel, so this pass only fades and the beam is added
    // after.
    fullScreen(phosphor_, *decay, reduced ? beamLow_.id : gpu_.black(), true);
    if (!reduced && instances) drawPieces(*beam, instances);

    // 3, 4. Bloom down and up.
    const XYPlotGPU::Pipeline* down =
        gpu_.pipeline("xyScreenVertex", "xyDown", format, XYPlotGPU::Blend::none);
    const XYPlotGPU::Pipeline* up = gpu_.pipeline("xyScreenVertex", "xyUp", format, XYPlotGPU::Blend::none);
    if (!down || !up) return false;
    gpu_.applyBlend(XYPlotGPU::Blend::none);
    unsigned source = phosphor_.id;
    // Each down level reads the one before it, starting at the phosphor.
    for (Texture& level : down_) {
        fullScreen(level, *down, source, false);
        source = level.id;
    }
    // Up levels run from the smallest: the last down level feeds up_[2], and up_[0], at half the
    // render size, is the bloom the tone pass reads.
    for (int i = 2; i >= 0; --i) {
        fullScreen(up_[std::size_t(i)], *up, source, false);
        source = up_[std::size_t(i)].id;
    }

    // 5. Exposure: the peak of the level nearest 480 pixels high, kept in the state with a slow fall.
    const XYPlotGPU::Pipeline* exposure =
        gpu_.pipeline("xyScreenVertex", "xyExposure", xyFormatRGBA16F, XYPlotGPU::Blend::none);
    if (!exposure) return false;
    std::vector<int> heights;
    for (const Texture& level : down_) heights.push_back(level.height);
    // A 1080-high render gives down heights 540, 270, 135 and 67, which picks 540 as nearest to
    // 480.
    const Texture& level = down_[xyExposureLevel(heights)];
    const Texture state{stateTexture_, stateFramebuffer_, 1, 1, xyFormatRGBA16F};
    // The peak fades by 0.97 a frame, then the GL_MAX pass keeps the larger of it and this frame's
    // value. A peak of 1 followed by nothing reads 0.97, then 0.9409.
    gpu_.applyBlend(XYPlotGPU::Blend::decay, exposureHold);
    fullScreen(state, *decay, gpu_.black(), true);
    gl.glEnable(GL_BLEND);
    gl.glBlendEquation(GL_MAX);
    fullScreen(state, *exposure, level.id, true);
    gl.glBlendEquation(GL_FUNC_ADD);

    // 6. Tone into the target.
    const XYPlotGPU::Pipeline* tone = gpu_.pipeline(
        "xyScreenVertex", "xyTone", target.format, additive ? XYPlotGPU::Blend::add : XYPlotGPU::Blend::none);
    if (!tone) return false;
    // The tone is added onto the target when an earlier plot drew into it this frame; otherwise it
    // replaces the target.
    gpu_.applyBlend(tone->blend);
    gl.glActiveTexture(GL_TEXTURE1);
    // Units 1 and 2 take the bloom and the exposure state, matching the sampler units set in
    // pipeline().
    gl.glBindTexture(GL_TEXTURE_2D, up_.empty() ? phosphor_.id : up_[0].id);
    gl.glActiveTexture(GL_TEXTURE2);
    gl.glBindTexture(GL_TEXTURE_2D, stateTexture_);
    const Texture screen{0, target.framebuffer, target.width, target.height, target.format};
    fullScreen(screen, *tone, phosphor_.id, additive);
    // Units 1 and 2 are emptied and unit 0 is left active for the next pass.
    gl.glActiveTexture(GL_TEXTURE2);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glActiveTexture(GL_TEXTURE1);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glActiveTexture(GL_TEXTURE0);
    return true;
}

// The canvas holds the picture at render size and the layer holds this frame's strokes at
// layerScale, both as RGBA half floats. The brush width is rescaled to the layer, as the beam's is
// in glowPath.
bool XYPlotRenderer::paintPath(const XYFrame& frame, const XYTarget& target, bool additive) {
    drop(phosphor_);
    const int w = plan_.renderWidth, h = plan_.renderHeight;
    if (!ensure(canvas_, w, h, xyFormatRGBA16F, true)) return false;
    const std::array<int, 2> layerSize = plan_.layerSize();
    if (!ensure(layer_, layerSize[0], layerSize[1], xyFormatRGBA16F, false)) return false;
    const double lineWidth = plan_.brushWidth * double(layer_.width) / double(w);
    uniforms_ = xyUniforms(plan_, frame, state_, layer_.width, layer_.height, lineWidth, true);
    gpu_.upload(0, uniforms_.block.data(), XYUniforms::size);
    const XYCompositeParams composite = xyCompositeParams(frame.settings);
    gpu_.upload(3, composite.data(), XYCompositeParams::size);
    uploadPoints();

    const XYPlotGPU::Pipeline* strokes =
        gpu_.pipeline("xyPaintVertex", "xyPaintFragment", xyFormatRGBA16F, XYPlotGPU::Blend::over);
    const XYPlotGPU::Pipeline* decay =
        gpu_.pipeline("xyScreenVertex", "xyDecay", xyFormatRGBA16F, XYPlotGPU::Blend::decay);
    const XYPlotGPU::Pipeline* over =
        gpu_.pipeline("xyScreenVertex", "xyComposite", xyFormatRGBA16F, XYPlotGPU::Blend::over);
    const XYPlotGPU::Pipeline* present =
        gpu_.pipeline("xyScreenVertex", "xyPresent", target.format,
                      additive ? XYPlotGPU::Blend::add : XYPlotGPU::Blend::none);
    if (!strokes || !decay || !over || !present) return false;

    // 1. This frame's strokes.
    clear(layer_);
    // The layer was just cleared, so it holds only this frame's strokes, each laid over the ones
    // before.
    if (uniforms_.instances) drawPieces(*strokes, uniforms_.instances);

    // 2. The picture: the last frame fed back into the echo, or the canvas faded; the strokes over it.
    const bool feedback = frame.settings.feedback > 0;
    // With feedback on and an echo texture made (cleared when new), the picture is the echo. If
    // the echo cannot be made, the canvas is used and faded as it is without feedback.
    Texture* picture = &canvas_;
    if (feedback && ensure(echo_, canvas_.width, canvas_.height, xyFormatRGBA16F, true)) picture = &echo_;
    const XYPlotGPU::Pipeline* transform =
        picture == &echo_
            ? gpu_.pipeline("xyScreenVertex", "xyFeedback", xyFormatRGBA16F, XYPlotGPU::Blend::none)
            : nullptr;
    // Feedback time advances by this frame's dt, and only on frames that run the feedback program,
    // before the transform is worked out.
    if (transform) {
        state_.feedbackTime += plan_.dt;
        const XYFeedbackParams params = xyFeedbackParams(plan_, frame.settings, state_.feedbackTime);
        gpu_.upload(2, params.data(), XYFeedbackParams::size);
        gpu_.applyBlend(XYPlotGPU::Blend::none);
        fullScreen(*picture, *transform, canvas_.id, false);
    } else {
        if (picture == &echo_) { // no feedback program: the echo starts from the canvas, faded
            gpu_.applyBlend(XYPlotGPU::Blend::none);
            const XYPlotGPU::Pipeline* copy =
                gpu_.pipeline("xyScreenVertex", "xyDecay", xyFormatRGBA16F, XYPlotGPU::Blend::none);
            if (copy) fullScreen(*picture, *copy, canvas_.id, false);
        }
        // At d = 1 the picture is kept as it is, so the fade pass is skipped.
        if (plan_.decay < 1) {
            gpu_.applyBlend(XYPlotGPU::Blend::decay, float(plan_.decay));
            fullScreen(*picture, *decay, gpu_.black(), true);
        }
    }
    gpu_.applyBlend(XYPlotGPU::Blend::over);
    fullScreen(*picture, *over, layer_.id, true);

    // 3. Present.
    gpu_.applyBlend(present->blend);
    const Texture screen{0, target.framebuffer, target.width, target.height, target.format};
    // The picture is shown the way the glow path's tone is: added when an earlier plot drew this
    // frame.
    fullScreen(screen, *present, picture->id, additive);

    // 4. After feedback, what was shown is what feeds back next.
    if (picture == &echo_) std::swap(canvas_, echo_);
    return true;
}

// ---- XYScreenRenderer -----------------------------------------------------------------------------

std::unique_ptr<XYScreenRenderer> XYScreenRenderer::create(QOpenGLExtraFunctions& gl) {
    // Returns null when the shared objects cannot be made; the view then clears to black.
    std::unique_ptr<XYPlotGPU> gpu = XYPlotGPU::create(gl);
    if (!gpu) return nullptr;
    auto screen = std::unique_ptr<XYScreenRenderer>(new XYScreenRenderer);
    screen->gpu_ = std::move(gpu);
    return screen;
}

XYScreenRenderer::~XYScreenRenderer() {
    renderers_.clear(); // before the shared objects they draw with
}

XYPlotRenderer* XYScreenRenderer::renderer(std::string_view key) {
    const auto found = renderers_.find(key);
    return found == renderers_.end() ? nullptr : found->second.get();
}

// Each key gets its renderer on first sight, taking the screen's adaptive setting; a key whose
// renderer cannot be made is skipped and tried again next call. A frame without samples draws with
// the key's last settings. Each plot after the first that draws adds onto the target. Renderers
// whose keys are absent from this call are erased, and the result says whether any plot drew.
bool XYScreenRenderer::draw(const std::vector<std::pair<std::string, XYFrame>>& frames,
                            const XYTarget& target, double dt) {
    bool drew = false;
    std::set<std::string_view> keys;
    for (const auto& [key, given] : frames) {
        keys.insert(key);
        auto found = renderers_.find(key);
        if (found == renderers_.end()) {
            std::unique_ptr<XYPlotRenderer> made = XYPlotRenderer::create(*gpu_);
            if (!made) continue;
            made->state().adaptive = adaptive;
            found = renderers_.emplace(key, std::move(made)).first;
        }
        const XYFrame* frame = &given;
        XYFrame quiet;
        if (given.samples.empty()) {
            if (const auto last = lastSettings_.find(key); last != lastSettings_.end()) {
                quiet = given;
                quiet.settings = last->second;
                frame = &quiet;
            }
        }
        lastSettings_.insert_or_assign(key, frame->settings);
        if (found->second->encode(*frame, target, drew, dt)) drew = true;
    }
    std::erase_if(renderers_, [&keys](const auto& entry) { return !keys.contains(entry.first); });
    return drew;
}

void XYScreenRenderer::finish() {
    for (auto& [key, renderer] : renderers_) renderer->finish();
}

} // namespace vl

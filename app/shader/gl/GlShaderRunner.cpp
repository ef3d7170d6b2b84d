/*
 * Compiles a scene into an offscreen OpenGL 3.3 core program and draws it into a private
 * renderbuffer, both to time it and to read images back. The constructor makes a context current
 * on an offscreen surface and compiles the shared vertex shader once; if that fails, every later
 * compile, draw, frame and render returns the stored unavailable error. compile links the wrapped
 * scene against that vertex shader and replaces the current program, which setUniforms, frame and
 * render need. draw reallocates the framebuffer only when the size changes; frame times one draw,
 * and render reads its pixels back.
 */
#include "app/shader/gl/GlShaderRunner.h"

#include "app/shader/ShaderLog.h"
#include "app/shader/ShaderSource.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

namespace vl {

namespace {

constexpr GLenum timeElapsedQuery = 0x88BF; // GL_TIME_ELAPSED, core since 3.3
using GetQueryObjectui64v = void (*)(GLuint, GLenum, GLuint64*);

// Allocates a buffer of the reported log length, at least one byte so data() is writable. It then
// trims at the first NUL, because the reported length counts the terminator and an empty log
// reports 0.
std::string shaderLog(QOpenGLExtraFunctions& gl, GLuint shader) {
    GLint length = 0;
    gl.glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    gl.glGetShaderInfoLog(shader, length, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return log;
}

// Same as shaderLog, for a program's link log.
std::string programLog(QOpenGLExtraFunctions& gl, GLuint program) {
    GLint length = 0;
    gl.glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    gl.glGetProgramInfoLog(program, length, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return log;
}

} // namespace

// For program, framebuffer and colour, 0 means not yet created; draw and the destructor test this
// before generating or deleting. frameWidth and frameHeight hold the size of the last successful
// allocation, and 0 forces the next draw to allocate.
struct GlShaderRunner::State {
    QOffscreenSurface surface;
    QOpenGLContext context;
    QOpenGLExtraFunctions* gl = nullptr;
    GetQueryObjectui64v getQueryObjectui64v = nullptr;
    std::optional<ShaderError> unavailable;
    GLuint vertexShader = 0;
    GLuint program = 0;
    GLuint vertexArray = 0;
    GLuint framebuffer = 0, colour = 0;
    GLuint query = 0;
    int frameWidth = 0, frameHeight = 0;
    std::string log;
};

GlShaderRunner::GlShaderRunner() : state_(std::make_unique<State>()) {
    State& s = *state_;
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    s.context.setFormat(format);
    s.surface.setFormat(format);
    s.surface.create();
    // Any failure here leaves gl null and sets unavailable. The destructor and renderer() test gl
    // rather than unavailable.
    if (!s.context.create() || s.context.format().version() < qMakePair(3, 3) || !s.surface.isValid() ||
        !s.context.makeCurrent(&s.surface)) {
        s.unavailable = ShaderError{ShaderError::Kind::unavailable, std::string(ShaderError::glUnavailable)};
        return;
    }
    s.gl = s.context.extraFunctions();
    // This pointer may be null; frame then keeps a reading of 0 and falls back to the wall-clock
    // time.
    s.getQueryObjectui64v =
        reinterpret_cast<GetQueryObjectui64v>(s.context.getProcAddress("glGetQueryObjectui64v"));
    QOpenGLExtraFunctions& gl = *s.gl;
    gl.glGenVertexArrays(1, &s.vertexArray);
    gl.glGenQueries(1, &s.query);
    // The vertex shader is compiled once here and attached to every program that compile links.
    const std::string vertex(ShaderSource::vertexText());
    const char* text = vertex.c_str();
    s.vertexShader = gl.glCreateShader(GL_VERTEX_SHADER);
    gl.glShaderSource(s.vertexShader, 1, &text, nullptr);
    gl.glCompileShader(s.vertexShader);
}

GlShaderRunner::~GlShaderRunner() {
    State& s = *state_;
    if (!s.gl) return;
    // GL deletions act on the current context, so this one is made current before releasing its
    // objects.
    s.context.makeCurrent(&s.surface);
    QOpenGLExtraFunctions& gl = *s.gl;
    if (s.program) gl.glDeleteProgram(s.program);
    gl.glDeleteShader(s.vertexShader);
    gl.glDeleteVertexArrays(1, &s.vertexArray);
    gl.glDeleteQueries(1, &s.query);
    if (s.framebuffer) gl.glDeleteFramebuffers(1, &s.framebuffer);
    if (s.colour) gl.glDeleteRenderbuffers(1, &s.colour);
    s.context.doneCurrent();
}

std::optional<ShaderError> GlShaderRunner::unavailable() const {
    return state_->unavailable;
}

// Empty when no context was made; a null string from the driver also gives an empty name.
std::string GlShaderRunner::renderer() const {
    if (!state_->gl) return {};
    const auto* name = reinterpret_cast<const char*>(state_->gl->glGetString(GL_RENDERER));
    return name ? name : "";
}

// Looks for any of four software-rasterizer names inside the renderer string. frame uses the
// answer to choose processor time over GPU time.
bool GlShaderRunner::isSoftware() const {
    const std::string name = renderer();
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (name.find(software) != std::string::npos) return true;
    return false;
}

const std::string& GlShaderRunner::lastLog() const {
    return state_->log;
}

std::optional<ShaderError> GlShaderRunner::compile(const std::string& scene) {
    State& s = *state_;
    if (s.unavailable) return s.unavailable;
    QOpenGLExtraFunctions& gl = *s.gl;
    // The old program is dropped before compiling, so a failed compile leaves none. frame and
    // render then report a gpu error, and setUniforms does nothing, until a compile succeeds.
    if (s.program) gl.glDeleteProgram(s.program);
    s.program = 0;
    const std::string text = ShaderSource::wrap(scene);
    const char* source = text.c_str();
    const GLuint fragment = gl.glCreateShader(GL_FRAGMENT_SHADER);
    gl.glShaderSource(fragment, 1, &source, nullptr);
    gl.glCompileShader(fragment);
    GLint status = 0;
    gl.glGetShaderiv(fragment, GL_COMPILE_STATUS, &status);
    // The compile log is kept even when compiling succeeds, so lastLog can show warnings. A link
    // failure replaces it with the link log.
    s.log = shaderLog(gl, fragment);
    if (!status) {
        gl.glDeleteShader(fragment);
        return ShaderError{ShaderError::Kind::compile, ShaderLog::describe(s.log, scene)};
    }
    const GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, s.vertexShader);
    gl.glAttachShader(program, fragment);
    gl.glLinkProgram(program);
    // Deleting the fragment shader right after linking only flags it, since the program still
    // holds it; this leaves nothing to clean up on either path.
    gl.glDeleteShader(fragment);
    gl.glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (!status) {
        s.log = programLog(gl, program);
        gl.glDeleteProgram(program);
        return ShaderError{ShaderError::Kind::compile, ShaderLog::describe(s.log, scene)};
    }
    s.program = program;
    // One pixel drawn now: drivers build the program's machine code for the frame's state at the first
    // draw (llvmpipe compiles it with LLVM there), which must not count in the first timed frame.
    draw(1, 1);
    // The finish makes the warm-up draw complete before any timing. Because that draw also sizes
    // the frame to 1x1, the first timed frame at a real size still reallocates the renderbuffer.
    s.gl->glFinish();
    return std::nullopt;
}

// Looks up each member by name on every call; a name without a location gives -1, which glUniform
// ignores. The counts 8 and 4 match slotCount and upcomingCount, and passing the first Float4's x
// works because Float4 is four packed floats, as the header's static_asserts check.
void GlShaderRunner::setUniforms(const VisualUniforms& u) {
    State& s = *state_;
    if (!s.program) return;
    QOpenGLExtraFunctions& gl = *s.gl;
    gl.glUseProgram(s.program);
    const auto location = [&](const char* member) { return gl.glGetUniformLocation(s.program, member); };
    gl.glUniform1f(location("vl_u.time"), u.time);
    gl.glUniform1f(location("vl_u.level"), u.level);
    gl.glUniform1f(location("vl_u.onset"), u.onset);
    gl.glUniform1f(location("vl_u.aspect"), u.aspect);
    gl.glUniform4fv(location("vl_u.notes"), 8, &u.notes[0].x);
    gl.glUniform1fv(location("vl_u.params"), 8, u.params.data());
    gl.glUniform1f(location("vl_u.tempo"), u.tempo);
    gl.glUniform1f(location("vl_u.beat"), u.beat);
    gl.glUniform1f(location("vl_u.beatsPerBar"), u.beatsPerBar);
    gl.glUniform1f(location("vl_u.playing"), u.playing);
    gl.glUniform4fv(location("vl_u.noteState"), 8, &u.noteState[0].x);
    gl.glUniform4fv(location("vl_u.upcoming"), 4, &u.upcoming[0].x);
    gl.glUniform1fv(location("vl_u.signals"), 8, u.signals.data());
}

std::optional<ShaderError> GlShaderRunner::draw(int width, int height) {
    State& s = *state_;
    if (s.unavailable) return s.unavailable;
    QOpenGLExtraFunctions& gl = *s.gl;
    if (width != s.frameWidth || height != s.frameHeight) {
        if (!s.framebuffer) gl.glGenFramebuffers(1, &s.framebuffer);
        if (!s.colour) gl.glGenRenderbuffers(1, &s.colour);
        // Drains errors left by earlier calls, so the check below sees only errors raised by this
        // allocation.
        while (gl.glGetError() != GL_NO_ERROR) {
        }
        gl.glBindRenderbuffer(GL_RENDERBUFFER, s.colour);
        gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s.colour);
        if (gl.glGetError() != GL_NO_ERROR ||
            gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            // Zeroing the recorded size makes the next draw retry the allocation, even at the same
            // size.
            s.frameWidth = s.frameHeight = 0;
            return ShaderError{ShaderError::Kind::unavailable, "could not allocate a test frame"};
        }
        s.frameWidth = width;
        s.frameHeight = height;
    }
    // No buffers are ever attached to the vertex array, so the three vertices' positions come from
    // the vertex shader alone.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
    gl.glViewport(0, 0, width, height);
    gl.glUseProgram(s.program);
    gl.glBindVertexArray(s.vertexArray);
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
    return std::nullopt;
}

namespace {

// The processor time of every thread of this process so far.
double processorMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // For example, 1 s and 500000 ns give 1000.5 ms.
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace

std::variant<double, ShaderError> GlShaderRunner::frame(int width, int height) {
    State& s = *state_;
    if (s.unavailable) return *s.unavailable;
    if (!s.program) return ShaderError{ShaderError::Kind::gpu, "the GPU refused the shader: no program"};
    // The first finish keeps earlier queued work out of the measurement, and the second waits for
    // the draw itself to complete. The result is in milliseconds.
    s.gl->glFinish();
    const bool software = isSoftware();
    const double processorStart = software ? processorMilliseconds() : 0;
    const auto start = std::chrono::steady_clock::now();
    s.gl->glBeginQuery(timeElapsedQuery, s.query);
    if (auto error = draw(width, height)) {
        // The query is ended on failure too, so a begun query is never left open when the next
        // frame begins one.
        s.gl->glEndQuery(timeElapsedQuery);
        return *error;
    }
    s.gl->glEndQuery(timeElapsedQuery);
    s.gl->glFinish();
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // A software renderer draws on this process's own threads: the processor time they spent on the
    // frame is its cost whatever else the machine is doing, where the wall-clock time swings with the
    // load, and llvmpipe's elapsed-time query answers plausibly for some frames and not others.
    if (software) return processorMilliseconds() - processorStart;
    GLuint64 nanoseconds = 0;
    if (s.getQueryObjectui64v) s.getQueryObjectui64v(s.query, GL_QUERY_RESULT, &nanoseconds);
    // The GPU's time lies within the wall-clock time between the two finishes; llvmpipe's elapsed-time
    // query sometimes answers with a clock reading instead, and a zero means no answer.
    const double gpu = static_cast<double>(nanoseconds) / 1e6;
    // With a wall time of 5 ms, a reading of 3e6 ns gives 3 ms, while a reading of 0 or of more
    // than 5 ms falls back to 5 ms.
    return gpu > 0 && gpu <= wall ? gpu : wall;
}

std::variant<QImage, ShaderError> GlShaderRunner::render(int width, int height) {
    State& s = *state_;
    if (s.unavailable) return *s.unavailable;
    if (!s.program) return ShaderError{ShaderError::Kind::gpu, "the GPU refused the shader: no program"};
    if (auto error = draw(width, height)) return *error;
    QImage image(width, height, QImage::Format_RGBA8888);
    // Each RGBA8 row is width * 4 bytes, a multiple of 4, so pack alignment 4 adds no padding and
    // the rows fill the image's buffer directly.
    s.gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    s.gl->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    return image.mirrored(false, true); // GL's rows run bottom up
}

} // namespace vl

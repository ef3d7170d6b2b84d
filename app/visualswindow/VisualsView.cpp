/*
 * A Qt OpenGL widget that draws the music visuals. The frame timer calls advance, which gathers
 * sources from the audio host feed, the model's playhead, song and visual, asks VisualsRenderer
 * for a frame, reads XY captures, and retimes itself to the frame's rate. The following paintGL
 * draws that frame: either the XY screen through XYScreenRenderer, or one full-screen triangle
 * with the linked program (or the fallback pulse). GPU time is measured with two alternating
 * queries and fed back to the renderer's meter. While the widget is hidden, a drain timer throws
 * away played notes instead.
 */
#include "app/visualswindow/VisualsView.h"

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"
#include "app/shader/ShaderCompiler.h"
#include "app/shader/ShaderSource.h"
#include "app/visualsrender/AudioHostFeed.h"
#include "app/visualsrender/VisualsRenderer.h"
#include "app/visualswindow/VisualKnobs.h"
#include "app/xyplot/XYCapture.h"
#include "app/xyplot/XYScreen.h"
#include "app/xyplot/gl/XYPlotRenderer.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QTimer>
#include <map>

namespace vl {

namespace {

constexpr unsigned timeElapsedQuery = 0x88BF; // GL_TIME_ELAPSED
constexpr unsigned queryResult = 0x8866;      // GL_QUERY_RESULT
constexpr unsigned queryResultAvailable = 0x8867;
using GetQueryObjectui64 = void (*)(GLuint, GLenum, GLuint64*);
// How often, while hidden, notes the engines played are thrown away, so they never pile up for the
// next show.
constexpr int hiddenDrainMilliseconds = 250;

// The pulse drawn while a visual's program compiles or after it failed: a soft ring breathing with
// the level and a flash on every hit.
constexpr std::string_view fallbackPulseScene = R"glsl(vec4 scene(vec2 uv, Uniforms u) {
    vec2 p = centeredUV(uv, u);
    float r = length(p);
    float ring = abs(r - 0.45 - 0.08 * sin(u.time * 1.5) - 0.15 * u.level);
    vec3 col = vec3(0.035, 0.04, 0.06) + vec3(0.75, 0.45, 1.0) * (0.012 / (ring + 0.012)) * (0.35 + u.level);
    col += vec3(0.6, 0.72, 1.0) * 0.08 * u.onset * exp(-r);
    return vec4(1.0 - exp(-1.6 * col), 1.0);
}
)glsl";

// The one cache of compiled visuals and the compiler that fills it, for every view of the process.
ShaderPrograms& visualPrograms() { return ShaderPrograms::shared(); }
// Built on first use and kept for the process, shared by every view.
ShaderCompiler& visualCompiler() {
    static ShaderCompiler compiler;
    return compiler;
}

// A linked program and where its uniform block's members are.
struct LinkedVisual {
    // Each location stays -1 when the linked program has no such member. GL ignores uniform
    // uploads to -1, so a scene that leaves a member unused still uploads without error.
    GLuint program = 0;
    GLint time = -1, level = -1, onset = -1, aspect = -1, notes = -1, params = -1, tempo = -1, beat = -1,
          beatsPerBar = -1, playing = -1, noteState = -1, upcoming = -1, signals = -1;
};

// Returns 0 when compilation fails, deleting the shader. The info log is not read.
GLuint compileVisualStage(QOpenGLExtraFunctions& gl, GLenum stage, const std::string& text) {
    const GLuint shader = gl.glCreateShader(stage);
    const char* source = text.c_str();
    gl.glShaderSource(shader, 1, &source, nullptr);
    gl.glCompileShader(shader);
    GLint ok = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        gl.glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Pairs the shared vertex stage with this fragment text. Either stage failing, or the link
// failing, deletes what was made and returns nothing. After linking, the shaders are deleted and
// live on only inside the program.
std::optional<LinkedVisual> linkVisualProgram(QOpenGLExtraFunctions& gl, const std::string& fragmentText) {
    const GLuint vertex = compileVisualStage(gl, GL_VERTEX_SHADER, std::string(ShaderSource::vertexText()));
    const GLuint fragment = compileVisualStage(gl, GL_FRAGMENT_SHADER, fragmentText);
    if (!vertex || !fragment) {
        if (vertex) gl.glDeleteShader(vertex);
        if (fragment) gl.glDeleteShader(fragment);
        return std::nullopt;
    }
    LinkedVisual linked;
    linked.program = gl.glCreateProgram();
    gl.glAttachShader(linked.program, vertex);
    gl.glAttachShader(linked.program, fragment);
    gl.glLinkProgram(linked.program);
    gl.glDeleteShader(vertex);
    gl.glDeleteShader(fragment);
    GLint ok = 0;
    gl.glGetProgramiv(linked.program, GL_LINK_STATUS, &ok);
    if (!ok) {
        gl.glDeleteProgram(linked.program);
        return std::nullopt;
    }
    // Looks up each member of the vl_u block as a plain uniform location on the linked program.
    const auto at = [&](const char* member) { return gl.glGetUniformLocation(linked.program, member); };
    linked.time = at("vl_u.time");
    linked.level = at("vl_u.level");
    linked.onset = at("vl_u.onset");
    linked.aspect = at("vl_u.aspect");
    linked.notes = at("vl_u.notes");
    linked.params = at("vl_u.params");
    linked.tempo = at("vl_u.tempo");
    linked.beat = at("vl_u.beat");
    linked.beatsPerBar = at("vl_u.beatsPerBar");
    linked.playing = at("vl_u.playing");
    linked.noteState = at("vl_u.noteState");
    linked.upcoming = at("vl_u.upcoming");
    linked.signals = at("vl_u.signals");
    return linked;
}

// Arrays of Float4 are passed from the first element's x, read as consecutive vec4s.
void uploadVisualBlock(QOpenGLExtraFunctions& gl, const LinkedVisual& to, const VisualUniforms& u) {
    gl.glUniform1f(to.time, u.time);
    gl.glUniform1f(to.level, u.level);
    gl.glUniform1f(to.onset, u.onset);
    gl.glUniform1f(to.aspect, u.aspect);
    gl.glUniform4fv(to.notes, 8, &u.notes[0].x);
    gl.glUniform1fv(to.params, 8, u.params.data());
    gl.glUniform1f(to.tempo, u.tempo);
    gl.glUniform1f(to.beat, u.beat);
    gl.glUniform1f(to.beatsPerBar, u.beatsPerBar);
    gl.glUniform1f(to.playing, u.playing);
    gl.glUniform4fv(to.noteState, 8, &u.noteState[0].x);
    gl.glUniform4fv(to.upcoming, 4, &u.upcoming[0].x);
    gl.glUniform1fv(to.signals, 8, u.signals.data());
}

// Recognises Mesa's software rasterisers by substrings of the GL_RENDERER string. A null string
// counts as hardware.
bool isSoftwareGl(const char* renderer) {
    const std::string name = renderer ? renderer : "";
    return name.find("llvmpipe") != std::string::npos || name.find("softpipe") != std::string::npos ||
           name.find("swrast") != std::string::npos;
}

// The frame's XY plots read from the part engines when it draws the XY screen; the captures of plots
// no longer shown are forgotten (all of them when it draws something else).
void readXYScreen(const VisualsRenderer::Frame& drawn, const VisualsRenderer::Sources& sources,
                  std::map<XYScreen::Plot, XYCapture>& captures, std::vector<std::pair<std::string, XYFrame>>& frames) {
    // Frames are rebuilt on each call, while captures persist between calls, keyed by plot.
    frames.clear();
    if (drawn.drawing != VisualsDrawing::xyScreen) {
        captures.clear();
        return;
    }
    const std::vector<XYScreen::Plot> plots = XYScreen::plots(sources.patches);
    for (const XYScreen::Plot& plot : plots) {
        // Plots whose part has no engine are skipped.
        if (plot.part >= sources.engines.size() || !sources.engines[plot.part]) continue;
        const SynthEngine& engine = *sources.engines[plot.part];
        // Makes a capture only for a plot not seen before. Existing captures keep their reading
        // position.
        auto capture = captures.try_emplace(plot, plot.node).first;
        std::optional<XYFrame> frame =
            capture->second.read(engine, drawn.sampleNow, std::int64_t(engine.sampleRate() / 60));
        // A plot that yields no samples still gets an empty frame, so it stays listed and counted.
        frames.emplace_back(XYScreen::key(plot), frame ? std::move(*frame) : XYFrame::empty(plot.node, engine.sampleRate()));
    }
    // Drops the captures of plots that are no longer on any screen.
    std::erase_if(captures, [&plots](const auto& entry) {
        return std::find(plots.begin(), plots.end(), entry.first) == plots.end();
    });
}

} // namespace

struct VisualsView::State {
    SynthModel& model;
    AudioHostFeed feed;
    VisualsRenderer renderer;
    QTimer frameTimer;
    QTimer drainTimer;
    // The frame made by the last advance, which the next paintGL draws.
    VisualsRenderer::Frame frame;
    std::optional<Song> cachedSong;
    // Rebuilt only when the model's song differs from cachedSong, so an unchanged song is not
    // turned into a pattern on every frame.
    std::optional<ClipScheduler::Pattern> cachedPattern;
    long long framesDrawn = 0;
    std::map<std::string, std::string> namesBySource; // the visuals shown, so that a frame says what it drew
    // The XY screen: a capture a plot, this frame's plots, and their renderer (made once, in paintGL).
    std::map<XYScreen::Plot, XYCapture> xyCaptures;
    std::vector<std::pair<std::string, XYFrame>> xyFrames;
    std::unique_ptr<XYScreenRenderer> xyScreen;
    // XYScreenRenderer creation is tried once. If it fails, XY frames are drawn as a black clear.
    bool xyScreenTried = false;
    // Time of the last XY paint, for the plots' time step. It is reset when anything else draws,
    // so drawing restarts at dt 0.
    std::optional<double> xyLastTime;

    // GL, made in initializeGL.
    QOpenGLExtraFunctions* gl = nullptr;
    GetQueryObjectui64 getQueryObjectui64 = nullptr;
    GLuint vertexArray = 0;
    std::optional<LinkedVisual> fallback;
    // Linked programs keyed by source. linkedOrder limits how many are kept to
    // ShaderPrograms::maxPrograms.
    std::map<std::string, LinkedVisual> linked; // by scene source
    std::vector<std::string> linkedOrder;       // least recently linked first
    // Two timer queries used in turn, so each paint reads the result of the query it did not just
    // issue.
    GLuint queries[2] = {0, 0};
    int queryIndex = 0;
    bool queryPending[2] = {false, false};
    bool software = false;
    // Half-size target used on software GL. It is made on the first software paint and reallocated
    // only when the size changes.
    GLuint smallFramebuffer = 0, smallColour = 0;
    QSize smallSize;

    State(SynthModel& m)
        : model(m), feed(m.audio()), renderer(visualPrograms(), visualCompiler(), ModuleCatalog::shared()) {}
};

VisualsView::VisualsView(SynthModel& model, QWidget* parent)
    : QOpenGLWidget(parent), state_(std::make_unique<State>(model)) {
    setObjectName("visualsView");
    setAccessibleName("Music visuals");
    setMinimumSize(120, 80);
    state_->frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&state_->frameTimer, &QTimer::timeout, this, [this] {
        // Prepares the next frame before update schedules paintGL to draw it.
        advance();
        update();
    });
    state_->drainTimer.setInterval(hiddenDrainMilliseconds);
    connect(&state_->drainTimer, &QTimer::timeout, this, [this] { state_->feed.discardPlayed(); });
    state_->drainTimer.start();
}

VisualsView::~VisualsView() {
    // GL objects exist only if initializeGL ran. They must be freed with the widget's context
    // current, the XY renderer first.
    if (!state_->gl || !context()) return;
    makeCurrent();
    QOpenGLExtraFunctions& gl = *state_->gl;
    state_->xyScreen.reset();
    for (auto& [source, program] : state_->linked) gl.glDeleteProgram(program.program);
    if (state_->fallback) gl.glDeleteProgram(state_->fallback->program);
    gl.glDeleteQueries(2, state_->queries);
    gl.glDeleteVertexArrays(1, &state_->vertexArray);
    if (state_->smallFramebuffer) {
        gl.glDeleteFramebuffers(1, &state_->smallFramebuffer);
        gl.glDeleteTextures(1, &state_->smallColour);
    }
    doneCurrent();
}

bool VisualsView::isCompiling() {
    return visualPrograms().isCompilingAny();
}

// For the XY screen, counts plots across the host's part patches. An art chain with no linked
// program is reported as the fallback, since the pulse is what shows.
std::string VisualsView::drawingText() const {
    switch (state_->frame.drawing) {
    case VisualsDrawing::xyScreen: {
        std::size_t plots = 0;
        const AudioHost::PartPatches& parts = state_->model.audio().partPatches();
        for (std::size_t part = 0; part < parts.size(); ++part) plots += xyPlotsOnScreens(parts[part]);
        return "XY screen (" + std::to_string(plots) + (plots == 1 ? " plot)" : " plots)");
    }
    case VisualsDrawing::artChain:
        return state_->frame.program ? "art chain" : "fallback";
    case VisualsDrawing::visual: {
        const auto name = state_->namesBySource.find(state_->frame.program->source);
        return "visual \u201C" + (name == state_->namesBySource.end() ? std::string() : name->second) +
               "\u201D";
    }
    case VisualsDrawing::fallback:
        break;
    }
    return "fallback";
}

// Decided once per process: a context must be created and made current on an offscreen surface.
bool VisualsView::openGLAvailable() {
    static const bool available = [] {
        // The offscreen and minimal platforms draw widgets without OpenGL.
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return false;
        QOpenGLContext context;
        if (!context.create()) return false;
        QOffscreenSurface surface;
        surface.create();
        return surface.isValid() && context.makeCurrent(&surface);
    }();
    return available;
}

int VisualsView::framesPerSecond() const {
    return state_->renderer.framesPerSecond();
}

std::size_t VisualsView::notesListed() const {
    return state_->renderer.driver().recent.size();
}

long long VisualsView::framesDrawn() const {
    return state_->framesDrawn;
}

bool VisualsView::drawsScaled() const {
    return state_->software;
}

void VisualsView::advance() {
    State& s = *state_;
    VisualsRenderer::Sources sources;
    sources.now = AudioHostFeed::steadySeconds();
    s.feed.fill(sources);
    // A stopped clip leaves the playhead empty, which the renderer reads as not playing.
    if (s.model.playhead) {
        const ClipPlayer::Status status = s.model.playhead();
        if (status.isPlaying) sources.playhead = status;
    }
    sources.tempo = s.model.clip().tempo;
    sources.beatsPerBar = s.model.clip().beatsPerBar;
    if (s.model.currentSong) {
        Song song = s.model.currentSong().first;
        // Builds the play pattern only when the song changed. A song with no tracks gives no
        // pattern.
        if (!s.cachedSong || !(*s.cachedSong == song)) {
            s.cachedPattern = song.tracks.empty() ? std::nullopt : std::optional(song.playPattern());
            s.cachedSong = std::move(song);
        }
    }
    sources.pattern = s.cachedPattern ? &*s.cachedPattern : nullptr;
    sources.visual = &s.model.visual();
    // Remembers the name of every source shown, so drawingText can name a program by its source.
    s.namesBySource[s.model.visual().shader().source] = s.model.visual().shader().name;
    // A zero height falls back to an aspect of 1.
    sources.aspect = height() > 0 ? float(width()) / float(height()) : 1.0f;
    // Sums the plots wired into screens across all part patches. A null patch counts 0.
    for (const Patch* patch : sources.patches) sources.xyPlots += patch ? xyPlotsOnScreens(*patch) : 0;
    s.frame = s.renderer.frame(sources);
    readXYScreen(s.frame, sources, s.xyCaptures, s.xyFrames);
    // The interval is whole milliseconds: 60 fps gives 16 ms, 20 fps gives 50 ms. It is set only
    // when it changes, because setting the interval restarts a running QTimer.
    const int fps = std::max(s.frame.framesPerSecond, 1);
    if (s.frameTimer.isActive() && s.frameTimer.interval() != 1000 / fps)
        s.frameTimer.setInterval(1000 / fps);
}

std::size_t VisualsView::xyPlotsDrawn() const {
    return state_->xyFrames.size();
}

void VisualsView::showEvent(QShowEvent* event) {
    QOpenGLWidget::showEvent(event);
    state_->drainTimer.stop();
    // Discards what played since the last drain, so notes from the hidden time don't arrive with
    // the first frame.
    state_->feed.discardPlayed();
    state_->frameTimer.start(1000 / std::max(state_->renderer.framesPerSecond(), 1));
}

void VisualsView::hideEvent(QHideEvent* event) {
    QOpenGLWidget::hideEvent(event);
    state_->frameTimer.stop();
    state_->drainTimer.start();
}

void VisualsView::initializeGL() {
    State& s = *state_;
    s.gl = context()->extraFunctions();
    s.getQueryObjectui64 =
        reinterpret_cast<GetQueryObjectui64>(context()->getProcAddress("glGetQueryObjectui64v"));
    QOpenGLExtraFunctions& gl = *s.gl;
    gl.glGenVertexArrays(1, &s.vertexArray);
    gl.glGenQueries(2, s.queries);
    s.software = isSoftwareGl(reinterpret_cast<const char*>(gl.glGetString(GL_RENDERER)));
    // Linked once. If it fails, frames without a program just show the clear colour.
    s.fallback = linkVisualProgram(gl, ShaderSource::wrap(fallbackPulseScene));
}

void VisualsView::paintGL() {
    State& s = *state_;
    // Nothing is drawn before initializeGL has run.
    if (!s.gl) return;
    QOpenGLExtraFunctions& gl = *s.gl;
    const qreal ratio = devicePixelRatioF();
    // Size in device pixels, at least 1 × 1.
    const QSize full(std::max(1, int(width() * ratio)), std::max(1, int(height() * ratio)));

    // The GPU time of the frame before last, now that it is surely done.
    const int previous = 1 - s.queryIndex;
    // Records only a result that is already available, so reading never stalls. Otherwise it stays
    // pending for a later paint. Without the 64-bit getter, nothing is timed.
    if (s.queryPending[previous] && s.getQueryObjectui64) {
        GLuint available = 0;
        gl.glGetQueryObjectuiv(s.queries[previous], queryResultAvailable, &available);
        if (available) {
            GLuint64 nanoseconds = 0;
            s.getQueryObjectui64(s.queries[previous], queryResult, &nanoseconds);
            s.renderer.gpuMeter().record(double(nanoseconds) * 1e-9);
            s.queryPending[previous] = false;
        }
    }

    if (s.frame.drawing == VisualsDrawing::xyScreen) {
        // The XY plots wired into a screen, at full size: their renderers choose their own scale.
        const double now = AudioHostFeed::steadySeconds();
        // The time step handed to the XY renderer is clamped to 0 … 0.1 s, so a long gap doesn't
        // jump the plots ahead.
        const double dt = s.xyLastTime ? now - *s.xyLastTime : 0.0;
        s.xyLastTime = now;
        if (!s.xyScreen && !s.xyScreenTried) {
            s.xyScreenTried = true;
            s.xyScreen = XYScreenRenderer::create(gl);
        }
        const XYTarget target{defaultFramebufferObject(), full.width(), full.height(), xyFormatRGBA8};
        if (!s.xyScreen || !s.xyScreen->draw(s.xyFrames, target, std::clamp(dt, 0.0, 0.1))) {
            gl.glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
            gl.glViewport(0, 0, full.width(), full.height());
            gl.glClearColor(0, 0, 0, 1);
            gl.glClear(GL_COLOR_BUFFER_BIT);
        }
        ++s.framesDrawn;
        return;
    }
    s.xyLastTime.reset();

    const LinkedVisual* program = nullptr;
    if (s.frame.program && s.frame.drawing != VisualsDrawing::xyScreen) {
        const std::string& source = s.frame.program->source;
        auto found = s.linked.find(source);
        if (found == s.linked.end()) {
            // Links a source the first time it is drawn. When the list exceeds maxPrograms, the
            // least recently linked program is deleted.
            if (std::optional<LinkedVisual> made = linkVisualProgram(gl, s.frame.program->fragmentText)) {
                found = s.linked.emplace(source, *made).first;
                s.linkedOrder.push_back(source);
                if (s.linkedOrder.size() > ShaderPrograms::maxPrograms) {
                    gl.glDeleteProgram(s.linked.at(s.linkedOrder.front()).program);
                    s.linked.erase(s.linkedOrder.front());
                    s.linkedOrder.erase(s.linkedOrder.begin());
                }
            }
        }
        if (found != s.linked.end()) program = &found->second;
    }
    // Anything without a usable program draws the pulse.
    if (!program && s.fallback) program = &*s.fallback;

    const GLuint screen = defaultFramebufferObject();
    QSize target = full;
    if (s.software) {
        // Software GL draws at half size in each dimension: 1200 × 800 becomes 600 × 400, never
        // below 1 × 1.
        target = QSize(std::max(1, full.width() / 2), std::max(1, full.height() / 2));
        if (s.smallSize != target) {
            if (!s.smallFramebuffer) {
                gl.glGenFramebuffers(1, &s.smallFramebuffer);
                gl.glGenTextures(1, &s.smallColour);
            }
            gl.glBindTexture(GL_TEXTURE_2D, s.smallColour);
            gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, target.width(), target.height(), 0, GL_RGBA,
                            GL_UNSIGNED_BYTE, nullptr);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            gl.glBindFramebuffer(GL_FRAMEBUFFER, s.smallFramebuffer);
            gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.smallColour, 0);
            s.smallSize = target;
        }
        gl.glBindFramebuffer(GL_FRAMEBUFFER, s.smallFramebuffer);
    }
    gl.glViewport(0, 0, target.width(), target.height());
    // Cleared to the dark base colour the pulse scene also uses.
    gl.glClearColor(0.035f, 0.04f, 0.06f, 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    if (program) {
        gl.glBeginQuery(timeElapsedQuery, s.queries[s.queryIndex]);
        gl.glUseProgram(program->program);
        uploadVisualBlock(gl, *program, s.frame.uniforms);
        gl.glBindVertexArray(s.vertexArray);
        // One triangle of three vertices covers the screen, with no vertex attributes bound.
        gl.glDrawArrays(GL_TRIANGLES, 0, 3);
        gl.glBindVertexArray(0);
        gl.glEndQuery(timeElapsedQuery);
        // Only visual and fallback frames mark their query for reading, so art-chain draws never
        // reach the GPU meter. The query index flips after every timed draw.
        s.queryPending[s.queryIndex] =
            s.frame.drawing == VisualsDrawing::visual || s.frame.drawing == VisualsDrawing::fallback;
        s.queryIndex = 1 - s.queryIndex;
    }
    if (s.software) {
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, s.smallFramebuffer);
        gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, screen);
        // Stretches the half-size picture back to full size with linear filtering, then rebinds
        // the widget's framebuffer for Qt.
        gl.glBlitFramebuffer(0, 0, target.width(), target.height(), 0, 0, full.width(), full.height(),
                             GL_COLOR_BUFFER_BIT, GL_LINEAR);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, screen);
    }
    ++s.framesDrawn;
}

} // namespace vl

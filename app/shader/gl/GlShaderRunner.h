// A scene compiled and drawn with OpenGL 3.3 core through Qt, in the process that makes it: the shader
// helper, and the GL tests. Owns an OpenGL context on an offscreen surface, the program of the last
// compiled scene and the frame it draws into. Draws one full-screen triangle with the uniform block
// uploaded member by member; times frames; reads them back. One thread: the one that made it.
#pragma once

#include "app/shader/ShaderFrameBudget.h"
#include "app/shader/VisualUniforms.h"

#include <QImage>
#include <memory>
#include <optional>
#include <string>

namespace vl {

class GlShaderRunner : public ShaderFrameTiming {
public:
    GlShaderRunner(); // needs a QGuiApplication
    ~GlShaderRunner() override;

    // Why there is no usable context, or none.
    std::optional<ShaderError> unavailable() const;
    std::string renderer() const; // GL_RENDERER, such as "llvmpipe (LLVM 15.0.6, 256 bits)"
    bool isSoftware() const;      // a renderer on the CPU (llvmpipe, softpipe, swrast)

    // Compiles the scene behind the interface, links it with the vertex stage and draws one pixel, so
    // that the driver's own compile is done. The scene is not validated here. Refusals are kind
    // compile, with the compiler's log described.
    std::optional<ShaderError> compile(const std::string& scene);
    // The compile or link log of the last compile, as the driver wrote it.
    const std::string& lastLog() const;

    void setUniforms(const VisualUniforms& uniforms);

    // One frame of the compiled scene, timed in milliseconds: on a GPU its own time when it reports a
    // plausible one, else the wall-clock time of the draw and its finish; on a software renderer the
    // processor time its threads spent on the frame.
    std::variant<double, ShaderError> frame(int width, int height) override;
    // One frame read back, top row first; a null image with the error when it could not be drawn.
    std::variant<QImage, ShaderError> render(int width, int height);

private:
    struct State;
    std::unique_ptr<State> state_;
    std::optional<ShaderError> draw(int width, int height);
};

} // namespace vl

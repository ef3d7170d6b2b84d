// The shader compiler: validates a scene, then has the shader helper (a process of our own) compile,
// time or draw it with OpenGL, and answers on the main thread. A helper that gives no answer within
// the time-out is stopped, and one that crashes is reported, both as kind gpu: no scene can freeze or
// crash the application. On a software renderer the frame budget's limit is calibrated once per
// process (ShaderBudgetCalibration.h); on a GPU the designed budget stands.
//
// Main thread, with a running Qt event loop; every operation returns at once and calls `done` once,
// also when the compiler is gone by then.
#pragma once

#include "app/shader/ShaderPrograms.h"

#include <functional>
#include <string>
#include <vector>

namespace vl {

class ShaderCompiler : public ShaderCompiling {
public:
    struct Settings {
        ShaderBudget budget;     // the designed budget: 8 ms at 1206 × 2622
        int timeoutSeconds = 20; // the longest a helper may take for one scene
        std::string helperPath;  // empty: helperPath() below
    };

    // The budget this process times against: the designed one on a GPU, calibrated on a software
    // renderer, with what it was calibrated from.
    struct Budget {
        ShaderBudget budget;
        bool software = false;
        double referenceMilliseconds = 0; // the reference scene's fastest frame; 0 on a GPU
        std::string renderer;             // GL_RENDERER
    };

    struct Timed {
        std::shared_ptr<const ShaderProgram> program;
        double milliseconds = 0; // the fastest full-size frame
        ShaderBudget budget;     // what it was timed against
    };

    ShaderCompiler();
    explicit ShaderCompiler(Settings settings);

    // Validate and compile; nothing is timed.
    void compile(const std::string& source, std::function<void(ShaderCompileResult)> done) override;
    // Validate, compile and time one frame of VisualUniforms::sample with the knob values against the
    // budget (calibrated first, once per process, on a software renderer).
    void compileAndTime(const std::string& source, std::vector<float> values,
                        std::function<void(std::variant<Timed, ShaderError>)> done);
    // Validate, compile and draw one frame of width × height into a PNG file, with the sample block (or
    // an all-zero one) and the knob values.
    struct Picture {
        int width = 1206, height = 2622;
        bool zero = false;
        std::vector<float> values;
        std::string path;
    };
    void render(const std::string& source, Picture picture,
                std::function<void(std::optional<ShaderError>)> done);
    // The budget of this process, calibrating it on first use.
    void budget(std::function<void(std::variant<Budget, ShaderError>)> done);

    // $VL_SHADER_HELPER, else vellora-shader-helper beside the running program, else the one the build
    // made.
    static std::string helperPath();

private:
    Settings settings_;
};

} // namespace vl

// vellora-shader-helper: compiles, times or draws one scene with OpenGL, in a process of its own, so
// that a scene that hangs or crashes the driver (Mesa's software renderer has no watchdog) takes only
// this process down. The application starts it for every scene it checks, stops it after a time-out,
// and reads its one answer.
//
//   vellora-shader-helper compile                       the scene on standard input
//   vellora-shader-helper time --limit L --size WxH [--values V,...]
//   vellora-shader-helper render --size WxH [--zero] [--values V,...] -o OUT.png
//   vellora-shader-helper budget --limit L --size WxH   the limit this computer's renderer gets
//
// Answers on standard output: "ok", "ok T" (milliseconds), "budget LIMIT SOFTWARE REFERENCE RENDERER",
// or "error KIND" and the message on the following lines. Exit status 0 for an answer, 2 for bad usage.
#include "app/shader/ShaderValidator.h"
#include "app/shader/gl/GlShaderRunner.h"
#include "app/shader/helper/ShaderBudgetCalibration.h"
#include "platform/foundation/KeepLibrariesLoaded.h"

#include <QGuiApplication>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace vl;

int answerError(const ShaderError& error) {
    std::printf("error %s\n%s", std::string(ShaderError::kindName(error.kind)).c_str(),
                error.message.c_str());
    return 0;
}

bool parseSize(const std::string& text, int& width, int& height) {
    return std::sscanf(text.c_str(), "%dx%d", &width, &height) == 2 && width > 0 && height > 0 &&
           width <= 16384 && height <= 16384;
}

std::vector<float> parseValues(const std::string& text) {
    std::vector<float> values;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty()) values.push_back(std::strtof(item.c_str(), nullptr));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return values;
}

} // namespace

int main(int argc, char** argv) {
    // Qt's offscreen platform has no OpenGL of its own; on an X display the xcb platform gives it.
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == "offscreen" && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return 2;
    const std::string command = args[0];
    ShaderBudget budget;
    std::vector<float> values;
    bool zero = false;
    std::string out;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--limit" && hasValue)
            budget.limitMilliseconds = std::strtod(args[++i].c_str(), nullptr);
        else if (args[i] == "--size" && hasValue) {
            if (!parseSize(args[++i], budget.width, budget.height)) return 2;
        } else if (args[i] == "--values" && hasValue)
            values = parseValues(args[++i]);
        else if (args[i] == "--zero")
            zero = true;
        else if (args[i] == "-o" && hasValue)
            out = args[++i];
        else
            return 2;
    }
    if (command != "compile" && command != "time" && command != "render" && command != "budget") return 2;
    if (command == "render" && out.empty()) return 2;

    QGuiApplication application(argc, argv);
    const vl::KeepLibrariesLoaded keep; // Mesa's driver, for the leak check at exit
    GlShaderRunner runner;
    if (auto error = runner.unavailable()) return answerError(*error);

    if (command == "budget") {
        const BudgetCalibration calibration = calibrateBudget(runner, budget);
        if (calibration.error) return answerError(*calibration.error);
        std::printf("budget %.3f %d %.3f %s\n", calibration.limitMilliseconds, runner.isSoftware() ? 1 : 0,
                    calibration.referenceMilliseconds, runner.renderer().c_str());
        return 0;
    }

    const std::string scene{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    if (const auto findings = ShaderValidator::validate(scene); !findings.empty())
        return answerError(ShaderError::invalid(findings));
    if (auto error = runner.compile(scene)) return answerError(*error);
    VisualUniforms uniforms = zero ? VisualUniforms{} : VisualUniforms::sample();
    uniforms.setParams(values);
    runner.setUniforms(uniforms);

    if (command == "compile") {
        std::printf("ok\n");
    } else if (command == "time") {
        auto timed = timeAgainstBudget(runner, budget);
        if (auto* error = std::get_if<ShaderError>(&timed)) return answerError(*error);
        std::printf("ok %.3f\n", std::get<double>(timed));
    } else {
        auto image = runner.render(budget.width, budget.height);
        if (auto* error = std::get_if<ShaderError>(&image)) return answerError(*error);
        if (!std::get<QImage>(image).save(QString::fromStdString(out), "PNG"))
            return answerError({ShaderError::Kind::unavailable, "could not write " + out});
        std::printf("ok\n");
    }
    return 0;
}

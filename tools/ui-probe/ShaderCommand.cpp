// ui-probe shader: a scene tried as the application tries it.
//   shader check FILE     "ok", or the validator's findings one a line (exit 1)
//   shader wrap FILE      the fragment text given to OpenGL
//   shader compile FILE [--time] [--values V,...]
//                         "ok"; with --time "ok T ms at W×H, limit L ms"; or "kind: message" (exit 1)
//   shader render FILE [--sample|--zero] [--values V,...] [--size WxH] -o OUT.png
//                         one frame of the scene with the sample block (or all zeros) into a PNG
//   shader budget         the frame budget of this computer's renderer
// Compiling, timing and drawing run in the shader helper, as in the application.
#include "Commands.h"
#include "ProbeSupport.h"
#include "app/shader/ShaderCompiler.h"
#include "app/shader/ShaderSource.h"

#include <QEventLoop>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace uiprobe {

namespace {

std::optional<std::string> readSceneFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<std::vector<float>> parseValueList(std::string_view text) {
    std::vector<float> values;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        float value = 0;
        if (!parseNumber(
                text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start),
                value))
            return std::nullopt;
        values.push_back(value);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return values;
}

int refused(const vl::ShaderError& error) {
    std::printf("%s: %s\n", std::string(vl::ShaderError::kindName(error.kind)).c_str(),
                error.message.c_str());
    return 1;
}

// Runs an operation of the compiler and waits for its answer in an event loop.
template <typename Result, typename Start>
Result waitFor(Start start) {
    std::optional<Result> result;
    QEventLoop loop;
    start([&](Result r) {
        result = std::move(r);
        loop.quit();
    });
    if (!result) loop.exec();
    return std::move(*result);
}

} // namespace

int shaderCommand(Args args) {
    if (args.empty()) return 2;
    const std::string_view action = args[0];
    vl::ShaderCompiler compiler;

    if (action == "budget") {
        if (args.size() != 1) return 2;
        const auto answer = waitFor<std::variant<vl::ShaderCompiler::Budget, vl::ShaderError>>(
            [&](auto done) { compiler.budget(done); });
        if (auto* error = std::get_if<vl::ShaderError>(&answer)) return refused(*error);
        const auto& b = std::get<vl::ShaderCompiler::Budget>(answer);
        std::printf("%s: limit %.1f ms at %d×%d", b.renderer.c_str(), b.budget.limitMilliseconds,
                    b.budget.width, b.budget.height);
        if (b.software)
            std::printf(" (software renderer: the reference scene took %.1f ms)", b.referenceMilliseconds);
        std::printf("\n");
        return 0;
    }

    if (args.size() < 2) return 2;
    const auto scene = readSceneFile(std::string(args[1]));
    if (!scene) {
        std::fprintf(stderr, "ui-probe: cannot read %.*s\n", int(args[1].size()), args[1].data());
        return 1;
    }
    bool time = false, zero = false;
    std::vector<float> values;
    std::string out;
    int width = 1206, height = 2622;
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--time" && action == "compile")
            time = true;
        else if (args[i] == "--zero" && action == "render")
            zero = true;
        else if (args[i] == "--sample" && action == "render")
            zero = false;
        else if (args[i] == "--values" && i + 1 < args.size() &&
                 (action == "compile" || action == "render")) {
            const auto parsed = parseValueList(args[++i]);
            if (!parsed) return 2;
            values = *parsed;
        } else if (args[i] == "--size" && i + 1 < args.size() && action == "render") {
            if (!parseSize(args[++i], width, height, 1, 8192)) return 2;
        } else if (args[i] == "-o" && i + 1 < args.size() && action == "render") {
            out = std::string(args[++i]);
        } else {
            return 2;
        }
    }

    if (action == "check") {
        const auto findings = vl::ShaderValidator::validate(*scene);
        if (findings.empty()) {
            std::printf("ok\n");
            return 0;
        }
        for (const auto& finding : findings) std::printf("%s\n", finding.text().c_str());
        return 1;
    }
    if (action == "wrap") {
        std::fputs(vl::ShaderSource::wrap(*scene).c_str(), stdout);
        return 0;
    }
    if (action == "compile" && !time) {
        const auto answer =
            waitFor<vl::ShaderCompileResult>([&](auto done) { compiler.compile(*scene, done); });
        if (auto* error = std::get_if<vl::ShaderError>(&answer)) return refused(*error);
        std::printf("ok\n");
        return 0;
    }
    if (action == "compile") {
        const auto answer = waitFor<std::variant<vl::ShaderCompiler::Timed, vl::ShaderError>>(
            [&](auto done) { compiler.compileAndTime(*scene, values, done); });
        if (auto* error = std::get_if<vl::ShaderError>(&answer)) return refused(*error);
        const auto& timed = std::get<vl::ShaderCompiler::Timed>(answer);
        std::printf("ok %.1f ms at %d×%d, limit %.0f ms\n", timed.milliseconds, timed.budget.width,
                    timed.budget.height, timed.budget.limitMilliseconds);
        return 0;
    }
    if (action == "render") {
        if (out.empty()) return 2;
        const auto error = waitFor<std::optional<vl::ShaderError>>([&](auto done) {
            compiler.render(*scene, {width, height, zero, values, out}, done);
        });
        if (error) return refused(*error);
        std::printf("%d×%d, %s block%s\n", width, height, zero ? "zero" : "sample",
                    values.empty() ? "" : ", knob values given");
        return 0;
    }
    return 2;
}

} // namespace uiprobe

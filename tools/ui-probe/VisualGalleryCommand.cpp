// ui-probe visual-gallery -o DIR [--size WxH]: every built-in visual drawn once with the sample block
// and its default knob values, as <id>.png in DIR (640 × 360 unless a size is given), through the
// shader helper as the application draws a trial frame; prints "id ms" for each, the time of its
// fastest frame at the frame budget's size.
#include "Commands.h"
#include "ProbeSupport.h"
#include "app/shader/ShaderCompiler.h"
#include "app/visuals/BuiltInShader.h"

#include <QDir>
#include <QEventLoop>
#include <cstdio>
#include <optional>
#include <string>

namespace uiprobe {

namespace {

template <typename Result, typename Start>
Result galleryAnswer(Start start) {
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

int visualGalleryCommand(Args args) {
    std::string folder;
    int width = 640, height = 360;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size())
            folder = std::string(args[++i]);
        else if (args[i] == "--size" && i + 1 < args.size()) {
            if (!parseSize(args[++i], width, height, 16, 4000)) return 2;
        } else {
            return 2;
        }
    }
    if (folder.empty()) return 2;
    QDir().mkpath(QString::fromStdString(folder));
    vl::ShaderCompiler compiler;
    int status = 0;
    for (const vl::BuiltInShader& entry : vl::BuiltInShader::all()) {
        std::vector<float> defaults;
        for (const vl::VisualParam& param : entry.shader.params) defaults.push_back(param.defaultValue);
        const std::string out = folder + "/" + entry.id + ".png";
        const auto drawn = galleryAnswer<std::optional<vl::ShaderError>>([&](auto done) {
            compiler.render(entry.shader.source, {width, height, false, defaults, out}, done);
        });
        if (drawn) {
            std::printf("%s %s\n", entry.id.c_str(), drawn->message.c_str());
            status = 1;
            continue;
        }
        const auto timed = galleryAnswer<std::variant<vl::ShaderCompiler::Timed, vl::ShaderError>>(
            [&](auto done) { compiler.compileAndTime(entry.shader.source, defaults, done); });
        if (const auto* error = std::get_if<vl::ShaderError>(&timed)) {
            // A frame over the budget is told, but the picture stands: the machine may be busy.
            std::printf("%s %s\n", entry.id.c_str(), error->message.c_str());
            if (error->kind != vl::ShaderError::Kind::tooSlow) status = 1;
            continue;
        }
        std::printf("%s %.1f\n", entry.id.c_str(), std::get<vl::ShaderCompiler::Timed>(timed).milliseconds);
    }
    return status;
}

} // namespace uiprobe

// se-probe flow: the flow editor's layout of a sound file, as the canvas lays it out.
//   flow layout FILE.vlpatch [--main] [--json] [--svg OUT.svg]
//     --main       the main window's metrics (an analyzer display of 300 × 170)
//     --json       every box, anchor and wire as JSON, instead of the one-line summary
//     --svg OUT    draw the layout into an SVG picture
#include "Commands.h"
#include "FileBytes.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"
#include "app/flow/FlowLayout.h"
#include "app/flow/FlowLayoutPicture.h"
#include "app/flow/JsonText.h"

#include <cstdio>
#include <fstream>
#include <new>
#include <string>

namespace probe {
namespace {

std::string number(double value) {
    std::string text;
    vl::jsontext::appendNumber(text, value);
    return text;
}

// "Init: 6 modules, 7 links, 0 crossings, 612 × 200", and the note lane's band when there is one.
void printSummary(const vl::Patch& patch, const vl::FlowLayout& layout) {
    std::string line = patch.name + ": " + std::to_string(layout.nodes.size()) + " modules, " +
                       std::to_string(layout.links.size()) + " links, " + std::to_string(layout.crossings) +
                       " crossings, " + number(layout.size.width) + " × " + number(layout.size.height);
    if (layout.noteLane)
        line += ", note lane " + number(layout.noteLane->width) + " × " + number(layout.noteLane->height) +
                " at " + number(layout.noteLane->x) + "," + number(layout.noteLane->y);
    std::puts(line.c_str());
}

} // namespace

int flowCommand(Args args) {
    if (args.size() < 2 || args[0] != "layout") return 2;
    std::string_view path, svgPath;
    bool json = false, mainWindow = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--json") {
            json = true;
        } else if (arg == "--main") {
            mainWindow = true;
        } else if (arg == "--svg" && i + 1 < args.size()) {
            svgPath = args[++i];
        } else if (path.empty() && !arg.starts_with("-")) {
            path = arg;
        } else {
            return 2;
        }
    }
    if (path.empty()) return 2;

    std::string bytes;
    if (!readFileBytes(path, vl::Patch::maxFileBytes, bytes)) {
        std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(path.size()), path.data());
        return 1;
    }
    try {
        const vl::Patch patch = vl::Patch::decode(bytes);
        std::string().swap(bytes); // the file is not needed once read, as when the application opens it
        const auto& metrics =
            mainWindow ? vl::FlowLayout::Metrics::mainWindow() : vl::FlowLayout::Metrics::standard();
        const vl::FlowLayout layout(patch, vl::FlowCatalog::shared(), metrics);
        if (!svgPath.empty()) {
            std::ofstream out{std::string(svgPath), std::ios::binary | std::ios::trunc};
            out << vl::flowLayoutSvg(layout);
            out.close();
            if (!out) {
                std::fprintf(stderr, "se-probe: cannot write %.*s\n", int(svgPath.size()), svgPath.data());
                return 1;
            }
        }
        if (json)
            std::fputs(vl::flowLayoutJson(layout).c_str(), stdout);
        else
            printSummary(patch, layout);
        return 0;
    } catch (const vl::PatchError& error) {
        std::puts(error.what());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fputs("se-probe: out of memory\n", stderr);
        return 1;
    }
}

} // namespace probe

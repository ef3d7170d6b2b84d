// The list of the manual's pictures (resources/manual/pictures.txt in the source tree, copied beside
// the assembled manual): each picture's path, the command of the application's own tools that draws
// it, and where its close-up is cut from. The build draws every listed picture offscreen into the
// manual's folder (PNG; the close-up "-detail.jpg" as JPEG at quality 90), so that the pictures follow
// the interface; the lint checks that every picture line of the manual names a listed picture.
//
// One picture a line, its fields between " | ":
//     PATH | TOOL ARGUMENT… | X Y W H
// PATH is relative, without "..", and ends in ".png"; TOOL is "ui-probe" (the output is added as
// "-o FILE") or "vellora" (added as "--screenshot FILE"); the crop, in pixels of the drawn picture,
// is optional. Blank lines and lines starting with "#" are skipped.
//
// Threads: any; pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

struct ManualPictureEntry {
    std::string path;
    std::string tool;                   // "ui-probe" or "vellora"
    std::vector<std::string> arguments; // shell-like words: "quoted words" stay one
    struct Crop {
        int x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Crop&) const = default;
    };
    std::optional<Crop> crop;
    int line = 0; // from 1
    bool operator==(const ManualPictureEntry&) const = default;

    // The close-up's path: the picture's without its extension, then "-detail.jpg".
    std::string detailPath() const;
};

struct ManualPictureList {
    std::vector<ManualPictureEntry> entries;
    std::vector<std::string> faults; // "line N: why", in line order

    static ManualPictureList parse(std::string_view text);
    bool lists(std::string_view path) const;
};

} // namespace vl

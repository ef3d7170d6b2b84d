// Control sets made in the tests: knob and switch strips and plain pictures in PNG, JPEG and HEIC,
// each control's picture carrying the id of its data, and temporary library folders.
#pragma once

#include "SynthEngine/tests/PictureFixtures.h"
#include "app/controls/ControlSet.h"

#include <QTemporaryDir>

#include <filesystem>
#include <string>

namespace vl::fixtures {

// A picture holding the data, with the id of that data and the size given.
inline PanelImage stripPicture(std::string name, Bytes data, std::int64_t width, std::int64_t height,
                               std::int64_t frames) {
    PanelImage image;
    image.id = pictureID(data);
    image.name = std::move(name);
    image.data = std::move(data);
    image.width = width;
    image.height = height;
    image.frames = frames;
    return image;
}

// A PNG strip of `frames` frames of w × h.
inline PanelImage pngStrip(std::string name, int width, int frameHeight, int frames, int seed = 0) {
    return stripPicture(std::move(name), png(width, frameHeight * frames, seed), width, std::int64_t(frameHeight) * frames,
                        frames);
}

inline ControlSet::Control control(std::string id, ControlSet::Control::Kind kind, PanelImage image) {
    ControlSet::Control out;
    out.id = std::move(id);
    out.kind = kind;
    out.image = std::move(image);
    return out;
}

inline ControlSet::Control knob(std::string id, int seed = 0, std::string name = "Dial") {
    return control(std::move(id), ControlSet::Control::Kind::knob, pngStrip(std::move(name), 8, 8, 4, seed));
}

inline ControlSet::Control switchControl(std::string id, int states = 2, int seed = 0, std::string name = "Toggle") {
    return control(std::move(id), ControlSet::Control::Kind::switchControl,
                   pngStrip(std::move(name), 8, 8, states, seed));
}

inline ControlSet controlSet(std::string id, std::string name, std::vector<ControlSet::Control> controls,
                             std::optional<std::string> author = std::string("Vellora")) {
    ControlSet set;
    set.id = std::move(id);
    set.name = std::move(name);
    set.author = std::move(author);
    set.controls = std::move(controls);
    return set;
}

// A set of one small knob.
inline ControlSet oneKnobSet(std::string id, std::string name, int seed = 0) {
    return controlSet(std::move(id), std::move(name), {knob("dial", seed)});
}

// A temporary folder, removed with the fixture.
struct TemporaryFolder {
    QTemporaryDir dir;
    std::filesystem::path path() const { return dir.path().toStdString(); }
};

} // namespace vl::fixtures

// Writes the files the face commands of se-probe are tested with, into the current folder: sound
// files whose module of your own has a face and pictures, and picture files made with QImage.
#include "SynthEngine/faces/FacePictures.h"
#include "SynthEngine/tests/FaceFixtures.h"
#include "SynthEngine/tests/PatchFixtures.h"
#include "SynthEngine/tests/PictureFixtures.h"

#include <cstdio>
#include <fstream>

namespace {

using namespace vl::fixtures;

void write(const char* path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    if (!file.flush()) {
        std::fprintf(stderr, "cannot write %s\n", path);
        std::exit(1);
    }
}

void write(const char* path, const vl::Bytes& bytes) {
    write(path, std::string(bytes.begin(), bytes.end()));
}

// The default sound with a module "g", named Filter, whose face is a stack of a label and a knob
// that shows the filmstrip "Brass" of the given number of frames.
vl::Patch soundWithFace(std::int64_t frames) {
    const vl::Bytes strip = png(48, 48 * 4);
    const vl::PanelImage brass = facePicture(vl::pictureID(strip), "Brass", strip, 48, 48 * 4, frames);
    vl::PanelView label = text("label", "Cutoff");
    label.modifiers = {vl::PanelModifier::font("caption")};
    vl::PanelView dial = knob("dial", brass.id);
    dial.text = "Cutoff";
    dial.targets = std::vector<vl::MacroTarget>{{"filter", "cutoff", 20, 20000}};
    dial.size = 48;
    dial.modifiers = {vl::PanelModifier::opacity(0.5f)};
    vl::PanelView face = vStack("root", {label, hStack("row", {dial})});
    face.alignment = "leading";
    face.spacing = 8;
    face.modifiers = {vl::PanelModifier::padding(12)};

    vl::Patch sound = vl::Patch::defaultPatch();
    vl::Patch::Node module = group("g", {node("filter")});
    module.setName("Filter");
    module.editGroup()->panel = face;
    module.editGroup()->images = std::vector<vl::PanelImage>{brass};
    sound.nodes.push_back(module);
    return sound;
}

// The default sound with "bass", a module of your own whose face holds the knob "tone", the Switch
// "on" of 2 states and the Switch "mode" of 3, all without pictures: for the strip library.
vl::Patch soundForStrips() {
    const auto control = [](std::string id, vl::PanelView::Kind kind, std::optional<std::int64_t> states) {
        vl::PanelView made = view(std::move(id), kind);
        made.targets = std::vector<vl::MacroTarget>{{"filter", "resonance", 0, 1}};
        made.states = states;
        return made;
    };
    vl::Patch sound = vl::Patch::defaultPatch();
    vl::Patch::Node module = group("bass", {node("filter", "filter.svf@1")});
    module.setName("Bass");
    module.editGroup()->panel =
        vStack("root", {control("tone", vl::PanelView::Kind::knob, std::nullopt),
                        hStack("row", {control("on", vl::PanelView::Kind::switch_, 2),
                                       control("mode", vl::PanelView::Kind::switch_, 3)})});
    sound.nodes.push_back(module);
    return sound;
}

} // namespace

int main() {
    write("strip-library.vlpatch", soundForStrips().encoded());
    write("face.vlpatch", soundWithFace(4).encoded());
    write("one-frame.vlpatch", soundWithFace(1).encoded());
    write("strip.png", png(512, 8192));
    write("tall.png", png(512, 8000));
    write("wide.png", png(70'000, 10));
    write("photo.png", encoded(noisy(840, 840), "PNG"));
    return 0;
}

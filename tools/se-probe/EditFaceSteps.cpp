// The steps of se-probe edit that build, dress and play the face of a module of your own, each as
// the face editor or the face's controls call the editing model. A FILE is a picture imported as
// "face import --detect" does, named after the file.
#include "EditSteps.h"
#include "FileBytes.h"
#include "SynthEngine/faces/FacePictures.h"

#include <charconv>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace probe {
namespace {

// Reads the whole word as a float and throws otherwise, so "3x" is refused even though its first
// character parses; the edit command catches the exception and prints it as "refused: not a
// number: 3x".
float faceStepNumber(std::string_view text) {
    float value = 0;
    const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
    if (read.ec != std::errc() || read.ptr != text.data() + text.size())
        throw std::runtime_error("not a number: " + std::string(text));
    return value;
}

// Used as the word test of face-target and face-turn: after their fixed words the edit parser
// keeps taking words while they read fully as numbers. For example, "-0.5" is taken, and
// "face-move" ends the step.
bool faceStepIsNumber(std::string_view word) {
    float value = 0;
    const auto read = std::from_chars(word.data(), word.data() + word.size(), value);
    return read.ec == std::errc() && read.ptr == word.data() + word.size();
}

// Any word holding "=" counts as a face-add option, so the options run until the first word
// without one.
bool faceStepIsOption(std::string_view word) {
    return word.find('=') != std::string_view::npos;
}

// A picture file is read up to 1 GiB. It is named by its stem, so "art/dial.png" becomes "dial".
vl::PanelImage faceStepPicture(std::string_view path) {
    constexpr std::size_t readLimit = std::size_t(1) << 30;
    std::string bytes;
    if (!readFileBytes(path, readLimit, bytes)) throw std::runtime_error("cannot read " + std::string(path));
    const vl::Bytes data(bytes.begin(), bytes.end());
    return vl::importFacePicture(data, std::filesystem::path(path).stem().string(), 1, true);
}

// "-" stands for no picture, which lets face-picture and face-background clear a picture instead
// of setting one.
std::optional<vl::PanelImage> faceStepPictureOrNone(std::string_view word) {
    if (word == "-") return std::nullopt;
    return faceStepPicture(word);
}

vl::PanelView::Kind faceStepKind(std::string_view title) {
    const auto kind = vl::PanelView::kindFromRawValue(title);
    if (!kind) throw std::runtime_error("no kind " + std::string(title));
    return *kind;
}

// face-add KIND PATH [parent= id= index= text= spacing= target= from= to= also=SETTING[:FROM:TO]
// states= size= picture=FILE]
std::optional<std::string> faceAddStep(vl::SynthModel& model, Args args) {
    // args[0] is the KIND and args[1] the PATH, so options start at index 2. Each option splits at
    // its first "=", which means a value may itself contain "=".
    vl::FaceViewRequest request;
    request.kind = faceStepKind(args[0]);
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::size_t equals = args[i].find('=');
        const std::string_view key = args[i].substr(0, equals), value = args[i].substr(equals + 1);
        // index and states are read as floats and then truncated, so "index=2.7" gives 2.
        if (key == "parent")
            request.parent = std::string(value);
        else if (key == "id")
            request.id = std::string(value);
        else if (key == "index")
            request.index = std::int64_t(faceStepNumber(value));
        else if (key == "text")
            request.text = std::string(value);
        else if (key == "spacing")
            request.spacing = faceStepNumber(value);
        else if (key == "target")
            request.target = std::string(value);
        else if (key == "from")
            request.from = faceStepNumber(value);
        else if (key == "to")
            request.to = faceStepNumber(value);
        else if (key == "states")
            request.states = std::int64_t(faceStepNumber(value));
        else if (key == "size")
            request.size = faceStepNumber(value);
        else if (key == "picture")
            request.picture = faceStepPicture(value);
        else if (key == "also") {
            // "also=cutoff:0.2:0.8" gives target cutoff, from 0.2 and to 0.8. "also=cutoff:0.2"
            // sets only from, and "also=cutoff" sets only the target. Each also= adds one more
            // spec.
            vl::PanelTargetSpec spec;
            const std::size_t colon = value.find(':');
            spec.target = std::string(value.substr(0, colon));
            if (colon != std::string_view::npos) {
                const std::string_view range = value.substr(colon + 1);
                const std::size_t second = range.find(':');
                spec.from = faceStepNumber(range.substr(0, second));
                if (second != std::string_view::npos) spec.to = faceStepNumber(range.substr(second + 1));
            }
            request.also.push_back(std::move(spec));
        } else {
            // An unknown key throws, so a misspelt option refuses the whole step.
            throw std::runtime_error("no option " + std::string(key));
        }
    }
    // Returning none makes the edit command report the undo step's name when the undo version
    // moved, or "no step" otherwise.
    model.addFaceView(args[1], request);
    return std::nullopt;
}

std::optional<std::string> faceMoveStep(vl::SynthModel& model, Args args) {
    // The sign picks the undo name: -1 is "Move view up", and 0 or more is "Move view down".
    const auto offset = std::int64_t(faceStepNumber(args[2]));
    model.moveFaceView(args[0], args[1], offset, offset < 0 ? "Move view up" : "Move view down");
    return std::nullopt;
}

std::optional<std::string> faceOutStep(vl::SynthModel& model, Args args) {
    model.moveFaceViewOut(args[0], args[1], "Move view out");
    return std::nullopt;
}

std::optional<std::string> facePlaceStep(vl::SynthModel& model, Args args) {
    model.placeFaceView(args[0], args[1], args[2], "Move view");
    return std::nullopt;
}

std::optional<std::string> faceIntoStep(vl::SynthModel& model, Args args) {
    model.moveFaceViewInto(args[0], args[1], args[2], "Move view");
    return std::nullopt;
}

std::optional<std::string> faceDeleteStep(vl::SynthModel& model, Args args) {
    model.deleteFaceView(args[0], args[1], "Delete view");
    return std::nullopt;
}

std::optional<std::string> faceEmbedStep(vl::SynthModel& model, Args args) {
    model.embedFaceView(args[0], args[1], faceStepKind(args[2]));
    return std::nullopt;
}

std::optional<std::string> faceDuplicateStep(vl::SynthModel& model, Args args) {
    model.duplicateFaceView(args[0], args[1], "Duplicate view");
    return std::nullopt;
}

// face-target PATH VIEW SETTING [FROM TO]
std::optional<std::string> faceTargetStep(vl::SynthModel& model, Args args) {
    // FROM and TO are optional numbers taken by faceStepIsNumber. With only FROM given, TO stays
    // unset.
    std::optional<float> from, to;
    if (args.size() > 3) from = faceStepNumber(args[3]);
    if (args.size() > 4) to = faceStepNumber(args[4]);
    // The model takes the view before the path, so the first two words are passed swapped. The
    // same order holds for the picture, strip and background steps.
    model.setKnobTarget(args[1], args[0], args[2], from, to);
    return std::nullopt;
}

std::optional<std::string> facePictureStep(vl::SynthModel& model, Args args) {
    model.setViewPicture(args[1], args[0], faceStepPictureOrNone(args[2]));
    return std::nullopt;
}

std::optional<std::string> faceStripStep(vl::SynthModel& model, Args args) {
    model.applyStripLook(args[1], args[0], faceStepPicture(args[2]));
    return std::nullopt;
}

std::optional<std::string> faceBackgroundStep(vl::SynthModel& model, Args args) {
    model.setViewBackground(args[1], args[0], faceStepPictureOrNone(args[2]));
    return std::nullopt;
}

std::optional<std::string> facePutStep(vl::SynthModel& model, Args args) {
    model.putSettingOnFace(args[0], args[1]);
    return std::nullopt;
}

// face-turn PATH VIEW P…: one gesture as the face knob makes it, ended with its turn name.
std::optional<std::string> faceTurnStep(vl::SynthModel& model, Args args) {
    // The turn name is looked up before the gesture starts. When no control is found, the gesture
    // still runs and ends with an empty name.
    const vl::PanelView* control = model.faceControl(args[0], args[1]);
    const std::string name = control ? model.faceTurnName(args[0], *control) : std::string();
    // Every P between begin and end is passed to turnFaceControl as one gesture, in order. For
    // example, "0.2 0.5 0.9" makes three turns ended under one name.
    model.beginFaceControlTurn();
    for (std::size_t i = 2; i < args.size(); ++i)
        model.turnFaceControl(args[0], args[1], faceStepNumber(args[i]));
    model.endFaceControlTurn(name);
    return std::nullopt;
}

std::optional<std::string> faceStepStep(vl::SynthModel& model, Args args) {
    // K is read as a float and truncated to an integer step count.
    model.stepFaceSwitch(args[0], args[1], std::int64_t(faceStepNumber(args[2])));
    return std::nullopt;
}

// Each entry holds the step's name, the number of words it always takes, its usage line, its
// runner and, optionally, the test for extra words. The parser refuses a step when fewer than the
// fixed number of words follow it.
const EditStep faceSteps[] = {
    {"face-add", 2, "face-add KIND PATH [KEY=VALUE…]", faceAddStep, faceStepIsOption},
    {"face-move", 3, "face-move PATH VIEW N", faceMoveStep},
    {"face-out", 2, "face-out PATH VIEW", faceOutStep},
    {"face-place", 3, "face-place PATH VIEW TARGET", facePlaceStep},
    {"face-into", 3, "face-into PATH VIEW STACK", faceIntoStep},
    {"face-delete", 2, "face-delete PATH VIEW", faceDeleteStep},
    {"face-embed", 3, "face-embed PATH VIEW KIND", faceEmbedStep},
    {"face-duplicate", 2, "face-duplicate PATH VIEW", faceDuplicateStep},
    {"face-target", 3, "face-target PATH VIEW SETTING [FROM TO]", faceTargetStep, faceStepIsNumber},
    {"face-picture", 3, "face-picture PATH VIEW FILE|-", facePictureStep},
    {"face-strip", 3, "face-strip PATH VIEW FILE", faceStripStep},
    {"face-background", 3, "face-background PATH VIEW FILE|-", faceBackgroundStep},
    {"face-put", 2, "face-put NODEPATH SETTING", facePutStep},
    {"face-turn", 3, "face-turn PATH VIEW P…", faceTurnStep, faceStepIsNumber},
    {"face-step", 3, "face-step PATH VIEW K", faceStepStep},
};

} // namespace

// Returns a view of the table above, which lives for the whole program.
std::span<const EditStep> faceEditSteps() {
    return faceSteps;
}

} // namespace probe

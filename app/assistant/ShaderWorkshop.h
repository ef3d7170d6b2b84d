// The visual skill's workshop: what the four visual tools of one request share. It writes a new
// visual from a scene the language model wrote (checked, compiled and timed, stored in the program
// cache, set on the editing model as one undoable change), describes the current visual, and turns
// one of its knobs; at most three writes a request. Every answer is one text for the model: refusals
// begin "Rejected" and say what stays, successes begin "Done: ".
//
// Main thread (the compile answers on the main thread's event loop).
#pragma once

#include "app/shader/ShaderPrograms.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vl {

class ShaderCompiler;
class SynthModel;

// What a scene compiled and timed gives: its program and the GPU milliseconds of a test frame.
struct ShaderTiming {
    std::shared_ptr<const ShaderProgram> program;
    double milliseconds = 0;
};
// Compiles and times a scene with eight knob values; calls `done` once, later or at once, on the
// main thread.
using ShaderTimer = std::function<void(const std::string& source, std::vector<float> values,
                                       std::function<void(std::variant<ShaderTiming, ShaderError>)> done)>;
// The timer of a compiler (through its helper process), which must outlive every write.
ShaderTimer shaderTimer(ShaderCompiler& compiler);

// A number in a tool answer: a whole value below a million in magnitude as an integer ("440"),
// otherwise "%.3g" ("0.25", "1e+06", "nan").
std::string knobNumberText(float value);

class ShaderWorkshop {
public:
    static constexpr int maxAttempts = 3;
    static constexpr std::size_t maxKnobs = 8;
    static constexpr std::size_t maxNameCharacters = 32, maxKnobNameCharacters = 16;
    static constexpr std::string_view stoppedAnswer = "Stopped; the previous visual stays.";

    // One knob as the model gave it.
    struct Knob {
        std::string name;
        double min = 0, max = 0, value = 0;
        bool operator==(const Knob&) const = default;
    };

    ShaderWorkshop(SynthModel& model, ShaderTimer timer, ShaderPrograms& programs = ShaderPrograms::shared());
    ~ShaderWorkshop();
    ShaderWorkshop(const ShaderWorkshop&) = delete;
    ShaderWorkshop& operator=(const ShaderWorkshop&) = delete;

    // Checks, compiles and times the scene and shows it as the sound's visual. The workshop and the
    // model must outlive the task.
    QCoro::Task<std::string> write(std::string name, std::string source, std::vector<Knob> knobs);
    // The current visual: its name, knobs with values, and its source.
    std::string describe() const;
    // Sets the knob (its name without surrounding spaces and tabs, in any case) inside its range.
    std::string setKnob(std::string_view knob, double value);
    // The request was stopped: every write waiting for its compile answers stoppedAnswer at once and
    // changes nothing when the compile ends.
    void cancel();

    int attempts() const { return attempts_; }
    SynthModel& model() const { return model_; }

private:
    struct Pending;
    SynthModel& model_;
    ShaderTimer timer_;
    ShaderPrograms& programs_;
    int attempts_ = 0;
    std::vector<std::weak_ptr<Pending>> pending_;
};

// Makes a knob of the current visual follow the music (or, with the source "none", a plain knob
// again), as one undoable change: the answer for the model.
std::string bindVisualKnob(SynthModel& model, std::string_view knob, std::string_view source, float from, float to);

} // namespace vl

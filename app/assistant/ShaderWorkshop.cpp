/*
 * Runs the visual workshop. write checks the model's name and knobs, builds a Visual, hands its
 * source and uniform values to the ShaderTimer, and suspends until the timer's callback or cancel
 * resumes it; it then stores the program and sets the visual on the model. Pending links a
 * suspended write with that callback, which holds it through a weak_ptr, and with cancel, which
 * finds it through pending_; whichever arrives first decides, and the other does nothing.
 * describe, setKnob and bindVisualKnob read the model's current visual and match knob names
 * without regard to case. attempts_ counts writes over the workshop's whole life.
 */
#include "app/assistant/ShaderWorkshop.h"

#include "app/model/SynthModel.h"
#include "app/shader/ShaderCompiler.h"
#include "app/visuals/VisualBindingText.h"
#include "platform/foundation/TextUtilities.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <charconv>
#include <cmath>
#include <coroutine>
#include <cstdio>

namespace vl {

namespace {

// Characters as people count them (grapheme clusters).
std::size_t workshopCharacterCount(const std::string& text) {
    // Counts grapheme boundaries after position 0: "ab" gives 2, a letter with a combining accent
    // gives 1, and empty text gives 0 because no next boundary exists.
    const QString string = QString::fromStdString(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    std::size_t count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

// Without white space and line breaks at either end.
std::string workshopTrimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// Compared as QStrings, so case folding also covers non-ASCII letters.
bool workshopSameName(const std::string& a, std::string_view b) {
    return QString::fromStdString(a).compare(QString::fromUtf8(b.data(), qsizetype(b.size())), Qt::CaseInsensitive) == 0;
}

// The first knob of the visual with the name, in any case.
std::optional<std::size_t> workshopKnobNamed(const Visual& visual, std::string_view name) {
    // When two knobs differ only in case, the first one wins.
    const auto& params = visual.shader().params;
    for (std::size_t i = 0; i < params.size(); ++i)
        if (workshopSameName(params[i].name, name)) return i;
    return std::nullopt;
}

// Comma-separated knob names, or the caller's `none` text when the visual has no knobs.
std::string workshopKnobNames(const Visual& visual, std::string_view none) {
    std::string names;
    for (const VisualParam& param : visual.shader().params) names += (names.empty() ? "" : ", ") + param.name;
    return names.empty() ? std::string(none) : names;
}

// The shortest decimal text that reads back as the same float, with ".0" on whole numbers.
std::string workshopFloatText(float value) {
    // NaN is the only value unequal to itself.
    if (!std::isfinite(value)) return value != value ? "nan" : value > 0 ? "inf" : "-inf";
    char text[64];
    // Fixed notation only for zero or magnitudes in [1e-4, 1e16); other values use the shortest
    // round-trip form, which may be exponential and gets no ".0".
    const bool plain = std::fabs(value) < 1e16f && (value == 0 || std::fabs(value) >= 1e-4f);
    const auto end = plain ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr
                           : std::to_chars(text, text + sizeof text, value).ptr;
    std::string written(text, end);
    // 440 is written "440" in fixed form and becomes "440.0"; "0.25" already has a point.
    if (plain && written.find('.') == std::string::npos) written += ".0";
    return written;
}

std::string workshopKindText(ShaderError::Kind kind) {
    switch (kind) {
    case ShaderError::Kind::invalid: return "The source breaks the shader rules";
    case ShaderError::Kind::compile: return "GLSL compiler errors (line numbers are in your source)";
    case ShaderError::Kind::tooSlow: return "The GPU time guard refused it";
    case ShaderError::Kind::gpu: return "The GPU refused it";
    case ShaderError::Kind::unavailable: return "The GPU is not available";
    }
    // Reached only by a kind value outside the named cases.
    return "The GPU refused it";
}

// The song the bindings name: the open song's tracks and its selected track, when there is one.
struct WorkshopSong {
    // The song as the model returned it; tracks point into this copy.
    std::optional<Song> song;
    std::vector<BindingTrack> tracks;
    std::int64_t selected = 0;
    // Gives the track list only when a song exists, so binding text gets no tracks at all without
    // one.
    std::optional<std::span<const BindingTrack>> named() const {
        return song ? std::optional<std::span<const BindingTrack>>(tracks) : std::nullopt;
    }
};

// Returned on the heap because tracks hold pointers into the song inside the same object, which
// must not move after they are taken.
std::unique_ptr<WorkshopSong> workshopSong(const SynthModel& model) {
    auto made = std::make_unique<WorkshopSong>();
    // With no song provider set, the result has no song and a selected track of 0.
    if (!model.currentSong) return made;
    auto [song, selected] = model.currentSong();
    made->song = std::move(song);
    made->selected = selected;
    // Taken after the song is moved in, so each pointer refers to the stored copy.
    for (const Song::Track& track : made->song->tracks) made->tracks.push_back({track.name, &track.patch});
    return made;
}

} // namespace

std::string knobNumberText(float value) { return knobValueText(value); }

// Captures the compiler by reference; errors pass straight through and a Timed result becomes a
// ShaderTiming.
ShaderTimer shaderTimer(ShaderCompiler& compiler) {
    return [&compiler](const std::string& source, std::vector<float> values,
                       std::function<void(std::variant<ShaderTiming, ShaderError>)> done) {
        compiler.compileAndTime(source, std::move(values),
                                [done = std::move(done)](std::variant<ShaderCompiler::Timed, ShaderError> result) {
                                    if (auto* error = std::get_if<ShaderError>(&result)) {
                                        done(std::move(*error));
                                        return;
                                    }
                                    auto& timed = std::get<ShaderCompiler::Timed>(result);
                                    done(ShaderTiming{std::move(timed.program), timed.milliseconds});
                                });
    };
}

// One write waiting for its compile: the result, or that the request was stopped, and the write to
// resume. The awaiter lives in the write's frame and forgets the write when the frame goes.
struct ShaderWorkshop::Pending {
    std::optional<std::variant<ShaderTiming, ShaderError>> result;
    bool stopped = false;
    std::coroutine_handle<> waiter;

    // Both the timer callback and cancel check this first, so only the first of them changes the
    // entry.
    bool finished() const { return result.has_value() || stopped; }
    void resume() {
        // The waiter is cleared before resuming, so a second resume does nothing.
        if (std::coroutine_handle<> waiting = std::exchange(waiter, {})) waiting.resume();
    }

    // Held by name in the write's frame, never as a temporary of the co_await expression.
    struct Awaiter {
        Pending* pending = nullptr;
        // A compile that answered synchronously is already finished, and the write then continues
        // without suspending.
        bool await_ready() const { return pending->finished(); }
        void await_suspend(std::coroutine_handle<> awaiting) { pending->waiter = awaiting; }
        void await_resume() const {}
        // Clearing the waiter keeps resume from touching a frame that has been destroyed.
        ~Awaiter() {
            if (pending) pending->waiter = {};
        }
    };
};

ShaderWorkshop::ShaderWorkshop(SynthModel& model, ShaderTimer timer, ShaderPrograms& programs)
    : model_(model), timer_(std::move(timer)), programs_(programs) {}

ShaderWorkshop::~ShaderWorkshop() = default;

QCoro::Task<std::string> ShaderWorkshop::write(std::string name, std::string source, std::vector<Knob> knobs) {
    // With maxAttempts 3 the fourth call is refused before any check; attempts_ rises before
    // validation, so a rejected name also uses a try.
    if (attempts_ > maxAttempts - 1)
        co_return "Rejected: all " + std::to_string(maxAttempts) +
            " tries for this request are used, and the previous visual stays. Tell the user the visual could not "
            "be built.";
    ++attempts_;
    // For example "(try 2 of 3)"; on the third try closing says no tries are left.
    const std::string tag = "(try " + std::to_string(attempts_) + " of " + std::to_string(maxAttempts) + ")";
    const std::string closing = attempts_ < maxAttempts
                                    ? "Fix it and call writeShader again."
                                    : "No tries left: tell the user the visual could not be built; the previous one stays.";

    // The name loses all surrounding white space, while knob names below lose only spaces and
    // tabs.
    const std::string trimmedName = workshopTrimmed(name);
    std::vector<std::string> problems;
    const std::size_t nameLength = workshopCharacterCount(trimmedName);
    // Measured in grapheme clusters, so a name of 32 emoji still fits.
    if (nameLength == 0 || nameLength > maxNameCharacters)
        problems.push_back("name must be 1…" + std::to_string(maxNameCharacters) + " characters");
    // Too many knobs is one problem; each knob is still checked, so every fault is reported at
    // once.
    if (knobs.size() > maxKnobs) problems.push_back("at most " + std::to_string(maxKnobs) + " knobs");
    std::vector<std::string> knobNames;
    for (std::size_t i = 0; i < knobs.size(); ++i) {
        const Knob& knob = knobs[i];
        knobNames.emplace_back(trimSpacesAndTabs(knob.name));
        const std::size_t length = workshopCharacterCount(knobNames.back());
        if (length == 0 || length > maxKnobNameCharacters)
            problems.push_back("knob " + std::to_string(i) + " needs a name of 1…" +
                               std::to_string(maxKnobNameCharacters) + " characters");
        // Equal min and max is refused; an out-of-range value is not, because it is clamped below.
        if (!std::isfinite(knob.min) || !std::isfinite(knob.max) || !std::isfinite(knob.value) || !(knob.min < knob.max))
            problems.push_back("knob " + std::to_string(i) + " (" + knobNames.back() +
                               ") needs finite numbers with min < max");
    }
    // All problems go back in one answer, joined by "; ", and nothing is compiled.
    if (!problems.empty()) {
        std::string joined;
        for (const std::string& problem : problems) joined += (joined.empty() ? "" : "; ") + problem;
        co_return "Rejected " + tag + ", the previous visual stays: " + joined + ". " + closing;
    }

    VisualShader shader{trimmedName, source, {}};
    for (std::size_t i = 0; i < knobs.size(); ++i) {
        const Knob& knob = knobs[i];
        // Min 0, max 1, value 3 gives a default of 1; all three narrow to float.
        shader.params.push_back({knobNames[i], float(knob.min), float(knob.max),
                                 float(std::clamp(knob.value, knob.min, knob.max))});
    }
    Visual visual(std::move(shader));
    // These uniform values are what the timer compiles and times with.
    const auto uniforms = visual.uniformParams();

    // The frame alone owns the Pending; pending_ and the callback hold weak references, so a
    // callback after the frame is gone finds nothing.
    auto pending = std::make_shared<Pending>();
    pending_.push_back(pending);
    std::weak_ptr<Pending> waiting = pending;
    timer_(source, std::vector<float>(uniforms.begin(), uniforms.end()),
           [waiting](std::variant<ShaderTiming, ShaderError> result) {
               const std::shared_ptr<Pending> found = waiting.lock();
               if (!found || found->finished()) return;
               found->result = std::move(result);
               found->resume();
           });
    // Named and not temporary, so its destructor runs when the frame goes and clears the waiter.
    Pending::Awaiter awaiter{pending.get()};
    co_await awaiter;
    // Drops this write's own entry together with any expired ones.
    std::erase_if(pending_, [&](const std::weak_ptr<Pending>& entry) { return entry.expired() || entry.lock() == pending; });
    // A stopped write leaves both the model and the program cache untouched.
    if (pending->stopped) co_return std::string(stoppedAnswer);

    if (const auto* error = std::get_if<ShaderError>(&*pending->result))
        co_return "Rejected " + tag + ", the previous visual stays. " + workshopKindText(error->kind) + ":\n" +
            error->message + "\n" + closing;

    const ShaderTiming& timing = std::get<ShaderTiming>(*pending->result);
    // Only a non-null program is stored.
    if (timing.program) programs_.store(timing.program);
    std::string knobList;
    for (const VisualParam& param : visual.shader().params)
        knobList += (knobList.empty() ? "" : ", ") + param.name + " " + knobNumberText(param.min) + "…" +
                    knobNumberText(param.max) + " = " + knobNumberText(param.defaultValue);
    if (knobList.empty()) knobList = "none";
    // One labelled call, so the new visual is a single change on the model.
    model_.setVisual(visual, "Visual “" + trimmedName + "”");
    char milliseconds[32];
    // One decimal place: 2.345 ms is written "2.3".
    std::snprintf(milliseconds, sizeof milliseconds, "%.1f", timing.milliseconds);
    co_return "Done: “" + trimmedName + "” is showing (" + milliseconds + " ms per frame on the GPU). Knobs: " +
        knobList + ". Reply to the user in one or two sentences.";
}

// Each knob is listed with its u.params index. A value missing from the value list falls back to
// the knob's default.
std::string ShaderWorkshop::describe() const {
    const Visual& visual = model_.visual();
    std::string knobs;
    const auto& params = visual.shader().params;
    for (std::size_t i = 0; i < params.size(); ++i) {
        const float value = i < visual.values().size() ? visual.values()[i] : params[i].defaultValue;
        knobs += (knobs.empty() ? "" : "; ") + ("u.params[" + std::to_string(i) + "] ") + params[i].name + " " +
                 knobNumberText(params[i].min) + "…" + knobNumberText(params[i].max) + " = " + knobNumberText(value);
    }
    return "Current visual: “" + visual.shader().name + "”" + (visual.builtIn() ? " (built in)" : "") +
           ".\nKnobs: " + (knobs.empty() ? "none" : knobs) + ".\nSource:\n" + visual.shader().source;
}

// The range is inclusive, and NaN or infinity fails the finite test; in range 0…1, 1.5 is refused.
// The answer echoes the knob name as given.
std::string ShaderWorkshop::setKnob(std::string_view knob, double value) {
    const Visual& visual = model_.visual();
    const std::optional<std::size_t> index = workshopKnobNamed(visual, trimSpacesAndTabs(knob));
    if (!index)
        return "Rejected, nothing changed: “" + visual.shader().name + "” has no knob “" + std::string(knob) +
               "”. Knobs: " + workshopKnobNames(visual, "none") + ".";
    const VisualParam param = visual.shader().params[*index];
    const float v = float(value);
    if (std::isfinite(v) && param.min <= v && v <= param.max) {
        const float old = visual.values()[*index];
        model_.setVisualKnob(int(*index), "Visual " + param.name, v);
        return "Done: " + param.name + " " + knobNumberText(old) + " → " + knobNumberText(v) + ".";
    }
    return "Rejected, nothing changed: " + knobNumberText(v) + " is outside " + param.name + "'s range " +
           knobNumberText(param.min) + "…" + knobNumberText(param.max) + ".";
}

// Waiting entries are collected and pending_ is cleared before any resume, because a resumed write
// runs on and erases from pending_.
void ShaderWorkshop::cancel() {
    std::vector<std::shared_ptr<Pending>> waiting;
    for (const std::weak_ptr<Pending>& entry : pending_)
        if (std::shared_ptr<Pending> pending = entry.lock(); pending && !pending->finished()) waiting.push_back(pending);
    pending_.clear();
    for (const std::shared_ptr<Pending>& pending : waiting) {
        pending->stopped = true;
        pending->resume();
    }
}

// Any existing binding of the knob is removed first, so each knob keeps at most one binding, and
// "none" leaves it with none.
std::string bindVisualKnob(SynthModel& model, std::string_view knob, std::string_view source, float from, float to) {
    const Visual& current = model.visual();
    const std::optional<std::size_t> index = workshopKnobNamed(current, trimSpacesAndTabs(knob));
    if (!index)
        return "Rejected: the visual has no knob called “" + std::string(knob) + "”. Its knobs: " +
               workshopKnobNames(current, "") + ".";
    const VisualParam param = current.shader().params[*index];
    std::vector<VisualBinding> bindings = current.bindings();
    std::erase_if(bindings, [&](const VisualBinding& binding) { return binding.knob == std::int64_t(*index); });

    // Trimmed and lowercased with Unicode rules, so " None " also unbinds.
    const std::string word =
        toLowerUnicode(trimSpacesAndTabs(source));
    if (word == "none") {
        model.setVisual(Visual(current.shader(), current.values(), current.builtIn(), std::move(bindings)),
                        "Unbind " + param.name);
        return "Done: " + param.name + " is a plain knob again.";
    }
    const std::unique_ptr<WorkshopSong> song = workshopSong(model);
    // The source text is parsed against the open song's tracks and its selected track.
    const std::optional<VisualBinding::Source> read = bindingSourceFromText(source, song->named(), song->selected);
    if (!read)
        return "Rejected: unknown source “" + std::string(source) +
               "”. Use loudness, notes, track:<name>, knob:<module>.<param> or signal:<module>.<output>.";
    // Checked after the knob's old binding was removed, so rebinding a knob that is already bound
    // never hits the limit.
    if (bindings.size() > Visual::maxBindings - 1) return "Rejected: a visual takes at most 8 bindings.";
    // Both ends are clamped into the knob's range, and their order is kept; in range 20…20000,
    // from 0 to 5000 gives 20…5000.
    const float low = std::clamp(from, param.min, param.max), high = std::clamp(to, param.min, param.max);
    bindings.push_back({*read, std::int64_t(*index), low, high, 0.05f});
    const std::string label = bindingSourceLabel(*read, song->named());
    model.setVisual(Visual(current.shader(), current.values(), current.builtIn(), std::move(bindings)),
                    "Bind " + param.name);
    return "Done: " + param.name + " now follows " + label + ", from " + workshopFloatText(low) + " to " +
           workshopFloatText(high) + ".";
}

} // namespace vl

/*
 * Runs the shader helper as a separate process for compile, budget, time and render requests, and
 * turns its printed answers into programs, timings or ShaderErrors. Each request validates the
 * source locally first, then goes through runHelper, which feeds the source on standard input,
 * enforces a time-out and calls back at most once. An answer's first line starts with "ok",
 * "budget" or "error KIND", and an error's message follows on the later lines. compileAndTime
 * waits on budget(), whose successful calibration is cached in a process-wide map and shared with
 * every caller that asked while it ran.
 */
#include "app/shader/ShaderCompiler.h"

#include "app/shader/ShaderSource.h"
#include "app/shader/VisualUniforms.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <map>

namespace vl {

namespace {

// What the helper printed (its whole standard output), or why there is no answer.
using HelperAnswer = std::variant<std::string, ShaderError>;

// The process is deleted later once it finishes or fails to start, and the timer, its child, goes
// with it. The shared answered flag lets done run at most once, so the finished signal that
// follows a kill after the time-out is dropped.
void runHelper(const std::string& helper, const QStringList& args, const std::string& input,
               int timeoutSeconds, std::function<void(HelperAnswer)> done) {
    auto* process = new QProcess;
    auto* timer = new QTimer(process);
    timer->setSingleShot(true);
    auto answered = std::make_shared<bool>(false);
    auto answer = [answered, done = std::move(done)](HelperAnswer result) {
        if (*answered) return;
        *answered = true;
        done(std::move(result));
    };
    QObject::connect(timer, &QTimer::timeout, process, [process, answer, timeoutSeconds] {
        // A draw on a software renderer cannot be interrupted: the process goes, and the frame with it.
        process->kill();
        answer(ShaderError::stopped(timeoutSeconds));
    });
    QObject::connect(
        process, &QProcess::finished, process,
        [process, timer, answer](int code, QProcess::ExitStatus status) {
            timer->stop();
            const std::string output = process->readAllStandardOutput().toStdString();
            process->deleteLater();
            // A crash is reported as kind gpu, the same kind as a time-out; a non-zero exit
            // without a crash is kind unavailable.
            if (status == QProcess::CrashExit)
                return answer(ShaderError{ShaderError::Kind::gpu,
                                          "the GPU stopped the shader (the shader helper crashed); it is "
                                          "probably far too heavy"});
            if (code != 0)
                return answer(
                    ShaderError{ShaderError::Kind::unavailable,
                                "the shader helper failed (exit status " + std::to_string(code) + ")"});
            answer(output);
        });
    QObject::connect(
        process, &QProcess::errorOccurred, process, [process, answer](QProcess::ProcessError error) {
            // Other process errors do not answer here: a crash still reaches the finished handler
            // above, and anything else meets the time-out.
            if (error != QProcess::FailedToStart) return;
            answer(ShaderError{ShaderError::Kind::unavailable,
                               "the shader helper could not start: " + process->errorString().toStdString()});
            process->deleteLater();
        });
    process->start(QString::fromStdString(helper), args);
    process->write(input.data(), static_cast<qint64>(input.size()));
    // Closing the write channel gives the helper end-of-file on its standard input.
    process->closeWriteChannel();
    timer->start(timeoutSeconds * 1000);
}

// The first line of an answer, and the rest.
std::pair<std::string, std::string> splitAnswer(const std::string& output) {
    // With no newline, the whole output is the first line and the rest is empty, e.g. "ok" gives
    // {"ok", ""}.
    const std::size_t feed = output.find('\n');
    if (feed == std::string::npos) return {output, {}};
    return {output.substr(0, feed), output.substr(feed + 1)};
}

// "error KIND" and the message, or nothing when the answer is not an error.
std::optional<ShaderError> answerError(const std::string& output) {
    const auto [head, rest] = splitAnswer(output);
    if (!head.starts_with("error ")) return std::nullopt;
    // Example: "error compile\n0:12(3): error: x" gives kind compile with message "0:12(3): error:
    // x"; an unknown name such as "error odd" falls back to gpu.
    const auto kind = ShaderError::kindNamed(head.substr(6));
    return ShaderError{kind.value_or(ShaderError::Kind::gpu), rest};
}

ShaderError unreadable(const std::string& output) {
    // Only the first 200 characters are quoted, so a long stray output cannot flood the message.
    return {ShaderError::Kind::unavailable, "the shader helper answered: " + output.substr(0, 200)};
}

QStringList sizeArgs(int width, int height) {
    return {"--size", QString::number(width) + "x" + QString::number(height)};
}

QString valuesText(const std::vector<float>& values) {
    QStringList items;
    // Values past VisualUniforms::slotCount are dropped; nine significant digits let each float
    // read back exactly, e.g. 0.1f prints as 0.100000001.
    for (std::size_t i = 0; i < values.size() && i < VisualUniforms::slotCount; ++i)
        items << QString::number(static_cast<double>(values[i]), 'g', 9);
    return items.join(',');
}

std::shared_ptr<const ShaderProgram> programOf(const std::string& source) {
    return std::make_shared<const ShaderProgram>(ShaderProgram{source, ShaderSource::wrap(source)});
}

// The calibrated budget of this process, by designed budget: calibrated once, with every caller that
// asks meanwhile waiting for the same answer.
struct Calibration {
    // Stays empty until a calibration succeeds; a failure is handed to the waiting callers but not
    // stored.
    std::optional<std::variant<ShaderCompiler::Budget, ShaderError>> result;
    std::vector<std::function<void(std::variant<ShaderCompiler::Budget, ShaderError>)>> waiting;
};
// Keyed by the designed limit, width and height, so different designed budgets calibrate
// separately; entries are never erased, so references into the map stay valid.
std::map<std::tuple<double, int, int>, Calibration>& calibrations() {
    static std::map<std::tuple<double, int, int>, Calibration> all;
    return all;
}

} // namespace

ShaderCompiler::ShaderCompiler() : ShaderCompiler(Settings{}) {}

ShaderCompiler::ShaderCompiler(Settings settings) : settings_(std::move(settings)) {
    if (settings_.helperPath.empty()) settings_.helperPath = helperPath();
}

std::string ShaderCompiler::helperPath() {
    // The environment variable wins whenever it is non-empty; the copy beside the program counts
    // only if it is executable; the build-time path is the last resort and is not checked.
    if (const QByteArray path = qgetenv("VL_SHADER_HELPER"); !path.isEmpty()) return path.toStdString();
    const QString beside = QCoreApplication::applicationDirPath() + "/vellora-shader-helper";
    if (QFileInfo(beside).isExecutable()) return beside.toStdString();
    return VL_SHADER_HELPER_BUILD_PATH;
}

void ShaderCompiler::compile(const std::string& source, std::function<void(ShaderCompileResult)> done) {
    // A validation failure answers synchronously, before compile returns, and no helper runs.
    if (const auto findings = ShaderValidator::validate(source); !findings.empty())
        return done(ShaderError::invalid(findings));
    runHelper(settings_.helperPath, {"compile"}, source, settings_.timeoutSeconds,
              [source, done = std::move(done)](HelperAnswer answer) {
                  if (auto* error = std::get_if<ShaderError>(&answer)) return done(std::move(*error));
                  const std::string& output = std::get<std::string>(answer);
                  if (auto error = answerError(output)) return done(std::move(*error));
                  if (!output.starts_with("ok")) return done(unreadable(output));
                  done(programOf(source));
              });
}

void ShaderCompiler::budget(std::function<void(std::variant<Budget, ShaderError>)> done) {
    const ShaderBudget designed = settings_.budget;
    const auto key = std::make_tuple(designed.limitMilliseconds, designed.width, designed.height);
    Calibration& calibration = calibrations()[key];
    // A stored result answers at once, before budget() returns.
    if (calibration.result) return done(*calibration.result);
    calibration.waiting.push_back(std::move(done));
    // Only the first waiting caller starts the helper; later callers are answered by its callback.
    if (calibration.waiting.size() > 1) return; // one calibration runs already
    // Seventeen significant digits pass the designed limit on as the exact double.
    QStringList args{"budget", "--limit", QString::number(designed.limitMilliseconds, 'g', 17)};
    args << sizeArgs(designed.width, designed.height);
    // The reference scene's three frames, on a slow machine: twice the time-out of one scene.
    runHelper(settings_.helperPath, args, {}, 2 * settings_.timeoutSeconds,
              [key, designed](HelperAnswer answer) {
                  std::variant<Budget, ShaderError> result = ShaderError{ShaderError::Kind::unavailable, ""};
                  if (auto* error = std::get_if<ShaderError>(&answer)) {
                      result = *error;
                  } else {
                      const std::string& output = std::get<std::string>(answer);
                      Budget budget;
                      // Width and height stay the designed ones; sscanf overwrites the limit with
                      // the calibrated value the helper prints.
                      budget.budget = designed;
                      int software = 0, rendererStart = 0;
                      if (auto error = answerError(output)) {
                          result = *error;
                      } else if (std::sscanf(output.c_str(), "budget %lf %d %lf %n",
                                             &budget.budget.limitMilliseconds, &software,
                                             &budget.referenceMilliseconds, &rendererStart) >= 3 &&
                                 rendererStart > 0) {
                          // Reached when the line reads "budget LIMIT SOFTWARE REFERENCE" and %n
                          // recorded where the renderer begins: "budget 24 1 3.5 llvmpipe\n" gives
                          // limit 24 ms, software, reference 3.5 ms and renderer "llvmpipe". %n is
                          // not counted in sscanf's result, so rendererStart > 0 shows the pattern
                          // ran to its end.
                          budget.software = software != 0;
                          budget.renderer =
                              splitAnswer(output.substr(static_cast<std::size_t>(rendererStart))).first;
                          result = budget;
                      } else {
                          result = unreadable(output);
                      }
                  }
                  Calibration& calibration = calibrations()[key];
                  // A helper that could not answer is not remembered: the next request tries again.
                  if (std::holds_alternative<Budget>(result)) calibration.result = result;
                  // The list is moved out before any callback runs, so a callback that asks again
                  // after a failure finds no calibration in flight and starts a new one.
                  auto waiting = std::move(calibration.waiting);
                  calibration.waiting.clear();
                  for (auto& callback : waiting) callback(result);
              });
}

void ShaderCompiler::compileAndTime(const std::string& source, std::vector<float> values,
                                    std::function<void(std::variant<Timed, ShaderError>)> done) {
    if (const auto findings = ShaderValidator::validate(source); !findings.empty())
        return done(ShaderError::invalid(findings));
    // The settings travel by value: the compiler may be gone when the budget arrives.
    budget([settings = settings_, source, values = std::move(values),
            done = std::move(done)](std::variant<Budget, ShaderError> budget) {
        if (auto* error = std::get_if<ShaderError>(&budget)) return done(std::move(*error));
        // Timing uses the calibrated limit and the designed size from the budget, not
        // settings.budget.
        const ShaderBudget limit = std::get<Budget>(budget).budget;
        QStringList args{"time", "--limit", QString::number(limit.limitMilliseconds, 'g', 17)};
        args << sizeArgs(limit.width, limit.height);
        if (!values.empty()) args << "--values" << valuesText(values);
        runHelper(settings.helperPath, args, source, settings.timeoutSeconds,
                  [source, limit, done](HelperAnswer answer) {
                      if (auto* error = std::get_if<ShaderError>(&answer)) return done(std::move(*error));
                      const std::string& output = std::get<std::string>(answer);
                      if (auto error = answerError(output)) return done(std::move(*error));
                      double milliseconds = 0;
                      // The first line must read "ok MILLISECONDS", e.g. "ok 5.25" gives 5.25 ms.
                      if (std::sscanf(output.c_str(), "ok %lf", &milliseconds) != 1)
                          return done(unreadable(output));
                      done(Timed{programOf(source), milliseconds, limit});
                  });
    });
}

void ShaderCompiler::render(const std::string& source, Picture picture,
                            std::function<void(std::optional<ShaderError>)> done) {
    if (const auto findings = ShaderValidator::validate(source); !findings.empty())
        return done(ShaderError::invalid(findings));
    QStringList args{"render"};
    args << sizeArgs(picture.width, picture.height) << "-o" << QString::fromStdString(picture.path);
    if (picture.zero) args << "--zero";
    if (!picture.values.empty()) args << "--values" << valuesText(picture.values);
    runHelper(settings_.helperPath, args, source, settings_.timeoutSeconds,
              [done = std::move(done)](HelperAnswer answer) {
                  if (auto* error = std::get_if<ShaderError>(&answer)) return done(std::move(*error));
                  const std::string& output = std::get<std::string>(answer);
                  if (auto error = answerError(output)) return done(std::move(*error));
                  if (!output.starts_with("ok")) return done(unreadable(output));
                  done(std::nullopt);
              });
}

} // namespace vl

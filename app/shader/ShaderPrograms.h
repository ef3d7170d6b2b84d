// The one cache of compiled visual programs, keyed by the scene source: at most eight, the least
// recently used forgotten first; every source that failed to compile is remembered and never tried
// again on its own. The renderer looks a source up whenever it changes and requests a background
// compile when it is neither cached nor failed; the shader workshop stores what it has compiled and
// timed. Main thread.
#pragma once

#include "app/shader/ShaderError.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace vl {

// A scene that compiled: its source exactly as given (the cache's key) and the fragment text that
// compiled, which a view's own GL context links with the vertex stage.
struct ShaderProgram {
    std::string source;
    std::string fragmentText;
};

using ShaderCompileResult = std::variant<std::shared_ptr<const ShaderProgram>, ShaderError>;

// What compiles a source for the cache: calls `done` once, later, on the main thread.
class ShaderCompiling {
public:
    virtual ~ShaderCompiling() = default;
    virtual void compile(const std::string& source, std::function<void(ShaderCompileResult)> done) = 0;
};

class ShaderPrograms {
public:
    static constexpr std::size_t maxPrograms = 8;

    ShaderPrograms() = default;
    ShaderPrograms(const ShaderPrograms&) = delete;
    ShaderPrograms& operator=(const ShaderPrograms&) = delete;

    // The one cache of the process: what the shader workshop stores, the visuals view finds.
    static ShaderPrograms& shared();

    // The cached program, then the most recently used; none when not cached. Never evicts.
    std::shared_ptr<const ShaderProgram> program(const std::string& source);
    // Caches under its source, forgets a failure of that source, marks it most recently used, and
    // evicts the least recently used beyond eight.
    void store(std::shared_ptr<const ShaderProgram> program);
    // Starts one background compile of a source that is not cached, failed or compiling; else does
    // nothing (and the completion is not called). The result is stored or recorded as a failure, then
    // the completion runs.
    void request(const std::string& source, ShaderCompiling& compiler, std::function<void()> completion = {});
    // Moves the source to the most recently used end.
    void touch(const std::string& source);

    const std::map<std::string, ShaderError>& failures() const { return failures_; }
    const std::vector<std::string>& recent() const { return recent_; } // least recently used first
    bool isCompiling(const std::string& source) const { return compiling_.contains(source); }
    bool isCompilingAny() const { return !compiling_.empty(); }

private:
    std::map<std::string, std::shared_ptr<const ShaderProgram>> programs_;
    std::vector<std::string> recent_;
    std::set<std::string> compiling_;
    std::map<std::string, ShaderError> failures_;
    // Lets a compile that ends after the cache is gone do nothing.
    std::shared_ptr<ShaderPrograms*> self_ = std::make_shared<ShaderPrograms*>(this);
};

// The text of a knob value for people and the language model: a whole number when the value is one
// and below a million in magnitude ("0", "-3", "440"), else printf's "%.3g" ("0.5", "1e+06", "nan").
std::string knobValueText(float value);
// "name value" for each knob that has a value, in order.
std::vector<std::string> knobValueTexts(std::span<const std::string> names, std::span<const float> values);

} // namespace vl

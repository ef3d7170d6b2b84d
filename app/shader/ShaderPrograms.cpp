/*
 * Caches compiled scene programs by their source text. programs_ holds the programs, recent_ lists
 * the same keys least recently used first, failures_ keeps each compile error and compiling_ holds
 * the sources in flight. store and touch keep recent_ in step with programs_. request hands the
 * compiler a callback that reaches the cache only through a weak pointer to self_, so a result
 * arriving after the cache is gone is dropped.
 */
#include "app/shader/ShaderPrograms.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vl {

// A function-local static, built on the first call and living until the process ends.
ShaderPrograms& ShaderPrograms::shared() {
    static ShaderPrograms programs;
    return programs;
}

std::shared_ptr<const ShaderProgram> ShaderPrograms::program(const std::string& source) {
    const auto found = programs_.find(source);
    if (found == programs_.end()) return nullptr;
    touch(source);
    return found->second;
}

void ShaderPrograms::touch(const std::string& source) {
    std::erase(recent_, source);
    recent_.push_back(source);
}

// The source is copied first because program is moved into the map on the next line. Storing a
// ninth distinct source leaves nine keys in recent_, and the loop erases the front key from both
// containers.
void ShaderPrograms::store(std::shared_ptr<const ShaderProgram> program) {
    const std::string source = program->source;
    programs_[source] = std::move(program);
    failures_.erase(source);
    touch(source);
    while (recent_.size() > maxPrograms) {
        programs_.erase(recent_.front());
        recent_.erase(recent_.begin());
    }
}

void ShaderPrograms::request(const std::string& source, ShaderCompiling& compiler,
                             std::function<void()> completion) {
    if (programs_.contains(source) || failures_.contains(source) || compiling_.contains(source)) return;
    compiling_.insert(source);
    compiler.compile(source, [alive = std::weak_ptr<ShaderPrograms*>(self_), source,
                              completion = std::move(completion)](ShaderCompileResult result) {
        const auto self = alive.lock();
        if (!self) return;
        ShaderPrograms& cache = **self;
        // compiling_ is cleared before storing and before the completion runs, so the completion
        // sees isCompiling false for this source.
        cache.compiling_.erase(source);
        if (auto* program = std::get_if<std::shared_ptr<const ShaderProgram>>(&result)) {
            cache.store(std::move(*program));
        } else {
            cache.failures_.insert_or_assign(source, std::get<ShaderError>(std::move(result)));
        }
        if (completion) completion();
    });
}

// 440.0f gives "440". 0.5 fails the whole-number test and gives "0.5". 1e6 is whole but not below
// a million, so it gives "1e+06". NaN never equals its rounding and infinity fails the magnitude
// test, so both reach snprintf.
std::string knobValueText(float value) {
    const double v = value;
    if (v == std::round(v) && std::abs(v) < 1'000'000) {
        const long long whole = std::llround(v);
        return std::to_string(whole);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", v);
    return text;
}

std::vector<std::string> knobValueTexts(std::span<const std::string> names, std::span<const float> values) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
        texts.push_back(names[i] + " " + knobValueText(values[i]));
    return texts;
}

} // namespace vl

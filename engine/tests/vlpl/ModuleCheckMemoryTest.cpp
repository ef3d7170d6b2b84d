// Memory running out inside the module-language check, render and compile: each allocation of a call
// fails in turn, and the call gives either its whole result or "E 0 out of memory" (a render then leaves
// its output untouched, a compile copies no bytes). Nothing escapes the C boundary. A program of its own, since it replaces operator
// new for the whole process (vl_failing_allocations).
#include "synthengine.h"
#include "testsupport/FailingAllocations.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const char* what, long limit) {
    if (ok) return;
    std::fprintf(stderr, "allocation %ld failing: %s\n", limit, what);
    ++failures;
}

// Fails allocation 0, 1, 2 ... of one call in turn (every `stride`th), until a call needs no more.
void exhaust(const char* moduleText, const char* patchText, long stride) {
    std::string expected(se_module_check(moduleText, patchText, nullptr, 0) + 1, '\0');
    se_module_check(moduleText, patchText, expected.data(), expected.size());
    expected.pop_back();
    const std::string outOfMemory = "E 0 out of memory";

    for (long limit = 0;; limit += stride) {
        std::string buffer(expected.size() + outOfMemory.size() + 1, '#');
        vltest::failAllocationsAfter(limit);
        const size_t length = se_module_check(moduleText, patchText, buffer.data(), buffer.size());
        const bool limitReached = vltest::allocationBudgetSpent();
        vltest::allowAllAllocations();
        const std::string result = buffer.c_str();
        check(length == result.size(), "the length is the text's", limit);
        check(result == expected || result == outOfMemory, "the whole result or the out-of-memory text",
              limit);
        if (!limitReached) {
            check(result == expected, "a call with memory to spare succeeds", limit);
            return;
        }
    }
}

// The same for 16 frames of a render, whose planes count the frames up.
void exhaustRender(const char* moduleText, const char* patchText) {
    constexpr int32_t frames = 16;
    std::vector<float> input(7 * frames * 8), expected(frames * 8), output(frames * 8);
    for (size_t i = 0; i < input.size(); ++i) input[i] = float(i % 50) * 0.02f;
    char error[64];
    if (!se_module_render(moduleText, patchText, frames, input.data(), expected.data(), error, sizeof error,
                          48000)) {
        check(false, error, -1);
        return;
    }
    for (long limit = 0;; ++limit) {
        std::fill(output.begin(), output.end(), 9.0f);
        vltest::failAllocationsAfter(limit);
        const bool ok = se_module_render(moduleText, patchText, frames, input.data(), output.data(), error,
                                         sizeof error, 48000);
        const bool limitReached = vltest::allocationBudgetSpent();
        vltest::allowAllAllocations();
        if (ok) {
            check(error[0] == '\0' && output == expected, "a render that succeeds gives the whole output", limit);
        } else {
            check(std::strcmp(error, "E 0 out of memory") == 0, "a render that fails ran out of memory", limit);
            check(std::all_of(output.begin(), output.end(), [](float x) { return x == 9.0f; }),
                  "a render that fails writes no output", limit);
        }
        if (!limitReached) {
            check(ok, "a render with memory to spare succeeds", limit);
            return;
        }
    }
}

// The same for a compile: the whole module, or 0 and the out-of-memory text with no byte copied.
void exhaustCompile(const char* moduleText, const char* patchText, long stride) {
    char error[64];
    const size_t length = se_module_compile(moduleText, patchText, nullptr, 0, error, sizeof error, 48000);
    if (length == 0) {
        check(false, error, -1);
        return;
    }
    std::vector<uint8_t> expected(length), bytes(length);
    se_module_compile(moduleText, patchText, expected.data(), length, error, sizeof error, 48000);
    for (long limit = 0;; limit += stride) {
        std::fill(bytes.begin(), bytes.end(), uint8_t(0xEE));
        vltest::failAllocationsAfter(limit);
        const size_t result = se_module_compile(moduleText, patchText, bytes.data(), length, error, sizeof error, 48000);
        const bool limitReached = vltest::allocationBudgetSpent();
        vltest::allowAllAllocations();
        if (result != 0) {
            check(result == length && error[0] == '\0' && bytes == expected, "a compile that succeeds gives the whole module",
                  limit);
        } else {
            check(std::strcmp(error, "E 0 out of memory") == 0, "a compile that fails ran out of memory", limit);
            check(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xEE; }),
                  "a compile that fails copies no bytes", limit);
        }
        if (!limitReached) {
            check(result == length, "a compile with memory to spare succeeds", limit);
            return;
        }
    }
}

} // namespace

int main() {
    const char* modules = "module Tremolo\n"
                          "  in x\n"
                          "  out y\n"
                          "  setting depth: 0.5, from 0 to 1\n"
                          "  history w: 10 ms\n"
                          "  on start: clear w\n"
                          "  busy: phase' > 0\n"
                          "  phase = wrap(phase' + 5 / rate)\n"
                          "  w = x\n"
                          "  y = w@(rate / 200) * (1 - depth * (0.5 + 0.5 * sin(2 * pi * phase)))\n"
                          "end\n";
    exhaust(modules, nullptr, 1);
    exhaust(modules, "t = Tremolo(depth: 1)\nu = Tremolo()\nvoice -> t -> u -> out\nu' -> t", 1);
    exhaust(modules, "t = Tremolo(depth: 1)\nt -> t", 1);
    exhaust(modules, "t = Tremolo(dpth: 1)", 1);
    // The reference text: a long call, so only every 37th allocation fails.
    std::string reference(se_reference_modules(nullptr, 0) + 1, '\0');
    se_reference_modules(reference.data(), reference.size());
    exhaust(reference.c_str(), "v = Voice()\np = Phasor()\nv.hz -> p -> out", 37);
    exhaustRender(modules, "t = Tremolo(depth: 1)\nu = Tremolo()\nvoice -> t -> u -> out\nu' -> t\nvoice.gate -> u");
    exhaustCompile(modules, "t = Tremolo(depth: 1)\nu = Tremolo()\nvoice -> t -> u -> out\nu' -> t\nvoice.gate -> u", 1);
    exhaustCompile(reference.c_str(), "v = Voice()\np = Phasor()\ns = Sine()\nv.hz -> p -> s -> out", 37);

    if (failures > 0) return 1;
    std::puts("the module-language check, render and compile survive running out of memory");
    return 0;
}

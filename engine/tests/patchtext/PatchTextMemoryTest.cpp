// Memory running out inside the patch-text entries: each allocation of a call fails in turn, and the
// call returns either its whole result or -1 with an empty text. Nothing escapes the C boundary.
// A program of its own, since it replaces operator new for the whole process (vl_failing_allocations).
#include "synthengine.h"
#include "testsupport/FailingAllocations.h"

#include <cstdio>
#include <string>

namespace {

int failures = 0;

void check(bool ok, const char* entry, long limit, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "%s, allocation %ld failing: %s\n", entry, limit, what);
    ++failures;
}

void exhaust(const char* name, int64_t (*entry)(const char*, char*, size_t), const char* input) {
    std::string expected(size_t(entry(input, nullptr, 0)) + 1, '\0');
    entry(input, expected.data(), expected.size());
    expected.pop_back();

    for (long limit = 0;; ++limit) {
        std::string buffer(expected.size() + 1, '#');
        vltest::failAllocationsAfter(limit);
        const int64_t result = entry(input, buffer.data(), buffer.size());
        const bool limitReached = vltest::allocationBudgetSpent();
        vltest::allowAllAllocations();
        if (result == -1) {
            check(buffer[0] == '\0', name, limit, "a failed call leaves an empty text");
        } else {
            check(result == int64_t(expected.size()), name, limit,
                  "a call that returns gives the whole length");
            check(buffer.c_str() == expected, name, limit, "a call that returns gives the whole text");
        }
        if (!limitReached) {
            check(result != -1, name, limit, "a call with memory to spare succeeds");
            return;
        }
    }
}

char* inPlace_ = nullptr; // the text linesEntry reads in place, when set

// The line-at-a-time entry under the two-call convention, its lines copied into the buffer as they
// come, so that the copy itself never allocates.
int64_t linesEntry(const char* input, char* buffer, size_t capacity) {
    struct Copy {
        char* at;
        size_t left;
        int64_t length;
    } copy{buffer, capacity, 0};
    const auto line = [](void* context, const char* text, size_t length) {
        auto& out = *static_cast<Copy*>(context);
        for (size_t i = 0; i <= length; ++i, ++out.length) {
            if (out.at == nullptr || out.left <= 1) continue;
            *out.at++ = i < length ? text[i] : '\n';
            --out.left;
        }
        return 0;
    };
    const int result = inPlace_ ? se_patch_from_text_lines_in_place(inPlace_, nullptr, line, &copy)
                                : se_patch_from_text_lines(input, nullptr, line, &copy);
    if (buffer != nullptr && capacity > 0) *(result == -1 ? buffer : copy.at) = '\0';
    return result == -1 ? -1 : copy.length;
}

// The same through the entry that reads in place, each call on a fresh copy of the input (made
// without allocating).
int64_t linesInPlaceEntry(const char* input, char* buffer, size_t capacity) {
    static char text[1 << 14];
    std::snprintf(text, sizeof text, "%s", input);
    inPlace_ = text;
    const int64_t result = linesEntry(input, buffer, capacity);
    inPlace_ = nullptr;
    return result;
}

} // namespace

int main() {
    const char* lineForm = "S Layers\nN voice voice@1\nN osc osc.basic@1\nP osc wave 2\nN env env.adsr@1\n"
                           "P env attack 0.5\nN fx fx.delay@1\nP fx sync 14\nL l1 voice freq osc freq\n"
                           "L l2 osc out out in\nL l3 env out osc pitch\nL l4 voices left fx left\n"
                           "L l5 fx left master left\nL l6 voice gate env gate\nL l7 voice gate env gate\n";
    // The first calls fill the module registry and the tables of the text, which live on.
    exhaust("se_patch_to_text", se_patch_to_text, lineForm);

    std::string text(size_t(se_patch_to_text(lineForm, nullptr, 0)) + 1, '\0');
    se_patch_to_text(lineForm, text.data(), text.size());
    exhaust("se_patch_from_text", se_patch_from_text, text.c_str());
    exhaust("se_patch_from_text", se_patch_from_text, "a = VCA()\na -> b\n");
    exhaust("se_patch_from_text_lines", linesEntry, text.c_str());
    exhaust("se_patch_from_text_lines", linesEntry, "a = VCA()\na -> b\n");
    exhaust("se_patch_from_text_lines_in_place", linesInPlaceEntry, text.c_str());
    exhaust("se_patch_from_text_lines_in_place", linesInPlaceEntry, "a = VCA()\na -> b\n");
    exhaust("se_patch_to_text", se_patch_to_text, "N a b c\n");

    if (failures > 0) return 1;
    std::puts("patch-text entries survive running out of memory");
    return 0;
}

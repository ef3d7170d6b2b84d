// The C entries of the patch text: line form to patch text and back, with the two-call buffer
// convention. Nothing thrown inside crosses the boundary.
#include "patchtext/LineForm.h"
#include "patchtext/PatchTextReader.h"
#include "patchtext/PatchTextWriter.h"
#include "synthengine.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Copies as much of the result as fits, with its NUL, and returns the whole result's length.
int64_t copyOut(const std::string& result, char* buffer, size_t capacity) {
    // Two-call convention: a null buffer or zero capacity copies nothing, and the returned full
    // length tells the caller to supply that length plus 1. Example: a 10-byte result into
    // capacity 4 copies 3 bytes and a NUL, and returns 10.
    if (buffer != nullptr && capacity > 0) {
        const size_t length = std::min(result.size(), capacity - 1);
        std::memcpy(buffer, result.data(), length);
        buffer[length] = '\0';
    }
    return static_cast<int64_t>(result.size());
}

// The conversion failed (memory ran out): an empty text and -1.
int64_t failed(char* buffer, size_t capacity) {
    // Leaves an empty text in the buffer, when one is given.
    if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
    return -1;
}

// A null text is read as an empty one.
std::string_view inputOf(const char* text) {
    return text == nullptr ? std::string_view() : std::string_view(text);
}

// Reads a text with `read` and hands its line form over a line at a time (se_patch_from_text_lines).
template <class Read>
int handOverLines(Read read, int (*sizes)(void* context, size_t nodes, size_t links),
                  int (*line)(void* context, const char* line, size_t length), void* context) {
    try {
        se::patchtext::ReadPatch patch;
        se::patchtext::TextProblem problem;
        // A refused text and a field that can't stay one field both end as a single E line.
        if (!read(patch, problem) || !se::patchtext::lineFormFits(patch, problem)) {
            // sizes with 0 and 0 announces the refusal before its E line, and a nonzero answer
            // stops before that line.
            if (sizes != nullptr && sizes(context, 0, 0) != 0) return 1;
            std::string refusal = se::patchtext::refusalLine(problem);
            // Lines are handed over without line feeds, so the refusal's own is dropped.
            refusal.pop_back(); // its line feed
            return line(context, refusal.data(), refusal.size()) != 0 ? 1 : 0;
        }
        // The counts come before any line, so the host can make room first.
        if (sizes != nullptr && sizes(context, patch.nodeCount, patch.links.size()) != 0) return 1;
        const bool whole = se::patchtext::handOverLineForm(
            patch, [&](std::string_view each) { return line(context, each.data(), each.size()) == 0; });
        return whole ? 0 : 1;
    } catch (...) {
        // Nothing thrown crosses the C boundary; -1 reports the failure.
        return -1;
    }
}

} // namespace

extern "C" {

int64_t se_patch_to_text(const char* line_form, char* buffer, size_t capacity) {
    try {
        se::patchtext::ParsedPatch patch;
        se::patchtext::TextProblem problem;
        std::string result;
        // A refused line form still gives a text: its E line, copied out like any result.
        if (se::patchtext::readLineForm(inputOf(line_form), patch, problem))
            se::patchtext::write(result, patch);
        else
            result = se::patchtext::refusalLine(problem);
        return copyOut(result, buffer, capacity);
    } catch (...) {
        return failed(buffer, capacity);
    }
}

int64_t se_patch_from_text(const char* text, char* buffer, size_t capacity) {
    try {
        se::patchtext::ReadPatch patch;
        se::patchtext::TextProblem problem;
        std::string result;
        if (se::patchtext::read(inputOf(text), patch, problem) && se::patchtext::lineFormFits(patch, problem)) {
            // lineFormLength measures the same lines with their line feeds, so the appending below
            // stays within the reserved room.
            result.reserve(se::patchtext::lineFormLength(patch));
            se::patchtext::handOverLineForm(patch, [&](std::string_view line) {
                (result += line) += '\n';
                return true;
            });
        } else {
            result = se::patchtext::refusalLine(problem);
        }
        return copyOut(result, buffer, capacity);
    } catch (...) {
        return failed(buffer, capacity);
    }
}

int se_patch_from_text_lines(const char* text, int (*sizes)(void* context, size_t nodes, size_t links),
                             int (*line)(void* context, const char* line, size_t length), void* context) {
    return handOverLines(
        [&](se::patchtext::ReadPatch& patch, se::patchtext::TextProblem& problem) {
            return se::patchtext::read(inputOf(text), patch, problem);
        },
        sizes, line, context);
}

int se_patch_from_text_lines_in_place(char* text, int (*sizes)(void* context, size_t nodes, size_t links),
                                      int (*line)(void* context, const char* line, size_t length),
                                      void* context) {
    return handOverLines(
        [&](se::patchtext::ReadPatch& patch, se::patchtext::TextProblem& problem) {
            // The caller's text is normalized where it stands and may be rewritten; its length is
            // taken first, up to its NUL.
            return se::patchtext::readInPlace(text, inputOf(text).size(), patch, problem);
        },
        sizes, line, context);
}

} // extern "C"

/* Compiled as C99: a host in plain C uses the module-language entries: the reference text and the check
 * with the two-call convention, the render of a patch into planes of floats, and its compile into the
 * bytes of a WebAssembly module with the setting values the module reads. */
#include "synthengine.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Counts failed checks across every entry; main returns 1 when it is above zero, so one failure
   fails the program without stopping the other checks. */
static int failures = 0;

/* Reports a failed check as the entry's name and what was expected, then keeps going, so one run
   lists every broken expectation. */
static void check(int ok, const char* entry, const char* what) {
    if (!ok) {
        fprintf(stderr, "%s: %s\n", entry, what);
        ++failures;
    }
}

/* A null buffer, capacities 1 and 2, the exact length (one byte short) and the length + 1. */
static void expect_buffers(const char* name, size_t result_length, const char* expected,
                           size_t (*call)(const char*, const char*, char*, size_t), const char* a,
                           const char* b) {
    /* Every capacity below is measured against this length, which excludes the NUL; the callers
       pass texts of at least two bytes, so length - 1 and expected[0] stay meaningful. */
    const size_t length = strlen(expected);
    /* Three bytes, where the largest capacity used is 2, so small[2] stays a '#' sentinel that
       shows whether a call wrote past its capacity. */
    char small[3];
    /* One byte more than the text so that, with a capacity of length, exact[length] is a sentinel
       that must survive. */
    char* exact = (char*)malloc(length + 1);
    if (exact == NULL) {
        check(0, name, "no memory for the test's buffers");
        return;
    }
    /* result_length is what the caller got from its own first call, so the two-call convention is
       checked from both sides. */
    check(result_length == length, name, "the length asked first is the text's");
    check(call(a, b, NULL, 0) == length, name, "a null buffer gives the length");
    /* With a null buffer the capacity is ignored: 100 gives the length as 0 does, and nothing is
       written. */
    check(call(a, b, NULL, 100) == length, name, "a null buffer with a capacity gives the length");

    memset(small, '#', sizeof small);
    check(call(a, b, small, 1) == length, name, "a buffer of one byte gives the length");
    /* A capacity of 1 holds only the terminator: small[0] becomes NUL and small[1] keeps its '#'. */
    check(small[0] == '\0' && small[1] == '#', name, "a buffer of one byte gets the NUL alone");

    memset(small, '#', sizeof small);
    check(call(a, b, small, 2) == length, name, "a buffer of two bytes gives the length");
    /* For "OK" a capacity of 2 gives 'O', NUL, then the untouched '#'. */
    check(small[0] == expected[0] && small[1] == '\0' && small[2] == '#', name,
          "a buffer of two bytes gets the first byte and the NUL");

    memset(exact, '#', length + 1);
    check(call(a, b, exact, length) == length, name, "a buffer of the exact length gives the length");
    /* The text is cut to capacity - 1 bytes plus a NUL, yet the return is still the full length,
       which tells the caller to call again with length + 1. */
    check(memcmp(exact, expected, length - 1) == 0 && exact[length - 1] == '\0' && exact[length] == '#', name,
          "a buffer of the exact length gets the text cut by one byte and a NUL");

    memset(exact, '#', length + 1);
    check(call(a, b, exact, length + 1) == length, name, "length + 1 bytes give the length");
    /* Comparing length + 1 bytes covers the expected text's own NUL, so the terminator is checked
       too. */
    check(memcmp(exact, expected, length + 1) == 0, name, "length + 1 bytes hold the text and its NUL");
    free(exact);
}

/* Adapts se_reference_modules to the two-text signature of the check entry; a and b are ignored. */
static size_t reference_call(const char* a, const char* b, char* buffer, size_t capacity) {
    (void)a;
    (void)b;
    return se_reference_modules(buffer, capacity);
}

/* The render entry as a C host calls it: its planes of exactly the size it reads and writes. */
static void expect_render(void) {
    /* 8 floats per frame in each plane, so 64 frames give 512 floats; the input holds 7 such
       planes back to back and the output one. */
    enum { frames = 64, plane = frames * 8 };
    float* input = (float*)malloc(7 * plane * sizeof(float));
    float* output = (float*)malloc(plane * sizeof(float));
    char error[128];
    int i;
    if (input == NULL || output == NULL) {
        check(0, "se_module_render", "no memory for the test's planes");
        free(input);
        free(output);
        return;
    }
    /* Values repeat every 97 floats and 512 is no multiple of 97, so each input plane differs from
       the others and the memcmp below can tell them apart. */
    for (i = 0; i < 7 * plane; ++i) input[i] = (float)(i % 97) * 0.01f - 0.3f;

    /* A null patch text is the empty patch: silence. */
    for (i = 0; i < plane; ++i) output[i] = 9.0f;
    /* Filled with '#' so that a success which never wrote the error buffer would fail the next
       check. */
    memset(error, '#', sizeof error);
    /* Null module text and null patch text both stand for empty ones here. */
    check(se_module_render(NULL, NULL, frames, input, output, error, sizeof error, 48000.0), "se_module_render",
          "a null patch renders");
    check(error[0] == '\0', "se_module_render", "success leaves the error text empty");
    /* Stops at the first nonzero float; reaching plane means the whole output is zeros. */
    for (i = 0; i < plane; ++i)
        if (output[i] != 0.0f) break;
    check(i == plane, "se_module_render", "the empty patch gives zeros");

    /* 0 frames: true, and the output stays as it was. */
    for (i = 0; i < plane; ++i) output[i] = 9.0f;
    /* Zero frames succeed even with a patch and leave the 9.0 fill alone. */
    check(se_module_render(NULL, "voice.mod -> out", 0, input, output, error, sizeof error, 48000.0),
          "se_module_render", "0 frames render");
    /* Negative frames succeed with no buffers at all, not even an error buffer. */
    check(se_module_render(NULL, "voice.mod -> out", -3, NULL, NULL, NULL, 0, 48000.0), "se_module_render",
          "negative frames render nothing, without buffers");
    /* Only the first and last floats are sampled for being left as they were. */
    check(output[0] == 9.0f && output[plane - 1] == 9.0f, "se_module_render", "0 frames leave the output");

    /* 64 frames read 7 x 512 floats: the last plane (mod) goes straight out, to its last float. */
    check(se_module_render("", "voice.mod -> out", frames, input, output, error, sizeof error, 44100.0),
          "se_module_render", "a wire from the voice renders");
    /* input + 6 * plane is the seventh input plane; a byte-for-byte compare shows it passes to the
       output unchanged at 44100 Hz. */
    check(memcmp(output, input + 6 * plane, plane * sizeof(float)) == 0, "se_module_render",
          "the mod plane comes out as it went in");

    /* A text that does not read: false, its problem, and no output. */
    for (i = 0; i < plane; ++i) output[i] = 9.0f;
    check(!se_module_render("module Tremolo\n  out y\n  y = x\nend\n", NULL, frames, input, output, error,
                            sizeof error, 48000.0),
          "se_module_render", "a module text that does not read fails");
    /* The module names an input x it never declares, so reading the module text fails before any
       frame is rendered. */
    check(strcmp(error, "E 3 I don't know \xE2\x80\x9Cx\xE2\x80\x9D here (this module has y)") == 0,
          "se_module_render", "the module text's problem");
    /* An error capacity of 12 cuts the problem to 11 bytes and a NUL, the same truncation the text
       entries use. */
    check(!se_module_render(NULL, "a -> out", frames, input, output, error, 12, 48000.0), "se_module_render",
          "a patch text that does not read fails");
    check(strcmp(error, "E 1 there's") == 0, "se_module_render", "the problem cut to the error buffer");
    /* The output still holds its 9.0 fill after both failures. */
    check(output[0] == 9.0f && output[plane - 1] == 9.0f, "se_module_render", "a failure writes no output");

    /* Refused calls. */
    check(!se_module_render(NULL, NULL, frames, input, output, error, sizeof error, 7999.0) &&
              strcmp(error, "E 0 the sample rate must be from 8000 to 768000 Hz") == 0,
          "se_module_render", "a rate below 8000 Hz");
    /* NaN is refused with the range message, since a NaN rate lies inside no range. */
    check(!se_module_render(NULL, NULL, frames, input, output, error, sizeof error, (double)NAN) &&
              strcmp(error, "E 0 the sample rate must be from 8000 to 768000 Hz") == 0,
          "se_module_render", "a NaN rate");
    /* frames > 0 with a null input is refused, unlike the negative frames above. */
    check(!se_module_render(NULL, NULL, frames, NULL, output, error, sizeof error, 48000.0) &&
              strcmp(error, "E 0 frames need an input and an output buffer") == 0,
          "se_module_render", "frames without an input");
    /* Each Echo instance keeps its own 10 s history, and the patch's two together at 768 kHz go
       past the limit. */
    check(!se_module_render("module Echo\n  in x\n  out y\n  history w: 10 s\n  w = x\n  y = w@100\nend\n",
                            "a = Echo()\nb = Echo()\nvoice -> a -> b -> out", frames, input, output, error,
                            sizeof error, 768000.0) &&
              strcmp(error, "E 0 the patch keeps too much history: at most 256 MB") == 0,
          "se_module_render", "two histories of 10 s at 768 kHz");
    /* None of the refused calls above wrote output. */
    check(output[0] == 9.0f && output[plane - 1] == 9.0f, "se_module_render", "a refusal writes no output");
    free(input);
    free(output);
}

/* The compile entry as a C host calls it: asked for the length first, then with room for the bytes. */
static void expect_compile(const char* module_text, const char* bad_module) {
    /* Two Tremolo instances, each with its own depth setting, which the setting array checks at
       the end rely on. */
    const char* patch = "t = Tremolo(depth: 1)\nu = Tremolo()\nvoice -> t -> u -> out";
    /* The WebAssembly binary magic and version 1, which every compiled module must begin with. */
    static const unsigned char header[8] = {0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00};
    char error[128];
    unsigned char* bytes;
    size_t length, i;
    /* Filled with 9.0 so that a call which copies nothing is visible. */
    float values[4] = {9.0f, 9.0f, 9.0f, 9.0f};

    /* A null output: the length, and the error text emptied. */
    memset(error, '#', sizeof error);
    /* A null output asks only for the length of the module's bytes. */
    length = se_module_compile(module_text, patch, NULL, 0, error, sizeof error, 48000.0);
    /* More than the 8-byte header, so the module has content beyond it. */
    check(length > sizeof header, "se_module_compile", "a null output gives the length of the bytes");
    check(error[0] == '\0', "se_module_compile", "success leaves the error text empty");
    /* A null error buffer with capacity 0 is accepted and changes nothing in the result. */
    check(se_module_compile(module_text, patch, NULL, 0, NULL, 0, 48000.0) == length, "se_module_compile",
          "no error buffer: the same length");
    /* One spare byte as a sentinel past the module. */
    bytes = (unsigned char*)malloc(length + 1);
    if (bytes == NULL) {
        check(0, "se_module_compile", "no memory for the test's bytes");
        return;
    }
    /* One byte short: nothing copied, the same length. */
    memset(bytes, 0xEE, length + 1);
    /* Unlike the text entries, a capacity that is too small copies no partial prefix; the return
       is still the full length. */
    check(se_module_compile(module_text, patch, bytes, length - 1, error, sizeof error, 48000.0) == length,
          "se_module_compile", "a capacity one byte short gives the length");
    for (i = 0; i <= length; ++i)
        if (bytes[i] != 0xEE) break;
    /* All length + 1 bytes, the sentinel included, must still be 0xEE. */
    check(i == length + 1, "se_module_compile", "a capacity one byte short copies nothing");
    /* Room for them: the whole module, and not a byte more. */
    check(se_module_compile(module_text, patch, bytes, length, error, sizeof error, 48000.0) == length,
          "se_module_compile", "the exact capacity gives the length");
    /* bytes[length] keeps 0xEE, so exactly length bytes were written. */
    check(memcmp(bytes, header, sizeof header) == 0 && bytes[length] == 0xEE, "se_module_compile",
          "the exact capacity gets the module");
    /* A different sample rate gives the same length of bytes. */
    check(se_module_compile(module_text, patch, NULL, 0, error, sizeof error, 96000.0) == length,
          "se_module_compile", "another rate, the same layout of code");
    /* A null patch text is the empty patch: a module all the same. */
    check(se_module_compile(NULL, NULL, NULL, 0, error, sizeof error, 48000.0) > sizeof header, "se_module_compile",
          "the empty patch compiles");

    /* Failures: 0, the problem, and the bytes as they were. */
    memset(bytes, 0xEE, length + 1);
    /* Failures return 0 and put the problem in the error buffer. */
    check(se_module_compile(bad_module, NULL, bytes, length, error, sizeof error, 48000.0) == 0 &&
              strcmp(error, "E 3 I don't know \xE2\x80\x9Cx\xE2\x80\x9D here (this module has y)") == 0,
          "se_module_compile", "a module text that does not read");
    /* depth 2 lies outside its range of 0 to 1; unlike the check entry's text, the compile's
       problem has no "P " prefix. */
    check(se_module_compile(module_text, "t = Tremolo(depth: 2)", bytes, length, error, sizeof error, 48000.0) == 0 &&
              strcmp(error, "E 1 depth goes from 0.000000 to 1.000000") == 0,
          "se_module_compile", "a patch text that does not read");
    /* The rate of 1000 Hz is refused and its message is cut to 5 bytes and a NUL by a capacity of
       6. */
    check(se_module_compile(module_text, patch, bytes, length, error, 6, 1000.0) == 0 && strcmp(error, "E 0 t") == 0,
          "se_module_compile", "the problem cut to the error buffer");
    check(se_module_compile(module_text, patch, bytes, length, error, sizeof error, 7999.0) == 0 &&
              strcmp(error, "E 0 the sample rate must be from 8000 to 768000 Hz") == 0,
          "se_module_compile", "a rate below 8000 Hz");
    check(se_module_compile("module Echo\n  in x\n  out y\n  history w: 10 s\n  w = x\n  y = w@100\nend\n",
                            "a = Echo()\nb = Echo()\nvoice -> a -> b -> out", bytes, length, error, sizeof error,
                            768000.0) == 0 &&
              strcmp(error, "E 0 the patch keeps too much history: at most 256 MB") == 0,
          "se_module_compile", "two histories of 10 s at 768 kHz");
    /* After all five failures, every byte including the sentinel is still 0xEE. */
    for (i = 0; i <= length; ++i)
        if (bytes[i] != 0xEE) break;
    check(i == length + 1, "se_module_compile", "a failure copies no bytes");
    free(bytes);

    /* The setting array: depth of t, then of u (its default), as 32-bit floats, copied only whole. */
    check(se_module_setting_values(module_text, patch, NULL, 0, error, sizeof error) == 2 && error[0] == '\0',
          "se_module_setting_values", "two settings");
    /* A capacity of 1 is below the 2 settings, so nothing is copied, but the count is still
       returned. */
    check(se_module_setting_values(module_text, patch, values, 1, error, sizeof error) == 2 && values[0] == 9.0f,
          "se_module_setting_values", "a capacity too small copies nothing");
    /* t's depth comes from the patch (1), u's is its default (0.5), and values[2] is left at 9.0. */
    check(se_module_setting_values(module_text, patch, values, 4, error, sizeof error) == 2 && values[0] == 1.0f &&
              values[1] == 0.5f && values[2] == 9.0f,
          "se_module_setting_values", "the values in order");
    /* No instances, so no settings: 0 rather than the -1 of a failure. */
    check(se_module_setting_values(module_text, NULL, values, 4, error, sizeof error) == 0,
          "se_module_setting_values", "the empty patch reads no setting");
    /* A text that does not read gives -1 and its problem. */
    check(se_module_setting_values(bad_module, patch, values, 4, error, sizeof error) == -1 &&
              strcmp(error, "E 3 I don't know \xE2\x80\x9Cx\xE2\x80\x9D here (this module has y)") == 0,
          "se_module_setting_values", "a text that does not read");
}

int main(void) {
    /* A Tremolo with a single setting, depth, ranging from 0 to 1. */
    const char* module_text = "module Tremolo\n"
                              "  in x\n"
                              "  out y\n"
                              "  setting depth: 0.5, from 0 to 1\n"
                              "  phase = wrap(phase' + 5 / rate)\n"
                              "  y = x * (1 - depth * (0.5 + 0.5 * sin(2 * pi * phase)))\n"
                              "end\n";
    /* Declares no input x, yet y reads x, so this text never reads. */
    const char* bad_module = "module Tremolo\n  out y\n  y = x\nend\n";
    char* reference;
    size_t length = se_reference_modules(NULL, 0);

    /* The reference text's exact length is fixed, so any change to the text must update it. */
    check(length == 6759, "se_reference_modules", "the reference text is 6759 bytes");
    reference = (char*)malloc(length + 1);
    if (reference == NULL) return 1;
    /* A capacity of length + 1 gets the whole text and returns the length without its NUL. */
    check(se_reference_modules(reference, length + 1) == length, "se_reference_modules", "the whole text");
    /* An empty first line, then the 11 bytes "# voice@1 (". */
    check(reference[0] == '\n' && strncmp(reference + 1, "# voice@1 (", 11) == 0, "se_reference_modules",
          "the text begins with an empty line and Voice's comment");
    /* The last 5 bytes, an "end" line between newlines. */
    check(strcmp(reference + length - 5, "\nend\n") == 0, "se_reference_modules",
          "the text ends with Filter's end");
    expect_buffers("se_reference_modules", length, reference, reference_call, NULL, NULL);

    /* A problem-free check still returns text, "OK", through the same two-call convention. */
    expect_buffers("se_module_check", se_module_check(reference, NULL, NULL, 0), "OK", se_module_check,
                   reference, NULL);
    expect_buffers("se_module_check",
                   se_module_check(module_text, "t = Tremolo(depth: 1)\nvoice -> t -> out", NULL, 0), "OK",
                   se_module_check, module_text, "t = Tremolo(depth: 1)\nvoice -> t -> out");
    /* A module problem is the check's result text, not a failed call, so its buffer behaviour is
       checked like any other text. */
    expect_buffers("se_module_check", se_module_check(bad_module, NULL, NULL, 0),
                   "E 3 I don't know \xE2\x80\x9Cx\xE2\x80\x9D here (this module has y)", se_module_check,
                   bad_module, NULL);
    /* Problems in the patch text come prefixed with "P ", which tells them apart from module-text
       problems. */
    expect_buffers("se_module_check", se_module_check(module_text, "t = Tremolo(depth: 2)", NULL, 0),
                   "P E 1 depth goes from 0.000000 to 1.000000", se_module_check, module_text,
                   "t = Tremolo(depth: 2)");
    /* Null module and patch texts check as "OK". */
    expect_buffers("se_module_check", se_module_check(NULL, NULL, NULL, 0), "OK", se_module_check, NULL,
                   NULL);

    /* The reference text is needed only by the checks above, so it is freed before the render and
       compile checks. */
    free(reference);
    expect_render();
    expect_compile(module_text, bad_module);
    /* The success message prints only when no check failed. */
    if (failures > 0) return 1;
    puts("module-language entries behave as a C host expects");
    return 0;
}

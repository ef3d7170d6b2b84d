/* Compiled as C99: a host in plain C uses both module-language entries with the two-call convention. */
#include "synthengine.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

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
    const size_t length = strlen(expected);
    char small[3];
    char* exact = (char*)malloc(length + 1);
    if (exact == NULL) {
        check(0, name, "no memory for the test's buffers");
        return;
    }
    check(result_length == length, name, "the length asked first is the text's");
    check(call(a, b, NULL, 0) == length, name, "a null buffer gives the length");
    check(call(a, b, NULL, 100) == length, name, "a null buffer with a capacity gives the length");

    memset(small, '#', sizeof small);
    check(call(a, b, small, 1) == length, name, "a buffer of one byte gives the length");
    check(small[0] == '\0' && small[1] == '#', name, "a buffer of one byte gets the NUL alone");

    memset(small, '#', sizeof small);
    check(call(a, b, small, 2) == length, name, "a buffer of two bytes gives the length");
    check(small[0] == expected[0] && small[1] == '\0' && small[2] == '#', name,
          "a buffer of two bytes gets the first byte and the NUL");

    memset(exact, '#', length + 1);
    check(call(a, b, exact, length) == length, name, "a buffer of the exact length gives the length");
    check(memcmp(exact, expected, length - 1) == 0 && exact[length - 1] == '\0' && exact[length] == '#', name,
          "a buffer of the exact length gets the text cut by one byte and a NUL");

    memset(exact, '#', length + 1);
    check(call(a, b, exact, length + 1) == length, name, "length + 1 bytes give the length");
    check(memcmp(exact, expected, length + 1) == 0, name, "length + 1 bytes hold the text and its NUL");
    free(exact);
}

static size_t reference_call(const char* a, const char* b, char* buffer, size_t capacity) {
    (void)a;
    (void)b;
    return se_reference_modules(buffer, capacity);
}

int main(void) {
    const char* module_text = "module Tremolo\n"
                              "  in x\n"
                              "  out y\n"
                              "  setting depth: 0.5, from 0 to 1\n"
                              "  phase = wrap(phase' + 5 / rate)\n"
                              "  y = x * (1 - depth * (0.5 + 0.5 * sin(2 * pi * phase)))\n"
                              "end\n";
    const char* bad_module = "module Tremolo\n  out y\n  y = x\nend\n";
    char* reference;
    size_t length = se_reference_modules(NULL, 0);

    check(length == 6759, "se_reference_modules", "the reference text is 6759 bytes");
    reference = (char*)malloc(length + 1);
    if (reference == NULL) return 1;
    check(se_reference_modules(reference, length + 1) == length, "se_reference_modules", "the whole text");
    check(reference[0] == '\n' && strncmp(reference + 1, "# voice@1 (", 11) == 0, "se_reference_modules",
          "the text begins with an empty line and Voice's comment");
    check(strcmp(reference + length - 5, "\nend\n") == 0, "se_reference_modules",
          "the text ends with Filter's end");
    expect_buffers("se_reference_modules", length, reference, reference_call, NULL, NULL);

    expect_buffers("se_module_check", se_module_check(reference, NULL, NULL, 0), "OK", se_module_check,
                   reference, NULL);
    expect_buffers("se_module_check",
                   se_module_check(module_text, "t = Tremolo(depth: 1)\nvoice -> t -> out", NULL, 0), "OK",
                   se_module_check, module_text, "t = Tremolo(depth: 1)\nvoice -> t -> out");
    expect_buffers("se_module_check", se_module_check(bad_module, NULL, NULL, 0),
                   "E 3 I don't know \xE2\x80\x9Cx\xE2\x80\x9D here (this module has y)", se_module_check,
                   bad_module, NULL);
    expect_buffers("se_module_check", se_module_check(module_text, "t = Tremolo(depth: 2)", NULL, 0),
                   "P E 1 depth goes from 0.000000 to 1.000000", se_module_check, module_text,
                   "t = Tremolo(depth: 2)");
    expect_buffers("se_module_check", se_module_check(NULL, NULL, NULL, 0), "OK", se_module_check, NULL,
                   NULL);

    free(reference);
    if (failures > 0) return 1;
    puts("module-language entries behave as a C host expects");
    return 0;
}

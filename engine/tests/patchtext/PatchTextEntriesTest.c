/* Compiled as C99: a host in plain C uses both patch-text entries with the two-call buffer convention. */
#include "synthengine.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int64_t (*patch_text_entry)(const char* input, char* buffer, size_t capacity);

static int failures = 0;

static void check(int ok, const char* entry, const char* what) {
    if (!ok) {
        fprintf(stderr, "%s: %s\n", entry, what);
        ++failures;
    }
}

/* A null buffer, a buffer of one byte, one a byte short of the text and one of the text's length + 1. */
static void expect_result(const char* name, patch_text_entry entry, const char* input, const char* expected) {
    /* Every call below must return this length, which excludes the NUL, whatever buffer it is
       given. */
    const size_t length = strlen(expected);
    /* The second byte is a guard: a capacity of 1 leaves room for the NUL alone, so one[1] still
       holding '#' shows the entry wrote nothing past its capacity. */
    char one[2] = {'#', '#'};
    /* One byte short of the text plus its NUL, so the entry must cut the last character to fit the
       terminator. */
    char* shorter = (char*)malloc(length);
    char* exact = (char*)malloc(length + 1);
    /* A failed allocation counts as a failed check; free accepts NULL, so both buffers are
       released whichever one failed. */
    if (shorter == NULL || exact == NULL) {
        check(0, name, "no memory for the test's buffers");
        free(shorter);
        free(exact);
        return;
    }

    check(entry(input, NULL, 0) == (int64_t)length, name, "a null buffer gives the length");
    check(entry(input, NULL, 100) == (int64_t)length, name, "a null buffer with a capacity gives the length");

    check(entry(input, one, 1) == (int64_t)length, name, "a buffer of one byte gives the length");
    check(one[0] == '\0' && one[1] == '#', name, "a buffer of one byte gets the NUL alone");

    /* Prefilling with '#' tells written bytes from untouched ones. For example, with the expected
       text "S \n" (length 3), the buffer must end as 'S', ' ', NUL. */
    memset(shorter, '#', length);
    check(entry(input, shorter, length) == (int64_t)length, name, "a short buffer gives the length");
    check(memcmp(shorter, expected, length - 1) == 0 && shorter[length - 1] == '\0', name,
          "a short buffer gets the text cut and a NUL");

    /* This is the size of the host's second call; the comparison includes the terminating NUL. */
    memset(exact, '#', length + 1);
    check(entry(input, exact, length + 1) == (int64_t)length, name, "length + 1 bytes give the length");
    check(memcmp(exact, expected, length + 1) == 0, name, "length + 1 bytes hold the text and its NUL");

    free(shorter);
    free(exact);
}

int main(void) {
    /* The line form has an S line for the title, N lines for modules and their types, P lines for
       settings and L lines for links. Its last line has no newline. */
    const char* line_form = "S Soft pluck\n"
                            "N voice voice@1\n"
                            "P voice glide 0.0\n"
                            "N osc osc.basic@1\n"
                            "P osc fine 7.0\n"
                            "P osc wave 2.0\n"
                            "N amp vca@1\n"
                            "N out out@1\n"
                            "L a1 voice freq osc freq\n"
                            "L a2 osc out amp in\n"
                            "L a3 amp out out in";
    /* Settings come out as words and units: wave 2.0 becomes Pulse and fine 7.0 becomes +7 ct. The
       zero glide is not written, and the three links collapse into one chain line. */
    const char* text = "# Vellora \xC2\xB7 Soft pluck\n"
                       "voice = Voice()\n"
                       "osc   = Oscillator(wave: Pulse, fine: +7 ct)\n"
                       "amp   = VCA()\n"
                       "\n"
                       "voice -> osc -> amp -> out\n";
    /* Read back, settings are whole numbers with wave before fine, link names become l1 to l3,
       glide does not return, and a final newline is added. */
    const char* lines_back = "S Soft pluck\n"
                             "N voice voice@1\n"
                             "N osc osc.basic@1\n"
                             "P osc wave 2\n"
                             "P osc fine 7\n"
                             "N amp vca@1\n"
                             "N out out@1\n"
                             "L l1 voice freq osc freq\n"
                             "L l2 osc out amp in\n"
                             "L l3 amp out out in\n";

    expect_result("se_patch_to_text", se_patch_to_text, line_form, text);
    /* A null input is taken as an empty patch, titled Untitled. */
    expect_result("se_patch_to_text", se_patch_to_text, NULL, "# Vellora \xC2\xB7 Untitled\n");
    expect_result("se_patch_from_text", se_patch_from_text, text, lines_back);
    /* A refused text is still a normal result: an E line with the line number and the message,
       under the same two-call convention. */
    expect_result("se_patch_from_text", se_patch_from_text, "osc = Osc()\n",
                  "E 1 There's no module called Osc\n");
    /* A null input reads as an empty patch: an S line with no title. */
    expect_result("se_patch_from_text", se_patch_from_text, NULL, "S \n");

    if (failures > 0) return 1;
    puts("patch-text entries behave as a C host expects");
    return 0;
}

// Writes the sound files that the host commands' tests play: a sine tone as a WAV file.
// usage: se-probe-tone-file PATH RATE SECONDS HZ
#include "testsupport/SoundFiles.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: se-probe-tone-file PATH RATE SECONDS HZ\n", stderr);
        return 2;
    }
    try {
        vltest::writeToneFile(argv[1], std::stod(argv[2]), std::stod(argv[3]), {std::stod(argv[4])}, 0.5f);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "se-probe-tone-file: %s\n", error.what());
        return 1;
    }
    return 0;
}

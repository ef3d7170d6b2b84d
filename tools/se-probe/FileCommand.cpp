/*
 * Reads all of standard input into memory, then hands it to vl::writeAtomically for the path;
 * status 2 for wrong arguments, 1 when input or the write fails.
 */
#include <cstdio>
#include <string>

#include "Commands.h"
#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/FileError.h"

namespace probe {

// Standard input, written to the file whole and atomically.
int fileCommand(Args args) {
    if (args.size() != 2 || args[0] != "write") return 2;
    const std::string path(args[1]);
    std::string bytes;
    char buffer[65536];
    // A short read ends the loop on error as well as at the end, so ferror tells the two apart.
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) bytes.append(buffer, read);
    if (std::ferror(stdin)) {
        std::fputs("se-probe: standard input could not be read\n", stderr);
        return 1;
    }
    try {
        vl::writeAtomically(path, bytes);
    } catch (const vl::FileError& error) {
        std::fprintf(stderr, "se-probe: %s: %s\n", path.c_str(), error.what());
        return 1;
    }
    return 0;
}

} // namespace probe

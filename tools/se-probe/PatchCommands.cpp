// se-probe patch: reads a sound file as the application does.
//   patch check FILE     "ok", or the PatchError that refuses the file, on one line
//   patch format FILE    the file as the writer makes it: keys sorted, two-space indentation
#include "Commands.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace probe {
namespace {

// The file's bytes, at most one past the reader's size limit (the reader refuses that much anyway).
bool readFile(std::string_view path, std::string& bytes) {
    std::ifstream file{std::string(path), std::ios::binary};
    if (!file) return false;
    bytes.resize(vl::Patch::maxFileBytes + 1);
    file.read(bytes.data(), std::streamsize(bytes.size()));
    if (file.bad()) return false;
    bytes.resize(std::size_t(file.gcount()));
    return true;
}

} // namespace

int patchCommand(Args args) {
    if (args.size() != 2 || (args[0] != "check" && args[0] != "format")) return 2;
    std::string bytes;
    if (!readFile(args[1], bytes)) {
        std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(args[1].size()), args[1].data());
        return 1;
    }
    try {
        const vl::Patch patch = vl::Patch::decode(bytes);
        std::puts(args[0] == "check" ? "ok" : patch.encoded().c_str());
        return 0;
    } catch (const vl::PatchError& error) {
        std::puts(error.what());
        return 1;
    }
}

} // namespace probe

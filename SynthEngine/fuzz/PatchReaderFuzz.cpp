// Feeds arbitrary bytes to the sound-file reader. Whatever it is given, the reader must return a
// patch or throw PatchError (nothing else, no crash, no undefined behaviour), and a patch it
// returns must survive being written and read again unchanged.
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what, const char* detail) {
    std::fprintf(stderr, "patch_reader_fuzz: %s: %s\n", what, detail);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    vl::Patch patch;
    try {
        patch = vl::Patch::decode(bytes);
    } catch (const vl::PatchError&) {
        return 0;
    } catch (const std::exception& error) {
        fail("the reader threw something other than PatchError", error.what());
    } catch (...) {
        fail("the reader threw something other than PatchError", "not even a std::exception");
    }

    const std::string written = patch.encoded();
    try {
        const vl::Patch again = vl::Patch::decode(written);
        if (!(again == patch)) fail("a patch changed on its way through its own file", written.c_str());
        if (again.encoded() != written)
            fail("a patch was written differently the second time", written.c_str());
    } catch (const std::exception& error) {
        fail("the reader refused what the writer wrote", error.what());
    }
    return 0;
}

// Feeds arbitrary sound files through the whole load: reading, flattening modules of your own, the
// engine's builder and the compile into a render graph, and a few buffers of sound. A file is
// loaded or refused with a PatchError; anything else, or an input slower than the time limit the
// test gives each one, is a finding.
#include "SynthEngine/bridge/SynthEngine.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"

#include "testsupport/FuzzTarget.h"

#include <cstdint>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<vl::Patch> patch =
        vlfuzz::readRefusingOnlyWith<vl::Patch, vl::PatchError>("patch_load_fuzz", vlfuzz::textOf(data, size));
    if (!patch) return 0;
    // One engine for every input: loads take over from each other as they do in the application.
    static vl::SynthEngine engine(256, 48000);
    try {
        engine.load(*patch);
    } catch (const vl::PatchError&) {
        return 0;
    }
    engine.noteOn(60, 0.8f);
    engine.renderOffline(512, 256);
    engine.allNotesOff();
    return 0;
}

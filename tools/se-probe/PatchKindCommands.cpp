// se-probe patch kind|synth: what the sound library makes of a sound file.
//   patch kind FILE      the sound's kind: from its tags, else guessed from its patch
//   patch synth FILE     the fixed-synth model it is tagged with, or "none"; then its panel's controls,
//                        "control<TAB>path<TAB>setting", or "control<TAB>-" for one without a target
#include "Commands.h"
#include "FileBytes.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"
#include "app/values/PatchKind.h"
#include "app/designs/Synth.h"

#include <cstdio>
#include <string>

namespace probe {

int patchKindCommand(Args args) {
    if (args.size() != 2 || (args[0] != "kind" && args[0] != "synth")) return 2;
    std::string bytes;
    if (!readFileBytes(args[1], vl::Patch::maxFileBytes, bytes)) {
        std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(args[1].size()), args[1].data());
        return 1;
    }
    vl::Patch patch;
    try {
        patch = vl::Patch::decode(bytes);
    } catch (const vl::PatchError& error) {
        std::puts(error.what());
        return 1;
    }
    const auto print = [](std::string_view text) { std::printf("%.*s", int(text.size()), text.data()); };
    if (args[0] == "kind") {
        print(vl::PatchKind::guess(patch).rawValue());
        print("\n");
        return 0;
    }
    const std::optional<vl::Synth> synth = vl::Synth::fromPatch(patch);
    if (!synth) {
        print("none\n");
        return 0;
    }
    print(synth->rawValue());
    print("\n");
    const vl::Patch flattened = patch.flattened();
    for (const vl::Synth::Control control : synth->controls()) {
        print(control.rawValue());
        if (const std::optional<vl::Synth::Target> target = control.targetInFlattened(flattened))
            std::printf("\t%s\t%s\n", target->path.c_str(), target->setting.c_str());
        else
            print("\t-\n");
    }
    return 0;
}

} // namespace probe

// se-probe patch validate FILE: the check the editing model makes of every new sound, on a sound file:
// "ok", or the refusal's message and, when it has words for people, a line "for people: " and them
// (exit status 1). A file that does not read prints its PatchError (exit status 1).
#include "Commands.h"
#include "FileBytes.h"
#include "Refusals.h"
#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"
#include "app/model/PatchValidation.h"

#include <cstdio>
#include <string>

namespace probe {

int patchValidateCommand(Args args) {
    if (args.size() != 2) return 2;
    std::string bytes;
    if (!readFileBytes(args[1], vl::Patch::maxFileBytes, bytes)) {
        std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(args[1].size()), args[1].data());
        return 1;
    }
    try {
        const vl::Patch patch = vl::Patch::decode(bytes);
        if (const auto refusal = vl::validatePatch(patch, vl::ModuleCatalog::shared())) {
            printRefusal(*refusal, "");
            return 1;
        }
        std::puts("ok");
        return 0;
    } catch (const vl::PatchError& error) {
        std::puts(error.what());
        return 1;
    }
}

} // namespace probe

// se-probe group: what the views of a module of your own read from the editing model: the level
// patch of its inside, and its ports (which carry audio, what each connects to outside).
#include "Commands.h"
#include "FileBytes.h"
#include "ProbeHost.h"
#include "Refusals.h"
#include "app/model/RefusalMessages.h"
#include "app/model/SynthModel.h"
#include "SynthEngine/patch/PatchError.h"

#include <cstdio>
#include <string>

namespace probe {

namespace {

// Decodes a sound file, opens it in an editing model on a null audio host, and reports on the
// module of your own at a path: for level, the encoded patch of its inside; for ports, its audio
// ports and what each group input or output node inside connects to outside. Unreadable,
// undecodable or refused sounds and a path with no such module give status 1; wrong arguments give
// 2.
std::string groupProbePortNames(const std::set<std::string>& names) {
    // The std::set keeps the names sorted, so they come out in alphabetical order, and "-" stands
    // for none, as for an unconnected port below.
    if (names.empty()) return "-";
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

} // namespace

int groupCommand(Args args) {
    if (args.size() != 3 || (args[0] != "level" && args[0] != "ports")) return 2;
    std::string bytes;
    if (!readFileBytes(args[1], vl::Patch::maxFileBytes, bytes)) {
        std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(args[1].size()), args[1].data());
        return 1;
    }
    vl::Patch sound;
    try {
        // Decoding comes before any host or model is made, so a malformed file fails with its own
        // message alone.
        sound = vl::Patch::decode(bytes);
    } catch (const vl::PatchError& error) {
        std::puts(error.what());
        return 1;
    }
    ProbeApplication application;
    std::unique_ptr<vl::AudioHost> host = nullOutputHost();
    if (!host) return 1;
    // The model starts on the default sound; open then replaces it and may refuse a sound that
    // decoded.
    vl::SynthModel model(*host, vl::Patch::defaultPatch(), nullptr);
    try {
        model.open(sound);
    } catch (const vl::PatchOperationError& refusal) {
        printRefusal(refusal, "refused: ");
        return 1;
    } catch (const vl::PatchError& error) {
        std::printf("refused: %s\n", vl::engineRefusalMessage(error).c_str());
        return 1;
    }
    const std::string path(args[2]);
    if (args[0] == "level") {
        const std::optional<vl::Patch> level = model.levelPatch(path);
        if (!level) {
            std::printf("no module of your own at %s\n", path.c_str());
            return 1;
        }
        std::puts(level->encoded().c_str());
        return 0;
    }
    const vl::Patch::Node* module = model.node(path);
    // A node that exists but is not a group is reported like a missing one.
    if (module == nullptr || !module->group()) {
        std::printf("no module of your own at %s\n", path.c_str());
        return 1;
    }
    std::printf("audio: %s\n", groupProbePortNames(model.audioPorts(path)).c_str());
    for (const vl::Patch::Node& inner : module->group()->nodes) {
        const bool input = inner.type == vl::Patch::groupInputType;
        if (!input && inner.type != vl::Patch::groupOutputType) continue;
        // The input flag picks which side of the port to follow; no connection prints "-".
        const std::optional<std::string> outside = model.outsideConnection(inner.id.str(), path, input);
        std::printf("%s %s: %s\n", input ? "input" : "output", inner.id.str().c_str(), outside.value_or("-").c_str());
    }
    return 0;
}

} // namespace probe

// se-probe rack FILE: the rack of a sound file as the rack view lays it out, without a window: the
// first card, then every row in order; a module card with its title, its insert ("The Euclid ring,
// 150 pt") and its knobs in rows of four (fillers as "·"), each knob as its title and value text, a
// spotlit one marked "*", an idle one with its note in brackets.
#include "Commands.h"
#include "FileBytes.h"
#include "ProbeHost.h"
#include "Refusals.h"
#include "SynthEngine/patch/PatchError.h"
#include "app/audio/AudioHost.h"
#include "app/model/RefusalMessages.h"
#include "app/model/SynthModel.h"
#include "app/rack/CardKnobs.h"
#include "app/rack/RackState.h"

#include <cstdio>
#include <string>
#include <utility>

namespace probe {
namespace {

std::string points(double value) {
    return std::to_string(int(value)) + " pt";
}

void printCard(const vl::SynthModel& model, const vl::Patch::Node& node, const vl::ModuleCatalog::Module& module) {
    std::printf("%s \"%s\"", node.id.c_str(), vl::cardTitle(node, module).c_str());
    if (const auto insert = vl::cardInsert(node.type, node.id)) {
        std::string size = insert->height ? ", " + points(*insert->height)
                           : insert->squareLimit ? ", up to " + points(*insert->squareLimit) + " square"
                                                 : std::string();
        std::printf(" [%s%s]", std::string(vl::insertName(insert->kind)).c_str(), size.c_str());
    }
    std::printf("\n");
    const auto params = vl::knobParams(module);
    for (const auto& row : vl::knobGrid(params.size())) {
        std::string line;
        for (const auto& cell : row) {
            line += line.empty() ? "  " : " | ";
            if (!cell) {
                line += "·";
                continue;
            }
            const vl::KnobLook look = vl::cardKnobLook(model, node, *params[*cell]);
            line += look.title + " " + look.scale.textFor(look.value) + (look.spotlit ? "*" : "");
            if (look.idle) line += " (" + *look.idle + ")";
        }
        std::printf("%s\n", line.c_str());
    }
}

} // namespace

int rackCommand(Args args) {
    if (args.size() != 1 || args[0].starts_with("-")) return 2;
    vl::Patch sound;
    {
        // The file's text goes once the sound is read from it.
        std::string bytes;
        if (!readFileBytes(args[0], vl::Patch::maxFileBytes, bytes)) {
            std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(args[0].size()), args[0].data());
            return 1;
        }
        try {
            sound = vl::Patch::decode(bytes);
        } catch (const vl::PatchError& error) {
            std::puts(error.what());
            return 1;
        }
    }
    ProbeApplication application;
    const std::unique_ptr<vl::AudioHost> host = nullOutputHost();
    if (!host) return 1;
    vl::SynthModel model(*host, vl::Patch::defaultPatch(), nullptr);
    try {
        model.open(std::move(sound));
    } catch (const vl::PatchOperationError& refusal) {
        printRefusal(refusal, "refused: ");
        return 1;
    } catch (const vl::PatchError& error) {
        std::printf("refused: %s\n", vl::engineRefusalMessage(error).c_str());
        return 1;
    }

    vl::RackState rack(model);
    const auto top = rack.topCard();
    std::printf("top card: %s\n", top ? top->c_str() : "none");
    const vl::ModuleCatalog& catalog = vl::ModuleCatalog::shared();
    for (const vl::RackRow& row : rack.rows()) {
        const vl::Patch::Node* node = model.node(row.id);
        switch (row.kind) {
        case vl::RackRow::Kind::module: printCard(model, *node, *catalog.module(node->type)); break;
        case vl::RackRow::Kind::moduleOfYourOwn:
            std::printf("%s (module of your own)\n", row.id.c_str());
            break;
        default: std::printf("%s\n", row.id.c_str()); break;
        }
    }
    return 0;
}

} // namespace probe

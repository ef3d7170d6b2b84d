// se-probe visual: the built-in visuals, a binding's source read from its text, and the art chain
// of a sound, as the visuals renderer and the visual tools read them.
//   visual list                    "id<TAB>name<TAB>knobs<TAB>summary", the knobs as
//                                  "Swirl 0…2 = 1; Ring speed 0.2…2 = 0.9; …"
//   visual binding TEXT [--song FILE.vlsong] [--track N]
//                                  "source-JSON<TAB>label", or "unknown source" (exit 1)
//   visual art FILE.vlpatch        the chain's part, steps, slots and source, or "no art chain"
#include "Commands.h"
#include "FileBytes.h"
#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/json/JsonDocument.h"
#include "SynthEngine/patch/Patch.h"
#include "app/clips/Song.h"
#include "app/shader/ShaderPrograms.h"
#include "app/visuals/BuiltInShader.h"
#include "app/visuals/VisualBindingText.h"
#include "app/visualsrender/ArtChain.h"

#include <charconv>
#include <cstdio>
#include <string>

namespace probe {
namespace {

// Builds "name min…max = default" from the parameter, with a single ellipsis character between the
// bounds and each number formatted as a knob shows it.
std::string knobRange(const vl::VisualParam& param) {
    return param.name + " " + vl::knobValueText(param.min) + "\u2026" + vl::knobValueText(param.max) + " = " +
           vl::knobValueText(param.defaultValue);
}

// Prints one line per built-in shader in the order BuiltInShader::all() gives them, and always
// succeeds. A shader with no parameters prints an empty knobs column, so the four tab-separated
// columns stay in place.
int listVisuals() {
    for (const vl::BuiltInShader& entry : vl::BuiltInShader::all()) {
        std::string knobs;
        for (const vl::VisualParam& param : entry.shader.params)
            knobs += (knobs.empty() ? "" : "; ") + knobRange(param);
        std::printf("%s\t%s\t%s\t%s\n", entry.id.c_str(), entry.shader.name.c_str(), knobs.c_str(),
                    entry.summary.c_str());
    }
    return 0;
}

// The first argument is the binding text, and the options after it come in name-value pairs. An
// option without a value, or any unknown word, returns 2 so main prints the usage.
int bindingSource(Args args) {
    if (args.empty()) return 2;
    const std::string_view text = args[0];
    std::string_view songPath;
    // Without --track the text's default track is 0.
    std::int64_t track = 0;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--song" && i + 1 < args.size()) {
            songPath = args[++i];
        } else if (args[i] == "--track" && i + 1 < args.size()) {
            const std::string_view n = args[++i];
            // A signed parse, so a leading minus is read rather than refused; only an unreadable
            // start is rejected.
            if (std::from_chars(n.data(), n.data() + n.size(), track).ec != std::errc()) return 2;
        } else {
            return 2;
        }
    }
    std::optional<vl::Song> song;
    if (!songPath.empty()) {
        std::string bytes;
        // Read and decode failures exit 1. The read error goes to stderr, while the decode message
        // goes to stdout like the command's other output.
        if (!readFileBytes(songPath, vl::Song::maxFileBytes, bytes)) {
            std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(songPath.size()), songPath.data());
            return 1;
        }
        try {
            song = vl::Song::decode(bytes);
        } catch (const std::exception& error) {
            std::printf("%s\n", error.what());
            return 1;
        }
    }
    // Each entry points at a patch inside song, so song must stay in place and unchanged until the
    // last use of tracks below.
    std::vector<vl::BindingTrack> tracks;
    if (song)
        for (const vl::Song::Track& songTrack : song->tracks)
            tracks.push_back({songTrack.name, &songTrack.patch});
    // With no song the functions get nullopt rather than an empty span, which keeps "no song
    // given" apart from a song with no tracks.
    const auto named = song ? std::optional<std::span<const vl::BindingTrack>>(tracks) : std::nullopt;
    // The parsed track number is passed along for texts that name no track themselves.
    const std::optional<vl::VisualBinding::Source> source = vl::bindingSourceFromText(text, named, track);
    if (!source) {
        std::puts("unknown source");
        return 1;
    }
    // The same named tracks feed the label, so a label can name a song track just as the parse
    // could.
    std::printf("%s\t%s\n", vl::VisualBinding::sourceToJson(*source).dump().c_str(),
                vl::bindingSourceLabel(*source, named).c_str());
    return 0;
}

// Takes exactly one argument, the sound file.
int artChain(Args args) {
    if (args.size() != 1) return 2;
    std::string bytes;
    if (!readFileBytes(args[0], vl::Patch::maxFileBytes, bytes)) {
        std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(args[0].size()), args[0].data());
        return 1;
    }
    vl::Patch sound;
    try {
        sound = vl::Patch::decode(bytes);
    } catch (const std::exception& error) {
        std::printf("%s\n", error.what());
        return 1;
    }
    // A sound without an art chain prints "no art chain" and still exits 0, unlike an unknown
    // binding source, which exits 1.
    const std::optional<vl::ArtChain> chain = vl::ArtChain::make(sound, 0, vl::ModuleCatalog::shared());
    if (!chain) {
        std::puts("no art chain");
        return 0;
    }
    // Prints the part, then one line per step as node and type, then each slot as index and
    // node.param, and finally the chain's source text after a "source" line.
    std::printf("part %d\n", chain->part);
    for (const vl::ArtChain::Step& step : chain->steps)
        std::printf("step %s %s\n", step.node.c_str(), step.type.c_str());
    for (const vl::ArtChain::Slot& slot : chain->slots)
        std::printf("slot %d %s.%s\n", slot.index, slot.node.c_str(), slot.param.c_str());
    std::printf("source\n%s\n", chain->source.c_str());
    return 0;
}

} // namespace

// Routes to a subcommand with the subcommand word removed from the arguments. "list" with extra
// arguments, a missing subcommand or an unknown one all return 2.
int visualCommand(Args args) {
    if (args.empty()) return 2;
    if (args[0] == "list" && args.size() == 1) return listVisuals();
    if (args[0] == "binding") return bindingSource(args.subspan(1));
    if (args[0] == "art") return artChain(args.subspan(1));
    return 2;
}

} // namespace probe

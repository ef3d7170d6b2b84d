// se-probe design|audition: sound designs and auditions, through the code the application uses.
//   design compile FILE.json [-o OUT.vlpatch]   a design written as JSON compiled to its sound file
//   design level FILE.vlpatch|ID --note N       the loudness of one held note (measureDesignLevel)
//   design list [--base|--song-parts]            the factory designs: slug, name, kind, target level
//                                               and "new" for those with the New badge, tab-separated
//   design patch SLUG                           a factory design's compiled sound file
//   design levels                               every factory design's level on its kind's test note:
//                                               slug, note, measured, target, dB off the target
//   audition FILE.vlpatch|ID [--kind K] [--rate R] [-o OUT.wav]
//                                               the audition rendered offline: its kind, frames,
//                                               seconds and whether it is audible
// A sound is a file, or when no file has that name, the id of a factory sound.
#include "Arguments.h"
#include "Commands.h"
#include "FileBytes.h"
#include "SynthEngine/bridge/SynthEngine.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"
#include "SynthEngine/wav/WavWriter.h"
#include "app/designs/Audition.h"
#include "app/designs/DesignJson.h"
#include "app/designs/FactoryDesigns.h"
#include "app/library/FactoryPatches.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace probe {

namespace {

// The sound named by a file or a factory id; none, with the reason printed, when neither reads.
// Throws the file's PatchError when the file does not read as a sound.
std::optional<vl::Patch> designProbeSound(std::string_view name) {
    std::error_code error;
    if (std::filesystem::is_regular_file(std::filesystem::path(name), error)) {
        std::string bytes;
        if (!readFileBytes(name, vl::Patch::maxFileBytes, bytes)) {
            std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(name.size()), name.data());
            return std::nullopt;
        }
        return vl::Patch::decode(bytes);
    }
    for (const vl::Patch& patch : vl::factoryPatches())
        if (patch.id == name) return patch;
    std::fprintf(stderr, "se-probe: no file or factory sound %.*s\n", int(name.size()), name.data());
    return std::nullopt;
}

int designCompile(Args args) {
    std::string_view input, output;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size())
            output = args[++i];
        else if (input.empty() && !args[i].starts_with("-"))
            input = args[i];
        else
            return 2;
    }
    if (input.empty()) return 2;
    std::string bytes;
    if (!readFileBytes(input, vl::maxDesignFileBytes, bytes)) {
        std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(input.size()), input.data());
        return 1;
    }
    vl::SoundDesign design;
    try {
        design = vl::readDesignJson(bytes);
    } catch (const vl::DesignReadError& error) {
        std::printf("%s\n", error.what());
        return 1;
    }
    const std::string encoded = design.makePatch().encoded();
    if (output.empty()) {
        std::printf("%s\n", encoded.c_str());
        return 0;
    }
    std::ofstream file{std::string(output), std::ios::binary | std::ios::trunc};
    file << encoded << '\n';
    if (!file) {
        std::fprintf(stderr, "se-probe: cannot write %.*s\n", int(output.size()), output.data());
        return 1;
    }
    return 0;
}

int designLevel(Args args) {
    std::string_view sound;
    std::optional<int> note;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--note" && i + 1 < args.size()) {
            int value = 0;
            if (!parseNumber(args[++i], value) || value < 0 || value > 127) return 2;
            note = value;
        } else if (sound.empty() && !args[i].starts_with("-")) {
            sound = args[i];
        } else {
            return 2;
        }
    }
    if (sound.empty() || !note) return 2;
    try {
        const std::optional<vl::Patch> patch = designProbeSound(sound);
        if (!patch) return 1;
        std::printf("level %.6f\n", double(vl::measureDesignLevel(*patch, std::uint8_t(*note))));
    } catch (const vl::PatchError& error) {
        std::printf("%s\n", error.what());
        return 1;
    }
    return 0;
}

int designList(Args args) {
    const std::vector<vl::SoundDesign>* designs = &vl::factoryDesigns();
    if (args.size() > 1) return 2;
    if (args.size() == 1) {
        if (args[0] == "--base")
            designs = &vl::baseDesigns();
        else if (args[0] == "--song-parts")
            designs = &vl::songPartDesigns();
        else
            return 2;
    }
    for (const vl::SoundDesign& design : *designs) {
        const std::string_view kind = design.kind.rawValue();
        std::printf("%s\t%s\t%.*s\t%.3f%s\n", design.slug.c_str(), design.name.c_str(), int(kind.size()), kind.data(),
                    double(design.targetLevel()), vl::newFactoryNames().contains(design.name) ? "\tnew" : "");
    }
    return 0;
}

int designPatch(Args args) {
    if (args.size() != 1) return 2;
    const vl::SoundDesign* design = vl::findFactoryDesign(args[0]);
    if (!design) {
        std::printf("%s\n", vl::unknownDesignMessage(args[0]).c_str());
        return 1;
    }
    std::printf("%s\n", design->makePatch().encoded().c_str());
    return 0;
}

int designLevels(Args args) {
    if (!args.empty()) return 2;
    int status = 0;
    for (const vl::SoundDesign& design : vl::factoryDesigns()) {
        const int note = vl::designTestNote(design.kind);
        try {
            const float measured = vl::measureDesignLevel(design.makePatch(), std::uint8_t(note));
            const float target = design.targetLevel();
            const double off = measured > 0 ? 20 * std::log10(double(measured) / double(target)) : -200.0;
            std::printf("%s %d %.4f %.3f %+.2f\n", design.slug.c_str(), note, double(measured), double(target), off);
        } catch (const vl::PatchError& error) {
            std::printf("%s %d refused: %s\n", design.slug.c_str(), note, error.what());
            status = 1;
        }
    }
    return status;
}

} // namespace

int designCommand(Args args) {
    if (args.empty()) return 2;
    if (args[0] == "compile") return designCompile(args.subspan(1));
    if (args[0] == "level") return designLevel(args.subspan(1));
    if (args[0] == "list") return designList(args.subspan(1));
    if (args[0] == "patch") return designPatch(args.subspan(1));
    if (args[0] == "levels") return designLevels(args.subspan(1));
    return 2;
}

int auditionCommand(Args args) {
    std::string_view sound, output;
    std::optional<vl::PatchKind> kind;
    double rate = 48000;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--kind" && hasValue) {
            kind = vl::PatchKind::fromRawValue(args[++i]);
            if (!kind) return 2;
        } else if (args[i] == "--rate" && hasValue) {
            if (!parseNumber(args[++i], rate) || !(rate >= 8000 && rate <= 384000)) return 2;
        } else if (args[i] == "-o" && hasValue) {
            output = args[++i];
        } else if (sound.empty() && !args[i].starts_with("-")) {
            sound = args[i];
        } else {
            return 2;
        }
    }
    if (sound.empty()) return 2;
    vl::StereoSamples samples;
    try {
        const std::optional<vl::Patch> patch = designProbeSound(sound);
        if (!patch) return 1;
        const vl::PatchKind played = kind.value_or(vl::PatchKind::guess(*patch));
        samples = vl::renderAudition(*patch, played, rate);
        std::printf("kind %.*s\n", int(played.rawValue().size()), played.rawValue().data());
    } catch (const vl::PatchError& error) {
        std::printf("%s\naudible no\n", error.what());
        return 1;
    }
    std::printf("frames %zu\nseconds %.6f\naudible %s\n", samples.left.size(), double(samples.left.size()) / rate,
                vl::isAudible(samples) ? "yes" : "no");
    if (!output.empty()) {
        try {
            vl::WavWriter::writeStereo(samples.left, samples.right, std::int64_t(rate), std::filesystem::path(output));
        } catch (const std::filesystem::filesystem_error& error) {
            std::fprintf(stderr, "se-probe: %s\n", error.what());
            return 1;
        }
    }
    return 0;
}

} // namespace probe

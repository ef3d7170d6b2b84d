// se-probe controls: control sets, their files and the control library.
//   controls check FILE          "ok", the set's name, id and number of controls (tab apart), or the
//                                refusal's message and exit status 1
//   controls format FILE         the file as the writer writes it
//   controls library             the sets offered: name, id, "yours" or "built-in", control ids joined
//                                by "," (tab apart), one a line
//   controls import FILE         the file imported into the user's library: the "Controls" alert's text
//                                (exit status 1 when refused or not a controls file)
//   controls strip PICTURE knob|switch [--name N]
//                                a picture strip added to "My strips": the set's id and the control's id
//   controls find REF            the built-in set's name and the control's id, or exit status 1
//   controls export FILE|SET DIR a controls file, or a set of the library by id or name, written to DIR
//                                under the name it is shared as: the path written
#include "Commands.h"

#include "SynthEngine/faces/FacePictures.h"
#include "app/controls/ControlLibrary.h"
#include "app/controls/ControlSetFile.h"
#include "app/controls/OpenControlSets.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace probe {

namespace {

using vl::ControlLibrary;
using vl::ControlSet;

void printLine(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

int refused(const std::string& message) {
    printLine(message);
    return 1;
}

// The bytes of a controls file or the refusal a reader gives.
std::optional<std::string> controlsBytes(std::string_view path, std::string& refusal) {
    std::optional<vl::PatchOperationError> tooLarge;
    auto bytes = ControlLibrary::readControlsFile(std::filesystem::path(path), &tooLarge);
    if (tooLarge) refusal = tooLarge->message;
    else if (!bytes) refusal = vl::OpenControlSets::unreadable;
    return bytes;
}

std::optional<ControlSet> readSet(std::string_view path) {
    std::string refusal;
    const auto bytes = controlsBytes(path, refusal);
    if (!bytes) {
        printLine(refusal);
        return std::nullopt;
    }
    try {
        return vl::checkControlsFile(*bytes);
    } catch (const vl::PatchOperationError& error) {
        printLine(error.message);
        return std::nullopt;
    }
}

std::string joinedIds(const ControlSet& set) {
    std::string ids;
    for (const auto& control : set.controls) ids += (ids.empty() ? "" : ",") + control.id;
    return ids;
}

} // namespace

int controlsCommand(Args args) {
    if (args.empty()) return 2;
    const std::string_view what = args[0];
    if ((what == "check" || what == "format") && args.size() == 2) {
        const auto set = readSet(args[1]);
        if (!set) return 1;
        if (what == "format") {
            const std::string text = ControlSet::fileData(*set);
            std::fwrite(text.data(), 1, text.size(), stdout);
            return 0;
        }
        printLine("ok\t" + set->name + "\t" + set->id + "\t" + std::to_string(set->controls.size()));
        return 0;
    }
    if (what == "library" && args.size() == 1) {
        ControlLibrary& library = ControlLibrary::shared();
        for (const ControlSet& set : library.allSets())
            printLine(set.name + "\t" + set.id + "\t" +
                      (library.isBuiltIn(set.id) && std::none_of(library.sets().begin(), library.sets().end(),
                                                                 [&](const ControlSet& own) { return own.id == set.id; })
                           ? "built-in"
                           : "yours") +
                      "\t" + joinedIds(set));
        return 0;
    }
    if (what == "import" && args.size() == 2) {
        const std::filesystem::path path(args[1]);
        if (!vl::OpenControlSets::isControlsFile(path)) return refused("Not a controls file; nothing imported.");
        try {
            printLine(vl::OpenControlSets::importedMessage(
                ControlLibrary::shared().importFile(path, vl::OpenControlSets::unreadable)));
            return 0;
        } catch (const vl::PatchOperationError& error) {
            return refused(error.message);
        }
    }
    if (what == "strip" && (args.size() == 3 || (args.size() == 5 && args[3] == "--name"))) {
        using Kind = ControlSet::Control::Kind;
        if (args[2] != "knob" && args[2] != "switch") return 2;
        const std::filesystem::path path(args[1]);
        std::string bytes;
        {
            std::FILE* file = std::fopen(path.c_str(), "rb");
            if (!file) return refused("That file couldn't be read.");
            char buffer[65536];
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
                bytes.append(buffer, got);
                if (bytes.size() > (std::size_t(64) << 20)) break;
            }
            std::fclose(file);
        }
        const std::string name = args.size() == 5 ? std::string(args[4]) : path.stem().string();
        try {
            const auto picture = vl::importFacePicture(
                std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), name, 0, true);
            const auto [set, control] =
                ControlLibrary::shared().importStrips(picture, args[2] == "knob" ? Kind::knob : Kind::switchControl);
            printLine(set.id + "\t" + control);
            return 0;
        } catch (const vl::PatchOperationError& error) {
            return refused(error.message);
        }
    }
    if (what == "find" && args.size() == 2) {
        const auto found = vl::findBuiltInControl(args[1]);
        if (!found) return 1;
        printLine(found->first.name + "\t" + found->second.id);
        return 0;
    }
    if (what == "export" && args.size() == 3) {
        std::optional<ControlSet> set;
        if (std::filesystem::exists(std::filesystem::path(args[1]))) {
            set = readSet(args[1]);
            if (!set) return 1;
        } else {
            for (const ControlSet& offered : ControlLibrary::shared().allSets())
                if (offered.id == args[1] || offered.name == args[1]) {
                    set = offered;
                    break;
                }
            if (!set) return refused("No set " + std::string(args[1]) + " in the library.");
        }
        const auto path = std::filesystem::path(args[2]) / vl::ControlSetFile::fileName(*set);
        try {
            vl::ControlSetFile::write(*set, path);
        } catch (const std::exception& error) {
            return refused(error.what());
        }
        printLine(path.string());
        return 0;
    }
    return 2;
}

} // namespace probe

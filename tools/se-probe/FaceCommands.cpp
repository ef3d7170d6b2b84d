// se-probe face: the faces of modules of your own and their pictures, as the application sees them.
//   face text FILE.vlpatch PATH      the face of the module at that node path as view code
//   face outline FILE.vlpatch PATH   one line per row of the face editor's outline: depth, id, kind
//   face check FILE.vlpatch          "ok", or the first face-picture problem of the sound
//   face import PICTURE [--name NAME] [--frames N | --detect] [-o OUT]
//                                    the picture as a face takes it: id, format, size, frames and
//                                    bytes, or the refusal; -o writes the picture's data
#include "Commands.h"
#include "FileBytes.h"
#include "SynthEngine/faces/FacePictures.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

namespace probe {
namespace {

int cannotRead(std::string_view path) {
    std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(path.size()), path.data());
    return 1;
}

// The sound in a file; prints its PatchError and answers none when it does not read.
std::optional<vl::Patch> readFaceSound(std::string_view path) {
    std::string bytes;
    if (!readFileBytes(path, vl::Patch::maxFileBytes, bytes)) {
        cannotRead(path);
        return std::nullopt;
    }
    try {
        return vl::Patch::decode(bytes);
    } catch (const vl::PatchError& error) {
        std::puts(error.what());
        return std::nullopt;
    }
}

// The module at a node path with its face; prints why not and answers none when there is none.
const vl::Patch::Group* faceAt(const vl::Patch& sound, std::string_view path) {
    const vl::Patch::Node* node = sound.node(path);
    if (node == nullptr) {
        std::printf("no node at %.*s\n", int(path.size()), path.data());
        return nullptr;
    }
    if (!node->group() || !node->group()->panel) {
        std::printf("%.*s has no face\n", int(path.size()), path.data());
        return nullptr;
    }
    return &*node->group();
}

int faceText(std::string_view file, std::string_view path) {
    const auto sound = readFaceSound(file);
    if (!sound) return 1;
    const vl::Patch::Group* group = faceAt(*sound, path);
    if (group == nullptr) return 1;
    std::puts(group->panel->codeText("", group->images.value_or(std::vector<vl::PanelImage>{})).c_str());
    return 0;
}

int faceOutline(std::string_view file, std::string_view path) {
    const auto sound = readFaceSound(file);
    if (!sound) return 1;
    const vl::Patch::Group* group = faceAt(*sound, path);
    if (group == nullptr) return 1;
    for (const vl::PanelView::OutlineRow& row : group->panel->outlineRows()) {
        // The kind as the file names it, so that a kind from a newer version shows as itself.
        const std::string kind = row.view.unknownKind.value_or(std::string(vl::PanelView::rawValue(row.view.kind)));
        std::printf("%d %s %s\n", row.depth, row.view.id.c_str(), kind.c_str());
    }
    return 0;
}

int faceCheck(std::string_view file) {
    const auto sound = readFaceSound(file);
    if (!sound) return 1;
    if (const auto problem = vl::firstFacePictureProblem(sound->nodes)) {
        std::puts(problem->message.c_str());
        return 1;
    }
    std::puts("ok");
    return 0;
}

int faceImport(Args args) {
    std::string_view picturePath, out, name;
    bool named = false, detect = false, counted = false;
    std::int64_t frames = 1;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--name" && hasValue) {
            name = args[++i];
            named = true;
        } else if (args[i] == "--frames" && hasValue) {
            const std::string_view text = args[++i];
            const auto read = std::from_chars(text.data(), text.data() + text.size(), frames);
            if (read.ec != std::errc() || read.ptr != text.data() + text.size()) return 2;
            counted = true;
        } else if (args[i] == "--detect") {
            detect = true;
        } else if (args[i] == "-o" && hasValue) {
            out = args[++i];
        } else if (picturePath.empty() && !args[i].starts_with("-")) {
            picturePath = args[i];
        } else {
            return 2;
        }
    }
    if (picturePath.empty() || (detect && counted)) return 2;

    // A picture past 1 GB is no face picture, and is not read whole to find that out.
    constexpr std::size_t readLimit = std::size_t(1) << 30;
    std::string bytes;
    if (!readFileBytes(picturePath, readLimit, bytes)) return cannotRead(picturePath);
    if (bytes.size() > readLimit) {
        std::puts("That picture is too large for a face.");
        return 1;
    }
    // Without a name, the file's, as the face editor names a picture dropped on it.
    const std::string fileName = std::filesystem::path(picturePath).stem().string();
    const vl::Bytes data(bytes.begin(), bytes.end());
    try {
        const vl::PanelImage picture = vl::importFacePicture(data, named ? name : fileName, frames, detect);
        const auto format = vl::pictureFormat(picture.data);
        std::printf("%s %.*s %lld x %lld, %lld %s, %s, “%s”\n", picture.id.c_str(),
                    int(vl::pictureFormatName(*format).size()), vl::pictureFormatName(*format).data(),
                    static_cast<long long>(picture.width), static_cast<long long>(picture.height),
                    static_cast<long long>(picture.frames), picture.frames == 1 ? "frame" : "frames",
                    vl::byteCountText(std::int64_t(picture.data.size())).c_str(), picture.name.c_str());
        if (!out.empty()) {
            std::ofstream file{std::string(out), std::ios::binary | std::ios::trunc};
            file.write(reinterpret_cast<const char*>(picture.data.data()), std::streamsize(picture.data.size()));
            if (!file.flush()) {
                std::fprintf(stderr, "se-probe: cannot write %.*s\n", int(out.size()), out.data());
                return 1;
            }
        }
        return 0;
    } catch (const vl::PatchOperationError& refusal) {
        std::puts(refusal.message.c_str());
        return 1;
    }
}

} // namespace

int faceCommand(Args args) {
    if (args.empty()) return 2;
    try {
        if (args[0] == "text" && args.size() == 3) return faceText(args[1], args[2]);
        if (args[0] == "outline" && args.size() == 3) return faceOutline(args[1], args[2]);
        if (args[0] == "check" && args.size() == 2) return faceCheck(args[1]);
        if (args[0] == "import") return faceImport(args);
        return 2;
    } catch (const std::bad_alloc&) {
        std::fputs("se-probe: out of memory\n", stderr);
        return 1;
    }
}

} // namespace probe

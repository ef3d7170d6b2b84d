// The steps of se-probe edit that the open sound's model offers by itself: a sound applied through the
// validated road, Undo and Redo, and requests.
#include "EditSteps.h"

#include "FileBytes.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"
#include "platform/foundation/UndoManager.h"

#include <stdexcept>
#include <vector>

namespace probe {
namespace {

// apply FILE NAME: the file's modules, links and macros in place of the open sound's, checked and
// committed under NAME.
std::optional<std::string> apply(vl::SynthModel& model, Args args) {
    std::string bytes;
    if (!readFileBytes(args[0], vl::Patch::maxFileBytes, bytes))
        throw std::runtime_error("cannot read " + std::string(args[0]));
    const vl::Patch source = vl::Patch::decode(bytes);
    vl::Patch edited = model.patch();
    edited.nodes = source.nodes;
    edited.links = source.links;
    edited.macros = source.macros;
    model.commitChecked(std::move(edited), args[1]);
    return std::nullopt;
}

// Undo or Redo: the name of the step taken back or brought back, when one was.
std::optional<std::string> undo(vl::SynthModel& model, Args) {
    const bool can = model.undoManager().canUndo() && !model.isApplyingRequest();
    const std::string name = model.undoManager().undoActionName().toStdString();
    model.undo();
    return can ? std::optional(name) : std::optional(std::string());
}

std::optional<std::string> redo(vl::SynthModel& model, Args) {
    const bool can = model.undoManager().canRedo() && !model.isApplyingRequest();
    const std::string name = model.undoManager().redoActionName().toStdString();
    model.redo();
    return can ? std::optional(name) : std::optional(std::string());
}

std::optional<std::string> begin(vl::SynthModel& model, Args args) {
    model.beginRequest(std::string(args[0]));
    return std::nullopt;
}

std::optional<std::string> end(vl::SynthModel& model, Args) {
    model.endRequest();
    return std::nullopt;
}

constexpr EditStep steps[] = {
    {"apply", 2, "apply FILE NAME", apply},
    {"undo", 0, "undo", undo},
    {"redo", 0, "redo", redo},
    {"begin", 1, "begin TITLE", begin},
    {"end", 0, "end", end},
    {"code", 1, "code TEXTFILE", applyCodeStep},
};

} // namespace

std::span<const EditStep> editSteps() {
    static const std::vector<EditStep> all = [] {
        std::vector<EditStep> made(std::begin(steps), std::end(steps));
        for (const EditStep& step : moduleEditSteps()) made.push_back(step);
        for (const EditStep& step : pluginEditSteps()) made.push_back(step);
        for (const EditStep& step : ownModuleEditSteps()) made.push_back(step);
        for (const EditStep& step : faceEditSteps()) made.push_back(step);
        return made;
    }();
    return all;
}

} // namespace probe

/*
 * Builds the data behind a module card's port line and behind one port node's card.
 * ModulePortsModel copies each catalogue input and output, in order, into a chip holding its name
 * and the wire kind that kindOf picks. PortCardModel keeps whether its node is a group input, its
 * path, its id and its outside connection, and builds its title, symbol and spoken text from them
 * on each call.
 */
#include "app/ownmodules/ModulePortsModel.h"

namespace vl {
namespace {

// Joins the names with ", " and puts nothing before the first: chips "in" and "cv" give "in, cv",
// and no chips give an empty string.
std::string joined(const std::vector<PortChip>& chips) {
    std::string text;
    for (const PortChip& chip : chips) text += (text.empty() ? "" : ", ") + chip.name;
    return text;
}

} // namespace

ModulePortsModel::ModulePortsModel(const ModuleCatalog::Module& module, const std::set<std::string>& audio) {
    inputs_.reserve(module.inputs.size());
    outputs_.reserve(module.outputs.size());
    for (const ModuleCatalog::Port& port : module.inputs) inputs_.push_back({port.name, kindOf(port, audio)});
    for (const ModuleCatalog::Port& port : module.outputs) outputs_.push_back({port.name, kindOf(port, audio)});
}

std::string ModulePortsModel::accessibleLabel() const {
    return "Inputs: " + joined(inputs_) + ". Outputs: " + joined(outputs_) + ".";
}

// The type test runs first, so a "midi" or "notes" port stays midi even when its name is also in
// the audio set.
FlowLayout::LinkKind ModulePortsModel::kindOf(const ModuleCatalog::Port& port, const std::set<std::string>& audio) {
    if (port.type == "midi" || port.type == "notes") return FlowLayout::LinkKind::midi;
    return audio.contains(port.name) ? FlowLayout::LinkKind::audio : FlowLayout::LinkKind::control;
}

PortCardModel::PortCardModel(const Patch::Node& node, std::string path, std::optional<std::string> outside)
    : input_(node.type == Patch::groupInputType), path_(std::move(path)), name_(node.id.str()),
      outside_(std::move(outside)) {}

std::string PortCardModel::title() const {
    return input_ ? "Input" : "Output";
}

std::string PortCardModel::symbol() const {
    return input_ ? "arrow.down.right.circle.fill" : "arrow.up.right.circle.fill";
}

std::string PortCardModel::connection() const {
    if (outside_) return (input_ ? "from " : "to ") + *outside_;
    return input_ ? "nothing comes in" : "goes nowhere";
}

std::string PortCardModel::accessibleLabel() const {
    return title() + ", " + name_ + ", " + connection();
}

} // namespace vl

// The ports of a module of your own, without a widget: the line of coloured chips on its card (inputs,
// an arrow, outputs, each coloured like the flow's wires of its kind) and the card of one port node
// inside the open module (input or output, its name, and what it connects to outside).
//
// Threads: main thread.
#pragma once

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/Patch.h"
#include "app/flow/FlowLayout.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vl {

// One chip of the ports line.
struct PortChip {
    std::string name;
    FlowLayout::LinkKind kind = FlowLayout::LinkKind::control; // audio, control or midi
    bool operator==(const PortChip&) const = default;
};

class ModulePortsModel {
public:
    // The module's effective catalogue entry and the names of its ports that carry audio.
    ModulePortsModel(const ModuleCatalog::Module& module, const std::set<std::string>& audio);

    // The chips in catalogue order.
    const std::vector<PortChip>& inputs() const { return inputs_; }
    const std::vector<PortChip>& outputs() const { return outputs_; }
    // "Inputs: in, cv. Outputs: out."
    std::string accessibleLabel() const;

    // midi for a port of type "midi" or "notes"; else audio when its name is in the set; else control.
    static FlowLayout::LinkKind kindOf(const ModuleCatalog::Port& port, const std::set<std::string>& audio);

private:
    std::vector<PortChip> inputs_;
    std::vector<PortChip> outputs_;
};

// The card of one port node inside an open module of your own.
class PortCardModel {
public:
    // The port node ("port.in@1" an input, anything else an output), its path and what it connects
    // to outside (none when nothing does).
    PortCardModel(const Patch::Node& node, std::string path, std::optional<std::string> outside);

    bool isInput() const { return input_; }
    const std::string& path() const { return path_; }
    const std::string& name() const { return name_; }
    // "Input" or "Output".
    std::string title() const;
    // "arrow.down.right.circle.fill" for an input, "arrow.up.right.circle.fill" for an output.
    std::string symbol() const;
    // "from " or "to " and the outside text; else "nothing comes in" or "goes nowhere".
    std::string connection() const;
    // What assistive technology reads: the title, the name and the connection, in order.
    std::string accessibleLabel() const;

private:
    bool input_;
    std::string path_;
    std::string name_;
    std::optional<std::string> outside_;
};

} // namespace vl

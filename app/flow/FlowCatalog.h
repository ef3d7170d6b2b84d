// The flow editor's reading of the engine's module catalogue: for every module type its title,
// section, ports with their signal types and roles, and settings with their ranges. Decoded once per
// process from the engine's catalogue text and read-only afterwards, so any thread may read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class FlowCatalog {
public:
    // What a port carries, as the catalogue words it.
    enum class PortType : std::uint8_t { signal, midi, notes, value, visual };
    // "signal", "midi", "notes", "value" or "visual".
    static std::string_view rawValue(PortType type);
    // The type of one of the five words (compared exactly); none for any other text.
    static std::optional<PortType> portTypeFromRawValue(std::string_view word);

    // One input or output port of a module type.
    struct Port {
        std::string name; // the port name that links use
        PortType type = PortType::signal;
        double defaultValue = 0;          // the value an input takes while nothing is wired to it
        std::optional<std::string> role;  // "audio", "control", "gate", "trigger", "through", "notes", …
        std::optional<std::string> label; // a display label; never read from the catalogue text
        bool operator==(const Port&) const = default;
    };

    // One setting of a module type.
    struct Param {
        std::string name;
        double defaultValue = 0;
        double min = 0;
        double max = 0;
        bool operator==(const Param&) const = default;
    };

    // One module type.
    struct Module {
        std::string type;                   // the module type id, such as "osc.basic@1"
        std::string title;                  // the display title
        std::optional<std::string> section; // "voice", "global", "notes", "any" or any other word as written
        std::vector<Port> inputs;           // in catalogue order
        std::vector<Port> outputs;          // in catalogue order
        std::vector<Param> params;          // in catalogue order
        bool operator==(const Module&) const = default;
    };

    FlowCatalog() = default;
    // A catalogue of these modules; a type that repeats is found as its first occurrence.
    explicit FlowCatalog(std::vector<Module> modules);

    // Every module in the order of the catalogue text, repeated types included.
    const std::vector<Module>& modules() const { return modules_; }
    // The module of a type id (its first occurrence), or none. Points into this catalogue.
    const Module* byType(std::string_view type) const;

    // The display title of a type id: the catalogue's title (also when empty), else the text before
    // the first "@" that has any ("fx.reverb@2" gives "fx.reverb"), else the type id unchanged.
    std::string title(std::string_view type) const;
    // Whether the catalogue has the type and its section is exactly "notes".
    bool isNoteModule(std::string_view type) const;

    // The process-wide catalogue, decoded from the engine's catalogue text on first use (once, even
    // when first used from several threads at a time) and never reloaded.
    static const FlowCatalog& shared();
    // The catalogue of a catalogue text: a JSON array of module objects. A text that does not decode
    // (malformed JSON, a missing required key, a value of the wrong JSON type, a port type outside
    // the five words) gives the empty catalogue and a warning with the reason under the log category
    // "flow".
    static FlowCatalog decode(std::string_view text);
    // The catalogue text, keys in the order "type", "title", "section" (when present), "inputs",
    // "outputs", "params"; a port writes "name", "type", "role" (when present), "default" and never
    // its label; a setting "name", "min", "max", "default".
    std::string encoded() const;

    bool operator==(const FlowCatalog& other) const { return modules_ == other.modules_; }

private:
    std::vector<Module> modules_;
    std::map<std::string, std::size_t, std::less<>> byType_; // type id to its first index in modules_
};

} // namespace vl

// Small builders that keep the registry tables readable. Only the registration files use them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modules/ModuleInfo.h"
#include "modules/NoteLengths.h"

namespace se::graph::kinds {

// Which section a kind runs in; hosted kinds run in the global section.
enum class Section { Voice, Global, Notes, Any, Hosted };

// Ports: an input's default is what it reads when nothing is linked to it.
inline PortInfo signal(const char* name, float defaultValue = 0) {
    return {name, PortType::Signal, defaultValue, PortRole::None};
}
inline PortInfo notesPort(const char* name) { return {name, PortType::Notes, 0, PortRole::None}; }
inline PortInfo valuePort(const char* name, float defaultValue = 0) {
    return {name, PortType::Value, defaultValue, PortRole::None};
}
inline PortInfo visualPort(const char* name) { return {name, PortType::Visual, 0, PortRole::None}; }

// Settings.
inline ParamInfo range(const char* name, float defaultValue, float min, float max) {
    return {name, defaultValue, min, max, 0, {}};
}
inline ParamInfo stepped(const char* name, float defaultValue, float min, float max, float step) {
    return {name, defaultValue, min, max, step, {}};
}
// A choice setting: values 0 .. options - 1, step 1.
inline ParamInfo choice(const char* name, float defaultValue, std::vector<std::string> options) {
    const float max = static_cast<float>(options.size()) - 1;
    return {name, defaultValue, 0, max, 1, std::move(options)};
}
// A choice among the note lengths, "Off" by default.
inline ParamInfo noteLength(const char* name) { return choice(name, 0, noteLengthNames()); }

inline ModuleInfo kind(std::string_view type, const char* title, Section section, ModuleMaker maker,
                       std::vector<PortInfo> inputs, std::vector<PortInfo> outputs,
                       std::vector<ParamInfo> params) {
    ModuleInfo info;
    info.type = std::string(type);
    info.title = title;
    info.inputs = std::move(inputs);
    info.outputs = std::move(outputs);
    info.params = std::move(params);
    info.maker = std::move(maker);
    info.global = section == Section::Global || section == Section::Hosted;
    info.notes = section == Section::Notes;
    info.any = section == Section::Any;
    info.hosted = section == Section::Hosted;
    return info;
}

// Marks a kind whose module class is not built yet: compile refuses nodes of such kinds.
inline const ModuleMaker noMaker{};

} // namespace se::graph::kinds

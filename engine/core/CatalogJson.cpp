/*
 * Writes the engine's catalogue of module kinds as JSON text, taken in the order
 * graph::moduleInfos() gives them. Each kind carries its type, title, section, input and output
 * ports, and settings. Each setting carries its numbers and options, and a wire flag on some.
 * Strings are placed between double quotes as they stand, and numbers are written like "%g"
 * without using the locale. se_catalog_json builds the text once into a function-local static and
 * returns a pointer to it.
 */
#include <charconv>

#include "core/Engine.h"
#include "synthengine.h"

namespace se {
namespace {

// A value outside the listed types falls back to "signal".
const char* typeWord(graph::PortType type) {
    switch (type) {
    case graph::PortType::Signal: return "signal";
    case graph::PortType::Midi: return "midi";
    case graph::PortType::Notes: return "notes";
    case graph::PortType::Value: return "value";
    case graph::PortType::Visual: return "visual";
    }
    return "signal";
}

// PortRole::None, and any value outside the listed roles, gives an empty word, so the "role" key
// is always written.
const char* roleWord(graph::PortRole role) {
    switch (role) {
    case graph::PortRole::None: return "";
    case graph::PortRole::Audio: return "audio";
    case graph::PortRole::Control: return "control";
    case graph::PortRole::Gate: return "gate";
    case graph::PortRole::Trigger: return "trigger";
    case graph::PortRole::Notes: return "notes";
    case graph::PortRole::Through: return "through";
    case graph::PortRole::Visual: return "visual";
    }
    return "";
}

// The flags are tested in order, so a kind with both any and global set is reported as "any". A
// kind with none of the three flags is "voice".
const char* sectionWord(const graph::ModuleInfo& info) {
    if (info.any) return "any";
    if (info.notes) return "notes";
    if (info.global) return "global";
    return "voice";
}

// A float widened to double and written as printf's "%g" would in the C locale, whatever locale the
// process runs under.
void appendNumber(std::string& out, float value) {
    // With six significant digits, 0.005f (widened to 0.00499999988…) is written as "0.005", 20000
    // as "20000" and 1e6 as "1e+06". Thirty-two characters hold any such form.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                      std::chars_format::general, 6);
    out.append(buffer, result.ptr);
}

} // namespace

std::string writeJsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

// An empty port list gives "[]". A port prints like
// {"name":"in","type":"signal","role":"audio","default":0}.
std::string Engine::writePortsJson(const std::vector<graph::PortInfo>& ports) {
    std::string out = "[";
    for (size_t i = 0; i < ports.size(); ++i) {
        const graph::PortInfo& port = ports[i];
        if (i > 0) out += ',';
        out += "{\"name\":" + writeJsonString(port.name);
        out += ",\"type\":" + writeJsonString(typeWord(port.type));
        out += ",\"role\":" + writeJsonString(roleWord(port.role));
        out += ",\"default\":";
        appendNumber(out, port.defaultValue);
        out += '}';
    }
    out += ']';
    return out;
}

void Engine::buildCatalogJson(std::string& out) {
    // Assignment replaces anything the caller left in out.
    out = "[";
    bool firstKind = true;
    for (const graph::ModuleInfo& info : graph::moduleInfos()) {
        if (!firstKind) out += ',';
        firstKind = false;
        out += "{\"type\":" + writeJsonString(info.type);
        out += ",\"title\":" + writeJsonString(info.title);
        out += ",\"section\":" + writeJsonString(sectionWord(info));
        out += ",\"inputs\":" + writePortsJson(info.inputs);
        out += ",\"outputs\":" + writePortsJson(info.outputs);
        out += ",\"params\":[";
        // Setting wires are offered on the continuous settings of the effect section's own kinds.
        const bool wireable = info.global && !info.any && !info.hosted;
        for (size_t i = 0; i < info.params.size(); ++i) {
            const graph::ParamInfo& param = info.params[i];
            if (i > 0) out += ',';
            out += "{\"name\":" + writeJsonString(param.name);
            // The four numbers always appear in this order: default, min, max, step.
            const float numbers[] = {param.defaultValue, param.min, param.max, param.step};
            const char* keys[] = {",\"default\":", ",\"min\":", ",\"max\":", ",\"step\":"};
            for (int k = 0; k < 4; ++k) {
                out += keys[k];
                appendNumber(out, numbers[k]);
            }
            out += ",\"options\":[";
            for (size_t o = 0; o < param.options.size(); ++o) {
                if (o > 0) out += ',';
                out += writeJsonString(param.options[o]);
            }
            out += ']';
            // Only a stepless setting with no options gets the key, and then only on a wireable
            // kind. The key is left out otherwise, rather than written as false.
            if (wireable && param.step == 0 && param.options.empty()) out += ",\"wire\":true";
            out += '}';
        }
        out += "]}";
    }
    out += ']';
}

} // namespace se

// The static is initialised once, even under concurrent first calls, and its text lives until the
// process exits, so the returned pointer stays valid. A build that throws returns null.
extern "C" const char* se_catalog_json(void) {
    try {
        // A first call that runs out of memory leaves the text unmade; the next call tries again.
        static const std::string text = [] {
            std::string json;
            se::Engine::buildCatalogJson(json);
            return json;
        }();
        return text.c_str();
    } catch (...) { // only memory can run out here
        return nullptr;
    }
}

// Compiles module texts for the compiler's tests: the texts read as the entry points read them (or a
// patch filled by the test, as the engine fills one), compiled at a rate, with the plan, the module's
// bytes and its sections at hand.
#pragma once

#include "VlplTestSupport.h"
#include "vlpl/compiler/Compiler.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlpl_test {

using Hex = std::vector<uint8_t>;

// A module's sections by id, each with its id and size bytes; the header under id 0xFF.
inline std::map<uint8_t, Hex> sectionsOf(const Hex& module) {
    std::map<uint8_t, Hex> sections;
    if (module.size() < 8) return sections;
    sections[0xFF] = Hex(module.begin(), module.begin() + 8);
    size_t at = 8;
    while (at < module.size()) {
        const size_t start = at++;
        uint32_t size = 0;
        for (int shift = 0; at < module.size(); shift += 7) {
            const uint8_t byte = module[at++];
            size |= uint32_t(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) break;
        }
        const size_t end = std::min(module.size(), at + size);
        sections[module[start]] =
            Hex(module.begin() + std::ptrdiff_t(start), module.begin() + std::ptrdiff_t(end));
        at = end;
    }
    return sections;
}

// The ids of a module's sections, in the order they stand.
inline std::vector<uint8_t> sectionIds(const Hex& module) {
    std::vector<uint8_t> ids;
    for (size_t at = 8; at < module.size();) {
        ids.push_back(module[at++]);
        uint32_t size = 0;
        for (int shift = 0; at < module.size(); shift += 7) {
            const uint8_t byte = module[at++];
            size |= uint32_t(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) break;
        }
        at += size;
    }
    return ids;
}

// An unsigned LEB128 at `at`, moving `at` past it.
inline uint32_t readU32(const Hex& bytes, size_t& at) {
    uint32_t value = 0;
    for (int shift = 0; at < bytes.size(); shift += 7) {
        const uint8_t byte = bytes[at++];
        value |= uint32_t(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) break;
    }
    return value;
}

// The function bodies of the code section, each without its size.
inline std::vector<Hex> bodiesOf(const Hex& module) {
    const std::map<uint8_t, Hex> sections = sectionsOf(module);
    std::vector<Hex> bodies;
    if (!sections.contains(10)) return bodies;
    const Hex& code = sections.at(10);
    size_t at = 1;
    readU32(code, at); // the section's size
    const uint32_t count = readU32(code, at);
    for (uint32_t k = 0; k < count && at < code.size(); ++k) {
        const uint32_t size = readU32(code, at);
        bodies.emplace_back(code.begin() + std::ptrdiff_t(at), code.begin() + std::ptrdiff_t(at + size));
        at += size;
    }
    return bodies;
}

class CompiledPatch {
public:
    // Reads the texts; a patch text of nullopt leaves the patch empty for the test to fill.
    explicit CompiledPatch(std::string_view modules, std::optional<std::string_view> patch = std::nullopt)
        : checked(check(modules, patch)) {
        if (!checked.ok) ADD_FAILURE() << "the texts don't read: " << checked.outcome();
    }
    CompiledPatch(const CompiledPatch&) = delete;
    CompiledPatch& operator=(const CompiledPatch&) = delete;

    // Compiles the patch; true when the compile succeeds.
    bool compile(double rate = 48000) {
        compiler = std::make_unique<Compiler>(checked.patch, rate);
        ok = compiler->compile(compiled, problem);
        return ok;
    }

    const CompilerPlan& plan() const { return compiler->plan(); }
    const Hex& bytes() const { return compiled.bytes; }
    ModulePatch& patch() { return checked.patch; }
    const Module* module(std::string_view name) const {
        for (const Module& m : checked.modules)
            if (m.name == name) return &m;
        return nullptr;
    }
    // The index of instance `instance`'s symbol called `name`.
    size_t symbol(size_t instance, std::string_view name) const {
        const int32_t index = checked.patch.instances.at(instance).module->findSymbol(name);
        EXPECT_GE(index, 0) << "no symbol " << name;
        return size_t(index < 0 ? 0 : index);
    }
    SteadyClass classOf(size_t instance, std::string_view name) const {
        return plan().steadyClass.at(instance).at(symbol(instance, name));
    }

    Checked checked;
    std::unique_ptr<Compiler> compiler;
    Compiled compiled;
    Problem problem;
    bool ok = false;
};

// An instance of `module` as the engine makes one: named, with its settings' defaults.
inline ModulePatch::Instance instanceOf(const Module* module, int32_t groupKey = -1, std::string name = "i") {
    ModulePatch::Instance instance;
    instance.name = std::move(name);
    instance.module = module;
    instance.groupKey = groupKey;
    if (module != nullptr)
        for (const Setting& setting : module->settings)
            instance.settingValues.push_back(setting.defaultValue);
    return instance;
}

inline ModulePatch::Wire wireOf(int32_t from, int32_t fromPort, int32_t to, int32_t toPort,
                                bool fromPrevious = false) {
    ModulePatch::Wire wire;
    wire.from = from;
    wire.fromPort = fromPort;
    wire.to = to;
    wire.toPort = toPort;
    wire.fromPrevious = fromPrevious ? 1 : 0;
    return wire;
}

inline const char* className(SteadyClass c) {
    switch (c) {
    case SteadyClass::perSample:
        return "perSample";
    case SteadyClass::wired:
        return "wired";
    case SteadyClass::steady:
        return "steady";
    }
    return "?";
}

} // namespace vlpl_test

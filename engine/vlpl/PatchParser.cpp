/*
 * Reads a patch text line by line into a ModulePatch through one PatchReader that holds a
 * LineParser and a map of instance names. A line of the form word = word adds an instance, which
 * gets its module's default settings and then the values written in its parentheses. Any other
 * non-blank line is a wire line whose ends must name earlier instances, out or voice, and its
 * wires are appended as made. After the last line, order sorts the instances feed-forward and
 * renumbers every wire's ends.
 */
#include "vlpl/PatchParser.h"

#include "vlpl/Builtins.h"
#include "vlpl/ExpressionParser.h"
#include "vlpl/LineParser.h"
#include "vlpl/Messages.h"

#include <charconv>
#include <string>
#include <unordered_map>

namespace se::dsp_level {
namespace {

// A number in fixed notation with six decimals, as a setting's range is shown.
std::string fixedSix(double value) {
    // The largest finite double has 309 integer digits; with sign, point and six decimals that
    // fits in 400 chars, so to_chars cannot run out of room here.
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return std::string(text, result.ptr);
}

// One end of a wire as written: an instance (or -1 for out and the voice), a port name (possibly
// empty) and whether it carries a '.
struct WireEnd {
    // -1 stands for both out and voice; wireEnd tells them apart by setting the port to "out" for
    // out, while a voice end keeps its signal name.
    int32_t instance = -1;
    std::string port;
    bool delayed = false;
};

class PatchReader {
public:
    PatchReader(const std::vector<Module>& modules, ModulePatch& patch, Problem& problem)
        : modules(modules), patch(patch), problem(problem) {}

    bool read(std::string_view text) {
        for (const SourceLine& line : splitLines(text)) {
            // Tokens are scanned as the reading asks for them; a scan fault the reading reached is
            // the line's problem.
            p.load(line.text, line.number);
            p.token(2);
            if (!p.scanProblem().message.empty()) {
                problem = p.scanProblem();
                return false;
            }
            if (p.token(0).kind == Token::Kind::end) continue;
            // The first three tokens decide the kind: "env = Envelope(" is an instance line, while
            // "osc -> out" or "a.y -> b" goes to wireLine.
            const bool moduleLine = p.token(0).kind == Token::Kind::word && p.isSymbol(1, "=") &&
                                    p.token(2).kind == Token::Kind::word;
            const bool read = moduleLine ? instanceLine() : wireLine();
            if (!p.scanProblem().message.empty()) {
                problem = p.scanProblem();
                return false;
            }
            if (!read) {
                problem = p.problem;
                return false;
            }
        }
        // Runs once, after every line, because ordering renumbers the instances while wire lines
        // look names up by their declaration index.
        return order();
    }

private:
    const std::vector<Module>& modules;
    ModulePatch& patch;
    Problem& problem;
    LineParser p;
    std::unordered_map<std::string, int32_t> names; // instance name to its index in declaration order

    bool fail(std::string_view message) {
        p.fail(message);
        return false;
    }

    const Module* findModule(std::string_view name) const {
        for (const Module& module : modules)
            if (module.name == name) return &module;
        return nullptr;
    }

    bool instanceLine() {
        const std::string name = p.token(0).text;
        const Module* module = findModule(p.token(2).text);
        if (module == nullptr) return fail(messages::noSuchModule(p.token(2).text));
        // out and voice are refused as names because wireEnd resolves those two words before the
        // map, so such an instance could never be wired.
        if (names.count(name) != 0 || name == "out" || name == "voice")
            return fail(messages::usedTwice(name));
        ModulePatch::Instance instance;
        instance.name = name;
        instance.module = module;
        // Defaults are filled first, so a setting not written keeps its default; a setting written
        // twice keeps its last value.
        for (const Setting& setting : module->settings)
            instance.settingValues.push_back(setting.defaultValue);
        if (!p.isSymbol(3, "(")) return fail(messages::moduleLine);
        p.pos = 4;
        // Empty parentheses are accepted, and so is a comma directly before the closing one, since
        // the loop tests for ) again after each comma.
        while (!p.atSymbol(")")) {
            if (!settingValue(*module, instance)) return false;
            if (p.atSymbol(","))
                p.advance();
            else if (!p.atSymbol(")"))
                return fail(messages::separatedByCommas);
        }
        p.advance();
        if (p.current().kind != Token::Kind::end) return fail(messages::leftOver(p.current().text));
        names.emplace(name, int32_t(patch.instances.size()));
        patch.instances.push_back(std::move(instance));
        return true;
    }

    // name: value, with an optional sign and unit, stored at the setting's index.
    bool settingValue(const Module& module, ModulePatch::Instance& instance) {
        if (p.current().kind != Token::Kind::word || !p.isSymbol(p.pos + 1, ":"))
            return fail(messages::settingLine);
        const std::string name = p.current().text;
        size_t index = 0;
        while (index < module.settings.size() && module.settings[index].name != name) ++index;
        // For an unknown name the message lists every setting of the module, in its order, after
        // the module's own message.
        if (index == module.settings.size()) {
            std::string message = messages::noSuchSetting(module.name, name);
            for (size_t i = 0; i < module.settings.size(); ++i) {
                message += i == 0 ? messages::settingListOpen : std::string_view(", ");
                message += module.settings[i].name;
            }
            if (!module.settings.empty()) message += messages::listClose;
            return fail(message);
        }
        const Setting& setting = module.settings[index];
        p.pos += 2;
        double sign = 1;
        if (p.atSymbol("-")) {
            sign = -1;
            p.advance();
        } else if (p.atSymbol("+")) {
            p.advance();
        }
        if (p.current().kind != Token::Kind::number) return fail(messages::needsNumber(name));
        double value = sign * p.current().value;
        p.advance();
        double factor = 1;
        std::string baseUnit;
        // A unit is optional; when present, its factor converts the number to the unit's base
        // unit, which must be the setting's unit. A word that is no unit is left unread, so the
        // caller then fails on the missing comma or ).
        if (p.current().kind == Token::Kind::word && lookUpUnit(p.current().text, factor, baseUnit)) {
            if (baseUnit != setting.unit) return fail(messages::isIn(name, setting.unit));
            value *= factor;
            p.advance();
        }
        // Equal bounds mean no range; otherwise the check runs on the converted value, so "20 kHz"
        // is compared in base units.
        if (setting.low != setting.high && (value < setting.low || value > setting.high))
            return fail(messages::goesFrom(name, fixedSix(setting.low), fixedSix(setting.high)));
        instance.settingValues[index] = value;
        return true;
    }

    // One end of a wire: name, primes, an optional .port, more primes; resolved to its instance.
    bool wireEnd(WireEnd& end) {
        const std::string name = p.current().text;
        p.advance();
        // Primes may stand before or after the port: a'.y and a.y' both give a delayed end.
        while (p.atSymbol("'")) {
            end.delayed = true;
            p.advance();
        }
        if (p.atSymbol(".")) {
            p.advance();
            if (p.current().kind != Token::Kind::word) return fail(messages::portAfterDot);
            end.port = p.current().text;
            p.advance();
        }
        while (p.atSymbol("'")) {
            end.delayed = true;
            p.advance();
        }
        // A voice end written without a port reads the voice's freq signal.
        if (name == "out") {
            end.port = "out";
        } else if (name == "voice") {
            if (end.port.empty()) end.port = "freq";
        } else {
            const auto found = names.find(name);
            // Only instances declared on earlier lines resolve, so instance lines must come before
            // the wires that use them.
            if (found == names.end()) return fail(messages::notInPatchYet(name));
            end.instance = found->second;
        }
        return true;
    }

    // Groups of ends separated by ->, the ends of a group by single commas.
    bool wireLine() {
        // A line a, b -> c, d -> e makes groups {a, b}, {c, d}, {e} and then six wires: a and b
        // each to c and d, then c and d each to e.
        std::vector<std::vector<WireEnd>> groups(1);
        bool wantEnd = true; // at the start, and after a comma or an arrow
        while (p.current().kind != Token::Kind::end) {
            if (p.current().kind == Token::Kind::word && wantEnd) {
                WireEnd end;
                if (!wireEnd(end)) return false;
                groups.back().push_back(std::move(end));
                wantEnd = false;
            } else if (p.atSymbol(",") && !wantEnd) {
                p.advance();
                wantEnd = true;
            } else if (p.atSymbol("->") && !wantEnd) {
                p.advance();
                groups.emplace_back();
                wantEnd = true;
            } else {
                return fail(messages::wireReads);
            }
        }
        if (groups.size() < 2) return fail(messages::patchLine);
        if (wantEnd) return fail(messages::wireReads);
        // Only ends in the first group choose a named output; in "voice.gate -> env -> amp.gain"
        // env feeds amp from its first output.
        for (size_t g = 0; g + 1 < groups.size(); ++g)
            for (const WireEnd& source : groups[g])
                for (const WireEnd& target : groups[g + 1])
                    if (!addWire(source, g == 0, target)) return false;
        return true;
    }

    bool addWire(const WireEnd& source, bool firstGroup, const WireEnd& target) {
        ModulePatch::Wire wire;
        if (source.instance >= 0) {
            const Module& module = *patch.instances[size_t(source.instance)].module;
            // A port on a later group's end names the input it receives, so as a source that end
            // uses output 0.
            const std::string_view port = firstGroup ? std::string_view(source.port) : std::string_view();
            if (port.empty()) {
                if (module.outputs.empty()) return fail(messages::noOutputs(module.name));
                wire.fromPort = 0;
            } else {
                wire.fromPort = -1;
                for (size_t i = 0; i < module.outputs.size(); ++i)
                    if (module.symbols[size_t(module.outputs[i])].name == port) {
                        wire.fromPort = int32_t(i);
                        break;
                    }
                if (wire.fromPort < 0) return fail(messages::noSuchOutput(module.name, port));
            }
            wire.from = source.instance;
        } else {
            if (source.port == "out") return fail(messages::outIsNoSource);
            // Any other port is a voice signal name mapped to its index; a negative index means no
            // such signal.
            wire.fromPort = voiceSignalIndex(source.port);
            if (wire.fromPort < 0) return fail(messages::voiceSignals);
            wire.from = -1;
        }
        if (target.instance >= 0) {
            const Module& module = *patch.instances[size_t(target.instance)].module;
            if (module.inputs.empty()) return fail(messages::noInputs(module.name));
            wire.toPort = target.port.empty() ? 0 : -1;
            for (size_t i = 0; i < module.inputs.size() && wire.toPort < 0; ++i)
                if (module.symbols[size_t(module.inputs[i])].name == target.port) wire.toPort = int32_t(i);
            if (wire.toPort < 0) return fail(messages::noSuchInput(module.name, target.port));
            wire.to = target.instance;
        } else {
            // A target end without an instance whose port is not "out" was written as voice.
            if (target.port != "out") return fail(messages::voiceNotTarget);
            wire.to = -1;
            wire.toPort = 0;
        }
        wire.fromPrevious = source.delayed ? 1 : 0;
        wire.line = p.line;
        // Checked before each push, so a patch holds at most maxPatchWires wires whatever the
        // fan-out of its lines.
        if (patch.wires.size() >= maxPatchWires) return fail(messages::tooManyWires);
        patch.wires.push_back(wire);
        return true;
    }

    // Only undelayed wires between two instances constrain the order: a delayed wire reads the
    // previous sample, and the voice and out are not instances.
    static bool orders(const ModulePatch::Wire& wire) {
        return wire.fromPrevious == 0 && wire.from >= 0 && wire.to >= 0;
    }

    // Orders the instances so that every undelayed wire between two of them runs forward.
    bool order() {
        const size_t count = patch.instances.size();
        // Kahn's sort: incoming counts each ordering wire, duplicates included, and targets lists
        // a target once per wire, so every decrement below matches one increment.
        std::vector<int32_t> incoming(count, 0);
        std::vector<std::vector<int32_t>> targets(count); // per instance, in wire order
        for (const ModulePatch::Wire& wire : patch.wires) {
            if (!orders(wire)) continue;
            ++incoming[size_t(wire.to)];
            targets[size_t(wire.from)].push_back(wire.to);
        }
        std::vector<int32_t> taken;
        taken.reserve(count);
        for (size_t i = 0; i < count; ++i)
            if (incoming[i] == 0) taken.push_back(int32_t(i));
        for (size_t k = 0; k < taken.size(); ++k)
            for (int32_t target : targets[size_t(taken[k])])
                if (--incoming[size_t(target)] == 0) taken.push_back(target);

        // Every instance taken means no loop. Example: a (0) and b (1) with b -> a give taken [1,
        // 0], so b moves to index 0 and a to 1, and every wire's ends, delayed ones too, are
        // renumbered.
        if (taken.size() == count) {
            std::vector<int32_t> newIndex(count);
            std::vector<ModulePatch::Instance> ordered;
            ordered.reserve(count);
            for (size_t k = 0; k < count; ++k) {
                newIndex[size_t(taken[k])] = int32_t(k);
                ordered.push_back(std::move(patch.instances[size_t(taken[k])]));
            }
            patch.instances = std::move(ordered);
            for (ModulePatch::Wire& wire : patch.wires) {
                if (wire.from >= 0) wire.from = newIndex[size_t(wire.from)];
                if (wire.to >= 0) wire.to = newIndex[size_t(wire.to)];
            }
            return true;
        }

        // Otherwise the untaken instances, those on a loop or fed by one, are listed in
        // declaration order, and the problem takes the line of the last ordering wire into one of
        // them.
        std::vector<bool> wasTaken(count, false);
        for (int32_t index : taken) wasTaken[size_t(index)] = true;
        std::string message(messages::loopOpen);
        bool first = true;
        for (size_t i = 0; i < count; ++i) {
            if (wasTaken[i]) continue;
            if (!first) message += ", ";
            message += patch.instances[i].name;
            first = false;
        }
        message += messages::loopClose;
        int32_t line = 0;
        for (const ModulePatch::Wire& wire : patch.wires)
            if (orders(wire) && !wasTaken[size_t(wire.to)]) line = wire.line;
        problem = {line, std::move(message)};
        return false;
    }
};

} // namespace

bool parsePatch(std::string_view text, const std::vector<Module>& modules, ModulePatch& patch,
                Problem& problem) {
    return PatchReader(modules, patch, problem).read(text);
}

} // namespace se::dsp_level

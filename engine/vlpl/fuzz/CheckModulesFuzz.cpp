// Feeds arbitrary bytes to the module language's check: the bytes up to the first line "%%" are the
// module text, the rest the patch text (no such line: no patch). Besides crashes, leaks and stack
// overflows (the sanitizers), it stops on any exception and on a result that breaks what the front end
// promises the runners built on it. Every patch that reads is then played for 64 frames on 8 lanes,
// which must all sound alike, since every lane gets the same signals, and compiled to WebAssembly, whose
// plan must place every piece of state inside the state block.
#include "vlpl/Builtins.h"
#include "vlpl/CheckModules.h"
#include "vlpl/Interpreter.h"
#include "vlpl/ModuleRender.h"
#include "vlpl/compiler/Compiler.h"

#include "testsupport/FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace {

using namespace se::dsp_level;

// The name under which every failure of this target is reported.
constexpr const char* target = "module language check";

[[noreturn]] void broken(const char* what) {
    vlfuzz::fail(target, what);
}

// The lead byte fixes the length (1 to 4); bytes 80 to C1 and above F4 cannot lead, and every
// following byte must have the form 10xxxxxx. Example C3 A9: C3 gives length 2 and A9 passes the
// mask test.
bool validUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        size_t length = byte < 0x80                    ? 1
                        : byte >= 0xC2 && byte <= 0xDF ? 2
                        : byte >= 0xE0 && byte <= 0xEF ? 3
                        : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                       : 0;
        // A sequence cut off by the end of the text fails as well.
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// Newlines plus one: empty text has one line, and "a\n" counts two, the empty line after the
// newline included.
size_t lineCount(std::string_view text) {
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    return lines;
}

// Walks the tree depth first, depth counting from 0 at each root, and checks that every read is
// bound to a symbol of its own name that can serve it.
void checkTree(const Expr& expr, const Module& module, int32_t depth) {
    if (depth > 300) broken("a tree deeper than values may nest");
    switch (expr.kind) {
    case Expr::Kind::name:
    case Expr::Kind::history:
    case Expr::Kind::delayed:
        // The index is range-checked before symbols is indexed below.
        if (expr.symbol < 0 || size_t(expr.symbol) >= module.symbols.size())
            broken("a read without its symbol");
        if (module.symbols[size_t(expr.symbol)].name != expr.name) broken("a read bound to another name");
        // A history read must reach back at least 1 and at most the historyDepth its symbol keeps.
        if (expr.kind == Expr::Kind::history &&
            (expr.depth < 1 || module.symbols[size_t(expr.symbol)].historyDepth < expr.depth))
            broken("a history read deeper than its symbol keeps");
        // The negated comparison also fails a NaN historySeconds.
        if (expr.kind == Expr::Kind::delayed && !(module.symbols[size_t(expr.symbol)].historySeconds > 0))
            broken("a delayed read without a delay line");
        break;
    // A call must name a builtin taking exactly as many arguments as it has; every other kind only
    // has its operands walked.
    case Expr::Kind::call: {
        const BuiltinFunction* function = findBuiltin(expr.name);
        if (function == nullptr || size_t(function->arguments) != expr.args.size())
            broken("a call the table refuses");
        break;
    }
    default:
        break;
    }
    for (const ExprPtr& operand : expr.args) {
        if (!operand) broken("a null operand");
        checkTree(*operand, module, depth + 1);
    }
}

// Symbol names must be unique, and each statement targets a distinct valid symbol, so no symbol is
// assigned twice; busy trees and actions are checked too.
void checkModule(const Module& module) {
    std::set<std::string_view> names;
    for (const Symbol& symbol : module.symbols)
        if (!names.insert(symbol.name).second) broken("two symbols of one name");
    std::set<int32_t> targets;
    for (const Statement& statement : module.statements) {
        if (statement.target < 0 || size_t(statement.target) >= module.symbols.size()) broken("a bad target");
        if (!targets.insert(statement.target).second) broken("a name set twice");
        checkTree(*statement.expr, module, 0);
    }
    for (const ExprPtr& busy : module.busy) checkTree(*busy, module, 0);
    for (const OnAction& action : module.actions)
        if (action.symbol < 0 || size_t(action.symbol) >= module.symbols.size())
            broken("an action without its symbol");
    if (module.inputs.size() != module.inputDefaults.size()) broken("inputs and defaults differ in number");
}

// instance.module must point into the modules vector itself, tested by address against its
// contiguous storage.
void checkPatch(const ModulePatch& patch, const std::vector<Module>& modules) {
    for (const ModulePatch::Instance& instance : patch.instances) {
        if (instance.module < modules.data() || instance.module >= modules.data() + modules.size())
            broken("an instance of a module that is not in the list");
        if (instance.settingValues.size() != instance.module->settings.size())
            broken("setting values miscounted");
    }
    // A signed count, so that -1 ends compare correctly against it.
    const auto count = int32_t(patch.instances.size());
    for (const ModulePatch::Wire& wire : patch.wires) {
        // -1 is allowed at either end; a wire from -1 takes a port from 0 to 6, one of the seven
        // voice signals play() feeds, while one to -1 takes no port check.
        if (wire.from < -1 || wire.from >= count || wire.to < -1 || wire.to >= count) broken("a wire's ends");
        if (wire.from >= 0 &&
            (wire.fromPort < 0 ||
             size_t(wire.fromPort) >= patch.instances[size_t(wire.from)].module->outputs.size()))
            broken("a wire from a missing output");
        if (wire.from < 0 && (wire.fromPort < 0 || wire.fromPort > 6))
            broken("a wire from a missing voice signal");
        if (wire.to >= 0 && (wire.toPort < 0 ||
                             size_t(wire.toPort) >= patch.instances[size_t(wire.to)].module->inputs.size()))
            broken("a wire to a missing input");
        // Unless it reads the previous value, a wire between instances must run from a lower index
        // to a higher one.
        if (wire.fromPrevious == 0 && wire.from >= 0 && wire.to >= 0 && wire.from >= wire.to)
            broken("an undelayed wire that runs backwards");
    }
}

// 64 frames of the patch at 8000 Hz (small delay lines), every lane from silence with the same note:
// a gate that falls halfway, and a bend and mod that move.
void play(const ModulePatch& patch) {
    constexpr int32_t frames = 64, lanes = renderLanes;
    constexpr double rate = 8000;
    // Patches whose delay lines need more than renderHistoryLimit bytes at this rate are skipped
    // before any interpreter is built.
    if (Interpreter::historyBytes(patch, lanes, rate) > renderHistoryLimit) return;
    Interpreter interpreter(patch, lanes, rate);
    for (int32_t lane = 0; lane < lanes; ++lane) interpreter.startVoice(lane, true);
    // planes[s] holds signal s interleaved with the lane fastest, index j * lanes + k; within a
    // frame every lane gets the same value. Signal 1 is 1 for the first 32 frames, then 0; signal
    // 5 cycles -2 to 2; signal 6 ramps from 0 to 63/64.
    float planes[7][frames * lanes];
    for (int32_t j = 0; j < frames; ++j)
        for (int32_t k = 0; k < lanes; ++k) {
            const float values[7] = {261.6f, j < frames / 2 ? 1.0f : 0.0f, 0.8f, 0.5f, 60, float(j % 5) - 2,
                                     float(j) / frames};
            for (int32_t s = 0; s < 7; ++s) planes[s][j * lanes + k] = values[s];
        }
    VoiceInputs inputs, later;
    // later points 32 frames (256 floats) into each plane, so the second render carries on the
    // same signal streams.
    for (size_t s = 0; s < 7; ++s) {
        inputs.signals[s] = planes[s];
        later.signals[s] = planes[s] + frames / 2 * lanes;
    }
    float out[frames * lanes];
    // out is interleaved like the planes; this half fills its first 256 floats, and the second
    // render writes from out + 256.
    interpreter.render(inputs, out, frames / 2);
    // A second note on every lane, twice on lane 3: on-note actions set the same values however often
    // they run, so every lane must still give the same samples.
    for (int32_t lane = 0; lane < lanes; ++lane) interpreter.startVoice(lane, false);
    interpreter.startVoice(3, false);
    interpreter.render(later, out + frames / 2 * lanes, frames / 2);
    // Every lane is compared with lane 0 bit for bit, so 0 and -0 differ, but two NaNs count as
    // alike whatever their bits (x != x holds only for NaN).
    for (int32_t j = 0; j < frames; ++j)
        for (int32_t k = 1; k < lanes; ++k)
            if (std::memcmp(&out[j * lanes], &out[j * lanes + k], sizeof(float)) != 0 &&
                !(out[j * lanes] != out[j * lanes] && out[j * lanes + k] != out[j * lanes + k]))
                broken("lanes with the same signals sound apart");
    for (int32_t k = 1; k < lanes; ++k)
        if (interpreter.busy(k) != interpreter.busy(0)) broken("lanes with the same signals differ in busy");
}

// The patch compiled at 8000 Hz: a module that starts with the binary format's header, and a state
// block that holds every instance's part, in order, each a multiple of 16 bytes.
void compile(const ModulePatch& patch) {
    // The same history limit as play(), with renderLanes, decides which patches are compiled.
    constexpr double rate = 8000;
    if (Interpreter::historyBytes(patch, renderLanes, rate) > renderHistoryLimit) return;
    Compiler compiler(patch, rate);
    Compiled compiled;
    Problem problem;
    if (!compiler.compile(compiled, problem)) {
        if (problem.message.empty() || problem.line != 0) broken("a compile that fails without its problem");
        return;
    }
    // The first eight bytes must equal this table exactly.
    static const uint8_t header[8] = {0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00};
    if (compiled.bytes.size() < 8 || std::memcmp(compiled.bytes.data(), header, 8) != 0) broken("a module without its header");
    if (compiled.stateBytes < 0 || compiled.stateBytes % 16 != 0) broken("a state block of a broken size");
    if (compiled.instanceState.size() != patch.instances.size()) broken("state parts miscounted");
    // end is where the last region seen stopped, carried across instances, so regions must rise
    // and not overlap in instance order; empty regions pass. Example: (0,32) then (32,16) passes,
    // (0,32) then (16,16) fails.
    int32_t end = 0;
    for (const std::vector<StateRegion>& regions : compiled.instanceState)
        for (const StateRegion& region : regions) {
            // The sum is taken in int64, so a large offset plus size cannot wrap before the
            // comparison.
            if (region.offset < end || region.size < 0 || region.size % 16 != 0 ||
                int64_t(region.offset) + region.size > compiled.stateBytes)
                broken("an instance's state outside the block or out of order");
            end = region.offset + region.size;
        }
    // After the loop, end marks the close of the last instance region, and every slot must lie
    // between it and the end of the block.
    const CompilerPlan& plan = compiler.plan();
    // -1 means no slot; a wire's slot spans 64 bytes, all of which must fit in the block.
    for (int32_t slot : plan.linkSlot)
        if (slot >= 0 && (slot < end || slot + 64 > compiled.stateBytes)) broken("a wire's slot outside its region");
    // A steady slot only needs its first byte inside the block.
    for (const std::vector<int32_t>& slots : plan.steadySlot)
        for (int32_t slot : slots)
            if (slot >= 0 && (slot < end || slot >= compiled.stateBytes)) broken("a steady slot outside its region");
}

} // namespace

// Runs once per fuzz input and always returns 0; failures end the run through vlfuzz::fail.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = vlfuzz::textOf(data, size);
    std::string_view moduleText = input;
    std::optional<std::string_view> patchText;
    // Only "%%" on a line of its own between two newlines splits the input. Example "a\n%%\nb":
    // the module text is "a\n", keeping its newline, and the patch text is "b"; a separator at the
    // very end gives an empty patch that is still checked.
    const size_t separator = input.find("\n%%\n");
    if (separator != std::string_view::npos) {
        moduleText = input.substr(0, separator + 1);
        patchText = input.substr(separator + 4);
    }
    // Any exception thrown in here fails the run.
    vlfuzz::failOnThrow(target, [&] {
        std::vector<Module> modules;
        ModulePatch patch;
        Problem problem;
        bool inPatch = false;
        // Patch checks, play and compile run only when there was a patch text; inPatch tells which
        // text a failure's line refers to.
        if (checkModules(moduleText, patchText, modules, patch, problem, inPatch)) {
            for (const Module& module : modules) checkModule(module);
            if (patchText) {
                checkPatch(patch, modules);
                play(patch);
                compile(patch);
            }
        } else {
            // The problem line is 1-based and must fall within the line count of the text it
            // blames; the message must be one non-empty line of UTF-8.
            const size_t lines = lineCount(inPatch ? *patchText : moduleText);
            if (problem.line < 1 || size_t(problem.line) > lines) broken("problem line outside the text");
            if (problem.message.empty()) broken("empty problem message");
            if (problem.message.find('\n') != std::string::npos) broken("problem message spans lines");
            if (!validUtf8(problem.message)) broken("problem message is not UTF-8");
        }
    });
    return 0;
}

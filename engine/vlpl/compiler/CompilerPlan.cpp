// The compiler's plan of a patch: functions used and imports, groups, steady classes and lifted
// expressions, the call's invariants, the steady values kept in memory, and the state block's layout.
//
// What an expression reads: every name and history node reads its symbol, and a delayed read w@d reads
// w as well as its delay. A delayed read is never steady, whatever w is: the line holds w's values of up
// to a second ago, which the settling test (a value equal to its previous one) does not see. longest(w)
// reads nothing: it is a constant of w's delay line.
#include "vlpl/Builtins.h"
#include "vlpl/DelayLine.h"
#include "vlpl/Messages.h"
#include "vlpl/compiler/Compiler.h"

#include <algorithm>
#include <initializer_list>
#include <string>

namespace se::dsp_level {

namespace {

// isCall tells whether the returned id means anything. For a node that is not a call, or a call
// naming no builtin, the id carries no meaning, so callers must test isCall first, as isCallOf
// does.
Builtin builtinOf(const Expr& expr, bool& isCall) {
    isCall = false;
    if (expr.kind != Expr::Kind::call) return Builtin::sin;
    const BuiltinFunction* function = findBuiltin(expr.name);
    if (function == nullptr) return Builtin::sin;
    isCall = true;
    return function->id;
}

bool isCallOf(const Expr& expr, std::initializer_list<Builtin> functions) {
    bool isCall = false;
    const Builtin id = builtinOf(expr, isCall);
    if (!isCall) return false;
    for (Builtin function : functions)
        if (id == function) return true;
    return false;
}

bool isLongest(const Expr& expr) {
    return isCallOf(expr, {Builtin::longest});
}

// Calls whose value moves on with time or with each evaluation.
bool isTimeCall(const Expr& expr) {
    return isCallOf(expr, {Builtin::noise, Builtin::block, Builtin::rest, Builtin::event});
}

// Nodes that are never steady: time calls and reads of a delay line.
bool neverSteady(const Expr& expr) {
    return expr.kind == Expr::Kind::delayed || isTimeCall(expr);
}

// Division, power, the transcendental functions and glide.
bool isExpensiveNode(const Expr& expr) {
    if (expr.kind == Expr::Kind::divide || expr.kind == Expr::Kind::power) return true;
    return isCallOf(expr, {Builtin::sin, Builtin::cos, Builtin::tan, Builtin::asin, Builtin::exp,
                           Builtin::exp2, Builtin::log, Builtin::log2, Builtin::glide});
}

// Calls `f` with every name, history and delayed node of the expression.
template <class F>
void forEachRead(const Expr& expr, F&& f) {
    // A longest call is skipped together with its argument, so its name never counts as a read.
    if (isLongest(expr)) return;
    if (expr.kind == Expr::Kind::name || expr.kind == Expr::Kind::history || expr.kind == Expr::Kind::delayed)
        f(expr);
    for (const ExprPtr& operand : expr.args) forEachRead(*operand, f);
}

// Children first, then the node.
template <class F>
void forEachNode(const Expr& expr, F&& f) {
    // Post-order. This decides the numbering of noise slots in layOut: the children of each
    // statement come first, and statements follow module order.
    for (const ExprPtr& operand : expr.args) forEachNode(*operand, f);
    f(expr);
}

bool validSymbol(const Module& module, int32_t symbol) {
    return symbol >= 0 && size_t(symbol) < module.symbols.size();
}

// The same for a whole render call: numbers, settings, voice signals and the rate, and what is made of
// them alone.
bool constantForCall(const Expr& expr, const Module& module) {
    // Example: with gain a setting and x a local, sin(gain * rate) is constant for the call, but
    // gain + x is not. An unbound name never is.
    switch (expr.kind) {
    case Expr::Kind::number:
        return true;
    case Expr::Kind::name: {
        if (!validSymbol(module, expr.symbol)) return false;
        const Symbol::Kind kind = module.symbols[size_t(expr.symbol)].kind;
        return kind == Symbol::Kind::setting || kind == Symbol::Kind::voice || kind == Symbol::Kind::rate;
    }
    case Expr::Kind::history:
    case Expr::Kind::delayed:
        return false;
    default:
        break;
    }
    if (isTimeCall(expr)) return false;
    if (isLongest(expr)) return true;
    for (const ExprPtr& operand : expr.args)
        if (!constantForCall(*operand, module)) return false;
    return true;
}

// Steady for the instance whose symbol flags are `flags`: no time call or delayed read, every symbol
// read flagged.
bool steadyExpr(const Expr& expr, const std::vector<uint8_t>& flags) {
    // longest counts as steady without looking at its argument. Name and history reads need their
    // symbol's flag; delayed reads are rejected by neverSteady.
    if (neverSteady(expr)) return false;
    if (isLongest(expr)) return true;
    if (expr.kind == Expr::Kind::name || expr.kind == Expr::Kind::history)
        if (expr.symbol < 0 || size_t(expr.symbol) >= flags.size() || flags[size_t(expr.symbol)] == 0)
            return false;
    for (const ExprPtr& operand : expr.args)
        if (!steadyExpr(*operand, flags)) return false;
    return true;
}

// Whether every symbol the expression reads is of class steady.
bool readsOnlySteady(const Expr& expr, const std::vector<SteadyClass>& classes) {
    // Uses forEachRead, so a delayed read counts its symbol and longest counts nothing.
    bool all = true;
    forEachRead(expr, [&](const Expr& read) {
        if (read.symbol < 0 || size_t(read.symbol) >= classes.size() ||
            classes[size_t(read.symbol)] != SteadyClass::steady)
            all = false;
    });
    return all;
}

// A statement that adds to its own past value (x = x' + step, or wrap of it) moves on every sample.
bool accumulates(const Expr& expr, int32_t target) {
    // Only the top sum, or the sum that is wrap's first argument, is checked, and only its direct
    // operands. "phase = wrap(phase' + step)" accumulates; "y = (y' + a) * 0.5" does not, because
    // its top node is a multiply.
    const Expr* sum = &expr;
    if (isCallOf(expr, {Builtin::wrap}) && !expr.args.empty()) sum = expr.args[0].get();
    if (sum->kind != Expr::Kind::add && sum->kind != Expr::Kind::subtract) return false;
    for (const ExprPtr& operand : sum->args)
        if (operand->kind == Expr::Kind::history && operand->symbol == target) return true;
    return false;
}

// The kinds whose values come from outside the module: the same three that constantForCall accepts
// as names.
bool givenKind(Symbol::Kind kind) {
    return kind == Symbol::Kind::setting || kind == Symbol::Kind::voice || kind == Symbol::Kind::rate;
}

} // namespace

bool expensive(const Expr& expr) {
    if (isExpensiveNode(expr)) return true;
    for (const ExprPtr& operand : expr.args)
        if (expensive(*operand)) return true;
    return false;
}

bool noisy(const Expr& expr) {
    if (isCallOf(expr, {Builtin::noise})) return true;
    for (const ExprPtr& operand : expr.args)
        if (noisy(*operand)) return true;
    return false;
}

// The math import name follows the precision that precisionOf stored on the call: a single sin
// imports "sinf", a full one imports "sin". A power imports "pow" at either precision. Only
// statement expressions are scanned.
void Compiler::findFunctions() {
    for (const ModulePatch::Instance& instance : patch_.instances) {
        if (instance.module == nullptr) continue;
        for (const Statement& statement : instance.module->statements) {
            forEachNode(*statement.expr, [&](const Expr& node) {
                if (node.kind == Expr::Kind::power) plan_.mathNames.insert("pow");
                bool isCall = false;
                const Builtin id = builtinOf(node, isCall);
                if (!isCall) return;
                switch (id) {
                case Builtin::sin:
                case Builtin::cos:
                case Builtin::tan:
                case Builtin::asin:
                case Builtin::exp:
                case Builtin::exp2:
                case Builtin::log:
                case Builtin::log2:
                    plan_.mathNames.insert(node.precision == Precision::full ? node.name : node.name + "f");
                    break;
                case Builtin::synced:
                    plan_.usesSynced = true;
                    break;
                case Builtin::glide:
                    plan_.usesGlide = true;
                    break;
                case Builtin::block:
                case Builtin::rest:
                case Builtin::event:
                    plan_.usesBlock = true;
                    break;
                default:
                    break;
                }
            });
        }
    }
}

void Compiler::makeImports() {
    for (const std::string& name : plan_.mathNames)
        plan_.imports.push_back({"math", name, name == "pow" ? pairType : mathType});
    // At most one "node" import, however many instances lack a module.
    for (const ModulePatch::Instance& instance : patch_.instances) {
        if (instance.module != nullptr) continue;
        // Each import's index is recorded because function indices start after the imports, so
        // render's index is the import count.
        plan_.nodeImport = int32_t(plan_.imports.size());
        plan_.imports.push_back({"engine", "node", nodeType});
        break;
    }
    if (plan_.usesSynced) {
        plan_.syncedImport = int32_t(plan_.imports.size());
        plan_.imports.push_back({"engine", "synced", pairType});
    }
    if (plan_.usesGlide) {
        plan_.glideImport = int32_t(plan_.imports.size());
        plan_.imports.push_back({"math", "glide", glideType});
    }
}

void Compiler::makeGroups() {
    const auto n = int32_t(patch_.instances.size());
    plan_.groupOf.assign(size_t(n), 0);
    // Without grouping, all instances form one compiled group.
    if (patch_.groupByKey == 0) {
        if (n > 0) plan_.groups.push_back({0, n, true});
        return;
    }
    const auto key = [&](int32_t i) { return patch_.instances[size_t(i)].groupKey; };
    for (int32_t first = 0; first < n;) {
        int32_t last = first + 1;
        bool compiled = true;
        // Runs of one non-negative key form a group. An instance with a negative key and no module
        // stands alone and is not compiled, and consecutive negative-key instances with modules
        // share a group. With keys 2, 2, -1, -1, 5, all with modules, the groups are [0,2), [2,4)
        // and [4,5).
        if (key(first) >= 0) {
            while (last < n && key(last) == key(first)) ++last;
        } else if (moduleOf(size_t(first)) == nullptr) {
            compiled = false;
        } else {
            while (last < n && key(last) < 0 && moduleOf(size_t(last)) != nullptr) ++last;
        }
        for (int32_t i = first; i < last; ++i) plan_.groupOf[size_t(i)] = int32_t(plan_.groups.size());
        plan_.groups.push_back({first, last, compiled});
        first = last;
    }
}

void Compiler::findSteady() {
    const size_t n = patch_.instances.size();
    // The wires that feed each input of each instance, in wire order.
    std::vector<std::vector<std::vector<size_t>>> feeding(n);
    for (size_t i = 0; i < n; ++i)
        if (const Module* module = moduleOf(i)) feeding[i].resize(module->inputs.size());
    for (size_t w = 0; w < patch_.wires.size(); ++w) {
        const ModulePatch::Wire& wire = patch_.wires[w];
        // Wires into module-less instances or out-of-range ports feed nothing here.
        if (wire.to < 0 || size_t(wire.to) >= n || moduleOf(size_t(wire.to)) == nullptr) continue;
        if (wire.toPort < 0 || size_t(wire.toPort) >= feeding[size_t(wire.to)].size()) continue;
        feeding[size_t(wire.to)][size_t(wire.toPort)].push_back(w);
    }
    const auto fedFromInstance = [&](const ModulePatch::Wire& wire) {
        // Wires from outside the patch's instances never cost an input its steadiness.
        return wire.from >= 0 && wire.outside == 0;
    };

    // Flags: every symbol starts steady; inputs and statements lose it until nothing changes.
    std::vector<std::vector<uint8_t>> flags(n);
    for (size_t i = 0; i < n; ++i)
        if (const Module* module = moduleOf(i)) flags[i].assign(module->symbols.size(), 1);
    const auto sourceFlag = [&](const ModulePatch::Wire& wire) -> bool {
        // False for a module-less source or a port that is not one of its outputs; otherwise the
        // flag of the output symbol behind the port.
        if (size_t(wire.from) >= n) return false;
        const Module* source = moduleOf(size_t(wire.from));
        if (source == nullptr || wire.fromPort < 0 || size_t(wire.fromPort) >= source->outputs.size())
            return false;
        return flags[size_t(wire.from)][size_t(source->outputs[size_t(wire.fromPort)])] != 0;
    };
    // Flags only go from 1 to 0, so the loop ends. An input loses its flag when any instance wire
    // feeding it comes from the previous sample, from a module-less instance, from an instance in
    // a later group, or from a non-steady output. A statement's target loses its flag when its
    // expression is not steady under the current flags or it accumulates.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < n; ++i) {
            const Module* module = moduleOf(i);
            if (module == nullptr) continue;
            std::vector<uint8_t>& flag = flags[i];
            for (size_t k = 0; k < module->inputs.size(); ++k) {
                const auto symbol = size_t(module->inputs[k]);
                if (flag[symbol] == 0) continue;
                for (size_t w : feeding[i][k]) {
                    const ModulePatch::Wire& wire = patch_.wires[w];
                    if (!fedFromInstance(wire)) continue;
                    if (wire.fromPrevious != 0 || size_t(wire.from) >= n ||
                        moduleOf(size_t(wire.from)) == nullptr ||
                        plan_.groupOf[size_t(wire.from)] > plan_.groupOf[i] || !sourceFlag(wire)) {
                        flag[symbol] = 0;
                        changed = true;
                        break;
                    }
                }
            }
            for (const Statement& statement : module->statements) {
                const auto target = size_t(statement.target);
                if (flag[target] == 0) continue;
                if (!steadyExpr(*statement.expr, flag) || accumulates(*statement.expr, statement.target)) {
                    flag[target] = 0;
                    changed = true;
                }
            }
        }
    }

    // Classes: steady where the flag held; an input fed by an instance is wired at most.
    plan_.steadyClass.assign(n, {});
    for (size_t i = 0; i < n; ++i) {
        const Module* module = moduleOf(i);
        if (module == nullptr) continue;
        std::vector<SteadyClass>& classes = plan_.steadyClass[i];
        classes.resize(module->symbols.size());
        for (size_t s = 0; s < classes.size(); ++s)
            classes[s] = flags[i][s] != 0 ? SteadyClass::steady : SteadyClass::perSample;
        for (size_t k = 0; k < module->inputs.size(); ++k) {
            SteadyClass& input = classes[size_t(module->inputs[k])];
            if (input != SteadyClass::steady) continue;
            // A steady input that any instance wire feeds becomes wired.
            for (size_t w : feeding[i][k])
                if (fedFromInstance(patch_.wires[w])) input = SteadyClass::wired;
        }
        // A target still steady after the flag pass drops to wired when its expression reads any
        // symbol that is not steady, repeated until nothing changes.
        for (bool changed = true; changed;) {
            changed = false;
            for (const Statement& statement : module->statements) {
                SteadyClass& target = classes[size_t(statement.target)];
                if (target != SteadyClass::steady) continue;
                if (!steadyExpr(*statement.expr, flags[i]) || !readsOnlySteady(*statement.expr, classes)) {
                    target = SteadyClass::wired;
                    changed = true;
                }
            }
        }
    }

    // Lifting: a sub-expression of a statement that is computed less often than its statement.
    plan_.hasSteady.assign(n, 0);
    plan_.liftedExprs.assign(n, {});
    plan_.liftedIndex.assign(n, {});
    plan_.steadySources.assign(n, {});
    for (size_t i = 0; i < n; ++i) {
        const Module* module = moduleOf(i);
        if (module == nullptr) continue;
        std::vector<SteadyClass>& classes = plan_.steadyClass[i];
        for (const Statement& statement : module->statements)
            if (classes[size_t(statement.target)] != SteadyClass::perSample) plan_.hasSteady[i] = 1;
        // An instance with no non-per-sample statement has its inputs forced to perSample, so it
        // records no steady sources.
        if (plan_.hasSteady[i] == 0) {
            for (int32_t input : module->inputs) classes[size_t(input)] = SteadyClass::perSample;
        } else {
            for (const Statement& statement : module->statements) {
                const SteadyClass c = classes[size_t(statement.target)];
                // Only statements that run wired or per sample are searched for parts that can run
                // less often.
                if (c != SteadyClass::steady) lift(i, *statement.expr, c, flags[i]);
            }
        }
        // steadySources lists each instance that feeds a non-per-sample input, once, in first-seen
        // order.
        for (size_t k = 0; k < module->inputs.size(); ++k) {
            if (classes[size_t(module->inputs[k])] == SteadyClass::perSample) continue;
            for (size_t w : feeding[i][k]) {
                const ModulePatch::Wire& wire = patch_.wires[w];
                if (!fedFromInstance(wire)) continue;
                std::vector<int32_t>& sources = plan_.steadySources[i];
                if (std::find(sources.begin(), sources.end(), wire.from) == sources.end())
                    sources.push_back(wire.from);
            }
        }
    }
}

// Leaves are never lifted.
void Compiler::lift(size_t instance, const Expr& expr, SteadyClass c, const std::vector<uint8_t>& flags) {
    if (expr.kind == Expr::Kind::number || expr.kind == Expr::Kind::name || expr.kind == Expr::Kind::history)
        return;
    const Module& module = *moduleOf(instance);
    // Only cheap expressions that are not constant for the call are lifted; invariants cover the
    // constant ones. An expensive node is searched below instead. Example: in a per-sample "y = x
    // * (a + b)", with a and b steady, the product is per sample, but a + b is lifted as steady
    // and its operands are not visited.
    if (!expensive(expr) && !constantForCall(expr, module)) {
        SteadyClass d = SteadyClass::perSample;
        if (steadyExpr(expr, flags))
            d = readsOnlySteady(expr, plan_.steadyClass[instance]) ? SteadyClass::steady : SteadyClass::wired;
        if (d != SteadyClass::perSample && d != c) {
            std::vector<LiftedExpr>& lifted = plan_.liftedExprs[instance];
            // The key is the node's address in the borrowed module, so the modules must outlive
            // the plan.
            plan_.liftedIndex[instance].emplace(&expr, int32_t(lifted.size()));
            lifted.push_back({&expr, d, -1});
            return;
        }
    }
    for (const ExprPtr& operand : expr.args) lift(instance, *operand, c, flags);
}

void Compiler::findInvariants() {
    const size_t n = patch_.instances.size();
    plan_.invariants.assign(n, {});
    plan_.invariantIndex.assign(n, {});
    for (size_t i = 0; i < n; ++i) {
        const Module* module = moduleOf(i);
        if (module == nullptr) continue;
        // The walk passes through numbers, names, longest calls and nodes that vary during the
        // call. The first other node it meets is a largest constant subtree and becomes one
        // invariant, with its operands left unvisited. In "y = x * sin(gain * rate)" only sin(gain
        // * rate) is listed, not gain * rate.
        const auto walk = [&](const auto& self, const Expr& expr) -> void {
            if (expr.kind == Expr::Kind::number || expr.kind == Expr::Kind::name || isLongest(expr) ||
                !constantForCall(expr, *module)) {
                for (const ExprPtr& operand : expr.args) self(self, *operand);
                return;
            }
            // Each node is listed at most once.
            if (plan_.invariantIndex[i].emplace(&expr, int32_t(plan_.invariants[i].size())).second)
                plan_.invariants[i].push_back({&expr, {}, {}});
        };
        for (const Statement& statement : module->statements) walk(walk, *statement.expr);
    }
}

void Compiler::findKept() {
    const size_t n = patch_.instances.size();
    plan_.keepCurrent.assign(n, {});
    plan_.keepHistory.assign(n, {});
    keep_.assign(n, {});
    for (size_t i = 0; i < n; ++i) {
        const Module* module = moduleOf(i);
        if (module == nullptr) continue;
        const std::vector<SteadyClass>& classes = plan_.steadyClass[i];
        const size_t count = module->symbols.size();
        std::vector<uint8_t> currentRead(count, 0), pastRead(count, 0);
        // c is the class the code being walked runs at: the statement target's class, replaced
        // below any lifted node by that lifted expression's class. A read of a symbol of another
        // class marks it: current reads for names and delayed reads, past reads for history.
        const auto walk = [&](const auto& self, const Expr& expr, SteadyClass c) -> void {
            const auto lifted = plan_.liftedIndex[i].find(&expr);
            if (lifted != plan_.liftedIndex[i].end())
                c = plan_.liftedExprs[i][size_t(lifted->second)].steadyClass;
            if (isLongest(expr)) return;
            if (validSymbol(*module, expr.symbol) && classes[size_t(expr.symbol)] != c) {
                if (expr.kind == Expr::Kind::name || expr.kind == Expr::Kind::delayed)
                    currentRead[size_t(expr.symbol)] = 1;
                if (expr.kind == Expr::Kind::history) pastRead[size_t(expr.symbol)] = 1;
            }
            for (const ExprPtr& operand : expr.args) self(self, *operand, c);
        };
        for (const Statement& statement : module->statements)
            walk(walk, *statement.expr, classes[size_t(statement.target)]);

        plan_.keepCurrent[i].assign(count, 0);
        plan_.keepHistory[i].assign(count, 0);
        keep_[i].assign(count, 0);
        for (size_t s = 0; s < count; ++s) {
            const Symbol& symbol = module->symbols[s];
            // Kept when read across classes, or when the symbol is an output or has a delay line.
            const bool keep = currentRead[s] != 0 || symbol.kind == Symbol::Kind::output ||
                              symbol.historySeconds > 0 || pastRead[s] != 0;
            plan_.keepCurrent[i][s] = keep;
            // History is flagged only when the symbol has history depth and no past read crosses
            // classes.
            plan_.keepHistory[i][s] = symbol.historyDepth > 0 && pastRead[s] == 0;
            // keep_ also counts any symbol with history depth, and layOut gives steady slots only
            // to symbols kept here.
            keep_[i][s] = keep || symbol.historyDepth > 0;
        }
    }
}

// Each instance with a module gets one contiguous region holding its value slots, noise slots and
// delay lines. After all regions come the clock slot, the link slots, and each instance's steady
// and lifted slots, which lie outside its instanceState region.
bool Compiler::layOut(Problem& problem) {
    const size_t n = patch_.instances.size();
    int64_t offset = 0;
    // Rounds up to a multiple of 16: 33 gives 48, and 48 stays 48.
    const auto align16 = [](int64_t value) { return (value + 15) & ~int64_t(15); };
    plan_.valueSlot.assign(n, {});
    plan_.noiseSlot.assign(n, {});
    plan_.noiseOrder.assign(n, {});
    plan_.delayLines.assign(n, {});
    plan_.steadySlot.assign(n, {});
    plan_.instanceState.assign(n, {});

    // Offsets are kept as int64 until the whole block is known to fit the limit.
    std::vector<std::vector<int64_t>> valueSlot(n), steadySlot(n), positionOffset(n), liftedSlot(n),
        noiseSlot(n);
    std::vector<int64_t> instanceStart(n, 0), instanceEnd(n, 0), linkSlot(patch_.wires.size(), -1);
    int64_t clockSlot = -1;
    int32_t lines = 0;
    for (size_t i = 0; i < n; ++i) {
        const Module* module = moduleOf(i);
        if (module == nullptr) continue;
        instanceStart[i] = offset;
        const size_t count = module->symbols.size();
        valueSlot[i].assign(count, -1);
        for (size_t s = 0; s < count; ++s) {
            const int32_t depth = module->symbols[s].historyDepth;
            if (depth <= 0) continue;
            valueSlot[i][s] = offset;
            // 64 bytes per history level: a symbol with historyDepth 2 takes 128.
            offset += 64 * int64_t(depth);
        }
        for (const Statement& statement : module->statements)
            forEachNode(*statement.expr, [&](const Expr& node) {
                if (!isCallOf(node, {Builtin::noise})) return;
                // noiseOrder and the noiseSlot map first hold slot indices in post-order; they are
                // replaced by byte offsets once the layout fits.
                plan_.noiseOrder[i].push_back(int32_t(noiseSlot[i].size()));
                plan_.noiseSlot[i].emplace(&node, int32_t(noiseSlot[i].size()));
                noiseSlot[i].push_back(offset);
                offset += 32;
            });
        plan_.delayLines[i].assign(count, {});
        positionOffset[i].assign(count, -1);
        for (size_t s = 0; s < count; ++s) {
            const double seconds = module->symbols[s].historySeconds;
            if (!(seconds > 0)) continue;
            PlannedDelayLine& line = plan_.delayLines[i][s];
            const uint32_t size = ringSize(seconds, rate_);
            line.size = int32_t(size);
            line.longest = double(longestDelay(size));
            // Position locals are numbered consecutively across every delay line of every
            // instance.
            line.positionLocal = firstPositionLocal + uint32_t(lines++);
            positionOffset[i][s] = offset;
            // A 16-byte header and 32 bytes per ring entry: a ring of 1024 takes 16 + 32768 bytes.
            offset += 16 + int64_t(size) * 32;
        }
        offset = align16(offset);
        instanceEnd[i] = offset;
    }
    // The clock slot is taken only when block, rest or event is called and the patch gives no
    // clock address; otherwise it stays -1.
    if (plan_.usesBlock && patch_.clockAddress == 0) {
        clockSlot = offset;
        offset += 16;
    }
    for (size_t w = 0; w < patch_.wires.size(); ++w) {
        const ModulePatch::Wire& wire = patch_.wires[w];
        // Only previous-sample wires into instances with modules, and without an engine address,
        // get a 64-byte link slot; the other wires keep -1.
        if (wire.fromPrevious == 0 || wire.from < 0 || wire.to < 0 || size_t(wire.to) >= n ||
            moduleOf(size_t(wire.to)) == nullptr || wire.engineAddress != 0)
            continue;
        linkSlot[w] = offset;
        offset += 64;
    }
    for (size_t i = 0; i < n; ++i) {
        const Module* module = moduleOf(i);
        if (module == nullptr) continue;
        steadySlot[i].assign(module->symbols.size(), -1);
        for (size_t s = 0; s < module->symbols.size(); ++s) {
            const Symbol& symbol = module->symbols[s];
            // No slot for per-sample symbols, for settings, voice signals or the rate, or for
            // symbols not kept.
            if (plan_.steadyClass[i][s] == SteadyClass::perSample || givenKind(symbol.kind) ||
                keep_[i][s] == 0)
                continue;
            steadySlot[i][s] = offset;
            // A slot holds the current value and each history level: depth 1 at single precision
            // takes 64 bytes, at full precision 128.
            offset += int64_t(symbol.historyDepth + 1) * (symbol.precision == Precision::single ? 32 : 64);
        }
        for (const LiftedExpr& lifted : plan_.liftedExprs[i]) {
            liftedSlot[i].push_back(offset);
            offset += lifted.expr->precision == Precision::full ? 64 : 32;
        }
    }
    // Checked before anything is narrowed, so every int32 conversion below fits.
    if (offset > stateLimit) {
        problem = {0, std::string(messages::tooMuchHistory)};
        return false;
    }

    // Everything fits: the offsets become the plan's int32 values.
    plan_.delayLineCount = lines;
    plan_.stateBytes = int32_t(offset);
    plan_.clockSlot = int32_t(clockSlot);
    plan_.linkSlot.assign(linkSlot.begin(), linkSlot.end());
    for (size_t i = 0; i < n; ++i) {
        if (moduleOf(i) == nullptr) continue;
        plan_.valueSlot[i].assign(valueSlot[i].begin(), valueSlot[i].end());
        plan_.steadySlot[i].assign(steadySlot[i].begin(), steadySlot[i].end());
        // Slot indices become byte offsets.
        for (auto& [node, index] : plan_.noiseSlot[i]) index = int32_t(noiseSlot[i][size_t(index)]);
        for (int32_t& slot : plan_.noiseOrder[i]) slot = int32_t(noiseSlot[i][size_t(slot)]);
        for (size_t s = 0; s < positionOffset[i].size(); ++s) {
            if (positionOffset[i][s] < 0) continue;
            plan_.delayLines[i][s].positionOffset = int32_t(positionOffset[i][s]);
            // The ring data follows the line's 16-byte header.
            plan_.delayLines[i][s].dataOffset = int32_t(positionOffset[i][s] + 16);
        }
        for (size_t k = 0; k < liftedSlot[i].size(); ++k)
            plan_.liftedExprs[i][k].slot = int32_t(liftedSlot[i][k]);
        // One region per instance, covering only what was laid out inside its contiguous block.
        plan_.instanceState[i] = {{int32_t(instanceStart[i]), int32_t(instanceEnd[i] - instanceStart[i])}};
    }
    return true;
}

} // namespace se::dsp_level

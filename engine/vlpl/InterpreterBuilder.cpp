// Making the interpreter's program from a patch: every expression tree becomes a list of steps in the
// order its nodes are computed (operands left to right, then the node); reads of names, histories,
// numbers and the sample rate need no step, they are rows the steps read directly. A row read as a
// single value is rounded by a step of its own only when it may hold a value a 32-bit float does not
// keep: an input fed by one wire from a 64-bit value, a history whose start or note value is not a
// 32-bit value.
#include "vlpl/Builtins.h"
#include "vlpl/DelayLine.h"
#include "vlpl/InterpreterProgram.h"

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace se::dsp_level {

class InterpreterBuilder {
public:
    explicit InterpreterBuilder(Interpreter& interpreter)
        : it(interpreter), patch(interpreter.patch_), lanes(size_t(interpreter.lanes_)) {}

    void build() {
        for (uint32_t signal = 0; signal < 7; ++signal) newRow(0, true); // rows 0..6: the voice
        rateRow = constant(it.rate_);
        zeroRow = constant(0);
        placeSymbols();
        makeDelayLines();
        makeWireRows();
        connectInputs();
        markHistories();
        for (size_t i = 0; i < patch.instances.size(); ++i) emitInstance(i);
        finish();
    }

private:
    using Op = Interpreter::Op;
    using Step = Interpreter::Step;
    static constexpr uint32_t unset = std::numeric_limits<uint32_t>::max();

    Interpreter& it;
    const ModulePatch& patch;
    size_t lanes;
    std::vector<bool> floatRow;  // per row: it only ever holds values a 32-bit float keeps exactly
    std::vector<bool> steadyRow; // per row: it holds one value through a render call
    std::map<uint64_t, uint32_t> constants;
    uint32_t rateRow = 0, zeroRow = 0;
    std::vector<std::vector<Step>> inputSteps; // per instance: the steps that fill its inputs
    std::vector<uint32_t> wireRow;             // per wire: its row when it has a ' mark, else unset
    uint32_t noiseCalls = 0;

    const Module* moduleOf(size_t instance) const { return patch.instances[instance].module; }

    // A row filled with `fill`; `steady` when no sample changes it within a render call.
    uint32_t newRow(double fill, bool holdsFloat, bool steady = false) {
        const auto index = uint32_t(floatRow.size());
        it.rows_.insert(it.rows_.end(), lanes, fill);
        floatRow.push_back(holdsFloat);
        steadyRow.push_back(steady);
        return index;
    }

    uint32_t constant(double value) {
        const auto [entry, added] = constants.try_emplace(std::bit_cast<uint64_t>(value), 0);
        if (added) entry->second = newRow(value, isFloatExact(value), true);
        return entry->second;
    }

    void emit(std::vector<Step>& to, Op op, uint32_t out, bool round, uint32_t a = 0, uint32_t b = 0,
              uint32_t c = 0, uint32_t d = 0, uint32_t extra = 0) {
        Step step;
        step.op = op;
        step.round = round;
        step.out = out;
        step.a = a;
        step.b = b;
        step.c = c;
        step.d = d;
        step.extra = extra;
        to.push_back(step);
    }

    // A step of a statement: steady when it computes the same value on every sample of a render call
    // (a pure operation of steady rows: numbers, settings, the rate and other steady values), so that
    // it runs once before the call's first sample; else a step of every sample.
    void step(Op op, uint32_t out, bool round, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0,
              uint32_t extra = 0) {
        const uint32_t operands[4] = {a, b, c, d};
        bool steady = pure(op);
        for (int32_t k = 0; k < operandCount(op) && steady; ++k) steady = steadyRow[operands[k]];
        steadyRow[out] = steady;
        emit(steady ? it.steadySteps_ : it.steps_, op, out, round, a, b, c, d, extra);
    }

    // Whether an operation gives the same value for the same operands at any time.
    static bool pure(Op op) {
        switch (op) {
        case Op::noise:    // advances its generator
        case Op::block:    // follow the timeline
        case Op::rest:
        case Op::event:
        case Op::delayed:  // reads the line
        case Op::floatSum: // adds into its own row
            return false;
        default:
            return true;
        }
    }

    // How many of the rows a, b, c and d an operation reads.
    static int32_t operandCount(Op op) {
        switch (op) {
        case Op::noise:
        case Op::event:
        case Op::block: // its length is a number of the step
        case Op::rest: return 0;
        case Op::add:
        case Op::subtract:
        case Op::multiply:
        case Op::divide:
        case Op::power:
        case Op::less:
        case Op::lessEqual:
        case Op::greater:
        case Op::greaterEqual:
        case Op::equal:
        case Op::notEqual:
        case Op::logicalAnd:
        case Op::logicalOr:
        case Op::min:
        case Op::max:
        case Op::synced:
        case Op::floatSum: return 2;
        case Op::select:
        case Op::clamp: return 3;
        case Op::glide: return 4;
        default: return 1;
        }
    }

    // Rows of every symbol but the inputs, and of the histories.
    void placeSymbols() {
        it.instances_.resize(patch.instances.size());
        for (size_t i = 0; i < patch.instances.size(); ++i) {
            const Module* module = moduleOf(i);
            if (module == nullptr) continue;
            Interpreter::InstanceRows& rows = it.instances_[i];
            const size_t count = module->symbols.size();
            rows.value.assign(count, unset);
            rows.history.assign(count, unset);
            rows.ring.assign(count, -1);
            for (size_t s = 0; s < count; ++s) {
                const Symbol& symbol = module->symbols[s];
                switch (symbol.kind) {
                case Symbol::Kind::input: break; // connectInputs
                case Symbol::Kind::output:
                case Symbol::Kind::local:
                    rows.value[s] = newRow(0, symbol.precision == Precision::single);
                    break;
                case Symbol::Kind::setting: rows.value[s] = settingRow(i, int32_t(s)); break;
                case Symbol::Kind::voice: {
                    const int32_t signal = voiceSignalIndex(symbol.name);
                    rows.value[s] = signal >= 0 ? uint32_t(signal) : zeroRow;
                    break;
                }
                case Symbol::Kind::rate: rows.value[s] = rateRow; break;
                }
                if (symbol.historyDepth > 0) {
                    rows.history[s] = newRow(symbol.start, false);
                    for (int32_t d = 1; d < symbol.historyDepth; ++d) newRow(symbol.start, false);
                }
            }
        }
    }

    uint32_t settingRow(size_t instance, int32_t symbol) {
        const Module& module = *moduleOf(instance);
        const std::vector<double>& values = patch.instances[instance].settingValues;
        for (size_t k = 0; k < module.settings.size(); ++k) {
            if (module.settings[k].symbol != symbol) continue;
            const double value = k < values.size() ? values[k] : module.settings[k].defaultValue;
            const uint32_t row = newRow(toSingle(value), true, true);
            if (k < values.size()) it.settingLoads_.push_back({row, uint32_t(instance), uint32_t(k)});
            return row;
        }
        return zeroRow;
    }

    void makeDelayLines() {
        size_t total = 0;
        for (size_t i = 0; i < patch.instances.size(); ++i) {
            const Module* module = moduleOf(i);
            if (module == nullptr) continue;
            for (size_t s = 0; s < module->symbols.size(); ++s) {
                const double seconds = module->symbols[s].historySeconds;
                if (!(seconds > 0)) continue;
                const uint32_t length = ringSize(seconds, it.rate_);
                it.instances_[i].ring[s] = int32_t(it.rings_.size());
                it.rings_.push_back({total, length});
                total += size_t(length) * lanes;
            }
        }
        it.ringData_.assign(total, 0.0f);
    }

    // The row of output `port` of `instance`, or the zero row when there is no such output.
    uint32_t outputRow(int32_t instance, int32_t port) const {
        if (instance < 0 || size_t(instance) >= patch.instances.size()) return zeroRow;
        const Module* module = moduleOf(size_t(instance));
        if (module == nullptr || port < 0 || size_t(port) >= module->outputs.size()) return zeroRow;
        return it.instances_[size_t(instance)].value[size_t(module->outputs[size_t(port)])];
    }

    uint32_t voiceRow(int32_t signal) const { return signal >= 0 && signal < 7 ? uint32_t(signal) : zeroRow; }

    void makeWireRows() {
        wireRow.assign(patch.wires.size(), unset);
        for (size_t w = 0; w < patch.wires.size(); ++w) {
            const ModulePatch::Wire& wire = patch.wires[w];
            if (wire.from < 0 || wire.fromPrevious == 0) continue;
            const uint32_t source = outputRow(wire.from, wire.fromPort);
            wireRow[w] = newRow(0, floatRow[source]);
            it.wireRows_.push_back(wireRow[w]);
            it.wireUpdates_.push_back({wireRow[w], source, 0});
        }
    }

    // What a wire delivers to an input: the voice's signal, the ' wire's row, or the source's output.
    uint32_t wireSource(size_t w) const {
        const ModulePatch::Wire& wire = patch.wires[w];
        if (wire.from < 0) return voiceRow(wire.fromPort);
        if (wire.fromPrevious != 0) return wireRow[w];
        return outputRow(wire.from, wire.fromPort);
    }

    void connectInputs() {
        inputSteps.resize(patch.instances.size());
        for (size_t i = 0; i < patch.instances.size(); ++i) {
            const Module* module = moduleOf(i);
            if (module == nullptr) continue;
            for (size_t m = 0; m < module->inputs.size(); ++m) {
                std::vector<size_t> feeding;
                for (size_t w = 0; w < patch.wires.size(); ++w)
                    if (patch.wires[w].to == int32_t(i) && patch.wires[w].toPort == int32_t(m)) feeding.push_back(w);
                const double fallback = m < module->inputDefaults.size() ? module->inputDefaults[m] : 0;
                uint32_t& row = it.instances_[i].value[size_t(module->inputs[m])];
                if (feeding.empty()) {
                    row = newRow(toSingle(fallback), true, true);
                } else if (feeding.size() == 1 && !readsLaterInstance(feeding[0], i)) {
                    row = wireSource(feeding[0]); // the source's own row: it is set before this instance runs
                } else if (feeding.size() == 1) {
                    const uint32_t source = wireSource(feeding[0]);
                    row = newRow(0, floatRow[source]);
                    emit(inputSteps[i], Op::copy, row, false, source);
                } else {
                    row = newRow(0, true);
                    emit(inputSteps[i], Op::copy, row, true, wireSource(feeding[0]));
                    for (size_t k = 1; k < feeding.size(); ++k)
                        emit(inputSteps[i], Op::floatSum, row, true, wireSource(feeding[k]));
                }
            }
            for (uint32_t& row : it.instances_[i].value)
                if (row == unset) row = zeroRow; // an input the module does not list
        }
    }

    // Whether a wire without a ' mark reads an instance that runs at or after `instance` (a patch read
    // from a text never has one): its value is then copied when the instance runs, as the rules say.
    bool readsLaterInstance(size_t w, size_t instance) const {
        const ModulePatch::Wire& wire = patch.wires[w];
        return wire.from >= 0 && wire.fromPrevious == 0 && size_t(wire.from) >= instance;
    }

    // A history holds 32-bit values when its symbol's value does, and so do its start value and the
    // values its actions set.
    void markHistories() {
        for (size_t i = 0; i < patch.instances.size(); ++i) {
            const Module* module = moduleOf(i);
            if (module == nullptr) continue;
            const Interpreter::InstanceRows& rows = it.instances_[i];
            for (size_t s = 0; s < module->symbols.size(); ++s) {
                const Symbol& symbol = module->symbols[s];
                if (symbol.historyDepth <= 0) continue;
                bool holdsFloat = floatRow[rows.value[s]] && isFloatExact(symbol.start);
                for (const OnAction& action : module->actions)
                    if (action.symbol == int32_t(s) && !action.clear) holdsFloat = holdsFloat && isFloatExact(action.value);
                for (int32_t d = 0; d < symbol.historyDepth; ++d) floatRow[rows.history[s] + uint32_t(d)] = holdsFloat;
                it.historyShifts_.push_back({rows.history[s], rows.value[s], uint32_t(symbol.historyDepth)});
            }
        }
    }

    void emitInstance(size_t i) {
        const Module* module = moduleOf(i);
        if (module == nullptr) return;
        it.steps_.insert(it.steps_.end(), inputSteps[i].begin(), inputSteps[i].end());
        for (const Statement& statement : module->statements) {
            const Expr& expr = *statement.expr;
            const uint32_t target = it.instances_[i].value[size_t(statement.target)];
            const bool round = expr.precision == Precision::single ||
                               module->symbols[size_t(statement.target)].precision == Precision::single;
            if (isOperation(expr))
                operation(i, expr, target, round);
            else
                step(Op::copy, target, round, value(i, expr));
        }
    }

    static bool isOperation(const Expr& expr) {
        switch (expr.kind) {
        case Expr::Kind::number:
        case Expr::Kind::name:
        case Expr::Kind::history: return false;
        case Expr::Kind::call: return expr.name != "longest";
        default: return true;
        }
    }

    // The row that holds the value of `expr` once the steps emitted so far have run.
    uint32_t value(size_t i, const Expr& expr) {
        const bool single = expr.precision == Precision::single;
        const Interpreter::InstanceRows& rows = it.instances_[i];
        switch (expr.kind) {
        case Expr::Kind::number: return constant(single ? toSingle(expr.value) : expr.value);
        case Expr::Kind::name: return read(rows.value[size_t(expr.symbol)], single);
        case Expr::Kind::history: return read(rows.history[size_t(expr.symbol)] + uint32_t(expr.depth - 1), single);
        case Expr::Kind::call:
            if (expr.name == "longest") return longest(i, expr);
            break;
        default: break;
        }
        const uint32_t out = newRow(0, single);
        operation(i, expr, out, single);
        return out;
    }

    // longest(w): a constant, w's ring length minus 7; its argument is not read.
    uint32_t longest(size_t i, const Expr& expr) {
        const auto symbol = size_t(expr.symbol);
        const std::vector<int32_t>& rings = it.instances_[i].ring;
        if (symbol >= rings.size() || rings[symbol] < 0) return zeroRow;
        return constant(double(longestDelay(it.rings_[size_t(rings[symbol])].length)));
    }

    // A read of a row as a single node: rounded by a step of its own unless the row only ever holds
    // 32-bit values.
    uint32_t read(uint32_t row, bool single) {
        if (!single || floatRow[row]) return row;
        const uint32_t out = newRow(0, true);
        step(Op::copy, out, true, row);
        return out;
    }

    void operation(size_t i, const Expr& expr, uint32_t out, bool round) {
        uint32_t operand[4] = {zeroRow, zeroRow, zeroRow, zeroRow};
        for (size_t k = 0; k < expr.args.size() && k < 4; ++k) operand[k] = value(i, *expr.args[k]);
        const auto [a, b, c, d] = operand;
        switch (expr.kind) {
        case Expr::Kind::negate: step(Op::negate, out, round, a); return;
        case Expr::Kind::logicalNot: step(Op::logicalNot, out, round, a); return;
        case Expr::Kind::add: step(Op::add, out, round, a, b); return;
        case Expr::Kind::subtract: step(Op::subtract, out, round, a, b); return;
        case Expr::Kind::multiply: step(Op::multiply, out, round, a, b); return;
        case Expr::Kind::divide: step(Op::divide, out, round, a, b); return;
        case Expr::Kind::power: step(Op::power, out, round, a, b); return;
        case Expr::Kind::less: step(Op::less, out, round, a, b); return;
        case Expr::Kind::lessEqual: step(Op::lessEqual, out, round, a, b); return;
        case Expr::Kind::greater: step(Op::greater, out, round, a, b); return;
        case Expr::Kind::greaterEqual: step(Op::greaterEqual, out, round, a, b); return;
        case Expr::Kind::equal: step(Op::equal, out, round, a, b); return;
        case Expr::Kind::notEqual: step(Op::notEqual, out, round, a, b); return;
        case Expr::Kind::logicalAnd: step(Op::logicalAnd, out, round, a, b); return;
        case Expr::Kind::logicalOr: step(Op::logicalOr, out, round, a, b); return;
        case Expr::Kind::ifThenElse: step(Op::select, out, round, a, b, c); return;
        case Expr::Kind::delayed: {
            const int32_t ring = it.instances_[i].ring[size_t(expr.symbol)];
            if (ring < 0) {
                step(Op::copy, out, round, zeroRow);
            } else {
                step(Op::delayed, out, round, a, 0, 0, 0, uint32_t(ring));
            }
            return;
        }
        case Expr::Kind::call: call(i, expr, out, round, a, b, c, d); return;
        default: step(Op::copy, out, round, zeroRow); return;
        }
    }

    void call(size_t i, const Expr& expr, uint32_t out, bool round, uint32_t a, uint32_t b, uint32_t c,
              uint32_t d) {
        const BuiltinFunction* function = findBuiltin(expr.name);
        if (function == nullptr) {
            step(Op::copy, out, round, zeroRow);
            return;
        }
        const bool single = expr.precision == Precision::single;
        const auto unary = [&](Op full, Op single32) { step(single ? single32 : full, out, round, a); };
        switch (function->id) {
        case Builtin::sin: unary(Op::sin, Op::sinSingle); return;
        case Builtin::cos: unary(Op::cos, Op::cosSingle); return;
        case Builtin::tan: unary(Op::tan, Op::tanSingle); return;
        case Builtin::asin: unary(Op::asin, Op::asinSingle); return;
        case Builtin::exp: unary(Op::exp, Op::expSingle); return;
        case Builtin::exp2: unary(Op::exp2, Op::exp2Single); return;
        case Builtin::log: unary(Op::log, Op::logSingle); return;
        case Builtin::log2: unary(Op::log2, Op::log2Single); return;
        case Builtin::sqrt: step(Op::sqrt, out, round, a); return;
        case Builtin::abs: step(Op::abs, out, round, a); return;
        case Builtin::floor: step(Op::floor, out, round, a); return;
        case Builtin::wrap: step(Op::wrap, out, round, a); return;
        case Builtin::min: step(Op::min, out, round, a, b); return;
        case Builtin::max: step(Op::max, out, round, a, b); return;
        case Builtin::clamp: step(Op::clamp, out, round, a, b, c); return;
        case Builtin::single: step(Op::copy, out, true, a); return;
        case Builtin::noise: step(Op::noise, out, round, 0, 0, 0, 0, noiseCalls++); return;
        case Builtin::synced: step(Op::synced, out, round, a, b); return;
        case Builtin::block: step(Op::block, out, round, a, 0, 0, 0, blockLength(expr)); return;
        case Builtin::rest: step(Op::rest, out, round, a, 0, 0, 0, blockLength(expr)); return;
        case Builtin::event: step(Op::event, out, round); return;
        case Builtin::glide: step(Op::glide, out, round, a, b, c, d); return;
        case Builtin::longest: step(Op::copy, out, round, longest(i, expr)); return;
        }
    }

    // The block length of block(n) and rest(n): the parser admits only a written power of two from 1
    // to 65536; anything else counts as 1.
    static uint32_t blockLength(const Expr& expr) {
        if (expr.args.size() != 1 || expr.args[0]->kind != Expr::Kind::number) return 1;
        const double n = expr.args[0]->value;
        if (!(n >= 1 && n <= 65536) || n != std::floor(n)) return 1;
        const auto length = uint32_t(n);
        return std::has_single_bit(length) ? length : 1;
    }

    void finish() {
        for (size_t i = 0; i < patch.instances.size(); ++i) {
            const Interpreter::InstanceRows& rows = it.instances_[i];
            for (size_t s = 0; s < rows.ring.size(); ++s)
                if (rows.ring[s] >= 0) it.ringWrites_.push_back({uint32_t(rows.ring[s]), rows.value[s], 0});
        }
        for (size_t w = 0; w < patch.wires.size(); ++w) {
            const ModulePatch::Wire& wire = patch.wires[w];
            if (wire.to != -1) continue;
            it.outputRows_.push_back(wire.from < 0 ? voiceRow(wire.fromPort) : outputRow(wire.from, wire.fromPort));
        }
        it.noiseStates_.assign(size_t(noiseCalls) * lanes, Interpreter::noiseSeed);
    }
};

void buildProgram(Interpreter& interpreter) {
    InterpreterBuilder(interpreter).build();
}

} // namespace se::dsp_level

// The interpreter runs a program made once from the patch: every expression tree becomes a list of
// steps in the order its nodes are computed (operands left to right, then the node), and each step
// works on whole rows of `lanes` doubles, one value a lane. Lanes never share a value, so computing
// step by step across the lanes gives every lane exactly the values the sample-by-sample rules of
// Interpreter.h give it. Reads of names, histories, numbers and the sample rate need no step: they
// are rows the program reads directly.
#include "vlpl/Interpreter.h"

#include "vlpl/Builtins.h"
#include "vlpl/DelayLine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace se::dsp_level {

enum class Interpreter::Op : uint8_t {
    copy,     // a (rounded when the step says so: single(), a name read, a statement's store)
    floatSum, // out + a in 32-bit arithmetic, both rounded first: the sum of several wires
    negate,
    logicalNot,
    add,
    subtract,
    multiply,
    divide,
    power,
    less,
    lessEqual,
    greater,
    greaterEqual,
    equal,
    notEqual,
    logicalAnd,
    logicalOr,
    select, // a != 0 ? b : c
    sin,
    cos,
    tan,
    asin,
    exp,
    exp2,
    log,
    log2,
    sinSingle, // the 32-bit function of a rounded to 32 bits
    cosSingle,
    tanSingle,
    asinSingle,
    expSingle,
    exp2Single,
    logSingle,
    log2Single,
    sqrt,
    abs,
    floor,
    wrap,
    min,
    max,
    clamp,
    noise,
    synced,
    block,
    rest,
    event,
    glide,
    delayed,
};

namespace {

// The operator rules, shared by the program's steps and the busy lines.
namespace rule {
inline double truth(bool value) {
    return value ? 1.0 : 0.0;
}
inline double logicalNot(double a) {
    return truth(a == 0); // not NaN is 0
}
inline double logicalAnd(double a, double b) {
    return truth(a != 0 && b != 0); // NaN is not 0
}
inline double logicalOr(double a, double b) {
    return truth(a != 0 || b != 0);
}
inline double select(double condition, double a, double b) {
    return condition != 0 ? a : b;
}
inline double minimum(double a, double b) {
    return b < a ? b : a;
}
inline double maximum(double a, double b) {
    return b > a ? b : a;
}
inline double clamp(double a, double low, double high) {
    return a < low ? low : (high < a ? high : a);
}
inline double wrap(double a) {
    return a - std::floor(a);
}
inline double toSingle(double a) {
    return double(float(a));
}

double binary(Expr::Kind kind, double a, double b) {
    switch (kind) {
    case Expr::Kind::add: return a + b;
    case Expr::Kind::subtract: return a - b;
    case Expr::Kind::multiply: return a * b;
    case Expr::Kind::divide: return a / b;
    case Expr::Kind::power: return std::pow(a, b);
    case Expr::Kind::less: return truth(a < b);
    case Expr::Kind::lessEqual: return truth(a <= b);
    case Expr::Kind::greater: return truth(a > b);
    case Expr::Kind::greaterEqual: return truth(a >= b);
    case Expr::Kind::equal: return truth(a == b);
    case Expr::Kind::notEqual: return truth(a != b);
    case Expr::Kind::logicalAnd: return logicalAnd(a, b);
    case Expr::Kind::logicalOr: return logicalOr(a, b);
    default: return 0;
    }
}

// One noise call's step for one lane.
inline uint32_t xorshift(uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// synced(): the note lengths of selectors 1 to 13 in beats; 14 and 15 are one and two bars.
constexpr double noteBeats[14] = {0,   0.125, 1.0 / 6, 0.25, 0.375,   1.0 / 3, 0.5,
                                  0.75, 2.0 / 3, 1,       1.5,  4.0 / 3, 2,       3};

inline bool sameValue(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (a != a && b != b);
}

double glide(double a, double b, double c, double d) {
    if (!(d >= 1) || a == b) return a;
    const int64_t steps = d >= double(Interpreter::glideStepLimit) ? Interpreter::glideStepLimit : int64_t(d);
    const double eps = (std::fabs(b) + 0.001) * 1e-9;
    for (int64_t i = 0; i < steps; ++i) {
        const double h = a + (b - a) * c;
        const double next = std::fabs(b - h) <= eps ? b : h;
        if (sameValue(next, a)) break; // every further step would give the same
        a = next;
        if (a == b) break;
    }
    return a;
}

} // namespace rule

bool isFloatExact(double value) {
    return double(float(value)) == value || value != value;
}

template <class F>
inline void each(double* out, const double* a, size_t lanes, F f) {
    for (size_t k = 0; k < lanes; ++k) out[k] = f(a[k]);
}
template <class F>
inline void each(double* out, const double* a, const double* b, size_t lanes, F f) {
    for (size_t k = 0; k < lanes; ++k) out[k] = f(a[k], b[k]);
}
template <class F>
inline void each(double* out, const double* a, const double* b, const double* c, size_t lanes, F f) {
    for (size_t k = 0; k < lanes; ++k) out[k] = f(a[k], b[k], c[k]);
}

} // namespace

// ---- Making the program -----------------------------------------------------------------------------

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
    std::vector<bool> floatRow; // per row: it only ever holds values a 32-bit float keeps exactly
    std::map<uint64_t, uint32_t> constants;
    uint32_t rateRow = 0, zeroRow = 0;
    std::vector<std::vector<Step>> inputSteps; // per instance: the steps that fill its inputs
    std::vector<uint32_t> wireRow;             // per wire: its row when it has a ' mark, else unset
    uint32_t noiseCalls = 0;

    const Module* moduleOf(size_t instance) const { return patch.instances[instance].module; }

    uint32_t newRow(double fill, bool holdsFloat) {
        const auto index = uint32_t(floatRow.size());
        it.rows_.insert(it.rows_.end(), lanes, fill);
        floatRow.push_back(holdsFloat);
        return index;
    }

    uint32_t constant(double value) {
        const auto [entry, added] = constants.try_emplace(std::bit_cast<uint64_t>(value), 0);
        if (added) entry->second = newRow(value, isFloatExact(value));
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
            const uint32_t row = newRow(rule::toSingle(value), true);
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
                it.ringWrites_.push_back({uint32_t(it.rings_.size() - 1), it.instances_[i].value[s], 0});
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
                    row = newRow(rule::toSingle(fallback), true);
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
                emit(it.steps_, Op::copy, target, round, value(i, expr));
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
        case Expr::Kind::number: return constant(single ? rule::toSingle(expr.value) : expr.value);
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
        emit(it.steps_, Op::copy, out, true, row);
        return out;
    }

    void operation(size_t i, const Expr& expr, uint32_t out, bool round) {
        uint32_t operand[4] = {zeroRow, zeroRow, zeroRow, zeroRow};
        for (size_t k = 0; k < expr.args.size() && k < 4; ++k) operand[k] = value(i, *expr.args[k]);
        const auto [a, b, c, d] = operand;
        switch (expr.kind) {
        case Expr::Kind::negate: emit(it.steps_, Op::negate, out, round, a); return;
        case Expr::Kind::logicalNot: emit(it.steps_, Op::logicalNot, out, round, a); return;
        case Expr::Kind::add: emit(it.steps_, Op::add, out, round, a, b); return;
        case Expr::Kind::subtract: emit(it.steps_, Op::subtract, out, round, a, b); return;
        case Expr::Kind::multiply: emit(it.steps_, Op::multiply, out, round, a, b); return;
        case Expr::Kind::divide: emit(it.steps_, Op::divide, out, round, a, b); return;
        case Expr::Kind::power: emit(it.steps_, Op::power, out, round, a, b); return;
        case Expr::Kind::less: emit(it.steps_, Op::less, out, round, a, b); return;
        case Expr::Kind::lessEqual: emit(it.steps_, Op::lessEqual, out, round, a, b); return;
        case Expr::Kind::greater: emit(it.steps_, Op::greater, out, round, a, b); return;
        case Expr::Kind::greaterEqual: emit(it.steps_, Op::greaterEqual, out, round, a, b); return;
        case Expr::Kind::equal: emit(it.steps_, Op::equal, out, round, a, b); return;
        case Expr::Kind::notEqual: emit(it.steps_, Op::notEqual, out, round, a, b); return;
        case Expr::Kind::logicalAnd: emit(it.steps_, Op::logicalAnd, out, round, a, b); return;
        case Expr::Kind::logicalOr: emit(it.steps_, Op::logicalOr, out, round, a, b); return;
        case Expr::Kind::ifThenElse: emit(it.steps_, Op::select, out, round, a, b, c); return;
        case Expr::Kind::delayed: {
            const int32_t ring = it.instances_[i].ring[size_t(expr.symbol)];
            if (ring < 0) {
                emit(it.steps_, Op::copy, out, round, zeroRow);
            } else {
                emit(it.steps_, Op::delayed, out, round, a, 0, 0, 0, uint32_t(ring));
            }
            return;
        }
        case Expr::Kind::call: call(i, expr, out, round, a, b, c, d); return;
        default: emit(it.steps_, Op::copy, out, round, zeroRow); return;
        }
    }

    void call(size_t i, const Expr& expr, uint32_t out, bool round, uint32_t a, uint32_t b, uint32_t c,
              uint32_t d) {
        const BuiltinFunction* function = findBuiltin(expr.name);
        if (function == nullptr) {
            emit(it.steps_, Op::copy, out, round, zeroRow);
            return;
        }
        const bool single = expr.precision == Precision::single;
        const auto unary = [&](Op full, Op single32) { emit(it.steps_, single ? single32 : full, out, round, a); };
        switch (function->id) {
        case Builtin::sin: unary(Op::sin, Op::sinSingle); return;
        case Builtin::cos: unary(Op::cos, Op::cosSingle); return;
        case Builtin::tan: unary(Op::tan, Op::tanSingle); return;
        case Builtin::asin: unary(Op::asin, Op::asinSingle); return;
        case Builtin::exp: unary(Op::exp, Op::expSingle); return;
        case Builtin::exp2: unary(Op::exp2, Op::exp2Single); return;
        case Builtin::log: unary(Op::log, Op::logSingle); return;
        case Builtin::log2: unary(Op::log2, Op::log2Single); return;
        case Builtin::sqrt: emit(it.steps_, Op::sqrt, out, round, a); return;
        case Builtin::abs: emit(it.steps_, Op::abs, out, round, a); return;
        case Builtin::floor: emit(it.steps_, Op::floor, out, round, a); return;
        case Builtin::wrap: emit(it.steps_, Op::wrap, out, round, a); return;
        case Builtin::min: emit(it.steps_, Op::min, out, round, a, b); return;
        case Builtin::max: emit(it.steps_, Op::max, out, round, a, b); return;
        case Builtin::clamp: emit(it.steps_, Op::clamp, out, round, a, b, c); return;
        case Builtin::single: emit(it.steps_, Op::copy, out, true, a); return;
        case Builtin::noise: emit(it.steps_, Op::noise, out, round, 0, 0, 0, 0, noiseCalls++); return;
        case Builtin::synced: emit(it.steps_, Op::synced, out, round, a, b); return;
        case Builtin::block: emit(it.steps_, Op::block, out, round, a, 0, 0, 0, blockLength(expr)); return;
        case Builtin::rest: emit(it.steps_, Op::rest, out, round, a, 0, 0, 0, blockLength(expr)); return;
        case Builtin::event: emit(it.steps_, Op::event, out, round); return;
        case Builtin::glide: emit(it.steps_, Op::glide, out, round, a, b, c, d); return;
        case Builtin::longest: emit(it.steps_, Op::copy, out, round, longest(i, expr)); return;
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
        for (size_t w = 0; w < patch.wires.size(); ++w) {
            const ModulePatch::Wire& wire = patch.wires[w];
            if (wire.to != -1) continue;
            it.outputRows_.push_back(wire.from < 0 ? voiceRow(wire.fromPort) : outputRow(wire.from, wire.fromPort));
        }
        it.noiseStates_.assign(size_t(noiseCalls) * lanes, Interpreter::noiseSeed);
    }
};

// ---- Running it -------------------------------------------------------------------------------------

Interpreter::Interpreter(const ModulePatch& patch, int32_t lanes, double rate)
    : patch_(patch), lanes_(std::max<int32_t>(lanes, 1)), rate_(rate) {
    InterpreterBuilder(*this).build();
}

Interpreter::~Interpreter() = default;

uint64_t Interpreter::historyBytes(const ModulePatch& patch, int32_t lanes, double rate) {
    uint64_t bytes = 0;
    for (const ModulePatch::Instance& instance : patch.instances) {
        if (instance.module == nullptr) continue;
        for (const Symbol& symbol : instance.module->symbols)
            if (symbol.historySeconds > 0)
                bytes += uint64_t(ringSize(symbol.historySeconds, rate)) * uint64_t(std::max<int32_t>(lanes, 1)) *
                         sizeof(float);
    }
    return bytes;
}

void Interpreter::startVoice(int32_t lane, bool fromSilence) {
    if (lane < 0 || lane >= lanes_) return;
    for (size_t i = 0; i < patch_.instances.size(); ++i) {
        const Module* module = patch_.instances[i].module;
        if (module == nullptr) continue;
        const InstanceRows& rows = instances_[i];
        for (const OnAction& action : module->actions) {
            if (!fromSilence && action.when != OnAction::When::note) continue;
            if (action.symbol < 0 || size_t(action.symbol) >= rows.value.size()) continue;
            const auto symbol = size_t(action.symbol);
            if (action.clear) {
                if (rows.ring[symbol] < 0) continue;
                const Ring& ring = rings_[size_t(rows.ring[symbol])];
                float* line = ringData_.data() + ring.offset + size_t(lane) * ring.length;
                std::fill(line, line + ring.length, 0.0f);
            } else if (rows.history[symbol] != std::numeric_limits<uint32_t>::max()) {
                row(rows.history[symbol])[lane] = action.value;
            }
        }
    }
    if (fromSilence)
        for (uint32_t wire : wireRows_) row(wire)[lane] = 0;
}

void Interpreter::render(const VoiceInputs& inputs, float* output, int32_t frames) {
    if (frames <= 0) return;
    for (const SettingLoad& load : settingLoads_) {
        const double value = rule::toSingle(patch_.instances[load.instance].settingValues[load.setting]);
        std::fill(row(load.row), row(load.row) + lanes_, value);
    }
    const auto lanes = size_t(lanes_);
    for (int32_t j = 0; j < frames; ++j) {
        blockPos_ = j;
        for (uint32_t signal = 0; signal < 7; ++signal) {
            double* values = row(signal);
            const float* from = inputs.signals[signal];
            if (from == nullptr) {
                std::fill(values, values + lanes, 0.0);
                continue;
            }
            from += size_t(j) * lanes;
            for (size_t k = 0; k < lanes; ++k) values[k] = double(from[k]);
        }
        for (const Step& step : steps_) runStep(step);

        float* out = output + size_t(j) * lanes;
        if (outputRows_.empty()) {
            std::fill(out, out + lanes, 0.0f);
        } else {
            const double* first = row(outputRows_[0]);
            for (size_t k = 0; k < lanes; ++k) out[k] = float(first[k]);
            for (size_t w = 1; w < outputRows_.size(); ++w) {
                const double* source = row(outputRows_[w]);
                for (size_t k = 0; k < lanes; ++k) out[k] += float(source[k]);
            }
        }
        endSample();
    }
    timelineSamples_ += frames;
    eventFlag_ = false;
}

void Interpreter::endSample() {
    const auto lanes = size_t(lanes_);
    for (const Copy& shift : historyShifts_) {
        for (uint32_t d = shift.depth - 1; d > 0; --d) std::memcpy(row(shift.to + d), row(shift.to + d - 1), lanes * sizeof(double));
        std::memcpy(row(shift.to), row(shift.from), lanes * sizeof(double));
    }
    for (const Copy& wire : wireUpdates_) std::memcpy(row(wire.to), row(wire.from), lanes * sizeof(double));
    for (const Copy& write : ringWrites_) {
        const Ring& ring = rings_[write.to];
        float* line = ringData_.data() + ring.offset + (sampleCount_ & (ring.length - 1));
        const double* value = row(write.from);
        for (size_t k = 0; k < lanes; ++k) line[k * ring.length] = float(value[k]);
    }
    ++sampleCount_;
}

void Interpreter::runStep(const Step& step) {
    const auto lanes = size_t(lanes_);
    double* out = row(step.out);
    const double* a = row(step.a);
    const double* b = row(step.b);
    const double* c = row(step.c);
    switch (step.op) {
    case Op::copy: each(out, a, lanes, [](double x) { return x; }); break;
    case Op::floatSum:
        each(out, out, a, lanes, [](double sum, double x) { return double(float(sum) + float(x)); });
        break;
    case Op::negate: each(out, a, lanes, [](double x) { return -x; }); break;
    case Op::logicalNot: each(out, a, lanes, rule::logicalNot); break;
    case Op::add: each(out, a, b, lanes, [](double x, double y) { return x + y; }); break;
    case Op::subtract: each(out, a, b, lanes, [](double x, double y) { return x - y; }); break;
    case Op::multiply: each(out, a, b, lanes, [](double x, double y) { return x * y; }); break;
    case Op::divide: each(out, a, b, lanes, [](double x, double y) { return x / y; }); break;
    case Op::power: each(out, a, b, lanes, [](double x, double y) { return std::pow(x, y); }); break;
    case Op::less: each(out, a, b, lanes, [](double x, double y) { return rule::truth(x < y); }); break;
    case Op::lessEqual: each(out, a, b, lanes, [](double x, double y) { return rule::truth(x <= y); }); break;
    case Op::greater: each(out, a, b, lanes, [](double x, double y) { return rule::truth(x > y); }); break;
    case Op::greaterEqual: each(out, a, b, lanes, [](double x, double y) { return rule::truth(x >= y); }); break;
    case Op::equal: each(out, a, b, lanes, [](double x, double y) { return rule::truth(x == y); }); break;
    case Op::notEqual: each(out, a, b, lanes, [](double x, double y) { return rule::truth(x != y); }); break;
    case Op::logicalAnd: each(out, a, b, lanes, rule::logicalAnd); break;
    case Op::logicalOr: each(out, a, b, lanes, rule::logicalOr); break;
    case Op::select: each(out, a, b, c, lanes, rule::select); break;
    case Op::sin: each(out, a, lanes, [](double x) { return std::sin(x); }); break;
    case Op::cos: each(out, a, lanes, [](double x) { return std::cos(x); }); break;
    case Op::tan: each(out, a, lanes, [](double x) { return std::tan(x); }); break;
    case Op::asin: each(out, a, lanes, [](double x) { return std::asin(x); }); break;
    case Op::exp: each(out, a, lanes, [](double x) { return std::exp(x); }); break;
    case Op::exp2: each(out, a, lanes, [](double x) { return std::exp2(x); }); break;
    case Op::log: each(out, a, lanes, [](double x) { return std::log(x); }); break;
    case Op::log2: each(out, a, lanes, [](double x) { return std::log2(x); }); break;
    case Op::sinSingle: each(out, a, lanes, [](double x) { return double(std::sin(float(x))); }); break;
    case Op::cosSingle: each(out, a, lanes, [](double x) { return double(std::cos(float(x))); }); break;
    case Op::tanSingle: each(out, a, lanes, [](double x) { return double(std::tan(float(x))); }); break;
    case Op::asinSingle: each(out, a, lanes, [](double x) { return double(std::asin(float(x))); }); break;
    case Op::expSingle: each(out, a, lanes, [](double x) { return double(std::exp(float(x))); }); break;
    case Op::exp2Single: each(out, a, lanes, [](double x) { return double(std::exp2(float(x))); }); break;
    case Op::logSingle: each(out, a, lanes, [](double x) { return double(std::log(float(x))); }); break;
    case Op::log2Single: each(out, a, lanes, [](double x) { return double(std::log2(float(x))); }); break;
    case Op::sqrt: each(out, a, lanes, [](double x) { return std::sqrt(x); }); break;
    case Op::abs: each(out, a, lanes, [](double x) { return std::fabs(x); }); break;
    case Op::floor: each(out, a, lanes, [](double x) { return std::floor(x); }); break;
    case Op::wrap: each(out, a, lanes, rule::wrap); break;
    case Op::min: each(out, a, b, lanes, rule::minimum); break;
    case Op::max: each(out, a, b, lanes, rule::maximum); break;
    case Op::clamp: each(out, a, b, c, lanes, rule::clamp); break;
    case Op::noise: {
        uint32_t* state = noiseStates_.data() + size_t(step.extra) * lanes;
        for (size_t k = 0; k < lanes; ++k) {
            state[k] = rule::xorshift(state[k]);
            out[k] = double(float(int32_t(state[k])) * 0x1p-31f);
        }
        break;
    }
    case Op::synced: {
        const bool ownTempo = tempo_ != nullptr && tempo_->beatsPerMinute > 0;
        const double bpm = ownTempo ? tempo_->beatsPerMinute : 120;
        const int32_t bar = ownTempo ? (tempo_->beatsPerBar < 2 ? 1 : tempo_->beatsPerBar) : 4;
        for (size_t k = 0; k < lanes; ++k) {
            const auto seconds = float(a[k]);
            const double selector = double(float(b[k])) + 0.5;
            double beats = 0;
            if (selector >= 1 && selector < 14)
                beats = rule::noteBeats[int32_t(selector)];
            else if (selector >= 14 && selector < 16)
                beats = selector < 15 ? double(bar) : 2.0 * double(bar);
            const auto length = float(beats * 60 / bpm);
            out[k] = double(beats > 0 && length > 0 ? length : seconds);
        }
        break;
    }
    case Op::block:
    case Op::rest: {
        const uint64_t t = uint64_t(timelineSamples_ + blockPos_);
        const uint32_t position = uint32_t(t & uint64_t(step.extra - 1));
        const double result = step.op == Op::block ? rule::truth(position == 0) : double(step.extra - position);
        std::fill(out, out + lanes, result);
        break;
    }
    case Op::event: std::fill(out, out + lanes, rule::truth(eventFlag_ && blockPos_ == 0)); break;
    case Op::glide: {
        const double* d = row(step.d);
        for (size_t k = 0; k < lanes; ++k) out[k] = rule::glide(a[k], b[k], c[k], d[k]);
        break;
    }
    case Op::delayed: {
        const Ring& ring = rings_[step.extra];
        const float* line = ringData_.data() + ring.offset;
        const uint32_t longest = longestDelay(ring.length);
        for (size_t k = 0; k < lanes; ++k)
            out[k] = double(readDelayLine(line + k * ring.length, ring.length, sampleCount_, a[k], longest));
        break;
    }
    }
    if (step.round)
        for (size_t k = 0; k < lanes; ++k) out[k] = rule::toSingle(out[k]);
}

bool Interpreter::busy(int32_t lane) const {
    if (lane < 0 || lane >= lanes_) return false;
    for (size_t i = 0; i < patch_.instances.size(); ++i) {
        const Module* module = patch_.instances[i].module;
        if (module == nullptr) continue;
        for (const ExprPtr& line : module->busy)
            if (busyValue(*line, i, lane) != 0) return true;
    }
    return false;
}

double Interpreter::busyValue(const Expr& expr, size_t instance, int32_t lane) const {
    const InstanceRows& rows = instances_[instance];
    const auto operand = [&](size_t k) {
        return k < expr.args.size() ? busyValue(*expr.args[k], instance, lane) : 0.0;
    };
    double result = 0;
    switch (expr.kind) {
    case Expr::Kind::number: result = expr.value; break;
    case Expr::Kind::name: result = row(rows.value[size_t(expr.symbol)])[lane]; break;
    case Expr::Kind::history:
        result = row(rows.history[size_t(expr.symbol)] + uint32_t(expr.depth - 1))[lane];
        break;
    case Expr::Kind::negate: result = -operand(0); break;
    case Expr::Kind::logicalNot: result = rule::logicalNot(operand(0)); break;
    case Expr::Kind::power: break; // no rule for a power in a busy line: 0, as in the compiled code
    case Expr::Kind::ifThenElse: {
        const double condition = operand(0), a = operand(1), b = operand(2);
        result = rule::select(condition, a, b);
        break;
    }
    case Expr::Kind::delayed:
    case Expr::Kind::call: break; // a busy line reads only what the module remembers
    default: {
        const double a = operand(0), b = operand(1);
        result = rule::binary(expr.kind, a, b);
        break;
    }
    }
    return expr.precision == Precision::single ? rule::toSingle(result) : result;
}

} // namespace se::dsp_level

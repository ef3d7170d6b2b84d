// Running the interpreter's program (made by InterpreterBuilder.cpp): each step works on whole rows of
// `lanes` doubles, one value a lane. Lanes never share a value, so computing step by step across the
// lanes gives every lane exactly the values the sample-by-sample rules of Interpreter.h give it.
#include "vlpl/Interpreter.h"

#include "vlpl/DelayLine.h"
#include "vlpl/InterpreterProgram.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace se::dsp_level {

namespace {

// The operator rules, shared by the program's steps and the busy lines.
namespace rule {
// Comparisons and logical operators give 1 or 0 through this.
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
// Both branches are already computed, and the choice only picks one; a NaN condition counts as
// true, since NaN != 0.
inline double select(double condition, double a, double b) {
    return condition != 0 ? a : b;
}
// Returns a unless b is strictly smaller: min(NaN, 1) is NaN, while min(1, NaN) is 1.
inline double minimum(double a, double b) {
    return b < a ? b : a;
}
// Returns a unless b is strictly greater, so a NaN in b gives a and a NaN in a stays.
inline double maximum(double a, double b) {
    return b > a ? b : a;
}
// The low bound is tested first: when low is above high, a value below low gives low. A NaN in a
// fails both tests and stays NaN.
inline double clamp(double a, double low, double high) {
    return a < low ? low : (high < a ? high : a);
}
// The fraction toward minus infinity, so wrap(-0.25) is 0.75 and wrap(1.5) is 0.5.
inline double wrap(double a) {
    return a - std::floor(a);
}

// Used by busy lines; kinds not listed give 0.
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
    // The 13, 17, 5 shift triple; each noise step replaces a lane's state with its next value.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// synced(): the note lengths of selectors 1 to 13 in beats; 14 and 15 are one and two bars.
constexpr double noteBeats[14] = {0,   0.125, 1.0 / 6, 0.25, 0.375,   1.0 / 3, 0.5,
                                  0.75, 2.0 / 3, 1,       1.5,  4.0 / 3, 2,       3};

// Bit equality, so -0 and +0 differ, which == does not tell; any two NaNs also count as the same.
inline bool sameValue(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (a != a && b != b);
}

// Moves a toward b by the fraction c of the remaining distance, d times, capped at glideStepLimit:
// a 0, b 1, c 0.5, d 3 gives 0.5, 0.75, 0.875.
double glide(double a, double b, double c, double d) {
    // A d below 1 or NaN, or a start already at the target, returns a unchanged.
    if (!(d >= 1) || a == b) return a;
    const int64_t steps = d >= double(Interpreter::glideStepLimit) ? Interpreter::glideStepLimit : int64_t(d);
    // The snap distance scales with |b|, and the 0.001 keeps it above zero when b is 0: then eps
    // is 1e-12.
    const double eps = (std::fabs(b) + 0.001) * 1e-9;
    for (int64_t i = 0; i < steps; ++i) {
        const double h = a + (b - a) * c;
        // Within eps of the target the step lands exactly on b, so the loop can end on a == b.
        const double next = std::fabs(b - h) <= eps ? b : h;
        if (sameValue(next, a)) break; // every further step would give the same
        a = next;
        if (a == b) break;
    }
    return a;
}

} // namespace rule

// Apply f lane by lane. out may be one of the inputs, as floatSum passes it, since each lane reads
// its inputs before it is written.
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
// Lanes below 1 become 1. buildProgram reads the members set above, so they are initialized before
// it runs.
Interpreter::Interpreter(const ModulePatch& patch, int32_t lanes, double rate)
    : patch_(patch), lanes_(std::max<int32_t>(lanes, 1)), rate_(rate) {
    buildProgram(*this);
}

Interpreter::~Interpreter() = default;

// Sums, over every history of every instance with a module, the ring length times lanes times 4
// bytes: one 1 s history at 48000 Hz on 8 lanes is 65536 × 8 × 4 = 2097152 bytes.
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

// From silence every action runs and the wire rows are zeroed; otherwise only note actions run. A
// lane out of range is ignored.
void Interpreter::startVoice(int32_t lane, bool fromSilence) {
    if (lane < 0 || lane >= lanes_) return;
    for (size_t i = 0; i < patch_.instances.size(); ++i) {
        const Module* module = patch_.instances[i].module;
        if (module == nullptr) continue;
        const InstanceRows& rows = instances_[i];
        for (const OnAction& action : module->actions) {
            if (!fromSilence && action.when != OnAction::When::note) continue;
            // Actions whose symbol lies outside the instance's rows are skipped.
            if (action.symbol < 0 || size_t(action.symbol) >= rows.value.size()) continue;
            const auto symbol = size_t(action.symbol);
            if (action.clear) {
                // A clear on a symbol that has no ring does nothing.
                if (rows.ring[symbol] < 0) continue;
                const Ring& ring = rings_[size_t(rows.ring[symbol])];
                // Each lane owns a run of ring.length floats in the ring's block: lane k starts at
                // offset + k × length.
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
    // Setting values are loaded once per block, rounded to single, so a change shows from the next
    // block on.
    for (const SettingLoad& load : settingLoads_) {
        const double value = toSingle(patch_.instances[load.instance].settingValues[load.setting]);
        std::fill(row(load.row), row(load.row) + lanes_, value);
    }
    // Steady steps run once per block, before the first frame, and see block position 0.
    blockPos_ = 0;
    for (const Step& step : steadySteps_) runStep(step);
    const auto lanes = size_t(lanes_);
    for (int32_t j = 0; j < frames; ++j) {
        blockPos_ = j;
        // The seven voice signals fill rows 0 to 6; a null input reads as 0 on every lane. Inputs
        // are interleaved by frame: lane k of frame j is at j × lanes + k.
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
        // Output rows are summed in 32-bit floats starting from the first; with no output rows the
        // frame is silence.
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
        // Runs after the frame's output is taken, so history, wire and ring updates show from the
        // next sample on.
        endSample();
    }
    // The timeline advances by whole blocks; clearing the flag here keeps event() at 1 for the
    // first sample of a single block.
    timelineSamples_ += frames;
    eventFlag_ = false;
}

void Interpreter::endSample() {
    const auto lanes = size_t(lanes_);
    // The history rows to .. to + depth - 1 shift from the oldest down, so no row is overwritten
    // before it is copied, and then the current value enters row to. With depth 2, row to + 1
    // takes row to, then row to takes from.
    for (const Copy& shift : historyShifts_) {
        for (uint32_t d = shift.depth - 1; d > 0; --d) std::memcpy(row(shift.to + d), row(shift.to + d - 1), lanes * sizeof(double));
        std::memcpy(row(shift.to), row(shift.from), lanes * sizeof(double));
    }
    // The wire rows take their source's value now, so during the next sample they hold this
    // sample's value.
    for (const Copy& wire : wireUpdates_) std::memcpy(row(wire.to), row(wire.from), lanes * sizeof(double));
    for (const Copy& write : ringWrites_) {
        const Ring& ring = rings_[write.to];
        // The write goes to position sampleCount_ masked, with a lane stride of ring.length, where
        // readDelayLine expects the next write; after ++sampleCount_ the value is one sample old.
        float* line = ringData_.data() + ring.offset + (sampleCount_ & (ring.length - 1));
        const double* value = row(write.from);
        for (size_t k = 0; k < lanes; ++k) line[k * ring.length] = float(value[k]);
    }
    ++sampleCount_;
}

// Each step reads rows a, b and c (and d for glide) and writes row out on all lanes; the row
// pointers are taken whether or not the op uses them.
void Interpreter::runStep(const Step& step) {
    const auto lanes = size_t(lanes_);
    double* out = row(step.out);
    const double* a = row(step.a);
    const double* b = row(step.b);
    const double* c = row(step.c);
    switch (step.op) {
    case Op::copy: each(out, a, lanes, [](double x) { return x; }); break;
    // out is both input and output: the sum builds up in 32-bit floats across several steps.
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
    // The single forms round the argument to float and call the float overloads.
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
        // Each noise call owns a run of lanes states, chosen by step.extra.
        uint32_t* state = noiseStates_.data() + size_t(step.extra) * lanes;
        for (size_t k = 0; k < lanes; ++k) {
            state[k] = rule::xorshift(state[k]);
            // The state read as a signed int32 and scaled by 2^-31 lies between -1 and 1: a state
            // of 2^30 gives 0.5.
            out[k] = double(float(int32_t(state[k])) * 0x1p-31f);
        }
        break;
    }
    case Op::synced: {
        // Without a tempo, or with a non-positive bpm, this falls back to 120 bpm and 4 beats a
        // bar; a beatsPerBar below 2 counts as 1.
        const bool ownTempo = tempo_ != nullptr && tempo_->beatsPerMinute > 0;
        const double bpm = ownTempo ? tempo_->beatsPerMinute : 120;
        const int32_t bar = ownTempo ? (tempo_->beatsPerBar < 2 ? 1 : tempo_->beatsPerBar) : 4;
        for (size_t k = 0; k < lanes; ++k) {
            const auto seconds = float(a[k]);
            // Adding 0.5 before truncation rounds the selector to the nearest index: 3 gives 3.5,
            // index 3, 0.25 beats, which at 120 bpm is 0.125 s.
            const double selector = double(float(b[k])) + 0.5;
            double beats = 0;
            if (selector >= 1 && selector < 14)
                beats = rule::noteBeats[int32_t(selector)];
            else if (selector >= 14 && selector < 16)
                beats = selector < 15 ? double(bar) : 2.0 * double(bar);
            const auto length = float(beats * 60 / bpm);
            // A selector outside 1 to 15, or NaN, gives 0 beats, and the seconds argument passes
            // through rounded to float.
            out[k] = double(beats > 0 && length > 0 ? length : seconds);
        }
        break;
    }
    case Op::block:
    case Op::rest: {
        // The position in the timeline's current block of step.extra samples, a power of two:
        // block gives 1 at position 0, rest gives the samples left, so extra 64 at position 10
        // gives 54.
        const uint64_t t = uint64_t(timelineSamples_ + blockPos_);
        const uint32_t position = uint32_t(t & uint64_t(step.extra - 1));
        const double result = step.op == Op::block ? rule::truth(position == 0) : double(step.extra - position);
        std::fill(out, out + lanes, result);
        break;
    }
    // event() is 1 only on the first sample of a block rendered while eventFlag_ is set.
    case Op::event: std::fill(out, out + lanes, rule::truth(eventFlag_ && blockPos_ == 0)); break;
    case Op::glide: {
        const double* d = row(step.d);
        for (size_t k = 0; k < lanes; ++k) out[k] = rule::glide(a[k], b[k], c[k], d[k]);
        break;
    }
    case Op::delayed: {
        // step.extra picks the ring; each lane reads its own run with its own delay in a.
        const Ring& ring = rings_[step.extra];
        const float* line = ringData_.data() + ring.offset;
        const uint32_t longest = longestDelay(ring.length);
        for (size_t k = 0; k < lanes; ++k)
            out[k] = double(readDelayLine(line + k * ring.length, ring.length, sampleCount_, a[k], longest));
        break;
    }
    }
    // Applied after any op whose node computes in single precision, so each stored result is
    // rounded once.
    if (step.round)
        for (size_t k = 0; k < lanes; ++k) out[k] = toSingle(out[k]);
}

// A lane is busy when any busy line of any instance gives a nonzero value on it; a lane out of
// range is not busy.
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

// Evaluates a busy line's tree directly on the current rows of one lane, recursively; an operand
// that is absent reads as 0.
double Interpreter::busyValue(const Expr& expr, size_t instance, int32_t lane) const {
    const InstanceRows& rows = instances_[instance];
    const auto operand = [&](size_t k) {
        return k < expr.args.size() ? busyValue(*expr.args[k], instance, lane) : 0.0;
    };
    double result = 0;
    switch (expr.kind) {
    case Expr::Kind::number: result = expr.value; break;
    // A name reads its current value row; a history reads the row for its depth, so x'' reads the
    // history row plus 1.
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
    // Each node rounds its own result when resolution gave it single precision, matching the
    // rounding of the program's steps.
    return expr.precision == Precision::single ? toSingle(result) : result;
}

} // namespace se::dsp_level

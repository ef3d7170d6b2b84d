/*
 * Binds and checks one parsed module in place. A Resolution runs six passes in a fixed order, and
 * the first failure stops the chain and leaves its message in the caller's Problem. histories
 * copies delay seconds onto symbols; outputs and statements fill the two per-symbol assigned sets
 * that the order rules read; statements and busy lines bind every read and raise history depths;
 * actions then check on-clauses against those depths; and precisions runs last, once every node's
 * symbol is bound. precisionOf writes a precision into every node it visits.
 */
#include "vlpl/Resolver.h"

#include "vlpl/Builtins.h"
#include "vlpl/Messages.h"

#include <string>
#include <vector>

namespace se::dsp_level {
namespace {

// One run of resolve over one module. Symbol names are unique within a module, so the sets of
// assigned names are kept per symbol index.
class Resolution {
public:
    // Both vectors start with one entry per symbol known now; lookUp appends to them whenever it
    // adds a voice signal or the rate, so their indices stay aligned with m.symbols.
    Resolution(Module& module, Problem& problem)
        : m(module), problem(problem), assignedNames(module.symbols.size()),
          assignedAbove(module.symbols.size()) {}

    // The order matters. assignedNames must be full before any expression is resolved, actions
    // read the historyDepth that statements and busy lines raise, and precisions needs every
    // symbol field bound. Because && short-circuits, later passes never run on a module that
    // already failed.
    bool run() {
        return histories() && outputs() && statements() && busyLines() && actions() && precisions();
    }

private:
    Module& m;
    Problem& problem;
    std::vector<bool> assignedNames; // per symbol: some statement sets it
    std::vector<bool> assignedAbove; // per symbol: a statement already resolved sets it

    // Returns false so callers can write `return fail(...)`; only one problem is ever stored,
    // because the chain stops at the first false.
    bool fail(int32_t line, std::string message) {
        problem = {line, std::move(message)};
        return false;
    }

    // findSymbol sees only the symbols the module had before resolution; voice signals and the
    // rate are appended later by lookUp.
    bool histories() {
        for (const History& history : m.histories) {
            const int32_t index = m.findSymbol(history.name);
            if (index < 0) return fail(history.line, messages::noHistoryName(history.name));
            Symbol& symbol = m.symbols[size_t(index)];
            if (symbol.kind == Symbol::Kind::setting)
                return fail(history.line, messages::settingHistory(history.name));
            symbol.historySeconds = history.seconds;
        }
        return true;
    }

    bool outputs() {
        // Targets are marked wherever their statement stands, so the output check and history
        // reads accept a set that comes anywhere in the module.
        for (const Statement& statement : m.statements) assignedNames[size_t(statement.target)] = true;
        // No statement can be pointed at here, so the fault takes the module's own line.
        for (int32_t output : m.outputs)
            if (!assignedNames[size_t(output)])
                return fail(m.line, messages::neverSet(m.symbols[size_t(output)].name));
        return true;
    }

    bool statements() {
        for (Statement& statement : m.statements) {
            if (!resolveExpr(*statement.expr)) return false;
            // Marked only after the statement's own expression is resolved: "x = x + 1" fails with
            // setFurtherDown, while "x = x' + 1" passes.
            assignedAbove[size_t(statement.target)] = true;
        }
        return true;
    }

    bool busyLines() {
        for (ExprPtr& busy : m.busy) {
            if (!resolveExpr(*busy)) return false;
            // The check runs after resolving, so history reads on a busy line still raise
            // historyDepth before actions reads it.
            if (!readsOnlyMemory(*busy)) return fail(busy->line, std::string(messages::busyMemory));
        }
        return true;
    }

    bool actions() {
        for (OnAction& action : m.actions) {
            action.symbol = m.findSymbol(action.name);
            if (action.symbol < 0) return fail(action.line, messages::noActionName(action.name));
            const Symbol& symbol = m.symbols[size_t(action.symbol)];
            // Written as !(> 0) so that NaN seconds count as no delay line. A clear needs a delay
            // line; any other action needs the symbol to be read with history somewhere.
            if (action.clear && !(symbol.historySeconds > 0))
                return fail(action.line, messages::clearNeedsHistory(action.name));
            if (!action.clear && symbol.historyDepth == 0)
                return fail(action.line, messages::noteStartSets(action.name));
        }
        return true;
    }

    // Locals take the precision of their statement's value, until nothing changes (at most 8 passes).
    bool precisions() {
        // A history read can name a local set further down, whose precision may not be settled yet
        // when the read is visited, so passes repeat until nothing changes. After 8 passes the
        // last values stand, and this pass never fails.
        for (int pass = 0; pass < 8; ++pass) {
            bool changed = false;
            for (Statement& statement : m.statements) {
                const Precision precision = precisionOf(*statement.expr, m);
                Symbol& target = m.symbols[size_t(statement.target)];
                if (target.kind == Symbol::Kind::local && target.precision != precision) {
                    target.precision = precision;
                    changed = true;
                }
            }
            if (!changed) break;
        }
        return true;
    }

    // The symbol a read names, adding the voice signal or the sample rate on its first read; -1 when
    // the module has no such name.
    int32_t lookUp(const std::string& name) {
        // Declared names are tried first, so a module symbol with a voice signal's name hides that
        // signal.
        int32_t index = m.findSymbol(name);
        if (index >= 0) return index;
        if (voiceSignalIndex(name) >= 0) {
            m.symbols.push_back({name, Symbol::Kind::voice, Precision::single, 0, 0, 0});
        } else if (name == "rate") {
            m.symbols.push_back({name, Symbol::Kind::rate, Precision::full, 0, 0, 0});
        } else {
            return -1;
        }
        // Both sets grow with m.symbols, so an added symbol counts as never assigned.
        assignedNames.push_back(false);
        assignedAbove.push_back(false);
        return int32_t(m.symbols.size() - 1);
    }

    std::string unknownName(const std::string& name) const {
        std::string message = messages::unknownName(name);
        bool listed = false;
        // Every non-local symbol is listed in symbol order, including voice signals and the rate
        // already added by earlier reads. With input "freq" and setting "gain", an unknown "fq"
        // gets "freq, gain" between the list marks.
        for (const Symbol& symbol : m.symbols) {
            if (symbol.kind == Symbol::Kind::local) continue;
            message += listed ? std::string_view(", ") : messages::symbolListOpen;
            message += symbol.name;
            listed = true;
        }
        if (listed) message += messages::listClose;
        return message;
    }

    bool resolveExpr(Expr& expr) {
        // longest binds its argument directly. The argument gets no order or history checks, and
        // both the call and the argument node take the index.
        if (expr.kind == Expr::Kind::call && expr.name == "longest") {
            Expr& argument = *expr.args[0];
            const int32_t index = argument.kind == Expr::Kind::name ? m.findSymbol(argument.name) : -1;
            if (index < 0 || !(m.symbols[size_t(index)].historySeconds > 0))
                return fail(expr.line, std::string(messages::longestName));
            argument.symbol = expr.symbol = index;
            return true;
        }
        // Operands are resolved depth-first, so the problem reported is the first failing read in
        // tree order.
        for (ExprPtr& operand : expr.args)
            if (!resolveExpr(*operand)) return false;
        if (expr.kind != Expr::Kind::name && expr.kind != Expr::Kind::history &&
            expr.kind != Expr::Kind::delayed)
            return true;

        const int32_t index = lookUp(expr.name);
        if (index < 0) {
            // An unknown name read with history gets the history message instead of the list of
            // known names.
            if (expr.kind == Expr::Kind::history)
                return fail(expr.line, messages::historyNeedsSet(expr.name));
            return fail(expr.line, unknownName(expr.name));
        }
        Symbol& symbol = m.symbols[size_t(index)];
        switch (expr.kind) {
        case Expr::Kind::history:
            switch (symbol.kind) {
            case Symbol::Kind::input:
            case Symbol::Kind::voice:
                break;
            case Symbol::Kind::output:
            case Symbol::Kind::local:
                // Outputs and locals need a statement somewhere, above or below, before their past
                // can be read.
                if (!assignedNames[size_t(index)])
                    return fail(expr.line, messages::historyNeedsSet(expr.name));
                break;
            case Symbol::Kind::setting:
            case Symbol::Kind::rate:
                return fail(expr.line, messages::sameEverySample(expr.name));
            }
            // The depth is the deepest history read seen: reads at depths 1 and 3 leave 3.
            if (expr.depth > symbol.historyDepth) symbol.historyDepth = expr.depth;
            break;
        case Expr::Kind::delayed:
            if (!(symbol.historySeconds > 0)) return fail(expr.line, messages::delayNeedsHistory(expr.name));
            break;
        default:
            // A plain read of an output or local needs a statement above it; inputs, settings,
            // voice signals and the rate can be read anywhere.
            if ((symbol.kind == Symbol::Kind::output || symbol.kind == Symbol::Kind::local) &&
                !assignedAbove[size_t(index)])
                return fail(expr.line, messages::setFurtherDown(expr.name));
            break;
        }
        expr.symbol = index;
        return true;
    }
};

Precision widest(Precision a, Precision b) {
    // Single only when both sides are single.
    return a == Precision::single && b == Precision::single ? Precision::single : Precision::full;
}

} // namespace

bool resolve(Module& module, Problem& problem) {
    return Resolution(module, problem).run();
}

// Number and history nodes have nothing to reject; operator nodes pass only when all their
// operands do.
bool readsOnlyMemory(const Expr& expr) {
    switch (expr.kind) {
    case Expr::Kind::name:
    case Expr::Kind::delayed:
    case Expr::Kind::call:
    case Expr::Kind::power: // a power would give 0 in both runners' busy code
        return false;
    default:
        for (const ExprPtr& operand : expr.args)
            if (!readsOnlyMemory(*operand)) return false;
        return true;
    }
}

// Every operand's precision is computed and stored first, so ifThenElse can read its branches'
// stored values. Numbers count as full, so with a single a, "a * 2" is full. An unbound name is
// full, and so is a call that names no builtin.
Precision precisionOf(Expr& expr, const Module& module) {
    Precision operands = Precision::single; // single when every operand is
    for (ExprPtr& operand : expr.args) operands = widest(operands, precisionOf(*operand, module));

    Precision result = Precision::full;
    switch (expr.kind) {
    case Expr::Kind::number:
        break;
    case Expr::Kind::name:
    case Expr::Kind::history:
        if (expr.symbol >= 0 && size_t(expr.symbol) < module.symbols.size())
            result = module.symbols[size_t(expr.symbol)].precision;
        break;
    case Expr::Kind::delayed:
        result = Precision::single;
        break;
    case Expr::Kind::negate:
    case Expr::Kind::add:
    case Expr::Kind::subtract:
    case Expr::Kind::multiply:
    case Expr::Kind::divide:
        result = operands;
        break;
    case Expr::Kind::ifThenElse:
        result = widest(expr.args[1]->precision, expr.args[2]->precision);
        break;
    case Expr::Kind::call: {
        const BuiltinFunction* function = findBuiltin(expr.name);
        if (function == nullptr) break;
        if (function->id == Builtin::noise || function->id == Builtin::single ||
            function->id == Builtin::synced)
            result = Precision::single;
        else if (function->followsArguments && !expr.args.empty())
            result = operands;
        break;
    }
    default: // not, power, comparisons, and, or
        break;
    }
    expr.precision = result;
    return result;
}

} // namespace se::dsp_level

// Name resolution and precision, run once per module when its "end" is read: the checks that need the
// whole module, every name an expression reads bound to a symbol (the voice's signals and the sample
// rate are added on their first read), the rules of order and history, and a precision for every
// symbol and statement node.
#pragma once

#include "vlpl/Expr.h"
#include "vlpl/Module.h"
#include "vlpl/Problem.h"

namespace se::dsp_level {

// Resolves `module` in place. On false `problem` holds the first fault and the module is left partly
// resolved, for the caller to discard.
bool resolve(Module& module, Problem& problem);

// Whether a busy line's value reads only what the module remembers: numbers, history reads, and
// operators over them (no plain name, delayed read, call or power).
bool readsOnlyMemory(const Expr& expr);

// Computes the precision of every node of a resolved tree from its operands and the module's symbols,
// stores it in each node and returns the root's.
Precision precisionOf(Expr& expr, const Module& module);

} // namespace se::dsp_level

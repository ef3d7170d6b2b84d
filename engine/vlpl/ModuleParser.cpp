/*
 * Reads a text of modules into Module values, stopping at the first fault with its problem filled.
 * parseModules finds each "module Name" header line and hands the lines after it to
 * parseModuleBody, which drives a BodyReader over them until an end line and then resolves the
 * finished module. BodyReader keeps one LineParser as a cursor over the current line: the line's
 * first word picks a reader, which consumes tokens by moving p.pos and must finish with
 * leftOverCheck. Symbols are appended as declarations and first assignments are read, so names are
 * only known from the line that introduces them onward.
 */
#include "vlpl/ModuleParser.h"

#include "vlpl/Builtins.h"
#include "vlpl/ExpressionParser.h"
#include "vlpl/LineParser.h"
#include "vlpl/Messages.h"
#include "vlpl/Resolver.h"

#include <string>

namespace se::dsp_level {
namespace {

// Reads the lines of one module's body into the module.
class BodyReader {
public:
    // The line parser gets the module being filled, so value parsing on each line works against
    // this module.
    BodyReader(Module& module, Problem& problem) : m(module), problem(problem) { p.module = &m; }

    // Puts a line under the cursor; false (with the problem) when its first token does not scan.
    bool load(const SourceLine& line) {
        p.load(line.text, line.number);
        // Asking for token 0 scans the first token, so a malformed first token is reported here
        // before any reading starts.
        p.token(0);
        if (p.scanProblem().message.empty()) return true;
        problem = p.scanProblem();
        return false;
    }

    // A line with no tokens is skipped by the caller.
    bool blank() { return p.token(0).kind == Token::Kind::end; }
    // Asked only after readLine succeeds, so an end line has already been checked for left-over
    // tokens.
    bool isEnd() { return p.isWord(0, "end"); }

    // Reads the loaded line as the form its first word selects; false with the problem on a fault.
    // A fault in the line's scan that the reading reached is the line's problem.
    bool readLine() {
        const Token& first = p.token(0);
        bool read = false;
        // A line that does not start with a word goes to assignment, which reports the
        // lineInModule form.
        if (first.kind != Token::Kind::word)
            read = assignment();
        else if (first.text == "end")
            read = endLine();
        else if (first.text == "busy")
            read = busyLine();
        else if (first.text == "on")
            read = actionLine();
        else if (first.text == "in" || first.text == "out" || first.text == "setting")
            read = declaration();
        else if (first.text == "history")
            read = historyLine();
        else if (first.text == "start")
            read = startLine();
        else
            read = assignment();
        // A scan fault the reading reached takes precedence over the reader's own complaint, since
        // the reader may have failed because of the bad token.
        if (!p.scanProblem().message.empty()) {
            problem = p.scanProblem();
            return false;
        }
        if (!read) problem = p.problem;
        return read;
    }

private:
    Module& m;
    Problem& problem;
    LineParser p;
    // Kept the same length as m.symbols by addSymbol; a declared name starts unassigned, so its
    // first statement is not counted as a second.
    std::vector<bool> assigned; // per symbol: a statement sets it

    bool fail(std::string_view message) {
        p.fail(message);
        return false;
    }

    bool leftOverCheck() {
        if (p.current().kind == Token::Kind::end) return true;
        return fail(messages::leftOver(p.current().text));
    }

    // The new symbol's history depth, start and history length all begin at 0; the returned index
    // never changes afterward.
    int32_t addSymbol(const std::string& name, Symbol::Kind kind, Precision precision) {
        m.symbols.push_back({name, kind, precision, 0, 0, 0});
        assigned.push_back(false);
        return int32_t(m.symbols.size() - 1);
    }

    // The word after the keyword, or false with the needs-a-name message.
    bool nameAfterKeyword(std::string& name) {
        // A bare "history" gives "history needs a name after it"; on success p.pos is set past the
        // name so the caller reads on from token 2.
        if (p.token(1).kind != Token::Kind::word) return fail(messages::needsName(p.token(0).text));
        name = p.token(1).text;
        p.pos = 2;
        return true;
    }

    bool assignment() {
        // Only the form word "=" is an assignment, so "x + 1" or a non-word first token is
        // rejected here.
        if (p.token(0).kind != Token::Kind::word || !p.isSymbol(1, "=")) return fail(messages::lineInModule);
        const std::string& name = p.token(0).text;
        // rate and pi are refused by name, before any lookup, since resolution supplies them.
        if (name == "rate" || name == "pi") return fail(messages::givenName(name));
        int32_t target = m.findSymbol(name);
        if (target >= 0) {
            const Symbol::Kind kind = m.symbols[size_t(target)].kind;
            // Inputs and settings are read-only; the message names which of the two the name is.
            if (kind == Symbol::Kind::input || kind == Symbol::Kind::setting)
                return fail(messages::readNotSet(name, kind == Symbol::Kind::input));
            if (assigned[size_t(target)]) return fail(messages::setTwice(name));
        } else {
            // Voice signals are not in the table during reading (resolution adds them), so a first
            // assignment to one is refused here.
            if (voiceSignalIndex(name) >= 0) return fail(messages::voiceName(name));
            // A first assignment to an undeclared name creates a full-precision local.
            target = addSymbol(name, Symbol::Kind::local, Precision::full);
        }
        p.pos = 2;
        ExprPtr value = parseValue(p);
        // A null value means parseValue has already recorded its problem in the cursor.
        if (!value || !leftOverCheck()) return false;
        m.statements.push_back({target, std::move(value), p.line});
        // The target is marked only after the whole line reads, so a failed line leaves no trace
        // in `assigned`.
        assigned[size_t(target)] = true;
        return true;
    }

    bool declaration() {
        const std::string keyword = p.token(0).text;
        std::string name;
        if (!nameAfterKeyword(name)) return false;
        // Any existing symbol counts, including a local set earlier, so a name's declaration must
        // come before its first assignment.
        if (m.findSymbol(name) >= 0) return fail(messages::declaredTwice(name));
        if (keyword == "in") {
            double value = 0;
            std::string unit;
            // The default is optional: "in level" gives 0 and "in level: 0.5" gives 0.5; the unit
            // is read but not kept.
            if (p.atSymbol(":")) {
                p.advance();
                if (!readConstant(p, value, unit)) return false;
            }
            if (!leftOverCheck()) return false;
            // Inputs and outputs are stored in single precision.
            m.inputs.push_back(addSymbol(name, Symbol::Kind::input, Precision::single));
            m.inputDefaults.push_back(value);
            return true;
        }
        if (keyword == "out") {
            if (!leftOverCheck()) return false;
            m.outputs.push_back(addSymbol(name, Symbol::Kind::output, Precision::single));
            return true;
        }
        return settingLine(name);
    }

    bool settingLine(const std::string& name) {
        if (!p.atSymbol(":")) return fail(messages::settingDefault(name));
        p.advance();
        Setting setting;
        setting.name = name;
        if (!readConstant(p, setting.defaultValue, setting.unit)) return false;
        // With no range written, both bounds equal the default, so the setting has a single
        // allowed value.
        setting.low = setting.high = setting.defaultValue;
        if (p.atSymbol(",")) {
            p.advance();
            // The bounds' units go to a scratch string and are dropped; only the default's unit is
            // kept on the setting.
            std::string unit;
            if (!p.atWord("from")) return fail(messages::settingRange);
            p.advance();
            if (!readConstant(p, setting.low, unit)) return false;
            if (!p.atWord("to")) return fail(messages::settingRange);
            p.advance();
            if (!readConstant(p, setting.high, unit)) return false;
            // "cut: 1 kHz, from 20 Hz to 20 kHz" passes, since in base units 20 ≤ 1000 ≤ 20000;
            // equal bounds are allowed.
            if (setting.high < setting.low) return fail(messages::rangeReversed(name));
            if (setting.defaultValue < setting.low || setting.defaultValue > setting.high)
                return fail(messages::defaultOutside(name));
        }
        if (!leftOverCheck()) return false;
        // The symbol is added only after the whole line has read, so a faulty setting line adds
        // nothing to the table.
        setting.symbol = addSymbol(name, Symbol::Kind::setting, Precision::single);
        m.settings.push_back(std::move(setting));
        return true;
    }

    bool historyLine() {
        std::string name;
        if (!nameAfterKeyword(name)) return false;
        if (!p.atSymbol(":")) return fail(messages::historyLength(name));
        p.advance();
        double seconds = 0;
        std::string unit;
        if (!readConstant(p, seconds, unit)) return false;
        // The value must be in s, above 0 and at most 10: "1 s" and "10 s" pass, "0 s" fails, and
        // the negated test also refuses NaN.
        if (unit != "s" || !(seconds > 0) || seconds > 10) return fail(messages::historyTime);
        if (!leftOverCheck()) return false;
        // The name is not looked up here; whether the module has it is checked when the module's
        // end is read.
        m.histories.push_back({name, seconds, p.line});
        return true;
    }

    bool startLine() {
        std::string name;
        if (!nameAfterKeyword(name)) return false;
        const int32_t symbol = m.findSymbol(name);
        // Only names already in the table are accepted, so the start line must follow the line
        // that introduces the name.
        if (symbol < 0) return fail(messages::startUnknown(name));
        if (!p.atSymbol("=")) return fail(messages::startValue(name));
        p.advance();
        double value = 0;
        std::string unit;
        if (!readConstant(p, value, unit) || !leftOverCheck()) return false;
        // A later start line for the same name overwrites this value.
        m.symbols[size_t(symbol)].start = value;
        return true;
    }

    bool actionLine() {
        OnAction action;
        // The tokens sit at fixed positions: on, note or start, the colon, then the name or clear.
        if (p.isWord(1, "note"))
            action.when = OnAction::When::note;
        else if (p.isWord(1, "start"))
            action.when = OnAction::When::start;
        else
            return fail(messages::onWhen);
        if (!p.isSymbol(2, ":")) return fail(messages::onColon);
        if (p.token(3).kind != Token::Kind::word) return fail(messages::onName);
        // A word clear in the name position selects the clear form, so a name called clear cannot
        // be given an on value.
        if (p.token(3).text == "clear") {
            if (p.token(4).kind != Token::Kind::word) return fail(messages::clearName);
            action.clear = true;
            action.name = p.token(4).text;
            p.pos = 5;
        } else {
            action.name = p.token(3).text;
            if (!p.isSymbol(4, "=")) return fail(messages::onName);
            p.pos = 5;
            std::string unit;
            // The value must be a constant; its unit is read but dropped.
            if (!readConstant(p, action.value, unit)) return false;
        }
        if (!leftOverCheck()) return false;
        action.line = p.line;
        m.actions.push_back(std::move(action));
        return true;
    }

    bool busyLine() {
        // A module may have several busy lines; the voice counts as busy while any of their values
        // is nonzero.
        if (!p.isSymbol(1, ":")) return fail(messages::busyColon);
        p.pos = 2;
        ExprPtr value = parseValue(p);
        if (!value || !leftOverCheck()) return false;
        m.busy.push_back(std::move(value));
        return true;
    }

    bool endLine() {
        // An end line is only checked for extra tokens; closing the module is left to
        // parseModuleBody.
        p.pos = 1;
        return leftOverCheck();
    }
};

} // namespace

// `index` is advanced in place: on success it points past the end line so the caller resumes
// there; on failure it stays at the faulty line.
bool parseModuleBody(const std::vector<SourceLine>& lines, size_t& index, Module& module, Problem& problem) {
    BodyReader reader(module, problem);
    for (; index < lines.size(); ++index) {
        if (!reader.load(lines[index])) return false;
        if (reader.blank()) continue;
        if (!reader.readLine()) return false;
        // End is recognised after readLine, so "end x" reports the left-over x rather than closing
        // the module.
        if (reader.isEnd()) {
            ++index;
            // The module's result is resolve's: names that read but do not resolve still fail the
            // whole text.
            return resolve(module, problem);
        }
    }
    // The lines ran out before an end line; the problem is placed at the module's header.
    problem = {module.line, messages::needsAnEnd(module.name)};
    return false;
}

bool parseModules(std::string_view text, std::vector<Module>& modules, Problem& problem) {
    const std::vector<SourceLine> lines = splitLines(text);
    LineParser p;
    size_t index = 0;
    while (index < lines.size()) {
        const SourceLine& line = lines[index];
        // A module's first line is a keyword and a name: a fault among its first three tokens is the
        // line's problem; the reading looks no further.
        p.load(line.text, line.number);
        // Asking for token 2 scans the first three tokens, enough for "module Name" and one extra
        // token.
        p.token(2);
        if (!p.scanProblem().message.empty()) {
            problem = p.scanProblem();
            return false;
        }
        // Blank lines between modules are skipped.
        if (p.token(0).kind == Token::Kind::end) {
            ++index;
            continue;
        }
        if (!p.isWord(0, "module") || p.token(1).kind != Token::Kind::word) {
            problem = {line.number, std::string(messages::moduleStarts)};
            return false;
        }
        const std::string& name = p.token(1).text;
        // Names are compared exactly with earlier modules; the first repeat fails the whole text.
        for (const Module& existing : modules) {
            if (existing.name == name) {
                problem = {line.number, messages::definedTwice(name)};
                return false;
            }
        }
        // A header with anything after the name is refused with that token.
        if (p.token(2).kind != Token::Kind::end) {
            problem = {line.number, messages::leftOver(p.token(2).text)};
            return false;
        }
        Module module;
        module.name = name;
        module.line = line.number;
        ++index;
        // A module is added only when its whole body reads and resolves; on failure `modules`
        // keeps the modules read before it.
        if (!parseModuleBody(lines, index, module, problem)) return false;
        modules.push_back(std::move(module));
    }
    return true;
}

} // namespace se::dsp_level

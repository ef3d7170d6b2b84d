/*
 * Builds the shipped manual's text and a map of where each of its lines came from. assembleManual
 * puts an optional title line first, then each text file, then the module reference that
 * moduleReference builds from the catalogue. Each part goes through one local step that records
 * the part's first line and line count as a ManualSourceMap piece. ManualSourceMap::text and read
 * turn that map into tab-separated lines and back, and locate uses the pieces to turn a manual
 * line into a source file and line. Setting values in the reference are written through KnobScale,
 * the way a knob shows them.
 */
#include "app/manual/ManualAssembly.h"

#include "app/manual/Manual.h"
#include "app/values/KnobScale.h"
#include "app/values/ReadableName.h"

#include <array>
#include <charconv>

namespace vl {

namespace {

std::string number(float value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

// A table cell: a bar would end the cell, and a line feed the row.
std::string cell(std::string text) {
    for (char& c : text)
        if (c == '|') c = '/';
        else if (c == '\n' || c == '\r') c = ' ';
    return text;
}

// Ports in their given order, each in asterisks. Three ports a, b, c give "*a*, *b* and *c*", one
// port gives "*a*", and none give an empty string.
std::string namesList(const std::vector<ModuleCatalog::Port>& ports) {
    std::string text;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (i > 0) text += i + 1 == ports.size() ? " and " : ", ";
        text += "*" + ports[i].name + "*";
    }
    return text;
}

// The switch returns for each of the four sections; the final return covers a value outside them.
std::string whereItRuns(ModuleCatalog::Module::Section section) {
    switch (section) {
    case ModuleCatalog::Module::Section::voice:
        return "runs once in every voice";
    case ModuleCatalog::Module::Section::global:
        return "runs once for the whole sound, on the mix of its voices";
    case ModuleCatalog::Module::Section::notes:
        return "makes notes for the voices";
    case ModuleCatalog::Module::Section::any:
        return "runs in every voice or once for the whole sound, wherever it is placed";
    }
    return "runs in the sound";
}

// For example, a voice module named Filter with no inputs and one output "out" reads "Filter runs
// once in every voice. It takes no input and gives *out*."
std::string sentence(const ModuleCatalog::Module& module, const std::string& name) {
    std::string text = name + " " + whereItRuns(module.section) + ". It takes ";
    text += module.inputs.empty() ? "no input" : namesList(module.inputs);
    text += module.outputs.empty() ? " and gives no output." : " and gives " + namesList(module.outputs) + ".";
    // Only types listed in the chapter table get this sentence.
    if (const std::optional<int> chapter = Manual::chapterOf(module.type))
        text += " Chapter " + std::to_string(*chapter) + " shows it at work.";
    return text;
}

// One row per setting, in the catalogue's order.
std::string settingsTable(const ModuleCatalog::Module& module) {
    if (module.params.empty()) return "It has no settings.\n";
    std::string table = "| Setting | Default | Lowest | Highest | Step or choices |\n|---|---|---|---|---|\n";
    for (const ModuleCatalog::Param& param : module.params) {
        // Values read as the module's knob shows them, with their units.
        const KnobScale scale = KnobScale::forSetting(param, ShortText(module.type));
        std::string defaultText = scale.textFor(param.defaultValue);
        std::string choices;
        if (!param.options.empty()) {
            // The default becomes an option's name only when it is a whole number within the
            // options. A default of 2.0 with options sine, saw, square shows "square"; 1.5 or 3.0
            // keeps the knob text.
            const auto index = static_cast<long>(param.defaultValue);
            if (index >= 0 && std::size_t(index) < param.options.size() && float(index) == param.defaultValue)
                defaultText = param.options[std::size_t(index)];
            for (std::size_t i = 0; i < param.options.size(); ++i) {
                if (i > 0) choices += ", ";
                choices += param.options[i];
            }
        } else {
            // A step of 0.5 gives "steps of 0.5"; a step of zero or less gives "any value".
            choices = param.step > 0 ? "steps of " + number(param.step) : "any value";
        }
        // A missing wire flag counts as false.
        if (param.wire.value_or(false)) choices += " (a wire can drive it)";
        // A choice's range is the count of its options, which the choices column already shows.
        const bool isChoice = !param.options.empty();
        // Every text column goes through cell so that a bar or line break in a name cannot break
        // the table.
        table += "| " + cell(readableName(param.name)) + " | " + cell(defaultText) + " | " +
                 (isChoice ? "–" : cell(scale.textFor(param.min))) + " | " + (isChoice ? "–" : cell(scale.textFor(param.max))) +
                 " | " + cell(choices) + " |\n";
    }
    return table;
}

// Counts only line feeds, so text without a final feed loses its last line; add supplies that feed
// before counting.
int lineCount(std::string_view text) {
    int lines = 0;
    for (char c : text)
        if (c == '\n') ++lines;
    return lines;
}

} // namespace

std::optional<ManualSourceMap::Place> ManualSourceMap::locate(int line) const {
    for (const Piece& piece : pieces)
        if (line >= piece.firstLine && line < piece.firstLine + piece.lineCount)
            return Place{piece.file, line - piece.firstLine + 1};
    return std::nullopt;
}

std::string ManualSourceMap::text() const {
    std::string text;
    for (const Piece& piece : pieces)
        text += std::to_string(piece.firstLine) + "\t" + std::to_string(piece.lineCount) + "\t" + piece.file + "\n";
    return text;
}

// Blank lines are skipped, and empty text gives an empty map rather than none. One bad line fails
// the whole map: fewer than two tabs, a number with extra characters, a first line below 1 or a
// negative count. The file name is everything after the second tab.
std::optional<ManualSourceMap> ManualSourceMap::read(std::string_view text) {
    ManualSourceMap map;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        // After the last line, start passes the end and the loop stops.
        start = end + 1;
        if (line.empty()) continue;
        const std::size_t tab1 = line.find('\t');
        // The second tab is looked for only when a first one exists; otherwise npos carries
        // through to the failure check.
        const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos) return std::nullopt;
        Piece piece;
        const auto first = std::from_chars(line.data(), line.data() + tab1, piece.firstLine);
        const auto count = std::from_chars(line.data() + tab1 + 1, line.data() + tab2, piece.lineCount);
        if (first.ec != std::errc() || first.ptr != line.data() + tab1 || count.ec != std::errc() ||
            count.ptr != line.data() + tab2 || piece.firstLine < 1 || piece.lineCount < 0)
            return std::nullopt;
        piece.file = std::string(line.substr(tab2 + 1));
        map.pieces.push_back(std::move(piece));
    }
    return map;
}

std::string ManualSourceMap::pathFor(const std::string& manualPath) {
    return manualPath + ".sources";
}

// A module with an empty title uses its type as its name, in both the heading and the sentence.
std::string moduleReference(const ModuleCatalog& catalogue) {
    std::string text = "# Appendix B \xc2\xb7 Module reference\n\n"
                       "Every module of the engine, in the order the engine lists them: its name and type, where "
                       "it runs, what it takes and gives, and its settings with their defaults and ranges, "
                       "written as the knobs show them.\n";
    for (const ModuleCatalog::Module& module : catalogue.modules) {
        const std::string name = module.title.empty() ? module.type : module.title;
        text += "\n### " + name + " \xc2\xb7 " + module.type + "\n\n";
        text += sentence(module, name) + "\n\n";
        text += settingsTable(module);
    }
    return text;
}

// The map is cleared first, so a map passed in again describes only this manual.
std::string assembleManual(const std::vector<ManualTextFile>& files, const ModuleCatalog& catalogue,
                           ManualSourceMap& map) {
    std::string manual;
    int line = 1;
    map.pieces.clear();
    const auto add = [&](const std::string& name, std::string text) {
        if (!text.empty() && text.back() != '\n') text.push_back('\n');
        const int lines = lineCount(text);
        if (lines > 0) map.pieces.push_back({line, lines, name});
        manual += text;
        manual.push_back('\n');
        line += lines + 1;
    };
    // The first "# " line is the manual's title: without one in the texts, the module reference's
    // part line would take its place.
    bool titled = false;
    // Only the first file with any non-blank text decides. Its first non-blank character's line
    // must begin exactly with "# ". So "\n\n# Intro" counts, but "  # Intro" does not, because the
    // comparison starts at the line's first character.
    for (const ManualTextFile& file : files) {
        const std::size_t first = file.text.find_first_not_of(" \t\r\n");
        if (first == std::string::npos) continue;
        const std::size_t lineStart = file.text.rfind('\n', first);
        titled = file.text.compare(lineStart == std::string::npos ? 0 : lineStart + 1, 2, "# ") == 0;
        break;
    }
    if (!titled) add(std::string(untitledSource), std::string(untitledTitle) + "\n");
    for (const ManualTextFile& file : files) add(file.name, file.text);
    add(std::string(moduleReferenceSource), moduleReference(catalogue));
    return manual;
}

} // namespace vl

// The shipped manual is made at build time: the text files of the manual's folder in file-name
// order, then the module reference ("# Appendix B · Module reference"), one section that holds every
// type of the engine's catalogue with its name, type id, a sentence and a table of its settings, made
// from the catalogue itself so that it cannot drift from the engine. A source map beside the made
// file tells which text file and line each of its lines came from, so that the lint can name them.
//
// Threads: any; pure functions but for the map's file reading.
#pragma once

#include "SynthEngine/catalog/ModuleCatalog.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class ManualSourceMap {
public:
    // A run of lines of the made file that came from one source, in order.
    struct Piece {
        int firstLine = 1;  // the made file's line (from 1) of the piece's first line
        int lineCount = 0;
        std::string file;   // the source's name as given when made
        bool operator==(const Piece&) const = default;
    };
    std::vector<Piece> pieces;

    // The source file and line of a line of the made file; none for a line no piece holds.
    struct Place {
        std::string file;
        int line = 0;
    };
    std::optional<Place> locate(int line) const;

    // The map as text ("FIRST<TAB>COUNT<TAB>FILE" a line) and back; none when the text does not read.
    std::string text() const;
    static std::optional<ManualSourceMap> read(std::string_view text);
    // The map file beside a made manual: its path with ".sources" added.
    static std::string pathFor(const std::string& manualPath);
};

// The name the source map gives the module reference's lines.
inline constexpr std::string_view moduleReferenceSource = "module reference (made from the catalogue)";

// The title line put first when no text file begins with one, and the source map's name for it.
inline constexpr std::string_view untitledTitle = "# Vellora Manual";
inline constexpr std::string_view untitledSource = "title line (no text file has one)";

// The module reference: the part line, a sentence, and for each catalogue type in the catalogue's
// order a "### Name · type" heading, a sentence and a settings table.
std::string moduleReference(const ModuleCatalog& catalogue);

// One text file of the manual: its name (for the map) and its text.
struct ManualTextFile {
    std::string name;
    std::string text;
};
// The whole manual: the title line when the first non-blank line of the texts is no "# " line, the
// files in the order given, each ending in a line feed and followed by a blank
// line, then the module reference; the map of where its lines came from.
std::string assembleManual(const std::vector<ManualTextFile>& files, const ModuleCatalog& catalogue,
                           ManualSourceMap& map);

} // namespace vl

/*
 * Prints the engine's module catalogue JSON as it stands, or, with --summary, one numbered line
 * per kind found by plain text search.
 */
#include <cstdio>
#include <string>

#include "Commands.h"
#include "synthengine.h"

namespace probe {
namespace {

// A quick look at the catalogue without a JSON reader: type, title and section of every kind.
void printSummary(std::string_view json) {
    int kinds = 0;
    // Returns the value of the first "key":"…" pair at or after from, up to its next quote.
    const auto field = [&](size_t from, std::string_view key) {
        const std::string pattern = "\"" + std::string(key) + "\":\"";
        const size_t start = json.find(pattern, from) + pattern.size();
        return std::string(json.substr(start, json.find('"', start) - start));
    };
    // Each object opening with a type field counts as one kind; the search resumes one character
    // past the last match.
    for (size_t at = json.find("{\"type\":"); at != std::string_view::npos; at = json.find("{\"type\":", at + 1)) {
        ++kinds;
        std::printf("%2d  %-20s %-18s %s\n", kinds, field(at, "type").c_str(), field(at, "title").c_str(),
                    field(at, "section").c_str());
    }
    std::printf("%d module kinds\n", kinds);
}

} // namespace

int catalogCommand(Args args) {
    if (args.size() == 1 && args[0] == "--summary") {
        printSummary(se_catalog_json());
        return 0;
    }
    // Any other arguments are bad usage: exit status 2.
    if (!args.empty()) return 2;
    std::puts(se_catalog_json());
    return 0;
}

} // namespace probe

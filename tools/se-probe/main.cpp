// se-probe: the developers' command-line window into the engine.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "synthengine.h"

namespace {

int usage() {
    std::fputs("usage: se-probe <command> [options]\n"
               "\n"
               "commands:\n"
               "  catalog              print the module catalogue JSON\n"
               "  catalog --summary    print one line per module kind\n",
               stderr);
    return 2;
}

// A quick look at the catalogue without a JSON reader: type, title and section of every kind.
void printCatalogSummary(std::string_view json) {
    int kinds = 0;
    const auto field = [&](size_t from, std::string_view key) {
        const std::string pattern = "\"" + std::string(key) + "\":\"";
        const size_t start = json.find(pattern, from) + pattern.size();
        return std::string(json.substr(start, json.find('"', start) - start));
    };
    for (size_t at = json.find("{\"type\":"); at != std::string_view::npos;
         at = json.find("{\"type\":", at + 1)) {
        ++kinds;
        std::printf("%2d  %-20s %-18s %s\n", kinds, field(at, "type").c_str(), field(at, "title").c_str(),
                    field(at, "section").c_str());
    }
    std::printf("%d module kinds\n", kinds);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string_view command = argv[1];
    if (command == "catalog") {
        if (argc == 3 && std::strcmp(argv[2], "--summary") == 0) {
            printCatalogSummary(se_catalog_json());
            return 0;
        }
        if (argc != 2) return usage();
        std::puts(se_catalog_json());
        return 0;
    }
    return usage();
}

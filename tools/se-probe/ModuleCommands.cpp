// se-probe module: the module language through its C entries, as a host calls them.
//   module reference                   the reference text of the engine's built-in voice modules
//   module check FILE [--patch FILE]   "OK", or the first problem: "E line message" in the module text,
//                                      "P E line message" in the patch text; exit status 1 on a problem
#include "Commands.h"
#include "synthengine.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace probe {
namespace {

// The texts the entries read are C strings: a file holding a NUL byte would be read cut short.
bool readText(std::string_view path, std::string& text) {
    std::ifstream file{std::string(path), std::ios::binary};
    if (!file) {
        std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(path.size()), path.data());
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad()) {
        std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(path.size()), path.data());
        return false;
    }
    if (text.find('\0') != std::string::npos) {
        std::fprintf(stderr, "se-probe: %.*s holds a NUL byte\n", int(path.size()), path.data());
        return false;
    }
    return true;
}

int referenceCommand() {
    std::string text(se_reference_modules(nullptr, 0) + 1, '\0');
    se_reference_modules(text.data(), text.size());
    text.pop_back();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

int checkCommand(Args args) {
    if (args.size() != 2 && !(args.size() == 4 && args[2] == "--patch")) return 2;
    std::string modules, patch;
    if (!readText(args[1], modules)) return 1;
    if (args.size() == 4 && !readText(args[3], patch)) return 1;
    const char* patchText = args.size() == 4 ? patch.c_str() : nullptr;
    std::string result(se_module_check(modules.c_str(), patchText, nullptr, 0) + 1, '\0');
    se_module_check(modules.c_str(), patchText, result.data(), result.size());
    result.pop_back();
    std::puts(result.c_str());
    return result == "OK" ? 0 : 1;
}

} // namespace

int moduleCommand(Args args) {
    if (args.size() == 1 && args[0] == "reference") return referenceCommand();
    if (!args.empty() && args[0] == "check") return checkCommand(args);
    return 2;
}

} // namespace probe

// Feeds arbitrary text, as a language model might write it, to the shader validator and to the
// readers around it. They must answer, never crash: every finding at a line the text has, the size
// finding alone for a text over the limit, tokens in line order viewing the text; the compiler-log
// reader and the wrapper take any text too.
#include "app/shader/ShaderLog.h"
#include "app/shader/ShaderSource.h"
#include "app/shader/ShaderValidator.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void failShaderText(const char* what) {
    std::fprintf(stderr, "shader_text_fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const long lines = static_cast<long>(std::count(text.begin(), text.end(), '\n')) + 1;

    const auto findings = vl::ShaderValidator::validate(text);
    if (text.size() > vl::ShaderValidator::maxBytes) {
        if (findings.size() != 1 || findings[0].line)
            failShaderText("an oversized text gave more than its size finding");
    }
    for (const auto& finding : findings) {
        if (finding.message.empty()) failShaderText("a finding without a message");
        if (finding.line && (*finding.line < 1 || *finding.line > lines))
            failShaderText("a finding at a line the text lacks");
    }

    if (text.size() <= vl::ShaderValidator::maxBytes) {
        const auto tokens = vl::ShaderValidator::tokens(text);
        int line = 1;
        for (const auto& token : tokens) {
            if (token.text.empty()) failShaderText("an empty token");
            if (token.text.data() < text.data() ||
                token.text.data() + token.text.size() > text.data() + text.size())
                failShaderText("a token outside the text");
            if (token.line < line || token.line > lines) failShaderText("a token out of line order");
            line = token.line;
        }
        for (std::size_t k = 0; k < tokens.size(); ++k) {
            if (tokens[k].text != "for") continue;
            const auto loop = vl::ShaderValidator::loop(k, tokens);
            if (const auto* counted = std::get_if<vl::ShaderValidator::Loop>(&loop)) {
                if (counted->iterations < 0 || counted->iterations > vl::ShaderValidator::maxLoopSteps)
                    failShaderText("an accepted loop over its limit");
                if (counted->bodyBegin > counted->bodyEnd || counted->bodyEnd >= tokens.size())
                    failShaderText("a loop body outside the tokens");
            }
        }
    }

    // The same text read as a compiler's log, with itself as the scene.
    const std::string message = vl::ShaderLog::describe(text, text);
    if (message.empty()) failShaderText("an empty compile message");
    const std::string wrapped = vl::ShaderSource::wrap(text);
    if (wrapped.find(text) == std::string::npos) failShaderText("the wrapped text lost the scene");
    return 0;
}

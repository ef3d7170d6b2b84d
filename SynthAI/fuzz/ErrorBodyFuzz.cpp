// Feeds arbitrary bytes as a server's error body to every rule that reads one. None may throw; each
// message is non-empty valid UTF-8, and a key that was sent never shows in one.
#include "SynthAI/ProviderErrorRules.h"
#include "SynthAI/Utf8Repair.h"

#include "testsupport/FuzzTarget.h"

#include <cstdint>
#include <string>

namespace {

constexpr const char* target = "error_body_fuzz";
constexpr std::string_view fuzzKey = "sk-fuzz-key-0000";

void checkErrorText(const std::string& text) {
    if (text.empty()) vlfuzz::fail(target, "an empty message");
    if (!vl::isValidUtf8(text)) vlfuzz::fail(target, "a message that is not UTF-8", text);
    if (text.find(fuzzKey) != std::string::npos) vlfuzz::fail(target, "the key shows in a message", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = vlfuzz::textOf(data, size);
    vlfuzz::failOnThrow(target, [&] {
        checkErrorText(vl::parseErrorBody(body, fuzzKey).message);
        const vl::HTTPHeaders headers{{"retry-after", std::string(body.substr(0, 40))}};
        for (const int status : {400, 401, 408, 429, 500})
            checkErrorText(vl::providerErrorText(vl::mapHTTPFailure(status, headers, body, fuzzKey)));
        checkErrorText(vl::providerErrorText(vl::notAnEventStreamError(body.substr(0, 2048), fuzzKey)));
        checkErrorText(vl::providerErrorText(vl::streamErrorFromBody(body, fuzzKey)));
        (void)vl::integerRuns(body);
        (void)vl::numberAfter({"context length is", "n_ctx"}, body);
    });
    return 0;
}

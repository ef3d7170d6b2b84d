// Feeds arbitrary bytes to the JSON value reader. It must give a value or throw JSONValueError,
// nothing else; a value it reads must be writable (it holds no infinity), read back equal, and be
// written alike the second time.
#include "SynthAI/JSONValue.h"

#include "testsupport/FuzzTarget.h"

#include <cstdint>
#include <optional>

namespace {

constexpr const char* target = "json_value_fuzz";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<vl::JSONValue> read = vlfuzz::readRefusingOnlyWith<vl::JSONValueError>(
        target, [&] { return vl::decodeJSONValue(vlfuzz::textOf(data, size)); });
    if (!read) return 0;
    std::string written;
    try {
        written = read->encodedData();
    } catch (const vl::JSONValueError& error) {
        vlfuzz::fail(target, "a value that was read could not be written", error.what());
    }
    std::optional<vl::JSONValue> again;
    try {
        again = vl::decodeJSONValue(written);
    } catch (const vl::JSONValueError& error) {
        vlfuzz::fail(target, "what was written could not be read", error.what());
    }
    if (!(*again == *read)) vlfuzz::fail(target, "what was written read back different", written);
    if (again->hashValue() != read->hashValue()) vlfuzz::fail(target, "equal values hash differently", written);
    if (again->encodedData() != written) vlfuzz::fail(target, "the second writing differs", written);
    (void)read->integerValue();
    (void)read->member("error");
    return 0;
}

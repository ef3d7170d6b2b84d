// Feeds arbitrary bytes to the reader of designs written as JSON. Whatever it is given, the reader
// must return a design or throw DesignReadError (nothing else, no crash, no undefined behaviour); a
// design it returns must compile, twice to the same patch, with distinct link ids and every rack
// order equal to its node's place.
#include "app/designs/DesignJson.h"

#include "testsupport/FuzzTarget.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace {

constexpr const char* target = "design_reader_fuzz";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = vlfuzz::textOf(data, size);
    const std::optional<vl::SoundDesign> read =
        vlfuzz::readRefusingOnlyWith<vl::DesignReadError>(target, [&] { return vl::readDesignJson(bytes); });
    if (!read) return 0;
    vl::Patch patch;
    vlfuzz::failOnThrow(target, [&] { patch = read->makePatch(); });
    if (!(read->makePatch() == patch)) vlfuzz::fail(target, "the design compiled to two different patches");
    std::set<std::string> ids;
    for (const vl::Patch::Link& link : patch.links)
        if (!ids.insert(link.id.str()).second) vlfuzz::fail(target, "two links share an id", link.id.str());
    for (std::size_t index = 0; index < patch.nodes.size(); ++index)
        if (patch.nodes[index].rack.order != std::int64_t(index))
            vlfuzz::fail(target, "a node's rack order is not its place", patch.nodes[index].id.str());
    return 0;
}

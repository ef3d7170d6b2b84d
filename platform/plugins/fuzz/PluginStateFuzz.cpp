// The saved state of a plug-in, read as a sound file carries it: a property list that should hold
// a dictionary with the plug-in's URI and its LV2 state. Whatever the bytes, the reader answers
// with a dictionary or nothing, a dictionary it read can be written, what is written reads back and
// writes the same bytes again, and an LV2 state in it is parsed by lilv or refused.
#include "platform/plugins/Lv2World.h"
#include "platform/plugins/PluginState.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<vl::PropertyListDictionary> dictionary = vl::stateDictionary(vl::Bytes(data, data + size));
    if (!dictionary) return 0;
    const std::optional<vl::Bytes> written = vl::stateData(dictionary);
    if (!written || vl::stateData(vl::stateDictionary(written)) != written) std::abort();
    if (const std::optional<vl::Lv2State> state = vl::Lv2State::fromDictionary(*dictionary)) {
        vl::Lv2World& lv2 = vl::Lv2World::shared();
        const std::lock_guard lock(lv2.mutex());
        if (LilvState* const read = lv2.readState(state->turtle, state->uri)) lilv_state_free(read);
    }
    return 0;
}

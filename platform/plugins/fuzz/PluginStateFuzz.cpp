// The saved state of a plug-in, read as a sound file carries it: a property list that should hold
// a dictionary with the plug-in's URI and its LV2 state. Whatever the bytes, the reader answers
// with a dictionary or nothing, a dictionary it read can be written and reads back the same, and an
// LV2 state in it is parsed by lilv or refused.
#include "platform/plugins/Lv2World.h"
#include "platform/plugins/PluginState.h"

#include "testsupport/FuzzTarget.h"

#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

constexpr const char* target = "plugin_state_fuzz";

// Equal values, reals compared bit for bit (a NaN read back is the same NaN).
bool same(const vl::PropertyListValue& a, const vl::PropertyListValue& b);

bool same(const vl::PropertyListDictionary& a, const vl::PropertyListDictionary& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || !same(i->second, j->second)) return false;
    return true;
}

bool same(const vl::PropertyListValue& a, const vl::PropertyListValue& b) {
    if (a.value.index() != b.value.index()) return false;
    if (const auto* x = std::get_if<double>(&a.value)) return std::memcmp(x, &std::get<double>(b.value), sizeof *x) == 0;
    if (const auto* x = std::get_if<std::vector<vl::PropertyListValue>>(&a.value)) {
        const auto& y = std::get<std::vector<vl::PropertyListValue>>(b.value);
        if (x->size() != y.size()) return false;
        for (std::size_t i = 0; i < x->size(); ++i)
            if (!same((*x)[i], y[i])) return false;
        return true;
    }
    if (const auto* x = std::get_if<vl::PropertyListDictionary>(&a.value))
        return same(*x, std::get<vl::PropertyListDictionary>(b.value));
    return a == b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<vl::PropertyListDictionary> dictionary = vl::stateDictionary(vl::Bytes(data, data + size));
    if (!dictionary) return 0;
    const std::optional<vl::Bytes> written = vl::stateData(dictionary);
    if (!written) vlfuzz::fail(target, "a dictionary that was read could not be written");
    const std::optional<vl::PropertyListDictionary> reread = vl::stateDictionary(written);
    if (!reread || !same(*reread, *dictionary)) vlfuzz::fail(target, "a dictionary changed on its way through its own data");
    if (const std::optional<vl::Lv2State> state = vl::Lv2State::fromDictionary(*dictionary)) {
        vl::Lv2World& lv2 = vl::Lv2World::shared();
        const std::lock_guard lock(lv2.mutex());
        if (LilvState* const read = lv2.readState(state->turtle, state->uri)) lilv_state_free(read);
    }
    return 0;
}

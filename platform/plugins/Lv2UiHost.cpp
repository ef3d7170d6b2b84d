/*
 * Finds an X11 interface for a plug-in in the shared lilv world and loads it. find picks the first
 * ui:X11UI whose required features all lie in the offered set and that names a library. create
 * opens that library, picks the descriptor with the matching URI, builds the feature list inside a
 * heap-held Loaded and instantiates it. The interface answers through two paths:
 * writeFromInterface turns its float writes into deliver calls for the Write callback, and the
 * resize feature forwards size requests to the Resize callback. portEvent, idle and window use
 * only what create saved, so they need create to have succeeded.
 */
#include "platform/plugins/Lv2UiHost.h"

#include "platform/plugins/Lv2World.h"

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

namespace vl {

namespace {

// The features this host offers an interface.
const std::set<std::string>& offeredUiFeatures() {
    // The set each required feature is checked against in find; one feature outside it rules the
    // interface out.
    static const std::set<std::string> offered = {LV2_URID__map, LV2_URID__unmap, LV2_UI__parent, LV2_UI__resize,
                                                  LV2_UI__idleInterface, LV2_OPTIONS__options};
    return offered;
}

std::string uiNodeText(const LilvNode* node) {
    // Gives an empty string for a null node or one without text, so callers need no null checks of
    // their own.
    return node != nullptr && lilv_node_as_string(node) != nullptr ? lilv_node_as_string(node) : std::string();
}

// Turns a file URI node into a local path; an absent node or a URI lilv cannot parse gives an
// empty path, which find treats as no library.
std::string filePath(const LilvNode* node) {
    if (node == nullptr) return {};
    // lilv allocates the parsed path, so it is copied into a std::string before lilv_free releases
    // it.
    char* path = lilv_file_uri_parse(lilv_node_as_uri(node), nullptr);
    if (path == nullptr) return {};
    std::string made(path);
    lilv_free(path);
    return made;
}

} // namespace

std::optional<Lv2UiHost::Interface> Lv2UiHost::find(const std::string& pluginURI) {
    Lv2World& lv2 = Lv2World::shared();
    // The shared world's mutex is held across bundle loading and every query below, since the lilv
    // world is shared by every user of Lv2World.
    const std::lock_guard lock(lv2.mutex());
    // Bundles installed since the last look become visible, so an interface added while running
    // can be found.
    lv2.loadNewBundles();
    LilvWorld* world = lv2.world();
    LilvNode* const uri = lilv_new_uri(world, pluginURI.c_str());
    const LilvPlugin* const plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
    if (plugin == nullptr) return std::nullopt;
    LilvNode* const x11 = lilv_new_uri(world, LV2_UI__X11UI);
    LilvNode* const required = lilv_new_uri(world, LV2_CORE__requiredFeature);
    std::optional<Interface> found;
    LilvUIs* const uis = lilv_plugin_get_uis(plugin);
    // UIs are tried in lilv's order and the first that qualifies wins; later ones are not looked
    // at.
    LILV_FOREACH (uis, i, uis) {
        const LilvUI* const ui = lilv_uis_get(uis, i);
        if (!lilv_ui_is_a(ui, x11)) continue;
        bool offered = true;
        LilvNodes* const needs = lilv_world_find_nodes(world, lilv_ui_get_uri(ui), required, nullptr);
        // Every required feature is checked; one missing from the offered set is enough to skip
        // the interface.
        LILV_FOREACH (nodes, n, needs)
            if (!offeredUiFeatures().contains(uiNodeText(lilv_nodes_get(needs, n)))) offered = false;
        lilv_nodes_free(needs);
        Interface interface{pluginURI, uiNodeText(lilv_ui_get_uri(ui)), filePath(lilv_ui_get_binary_uri(ui)),
                            filePath(lilv_ui_get_bundle_uri(ui))};
        // An interface without a library path cannot be opened, so it is skipped like one needing
        // an unoffered feature.
        if (!offered || interface.binary.empty()) continue;
        // Keeps the trailing slash Interface promises: /usr/lib/lv2/foo.lv2 becomes
        // /usr/lib/lv2/foo.lv2/, while a path already ending in a slash is left alone.
        if (!interface.bundle.empty() && interface.bundle.back() != '/') interface.bundle += '/';
        found = std::move(interface);
        break;
    }
    // The UI collection and both query nodes are freed on every way out of the loop, including
    // when nothing qualified.
    lilv_uis_free(uis);
    lilv_node_free(required);
    lilv_node_free(x11);
    return found;
}

// Everything the running interface points into: the feature structs, options array and feature
// list hold addresses of its own members, so it lives on the heap and keeps its address when the
// unique_ptr moves into the host.
struct Lv2UiHost::Loaded {
    Write write;
    Resize resize;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    LV2UI_Resize resizeFeature{};
    // Overwritten by create with the caller's rate; the options array hands the interface a
    // pointer to this field.
    float sampleRate = 48000;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{}, unmapFeature{}, parentFeature{}, resizeFeatureEntry{}, idleFeature{}, optionsFeature{};
    std::vector<const LV2_Feature*> features;
};

Lv2UiHost::Lv2UiHost(std::unique_ptr<Loaded> loaded) : loaded_(std::move(loaded)) {}

namespace {

// The write_function given to instantiate, with the Lv2UiHost as controller. A write of port 3,
// size 4, protocol 0 reaches deliver(3, value); size 8 or another protocol is dropped.
void writeFromInterface(void* controller, std::uint32_t port, std::uint32_t size, std::uint32_t protocol,
                        const void* buffer) {
    // Only plain control values (protocol 0, one float); event transfers have nowhere to go here.
    if (controller == nullptr || protocol != 0 || size != sizeof(float) || buffer == nullptr) return;
    float value = 0;
    // Copying the bytes reads the float without relying on the buffer's alignment.
    std::memcpy(&value, buffer, sizeof value);
    auto* host = static_cast<Lv2UiHost*>(controller);
    host->deliver(port, value);
}

} // namespace

std::unique_ptr<Lv2UiHost> Lv2UiHost::create(const Interface& interface, std::uintptr_t parent, double sampleRate,
                                             Write write, Resize resize) {
    auto loaded = std::make_unique<Loaded>();
    loaded->write = std::move(write);
    loaded->resize = std::move(resize);
    loaded->sampleRate = float(sampleRate);
    // The interface's library stays loaded for the life of the process: toolkits keep threads and
    // handlers that outlive their windows.
    loaded->library = ::dlopen(interface.binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW resolves every symbol here, so a library with unresolved symbols fails now with
    // dlerror's text.
    if (loaded->library == nullptr) throw std::runtime_error(std::string("its interface does not open: ") + ::dlerror());
    const auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(::dlsym(loaded->library, "lv2ui_descriptor"));
    if (entry == nullptr) throw std::runtime_error("its interface library has no lv2ui_descriptor");
    // The descriptor function is asked for index 0, 1, 2 and on until it returns null; the first
    // descriptor whose URI matches is used.
    for (std::uint32_t index = 0;; ++index) {
        const LV2UI_Descriptor* const descriptor = entry(index);
        if (descriptor == nullptr) break;
        if (descriptor->URI != nullptr && interface.uri == descriptor->URI) {
            loaded->descriptor = descriptor;
            break;
        }
    }
    if (loaded->descriptor == nullptr) throw std::runtime_error("its interface library does not describe " + interface.uri);

    Lv2World& lv2 = Lv2World::shared();
    Loaded& l = *loaded;
    // Map and unmap come from the shared world, so the interface's IDs agree with every other user
    // of Lv2World::map.
    l.mapFeature = {LV2_URID__map, lv2.mapFeatureData()};
    l.unmapFeature = {LV2_URID__unmap, lv2.unmapFeatureData()};
    // The X11 window id travels as the feature's pointer value.
    l.parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(parent)};
    l.resizeFeature.handle = &l;
    // A captureless lambda converts to the plain function pointer LV2UI_Resize needs; the handle
    // set above leads it back to Loaded. It always reports success.
    l.resizeFeature.ui_resize = [](LV2UI_Feature_Handle handle, int width, int height) -> int {
        auto* self = static_cast<Loaded*>(handle);
        if (self->resize) self->resize(width, height);
        return 0;
    };
    l.resizeFeatureEntry = {LV2_UI__resize, &l.resizeFeature};
    // The idle feature carries no data; offering it tells the interface that idle() will be
    // called.
    l.idleFeature = {LV2_UI__idleInterface, nullptr};
    l.options.push_back(LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, lv2.map(LV2_PARAMETERS__sampleRate),
                                           sizeof(float), lv2.map(LV2_ATOM__Float), &l.sampleRate});
    // The all-zero option ends the array.
    l.options.push_back(LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
    // data() is taken once both options are in; a later push could move the array away from this
    // pointer.
    l.optionsFeature = {LV2_OPTIONS__options, l.options.data()};
    // The null pointer ends the feature list instantiate reads.
    l.features = {&l.mapFeature, &l.unmapFeature, &l.parentFeature, &l.resizeFeatureEntry, &l.idleFeature,
                  &l.optionsFeature, nullptr};

    // The host exists before instantiate so its address can be the controller; Loaded moves with
    // the pointer, not in memory, so the addresses stored above stay valid.
    std::unique_ptr<Lv2UiHost> host(new Lv2UiHost(std::move(loaded)));
    Loaded& made = *host->loaded_;
    made.handle = made.descriptor->instantiate(made.descriptor, interface.pluginURI.c_str(), interface.bundle.c_str(),
                                               &writeFromInterface, host.get(), &made.widget, made.features.data());
    // Throwing here destroys host; with handle still null its destructor skips cleanup.
    if (made.handle == nullptr) throw std::runtime_error("its interface did not start");
    // extension_data is optional; without an idle interface idle() keeps reporting the interface
    // as open.
    if (made.descriptor->extension_data != nullptr)
        made.idle = static_cast<const LV2UI_Idle_Interface*>(made.descriptor->extension_data(LV2_UI__idleInterface));
    return host;
}

Lv2UiHost::~Lv2UiHost() {
    // cleanup runs only for an interface that was instantiated.
    if (loaded_ && loaded_->handle != nullptr && loaded_->descriptor->cleanup != nullptr)
        loaded_->descriptor->cleanup(loaded_->handle);
}

void Lv2UiHost::portEvent(std::uint32_t port, float value) {
    // Sent as protocol 0 with a 4-byte float, the same shape writeFromInterface accepts.
    if (loaded_->descriptor->port_event != nullptr)
        loaded_->descriptor->port_event(loaded_->handle, port, sizeof value, 0, &value);
}

bool Lv2UiHost::idle() {
    // A nonzero return from the interface's idle callback is its request to close, so idle() then
    // returns false.
    return loaded_->idle == nullptr || loaded_->idle->idle(loaded_->handle) == 0;
}

std::uintptr_t Lv2UiHost::window() const {
    return reinterpret_cast<std::uintptr_t>(loaded_->widget);
}

Lv2UiHost::WriteFunction Lv2UiHost::writeFunction() const {
    return &writeFromInterface;
}

void Lv2UiHost::deliver(std::uint32_t port, float value) {
    // A write with no Write callback set is dropped.
    if (loaded_->write) loaded_->write(port, value);
}

} // namespace vl

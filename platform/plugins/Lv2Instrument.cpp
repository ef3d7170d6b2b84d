// An LV2 plug-in's life off the audio thread: loading it with the features it asks for, its ports
// and buffers, a new instance for a new rate, its parameters and its state.
#include "platform/plugins/Lv2InstrumentParts.h"
#include "platform/plugins/Lv2World.h"
#include "platform/foundation/Log.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/parameters/parameters.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/units/units.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/time/time.h>
#include <lv2/worker/worker.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

namespace vl {

namespace {

// Counts instruments that finished instantiate: raised at its end and lowered in the destructor
// only when instance_ is set, so an instrument whose makeInstance threw never touches it.
// liveCount reads it from any thread.
std::atomic<int> liveInstruments{0};

// The subject of the states this host writes; nothing reads it back.
constexpr const char* stateSubject = "urn:vellora:plugin-state";

// The atom buffers' size when the plug-in asks for no more.
constexpr std::uint32_t defaultAtomBytes = 32768;

// Features a plug-in may require that this host offers (some are properties of the plug-in that
// plug-ins list as features).
const std::set<std::string, std::less<>>& offeredFeatures() {
    // Built once on first call; function-local statics are initialised thread-safely. The
    // transparent comparator std::less<> lets lookups take other string types without building a
    // std::string key.
    static const std::set<std::string, std::less<>> offered = {
        LV2_URID__map,           LV2_URID__unmap,        LV2_OPTIONS__options,   LV2_BUF_SIZE__boundedBlockLength,
        LV2_WORKER__schedule,    LV2_STATE__loadDefaultState, LV2_STATE__makePath, LV2_STATE__mapPath,
        LV2_STATE__freePath,     LV2_LOG__log,           LV2_CORE__isLive,       LV2_CORE__inPlaceBroken,
        LV2_CORE__hardRTCapable,
    };
    return offered;
}

// Options this host gives every instance.
const std::set<std::string, std::less<>>& offeredOptions() {
    // Checked against the plug-in's lv2:requiredOption values. These four are the entries
    // makeInstance writes into options[0] to options[3].
    static const std::set<std::string, std::less<>> offered = {
        LV2_BUF_SIZE__minBlockLength, LV2_BUF_SIZE__maxBlockLength, LV2_BUF_SIZE__sequenceSize,
        LV2_PARAMETERS__sampleRate};
    return offered;
}

// Returns a malloc'd copy including the terminating NUL, for example 4 bytes for "a/b", because
// the plug-in hands these strings back through freePath, which releases them with std::free. Gives
// null when malloc fails.
char* duplicate(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Returns 0 at once on a thread whose renderingOnThisThread flag is set, so nothing is formatted
// or logged there. The handle is the Instance's name string set up in makeInstance.
int logLine(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list arguments) {
    if (renderingOnThisThread) return 0;
    const auto* name = static_cast<const std::string*>(handle); // the plug-in's name
    // Messages longer than 1023 characters are cut off here, but the returned length is what
    // vsnprintf reports for the whole message.
    char line[1024];
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    // Uses strlen, not length, because length can exceed the buffer when the text was cut.
    std::size_t end = std::strlen(line);
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r')) line[--end] = '\0';
    const Lv2Urids& urids = Lv2Urids::shared();
    // Errors and warnings both become warnings, traces become debug output, and notes and any
    // other type become info.
    if (type == urids.logError || type == urids.logWarning)
        qCWarning(pluginsLog, "Plugin %s: %s", name->c_str(), line);
    else if (type == urids.logTrace)
        qCDebug(pluginsLog, "Plugin %s: %s", name->c_str(), line);
    else
        qCInfo(pluginsLog, "Plugin %s: %s", name->c_str(), line);
    return length;
}

// Variadic entry of the log feature: packs the arguments into a va_list for logLine and ends the
// list before returning.
int logPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int length = logLine(handle, type, format, arguments);
    va_end(arguments);
    return length;
}

// A null node gives an empty string; otherwise the node's literal text or URI.
std::string nodeText(const LilvNode* node) {
    return node != nullptr ? lilv_node_as_string(node) : std::string();
}

// Only float and integer literals count, so a null node or a node of another kind yields the
// fallback.
float number(const LilvNode* node, float otherwise) {
    return node != nullptr && (lilv_node_is_float(node) || lilv_node_is_int(node)) ? lilv_node_as_float(node)
                                                                                     : otherwise;
}

// Accepts a numeric atom only when its size matches its type; anything else sets ok to false and
// returns 0. Doubles and longs are narrowed to float, and a bool is 1 when nonzero, else 0.
float valueOfAtom(const void* value, std::uint32_t size, std::uint32_t type, bool& ok) {
    const Lv2Urids& urids = Lv2Urids::shared();
    ok = true;
    if (type == urids.atomFloat && size == sizeof(float)) return *static_cast<const float*>(value);
    if (type == urids.atomDouble && size == sizeof(double)) return float(*static_cast<const double*>(value));
    if (type == urids.atomInt && size == sizeof(std::int32_t)) return float(*static_cast<const std::int32_t*>(value));
    if (type == urids.atomLong && size == sizeof(std::int64_t)) return float(*static_cast<const std::int64_t*>(value));
    if (type == urids.atomBool && size == sizeof(std::int32_t)) return *static_cast<const std::int32_t*>(value) ? 1.f : 0.f;
    ok = false;
    return 0;
}

// The unit code and custom name of a port's units:unit.
void readUnit(LilvWorld* world, const LilvNode* unit, Lv2Instrument::Control& control) {
    // A port without units:unit leaves the control's unit and unit name unchanged.
    if (unit == nullptr) return;
    static const std::map<std::string, std::uint32_t, std::less<>> codes = {
        {LV2_UNITS__hz, PluginParameterInfo::hertzUnit},
        {LV2_UNITS__s, PluginParameterInfo::secondsUnit},
        {LV2_UNITS__ms, PluginParameterInfo::millisecondsUnit},
        {LV2_UNITS__db, PluginParameterInfo::decibelsUnit},
        {LV2_UNITS__pc, PluginParameterInfo::percentUnit},
        {LV2_UNITS__semitone12TET, PluginParameterInfo::semitonesUnit},
        {LV2_UNITS__cent, PluginParameterInfo::centsUnit},
        {LV2_UNITS__bpm, PluginParameterInfo::beatsPerMinuteUnit},
    };
    const std::string uri = nodeText(unit);
    if (const auto code = codes.find(uri); code != codes.end()) {
        control.unit = code->second;
        return;
    }
    // An unlisted unit is custom: its name is the unit's units:symbol if the world has one, else
    // the URI after its last '#' or '/', so a URI ending in "#furlong" gives "furlong".
    control.unit = PluginParameterInfo::customUnit;
    LilvNode* const symbolProperty = lilv_new_uri(world, LV2_UNITS__symbol);
    LilvNode* const symbol = lilv_world_get(world, unit, symbolProperty, nullptr);
    // lilv_world_get returns a new node, so both the predicate and the found symbol are freed
    // here.
    lilv_node_free(symbolProperty);
    if (symbol != nullptr) {
        control.unitName = nodeText(symbol);
        lilv_node_free(symbol);
    } else {
        const std::size_t cut = uri.find_last_of("#/");
        control.unitName = cut == std::string::npos ? uri : uri.substr(cut + 1);
    }
}

// The display name of a port group: its lv2:name, else its rdfs:label, else its lv2:symbol.
std::string groupName(LilvWorld* world, const LilvNode* group) {
    // Properties are tried in order and the first one found wins; with none, the group's own URI
    // is the name.
    for (const char* property : {LV2_CORE__name, "http://www.w3.org/2000/01/rdf-schema#label", LV2_CORE__symbol}) {
        LilvNode* const predicate = lilv_new_uri(world, property);
        LilvNode* const name = lilv_world_get(world, group, predicate, nullptr);
        lilv_node_free(predicate);
        if (name != nullptr) {
            std::string text = nodeText(name);
            lilv_node_free(name);
            return text;
        }
    }
    return nodeText(group);
}

// The address is the port index, which setControl and controlValue take back. A toggled port
// reports the boolean unit whatever its units:unit says, and output ports are read-only.
PluginParameterInfo parameterOf(const Lv2Instrument::Control& control) {
    PluginParameterInfo info;
    info.address = control.index;
    info.name = control.name;
    info.identifier = control.symbol;
    info.minValue = control.minimum;
    info.maxValue = control.maximum;
    info.unit = control.toggled ? PluginParameterInfo::booleanUnit : control.unit;
    info.unitName = control.unitName;
    // Only the labels are kept, in the order the scale points were sorted by value during loading.
    for (const auto& [value, label] : control.scalePoints) info.valueStrings.push_back(label);
    info.writable = !control.output;
    info.logarithmic = control.logarithmic;
    return info;
}

// The tree of the controls: ungrouped ones where they stand, a group where its first port stands.
std::vector<PluginParameterNode> parameterTreeOf(const std::vector<Lv2Instrument::Control>& controls) {
    // Group nodes are found by their display name, so two port groups with the same name share one
    // node. Example: controls A, B in g, C, D in g give A, then g holding B and D, then C.
    std::vector<PluginParameterNode> tree;
    std::map<std::string, std::size_t> groups;
    for (const Lv2Instrument::Control& control : controls) {
        PluginParameterNode node;
        node.parameter = parameterOf(control);
        if (control.group.empty()) {
            tree.push_back(std::move(node));
            continue;
        }
        // Records the index the group node is about to take, tree.size() before its push_back.
        auto [group, added] = groups.try_emplace(control.group, tree.size());
        if (added) {
            PluginParameterNode made;
            made.groupName = control.group;
            tree.push_back(std::move(made));
        }
        // Indices rather than pointers are kept because push_back may reallocate the tree.
        tree[group->second].children.push_back(std::move(node));
    }
    return tree;
}

} // namespace

// Per-thread flag read by logLine; false on every thread until set.
thread_local bool renderingOnThisThread = false;

// All URIDs are mapped once through the shared world on first use. The aggregate is filled by
// position, so this list must stay in the order of Lv2Urids' members.
const Lv2Urids& Lv2Urids::shared() {
    static const Lv2Urids urids = [] {
        Lv2World& w = Lv2World::shared();
        return Lv2Urids{
            w.map(LV2_MIDI__MidiEvent),       w.map(LV2_ATOM__Sequence),   w.map(LV2_ATOM__Chunk),
            w.map(LV2_ATOM__Float),           w.map(LV2_ATOM__Double),     w.map(LV2_ATOM__Int),
            w.map(LV2_ATOM__Long),            w.map(LV2_ATOM__Bool),       w.map(LV2_TIME__Position),
            w.map(LV2_TIME__frame),           w.map(LV2_TIME__speed),      w.map(LV2_TIME__bar),
            w.map(LV2_TIME__barBeat),         w.map(LV2_TIME__beat),       w.map(LV2_TIME__beatUnit),
            w.map(LV2_TIME__beatsPerBar),     w.map(LV2_TIME__beatsPerMinute), w.map(LV2_LOG__Error),
            w.map(LV2_LOG__Warning),          w.map(LV2_LOG__Note),        w.map(LV2_LOG__Trace),
            w.map(LV2_BUF_SIZE__minBlockLength), w.map(LV2_BUF_SIZE__maxBlockLength),
            w.map(LV2_BUF_SIZE__sequenceSize), w.map(LV2_PARAMETERS__sampleRate),
        };
    }();
    return urids;
}

void Lv2Instrument::Ports::connect(LilvInstance* instance) const {
    // Port i gets ports[i].buffer. The buffers belong to Ports, which outlives each Instance, so
    // every new instance is wired to the same memory.
    for (std::size_t i = 0; i < ports.size(); ++i) lilv_instance_connect_port(instance, std::uint32_t(i), ports[i].buffer);
}

Lv2Instrument::Instance::~Instance() {
    // The worker goes first so no scheduled work runs into a plug-in that is already freed. Only
    // an activated instance is deactivated, and freeing happens under the world mutex like every
    // other lilv call.
    worker.reset(); // joins its thread before the plug-in goes
    if (lilv == nullptr) return;
    if (active) lilv_instance_deactivate(lilv);
    const std::lock_guard lock(Lv2World::shared().mutex());
    lilv_instance_free(lilv);
}

// ---- Loading ------------------------------------------------------------------------------------

std::shared_ptr<Lv2Instrument> Lv2Instrument::instantiate(const PluginComponent& component, double rate) {
    // Holds the world mutex for all lilv queries until the default state is restored, then
    // releases it before activating.
    Lv2World& lv2 = Lv2World::shared();
    const Lv2World::Nodes& n = lv2.nodes();
    std::unique_lock lock(lv2.mutex());
    lv2.loadNewBundles();
    LilvNode* const uri = lilv_new_uri(lv2.world(), component.uri.c_str());
    const LilvPlugin* const plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(lv2.world()), uri);
    // No RAII guards the lilv nodes, so uri is freed by hand on each way out before throwing.
    if (plugin == nullptr) {
        lilv_node_free(uri);
        throw PluginLoadError(PluginLoadError::Kind::notInstalled,
                              PluginLoadError::notInstalled(component.name, component.maker));
    }

    // Features and options it cannot do without.
    const auto refuseUnoffered = [&](LilvNodes* wanted, const std::set<std::string, std::less<>>& offered) {
        // Takes ownership of wanted and frees it, and frees uri too before throwing, since uri is
        // still alive at both calls. Only the first missing URI is reported.
        std::string missing;
        LILV_FOREACH (nodes, it, wanted) {
            const std::string feature = nodeText(lilv_nodes_get(wanted, it));
            if (missing.empty() && !offered.contains(feature)) missing = feature;
        }
        lilv_nodes_free(wanted);
        if (!missing.empty()) {
            lilv_node_free(uri);
            throw PluginLoadError(PluginLoadError::Kind::missingFeature, PluginLoadError::missingFeature(missing));
        }
    };
    refuseUnoffered(lilv_plugin_get_required_features(plugin), offeredFeatures());
    LilvNode* const requiredOption = lilv_new_uri(lv2.world(), LV2_OPTIONS__requiredOption);
    // Required options are statements about the plug-in's URI in the world, not data lilv offers
    // per plug-in, hence the direct query.
    LilvNodes* const requiredOptions = lilv_world_find_nodes(lv2.world(), uri, requiredOption, nullptr);
    lilv_node_free(requiredOption);
    refuseUnoffered(requiredOptions, offeredOptions());
    lilv_node_free(uri);

    // Ports.
    auto ports = std::make_unique<Ports>();
    std::vector<Control> controls;
    LilvNode* const cvPort = lilv_new_uri(lv2.world(), LV2_CORE__CVPort);
    LilvNode* const optional = lilv_new_uri(lv2.world(), LV2_CORE__connectionOptional);
    LilvNode* const reportsLatency = lilv_new_uri(lv2.world(), LV2_CORE__reportsLatency);
    LilvNode* const portGroup = lilv_new_uri(lv2.world(), LV2_PORT_GROUPS__group);
    LilvNode* const unitProperty = lilv_new_uri(lv2.world(), LV2_UNITS__unit);
    const std::uint32_t count = lilv_plugin_get_num_ports(plugin);
    // Sized once by port count; control buffers point into controls, which is never resized after
    // this, so those pointers stay valid. wanted holds, per port, the value the next render gives
    // the plug-in.
    ports->ports.resize(count);
    ports->controls.assign(count, 0.0f);
    ports->wanted = std::make_unique<std::atomic<float>[]>(count);
    std::string unknown;
    for (std::uint32_t i = 0; i < count; ++i) {
        const LilvPort* const port = lilv_plugin_get_port_by_index(plugin, i);
        Ports::Port& p = ports->ports[i];
        p.symbol = nodeText(lilv_port_get_symbol(plugin, port));
        const bool input = lilv_port_is_a(plugin, port, n.inputPort);
        const bool output = lilv_port_is_a(plugin, port, n.outputPort);
        // Audio and CV ports both get a buffer of maximumFrames floats. A CV input is fed silence,
        // and a CV output is a scratch buffer listed nowhere.
        if (lilv_port_is_a(plugin, port, n.audioPort) || lilv_port_is_a(plugin, port, cvPort)) {
            // Audio ports play; control-voltage ports get silence and their output is dropped.
            const bool audio = lilv_port_is_a(plugin, port, n.audioPort);
            ports->audioBuffers.push_back(std::make_unique<float[]>(maximumFrames));
            p.buffer = ports->audioBuffers.back().get();
            if (input) {
                p.kind = audio ? Ports::Kind::audioIn : Ports::Kind::silentIn;
                (audio ? ports->audioIns : ports->silentIns).push_back(i);
            } else {
                p.kind = audio ? Ports::Kind::audioOut : Ports::Kind::scratchOut;
                if (audio) ports->audioOuts.push_back(i);
            }
        } else if (lilv_port_is_a(plugin, port, n.controlPort) && (input || output)) {
            // lilv_port_get_range gives new nodes, or null for any bound the plug-in leaves out;
            // the three are freed below.
            LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
            lilv_port_get_range(plugin, port, &def, &min, &max);
            Control control;
            control.index = i;
            control.symbol = p.symbol;
            LilvNode* const name = lilv_port_get_name(plugin, port);
            control.name = name != nullptr ? nodeText(name) : p.symbol;
            lilv_node_free(name);
            // Missing bounds default to 0 to max(1, minimum), and the default to the minimum: no
            // range gives 0 to 1 with default 0, and a minimum of 5 alone gives 5 to 5.
            control.minimum = number(min, 0);
            control.maximum = number(max, std::max(1.0f, control.minimum));
            control.defaultValue = number(def, control.minimum);
            // An inverted range keeps its default unclamped, since std::clamp needs maximum not
            // below minimum.
            if (control.maximum >= control.minimum)
                control.defaultValue = std::clamp(control.defaultValue, control.minimum, control.maximum);
            lilv_node_free(def);
            lilv_node_free(min);
            lilv_node_free(max);
            control.output = output;
            control.toggled = lilv_port_has_property(plugin, port, n.toggled);
            control.integer = lilv_port_has_property(plugin, port, n.integer);
            control.logarithmic = lilv_port_has_property(plugin, port, n.logarithmic);
            if (LilvNodes* const groups = lilv_port_get_value(plugin, port, portGroup)) {
                // Only the port's first group is used.
                if (const LilvNode* const group = lilv_nodes_get_first(groups))
                    control.group = groupName(lv2.world(), group);
                lilv_nodes_free(groups);
            }
            if (LilvNodes* const units = lilv_port_get_value(plugin, port, unitProperty)) {
                readUnit(lv2.world(), lilv_nodes_get_first(units), control);
                lilv_nodes_free(units);
            }
            if (LilvScalePoints* const points = lilv_port_get_scale_points(plugin, port)) {
                LILV_FOREACH (scale_points, it, points) {
                    const LilvScalePoint* const point = lilv_scale_points_get(points, it);
                    control.scalePoints.emplace_back(number(lilv_scale_point_get_value(point), 0),
                                                     nodeText(lilv_scale_point_get_label(point)));
                }
                lilv_scale_points_free(points);
                // Stable sort by value, so points with equal values keep the order lilv gave them.
                std::stable_sort(control.scalePoints.begin(), control.scalePoints.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
            }
            // The default seeds both the buffer the plug-in reads and wanted, which later renders
            // pass on.
            ports->controls[i] = control.defaultValue;
            ports->wanted[i].store(control.defaultValue, std::memory_order_relaxed);
            p.buffer = &ports->controls[i];
            p.kind = input ? Ports::Kind::controlIn : Ports::Kind::controlOut;
            (input ? ports->controlIns : ports->controlOuts).push_back(i);
            // An output control with lv2:reportsLatency becomes the latency port; if several have
            // it, the last one found wins.
            if (output && lilv_port_has_property(plugin, port, reportsLatency)) ports->latencyOut = int(i);
            controls.push_back(std::move(control));
        } else if (lilv_port_is_a(plugin, port, n.atomPort) && (input || output)) {
            // The buffer is only ever raised above 32768 bytes by the plug-in's minimum size, and
            // is capped at 16 MiB.
            std::uint32_t bytes = defaultAtomBytes;
            if (LilvNodes* const sizes = lilv_port_get_value(plugin, port, n.atomBufferSize)) {
                const LilvNode* const size = lilv_nodes_get_first(sizes);
                if (size != nullptr && lilv_node_is_int(size) && lilv_node_as_int(size) > int(bytes))
                    bytes = std::min<std::uint32_t>(std::uint32_t(lilv_node_as_int(size)), 1u << 24);
                lilv_nodes_free(sizes);
            }
            // Rounded up to a multiple of 8, so 32770 becomes 32776, and stored as 64-bit words so
            // the atoms in it start 8-byte aligned.
            bytes = (bytes + 7) / 8 * 8;
            ports->atomBuffers.push_back(std::make_unique<std::uint64_t[]>(bytes / 8));
            p.buffer = ports->atomBuffers.back().get();
            p.bytes = bytes;
            // The largest atom buffer also sets the sequenceSize option of every instance.
            ports->atomBytes = std::max(ports->atomBytes, bytes);
            p.kind = input ? Ports::Kind::atomIn : Ports::Kind::atomOut;
            (input ? ports->atomIns : ports->atomOuts).push_back(i);
            // The first input that takes MIDI events carries notes, and the first that takes time
            // positions carries the transport.
            if (input && ports->midiIn < 0 && lilv_port_supports_event(plugin, port, n.midiEvent))
                ports->midiIn = int(i);
            if (input && ports->positionIn < 0 && lilv_port_supports_event(plugin, port, n.timePosition))
                ports->positionIn = int(i);
        } else if (!lilv_port_has_property(plugin, port, optional) && unknown.empty()) {
            unknown = p.symbol;
        }
    }
    // A latency port by designation rather than property.
    if (ports->latencyOut < 0 && lilv_plugin_has_latency(plugin))
        ports->latencyOut = int(lilv_plugin_get_latency_port_index(plugin));
    // Every URI node made before the loop is freed before any refusal below can throw.
    lilv_node_free(cvPort);
    lilv_node_free(optional);
    lilv_node_free(reportsLatency);
    lilv_node_free(portGroup);
    lilv_node_free(unitProperty);

    const auto refuse = [](PluginLoadError::Kind kind, const std::string& message) {
        throw PluginLoadError(kind, message);
    };
    // Refusals are checked in this order: an unknown port, no audio output, an effect without
    // audio input, and an instrument without a MIDI input.
    if (!unknown.empty()) refuse(PluginLoadError::Kind::badFormat, PluginLoadError::unknownPort(unknown));
    if (ports->audioOuts.empty()) refuse(PluginLoadError::Kind::badFormat, PluginLoadError::noAudioOutput);
    if (component.isEffect() && ports->audioIns.empty())
        refuse(PluginLoadError::Kind::badFormat, PluginLoadError::noAudioInput);
    if (!component.isEffect() && ports->midiIn < 0)
        refuse(PluginLoadError::Kind::noMIDIInput, PluginLoadError::noMIDI);

    std::shared_ptr<Lv2Instrument> instrument(new Lv2Instrument(component, plugin, std::move(ports)));
    // The tree is built before controls is moved into the instrument.
    instrument->tree_ = parameterTreeOf(controls);
    instrument->controls_ = std::move(controls);
    // makeInstance runs with the world mutex still held. If it throws, the instrument is destroyed
    // with no instance, so the live count is untouched.
    std::unique_ptr<Instance> instance = instrument->makeInstance(rate); // throws at a refused rate

    // Its default state, before it runs.
    LilvNode* const subject = lilv_new_uri(lv2.world(), component.uri.c_str());
    // The default state comes from the plug-in's own description in the world. It is restored
    // before activation, and its port values land in wanted through restorePortValue.
    LilvState* const defaults = lilv_state_new_from_world(lv2.world(), lv2.mapFeatureData(), subject);
    lilv_node_free(subject);
    if (defaults != nullptr) {
        lilv_state_restore(defaults, instance->lilv, &Lv2Instrument::restorePortValue, instrument.get(), 0,
                           instance->stateFeatures);
        lilv_state_free(defaults);
    }
    // Activation and the worker run without the world mutex.
    lock.unlock();

    lilv_instance_activate(instance->lilv);
    instance->active = true;
    instance->worker->start(static_cast<const LV2_Worker_Interface*>(
                                lilv_instance_get_extension_data(instance->lilv, LV2_WORKER__interface)),
                            lilv_instance_get_handle(instance->lilv));
    // Whether the plug-in keeps state of its own beyond port values; stateFingerprint depends on
    // it.
    instrument->hasStateInterface_ = lilv_instance_get_extension_data(instance->lilv, LV2_STATE__interface) != nullptr;
    instrument->instance_ = std::move(instance);
    instrument->rate_.store(rate);

    // The instrument is counted only after priming, when it is ready to render.
    instrument->prime();
    ++liveInstruments;
    return instrument;
}

// The record's saved state is restored first and its knobs are set after it, so a knob's value
// wins over the same port's value in the state. Knobs without an address are skipped, and
// setControl drops those that are not control inputs or are NaN.
std::shared_ptr<Lv2Instrument> Lv2Instrument::load(const Patch::Plugin& record, double rate) {
    const std::optional<PluginComponent> component = PluginDiscovery::find(record);
    if (!component)
        throw PluginLoadError(PluginLoadError::Kind::notInstalled,
                              PluginLoadError::notInstalled(record.name, record.maker));
    std::shared_ptr<Lv2Instrument> instrument = instantiate(*component, rate);
    instrument->restoreStateData(record.state);
    if (record.knobs)
        for (const Patch::Plugin::Knob& knob : *record.knobs)
            if (const std::optional<std::uint64_t> address = knob.address()) instrument->setControl(*address, knob.value);
    return instrument;
}

Lv2Instrument::Lv2Instrument(PluginComponent component, const LilvPlugin* plugin, std::unique_ptr<Ports> ports)
    : component_(std::move(component)), plugin_(plugin), ports_(std::move(ports)),
      renderState_(std::make_unique<RenderState>()) {}

// Only an instrument that finished instantiate has an instance, so this mirrors the one increment.
Lv2Instrument::~Lv2Instrument() {
    if (instance_) --liveInstruments;
    instance_.reset();
}

int Lv2Instrument::liveCount() {
    return liveInstruments.load();
}

// Callers hold the world mutex. !(rate > 0) also catches NaN, since any comparison with NaN is
// false; isfinite then refuses infinity.
std::unique_ptr<Lv2Instrument::Instance> Lv2Instrument::makeInstance(double rate) {
    Lv2World& lv2 = Lv2World::shared();
    const Lv2Urids& urids = Lv2Urids::shared();
    if (!(rate > 0) || !std::isfinite(rate))
        throw PluginLoadError(PluginLoadError::Kind::badFormat, PluginLoadError::cannotPlayAt(rate));
    auto instance = std::make_unique<Instance>();
    Instance& in = *instance;
    in.rate = rate;
    in.name = component_.name;
    in.rateOption = float(rate);
    // Never smaller than the 32768-byte default, even when every atom buffer is smaller.
    in.sequenceSize = std::int32_t(std::max(ports_->atomBytes, defaultAtomBytes));
    // The options point into this Instance, which lives on the heap through the unique_ptr, so
    // their addresses stay fixed for the plug-in's life. The all-zero entry ends the list.
    in.options[0] = {LV2_OPTIONS_INSTANCE, 0, urids.minBlockLength, sizeof(std::int32_t), urids.atomInt, &in.minBlock};
    in.options[1] = {LV2_OPTIONS_INSTANCE, 0, urids.maxBlockLength, sizeof(std::int32_t), urids.atomInt, &in.maxBlock};
    in.options[2] = {LV2_OPTIONS_INSTANCE, 0, urids.sequenceSize, sizeof(std::int32_t), urids.atomInt, &in.sequenceSize};
    in.options[3] = {LV2_OPTIONS_INSTANCE, 0, urids.sampleRate, sizeof(float), urids.atomFloat, &in.rateOption};
    in.options[4] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    // The log handle is the instance's name, which logLine reads back as a std::string.
    in.log = {&in.name, &logPrintf, &logLine};

    // Files the plug-in makes go to a folder of this instance's own under the temporary folder.
    static std::atomic<std::uint64_t> instances{0};
    // Each instance gets its own folder: under the temporary folder, one per process id, then the
    // instance's number, such as vellora-lv2-4242/3 for the third instance of process 4242.
    // Nothing is created here.
    in.scratchDirectory = (std::filesystem::temp_directory_path() / ("vellora-lv2-" + std::to_string(::getpid())) /
                           std::to_string(++instances))
                              .string();
    // Joins the plug-in's relative path onto the scratch folder and creates the parent folders on
    // demand, ignoring errors; the result is freed through freePath.
    in.makePath = {&in, [](LV2_State_Make_Path_Handle self, const char* path) -> char* {
                       const auto* me = static_cast<const Instance*>(self);
                       const std::filesystem::path full = std::filesystem::path(me->scratchDirectory) / path;
                       std::error_code error;
                       std::filesystem::create_directories(full.parent_path(), error);
                       return duplicate(full.string());
                   }};
    // Turning an absolute path into an abstract one returns it unchanged. Turning an abstract path
    // back into an absolute one keeps absolute paths and resolves relative ones against the
    // scratch folder.
    in.mapPath = {&in,
                  [](LV2_State_Map_Path_Handle, const char* absolute) -> char* { return duplicate(absolute); },
                  [](LV2_State_Map_Path_Handle self, const char* abstract) -> char* {
                      const auto* me = static_cast<const Instance*>(self);
                      const std::filesystem::path path(abstract);
                      return duplicate(path.is_absolute() ? path.string()
                                                          : (std::filesystem::path(me->scratchDirectory) / path).string());
                  }};
    // Releases strings that duplicate allocated with malloc.
    in.freePath = {&in, [](LV2_State_Free_Path_Handle, char* path) { std::free(path); }};

    in.map = {LV2_URID__map, lv2.mapFeatureData()};
    in.unmap = {LV2_URID__unmap, lv2.unmapFeatureData()};
    in.optionsFeature = {LV2_OPTIONS__options, in.options};
    // boundedBlockLength and loadDefaultState carry no data; their presence alone is what the
    // plug-in checks.
    in.bounded = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
    in.schedule = {LV2_WORKER__schedule, in.worker->scheduleFeature()};
    in.defaultState = {LV2_STATE__loadDefaultState, nullptr};
    in.makePathFeature = {LV2_STATE__makePath, &in.makePath};
    in.mapPathFeature = {LV2_STATE__mapPath, &in.mapPath};
    in.freePathFeature = {LV2_STATE__freePath, &in.freePath};
    in.logFeature = {LV2_LOG__log, &in.log};
    // A null-terminated list copied into the Instance, so the pointers the plug-in keeps refer to
    // memory that lives as long as it does.
    const LV2_Feature* const features[] = {&in.map,          &in.unmap,          &in.optionsFeature,
                                           &in.bounded,      &in.schedule,       &in.defaultState,
                                           &in.makePathFeature, &in.mapPathFeature, &in.freePathFeature,
                                           &in.logFeature,   nullptr};
    std::copy(std::begin(features), std::end(features), in.features);
    // State save and restore: lilv adds its own path features, which know the state's files.
    const LV2_Feature* const stateFeatures[] = {&in.map, &in.unmap, &in.optionsFeature, &in.schedule,
                                                &in.logFeature, nullptr};
    // State calls leave out this host's path features because lilv supplies its own, which know
    // where the state's files are.
    std::copy(std::begin(stateFeatures), std::end(stateFeatures), in.stateFeatures);
    lv2_atom_forge_init(&in.forge, lv2.mapFeatureData());

    // A null instance is reported as a rate the plug-in cannot play at.
    in.lilv = lilv_plugin_instantiate(plugin_, rate, in.features);
    if (in.lilv == nullptr)
        throw PluginLoadError(PluginLoadError::Kind::badFormat, PluginLoadError::cannotPlayAt(rate));
    // A plug-in's library stays loaded for the life of the process once used: unloading code whose
    // threads, handlers or caches may still be about is what hosts avoid.
    if (const LilvNode* const library = lilv_plugin_get_library_uri(plugin_)) {
        if (char* const path = lilv_file_uri_parse(lilv_node_as_uri(library), nullptr)) {
            ::dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            lilv_free(path);
        }
    }
    // Wiring the shared buffers is the last step before the instance can run.
    ports_->connect(in.lilv);
    return instance;
}

double Lv2Instrument::sampleRate() const {
    return rate_.load();
}

// changeMutex_ keeps this apart from saving, restoring and waiting for work. An unchanged rate
// succeeds at once. A rate the plug-in refuses returns false and leaves the old instance playing.
bool Lv2Instrument::setSampleRate(double rate) {
    const std::lock_guard change(changeMutex_);
    if (rate == rate_.load()) return true;
    // The old instance's state is saved first so the new one starts where it left off.
    const std::optional<PropertyListDictionary> state = saveLocked();
    std::unique_ptr<Instance> fresh;
    {
        const std::lock_guard lock(Lv2World::shared().mutex());
        try {
            fresh = makeInstance(rate);
        } catch (const PluginLoadError&) {
            return false;
        }
    }
    if (state)
        if (const std::optional<Lv2State> saved = Lv2State::fromDictionary(*state))
            restoreLocked(saved->turtle, *fresh, false);
    lilv_instance_activate(fresh->lilv);
    fresh->active = true;
    fresh->worker->start(static_cast<const LV2_Worker_Interface*>(
                             lilv_instance_get_extension_data(fresh->lilv, LV2_WORKER__interface)),
                         lilv_instance_get_handle(fresh->lilv));
    // Renders are held only for the swap, the new rate and the priming run, so the fresh instance
    // is fully active before any render sees it.
    holdRenders();
    std::swap(instance_, fresh);
    rate_.store(rate);
    // The next render sends the transport position again, since the new instance has not seen it.
    renderState_->positionPending = true;
    prime();
    releaseRenders();
    fresh.reset(); // the old instance, which no render can reach any more
    return true;
}

double Lv2Instrument::latency() const {
    if (ports_->latencyOut < 0) return 0;
    // The latency port's value in frames, turned into seconds: 256 frames at 48000 Hz gives about
    // 0.0053 s. Non-finite or non-positive values give 0.
    const double frames = ports_->wanted[std::size_t(ports_->latencyOut)].load(std::memory_order_relaxed);
    return std::isfinite(frames) && frames > 0 ? frames / rate_.load() : 0;
}

HostedInstrument::Stats Lv2Instrument::stats() const {
    const RenderState& r = *renderState_;
    // Relaxed loads: each counter is read whole, but the counters are not read as one consistent
    // set.
    const auto get = [](const std::atomic<std::int64_t>& counter) { return counter.load(std::memory_order_relaxed); };
    return Stats{get(r.calls),    get(r.frames),         get(r.notes),
                 get(r.settingMoves), get(r.failures),   get(r.failuresInARow),
                 double(get(r.nanoseconds)) * 1e-9, double(get(r.longestNanoseconds)) * 1e-9};
}

void Lv2Instrument::resetStats() {
    RenderState& r = *renderState_;
    for (std::atomic<std::int64_t>* counter : {&r.calls, &r.frames, &r.notes, &r.settingMoves, &r.failures,
                                               &r.failuresInARow, &r.nanoseconds, &r.longestNanoseconds})
        counter->store(0, std::memory_order_relaxed);
}

// ---- Parameters ---------------------------------------------------------------------------------

std::optional<float> Lv2Instrument::controlValue(std::uint64_t address) const {
    // Both control inputs and control outputs are read from wanted; an index out of range or of
    // any other kind gives nothing.
    if (address >= ports_->ports.size()) return std::nullopt;
    const Ports::Kind kind = ports_->ports[address].kind;
    if (kind != Ports::Kind::controlIn && kind != Ports::Kind::controlOut) return std::nullopt;
    return ports_->wanted[address].load(std::memory_order_relaxed);
}

// Only control inputs may be set, and NaN is refused. Values are clamped into a valid range, so
// 1.5 on a 0 to 1 port becomes 1; the control is found by a linear search.
bool Lv2Instrument::setControl(std::uint64_t address, float value) {
    if (address >= ports_->ports.size() || ports_->ports[address].kind != Ports::Kind::controlIn ||
        std::isnan(value))
        return false;
    const auto control = std::find_if(controls_.begin(), controls_.end(),
                                      [&](const Control& c) { return c.index == address; });
    if (control != controls_.end() && control->maximum >= control->minimum)
        value = std::clamp(value, control->minimum, control->maximum);
    ports_->wanted[address].store(value, std::memory_order_relaxed);
    return true;
}

void Lv2Instrument::setParameterValue(std::uint64_t address, float value, std::uint64_t originator) {
    if (!setControl(address, value)) return;
    // Observers are told the value actually stored after clamping, read back from wanted.
    const float taken = ports_->wanted[address].load(std::memory_order_relaxed);
    std::vector<std::function<void(std::uint64_t, float)>> told;
    {
        // Observers are copied under the lock and called after it, so an observer may add or
        // remove observers without deadlocking. The originator's own observer is skipped so it is
        // not told of its own change.
        const std::lock_guard lock(observersMutex_);
        for (const auto& [token, observer] : observers_)
            if (token != originator) told.push_back(observer);
    }
    for (const auto& observer : told) observer(address, taken);
}

std::uint64_t Lv2Instrument::addParameterObserver(std::function<void(std::uint64_t, float)> observer) {
    // Tokens come from incrementing lastObserver_, so each one is new for this instrument.
    const std::lock_guard lock(observersMutex_);
    observers_.emplace(++lastObserver_, std::move(observer));
    return lastObserver_;
}

void Lv2Instrument::removeParameterObserver(std::uint64_t token) {
    const std::lock_guard lock(observersMutex_);
    observers_.erase(token);
}

// ---- State --------------------------------------------------------------------------------------

std::optional<PropertyListDictionary> Lv2Instrument::fullState() const {
    // Holds changeMutex_ so the instance cannot be swapped by setSampleRate during the save.
    const std::lock_guard change(changeMutex_);
    return saveLocked();
}

// Callers hold changeMutex_. Port values are taken from wanted, not from the plug-in's buffers, so
// the state records what the plug-in will next see.
std::optional<PropertyListDictionary> Lv2Instrument::saveLocked() const {
    Lv2World& lv2 = Lv2World::shared();
    const std::lock_guard lock(lv2.mutex());
    // The port values as the plug-in will next see them.
    std::vector<float> values(ports_->ports.size());
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = ports_->wanted[i].load(std::memory_order_relaxed);
    struct Snapshot {
        const Ports* ports;
        std::vector<float>* values;
    } snapshot{ports_.get(), &values};
    LilvState* const state = lilv_state_new_from_instance(
        plugin_, instance_->lilv, lv2.mapFeatureData(), nullptr, nullptr, nullptr, nullptr,
        [](const char* symbol, void* data, std::uint32_t* size, std::uint32_t* type) -> const void* {
            const auto* snap = static_cast<const Snapshot*>(data);
            // Answers only control inputs, by symbol, with a float; every other port gets null and
            // size 0.
            for (std::uint32_t index : snap->ports->controlIns) {
                if (snap->ports->ports[index].symbol != symbol) continue;
                *size = sizeof(float);
                *type = Lv2Urids::shared().atomFloat;
                return &(*snap->values)[index];
            }
            *size = 0;
            *type = 0;
            return nullptr;
        },
        &snapshot, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, instance_->stateFeatures);
    // A failed capture or a failed conversion to text both give nothing.
    if (state == nullptr) return std::nullopt;
    char* const text =
        lilv_state_to_string(lv2.world(), lv2.mapFeatureData(), lv2.unmapFeatureData(), state, stateSubject, nullptr);
    lilv_state_free(state);
    if (text == nullptr) return std::nullopt;
    Lv2State saved{component_.uri, text};
    lilv_free(text);
    return saved.dictionary();
}

std::optional<std::vector<float>> Lv2Instrument::stateFingerprint() const {
    // A plug-in with a state interface keeps data beyond its ports, so its control values cannot
    // stand for its state and nothing is returned.
    if (hasStateInterface_) return std::nullopt;
    std::vector<float> values;
    values.reserve(ports_->controlIns.size());
    // The control inputs' values in controlIns order.
    for (const std::uint32_t index : ports_->controlIns) values.push_back(ports_->wanted[index].load(std::memory_order_relaxed));
    return values;
}

bool Lv2Instrument::setFullState(const PropertyListDictionary& dictionary) {
    const std::optional<Lv2State> saved = Lv2State::fromDictionary(dictionary);
    // A state saved for another plug-in URI is refused before the lock is taken.
    if (!saved || saved->uri != component_.uri) return false;
    const std::lock_guard change(changeMutex_);
    return restoreLocked(saved->turtle, *instance_, true);
}

bool Lv2Instrument::restoreStateData(const std::optional<Bytes>& data) {
    const std::optional<PropertyListDictionary> dictionary = stateDictionary(data);
    // Missing or undecodable data gives false without touching the instrument.
    return dictionary && setFullState(*dictionary);
}

// Returns false only when the text cannot be read as a state. With live set, renders are held
// while the running instance restores, and the transport position is sent again afterwards.
bool Lv2Instrument::restoreLocked(const std::string& turtle, Instance& instance, bool live) {
    Lv2World& lv2 = Lv2World::shared();
    std::unique_lock lock(lv2.mutex());
    LilvState* const state = lv2.readState(turtle, component_.uri);
    if (state == nullptr) return false;
    if (live) holdRenders();
    lilv_state_restore(state, instance.lilv, &Lv2Instrument::restorePortValue, this, 0, instance.stateFeatures);
    if (live) {
        renderState_->positionPending = true;
        releaseRenders();
    }
    lilv_state_free(state);
    return true;
}

void Lv2Instrument::restorePortValue(const char* symbol, void* self, const void* value, std::uint32_t size,
                                     std::uint32_t type) {
    // Port values go to what the next render gives the plug-in; the rest of a state is the plug-in's own.
    auto* const me = static_cast<Lv2Instrument*>(self);
    // Only control inputs whose symbol matches are set; a value of an unsupported atom type leaves
    // the port as it was.
    for (const std::uint32_t index : me->ports_->controlIns) {
        if (me->ports_->ports[index].symbol != symbol) continue;
        bool ok = false;
        const float number = valueOfAtom(value, size, type, ok);
        if (ok) me->ports_->wanted[index].store(number, std::memory_order_relaxed);
    }
}

bool Lv2Instrument::waitForWork(std::chrono::milliseconds timeout) {
    // Holding changeMutex_ keeps the instance from being swapped while waiting on its worker.
    const std::lock_guard change(changeMutex_);
    return instance_->worker->waitUntilIdle(timeout);
}

// Runs the plug-in for one frame with no events and a stopped transport, so it has run once before
// a real render. The position is then marked to be sent again.
void Lv2Instrument::prime() noexcept {
    float left = 0, right = 0;
    const se_host_transport stopped{0, 0, 0, 0, 1, 0, 0};
    runPlugin({}, 0, stopped, &left, &right, 1);
    renderState_->positionPending = true;
}

// Spins until gate_ moves from 0 to 2. compare_exchange_weak may fail spuriously and writes the
// value it found into expected on failure, which is why expected is reset to 0 each time.
void Lv2Instrument::holdRenders() {
    int expected = 0;
    while (!gate_.compare_exchange_weak(expected, 2, std::memory_order_acquire, std::memory_order_relaxed)) {
        expected = 0;
        std::this_thread::yield();
    }
}

// The release store pairs with the acquire in holdRenders, so the changes made while renders were
// held become visible with the open gate.
void Lv2Instrument::releaseRenders() {
    gate_.store(0, std::memory_order_release);
}

} // namespace vl

// The engine bridge: creation, events, state, loading a patch through the builder, hosted
// instruments and their retirement, live setting changes and offline rendering.
#include "SynthEngine/bridge/SynthEngine.h"

#include "SynthEngine/bridge/AudioLog.h"
#include "SynthEngine/patch/TextNumbers.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <utility>

namespace vl {
namespace {

// The load-error record as the engine fills it: a code and three NUL-terminated texts.
static_assert(sizeof(se_load_error) == 260 && offsetof(se_load_error, code) == 0 &&
              offsetof(se_load_error, node) == 4 && sizeof(se_load_error::node) == 64 &&
              offsetof(se_load_error, item) == 68 && sizeof(se_load_error::item) == 64 &&
              offsetof(se_load_error, detail) == 132 && sizeof(se_load_error::detail) == 128);

// A text field of a C record: up to its first NUL, never past its end.
template <std::size_t size>
std::string fieldText(const char (&field)[size]) {
    return std::string(field, ::strnlen(field, size));
}

struct BuilderDeleter {
    void operator()(se_patch* builder) const { se_patch_free(builder); }
};

// The three texts of a load-error record, in the order the record holds them.
struct LoadTexts {
    std::string first, second, third;
};

// The nodes of a cycle as the engine lists them (joined by commas), sorted.
std::vector<std::string> cycleNodes(const std::string& list) {
    std::vector<std::string> nodes;
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        if (comma > start) nodes.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

// A link between sections that do not meet, told apart by the engine's detail; a detail this bridge
// does not know is the voices and the effects joined outside the Voices module.
PatchError sectionMismatch(LoadTexts&& t) {
    using Crossing = PatchError::Crossing;
    constexpr std::pair<std::string_view, Crossing> crossings[] = {
        {SE_LOAD_TEXT_SETTING_FROM_VOICE, Crossing::settingFromVoice},
        {SE_LOAD_TEXT_TRACK_NOTES_TARGETS, Crossing::trackNotes},
        {SE_LOAD_TEXT_NOTES_THROUGH_VOICE, Crossing::noteModule},
        {SE_LOAD_TEXT_VISUAL_IN_ONE_SECTION, Crossing::visualModule},
    };
    for (const auto& [detail, crossing] : crossings)
        if (t.third == detail) return PatchError::sectionMismatch(std::move(t.second), crossing, std::move(t.first));
    return PatchError::sectionMismatch(std::move(t.second));
}

// For every load-error code of the engine (se_load_code), the PatchError it becomes, made from the
// texts that code fills. The table is indexed by the code and must cover every one of them.
using LoadErrorMaker = PatchError (*)(LoadTexts&&);
constexpr std::pair<se_load_code, LoadErrorMaker> loadErrorMakers[] = {
    {SE_LOAD_OK, [](LoadTexts&&) { return PatchError::busy(); }}, // never a refusal
    {SE_LOAD_UNKNOWN_TYPE, [](LoadTexts&& t) { return PatchError::unknownType(std::move(t.first), std::move(t.third)); }},
    {SE_LOAD_MISSING_NODE, [](LoadTexts&& t) { return PatchError::missingNode(std::move(t.first), std::move(t.second)); }},
    {SE_LOAD_UNKNOWN_PORT,
     [](LoadTexts&& t) { return PatchError::unknownPort(std::move(t.first), std::move(t.second), std::move(t.third)); }},
    {SE_LOAD_PORT_TYPE_MISMATCH,
     [](LoadTexts&& t) { return PatchError::portTypeMismatch(std::move(t.second), std::move(t.third)); }},
    {SE_LOAD_CYCLE, [](LoadTexts&& t) { return PatchError::cycle(cycleNodes(t.first)); }},
    {SE_LOAD_DUPLICATE_ID,
     [](LoadTexts&& t) { return PatchError::duplicateId(t.first.empty() ? std::move(t.second) : std::move(t.first)); }},
    // The code of a patch without a usable output also refuses one over the sound memory budget,
    // telling it by its detail.
    {SE_LOAD_OUTPUT_STRUCTURE,
     [](LoadTexts&& t) {
         return t.third == SE_LOAD_TEXT_NEEDS_MORE_MEMORY ? PatchError::tooLarge(std::move(t.first))
                                                          : PatchError::noOutput(std::move(t.third));
     }},
    {SE_LOAD_UNKNOWN_SETTING, [](LoadTexts&& t) { return PatchError::unknownParam(std::move(t.first), std::move(t.third)); }},
    {SE_LOAD_BUSY, [](LoadTexts&&) { return PatchError::busy(); }},
    {SE_LOAD_SECTION_MISMATCH, [](LoadTexts&& t) { return sectionMismatch(std::move(t)); }},
    {SE_LOAD_LOOP_REFUSED, [](LoadTexts&& t) { return PatchError::loopRefused(std::move(t.first), std::move(t.third)); }},
};
static_assert(std::size(loadErrorMakers) == SE_LOAD_CODE_COUNT, "every load-error code has its PatchError");
static_assert(
    [] {
        for (std::size_t code = 0; code < std::size(loadErrorMakers); ++code)
            if (loadErrorMakers[code].first != se_load_code(code)) return false;
        return true;
    }(),
    "the table is indexed by the code");

// The PatchError of a refusal's code and texts; codes the engine never gives count as busy.
PatchError refusalOf(std::int32_t code, LoadTexts&& texts) {
    if (code < 0 || code >= SE_LOAD_CODE_COUNT) return PatchError::busy();
    return loadErrorMakers[code].second(std::move(texts));
}

} // namespace

SynthEngine::SynthEngine(std::uint32_t maxFrames, double sampleRate)
    : sampleRate_(sampleRate), maxFrames_(maxFrames), handle_(se_engine_create(maxFrames, sampleRate)) {
    require(handle_ != nullptr, "the engine could not be created");
}

SynthEngine::~SynthEngine() {
    // The C engine goes first: the instruments it may call are members, dropped after it.
    se_engine_destroy(handle_);
}

// ---- Notes and controllers ------------------------------------------------------------------------

void SynthEngine::noteOn(std::uint8_t note, float velocity) {
    se_engine_note_on(handle_, note, velocity);
}

void SynthEngine::noteOff(std::uint8_t note) {
    se_engine_note_off(handle_, note);
}

bool SynthEngine::allNotesOff() {
    return se_engine_all_notes_off(handle_);
}

bool SynthEngine::noteOnAt(std::uint8_t note, std::int64_t sampleTime, float velocity) {
    return se_engine_note_on_at(handle_, note, velocity, sampleTime);
}

bool SynthEngine::noteOffAt(std::uint8_t note, std::int64_t sampleTime) {
    return se_engine_note_off_at(handle_, note, sampleTime);
}

bool SynthEngine::pitchBendAt(float semitones, std::int64_t sampleTime) {
    return se_engine_pitch_bend(handle_, semitones, sampleTime);
}

bool SynthEngine::modWheelAt(float amount, std::int64_t sampleTime) {
    return se_engine_mod_wheel(handle_, amount, sampleTime);
}

// ---- State ----------------------------------------------------------------------------------------

std::int64_t SynthEngine::sampleTime() const {
    return se_engine_sample_time(handle_);
}

std::int32_t SynthEngine::activeVoices() const {
    return se_engine_active_voices(handle_);
}

std::uint64_t SynthEngine::droppedEvents() const {
    return se_engine_dropped_events(handle_);
}

std::optional<SynthEngine::TimeStamp> SynthEngine::lastTimeStamp() const {
    TimeStamp stamp;
    if (!se_engine_read_time_stamp(handle_, &stamp.sampleTime, &stamp.hostTime)) return std::nullopt;
    return stamp;
}

// ---- Patches and plug-ins -------------------------------------------------------------------------

void SynthEngine::load(const Patch& patch) {
    load(patch, nullptr);
}

void SynthEngine::load(Patch&& patch) {
    // Empty afterwards whatever the outcome, as the caller is told.
    struct Release {
        Patch& patch;
        ~Release() { patch = Patch(); }
    } release{patch};
    load(patch, &patch);
}

void SynthEngine::load(const Patch& patch, Patch* const owned) {
    // A sound without modules of your own (as the editing model's check loads) is played as it is;
    // one with them is flattened once, its links counted first, so that a small file whose paths
    // multiply is refused without making them.
    std::optional<std::pair<Patch, Patch::EngineNames>> flattened;
    if (patch.usesGroups()) {
        flattened = patch.flattenedForEngineUnderLinkLimit();
        if (owned != nullptr) *owned = Patch();
        if (!flattened) throw PatchError::tooManyLinks();
    }
    const Patch& flat = flattened ? flattened->first : patch;
    static const Patch::EngineNames noNames;
    const Patch::EngineNames& names = flattened ? flattened->second : noNames;
    if (flat.links.size() >= Patch::maxFlatLinks) throw PatchError::tooManyLinks();
    const std::unique_ptr<se_patch, BuilderDeleter> builder(se_patch_new());
    if (!builder) throw std::bad_alloc();

    Instruments bound;
    {
        const std::lock_guard lock(hostLock_);
        bound = instruments_;
    }
    // The path of every engine name (the first path, as the map orders them, when two share one),
    // by the name's number.
    TextNumbers engineNames(names.size());
    std::vector<const std::string*> paths;
    paths.reserve(names.size());
    for (const auto& [path, name] : names)
        if (engineNames.number(name).made) paths.push_back(&path);
    const auto pathOf = [&](std::string_view name) -> const std::string* {
        const std::uint32_t found = engineNames.find(name);
        return found != TextNumbers::none ? paths[found] : nullptr;
    };
    // A flat node's instrument: bound under the path whose engine name the node carries, else
    // under the node's own id.
    const auto instrumentOf = [&](std::string_view nodeId) -> std::shared_ptr<HostedInstrument> {
        if (bound.empty()) return nullptr;
        if (const std::string* path = pathOf(nodeId))
            if (const auto found = bound.find(*path); found != bound.end()) return found->second;
        const auto found = bound.find(nodeId);
        return found != bound.end() ? found->second : nullptr;
    };

    std::vector<std::shared_ptr<HostedInstrument>> used;
    se_patch* const b = builder.get();
    se_patch_reserve(b, flat.nodes.size(), flat.links.size());
    // What the builder calls return is not looked at: the builder keeps the first problem and the
    // commit reports it.
    for (const Patch::Node& node : flat.nodes) {
        const char* const id = node.id.c_str();
        se_patch_add_node(b, id, node.type.c_str());
        // params is ordered by name, so the settings go in ascending name order.
        for (const auto& [name, value] : node.params) se_patch_set_param(b, id, name.c_str(), value);
        if (std::shared_ptr<HostedInstrument> instrument = instrumentOf(node.id)) {
            se_patch_set_host_renderer(b, id, HostedInstrument::renderCallback, instrument->renderState());
            se_patch_set_host_params_callback(b, id, HostedInstrument::parameterCallback);
            used.push_back(std::move(instrument));
        }
        if (node.plugin() && node.plugin()->knobs) {
            for (const Patch::Plugin::Knob& knob : *node.plugin()->knobs) {
                // Choices, an empty or inverted range and a key that names no address are not sent.
                if (!knob.isWireable()) continue;
                se_patch_set_host_param(b, id, *knob.address(), knob.logarithmic.value_or(false), knob.value,
                                        knob.min, knob.max);
            }
        }
    }
    for (const Patch::Link& link : flat.links)
        se_patch_add_link(b, link.id.c_str(), link.from.node.c_str(), link.from.port.c_str(),
                          link.to.node.c_str(), link.to.port.c_str());
    // The builder holds what the engine needs: the flat copy (and a patch given up) goes before the
    // engine compiles, which is when a load holds the most.
    if (flattened) flattened->first = Patch();
    else if (owned != nullptr) *owned = Patch();

    se_load_error record;
    std::memset(&record, 0, sizeof record);
    std::int32_t code = 0;
    // The engine's record is cut to its field and lists what lies downstream of a loop too; the
    // nodes of a refused loop are asked for whole.
    std::vector<std::string> loop;
    // The record's node is cut to its field too: it is asked for whole, and its path found from that.
    std::string refusedNode;
    {
        const std::unique_lock lock(loadLock_);
        code = se_engine_load_patch(handle_, b, &record);
        if (code != 0) refusedNode = se_engine_refused_node(handle_);
        for (std::uint32_t i = 0; code == SE_LOAD_CYCLE; ++i) {
            const char* const node = se_engine_refused_loop_node(handle_, i);
            if (node == nullptr) break;
            loop.emplace_back(node);
        }
    }
    if (code != 0) {
        record.code = code;
        if (!loop.empty()) {
            // Named by their node paths.
            for (std::string& node : loop)
                if (const std::string* path = pathOf(node)) node = *path;
            std::sort(loop.begin(), loop.end());
            throw PatchError::cycle(std::move(loop));
        }
        PatchError error =
            refusalOf(code, {std::move(refusedNode), fieldText(record.item), fieldText(record.detail)});
        // The node that takes a patch past the memory limit, and the one a refused link goes into,
        // are named by their paths.
        if (const std::string* path = pathOf(error.node())) {
            if (error.errorCase() == PatchError::Case::tooLarge) error = PatchError::tooLarge(*path);
            if (error.errorCase() == PatchError::Case::sectionMismatch)
                error = PatchError::sectionMismatch(error.link(), error.crossing(), *path);
        }
        throw error;
    }

    {
        // Handed over, not copied: a deep sound names tens of thousands of paths. The names they
        // replace are freed once the lock is let go.
        Patch::EngineNames handed = flattened ? std::move(flattened->second) : Patch::EngineNames();
        const std::lock_guard lock(namesLock_);
        engineNames_.swap(handed);
    }
    bool anyKept = false;
    {
        const std::lock_guard lock(hostLock_);
        anyKept = !kept_.empty();
    }
    if (used.empty() && !anyKept) return;
    std::uint64_t handed = 0;
    se_engine_patch_counts(handle_, &handed, nullptr);
    {
        const std::lock_guard lock(hostLock_);
        for (std::shared_ptr<HostedInstrument>& instrument : used) {
            const auto entry = std::find_if(kept_.begin(), kept_.end(),
                                            [&](const Kept& kept) { return kept.instrument == instrument; });
            if (entry != kept_.end()) {
                entry->lastLoad = handed;
            } else {
                // Unbound and retired by another thread while this load compiled: the graph just
                // handed over calls it all the same, so it is kept again, not freed under the audio thread.
                kept_.push_back({std::move(instrument), handed});
            }
        }
    }
    releaseRetiredInstruments();
}

std::string SynthEngine::engineName(std::string_view path) const {
    if (path.find('/') == std::string_view::npos) return std::string(path);
    const std::lock_guard lock(namesLock_);
    const auto found = engineNames_.find(std::string(path));
    return found != engineNames_.end() ? found->second : std::string(path);
}

void SynthEngine::setHostedInstrument(std::shared_ptr<HostedInstrument> instrument, const std::string& node) {
    require(!instrument || instrument->sampleRate() == sampleRate_,
            "a hosted instrument must play at its engine's sample rate");
    const std::lock_guard lock(hostLock_);
    if (!instrument) {
        instruments_.erase(node);
        return;
    }
    instruments_[node] = instrument;
    const bool kept = std::any_of(kept_.begin(), kept_.end(),
                                  [&](const Kept& entry) { return entry.instrument == instrument; });
    if (!kept) kept_.push_back({std::move(instrument), 0});
}

std::size_t SynthEngine::releaseRetiredInstruments() {
    std::uint64_t taken = 0;
    se_engine_patch_counts(handle_, nullptr, &taken);
    std::vector<std::shared_ptr<HostedInstrument>> retired;
    std::size_t remaining = 0;
    {
        const std::lock_guard lock(hostLock_);
        const auto isBound = [&](const std::shared_ptr<HostedInstrument>& instrument) {
            return std::any_of(instruments_.begin(), instruments_.end(),
                               [&](const auto& entry) { return entry.second == instrument; });
        };
        const auto retire = std::stable_partition(kept_.begin(), kept_.end(), [&](const Kept& entry) {
            return isBound(entry.instrument) || (entry.lastLoad != 0 && entry.lastLoad >= taken);
        });
        for (auto it = retire; it != kept_.end(); ++it) retired.push_back(std::move(it->instrument));
        kept_.erase(retire, kept_.end());
        remaining = kept_.size();
    }
    // The last references may go here, outside the lock (and never on the audio thread).
    retired.clear();
    return remaining;
}

void SynthEngine::setParam(std::string_view path, std::string_view setting, float value,
                           std::int64_t sampleTime) {
    const std::string name = engineName(path);
    const std::string settingName(setting);
    std::int32_t result = 0;
    {
        const std::shared_lock lock(loadLock_);
        result = se_engine_set_param(handle_, name.c_str(), settingName.c_str(), sampleTime, value);
    }
    switch (result) {
    case SE_LOAD_OK:
        return;
    case SE_LOAD_MISSING_NODE:
        throw PatchError::missingNode(std::string(path), "");
    case SE_LOAD_UNKNOWN_SETTING:
        throw PatchError::unknownParam(std::string(path), settingName);
    default: // SE_LOAD_BUSY: the event ring is full
        throw PatchError::busy();
    }
}

PatchError SynthEngine::loadError(const se_load_error& record) {
    return refusalOf(record.code, {fieldText(record.node), fieldText(record.item), fieldText(record.detail)});
}

// ---- Offline rendering ----------------------------------------------------------------------------

StereoSamples SynthEngine::renderOffline(std::int64_t frames, std::int64_t chunk) {
    require(frames >= 0, "an offline render needs 0 or more frames");
    require(chunk > 0 && chunk <= std::int64_t(std::numeric_limits<std::uint32_t>::max()),
            "an offline render needs a chunk of 1 to 2^32 - 1 frames");
    StereoSamples out{std::vector<float>(std::size_t(frames)), std::vector<float>(std::size_t(frames))};
    for (std::int64_t done = 0; done < frames;) {
        const auto n = std::uint32_t(std::min(chunk, frames - done));
        se_engine_render(handle_, out.left.data() + done, out.right.data() + done, n);
        done += n;
    }
    return out;
}

// ---- The module catalogue -------------------------------------------------------------------------

const std::string& SynthEngine::catalogJSON() {
    // The thread-safe initialisation of a local static: the first caller reads, others wait.
    static const std::string text = [] {
        const char* json = se_catalog_json();
        require(json != nullptr, "the engine gave no module catalogue");
        return std::string(json);
    }();
    return text;
}

} // namespace vl

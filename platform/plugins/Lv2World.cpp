/*
 * Holds the one process-wide lilv world: shared creates it on first use and never frees it, and
 * the constructor makes the URI nodes kept in nodes_ and the URID map and unmap features backed by
 * map and unmap. loadNewBundles scans the directories searchPath derives from LV2_PATH and loads
 * each bundle once, remembering names in loaded_. readState takes a preset in Turtle, first checks
 * with serd that its shape is one wellFormed accepts, then lets lilv build the state and checks it
 * names the expected plug-in.
 */
#include "platform/plugins/Lv2World.h"

#include <lv2/atom/atom.h>
#include <lv2/presets/presets.h>
#include <serd/serd.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/port-props/port-props.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>

namespace vl {

namespace {
constexpr const char* rdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
constexpr const char* doapName = "http://usefulinc.com/ns/doap#name";
} // namespace

Lv2World& Lv2World::shared() {
    // Never destroyed: instances of plug-ins may outlive every static object.
    static Lv2World* const world = new Lv2World();
    return *world;
}

Lv2World::Lv2World() : world_(lilv_world_new()) {
    const auto uri = [&](const char* text) { return lilv_new_uri(world_, text); };
    // The order must follow the fields of Nodes, since aggregate initialisation assigns them by
    // position.
    nodes_ = Nodes{
        uri(LV2_CORE__AudioPort),     uri(LV2_CORE__ControlPort),        uri(LV2_ATOM__AtomPort),
        uri(LV2_CORE__InputPort),     uri(LV2_CORE__OutputPort),         uri(LV2_MIDI__MidiEvent),
        uri(LV2_TIME__Position),      uri(LV2_CORE__InstrumentPlugin),   uri(rdfType),
        uri(doapName),                uri(LV2_CORE__toggled),            uri(LV2_CORE__integer),
        uri(LV2_PORT_PROPS__logarithmic), uri(LV2_STATE__state),         uri(LV2_RESIZE_PORT__minimumSize),
    };
    // Captureless lambdas become the C function pointers LV2 needs; the handle is this object, so
    // every plug-in shares one ID table.
    map_ = {this, [](LV2_URID_Map_Handle self, const char* text) { return static_cast<Lv2World*>(self)->map(text); }};
    unmap_ = {this, [](LV2_URID_Unmap_Handle self, LV2_URID id) { return static_cast<Lv2World*>(self)->unmap(id); }};
}

std::vector<std::string> Lv2World::searchPath() {
    const char* variable = std::getenv("LV2_PATH");
    // With LV2_PATH set to ~/.lv2::/usr/lib/lv2 and HOME to /home/u this gives /home/u/.lv2 and
    // /usr/lib/lv2; the empty piece between the colons is skipped.
    const std::string_view path = variable != nullptr ? std::string_view(variable) : defaultSearchPath;
    const char* home = std::getenv("HOME");
    std::vector<std::string> directories;
    std::size_t start = 0;
    // Looping while start <= size reads the piece after the last colon; find gives npos when no
    // colon remains, clamped to the end.
    while (start <= path.size()) {
        const std::size_t colon = std::min(path.find(':', start), path.size());
        std::string directory(path.substr(start, colon - start));
        start = colon + 1;
        if (directory.empty()) continue;
        // Only a lone ~ or a leading ~/ is expanded; ~name stays as written, and without HOME the
        // directory is dropped.
        if (directory.front() == '~' && (directory.size() == 1 || directory[1] == '/')) {
            if (home == nullptr) continue;
            directory.replace(0, 1, home);
        }
        directories.push_back(std::move(directory));
    }
    return directories;
}

std::set<std::string> Lv2World::loadNewBundles() {
    namespace fs = std::filesystem;
    // Holds every bundle present now, new or loaded earlier, each named with a trailing slash.
    std::set<std::string> found;
    for (const std::string& directory : searchPath()) {
        std::error_code error;
        // lilv names bundles by file URI, which needs an absolute path.
        const fs::path absolute = fs::absolute(directory, error);
        // A directory that is missing or unreadable is skipped, not reported.
        if (error) continue;
        fs::directory_iterator entries(absolute, error);
        if (error) continue;
        std::vector<fs::path> bundles;
        for (const fs::directory_entry& entry : entries) {
            // Hidden entries are ignored, and only directories holding a manifest.ttl count as
            // bundles.
            if (entry.path().filename().string().starts_with('.')) continue;
            if (!entry.is_directory(error) || !fs::is_regular_file(entry.path() / "manifest.ttl", error)) continue;
            bundles.push_back(entry.path());
        }
        // Directory order is the file system's; bundles load in name order so that runs agree.
        std::sort(bundles.begin(), bundles.end());
        for (const fs::path& bundle : bundles) {
            std::string name = bundle.string() + "/";
            // loaded_ persists across calls, so a bundle goes into lilv only the first time it is
            // seen.
            if (!loaded_.contains(name)) {
                LilvNode* const uri = lilv_new_file_uri(world_, nullptr, name.c_str());
                lilv_world_load_bundle(world_, uri);
                lilv_node_free(uri);
                loaded_.insert(name);
            }
            found.insert(std::move(name));
        }
    }
    return found;
}

namespace {

constexpr const char* rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";

// One statement of a state's text, its URIs expanded.
struct Statement {
    SerdType subjectType, objectType;
    std::string subject, predicate, object;
};

// Filled by the reader callbacks: env tracks the prefixes and base the text declares, statements
// collects every triple and failed records any error.
struct StateReading {
    SerdEnv* env = nullptr;
    std::vector<Statement> statements;
    bool failed = false;
};

// Only CURIEs are expanded, against the prefixes known so far; one with an undeclared prefix sets
// ok to false. Other nodes are copied as their raw text.
std::string expanded(const StateReading& reading, const SerdNode* node, bool& ok) {
    if (node->type != SERD_CURIE) return std::string(reinterpret_cast<const char*>(node->buf), node->n_bytes);
    SerdNode uri = serd_env_expand_node(reading.env, node);
    // serd returns a null node when expansion fails.
    if (uri.buf == nullptr) {
        ok = false;
        return {};
    }
    std::string text(reinterpret_cast<const char*>(uri.buf), uri.n_bytes);
    serd_node_free(&uri);
    return text;
}

// Whether a state's text has the shape that lilv writes and reads safely: it parses; one subject
// is a pset:Preset, with one lv2:appliesTo naming the plug-in, an optional label, port values
// (blank nodes of a symbol and a literal value) and at most one state:state (a blank node). lilv
// itself trusts its input and fails badly on text that misses these.
bool wellFormed(const std::string& turtle, std::string_view pluginURI) {
    StateReading reading;
    SerdNode base = SERD_NODE_NULL;
    reading.env = serd_env_new(&base);
    // These prefixes are set before reading, so a text that uses one without declaring it still
    // expands.
    const std::pair<const char*, const char*> prefixes[] = {
        {"atom", LV2_ATOM_PREFIX}, {"lv2", LV2_CORE_PREFIX}, {"pset", LV2_PRESETS_PREFIX},
        {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"}, {"rdfs", "http://www.w3.org/2000/01/rdf-schema#"},
        {"state", LV2_STATE_PREFIX}, {"xsd", "http://www.w3.org/2001/XMLSchema#"}};
    for (const auto& [name, uri] : prefixes)
        serd_env_set_prefix_from_strings(reading.env, reinterpret_cast<const std::uint8_t*>(name),
                                         reinterpret_cast<const std::uint8_t*>(uri));
    SerdReader* const reader = serd_reader_new(
        SERD_TURTLE, &reading, nullptr,
        [](void* handle, const SerdNode* uri) {
            return serd_env_set_base_uri(static_cast<StateReading*>(handle)->env, uri);
        },
        [](void* handle, const SerdNode* name, const SerdNode* uri) {
            return serd_env_set_prefix(static_cast<StateReading*>(handle)->env, name, uri);
        },
        [](void* handle, SerdStatementFlags, const SerdNode*, const SerdNode* subject, const SerdNode* predicate,
           const SerdNode* object, const SerdNode*, const SerdNode*) {
            auto* const r = static_cast<StateReading*>(handle);
            bool ok = true;
            Statement statement{subject->type, object->type, expanded(*r, subject, ok), expanded(*r, predicate, ok),
                                expanded(*r, object, ok)};
            // An expanded CURIE is a URI, so the checks below compare one type only.
            if (statement.subjectType == SERD_CURIE) statement.subjectType = SERD_URI;
            if (statement.objectType == SERD_CURIE) statement.objectType = SERD_URI;
            if (!ok) r->failed = true;
            r->statements.push_back(std::move(statement));
            // Returning success keeps the parse going; problems are only recorded, so every
            // statement is still collected.
            return SERD_SUCCESS;
        },
        nullptr);
    // Problems are counted, not printed.
    serd_reader_set_error_sink(
        reader,
        [](void* handle, const SerdError*) {
            static_cast<StateReading*>(handle)->failed = true;
            return SERD_SUCCESS;
        },
        &reading);
    const SerdStatus status = serd_reader_read_string(reader, reinterpret_cast<const std::uint8_t*>(turtle.c_str()));
    serd_reader_free(reader);
    serd_env_free(reading.env);
    // Any syntax error or unexpandable name rejects the text before its shape is checked.
    if (status != SERD_SUCCESS || reading.failed) return false;

    const std::vector<Statement>& all = reading.statements;
    std::string preset;
    int presets = 0;
    // Finds the one subject typed pset:Preset; two such subjects, none, or a blank one reject the
    // text.
    for (const Statement& s : all)
        if (s.predicate == rdfType && s.object == LV2_PRESETS__Preset) {
            preset = s.subject;
            ++presets;
            if (s.subjectType != SERD_URI) return false;
        }
    if (presets != 1) return false;

    int appliesTo = 0, states = 0;
    std::map<std::string, std::pair<int, int>> ports; // blank node: symbols, values
    // Only statements about the preset are checked here; a predicate outside the five allowed
    // rejects the text.
    for (const Statement& s : all) {
        if (s.subject != preset || s.subjectType != SERD_URI) continue;
        if (s.predicate == LV2_CORE__appliesTo) {
            if (s.objectType != SERD_URI || s.object != pluginURI) return false;
            ++appliesTo;
        } else if (s.predicate == LV2_CORE__port) {
            if (s.objectType != SERD_BLANK) return false;
            // emplace keeps the first entry, so a port node named twice is counted once.
            ports.emplace(s.object, std::pair(0, 0));
        } else if (s.predicate == LV2_STATE__state) {
            if (s.objectType != SERD_BLANK) return false;
            ++states;
        } else if (s.predicate == rdfsLabel) {
            if (s.objectType != SERD_LITERAL) return false;
        } else if (s.predicate != rdfType) {
            return false;
        }
    }
    if (appliesTo != 1 || states > 1) return false;
    // Statements about a port node must have a literal object and be a symbol, a value or a label.
    for (const Statement& s : all) {
        const auto port = s.subjectType == SERD_BLANK ? ports.find(s.subject) : ports.end();
        if (port == ports.end()) continue;
        if (s.objectType != SERD_LITERAL) return false;
        if (s.predicate == LV2_CORE__symbol)
            ++port->second.first;
        else if (s.predicate == LV2_PRESETS__value)
            ++port->second.second;
        else if (s.predicate != rdfsLabel)
            return false;
    }
    // A port with one symbol and two values has counts (1, 2) and rejects the whole text.
    for (const auto& [node, counts] : ports)
        if (counts.first != 1 || counts.second != 1) return false;
    return true;
}

} // namespace

LilvState* Lv2World::readState(const std::string& turtle, std::string_view pluginURI) {
    // serd reads a little past the end of some texts (the empty one among them): zeros follow.
    std::string padded = turtle;
    // Sixteen zero bytes follow the text; c_str still ends at the first zero, so the content
    // parsed is unchanged.
    padded.append(16, '\0');
    // An empty text is refused before any parsing.
    if (turtle.empty() || !wellFormed(padded, pluginURI)) return nullptr;
    LilvState* const state = lilv_state_new_from_string(world_, &map_, padded.c_str());
    if (state == nullptr) return nullptr;
    const LilvNode* const appliesTo = lilv_state_get_plugin_uri(state);
    // lilv's own reading of the plug-in URI is checked again; a state for another plug-in is freed
    // and refused.
    if (appliesTo == nullptr || !lilv_node_is_uri(appliesTo) || pluginURI != lilv_node_as_uri(appliesTo)) {
        lilv_state_free(state);
        return nullptr;
    }
    return state;
}

LV2_URID Lv2World::map(const char* uri) {
    if (uri == nullptr) return 0;
    const std::lock_guard lock(mapMutex_);
    // IDs start at 1 in first-seen order: the first new URI gets 1, the next 2, and a repeat gets
    // its existing ID back; 0 is kept for a null URI.
    const auto [entry, added] = ids_.try_emplace(uri, LV2_URID(uris_.size() + 1));
    if (added) uris_.emplace_back(uri);
    return entry->second;
}

const char* Lv2World::unmap(LV2_URID id) {
    const std::lock_guard lock(mapMutex_);
    // An ID out of range, 0 included, gives null.
    return id >= 1 && id <= uris_.size() ? uris_[id - 1].c_str() : nullptr;
}

} // namespace vl

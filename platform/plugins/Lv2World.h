// The process's one lilv world: the LV2 bundles found on the search path, the URI map that every
// plug-in instance shares, and the lock that every call into lilv's data takes (lilv's world is not
// thread-safe). Plug-in instances run without it: connecting ports, activating and running are
// plain calls into the plug-in.
//
// Threads: any thread but the audio thread. map and unmap are also safe from any thread but take a
// lock of their own.
#pragma once

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vl {

class Lv2World {
public:
    // Where LV2 bundles are looked for when LV2_PATH is not set: lilv's own default.
    static constexpr std::string_view defaultSearchPath =
        "~/.lv2:/usr/lib/x86_64-linux-gnu/lv2:/usr/lib/lv2:/usr/local/lib/lv2";

    // The world, made on first use.
    static Lv2World& shared();

    // The directories searched: LV2_PATH as it is now (else the default), split at ':', a leading
    // "~" replaced by $HOME, empty pieces dropped.
    static std::vector<std::string> searchPath();

    // Guards every lilv call on the world and on the plug-ins, nodes and states it gives.
    std::mutex& mutex() { return mutex_; }

    // With the lock held: loads the bundles of the search path that are not loaded yet (a bundle is
    // a directory holding a manifest.ttl), and returns the bundle directories found now, each with
    // a trailing "/", as absolute paths (a relative directory of the path is taken from the working
    // directory). Bundles loaded earlier but no longer found stay loaded; callers list only the
    // plug-ins of the bundles returned.
    std::set<std::string> loadNewBundles();

    // With the lock held: the lilv world.
    LilvWorld* world() const { return world_; }

    // With the lock held: a state written by lilv_state_to_string, read back, when it reads and is a
    // state of the plug-in with this URI; else none. Free it with lilv_state_free.
    LilvState* readState(const std::string& turtle, std::string_view pluginURI);

    // The URI map and unmap of every instance. Ids are never reused and texts never move.
    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID id);
    LV2_URID_Map* mapFeatureData() { return &map_; }
    LV2_URID_Unmap* unmapFeatureData() { return &unmap_; }

    // Nodes of the classes and properties that the host asks about; made once, never freed.
    struct Nodes {
        LilvNode* audioPort;
        LilvNode* controlPort;
        LilvNode* atomPort;
        LilvNode* inputPort;
        LilvNode* outputPort;
        LilvNode* midiEvent;
        LilvNode* timePosition;
        LilvNode* instrumentPlugin;
        LilvNode* rdfType;
        LilvNode* doapName;
        LilvNode* toggled;
        LilvNode* integer;
        LilvNode* logarithmic;
        LilvNode* stateState;
        LilvNode* atomBufferSize;
    };
    const Nodes& nodes() const { return nodes_; }

    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

private:
    Lv2World();
    ~Lv2World() = default; // lives for the process: plug-ins' code may be in use at exit

    std::mutex mutex_;
    LilvWorld* world_ = nullptr;
    Nodes nodes_{};
    std::set<std::string> loaded_;

    std::mutex mapMutex_;
    std::unordered_map<std::string, LV2_URID> ids_;
    std::deque<std::string> uris_; // by id - 1
    LV2_URID_Map map_{};
    LV2_URID_Unmap unmap_{};
};

} // namespace vl

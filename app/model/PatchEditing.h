// What the module and wiring operations of the editing model share: free ids for modules and links,
// the type ids a patch holds only once, the stereo partner of a port, the choice of a port for a
// module put into a link, and a link as a refusal lists it. Free functions without state; any thread.
#pragma once

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/Patch.h"

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vl {

namespace moduleTypes {
inline constexpr std::string_view voice = "voice@1";
inline constexpr std::string_view output = "out@1";
inline constexpr std::string_view voices = "voices@1";
inline constexpr std::string_view master = "master@1";
inline constexpr std::string_view trackNotes = "notes.in@1";
inline constexpr std::string_view xyPlot = "xyplot@1";
} // namespace moduleTypes

// The types a patch holds only once: they are never inserted, duplicated or swapped.
inline constexpr std::array<std::string_view, 5> singleInstanceTypes = {
    moduleTypes::voice, moduleTypes::output, moduleTypes::voices, moduleTypes::master, moduleTypes::trackNotes};
bool isSingleInstanceType(std::string_view type);

// The base when it is not taken, else the base followed by 2, 3, … with no separator, the first not
// taken; "module" for an empty base.
std::string uniqueID(std::string_view base, const std::set<std::string, std::less<>>& taken);

// "l" + n for the first n from the patch's link count plus one that is not in taken; the id is added.
std::string nextFreeLinkID(const Patch& patch, std::set<std::string, std::less<>>& taken);

// "l3 (osc.out→vca.in)".
std::string linkSummary(const Patch::Link& link);

// "left" for "right" and "right" for "left"; none for any other port.
std::optional<std::string_view> stereoPartner(std::string_view port);

// Whether an id a caller gives is made only of Unicode letters and numbers, "_" and "-".
bool isAllowedModuleID(std::string_view id);

// The first top-level node with the id; null when there is none.
const Patch::Node* topLevelNode(const Patch& patch, std::string_view id);

// Among the ports of the type (none without a type), the first named by a preferred name (each read
// through the renames first), else the first of them; none without candidates.
std::optional<std::string> choosePort(const std::vector<ModuleCatalog::Port>& ports,
                                      const std::vector<std::string>& preferred,
                                      std::optional<std::string_view> type,
                                      const std::map<std::string, std::string, std::less<>>& renames);

// Brings the master ("master") back after every module in the rack when the sound has none, fed left to
// left and right to right by the summed voices ("voices"), which come back too unless the sound kept
// them; new link ids.
void restoreEffectChain(Patch& patch);

// The ids of a patch's top-level modules, of its links, and the highest rack place (-1 when empty).
std::set<std::string, std::less<>> nodeIDs(const Patch& patch);
std::set<std::string, std::less<>> linkIDs(const Patch& patch);
std::int64_t highestOrder(const Patch& patch);

// A module operation worked out on a patch, before its check and commit: the new patch, the id of the
// module it made (empty when none) and the undo step's name. Each throws the operation's refusal.
struct PatchEdit {
    Patch patch;
    std::string id;
    std::string actionName;
};

// How the views call a top-level module: its name (an empty one too), else its entry's title, else
// the id.
std::string moduleTitle(const Patch& patch, std::string_view id);
// The first of "l" + n, n + 1, … (n the link count plus one) that no link of the patch has.
std::string newLinkID(const Patch& patch);
// A free id for a module of the type ("osc.basic@1" gives osc, "fx.reverb@2" reverb, then osc2 …).
std::string newModuleID(const Patch& patch, std::string_view type);

PatchEdit connectEdit(const Patch& patch, std::string_view fromNode, std::string_view fromPort,
                      std::string_view toNode, std::string_view toPort);
PatchEdit disconnectEdit(const Patch& patch, std::string_view linkID);
PatchEdit insertModuleEdit(const Patch& patch, std::string_view type, std::string_view linkID);
PatchEdit addModuleEdit(const Patch& patch, std::string_view type, std::optional<std::string_view> id,
                        const std::vector<std::pair<std::string, float>>& settings, bool wire);
PatchEdit removeModuleEdit(const Patch& patch, std::string_view id);
PatchEdit duplicateModuleEdit(const Patch& patch, std::string_view id);
PatchEdit replaceModuleEdit(const Patch& patch, std::string_view id, std::string_view type);

// The id base of an Effect plugin module: its name lower-cased, only its letters and numbers, at
// most 16 of them; "fx" in front when that is empty or begins with a number ("2-Band EQ" gives
// fx2bandeq).
std::string effectPluginIDBase(std::string_view name);
PatchEdit addPluginModuleEdit(const Patch& patch, const Patch::Plugin& plugin);
PatchEdit choosePluginEdit(const Patch& patch, const Patch::Plugin& plugin, std::string_view path);

} // namespace vl

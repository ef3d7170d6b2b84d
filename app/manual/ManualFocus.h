// What manual links find in a sound: the spotlight a focus link points at, and the sound of a listen
// link with its settings changed. Pure functions of the sound; the editing model applies them to
// the open sound, the lint to the sounds the manual names.
//
// Threads: any.
#pragma once

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/Patch.h"
#include "app/manual/ManualLink.h"
#include "app/values/Spotlight.h"

#include <optional>
#include <string>
#include <vector>

namespace vl {

// What a focus or focusPanel link points at in the sound; none for any other link or when nothing
// fits. A focus names a node by id, else "amp" the amplitude envelope, else the first node in rack
// order whose type begins with the name and "." or "@". A focusPanel points at the setting its
// control drives.
std::optional<Spotlight> manualFocusTarget(const Patch& patch, const ManualLink& link);

// Why a listen setting cannot be applied to a sound, or none when it can.
enum class ListenSettingProblem { noNode, noModule, noSetting };
std::optional<ListenSettingProblem> listenSettingProblem(const Patch& patch, const ManualLink::ListenSetting& setting,
                                                         const ModuleCatalog& catalogue);

// The sound with the settings applied in order (not clamped); none when any of them names a node
// that is missing, of a type the catalogue lacks, or a setting its module does not have.
std::optional<Patch> withListenSettings(Patch patch, const std::vector<ManualLink::ListenSetting>& settings,
                                        const ModuleCatalog& catalogue);

} // namespace vl

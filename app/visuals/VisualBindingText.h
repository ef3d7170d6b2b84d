// The words of a binding's source: the short text the visual tools read a source from ("level",
// "track:2", "knob:Bass/osc.cutoff", "signal:lfo.out") and the label that names a source back to
// people ("Bass · Filter cutoff"). The open song is given as its tracks: a name and the patch each
// plays. Any thread.
#pragma once

#include "app/visuals/VisualBinding.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vl {

struct Patch;

// One track of the open song as the bindings name it: its name and the patch it plays.
struct BindingTrack {
    std::string name;
    const Patch* patch = nullptr; // none: its modules are named by their paths
};

// The source a text names, or none when the text is not understood. `song` is the open song's tracks,
// none without a song; `defaultTrack` is the track a "knob:" or "signal:" text without a track prefix
// takes. Spaces and tabs around the text and after the kind are ignored; track names compare without
// regard to case.
std::optional<VisualBinding::Source> bindingSourceFromText(std::string_view text,
                                                           std::optional<std::span<const BindingTrack>> song,
                                                           std::int64_t defaultTrack);

// "Loudness", "Every note", "Drums hits", "Bass · Filter cutoff", "Bass · LFO": the track by its
// name (else "Track N"), the module by its name, its kind's title or its path, a setting by its
// readable name in lower case.
std::string bindingSourceLabel(const VisualBinding::Source& source,
                               std::optional<std::span<const BindingTrack>> song);

} // namespace vl

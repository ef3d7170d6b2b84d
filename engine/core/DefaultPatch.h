// The patch a new engine plays before the host loads anything: a sine voice with a short envelope
// and velocity, at a quarter of full level. Its line form is the one description of it; the host
// reads its own default sound from the same text (se_patch_default_line_form).
#pragma once

#include <string_view>

#include "core/PatchBuilder.h"

namespace se {

// The default patch in line form: an S line, N and P lines, L lines with their link ids.
extern const std::string_view defaultPatchLineForm;

// Adds the default patch's nodes, settings and links to a builder, in the order of its line form.
void fillDefaultPatch(graph::PatchBuilder& builder);

} // namespace se

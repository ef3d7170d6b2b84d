#pragma once

#include "core/PatchBuilder.h"

namespace se {

// The patch a new engine plays before the host loads anything: a sine voice with a short envelope
// and velocity, at a quarter of full level.
void fillDefaultPatch(graph::PatchBuilder& builder);

} // namespace se

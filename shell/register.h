// Registration of the ad shell's component types.
#pragma once

#include "engine/fwd.h"

/// Adds the component types of this folder to `r`.
void registerShellTypes(eng::Registry& r);

// Registration of the level flow's component types.
#pragma once

#include "engine/fwd.h"

/// Adds the component types of this folder to `r`.
void registerLevelTypes(eng::Registry& r);

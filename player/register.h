// Registration of the player's component types.
#pragma once

#include "engine/fwd.h"

/// Adds the component types of this folder to `r`.
void registerPlayerTypes(eng::Registry& r);

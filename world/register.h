// Registration of the world's component types.
#pragma once

#include "engine/fwd.h"

/// Adds the component types of this folder to `r`.
void registerWorldTypes(eng::Registry& r);

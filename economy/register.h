// Registration of the reward economy's component types.
#pragma once

#include "engine/fwd.h"

/// Adds the component types of this folder to `r`.
void registerEconomyTypes(eng::Registry& r);

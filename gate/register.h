// Registration of the area and calendar gate's component types.
#pragma once

#include "engine/fwd.h"

/// Adds the component types of this folder to `r`.
void registerGateTypes(eng::Registry& r);

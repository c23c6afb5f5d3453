// Registration of the threats' component types.
#pragma once

#include "engine/fwd.h"

/// Adds the component types of this folder to `r`.
void registerThreatTypes(eng::Registry& r);

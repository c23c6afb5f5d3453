// Registration of every component type of the game, folder by folder.
#pragma once

#include "engine/fwd.h"

/// Adds the component types of every game folder to `r` (the engine's own types are there
/// from the engine's construction).
void registerGameTypes(eng::Registry& r);

// Registration of the game's component types, subsystem by subsystem.
#pragma once

#include "engine/core/registry.h"

void registerLevelTypes(eng::Registry& r);
void registerPlayerTypes(eng::Registry& r);
void registerThreatTypes(eng::Registry& r);
void registerWorldTypes(eng::Registry& r);
void registerShellTypes(eng::Registry& r);
/// Every component type of the game.
void registerGameTypes(eng::Registry& r);

// The media, UI and camera models in one include, and their registration.
#pragma once

#include "engine/media/animation.h"
#include "engine/media/assets.h"
#include "engine/media/audio.h"
#include "engine/media/render.h"
#include "engine/media/ui.h"
#include "engine/media/vcam.h"

namespace eng {

/// Registers every component type of the engine layer (physics and navigation included).
void registerEngineTypes(Registry& r);

}  // namespace eng

// The media, UI and camera models in one include.
#pragma once

#include "engine/media/animation.h"
#include "engine/media/assets.h"
#include "engine/media/audio.h"
#include "engine/media/render.h"
#include "engine/media/ui.h"
#include "engine/media/vcam.h"

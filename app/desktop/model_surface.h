// Models read from glTF files (eng::Model) drawn as the generated figures are: the model's
// mesh as a figure surface, and its pose from the clip its Animator's state names. CPU only,
// so the choice of clip and the pose can be checked without GL.
#pragma once

#include <string>

#include "app/desktop/figure_surface.h"
#include "engine/media/model.h"

namespace eng {
class Animator;
}

namespace app {

static_assert(eng::kModelMaxJoints == kBoneCount, "a model's joints fill the figures' bone uniforms");
static_assert(eng::kModelStride == kSurfaceStride, "models and figures share one vertex layout");

/// The model's mesh as a surface: its vertices and triangles as they are, its joints' inverse
/// bind matrices (the identity beyond its joints, and for a static model).
FigureSurface modelSurface(const eng::Model& m);

/// The clip a model plays for animator `a` (may be null): the clip named as the animator's
/// state (the trigger set last) from when that state began; else "walk" ("run" when
/// "isSprinting" and the model has it) while "Speed" is above 0.1; else "idle"; else none.
/// `startedAt` is the game time the clip is timed from.
const eng::ModelClip* modelClip(const eng::Model& m, const eng::Animator* a, double now, double& startedAt);

/// The joints' matrices at game time `now` for animator `a`, as figure bones.
FigurePose modelPose(const eng::Model& m, const eng::Animator* a, double now);

/// Half the model's largest extent from its origin, for the view test.
float modelRadius(const eng::Model& m);

}  // namespace app

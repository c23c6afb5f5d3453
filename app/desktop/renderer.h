// The 3D view on OpenGL 3.3 core: primitives for the renderers, point and spot lights over
// a very dark ambient term, distance fog, seen through the main camera.
#pragma once

#include <memory>

#include "engine/core/engine.h"

namespace app {

class Renderer3D {
 public:
  Renderer3D();
  ~Renderer3D();
  /// Compiles shaders and makes meshes; false (with `error`) when the GL context cannot.
  bool init(std::string& error);
  /// Draws the scene through the main camera into the current framebuffer of `width` x `height`.
  void draw(eng::Engine& e, int width, int height);
  /// Renders every active camera that targets a render texture into its texture.
  void renderTargets(eng::Engine& e);
  /// The GL texture of a render texture (0 until it has been rendered).
  unsigned textureOf(uint64_t renderTextureId) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace app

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
  /// Draws the scene into the current framebuffer of `width` x `height` pixels.
  void draw(eng::Engine& e, int width, int height);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace app

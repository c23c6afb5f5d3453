// The 3D view, one renderer for desktop OpenGL 3.3 and OpenGL ES 3.0. Low quality: one forward
// pass of the scene's renderers under point and spot lights, in display space. High quality:
// linear lighting, a shadow-casting flashlight with a cookie, generated surface detail, fog,
// bloom, a tone map with grain and vignette, and a picture that reacts to the monster's nearness.
#pragma once

#include <memory>
#include <string>

#include "engine/core/engine.h"
#include "engine/media/render.h"

namespace app {

enum class Quality { Low, High };

/// "low" or "high"; false for anything else.
bool parseQuality(const std::string& text, Quality& out);
const char* qualityName(Quality q);

/// The main camera's view and projection for a picture of `width` x `height` pixels.
eng::Mat4 viewProjection(const eng::Camera& cam, int width, int height);

class Renderer3D {
 public:
  Renderer3D();
  ~Renderer3D();
  /// Compiles shaders and makes meshes and surface textures for the current context (`gles`:
  /// an OpenGL ES 3.0 context); false (with `error`) when the context cannot.
  bool init(bool gles, std::string& error);
  /// The quality of the next frames; takes effect at once.
  void setQuality(Quality q);
  Quality quality() const;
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

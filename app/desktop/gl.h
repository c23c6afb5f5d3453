// The OpenGL API for the renderer and the player: libepoxy on the desktop, the browser's
// WebGL2 (OpenGL ES 3.0) through emscripten's headers in the page build.
#pragma once

#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>

#include <cstring>

namespace app {
/// Whether the current context offers the extension `name` ("GL_EXT_color_buffer_float").
inline bool glHasExtension(const char* name) {
  GLint n = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &n);
  for (GLint i = 0; i < n; ++i)
    if (const auto* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i))); e && std::strcmp(e, name) == 0)
      return true;
  return false;
}
}  // namespace app
#else
#include <epoxy/gl.h>

namespace app {
inline bool glHasExtension(const char* name) { return epoxy_has_gl_extension(name); }
}  // namespace app
#endif

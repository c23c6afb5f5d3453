// The browser build compiles the glTF parser itself (the native build links Debian's
// libtinygltf). Images are never decoded (the loader skips them) and no file is written.
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

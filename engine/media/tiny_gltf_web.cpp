// The browser build compiles the glTF parser itself (the native build links Debian's
// libtinygltf); stb's image functions come from the libraries' stb. The loader never lets it
// decode an image (it sets its own image loader) nor read images from outside.
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

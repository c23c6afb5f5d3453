# The browser build's libraries: the same target names as the native finds, made from the
# cache that scripts/web-deps builds with emscripten (HE_WEB_PREFIX).
set(HE_WEB_PREFIX "$ENV{HOME}/.cache/horror-escape-web/prefix" CACHE PATH "Libraries built by scripts/web-deps")
if(NOT EXISTS "${HE_WEB_PREFIX}/stamp")
  message(FATAL_ERROR "No browser libraries in ${HE_WEB_PREFIX}: run scripts/web-deps")
endif()
set(_inc "${HE_WEB_PREFIX}/include")
set(_lib "${HE_WEB_PREFIX}/lib")

function(he_web_library name)
  cmake_parse_arguments(A "" "" "LIBS;INCLUDES;OPTIONS" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${A_INCLUDES}"
                                           INTERFACE_LINK_LIBRARIES "${A_LIBS}"
                                           INTERFACE_LINK_OPTIONS "${A_OPTIONS}")
endfunction()

he_web_library(glm::glm INCLUDES ${_inc})
he_web_library(nlohmann_json::nlohmann_json INCLUDES ${_inc})
# tinygltf is one header (Debian's libtinygltf-dev), compiled by the engine itself here; it is
# copied beside the build so that no native include folder enters the browser build.
configure_file(/usr/include/tiny_gltf.h ${CMAKE_BINARY_DIR}/web-include/tiny_gltf.h COPYONLY)
he_web_library(TinyGLTF::TinyGLTF INCLUDES ${CMAKE_BINARY_DIR}/web-include)
he_web_library(PkgConfig::STB INCLUDES ${_inc}/stb LIBS ${_lib}/libstb.a)
he_web_library(SQLite::SQLite3 INCLUDES ${_inc} LIBS ${_lib}/libsqlite3.a)
he_web_library(PkgConfig::BULLET INCLUDES ${_inc}/bullet
               LIBS "${_lib}/libBulletDynamics.a;${_lib}/libBulletCollision.a;${_lib}/libLinearMath.a")
he_web_library(Threads::Threads)
set(RECAST_INCLUDE_DIR ${_inc}/recastnavigation)
set(RECAST_LIB ${_lib}/libRecast.a)
set(DETOUR_LIB ${_lib}/libDetour.a)
he_web_library(SDL2::SDL2 INCLUDES ${_inc}/SDL2 LIBS ${_lib}/libSDL2.a)
he_web_library(PkgConfig::IMGUI INCLUDES "${_inc}/imgui" LIBS ${_lib}/libimgui.a)
# Exceptions are on throughout, as wasm exceptions (the native build relies on them).
add_compile_options(-fwasm-exceptions)
# libc++ 13 has only the Coroutines TS header (engine/core/coroutine.h); clang 14 warns on it.
add_compile_options(-Wno-deprecated-experimental-coroutine)
add_link_options(-fwasm-exceptions)

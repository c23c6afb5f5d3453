// Field conversions of the media types (clips, materials, render textures, animation curves,
// light kinds, UI rectangles) for the sources that describe components with such fields.
#pragma once

#include "engine/core/describe.h"
#include "engine/media/animation.h"
#include "engine/media/assets.h"
#include "engine/media/render.h"
#include "engine/media/ui.h"

namespace eng {

template <>
struct FieldTraits<ClipRef> {
  static const char* name() { return "audio clip"; }
  static Json toJson(const ClipRef& c, const FieldContext&) { return c.name.empty() ? Json(nullptr) : Json(c.name); }
  static Status fromJson(ClipRef& c, const Json& j, const FieldContext& ctx);
  static void remap(ClipRef&, const FieldContext&) {}
};

/// Materials are written by library name (the copy is the field's own).
template <>
struct FieldTraits<Material> {
  static const char* name() { return "material"; }
  static Json toJson(const Material& m, const FieldContext&) { return m.name; }
  static Status fromJson(Material& m, const Json& j, const FieldContext& ctx);
  static void remap(Material&, const FieldContext&) {}
};

/// Render textures are made at run time; scenes write them as null.
template <>
struct FieldTraits<TexturePtr> {
  static const char* name() { return "render texture"; }
  static Json toJson(const TexturePtr& t, const FieldContext&) {
    if (!t) return nullptr;
    return Json{{"width", t->width}, {"height", t->height}, {"depth", t->depthBits}, {"id", t->id}};
  }
  static Status fromJson(TexturePtr& t, const Json& j, const FieldContext&) {
    if (!j.is_null()) return Status::error("render textures are made at run time; write null");
    t.reset();
    return {};
  }
  static void remap(TexturePtr&, const FieldContext&) {}
};

/// Curves are written as {"keys": [[time, value, in, out], ...], "pre": "clamp"|"loop", "post": ...}.
template <>
struct FieldTraits<AnimationCurve> {
  static const char* name() { return "curve"; }
  static Json toJson(const AnimationCurve& c, const FieldContext&);
  static Status fromJson(AnimationCurve& c, const Json& j, const FieldContext&);
  static void remap(AnimationCurve&, const FieldContext&) {}
};

template <>
struct FieldTraits<LightType> {
  static const char* name() { return "light type"; }
  static Json toJson(LightType t, const FieldContext&) {
    return t == LightType::Spot ? "spot" : t == LightType::Point ? "point" : "directional";
  }
  static Status fromJson(LightType& t, const Json& j, const FieldContext&) {
    if (j == "point") t = LightType::Point;
    else if (j == "spot") t = LightType::Spot;
    else if (j == "directional") t = LightType::Directional;
    else return Status::error("expected \"point\", \"spot\" or \"directional\"");
    return {};
  }
  static void remap(LightType&, const FieldContext&) {}
};

template <>
struct FieldTraits<UIRect> {
  static const char* name() { return "rect"; }
  static Json toJson(const UIRect& r, const FieldContext&) { return Json::array({r.x, r.y, r.w, r.h}); }
  static Status fromJson(UIRect& r, const Json& j, const FieldContext&) {
    float v[4];
    if (!readNumbers(j, 4, v).ok()) return Status::error("expected [x, y, width, height]");
    if (v[2] < 0 || v[3] < 0) return Status::error("width and height cannot be negative");
    r = {v[0], v[1], v[2], v[3]};
    return {};
  }
  static void remap(UIRect&, const FieldContext&) {}
};

}  // namespace eng

// UI models: text labels, images with a fill amount, buttons, sliders and raw images, each
// with a rectangle on the reference 1280 x 720 canvas (x, y from the top left, width,
// height). Panels are shown and hidden through their objects' active state; a modal panel
// comes on top when it is shown and covers the whole canvas. The UI focus (the selected
// control) lives in the Media extension. Hit testing decides which button a click, a tap or
// Enter reaches: the topmost element under the point, in draw order.
#pragma once

#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/media/assets.h"

namespace eng {

inline constexpr float kCanvasWidth = 1280, kCanvasHeight = 720;

/// A rectangle on the reference canvas: x, y of the top left corner, width, height.
struct UIRect {
  float x = 0, y = 0, w = 100, h = 40;
  bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
  friend bool operator==(const UIRect&, const UIRect&) = default;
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

/// The canvas rectangle mapped to a window of `w` x `h` pixels (each axis scaled on its own).
UIRect toScreen(const UIRect& r, float w, float h);

class UIElement : public Component {
 public:
  static constexpr const char* kTypeName = "UIElement";
  template <class T>
  static void describeElement(TypeBuilder<T>& b) {
    b.field("rect", &UIElement::rect).unit("pixels on the 1280 x 720 canvas");
    b.field("color", &UIElement::color);
  }
  UIRect rect;
  Color color{1, 1, 1, 1};
};

class Text : public ComponentOf<Text, UIElement> {
 public:
  static constexpr const char* kTypeName = "Text";
  static void describe(TypeBuilder<Text>& b) {
    describeElement(b);
    b.field("text", &Text::text);
    b.field("fontSize", &Text::fontSize).unit("pixels on the 1280 x 720 canvas").min(1);
    b.field("align", &Text::align);
  }
  std::string text;
  float fontSize = 24;        ///< Pixels on the reference canvas.
  std::string align = "left";  ///< "left", "center" or "right".
};

/// The pictures an Image may name.
inline constexpr const char* kSpriteNames[] = {"panel", "card", "coin", "stamina", "gift", "calendar", "check", "video", "star"};
/// Empty when `sprite` is empty or one of kSpriteNames; otherwise the detail of a warning.
std::string unknownSpriteDetail(const std::string& sprite);

class Image : public ComponentOf<Image, UIElement> {
 public:
  static constexpr const char* kTypeName = "Image";
  static void describe(TypeBuilder<Image>& b) {
    describeElement(b);
    b.field("fillAmount", &Image::fillAmount).unit("share filled, 0 to 1").min(0).max(1);
    b.field("sprite", &Image::sprite);
    b.field("blocksClicks", &Image::blocksClicks);
    b.field("modal", &Image::modal);
    b.warn("sprite", "empty (a plain rectangle) or a picture the player draws; any other name draws a plain rectangle",
           [](const Image& i) { return unknownSpriteDetail(i.sprite); });
  }
  float fillAmount = 1;  ///< 0..1, filled from the left.
  /// Optional picture drawn in the rectangle, made by the player (no image files): one of
  /// kSpriteNames. "panel" and "card" are the rectangle in `color` with a frame; the others
  /// are icons in the largest square inside it, tinted by `color`'s alpha.
  std::string sprite;
  bool blocksClicks = true;  ///< false: an overlay that clicks pass through (a tint, a vignette).
  /// A modal panel: while it is shown, it and everything below its object are drawn over every
  /// element shown before it (whatever opened it included), and it takes every click on the
  /// canvas that its own elements do not, so nothing under it can be clicked, even outside its
  /// rectangle. Panels shown later (a dialog it opens) come on top of it in turn.
  bool modal = false;
  void setFill(float f) { fillAmount = f < 0 ? 0 : f > 1 ? 1 : f; }
  void onEnable() override;
  /// When this image was last shown, counted across the engine (0: never); for a modal panel,
  /// the later, the higher it lies.
  uint64_t shownOrder() const { return shownOrder_; }

 private:
  uint64_t shownOrder_ = 0;
};

class Button : public ComponentOf<Button, UIElement> {
 public:
  static constexpr const char* kTypeName = "Button";
  static void describe(TypeBuilder<Button>& b) {
    describeElement(b);
    b.field("label", &Button::label);
    b.field("interactable", &Button::interactable);
    b.field("onClick", &Button::onClick);
    b.field("transparent", &Button::transparent);
    b.op("Click", &Button::Click);
  }
  std::string label;  ///< Text drawn on the button.
  bool interactable = true;
  bool transparent = false;  ///< Drawn as a click area only (over an image that shows it).
  Event onClick;  ///< Bound calls and the listeners code adds.

  /// A click: runs the bound calls and the added actions, if active, enabled and interactable.
  void Click();
};

class Slider : public ComponentOf<Slider, UIElement> {
 public:
  static constexpr const char* kTypeName = "Slider";
  static void describe(TypeBuilder<Slider>& b) {
    describeElement(b);
    b.field("minValue", &Slider::minValue);
    b.field("maxValue", &Slider::maxValue);
    b.field("value", &Slider::value_);
    b.op("SetValue", &Slider::setValue);
  }
  float minValue = 0, maxValue = 1;
  float value() const { return value_; }
  /// Sets the value, kept within minValue..maxValue.
  void setValue(float v);
  void start() override { setValue(value_); }

 private:
  float value_ = 0;
};

class RawImage : public ComponentOf<RawImage, UIElement> {
 public:
  static constexpr const char* kTypeName = "RawImage";
  static void describe(TypeBuilder<RawImage>& b) {
    describeElement(b);
    b.field("texture", &RawImage::texture);
  }
  TexturePtr texture;
};

/// A prize wheel drawn in its rectangle (the largest circle inside it): `labels` name its
/// sectors, sector k centred at 360 / n × k degrees of the wheel's own turn, so that sector k
/// lies under the fixed pointer at the top when the object's rotation about z is that angle.
/// A positive turn goes anticlockwise on screen. Sectors alternate `color` and `altColor`.
class Wheel : public ComponentOf<Wheel, UIElement> {
 public:
  static constexpr const char* kTypeName = "Wheel";
  static void describe(TypeBuilder<Wheel>& b) {
    describeElement(b);
    b.field("labels", &Wheel::labels);
    b.field("altColor", &Wheel::altColor);
  }
  std::vector<std::string> labels;  ///< Sector 0 first; their count is the number of sectors.
  Color altColor{0.3f, 0.15f, 0.1f, 1};

  int sectors() const { return static_cast<int>(labels.size()); }
  /// The object's rotation about z in world space, degrees 0 up to 360.
  float turn() const;
  /// Where sector k's middle points on screen: degrees anticlockwise from straight up.
  float sectorAngle(int k) const;
  /// The sector under the pointer at the top (-1 for a wheel without sectors).
  int sectorAtPointer() const;
};

/// The elements on screen in draw order, first drawn first (so the last one lies on top):
/// the loaded scenes in loading order, the scene of kept objects last; within a scene, its
/// objects in creation order; within an object, its components in order. The elements of a
/// shown modal panel (those on its object and below it) come after all others, panels in the
/// order they were shown; a modal panel inside another one lies over it.
void elementsInDrawOrder(Engine& e, std::vector<UIElement*>& out);

/// Whether the element at `order[at]` (a list in draw order) lies on a panel drawn before it:
/// a raw image, or an image at least 70% opaque, whose rectangle holds the element's whole
/// rectangle. A text that does not is drawn over the world (a HUD text), where a lamp's glare
/// or the bloom may lie behind it, and the player gives it a dark backing.
bool onOpaquePanel(const std::vector<UIElement*>& order, size_t at);

/// The modal panel an element belongs to: the shown modal Image on its object or its nearest
/// ancestor's; nullptr when there is none.
const Image* modalPanelOf(const UIElement& el);

/// The topmost modal panel on screen, or nullptr when none is shown.
const Image* topModalPanel(Engine& e);

/// Whether an element on screen stops a click from reaching what lies under it: images
/// (unless fully transparent or marked `blocksClicks` false), raw images, buttons and
/// sliders do; text labels never do.
bool blocksClicks(const UIElement& el);

/// What a point of the window hits.
struct UIHit {
  UIElement* element = nullptr;  ///< The topmost blocking element there; nullptr: the point is free.
  Button* button = nullptr;      ///< The button on that element's object or its nearest ancestor.
};

/// The topmost blocking element under a window point, for a window of `w` x `h` pixels. A
/// modal panel is hit anywhere on the canvas, with no button outside its rectangle.
UIHit hitAt(Engine& e, float px, float py, float w, float h);

/// The button that a click at a window point reaches: the hit element's button when it is
/// active, enabled and interactable; nullptr when the point is free, or covered by a panel
/// or a disabled button.
Button* buttonAt(Engine& e, float px, float py, float w, float h);

/// Whether a click at the centre of `b` reaches `b` (it is on screen, interactable and no
/// later-drawn element covers its centre).
bool reachable(Engine& e, const Button& b, float w = kCanvasWidth, float h = kCanvasHeight);

/// A click at a window point: runs the handler of the button it reaches, and no other.
/// Returns that button, or nullptr when the click reaches none.
Button* clickAt(Engine& e, float px, float py, float w = kCanvasWidth, float h = kCanvasHeight);

/// A click on a button where it is drawn (at its centre), as a pointer would make it. When
/// something else lies on top there, nothing runs and `covering` (if given) names the
/// element in the way. Returns whether `b` was clicked.
bool clickButton(Engine& e, Button& b, UIElement** covering = nullptr);

}  // namespace eng

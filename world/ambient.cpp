// The ambient and utility behaviours.
#include "world/ambient.h"

#include <algorithm>
#include <cmath>
#include <regex>

// Runs small scene effects from engine hooks, each component working alone on the objects its
// references name. The describe functions register fields, runtime state and setup checks; loaded
// and start prepare what update, fixedUpdate or a trigger entry then uses. Hooks test a reference
// before using it, so an empty one makes them do less or nothing. The components share only what
// the engine offers, such as its clock and random source. Between types, the platform takes its
// speed from the curve slope helper.
void LightFlickerEffect::describe(eng::TypeBuilder<LightFlickerEffect>& b) {
  b.field("light", &LightFlickerEffect::light);
  b.field("minIntensity", &LightFlickerEffect::minIntensity).unit("light intensity");
  b.field("maxIntensity", &LightFlickerEffect::maxIntensity).unit("light intensity");
  b.field("smoothing", &LightFlickerEffect::smoothing).min(1);
  b.property("smoothQueue", [](const LightFlickerEffect& l) {
    // The ring may wrap inside its buffer, so the samples are copied out by index, oldest first.
    std::vector<float> samples(l.smoothQueue.size());
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = l.smoothQueue[i];
    return eng::Json(samples);
  });
  b.state("lastSum", &LightFlickerEffect::lastSum);
  b.op("Reset", &LightFlickerEffect::Reset);
}

void LightFlickerEffect::Reset() {
  smoothQueue.clear();
  lastSum = 0;
}

// The ring holds at most `smoothing` samples: room for them at load.
void LightFlickerEffect::loaded() { smoothQueue.reserve(static_cast<size_t>(std::max(smoothing, 1))); }

void LightFlickerEffect::start() {
  smoothQueue.clear();
  if (!light) light = object().getComponent<eng::Light>();
}

void LightFlickerEffect::update() {
  eng::Light* l = light.get();
  if (!l) return;
  // Makes room for one new sample: with smoothing 5 and five samples queued, the oldest goes and
  // four stay. It is a loop because smoothing may have been lowered since the last update. With
  // smoothing at 0 or below, the empty test is what ends it, and the average is then of a single
  // sample.
  while (static_cast<int>(smoothQueue.size()) >= smoothing && !smoothQueue.empty()) {
    lastSum -= smoothQueue.front();
    smoothQueue.pop_front();
  }
  const float v = engine().random().range(minIntensity, maxIntensity);
  smoothQueue.push_back(v);
  lastSum += v;
  // Divides by the samples held, not by smoothing, so the first updates are not too dark: after
  // one sample the intensity is that sample. The push above keeps the divisor at 1 or more.
  l->intensity = lastSum / static_cast<float>(smoothQueue.size());
}

void LightFlickerEffectNew::describe(eng::TypeBuilder<LightFlickerEffectNew>& b) {
  b.field("lightSource", &LightFlickerEffectNew::lightSource);
  b.field("lightSFX", &LightFlickerEffectNew::lightSFX);
  b.field("minTime", &LightFlickerEffectNew::minTime).unit("game seconds").min(0);
  b.field("maxTime", &LightFlickerEffectNew::maxTime).unit("game seconds").min(0);
  b.state("timer", &LightFlickerEffectNew::timer);
  b.field("lightOffMat", &LightFlickerEffectNew::lightOffMat);
  b.field("lightOnMat", &LightFlickerEffectNew::lightOnMat);
  b.field("lightMesh", &LightFlickerEffectNew::lightMesh);
  b.check("lightSource", "name the light that flickers", [](const LightFlickerEffectNew& l) { return bool(l.lightSource); });
}

// Draws the first wait, so that a lamp with times above zero holds its initial state for a while
// before the first switch.
void LightFlickerEffectNew::start() { timer = engine().random().range(minTime, maxTime); }

void LightFlickerEffectNew::update() {
  eng::Light* l = lightSource.get();
  if (!l) return;
  if (timer > 0) timer -= engine().deltaTime();
  // The timer is set anew rather than added to, so there is at most one switch per update, however
  // long the frame was.
  if (timer <= 0) {
    l->setEnabled(!l->enabled());
    timer = engine().random().range(minTime, maxTime);
  }
  // Material and buzz follow the light's actual state in each update, not the switch above, so
  // they also stay in step when something else turns the light on or off.
  const bool on = l->enabled();
  if (eng::Renderer* r = lightMesh.get()) r->setMaterial(on ? lightOnMat : lightOffMat);
  if (eng::AudioSource* s = lightSFX.get()) s->setEnabled(on);
}

float AnimationCurveExtensions::Differentiate(const eng::AnimationCurve& curve, float x) {
  // An empty curve has no first or last key to read the range from.
  if (curve.keys.empty()) return 0;
  return Differentiate(curve, x, curve.keys.front().time, curve.keys.back().time);
}

float AnimationCurveExtensions::Differentiate(const eng::AnimationCurve& curve, float x, float xMin, float xMax) {
  // In double precision: in single precision a step of 1e-6 is only a few units in the last
  // place, and the estimate of a straight line's slope would be off by several percent.
  const double a = std::max(static_cast<double>(x) - 0.000001, static_cast<double>(xMin));
  const double b = std::min(static_cast<double>(x) + 0.000001, static_cast<double>(xMax));
  // The interval is empty when the range has no width, as with a single key, or when x lies
  // outside it: x = 2 in a range of 0 to 1 gives a = 1.999999 and b = 1. The slope is then 0.
  if (b <= a) return 0;
  return static_cast<float>((curve.evaluate(b) - curve.evaluate(a)) / (b - a));
}

void Elevator::describe(eng::TypeBuilder<Elevator>& b) {
  b.field("multiplier", &Elevator::multiplier);
  b.field("curve", &Elevator::curve);
  b.field("period", &Elevator::period).unit("game seconds").min(0.5).max(120);
  b.state("body", &Elevator::body);
  b.check("curve", "the platform's curve needs at least two keys", [](const Elevator& e) { return e.curve.keys.size() >= 2; });
  b.check("body", "the platform needs a Rigidbody",
          [](const Elevator& e) { return e.object().getComponent<eng::Rigidbody>() != nullptr; });
}

void Elevator::start() {
  body = object().getComponent<eng::Rigidbody>();
  curve.preWrap = curve.postWrap = eng::WrapMode::Loop;
  // Kept in double, like the difference taken from it, so that the loop position stays
  // fine-grained late in a long session.
  startTime_ = engine().time().time;
}

void Elevator::fixedUpdate() {
  // The loop counts from the platform's own start: counted from the start of the game, a level
  // loaded again at another point of the loop would begin mid-way through it, and the platform
  // would ride that much lower (or higher) for good.
  const double scaled = (engine().time().time - startTime_) / period;
  // Keeps only the fraction of the loop: started at 10 with a period of 4, time 17 gives 1.75
  // loops and t = 0.75. Rounding to float can give exactly 1, which is still within the curve's
  // range.
  const float t = std::clamp(static_cast<float>(scaled - std::floor(scaled)), 0.0f, 1.0f);
  // The range is that of the curve's own keys, whatever the wrap mode. Keys that end at 0.5 give
  // slope 0 for the second half of the loop, and the platform stands still there.
  const float s = AnimationCurveExtensions::Differentiate(curve, t);
  // The minus sign makes a rising curve lower the platform. With multiplier 3 and a slope of 1 per
  // loop the speed is 3 downwards, which over a period of 4 seconds covers 12 units.
  if (eng::Rigidbody* r = body.get()) r->setVelocity(-eng::kUp * s * multiplier);
}

void Timer_Event::describe(eng::TypeBuilder<Timer_Event>& b) {
  b.field("eventToTrigger", &Timer_Event::eventToTrigger);
  b.field("timer", &Timer_Event::timer).unit("real seconds");
  b.field("onStart", &Timer_Event::onStart);
}

void Timer_Event::start() {
  if (onStart) eventToTrigger.invoke();
}

void Timer_Event::update() {
  // Once the countdown has run out, this return keeps the event from firing again. A timer that
  // begins at 0 or below does not fire at all, and onStart leaves the firing to start.
  if (onStart || timer <= 0) return;
  timer -= engine().time().unscaledDeltaTime;
  if (timer < 0) eventToTrigger.invoke();
}

void TriggerAnything::describe(eng::TypeBuilder<TriggerAnything>& b) {
  b.field("eventToTrigger", &TriggerAnything::eventToTrigger);
  b.field("destroyTrigger", &TriggerAnything::destroyTrigger);
}

void TriggerAnything::onTriggerEnter(eng::Collider& other) {
  if (other.object().tag() != "Player") return;
  if (engine().tracing()) engine().trace("trigger", object(), " entered by \"" + other.object().path() + "\"");
  // Copied to a local before the event runs, since a handler may destroy this very component and
  // its fields with it. The target is looked up only afterwards, in case the handler removed that
  // too.
  eng::Ref<eng::GameObject> victim = destroyTrigger;
  eventToTrigger.invoke();
  if (eng::GameObject* v = victim.get()) engine().destroy(*v);
}

namespace {
// Distinct inactive objects: an array may name one object several times, and a repeat is no
// second choice (counting repeats would let the draw below run for ever).
int inactiveCount(const std::vector<eng::Ref<eng::GameObject>>& objects) {
  std::vector<const eng::GameObject*> seen;
  for (const auto& o : objects)
    if (o && !o->activeSelf() && std::find(seen.begin(), seen.end(), o.get()) == seen.end()) seen.push_back(o.get());
  return static_cast<int>(seen.size());
}
}  // namespace

void SpawnAtRandomLocation::describe(eng::TypeBuilder<SpawnAtRandomLocation>& b) {
  b.field("objects", &SpawnAtRandomLocation::objects);
  // Returns the ending of the message instead of a yes or no: three inactive objects give ", but 3
  // are", and five or more give an empty string.
  b.check("objects", "five of them must be inactive at start", [](const SpawnAtRandomLocation& s) {
    const int n = inactiveCount(s.objects);
    return n < 5 ? ", but " + std::to_string(n) + " are" : std::string();
  });
}

void SpawnAtRandomLocation::start() {
  const int inactive = inactiveCount(objects);
  if (inactive < 5) {
    // Fewer than five to choose from: the draw below would never end. Take all there are.
    for (auto& o : objects)
      if (o && !o->activeSelf()) o->setActive(true);
    engine().log().error("SpawnAtRandomLocation: only " + std::to_string(inactive) +
                         " objects are inactive at start; all of them were activated instead of five");
    return;
  }
  // Draws until five have been switched on; misses do not count. An object activated here is no
  // longer inactive, so drawing it again is a miss too. The loop can end because at least five
  // distinct inactive objects were counted above.
  for (int activated = 0; activated < 5;) {
    auto& o = objects[static_cast<size_t>(engine().random().range(0, static_cast<int>(objects.size())))];
    if (!o || o->activeSelf()) continue;
    o->setActive(true);
    ++activated;
  }
}

void RandomizeFromArray::describe(eng::TypeBuilder<RandomizeFromArray>& b) {
  b.field("objectsToRandomize", &RandomizeFromArray::objectsToRandomize).min(1);
  b.check("objectsToRandomize", "every entry must name an object", [](const RandomizeFromArray& r) {
    for (const auto& o : r.objectsToRandomize)
      if (!o) return false;
    return true;
  });
}

void RandomizeFromArray::start() {
  if (objectsToRandomize.empty()) return;
  // Everything goes off before the draw, so the result does not depend on which objects the scene
  // had active. An object listed twice has twice the chance.
  for (auto& o : objectsToRandomize)
    if (o) o->setActive(false);
  auto& pick = objectsToRandomize[static_cast<size_t>(
      engine().random().range(0, static_cast<int>(objectsToRandomize.size())))];
  if (pick) pick->setActive(true);
}

void FaceCamera::lateUpdate() {
  eng::Camera* cam = eng::Camera::main(engine());
  if (!cam) return;
  const eng::Vec3 d = cam->object().position() - object().position();
  if (glm::length(d) < 1e-6f) return;  // the camera stands on the object: keep the facing
  object().setRotation(eng::lookRotation(d, eng::kUp));
}

void Billboard::update() {
  eng::Camera* cam = eng::Camera::main(engine());
  if (!cam) return;
  const eng::Vec3 d = cam->object().position() - object().position();
  if (glm::length(d) < 1e-6f) return;
  object().setRotation(eng::lookRotation(d, -eng::kUp));
}

void UIRenderTexture::describe(eng::TypeBuilder<UIRenderTexture>& b) {
  // Whole pixels of a texture: no negative size, and none that an int or a GL texture cannot hold.
  b.field("size", &UIRenderTexture::size).unit("pixels").min(0).max(16384);
  b.field("useScreenSize", &UIRenderTexture::useScreenSize);
  b.field("UICamera", &UIRenderTexture::UICamera);
  b.field("UIImage", &UIRenderTexture::UIImage);
  b.state("newTexture", &UIRenderTexture::newTexture);
  b.state("width", &UIRenderTexture::width);
  b.state("height", &UIRenderTexture::height);
}

void UIRenderTexture::loaded() { spare_ = std::make_shared<eng::RenderTexture>(); }

void UIRenderTexture::update() {
  eng::Camera* cam = UICamera.get();
  eng::RawImage* img = UIImage.get();
  if (!cam || !img) return;
  auto& media = eng::mediaOf(engine());
  width = useScreenSize ? static_cast<float>(media.screenWidth) : std::trunc(size.x);
  height = useScreenSize ? static_cast<float>(media.screenHeight) : std::trunc(size.y);
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  // A new texture is made only when there is none or the size in whole pixels has changed, for
  // example after the window is resized.
  if (!newTexture || newTexture->width != w || newTexture->height != h)
    newTexture = media.makeTexture(w, h, 24, eng::TextureFormat::ARGB32, std::move(spare_));
  // Both ends are set in each update, so camera and image share one texture even after a rebuild
  // or when a reference is changed.
  cam->targetTexture = newTexture;
  img->texture = newTexture;
}

bool OpenLink::allowed(const std::string& url) {
  static const std::regex pattern(R"(^https?://[A-Za-z0-9.\-]+(:[0-9]{1,5})?([/?#][^\s]*)?$)", std::regex::icase);
  // Must come before the match: common std::regex implementations recurse along the input, and a
  // very long string can exhaust the stack.
  if (url.size() > 2048) return false;
  for (unsigned char c : url)
    if (c < 0x21 || c == 0x7f) return false;
  return std::regex_match(url, pattern);
}

void OpenLink::OpenBlankLink(const std::string& url) {
  if (!allowed(url)) {
    engine().log().error("OpenLink: refused " + eng::quoted(url) + ": only http and https addresses are opened");
    return;
  }
  engine().openUrl(url);
}

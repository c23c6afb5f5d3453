// Curve evaluation, animator parameters and animation events.
#include "engine/media/animation.h"
#include "engine/media/fields.h"
#include "engine/services/log.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "engine/core/suggest.h"

namespace eng {

// ---- Curves ------------------------------------------------------------------------

double AnimationCurve::evaluate(double t) const {
  // Without keys the curve is 0 everywhere, and a single key makes it constant; past this point
  // there are at least two keys.
  if (keys.empty()) return 0;
  if (keys.size() == 1) return keys[0].value;
  const double t0 = keys.front().time, t1 = keys.back().time;
  const double span = t1 - t0;
  if (t < t0) {
    // Counts back from the last key: with keys from 1 to 3, t = 0.5 becomes 3 - fmod(0.5, 2) =
    // 2.5. Without a positive span there is nothing to repeat, so the end value is held.
    if (preWrap == WrapMode::Loop && span > 0) t = t1 - std::fmod(t0 - t, span);
    else return keys.front().value;
  } else if (t > t1) {
    // The same going forward: with keys from 1 to 3, t = 3.5 becomes 1 + fmod(2.5, 2) = 1.5.
    if (postWrap == WrapMode::Loop && span > 0) t = t0 + std::fmod(t - t0, span);
    else return keys.back().value;
  }
  // Finds the first key later than t, which needs the keys sorted by time. A t exactly on a key
  // makes that key the left end of the segment, and a t on the last key finds none and takes the
  // last value.
  auto it = std::upper_bound(keys.begin(), keys.end(), t, [](double x, const Keyframe& k) { return x < k.time; });
  if (it == keys.begin()) return keys.front().value;
  if (it == keys.end()) return keys.back().value;
  const Keyframe& a = *(it - 1);
  const Keyframe& b = *it;
  const double dt = static_cast<double>(b.time) - a.time;
  // With sorted keys dt is positive here, since b lies after t and a does not; the test keeps a
  // list built out of order from dividing by zero.
  if (dt <= 0) return b.value;
  const double s = (t - a.time) / dt;
  const double s2 = s * s, s3 = s2 * s;
  // Cubic Hermite weights. The tangents are slopes per unit of time while s runs from 0 to 1,
  // hence the factor dt. From (0, 0) to (2, 4) with both tangents 2, s = 0.5 gives 0.125*2*2 +
  // 0.5*4 - 0.125*2*2 = 2, the middle of a straight line.
  const double h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
  return h00 * a.value + h10 * dt * a.outTangent + h01 * b.value + h11 * dt * b.inTangent;
}

// Both tangents equal the slope of the line, which makes the cubic in evaluate() a straight line.
// Equal times get slope 0 instead of a division by zero.
AnimationCurve AnimationCurve::linear(float t0, float v0, float t1, float v1) {
  const float slope = t1 != t0 ? (v1 - v0) / (t1 - t0) : 0;
  AnimationCurve c;
  c.keys = {{t0, v0, slope, slope}, {t1, v1, slope, slope}};
  return c;
}

namespace {
const char* wrapName(WrapMode w) { return w == WrapMode::Loop ? "loop" : "clamp"; }
bool readWrap(const Json& j, WrapMode& w) {
  if (!j.is_string()) return false;
  if (j == "loop") w = WrapMode::Loop;
  else if (j == "clamp") w = WrapMode::Clamp;
  else return false;
  return true;
}
}  // namespace

Json FieldTraits<AnimationCurve>::toJson(const AnimationCurve& c, const FieldContext&) {
  Json keys = Json::array();
  // Always writes the four-number form; the two-number form is accepted only on reading.
  for (const Keyframe& k : c.keys) keys.push_back({k.time, k.value, k.inTangent, k.outTangent});
  return {{"keys", keys}, {"pre", wrapName(c.preWrap)}, {"post", wrapName(c.postWrap)}};
}

// Builds a separate curve and assigns it at the end, so a failed read leaves `c` as it was.
Status FieldTraits<AnimationCurve>::fromJson(AnimationCurve& c, const Json& j, const FieldContext&) {
  if (!j.is_object() || !j.contains("keys") || !j["keys"].is_array()) return Status::error("expected {\"keys\": [...]}");
  AnimationCurve out;
  for (auto it = j.begin(); it != j.end(); ++it)
    if (it.key() != "keys" && it.key() != "pre" && it.key() != "post") return Status::error("unknown key " + eng::quoted(it.key()));
  for (size_t i = 0; i < j["keys"].size(); ++i) {
    const Json& k = j["keys"][i];
    float v[4] = {0, 0, 0, 0};
    // A [time, value] key keeps both tangents at 0, so the curve runs flat through it rather than
    // straight towards its neighbours.
    if (k.is_array() && k.size() == 2) {
      if (Status e = readNumbers(k, 2, v); !e.ok()) return Status::error("key " + std::to_string(i) + ": " + e.message());
    } else if (!readNumbers(k, 4, v).ok()) {
      return Status::error("key " + std::to_string(i) + ": expected [time, value] or [time, value, in, out]");
    }
    // Strictly rising times are what evaluate() relies on for its search and its division; two
    // keys at one time are refused too.
    if (!out.keys.empty() && v[0] <= out.keys.back().time) return Status::error("key " + std::to_string(i) + ": times must rise");
    out.keys.push_back({v[0], v[1], v[2], v[3]});
  }
  if (j.contains("pre") && !readWrap(j["pre"], out.preWrap)) return Status::error("pre: expected \"clamp\" or \"loop\"");
  if (j.contains("post") && !readWrap(j["post"], out.postWrap)) return Status::error("post: expected \"clamp\" or \"loop\"");
  c = std::move(out);
  return {};
}

// Returns an empty text when the name is empty or known. Otherwise the text starts with a colon,
// because it is appended to other wording, as in the triggerClips check below.
std::string animationClipProblem(Engine& e, const std::string& name) {
  if (name.empty() || mediaOf(e).animationClip(name)) return {};
  return ": there is no clip \"" + name + "\"" + suggestion(name, mediaOf(e).animationClipNames());
}

// ---- Animator ----------------------------------------------------------------------

void Animator::describe(TypeBuilder<Animator>& b) {
  b.field("eventClip", &Animator::eventClip);
  b.field("eventSpeedParameter", &Animator::eventSpeedParameter);
  b.check("eventClip", "empty, or the name of an animation clip of the assets",
          [](const Animator& a) { return animationClipProblem(a.engine(), a.eventClip); });
  b.field("triggerClips", &Animator::triggerClips);
  b.property("parameters", [](const Animator& a) { return a.paramsJson(); });
  // The cast picks the overload that takes a name; the other one takes a parameter id.
  b.op("SetTrigger", static_cast<void (Animator::*)(const std::string&)>(&Animator::SetTrigger));
  b.op("ResetTrigger", static_cast<void (Animator::*)(const std::string&)>(&Animator::ResetTrigger));
  b.check("triggerClips",
          "each entry is \"Trigger=clip\" or \"Trigger=clip@Child/Path\", and the Animation that plays it is on "
          "that child or on the animator's object",
          [](const Animator& a) -> std::string {
            for (const std::string& entry : a.triggerClips) {
              const auto eq = entry.find('=');
              if (eq == std::string::npos || eq == 0 || eq + 1 >= entry.size() || entry[eq + 1] == '@')
                return ": \"" + entry + "\" is not of that form";
              // Searched from the '=' on, so an '@' inside the trigger's name does not start a
              // path.
              const auto at = entry.find('@', eq);
              const std::string clip = entry.substr(eq + 1, at == std::string::npos ? std::string::npos : at - eq - 1);
              if (std::string p = animationClipProblem(a.engine(), clip); !p.empty()) return ": \"" + entry + "\"" + p;
              const GameObject* target = &a.object();
              // An entry that ends in '@' has an empty path, for which findBelow() returns the
              // animator's own object.
              if (at != std::string::npos) target = findBelow(a.object(), entry.substr(at + 1));
              if (!target) return ": \"" + entry + "\": no child at that path";
              if (!target->getComponent<Animation>()) return ": \"" + entry + "\": the target has no Animation";
            }
            return {};
          });
}

// Walks one name per level: "Arm/Hand" looks for "Arm" among the direct children, then for "Hand"
// among that child's. The first child of a matching name wins, with no return to try a later
// namesake. An empty path gives `from` itself, a missing step gives null.
const GameObject* Animator::findBelow(const GameObject& from, std::string_view path) {
  const GameObject* at = &from;
  while (!path.empty() && at) {
    const auto slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    const GameObject* next = nullptr;
    for (const GameObject* c : at->children())
      if (c->name() == name) {
        next = c;
        break;
      }
    at = next;
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return at;
}

namespace {
std::string num(float v) {
  std::ostringstream o;
  o << v;
  return o.str();
}
}  // namespace

// An id is an index into params_, so entries must not be removed or reordered while ids are held.
// An unknown name gets an entry that is not yet declared, and find() and paramsJson() pass over it
// until a setter uses it. Adding one may move the vector and invalidate references to its
// elements.
int Animator::parameterId(std::string_view name) {
  for (size_t i = 0; i < params_.size(); ++i)
    if (params_[i].name == name) return static_cast<int>(i);
  params_.push_back({std::string(name)});
  return static_cast<int>(params_.size() - 1);
}

const Animator::Param* Animator::find(std::string_view name) const {
  for (const Param& p : params_)
    if (p.declared && p.name == name) return &p;
  return nullptr;
}

// The id indexes params_ directly and must come from parameterId(). The last setter decides the
// kind: after SetBool on the same parameter, getFloat() reads 0.
void Animator::SetFloat(int id, float v) {
  Param& p = params_[static_cast<size_t>(id)];
  p.declared = true;
  p.kind = ParamKind::Float;
  p.f = v;
  record(ChangeKind::Float, id, v, false);
}

void Animator::SetBool(int id, bool v) {
  Param& p = params_[static_cast<size_t>(id)];
  p.declared = true;
  p.kind = ParamKind::Bool;
  p.b = v;
  record(ChangeKind::Bool, id, 0, v);
}

// Writes into a ring of kChangesKept entries. Once it is full, head + count wraps round to the
// oldest entry, which is overwritten, and the head moves on to the next oldest. Only the id is
// stored; the wording is built in changes(), so recording makes no strings.
void Animator::record(ChangeKind kind, int param, float value, bool flag) {
  Change& c = changes_[(changeHead_ + changeCount_) % kChangesKept];
  c = {kind, flag, param, value, engine().time().frameCount};
  if (changeCount_ < kChangesKept) ++changeCount_;
  else changeHead_ = (changeHead_ + 1) % kChangesKept;
}

// Lists the kept changes from oldest to newest.
std::vector<AnimatorChange> Animator::changes() const {
  std::vector<AnimatorChange> out;
  out.reserve(changeCount_);
  for (size_t k = 0; k < changeCount_; ++k) {
    const Change& c = changes_[(changeHead_ + k) % kChangesKept];
    // For a layer change `param` holds the layer's number, not a parameter id, so it must not be
    // used to index params_.
    const std::string* name = c.kind == ChangeKind::Layer ? nullptr : &params_[static_cast<size_t>(c.param)].name;
    std::string what;
    switch (c.kind) {
      case ChangeKind::Float: what = "float " + *name + " " + num(c.value); break;
      case ChangeKind::Bool: what = "bool " + *name + (c.flag ? " true" : " false"); break;
      case ChangeKind::Trigger: what = "trigger " + *name; break;
      case ChangeKind::Reset: what = "reset " + *name; break;
      case ChangeKind::Layer: what = "layer " + std::to_string(c.param) + " " + num(c.value); break;
    }
    out.push_back({std::move(what), c.frame});
  }
  return out;
}

const std::string& Animator::state() const {
  // Static, so the reference returned before the first trigger stays valid.
  static const std::string none;
  return state_ >= 0 ? params_[static_cast<size_t>(state_)].name : none;
}

const std::vector<Animator::ClipEntry>& Animator::clipEntries() {
  // Parsed once from the designer's list (again only if the list itself is replaced).
  if (clipEntriesOf_.size() == triggerClips.size() && clipEntriesOf_ == triggerClips) return clipEntries_;
  clipEntries_.clear();
  for (const std::string& entry : triggerClips) {
    const auto eq = entry.find('=');
    // Entries without '=' are dropped, so positions here need not match those in triggerClips.
    if (eq == std::string::npos) continue;
    const auto at = entry.find('@', eq);
    // "Open=door@Hinge" has '=' at 4 and '@' at 9: the trigger is "Open", the clip is the 9 - 4 -
    // 1 = 4 letters "door", and the path is "Hinge". The last member tells an entry with a path
    // from one that plays on the animator's own object.
    ClipEntry e{parameterId(std::string_view(entry).substr(0, eq)),
                entry.substr(eq + 1, at == std::string::npos ? std::string::npos : at - eq - 1),
                at == std::string::npos ? std::string() : entry.substr(at + 1), at != std::string::npos};
    clipEntries_.push_back(std::move(e));
  }
  clipEntriesOf_ = triggerClips;
  return clipEntries_;
}

// The clip entries are parsed with the level, so the first trigger in play allocates nothing.
void Animator::awake() { clipEntries(); }

// The flag lasts until lateUpdate() or ResetTrigger() clears it, while `fired` keeps counting, so
// a trigger can still be noticed after its frame.
void Animator::SetTrigger(int id) {
  Param& p = params_[static_cast<size_t>(id)];
  p.declared = true;
  p.kind = ParamKind::Trigger;
  p.b = true;
  ++p.fired;
  record(ChangeKind::Trigger, id, 0, false);
  // Firing the trigger that is already the state keeps the time at which that state began.
  if (state_ != id) {
    state_ = id;
    stateSince_ = engine().time().time;
  }
  if (triggerClips.empty()) return;
  // clipEntries() may add parameters and so move params_; `p` must not be used from here on.
  for (const ClipEntry& e : clipEntries()) {
    if (e.trigger != id) continue;
    const GameObject* target = &object();
    if (e.below) target = findBelow(object(), e.path);
    // A missing child or one without an Animation is passed over silently; the triggerClips check
    // in describe() is what reports it. The const_cast is needed because findBelow() walks const
    // objects.
    if (auto* anim = target ? const_cast<GameObject*>(target)->getComponent<Animation>() : nullptr) {
      // Set before Play(), which looks the clip up by this name.
      anim->clip = e.clip;
      anim->Play();
    }
  }
}

void Animator::ResetTrigger(int id) {
  Param& p = params_[static_cast<size_t>(id)];
  // Clears only the pending flag: the fired count and the current state stay. The reset is
  // recorded even if the parameter was never declared.
  if (p.declared && p.kind == ParamKind::Trigger) p.b = false;
  record(ChangeKind::Reset, id, 0, false);
}

float Animator::getFloat(const std::string& name) const {
  const Param* p = find(name);
  // A parameter of another kind reads like a missing one.
  return p && p->kind == ParamKind::Float ? p->f : 0.0f;
}
bool Animator::getBool(const std::string& name) const {
  const Param* p = find(name);
  return p && p->kind == ParamKind::Bool && p->b;
}
bool Animator::getTrigger(const std::string& name) const {
  const Param* p = find(name);
  return p && p->kind == ParamKind::Trigger && p->b;
}
int Animator::triggerCount(const std::string& name) const {
  const Param* p = find(name);
  // The kind is not checked, so the count survives if the parameter is later set as a float or
  // bool.
  return p ? p->fired : 0;
}

void Animator::SetLayerWeight(int layer, float w) {
  // layers_ is kept sorted by layer number: the search relies on it, and inserting at the position
  // found preserves it.
  const auto it = std::lower_bound(layers_.begin(), layers_.end(), layer,
                                   [](const std::pair<int, float>& e, int l) { return e.first < l; });
  const float weight = std::clamp(w, 0.0f, 1.0f);
  if (it != layers_.end() && it->first == layer) it->second = weight;
  else layers_.insert(it, {layer, weight});
  // Records the weight as requested, before clamping: SetLayerWeight(1, 1.5) stores 1 but is
  // listed as "layer 1 1.5".
  record(ChangeKind::Layer, layer, w, false);
}

float Animator::layerWeight(int layer) const {
  for (const auto& [l, w] : layers_)
    if (l == layer) return w;
  // Until it is set, layer 0 has full weight and other layers have none.
  return layer == 0 ? 1.0f : 0.0f;
}

Json Animator::paramsJson() const {
  Json j = Json::object();
  for (const Param& p : params_) {
    // Names that only received an id, for instance from triggerClips, are left out until something
    // sets them.
    if (!p.declared) continue;
    if (p.kind == ParamKind::Float) j[p.name] = p.f;
    else if (p.kind == ParamKind::Bool) j[p.name] = p.b;
    else j[p.name] = {{"trigger", p.b}, {"fired", p.fired}};
  }
  for (const auto& [layer, w] : layers_) j["layer " + std::to_string(layer)] = w;
  return j;
}

void Animator::update() {
  if (eventClip.empty()) return;
  // A clip that was not found is looked up again each frame; once found, the pointer and the speed
  // parameter's id are reused.
  if (!eventResolved_ || !eventClip_) {
    eventClip_ = mediaOf(engine()).animationClip(eventClip);
    eventSpeedId_ = eventSpeedParameter.empty() ? -1 : parameterId(eventSpeedParameter);
    eventResolved_ = true;
  }
  const AnimationClip* c = eventClip_;
  if (!c) return;
  float rate = 1;
  if (eventSpeedId_ >= 0) {
    const Param& p = params_[static_cast<size_t>(eventSpeedId_)];
    // Until the speed parameter has been set as a float the rate is 0 and no events fire. A
    // negative speed counts by its size: -2 moves the clip forward at double rate.
    rate = std::abs(p.declared && p.kind == ParamKind::Float ? p.f : 0.0f);
  }
  const double dt = engine().deltaTime() * rate;
  if (dt > 0) clipTime_ = playEvents(object(), *c, clipTime_, clipTime_ + dt);
}

void Animator::lateUpdate() {
  // Ends the frame's triggers: code that runs before this in the frame still sees them through
  // getTrigger().
  for (Param& p : params_)
    if (p.kind == ParamKind::Trigger) p.b = false;
}

// ---- Animation player and events ----------------------------------------------------

double playEvents(GameObject& target, const AnimationClip& clip, double from, double to) {
  const double len = clip.length;
  // A clip without length fires nothing here; its time simply moves on.
  if (len <= 0) return to;
  // An event's operation may destroy the target, so `fire` asks the Ref before each call and skips
  // the remaining events once the object is gone.
  Ref<GameObject> obj = &target;
  auto fire = [&](const AnimationEvent& ev) {
    if (GameObject* o = obj.get()) o->engine().callOperation(*o, "", ev.op, ev.arg);
  };
  // Events fire when the clip's time passes them: from < time <= to; time-0 events fire at
  // the start of each loop.
  for (int loops = 0; loops < 64; ++loops) {
    // Each pass covers one run of the clip. With length 1, looping, from 0.8 to 2.3: events in
    // (0.8, 1], then those at 0, then (0, 1], those at 0 again, then (0, 0.3], and 0.3 is
    // returned.
    const double end = std::min(to, len);
    for (const AnimationEvent& ev : clip.events)
      if (ev.time > from && ev.time <= end) fire(ev);
    // Landing exactly on the end returns the length itself, and a looping clip wraps on the next
    // call. A clip that does not loop never returns more than its length, which
    // Animation::update() uses to detect the end.
    if (to <= len || !clip.loop) return end;
    to -= len;
    from = 0;
    for (const AnimationEvent& ev : clip.events)
      if (ev.time <= 0) fire(ev);
  }
  // Reached when one step spans more than 64 runs of a very short clip: the rest of the step is
  // dropped and the clip starts over.
  return 0;
}

// Linear between keys and held at the first and last value outside them: keys (0, 1) and (2, 3)
// give 1.5 at t = 0.5. `fallback` is for a track without keys, and pose() passes the neutral
// value: 1 for scale, 0 for rise.
float AnimationClip::sample(const std::vector<std::pair<float, float>>& keys, float t, float fallback) {
  if (keys.empty()) return fallback;
  if (t <= keys.front().first) return keys.front().second;
  for (size_t i = 1; i < keys.size(); ++i)
    if (t <= keys[i].first) {
      const auto& [t0, v0] = keys[i - 1];
      const auto& [t1, v1] = keys[i];
      return t1 > t0 ? v0 + (v1 - v0) * (t - t0) / (t1 - t0) : v1;
    }
  return keys.back().second;
}

void Animation::pose(const AnimationClip& c) {
  // A clip that carries only events leaves the object's transform alone, so other code can move it
  // freely.
  if (c.scale.empty() && c.rise.empty()) return;
  if (!posed_) {  // keyframes count from the pose the object had when the clip first played
    baseScale_ = object().localScale();
    basePosition_ = object().localPosition();
    posed_ = true;
  }
  float t = static_cast<float>(time_);
  // The time of a looping clip can equal its length, and fmod turns that into 0, so the first pose
  // is shown there.
  if (c.loop && c.length > 0) t = std::fmod(t, c.length);
  // Scale multiplies the base and rise is added to its height: base height 1 with a rise of 0.5
  // gives 1.5. Both start from the stored base, not from the last pose, so the changes do not pile
  // up from frame to frame.
  object().setLocalScale(baseScale_ * AnimationClip::sample(c.scale, t, 1.0f));
  object().setLocalPosition(basePosition_ + Vec3(0, AnimationClip::sample(c.rise, t, 0.0f), 0));
}

void Animation::Play() {
  // Set even when the clip is unknown; update() then waits, and begins as soon as the name can be
  // found.
  playing_ = true;
  time_ = 0;
  const AnimationClip* c = mediaOf(engine()).animationClip(clip);
  if (c) {
    // Events at time 0 must be fired here, because playEvents() takes only those later than its
    // starting time on the first pass.
    for (const AnimationEvent& ev : c->events)
      if (ev.time <= 0) engine().callOperation(object(), "", ev.op, ev.arg);
    pose(*c);
  }
}

void Animation::start() {
  if (playAutomatically) Play();
}

void Animation::update() {
  if (!playing_) return;
  // Looked up by name each frame, so a change of `clip` during play takes effect at the current
  // time, without a restart.
  const AnimationClip* c = mediaOf(engine()).animationClip(clip);
  if (!c) return;
  const double dt = engine().deltaTime();
  if (dt <= 0) return;
  time_ = playEvents(object(), *c, time_, time_ + dt);
  pose(*c);
  // Tested after pose(), so the final pose is in place when the clip stops. A clip of length 0
  // that does not loop stops on its first frame with a positive time step.
  if (!c->loop && time_ >= c->length) playing_ = false;
}

void Animation::describe(TypeBuilder<Animation>& b) {
  b.field("clip", &Animation::clip);
  b.field("playAutomatically", &Animation::playAutomatically);
  b.state("isPlaying", &Animation::playing_);
  b.state("time", &Animation::time_);
  b.op("Play", &Animation::Play);
  b.op("Stop", &Animation::Stop);
  b.check("clip", "empty, or the name of an animation clip of the assets",
          [](const Animation& a) { return animationClipProblem(a.engine(), a.clip); });
}

// The type descriptions of this file's components.
template const TypeInfo& typeOf<Animator>();
template const TypeInfo& typeOf<Animation>();

}  // namespace eng

// Scene objects: hierarchy, placement and component ownership; components' own calls.
#include "engine/core/object.h"

#include <cassert>

#include "engine/core/describe.h"
#include "engine/core/engine.h"
#include "engine/core/invoker.h"
#include "engine/core/scheduler.h"

namespace eng {

void GameObject::setLayer(int l) {
  assert(l >= 0 && l < 32 && "layers are 0..31");
  layer_ = l;
}

// Returns early when the flag already has this value or the object is destroyed. While the engine
// is assembling, or under an inactive parent, only the flag is stored, since the subtree's
// effective activity does not change at this point.
void GameObject::setActive(bool active) {
  if (activeSelf_ == active || destroyed_) return;
  activeSelf_ = active;
  const bool parentActive = parent_ ? parent_->activeInHierarchy_ : true;
  if (engine_->assembling() || !parentActive) return;
  if (active) engine_->activateTree(*this);
  else engine_->deactivateTree(*this);
}

// Moves the subtree in a fixed order: read the world pose, unlink, shift the watch counts, link,
// restore the pose, then settle activity. The local scale is left as it is, so keepWorld preserves
// position and rotation only.
void GameObject::setParent(GameObject* parent, bool keepWorld) {
  if (parent == parent_ || parent == this) return;
  // A cycle would make every loop that climbs parent_ run forever.
  for (GameObject* p = parent; p; p = p->parent_) assert(p != this && "a parent cannot be its own descendant");
  // Both are worked out through the current parent, so they must be read before parent_ changes.
  const Vec3 wp = position();
  const Quat wr = rotation();
  const bool wasActive = activeInHierarchy_;

  auto& from = parent_ ? parent_->children_ : scene_->roots_;
  std::erase(from, this);
  // Each ancestor's count includes this subtree's watches. With 3 watches here, every old ancestor
  // drops by 3 and every new one gains 3; otherwise markMoved() would skip branches that hold
  // watchers.
  const int64_t watched = watchedBelow_;
  for (GameObject* p = parent_; p; p = p->parent_) p->watchedBelow_ -= static_cast<uint32_t>(watched);
  parent_ = parent;
  for (GameObject* p = parent_; p; p = p->parent_) p->watchedBelow_ += static_cast<uint32_t>(watched);
  // Even with unchanged local values the world placement now depends on another parent, so the
  // cached one must be dropped and watchers told.
  touchPose();
  if (parent && parent->scene_ != scene_) engine_->moveToScene(*this, *parent->scene_);
  (parent ? parent->children_ : scene_->roots_).push_back(this);
  if (keepWorld) setPose(wp, wr);

  if (engine_->assembling() || destroyed_) return;
  // Compared with the state before the move, so going from one active parent to another runs no
  // enable or disable steps.
  const bool nowActive = activeSelf_ && (parent ? parent->activeInHierarchy_ : true);
  if (nowActive && !wasActive) engine_->activateTree(*this);
  else if (!nowActive && wasActive) engine_->deactivateTree(*this);
}

GameObject* GameObject::child(std::string_view name) const {
  for (GameObject* c : children_)
    if (c->name_ == name) return c;
  return nullptr;
}

std::string GameObject::path() const {
  // Up the parent chain twice (length, then the names from the back), so depth costs no
  // call depth and the text is allocated once.
  size_t length = 0;
  // Each name counts one slash too many for the root, hence length - 1. For "Player/Cam": 7 + 4 -
  // 1 = 10 characters; "Cam" lands at 7, the slash stays at 6 from the fill, and "Player" lands at
  // 0.
  for (const GameObject* o = this; o; o = o->parent_) length += o->name_.size() + 1;
  std::string out(length - 1, '/');
  size_t end = out.size();
  for (const GameObject* o = this; o; o = o->parent_) {
    end -= o->name_.size();
    std::copy(o->name_.begin(), o->name_.end(), out.begin() + static_cast<std::ptrdiff_t>(end));
    if (o->parent_) --end;  // the slash before this name
  }
  return out;
}

// Cached at a pose version. With worldAt_ 10, the counter at 14 and the newest stamp in the parent
// chain 8, the matrix is reused and worldAt_ becomes 14, so the next call returns at the first
// test. A stamp of 12 forces a rebuild, which recurses upwards and refreshes the ancestors' caches
// as well.
Mat4 GameObject::localToWorld() const {
  const uint64_t now = versions_->pose;
  if (worldAt_ == now) return world_;
  // Other objects moved since, but not this one nor any above it: the placement stands.
  if (worldAt_ != ~0ull && poseStamp() <= worldAt_) {
    worldAt_ = now;
    return world_;
  }
  const Mat4 local = glm::translate(Mat4(1.0f), localPosition_) * glm::mat4_cast(localRotation_) *
                     glm::scale(Mat4(1.0f), localScale_);
  world_ = parent_ ? parent_->localToWorld() * local : local;
  worldAt_ = versions_->pose;
  return world_;
}

// The returned pointer goes stale once a watch is added or removed, as entries may move.
GameObject::PoseWatch* GameObject::findWatch(const PoseWatcher& w) const {
  PoseWatch* all = watchData();
  for (uint32_t i = 0; i < watchCount_; ++i)
    if (all[i].watcher == &w) return &all[i];
  return nullptr;
}

void GameObject::watchPose(PoseWatcher& w) {
  if (PoseWatch* pw = findWatch(w)) {
    ++pw->count;
  } else if (!moreWatches_ && watchCount_ < kInlineWatches) {
    inlineWatches_[watchCount_++] = {&w, 1, false};
  } else {
    // The third distinct watcher moves the inline entries, with their counts and marks, into the
    // list. From then on watchCount_ equals the list's size.
    if (!moreWatches_)
      moreWatches_ = std::make_unique<std::vector<PoseWatch>>(inlineWatches_, inlineWatches_ + watchCount_);
    moreWatches_->push_back({&w, 1, false});
    ++watchCount_;
  }
  addWatchedBelow(1);
}

void GameObject::unwatchPose(PoseWatcher& w) {
  PoseWatch* pw = findWatch(w);
  assert(pw && "unwatching an object that watcher does not watch");
  if (!pw) return;
  // Every single watch is counted up the chain, so this happens even when the watcher's entry
  // stays because its count is still above zero.
  addWatchedBelow(-1);
  if (--pw->count > 0) return;
  if (moreWatches_) {
    moreWatches_->erase(moreWatches_->begin() + (pw - moreWatches_->data()));
  } else {
    // Shifts later entries down rather than swapping in the last, which keeps watchers in the
    // order they first watched.
    for (PoseWatch* last = inlineWatches_ + watchCount_ - 1; pw < last; ++pw) pw[0] = pw[1];
  }
  --watchCount_;
}

bool GameObject::poseMarked(const PoseWatcher& w) const {
  const PoseWatch* pw = findWatch(w);
  return pw && pw->marked;
}

void GameObject::clearPoseMark(const PoseWatcher& w) {
  if (PoseWatch* pw = findWatch(w)) pw->marked = false;
}

void GameObject::addWatchedBelow(int64_t delta) {
  for (GameObject* p = this; p; p = p->parent_) p->watchedBelow_ = static_cast<uint32_t>(p->watchedBelow_ + delta);
}

// Marks the watched objects of this subtree, walking only into branches that hold one.
void GameObject::markMoved() {
  // The mark is set before the call, so a watcher that clears it inside poseMoved() leaves it
  // clear. Children are visited even when every watcher here was already marked, because theirs
  // may not be.
  for (uint32_t i = 0; i < watchCount_; ++i)
    if (PoseWatch& pw = watchData()[i]; !pw.marked) {
      pw.marked = true;
      pw.watcher->poseMoved(*this);
    }
  for (GameObject* c : children_)
    if (c->watchedBelow_) c->markMoved();
}

// Needs only the parent's matrix: the object's own rotation and scale do not affect where its
// origin lies.
Vec3 GameObject::position() const {
  if (!parent_) return localPosition_;
  return Vec3(parent_->localToWorld() * Vec4(localPosition_, 1.0f));
}

Quat GameObject::rotation() const {
  if (!parent_) return localRotation_;
  const uint64_t now = versions_->pose;
  if (worldRotationAt_ == now) return worldRotation_;
  // The ~0 test is essential: any stamp is <= ~0, so a forgotten value would otherwise pass as
  // current.
  if (worldRotationAt_ != ~0ull && poseStamp() <= worldRotationAt_) {
    worldRotationAt_ = now;
    return worldRotation_;
  }
  // Built from quaternions rather than taken from localToWorld(), so scale in the chain never
  // enters it.
  worldRotation_ = glm::normalize(parent_->rotation() * localRotation_);
  worldRotationAt_ = versions_->pose;
  return worldRotation_;
}

// The new local placement is set before the move is told, so that a watcher told of it reads
// the new place.
void GameObject::setPosition(Vec3 world) {
  localPosition_ = parent_ ? Vec3(glm::inverse(parent_->localToWorld()) * Vec4(world, 1.0f)) : world;
  touchPose();
}

void GameObject::setRotation(Quat world) {
  // World rotation is parent * local, so the local one is inverse(parent) * world.
  localRotation_ = glm::normalize(parent_ ? glm::inverse(parent_->rotation()) * world : world);
  touchPose();
}

void GameObject::setPose(Vec3 worldPosition, Quat worldRotation) {
  setPosition(worldPosition);
  setRotation(worldRotation);
}

void GameObject::rotateAboutUp(float degrees) {
  // Multiplying on the left turns about the world's vertical axis; on the right it would turn
  // about the object's own.
  setRotation(glm::angleAxis(glm::radians(degrees), kUp) * rotation());
}

Component& GameObject::addComponent(const TypeInfo& type) {
  assert(type.create && "abstract component type");
  auto c = type.create();
  Component& ref = *c;
  detail::attach(*this, std::move(c));
  return ref;
}

void GameObject::removeComponent(Component& c) {
  assert(&c.object() == this);
  engine_->scheduler().noteRemoval();  // its sequences end at the next pass
  engine_->removeComponent(c);
}

// Matches the registered name exactly, so a component of a derived type is not found under its
// base's name, unlike with getComponent<T>().
Component* GameObject::getComponent(std::string_view typeName) const {
  for (const auto& c : components_)
    if (c->alive() && c->type().name == typeName) return c.get();
  return nullptr;
}

// ---- Component ---------------------------------------------------------------------

namespace detail {

const StepRunners* stepRunnersOf(const TypeInfo& type) { return type.steps; }

// The loops are instantiated with Exact false, so each step goes through virtual dispatch.
// Component is abstract, so no component's dynamic type ever equals the `exact` recorded here.
const StepRunners& virtualStepRunners() {
  static const StepRunners runners{&stepRange<Component, StepKind::Update, false>,
                                   &stepRange<Component, StepKind::Fixed, false>,
                                   &stepRange<Component, StepKind::Late, false>, &typeid(Component)};
  return runners;
}
}  // namespace detail

void Component::setEnabled(bool e) {
  if (enabled_ == e || destroyed_) return;
  enabled_ = e;
  engine().refreshRunnable(*this);
}

SequenceHandle Component::startSequence(Sequence s) { return engine().scheduler().start(*this, std::move(s)); }
void Component::stopSequence(SequenceHandle h) { engine().scheduler().stop(h); }
bool Component::sequenceRunning(SequenceHandle h) const { return engine().scheduler().running(h); }
void Component::stopAllSequences() { engine().scheduler().stopAll(*this); }

// A rate of -1 stands for a single call; invokeRepeating() passes a real interval through the same
// add().
void Component::invoke(std::string_view op, double delay) { engine().invoker().add(*this, op, delay, -1); }
void Component::invokeRepeating(std::string_view op, double delay, double rate) {
  engine().invoker().add(*this, op, delay, rate);
}
void Component::cancelInvoke(std::string_view op) { engine().invoker().cancel(*this, op); }
bool Component::isInvoking(std::string_view op) const { return engine().invoker().pending(*this, op); }

bool Component::call(std::string_view op, const Arg& arg) {
  const OpInfo* info = type().findOp(op);
  if (!info) return false;
  info->call(*this, arg);
  return true;
}

}  // namespace eng

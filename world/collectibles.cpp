// Counting, picking up and showing the tally.
#include "world/collectibles.h"

#include "engine/core/describe.h"

namespace {

// The display registered for an engine's level.
struct HudSlot final : eng::Extension {
  explicit HudSlot(eng::Engine&) {}
  // Kept in an engine extension rather than a static, so each engine has its own display.
  eng::Ref<PuzzleCountHUD> instance;
};

}  // namespace

void PuzzleObjectCounter::describe(eng::TypeBuilder<PuzzleObjectCounter>& b) {
  b.field("maxCount", &PuzzleObjectCounter::maxCount).unit("relics")
      .min(0)
      .note("the starting total: every collectible adds 1 at its start, so 0 counts exactly the collectibles");
  b.state("currentCount", &PuzzleObjectCounter::currentCount);
  b.field("collectionImage", &PuzzleObjectCounter::collectionImage)
      .note("the collection's picture (icon), handed to the PuzzleCountHUD with each update");
  b.field("allObjectsCollected", &PuzzleObjectCounter::allObjectsCollected);
  b.op("Collect", &PuzzleObjectCounter::Collect);
  // The collectibles look this object up by name in their start. Under another name they would end
  // up with no counter, and their pick-ups would not be tallied.
  b.check("maxCount", "the level's counter lives on an object named \"collectobjs\", where the collectibles find it",
          [](const PuzzleObjectCounter& c) { return c.object().name() == "collectobjs"; });
  b.check("collectionImage", "the level needs a PuzzleCountHUD (with its text label) to show the tally",
          [](const PuzzleObjectCounter& c) {
            for (const auto& o : c.object().scene()->objects())
              if (o->getComponent<PuzzleCountHUD>()) return true;
            return false;
          });
}

// The order matters. The display is updated before the total changes, so the last of three relics
// shows "3/3" and not "3/1000". The total is raised before the event is invoked, so a handler that
// calls Collect again finds 4 below 1000 and does not fire the event a second time.
void PuzzleObjectCounter::Collect() {
  ++currentCount;
  if (PuzzleCountHUD* hud = PuzzleCountHUD::instance(engine())) hud->UpdateUI(*this);
  if (currentCount >= maxCount) {
    maxCount = 1000;
    allObjectsCollected.invoke();
  }
}

void PuzzleObjectCollectee::describe(eng::TypeBuilder<PuzzleObjectCollectee>& b) {
  b.field("counter", &PuzzleObjectCollectee::counter);
  b.field("anim", &PuzzleObjectCollectee::anim);
  b.field("pickupSFX", &PuzzleObjectCollectee::pickupSFX);
  b.check("counter", "a collectible needs the level's counter", [](const PuzzleObjectCollectee& c) { return bool(c.counter); });
  b.check("counter", "the level needs a PuzzleObjectCounter on an object named \"collectobjs\"",
          [](const PuzzleObjectCollectee& c) {
            for (const auto& o : c.object().scene()->objects())
              if (o->name() == "collectobjs" && o->getComponent<PuzzleObjectCounter>()) return true;
            return false;
          });
  b.check("counter", "a collectible's object needs a trigger SphereCollider", [](const PuzzleObjectCollectee& c) {
    auto* s = c.object().getComponent<eng::SphereCollider>();
    return s && s->isTrigger;
  });
  b.warn("anim",
         "the pick-up plays this Animation, whose clip hides the collectible (such as \"pickup\", which shrinks it "
         "to nothing); without one it stays in view after it is collected",
         [](const PuzzleObjectCollectee& c) { return bool(c.anim); });
}

void PuzzleObjectCollectee::start() {
  // Adds to the counter the designer set, before the reference is replaced below. The counter's
  // own start resets only currentCount, so it does not matter whether the counter or its
  // collectibles start first.
  if (PuzzleObjectCounter* c = counter.get()) ++c->maxCount;
  eng::GameObject* holder = engine().find("collectobjs");
  // With no such object the reference becomes empty; a pick-up then still plays its effects but
  // counts nothing.
  counter = holder ? holder->getComponent<PuzzleObjectCounter>() : nullptr;
}

void PuzzleObjectCollectee::onTriggerEnter(eng::Collider& other) {
  // Only an object tagged "Player" collects; other colliders pass through without effect.
  if (other.object().tag() != "Player") return;
  if (engine().tracing()) {
    // The tally as it stands after this pickup (the last one sets the total past reach).
    const PuzzleObjectCounter* c = counter.get();
    engine().trace("pickup", object(),
                   c ? " (" + std::to_string(c->currentCount + 1) + " of " + std::to_string(c->maxCount) + ")" : " (no counter)");
  }
  if (PuzzleObjectCounter* c = counter.get()) c->Collect();
  startSequence(Despawn());
}

// Runs as a sequence across frames: the effects start at once, and the component goes after the
// wait.
eng::Sequence PuzzleObjectCollectee::Despawn() {
  // Switched off before the wait, so that walking in again during those two seconds does not count
  // the same relic twice.
  if (auto* s = object().getComponent<eng::SphereCollider>()) s->setEnabled(false);
  if (eng::AudioSource* a = pickupSFX.get()) a->Play();
  if (eng::Animation* a = anim.get()) a->Play();
  co_await eng::waitSeconds(2);
  // Removes this component only; the object itself stays in the scene. It has to be the last step,
  // since nothing here may touch the component's members afterwards.
  object().removeComponent(*this);
}

void PuzzleCountHUD::describe(eng::TypeBuilder<PuzzleCountHUD>& b) {
  b.state("image", &PuzzleCountHUD::image);
  b.field("text", &PuzzleCountHUD::text);
  // Reported as true or false: whether this display is the one that receives the tally.
  b.property("instance", [](const PuzzleCountHUD& h) {
    return PuzzleCountHUD::instance(h.engine()) == &h;
  });
  b.check("text", "the display needs a text label", [](const PuzzleCountHUD& h) { return bool(h.text); });
}

PuzzleCountHUD* PuzzleCountHUD::instance(eng::Engine& e) { return e.extension<HudSlot>().instance.get(); }

// The last display to awake takes the slot, so with several in a level only that one is updated.
void PuzzleCountHUD::awake() { engine().extension<HudSlot>().instance = this; }

void PuzzleCountHUD::UpdateUI(PuzzleObjectCounter& poc) {
  if (eng::Text* t = text.get()) t->text = std::to_string(poc.currentCount) + "/" + std::to_string(poc.maxCount);
  // Recorded even when there is no label to write to.
  image = poc.collectionImage;
}

// The type descriptions of this file's components.
template const eng::TypeInfo& eng::typeOf<PuzzleObjectCounter>();
// An explicit instantiation places the function's code in this translation unit, so the template's
// definition has to be visible here.
template const eng::TypeInfo& eng::typeOf<PuzzleObjectCollectee>();
template const eng::TypeInfo& eng::typeOf<PuzzleCountHUD>();

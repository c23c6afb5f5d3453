// Counting, picking up and showing the tally.
#include "world/collectibles.h"

namespace {

// The display registered for an engine's level.
struct HudSlot final : eng::Extension {
  explicit HudSlot(eng::Engine&) {}
  eng::Ref<PuzzleCountHUD> instance;
};

}  // namespace

void PuzzleObjectCounter::describe(eng::TypeBuilder<PuzzleObjectCounter>& b) {
  b.field("maxCount", &PuzzleObjectCounter::maxCount).min(0);
  b.state("currentCount", &PuzzleObjectCounter::currentCount);
  b.field("collectionImage", &PuzzleObjectCounter::collectionImage);
  b.field("allObjectsCollected", &PuzzleObjectCounter::allObjectsCollected);
  b.op("Collect", &PuzzleObjectCounter::Collect);
  b.check([](const PuzzleObjectCounter& c) -> std::string {
    if (c.object().name() != "collectobjs") return "maxCount: the level's counter lives on an object named \"collectobjs\"";
    for (const auto& o : c.object().scene()->objects())
      if (o->getComponent<PuzzleCountHUD>()) return {};
    return "collectionImage: the level has no PuzzleCountHUD to show the tally";
  });
}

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
  b.check([](const PuzzleObjectCollectee& c) -> std::string {
    if (!c.counter) return "counter: a collectible needs the level's counter";
    bool named = false;
    for (const auto& o : c.object().scene()->objects())
      if (o->name() == "collectobjs" && o->getComponent<PuzzleObjectCounter>()) named = true;
    if (!named) return "counter: the level needs a PuzzleObjectCounter on an object named \"collectobjs\"";
    auto* s = c.object().getComponent<eng::SphereCollider>();
    if (!s || !s->isTrigger) return "counter: a collectible's object needs a trigger SphereCollider";
    return {};
  });
}

void PuzzleObjectCollectee::start() {
  if (PuzzleObjectCounter* c = counter.get()) ++c->maxCount;
  eng::GameObject* holder = engine().find("collectobjs");
  counter = holder ? holder->getComponent<PuzzleObjectCounter>() : nullptr;
}

void PuzzleObjectCollectee::onTriggerEnter(eng::Collider& other) {
  if (other.object().tag() != "Player") return;
  if (PuzzleObjectCounter* c = counter.get()) c->Collect();
  startSequence(Despawn());
}

eng::Sequence PuzzleObjectCollectee::Despawn() {
  if (auto* s = object().getComponent<eng::SphereCollider>()) s->setEnabled(false);
  if (eng::AudioSource* a = pickupSFX.get()) a->Play();
  if (eng::Animation* a = anim.get()) a->Play();
  co_await eng::waitSeconds(2);
  object().removeComponent(*this);
}

void PuzzleCountHUD::describe(eng::TypeBuilder<PuzzleCountHUD>& b) {
  b.state("image", &PuzzleCountHUD::image);
  b.field("text", &PuzzleCountHUD::text);
  b.property("instance", [](const PuzzleCountHUD& h) {
    return PuzzleCountHUD::instance(h.engine()) == &h;
  });
  b.check([](const PuzzleCountHUD& h) -> std::string { return h.text ? "" : "text: the display needs a text label"; });
}

PuzzleCountHUD* PuzzleCountHUD::instance(eng::Engine& e) { return e.extension<HudSlot>().instance.get(); }

void PuzzleCountHUD::awake() { engine().extension<HudSlot>().instance = this; }

void PuzzleCountHUD::UpdateUI(PuzzleObjectCounter& poc) {
  if (eng::Text* t = text.get()) t->text = std::to_string(poc.currentCount) + "/" + std::to_string(poc.maxCount);
  image = poc.collectionImage;
}

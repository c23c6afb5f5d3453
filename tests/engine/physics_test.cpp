// Physics on real geometry: trigger contacts over physics steps, silent ends, the character
// mover (grounded, sliding, no tunnelling), layer masks of queries, bodies.
#include <btBulletCollisionCommon.h>
#include <gtest/gtest.h>

#include <memory>

#include "engine/physics/contacts.h"
#include "engine/physics/physics.h"
#include "engine/physics/sweep.h"
#include "heap_count.h"

namespace {

using eng::Vec3;

class ContactCounter : public eng::ComponentOf<ContactCounter> {
 public:
  static constexpr const char* kTypeName = "ContactCounter";
  int enter = 0, stay = 0, exit = 0, hits = 0;
  std::string lastOther;
  eng::MoverHit lastHit{};
  void onTriggerEnter(eng::Collider& c) override {
    ++enter;
    lastOther = c.object().name();
  }
  void onTriggerStay(eng::Collider&) override { ++stay; }
  void onTriggerExit(eng::Collider&) override { ++exit; }
  void onMoverHit(const eng::MoverHit& h) override {
    ++hits;
    lastHit = h;
  }
};

// The player's capsule (radius 0.4, height 2) standing with its feet at `feet`.
eng::CharacterController& moverIn(eng::Engine& e, Vec3 feet) {
  auto& o = e.createObject("Player");
  o.setTag("Player");
  o.setPosition(feet);
  auto& cc = o.addComponent<eng::CharacterController>();
  cc.center = {0, 1, 0};
  cc.radius = 0.4f;
  cc.height = 2;
  cc.setEnabled(false);  // re-add with the size set
  cc.setEnabled(true);
  return cc;
}

class PhysicsTest : public ::testing::Test {
 protected:
  eng::Engine engine;
  eng::PhysicsWorld& world = eng::physicsOf(engine);

  eng::GameObject& box(const std::string& name, Vec3 pos, Vec3 size, bool trigger = false, int layer = 0) {
    auto& o = engine.createObject(name);
    o.setLayer(layer);
    o.setPosition(pos);
    auto& b = o.addComponent<eng::BoxCollider>();
    b.size = size;
    b.isTrigger = trigger;
    b.setEnabled(false);  // re-add with the size set
    b.setEnabled(true);
    return o;
  }
  eng::CharacterController& mover(Vec3 feet) { return moverIn(engine, feet); }
  // A sphere trigger on a kinematic body (a creature's senses): it moves, so it meets still things.
  eng::GameObject& senses(Vec3 pos, float radius) {
    auto& o = engine.createObject("Senses");
    o.setPosition(pos);
    auto& sphere = o.addComponent<eng::SphereCollider>();
    sphere.radius = radius;
    sphere.isTrigger = true;
    o.addComponent<eng::Rigidbody>().isKinematic = true;
    sphere.setEnabled(false);  // re-added as the body's shape
    sphere.setEnabled(true);
    return o;
  }
};

TEST_F(PhysicsTest, TriggerReportsEnterOnceStayPerStepAndLeaveOnce) {
  auto& vol = box("Volume", {0, 1, 0}, {2, 2, 2}, true);
  auto& volCount = vol.addComponent<ContactCounter>();
  auto& cc = mover({-5, 0, 0});
  auto& moverCount = cc.object().addComponent<ContactCounter>();

  engine.run(3, 0.02);
  EXPECT_EQ(volCount.enter, 0);
  cc.object().setPosition({0, 0, 0});  // teleport in: seen at the next physics step
  engine.frame(0.02);
  EXPECT_EQ(volCount.enter, 1);
  EXPECT_EQ(volCount.lastOther, "Player");
  EXPECT_EQ(moverCount.enter, 1) << "both objects hear of the contact";
  EXPECT_EQ(moverCount.lastOther, "Volume");
  engine.run(5, 0.02);
  EXPECT_EQ(volCount.enter, 1);
  EXPECT_EQ(volCount.stay, 5);
  EXPECT_EQ(moverCount.stay, 5);
  engine.frame(0.04);  // two physics steps in one frame: two stays
  EXPECT_EQ(volCount.stay, 7);
  cc.object().setPosition({5, 0, 0});
  engine.frame(0.02);
  EXPECT_EQ(volCount.exit, 1);
  EXPECT_EQ(moverCount.exit, 1);
  engine.run(3, 0.02);
  EXPECT_EQ(volCount.exit, 1);
  EXPECT_EQ(volCount.stay, 7);
}

TEST_F(PhysicsTest, StillThingsNeverMeet) {
  auto& vol = box("Volume", {0, 1, 0}, {2, 2, 2}, true);
  auto& count = vol.addComponent<ContactCounter>();
  box("Wall", {0, 1, 0}, {0.2f, 3, 3});
  engine.run(3, 0.02);
  EXPECT_EQ(count.enter, 0);
}

TEST_F(PhysicsTest, DeactivationDisablingAndCollisionSwitchEndContactsSilently) {
  auto& vol = box("Volume", {0, 1, 0}, {2, 2, 2}, true);
  auto& count = vol.addComponent<ContactCounter>();
  auto& cc = mover({0, 0, 0});
  engine.run(2, 0.02);
  ASSERT_EQ(count.enter, 1);

  cc.object().setActive(false);
  engine.run(2, 0.02);
  EXPECT_EQ(count.exit, 0) << "no leave event for a deactivated object";
  cc.object().setActive(true);
  engine.frame(0.02);
  EXPECT_EQ(count.enter, 2) << "back inside: a new contact";

  vol.getComponent<eng::BoxCollider>()->setEnabled(false);
  engine.frame(0.02);
  EXPECT_EQ(count.exit, 0);
  vol.getComponent<eng::BoxCollider>()->setEnabled(true);
  engine.frame(0.02);
  EXPECT_EQ(count.enter, 3);

  const int stays = count.stay;
  cc.detectCollisions = false;
  cc.move({0.1f, 0, 0});
  engine.run(3, 0.02);
  EXPECT_EQ(count.exit, 0);
  EXPECT_EQ(count.stay, stays) << "a mover with collision off is not reported";
}

TEST_F(PhysicsTest, SphereTriggerRadiusChangeCountsFromNextStep) {
  auto& o = engine.createObject("Monster");
  auto& s = o.addComponent<eng::SphereCollider>();
  s.isTrigger = true;
  s.radius = 1;
  auto& count = o.addComponent<ContactCounter>();
  mover({3, 0, 0});
  engine.frame(0.02);
  EXPECT_EQ(count.enter, 0);
  s.radius = 4;
  engine.frame(0.02);
  EXPECT_EQ(count.enter, 1);
}

TEST_F(PhysicsTest, MoverStandsOnFloorAndSlidesAlongWall) {
  box("Floor", {0, -0.5f, 0}, {40, 1, 40});
  box("Wall", {0, 1.5f, 3}, {20, 3, 0.5f});
  auto& cc = mover({0, 0.5f, 0});
  for (int i = 0; i < 30; ++i) cc.move({0, -0.1f, 0});
  EXPECT_TRUE(cc.isGrounded());
  EXPECT_NEAR(cc.object().position().y, 0.0f, 0.05f);

  // Diagonally into the wall: blocked along z, slides along x.
  auto& hits = cc.object().addComponent<ContactCounter>();
  for (int i = 0; i < 100; ++i) cc.move({0.05f, -0.1f, 0.05f});
  const Vec3 p = cc.object().position();
  EXPECT_LT(p.z, 3 - 0.25f - 0.4f + 0.05f) << "never into the wall";
  EXPECT_GT(p.z, 2.0f);
  EXPECT_GT(p.x, 4.0f) << "slid along it";
  EXPECT_TRUE(cc.isGrounded());
  EXPECT_GT(hits.hits, 0);
  EXPECT_NEAR(hits.lastHit.moveDirection.x, glm::normalize(Vec3(0.05f, -0.1f, 0.05f)).x, 1e-4f);
}

// The mover keeps the colliders near it between moves. Whatever comes in its way after it
// has walked a while (a wall made, a still wall carried there, one grown to reach) stops it
// all the same at the wall's face, x = 2.6 less its radius.
enum class Arrival { Made, Carried, Grown };
class MoverNeighbourhoodTest : public PhysicsTest, public ::testing::WithParamInterface<Arrival> {};
TEST_P(MoverNeighbourhoodTest, AColliderArrivingAfterItsFirstMovesStillStopsIt) {
  box("Floor", {0, -0.5f, 0}, {40, 1, 40});
  auto& cc = mover({0, 0, 0});
  eng::GameObject* wall = nullptr;
  if (GetParam() == Arrival::Carried) wall = &box("Wall", {3, 1, 10}, {0.8f, 2, 4});
  if (GetParam() == Arrival::Grown) wall = &box("Wall", {3, 1, 0}, {0.8f, 2, 0.01f});
  if (GetParam() == Arrival::Grown) wall->getComponent<eng::BoxCollider>()->size = Vec3(0.01f, 0.01f, 0.01f);
  engine.frame(0.02);
  for (int i = 0; i < 5; ++i) {
    cc.move({0.02f, -0.05f, 0});  // small steps: the kept neighbourhood serves them all
    engine.frame(0.02);
  }
  switch (GetParam()) {
    case Arrival::Made: wall = &box("Wall", {3, 1, 0}, {0.8f, 2, 4}); break;
    case Arrival::Carried: wall->setPosition({3, 1, 0}); break;
    case Arrival::Grown: wall->getComponent<eng::BoxCollider>()->size = Vec3(0.8f, 2, 4); break;
  }
  if (GetParam() == Arrival::Grown) engine.frame(0.02);  // a new size counts from the next step
  for (int i = 0; i < 40; ++i) cc.move({0.1f, -0.05f, 0});
  EXPECT_LT(cc.object().position().x, 2.6f - 0.4f + 1e-3f);
  EXPECT_GT(cc.object().position().x, 2.6f - 0.4f - 0.05f);
}
std::string arrivalName(const ::testing::TestParamInfo<Arrival>& info) {
  static const char* const names[] = {"Made", "Carried", "Grown"};
  return names[static_cast<int>(info.param)];
}
INSTANTIATE_TEST_SUITE_P(Arrivals, MoverNeighbourhoodTest,
                         ::testing::Values(Arrival::Made, Arrival::Carried, Arrival::Grown),
                         arrivalName);

TEST_F(PhysicsTest, MoverDoesNotTunnelThroughThinWall) {
  box("Floor", {0, -0.5f, 0}, {40, 1, 40});
  box("Thin", {0, 1.5f, 2}, {10, 3, 0.05f});
  auto& cc = mover({0, 0, 0});
  for (int i = 0; i < 60; ++i) {  // 10 units per second at 50 frames per second, three times past
    cc.move({0, -0.1f, 10.0f * 0.02f});
    engine.frame(0.02);
  }
  EXPECT_LT(cc.object().position().z, 2.0f - 0.4f);
}

// One long move into a corner: the slide along the first wall meets the second one, far from
// where the move began, and the mover stops short of both.
TEST_F(PhysicsTest, MoverSlidingFarIntoACornerStaysOutOfBothWalls) {
  box("Floor", {0, -0.5f, 0}, {40, 1, 40});
  box("WallX", {4, 1.5f, 0}, {0.5f, 3, 20});
  box("WallZ", {0, 1.5f, 3}, {20, 3, 0.5f});
  auto& cc = mover({0, 0, -6});
  cc.move({0, -0.1f, 0});
  cc.move({8, -0.1f, 12});
  const Vec3 p = cc.object().position();
  EXPECT_LT(p.x, 4 - 0.25f - 0.4f + 0.01f) << "into WallX at x " << p.x;
  EXPECT_LT(p.z, 3 - 0.25f - 0.4f + 0.01f) << "into WallZ at z " << p.z;
  EXPECT_GT(p.x, 3.0f) << "slid up to WallX";
  EXPECT_GT(p.z, 2.0f) << "slid up to WallZ";
}

// A mover placed reaching into a collider by various depths is pushed out by its next move;
// one placed clear of it stays where it is.
TEST(PhysicsMover, StartingInsideAColliderIsPushedOut) {
  struct Case {
    const char* name;
    int shape;    // 0 box, 1 sphere, 2 capsule
    float depth;  // how far the mover's capsule reaches into the shape (< 0: a gap)
  };
  const Case cases[] = {
      {"deep into a box", 0, 0.2f},    {"a little into a box", 0, 0.004f}, {"into a sphere", 1, 0.1f},
      {"into a capsule", 2, 0.1f},     {"clear of a box", 0, -0.05f},      {"just clear of a box", 0, -0.003f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    eng::Engine e;
    auto& o = e.createObject("Shape");
    o.setPosition({0, 1, 0});
    eng::Collider* c = nullptr;
    if (k.shape == 0) {
      auto& b = o.addComponent<eng::BoxCollider>();
      b.size = {1, 4, 4};  // its face at x = 0.5
      c = &b;
    } else if (k.shape == 1) {
      auto& sp = o.addComponent<eng::SphereCollider>();
      sp.radius = 0.5f;
      c = &sp;
    } else {
      auto& cap = o.addComponent<eng::CapsuleCollider>();
      cap.radius = 0.5f;
      cap.height = 4;
      c = &cap;
    }
    c->setEnabled(false);
    c->setEnabled(true);
    const float x = 0.5f + 0.4f - k.depth;
    auto& cc = moverIn(e, {x, 0, 0});
    cc.move({0, 0, 0});
    const float after = cc.object().position().x;
    if (k.depth > 0) EXPECT_GT(after, 0.9f - 2e-3f) << "still inside at x " << after;
    else EXPECT_NEAR(after, x, 1e-6f) << "moved although clear";
  }
}

// Sweeps among several colliders, one of them a capsule (which only the general sweep handles)
// and one a trigger: the closed-form sweep picks the same collider at the same distance.
TEST_F(PhysicsTest, MoverSweepsAmongSeveralCollidersMatchTheGeneralSweep) {
  box("Floor", {0, -0.5f, 0}, {40, 1, 40});
  box("Near", {0, 1, 3}, {2, 2, 0.5f});
  box("Far", {0, 1, 6}, {4, 2, 0.5f});
  box("Veil", {-4, 1, 2}, {2, 2, 0.2f}, true);
  box("Back", {-4, 1, 5}, {2, 2, 0.5f});
  auto& ball = engine.createObject("Ball");
  ball.setPosition({4, 1, 3});
  auto& s = ball.addComponent<eng::SphereCollider>();
  s.radius = 0.5f;
  s.setEnabled(false);
  s.setEnabled(true);
  auto& post = engine.createObject("Post");
  post.setPosition({8, 1, 3});
  auto& k = post.addComponent<eng::CapsuleCollider>();
  k.radius = 0.3f;
  k.height = 2;
  k.setEnabled(false);
  k.setEnabled(true);
  auto& cc = mover({0, 0, -10});

  struct Case {
    const char* name;
    Vec3 from, delta;
    const char* wanted;  // nullptr: nothing in the way
  };
  const Case cases[] = {
      {"the nearer of two boxes in a row", {0, 1.01f, 0}, {0, 0, 8}, "Near"},
      {"past the near box's end to the far one", {1.6f, 1.01f, 0}, {0, 0, 8}, "Far"},
      {"through a trigger to the box behind", {-4, 1.01f, 0}, {0, 0, 6}, "Back"},
      {"a sphere", {4, 1.01f, 0}, {0, 0, 4}, "Ball"},
      {"a capsule", {8, 1.01f, 0}, {0, 0, 4}, "Post"},
      {"down onto the floor", {12, 3, 0}, {0, -4, 0}, "Floor"},
      {"along the floor, clear of everything", {12, 1.01f, -2}, {0, 0, 9}, nullptr},
      {"short of the near box", {0, 1.01f, 0}, {0, 0, 1}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    eng::RaycastHit closed, general;
    const float fc = world.sweepMover(cc, c.from, c.delta, &closed);
    const float fg = world.sweepMover(cc, c.from, c.delta, &general, true);
    ASSERT_EQ(fc < 1, c.wanted != nullptr);
    ASSERT_EQ(fg < 1, c.wanted != nullptr);
    if (!c.wanted) continue;
    ASSERT_TRUE(closed.collider && general.collider);
    EXPECT_EQ(closed.collider->object().name(), c.wanted);
    EXPECT_EQ(general.collider->object().name(), c.wanted);
    EXPECT_NEAR(fc * glm::length(c.delta), fg * glm::length(c.delta), 2e-4f);
  }
}

TEST_F(PhysicsTest, MoverFallsOffLedgeAndClimbsLowStep) {
  box("Floor", {0, -0.5f, 0}, {4, 1, 40});
  box("Step", {0, 0.1f, 3}, {4, 0.2f, 2});
  auto& cc = mover({0, 0.1f, 0});
  cc.move({0, -0.1f, 0});
  for (int i = 0; i < 20; ++i) cc.move({0, -0.1f, 0.15f});
  EXPECT_NEAR(cc.object().position().y, 0.2f, 0.05f) << "climbed the 0.2 step";
  cc.object().setPosition({3, 0.1f, 0});
  cc.move({0, -0.1f, 0});
  EXPECT_FALSE(cc.isGrounded());
}

TEST_F(PhysicsTest, RaysAndOverlapsRespectLayerMasks) {
  box("Near", {0, 0, 5}, {2, 2, 1}, false, 3);
  box("Far", {0, 0, 10}, {2, 2, 1}, false, 0);
  box("Sensor", {0, 0, 2}, {2, 2, 1}, true, 0);
  struct Case {
    eng::LayerMask mask;
    bool hit;
    const char* name;
  };
  for (const Case& c : {Case{eng::kAllLayers, true, "Near"}, Case{1u << 3, true, "Near"}, Case{1u << 0, true, "Far"},
                        Case{1u << 5, false, ""}}) {
    eng::RaycastHit hit;
    ASSERT_EQ(world.raycast({0, 0, 0}, {0, 0, 1}, 20, c.mask, &hit), c.hit) << c.mask;
    if (c.hit) {
      EXPECT_EQ(hit.collider->object().name(), c.name) << c.mask;
    }
  }
  eng::RaycastHit hit;
  EXPECT_FALSE(world.raycast({0, 0, 0}, {0, 0, 1}, 4, eng::kAllLayers, &hit)) << "too short; triggers ignored";
  ASSERT_TRUE(world.raycast({0, 0, 0}, {0, 0, 1}, 4, eng::kAllLayers, &hit, eng::QueryTriggers::Collide));
  EXPECT_EQ(hit.collider->object().name(), "Sensor");
  EXPECT_NEAR(hit.distance, 1.5f, 1e-3f);

  std::vector<eng::Collider*> found;
  world.overlapSphere({0, 0, 6}, 5, eng::kAllLayers, found);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0]->object().name(), "Near");
  EXPECT_EQ(found[1]->object().name(), "Far");
  EXPECT_EQ(found[2]->object().name(), "Sensor");
  world.overlapSphere({0, 0, 6}, 5, 1u << 3, found);
  ASSERT_EQ(found.size(), 1u);
  world.overlapSphere({0, 0, 6}, 5, eng::kAllLayers, found, eng::QueryTriggers::Ignore);
  EXPECT_EQ(found.size(), 2u);
}

// A sphere swept along +z from the origin towards a wall whose near face is at z = 5.
// A view test kept between calls answers as the plain one does while it walks a room whose
// colliders are made, carried, switched off, grown and switched to triggers on the way, and
// while a mover and a creature's senses walk beside it: the same colliders, in the same order.
TEST_F(PhysicsTest, AKeptOverlapAnswersAsThePlainOneWhileTheWorldChanges) {
  box("Floor", {0, -0.5f, 0}, {40, 1, 40});
  std::vector<eng::GameObject*> crates;
  for (int i = 0; i < 12; ++i)
    crates.push_back(&box("Crate" + std::to_string(i), {-10.0f + 2.0f * i, 0.5f, (i % 3) * 1.5f - 1.5f}, {1, 1, 1}, i % 4 == 0,
                          i % 2));
  auto& cc = mover({-8, 0, 3});
  auto& eyes = senses({-6, 1, 0}, 0.5f);
  eng::NearSet kept;
  std::vector<eng::Collider*> plain, fromKept;
  int compared = 0, nonEmpty = 0;
  for (int f = 0; f < 300; ++f) {
    const Vec3 at{-11.0f + f * 0.08f, 1, std::sin(f * 0.05f)};
    cc.move({0.06f, -0.05f, 0});
    eyes.setPosition(at + Vec3(0.5f, 0, 0));
    if (f == 40) crates[3]->setPosition({at.x + 2, 0.5f, 0});                      // carried ahead
    if (f == 80) crates[6]->getComponent<eng::BoxCollider>()->setEnabled(false);   // switched off
    if (f == 120) box("Late", {at.x + 1.5f, 0.5f, 0}, {1, 1, 1});                  // made ahead
    if (f == 160) crates[9]->getComponent<eng::BoxCollider>()->size = Vec3(3, 1, 3);  // grown
    if (f == 200) crates[10]->getComponent<eng::BoxCollider>()->isTrigger = true;  // now a trigger
    if (f == 240) crates[11]->setActive(false);
    for (const auto& [mask, triggers] : {std::pair{eng::kAllLayers, eng::QueryTriggers::Collide},
                                        std::pair{eng::LayerMask(1u << 1), eng::QueryTriggers::Ignore}}) {
      world.overlapSphere(at, 2.5f, mask, plain, triggers);
      world.overlapSphere(at, 2.5f, mask, fromKept, triggers, kept);
      ASSERT_EQ(plain, fromKept) << "frame " << f;
      ++compared;
      nonEmpty += !plain.empty();
    }
    engine.frame(0.02);
  }
  EXPECT_GT(nonEmpty, compared / 2) << "the walk should keep finding colliders";
}

// A camera's sweep asked again from nearly the same place each frame while the world changes
// around it (crates carried into its path, switched off, made, grown, made triggers; a mover
// walking across, swept past and not; a body falling in): each answer is Bullet's general
// sweep's, which asks the broadphase afresh every time.
TEST_F(PhysicsTest, AKeptSweepAnswersAsTheGeneralOneWhileTheWorldChanges) {
  box("Floor", {0, -0.5f, 0}, {40, 1, 40});
  std::vector<eng::GameObject*> crates;
  for (int i = 0; i < 12; ++i)
    crates.push_back(&box("Crate" + std::to_string(i), {-10.0f + 2.0f * i, 0.5f, -2.5f + 0.37f * (i % 5)}, {1, 1, 1},
                          false, i % 2));
  auto& cc = mover({-2, 0, -7});
  int compared = 0, hits = 0;
  for (int f = 0; f < 300; ++f) {
    const float x = -11.03f + f * 0.08f;  // never within a centimetre of grazing a crate's side
    const Vec3 from{x, 0.5f, -4}, to{x, 0.5f, 4};
    if (f > 60) cc.move({0, -0.05f, 0.1f});  // across the path from about frame 100
    if (f == 40) crates[3]->setPosition({x + 0.2f, 0.5f, 1.5f});                   // carried into the path
    if (f == 80) crates[6]->getComponent<eng::BoxCollider>()->setEnabled(false);   // switched off
    if (f == 120) box("Late", {x + 0.3f, 0.5f, -1.2f}, {1, 1, 1});                 // made in the path
    if (f == 160) crates[9]->getComponent<eng::BoxCollider>()->size = Vec3(3, 1, 3);  // grown
    if (f == 200) crates[10]->getComponent<eng::BoxCollider>()->isTrigger = true;  // now a trigger
    if (f == 240) {
      auto& falling = box("Falling", {x + 0.1f, 3, 0.5f}, {0.6f, 0.6f, 0.6f});
      falling.addComponent<eng::Rigidbody>();
      falling.getComponent<eng::BoxCollider>()->setEnabled(false);  // back as the body's shape
      falling.getComponent<eng::BoxCollider>()->setEnabled(true);
    }
    for (const eng::LayerMask mask : {eng::kAllLayers, eng::LayerMask(1u << 1)})
      for (const eng::GameObject* pass : {static_cast<const eng::GameObject*>(nullptr), static_cast<const eng::GameObject*>(&cc.object())}) {
        eng::RaycastHit kept, general;
        const bool hit = world.sphereCast(from, to, 0.3f, mask, &kept, pass);
        ASSERT_EQ(hit, world.sphereCast(from, to, 0.3f, mask, &general, pass, true)) << "frame " << f;
        ++compared;
        if (!hit) continue;
        ++hits;
        ASSERT_EQ(kept.collider, general.collider) << "frame " << f << ": " << kept.collider->object().name();
        EXPECT_NEAR(kept.distance, general.distance, 2e-3f) << "frame " << f;
      }
    engine.frame(0.02);
  }
  EXPECT_GT(hits, compared / 2) << "the sweeps should keep hitting crates";
}

TEST_F(PhysicsTest, SphereSweepStopsAtTheFirstSolidColliderOnItsLayers) {
  box("Wall", {0, 1, 5.2f}, {6, 4, 0.4f}, false, 3);
  box("Sensor", {0, 1, 2}, {6, 4, 1}, true, 0);
  auto& cc = mover({0, -1, 0});  // the capsule the sweep starts inside: centre (0, 0, 0)
  struct Case {
    const char* what;
    Vec3 to;
    float radius;
    eng::LayerMask mask;
    const eng::GameObject* passThrough;
    bool hit;
    float distance;  // of the centre, when it hits
  };
  const eng::GameObject* own = &cc.object();
  for (const Case& c : {
           Case{"the wall, one radius short of its face", {0, 0, 10}, 0.25f, eng::kAllLayers, own, true, 4.75f},
           Case{"a fatter sphere stops sooner", {0, 0, 10}, 1.0f, eng::kAllLayers, own, true, 4.0f},
           Case{"short of the wall: nothing", {0, 0, 4.5f}, 0.25f, eng::kAllLayers, own, false, 0},
           Case{"the wall's layer not in the mask", {0, 0, 10}, 0.25f, ~(1u << 3), own, false, 0},
           Case{"through the wall and far beyond, no tunnelling", {0, 0, 400}, 0.1f, eng::kAllLayers, own, true, 4.9f},
           Case{"the capsule it starts in, not passed through", {0, 0, 10}, 0.25f, eng::kAllLayers, nullptr, true, 0},
       }) {
    eng::RaycastHit hit;
    ASSERT_EQ(world.sphereCast({0, 0, 0}, c.to, c.radius, c.mask, &hit, c.passThrough), c.hit) << c.what;
    if (!c.hit) continue;
    EXPECT_NEAR(hit.distance, c.distance, 0.02f) << c.what;
    EXPECT_EQ(hit.collider->object().name(), c.distance > 0 ? "Wall" : "Player") << c.what;
  }
  // Touching the wall at the start is a hit at once, also when moving away from it.
  eng::RaycastHit hit;
  ASSERT_TRUE(world.sphereCast({0, 0, 4.9f}, {0, 0, 0}, 0.2f, eng::kAllLayers, &hit, own));
  EXPECT_FLOAT_EQ(hit.distance, 0);
  EXPECT_EQ(hit.collider->object().name(), "Wall");
  // A wall moved into the way counts without a physics step in between.
  engine.findPath("Wall")->setPosition({0, 1, 3.2f});
  ASSERT_TRUE(world.sphereCast({0, 0, 0}, {0, 0, 10}, 0.25f, eng::kAllLayers, &hit, own));
  EXPECT_NEAR(hit.distance, 2.75f, 0.02f);
}

// Sweeps past a 2 x 2 x 2 box at (3, 0, 0) turned 45 degrees about y: its near edge points at
// -x and lies at x = 3 - sqrt(2). Sweeps that only graze the turned box, or pass through it with
// both ends outside, must still find it; sweeps just clear of it must not.
TEST_F(PhysicsTest, SphereSweepPastATurnedBoxFindsItsEdge) {
  box("Turned", {3, 0, 0}, {2, 2, 2}).setRotation(eng::eulerDegrees({0, 45, 0}));
  const float edge = 3 - std::sqrt(2.0f);
  const float r = 0.25f;
  struct Case {
    const char* what;
    Vec3 from, to;
    bool hit;
  };
  for (const Case& c : {
           Case{"along z, grazing the edge", {edge - r + 0.05f, 0, -5}, {edge - r + 0.05f, 0, 5}, true},
           Case{"along z, just clear of the edge", {edge - r - 0.05f, 0, -5}, {edge - r - 0.05f, 0, 5}, false},
           Case{"along x, in through one face and out of the other", {-2, 0, 0}, {8, 0, 0}, true},
           Case{"along x, stopping short of the edge", {-2, 0, 0}, {edge - r - 0.05f, 0, 0}, false},
           Case{"over the top, clear of it", {3, 1 + r + 0.05f, -5}, {3, 1 + r + 0.05f, 5}, false},
           Case{"over the top, grazing it", {3, 1 + r - 0.05f, -5}, {3, 1 + r - 0.05f, 5}, true},
           Case{"starting inside the corner the unturned box would not have", {edge + 0.1f, 0, 0}, {edge + 0.1f, 0, 0.05f}, true},
       }) {
    eng::RaycastHit hit;
    EXPECT_EQ(world.sphereCast(c.from, c.to, r, eng::kAllLayers, &hit), c.hit) << c.what;
    if (c.hit) {
      EXPECT_EQ(hit.collider->object().name(), "Turned") << c.what;
    }
  }
}

TEST_F(PhysicsTest, BodiesFallAndTakeImpulsesButNotAtTimeScaleZero) {
  box("Floor", {0, -0.5f, 0}, {40, 1, 40});
  auto& o = engine.createObject("Crate");
  o.setPosition({0, 3, 0});
  o.addComponent<eng::BoxCollider>();
  auto& body = o.addComponent<eng::Rigidbody>();
  engine.setTimeScale(0);
  engine.run(10, 0.02);
  EXPECT_FLOAT_EQ(o.position().y, 3.0f);
  engine.setTimeScale(1);
  engine.run(100, 0.02);
  EXPECT_NEAR(o.position().y, 0.5f, 0.05f) << "came to rest on the floor";
  body.addImpulseAtPosition({5, 0, 0}, o.position());
  engine.frame(0.02);
  EXPECT_GT(body.velocity().x, 3.0f);
}

// A platform: a kinematic body driven by its velocity carries a mover standing on it, and
// nothing pushes it off its course.
// Bodies land on floors made, moved and switched on at any time: before the first dynamic
// body's step (Bullet's pairs are not looked for until then), and after it.
TEST_F(PhysicsTest, BodiesLandOnFloorsMadeOrMovedBeforeAndAfterTheFirstBodyStep) {
  auto& early = box("Early", {0, -5, 0}, {6, 1, 6});
  auto& cc = mover({-10, 0, 0});
  engine.run(20, 0.02);
  cc.move({0.5f, 0, 0});
  early.setPosition({0, -0.5f, 0});  // moved under where the first crate falls
  auto crate = [&](const std::string& name, Vec3 at) -> eng::GameObject& {
    auto& o = engine.createObject(name);
    o.setPosition(at);
    o.addComponent<eng::BoxCollider>();
    o.addComponent<eng::Rigidbody>();
    return o;
  };
  auto& first = crate("First", {0, 3, 0});
  engine.run(100, 0.02);
  EXPECT_NEAR(first.position().y, 0.5f, 0.05f) << "came to rest on the floor moved before the first step";
  box("Late", {10, -0.5f, 0}, {6, 1, 6});
  auto& second = crate("Second", {10, 3, 0});
  auto& moved = box("Moved", {20, -8, 0}, {6, 1, 6});
  auto& third = crate("Third", {20, 3, 0});
  engine.run(5, 0.02);
  moved.setPosition({20, -0.5f, 0});
  engine.run(100, 0.02);
  EXPECT_NEAR(second.position().y, 0.5f, 0.05f) << "on the floor made after the first step";
  EXPECT_NEAR(third.position().y, 0.5f, 0.05f) << "on the floor moved under it while it fell";
}

TEST_F(PhysicsTest, KinematicBodyMovesByItsVelocityAndCarriesAMoverUp) {
  box("Floor", {0, -0.5f, 0}, {40, 1, 40});
  auto& lift = box("Lift", {0, 0.05f, 0}, {3, 0.1f, 3});
  auto& body = lift.addComponent<eng::Rigidbody>();
  body.isKinematic = true;
  body.useGravity = false;
  lift.getComponent<eng::BoxCollider>()->setEnabled(false);  // re-added as the body's shape
  lift.getComponent<eng::BoxCollider>()->setEnabled(true);
  auto& cc = mover({0, 0.1f, 0});
  auto& crate = engine.createObject("Crate");
  crate.setPosition({1, 2, 1});
  crate.addComponent<eng::BoxCollider>().size = {0.5f, 0.5f, 0.5f};
  crate.addComponent<eng::Rigidbody>().mass = 100;  // falls onto the lift
  engine.run(5, 0.02);
  body.setVelocity({0, 1, 0});
  for (int i = 0; i < 100; ++i) {  // two seconds up at 1 unit per second
    cc.move({0, -0.1f, 0});
    engine.frame(0.02);
  }
  EXPECT_NEAR(lift.position().y, 2.05f, 0.03f);
  EXPECT_NEAR(lift.position().x, 0.0f, 1e-4f) << "not pushed aside";
  EXPECT_NEAR(cc.object().position().y, lift.position().y + 0.05f, 0.15f) << "the mover rode up on it";
}

// A moving sphere trigger against a still, turned box: it meets the box when its surface
// reaches the box's corner, and leaves once past it.
TEST_F(PhysicsTest, AMovingSphereTriggerMeetsATurnedBoxAtItsCorner) {
  auto& wall = box("Pillar", {0, 0, 0}, {2, 2, 2});
  wall.setRotation(eng::eulerDegrees({0, 45, 0}));
  auto& senses = this->senses({-3, 0, 0}, 0.5f);
  auto& count = senses.addComponent<ContactCounter>();
  engine.frame(0.02);
  float enteredAt = 0, leftAt = 0;
  for (float x = -3; x < 3; x += 0.01f) {
    senses.setPosition({x, 0, 0});
    const int in = count.enter, out = count.exit;
    engine.frame(0.02);
    if (count.enter > in) enteredAt = x;
    if (count.exit > out) leftAt = x;
  }
  EXPECT_EQ(count.enter, 1);
  EXPECT_EQ(count.exit, 1);
  EXPECT_NEAR(enteredAt, -std::sqrt(2.0f) - 0.5f, 0.02f) << "the corner lies at x = -1.414";
  EXPECT_NEAR(leftAt, std::sqrt(2.0f) + 0.5f, 0.02f);
}

// A moving trigger keeps what is near it between steps: a still box moved into it, one made
// beside it and one it drifts onto are all met, each once, and each left once gone.
TEST_F(PhysicsTest, AMovingTriggerMeetsStillCollidersMovedOrAddedNearIt) {
  auto& senses = this->senses({0, 0, 0}, 1);
  auto& count = senses.addComponent<ContactCounter>();
  auto& moved = box("Moved", {3, 0, 0}, {0.5f, 0.5f, 0.5f});
  auto& ahead = box("Ahead", {0, 0, 1.6f}, {0.5f, 0.5f, 0.5f});
  engine.frame(0.02);
  ASSERT_EQ(count.enter, 0);

  // Small moves of the trigger stay inside what it keeps; the box comes to it.
  senses.setPosition({0.01f, 0, 0});
  moved.setPosition({1.2f, 0, 0});
  engine.frame(0.02);
  EXPECT_EQ(count.enter, 1);
  EXPECT_EQ(count.lastOther, "Moved");

  box("Made", {-1.1f, 0, 0}, {0.5f, 0.5f, 0.5f});
  senses.setPosition({0.02f, 0, 0});
  engine.frame(0.02);
  EXPECT_EQ(count.enter, 2);
  EXPECT_EQ(count.lastOther, "Made");

  senses.setPosition({0.02f, 0, 0.4f});  // reaches "Ahead" (its near face at z = 1.35)
  engine.frame(0.02);
  EXPECT_EQ(count.enter, 3);
  EXPECT_EQ(count.lastOther, "Ahead");
  EXPECT_EQ(count.exit, 0);

  moved.setPosition({3, 0, 0});
  engine.frame(0.02);
  EXPECT_EQ(count.exit, 1) << "the moved box left";
  ahead.setActive(false);
  engine.frame(0.02);
  EXPECT_EQ(count.exit, 1) << "a collider switched off ends its contact silently";
  EXPECT_EQ(count.enter, 3);
}

// A creature's senses widened over a field of 150 crates (more than any moving trigger had
// near it before, and more than a small list holds) take them all in a step that allocates
// nothing: the lists a step keeps have room for every collider in the world.
TEST_F(PhysicsTest, WideSensesMeetingMoreCollidersThanEverAllocateNothingInAStep) {
  for (int i = 0; i < 150; ++i)
    box("B" + std::to_string(i), {2.0f * static_cast<float>(i % 10), 0, 2.0f * static_cast<float>(i / 10)},
        {0.5f, 0.5f, 0.5f});
  auto& senses = this->senses({-200, 0, -200}, 40);
  auto& count = senses.addComponent<ContactCounter>();
  engine.run(5, 0.02);
  ASSERT_EQ(count.enter, 0);
  const uint64_t before = testing_heap::allocations();
  for (int f = 0; f < 5; ++f) {
    senses.setPosition({10.0f + 0.3f * static_cast<float>(f), 0, 15});
    engine.frame(0.02);
  }
  EXPECT_EQ(testing_heap::allocations() - before, 0u);
  EXPECT_EQ(count.enter, 150);
  EXPECT_EQ(count.stay, 4 * 150);
}

// Writes each contact it hears of as "E:", "S:" or "X:" and the other object's name.
class ContactLog : public eng::ComponentOf<ContactLog> {
 public:
  static constexpr const char* kTypeName = "ContactLog";
  std::vector<std::string> lines;
  void onTriggerEnter(eng::Collider& c) override { lines.push_back("E:" + c.object().name()); }
  void onTriggerStay(eng::Collider& c) override { lines.push_back("S:" + c.object().name()); }
  void onTriggerExit(eng::Collider& c) override { lines.push_back("X:" + c.object().name()); }
};

// Paths of the senses below, by step: where the sphere's centre is.
struct SensesPath {
  const char* name;
  int steps;
  Vec3 (*at)(float step);
};
const SensesPath kSensesPaths[] = {
    // Forward along x with a sideways weave, fast enough to leave its broadphase node often.
    {"Walk", 101, [](float s) { return Vec3{-1.0f + 0.09f * s, 0.2f, 0.6f * std::sin(0.15f * s)}; }},
    // Swaying back and forth as it creeps on: crates met and let go of again while the sphere
    // stays near where it last looked for its neighbours, and answers kept from one place are
    // asked again from another on either side of it.
    {"Sway", 131, [](float s) { return Vec3{0.8f + 0.035f * s + 0.45f * std::sin(0.7f * s), 0.2f, 0.3f * std::cos(0.45f * s)}; }},
};
class SensesPathTest : public PhysicsTest, public ::testing::WithParamInterface<SensesPath> {};
INSTANTIATE_TEST_SUITE_P(Physics, SensesPathTest, ::testing::ValuesIn(kSensesPaths),
                         [](const auto& info) { return std::string(info.param.name); });

// The monster's senses go through a field of crates made in an order unlike where they stand:
// each step reports, in the crates' creation order, an enter for each crate newly touched and a
// stay for each still touched, then a leave for each let go of in the order they were met. The
// expected contacts come from the geometry alone (the sphere's distance to each crate).
TEST_P(SensesPathTest, AMovingTriggerReportsEveryContactInCreationOrder) {
  struct Crate {
    std::string name;
    Vec3 pos, size;
  };
  const std::vector<Crate> crates = {
      {"C0", {6.0f, 0, 0.5f}, {1, 1, 1}},     {"C1", {1.0f, 0, -0.9f}, {0.6f, 2, 0.6f}},
      {"C2", {3.5f, 0, 0.2f}, {2, 1, 0.3f}},  {"C3", {0.2f, 0, 1.1f}, {0.5f, 0.5f, 0.5f}},
      {"C4", {4.6f, 0, -1.0f}, {0.4f, 3, 1}}, {"C5", {2.2f, 0.8f, 0}, {0.3f, 0.3f, 0.3f}},
      {"C6", {7.4f, 0, -0.3f}, {1, 1, 2}},    {"C7", {5.2f, 0, 1.4f}, {0.8f, 0.8f, 0.8f}},
  };
  for (const Crate& c : crates) box(c.name, c.pos, c.size);
  const float radius = 1.2f;
  auto& senses = this->senses({0, 0, 0}, radius);
  auto& log = senses.addComponent<ContactLog>();

  auto touches = [&](const Crate& c, Vec3 at) {
    const Vec3 nearest = glm::clamp(at, c.pos - c.size * 0.5f, c.pos + c.size * 0.5f);
    return glm::distance(at, nearest) - radius;
  };
  std::vector<std::string> met;  // the model's pairs, in the order they met
  int checked = 0;
  for (int step = 0; step < GetParam().steps; ++step) {
    const Vec3 at = GetParam().at(static_cast<float>(step));
    senses.setPosition(at);
    log.lines.clear();
    engine.frame(0.02);
    std::vector<std::string> expected, touching;
    bool nearEdge = false;
    for (const Crate& c : crates) {
      const float gap = touches(c, at);
      nearEdge = nearEdge || std::abs(gap) < 1e-3f;
      if (gap > 1e-4f) continue;
      touching.push_back(c.name);
      const bool known = std::find(met.begin(), met.end(), c.name) != met.end();
      expected.push_back((known ? "S:" : "E:") + c.name);
      if (!known) met.push_back(c.name);
    }
    for (auto it = met.begin(); it != met.end();) {
      if (std::find(touching.begin(), touching.end(), *it) != touching.end()) {
        ++it;
        continue;
      }
      expected.push_back("X:" + *it);
      it = met.erase(it);
    }
    ASSERT_FALSE(nearEdge) << "the path grazes a crate at step " << step << ": move the crate";
    EXPECT_EQ(log.lines, expected) << "at step " << step;
    if (!touching.empty()) ++checked;
  }
  EXPECT_GT(checked, 50) << "the path should keep meeting crates";
}

// Still triggers in a row across many grid cells on both sides of the origin (some over a cell
// border, one over the whole level) while the player walks the row's length and a creature's
// wide senses stand over all of it: every trigger the player passes hears one enter, stays
// and one leave from it; the one out of the player's way hears nothing from it; the senses
// touch every trigger, each once, from the first step on.
TEST_F(PhysicsTest, StillTriggersInAnyCellMeetWhatWalksThroughThem) {
  std::vector<ContactLog*> logs;
  std::vector<float> xs;
  for (int i = 0; i < 12; ++i) {
    xs.push_back(-22.05f + 4.0f * i + (i % 4) * 0.97f);  // on and just past cell borders
    logs.push_back(&box("Trig" + std::to_string(i), {xs.back(), 1, 0}, {1.2f, 2, 1}, true).addComponent<ContactLog>());
  }
  auto& aside = box("Aside", {0, 1, 9}, {1.2f, 2, 1}, true).addComponent<ContactLog>();
  auto& whole = box("Whole", {0, 1, 0}, {120, 4, 120}, true).addComponent<ContactLog>();
  senses({0, 30, 40}, 60);
  auto& cc = mover({-26, 0, 0});
  // The capsule (radius 0.4) touches a trigger (1.2 wide) while their centres are under 1 m
  // apart; the walk's steps never bring them within a hair of exactly 1 m.
  std::vector<std::string> expected(xs.size());
  for (int f = 0; f < 560; ++f) {
    const float x = -26.0f + 0.1f * static_cast<float>(f + 1);
    cc.object().setPosition({x, 0, 0});
    engine.frame(0.02);
    for (size_t i = 0; i < xs.size(); ++i) {
      const bool in = std::abs(x - xs[i]) < 1.0f;
      std::string& e = expected[i];
      if (in) e += e.empty() || e.back() == 'X' ? 'E' : 'S';
      else if (!e.empty() && e.back() != 'X') e += 'X';
    }
  }
  auto fromPlayer = [](const ContactLog& l) {
    std::string s;
    for (const std::string& line : l.lines)
      if (line.ends_with(":Player")) s += line[0];
    return s;
  };
  auto countOf = [](const ContactLog& l, const std::string& line) {
    return std::count(l.lines.begin(), l.lines.end(), line);
  };
  for (size_t i = 0; i < logs.size(); ++i) {
    EXPECT_EQ(fromPlayer(*logs[i]), expected[i]) << "Trig" << i;
    EXPECT_EQ(expected[i].size(), 21u) << "Trig" << i << ": twenty steps inside, then the leave";
    EXPECT_EQ(countOf(*logs[i], "E:Senses"), 1) << "Trig" << i;
    EXPECT_EQ(countOf(*logs[i], "X:Senses"), 0) << "Trig" << i;
  }
  EXPECT_EQ(fromPlayer(aside), "");
  EXPECT_EQ(countOf(aside, "E:Senses"), 1);
  const std::string p = fromPlayer(whole);
  EXPECT_EQ(p.substr(0, 2), "ES");
  EXPECT_EQ(p.find('X'), std::string::npos) << "the player never leaves the level's volume";
}

// The trigger switch of a collider already in the world counts from the next physics step,
// either way.
TEST_F(PhysicsTest, ATriggerSwitchedInPlayCountsFromTheNextStep) {
  auto& vol = box("Volume", {0, 1, 0}, {3, 3, 3});
  auto& log = vol.addComponent<ContactLog>();
  mover({0, 0, 0});
  auto* b = vol.getComponent<eng::BoxCollider>();
  engine.run(2, 0.02);
  EXPECT_TRUE(log.lines.empty()) << "a solid box hears of no contacts";
  b->isTrigger = true;
  engine.run(2, 0.02);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"E:Player", "S:Player"}));
  log.lines.clear();
  b->isTrigger = false;
  engine.run(2, 0.02);
  EXPECT_EQ(log.lines, std::vector<std::string>{"X:Player"});
}

// A still trigger volume 3 m beside the player has one of its shape fields written in play, in
// code or through the registry (as a scene event or a scenario does): the next physics step
// sees the new shape or place and reports the contact; writing the same value again reports
// nothing new; writing the old value back lets go of the player.
struct ShapeWrite {
  const char* name;
  const char* shape;  // "box", "sphere" or "capsule"
  const char* field;
  eng::Json value;    // reaches the player standing at the origin
  eng::Json before;   // the field's value when made
};

class ShapeWriteTest : public PhysicsTest, public ::testing::WithParamInterface<std::tuple<ShapeWrite, bool>> {};

TEST_P(ShapeWriteTest, AWrittenShapeFieldCountsFromTheNextStep) {
  const auto& [k, byRegistry] = GetParam();
  auto& o = engine.createObject("Volume");
  o.setPosition({3, 1, 0});
  eng::Collider* c = nullptr;
  if (std::string(k.shape) == "box") c = &o.addComponent<eng::BoxCollider>();
  else if (std::string(k.shape) == "sphere") c = &o.addComponent<eng::SphereCollider>();
  else c = &o.addComponent<eng::CapsuleCollider>();
  c->isTrigger = true;
  const eng::FieldInfo* f = c->type().findField(k.field);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->set(*c, k.before, eng::FieldContext{}).ok());
  auto& log = o.addComponent<ContactLog>();
  mover({0, 0, 0});
  engine.run(2, 0.02);
  ASSERT_TRUE(log.lines.empty()) << "made out of reach";

  auto write = [&](const eng::Json& v) {
    if (byRegistry) {
      ASSERT_TRUE(f->set(*c, v, eng::FieldContext{}).ok());
    } else if (std::string(k.field) == "center") {
      c->center = Vec3(v[0].get<float>(), v[1].get<float>(), v[2].get<float>());
    } else if (std::string(k.field) == "size") {
      static_cast<eng::BoxCollider*>(c)->size = Vec3(v[0].get<float>(), v[1].get<float>(), v[2].get<float>());
    } else if (std::string(k.field) == "radius") {
      if (auto* sp = dynamic_cast<eng::SphereCollider*>(c)) sp->radius = v.get<float>();
      else static_cast<eng::CapsuleCollider*>(c)->radius = v.get<float>();
    } else {
      static_cast<eng::CapsuleCollider*>(c)->height = v.get<float>();
    }
  };
  write(k.value);
  engine.frame(0.02);
  EXPECT_EQ(log.lines, std::vector<std::string>{"E:Player"});
  write(k.value);
  engine.frame(0.02);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"E:Player", "S:Player"})) << "the same value again changes nothing";
  write(k.before);
  engine.frame(0.02);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"E:Player", "S:Player", "X:Player"}));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ShapeWriteTest,
    ::testing::Combine(::testing::Values(ShapeWrite{"BoxCentre", "box", "center", {-3, 0, 0}, {0, 0, 0}},
                                         ShapeWrite{"BoxSize", "box", "size", {6, 1, 1}, {1, 1, 1}},
                                         ShapeWrite{"SphereCentre", "sphere", "center", {-2.5, 0, 0}, {0, 0, 0}},
                                         ShapeWrite{"SphereRadius", "sphere", "radius", 3, 0.5},
                                         ShapeWrite{"CapsuleCentre", "capsule", "center", {-3, 0, 0}, {0, 0, 0}},
                                         ShapeWrite{"CapsuleRadius", "capsule", "radius", 2.8, 0.5}),
                       ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "ByRegistry" : "InCode");
    });

// On its enter, a component adds a handler to its object and removes another: the one added
// hears from the next contact on, the one removed nothing more, the one already there everything.
class RearrangesOnEnter : public eng::ComponentOf<RearrangesOnEnter> {
 public:
  static constexpr const char* kTypeName = "RearrangesOnEnter";
  eng::Component* toRemove = nullptr;
  ContactLog* added = nullptr;
  void onTriggerEnter(eng::Collider&) override {
    added = &object().addComponent<ContactLog>();
    if (toRemove) object().removeComponent(*toRemove);
  }
};

TEST_F(PhysicsTest, HandlersAddedOrRemovedByAHandlerCountFromTheNextContact) {
  auto& vol = box("Volume", {0, 1, 0}, {2, 2, 2}, true);
  auto& first = vol.addComponent<ContactLog>();
  auto& changer = vol.addComponent<RearrangesOnEnter>();
  auto& removed = vol.addComponent<ContactCounter>();
  auto& last = vol.addComponent<ContactLog>();
  changer.toRemove = &removed;
  auto& cc = mover({-5, 0, 0});
  engine.frame(0.02);
  cc.object().setPosition({0, 0, 0});
  engine.run(3, 0.02);
  ASSERT_NE(changer.added, nullptr);
  const std::vector<std::string> all{"E:Player", "S:Player", "S:Player"};
  EXPECT_EQ(first.lines, all);
  EXPECT_EQ(last.lines, all);
  EXPECT_EQ(changer.added->lines, (std::vector<std::string>{"S:Player", "S:Player"}));
  EXPECT_EQ(vol.contactListeners().size(), 4u) << "the removed handler left the list at the end of the frame";

  // An object whose last handler goes stops being told, its contacts going on.
  auto& moverLog = cc.object().addComponent<ContactLog>();
  engine.frame(0.02);
  EXPECT_EQ(moverLog.lines, std::vector<std::string>{"S:Volume"});
  cc.object().removeComponent(moverLog);
  engine.frame(0.02);
  EXPECT_FALSE(cc.object().hasContactListeners());
  EXPECT_EQ(first.lines.back(), "S:Player");
}

}  // namespace

namespace {

// One sweep of the mover's capsule (radius 0.4, height 2) against one solid shape.
struct SweepCase {
  const char* name;
  bool sphere;       // a sphere of radius size.x, else a box of full extents `size`
  Vec3 at, size;
  Vec3 turnDegrees;  // Euler degrees of the shape's object
  Vec3 from, delta;  // the capsule's centre and its displacement
};

const SweepCase kSweepCases[] = {
    {"down onto a floor", false, {0, -0.5f, 0}, {10, 1, 10}, {0, 0, 0}, {0, 1.5f, 0}, {0, -1, 0}},
    {"head-on into a wall", false, {0, 1, 3}, {6, 2, 0.5f}, {0, 0, 0}, {0, 1, 0}, {0, 0, 4}},
    {"a wall at a shallow angle", false, {0, 1, 3}, {6, 2, 0.5f}, {0, 0, 0}, {-2, 1, 1}, {4, 0, 1.8f}},
    {"diagonally onto a vertical edge", false, {2, 1, 2}, {1, 2, 1}, {0, 0, 0}, {0, 1, 0}, {2, 0, 2}},
    {"onto the edge of a turned box", false, {2, 1, 2}, {1, 2, 1}, {0, 30, 0}, {0, 1, 0}, {3, 0, 3}},
    {"the top edge of a step at the feet", false, {0, 0.1f, 2}, {4, 0.2f, 1}, {0, 0, 0}, {0, 1.05f, 0}, {0, 0, 3}},
    {"a step's face at the knees", false, {0, 0.25f, 2}, {4, 0.5f, 1}, {0, 0, 0}, {0, 1.01f, 0}, {0, 0, 3}},
    {"down onto a step's top edge", false, {0, 0.1f, 0.6f}, {4, 0.2f, 1}, {0, 0, 0}, {0, 1.5f, 0}, {0, -1, 0}},
    {"down onto a 30 degree slope", false, {0, 0, 0}, {6, 0.5f, 6}, {30, 0, 0}, {0, 3, 0}, {0, -3, 0}},
    {"across into a 30 degree slope", false, {0, 0, 3}, {6, 0.5f, 6}, {30, 0, 0}, {0, 1.2f, -1}, {0, 0, 4}},
    {"across into a 60 degree slope", false, {0, 0, 3}, {6, 0.5f, 6}, {60, 0, 0}, {0, 1.2f, -1}, {0, 0, 4}},
    {"onto a corner of a box turned twice", false, {0, 0, 2}, {1, 1, 1}, {35, 45, 0}, {0, 0.6f, -1}, {0, 0, 4}},
    {"up into a ceiling", false, {0, 3, 0}, {4, 0.3f, 4}, {0, 0, 0}, {0, 1, 0}, {0, 2, 0}},
    {"a thin panel", false, {0, 1, 2}, {4, 2, 0.05f}, {0, 0, 0}, {0, 1, 0}, {0, 0, 3}},
    {"a post turned a little", false, {1, 1, 3}, {0.3f, 2, 0.3f}, {0, 10, 0}, {0.5f, 1, 0}, {0.4f, 0, 5}},
    {"head-on into a sphere", true, {0, 1, 3}, {0.5f, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 4}},
    {"a sphere by its top cap", true, {0, 2.6f, 2}, {0.5f, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 4}},
    {"past a box without touching", false, {2, 1, 2}, {1, 2, 1}, {0, 0, 0}, {0, 1, 0}, {0, 0, 4}},
    {"away from a wall it touches", false, {0, 1, 0.6505f}, {6, 2, 0.5f}, {0, 0, 0}, {0, 1, 0}, {0, 0, -1}},
    {"along a wall it touches", false, {0, 1, 0.6505f}, {6, 2, 0.5f}, {0, 0, 0}, {0, 1, 0}, {2, 0, 0}},
};

}  // namespace

// The cameras' sphere sweep over the same shapes: a small sphere (a camera's) and one as wide
// as the capsule, which starts touching the walls of the last two cases.
TEST_F(PhysicsTest, ClosedFormSphereSweepsMatchTheGeneralSweep) {
  for (const float radius : {0.2f, 0.4f}) {
    for (const SweepCase& k : kSweepCases) {
      SCOPED_TRACE(std::string(k.name) + ", radius " + std::to_string(radius));
      eng::Engine e;
      eng::PhysicsWorld& w = eng::physicsOf(e);
      auto& shape = e.createObject("Shape");
      shape.setPosition(k.at);
      shape.setRotation(eng::eulerDegrees(k.turnDegrees));
      if (k.sphere) shape.addComponent<eng::SphereCollider>().radius = k.size.x;
      else shape.addComponent<eng::BoxCollider>().size = k.size;
      e.frame(0.02);
      eng::RaycastHit closed, general;
      const bool hc = w.sphereCast(k.from, k.from + k.delta, radius, eng::kAllLayers, &closed);
      const bool hg = w.sphereCast(k.from, k.from + k.delta, radius, eng::kAllLayers, &general, nullptr, true);
      ASSERT_EQ(hc, hg);
      if (!hc) continue;
      EXPECT_EQ(closed.collider, general.collider);
      EXPECT_NEAR(closed.distance, general.distance, 2e-4f);
      if (general.distance > 0) {
        EXPECT_GT(glm::dot(closed.normal, general.normal), 0.9999f);
        // Where a face meets the sphere the point is where the sphere stopped, on the shape.
        const Vec3 stop = k.from + glm::normalize(k.delta) * closed.distance;
        EXPECT_NEAR(glm::distance(closed.point, stop), radius, 2e-3f);
      }
    }
  }
}

TEST_F(PhysicsTest, ClosedFormMoverSweepsMatchTheGeneralSweep) {
  for (const SweepCase& k : kSweepCases) {
    SCOPED_TRACE(k.name);
    eng::Engine e;
    eng::PhysicsWorld& w = eng::physicsOf(e);
    auto& shape = e.createObject("Shape");
    shape.setPosition(k.at);
    shape.setRotation(eng::eulerDegrees(k.turnDegrees));
    if (k.sphere) {
      auto& s = shape.addComponent<eng::SphereCollider>();
      s.radius = k.size.x;
      s.setEnabled(false);
      s.setEnabled(true);
    } else {
      auto& b = shape.addComponent<eng::BoxCollider>();
      b.size = k.size;
      b.setEnabled(false);
      b.setEnabled(true);
    }
    auto& cc = moverIn(e, k.from - Vec3(0, 1, 0));

    eng::RaycastHit closed, general;
    const float fc = w.sweepMover(cc, k.from, k.delta, &closed);
    const float fg = w.sweepMover(cc, k.from, k.delta, &general, true);
    const float len = glm::length(k.delta);
    EXPECT_NEAR(fc * len, fg * len, 2e-4f) << "travel: closed " << fc * len << ", general " << fg * len;
    EXPECT_EQ(fc < 1, fg < 1);
    if (fc < 1 && fg < 1) {
      EXPECT_EQ(closed.collider, general.collider);
      EXPECT_GT(glm::dot(closed.normal, general.normal), 0.9999f)
          << "normals (" << closed.normal.x << ", " << closed.normal.y << ", " << closed.normal.z << ") and ("
          << general.normal.x << ", " << general.normal.y << ", " << general.normal.z << ")";
      // Where a face meets the capsule's side the touching points form a line and either sweep
      // may report any of them: the point must lie on the capsule where it stopped, in the
      // general sweep's tangent plane, and on the shape.
      const Vec3 stop = k.from + k.delta * fc;
      const Vec3 segA = stop - Vec3(0, 0.6f, 0), segB = stop + Vec3(0, 0.6f, 0);
      const Vec3 axis = segB - segA;
      const float t = std::clamp(glm::dot(closed.point - segA, axis) / glm::dot(axis, axis), 0.0f, 1.0f);
      EXPECT_NEAR(glm::distance(closed.point, segA + axis * t), 0.4f, 2e-3f) << "the point is off the capsule";
      EXPECT_NEAR(glm::dot(closed.point - general.point, general.normal), 0.0f, 2e-3f);
      const Vec3 local = glm::conjugate(eng::eulerDegrees(k.turnDegrees)) * (closed.point - k.at);
      const Vec3 half = k.sphere ? Vec3(0) : k.size * 0.5f;
      const float outside = glm::length(local - glm::clamp(local, -half, half)) - (k.sphere ? k.size.x : 0.0f);
      EXPECT_LT(outside, 2e-3f) << "the point is off the shape";
    }

    // The world's sweep took the closed form: the shape's own sweep gives the same fraction.
    // Boxes keep a margin of at most 0.04, less for thin ones, inside their extents.
    eng::RoundedBox rounded{k.at, eng::eulerDegrees(k.turnDegrees), Vec3(0), k.size.x};
    if (!k.sphere) {
      const float m = std::min(0.04f, 0.1f * 0.5f * std::min({k.size.x, k.size.y, k.size.z}));
      rounded.half = k.size * 0.5f - Vec3(m);
      rounded.rounding = m;
    }
    eng::SweepHit own{};
    const eng::SweepOutcome outcome =
        eng::sweepCapsule({k.from - Vec3(0, 0.6f, 0), k.from + Vec3(0, 0.6f, 0), 0.4f}, k.delta, rounded, own);
    ASSERT_NE(outcome, eng::SweepOutcome::Unsure);
    EXPECT_EQ(outcome == eng::SweepOutcome::Hit && glm::dot(own.normal, k.delta) <= 0, fc < 1);
    if (fc < 1) {
      EXPECT_NEAR(own.fraction, fc, 1e-5f);
    }
  }
}

// The exact segment-box distance against a dense walk along the segment.
TEST(SegmentBoxDistance, MatchesADenseWalkAlongTheSegment) {
  struct Case {
    const char* name;
    Vec3 a, b;
    Vec3 half;
    Vec3 turnDegrees;
  };
  const Case cases[] = {
      {"parallel to a face", {-2, 1.5f, 0}, {2, 1.5f, 0}, {1, 1, 1}, {0, 0, 0}},
      {"crossing an edge diagonally", {-3, 2, 0.5f}, {1, 3, 0.2f}, {1, 1, 1}, {0, 0, 0}},
      {"past a corner", {2, 2, -3}, {2, 2, 3}, {1, 0.5f, 1}, {0, 0, 0}},
      {"past a corner of a turned box", {2, 1.2f, -3}, {1.5f, 2, 3}, {1, 0.5f, 1}, {20, 45, 10}},
      {"through the box", {-3, 0.2f, 0}, {3, -0.1f, 0.3f}, {1, 1, 1}, {0, 30, 0}},
      {"one end inside", {0, 0, 0}, {0, 3, 3}, {1, 1, 1}, {0, 0, 0}},
      {"a point", {2, 2, 2}, {2, 2, 2}, {1, 1, 1}, {0, 0, 0}},
      {"a point by a turned box", {1.6f, 1.2f, -0.4f}, {1.6f, 1.2f, -0.4f}, {1, 0.5f, 1}, {20, 45, 10}},
      {"a box of no size", {-1, 1, 0}, {1, 1, 0.5f}, {0, 0, 0}, {0, 0, 0}},
      {"along an edge, beyond it", {1.5f, 1.5f, -4}, {1.5f, 1.5f, 4}, {1, 1, 1}, {0, 0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const eng::RoundedBox box{{0.3f, -0.2f, 0.1f}, eng::eulerDegrees(k.turnDegrees), k.half, 0};
    auto distance = [&](Vec3 p) {
      const Vec3 l = glm::conjugate(box.rotation) * (p - box.center);
      return glm::length(l - glm::clamp(l, -box.half, box.half));
    };
    float best = 1e9f;
    for (int i = 0; i <= 20000; ++i) best = std::min(best, distance(glm::mix(k.a, k.b, i / 20000.0f)));
    const eng::SegmentBoxClosest c = eng::closestSegmentBox(k.a, k.b, box);
    EXPECT_NEAR(c.distance, best, 1e-3f);
    EXPECT_LE(c.distance, best + 1e-5f) << "not the closest";
    EXPECT_NEAR(glm::distance(c.onSegment, c.onBox), c.distance, 1e-4f);
    EXPECT_NEAR(distance(c.onSegment), c.distance, 1e-4f) << "the segment's point is not where the distance is";
    EXPECT_LT(distance(c.onBox), 1e-4f) << "the box's point is off the box";
    const Vec3 ab = k.b - k.a;
    const float along = glm::dot(ab, ab) > 0 ? glm::dot(c.onSegment - k.a, ab) / glm::dot(ab, ab) : 0.0f;
    EXPECT_LT(glm::distance(c.onSegment, k.a + ab * std::clamp(along, 0.0f, 1.0f)), 1e-4f) << "off the segment";
  }
}

// The closed-form touch tests against Bullet's contact test over placements of the level's
// simple shapes: touching, just apart, at corners and edges (which a box's margin rounds),
// turned, one inside the other.
namespace {

enum class Kind { Sphere, Box, Capsule };

struct ShapeAt {
  Kind kind;
  Vec3 size;  // sphere: radius in x; box: half extents; capsule: radius, half the segment
  Vec3 at;
  Vec3 turnDegrees{0};
};

struct TouchCase {
  const char* name;
  ShapeAt a, b;
  bool touching;  // what Bullet's test finds, as worked out by hand
};

constexpr float kRootHalf = 0.70710678f;

const TouchCase kTouchCases[] = {
    {"sphere into a box face", {Kind::Sphere, {0.5f, 0, 0}, {1.499f, 0, 0}}, {Kind::Box, {1, 1, 1}, {0, 0, 0}}, true},
    {"sphere just off a box face", {Kind::Sphere, {0.5f, 0, 0}, {1.5005f, 0, 0}}, {Kind::Box, {1, 1, 1}, {0, 0, 0}}, false},
    {"sphere reaching a sharp corner the margin rounds off",
     {Kind::Sphere, {0.5f, 0, 0}, Vec3(1 + 0.5f / 1.7320508f - 0.001f)}, {Kind::Box, {1, 1, 1}, {0, 0, 0}}, false},
    {"sphere well onto a corner", {Kind::Sphere, {0.5f, 0, 0}, Vec3(1 + 0.4f / 1.7320508f)}, {Kind::Box, {1, 1, 1}, {0, 0, 0}}, true},
    {"sphere inside a box", {Kind::Sphere, {0.5f, 0, 0}, {0.2f, 0.1f, 0}}, {Kind::Box, {1, 1, 1}, {0, 0, 0}}, true},
    {"sphere onto the rounded edge of a turned box", {Kind::Sphere, {0.5f, 0, 0}, {0.96f * 1.4142136f + 0.54f - 0.005f, 0, 0}},
     {Kind::Box, {1, 1, 1}, {0, 0, 0}, {0, 45, 0}}, true},
    {"sphere just off the rounded edge of a turned box", {Kind::Sphere, {0.5f, 0, 0}, {0.96f * 1.4142136f + 0.54f + 0.005f, 0, 0}},
     {Kind::Box, {1, 1, 1}, {0, 0, 0}, {0, 45, 0}}, false},
    {"capsule side into a box face", {Kind::Capsule, {0.4f, 0.6f, 0}, {1.399f, 0, 0}}, {Kind::Box, {1, 1, 1}, {0, 0, 0}}, true},
    {"capsule side just off a box face", {Kind::Capsule, {0.4f, 0.6f, 0}, {1.4005f, 0, 0}}, {Kind::Box, {1, 1, 1}, {0, 0, 0}}, false},
    {"lying capsule's cap into a face", {Kind::Capsule, {0.4f, 0.6f, 0}, {1.999f, 0, 0}, {0, 0, 90}}, {Kind::Box, {1, 1, 1}, {0, 0, 0}}, true},
    {"lying capsule's cap just off a face", {Kind::Capsule, {0.4f, 0.6f, 0}, {2.002f, 0, 0}, {0, 0, 90}}, {Kind::Box, {1, 1, 1}, {0, 0, 0}}, false},
    {"capsule along a box's rounded edge", {Kind::Capsule, {0.4f, 0.6f, 0}, Vec3(0.96f + 0.44f * kRootHalf - 0.002f, 0.96f + 0.44f * kRootHalf - 0.002f, 0), {90, 0, 0}},
     {Kind::Box, {1, 1, 1}, {0, 0, 0}}, true},
    {"capsule just off a box's rounded edge", {Kind::Capsule, {0.4f, 0.6f, 0}, Vec3(0.96f + 0.44f * kRootHalf + 0.002f, 0.96f + 0.44f * kRootHalf + 0.002f, 0), {90, 0, 0}},
     {Kind::Box, {1, 1, 1}, {0, 0, 0}}, false},
    {"capsule inside a turned box", {Kind::Capsule, {0.4f, 0.6f, 0}, {0.1f, 0, 0}}, {Kind::Box, {2, 2, 2}, {0, 0, 0}, {20, 30, 10}}, true},
    {"capsule past a turned box's corner", {Kind::Capsule, {0.4f, 0.6f, 0}, {2.2f, 0, 0}}, {Kind::Box, {1, 1, 1}, {0, 0, 0}, {35, 45, 0}}, false},
    {"sphere against a capsule's side", {Kind::Sphere, {0.3f, 0, 0}, {0.699f, 0.3f, 0}}, {Kind::Capsule, {0.4f, 0.6f, 0}, {0, 0, 0}}, true},
    {"sphere just off a capsule's side", {Kind::Sphere, {0.3f, 0, 0}, {0.701f, 0.3f, 0}}, {Kind::Capsule, {0.4f, 0.6f, 0}, {0, 0, 0}}, false},
    {"sphere on a capsule's cap", {Kind::Sphere, {0.3f, 0, 0}, {0, 1.299f, 0}}, {Kind::Capsule, {0.4f, 0.6f, 0}, {0, 0, 0}}, true},
    {"sphere just over a capsule's cap", {Kind::Sphere, {0.3f, 0, 0}, {0, 1.301f, 0}}, {Kind::Capsule, {0.4f, 0.6f, 0}, {0, 0, 0}}, false},
    {"two capsules side by side", {Kind::Capsule, {0.4f, 0.6f, 0}, {0.799f, 0.2f, 0}}, {Kind::Capsule, {0.4f, 0.6f, 0}, {0, 0, 0}}, true},
    {"two capsules just apart", {Kind::Capsule, {0.4f, 0.6f, 0}, {0.801f, 0.2f, 0}}, {Kind::Capsule, {0.4f, 0.6f, 0}, {0, 0, 0}}, false},
    {"crossed capsules", {Kind::Capsule, {0.4f, 0.6f, 0}, {0.799f, 0, 0}, {90, 0, 0}}, {Kind::Capsule, {0.4f, 0.6f, 0}, {0, 0, 0}}, true},
    {"crossed capsules just apart", {Kind::Capsule, {0.4f, 0.6f, 0}, {0.801f, 0, 0}, {90, 0, 0}}, {Kind::Capsule, {0.4f, 0.6f, 0}, {0, 0, 0}}, false},
    {"capsules end to end", {Kind::Capsule, {0.4f, 0.6f, 0}, {0, 1.999f, 0}}, {Kind::Capsule, {0.4f, 0.6f, 0}, {0, 0, 0}}, true},
    {"two spheres overlapping", {Kind::Sphere, {0.5f, 0, 0}, {0.79f, 0, 0}}, {Kind::Sphere, {0.3f, 0, 0}, {0, 0, 0}}, true},
    {"two spheres a hair apart", {Kind::Sphere, {0.5f, 0, 0}, {0.80005f, 0, 0}}, {Kind::Sphere, {0.3f, 0, 0}, {0, 0, 0}}, false},
    {"one sphere in another", {Kind::Sphere, {0.5f, 0, 0}, {0, 0, 0}}, {Kind::Sphere, {0.3f, 0, 0}, {0.05f, 0, 0}}, true},
    {"boxes face to face, overlapping", {Kind::Box, {0.5f, 0.5f, 0.5f}, {1.499f, 0, 0}}, {Kind::Box, {1, 1, 1}, {0, 0, 0}}, true},
    {"boxes face to face, just apart", {Kind::Box, {0.5f, 0.5f, 0.5f}, {1.5005f, 0, 0}}, {Kind::Box, {1, 1, 1}, {0, 0, 0}}, false},
    {"boxes edge to edge, sharp edges overlapping", {Kind::Box, {0.5f, 0.5f, 0.5f}, {1.499f, 1.499f, 0}}, {Kind::Box, {1, 1, 1}, {0, 0, 0}}, false},
    {"turned box's corner deep in a face", {Kind::Box, {0.5f, 0.5f, 0.5f}, {1 + 0.5f * 1.4142136f - 0.03f, 0, 0}, {0, 0, 45}},
     {Kind::Box, {1, 1, 1}, {0, 0, 0}}, true},
    {"small box inside a big one", {Kind::Box, {0.2f, 0.2f, 0.2f}, {0.1f, 0.3f, 0}, {10, 20, 30}}, {Kind::Box, {1, 1, 1}, {0, 0, 0}}, true},
};

std::unique_ptr<btCollisionShape> shapeFor(const ShapeAt& s) {
  switch (s.kind) {
    case Kind::Sphere: return std::make_unique<btSphereShape>(s.size.x);
    case Kind::Box: return std::make_unique<btBoxShape>(btVector3(s.size.x, s.size.y, s.size.z));
    case Kind::Capsule: return std::make_unique<btCapsuleShape>(s.size.x, 2 * s.size.y);
  }
  return nullptr;
}

void place(btCollisionObject& o, const ShapeAt& s) {
  const eng::Quat q = eng::eulerDegrees(s.turnDegrees);
  btTransform t;
  t.setOrigin({s.at.x, s.at.y, s.at.z});
  t.setRotation({q.x, q.y, q.z, q.w});
  o.setWorldTransform(t);
}

struct AnyTouch : btCollisionWorld::ContactResultCallback {
  bool found = false;
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int, const btCollisionObjectWrapper*,
                           int, int) override {
    if (cp.getDistance() <= eng::kTouchGap) found = true;
    return 0;
  }
};

}  // namespace

TEST(ClosedFormTouch, MatchesBulletsContactTest) {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btCollisionWorld world(&dispatcher, &broadphase, &config);
  for (const TouchCase& k : kTouchCases) {
    SCOPED_TRACE(k.name);
    auto sa = shapeFor(k.a), sb = shapeFor(k.b);
    btCollisionObject a, b;
    a.setCollisionShape(sa.get());
    b.setCollisionShape(sb.get());
    place(a, k.a);
    place(b, k.b);
    AnyTouch general;
    world.contactPairTest(&a, &b, general);
    EXPECT_EQ(general.found, k.touching) << "Bullet's test";
    for (bool swapped : {false, true}) {
      const eng::Touch closed = swapped ? eng::touchInClosedForm(b, a) : eng::touchInClosedForm(a, b);
      if (closed == eng::Touch::Unsure) {
        EXPECT_TRUE(k.a.kind == Kind::Box && k.b.kind == Kind::Box) << "only two boxes may leave it to Bullet";
        continue;
      }
      EXPECT_EQ(closed == eng::Touch::Touching, k.touching) << (swapped ? "swapped" : "in order");
    }
  }
}

// A shape without a closed form is left to the general test.
TEST(ClosedFormTouch, OtherShapesAreLeftToBullet) {
  btCylinderShape cylinder({0.5f, 1, 0.5f});
  btSphereShape sphere(0.5f);
  btCollisionObject a, b;
  a.setCollisionShape(&cylinder);
  b.setCollisionShape(&sphere);
  EXPECT_EQ(eng::touchInClosedForm(a, b), eng::Touch::Unsure);
  EXPECT_EQ(eng::touchInClosedForm(b, a), eng::Touch::Unsure);
}

// The quick face-plane reject ahead of the closed-form touch never changes its answer: spheres
// and capsules placed about a turned box, from inside it to well clear, against the exact core
// distance the closed form decides by.
TEST(ClosedFormTouch, TheFacePlaneRejectKeepsEveryAnswer) {
  const Vec3 boxCenter{0.4f, -0.3f, 0.2f};
  const eng::Quat turn = eng::eulerDegrees({20, 35, 10});
  const Vec3 half{1.5f, 0.5f, 0.8f};
  btBoxShape boxShape({half.x, half.y, half.z});
  btCollisionObject box;
  box.setCollisionShape(&boxShape);
  place(box, {Kind::Box, half, boxCenter, {20, 35, 10}});
  const float margin = boxShape.getMargin();
  const eng::RoundedBox core{boxCenter, turn, half - Vec3(margin), 0};

  struct Probe {
    const char* name;
    Kind kind;
    Vec3 size;
    Vec3 turnDegrees;
  };
  const Probe probes[] = {
      {"sphere", Kind::Sphere, {0.3f, 0, 0}, {0, 0, 0}},
      {"upright capsule", Kind::Capsule, {0.4f, 0.6f, 0}, {0, 0, 0}},
      {"lying capsule", Kind::Capsule, {0.4f, 1.5f, 0}, {0, 0, 90}},
      {"capsule across a corner", Kind::Capsule, {0.2f, 2.0f, 0}, {45, 0, 45}},
  };
  int touching = 0, apart = 0;
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.name);
    auto shape = shapeFor({p.kind, p.size, {}});
    btCollisionObject probe;
    probe.setCollisionShape(shape.get());
    const eng::Quat q = eng::eulerDegrees(p.turnDegrees);
    const Vec3 axis = q * Vec3(0, p.size.y, 0);
    // Out along the box's own axes and diagonals, in steps that cross the reject's reach.
    for (const Vec3 dir : {Vec3(1, 0, 0), Vec3(0, -1, 0), Vec3(0, 0, 1), Vec3(1, 1, 0), Vec3(-1, 1, 1)}) {
      const Vec3 out = turn * glm::normalize(dir);
      for (float d = 0; d < 4; d += 0.0137f) {
        const Vec3 at = boxCenter + out * d;
        place(probe, {p.kind, p.size, at, p.turnDegrees});
        const float grown = p.size.x + margin;
        const float gap = eng::closestSegmentBox(at - axis, at + axis, core).distance - grown;
        if (std::abs(gap - eng::kTouchGap) < 1e-5f) continue;  // too close to call in floats
        const bool expected = gap <= eng::kTouchGap;
        for (bool swapped : {false, true}) {
          const eng::Touch t = swapped ? eng::touchInClosedForm(probe, box) : eng::touchInClosedForm(box, probe);
          ASSERT_NE(t, eng::Touch::Unsure);
          ASSERT_EQ(t == eng::Touch::Touching, expected) << "at " << d << " along (" << dir.x << ", " << dir.y
                                                        << ", " << dir.z << "), gap " << gap;
        }
        ++(expected ? touching : apart);
      }
    }
  }
  EXPECT_GT(touching, 0) << "the walk should start inside the box";
  EXPECT_GT(apart, 0) << "the walk should leave the box";
}

// A collider's world centre: a mover's capsule keeps its offset unturned and unscaled, in the
// world or not (its object switched off before it came); other shapes turn and scale with their object.
TEST_F(PhysicsTest, WorldCentreOfMoversAndOtherShapes) {
  struct Case {
    const char* name;
    bool moverShape;
    bool detect;
  };
  const Case cases[] = {
      {"mover in the world", true, true},
      {"mover never in the world", true, false},
      {"box", false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto& o = engine.createObject(k.name);
    o.setPosition({3, 1, -2});
    o.setRotation(eng::eulerDegrees({0, 90, 0}));
    o.setLocalScale(Vec3(2));
    eng::Collider* c = nullptr;
    if (k.moverShape) {
      if (!k.detect) o.setActive(false);  // its component never switched on
      auto& cc = o.addComponent<eng::CharacterController>();
      cc.setDetectCollisions(k.detect);
      c = &cc;
    } else {
      c = &o.addComponent<eng::BoxCollider>();
    }
    c->center = {1, 0.5f, 0};
    const Vec3 expected = k.moverShape ? Vec3(4, 1.5f, -2) : Vec3(o.localToWorld() * eng::Vec4(1, 0.5f, 0, 1));
    const Vec3 got = c->worldCenter();
    EXPECT_LT(glm::distance(got, expected), 1e-5f) << got.x << ", " << got.y << ", " << got.z;
    if (!k.moverShape) {
      EXPECT_GT(glm::distance(got, Vec3(4, 1.5f, -2)), 1) << "a box's centre turns with its object";
    }
  }
}

// Objects with two colliders each, side by side in creation order: moving the middle one moves
// both of its colliders for the next query and leaves its neighbours' where they were.
TEST_F(PhysicsTest, AMovedObjectTakesAllItsCollidersAndNoOthers) {
  std::vector<eng::GameObject*> objects;
  for (int i = 0; i < 3; ++i) {
    auto& o = engine.createObject("Pair" + std::to_string(i));
    o.setPosition({10.0f * i, 0, 0});
    o.addComponent<eng::BoxCollider>();
    auto& s = o.addComponent<eng::SphereCollider>();
    s.center = {0, 3, 0};
    s.setEnabled(false);  // re-added with the centre set
    s.setEnabled(true);
    objects.push_back(&o);
  }
  engine.frame(0.02);
  std::vector<eng::Collider*> found;
  auto namesNear = [&](Vec3 p) {
    world.overlapSphere(p, 0.2f, eng::kAllLayers, found, eng::QueryTriggers::Collide);
    std::vector<std::string> names;
    for (eng::Collider* c : found) names.push_back(c->object().name() + (c->center.get().y > 0 ? ":sphere" : ":box"));
    return names;
  };
  objects[1]->setPosition({10, 0, 20});  // queried before any step
  EXPECT_EQ(namesNear({10, 0, 20}), std::vector<std::string>{"Pair1:box"});
  EXPECT_EQ(namesNear({10, 3, 20}), std::vector<std::string>{"Pair1:sphere"});
  EXPECT_TRUE(namesNear({10, 0, 0}).empty());
  EXPECT_TRUE(namesNear({10, 3, 0}).empty());
  for (const Vec3 p : {Vec3(0, 0, 0), Vec3(20, 3, 0)})
    EXPECT_EQ(namesNear(p).size(), 1u) << "a neighbour's collider stays at " << p.x;
}

// The body's designer switches count from the next step: gravity switched off mid-fall stops
// the fall's speeding up.
TEST_F(PhysicsTest, ABodysGravitySwitchCountsFromTheNextStep) {
  auto& o = engine.createObject("Crate");
  o.setPosition({0, 50, 0});
  o.addComponent<eng::BoxCollider>();
  auto& body = o.addComponent<eng::Rigidbody>();
  body.drag = 0;
  engine.run(10, 0.02);
  const float falling = body.velocity().y;
  ASSERT_LT(falling, -1) << "the crate should be falling";
  body.useGravity = false;
  engine.run(10, 0.02);
  EXPECT_NEAR(body.velocity().y, falling, 0.3f) << "no more speeding up without gravity";
  body.useGravity = true;
  engine.run(10, 0.02);
  EXPECT_LT(body.velocity().y, falling - 1) << "gravity back on";
}

// On its enter, switches off another collider.
class SwitchesOffOnEnter : public eng::ComponentOf<SwitchesOffOnEnter> {
 public:
  static constexpr const char* kTypeName = "SwitchesOffOnEnter";
  eng::Collider* target = nullptr;
  void onTriggerEnter(eng::Collider&) override {
    if (target) target->setEnabled(false);
  }
};

// A handler switching off a collider mid-dispatch silences that collider's later events of the
// same step, whichever side of the contact it is on; the others still come.
TEST_F(PhysicsTest, AColliderSwitchedOffByAHandlerHearsNothingMoreThatStep) {
  struct Case {
    const char* name;
    bool offIsTheMover;  // else the second volume
  };
  for (const Case k : {Case{"the second volume", false}, Case{"the mover", true}}) {
    SCOPED_TRACE(k.name);
    eng::Engine e;
    auto& first = e.createObject("First");
    first.setPosition({0, 1, 0});
    first.addComponent<eng::BoxCollider>().isTrigger = true;
    auto& switcher = first.addComponent<SwitchesOffOnEnter>();
    auto& firstLog = first.addComponent<ContactLog>();
    auto& second = e.createObject("Second");
    second.setPosition({0, 1, 0.3f});
    auto& secondBox = second.addComponent<eng::BoxCollider>();
    secondBox.isTrigger = true;
    auto& secondLog = second.addComponent<ContactLog>();
    auto& third = e.createObject("Third");
    third.setPosition({0, 1, -0.3f});
    third.addComponent<eng::BoxCollider>().isTrigger = true;
    auto& thirdLog = third.addComponent<ContactLog>();
    auto& cc = moverIn(e, {0, 0, 0});
    switcher.target = k.offIsTheMover ? static_cast<eng::Collider*>(&cc) : &secondBox;
    e.frame(0.02);
    EXPECT_EQ(firstLog.lines, std::vector<std::string>{"E:Player"});
    EXPECT_TRUE(secondLog.lines.empty());
    EXPECT_EQ(thirdLog.lines, k.offIsTheMover ? std::vector<std::string>{} : std::vector<std::string>{"E:Player"});
  }
}

// A volume that turns, moves or changes size around a collider that stays inside it keeps one
// contact: one enter, a stay every step, no leave until the collider really goes. A turned
// object's scale, read back from its matrix, is a little off each frame: that must not count
// as a new shape (which once started the contact again).
struct KeptContactCase {
  const char* name;
  bool sphere;         // the volume's shape: a sphere of radius 4 or a box 6 m on a side
  bool body;           // the volume rides a kinematic body (a creature's senses) or not
  bool child;          // the volume is a child of the object that turns and moves
  float scale;         // the volume's own scale
  float turnPerFrame;  // degrees about `turnAxis`, each frame
  Vec3 turnAxis;
  float swayVolume;    // metres the volume sways to and fro along x
  float swayCollider;  // metres the capsule walks to and fro along z (0: it never moves)
  float grow;          // the volume's size fields times this from frame 60
};

void PrintTo(const KeptContactCase& c, std::ostream* os) { *os << c.name; }

class KeptContactTest : public PhysicsTest, public ::testing::WithParamInterface<KeptContactCase> {};

TEST_P(KeptContactTest, OneEnterAndOneLeaveWhileInside) {
  const KeptContactCase& k = GetParam();
  auto& holder = engine.createObject("Holder");
  auto& vol = engine.createObject("Volume");
  if (k.child) vol.setParent(&holder);
  eng::GameObject& turner = k.child ? holder : vol;
  turner.setPosition({0, 1, 0});
  vol.setLocalScale(Vec3(k.scale));
  eng::SphereCollider* sphere = nullptr;
  eng::BoxCollider* box = nullptr;
  eng::Collider* shape = nullptr;
  if (k.sphere) {
    shape = sphere = &vol.addComponent<eng::SphereCollider>();
    sphere->radius = 4 / k.scale;
  } else {
    shape = box = &vol.addComponent<eng::BoxCollider>();
    box->size = Vec3(6 / k.scale);
  }
  shape->isTrigger = true;
  if (k.body) turner.addComponent<eng::Rigidbody>().isKinematic = true;
  shape->setEnabled(false);  // re-add with the size and body set
  shape->setEnabled(true);
  auto& count = vol.addComponent<ContactCounter>();
  auto& cc = mover({0.5f, 0, 0.3f});
  auto& moverCount = cc.object().addComponent<ContactCounter>();

  // Turned a step at a time from its last rotation, as a creature turning to face something.
  const eng::Quat step = glm::angleAxis(glm::radians(k.turnPerFrame), glm::normalize(k.turnAxis));
  float z = 0;
  for (int f = 1; f <= 120; ++f) {
    const float t = f * 0.02f;
    turner.setRotation(step * turner.rotation());
    if (k.swayVolume != 0) turner.setPosition({k.swayVolume * std::sin(t * 3), 1, 0});
    if (k.swayCollider != 0) {
      const float nz = k.swayCollider * std::sin(t * 5);
      cc.move({0, 0, nz - z});
      z = nz;
    }
    if (f == 60 && k.grow != 1) {
      if (sphere) sphere->radius *= k.grow;
      else box->size *= k.grow;
    }
    engine.frame(0.02);
  }
  EXPECT_EQ(count.enter, 1) << "a collider that stays inside enters once";
  EXPECT_EQ(count.exit, 0);
  EXPECT_EQ(count.stay, 119);
  EXPECT_EQ(moverCount.enter, 1);
  EXPECT_EQ(moverCount.exit, 0);

  cc.object().setPosition({30, 0, 0});
  engine.run(3, 0.02);
  EXPECT_EQ(count.exit, 1) << "and leaves once when it goes";
  EXPECT_EQ(moverCount.exit, 1);
  EXPECT_EQ(count.enter, 1);
  EXPECT_EQ(count.stay, 119);
}

INSTANTIATE_TEST_SUITE_P(
    Physics, KeptContactTest,
    ::testing::Values(
        //              name                         sphere body   child  scale turn  axis       swayV swayC grow
        KeptContactCase{"StillBox",                  false, false, false, 1,    0,    {0, 1, 0}, 0,    0,    1},
        KeptContactCase{"StillSphere",               true,  false, false, 1,    0,    {0, 1, 0}, 0,    0,    1},
        KeptContactCase{"TurningBox",                false, false, false, 1,    7.2f, {0, 1, 0}, 0,    0,    1},
        KeptContactCase{"TurningSphere",             true,  false, false, 1,    7.2f, {0, 1, 0}, 0,    0,    1},
        KeptContactCase{"TurningSphereOnABody",      true,  true,  false, 1,    7.2f, {0, 1, 0}, 0,    0,    1},
        KeptContactCase{"TurningScaledBoxOnABody",   false, true,  false, 1.7f, 7.2f, {0, 1, 0}, 0,    0,    1},
        KeptContactCase{"TurningScaledSphere",       true,  false, false, 1.7f, 7.2f, {0, 1, 0}, 0,    0,    1},
        KeptContactCase{"SphereUnderATurningParent", true,  true,  true,  1,    7.2f, {0, 1, 0}, 0,    0,    1},
        KeptContactCase{"ScaledBoxUnderATurningParent", false, true, true, 1.3f, 5,  {0, 1, 0}, 0,    0,    1},
        KeptContactCase{"TumblingBox",               false, true,  false, 1,    11,   {1, 2, 0.5f}, 0, 0,    1},
        KeptContactCase{"SwayingSphereOnABody",      true,  true,  false, 1,    0,    {0, 1, 0}, 1,    0,    1},
        KeptContactCase{"TurningSwayingBoxWalkingCapsule", false, true, false, 1, 7.2f, {0, 1, 0}, 0.8f, 1, 1},
        KeptContactCase{"TurningSphereWalkingCapsule", true, false, false, 1,   5,    {0, 1, 0}, 0,    1.2f, 1},
        KeptContactCase{"StillSphereWalkingCapsule", true,  false, false, 1,    0,    {0, 1, 0}, 0,    1.2f, 1},
        KeptContactCase{"TurningSphereGrowing",      true,  true,  false, 1,    7.2f, {0, 1, 0}, 0,    0,    1.5f},
        KeptContactCase{"StillBoxShrinkingAroundIt", false, false, false, 1,    0,    {0, 1, 0}, 0,    0,    0.6f}),
    [](const ::testing::TestParamInfo<KeptContactCase>& i) { return std::string(i.param.name); });

// Walking into a low step a frame at a time: the capsule's round bottom first meets the step's
// edge, a contact too steep to stand on. Steps up to the step offset (0.3) are climbed at a
// walk and at a run, on a still box and on a kinematic body's platform (the basement lift);
// a higher one stops the mover. A walk used to hang on the edge of a 0.15 m lift platform.
TEST_F(PhysicsTest, AMoverWalkingAFrameAtATimeClimbsALowStep) {
  struct Case {
    const char* what;
    float rise, perFrame;
    bool kinematic, climbs;
  };
  const Case cases[] = {
      {"a 0.15 m platform at a walk", 0.15f, 0.05f, false, true},
      {"a 0.15 m lift platform at a walk", 0.15f, 0.05f, true, true},
      {"a 0.25 m step at a walk", 0.25f, 0.05f, false, true},
      {"a 0.15 m platform at a run", 0.15f, 0.1f, false, true},
      {"a 0.05 m sill at a slow walk", 0.05f, 0.02f, false, true},
      {"a 0.4 m step, above the step offset", 0.4f, 0.05f, false, false},
  };
  box("Floor", {0, -0.5f, 0}, {80, 1, 40});
  float x = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto& step = box(std::string("Step ") + c.what, {x, c.rise - 0.05f, 3}, {2.6f, 0.1f, 2.6f});
    if (c.kinematic) {
      auto& rb = step.addComponent<eng::Rigidbody>();
      rb.isKinematic = true;
      rb.useGravity = false;
      step.getComponent<eng::BoxCollider>()->setEnabled(false);  // re-added as the body's shape
      step.getComponent<eng::BoxCollider>()->setEnabled(true);
    }
    auto& cc = mover({x, 0, 0.5f});
    engine.run(2, 0.02);
    for (int i = 0; i < static_cast<int>(2.0f / c.perFrame); ++i) {
      cc.move({0, -0.1f, c.perFrame});
      engine.frame(1.0 / 60);
    }
    const Vec3 at = cc.object().position();
    if (c.climbs) {
      EXPECT_NEAR(at.y, c.rise, 0.03f);
      EXPECT_GT(at.z, 2.0f) << "on the step, not against its edge";
      EXPECT_TRUE(cc.isGrounded());
    } else {
      EXPECT_LT(at.z, 1.5f) << "against the step's side, not on it";
      EXPECT_LT(at.y, 0.05f) << "back on the floor, not hanging on the edge";
    }
    x += 8;
  }
}

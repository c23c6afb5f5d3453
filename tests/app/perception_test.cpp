// The fair bot's senses on a small scene: a camera looking along +z, two walls, lamps put
// where each case needs one, and a creature with a sound of its own.
#include "app/perception.h"

#include <gtest/gtest.h>

#include "engine/media/media.h"
#include "engine/physics/physics.h"

namespace {

using eng::Vec3;

// Each test moves the creature, runs a frame and then asks look() what the bot notices from the
// camera. The voice is a child of the creature, so setting the creature's position moves the sound
// along with it, one metre above its feet.
class PerceptionTest : public ::testing::Test {
 protected:
  eng::Engine engine;
  eng::GameObject& camera = engine.createObject("Main Camera");
  eng::GameObject& creature = engine.createObject("Creature");
  eng::GameObject& voice = engine.createObject("Voice");
  eng::AudioSource* sound = nullptr;
  uint64_t lastAlert = 0;

  PerceptionTest() {
    camera.setTag("MainCamera");
    camera.setPosition({0, 1.6f, 0});
    camera.addComponent<eng::Camera>().fieldOfView = 60;
    wall({2.5f, 1.5f, 6}, {3, 3, 0.4f});  // hides x 1..4 at z 6 from the camera
    wall({0, 1.5f, 10}, {2, 3, 0.4f});    // between the middle of the view and what lies beyond z 10
    voice.setParent(&creature);
    voice.setLocalPosition({0, 1, 0});
    sound = &voice.addComponent<eng::AudioSource>();
    sound->spatial = true;
    sound->minDistance = 2;
    sound->maxDistance = 30;
    sound->loop = true;
    sound->clip = {"monsterBreath"};
  }
  void wall(Vec3 at, Vec3 size) {
    eng::GameObject& o = engine.createObject("Wall");
    o.setPosition(at);
    auto& b = o.addComponent<eng::BoxCollider>();
    b.size = size;
    b.setEnabled(false);  // added again with its size
    b.setEnabled(true);
  }
  // Every light gets a 40 degree spot angle, which matters only to the spot lights. The returned
  // reference lets a caller reach the light's object to destroy it later.
  eng::Light& light(Vec3 at, eng::LightType type, float range) {
    eng::GameObject& o = engine.createObject("Light");
    o.setPosition(at);
    auto& l = o.addComponent<eng::Light>();
    l.type = type;
    l.range = range;
    l.intensity = 1;
    l.spotAngle = 40;
    return l;
  }
  // The fixture never writes lastAlert itself; it hands the same variable to every call, so what
  // one look() recorded about an alert is there for the next one in the same test.
  app::Percept look() { return app::perceive(engine, creature, "alert", lastAlert); }
};

TEST_F(PerceptionTest, SeenOnlyInViewUnhiddenAndLit) {
  struct Case {
    const char* what;
    Vec3 at;          // the creature's feet
    bool lamp;        // a lamp of range 8 three metres above it
    Vec3 lampAt;      // or here, when not above it
    bool flashlight;  // a spot light of range 12 at the camera, along the view
    bool seen;
  };
  // A position no case uses, standing for "no lamp here". The loop compares lampAt with it to
  // decide whether to make a lamp.
  const Vec3 none{1e6f};
  // The cases are placed so that one cause decides each. Behind the wall, the line from the camera
  // to {3, 0, 10} crosses z 6 at x 1.8, inside the wall's 1..4. The lamp at {0, 2, 12} is about
  // 4.5 from the creature, within its range of 8, so only the wall at z 10 keeps its light away.
  // The flashlight shows the creature at 8 but not at 9.5, both nearer than its range of 12, so
  // being within range is not enough by itself.
  const Case cases[] = {
      {"ahead, under a lamp", {0, 0, 8}, true, none, false, true},
      {"ahead in the dark", {0, 0, 8}, false, none, false, false},
      {"ahead, a lamp beyond its range", {-3, 0, 8}, false, {-3, 3, 17}, false, false},
      {"ahead, lit only from behind a wall", {0, 0, 8}, false, {0, 2, 12}, false, false},
      {"behind a wall, lit", {3, 0, 10}, true, none, false, false},
      {"behind the camera, lit", {0, 0, -5}, true, none, false, false},
      {"beside the view, lit", {12, 0, 8}, true, none, false, false},
      {"at the side of the view, lit", {-7, 0, 8}, true, none, false, true},
      {"in the flashlight's cone", {0, 0, 8}, false, none, true, true},
      {"outside the flashlight's cone", {-3, 0, 6}, false, none, true, false},
      {"in the cone beyond the flashlight's reach", {0, 0, 9.5f}, false, none, true, false},
  };
  for (const Case& c : cases) {
    creature.setPosition(c.at);
    std::vector<eng::GameObject*> made;
    if (c.lamp || c.lampAt != none)
      made.push_back(&light(c.lamp ? c.at + Vec3(0, 3, 0) : c.lampAt, eng::LightType::Point, 8).object());
    if (c.flashlight) made.push_back(&light(camera.position(), eng::LightType::Spot, 12).object());
    engine.frame(0.02);
    const app::Percept p = look();
    EXPECT_EQ(p.seen, c.seen) << c.what;
    if (c.seen) {
      EXPECT_EQ(p.seenAt, c.at) << c.what;
    }
    // The lamps of one case must not light the next, so they are destroyed and a frame is run
    // before the loop goes on.
    for (eng::GameObject* o : made) engine.destroy(*o);
    engine.frame(0.02);
  }
}

TEST_F(PerceptionTest, HeardOverTheThresholdAndOnlyItsDirection) {
  struct Case {
    const char* what;
    Vec3 at;
    bool playing;
    bool heard;
  };
  // The second and third cases mirror each other, both about 9.96 away, so only the wall at x 1..4
  // tells them apart. The far one is about 19.4 away with no wall between: it is within the
  // source's maxDistance of 30 and still must go unheard.
  const Case cases[] = {
      {"ahead in the open", {0, 0, 8}, true, true},
      {"off to the left in the open", {-3, 0, 9.5f}, true, true},
      {"as far off, behind a wall", {3, 0, 9.5f}, true, false},
      {"far ahead", {-4, 0, 19}, true, false},
      {"near, but silent", {0, 0, 4}, false, false},
  };
  for (const Case& c : cases) {
    creature.setPosition(c.at);
    if (c.playing)
      sound->Play();
    else
      sound->Stop();
    engine.frame(0.02);
    const app::Percept p = look();
    EXPECT_EQ(p.heard, c.heard) << c.what;
    EXPECT_EQ(p.listener, camera.position()) << c.what;
    if (c.heard) {
      // The camera stands at x 0, z 0, so the creature's own x and z give its direction, and the
      // height is dropped: {-3, 0, 9.5} becomes about (-0.30, 0, 0.95).
      const Vec3 level = glm::normalize(Vec3(c.at.x, 0, c.at.z));
      EXPECT_NEAR(glm::distance(p.heardFrom, level), 0, 1e-3f) << c.what;
    }
  }
}

TEST_F(PerceptionTest, EachHeardPlayOfTheAlertCountsOnce) {
  sound->Stop();
  sound->clip = {"alert"};
  sound->loop = false;
  creature.setPosition({0, 0, 20});  // too far to hear
  sound->Play();
  engine.frame(0.02);
  EXPECT_FALSE(look().alerted) << "not heard";
  // There is no new Play() here: the alert that went unheard at 20 must still count once the
  // creature is near enough.
  creature.setPosition({0, 0, 5});
  engine.frame(0.02);
  EXPECT_TRUE(look().alerted) << "the same play, now heard";
  engine.frame(0.02);
  EXPECT_FALSE(look().alerted) << "still that play";
  sound->Play();
  engine.frame(0.02);
  EXPECT_TRUE(look().alerted) << "a new play";
  // Played at the same spot as the heard alert, so only the clip's name, which differs from the
  // one look() passes, can keep this from counting.
  sound->clip = {"monsterBreath"};
  sound->loop = true;
  sound->Play();
  engine.frame(0.02);
  EXPECT_FALSE(look().alerted) << "another sound";
}

}  // namespace

// Level 1 holds together as a level (its random relics, note, doors, rewards and catches).
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "engine/host/host.h"
#include "engine/navigation/navigation.h"
#include "engine/physics/physics.h"
#include "level_fixture.h"
#include "shell/start_screens.h"
#include "world/teleport.h"
#include "threats/monster.h"
#include "world/ambient.h"
#include "world/collectibles.h"
#include "world/keycode_door.h"

namespace {

class Level1Test : public LevelTest {
 protected:
  const char* levelName() const override { return "1"; }
  int activeRelics() {
    int n = 0;
    for (const char* prefix : {"RelicHall", "RelicArchive"})
      for (int i = 1; i <= 3; ++i)
        if (engine.findPath(std::string(prefix) + std::to_string(i))->activeSelf()) ++n;
    return n;
  }
};

TEST_F(Level1Test, LoadedAgainItKeepsItsNavigationMesh) {
  const uint64_t built = eng::navigationOf(engine).version();
  start();
  seconds(2);
  ASSERT_EQ(engine.loadSceneNow("1").message(), "");
  EXPECT_EQ(eng::navigationOf(engine).version(), built);
}

TEST_F(Level1Test, FiveRelicsOneOfEachRandomGroupAndTheTallyShowsThem) {
  EXPECT_EQ(activeRelics(), 2) << "one hall and one archive relic of three each";
  start();
  frames(2);
  auto* counter = engine.find("collectobjs")->getComponent<PuzzleObjectCounter>();
  EXPECT_EQ(counter->maxCount, 5);
  EXPECT_EQ(engine.findPath("Canvas/HUD/Tally")->getComponent<eng::Text>()->text, "0/5");
}

TEST_F(Level1Test, TheNoteOnTheDeskGivesTheKeypadDoorsCode) {
  start();
  EXPECT_FALSE(shown("Canvas/HUD/CodeNote"));
  engine.findPath("Player")->setPosition(engine.findPath("NoteTrigger")->position() + eng::Vec3(0, -1.2f, 0));
  frames(3);
  ASSERT_TRUE(shown("Canvas/HUD/CodeNote"));
  const std::string note = engine.findPath("Canvas/HUD/CodeNote")->getComponent<eng::Text>()->text;
  std::smatch digits;
  ASSERT_TRUE(std::regex_search(note, digits, std::regex("[0-9]{4}"))) << note;
  EXPECT_EQ(digits.str(), engine.find("KeypadDoor")->getComponent<KeyCodeDoor>()->safeCode);
  EXPECT_TRUE(shown("Canvas/HUD/NoteToast"));
  seconds(4.5);
  EXPECT_FALSE(shown("Canvas/HUD/NoteToast")) << "the toast hides itself";
  EXPECT_TRUE(shown("Canvas/HUD/CodeNote")) << "the code stays on screen";
}

// The note's toast sat on the pause menu's title and the keypad prompt under its buttons: the
// in-play display steps aside while the menu is open and comes back as it was.
TEST_F(Level1Test, ThePauseMenuHidesTheInPlayDisplayUntilItCloses) {
  start();
  engine.findPath("Player")->setPosition(engine.findPath("NoteTrigger")->position() + eng::Vec3(0, -1.2f, 0));
  frames(3);
  ASSERT_TRUE(shown("Canvas/HUD/NoteToast"));
  tap("Pause");
  ASSERT_TRUE(gm().isPaused);
  EXPECT_FALSE(shown("Canvas/HUD/NoteToast"));
  EXPECT_FALSE(shown("Canvas/HUD/CodeNote"));
  EXPECT_FALSE(shown("Canvas/HUD"));
  tap("Pause");
  EXPECT_TRUE(shown("Canvas/HUD/NoteToast")) << "its time was stopped with the game's";
  EXPECT_TRUE(shown("Canvas/HUD/CodeNote"));
  // A display hidden before the pause (the player's death hides it) stays hidden after it.
  gm().HideHud();
  tap("Pause");
  tap("Pause");
  EXPECT_FALSE(shown("Canvas/HUD"));
}

// The map is drawn by top-down cameras; a relic is on it when one of them sees it. The
// basement's ledge relic lay east of the building's camera, and a chest drawn in the relics'
// material showed as a sixth relic where none was.
TEST_F(Level1Test, TheMapShowsEveryPlaceARelicCanBeAndNoFalseOne) {
  start();
  tap("Map");
  frames(1);
  struct View {
    eng::Vec3 at;
    float halfW, halfH, nearClip, farClip;
    const eng::Camera* cam;
  };
  std::vector<View> views;
  std::vector<const eng::GameObject*> relics, relicLooking;
  for (const auto& o : engine.activeScene().objects()) {
    if (auto* c = o->getComponent<eng::Camera>(); c && c->orthographic && o->getComponent<UIRenderTexture>()) {
      const eng::Vec2 px = o->getComponent<UIRenderTexture>()->size;
      views.push_back({o->position(), c->orthographicSize * px.x / px.y, c->orthographicSize, c->nearClip, c->farClip, c});
    }
    if (o->getComponent<PuzzleObjectCollectee>()) relics.push_back(o.get());
    if (auto* r = o->getComponent<eng::MeshRenderer>(); r && !r->materials.empty() && r->materials[0].name == "Relic")
      relicLooking.push_back(o.get());
  }
  EXPECT_GE(views.size(), 2u) << "the building and the basement";
  for (const View& v : views) EXPECT_TRUE(v.cam->isActiveAndEnabled()) << "drawn while the map is open";
  ASSERT_EQ(relics.size(), 9u) << "every candidate place, chosen at random or not";
  for (const eng::GameObject* r : relics) {
    const eng::Vec3 p = r->position();
    const bool seen = std::any_of(views.begin(), views.end(), [&](const View& v) {
      const float depth = v.at.y - p.y;
      return std::abs(p.x - v.at.x) < v.halfW && std::abs(p.z - v.at.z) < v.halfH && depth > v.nearClip &&
             depth < v.farClip && v.cam->draws(r->layer());
    });
    EXPECT_TRUE(seen) << r->path() << " at (" << p.x << ", " << p.z << ") is on no part of the map";
  }
  EXPECT_EQ(relicLooking, relics) << "only relics look like relics";
}

// The north door, tried before the last relic, says why it stays shut; once all are found it
// is gone and says nothing.
TEST_F(Level1Test, TheLockedNorthDoorSaysItWantsEveryRelic) {
  obj("Monster").setActive(false);
  start();
  auto* counter = engine.find("collectobjs")->getComponent<PuzzleObjectCounter>();
  for (int i = 0; i < 4; ++i) counter->Collect();
  eng::GameObject& p = obj("Player");
  const eng::Vec3 away = p.position();
  const eng::Vec3 atDoor = obj("ExitBarrier").position() + eng::Vec3(0, -1.5f, -1.2f);
  p.setPosition(atDoor);
  frames(3);
  ASSERT_TRUE(shown("Canvas/HUD/ExitLockedNotice"));
  const std::string said = obj("Canvas/HUD/ExitLockedNotice").getComponent<eng::Text>()->text;
  EXPECT_NE(said.find("locked"), std::string::npos) << said;
  EXPECT_NE(said.find("relics"), std::string::npos) << said;
  seconds(4.5);
  EXPECT_FALSE(shown("Canvas/HUD/ExitLockedNotice")) << "it goes after a few seconds";
  p.setPosition(away);
  frames(3);
  p.setPosition(atDoor);
  frames(3);
  EXPECT_TRUE(shown("Canvas/HUD/ExitLockedNotice")) << "and says it again at the next try";
  counter->Collect();
  EXPECT_FALSE(shown("ExitBarrier"));
  seconds(4.5);
  p.setPosition(away);
  frames(3);
  p.setPosition(atDoor);
  frames(3);
  EXPECT_FALSE(shown("Canvas/HUD/ExitLockedNotice")) << "the open door has nothing to say";
}

// The follow camera keeps out of colliders; the archive's shelves and the office chair had
// none, so the camera (and the player) went into them. Every piece of furniture is solid to the
// camera and there while the player is in its room, and a player backed up against a shelf
// does not put the camera inside it.
TEST_F(Level1Test, TheFollowCameraKeepsOutOfEveryPieceOfFurniture) {
  const uint32_t sees = cam("CM TPS").collideWith;
  std::vector<const eng::GameObject*> shelves;
  for (const auto& o : engine.activeScene().objects()) {
    auto* r = o->getComponent<eng::MeshRenderer>();
    if (!r || (r->mesh != "shelf" && r->mesh != "desk" && r->mesh != "chair" && r->mesh != "locker")) continue;
    if (r->mesh == "shelf") shelves.push_back(o.get());
    const auto* box = o->getComponent<eng::BoxCollider>();
    EXPECT_TRUE(box && !box->isTrigger) << o->path() << " is drawn solid but has no collider";
    EXPECT_TRUE((sees >> o->layer()) & 1u) << o->path() << ": its layer is not one the camera keeps out of";
  }
  ASSERT_EQ(shelves.size(), 4u);  // the archive's two, the office's, the start room's
  obj("Monster").setActive(false);
  start();
  // The rooms' props are switched by their distance to the group (at the building's origin):
  // they went off in the archive's far corner, and on again, with the camera inside a shelf,
  // only within 14 m of the hall. They stay on anywhere in the building.
  for (eng::Vec3 corner : {eng::Vec3(-15.5f, 0, 15.5f), eng::Vec3(15.5f, 0, 15.5f), eng::Vec3(-15.5f, 0, 7.5f)}) {
    obj("Player").setPosition(corner);
    seconds(3);
    EXPECT_TRUE(shown("ArchiveProps/ShelfA1") && shown("OfficeProps/Chair")) << "at (" << corner.x << ", " << corner.z << ")";
  }
  for (const eng::GameObject* shelf : shelves) {
    SCOPED_TRACE(shelf->path());
    // Facing away from the shelf, half a metre off its long side: the camera wants to be in it.
    const eng::Vec3 c = shelf->position(), half = shelf->localScale() * 0.5f;  // its parent is not scaled
    const bool alongX = half.x > half.z;
    const eng::Vec3 out = alongX ? eng::Vec3(0, 0, c.z > 0 ? -1 : 1) : eng::Vec3(c.x > 0 ? -1 : 1, 0, 0);
    eng::GameObject& p = obj("Player");
    p.setPosition(eng::Vec3(c.x, 0, c.z) + out * ((alongX ? half.z : half.x) + 0.9f));
    p.setRotation(eng::eulerDegrees({0, glm::degrees(std::atan2(out.x, out.z)), 0}));
    frames(30);
    const eng::Vec3 at = eng::Camera::main(engine)->object().position();
    const eng::Vec3 d = glm::abs(at - c) - half;  // per axis, how far outside the box (negative: inside)
    EXPECT_GT(std::max({d.x, d.y, d.z}), 0.1f) << "camera at (" << at.x << ", " << at.y << ", " << at.z << ")";
  }
}

TEST_F(Level1Test, EachDoorLeadsIntoTheOtherDoorsVolume) {
  for (auto [from, to] : {std::pair{"CellarDoor", "StairsUp"}, std::pair{"StairsUp", "CellarDoor"}}) {
    eng::GameObject* dest = engine.findPath(from)->getComponent<Teleporter>()->destination.get();
    ASSERT_NE(dest, nullptr);
    const eng::Vec3 local = glm::inverse(engine.findPath(to)->rotation()) * (dest->position() - engine.findPath(to)->position());
    EXPECT_LT(std::abs(local.x), 1.0f) << from;
    EXPECT_LT(std::abs(local.z), 1.0f) << from << ": the arrival must lie inside " << to
                                       << "'s volume, so that the door the player comes out of is the one E opens";
  }
}

// Opening a door turns the player to the door's own rotation at its start point: each door of
// the level faces its panel that way, so the player opens the door rather than turning their
// back on it for the second and a half before the fade.
TEST_F(Level1Test, APlayerOpeningADoorFacesItsPanel) {
  for (const char* door : {"CellarDoor", "StairsUp"}) {
    eng::GameObject& d = *engine.findPath(door);
    const Teleporter& t = *d.getComponent<Teleporter>();
    ASSERT_TRUE(t.startPoint) << door;
    const eng::Vec3 facing = d.rotation() * eng::kForward;
    const eng::Vec3 toPanel = engine.findPath((std::string(door) + "/Panel").c_str())->position() - t.startPoint->position();
    EXPECT_GT(glm::dot(glm::normalize(eng::Vec3(toPanel.x, 0, toPanel.z)), facing), 0.9f) << door;
  }
}

// The reward video may end after the monster has caught the player; hiding the monster then
// once cut its kill short and the game-over panel never came.
TEST_F(Level1Test, AMonsterRewardEndingDuringTheKillStillEndsInGameOver) {
  start();
  engine.findPath("Ads")->getComponent<ShowAD>()->MonsterJL();
  engine.find("Monster")->getComponent<Monster>()->KillPlayer();
  frames(5);
  engine.sendMessage("ADSS", "RVCallBack", "");
  EXPECT_TRUE(engine.findPath("Monster")->activeSelf()) << "the kill is under way: the reward changes nothing";
  seconds(7.5);  // the kill's 4 s, then the panel's 3 s
  EXPECT_TRUE(shown("Canvas/GameOver"));
}

TEST_F(Level1Test, AMonsterRewardWhileAliveSendsTheMonsterAwayForTenSeconds) {
  start();
  engine.findPath("Ads")->getComponent<ShowAD>()->MonsterJL();
  engine.sendMessage("ADSS", "RVCallBack", "");
  EXPECT_FALSE(engine.findPath("Monster")->activeSelf());
  seconds(10.2);
  EXPECT_TRUE(engine.findPath("Monster")->activeSelf());
}

// Sent away in the middle of a chase, the monster came back still chasing, silently. It comes
// back calm at the patrol point farthest from the player, and the player is not caught for it.
TEST_F(Level1Test, TheMonsterBackFromTheRewardVideoIsCalmAndAwayFromThePlayer) {
  start();
  auto& m = *engine.find("Monster")->getComponent<Monster>();
  eng::GameObject& p = obj("Player");
  p.setPosition(m.object().position() + eng::Vec3(0, 0, 2.5f));
  frames(2);
  ASSERT_TRUE(m.isChasing);
  engine.findPath("Ads")->getComponent<ShowAD>()->MonsterJL();
  engine.sendMessage("ADSS", "RVCallBack", "");
  ASSERT_FALSE(engine.findPath("Monster")->activeSelf());
  seconds(9.9);
  ASSERT_FALSE(engine.findPath("Monster")->activeSelf());
  const size_t alerts = m.object().getComponent<eng::AudioSource>()->playCount();
  seconds(0.3);
  ASSERT_TRUE(engine.findPath("Monster")->activeSelf());
  EXPECT_FALSE(m.isChasing);
  float farthest = 0;
  for (const auto& d : m.destinations) farthest = std::max(farthest, glm::distance(d->position(), p.position()));
  EXPECT_NEAR(glm::distance(m.object().position(), p.position()), farthest, 1.0f) << "at the farthest patrol point";
  seconds(2);
  EXPECT_FALSE(player().isDead);
  EXPECT_FALSE(m.isChasing) << "nothing chases the player from across the level";
  EXPECT_EQ(m.object().getComponent<eng::AudioSource>()->playCount(), alerts) << "and no alert is owed";
}

TEST_F(Level1Test, TheWatchersTouchKillsAndTheGameOverFollowsTheDeath) {
  start();
  auto* watcher = engine.findPath("Watcher");
  engine.findPath("Player")->setPosition(watcher->position() + eng::Vec3(0.3f, 0, 0));
  frames(3);
  EXPECT_TRUE(player().isDead);
  EXPECT_FALSE(shown("Canvas/GameOver"));
  seconds(7.2);  // the death's 4 s, then the panel's 3 s
  EXPECT_TRUE(shown("Canvas/GameOver"));
}

TEST_F(Level1Test, TheExitOpensOnlyWithEveryRelicAndLeadsToTheMenu) {
  start();
  engine.findPath("Monster")->setActive(false);  // it starts in the hall, by the exit
  // In the hall below the exit, facing it, walking north: the barrier holds.
  engine.findPath("Player")->setPosition({0, 0, 14.3f});
  engine.input().setAxis("Vertical", 1);
  seconds(1.5);
  EXPECT_NE(engine.findPath("Exit"), nullptr) << "not reached through the barrier";
  EXPECT_EQ(engine.activeScene().name(), "1");
  auto* counter = engine.find("collectobjs")->getComponent<PuzzleObjectCounter>();
  for (int i = 0; i < 5; ++i) counter->Collect();
  EXPECT_FALSE(shown("ExitBarrier"));
  EXPECT_TRUE(shown("Canvas/HUD/ExitPrompt"));
  // Through the exit: the screen fades to black and says so over the black before the menu.
  seconds(1.5);
  ASSERT_EQ(engine.activeScene().name(), "1");
  EXPECT_TRUE(shown("Canvas/EscapedNotice"));
  EXPECT_GT(obj("Canvas/FadeQuit").getComponent<eng::Image>()->color.a, 0.9f);
  const auto& canvas = obj("Canvas").children();
  const auto at = [&](const char* name) {
    return std::find_if(canvas.begin(), canvas.end(), [&](const auto& c) { return c->name() == name; }) - canvas.begin();
  };
  EXPECT_GT(at("EscapedNotice"), at("FadeQuit")) << "drawn over the fade";
  seconds(1.5);
  EXPECT_EQ(engine.activeScene().name(), "Menu");
}

}  // namespace

namespace {

// What a player learns from the screen: a relic taken says so, the flashlight's state is shown.
TEST_F(Level1Test, ARelicTakenSaysSoAndTheHudShowsTheFlashlight) {
  start();
  EXPECT_FALSE(shown("Canvas/HUD/RelicNotice"));
  engine.findPath("Player")->setPosition(engine.findPath("RelicStart")->position() + eng::Vec3(0, -0.8f, 0));
  frames(3);
  ASSERT_TRUE(shown("Canvas/HUD/RelicNotice"));
  EXPECT_EQ(obj("Canvas/HUD/RelicNotice").getComponent<eng::Text>()->text, "You found a relic.");
  EXPECT_EQ(obj("Canvas/HUD/Tally").getComponent<eng::Text>()->text, "1/5");
  seconds(3.5);
  EXPECT_FALSE(shown("Canvas/HUD/RelicNotice")) << "the line goes after a few seconds";

  const eng::Text& label = *obj("Canvas/HUD/Flashlight").getComponent<eng::Text>();
  EXPECT_EQ(label.text, "Flashlight: on  (F)");
  tap("Flashlight");
  frames(1);
  EXPECT_FALSE(shown("Player/Flashlight"));
  EXPECT_EQ(label.text, "Flashlight: off  (F)");
}

// Warned by the monster's alert, a player who walks away at the walking speed gets away.
TEST_F(Level1Test, APlayerWhoWalksAwayFromTheChaseGetsAway) {
  start();
  player().Sprint(false);  // every walk after the first sprint runs at the slow walking speed
  ASSERT_FLOAT_EQ(player().walkSpeed, 3);
  auto& m = *engine.findObjectOfType<Monster>();
  eng::GameObject& p = obj("Player");
  p.setPosition({0, 0, 9});
  p.setRotation(eng::eulerDegrees({0, 180, 0}));  // facing the corridor, south
  m.object().setPosition({0.3f, 0, 12.4f});
  frames(5);
  ASSERT_TRUE(m.isChasing) << "the player stands inside the detection volume";
  engine.input().setAxis("Vertical", 1);
  bool escaped = false;
  for (int i = 0; i < 500 && !player().isDead; ++i) {
    frames(1);
    if (!m.isChasing) escaped = true;
  }
  engine.input().setAxis("Vertical", 0);
  EXPECT_FALSE(player().isDead);
  EXPECT_TRUE(escaped) << "the player left the detection volume";
}

// The map shows the player's heading and none of the creatures; the view shows no marker.
TEST_F(Level1Test, TheMapDrawsThePlayersMarkerAndNoCreature) {
  const eng::Camera& view = *obj("Main Camera").getComponent<eng::Camera>();
  const eng::Camera& map = *obj("MapCamera").getComponent<eng::Camera>();
  int creatures = 0, markers = 0;
  for (const char* root : {"Monster", "Watcher", "Player/MapMarker"}) {
    std::vector<eng::Renderer*> rs;
    obj(root).getComponentsInChildren(rs, true);
    for (const eng::Renderer* r : rs) {
      const bool marker = std::string(root) == "Player/MapMarker";
      (marker ? markers : creatures)++;
      EXPECT_EQ(map.draws(r->object().layer()), marker) << r->object().path();
      EXPECT_EQ(view.draws(r->object().layer()), !marker) << r->object().path();
    }
  }
  EXPECT_GE(creatures, 3);
  EXPECT_GE(markers, 1);
}

}  // namespace

namespace {

// The kill camera frames the kill from a distance: the loose head that the death spawns at the
// player's head (where the camera's look pivot is) does not pull the camera into the pivot.
TEST_F(Level1Test, TheKillCameraStaysBackFromTheDeadPlayer) {
  start();
  auto& m = *engine.findObjectOfType<Monster>();
  obj("Player").setPosition({0, 0, 9});
  m.object().setPosition({0, 0, 9.9f});  // inside the catch distance
  frames(5);
  ASSERT_TRUE(player().isDead);
  seconds(5);  // the loose head is out (2.6 s) and the kill camera looks at the player (3 s)
  ASSERT_EQ(eng::CameraBrain::choose(engine), &cam("CM killcam"));
  const eng::Vec3 eye = obj("Main Camera").position();
  const eng::Vec3 pivot = obj("Player/PlayerLookAt").position();
  EXPECT_GT(glm::distance(eye, pivot), 1.0f) << "the camera at " << eye.x << ", " << eye.y << ", " << eye.z;
}

}  // namespace

namespace {

// The follow camera frames over the shoulder: a monster standing 8 m ahead on the player's own
// line is seen beside the player's figure across its whole width, never behind it. Each line
// of sight from the eye to the monster's left edge, middle and right edge (at its chest) stays
// clear of the player's body (0.45 around its axis, arms included, up to 1.95 high).
struct AheadCase {
  const char* where;
  eng::Vec3 player;
  float heading;  // degrees about the vertical, 0 = +z
};
class Level1AheadTest : public Level1Test, public ::testing::WithParamInterface<AheadCase> {};

TEST_P(Level1AheadTest, AMonsterEightMetresAheadIsSeenBesideThePlayer) {
  const AheadCase& c = GetParam();
  start();
  eng::GameObject& monster = obj("Monster");
  monster.getComponent<Monster>()->setEnabled(false);
  monster.getComponent<eng::NavMeshAgent>()->setEnabled(false);
  eng::GameObject& p = obj("Player");
  p.setPosition(c.player);
  p.setRotation(eng::eulerDegrees({0, c.heading, 0}));
  const eng::Vec3 ahead = p.forward();
  monster.setPosition(c.player + ahead * 8.0f);
  monster.setRotation(eng::eulerDegrees({0, c.heading + 180, 0}));
  frames(60);  // a second: time for the camera to settle on its shoulder
  ASSERT_EQ(eng::CameraBrain::choose(engine), &cam("CM TPS"));
  const eng::GameObject& eye = obj("Main Camera");
  const eng::Vec3 from = eye.position();
  const eng::Vec3 side = glm::normalize(glm::cross(eng::kUp, ahead));
  for (float edge : {-0.25f, 0.0f, 0.25f}) {
    const eng::Vec3 to = monster.position() + eng::Vec3(0, 1.4f, 0) + side * edge;
    // In view: within the horizontal half angle of a 60° vertical view at 16:9.
    const float off = glm::degrees(std::acos(glm::dot(glm::normalize(to - from), eye.forward())));
    EXPECT_LT(off, 40.0f) << c.where << ": edge " << edge << " out of view";
    float closest = 1e9f;
    for (int i = 0; i <= 200; ++i) {
      const eng::Vec3 q = from + (to - from) * (static_cast<float>(i) / 200);
      if (q.y < 0.1f + c.player.y || q.y > 1.95f + c.player.y) continue;
      closest = std::min(closest, glm::length(eng::Vec3(q.x - c.player.x, 0, q.z - c.player.z)));
    }
    EXPECT_GE(closest, 0.45f) << c.where << ": the monster's edge " << edge << " is behind the player";
  }
}

INSTANTIATE_TEST_SUITE_P(Places, Level1AheadTest,
                         ::testing::Values(AheadCase{"the start room, facing the corridor", {0, 0, -11.2f}, 0},
                                           AheadCase{"the corridor", {0, 0, -6}, 0},
                                           AheadCase{"the corridor, along its east wall", {1.0f, 0, -6}, 0},
                                           AheadCase{"the corridor, along its west wall", {-1.0f, 0, -6}, 0},
                                           AheadCase{"the corridor southwards, along its west wall", {-1.0f, 0, 4}, 180},
                                           AheadCase{"the hall, facing west", {5, 0, 11}, 270}));

}  // namespace

namespace {

// The map is the level seen from above, and its legend calls the door material's colour
// "Door": a desk or a shelf drawn in it sends a player to a wall. Every model the map draws in
// that colour is part of a door (a teleporter, the keypad door or the exit's barrier).
TEST_F(Level1Test, TheMapShowsTheDoorColourOnDoorsOnly) {
  const eng::Camera& map = *obj("MapCamera").getComponent<eng::Camera>();
  std::vector<eng::Renderer*> all;
  for (eng::GameObject* root : engine.activeScene().roots()) root->getComponentsInChildren(all, true);
  int doors = 0;
  for (const eng::Renderer* r : all) {
    if (!map.draws(r->object().layer())) continue;
    bool doorColour = false;
    for (const eng::Material& m : r->materials) doorColour |= m.name == "Door";
    if (!doorColour) continue;
    bool door = false;
    for (const eng::GameObject* o = &r->object(); o && !door; o = o->parent())
      door = o->getComponent<Teleporter>() || o->getComponent<KeyCodeDoor>() || o->name() == "ExitBarrier";
    EXPECT_TRUE(door) << r->object().path() << " is drawn on the map in the colour of a door";
    doors += door;
  }
  EXPECT_GE(doors, 4) << "the cellar door, the stairs up, the keypad door and the exit's barrier";
}

}  // namespace

namespace {

/// The world box of a solid box collider (its corners through the object's placement).
struct Box {
  eng::Vec3 min{1e9f}, max{-1e9f};
  bool holds(eng::Vec3 p) const {
    return p.x > min.x && p.x < max.x && p.y > min.y && p.y < max.y && p.z > min.z && p.z < max.z;
  }
};
Box worldBox(const eng::BoxCollider& c) {
  Box b;
  const eng::Mat4 m = c.object().localToWorld();
  for (int i = 0; i < 8; ++i) {
    const eng::Vec3 corner = c.center.get() + eng::Vec3(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f) * c.size.get();
    const eng::Vec3 w = eng::Vec3(m * eng::Vec4(corner, 1));
    b.min = glm::min(b.min, w);
    b.max = glm::max(b.max, w);
  }
  return b;
}

// A teleport door is seen before it is used: its panel and its sign stand in front of the wall,
// not inside it (the cellar door and the stairs up said "Press E to open the door" in front
// of a bare wall), and a lit mark on the floor shows where to stand, in the dark basement too.
TEST_F(Level1Test, EachTeleportDoorIsSeenInFrontOfItsWallWithAMarkOnTheFloor) {
  std::vector<Box> walls;
  std::vector<eng::BoxCollider*> colliders;
  engine.findObjectsOfType(colliders);
  for (const eng::BoxCollider* c : colliders)
    if (!c->isTrigger && !c->object().getComponent<eng::Rigidbody>()) walls.push_back(worldBox(*c));
  for (const char* door : {"CellarDoor", "StairsUp"}) {
    for (const char* part : {"Panel", "Sign", "FloorMark"}) {
      const eng::GameObject* o = engine.findPath(std::string(door) + "/" + part);
      ASSERT_NE(o, nullptr) << door << "/" << part;
      EXPECT_TRUE(o->activeInHierarchy() && o->getComponent<eng::MeshRenderer>()) << door << "/" << part;
      for (const Box& w : walls)
        EXPECT_FALSE(w.holds(o->position())) << door << "/" << part << " stands inside a wall";
    }
  }
}

}  // namespace

namespace {

// The basement's lift waits long enough at each end for a person to walk on or off (2 s or
// more), and rides between them at a lift's pace: not a jump, not a crawl.
TEST_F(Level1Test, TheLiftRestsLongEnoughAtEachEndToStepOnAndOff) {
  start();
  eng::GameObject& lift = obj("Lift");
  ASSERT_NE(lift.getComponent<Elevator>(), nullptr);
  const float period = lift.getComponent<Elevator>()->period;
  std::vector<float> ys;
  for (int i = 0; i < static_cast<int>(2 * period / 0.02f); ++i) {
    frames(1);
    ys.push_back(lift.position().y);
  }
  const auto [lo, hi] = std::minmax_element(ys.begin(), ys.end());
  const float bottom = *lo, top = *hi;
  EXPECT_GT(top - bottom, 2.5f) << "from the basement floor up to the ledge";
  // Over the second loop: the time spent within 2 cm of each end, and the fastest frame.
  const size_t half = ys.size() / 2;
  double atBottom = 0, atTop = 0;
  float fastest = 0;
  for (size_t i = half; i < ys.size(); ++i) {
    if (ys[i] < bottom + 0.02f) atBottom += 0.02;
    if (ys[i] > top - 0.02f) atTop += 0.02;
    fastest = std::max(fastest, std::abs(ys[i] - ys[i - 1]) / 0.02f);
  }
  EXPECT_GE(atBottom, 2.0) << "seconds at rest at the bottom in one loop";
  EXPECT_GE(atTop, 2.0) << "seconds at rest at the top in one loop";
  const double riding = period - atBottom - atTop;
  EXPECT_GE(riding, 3.0) << "seconds riding in one loop (up and down)";
  EXPECT_LT(fastest, 2.5f) << "metres per second at its fastest";
  EXPECT_GT((top - bottom) / (riding / 2), 0.6f) << "its mean speed, metres per second";
}

}  // namespace

namespace {

// A relic is taken where a person sees it within arm's reach: the player standing a metre from
// it (0.6 from the body's side) takes it; at a metre and a half, it stays. Each relic in play is
// approached from its most open side, as a player walks up to it.
TEST_F(Level1Test, ARelicIsTakenWithinArmsReachAndNotFromFarther) {
  start();
  obj("Monster").setActive(false);
  if (eng::GameObject* w = engine.findPath("Watcher")) w->setActive(false);
  eng::GameObject& p = obj("Player");
  const eng::LayerMask notPlayer = ~(1u << p.layer());
  eng::PhysicsWorld& world = eng::physicsOf(engine);
  const PuzzleObjectCounter& tally = *engine.find("collectobjs")->getComponent<PuzzleObjectCounter>();
  std::vector<eng::GameObject*> relics;
  for (const char* name : {"RelicStart", "RelicHall1", "RelicHall2", "RelicHall3", "RelicOffice", "RelicArchive1",
                           "RelicArchive2", "RelicArchive3", "RelicLedge"})
    if (eng::GameObject* r = engine.findPath(name); r && r->activeInHierarchy()) relics.push_back(r);
  ASSERT_EQ(relics.size(), 5u);
  for (eng::GameObject* r : relics) {
    const eng::Vec3 c = r->position();
    // The side with the most room at the player's waist.
    eng::Vec3 best(1, 0, 0);
    float room = -1;
    for (const eng::Vec3 d : {eng::Vec3(1, 0, 0), eng::Vec3(-1, 0, 0), eng::Vec3(0, 0, 1), eng::Vec3(0, 0, -1)}) {
      eng::RaycastHit hit;
      const float free = world.raycast(c + eng::Vec3(0, 0.2f, 0), d, 3, notPlayer, &hit) ? hit.distance : 3;
      if (free > room) room = free, best = d;
    }
    ASSERT_GT(room, 2.0f) << r->name() << ": no side to walk up from";
    const eng::Vec3 floor(c.x, c.y - 0.8f, c.z);
    const int before = tally.currentCount;
    p.setPosition(floor + best * 1.5f);
    frames(3);
    EXPECT_EQ(tally.currentCount, before) << r->name() << ": taken from 1.5 m";
    p.setPosition(floor + best * 1.0f);
    frames(3);
    EXPECT_EQ(tally.currentCount, before + 1) << r->name() << ": not taken from 1 m";
    p.setPosition({0, 0, -12});  // back to the start room, clear of every relic
    frames(2);
  }
}

}  // namespace

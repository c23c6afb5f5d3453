// The keypad door, the collection puzzle, the main menu and a door's arrival on the
// repository's scenes.
#include <gmock/gmock.h>

#include "level/menu_manager.h"
#include "level_fixture.h"
#include "world/collectibles.h"
#include "world/keycode_door.h"
#include "world/teleport.h"

namespace {

using eng::Vec3;

// Drives a keypad door in the shared level. The tests move the player straight to a spot, step
// frames, then read the door's own fields and the scene objects it changes. The monster is
// switched off before start(), so no chase or catch can disturb a test that leaves the player
// standing at the door.
class KeypadTest : public LevelTest {
 protected:
  void SetUp() override {
    LevelTest::SetUp();
    obj("Monster").setActive(false);
    start();
  }
  KeyCodeDoor& door() { return *obj("KeypadDoor").getComponent<KeyCodeDoor>(); }
  // Places the player in the door's volume directly instead of walking there. The two frames let
  // the contact reach the door before isAtDoor is checked. A failed ASSERT here returns from this
  // helper alone, so the calling test still runs on.
  void toDoor() {
    player().object().setPosition({-11, 0, 2.8f});
    frames(2);
    ASSERT_TRUE(door().isAtDoor);
  }
  void openKeypad() {
    toDoor();
    tap("Interact");
    ASSERT_TRUE(door().keypadActive);
  }
  // Steps one frame after each click, so the door has already compared the text by the time this
  // returns. A test that needs the moment between the click and the comparison must call click()
  // itself.
  void type(const std::string& digits) {
    for (char c : digits) {
      click(("Canvas/Keypad/Key" + std::string(1, c)).c_str());
      frames(1);
    }
  }
  // Copies the clip names into strings, so ElementsAre checks both which sounds were played and
  // how often.
  std::vector<std::string> doorClips() {
    std::vector<std::string> out;
    for (const auto& r : obj("KeypadDoor").getComponent<eng::AudioSource>()->history()) out.emplace_back(r.clip);
    return out;
  }
  eng::Color lamp() { return obj("KeypadDoor/Lamp").getComponent<eng::Renderer>()->material().emission; }
};

TEST_F(KeypadTest, LockedRedWithAPromptAtTheDoorAndTheKeypadFreezesTheLevel) {
  EXPECT_EQ(lamp(), (eng::Color{1, 0, 0, 1}));
  EXPECT_EQ(obj("KeypadDoor/LampLight").getComponent<eng::Light>()->color, (eng::Color{1, 0, 0, 1}));
  EXPECT_FALSE(shown("Canvas/Keypad"));
  toDoor();
  EXPECT_TRUE(shown("Canvas/HUD/KeypadPrompt"));
  tap("Interact");
  EXPECT_TRUE(shown("Canvas/Keypad"));
  EXPECT_FALSE(shown("Canvas/HUD/KeypadPrompt"));
  EXPECT_EQ(engine.timeScale(), 0);
  EXPECT_TRUE(gm().timePaused);
  // Compares addresses: the focus must be on the very object that the path finds, not on one that
  // merely looks like it.
  EXPECT_EQ(eng::mediaOf(engine).selected(), &obj("Canvas/Keypad/Key1"));
  // Both taps come while the keypad is open and must leave the game manager's pause and map flags
  // untouched.
  tap("Pause");
  tap("Map");
  EXPECT_FALSE(gm().isPaused) << "no pause menu while the keypad is open";
  EXPECT_FALSE(gm().isMapVisible);
}

TEST_F(KeypadTest, TheRightCodeOpensOnTheFrameThatSeesTheFourthCharacterOnce) {
  openKeypad();
  // Three characters go through type(), the fourth through a bare click(). That leaves "4719"
  // entered but not yet compared, so the next line can still see the keypad open.
  type("471");
  EXPECT_EQ(door().codeTextValue, "471");
  EXPECT_EQ(obj("Canvas/Keypad/Display").getComponent<eng::Text>()->text, "471");
  click("Canvas/Keypad/Key9");
  EXPECT_TRUE(door().keypadActive) << "compared at the door's next frame step";
  frames(1);
  EXPECT_FALSE(door().keypadActive);
  EXPECT_FALSE(door().canInteract);
  EXPECT_FALSE(shown("Canvas/Keypad"));
  EXPECT_EQ(lamp(), (eng::Color{0, 1, 0, 1}));
  EXPECT_EQ(obj("KeypadDoor/LampLight").getComponent<eng::Light>()->color, (eng::Color{0, 1, 0, 1}));
  EXPECT_EQ(obj("KeypadDoor").getComponent<eng::Animator>()->triggerCount("OpenDoor"), 1);
  EXPECT_EQ(engine.timeScale(), 1) << "time runs again";
  EXPECT_TRUE(gm().inputAllowed);
  EXPECT_THAT(doorClips(), ::testing::ElementsAre("keypadSuccess"));
  EXPECT_FALSE(obj("KeypadDoor").getComponents<eng::BoxCollider>()[0]->enabled()) << "the solid box is off";
  // Further frames would show a second success sound if the door compared the same text again
  // after opening.
  frames(5);
  EXPECT_THAT(doorClips(), ::testing::ElementsAre("keypadSuccess")) << "once";
  tap("Interact");
  EXPECT_FALSE(door().keypadActive) << "an opened door ignores Interact";
  EXPECT_EQ(engine.timeScale(), 1);
  // Walking out of the volume and in again: the door is open, nothing to press E for.
  player().object().setPosition({-11, 0, -4});
  frames(3);
  ASSERT_FALSE(door().isAtDoor);
  toDoor();
  EXPECT_FALSE(shown("Canvas/HUD/KeypadPrompt")) << "no keypad prompt at an opened door";
}

TEST_F(KeypadTest, AWrongFourthCharacterClearsWithTheFailureSound) {
  openKeypad();
  // By the time type() returns, the frame after the "8" has compared "4718" and cleared it, so the
  // text is already empty here.
  type("4718");
  EXPECT_EQ(door().codeTextValue, "");
  EXPECT_TRUE(door().keypadActive);
  EXPECT_THAT(doorClips(), ::testing::ElementsAre("keypadFail"));
  // The display is checked one frame after the stored text, which gives it time to follow the
  // cleared value.
  frames(1);
  EXPECT_EQ(obj("Canvas/Keypad/Display").getComponent<eng::Text>()->text, "");
}

TEST_F(KeypadTest, ATwoCharacterCodeKeepsAWrongPairUntilFourCharacters) {
  // The code is replaced after the level has started, so the door must read safeCode when it
  // compares and not keep an earlier copy.
  door().safeCode = "42";
  openKeypad();
  // Matching and clearing follow different lengths. "13" is as long as the code but stays, "135"
  // stays too, and "1357" is cleared because it has four characters without a match. After that
  // "42" opens the door at its second character.
  type("13");
  EXPECT_EQ(door().codeTextValue, "13");
  type("5");
  EXPECT_EQ(door().codeTextValue, "135");
  type("7");
  EXPECT_EQ(door().codeTextValue, "");
  type("42");
  EXPECT_FALSE(door().canInteract) << "opened";
}

TEST_F(KeypadTest, InteractAtTheDoorClosesTheKeypadClearsAndUnfreezes) {
  openKeypad();
  // Half a code is left in on purpose: closing must drop the "47", or it would become the start of
  // the next attempt.
  type("47");
  tap("Interact");
  EXPECT_FALSE(door().keypadActive);
  EXPECT_FALSE(shown("Canvas/Keypad"));
  EXPECT_TRUE(shown("Canvas/HUD/KeypadPrompt"));
  EXPECT_EQ(door().codeTextValue, "");
  EXPECT_EQ(engine.timeScale(), 1);
}

TEST_F(KeypadTest, PauseOrMapBlockTheKeypad) {
  toDoor();
  // The first tap opens the pause menu and the second one below closes it, so the map is then
  // tested on its own and not on top of a pause.
  tap("Pause");
  tap("Interact");
  EXPECT_FALSE(door().keypadActive);
  tap("Pause");
  tap("Map");
  tap("Interact");
  EXPECT_FALSE(door().keypadActive);
}

TEST_F(KeypadTest, AnyColliderLeavingTheVolumeClosesIt) {
  openKeypad();
  type("47");
  // A crate dropped through the volume: it leaves, the keypad closes though the player stays.
  auto& crate = engine.createObject("Crate");
  // The crate starts within the volume and floats there without gravity, so its later exit comes
  // from the velocity alone.
  crate.setPosition({-11, 1.5f, 4.9f});
  crate.addComponent<eng::SphereCollider>().radius = 0.2f;
  crate.addComponent<eng::Rigidbody>().useGravity = false;
  gm().UnfreezeTime();  // physics steps run only while time runs
  // The crate needs to be registered inside the volume before it moves off, since a collider that
  // was never in cannot leave.
  frames(2);
  crate.getComponent<eng::Rigidbody>()->setVelocity({0, 0, 30});
  frames(10);
  EXPECT_FALSE(door().keypadActive);
  EXPECT_FALSE(shown("Canvas/Keypad"));
  EXPECT_EQ(door().codeTextValue, "");
  // The player has not moved, yet the flag is down: the door reacts to a leave without asking
  // which collider it was.
  EXPECT_FALSE(door().isAtDoor);
}

// Lengths 0 and 5 lie just outside the accepted range. A code of five could not be entered at the
// door: for "12345" the text "1234" is already a four-character mismatch and gets cleared.
TEST(KeypadScene, ACodeOfFiveCharactersOrNoneIsALoadError) {
  for (const char* code : {"", "12345"}) {
    eng::Json doc;
    // These calls report success as an empty message, so a failure prints its own text in the test
    // output.
    ASSERT_EQ(eng::readJsonFile(HE_SOURCE_DIR "/scenes/proving.json", doc).message(), "");
    for (auto& o : doc["objects"])
      if (o["name"] == "KeypadDoor")
        for (auto& c : o["components"])
          if (c["type"] == "KeyCodeDoor") c["safeCode"] = code;
    support::GameEngine e;
    e.log().setConsole(false);
    std::vector<eng::BuildEntry> list;
    ASSERT_EQ(eng::loadBuildList(e, HE_SOURCE_DIR "/scenes/build.json", list).message(), "");
    // The list is replaced by a single level built from the edited document. The loader holds doc
    // by reference, which works because doc is declared before the engine and so outlives it.
    e.setBuildList({{"L", [&](eng::Engine& en, eng::Scene& s) { return eng::buildScene(en, s, doc, "level.json"); }}});
    const std::string err = e.loadSceneNow("L").message();
    // The prefix names the source given to buildScene, then the object, then the component and
    // field, so whoever edits a scene can find the wrong value.
    EXPECT_THAT(err, ::testing::StartsWith("level.json: KeypadDoor: KeyCodeDoor.safeCode: ")) << err;
  }
}

// ---- Collectibles ------------------------------------------------------------------

class CollectTest : public LevelTest {
 protected:
  // As in the keypad tests, the monster is off before the level starts, so the player can be moved
  // from relic to relic undisturbed.
  void SetUp() override {
    LevelTest::SetUp();
    obj("Monster").setActive(false);
    start();
  }
  PuzzleObjectCounter& counter() { return *obj("collectobjs").getComponent<PuzzleObjectCounter>(); }
  std::string tally() { return obj("Canvas/HUD/Tally").getComponent<eng::Text>()->text; }
  // Puts the player on the relic's spot at floor height, then 3 m to the side. The second move
  // ends the contact, so walking through the same relic again is a fresh entry and not one long
  // stay.
  void walkThrough(const char* relic) {
    const Vec3 p = obj(relic).position();
    player().object().setPosition({p.x, 0, p.z});
    frames(2);
    player().object().setPosition({p.x + 3, 0, p.z});
    frames(2);
  }
};

TEST_F(CollectTest, EveryCollectibleCountsIntoTheTotalAndTheLastFiresTheEventOnce) {
  EXPECT_EQ(counter().maxCount, 5);
  EXPECT_EQ(tally(), "0/5") << "the scene's own text until the first pick-up";
  walkThrough("Relic1");
  EXPECT_EQ(tally(), "1/5");
  // The relic still has its component at this point, since far less than 2 s have passed, so it is
  // the collectible itself that must refuse the second count.
  walkThrough("Relic1");  // twice: counted once
  EXPECT_EQ(counter().currentCount, 1);
  for (const char* r : {"Relic2", "Relic3", "Relic4"}) walkThrough(r);
  EXPECT_TRUE(shown("ExitBarrier"));
  walkThrough("Relic5");
  EXPECT_EQ(tally(), "5/5");
  // Completion lifts the total from 5 to 1000, so a count of 5 no longer equals it and the event
  // cannot repeat. The tally still reads "5/5" because it shows the total from before the change.
  EXPECT_EQ(counter().maxCount, 1000);
  EXPECT_FALSE(shown("ExitBarrier")) << "the completion event opened the exit";
  EXPECT_TRUE(shown("Canvas/HUD/ExitPrompt"));
  EXPECT_EQ(obj("Relic5").getComponent<eng::AudioSource>()->history().size(), 1u);
  EXPECT_TRUE(obj("Relic5").getComponent<eng::Animation>()->isPlaying());
  // Just over the 2 s after which the pick-up removes its component.
  seconds(2.1);
  EXPECT_EQ(obj("Relic5").getComponent<PuzzleObjectCollectee>(), nullptr) << "gone after 2 s";
  EXPECT_TRUE(obj("Relic5").activeSelf()) << "the object stays";
}

TEST_F(CollectTest, ACollectibleActivatedLaterCountsAtItsFirstActivation) {
  // The copy is active from the start, so one frame is enough for it to add itself: 5 + 1 = 6.
  // Five pick-ups then reach "5/6", and the barrier has to stay.
  auto& late = engine.instantiate(obj("Relic1"), {5, 0.8f, -8}, eng::kIdentity);
  frames(1);
  EXPECT_EQ(counter().maxCount, 6);
  for (const char* r : {"Relic1", "Relic2", "Relic3", "Relic4", "Relic5"}) walkThrough(r);
  EXPECT_EQ(tally(), "5/6");
  EXPECT_TRUE(shown("ExitBarrier"));
  late.setActive(false);
  walkThrough("Relic1");
  (void)late;
}

TEST_F(CollectTest, AfterCompletionANewCollectibleRaisesTheTotalPastAThousandAndFiresNothing) {
  auto& late = engine.instantiate(obj("Relic2"), {5, 0.8f, -8}, eng::kIdentity);
  // walkThrough() finds relics by path, so the copy needs a name of its own or the lookup could
  // end at Relic2.
  late.setName("Relic6");
  late.setActive(false);  // not started yet: it counts when first activated
  for (const char* r : {"Relic1", "Relic2", "Relic3", "Relic4", "Relic5"}) walkThrough(r);
  ASSERT_EQ(counter().maxCount, 1000);
  // The first completion removed the barrier. It is put back so that a second firing would be
  // visible as its disappearance.
  obj("ExitBarrier").setActive(true);
  late.setActive(true);
  frames(1);
  EXPECT_EQ(counter().maxCount, 1001);
  // The temporary string from path() lives until the end of this statement, so the pointer stays
  // valid throughout the call.
  walkThrough(late.path().c_str());
  // The late relic raises the total to 1000 + 1 and the count to 6. The two are far apart, so no
  // completion follows.
  EXPECT_EQ(tally(), "6/1001");
  EXPECT_TRUE(shown("ExitBarrier")) << "the event does not fire again";
}

TEST_F(CollectTest, AtTimeScaleZeroTheCountChangesAtOnceButThePickUpWaits) {
  const Vec3 p = obj("Relic1").position();
  player().object().setPosition({p.x, 0, p.z});
  frames(2);
  ASSERT_EQ(tally(), "1/5");
  tap("Pause");
  // seconds() keeps stepping frames while the game is paused. Five seconds would be more than
  // enough for the removal after 2 s if that wait did not count game time.
  seconds(5);
  EXPECT_NE(obj("Relic1").getComponent<PuzzleObjectCollectee>(), nullptr);
}

TEST(CollectScene, CollectiblesWithoutACounterNamedCollectobjsAreALoadError) {
  eng::Json doc;
  ASSERT_EQ(eng::readJsonFile(HE_SOURCE_DIR "/scenes/proving.json", doc).message(), "");
  for (auto& o : doc["objects"])
    if (o["name"] == "collectobjs") o["name"] = "tally";
  for (auto& o : doc["objects"])
    for (auto& c : o.value("components", eng::Json::array()))
      if (c["type"] == "PuzzleObjectCollectee") (void)c;
  // References still name the old path: point them at the renamed object.
  std::string text = doc.dump();
  // The 13 characters are the eleven of the name plus its two quotes. Including the quotes limits
  // the change to values that are exactly this name, and the loop ends because the new text does
  // not contain the old one.
  for (size_t at; (at = text.find("\"collectobjs\"")) != std::string::npos;) text.replace(at, 13, "\"tally\"");
  doc = eng::Json::parse(text);
  support::GameEngine e;
  e.log().setConsole(false);
  std::vector<eng::BuildEntry> list;
  ASSERT_EQ(eng::loadBuildList(e, HE_SOURCE_DIR "/scenes/build.json", list).message(), "");
  e.setBuildList({{"L", [&](eng::Engine& en, eng::Scene& s) { return eng::buildScene(en, s, doc, "level.json"); }}});
  EXPECT_THAT(e.loadSceneNow("L").message(), ::testing::HasSubstr("on an object named \"collectobjs\""));
}

// ---- The main menu -----------------------------------------------------------------

class MenuTest : public LevelTest {
 protected:
  // Makes the shared fixture load the menu scene in place of its usual level.
  const char* levelName() const override { return "Menu"; }
  Manager& menu() { return *engine.findObjectOfType<Manager>(); }
};

TEST_F(MenuTest, RunsAtTimeScaleOneAfterAPausedLevelAndFocusesTheFirstButton) {
  ASSERT_EQ(engine.loadSceneNow("Proving").message(), "");
  frames(1);
  // Confirms that the level really left time frozen. Otherwise the scale of 1 checked below would
  // prove nothing about the way into the menu.
  ASSERT_EQ(engine.timeScale(), 0);
  engine.loadScene("Menu");
  frames(2);
  EXPECT_EQ(engine.timeScale(), 1);
  EXPECT_EQ(eng::mediaOf(engine).selected(), &obj("Canvas/Menu/Start"));
}

TEST_F(MenuTest, CreditsToggleTheFocus) {
  click("Canvas/Menu/Credits");
  EXPECT_TRUE(shown("Canvas/Credits"));
  EXPECT_EQ(eng::mediaOf(engine).selected(), &obj("Canvas/Credits/Back"));
  click("Canvas/Credits/Back");
  EXPECT_FALSE(shown("Canvas/Credits"));
  EXPECT_EQ(eng::mediaOf(engine).selected(), &obj("Canvas/Menu/Start"));
}

TEST_F(MenuTest, StartFadesInGameTimeThenLoadsTheLevel) {
  click("Canvas/Menu/Start");
  EXPECT_TRUE(engine.log().contains("Starting Game"));
  EXPECT_TRUE(obj("Canvas/Fade").getComponent<eng::Animator>()->getBool("FadeOut"));
  engine.setTimeScale(0);  // as the eye-care panel would
  // Three seconds of frames at scale 0 must not use up the fade. Once the scale is 1 again, about
  // one second is enough to load the level.
  seconds(3);
  EXPECT_EQ(engine.activeScene().name(), "Menu");
  engine.setTimeScale(1);
  seconds(1.05);
  EXPECT_EQ(engine.activeScene().name(), "Home");
}

TEST_F(MenuTest, QuitFadesThenQuits) {
  click("Canvas/Menu/Quit");
  // The two waits bracket the fade: at 0.9 s no quit may be requested yet, at 1.1 s it must be.
  seconds(0.9);
  EXPECT_FALSE(engine.quitRequested());
  seconds(0.2);
  EXPECT_TRUE(engine.quitRequested());
  EXPECT_TRUE(engine.log().contains("Quit Game"));
}

// ---- Arriving through a door -------------------------------------------------------

// DoorA's destination is moved: away from every door volume, or back into DoorA's own volume
// (switched off for 5 s after the departure). The departure door is forgotten on arrival; a
// volume at the arrival makes its door current through its enter, also when it comes on later.
struct ArrivalCase {
  const char* what;
  bool backIntoDoorA;
};
// TEST_P runs once for each ArrivalCase. The TEST_F below shares the fixture but has no parameter,
// so GetParam() must not be called there or in SetUp().
class ArrivalTest : public LevelTest, public ::testing::WithParamInterface<ArrivalCase> {
 protected:
  void SetUp() override {
    LevelTest::SetUp();
    obj("Monster").setActive(false);
    start();
  }
  PlayerTeleport& teleport() { return *player().object().getComponent<PlayerTeleport>(); }
  int doorAOpened() { return obj("DoorA/Panel").getComponent<eng::Animator>()->triggerCount("DoorOpen"); }
};

TEST_P(ArrivalTest, TheDepartureDoorIsNotCurrentAfterwards) {
  const ArrivalCase& c = GetParam();
  eng::GameObject& doorA = obj("DoorA");
  // The start position is read before the player is moved, because it serves as the arrival point
  // that lies outside the door volumes.
  const Vec3 away = player().object().position(), inDoorA = {-12, 0, -13.3f};
  obj("DoorA/Destination").setPosition(c.backIntoDoorA ? inDoorA : away);
  player().object().setPosition(inDoorA);
  frames(2);
  ASSERT_EQ(teleport().currentTeleporter.get(), &doorA);

  tap("Interact");  // t = 0
  ASSERT_EQ(doorAOpened(), 1);
  seconds(3.6);  // control is back at 3.5 s
  ASSERT_TRUE(teleport().canTeleport) << c.what;
  // This holds for both cases. Even when the player arrives inside DoorA's volume, that volume is
  // still off at 3.6 s and cannot make the door current.
  EXPECT_EQ(teleport().currentTeleporter.get(), nullptr) << c.what;
  EXPECT_FALSE(shown("Canvas/HUD/DoorPrompt")) << c.what;
  const Vec3 arrived = player().object().position();
  tap("Interact");
  frames(2);
  EXPECT_TRUE(teleport().canTeleport) << c.what << ": Interact outside every door volume does nothing";
  EXPECT_EQ(doorAOpened(), 1) << c.what;
  EXPECT_NEAR(glm::distance(player().object().position(), arrived), 0, 0.05f) << c.what;

  // 3.6 s and 1.5 s make at least 5.1 s since the departure, just past the moment the volume
  // returns. A player standing in it then enters without having moved.
  seconds(1.5);  // DoorA's volume is on again from 5 s
  ASSERT_TRUE(doorA.getComponent<eng::BoxCollider>()->enabled());
  EXPECT_EQ(teleport().currentTeleporter.get(), c.backIntoDoorA ? &doorA : nullptr) << c.what;
  EXPECT_EQ(shown("Canvas/HUD/DoorPrompt"), c.backIntoDoorA) << c.what;
}
// The transition's fade shows: black from shortly after the door opens until after the move,
// clear again once the player has control.
TEST_F(ArrivalTest, TheScreenIsBlackWhileThePlayerIsMoved) {
  const eng::Image& fade = *obj("Canvas/FadeScene").getComponent<eng::Image>();
  player().object().setPosition({-12, 0, -13.3f});
  frames(2);
  ASSERT_EQ(teleport().currentTeleporter.get(), &obj("DoorA"));
  tap("Interact");  // t = 0; "Fade" at 0.5 s, the move at 1.5 s, "Fade" off at 2.5 s
  // The samples fall at about 0.4, 1.4, 2.4 and 3.5 s, each shortly before or after a step of the
  // transition. Changing a delay in the door's sequence means moving these waits too.
  seconds(0.4);
  EXPECT_EQ(fade.color.a, 0) << "the door opens in view";
  seconds(1.0);
  EXPECT_EQ(fade.color.a, 1) << "black before the move";
  seconds(1.0);
  EXPECT_EQ(fade.color.a, 1) << "black until after it";
  seconds(1.1);
  EXPECT_EQ(fade.color.a, 0) << "clear when control is back";
}

INSTANTIATE_TEST_SUITE_P(Table, ArrivalTest,
                         ::testing::Values(ArrivalCase{"away from every door", false},
                                           ArrivalCase{"back inside the departure door", true}));

}  // namespace

// The level controller on the sample level: frozen start, pause and map, freezing, game
// over and the scene-leaving sequences.
#include "level_fixture.h"

#include <nlohmann/json.hpp>

namespace {

TEST_F(LevelTest, StartsFrozenWithPauseAndMapRefusedUntilUnfrozen) {
  EXPECT_EQ(engine.timeScale(), 0);
  EXPECT_FALSE(gm().inputAllowed);
  EXPECT_TRUE(pointerLocked());
  EXPECT_FALSE(shown("Canvas/Pause"));
  EXPECT_FALSE(shown("Canvas/Map"));
  EXPECT_FALSE(shown("Canvas/GameOver"));
  EXPECT_TRUE(shown("Canvas/HUD"));
  const eng::Vec3 before = player().object().position();
  // The axis stays at 1 for the rest of the test, so the same held key that moves nothing while
  // time is stopped must carry the player more than one unit once start() has run.
  engine.input().setAxis("Vertical", 1);
  tap("Pause");
  tap("Map");
  frames(20);
  EXPECT_FALSE(gm().isPaused);
  EXPECT_FALSE(gm().isMapVisible);
  // The distance includes height, so the 0.05 leaves room for the mover settling on the floor.
  EXPECT_NEAR(glm::distance(player().object().position(), before), 0, 0.05f) << "the world stands still";

  start();
  EXPECT_EQ(engine.timeScale(), 1);
  EXPECT_TRUE(gm().inputAllowed);
  EXPECT_FALSE(shown("Canvas/Intro"));
  frames(20);
  EXPECT_GT(glm::distance(player().object().position(), before), 1.0f);
}

// The level's start step stops time before its first frame counts any: no game time passes,
// no physics step runs and a key held from the very start does not move the player.
TEST(LevelFirstFrame, RunsWithTimeAlreadyStopped) {
  // The engine is built here rather than taken from the fixture, so that input can be set between
  // the scene load and the very first frame.
  support::GameEngine engine;
  engine.log().setConsole(false);
  std::vector<eng::BuildEntry> list;
  ASSERT_EQ(eng::loadBuildList(engine, HE_SOURCE_DIR "/scenes/build.json", list).message(), "");
  engine.setBuildList(list);
  ASSERT_EQ(engine.loadSceneNow("Proving").message(), "");
  auto* player = engine.findPath("Player");
  ASSERT_NE(player, nullptr);
  const eng::Vec3 before = player->position();
  engine.input().setAxis("Vertical", 1);
  engine.input().press("Sprint");
  engine.frame(0.02);
  EXPECT_EQ(engine.timeScale(), 0);
  // Had time been running, this one frame of 0.02 would already show up in the game clock. Exact
  // zeros are compared because nothing may have been added at any point.
  EXPECT_EQ(engine.time().time, 0) << "no game time in the first frame";
  EXPECT_EQ(engine.time().deltaTime, 0);
  // Across the floor, that is; the mover settles on the floor by itself.
  auto flat = [](eng::Vec3 p) { return eng::Vec3(p.x, 0, p.z); };
  EXPECT_EQ(flat(player->position()), flat(before)) << "the held key did not move the player";
  // Ten more frames of 0.02 would add 0.2 seconds and visible movement if time started by itself.
  engine.run(10, 0.02);
  EXPECT_EQ(engine.time().time, 0);
  EXPECT_EQ(flat(player->position()), flat(before));
}

TEST_F(LevelTest, PauseTogglesTimePointerPlayerAndFocus) {
  start();
  // Pausing has to end a sprint, so one must be under way first; two frames let the player read
  // the key.
  engine.input().press("Sprint");
  frames(2);
  ASSERT_TRUE(player().isSprinting);
  tap("Pause");
  EXPECT_TRUE(gm().isPaused);
  EXPECT_TRUE(shown("Canvas/Pause"));
  EXPECT_EQ(engine.timeScale(), 0);
  EXPECT_FALSE(pointerLocked());
  EXPECT_FALSE(player().enabled());
  EXPECT_FALSE(player().isSprinting) << "opening the pause menu ends the sprint";
  EXPECT_FLOAT_EQ(player().walkSpeed, 3);
  EXPECT_EQ(eng::mediaOf(engine).selected(), &obj("Canvas/Pause/Resume"));
  auto& src = *gm().object().getComponent<eng::AudioSource>();
  // The check below reads the last entry of the history, so an empty history has to stop the test
  // here.
  ASSERT_FALSE(src.history().empty());
  EXPECT_EQ(src.history().back().clip, "pause");

  // The controls help opens from inside the pause menu and takes the focus to its own Back button.
  // It is left open on purpose, since the next Pause tap has to close both panels together.
  click("Canvas/Pause/Controls");
  EXPECT_TRUE(shown("Canvas/ControlsHelp"));
  EXPECT_EQ(eng::mediaOf(engine).selected(), &obj("Canvas/ControlsHelp/Back"));
  tap("Map");
  EXPECT_FALSE(gm().isMapVisible) << "no map while paused";
  tap("Pause");  // the controller still reads "Pause" while paused
  EXPECT_FALSE(gm().isPaused);
  EXPECT_FALSE(shown("Canvas/ControlsHelp")) << "closing hides the controls too";
  EXPECT_EQ(eng::mediaOf(engine).selected(), nullptr);
  EXPECT_EQ(engine.timeScale(), 1);
  EXPECT_TRUE(pointerLocked());
  EXPECT_TRUE(player().enabled());
}

TEST_F(LevelTest, MapTogglesAndBlocksPause) {
  start();
  tap("Map");
  EXPECT_TRUE(gm().isMapVisible);
  EXPECT_EQ(engine.timeScale(), 0);
  EXPECT_FALSE(player().enabled());
  EXPECT_EQ(eng::mediaOf(engine).selected(), nullptr) << "the map moves no focus";
  // The two panels exclude each other: Pause is ignored while the map is up, just as Map is
  // ignored while paused. Only a second Map tap brings time and the pointer lock back.
  tap("Pause");
  EXPECT_FALSE(gm().isPaused);
  tap("Map");
  EXPECT_FALSE(gm().isMapVisible);
  EXPECT_EQ(engine.timeScale(), 1);
  EXPECT_TRUE(pointerLocked());
}

// Walking and sprinting keys held down while a panel opens and closes act again once play is
// back: the panel ends the sprint, and a key that never came up gives no new press.
TEST_F(LevelTest, KeysHeldThroughAPanelKeepActingWhenItCloses) {
  for (const char* panel : {"Map", "Pause"}) {
    SCOPED_TRACE(panel);
    // Each panel gets a freshly loaded level. The frame after the load runs the level's start
    // step, which stops time, and start() then sets it going.
    ASSERT_EQ(engine.loadSceneNow(levelName()).message(), "");
    engine.frame(0.02);
    start();
    engine.input().setAxis("Vertical", 1);
    engine.input().press("Sprint");
    frames(10);
    ASSERT_TRUE(player().isSprinting);
    // Only the panel's own key is tapped. Sprint and the Vertical axis are left as they are
    // through both the opening and the closing tap, which is what makes them held keys.
    tap(panel);
    EXPECT_FALSE(player().isSprinting) << "opening the panel ends the sprint";
    frames(5);
    tap(panel);
    frames(2);
    EXPECT_TRUE(player().isSprinting) << "Sprint is still held";
    const eng::Vec3 at = obj("Player").position();
    frames(10);
    EXPECT_GT(glm::distance(obj("Player").position(), at), 0.5f) << "the forward key still walks";
    engine.input().release("Sprint");
    frames(2);
    EXPECT_FALSE(player().isSprinting);
    // Both rounds share one engine and its input, so the axis goes back to 0 and Sprint is
    // released before the next level loads.
    engine.input().setAxis("Vertical", 0);
  }
}

TEST_F(LevelTest, PauseAndMapInOneFrameOpenThePauseMenuOnly) {
  start();
  // Both presses are made before a single frame, so the controller sees them together. Pause wins,
  // and Map is neither opened beside it nor remembered for later.
  engine.input().press("Pause");
  engine.input().press("Map");
  engine.frame(0.02);
  EXPECT_TRUE(gm().isPaused);
  EXPECT_FALSE(gm().isMapVisible);
}

TEST_F(LevelTest, FreezeUnfreezeAndResetTimeWithTheirGuards) {
  // At time scale 0 FreezeTime changes nothing, not even the flags.
  gm().FreezeTime();
  // Time is already stopped here by the level's start, yet timePaused reads false: the flag
  // records a freeze made through these methods, not the time scale itself.
  EXPECT_FALSE(gm().timePaused);
  start();
  gm().FreezeTime();
  EXPECT_TRUE(gm().timePaused);
  EXPECT_FALSE(gm().inputAllowed);
  EXPECT_EQ(engine.timeScale(), 0);
  EXPECT_FALSE(pointerLocked());
  tap("Pause");
  EXPECT_FALSE(gm().isPaused) << "frozen: input ignored";
  gm().UnfreezeTime();
  EXPECT_FALSE(gm().timePaused);
  EXPECT_TRUE(gm().inputAllowed);
  EXPECT_TRUE(pointerLocked());
  gm().UnfreezeTime();  // at 1: nothing
  EXPECT_EQ(engine.timeScale(), 1);

  // Pause open, then FreezeTime: flags stay as they were.
  tap("Pause");
  // The open pause menu has already put the time scale at 0, so the call meets the same guard as
  // at the start of the test. Otherwise inputAllowed would turn false and the next tap could not
  // close the menu.
  gm().FreezeTime();
  EXPECT_FALSE(gm().timePaused);
  EXPECT_TRUE(gm().inputAllowed);
  tap("Pause");

  // ResetTime works as a toggle. From scale 1 the first call gives 0 with timePaused set, and the
  // second gives 1 with it cleared.
  gm().ResetTime();
  EXPECT_EQ(engine.timeScale(), 0);
  EXPECT_TRUE(gm().timePaused);
  EXPECT_TRUE(gm().inputAllowed) << "ResetTime leaves input and pointer alone";
  EXPECT_TRUE(pointerLocked());
  gm().ResetTime();
  EXPECT_EQ(engine.timeScale(), 1);
  EXPECT_FALSE(gm().timePaused);
}

TEST_F(LevelTest, GameOverWaitsThreeGameSecondsAndHoldsWhileTimeStands) {
  start();
  tap("Pause");  // time scale 0
  // The wait is begun while time is already stopped, so the ten seconds that follow must count for
  // nothing.
  gm().GameOver();
  seconds(10);
  EXPECT_FALSE(shown("Canvas/GameOver"));
  tap("Pause");
  // Only time after the menu closes counts: 2.9 seconds is still short of three, and the further
  // 0.2 makes 3.1 and brings up the panel.
  seconds(2.9);
  EXPECT_FALSE(shown("Canvas/GameOver"));
  seconds(0.2);
  EXPECT_TRUE(shown("Canvas/GameOver"));
  EXPECT_EQ(eng::mediaOf(engine).selected(), &obj("Canvas/GameOver/Retry"));
  EXPECT_FALSE(pointerLocked());
}

TEST_F(LevelTest, RestartFromThePauseMenuReloadsAfterTheFadeInRealTime) {
  start();
  tap("Pause");
  click("Canvas/Pause/Restart");
  EXPECT_TRUE(engine.log().contains("Restarting Game"));
  EXPECT_TRUE(obj("Canvas/FadeScene").getComponent<eng::Animator>()->getBool("Fade"));
  // The reference turns false once the object is destroyed, so it shows whether the old scene is
  // still there. The scene name could not tell, because the same level is loaded again.
  eng::Ref<eng::GameObject> old = &player().object();
  // The game stays paused throughout, so only real time can end the fade. The reload has to fall
  // between 0.9 and 1.1 seconds.
  seconds(0.9);
  EXPECT_TRUE(old) << "still fading";
  seconds(0.2);
  EXPECT_FALSE(old) << "reloaded after fadeTime real seconds";
  EXPECT_TRUE(engine.log().contains("Game restarted"));
  // One frame lets the reloaded level's start step run before its frozen state is checked.
  frames(1);
  EXPECT_EQ(engine.timeScale(), 0) << "the reloaded level starts frozen again";
  EXPECT_FALSE(gm().inputAllowed);
}

TEST_F(LevelTest, BothQuitsCompleteAfterTwoRealSecondsFromAPausedLevel) {
  start();
  tap("Pause");
  gm().QuitGame();
  // The level is still paused, so the wait has to run on real time: nothing at 1.9 seconds, done
  // by 2.1.
  seconds(1.9);
  EXPECT_EQ(engine.activeScene().name(), "Proving");
  seconds(0.2);
  EXPECT_EQ(engine.activeScene().name(), "Menu");
  EXPECT_TRUE(engine.log().contains("Quit scene loaded"));

  // The first quit ended in the Menu scene, so the level is loaded and started anew for the
  // second.
  ASSERT_EQ(engine.loadSceneNow("Proving").message(), "");
  frames(1);
  start();
  tap("Pause");
  // Unlike QuitGame, which leads to the Menu scene, the panel's Quit button asks the engine itself
  // to quit, so the check is on quitRequested and not on the scene.
  click("Canvas/Pause/Quit");
  seconds(1.9);
  EXPECT_FALSE(engine.quitRequested());
  seconds(0.2);
  EXPECT_TRUE(engine.quitRequested());
  EXPECT_TRUE(engine.log().contains("Game closed"));
}

TEST_F(LevelTest, AfterDeathPauseAndMapAreIgnored) {
  start();
  player().Death();
  tap("Pause");
  tap("Map");
  EXPECT_FALSE(gm().isPaused);
  EXPECT_FALSE(gm().isMapVisible);
}

TEST(LevelScene, MissingPanelIsALoadErrorNamingTheField) {
  eng::Json doc;
  ASSERT_EQ(eng::readJsonFile(HE_SOURCE_DIR "/scenes/proving.json", doc).message(), "");
  for (auto& o : doc["objects"])
    if (o["name"] == "GameManager") o["components"][1].erase("mapCanvas");
  support::GameEngine e;
  e.log().setConsole(false);
  std::vector<eng::BuildEntry> list;
  ASSERT_EQ(eng::loadBuildList(e, HE_SOURCE_DIR "/scenes/build.json", list).message(), "");
  // The single entry L builds from the edited document in memory, so the load returns the message
  // of buildScene itself. The lambda holds doc by reference, so doc has to stay alive until the
  // load is done.
  e.setBuildList({{"L", [&](eng::Engine& en, eng::Scene& s) { return eng::buildScene(en, s, doc, "level.json"); }}});
  EXPECT_EQ(e.loadSceneNow("L").message(), "level.json: GameManager: GameManager.mapCanvas: the level controller needs this panel");
}

}  // namespace

// The sample level of scenes/ loaded into an engine, with helpers to drive it.
#pragma once

#include <gtest/gtest.h>

#include "game_engine.h"
#include "engine/media/media.h"
#include "engine/scene/scene_file.h"
#include "level/game_manager.h"
#include "player/cameras.h"
#include "player/player_movement.h"

class LevelTest : public ::testing::Test {
 protected:
  support::GameEngine engine;

  void SetUp() override {
    engine.log().setConsole(false);
    std::vector<eng::BuildEntry> list;
    ASSERT_EQ(eng::loadBuildList(engine, HE_SOURCE_DIR "/scenes/build.json", list).message(), "");
    engine.setBuildList(list);
    ASSERT_EQ(engine.loadSceneNow(levelName()).message(), "");
    engine.frame(0.02);
  }
  virtual const char* levelName() const { return "Proving"; }

  void frames(int n) { engine.run(n, 0.02); }
  void seconds(double s) { frames(static_cast<int>(s / 0.02 + 0.5)); }
  /// Presses a button for one frame (and releases it before the next).
  void tap(const char* button) {
    engine.input().press(button);
    engine.frame(0.02);
    engine.input().release(button);
  }
  void click(const char* path) {
    auto* o = engine.findPath(path);
    ASSERT_NE(o, nullptr) << path;
    o->getComponent<eng::Button>()->Click();
  }
  void start() {
    click("Canvas/Intro/Start");
    engine.frame(0.02);
  }
  GameManager& gm() { return *engine.findObjectOfType<GameManager>(); }
  /// The player, found by path so that it is found while hidden (inactive) too.
  PlayerMovement& player() { return *engine.findPath("Player")->getComponent<PlayerMovement>(); }
  eng::GameObject& obj(const char* path) {
    eng::GameObject* o = engine.findPath(path);
    EXPECT_NE(o, nullptr) << path;
    return *o;
  }
  bool shown(const char* path) { return obj(path).activeInHierarchy(); }
  bool pointerLocked() {
    return engine.input().cursorLock() == eng::CursorLock::Locked && !engine.input().cursorVisible();
  }
  eng::VirtualCamera& cam(const char* name) { return *engine.find(name)->getComponent<eng::VirtualCamera>(); }
};

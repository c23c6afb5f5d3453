// The registry belongs to its engine: the game's folders register into it, a new component
// type is added the way docs/architecture.md says, and a scene that uses it loads and runs.
#include <gtest/gtest.h>

#include "engine/core/describe.h"
#include "engine/core/engine.h"
#include "engine/scene/scene_file.h"
#include "game/register.h"
#include "game_engine.h"

namespace {

using eng::Json;

// A small component as a folder would add it: a designer field, run-time state, an operation.
class Beacon : public eng::ComponentOf<Beacon> {
 public:
  static constexpr const char* kTypeName = "Beacon";
  static void describe(eng::TypeBuilder<Beacon>& b) {
    b.field("pulsesWanted", &Beacon::pulsesWanted).min(1);
    b.state("pulses", &Beacon::pulses);
    b.op("Pulse", &Beacon::Pulse);
  }
  int pulsesWanted = 1;
  int pulses = 0;
  void Pulse() { ++pulses; }
  void update() override {
    if (pulses < pulsesWanted) Pulse();
  }
};

std::string load(eng::Engine& e, const Json& doc) {
  e.log().setConsole(false);
  e.setBuildList({{"Room", [doc](eng::Engine& en, eng::Scene& s) { return eng::buildScene(en, s, doc, "room.json"); }}});
  return e.loadSceneNow("Room").message();
}

const Json kRoom = Json::parse(R"({"format": 1, "objects": [
  {"name": "Lamp", "components": [{"type": "Beacon", "pulsesWanted": 3}]},
  {"name": "Switch", "components": [{"type": "Timer_Event", "timer": 0.15,
    "eventToTrigger": [{"target": "Lamp", "op": "Pulse"}]}]}]})");

TEST(Walkthrough, ANewTypeAddedToTheRegistryLoadsFromASceneAndRuns) {
  support::GameEngine e;
  e.registry().add<Beacon>();
  ASSERT_EQ(load(e, kRoom), "");
  e.run(3, 0.02);
  Beacon* b = e.find("Lamp")->getComponent<Beacon>();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->pulses, 3) << "one pulse a frame up to the designer's number";
  e.run(10, 0.02);
  EXPECT_EQ(b->pulses, 4) << "the timer's event (0.15 s) called the operation by name once";
}

TEST(Walkthrough, ATypeIsKnownOnlyToTheEngineItWasAddedTo) {
  support::GameEngine with, without;
  with.registry().add<Beacon>();
  EXPECT_NE(with.registry().find("Beacon"), nullptr);
  EXPECT_EQ(without.registry().find("Beacon"), nullptr);
  EXPECT_EQ(load(without, kRoom), "room.json: Lamp: unknown component type \"Beacon\"");
}

TEST(Walkthrough, ADesignerValueOutsideTheTypesLimitsIsALoadError) {
  support::GameEngine e;
  e.registry().add<Beacon>();
  Json room = kRoom;
  room["objects"][0]["components"][0]["pulsesWanted"] = 0;
  const std::string err = load(e, room);
  EXPECT_NE(err.find("Beacon.pulsesWanted"), std::string::npos) << err;
  EXPECT_EQ(e.find("Lamp"), nullptr) << "nothing of the scene is kept";
}

// A game type that takes a name the engine's Light holds: refused, and said at every load.
class GameLight : public eng::ComponentOf<GameLight> {
 public:
  static constexpr const char* kTypeName = "Light";
  static void describe(eng::TypeBuilder<GameLight>& b) { b.field("flicker", &GameLight::flicker); }
  float flicker = 0;
};

TEST(Walkthrough, ANameAnotherTypeHoldsIsRefusedAndEveryLoadSaysSoNamingBoth) {
  support::GameEngine e;
  ASSERT_TRUE(e.registry().status().ok());
  const size_t before = e.registry().all().size();
  e.registry().add<Beacon>();
  e.registry().add<Beacon>();
  EXPECT_TRUE(e.registry().status().ok()) << "the same type twice is no clash";
  e.registry().add<GameLight>();
  EXPECT_EQ(e.registry().all().size(), before + 1) << "only Beacon was added";
  const std::string clash = e.registry().status().message();
  EXPECT_EQ(clash, "component types: \"Light\" is the name of eng::Light already; (anonymous namespace)::GameLight "
                   "cannot be registered under it (give it a name of its own)");
  EXPECT_EQ(e.registry().find("Light")->findField("flicker"), nullptr) << "the first holder keeps the name";
  EXPECT_EQ(load(e, kRoom), clash) << "no scene loads while two types claim one name";
  EXPECT_EQ(e.find("Lamp"), nullptr);
}

// Each folder's types arrive through registerGameTypes; a bare engine has its own types only.
TEST(GameTypes, EveryFolderRegistersIntoTheEnginesRegistry) {
  eng::Engine bare;
  EXPECT_NE(bare.registry().find("Rigidbody"), nullptr) << "the engine layer's types come with the engine";
  EXPECT_EQ(bare.registry().find("GameManager"), nullptr);
  eng::Engine game;
  registerGameTypes(game.registry());
  const size_t engineTypes = bare.registry().all().size();
  for (const char* type : {"GameManager", "PlayerMovement", "Monster", "Teleporter", "ADSS", "AreaAdMgr", "AdMore",
                           "MonsterAudio", "AmbientBed"}) {
    EXPECT_NE(game.registry().find(type), nullptr) << type;
    EXPECT_EQ(bare.registry().find(type), nullptr) << type;
  }
  // Registering twice adds nothing: a folder's list may be reached from more than one place.
  const size_t all = game.registry().all().size();
  registerGameTypes(game.registry());
  EXPECT_EQ(game.registry().all().size(), all);
  EXPECT_GT(all, engineTypes);
}

}  // namespace

// A fixture over the shipped build list: an engine with every type registered, and the
// lookups and clicks a test of the shipped screens makes by object path.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/runner.h"
#include "engine/core/engine.h"
#include "engine/media/ui.h"
#include "engine/scene/scene_file.h"

class ShippedScenes : public ::testing::Test {
 protected:
  eng::Engine e;
  void SetUp() override {
    app::registerAllTypes(e.registry());
    e.log().setConsole(false);
    std::vector<eng::BuildEntry> list;
    ASSERT_EQ(eng::loadBuildList(e, HE_SOURCE_DIR "/scenes/build.json", list).message(), "");
    e.setBuildList(list);
  }
  eng::GameObject& at(const std::string& path) {
    eng::GameObject* o = e.findPath(path);
    if (!o) throw std::runtime_error("no object at " + path);
    return *o;
  }
  eng::Button& buttonAt(const std::string& path) {
    auto* b = at(path).getComponent<eng::Button>();
    if (!b) throw std::runtime_error("no button at " + path);
    return *b;
  }
  /// A player's click where the button is drawn; fails the test when something covers it.
  void click(const std::string& path) {
    eng::UIElement* cover = nullptr;
    EXPECT_TRUE(eng::clickButton(e, buttonAt(path), &cover))
        << path << " is covered by " << (cover ? cover->object().path() : "nothing (not clickable)");
  }
};

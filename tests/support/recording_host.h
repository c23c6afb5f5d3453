// A host backend for tests that records each call as "Method|arg|arg|arg", and a fixture
// with an engine whose host records.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_engine.h"
#include "engine/host/host.h"

class RecordingHost final : public eng::HostBackend {
 public:
  explicit RecordingHost(std::vector<std::string>& out, bool withArgs = true) : out_(out), withArgs_(withArgs) {}
  void call(const eng::HostCallRecord& c) override {
    std::string line = c.method;
    if (withArgs_)
      for (const auto& a : c.args) line += "|" + a;
    out_.push_back(line);
  }

 private:
  std::vector<std::string>& out_;
  bool withArgs_;
};

/// An engine with every type registered, a quiet console and a recording host.
class HostTest : public ::testing::Test {
 protected:
  explicit HostTest(bool withArgs = true) : withArgs_(withArgs) {}
  support::GameEngine engine;
  std::vector<std::string> calls;
  void SetUp() override {
    engine.log().setConsole(false);
    eng::hostOf(engine).setBackend(std::make_unique<RecordingHost>(calls, withArgs_));
  }

 private:
  bool withArgs_;
};

// The simulated host's replies from its settings: which message answers which outgoing call,
// to which object, after how long; the default reward reply; settings it refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/describe.h"
#include "engine/host/simulated_host.h"
#include "fixtures.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Drives a simulated host backend through the engine's host bridge and checks which messages reach
// two recording objects, and in which frame. A test calls use() to parse settings and install a
// backend, makes outgoing calls on the bridge, then lets messagesOver() step the engine and
// collect what arrived. The trace vector is shared state: the recorders write to it, SetUp()
// empties it once the objects are active, and messagesOver() empties it before each step so that
// an entry can be tied to its frame. Calls must therefore come after use(), and before the frames
// that should deliver their replies.
class SimulatedHostTest : public ::testing::Test {
 protected:
  eng::Engine engine;
  std::vector<std::string> trace;
  eng::HostBridge& bridge = eng::hostOf(engine);

  // Objects that log the messages they get ("<object>.Say:<value>", "<object>.Ping").
  void SetUp() override {
    // The recorder goes on while the object is still inactive, so it is in place before
    // activation. The one frame that follows lets start-up messages happen, and clearing the trace
    // keeps them out of the results.
    for (const char* name : {"ADSS", "Panel"}) {
      auto& o = test::inactiveObject(engine, name);
      test::addRecorder(o, name, trace);
      o.setActive(true);
    }
    engine.frame(0.02);
    trace.clear();
  }
  std::string use(const char* settings) {
    // The error text is taken before the backend is moved into the bridge, since `sim` is empty
    // afterwards. The backend is installed even when configure() reports an error, so callers have
    // to check the returned text.
    auto sim = std::make_unique<eng::SimulatedHost>(bridge);
    std::string err = sim->configure(eng::Json::parse(settings)).message();
    bridge.setBackend(std::move(sim));
    return err;
  }
  // The messages delivered over `frames` frames of 0.02 s, the frame steps left out.
  std::vector<std::string> messagesOver(int frames) {
    std::vector<std::string> got;
    // The number put before each message is the frame's index within this call, starting at 0, not
    // the engine's total frame count. A message in the second frame stepped here reads "1 ...".
    for (int i = 0; i < frames; ++i) {
      trace.clear();
      engine.frame(0.02);
      for (const std::string& t : trace)
        if (t.find(".Say:") != std::string::npos || t.find(".Ping") != std::string::npos)
          got.push_back(std::to_string(i) + " " + t);
    }
    return got;
  }
};

TEST_F(SimulatedHostTest, TheRewardReplyIsTheDefaultAndTakesTheRewardDelay) {
  ASSERT_EQ(use(R"({"reward": {"after": 0.1}})"), "");
  // The bridge owns the backend now, so this pointer is only borrowed; a later use() would replace
  // the object behind it.
  auto* sim = dynamic_cast<eng::SimulatedHost*>(&bridge.backend());
  ASSERT_NE(sim, nullptr);
  ASSERT_EQ(sim->replies().size(), 1u);
  EXPECT_EQ(sim->replies()[0].call, "ShowAD_JL");
  EXPECT_EQ(sim->replies()[0].object, "ADSS");
  EXPECT_EQ(sim->replies()[0].method, "RVCallBack");
  EXPECT_DOUBLE_EQ(sim->replies()[0].after, 0.1);
}

TEST_F(SimulatedHostTest, RepliesNamedInTheSettingsAnswerTheirCallsAfterTheirDelays) {
  ASSERT_EQ(use(R"({"replies": [{"call": "ShowAD_JL", "object": "ADSS", "method": "Say", "value": "seen", "after": 0.05},
                               {"call": "MoreGame", "object": "Panel", "method": "Ping", "after": 0.1},
                               {"call": "ShowAD_JL", "object": "Panel", "method": "Say"}],
                   "reward": {"after": 0.2}})"),
            "");
  // The calls are made with no frame between them, so their delays share one starting point. The
  // expected indices fit a clock of 0.02 * (i + 2) at frame i: 0.05 s is passed at i = 1 (0.06),
  // 0.1 s is reached at i = 3 and 0.2 s at i = 8.
  bridge.call("ShowAD_JL");
  bridge.call("MoreGame");
  bridge.call("GameExit");  // named by no reply: nothing
  // Delays count from the host's last tick (the start of the last frame), a message arrives at
  // the start of the first frame at or past its time: 0.05 s, 0.1 s, and the third reply, with
  // no delay of its own, takes the reward's 0.2 s.
  EXPECT_THAT(messagesOver(14), ElementsAre("1 ADSS.Say:seen", "3 Panel.Ping", "8 Panel.Say:"));
}

TEST_F(SimulatedHostTest, WithoutADelayAReplyIsNeverSent) {
  ASSERT_EQ(use(R"({"replies": [{"call": "MoreGame", "object": "Panel", "method": "Ping"}]})"), "");
  bridge.call("MoreGame");
  // Twenty frames cover 0.4 s, twice the longest delay used in these tests, so a late reply would
  // show up here.
  EXPECT_THAT(messagesOver(20), IsEmpty());
  ASSERT_EQ(use(R"({})"), "");
  bridge.call("ShowAD_JL");
  EXPECT_THAT(messagesOver(20), IsEmpty()) << "no reward delay: reward videos are not answered";
}

TEST_F(SimulatedHostTest, RegistrationAnswersStillReplyToTheObjectTheCallNames) {
  ASSERT_EQ(use(R"({"answers": [{"call": "SetEmail", "value": "help", "after": 0.05}],
                   "replies": [{"call": "ShowAD_JL", "object": "ADSS", "method": "Ping", "after": 0}]})"),
            "");
  // The settings for this answer name no object or method; "Panel" and "Say" come from the call,
  // and "help" from the settings. Its 0.05 s delay puts it after the ShowAD_JL reply, although it
  // is called first.
  bridge.call("SetEmail", "Panel", "Say", "");
  bridge.call("ShowAD_JL");
  EXPECT_THAT(messagesOver(6), ElementsAre("0 ADSS.Ping", "1 Panel.Say:help"));
}

TEST_F(SimulatedHostTest, BadRepliesAreRefusedAndTheOldSettingsStay) {
  ASSERT_EQ(use(R"({"replies": [{"call": "MoreGame", "object": "Panel", "method": "Ping", "after": 0}]})"), "");
  auto* sim = dynamic_cast<eng::SimulatedHost*>(&bridge.backend());
  ASSERT_NE(sim, nullptr);
  struct Case {
    const char* settings;
    const char* error;
  };
  // Reply positions in the error texts count from 1. The "reply 2" case has a valid first entry,
  // so it also shows that a list is not taken over in part.
  for (const Case& c : {
           Case{R"({"replies": {}})", "simulated host: replies: expected an array"},
           Case{R"({"replies": [3]})", "simulated host: replies: reply 1: expected an object"},
           Case{R"({"replies": [{"object": "ADSS", "method": "RVCallBack"}]})",
                "simulated host: replies: reply 1: needs a \"call\" text"},
           Case{R"({"replies": [{"call": "ShowAD_JL", "object": "", "method": "RVCallBack"}]})",
                "simulated host: replies: reply 1: needs a \"object\" text"},
           Case{R"({"replies": [{"call": "A", "object": "B", "method": "C"}, {"call": "ShowAD_JL", "object": "ADSS"}]})",
                "simulated host: replies: reply 2: needs a \"method\" text"},
           Case{R"({"replies": [{"call": "A", "object": "B", "method": "C", "value": 1}]})",
                "simulated host: replies: reply 1: value: expected a text"},
           Case{R"({"replies": [{"call": "A", "object": "B", "method": "C", "after": -1}]})",
                "simulated host: replies: reply 1: after: seconds, 0 or more"},
           Case{R"({"replies": [{"call": "A", "object": "B", "method": "C", "delay": 1}]})",
                "simulated host: replies: reply 1: unknown key \"delay\""},
           Case{R"({"reward": {"after": "soon"}})", "simulated host: reward: expected {\"after\": seconds}"},
       }) {
    EXPECT_EQ(sim->configure(eng::Json::parse(c.settings)).message(), c.error) << c.settings;
    // Every refused case runs against the same backend, so the single MoreGame reply has to
    // outlast all of them. The size is asserted first because the next line indexes the list.
    ASSERT_EQ(sim->replies().size(), 1u) << c.settings;
    EXPECT_EQ(sim->replies()[0].call, "MoreGame") << c.settings;
  }
  // Checks the behaviour as well as the list: the kept reply still has its delay of 0 and arrives
  // in the first frame.
  bridge.call("MoreGame");
  EXPECT_THAT(messagesOver(2), ElementsAre("0 Panel.Ping"));
}

}  // namespace

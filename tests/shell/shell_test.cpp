// The host call table, ADSS, singleton creation and the host-driven switches, with a recording
// host.
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "engine/media/media.h"
#include "game_engine.h"
#include "engine/host/simulated_host.h"
#include "engine/scene/scene_file.h"
#include "recording_host.h"
#include "shell/adss.h"
#include "shell/switches.h"
#include "tests/support/case_name.h"

namespace {

using ::testing::ElementsAre;

// Adds log and label helpers to the host fixture. The tests compare calls, where each host call
// stands as its method name followed by its arguments, with what the components were asked to do.
class ShellTest : public HostTest {
 protected:
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const auto& l : engine.log().lines()) out.push_back(l.text);
    return out;
  }
  // The label is handed back inactive, so a test can add components and fill in their fields
  // first. Their enable step, which registers with the host, then runs on setActive(true).
  eng::GameObject& label(const std::string& name) {
    auto& o = engine.createObject(name);
    o.setActive(false);
    o.addComponent<eng::Text>().text = "scene text";
    return o;
  }
};

TEST_F(ShellTest, EveryOperationReachesItsJavaMethod) {
  auto& a = ADSS::Ins(engine);
  struct Case {
    void (ADSS::*op)();
    const char* method;
  };
  // Several operations do not reach a method of their own name: ShowCustomAd calls ShowAD_YS, and
  // ShowRewardVideoAd shares ShowAD_JL with the operation of that name.
  for (Case c : {Case{&ADSS::ShowCustomAd, "ShowAD_YS"}, Case{&ADSS::ShowAD_JL, "ShowAD_JL"},
                 Case{&ADSS::ShowRewardVideoAd, "ShowAD_JL"}, Case{&ADSS::ShowJlVideo, "ShowJLVideo"},
                 Case{&ADSS::ShowAD_Panel, "ShowAD_Panel"}, Case{&ADSS::GameExit, "GameExit"},
                 Case{&ADSS::CleanPackageData, "CleanPackageData"}, Case{&ADSS::StartGame, "StartGame"}}) {
    // Clearing first means the check sees the calls of this one operation and would also catch a
    // second, unwanted call.
    calls.clear();
    (a.*c.op)();
    EXPECT_THAT(calls, ElementsAre(c.method));
  }
  EXPECT_TRUE(engine.log().lines().empty()) << "host calls log nothing";
}

TEST_F(ShellTest, ShowDiffrentADAlternatesFromTheStartOfARun) {
  auto& a = ADSS::Ins(engine);
  // Four calls make two full rounds, which leave ADTypeNum at 0 again, ready for ShowAD_YS.
  for (int i = 0; i < 4; ++i) a.ShowDiffrentAD();
  EXPECT_THAT(calls, ElementsAre("ShowAD_YS", "ShowJLVideo", "ShowAD_YS", "ShowJLVideo"));
  EXPECT_EQ(ADSS::ADTypeNum(engine), 0);
}

TEST_F(ShellTest, RewardCallbackRunsOnEachRewardAndOnlyWhileItsOwnerLives) {
  auto& a = ADSS::Ins(engine);
  engine.sendMessage("ADSS", "RVCallBack", "ignored");  // before arming: nothing
  // The owner only lends its lifetime to the callback; any component will do, so a plain Text
  // stands in for a shop button.
  auto& owner = engine.createObject("ShopButton").addComponent<eng::Text>();
  int rewards = 0;
  a.armReward(owner, [&] { ++rewards; });
  engine.sendMessage("ADSS", "RVCallBack", "");
  engine.sendMessage("ADSS", "RVCallBack", "x");
  EXPECT_EQ(rewards, 2) << "stays armed after it has run";
  // The ADSS object itself lives on and still gets the message. Only the loss of the owner keeps
  // the callback from running.
  engine.destroy(owner.object());
  engine.sendMessage("ADSS", "RVCallBack", "");
  EXPECT_EQ(rewards, 2) << "its owner has gone";
}

TEST_F(ShellTest, CreateFindsOrCreatesAnObjectNamedAfterTheTypeThatSurvivesLoads) {
  engine.setBuildList({{"A", [](eng::Engine&, eng::Scene&) { return eng::Status(); }},
                       {"B", [](eng::Engine&, eng::Scene&) { return eng::Status(); }}});
  ASSERT_EQ(engine.loadSceneNow("A").message(), "");
  auto& first = ADSS::Ins(engine);
  EXPECT_EQ(first.object().name(), "ADSS");
  // loadScene leaves the change to a coming frame, unlike loadSceneNow, so the frame below is
  // needed before looking for the component again.
  engine.loadScene("B");
  engine.frame(0.02);
  EXPECT_EQ(&ADSS::Ins(engine), &first) << "the same component after a scene load";
  // The enable step has run before Create returns: the manager registered at once.
  calls.clear();
  auto& mgr = OrbinEventByAndMgr::Ins(engine);
  EXPECT_THAT(calls, ElementsAre("SetOrbinEvent|OrbinEventByAndMgr|orbinSetOrbinEvent|-1"));
  EXPECT_EQ(&OrbinEventByAndMgr::Ins(engine), &mgr);
}

// One reply from the host and its outcome. The text field is the wording expected on the mail
// label only; the title label is expected to show the value unchanged.
struct ReplyCase {
  const char* what;
  const char* value;
  bool hidden;
  const char* text;
};
class LabelReplyTest : public ShellTest, public ::testing::WithParamInterface<ReplyCase> {};
TEST_P(LabelReplyTest, GameNameAndEmailReplies) {
  engine.setSetting("mailDomain", "mail.example");
  auto& g = label("Title");
  auto& gn = g.addComponent<GameName>();
  // The field is filled while the object is still inactive, because a missing label is reported as
  // an error on enabling.
  gn.EmailNum = g.getComponent<eng::Text>();
  auto& m = label("Mail");
  auto& em = m.addComponent<EmailManager>();
  em.EmailNum = m.getComponent<eng::Text>();
  g.setActive(true);
  m.setActive(true);
  // Each registration passes the object's own name and the method to answer, so the host can send
  // its reply back to the right label. The order is that of the two activations.
  EXPECT_THAT(calls, ElementsAre("SetGameName|Title|setEmail|-1", "SetEmail|Mail|setEmail|-1"));
  engine.sendMessage("Title", "setEmail", GetParam().value);
  engine.sendMessage("Mail", "setEmail", GetParam().value);
  EXPECT_EQ(!g.activeSelf(), GetParam().hidden) << GetParam().what;
  EXPECT_EQ(!m.activeSelf(), GetParam().hidden) << GetParam().what;
  // A hidden label keeps its old text and logs its name; a shown one takes the new text and logs
  // nothing.
  if (GetParam().hidden) {
    EXPECT_THAT(lines(), ElementsAre("隐藏Title", "隐藏Mail"));
    EXPECT_EQ(m.getComponent<eng::Text>()->text, "scene text");
  } else {
    EXPECT_EQ(g.getComponent<eng::Text>()->text, GetParam().value);
    EXPECT_EQ(m.getComponent<eng::Text>()->text, GetParam().text);
    EXPECT_TRUE(lines().empty());
  }
}
// Only the exact text -1 hides the labels. With a space in front it counts as ordinary text, and
// an empty reply still sets the label, leaving just the prefix and the domain.
INSTANTIATE_TEST_SUITE_P(Table, LabelReplyTest,
                         ::testing::Values(ReplyCase{"minus one", "-1", true, ""},
                                           ReplyCase{"with a space", " -1", false, "客服邮箱： -1@mail.example"},
                                           ReplyCase{"empty", "", false, "客服邮箱：@mail.example"},
                                           ReplyCase{"a name", "help", false, "客服邮箱：help@mail.example"}),
                         support::byMember(&ReplyCase::what));

TEST_F(ShellTest, EmailManagerWithoutADomainSettingShowsTheMailboxAloneAndDisablesItsButton) {
  auto& m = label("Mail");
  auto& button = m.addComponent<eng::Button>();
  auto& em = m.addComponent<EmailManager>();
  em.EmailNum = m.getComponent<eng::Text>();
  m.setActive(true);
  // Enabling alone switches the button off, before any reply has come. Without a mailDomain
  // setting the label then ends after the mailbox, with no @.
  EXPECT_FALSE(button.enabled());
  em.setEmail("help");
  EXPECT_EQ(m.getComponent<eng::Text>()->text, "客服邮箱：help");
}

TEST_F(ShellTest, ButtonsRegisterOnEachEnableButAttachTheirClickOnce) {
  auto& o = engine.createObject("PolicyButton");
  o.setActive(false);
  auto& b = o.addComponent<eng::Button>();
  o.addComponent<PolicyManager>();
  o.setActive(true);
  // Switching the component off and on runs its enable step a second time. That gives two
  // SetPolicy registrations, but the one click must still produce a single Policy call; attaching
  // the listener on each enable would produce two.
  o.getComponent<PolicyManager>()->setEnabled(false);
  o.getComponent<PolicyManager>()->setEnabled(true);
  b.Click();
  EXPECT_THAT(calls, ElementsAre("SetPolicy|PolicyButton|setPolicy|-1", "SetPolicy|PolicyButton|setPolicy|-1", "Policy"));
  calls.clear();
  auto& k = engine.createObject("Deregister");
  k.setActive(false);
  auto& kb = k.addComponent<eng::Button>();
  k.addComponent<KXZhuXiao>();
  auto& mg = engine.createObject("More");
  mg.setActive(false);
  auto& mb = mg.addComponent<eng::Button>();
  mg.addComponent<MoreGameManager>();
  // The registrations come in the order of activation, ahead of the calls made by the two clicks.
  k.setActive(true);
  mg.setActive(true);
  kb.Click();
  mb.Click();
  EXPECT_THAT(calls, ElementsAre("SetZhuXiao|Deregister|setZhuXiao|-1", "SetMoreGame|More|setMoreGame|-1",
                                 "CleanPackageData", "MoreGame"));
  // The reply is compared with -1 alone: 0 neither hides the button nor writes a log line.
  engine.sendMessage("More", "setMoreGame", "0");
  EXPECT_TRUE(mg.activeSelf()) << "another value is ignored";
  EXPECT_TRUE(lines().empty());
  engine.sendMessage("More", "setMoreGame", "-1");
  EXPECT_FALSE(mg.activeSelf());
  EXPECT_THAT(lines(), ElementsAre("隐藏More"));
}

TEST_F(ShellTest, ThreeEventComponentsGiveFourRegistrationsAndMinusOneFiresEachOnce) {
  std::vector<eng::ParticleSystem*> targets;
  for (int i = 0; i < 3; ++i) {
    auto& o = engine.createObject("Event" + std::to_string(i));
    o.setActive(false);
    auto& ps = o.addComponent<eng::ParticleSystem>();
    auto& ev = o.addComponent<OrbinEventByAnd>();
    // The event holds one call, Play on the object itself, so the particle system's play count
    // shows how often the event has fired.
    ev.ue.calls.push_back({&o, "", "Play", {}});
    targets.push_back(&ps);
  }
  auto& silent = engine.createObject("Silent");
  silent.setActive(false);
  silent.addComponent<OrbinEventByAnd>();  // empty ue: passed over
  for (int i = 0; i < 3; ++i) engine.findPath("Event" + std::to_string(i))->setActive(true);
  // One registration comes from the manager's own enable step when it is first created, and one
  // from each of the three components, which makes four. The silent object is still inactive at
  // this point and adds none.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetOrbinEvent|OrbinEventByAndMgr|orbinSetOrbinEvent|-1"), 4);
  const auto logged = lines();
  EXPECT_EQ(std::count(logged.begin(), logged.end(), std::string("OrbinEventByAndMgr刷新")), 4);
  silent.setActive(true);
  // Two messages of -1 give a play count of 2, so the events stay registered after they fire. The
  // empty event of the silent object takes part without disturbing the others.
  engine.sendMessage("OrbinEventByAndMgr", "orbinSetOrbinEvent", "-1");
  engine.sendMessage("OrbinEventByAndMgr", "orbinSetOrbinEvent", "-1");
  for (auto* t : targets) EXPECT_EQ(t->playCount(), 2);
  // Any value is logged, but 0 fires nothing, so the play counts stay at 2.
  engine.sendMessage("OrbinEventByAndMgr", "orbinSetOrbinEvent", "0");
  EXPECT_EQ(lines().back(), "0");
  for (auto* t : targets) EXPECT_EQ(t->playCount(), 2);
}

TEST_F(ShellTest, HostMessagesWithAnyTextNeverCrashAndChangeNothingElse) {
  auto& m = label("Mail");
  auto& em = m.addComponent<EmailManager>();
  em.EmailNum = m.getComponent<eng::Text>();
  m.setActive(true);
  // The length given for the third-last kind of text keeps its zero byte, which a plain literal
  // would cut off. The last entry differs from -1 only by its line break, so it must not hide the
  // label.
  const std::string weird[] = {"", std::string(100000, 'x'), "\xff\xfe\xc3", std::string("a\0b", 3), "-1\n"};
  for (const auto& w : weird) {
    // The texts are tried as an unknown object, as an unknown method on the real label, and as an
    // unknown object through the host's own queue.
    engine.sendMessage(w, w, w);
    engine.sendMessage("Mail", w, w);
    eng::hostOf(engine).post(w, "setEmail", w);
  }
  // Messages given to post wait for a frame, while sendMessage delivers at once, so the check has
  // to follow this frame.
  engine.frame(0.02);
  EXPECT_TRUE(m.activeSelf());
  EXPECT_EQ(m.getComponent<eng::Text>()->text, "scene text") << "nothing was addressed to it";
  eng::hostOf(engine).post("Mail", "setEmail", "\xff\xfe");
  engine.frame(0.02);
  EXPECT_EQ(m.getComponent<eng::Text>()->text, "客服邮箱：\xff\xfe") << "text is passed on as it came";
}

TEST_F(ShellTest, SwitchesWithoutTheirLabelOrButtonAreLoadErrors) {
  struct Case {
    const char* objects;
    const char* message;
  };
  // The two rows cover both kinds of requirement: a field that must name a label, and a Button
  // that must sit on the same object. The message names the file, the object and the component's
  // member.
  for (Case c : {Case{R"([{"name": "T", "components": [{"type": "GameName"}]}])",
                      "s.json: T: GameName.EmailNum: name the label the reply sets"},
                 Case{R"([{"name": "P", "components": [{"type": "PolicyManager"}]}])",
                      "s.json: P: PolicyManager.FirstEnable: the control's object needs a Button"}}) {
    EXPECT_EQ(support::loadObjects(engine, c.objects, "s.json").message(), c.message);
  }
}

TEST_F(ShellTest, TheSimulatedHostAnswersRegistrationsAndRewardsAfterItsDelays) {
  auto& bridge = eng::hostOf(engine);
  auto sim = std::make_unique<eng::SimulatedHost>(bridge);
  ASSERT_EQ(sim->configure(eng::Json::parse(R"({"answers": [{"call": "SetEmail", "value": "help", "after": 0.5}],
                                                "reward": {"after": 1.0}})"))
                .message(),
            "");
  // The host is configured before this line because the move leaves sim empty. The backend must
  // also be in place before the label is activated, or its registration would not reach the
  // simulated host.
  bridge.setBackend(std::move(sim));
  auto& m = label("Mail");
  auto& em = m.addComponent<EmailManager>();
  em.EmailNum = m.getComponent<eng::Text>();
  m.setActive(true);
  auto& a = ADSS::Ins(engine);
  int rewards = 0;
  a.armReward(em, [&] { ++rewards; });
  a.ShowAD_JL();
  // Twenty frames make 0.4 seconds, short of the 0.5 set for the mail answer.
  engine.run(20, 0.02);
  EXPECT_EQ(m.getComponent<eng::Text>()->text, "scene text");
  // At 0.6 seconds in all the mail answer has arrived, but the reward, due after 1.0, has not.
  engine.run(10, 0.02);
  EXPECT_EQ(m.getComponent<eng::Text>()->text, "客服邮箱：help");
  EXPECT_EQ(rewards, 0);
  // These 26 frames bring the total to 1.12 seconds, past the reward's delay, and it must have
  // been given exactly once.
  engine.run(26, 0.02);
  EXPECT_EQ(rewards, 1);
  // A call name that is a number instead of text has to be refused with a message when the host is
  // configured.
  EXPECT_NE(eng::SimulatedHost(bridge).configure(eng::Json::parse(R"({"answers": [{"call": 1}]})")).message(), "");
}

}  // namespace

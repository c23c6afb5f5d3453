// Start screens, ad triggers and popups.
#include "shell/start_screens.h"

#include "engine/core/describe.h"
#include "gate/area_ad_mgr.h"
#include "level/level.h"
#include "shell/adss.h"

namespace {
// Runs the start screens, the ad buttons and the small popups. The splash uses a flag kept on the
// engine, so it shows once per run and hides itself on later starts. Ad triggers pass their
// requests to ADSS, and a rewarded request first arms a callback there that acts when the host
// replies. Timed steps, such as bringing the monster back, go through invoke with the name of an
// operation.
struct SplashFlag final : eng::Extension {
  explicit SplashFlag(eng::Engine&) {}
  bool ran = false;
};

// Whether any event of the scene calls one of `ops` on `target`.
bool boundTo(const eng::GameObject& target, std::initializer_list<const char*> ops) {
  eng::FieldContext ctx;
  // Events name their target by path, so objects are matched by path and not by identity.
  const std::string path = target.path();
  for (const auto& o : target.scene()->objects())
    for (const auto& c : o->components())
      for (const eng::FieldInfo& f : c->type().fields) {
        // The std::string makes this a comparison of text; two char pointers would compare
        // addresses. Fields without a getter are skipped, as their calls cannot be read.
        if (f.typeName != std::string("event") || !f.get) continue;
        for (const eng::Json& call : f.get(*c, ctx))
          for (const char* op : ops)
            if (call.value("target", eng::Json()) == path && call.value("op", std::string()) == op) return true;
      }
  return false;
}
}  // namespace

bool Splansh2024::isNoFirst(eng::Engine& e) { return e.extension<SplashFlag>().ran; }

void Splansh2024::describe(eng::TypeBuilder<Splansh2024>& b) {
  b.property("isNoFirst", [](const Splansh2024& s) { return isNoFirst(s.engine()); });
  b.op("policyShow", &Splansh2024::policyShow);
  b.check("isNoFirst", "the splash needs a direct child named \"policy\"",
          [](const Splansh2024& s) { return s.object().child("policy") != nullptr; });
}

void Splansh2024::start() {
  AreaAdMgr& gate = AreaAdMgr::Ins(engine());
  // Both requests come before the flag is tested, so they are made on each start of a splash,
  // including one that hides itself straight away.
  gate.RequestAdress();
  gate.RequestSpecialDay();
  // A reference into the engine's extension: setting it below is what later splashes and isNoFirst
  // see.
  bool& ran = engine().extension<SplashFlag>().ran;
  if (ran) {
    object().setActive(false);
    return;
  }
  ran = true;
  engine().log().info("!isNoFirst");
  // The name must stay equal to the operation registered in describe().
  invoke("policyShow", 3);
}

void Splansh2024::policyShow() {
  engine().log().info("policyShow");
  if (eng::GameObject* p = object().child("policy")) p->setActive(true);
}

void TarqStart::describe(eng::TypeBuilder<TarqStart>& b) {
  b.field("m_index", &TarqStart::m_index)
      .unit("a switch, 0 or not")
      .note("0: moves on to the policy scene 2 game seconds after its start; any other value: waits for Agree");
  b.op("OpenPolicy", &TarqStart::OpenPolicy);
  b.op("Agree", &TarqStart::Agree);
}

void TarqStart::start() {
  // Only 0 sets the timer; with any other value the screen stays until Agree is called.
  if (m_index == 0) invoke("OpenPolicy", 2);
}

void TarqStart::Agree() {
  engine().log().info("Loading the menu scene");
  engine().loadScene(2);
}

void homeSrc::describe(eng::TypeBuilder<homeSrc>& b) { b.op("开始游戏", &homeSrc::开始游戏); }

void homeSrc::开始游戏() {
  // With nothing stored the level is 0 and scene "1" is loaded; a stored 4 loads "5". The scene is
  // chosen by its name as text, unlike Agree, which passes a number.
  const int64_t level = engine().store().getInt("Level", 0);
  // The largest stored level has no next one that fits an integer: its name is written out.
  engine().loadScene(level < INT64_MAX ? std::to_string(level + 1) : std::string("9223372036854775808"));
}

void ShowAD::describe(eng::TypeBuilder<ShowAD>& b) {
  b.field("monster", &ShowAD::monster);
  b.field("isEnableShow", &ShowAD::isEnableShow);
  b.field("isDiffrentShow", &ShowAD::isDiffrentShow);
  for (auto [name, fn] : std::initializer_list<std::pair<const char*, void (ShowAD::*)()>>{
           {"ShowYS", &ShowAD::ShowYS}, {"ShowCustomAd", &ShowAD::ShowCustomAd}, {"ShowJlVideo", &ShowAD::ShowJlVideo},
           {"MonsterJL", &ShowAD::MonsterJL}, {"ShowMonster", &ShowAD::ShowMonster},
           {"CloseMonster", &ShowAD::CloseMonster}, {"首页", &ShowAD::首页},
           {"CleanPackageData", &ShowAD::CleanPackageData}, {"StartGame", &ShowAD::StartGame}})
    b.op(name, fn);
  // Passes at once when a monster is set. Only without one is the scene searched for events that
  // call the monster operations on this object.
  b.check("monster", "its monster operations are bound, so it needs the monster's object", [](const ShowAD& s) {
    return s.monster || !boundTo(s.object(), {"MonsterJL", "CloseMonster", "ShowMonster"});
  });
}

// The two switches are independent: with both set, one enable asks for two ads, and the second
// also moves the alternation on.
void ShowAD::onEnable() {
  if (isEnableShow) ADSS::Ins(engine()).ShowCustomAd();
  if (isDiffrentShow) ADSS::Ins(engine()).ShowDiffrentAD();
}

void ShowAD::ShowYS() { ADSS::Ins(engine()).ShowCustomAd(); }
void ShowAD::ShowJlVideo() { ADSS::Ins(engine()).ShowJlVideo(); }
void ShowAD::CleanPackageData() { ADSS::Ins(engine()).CleanPackageData(); }
void ShowAD::StartGame() { ADSS::Ins(engine()).StartGame(); }

void ShowAD::MonsterJL() {
  ADSS& a = ADSS::Ins(engine());
  // ADSS keeps the callback after this call returns, possibly longer than this component lives.
  // The Ref yields null then, where a captured this would dangle.
  eng::Ref<ShowAD> self = this;
  a.armReward(*this, [self] {
    if (ShowAD* s = self.get()) s->CloseMonster();
  });
  // Asked for only after arming, so that even an immediate reply finds the callback in place.
  a.ShowAD_JL();
}

// Like MonsterJL, but with the caller's action. ADSS checks only that this component still exists,
// so the action has to guard whatever else it captures.
void ShowAD::Show_JL(std::function<void()> action) {
  ADSS& a = ADSS::Ins(engine());
  a.armReward(*this, std::move(action));
  a.ShowAD_JL();
}

void ShowAD::ShowMonster() {
  if (eng::GameObject* m = monster.get()) m->setActive(true);
}

void ShowAD::CloseMonster() {
  // A reward that ends after the monster has caught the player changes nothing: hiding the
  // monster then would end its kill before the game-over panel, leaving the player dead with
  // no way on but the pause menu.
  if (level::playerIsDead(engine())) return;
  if (eng::GameObject* m = monster.get()) m->setActive(false);
  // The monster returns 10 seconds after it was hidden. Without a monster object both steps do
  // nothing.
  invoke("ShowMonster", 10);
}

void showYSAd::describe(eng::TypeBuilder<showYSAd>& b) {
  b.state("objs", &showYSAd::objs);
  b.op("OnClick", &showYSAd::OnClick);
}

// Makes each button found on this object or below ask for the custom ad when clicked. The
// listeners hold a Ref, so a click after this component has gone does nothing.
void showYSAd::start() {
  std::vector<eng::Button*> buttons;
  object().getComponentsInChildren(buttons, true);
  objs.assign(buttons.begin(), buttons.end());
  eng::Ref<showYSAd> self = this;
  for (eng::Button* btn : buttons)
    btn->onClick.addListener([self] {
      if (showYSAd* s = self.get()) s->OnClick();
    });
}

void showYSAd::OnClick() { ADSS::Ins(engine()).ShowCustomAd(); }

void BaoXiangClick::describe(eng::TypeBuilder<BaoXiangClick>& b) {
  b.field("m_slider", &BaoXiangClick::m_slider);
  b.field("valueReduceRate", &BaoXiangClick::valueReduceRate).unit("the bar's own scale per game second");
  b.field("ue", &BaoXiangClick::ue);
  b.property("act", [](const BaoXiangClick& c) { return static_cast<bool>(c.act); });
  b.state("noClickTime", &BaoXiangClick::noClickTime);
  b.state("autoClose", &BaoXiangClick::autoClose);
  b.op("CloseThis", &BaoXiangClick::CloseThis);
  b.check("m_slider", "the chest needs its bar", [](const BaoXiangClick& c) { return bool(c.m_slider); });
}

void BaoXiangClick::update() {
  const float dt = engine().deltaTime();
  // Lowers the bar evenly: at a rate of 0.5 and a frame of 0.02 s it loses 0.01, so on a scale of
  // 0 to 1 a full bar is empty after 2 seconds if nothing raises it.
  if (eng::Slider* s = m_slider.get()) s->setValue(s->value() - dt * valueReduceRate);
  noClickTime += dt;
  // Closing depends on the time counted here and not on the bar. autoClose is false until start()
  // sets it, so the popup cannot time out before that.
  if (noClickTime >= 5 && autoClose) CloseThis();
}

void BaoXiangClick::CloseThis() {
  if (closed_) return;  // destroyed at the end of this frame; closes once
  // Set before the event and act run, so a listener that calls CloseThis again returns at once
  // instead of firing everything twice.
  closed_ = true;
  // Fires for calls set up in the scene or for listeners added in code. It comes before act, and
  // the object is destroyed last, so both run while it still exists.
  if (!ue.calls.empty() || ue.listenerCount()) ue.invoke();
  if (act) act();
  engine().destroy(object());
}

void HuYan::describe(eng::TypeBuilder<HuYan>& b) {
  b.op("开启护眼", &HuYan::开启护眼);
  b.check("开启护眼", "the eye-care button needs its panel as its first child",
          [](const HuYan& h) { return !h.object().children().empty(); });
}

void HuYan::开启护眼() {
  // The panel is found by position, so it has to remain the first child. With no children the
  // click does nothing.
  if (!object().children().empty()) object().children().front()->setActive(true);
}

void NoCoin::describe(eng::TypeBuilder<NoCoin>& b) { b.op("FadeOut", &NoCoin::FadeOut); }

// The type descriptions of this file's components.
template const eng::TypeInfo& eng::typeOf<Splansh2024>();
template const eng::TypeInfo& eng::typeOf<TarqStart>();
template const eng::TypeInfo& eng::typeOf<homeSrc>();
template const eng::TypeInfo& eng::typeOf<ShowAD>();
template const eng::TypeInfo& eng::typeOf<showYSAd>();
template const eng::TypeInfo& eng::typeOf<BaoXiangClick>();
template const eng::TypeInfo& eng::typeOf<NoCoin>();
template const eng::TypeInfo& eng::typeOf<HuYan>();
template const eng::TypeInfo& eng::typeOf<OnHuYanClose>();

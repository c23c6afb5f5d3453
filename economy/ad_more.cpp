// Coins, stamina, the daily sign-in and the raffle wheel.
#include "economy/ad_more.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "common/date_time.h"
#include "common/my_helper.h"
#include "engine/media/fields.h"

namespace {
// Keeps balances and progress in the engine's store, under keys such as Coin, TiLi, WEEK and DAY,
// which the labels mirror. start() settles duplicates, wires the buttons of the sign-in, raffle
// and stamina panels, then runs the first regeneration. A button handler changes the store in one
// update, then refreshes labels or opens a dialog found by its path. For the wheel, spin() fixes
// the winning sector in r first, the per-frame step in a turns the wheel until it shows that
// sector, and claim() pays the prize.
struct EconomyRun final : eng::Extension {
  explicit EconomyRun(eng::Engine&) {}
  bool onceGame = true;  // the sign-in panel opens by itself at the first start-up of a run
};

// Paths the layout needs below the AdMore object ("#0" is the first child).
const std::vector<std::vector<const char*>> kLayout = {
    {"#0"},
    {"主页", "金币", "金币激励"},
    {"主页", "体力", "体力激励"},
    {"金币不足"},
    {"金币不足", "金币激励"},
    {"体力", "#0", "#0", "#0"},
    {"体力", "#0", "视频体力"},
    {"体力", "#0", "金币体力"},
    {"体力", "获得体力"},
    {"签到", "主签到"},
    {"签到", "领取", "双倍领取"},
    {"签到", "领取", "单倍领取"},
    {"签到", "签到成功"},
    {"抽奖", "主抽奖", "关闭"},
    {"抽奖", "主抽奖", "领取"},
    {"抽奖", "主抽奖", "wheelVideo"},
    {"抽奖", "领取", "双倍领取"},
    {"抽奖", "领取", "单倍领取"},
    {"抽奖", "领取成功"},
};

// Follows the path one child at a time and gives null at the first missing part, so the layout
// checks and at() share one lookup.
eng::GameObject* walk(const eng::GameObject& from, const std::vector<const char*>& path) {
  const eng::GameObject* o = &from;
  for (const char* part : path) {
    if (std::string_view(part) == "#0") o = o->children().empty() ? nullptr : o->children().front();
    else o = o->child(part);
    if (!o) return nullptr;
  }
  return const_cast<eng::GameObject*>(o);
}

// Builds the readable path for a check message: {"体力", "#0", "视频体力"} becomes "体力/(first
// child)/视频体力".
std::string joined(const std::vector<const char*>& path) {
  std::string s;
  for (const char* p : path) s += (s.empty() ? "" : "/") + std::string(std::string_view(p) == "#0" ? "(first child)" : p);
  return s;
}

// Accepts null, so the result of at() can be passed straight in and an absent panel is simply
// skipped.
void show(eng::GameObject* o, bool on) {
  if (o) o->setActive(on);
}
}  // namespace

void AdMore::describe(eng::TypeBuilder<AdMore>& b) {
  b.property("签到金币", [](const AdMore& m) { return eng::Json(m.签到金币); });
  b.property("抽奖金币", [](const AdMore& m) { return eng::Json(m.抽奖金币); });
  b.state("签到", &AdMore::签到);
  b.state("抽奖", &AdMore::抽奖);
  b.property("a", [](const AdMore& m) { return static_cast<bool>(m.a); });
  b.property("onceGame", [](const AdMore& m) { return m.engine().extension<EconomyRun>().onceGame; });
  b.field("defaultTiLi", &AdMore::defaultTiLi).unit("stamina points");
  b.field("体力Txt", &AdMore::体力Txt);
  b.field("金币Txt", &AdMore::金币Txt);
  b.property("原生count", [](const AdMore&) { return 原生count; });
  b.state("主签到", &AdMore::主签到);
  b.state("主抽奖", &AdMore::主抽奖);
  b.field("curve", &AdMore::curve);
  b.state("体力", &AdMore::体力);
  b.state("isMoving", &AdMore::isMoving);
  b.state("r", &AdMore::r);
  b.op("isShow", &AdMore::isShow);
  b.op("judgeHaveTiLi", &AdMore::JudgeHaveTiLi);
  b.op("addTiLi", &AdMore::addTiLi);
  b.op("InveteFun", &AdMore::InveteFun);
  for (const auto& path : kLayout)
    b.check("签到", "the reward interface needs the child \"" + joined(path) + "\"",
            [path](const AdMore& m) { return walk(m.object(), path) != nullptr; });
  b.check("主签到", "the sign-in row needs seven day cells", [](const AdMore& m) {
    const eng::GameObject* cells = walk(m.object(), {"签到", "主签到"});
    return cells && cells->children().size() >= 7;
  });
  b.check("主签到", "each day cell needs the children \"guang\" and \"ylq\"", [](const AdMore& m) {
    const eng::GameObject* cells = walk(m.object(), {"签到", "主签到"});
    if (!cells || cells->children().size() < 7) return false;
    for (size_t i = 0; i < 7; ++i)
      if (!cells->children()[i]->child("guang") || !cells->children()[i]->child("ylq")) return false;
    return true;
  });
  b.check("抽奖", "the raffle needs a label \"Text金币\"",
          [](const AdMore& m) { return MyHelper::FindChild(walk(m.object(), {"抽奖"}), "Text金币") != nullptr; });
  b.check("签到", "AdMore goes on a root object, which it keeps across scene loads",
          [](const AdMore& m) { return m.object().parent() == nullptr; });
}

eng::GameObject* AdMore::at(std::initializer_list<const char*> path) const { return walk(object(), path); }

// Each call adds one more listener to the button, so binding the same object twice would run both
// handlers on a click.
void AdMore::bind(eng::GameObject* o, std::function<void()> fn) {
  if (!o) return;
  auto* b = o->getComponent<eng::Button>();
  if (!b) {
    // A new button over what the object shows: the same rectangle, a click area only.
    b = &o->addComponent<eng::Button>();
    b->transparent = true;
    // The new button may itself be the UI element that the lookup returns, hence the comparison
    // before copying the rectangle.
    if (auto* shown = o->getComponent<eng::UIElement>(); shown && shown != b) b->rect = shown->rect;
  }
  // The handlers capture a plain this, while the button can outlive the component; the reference
  // reads as null after destruction and the click is then ignored.
  eng::Ref<AdMore> self = this;
  b->onClick.addListener([self, fn] {
    if (self) fn();
  });
}

int AdMore::dayOfMonth() {
  return common::DateTime::localFromUnixMillis(engine().clock().unixMillis(), engine().clock().timeZone()).day();
}

// Milliseconds on the local clock since its own reading at the Unix epoch. A zone offset equal at
// both moments cancels out; a different one, such as summer time, shifts the result by the
// difference.
int64_t AdMore::localMillis() {
  const auto& c = engine().clock();
  const common::DateTime now = common::DateTime::localFromUnixMillis(c.unixMillis(), c.timeZone());
  const common::DateTime epoch = common::DateTime::localFromUnixMillis(0, c.timeZone());
  return (now.ticks - epoch.ticks) / (common::DateTime::kTicksPerSecond / 1000);
}

void AdMore::start() {
  std::vector<AdMore*> all;
  engine().findObjectsOfType(all);
  if (all.size() >= 2) {
    AdMore* first = all.front();
    engine().destroy(first->object());
    if (first == this) return;
  }
  engine().keepAcrossLoads(object());
  beforeText_.reserve(20);  // an int64 in decimal: the stamina check reads it without allocating
  签到 = object().child("签到");
  抽奖 = object().child("抽奖");
  signSceneInit();
  raffleInit();
  tiliInit();
  invokeRepeating("addTiLi", 120, 120);
  addTiLi();
  if (eng::Text* t = 金币Txt.get()) t->text = std::to_string(engine().store().getInt("Coin"));
  bind(at({"主页", "金币", "金币激励"}), [this] { 金币激励(); });
  bind(at({"金币不足", "金币激励"}), [this] { 金币激励(); });
}

void AdMore::isShow(bool on) {
  if (!object().children().empty()) object().children().front()->setActive(on);
}

// ---- Coins and stamina -------------------------------------------------------------

void AdMore::coinTxtUpdate(int64_t coin) {
  if (eng::Text* t = 金币Txt.get())
    t->text = std::to_string(coin != 0 ? coin : engine().store().getInt("Coin"));
}

void AdMore::showTiLi() {
  if (eng::Text* t = 体力Txt.get()) t->text = std::to_string(engine().store().getInt("TiLi"));
}

// Every balance change below is one store update, so that another game running on the same
// store file cannot write between its read and its write. Adds go through the store's checked
// addInt, and the labels show the store's value afterwards: what is shown is what is kept, even
// when a change was refused or not stored (those are logged by the store).

void AdMore::金币激励() {
  const eng::StoreResult coins = engine().store().addInt("Coin", 10);
  coinTxtUpdate(coins ? *coins : 0);
}

void AdMore::tiliFun() {
  const eng::StoreResult tili = engine().store().addInt("TiLi", 5);
  if (eng::Text* t = 体力Txt.get(); t && tili) t->text = std::to_string(*tili);
  else showTiLi();  // not stored (the store has logged why): the label shows what is kept
}

void AdMore::buyTiLi() {
  bool enough = false, bought = false;
  const bool stored = engine().store().update([&](eng::Store& s) {
    const int64_t coins = s.getInt("Coin");
    enough = coins >= 10;
    if (!enough) return;
    // A failed or refused change fails the whole update: no coins go without the stamina.
    bought = s.setInt("Coin", coins - 10) && s.addInt("TiLi", 1);
  });
  if (stored && bought) {
    coinTxtUpdate(0);
    showTiLi();
    show(at({"体力", "获得体力"}), true);
  } else if (stored && !enough) {
    show(at({"金币不足"}), true);
  }
}

void AdMore::tiliInit() {
  bind(at({"主页", "体力", "体力激励"}), [this] { tiliFun(); });
  bool granted = false;
  const bool stored = engine().store().update([&](eng::Store& s) {
    if (s.getInt("TiLiFirst") != 0) return;
    // Both or neither: a failed write fails the update, and "TiLiFirst" stays 0 for the next start.
    granted = s.setInt("TiLiFirst", 1) && s.setInt("TiLi", defaultTiLi);
  });
  if (stored && granted) showTiLi();
  体力 = object().child("体力");
  bind(at({"体力", "#0", "#0", "#0"}), [] {});
  bind(at({"体力", "#0", "视频体力"}), [this] { tiliFun(); });
  bind(at({"体力", "#0", "金币体力"}), [this] { buyTiLi(); });
}

void AdMore::addTiLi() {
  // This runs every two minutes of play: the change captures one pointer, which the function
  // wrapper keeps without allocating, and the log line is built in a string kept for it.
  struct Call {
    AdMore& self;
    int64_t now;
    bool parsed;
  } call{*this, localMillis(), false};
  const bool stored = engine().store().update([c = &call](eng::Store& s) {
    AdMore& self = c->self;
    const int64_t now = c->now;
    std::string& text = self.beforeText_;
    s.readString("beforeTime", text, "0");
    int64_t before = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), before);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return;  // not a decimal integer
    c->parsed = true;
    // A stored time far from now (a damaged or hand-edited store) must not wrap the difference.
    int64_t elapsed = 0;
    if (__builtin_sub_overflow(now, before, &elapsed)) elapsed = now < before ? INT64_MIN : INT64_MAX;
    const int64_t gained = elapsed / 120000;
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, gained);
    self.tiliLine_.assign("增加的体力");
    self.tiliLine_.append(digits, written.ptr);
    self.engine().log().info(self.tiliLine_);
    const int64_t tili = s.getInt("TiLi");
    if (gained >= 1 && tili <= 9) {
      // A stamina of another kind reads as 0 but is not replaced by a regenerated one.
      if (const eng::StoreKind kind = s.kindOf("TiLi"); kind != eng::StoreKind::Integer && kind != eng::StoreKind::Absent) {
        self.engine().log().warning(std::string("store: \"TiLi\" holds ") + eng::describe(kind) +
                                    ", not an integer; stamina does not regenerate into it and the value is left as it is");
        return;
      }
      // tili is at most 9 and gained at least 1: the sum cannot wrap before the cap.
      // Both or neither: a failed write fails the update, and the change stops there.
      if (!s.setInt("TiLi", gained >= 10 - tili ? 10 : tili + gained)) return;
      char nowDigits[24];
      const auto nowEnd = std::to_chars(nowDigits, nowDigits + sizeof nowDigits, now).ptr;
      if (!s.setString("beforeTime", std::string_view(nowDigits, static_cast<size_t>(nowEnd - nowDigits)))) return;
    }
  });
  // What a failed update leaves is what the label already shows.
  if (stored && call.parsed) showTiLi();
}

bool AdMore::judgeHaveTiLi() {
  int64_t left = -1;  // stays -1 when there was nothing to spend
  const bool stored = engine().store().update([&](eng::Store& s) {
    const int64_t tili = s.getInt("TiLi");
    if (tili < 1) return;
    // A failed write fails the update: nothing is spent.
    if (!s.setInt("TiLi", tili - 1)) return;
    left = tili - 1;
  });
  if (stored && left >= 0) {
    engine().log().info("当前体力" + std::to_string(left));
    return true;
  }
  if (stored) show(体力.get(), true);
  return false;
}

// ---- Daily sign-in -----------------------------------------------------------------

void AdMore::signSceneInit() {
  // The flag belongs to the engine instance, not to this component, so a later AdMore in the same
  // run starts with the panel hidden.
  bool& once = engine().extension<EconomyRun>().onceGame;
  show(签到.get(), once);
  once = false;
  主签到 = at({"签到", "主签到"});
  JudgeSign();
  GetWeekDay();
}

void AdMore::JudgeSign() {
  auto& s = engine().store();
  if (s.getInt("DAY") == dayOfMonth()) {
    engine().log().info("oldDay");
    GetWeekDay();
    return;
  }
  engine().log().info("isNewDay");
  int64_t w = 0;
  const bool stored = s.update([&](eng::Store& st) {
    w = st.getInt("WEEK");
    if (w >= 7 && st.setInt("WEEK", 0)) w = 0;
  });
  // A full week starts again on screen even when its reset was not stored (the store has logged
  // why); the store's count is reset at the next start-up then.
  if (!stored && w >= 7) w = 0;
  eng::GameObject* row = 主签到.get();
  if (!row) return;
  for (int64_t i = 0; i < w && i < static_cast<int64_t>(row->children().size()); ++i)
    setYiQianDao(*row->children()[static_cast<size_t>(i)]);
  if (w >= static_cast<int64_t>(row->children().size())) return;
  eng::GameObject* guang = row->children()[static_cast<size_t>(w)]->child("guang");
  if (!guang) return;
  guang->setActive(true);
  eng::Ref<eng::GameObject> sp = guang;
  bind(guang, [this] {
    show(at({"签到", "领取"}), true);
    engine().log().info("一次");
  });
  bind(at({"签到", "领取", "双倍领取"}), [this, sp] { OnClickSingInBtn(sp, true); });
  bind(at({"签到", "领取", "单倍领取"}), [this, sp] { OnClickSingInBtn(sp, false); });
}

// Marks the first WEEK cells as claimed, bounded by the cells that exist, and returns the count.
// It only ever switches marks on.
int AdMore::GetWeekDay() {
  const int64_t w = engine().store().getInt("WEEK");
  engine().log().info("之前累计签到的天数 " + std::to_string(w));
  if (eng::GameObject* row = 主签到.get())
    for (int64_t i = 0; i < w && i < static_cast<int64_t>(row->children().size()); ++i)
      show(row->children()[static_cast<size_t>(i)]->child("ylq"), true);
  return static_cast<int>(w);
}

void AdMore::setYiQianDao(eng::GameObject& cell) {
  show(cell.child("guang"), false);
  show(cell.child("ylq"), true);
}

void AdMore::ClockOutProcessed(eng::GameObject& sp) {
  sp.setActive(false);
  GetWeekDay();
}

void AdMore::OnClickSingInBtn(eng::Ref<eng::GameObject> sp, bool isDouble) {
  eng::GameObject* highlight = sp.get();
  if (!highlight || !highlight->activeSelf()) return;  // a claim needs the prepared highlight
  ClockOutProcessed(*highlight);
  // The day, the count and the coins of one claim are stored together; a claim that could not
  // be stored brings the highlight back, so it can be taken again.
  const int today = dayOfMonth();
  const bool stored = engine().store().update([&](eng::Store& s) {
    // All three or none: a failed write or a refused add fails the whole update; the change
    // stops at the first.
    if (!s.setInt("DAY", today)) return;
    const eng::StoreResult n = s.addInt("WEEK", 1);
    if (!n || *n < 1 || *n > 7) return;
    if (!s.addInt("Coin", 签到金币[static_cast<size_t>(*n - 1)] * (isDouble ? 2 : 1))) return;
  });
  if (!stored) {
    highlight->setActive(true);
    return;
  }
  GetWeekDay();
  engine().log().info("签到成功，奖励处理");
  show(at({"签到", "签到成功"}), true);
  show(at({"签到", "领取"}), false);
  coinTxtUpdate(0);
}

// ---- Raffle wheel ------------------------------------------------------------------

int AdMore::sectorOf(int v) {
  if (v >= 96) return 1;
  if (v >= 86) return 0;
  if (v >= 76) return 6;
  if (v >= 66) return 5;
  if (v >= 56) return 2;
  if (v >= 11) return 7;
  if (v >= 4) return 4;
  return 3;
}

void AdMore::raffleInit() {
  isMoving = false;
  // -1 means no draw yet, and claim() refuses it.
  r = -1;
  主抽奖 = at({"抽奖", "主抽奖"});
  bind(at({"抽奖", "主抽奖", "关闭"}), [this] { isMoving = false; });
  bind(at({"抽奖", "主抽奖", "领取"}), [this] { spin(); });
  bind(at({"抽奖", "领取", "双倍领取"}), [this] { claim(true); });
  bind(at({"抽奖", "领取", "单倍领取"}), [this] { claim(false); });
}

namespace {
// The wheel comes to rest this far from the middle of the won sector (degrees, within
// ±12 of it), clear of the sector's edges at ±22.5 whichever offset the draw gives.
float restOffset(int v) { return static_cast<float>((v * 7) % 25 - 12); }
// Seconds of the run-out that brings the wheel from its speed at the end of the curve to rest.
constexpr float kRunOut = 3;
}  // namespace

void AdMore::spin() {
  if (isMoving) return;
  isMoving = true;
  const int v = engine().random().range(0, 101);
  engine().log().info("随机到 " + std::to_string(v));
  r = sectorOf(v);
  struct Record {
    float curTime = 0;
    eng::Ref<eng::GameObject> roT;
    int targetR = 0;
    float restAt = 0;    // degrees, 0 up to 360: where the wheel stops, inside the won sector
    float speed = 0;     // degrees per game second of the curve's last step
    bool runningOut = false;
    float outTime = 0;   // game seconds into the run-out
    float outAngle = 0;  // degrees the run-out turns in all, and the part of it done
    float outDone = 0;
  };
  auto rec = std::make_shared<Record>();
  rec->roT = at({"抽奖", "主抽奖", "wheelVideo"});
  rec->targetR = 45 * r;
  rec->restAt = std::fmod(static_cast<float>(rec->targetR) + restOffset(v) + 360.0f, 360.0f);
  const int prize = 抽奖金币[static_cast<size_t>(r)];
  engine().log().info(std::to_string(prize) + "抽奖金币，目标值" + std::to_string(rec->targetR));
  // The title names the prize only once the wheel has stopped on it.
  auto* label = MyHelper::FindChild<eng::Text>(抽奖.get(), "Text金币");
  if (label) label->text.clear();
  a = [this, rec, prize] {
    const float dt = engine().deltaTime();
    eng::GameObject* wheel = rec->roT.get();
    if (!rec->runningOut) {
      const float s = curve.evaluate(rec->curTime / 8);
      const float t = rec->curTime;
      rec->curTime = t + dt;
      if (!wheel) return;
      rec->speed = s * (t / 8) * 10000;
      wheel->rotateLocal({0, 0, dt * rec->speed});
      if (rec->curTime <= 8) return;
      // The curve has run its eight seconds: an ease-out from the wheel's present speed to
      // rest at `restAt`, the whole turns chosen so that the run-out starts at about that speed.
      const float angle = eng::toEulerDegrees(wheel->rotation()).z;
      const float base = std::fmod(rec->restAt - angle + 720.0f, 360.0f);
      const float wanted = std::max(rec->speed, 0.0f) * kRunOut / 3;
      const float turns = std::max(0.0f, std::round((wanted - base) / 360.0f));
      rec->outAngle = base + 360.0f * turns;
      rec->runningOut = true;
      return;
    }
    if (!wheel) return;
    rec->outTime += dt;
    const float u = std::min(rec->outTime / kRunOut, 1.0f);
    const float done = rec->outAngle * (1 - (1 - u) * (1 - u) * (1 - u));
    wheel->rotateLocal({0, 0, done - rec->outDone});
    rec->outDone = done;
    if (u < 1) return;
    isMoving = false;
    if (auto* title = MyHelper::FindChild<eng::Text>(抽奖.get(), "Text金币")) title->text = std::to_string(prize) + "金币";
    if (auto* won = MyHelper::FindChild<eng::Text>(at({"抽奖", "领取"}), "奖励")) won->text = std::to_string(prize) + "金币";
    a = nullptr;  // `rec` lives on in the copy that is running now
    invoke("InveteFun", 2);
  };
}

void AdMore::InveteFun() { show(at({"抽奖", "领取"}), true); }

void AdMore::claim(bool isDouble) {
  // Guards the table index: r is -1 until the first spin.
  if (r < 0 || r > 7) return;
  // A prize that could not be stored leaves the claim dialog open for another try.
  if (!engine().store().addInt("Coin", 抽奖金币[static_cast<size_t>(r)] * (isDouble ? 2 : 1))) return;
  coinTxtUpdate(0);
  show(at({"抽奖", "领取"}), false);
  show(at({"抽奖", "领取成功"}), true);
}

// The type description of this file's component.
template const eng::TypeInfo& eng::typeOf<AdMore>();

// The headless demo and its bot. The bot sees the level as a player would (positions of what
// is in view, the texts on screen, the prompts) and acts only through the input actions and
// clicks on buttons at their screen positions. It walks the navigation mesh to its goals.
#include "app/demo.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <fstream>
#include <iomanip>
#include <map>
#include <ostream>
#include <set>
#include <sstream>

#include "app/bootstrap.h"
#include "app/heap_count.h"
#include "engine/core/engine.h"
#include "engine/host/host.h"
#include "engine/media/media.h"
#include "engine/media/ui.h"
#include "engine/navigation/navigation.h"
#include "engine/scene/scene_file.h"
#include "level/game_manager.h"
#include "player/player_movement.h"
#include "threats/enemy_ai.h"
#include "threats/hiding_place.h"
#include "threats/monster.h"
#include "world/collectibles.h"
#include "world/teleport.h"

namespace app {

using eng::Vec3;

HeapCounter heapCounter = nullptr;

double residentMiB() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, resident = 0;
  if (!(f >> pages >> resident)) return 0;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

namespace {

float flat(Vec3 a, Vec3 b) { return glm::length(Vec3(a.x - b.x, 0, a.z - b.z)); }
float wrapDeg(float a) {
  while (a > 180) a -= 360;
  while (a < -180) a += 360;
  return a;
}
float yawOf(Vec3 d) { return glm::degrees(std::atan2(d.x, d.z)); }

class Bot {
 public:
  Bot(eng::Engine& e, std::ostream& out) : e_(e), out_(out) {}

  /// Reads the level and lays out the route. Returns false when it is not level 1.
  bool plan() {
    // A fresh attempt: nothing carries over from the last one.
    tasks_.clear();
    mode_ = Mode::Normal;
    path_.clear();
    ui_.clear();
    code_.clear();
    refuge_.clear();
    typed_ = 0;
    boarding_ = false;
    doorPressed_ = -1;
    banishAt_ = -100;
    clickAt_ = -1;
    releaseAll();
    auto active = [&](const char* prefix) -> std::string {
      for (int i = 1; i <= 9; ++i) {
        const std::string n = prefix + std::to_string(i);
        eng::GameObject* o = e_.findPath(n);
        if (o && o->activeSelf()) return n;
      }
      return {};
    };
    const std::string hall = active("RelicHall"), archive = active("RelicArchive");
    if (!e_.findPath("Player") || hall.empty() || archive.empty()) return false;
    tasks_ = {
        {Kind::Click, "Canvas/Intro/Start"},
        {Kind::Collect, "RelicStart"},
        {Kind::Collect, hall},
        {Kind::Note, "NoteTrigger"},
        {Kind::Collect, "RelicOffice"},
        {Kind::Door, "CellarDoor"},
        {Kind::Lift, "Lift"},
        {Kind::Collect, "RelicLedge"},
        {Kind::Drop, "BasementDrop"},
        {Kind::Door, "StairsUp"},
        {Kind::Keypad, "KeypadDoor"},
        {Kind::Collect, archive},
        {Kind::Exit, "Exit"},
    };
    taskStart_ = e_.time().unscaledTime;
    return true;
  }

  /// Sets the input for the next frame.
  void act() {
    const double now = e_.time().unscaledTime;
    eng::GameObject* player = e_.findPath("Player");
    if (!player || tasks_.empty()) return idle();
    // Panels a player must answer first.
    if (panelSteps()) return;
    if (shown("Canvas/Chest")) {
      if (clickOnce("Canvas/Chest/Video")) say("opened the chest: watches its video");
      return;
    }
    if (shown("Canvas/GameOver")) return idle();
    if (eng::GameObject* hp = hidingStandIn(); hp && mode_ != Mode::Hiding) {
      // Still hidden from the last hide: keep holding until it is safe.
      mode_ = Mode::Hiding;
    }
    if (threatCheck(*player, now)) return;

    Task& t = tasks_.front();
    switch (t.kind) {
      case Kind::Click:
        if (!shown(t.target)) return next();
        clickOnce(t.target);
        return;
      case Kind::Collect: {
        eng::GameObject* r = e_.findPath(t.target);
        // Taken once its pickup has begun (its trigger goes at once).
        auto* sphere = r ? r->getComponent<eng::SphereCollider>() : nullptr;
        if (!r || !r->activeInHierarchy() || !sphere || !sphere->enabled()) return next();
        follow(*player, r->position(), 0.0f);
        return;
      }
      case Kind::Note:
        if (shown("Canvas/HUD/CodeNote")) {
          code_.clear();
          for (char c : text("Canvas/HUD/CodeNote"))
            if (c >= '0' && c <= '9') code_ += c;
          return next();
        }
        if (eng::GameObject* note = e_.findPath(t.target)) follow(*player, note->position(), 0.0f);
        else next();  // the note is gone without its text shown: go on without the code
        return;
      case Kind::Door: return useDoor(*player, t.target, now);
      case Kind::Lift: return rideLift(*player, now);
      case Kind::Drop: {
        // Off the ledge's south edge, down to the basement floor.
        if (player->position().y < -5.5f) return next();
        return steer(*player, Vec3(46, player->position().y, 0.5f), false, 1.0f);
      }
      case Kind::Keypad: return keypad(*player, now);
      case Kind::Exit: {
        eng::GameObject* x = e_.findPath("Exit");
        if (!x) return idle();
        follow(*player, x->position() + Vec3(0, 0, 0.5f), 0.0f);
        return;
      }
    }
  }

  /// Before level 1: answers the screen on show as a new player does (agrees to the policy,
  /// presses the menu's Start, closes the sign-in panel and presses Home's Start; after a catch,
  /// the game-over panel's retry). Each button once per visit of a screen.
  void screens() {
    idle();
    const std::string scene = e_.activeScene().name();
    if (scene != screen_) {
      screen_ = scene;
      pressed_.clear();
    }
    static const std::map<std::string, std::vector<std::string>> kButtons = {
        {"Start", {"Splash/policy/Agree"}},
        {"Policy", {"Screen/Agree"}},
        {"Menu", {"Canvas/Menu/Start"}},
        {"Home", {"RewardUI/签到/关闭", "Start"}},
        {"1", {"Canvas/GameOver/Retry"}},
    };
    const auto it = kButtons.find(scene);
    if (it == kButtons.end()) return;
    for (const std::string& path : it->second) {
      if (!shown(path) || pressed_.count(path)) continue;
      if (clickOnce(path)) {
        pressed_.insert(path);
        say("clicked " + path + " (" + scene + ")");
      }
      return;
    }
  }
  /// Back to the screens after an attempt: every button may be pressed again.
  void leaveLevel() {
    releaseAll();
    screen_.clear();
    pressed_.clear();
  }

  std::string describe() {
    std::ostringstream o;
    o << std::fixed << std::setprecision(2);
    eng::GameObject* p = e_.findPath("Player");
    o << "task " << currentTask() << " mode " << static_cast<int>(mode_) << " ui " << ui_.size();
    if (auto* pm = p ? p->getComponent<PlayerMovement>() : nullptr) o << (pm->canMove ? "" : " frozen") << (pm->isDead ? " dead" : "");
    if (auto* gm = e_.findObjectOfType<GameManager>()) o << (gm->isPaused ? " paused" : "") << " scale " << e_.timeScale();
    if (eng::GameObject* l = e_.findPath("Lift")) o << " lift " << l->position().y << " t " << e_.time().time;
    if (eng::GameObject* w = e_.findPath("Watcher"); w && p && p->position().y < -3)
      if (auto* ai = w->getComponent<enemyAI>())
        o << " watcher " << w->position().x << "," << w->position().z << (ai->m_IsPatrol ? "" : " hunting")
          << (ai->m_PlayerInRange ? " sees" : "");
    if (auto* tp = p ? p->getComponent<PlayerTeleport>() : nullptr) o << " door " << (tp->currentTeleporter ? tp->currentTeleporter->name() : "-");
    if (p) o << " at " << p->position().x << "," << p->position().y << "," << p->position().z;
    if (Monster* m = monster())
      o << " monster " << m->object().position().x << "," << m->object().position().z << (m->isChasing ? " chasing" : "")
        << (m->isWalking ? " walking to " : " idle at ") << m->dest.x << "," << m->dest.z;
    return o.str();
  }

  int taskCount() const { return static_cast<int>(tasks_.size()); }
  std::string currentTask() const { return tasks_.empty() ? "done" : tasks_.front().target; }

 private:
  enum class Kind { Click, Collect, Note, Door, Lift, Drop, Keypad, Exit };
  enum class Mode { Normal, Fleeing, Hiding };
  struct Task {
    Kind kind;
    std::string target;
  };

  eng::Engine& e_;
  std::ostream& out_;
  std::deque<Task> tasks_;
  Mode mode_ = Mode::Normal;
  std::vector<Vec3> path_;
  size_t corner_ = 0;
  Vec3 pathGoal_{1e9f};
  double repathAt_ = 0, taskStart_ = 0, hideSince_ = 0, doorPressed_ = -1, clickAt_ = -1;
  std::string refuge_;
  Vec3 refugePoint_{0};
  double fleeSince_ = 0, banishAt_ = -100;
  std::deque<std::string> ui_;
  std::string code_;
  size_t typed_ = 0;
  bool sprint_ = false, interact_ = false, boarding_ = false;
  float liftY_ = 0;
  double liftStillSince_ = 0;
  float lastX_ = 0, lastZ_ = 0;
  double stuckSince_ = 0;
  std::string screen_;              // the screen the bot answers (a scene name)
  std::set<std::string> pressed_;   // its buttons pressed on this visit

  // ---- input
  void hold(const char* action, bool on, bool& state) {
    if (on && !state) e_.input().press(action);
    if (!on && state) e_.input().release(action);
    state = on;
  }
  void sprint(bool on) { hold(eng::action::Sprint, on, sprint_); }
  void interact(bool on) { hold(eng::action::Interact, on, interact_); }
  void axes(float v, float h) {
    e_.input().setAxis(eng::action::Vertical, v);
    e_.input().setAxis(eng::action::Horizontal, h);
  }
  void idle() { axes(0, 0); }
  void releaseAll() {
    axes(0, 0);
    sprint(false);
    interact(false);
  }
  void tap() {
    // One frame of Interact: pressed now, released before the next frame.
    if (interact_) return interact(false);
    e_.input().press(eng::action::Interact);
    e_.input().release(eng::action::Interact);
  }
  /// Clicks a button where it is drawn, as a player's pointer would; true when the click
  /// reached that button (not something lying over it).
  bool clickOnce(const std::string& path) {
    idle();
    const double now = e_.time().unscaledTime;
    if (now < clickAt_ + 0.3) return false;  // a player's hand is not that fast
    eng::GameObject* o = e_.findPath(path);
    auto* b = o ? o->getComponent<eng::Button>() : nullptr;
    if (!b) return false;
    const auto& m = eng::mediaOf(e_);
    const float w = static_cast<float>(m.screenWidth), h = static_cast<float>(m.screenHeight);
    const eng::UIRect r = eng::toScreen(b->rect, w, h);
    eng::Button* hit = eng::clickAt(e_, r.x + r.w / 2, r.y + r.h / 2, w, h);
    clickAt_ = now;
    return hit == b;
  }

  // ---- what the bot sees
  bool shown(const std::string& path) {
    eng::GameObject* o = e_.findPath(path);
    return o && o->activeInHierarchy();
  }
  std::string text(const std::string& path) {
    eng::GameObject* o = e_.findPath(path);
    auto* t = o ? o->getComponent<eng::Text>() : nullptr;
    return t ? t->text : std::string();
  }
  eng::GameObject* hidingStandIn() {
    for (const char* n : {"HidingPlayerHall", "HidingPlayerStart"})
      if (eng::GameObject* o = e_.findPath(n); o && o->activeSelf()) return o;
    return nullptr;
  }
  Monster* monster() {
    eng::GameObject* m = e_.findPath("Monster");
    return m && m->activeInHierarchy() ? m->getComponent<Monster>() : nullptr;
  }

  void say(const std::string& what) {
    out_ << "[" << e_.time().frameCount << "] DEMO " << what << "\n";
  }

  void next() {
    const Task& t = tasks_.front();
    switch (t.kind) {
      case Kind::Click: say("clicked " + t.target); break;
      case Kind::Collect: say("took " + t.target); break;
      case Kind::Note: say("read the note: the code is " + code_); break;
      case Kind::Door: say("went through " + t.target); break;
      case Kind::Lift: say("rode the lift up to the ledge"); break;
      case Kind::Drop: say("dropped from the ledge"); break;
      case Kind::Keypad: say("typed the code; the archive door is open"); break;
      case Kind::Exit: break;
    }
    tasks_.pop_front();
    path_.clear();
    taskStart_ = e_.time().unscaledTime;
    idle();
  }

  // ---- movement
  /// Turns toward a point and moves; `reverse` lets the bot back away without turning round.
  void steer(eng::GameObject& player, Vec3 to, bool mayReverse, float speed) {
    const Vec3 d = to - player.position();
    if (flat(to, player.position()) < 0.05f) return idle();
    float err = wrapDeg(yawOf(d) - yawOf(player.forward()));
    // Slow down near the point, or the turning circle carries the bot round it.
    float v = speed * std::clamp(flat(to, player.position()) / 1.5f, 0.3f, 1.0f);
    if (mayReverse && std::abs(err) > 110) {
      err = wrapDeg(err - 180);
      v = -speed;
    }
    const float h = std::clamp(err / 25.0f, -1.0f, 1.0f);
    if (std::abs(err) > 60) v = 0;               // turn on the spot first
    else if (std::abs(err) > 25) v *= 0.5f;      // ease round corners
    axes(v, h);
  }

  /// Follows the navigation mesh to `goal`; true once within `within`.
  bool follow(eng::GameObject& player, Vec3 finalGoal, float within, bool mayReverse = false) {
    const Vec3 p = player.position();
    const double now = e_.time().unscaledTime;
    if (flat(p, finalGoal) <= std::max(within, 0.25f)) return true;
    const Vec3 goal = throughKeypadDoor(p, finalGoal);
    if (path_.empty() || flat(goal, pathGoal_) > 0.3f || now >= repathAt_) {
      path_.clear();
      corner_ = 0;
      if (!eng::navigationOf(e_).findPath(p, goal, path_) || path_.empty()) path_ = {goal};
      pathGoal_ = goal;
      repathAt_ = now + 1.0;
    }
    while (corner_ + 1 < path_.size() && flat(p, path_[corner_]) < 0.45f) ++corner_;
    Vec3 c = path_[corner_];
    if (corner_ + 1 == path_.size()) c = goal;
    // Unstick: a bot pressed against a corner backs off a little.
    if (std::abs(p.x - lastX_) + std::abs(p.z - lastZ_) > 0.02f) {
      stuckSince_ = now;
      lastX_ = p.x;
      lastZ_ = p.z;
    } else if (now - stuckSince_ > 1.5 && now - stuckSince_ < 2.0) {
      axes(-1, 0.5f);
      return false;
    } else if (now - stuckSince_ >= 2.0) {
      stuckSince_ = now;
      repathAt_ = 0;
    }
    // Wait while the way ahead passes the monster; it moves on within seconds.
    if (!mayReverse && wayPassesMonster(p, 8.0f, 5.6f)) {
      idle();
      return false;
    }
    steer(player, Vec3(c.x, p.y, c.z), mayReverse, 1.0f);
    return false;
  }

  /// The navigation mesh is built with the keypad door shut, so the archive behind it is an
  /// island: a way in or out goes first to the doorway on this side, then straight through.
  Vec3 throughKeypadDoor(Vec3 p, Vec3 goal) {
    eng::GameObject* door = e_.findPath("KeypadDoor");
    if (!door || p.y < -3.5f || goal.y < -3.5f) return goal;
    const Vec3 d = door->position();
    const bool inside = p.x < d.x, goalInside = goal.x < d.x;  // the archive lies west of the door
    if (inside == goalInside && std::abs(p.x - d.x) > 1.2f) return goal;
    const float side = goalInside ? -1.0f : 1.0f;  // towards the goal's side
    const float rel = (p.x - d.x) * side;          // above 0 on the goal's side
    if (rel > 1.2f) return goal;
    if (rel > -1.5f && std::abs(p.z - d.z) < 0.6f) return Vec3(d.x + side * 1.7f, p.y, d.z);  // straight through
    return Vec3(d.x - side * 1.4f, p.y, d.z);  // line up with the doorway first
  }

  bool inArchive(Vec3 p) {
    eng::GameObject* door = e_.findPath("KeypadDoor");
    return door && p.y > -3.5f && p.x < door->position().x - 0.5f;
  }

  /// Whether the next `ahead` metres of the path come within `reach` of the monster.
  bool wayPassesMonster(Vec3 p, float ahead, float reach) {
    Monster* m = monster();
    if (!m || p.y < -3.5f) return false;
    const Vec3 mp = m->object().position();
    Vec3 prev = p;
    float walked = 0;
    for (size_t i = corner_; i < path_.size() && walked < ahead; ++i) {
      const float len = flat(prev, path_[i]);
      for (int s = 1; s <= 8; ++s) {
        const float t = static_cast<float>(s) / 8.0f;
        if (walked + len * t > ahead) break;
        if (flat(prev + (path_[i] - prev) * t, mp) < reach) return true;
      }
      walked += len;
      prev = path_[i];
    }
    return false;
  }


  // ---- threats: the monster's chase, and the basement's watcher
  bool threatCheck(eng::GameObject& player, double now) {
    Monster* m = monster();
    const Vec3 p = player.position();
    if (mode_ == Mode::Hiding) {
      interact(true);
      idle();
      const bool hidden = hidingStandIn() != nullptr;
      const float d = m ? flat(m->object().position(), p) : 1e9f;
      if (!hidden && now - hideSince_ > 1.0) {  // the hide did not take: try again later
        interact(false);
        mode_ = Mode::Normal;
        return false;
      }
      // Out once it has lost the scent and stands beyond its reach. It waits where it stopped
      // for as long as the player hides, so when it stands too near the bot watches the reward
      // video that sends it away for a while.
      if (hidden && now - hideSince_ > 3.0 && (!m || (!m->isChasing && d > 5.2f))) {
        interact(false);
        mode_ = Mode::Normal;
        path_.clear();
      } else if (hidden && now - hideSince_ > 5.0) {
        banish(now);
      }
      return true;
    }
    if (!m || p.y < -3.5f) {  // the monster never goes down to the basement
      if (mode_ == Mode::Fleeing) mode_ = Mode::Normal;
      if (sprint_ && !watcherNear(p)) sprint(false);
      if (watcherNear(p)) sprint(true);
      return false;
    }
    const Vec3 mp = m->object().position();
    const float d = flat(mp, p);
    // The monster cannot open the keypad door: behind it only a monster at arm's length counts.
    const bool danger = inArchive(p) ? d < 2.0f : (m->isChasing || d < 5.0f);
    if (mode_ == Mode::Fleeing) {
      if (!danger && d > 8.0f) {
        mode_ = Mode::Normal;
        sprint(false);
        path_.clear();
        return false;
      }
      eng::GameObject* h = e_.findPath(refuge_);
      auto* hp = h ? h->getComponent<HidingPlace>() : nullptr;
      if (hp && hp->interactable) {
        mode_ = Mode::Hiding;
        hideSince_ = now;
        say("hides in " + refuge_);
        interact(true);
        idle();
        return true;
      }
      sprint(stamina() > 0.5f);
      if (m->isChasing && d < 4.0f && stamina() < 1.0f) banish(now);  // out of breath and about to be caught
      const Vec3 to = h ? h->position() : refugePoint_;
      if (follow(player, to, 0.6f, true) || now - fleeSince_ > 6.0) mode_ = Mode::Normal;  // there: look again
      return true;
    }
    if (!danger) return false;
    if (!pickRefuge(p, mp)) banish(now);  // cornered: the reward video is the way out
    mode_ = Mode::Fleeing;
    fleeSince_ = now;
    path_.clear();
    sprint(stamina() > 0.5f);
    return true;
  }

  float stamina() {
    eng::GameObject* p = e_.findPath("Player");
    auto* pm = p ? p->getComponent<PlayerMovement>() : nullptr;
    return pm ? pm->stamina : 0;
  }

  /// Chooses where to run: the nearest locker the monster is not nearer to, else the open
  /// place whose way keeps farthest from the monster. False when every way passes it closely.
  bool pickRefuge(Vec3 p, Vec3 mp) {
    struct Way {
      float len = 0, nearest = 1e9f;
    };
    auto measure = [&](Vec3 to, Way& w) {
      std::vector<Vec3> way;
      if (!eng::navigationOf(e_).findPath(p, to, way) || way.empty()) return false;
      Vec3 prev = p;
      for (const Vec3& c : way) {
        for (int s = 1; s <= 4; ++s) w.nearest = std::min(w.nearest, flat(prev + (c - prev) * (s / 4.0f), mp));
        w.len += flat(prev, c);
        prev = c;
      }
      return flat(prev, to) < 1.0f;
    };
    refuge_.clear();
    float bestLen = 1e9f;
    for (const char* n : {"LockerHall", "LockerStart"}) {
      eng::GameObject* h = e_.findPath(n);
      Way w;
      if (!h || !measure(h->position(), w)) continue;
      if (w.nearest < 2.2f || w.len > flat(mp, h->position()) + 1.0f) continue;
      if (w.len < bestLen) {
        bestLen = w.len;
        refuge_ = n;
      }
    }
    if (!refuge_.empty()) return true;
    const Vec3 places[] = {{0, 0, -12}, {0, 0, -3}, {12, 0, 11}, {-6, 0, 14}, {6, 0, 8}, {6, 0, 14}, {-6, 0, 8}, {0, 0, 3}};
    float bestScore = -1e9f;
    bool found = false;
    for (const Vec3& at : places) {
      Way w;
      if (!measure(at, w) || w.nearest < 2.2f || w.len < 2.0f) continue;
      const float score = w.nearest + 0.5f * flat(at, mp);
      if (score > bestScore) {
        bestScore = score;
        refugePoint_ = at;
        found = true;
      }
    }
    if (!found) refugePoint_ = p + glm::normalize(Vec3(p.x - mp.x, 0, p.z - mp.z) + Vec3(1e-3f, 0, 0)) * 3.0f;
    return found;
  }

  /// Pause, the reward button, resume: the monster leaves for a while once the video ends.
  void banish(double now) {
    if (now - banishAt_ < 30 || !ui_.empty()) return;
    banishAt_ = now;
    say("pauses to watch the reward video that sends the monster away");
    ui_ = {"@Pause", "Canvas/Pause/Banish", "Canvas/Pause/Resume"};
  }

  /// Plays the queued panel steps, one at a time; true while there are any.
  bool panelSteps() {
    if (ui_.empty()) return false;
    idle();
    const std::string step = ui_.front();
    if (step == "@Pause") {
      if (shown("Canvas/Pause")) ui_.pop_front();
      else if (e_.time().unscaledTime - banishAt_ > 2.0) ui_.clear();  // the pause did not open
      else {
        e_.input().press(eng::action::Pause);
        e_.input().release(eng::action::Pause);
      }
      return true;
    }
    if (!shown(step)) {  // gone (or never came): give the rest up
      if (e_.time().unscaledTime - clickAt_ > 2.0) ui_.clear();
      return true;
    }
    if (clickOnce(step)) ui_.pop_front();
    return true;
  }

  bool watcherNear(Vec3 p) {
    eng::GameObject* w = e_.findPath("Watcher");
    auto* ai = w ? w->getComponent<enemyAI>() : nullptr;
    return ai && w->activeInHierarchy() && !ai->m_IsPatrol && flat(w->position(), p) < 7.0f;
  }

  // ---- the tasks that need more than walking
  void useDoor(eng::GameObject& player, const std::string& door, double now) {
    eng::GameObject* d = e_.findPath(door);
    auto* tp = player.getComponent<PlayerTeleport>();
    if (!d || !tp) return next();
    if (doorPressed_ >= 0) {
      idle();
      // Through once the transition is over and the player stands far from this door.
      if (tp->canTeleport && flat(player.position(), d->position()) > 3.0f) {
        doorPressed_ = -1;
        return next();
      }
      if (tp->canTeleport && now - doorPressed_ > 6.0) doorPressed_ = -1;  // the press missed
      return;
    }
    if (tp->currentTeleporter.get() == d) {
      idle();
      tap();
      doorPressed_ = now;
      return;
    }
    follow(player, d->position(), 0.2f);
  }

  void rideLift(eng::GameObject& player, double now) {
    eng::GameObject* lift = e_.findPath("Lift");
    if (!lift) return next();
    const Vec3 p = player.position(), l = lift->position();
    // The lift is watched, as a player would: it rests a moment at the bottom and at the top.
    if (std::abs(l.y - liftY_) > 1e-3f) liftStillSince_ = now;
    liftY_ = l.y;
    const double still = now - liftStillSince_;
    const bool atBottom = l.y < -5.8f && still < 0.3, atTop = l.y > -3.3f && still < 0.5;
    const bool onLift = flat(p, l) < 1.0f && std::abs(p.y - (l.y + 0.15f)) < 0.4f;
    if (p.y > -3.5f) return next();  // up on the ledge
    if (onLift) {
      // Ride up; step off east when the top wait begins.
      if (atTop) return steer(player, Vec3(47, p.y, l.z), false, 1.0f);
      // Keep centred while it moves.
      if (flat(p, l) > 0.4f) return steer(player, Vec3(l.x, p.y, l.z), false, 0.6f);
      return idle();
    }
    // Step on while its bottom wait lasts; otherwise wait beside it, facing it.
    if (boarding_ && l.y < -5.8f && still < 0.7) return steer(player, Vec3(l.x, p.y, l.z), false, 1.0f);
    boarding_ = false;
    const Vec3 wait(40.3f, p.y, l.z);
    if (!follow(player, wait, 0.3f)) return;
    const float err = wrapDeg(yawOf(Vec3(1, 0, 0)) - yawOf(player.forward()));
    if (std::abs(err) > 8) return axes(0, std::clamp(err / 25.0f, -1.0f, 1.0f));
    if (atBottom && still > 0.02) boarding_ = true;
    idle();
  }

  void keypad(eng::GameObject& player, double now) {
    eng::GameObject* door = e_.findPath("KeypadDoor");
    if (!door) return next();
    if (shown("Canvas/Keypad")) {
      if (code_.empty()) return tap();  // the bot never read the note: give up the keypad
      if (typed_ < code_.size()) {
        if (now < clickAt_ + 0.3) return idle();
        if (clickOnce(std::string("Canvas/Keypad/Key") + code_[typed_])) ++typed_;
      }
      return idle();
    }
    typed_ = 0;
    // The door is open once its solid part is gone: walk through into the archive.
    bool solid = false;
    for (const auto& c : door->components())
      if (auto* b = dynamic_cast<eng::BoxCollider*>(c.get()); b && !b->isTrigger && b->enabled()) solid = true;
    if (!solid) return next();
    const Vec3 front = door->position() + Vec3(1.2f, 0, 0);
    if (!follow(player, Vec3(front.x, player.position().y, front.z), 0.35f)) return;
    if (shown("Canvas/HUD/KeypadPrompt")) return tap();
    idle();
  }
};

}  // namespace

DemoResult runDemo(const DemoOptions& opt, std::ostream& out) {
  DemoResult r;
  Bootstrap boot;
  eng::Engine& e = boot.engine();
  Wiring w;
  w.logSink = [&](const eng::LogLine& l) {
    if (l.level == eng::LogLevel::Error) {
      ++r.errorLines;
      if (r.errorTexts.size() < 100) r.errorTexts.push_back(l.text);
    }
    if (opt.printLog) out << "[" << l.frame << "] " << eng::levelLetter(l.level) << " " << l.text << "\n";
  };
  w.hostObserver = [&](const eng::HostCallRecord& c) {
    if (!opt.printLog) return;
    out << "[" << e.time().frameCount << "] HOST " << c.method;
    for (const std::string& a : c.args) out << " " << eng::Json(a).dump();
    out << "\n";
  };
  // The simulated host answers reward videos after 2.5 s, as in the desktop player.
  w.settings = eng::Json{{"host", "simulated"}, {"simulatedHost", {{"reward", {{"after", 2.5}}}}}};
  w.store.temporaryPrefix = "he-demo";
  w.buildFile = opt.scenesDir + "/build.json";
  e.random().seed(opt.seed);
  if (eng::Status s = boot.wire(std::move(w)); !s.ok()) {
    r.error = s.message();
    return r;
  }
  const std::vector<eng::BuildEntry>& list = e.buildList();
  const auto wall0 = std::chrono::steady_clock::now();
  const double bound = opt.gameMinutes * 60.0;
  Bot bot(e, out);
  double attemptStart = 0;
  // Level 1 has loaded and run its first frame: the bot reads it and plays.
  bool inLevel = false;
  eng::Ref<eng::GameObject> levelPlayer;  // the player of the attempt under way
  auto enterLevel = [&]() -> bool {
    ++r.attempts;
    attemptStart = e.time().unscaledTime;
    levelPlayer = e.findPath("Player");
    inLevel = true;
    if (!bot.plan()) {
      r.error = "the bot cannot read level 1 (no player or no relics)";
      return false;
    }
    return true;
  };
  auto startAt = [&](const std::string& scene) -> bool {
    if (auto err = e.loadSceneNow(scene); !err.ok()) {
      r.error = err.message();
      return false;
    }
    e.frame(opt.dt);
    return true;
  };
  // With --level the level starts at once; otherwise at the first screen, as the game does.
  if (opt.fromLevel ? !startAt("1") || !enterLevel() : !startAt(list.front().name)) return r;
  eng::Ref<eng::GameObject> arrived;  // a new level's player, seen at the end of the frame that loaded it
  bool exitTaken = false;
  bool rssTaken = false;
  const int64_t maxFrames = static_cast<int64_t>(bound / opt.dt) + 1;
  uint64_t steadyAllocations = 0;
  while (r.frames < maxFrames) {
    if (inLevel) bot.act();
    else bot.screens();
    // Only the engine's frame is counted, not the bot; a frame that loads a scene is not steady.
    const bool counting = heapCounter && e.time().unscaledTime >= 60;
    const eng::Scene* sceneBefore = &e.activeScene();
    eng::Ref<eng::GameObject> playerBefore = e.findPath("Player");
    const uint64_t allocationsBefore = counting ? heapCounter() : 0;
    e.frame(opt.dt);
    const uint64_t allocationsAfter = counting ? heapCounter() : 0;
    if (counting && sceneBefore == &e.activeScene() && playerBefore.get() == e.findPath("Player")) {
      steadyAllocations += allocationsAfter - allocationsBefore;
      ++r.steadyFrames;
    }
    ++r.frames;
    if (opt.onFrame) opt.onFrame(e);
    if (opt.trace && r.frames % 50 == 0) out << "[" << e.time().frameCount << "] BOT " << bot.describe() << "\n";
    if (!rssTaken && e.time().unscaledTime >= 60) {
      r.rssFirstMinuteMiB = residentMiB();
      rssTaken = true;
    }
    if (r.frames % 3000 == 0) {  // each game minute
      const double rss = residentMiB();
      r.rssPeakMiB = std::max(r.rssPeakMiB, rss);
      r.rssByMinute.push_back(rss);
    }
    const std::string scene = e.activeScene().name();
    if (!inLevel) {
      // A new level 1 is read once it has run a frame, as with a direct start.
      eng::GameObject* player = scene == "1" ? e.findPath("Player") : nullptr;
      if (player && player != levelPlayer.get()) {
        if (player != arrived.get()) arrived = player;
        else if (!enterLevel()) return r;
      }
      continue;
    }
    auto* counter = e.findPath("collectobjs") ? e.findPath("collectobjs")->getComponent<PuzzleObjectCounter>() : nullptr;
    if (scene == "1" && !e.findPath("Exit")) exitTaken = true;  // the exit's trigger goes once it fires
    if (scene == "1" && counter) {
      r.collected = counter->currentCount;
      r.relics = std::max(r.relics, counter->maxCount < 1000 ? counter->maxCount : r.relics);
    }
    bool ended = false;
    if (scene != "1" && !exitTaken) {
      r.error = "level 1 was left without reaching the exit (scene \"" + scene + "\")";
      break;
    }
    if (scene != "1") {  // the exit's quit has loaded the menu
      r.escaped = true;
      ++r.escapes;
      out << "[" << e.time().frameCount << "] DEMO escaped with " << r.collected << " relics after "
          << std::fixed << std::setprecision(1) << e.time().unscaledTime - attemptStart << " s\n";
      ended = true;
    } else {
      eng::GameObject* go = e.findPath("Canvas/GameOver");
      if (go && go->activeInHierarchy()) {
        r.caught = true;
        ++r.catches;
        out << "[" << e.time().frameCount << "] DEMO caught with " << r.collected << " relics (task " << bot.currentTask()
            << ")\n";
        ended = true;
      }
    }
    if (!ended) continue;
    if (!opt.replay) break;
    r.escaped = r.caught = false;
    exitTaken = false;
    if (opt.fromLevel) {
      if (!startAt("1") || !enterLevel()) return r;
    } else {
      // As a player: from the menu through Home again, or the game-over panel's retry.
      inLevel = false;
      bot.leaveLevel();
    }
  }
  r.gameSeconds = e.time().unscaledTime;
  r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  r.rssEndMiB = residentMiB();
  r.rssPeakMiB = std::max(r.rssPeakMiB, r.rssEndMiB);
  if (!rssTaken) r.rssFirstMinuteMiB = r.rssEndMiB;
  if (heapCounter && r.steadyFrames > 0)
    r.allocationsPerFrame = static_cast<double>(steadyAllocations) / static_cast<double>(r.steadyFrames);

  out << std::fixed << std::setprecision(1);
  out << "DEMO SUMMARY\n"
      << "  collected " << r.collected << " of " << r.relics << "\n"
      << "  result    " << (r.escaped ? "escaped" : r.caught ? "caught" : "time up") << "\n";
  if (opt.replay) out << "  attempts  " << r.attempts << " (escapes " << r.escapes << ", catches " << r.catches << ")\n";
  out << "  game time " << r.gameSeconds << " s\n"
      << "  frames    " << r.frames << "\n"
      << std::setprecision(3) << "  wall time " << r.wallSeconds << " s\n"
      << std::setprecision(0) << "  speed     " << (r.wallSeconds > 0 ? r.gameSeconds / r.wallSeconds : 0)
      << " simulated seconds per wall second\n"
      << std::setprecision(1) << "  memory    " << r.rssFirstMinuteMiB << " MiB after the first minute, " << r.rssEndMiB
      << " MiB at the end, " << r.rssPeakMiB << " MiB peak\n";
  // Its own line, which names the heap memory: the allocations per steady frame.
  if (!heapCounter) out << "  memory    heap allocations not counted in this program\n";
  else if (r.steadyFrames == 0) out << "  memory    heap allocations not counted: no steady frame after the first game minute\n";
  else
    out << std::setprecision(2) << "  memory    " << r.allocationsPerFrame
        << " heap allocations per steady frame after the first game minute (" << r.steadyFrames << " frames)\n"
        << std::setprecision(1);
  out
      << "  errors    " << r.errorLines << (r.errorLines == 1 ? " error line" : " error lines") << "\n";
  if (opt.replay) {
    out << "  memory by game minute (MiB):";
    for (double m : r.rssByMinute) out << " " << m;
    out << "\n";
  }
  return r;
}

}  // namespace app

// The headless demo and its bot. The bot sees the level as a player would (positions of what
// is in view, the texts on screen, the prompts) and acts only through the input actions and
// clicks on buttons at their screen positions. It walks the navigation mesh to its goals.
#include "app/demo.h"

#include <nlohmann/json.hpp>
#include <unistd.h>
#ifdef __EMSCRIPTEN__
#include <emscripten/heap.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <array>
#include <deque>
#include <fstream>
#include <iomanip>
#include <map>
#include <ostream>
#include <set>
#include <sstream>

#include "app/bootstrap.h"
#include "app/heap_count.h"
#include "app/perception.h"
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
#include "world/ambient.h"
#include "world/collectibles.h"
#include "world/keycode_door.h"
#include "world/teleport.h"

namespace app {

using eng::Vec3;

HeapCounter heapCounter = nullptr;

double residentMiB() {
#ifdef __EMSCRIPTEN__
  // The browser build has no process table: the wasm memory is what it holds.
  return static_cast<double>(emscripten_get_heap_size()) / (1024.0 * 1024.0);
#else
  std::ifstream f("/proc/self/statm");
  long pages = 0, resident = 0;
  if (!(f >> pages >> resident)) return 0;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
#endif
}

namespace {

float flat(Vec3 a, Vec3 b) { return glm::length(Vec3(a.x - b.x, 0, a.z - b.z)); }
float wrapDeg(float a) {
  while (a > 180) a -= 360;
  while (a < -180) a += 360;
  return a;
}
float yawOf(Vec3 d) { return glm::degrees(std::atan2(d.x, d.z)); }

// A path the bot and the demo's loop read again and again, with the object found there. It is
// looked up by name once, then taken from the kept reference while that object lives: the
// objects read this way are never renamed or moved to another parent in play, so a steady
// frame looks nothing up by name. Setting another path drops the reference.
struct Named {
  Named() = default;
  Named(std::string p) : path(std::move(p)) {}
  Named(const char* p) : path(p) {}
  Named& operator=(std::string p) {
    path = std::move(p);
    object = {};
    return *this;
  }
  bool empty() const { return path.empty(); }
  void clear() { *this = std::string(); }
  bool operator==(const std::string& other) const { return path == other; }
  std::string path;
  eng::Ref<eng::GameObject> object;
};

/// `o`'s first `T`, taken from `kept` while the one found there lives on `o` (components are
/// only added after the others, so it stays the first).
template <class T>
T* keptComponent(eng::GameObject& o, eng::Ref<T>& kept) {
  if (T* k = kept.get(); k && &k->object() == &o) return k;
  T* found = o.getComponent<T>();
  kept = found;
  return found;
}

class PathLookup {
 public:
  explicit PathLookup(eng::Engine& e) : e_(e) {}
  /// The object at `n`'s path: the one found before while it lives, else found by name.
  eng::GameObject* operator()(Named& n) {
    if (eng::GameObject* o = n.object.get(); o && !o->destroyed()) return o;
    eng::GameObject* o = n.path.empty() ? nullptr : e_.findPath(n.path);
    n.object = o;
    return o;
  }
  /// A path written in the code: kept by the address of its text (a literal's never changes).
  eng::GameObject* operator()(const char* literal) {
    for (Literal& l : literals_)
      if (l.text == literal) return (*this)(l.named);
    return (*this)(literals_.emplace_back(Literal{literal, Named(literal)}).named);
  }
  /// A path made at run time is kept in a Named of its own instead.
  eng::GameObject* operator()(const std::string& path) = delete;

 private:
  struct Literal {
    const char* text;
    Named named;
  };
  eng::Engine& e_;
  std::deque<Literal> literals_;  // a deque: growing it moves no kept entry
};

class Bot {
 public:
  /// `fair`: the bot knows of the monster only what it sees and hears (see `sense`).
  Bot(eng::Engine& e, std::ostream& out, bool fair) : e_(e), find_(e), out_(out), fair_(fair) {
    for (size_t i = 0; i < keypadKeys_.size(); ++i) keypadKeys_[i] = "Canvas/Keypad/Key" + std::to_string(i);
  }

  /// Reads the level's places from the scene and lays out the route. Returns what is missing
  /// when the level cannot be played (empty when the route is laid out).
  std::string plan() {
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
    leftHideAt_ = -100;
    hideStreak_ = 0;
    clickAt_ = -1;
    senses_.clear();
    belief_ = {};
    lookUntil_ = -1;
    lookAt_ = -100;
    blockedSince_ = 1e9;
    releaseAll();
    eng::GameObject* player = find_("Player");
    if (!player) return "no player";
    if (std::string why = readPlaces(*player); !why.empty()) return why;
    tasks_.push_back({Kind::Click, "Canvas/Intro/Start"});
    for (const std::string& r : groundStops_) tasks_.push_back({r == note_ ? Kind::Note : Kind::Collect, r});
    if (!cellarRelics_.empty() || !ledgeRelics_.empty()) {
      tasks_.push_back({Kind::Door, downDoor_});
      for (const std::string& r : cellarRelics_) tasks_.push_back({Kind::Collect, r});
      if (!ledgeRelics_.empty()) {
        tasks_.push_back({Kind::Lift, lift_});
        for (const std::string& r : ledgeRelics_) tasks_.push_back({Kind::Collect, r});
        tasks_.push_back({Kind::Drop, "BasementDrop"});
      }
      tasks_.push_back({Kind::Door, upDoor_});
    }
    if (!archiveRelics_.empty()) {
      tasks_.push_back({Kind::Keypad, keypadDoor_});
      for (const std::string& r : archiveRelics_) tasks_.push_back({Kind::Collect, r});
    }
    tasks_.push_back({Kind::Exit, exit_});
    taskStart_ = e_.time().unscaledTime;
    return {};
  }

  /// Sets the input for the next frame.
  void act() {
    const double now = e_.time().unscaledTime;
    if (fair_) sense(now);
    eng::GameObject* player = find_("Player");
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
        eng::GameObject* r = find_(t.target);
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
        if (eng::GameObject* note = find_(t.target)) follow(*player, note->position(), 0.0f);
        else next();  // the note is gone without its text shown: go on without the code
        return;
      case Kind::Door: return useDoor(*player, t.target, now);
      case Kind::Lift: return rideLift(*player, now);
      case Kind::Drop: {
        // Off the ledge's free edge, down to the basement floor.
        if (player->position().y < floorY_ + 0.5f) return next();
        return steer(*player, Vec3(dropPoint_.x, player->position().y, dropPoint_.z), false, 1.0f);
      }
      case Kind::Keypad: return keypad(*player, now);
      case Kind::Exit: {
        eng::GameObject* x = find_(t.target);
        if (!x) return idle();
        follow(*player, x->position() + exitOut_ * 0.5f, 0.0f);
        return;
      }
    }
  }

  /// Before level 1: answers the screen on show as a new player does (agrees to the policy,
  /// presses the menu's Start, closes the sign-in panel and presses Home's Start, taking a
  /// video's stamina when there is none; after a catch,
  /// the game-over panel's retry). Each button once per visit of a screen.
  void screens() {
    idle();
    const std::string& scene = e_.activeScene().name();
    if (scene != screen_) {
      // A screen is answered from its first frame on show, once its components have started.
      screen_ = scene;
      pressed_.clear();
      const auto it = buttons_.find(scene);
      screenButtons_ = it == buttons_.end() ? nullptr : &it->second;
      return;
    }
    if (!screenButtons_) return;
    for (Named& path : *screenButtons_) {
      if (!shown(path) || pressed_.count(path.path)) continue;
      if (clickOnce(path)) {
        pressed_.insert(path.path);
        if (path == "RewardUI/体力/Box/视频体力") pressed_.erase("Start");
        say("clicked " + path.path + " (" + scene + ")");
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
    eng::GameObject* p = find_("Player");
    o << "task " << currentTask() << " mode " << static_cast<int>(mode_) << " ui " << ui_.size();
    if (auto* pm = p ? p->getComponent<PlayerMovement>() : nullptr) o << (pm->canMove ? "" : " frozen") << (pm->isDead ? " dead" : "");
    if (auto* gm = e_.findObjectOfType<GameManager>()) o << (gm->isPaused ? " paused" : "") << " scale " << e_.timeScale();
    if (eng::GameObject* l = objectAt(lift_)) o << " lift " << l->position().y << " t " << e_.time().time;
    if (eng::GameObject* w = objectAt(watcher_); w && p && p->position().y < lowY_)
      if (auto* ai = w->getComponent<enemyAI>())
        o << " watcher " << w->position().x << "," << w->position().z << (ai->m_IsPatrol ? "" : " hunting")
          << (ai->m_PlayerInRange ? " sees" : "");
    if (auto* tp = p ? p->getComponent<PlayerTeleport>() : nullptr) o << " door " << (tp->currentTeleporter ? tp->currentTeleporter->name() : "-");
    if (p) o << " at " << p->position().x << "," << p->position().y << "," << p->position().z;
    if (Monster* m = monster())
      o << " monster " << m->object().position().x << "," << m->object().position().z << (m->isChasing ? " chasing" : "")
        << (m->isWalking ? " walking to " : " idle at ") << m->dest.x << "," << m->dest.z;
    if (fair_) {
      const double now = e_.time().unscaledTime;
      o << " perceived: seen " << now - belief_.seenAt << " s ago, heard " << now - belief_.heardAt << " s ago, alert "
        << now - belief_.alertAt << " s ago";
    }
    return o.str();
  }

  int taskCount() const { return static_cast<int>(tasks_.size()); }
  std::string currentTask() const { return tasks_.empty() ? "done" : tasks_.front().target.path; }

 private:
  enum class Kind { Click, Collect, Note, Door, Lift, Drop, Keypad, Exit };
  enum class Mode { Normal, Fleeing, Hiding };
  struct Task {
    Kind kind;
    Named target;
  };

  eng::Engine& e_;
  PathLookup find_;
  std::ostream& out_;
  std::deque<Task> tasks_;
  Mode mode_ = Mode::Normal;
  std::vector<Vec3> path_;
  size_t corner_ = 0;
  Vec3 pathGoal_{1e9f};
  double repathAt_ = 0, taskStart_ = 0, hideSince_ = 0, doorPressed_ = -1, clickAt_ = -1;
  Named refuge_;
  Vec3 refugePoint_{0};
  double fleeSince_ = 0, banishAt_ = -100;
  double leftHideAt_ = -100;  // when the bot last came out of a hiding place
  int hideStreak_ = 0;        // hides begun within a few seconds of coming out of the last
  std::deque<Named> ui_;
  std::string code_;
  size_t typed_ = 0;
  bool sprint_ = false, interact_ = false, boarding_ = false;
  float liftY_ = 0;
  double liftStillSince_ = 0;
  float lastX_ = 0, lastZ_ = 0;
  double stuckSince_ = 0;
  // The fair bot's senses: what it perceived in the last reaction time, still to take in, and
  // its picture of the monster from what it took in.
  static constexpr double kReaction = 0.3;  // seconds from a perception to acting on it
  bool fair_ = false;
  std::deque<Percept> senses_;
  uint64_t alertFrame_ = 0;
  struct Belief {
    double seenAt = -100, heardAt = -100, alertAt = -100;  // real seconds
    Vec3 seenPos{0}, heardDir{0, 0, 1};
    bool seenFar = false;  // farther than 7 m from the player when last seen
  } belief_;
  double lookUntil_ = -1, lookAt_ = -100;
  double blockedSince_ = 1e9;
  double repickedAt_ = -100;  // when the fair bot last chose where to flee  // since when the way ahead has passed the monster (1e9: it does not)
  Vec3 lookDir_{0, 0, 1};
  std::string screen_;              // the screen the bot answers (a scene name)
  // The buttons of each screen, in the order they are answered, and those of the screen on show.
  std::map<std::string, std::vector<Named>> buttons_ = {
      {"Start", {"Splash/policy/Agree"}},
      {"Policy", {"Screen/Agree"}},
      {"Menu", {"Canvas/Menu/Start"}},
      // Out of stamina, Start opens the stamina panel: a video's five points, then Start again.
      {"Home", {"RewardUI/签到/关闭", "RewardUI/体力/Box/视频体力", "RewardUI/体力/Box/Close/CloseBtn", "Start"}},
      {"1", {"Canvas/GameOver/Retry"}},
  };
  std::vector<Named>* screenButtons_ = nullptr;
  std::array<Named, 10> keypadKeys_;  // "Canvas/Keypad/Key0" to "Key9"
  std::set<std::string> pressed_;   // its buttons pressed on this visit

  // ---- the level's places, read from the scene at the start of each attempt
  std::vector<std::string> groundStops_;  // relics on the ground floor and the note, in the order walked
  std::vector<std::string> cellarRelics_, ledgeRelics_, archiveRelics_;
  std::vector<Named> lockers_, standIns_;  // hiding places and their hidden stand-ins, in scene order
  std::vector<Vec3> refugePlaces_;               // open places on the ground floor to run to
  std::string note_, downDoor_, upDoor_;
  Named keypadDoor_, lift_, exit_, monster_, watcher_;
  eng::Ref<Monster> monsterFound_;  // the monster's component, as last found on monster_'s object
  Vec3 keypadOut_{1, 0, 0};    // the keypad door's front (its room lies behind it), along an axis
  Vec3 liftToLedge_{1, 0, 0};  // from the lift towards the ledge, along an axis
  Vec3 ledgeCentre_{0}, dropPoint_{0}, exitOut_{0, 0, 1};
  float floorY_ = 0;  // the basement floor: where its door down sets the player
  float lowY_ = 0;    // below this height the player is down in the basement (the ledge's top counts as above)

  struct Box {
    Vec3 min{1e9f}, max{-1e9f};
  };
  /// The world bounds of an object's first solid box collider; false when it has none.
  static bool solidBox(const eng::GameObject& o, Box& out) {
    for (const auto& c : o.components()) {
      auto* b = eng::detail::componentAs<eng::BoxCollider>(c.get());
      if (!b || b->isTrigger) continue;
      const eng::Mat4 m = o.localToWorld();
      out = Box{};
      for (int i = 0; i < 8; ++i) {
        const Vec3 s((i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f);
        const Vec3 w(m * glm::vec4(b->center.get() + b->size.get() * s, 1.0f));
        out.min = glm::min(out.min, w);
        out.max = glm::max(out.max, w);
      }
      return true;
    }
    return false;
  }
  /// The level's doors, lifts and ledges stand square to the world: a direction snapped to
  /// the nearest horizontal axis.
  static Vec3 axisOf(Vec3 d) {
    if (std::abs(d.x) >= std::abs(d.z)) return Vec3(d.x < 0 ? -1.0f : 1.0f, 0, 0);
    return Vec3(0, 0, d.z < 0 ? -1.0f : 1.0f);
  }
  /// How far `p` lies in front of the keypad door (behind it when negative).
  float keypadAlong(Vec3 p, Vec3 door) const { return (p.x - door.x) * keypadOut_.x + (p.z - door.z) * keypadOut_.z; }
  /// The length of the walk from `a` to `b` on the navigation mesh, round the walls; the
  /// straight distance where the mesh has no way (a room behind a shut door).
  float walkLength(Vec3 a, Vec3 b) {
    std::vector<Vec3> way;
    if (!eng::navigationOf(e_).findPath(a, b, way) || way.empty() || flat(way.back(), b) > 1.0f) return flat(a, b);
    float len = 0;
    for (const Vec3& c : way) {
      len += flat(a, c);
      a = c;
    }
    return len;
  }
  /// Orders places by walking each time to the nearest one left, starting at `from`.
  void nearestFirst(std::vector<eng::GameObject*>& places, Vec3 from) {
    for (size_t i = 0; i < places.size(); ++i) {
      size_t best = i;
      for (size_t j = i + 1; j < places.size(); ++j)
        if (walkLength(from, places[j]->position()) < walkLength(from, places[best]->position())) best = j;
      std::swap(places[i], places[best]);
      from = places[i]->position();
    }
  }
  static std::vector<std::string> pathsOf(const std::vector<eng::GameObject*>& objects) {
    std::vector<std::string> out;
    for (eng::GameObject* o : objects) out.push_back(o->path());
    return out;
  }

  void clearPlaces() {
    groundStops_.clear();
    cellarRelics_.clear();
    ledgeRelics_.clear();
    archiveRelics_.clear();
    lockers_.clear();
    standIns_.clear();
    refugePlaces_.clear();
    note_.clear();
    downDoor_.clear();
    upDoor_.clear();
    keypadDoor_.clear();
    lift_.clear();
    exit_.clear();
    monster_.clear();
    watcher_.clear();
  }

  /// Puts the note into the ground floor's walk (from `start` through `ground` to `end`) where it
  /// lengthens the walk least.
  void placeNote(std::vector<eng::GameObject*>& ground, eng::GameObject& note, Vec3 start, Vec3 end) {
    std::vector<Vec3> walk{start};
    for (eng::GameObject* r : ground) walk.push_back(r->position());
    walk.push_back(end);
    size_t at = 0;
    float least = 1e9f;
    for (size_t i = 0; i + 1 < walk.size(); ++i) {
      const float extra = walkLength(walk[i], note.position()) + walkLength(note.position(), walk[i + 1]) -
                          walkLength(walk[i], walk[i + 1]);
      if (extra < least) {
        least = extra;
        at = i;
      }
    }
    ground.insert(ground.begin() + static_cast<std::ptrdiff_t>(at), &note);
  }

  /// Open places to run to: the middle of each room, four points two metres in from the corners
  /// of a large one, and two points along a corridor; none in the keypad door's room.
  void addRefugePlaces(const std::vector<Box>& floors, const eng::GameObject* keypad) {
    for (const Box& b : floors) {
      const Vec3 size = b.max - b.min, mid = (b.min + b.max) * 0.5f;
      if (keypad && keypadAlong(mid, keypad->position()) < -0.5f) continue;
      const float y = b.max.y;
      if (size.x >= 10 && size.z >= 10) {
        for (float z : {b.min.z + 2, b.max.z - 2})
          for (float x : {b.min.x + 2, b.max.x - 2}) refugePlaces_.emplace_back(x, y, z);
      } else if (size.x >= 4 && size.z >= 4) {
        refugePlaces_.emplace_back(mid.x, y, mid.z);
      } else if (std::max(size.x, size.z) >= 8) {
        const Vec3 quarter = (size.x > size.z ? Vec3(size.x / 4, 0, 0) : Vec3(0, 0, size.z / 4));
        refugePlaces_.emplace_back(mid.x - quarter.x, y, mid.z - quarter.z);
        refugePlaces_.emplace_back(mid.x + quarter.x, y, mid.z + quarter.z);
      }
    }
  }

  /// The ground floor's height: the top of what the player stands on at the start (at `at`).
  static float groundHeight(Vec3 at, const std::vector<std::pair<eng::GameObject*, Box>>& solids) {
    float groundY = at.y;
    for (const auto& [o, b] : solids)
      if (at.x > b.min.x && at.x < b.max.x && at.z > b.min.z && at.z < b.max.z && std::abs(b.max.y - at.y) < 0.5f)
        groundY = b.max.y;
    return groundY;
  }

  /// Finds what the route needs: the relics and where each lies (the ground floor, the basement
  /// floor, the ledge, behind the keypad door), the note that shows the code, the doors down and
  /// back up (by where they lead), the lift and the ledge, the hiding places, the exit, and the
  /// open floors to run to. Returns what is missing, empty when all is there.
  std::string readPlaces(eng::GameObject& player) {
    clearPlaces();
    std::vector<eng::GameObject*> relics, lifts;
    std::vector<std::pair<eng::GameObject*, Box>> solids;
    eng::GameObject *note = nullptr, *down = nullptr, *up = nullptr, *keypad = nullptr, *exit = nullptr,
                    *ledge = nullptr;
    e_.forEachObject([&](eng::GameObject& o) {
      if (o.destroyed()) return;
      if (o.getComponent<PuzzleObjectCollectee>() && o.activeSelf()) relics.push_back(&o);
      if (auto* tp = o.getComponent<Teleporter>(); tp && tp->GetDestination()) {
        const float to = tp->GetDestination()->position().y, from = o.position().y;
        if (to < from - 2 && !down) down = &o;
        if (to > from + 2 && !up) up = &o;
      }
      if (o.getComponent<KeyCodeDoor>() && !keypad) keypad = &o;
      if (o.getComponent<Elevator>()) lifts.push_back(&o);
      if (auto* hp = o.getComponent<HidingPlace>()) {
        lockers_.push_back(o.path());
        if (eng::GameObject* h = hp->hidingPlayer.get()) standIns_.push_back(h->path());
      }
      if (o.getComponent<Monster>() && monster_.empty()) monster_ = o.path();
      if (o.getComponent<enemyAI>() && watcher_.empty()) watcher_ = o.path();
      if (auto* t = o.getComponent<TriggerAnything>())
        for (const eng::EventCall& c : t->eventToTrigger.calls) {
          if (c.op == "QuitGame" && !exit) exit = &o;
          if (c.op == "SetActive" && c.target.get() && c.target->path() == "Canvas/HUD/CodeNote" && !note) note = &o;
        }
      if (o.name() == "Ledge" && !ledge) ledge = &o;
      if (Box b; solidBox(o, b)) solids.emplace_back(&o, b);
    });
    const float groundY = groundHeight(player.position(), solids);
    std::vector<Box> floors;  // the slabs at that height
    for (const auto& [o, b] : solids)
      if (std::abs(b.max.y - groundY) < 0.05f && b.max.y - b.min.y < 1.5f) floors.push_back(b);
    if (relics.empty()) return "no relics";
    if (!exit) return "no exit";
    exit_ = exit->path();
    exitOut_ = axisOf(exit->forward());
    if (keypad) {
      keypadDoor_ = keypad->path();
      keypadOut_ = axisOf(keypad->forward());
    }
    // Where each relic lies.
    Box ledgeTop;
    const bool hasLedge = ledge && solidBox(*ledge, ledgeTop);
    std::vector<eng::GameObject*> ground, cellar, onLedge, archive;
    for (eng::GameObject* r : relics) {
      const Vec3 p = r->position();
      if (p.y < groundY - 1) {
        const bool over = hasLedge && p.x > ledgeTop.min.x && p.x < ledgeTop.max.x && p.z > ledgeTop.min.z &&
                          p.z < ledgeTop.max.z && p.y > ledgeTop.max.y - 0.5f;
        (over ? onLedge : cellar).push_back(r);
      } else if (keypad && keypadAlong(p, keypad->position()) < -0.5f) {
        archive.push_back(r);
      } else {
        ground.push_back(r);
      }
    }
    if (!cellar.empty() || !onLedge.empty()) {
      if (!down || !up) return "relics lie below the ground floor, but no door leads down and back up";
      downDoor_ = down->path();
      upDoor_ = up->path();
      floorY_ = down->getComponent<Teleporter>()->GetDestination()->position().y;
    }
    if (!archive.empty() && !note) return "relics lie behind the keypad door, but no note shows its code";
    lowY_ = hasLedge ? ledgeTop.max.y - 0.5f : groundY - 3.5f;
    if (!onLedge.empty()) {
      if (lifts.empty()) return "relics lie on the ledge, but there is no lift";
      ledgeCentre_ = Vec3((ledgeTop.min.x + ledgeTop.max.x) / 2, ledgeTop.max.y, (ledgeTop.min.z + ledgeTop.max.z) / 2);
      std::sort(lifts.begin(), lifts.end(), [&](eng::GameObject* a, eng::GameObject* b) {
        return flat(a->position(), ledgeCentre_) < flat(b->position(), ledgeCentre_);
      });
      lift_ = lifts.front()->path();
      liftToLedge_ = axisOf(ledgeCentre_ - lifts.front()->position());
      dropPoint_ = dropPointOf(ledgeTop);
    }
    // The route: the ground floor's relics nearest first from the start, then the basement's,
    // then the keypad door's room.
    nearestFirst(ground, player.position());
    if (down) nearestFirst(cellar, down->getComponent<Teleporter>()->GetDestination()->position());
    nearestFirst(onLedge, ledgeCentre_);
    if (keypad) nearestFirst(archive, keypad->position());
    // The note goes where it lengthens the ground floor's walk least.
    if (note) {
      placeNote(ground, *note, player.position(),
                (!cellar.empty() || !onLedge.empty()) ? down->position()
                : !archive.empty()                    ? keypad->position()
                                                      : exit->position());
      note_ = note->path();
    }
    groundStops_ = pathsOf(ground);
    cellarRelics_ = pathsOf(cellar);
    ledgeRelics_ = pathsOf(onLedge);
    archiveRelics_ = pathsOf(archive);
    addRefugePlaces(floors, keypad);
    return {};
  }

  /// Where to step off the ledge: a metre and a half beyond its edge with the most basement
  /// floor in front of it (not the lift's side), a metre from the edge's middle towards the lift.
  Vec3 dropPointOf(const Box& ledge) {
    // The basement floor under the ledge: its solid top at the height the door down sets the player.
    Box floor{Vec3(-1e9f), Vec3(1e9f)};
    const Vec3 c = ledgeCentre_;
    e_.forEachObject([&](eng::GameObject& o) {
      Box b;
      if (o.destroyed() || !solidBox(o, b) || std::abs(b.max.y - floorY_) > 0.1f) return;
      if (c.x > b.min.x && c.x < b.max.x && c.z > b.min.z && c.z < b.max.z) floor = b;
    });
    const Vec3 sides[] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}};
    Vec3 best = sides[0];
    float most = -1e9f;
    for (const Vec3& n : sides) {
      if (n == -liftToLedge_) continue;
      const float room = n.x < 0   ? ledge.min.x - floor.min.x
                         : n.x > 0 ? floor.max.x - ledge.max.x
                         : n.z < 0 ? ledge.min.z - floor.min.z
                                   : floor.max.z - ledge.max.z;
      if (room > most) {
        most = room;
        best = n;
      }
    }
    const float edgeX = best.x < 0 ? ledge.min.x : best.x > 0 ? ledge.max.x : c.x;
    const float edgeZ = best.z < 0 ? ledge.min.z : best.z > 0 ? ledge.max.z : c.z;
    const Vec3 edge(edgeX, c.y, edgeZ);
    const Vec3 towardsLift = (best.x == 0) == (liftToLedge_.x == 0) ? Vec3(0) : -liftToLedge_;
    return edge + best * 1.5f + towardsLift;
  }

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
  template <class Path>
  bool clickOnce(Path&& path) {
    idle();
    const double now = e_.time().unscaledTime;
    if (now < clickAt_ + 0.3) return false;  // a player's hand is not that fast
    eng::GameObject* o = find_(path);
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
  template <class Path>
  bool shown(Path&& path) {
    eng::GameObject* o = find_(path);
    return o && o->activeInHierarchy();
  }
  template <class Path>
  std::string text(Path&& path) {
    eng::GameObject* o = find_(path);
    auto* t = o ? o->getComponent<eng::Text>() : nullptr;
    return t ? t->text : std::string();
  }
  eng::GameObject* hidingStandIn() {
    for (Named& n : standIns_)
      if (eng::GameObject* o = find_(n); o && o->activeSelf()) return o;
    return nullptr;
  }
  Monster* monster() {
    eng::GameObject* m = objectAt(monster_);
    return m && m->activeInHierarchy() ? keptComponent(*m, monsterFound_) : nullptr;
  }

  eng::GameObject* objectAt(Named& path) { return path.empty() ? nullptr : find_(path); }

  void say(const std::string& what) {
    out_ << "[" << e_.time().frameCount << "] DEMO " << what << "\n";
  }

  void next() {
    const Task& t = tasks_.front();
    switch (t.kind) {
      case Kind::Click: say("clicked " + t.target.path); break;
      case Kind::Collect: say("took " + t.target.path); break;
      case Kind::Note: say("read the note: the code is " + code_); break;
      case Kind::Door: say("went through " + t.target.path); break;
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
    // Wait while the way ahead passes the monster; it moves on within seconds. One that stands
    // still for longer (back from the reward video it waits where it is) is passed more
    // closely, just outside its reach.
    if (!mayReverse && wayPassesMonster(p, 8.0f, now - blockedSince_ > 6.0 ? 4.2f : 5.6f)) {
      if (blockedSince_ > now) blockedSince_ = now;
      idle();
      return false;
    }
    blockedSince_ = 1e9;
    steer(player, Vec3(c.x, p.y, c.z), mayReverse, 1.0f);
    return false;
  }

  /// The navigation mesh is built with the keypad door shut, so the archive behind it is an
  /// island: a way in or out goes first to the doorway on this side, then straight through.
  Vec3 throughKeypadDoor(Vec3 p, Vec3 goal) {
    eng::GameObject* door = objectAt(keypadDoor_);
    if (!door || p.y < lowY_ || goal.y < lowY_) return goal;
    const Vec3 d = door->position();
    const float along = keypadAlong(p, d);
    const bool inside = along < 0, goalInside = keypadAlong(goal, d) < 0;  // its room lies behind the door
    if (inside == goalInside && std::abs(along) > 1.2f) return goal;
    const float side = goalInside ? -1.0f : 1.0f;  // towards the goal's side
    const float rel = along * side;                // above 0 on the goal's side
    if (rel > 1.2f) return goal;
    const float across = (p.x - d.x) * keypadOut_.z - (p.z - d.z) * keypadOut_.x;
    const Vec3 o = keypadOut_;
    if (rel > -1.5f && std::abs(across) < 0.6f)
      return Vec3(d.x + o.x * (side * 1.7f), p.y, d.z + o.z * (side * 1.7f));  // straight through
    return Vec3(d.x - o.x * (side * 1.4f), p.y, d.z - o.z * (side * 1.4f));    // line up with the doorway first
  }

  bool inArchive(Vec3 p) {
    eng::GameObject* door = objectAt(keypadDoor_);
    return door && p.y > lowY_ && keypadAlong(p, door->position()) < -0.5f;
  }

  /// Whether the next `ahead` metres of the path come within `reach` of the monster.
  bool wayPassesMonster(Vec3 p, float ahead, float reach) {
    const Threat t = threat(e_.time().unscaledTime);
    if (!t.located || p.y < lowY_) return false;
    const Vec3 mp = t.pos;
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

  /// The monster as the bot takes it to be. `located`: its position is known (always for the
  /// omniscient bot; for the fair bot, seen within the last second). `present`: perceived at
  /// all; `pos` is then its position, or for a fair bot that only hears it a guess a few
  /// metres off in the sound's direction.
  struct Threat {
    bool present = false, located = false, chasing = false;
    Vec3 pos{0};
  };
  Threat threat(double now) {
    Threat t;
    if (!fair_) {
      if (Monster* m = monster()) {
        t.present = t.located = true;
        t.pos = m->object().position();
        t.chasing = m->isChasing;
      }
      return t;
    }
    const Belief& b = belief_;
    const double perceived = std::max(b.seenAt, b.heardAt);
    t.present = now - perceived < 1.5;
    t.located = now - b.seenAt < 1.0;
    if (t.located) t.pos = b.seenPos;
    else if (eng::GameObject* p = find_("Player")) t.pos = p->position() + b.heardDir * 4.0f;
    // Chasing from a heard alert while it can still be perceived, unless it is seen far off.
    t.chasing = now - b.alertAt < 10 && now - perceived < 2.0 && !(t.located && now - b.seenAt < 0.5 && b.seenFar);
    return t;
  }

  /// What the fair bot perceives now, taken into its picture of the monster a reaction time
  /// later.
  void sense(double now) {
    if (eng::GameObject* m = objectAt(monster_)) {
      auto* mc = m->getComponent<Monster>();
      senses_.push_back(perceive(e_, *m, mc ? mc->alertSFX.name : std::string(), alertFrame_));
    }
    while (!senses_.empty() && senses_.front().at <= now - kReaction + 1e-9) {
      const Percept& s = senses_.front();
      if (s.seen) {
        belief_.seenAt = s.at;
        belief_.seenPos = s.seenAt;
        eng::GameObject* player = find_("Player");
        belief_.seenFar = player && flat(s.seenAt, player->position()) > 7.0f;
      }
      if (s.heard) {
        belief_.heardAt = s.at;
        belief_.heardDir = s.heardFrom;
      }
      if (s.alerted) belief_.alertAt = s.at;
      senses_.pop_front();
    }
  }

  /// Heard but not seen for a while: turn to face the sound for a moment, so the light and
  /// the camera find the monster. True while turning.
  bool lookTowardsSound(eng::GameObject& player, double now) {
    if (now < lookUntil_) {
      if (belief_.seenAt > lookAt_) {
        lookUntil_ = -1;
        return false;
      }
      const float err = wrapDeg(yawOf(lookDir_) - yawOf(player.forward()));
      axes(0, std::clamp(err / 25.0f, -1.0f, 1.0f));
      return true;
    }
    if (now - belief_.heardAt < 0.3 && now - belief_.seenAt > 3.0 && now - lookAt_ > 5.0 && !inArchive(player.position())) {
      lookAt_ = now;
      lookUntil_ = now + 1.5;
      lookDir_ = belief_.heardDir;
      return true;
    }
    return false;
  }
  bool threatCheck(eng::GameObject& player, double now) {
    const Threat t = threat(now);
    const Vec3 p = player.position();
    if (mode_ == Mode::Hiding) {
      interact(true);
      idle();
      const bool hidden = hidingStandIn() != nullptr;
      const float d = t.located ? flat(t.pos, p) : 1e9f;
      if (!hidden && now - hideSince_ > 1.0) {  // the hide did not take: try again later
        interact(false);
        mode_ = Mode::Normal;
        return false;
      }
      // Out once it has lost the scent and stands beyond its reach. It waits where it stopped
      // for as long as the player hides, so when it stands too near the bot watches the reward
      // video that sends it away for a while.
      // A monster that finds the player again as soon as it comes out (its aggro grows with
      // the game's length) is not shaken off by hiding: after two such hides in a row the bot
      // stays in until the reward video has sent it away.
      const double stay = hideStreak_ >= 2 ? 6.0 : 3.0;
      if (hidden && now - hideSince_ > stay && (!t.present || (!t.chasing && d > 5.2f))) {
        interact(false);
        mode_ = Mode::Normal;
        leftHideAt_ = now;
        path_.clear();
      } else if (hidden && now - hideSince_ > 5.0) {
        banish(now);
      }
      return true;
    }
    if (!t.present || p.y < lowY_) {  // the monster never goes down to the basement
      if (mode_ == Mode::Fleeing) mode_ = Mode::Normal;
      if (sprint_ && !watcherNear(p)) sprint(false);
      if (watcherNear(p)) sprint(true);
      return false;
    }
    const Vec3 mp = t.pos;
    const float d = t.located ? flat(mp, p) : 1e9f;
    // The monster cannot open the keypad door: behind it only a monster at arm's length counts.
    const bool danger = inArchive(p) ? d < 2.0f : (t.chasing || d < 5.0f);
    if (mode_ == Mode::Fleeing) {
      if (!danger && d > 8.0f) {
        mode_ = Mode::Normal;
        sprint(false);
        path_.clear();
        return false;
      }
      eng::GameObject* h = find_(refuge_);
      auto* hp = h ? h->getComponent<HidingPlace>() : nullptr;
      if (hp && hp->interactable) {
        mode_ = Mode::Hiding;
        hideStreak_ = now - leftHideAt_ < 4.0 ? hideStreak_ + 1 : 0;
        hideSince_ = now;
        belief_.alertAt = -100;  // hidden, the player is out of the chase
        say("hides in " + refuge_.path);
        interact(true);
        idle();
        return true;
      }
      // The fair bot chose its way from a guess at where the monster was: once it sees it, it
      // chooses again (twice a second at most).
      if (fair_ && t.located && belief_.seenAt > repickedAt_ + 0.5) {
        repickedAt_ = now;
        if (!pickRefuge(p, mp)) banish(now);
        path_.clear();
        h = find_(refuge_);
      }
      sprint(stamina() > 0.5f);
      if (t.chasing && d < 4.0f && stamina() < 1.0f) banish(now);  // out of breath and about to be caught
      const Vec3 to = h ? h->position() : refugePoint_;
      if (follow(player, to, 0.6f, true) || now - fleeSince_ > 6.0) mode_ = Mode::Normal;  // there: look again
      return true;
    }
    if (!danger) return fair_ && lookTowardsSound(player, now);
    if (!pickRefuge(p, mp)) banish(now);  // cornered: the reward video is the way out
    mode_ = Mode::Fleeing;
    fleeSince_ = repickedAt_ = now;
    path_.clear();
    sprint(stamina() > 0.5f);
    return true;
  }

  float stamina() {
    eng::GameObject* p = find_("Player");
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
    for (Named& n : lockers_) {
      eng::GameObject* h = find_(n);
      Way w;
      if (!h || !measure(h->position(), w)) continue;
      if (w.nearest < 2.2f || w.len > flat(mp, h->position()) + 1.0f) continue;
      if (w.len < bestLen) {
        bestLen = w.len;
        refuge_ = n;  // the path and the object found there
      }
    }
    if (!refuge_.empty()) return true;
    float bestScore = -1e9f;
    bool found = false;
    for (const Vec3& at : refugePlaces_) {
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
    Named& step = ui_.front();
    if (step.path == "@Pause") {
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
    eng::GameObject* w = objectAt(watcher_);
    auto* ai = w ? w->getComponent<enemyAI>() : nullptr;
    return ai && w->activeInHierarchy() && !ai->m_IsPatrol && flat(w->position(), p) < 7.0f;
  }

  // ---- the tasks that need more than walking
  void useDoor(eng::GameObject& player, Named& door, double now) {
    eng::GameObject* d = find_(door);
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
    eng::GameObject* lift = objectAt(lift_);
    if (!lift) return next();
    const Vec3 p = player.position(), l = lift->position();
    // The lift is watched, as a player would: it rests a moment at the bottom and at the top.
    if (std::abs(l.y - liftY_) > 1e-3f) liftStillSince_ = now;
    liftY_ = l.y;
    const double still = now - liftStillSince_;
    // Its stops: the basement floor and the ledge's top.
    const float bottom = floorY_ + 0.2f, top = ledgeCentre_.y - 0.3f;
    const bool atBottom = l.y < bottom && still < 0.3;
    const bool atTop = l.y > top && still < 0.5;
    const bool onLift = flat(p, l) < 1.0f && std::abs(p.y - (l.y + 0.15f)) < 0.4f;
    if (p.y > lowY_) return next();  // up on the ledge
    if (onLift) {
      // Ride up; step off onto the ledge when the top wait begins.
      const Vec3 off = liftToLedge_.x != 0 ? Vec3(ledgeCentre_.x, p.y, l.z) : Vec3(l.x, p.y, ledgeCentre_.z);
      if (atTop) return steer(player, off, false, 1.0f);
      // Keep centred while it moves.
      if (flat(p, l) > 0.4f) return steer(player, Vec3(l.x, p.y, l.z), false, 0.6f);
      return idle();
    }
    // Step on while its bottom wait lasts; otherwise wait beside it, facing it.
    if (boarding_ && l.y < bottom && still < 0.7) return steer(player, Vec3(l.x, p.y, l.z), false, 1.0f);
    boarding_ = false;
    // Wait on the far side from the ledge, facing the lift.
    const Vec3 wait(l.x - liftToLedge_.x * 2.2f, p.y, l.z - liftToLedge_.z * 2.2f);
    if (!follow(player, wait, 0.3f)) return;
    const float err = wrapDeg(yawOf(liftToLedge_) - yawOf(player.forward()));
    if (std::abs(err) > 8) return axes(0, std::clamp(err / 25.0f, -1.0f, 1.0f));
    if (atBottom && still > 0.02) boarding_ = true;
    idle();
  }

  void keypad(eng::GameObject& player, double now) {
    eng::GameObject* door = objectAt(keypadDoor_);
    if (!door) return next();
    if (shown("Canvas/Keypad")) {
      if (code_.empty()) return tap();  // the bot never read the note: give up the keypad
      if (typed_ < code_.size()) {
        if (now < clickAt_ + 0.3) return idle();
        if (clickOnce(keypadKeys_[static_cast<size_t>(code_[typed_] - '0')])) ++typed_;
      }
      return idle();
    }
    typed_ = 0;
    // The door is open once its solid part is gone: walk through into the archive.
    bool solid = false;
    for (const auto& c : door->components())
      if (auto* b = eng::detail::componentAs<eng::BoxCollider>(c.get()); b && !b->isTrigger && b->enabled()) solid = true;
    if (!solid) return next();
    const Vec3 front = door->position() + keypadOut_ * 1.2f;
    if (!follow(player, Vec3(front.x, player.position().y, front.z), 0.35f)) return;
    if (shown("Canvas/HUD/KeypadPrompt")) return tap();
    idle();
  }
};

}  // namespace

namespace {

// The demo's engine: its log and host calls printed (when asked) and its error lines counted,
// the simulated host answering reward videos, a temporary store, the game's build list.
Wiring demoWiring(const DemoOptions& opt, DemoResult& r, eng::Engine& e, std::ostream& out) {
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
  return w;
}

// One engine frame, its heap allocations counted. Only the engine's frame is counted, not the
// bot; a frame that loads a scene is not steady, nor the one after it, which runs the new
// scene's start steps.
void countedFrame(eng::Engine& e, PathLookup& find, double dt, bool& loadedLastFrame, DemoResult& r) {
  const bool counting = heapCounter && e.time().unscaledTime >= 60;
  const eng::Scene* sceneBefore = &e.activeScene();
  eng::Ref<eng::GameObject> playerBefore = find("Player");
  const uint64_t allocationsBefore = counting ? heapCounter() : 0;
  e.frame(dt);
  const uint64_t allocationsAfter = counting ? heapCounter() : 0;
  const bool startingScene = loadedLastFrame;
  loadedLastFrame = sceneBefore != &e.activeScene();
  if (counting && !startingScene && !loadedLastFrame && playerBefore.get() == find("Player")) {
    r.steadyAllocations += allocationsAfter - allocationsBefore;
    ++r.steadyFrames;
  }
}

// Resident memory after the first game minute, and at the end of each game minute.
void takeMemory(DemoResult& r, const eng::Engine& e, bool& rssTaken) {
  if (!rssTaken && e.time().unscaledTime >= 60) {
    r.rssFirstMinuteMiB = residentMiB();
    rssTaken = true;
  }
  if (r.frames % 3000 == 0) {  // each game minute
    const double rss = residentMiB();
    r.rssPeakMiB = std::max(r.rssPeakMiB, rss);
    r.rssByMinute.push_back(rss);
  }
}

// Whether the attempt under way has ended: escaped (the exit's quit has loaded the menu) or
// caught (the game-over panel shows); the line that says so is printed.
bool attemptOver(eng::Engine& e, PathLookup& find, const std::string& scene, double attemptStart, const Bot& bot,
                 DemoResult& r, std::ostream& out) {
  if (scene != "1") {  // the exit's quit has loaded the menu
    r.escaped = true;
    ++r.escapes;
    out << "[" << e.time().frameCount << "] DEMO escaped with " << r.collected << " relics after "
        << std::fixed << std::setprecision(1) << e.time().unscaledTime - attemptStart << " s\n";
    return true;
  } else {
    eng::GameObject* go = find("Canvas/GameOver");
    if (go && go->activeInHierarchy()) {
      r.caught = true;
      ++r.catches;
      out << "[" << e.time().frameCount << "] DEMO caught with " << r.collected << " relics (task " << bot.currentTask()
          << ")\n";
      return true;
    }
  }
  return false;
}

// The run's figures (memory at the end, heap allocations per steady frame) and its summary.
void printSummary(const DemoOptions& opt, DemoResult& r, bool rssTaken, std::ostream& out) {
  r.rssEndMiB = residentMiB();
  r.rssPeakMiB = std::max(r.rssPeakMiB, r.rssEndMiB);
  if (!rssTaken) r.rssFirstMinuteMiB = r.rssEndMiB;
  if (heapCounter && r.steadyFrames > 0)
    r.allocationsPerFrame = static_cast<double>(r.steadyAllocations) / static_cast<double>(r.steadyFrames);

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
        << " heap allocations per steady frame after the first game minute (" << r.steadyFrames << " frames, "
        << r.steadyAllocations << " in all)\n"
        << std::setprecision(1);
  out
      << "  errors    " << r.errorLines << (r.errorLines == 1 ? " error line" : " error lines") << "\n";
  if (opt.replay) {
    out << "  memory by game minute (MiB):";
    for (double m : r.rssByMinute) out << " " << m;
    out << "\n";
  }
}

}  // namespace

DemoResult runDemo(const DemoOptions& opt, std::ostream& out) {
  DemoResult r;
  Bootstrap boot;
  eng::Engine& e = boot.engine();
  Wiring w = demoWiring(opt, r, e, out);
  e.random().seed(opt.seed);
  if (eng::Status s = boot.wire(std::move(w)); !s.ok()) {
    r.error = s.message();
    return r;
  }
  const std::vector<eng::BuildEntry>& list = e.buildList();
  const auto wall0 = std::chrono::steady_clock::now();
  const double bound = opt.gameMinutes * 60.0;
  Bot bot(e, out, opt.fair);
  PathLookup find(e);
  double attemptStart = 0;
  // Level 1 has loaded and run its first frame: the bot reads it and plays.
  bool inLevel = false;
  eng::Ref<eng::GameObject> levelPlayer;  // the player of the attempt under way
  eng::Ref<PuzzleObjectCounter> counterFound;  // the relics' counter, read each frame
  auto enterLevel = [&]() -> bool {
    ++r.attempts;
    attemptStart = e.time().unscaledTime;
    levelPlayer = find("Player");
    inLevel = true;
    if (const std::string why = bot.plan(); !why.empty()) {
      r.error = "the bot cannot read level 1: " + why;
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
  bool loadedLastFrame = false;
  while (r.frames < maxFrames) {
    if (inLevel) bot.act();
    else bot.screens();
    countedFrame(e, find, opt.dt, loadedLastFrame, r);
    ++r.frames;
    if (opt.onFrame) opt.onFrame(e);
    if (opt.trace && r.frames % 50 == 0) out << "[" << e.time().frameCount << "] BOT " << bot.describe() << "\n";
    takeMemory(r, e, rssTaken);
    const std::string& scene = e.activeScene().name();
    if (!inLevel) {
      // A new level 1 is read once it has run a frame, as with a direct start.
      eng::GameObject* player = scene == "1" ? find("Player") : nullptr;
      if (player && player != levelPlayer.get()) {
        if (player != arrived.get()) arrived = player;
        else if (!enterLevel()) return r;
      }
      continue;
    }
    eng::GameObject* counterObject = find("collectobjs");
    auto* counter = counterObject ? keptComponent(*counterObject, counterFound) : nullptr;
    if (scene == "1" && !exitTaken && !find("Exit")) exitTaken = true;  // the exit's trigger goes once it fires
    if (scene == "1" && counter) {
      r.collected = counter->currentCount;
      r.relics = std::max(r.relics, counter->maxCount < 1000 ? counter->maxCount : r.relics);
    }
    if (scene != "1" && !exitTaken) {
      r.error = "level 1 was left without reaching the exit (scene \"" + scene + "\")";
      break;
    }
    const bool ended = attemptOver(e, find, scene, attemptStart, bot, r, out);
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
  printSummary(opt, r, rssTaken, out);
  return r;
}

}  // namespace app

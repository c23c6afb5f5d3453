// The bot's runs of level 1 seen through the main camera: in every frame the camera is inside
// no solid collider, the line from the live camera's look pivot to it crosses nothing solid,
// and no ceiling lamp looms over the view.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "app/demo.h"
#include "engine/media/media.h"
#include "engine/physics/physics.h"

namespace {

using eng::Vec3;

// Whether a collider is part of the pivot's own body (the player's capsule around its head).
bool onOrAbove(const eng::Collider& c, const eng::GameObject* o) {
  for (; o; o = o->parent())
    if (&c.object() == o) return true;
  return false;
}

struct CameraWatch {
  int64_t frames = 0;
  std::map<std::string, int64_t> liveFrames;  // by camera object name
  // Frames with each kind of fault, and the first two of each kind.
  std::map<std::string, int64_t> faultFrames;
  std::vector<std::string> faults;
  float closestLampDegrees = 0;  // largest angular radius of a lamp seen

  void fault(eng::Engine& e, const char* kind, const std::string& what) {
    if (++faultFrames[kind] <= 2) faults.push_back("frame " + std::to_string(e.time().frameCount) + ": " + what);
  }

  void look(eng::Engine& e) {
    eng::Camera* cam = eng::Camera::main(e);
    if (!cam || e.activeScene().name() != "1") return;
    auto* brain = cam->object().getComponent<eng::CameraBrain>();
    eng::VirtualCamera* live = brain ? brain->live() : nullptr;
    if (!live) return;
    ++frames;
    ++liveFrames[live->object().name()];
    const Vec3 at = cam->object().position();
    auto& physics = eng::physicsOf(e);
    const eng::GameObject* pivot = live->pivotObject();
    std::ostringstream where;
    where << live->object().name() << " at (" << at.x << ", " << at.y << ", " << at.z << ")";

    // Inside nothing: a sphere of the near-clip distance around the eye touches no solid collider.
    std::vector<eng::Collider*> inside;
    physics.overlapSphere(at, cam->nearClip, eng::kAllLayers, inside, eng::QueryTriggers::Ignore);
    for (eng::Collider* c : inside)
      if (!onOrAbove(*c, pivot)) fault(e, "inside", where.str() + " is inside " + c->object().path());

    // A clear line: the ray from the eye to the pivot meets nothing before the pivot's own body.
    if (pivot) {
      const Vec3 p = live->pivotPoint();
      const float len = glm::length(p - at);
      eng::RaycastHit hit;
      if (len > 1e-3f && physics.raycast(at, p - at, len, eng::kAllLayers, &hit) && !onOrAbove(*hit.collider, pivot))
        fault(e, "through", where.str() + " sees its pivot " + pivot->path() + " through " + hit.collider->object().path());
    }

    // Lamps are small fixtures: none covers a wide disc of the view, in view or not.
    std::vector<eng::Light*> lights;
    e.findObjectsOfType(lights);
    for (eng::Light* l : lights) {
      const eng::GameObject& o = l->object();
      auto* r = o.getComponent<eng::MeshRenderer>();
      if (!r || !r->isActiveAndEnabled() || o.name().find("Lamp") == std::string::npos) continue;
      const eng::Mat4 m = o.localToWorld();
      const float radius = 0.5f * std::max({glm::length(Vec3(m[0])), glm::length(Vec3(m[1])), glm::length(Vec3(m[2]))});
      const float deg = glm::degrees(std::atan2(radius, glm::distance(o.position(), at)));
      closestLampDegrees = std::max(closestLampDegrees, deg);
      if (deg > 8) fault(e, "lamp", where.str() + " has " + o.path() + " over " + std::to_string(2 * deg) + " degrees of view");
    }
  }
};

struct Play {
  uint64_t seed;
  bool fair;  // the bot that knows only what it sees and hears
};
void PrintTo(const Play& p, std::ostream* os) { *os << "seed " << p.seed << (p.fair ? " fair" : ""); }

class DemoCamera : public ::testing::TestWithParam<Play> {};

TEST_P(DemoCamera, NeverInsideAColliderNorLookingThroughOne) {
  CameraWatch watch;
  app::DemoOptions opt;
  opt.scenesDir = HE_SOURCE_DIR "/scenes";
  opt.seed = GetParam().seed;
  opt.fair = GetParam().fair;
  opt.gameMinutes = 6;
  opt.printLog = false;
  opt.onFrame = [&](eng::Engine& e) { watch.look(e); };
  std::ostringstream out;
  const app::DemoResult r = app::runDemo(opt, out);
  ASSERT_EQ(r.error, "");
  ASSERT_TRUE(r.escaped || r.caught) << out.str();
  EXPECT_GT(watch.frames, 1000);
  std::string faults;
  for (const std::string& f : watch.faults) faults += f + "\n";
  for (const auto& [kind, n] : watch.faultFrames) faults += kind + ": " + std::to_string(n) + " frames\n";
  EXPECT_TRUE(watch.faultFrames.empty()) << faults;
  if (r.caught) {
    EXPECT_GT(watch.liveFrames["CM killcam"], 0) << "a catch hands the view to the kill camera";
  }
  std::string cams;
  for (const auto& [name, n] : watch.liveFrames) cams += name + " " + std::to_string(n) + "  ";
  std::cout << "seed " << GetParam().seed << (GetParam().fair ? " fair" : "") << (r.caught ? " caught" : " escaped")
            << ": " << watch.frames << " frames; live " << cams << "; widest lamp " << 2 * watch.closestLampDegrees << " degrees\n";
}

// The bot escapes with seeds 1, 2, 5 and 6; the fair bot of seed 2 is caught (so the kill
// camera's last seconds are watched too).
INSTANTIATE_TEST_SUITE_P(Seeds, DemoCamera,
                         ::testing::Values(Play{1, false}, Play{2, false}, Play{5, false}, Play{6, false},
                                           Play{2, true}),
                         [](const ::testing::TestParamInfo<Play>& i) {
                           return std::to_string(i.param.seed) + (i.param.fair ? "Fair" : "");
                         });

// Cameras that are not live stand by; asked to update all along instead, they change nothing
// else: the same log, and every other object in the same place and state every tenth frame
// (the fair bot of seed 10 is caught after a minute and a half, so the kill camera comes live
// from standby). The view itself differs only just after a switch, where a camera coming out
// of standby cuts to its clear place instead of easing out from where a wall had pulled it in.
TEST(DemoCamera, CamerasStandingByChangeNothingButThemselves) {
  struct Record {
    std::string objects, view, live;
    bool switched = false;  // the live camera changed in the last second
  };
  struct Run {
    std::string log;
    std::vector<Record> records;
  };
  auto play = [](bool updateAll) {
    Run run;
    std::vector<std::string> liveByFrame;
    app::DemoOptions opt;
    opt.scenesDir = HE_SOURCE_DIR "/scenes";
    opt.seed = 10;
    opt.fair = true;
    opt.gameMinutes = 6;
    opt.onFrame = [&](eng::Engine& e) {
      std::vector<eng::VirtualCamera*> cams;
      e.findObjectsOfType(cams);
      for (eng::VirtualCamera* c : cams) c->updateWhenNotLive = updateAll;
      eng::Camera* main = eng::Camera::main(e);
      auto* brain = main ? main->object().getComponent<eng::CameraBrain>() : nullptr;
      liveByFrame.push_back(brain && brain->live() ? brain->live()->object().name() : "");
      if (e.time().frameCount % 10) return;
      Record r;
      r.live = liveByFrame.back();
      for (size_t k = 1; k <= 50 && k < liveByFrame.size(); ++k)
        r.switched |= liveByFrame[liveByFrame.size() - 1 - k] != r.live;
      std::ostringstream s;
      e.forEachObject([&](eng::GameObject& o) {
        if (o.getComponent<eng::VirtualCamera>() || (main && &o == &main->object())) return;
        const Vec3 p = o.position();
        s << o.path() << (o.activeInHierarchy() ? '+' : '-') << p.x << ',' << p.y << ',' << p.z << '|';
      });
      r.objects = s.str();
      if (main) {
        std::ostringstream v;
        const Vec3 p = main->object().position();
        const Vec3 f = main->object().forward();
        v << p.x << ',' << p.y << ',' << p.z << ' ' << f.x << ',' << f.y << ',' << f.z;
        r.view = v.str();
      }
      run.records.push_back(std::move(r));
    };
    std::ostringstream out;
    const app::DemoResult r = app::runDemo(opt, out);
    EXPECT_TRUE(r.caught) << out.str();
    // The log without the summary's wall-clock figures.
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);)
      if (line.find("wall time") == std::string::npos && line.find("speed") == std::string::npos &&
          line.find("memory") == std::string::npos && line.find("增加的体力") == std::string::npos)
        run.log += line + "\n";
    return run;
  };
  const Run standby = play(false), updating = play(true);
  EXPECT_EQ(standby.log, updating.log);
  ASSERT_EQ(standby.records.size(), updating.records.size());
  ASSERT_GT(standby.records.size(), 250u);
  int switched = 0;
  for (size_t i = 0; i < standby.records.size(); ++i) {
    const Record &a = standby.records[i], &b = updating.records[i];
    ASSERT_EQ(a.live, b.live) << "record " << i;
    // The first object that differs, of the first record that does.
    std::istringstream x(a.objects), y(b.objects);
    for (std::string p, q; std::getline(x, p, '|') && std::getline(y, q, '|');) ASSERT_EQ(p, q) << "record " << i;
    ASSERT_EQ(a.objects.size(), b.objects.size()) << "record " << i;
    if (a.switched) ++switched;
    else ASSERT_EQ(a.view, b.view) << "record " << i << ", live " << a.live;
  }
  EXPECT_GT(switched, 0) << "no camera came live from standby";
  EXPECT_EQ(standby.records.back().live, "CM killcam");
}

}  // namespace

// The player's frame: events to input, one engine frame of the real frame time, the 3D view,
// the UI panels, the sound, the swap.
#include "app/desktop/player.h"

#include <SDL.h>
#include "app/desktop/gl.h"
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <unistd.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "app/bootstrap.h"
#include "app/desktop/audio_out.h"
#include "app/desktop/input_map.h"
#include "app/desktop/player_hooks.h"
#include "app/desktop/renderer.h"
#include "app/open_link.h"
#include "app/runner.h"
#include "app/settings.h"
#include "engine/host/simulated_host.h"
#include "engine/media/media.h"
#include "engine/scene/scene_file.h"
#include "engine/services/files.h"

namespace app {

namespace fs = std::filesystem;

bool displayAvailable() {
  const char* d = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  if ((!d || !*d) && (!w || !*w)) return false;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return true;
}

namespace {

ImU32 rgba(const eng::Color& c, float alpha = 1) {
  return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * alpha));
}

// Every text the game can show, for the glyphs of the CJK font.
std::string gameTexts(const std::string& scenesDir) {
  std::string all =
      "客服邮箱：金币已领取签到成功领取成功双倍单倍抽奖体力不足获得看视频开始游戏隐私政策同意更多精彩注销账号护眼模式"
      "0123456789/";
  std::error_code ec;
  for (const auto& f : fs::directory_iterator(scenesDir, ec)) {
    std::string text;
    if (eng::readRegularFile(f.path().string(), eng::kMaxJsonFileBytes, text).empty()) all += text;
  }
  return all;
}

// The UI of the active panels, on the 1280 x 720 canvas scaled to the window.
// Records a play as a scenario: the seed, clock, every frame's time, the input and clicks.
struct Recorder {
  eng::Json timeline = eng::Json::array();
  std::vector<double> dts;
  int frame = 0;  // the frame about to run
  /// An entry seen before the coming frame's steps (input events).
  void add(eng::Json entry) { at(frame + 1, std::move(entry)); }
  /// An entry seen after the frame's steps (UI clicks): it acts before the frame after.
  void addNext(eng::Json entry) { at(frame + 2, std::move(entry)); }
  void at(int f, eng::Json entry) {
    entry["frame"] = f;
    timeline.push_back(std::move(entry));
  }
};
// The pointer on the UI, in drawable pixels, and the button it went down on.
struct Pointer {
  float x = 0, y = 0;
  bool inside = false;
  eng::Ref<eng::Button> pressed;
};

// A line of UI text with a dark rim under it, so that it stays readable over a lamp's glare,
// the bloom or a bright wall behind it.
void drawReadableText(ImDrawList* dl, float size, ImVec2 at, const eng::Color& c, const char* text) {
  const float o = std::max(1.0f, size * 0.07f);
  const ImU32 rim = rgba({0, 0, 0, 0.85f}, c.a);
  for (const ImVec2 d : {ImVec2(-o, 0), ImVec2(o, 0), ImVec2(0, -o), ImVec2(0, o), ImVec2(o, o)})
    dl->AddText(ImGui::GetFont(), size, ImVec2(at.x + d.x, at.y + d.y), rim, text);
  dl->AddText(ImGui::GetFont(), size, at, rgba(c), text);
}

// What the UI helpers below share during one run of the player.
struct RunState {
  Recorder* recorder = nullptr;  // set while a play is recorded
  const Renderer3D* renderer = nullptr;
  Pointer pointer;
};

void drawUI(RunState& run, eng::Engine& e, float w, float h) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(w, h));
  ImGui::Begin("##ui", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float scale = std::min(w / eng::kCanvasWidth, h / eng::kCanvasHeight);
  const Pointer& pointer = run.pointer;
  eng::GameObject* focus = eng::mediaOf(e).selected();
  eng::Button* hovered = pointer.inside ? eng::buttonAt(e, pointer.x, pointer.y, w, h) : nullptr;
  std::vector<eng::UIElement*> elements;
  eng::elementsInDrawOrder(e, elements);
  for (eng::UIElement* el : elements) {
    if (!el->isActiveAndEnabled()) continue;
    const eng::UIRect r = eng::toScreen(el->rect, w, h);
    const ImVec2 a(r.x, r.y), b(r.x + r.w, r.y + r.h);
    if (auto* img = dynamic_cast<eng::Image*>(el)) {
      dl->AddRectFilled(a, ImVec2(r.x + r.w * img->fillAmount, b.y), rgba(img->color));
    } else if (auto* raw = dynamic_cast<eng::RawImage*>(el)) {
      const unsigned tex = raw->texture && run.renderer ? run.renderer->textureOf(raw->texture->id) : 0;
      if (tex) dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex)), a, b, ImVec2(0, 1), ImVec2(1, 0));
      else dl->AddRectFilled(a, b, IM_COL32(12, 16, 20, 230));
      dl->AddRect(a, b, IM_COL32(90, 110, 120, 255));
    } else if (auto* t = dynamic_cast<eng::Text*>(el)) {
      const float size = t->fontSize * scale;
      std::istringstream lines(t->text);
      std::string line;
      float y = r.y;
      while (std::getline(lines, line)) {
        const ImVec2 ts = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0, line.c_str());
        float x = r.x;
        if (t->align == "center") x = r.x + (r.w - ts.x) * 0.5f;
        else if (t->align == "right") x = r.x + r.w - ts.x;
        drawReadableText(dl, size, ImVec2(x, y), t->color, line.c_str());
        y += ts.y;
      }
    } else if (auto* btn = dynamic_cast<eng::Button*>(el)) {
      // Drawn here; which button a click reaches is the UI model's decision (below).
      const bool bare = btn->transparent;
      const bool lit = btn == hovered && btn->interactable;
      const bool down = lit && btn == pointer.pressed.get();
      const ImU32 fill = bare ? (down ? IM_COL32(255, 255, 255, 60) : lit ? IM_COL32(255, 255, 255, 30) : IM_COL32(0, 0, 0, 0))
                              : (down ? IM_COL32(140, 80, 40, 255) : lit ? IM_COL32(90, 60, 40, 240) : IM_COL32(40, 36, 34, 220));
      dl->AddRectFilled(a, b, fill);
      if (!btn->label.empty()) {
        const float size = ImGui::GetFont()->FontSize * scale;
        const ImVec2 ts = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0, btn->label.c_str());
        const ImVec4 clip(a.x, a.y, b.x, b.y);
        dl->AddText(ImGui::GetFont(), size, ImVec2(r.x + (r.w - ts.x) * 0.5f, r.y + (r.h - ts.y) * 0.5f),
                    btn->interactable ? IM_COL32(240, 236, 230, 255) : IM_COL32(140, 136, 130, 255), btn->label.c_str(),
                    nullptr, 0, &clip);
      }
      if (&btn->object() == focus) dl->AddRect(a, b, IM_COL32(255, 200, 80, 255), 0, 0, 3);
    } else if (auto* s = dynamic_cast<eng::Slider*>(el)) {
      const float span = s->maxValue - s->minValue;
      const float f = span != 0 ? (s->value() - s->minValue) / span : 0;
      dl->AddRectFilled(a, b, IM_COL32(30, 30, 30, 200));
      dl->AddRectFilled(a, ImVec2(r.x + r.w * f, b.y), IM_COL32(200, 160, 60, 230));
    }
  }
  ImGui::End();
}

// The left mouse button (or a tap) on the UI: the press picks the button that the UI model
// finds on top at the pointer, and the release on that same button clicks it, before the
// coming frame. Covered buttons get nothing. Returns true when the UI took the event.
bool pointerEvent(RunState& run, eng::Engine& e, SDL_Window* window, const SDL_Event& ev) {
  Pointer& pointer = run.pointer;
  auto toDrawable = [window, &pointer](int x, int y, float& px, float& py) {
    int ww, wh, dw, dh;
    SDL_GetWindowSize(window, &ww, &wh);
    SDL_GL_GetDrawableSize(window, &dw, &dh);
    px = ww > 0 ? static_cast<float>(x) * static_cast<float>(dw) / static_cast<float>(ww) : 0;
    py = wh > 0 ? static_cast<float>(y) * static_cast<float>(dh) / static_cast<float>(wh) : 0;
    pointer.inside = true;
  };
  const float w = static_cast<float>(eng::mediaOf(e).screenWidth), h = static_cast<float>(eng::mediaOf(e).screenHeight);
  if (ev.type == SDL_MOUSEMOTION) {
    if (SDL_GetRelativeMouseMode()) pointer.inside = false;  // a locked pointer points at nothing
    else toDrawable(ev.motion.x, ev.motion.y, pointer.x, pointer.y);
    return false;
  }
  if ((ev.type != SDL_MOUSEBUTTONDOWN && ev.type != SDL_MOUSEBUTTONUP) || ev.button.button != SDL_BUTTON_LEFT) return false;
  toDrawable(ev.button.x, ev.button.y, pointer.x, pointer.y);
  eng::Button* hit = eng::buttonAt(e, pointer.x, pointer.y, w, h);
  if (ev.type == SDL_MOUSEBUTTONDOWN) {
    pointer.pressed = hit;
    return hit != nullptr;
  }
  eng::Button* pressed = pointer.pressed.get();
  pointer.pressed = nullptr;
  if (!hit || hit != pressed) return pressed != nullptr;
  if (run.recorder) run.recorder->add({{"click", hit->object().path()}});
  hit->Click();
  return true;
}

// A reward video "playing" in the simulated host: an overlay until the reward arrives.
void drawRewardOverlay(eng::Engine& e, float w, float h) {
  auto* sim = dynamic_cast<eng::SimulatedHost*>(&eng::hostOf(e).backend());
  if (!sim || sim->rewardPlayingUntil() < e.realtime()) return;
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  dl->AddRectFilled(ImVec2(0, 0), ImVec2(w, h), IM_COL32(0, 0, 0, 200));
  const char* msg = "Video playing... the reward comes when it ends";
  const ImVec2 ts = ImGui::CalcTextSize(msg);
  dl->AddText(ImVec2((w - ts.x) * 0.5f, h * 0.5f), IM_COL32(255, 255, 255, 255), msg);
}

// Whether a button on screen can be reached: then the pointer and the keys serve the UI even
// while the game keeps the pointer locked (a level's intro panel waits for its Start button
// before play locks the pointer for real).
bool uiWantsPointer(eng::Engine& e) {
  std::vector<eng::Button*> buttons;
  e.findObjectsOfType(buttons);
  return std::any_of(buttons.begin(), buttons.end(), [&e](eng::Button* b) { return eng::reachable(e, *b); });
}

// Moves the UI focus among the buttons on screen that nothing covers, or clicks the focused one
// (or the only one, when nothing has the focus).
bool navigate(RunState& run, eng::Engine& e, const SDL_Event& ev) {
  int step = 0;
  bool press = false;
  if (ev.type == SDL_KEYDOWN) {
    const SDL_Keycode k = ev.key.keysym.sym;
    if (k == SDLK_DOWN || k == SDLK_RIGHT || (k == SDLK_TAB && !(ev.key.keysym.mod & KMOD_SHIFT))) step = 1;
    else if (k == SDLK_UP || k == SDLK_LEFT || k == SDLK_TAB) step = -1;
    else if (k == SDLK_RETURN || k == SDLK_SPACE || k == SDLK_KP_ENTER) press = true;
  } else if (ev.type == SDL_CONTROLLERBUTTONDOWN) {
    const auto b = ev.cbutton.button;
    if (b == SDL_CONTROLLER_BUTTON_DPAD_DOWN || b == SDL_CONTROLLER_BUTTON_DPAD_RIGHT) step = 1;
    else if (b == SDL_CONTROLLER_BUTTON_DPAD_UP || b == SDL_CONTROLLER_BUTTON_DPAD_LEFT) step = -1;
    else if (b == SDL_CONTROLLER_BUTTON_A) press = true;
  }
  if (!step && !press) return false;
  std::vector<eng::Button*> buttons;
  e.findObjectsOfType(buttons);
  // Only buttons a click would reach: covered ones are skipped and cannot be pressed.
  std::erase_if(buttons, [&e](eng::Button* b) { return !eng::reachable(e, *b); });
  if (buttons.empty()) return false;
  auto& media = eng::mediaOf(e);
  auto it = std::find_if(buttons.begin(), buttons.end(), [&](eng::Button* b) { return &b->object() == media.selected(); });
  if (press && it == buttons.end() && buttons.size() == 1) it = buttons.begin();
  if (press) {
    if (it == buttons.end()) return false;
    if (run.recorder) run.recorder->add({{"click", (*it)->object().path()}});
    (*it)->Click();
    return true;
  }
  const long n = static_cast<long>(buttons.size());
  long i = it == buttons.end() ? (step > 0 ? -1 : 0) : it - buttons.begin();
  i = ((i + step) % n + n) % n;
  media.setSelected(&buttons[static_cast<size_t>(i)]->object());
  return true;
}

bool writeScreenshot(const std::string& file, int w, int h) {
  // RGBA is the one read format that both desktop GL and ES accept.
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i)
    for (size_t c = 0; c < 3; ++c) px[i * 3 + c] = px[i * 4 + c];
  stbi_flip_vertically_on_write(1);
  return stbi_write_png(file.c_str(), w, h, 3, px.data(), w * 3) != 0;
}

// The graphics quality is offered while the level's pause panel is shown.
bool pauseShown(eng::Engine& e) {
  eng::GameObject* p = e.findPath("Canvas/Pause");
  return p && p->activeInHierarchy();
}

void drawQualityOption(eng::Engine& e, Renderer3D& r, float w, float h) {
  if (!pauseShown(e)) return;
  const float scale = std::min(w / eng::kCanvasWidth, h / eng::kCanvasHeight);
  ImGui::SetNextWindowPos(ImVec2(w - 330 * scale, h - 116 * scale));  // above the HUD's pause hint
  ImGui::SetNextWindowSize(ImVec2(310 * scale, 56 * scale));
  ImGui::Begin("##quality", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoNav);
  ImGui::SetWindowFontScale(scale * 0.8f);
  const std::string label = std::string("Graphics: ") + qualityName(r.quality()) + "  (G)";
  if (ImGui::Button(label.c_str(), ImVec2(300 * scale, 44 * scale)))
    r.setQuality(r.quality() == Quality::High ? Quality::Low : Quality::High);
  ImGui::End();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) * 0.5;
}

}  // namespace

std::string defaultLogPath() { return (fs::path(eng::defaultStorePath()).parent_path() / "horror-escape.log").string(); }

namespace {

// With --frames: the CPU time per frame after a warm-up, of the main thread (the game, the UI
// and the GL calls) and of the whole process (with the GL driver's own threads).
double cpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
constexpr int kWarmUp = 60;

// One run of the player in its phases: setUp() opens the window and loads the first scene,
// frame() runs one frame (events, the engine, the picture, the swap), tearDown() writes what
// the run was asked to write and closes everything.
class Player {
 public:
  explicit Player(const PlayerOptions& o) : opt(o), engine(boot.engine()) {}
  ~Player() { close(); }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  /// 0 when the game is ready to run, otherwise the process exit status.
  int setUp();
  /// Runs one frame; false once the run is over (its exit status is then status()).
  bool frame();
  /// Writes the dump and the recording; returns the exit status.
  int tearDown();
  int status() const { return exitStatus; }

 private:
  void parseInjected();
  void close();

  const PlayerOptions& opt;
  // The engine comes first so that its log file is named on the first console line.
  Bootstrap boot;
  eng::Engine& engine;
  std::string buildFile, sceneFolder, first;
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  bool imgui = false;  // the ImGui context and its backends are up
  ImVector<ImWchar> glyphRanges;
  Renderer3D renderer;
  RunState state;
  uint64_t seed = 0;
  int64_t startMs = 0;
  Recorder recorder;
  AudioOut audio;
  InputMap controls;
  std::vector<SDL_GameController*> pads;
  bool fullscreen = false;
  std::chrono::steady_clock::time_point last;
  int frameCount = 0;
  bool running = true;
  bool uiOpen = false;  // a button on screen can be reached (seen after the last frame)
  int exitStatus = 0;
  // Test input: SDL key events pushed at given frames, through the same road as real keys.
  std::multimap<int, SDL_Event> injected;
  std::multimap<int, std::string> injectedClicks;  // clicked after that frame's steps, as a player would
  double threadCpu0 = 0, processCpu0 = 0;
  // --bench: per frame after the warm-up, the wall time and main-thread CPU, by quality.
  std::vector<double> benchWall[2], benchCpu[2];
  Quality chosen = Quality::High;
};

int Player::setUp() {
  // The console shows warnings and errors; the file has every line.
  if (auto e = engine.log().openFile(defaultLogPath()); !e.empty()) std::cerr << "horror-escape: " << e << "\n";
  else std::cout << "horror-escape: log file " << engine.log().filePath() << std::endl;
  if (!opt.verbose) engine.log().setConsoleLevel(eng::LogLevel::Warning);
  buildFile = opt.buildFile.empty() ? opt.scenesDir + "/build.json" : opt.buildFile;
  sceneFolder = fs::path(buildFile).parent_path().string();
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
    std::cerr << "horror-escape: cannot open a window: " << SDL_GetError() << "\n";
    return 1;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, opt.gles ? 0 : 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, opt.gles ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (opt.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window = SDL_CreateWindow("Horror Escape", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 720, flags);
  if (!window) {
    std::cerr << "horror-escape: cannot open a window: " << SDL_GetError() << "\n";
    return 1;
  }
  gl = SDL_GL_CreateContext(window);
  if (!gl) {
    std::cerr << "horror-escape: cannot make an " << (opt.gles ? "OpenGL ES 3.0" : "OpenGL 3.3") << " context: " << SDL_GetError() << "\n";
    return 1;
  }
  SDL_GL_MakeCurrent(window, gl);
  // A benchmark measures the frame's own work, not the wait for the display.
  SDL_GL_SetSwapInterval(opt.bench ? 0 : 1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
  ImFontGlyphRangesBuilder glyphs;
  glyphs.AddRanges(io.Fonts->GetGlyphRangesDefault());
  glyphs.AddText(gameTexts(sceneFolder.empty() ? "." : sceneFolder).c_str());
  // The font atlas is built by the first frame, after set-up: the ranges live as long as the run.
  glyphs.BuildRanges(&glyphRanges);
  if (fs::exists(opt.fontFile)) io.Fonts->AddFontFromFileTTF(opt.fontFile.c_str(), 28.0f, nullptr, glyphRanges.Data);
  else io.Fonts->AddFontDefault();
  ImGui::StyleColorsDark();
  ImGui_ImplSDL2_InitForOpenGL(window, gl);
  ImGui_ImplOpenGL3_Init(opt.gles ? "#version 300 es" : "#version 330");
  imgui = true;

  std::string err;
  if (!renderer.init(opt.gles, err)) {
    std::cerr << "horror-escape: the renderer cannot start: " << err << "\n";
    return 1;
  }
  state.renderer = &renderer;

  seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  engine.random().seed(seed);
  startMs = engine.clock().unixMillis();
  engine.setClock(std::make_unique<eng::FixedClock>(startMs, std::getenv("TZ") ? std::getenv("TZ") : ""));
  Wiring wiring;
  if (!opt.record.empty()) {
    // A recorded play starts from a fresh store, as its replay does.
    wiring.store.temporaryPrefix = "he-record";
    state.recorder = &recorder;
    engine.input().setObserver([this](const char* kind, std::string_view name, float value) {
      if (std::string_view(kind) == "axis") recorder.add({{"axis", std::string(name)}, {"value", value}});
      else recorder.add({{kind, std::string(name)}});
    });
  } else {
    wiring.store.file = eng::defaultStorePath();
  }
  if (!opt.settingsFile.empty()) {
    wiring.settingsFile = opt.settingsFile;
    wiring.settingsWhere = opt.settingsFile + ": settings";
  }
  // Load errors go through the log: on the console and in the file.
  wiring.buildFile = buildFile;
  engine.setUrlOpener([this](const std::string& url) { (void)LinkOpener{}.open(url, engine.log()); });
  if (eng::Status st = boot.wire(std::move(wiring)); !st.ok()) {
    engine.log().error(st.message());
    return 2;
  }
  const std::vector<eng::BuildEntry>& list = engine.buildList();
  if (Quality q; parseQuality(engine.setting("quality"), q)) renderer.setQuality(q);
  first = opt.scene.empty() ? list.front().name : opt.scene;
  if (auto e2 = engine.loadSceneNow(first); !e2.ok()) {
    engine.log().error(e2.message());
    return 2;
  }
  if (opt.hooks) opt.hooks->ready(engine);

  const std::string vol = engine.setting("volume");
  audio.open({vol.empty() ? 1.0f : std::stof(vol), engine.setting("hrtf") == "1"}, std::cerr);
  controls.setMouseTurn(engine.setting("mouseTurn") != "0",
                        engine.setting("mouseSpeed").empty() ? 800.0f : std::stof(engine.setting("mouseSpeed")));
  // Key bindings from the settings ("bind:<key name>" = action).
  for (const std::string& k : engine.settingKeys("bind:"))
    if (!controls.bind(k.substr(5), engine.setting(k))) std::cerr << "settings: bindings: unknown key \"" << k.substr(5) << "\"\n";
  if (engine.setting("fullscreen") == "1" && !opt.fullscreen) SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  fullscreen = opt.fullscreen || engine.setting("fullscreen") == "1";
  last = std::chrono::steady_clock::now();
  parseInjected();
  chosen = renderer.quality();
  return 0;
}

void Player::parseInjected() {
  std::stringstream items(opt.inject);
  std::string item;
  while (std::getline(items, item, ',')) {
    const auto a = item.find(':'), b = item.rfind(':');
    if (a == std::string::npos || a == b) continue;
    const int at = std::atoi(item.substr(0, a).c_str());
    if (item.substr(a + 1, 5) == "click") {
      injectedClicks.emplace(at, item.substr(a + 7));
      continue;
    }
    if (item.substr(a + 1, 6) == "mouse:") {
      // A left click at a window point: motion, press and release, as a pointer makes them.
      const int x = std::atoi(item.substr(a + 7, b - a - 7).c_str()), y = std::atoi(item.substr(b + 1).c_str());
      SDL_Event ev{};
      ev.type = SDL_MOUSEMOTION;
      ev.motion.x = x;
      ev.motion.y = y;
      injected.emplace(at, ev);
      ev = SDL_Event{};
      ev.button.button = SDL_BUTTON_LEFT;
      ev.button.x = x;
      ev.button.y = y;
      ev.type = SDL_MOUSEBUTTONDOWN;
      injected.emplace(at, ev);
      ev.type = SDL_MOUSEBUTTONUP;
      injected.emplace(at, ev);
      continue;
    }
    const bool down = item.substr(a + 1, b - a - 1) == "down";
    const std::string k = item.substr(b + 1);
    SDL_Keycode code = k == "esc"     ? SDLK_ESCAPE
                       : k == "shift" ? SDLK_LSHIFT
                       : k == "enter" ? SDLK_RETURN
                       : k == "tab"   ? SDLK_TAB
                                      : static_cast<SDL_Keycode>(k[0]);
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.keysym.sym = code;
    injected.emplace(at, ev);
  }
}

bool Player::frame() {
  const int frame = frameCount;
  const auto frameStart = std::chrono::steady_clock::now();
  const double frameCpu0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const bool benchFrame = opt.bench && frame >= kWarmUp;
  const int benchSide = (frame - kWarmUp) % 2;
  if (benchFrame) renderer.setQuality(benchSide == 0 ? Quality::Low : Quality::High);
  if (frame == kWarmUp) {
    threadCpu0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    processCpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  }
  for (auto it = injected.equal_range(frame + 1); it.first != it.second; ++it.first) SDL_PushEvent(&it.first->second);
  recorder.frame = frame;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    if (opt.hooks && opt.hooks->event(engine, ev)) continue;
    ImGui_ImplSDL2_ProcessEvent(&ev);
    if (ev.type == SDL_QUIT) running = false;
    else if (ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_F11 && !ev.key.repeat) {
      fullscreen = !fullscreen;
      SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    } else if (ev.type == SDL_CONTROLLERDEVICEADDED) {
      if (SDL_GameController* p = SDL_GameControllerOpen(ev.cdevice.which)) pads.push_back(p);
    } else if (ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_g && !ev.key.repeat && pauseShown(engine)) {
      renderer.setQuality(renderer.quality() == Quality::High ? Quality::Low : Quality::High);
    } else if (pointerEvent(state, engine, window, ev)) {
      // The UI took the click: it does not reach the game's input as well.
    } else if ((uiOpen || engine.input().cursorLock() != eng::CursorLock::Locked) && navigate(state, engine, ev)) {
      // A panel is open: arrows, Tab and the pad's cross move the UI focus; Enter or A clicks it.
    } else if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
      controls.reset(engine.input());
    } else {
      controls.handle(ev, engine.input());
    }
  }
  int w, h;
  SDL_GL_GetDrawableSize(window, &w, &h);
  eng::mediaOf(engine).screenWidth = w;
  eng::mediaOf(engine).screenHeight = h;
  const auto now = std::chrono::steady_clock::now();
  const double dt = opt.frames > 0 ? 1.0 / 60 : std::chrono::duration<double>(now - last).count();
  last = now;
  recorder.dts.push_back(dt);
  controls.frameMouse(static_cast<float>(dt), SDL_GetRelativeMouseMode() == SDL_TRUE, engine.input());
  engine.frame(dt);
  if (engine.quitRequested()) running = false;
  uiOpen = uiWantsPointer(engine);
  const bool locked = engine.input().cursorLock() == eng::CursorLock::Locked && !uiOpen;
  SDL_SetRelativeMouseMode(locked ? SDL_TRUE : SDL_FALSE);
  SDL_ShowCursor(engine.input().cursorVisible() || uiOpen ? SDL_ENABLE : SDL_DISABLE);
  audio.sync(engine);
  if (opt.hooks) opt.hooks->afterFrame(engine, w, h, locked);

  renderer.renderTargets(engine);
  renderer.draw(engine, w, h);
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
#ifdef __EMSCRIPTEN__
  {
    // The UI is drawn in drawing-buffer pixels; the page's window is in CSS pixels, a device
    // pixel ratio smaller.
    ImGuiIO& io = ImGui::GetIO();
    const float sx = io.DisplaySize.x > 0 ? static_cast<float>(w) / io.DisplaySize.x : 1;
    const float sy = io.DisplaySize.y > 0 ? static_cast<float>(h) / io.DisplaySize.y : 1;
    if (io.MousePos.x > -FLT_MAX) io.MousePos = ImVec2(io.MousePos.x * sx, io.MousePos.y * sy);
    io.DisplaySize = ImVec2(static_cast<float>(w), static_cast<float>(h));
    io.DisplayFramebufferScale = ImVec2(1, 1);
  }
#endif
  ImGui::NewFrame();
  drawUI(state, engine, static_cast<float>(w), static_cast<float>(h));
  for (auto it = injectedClicks.equal_range(frame + 1); it.first != it.second; ++it.first)
    if (eng::GameObject* o = engine.findPath(it.first->second))
      if (auto* b = o->getComponent<eng::Button>(); b && b->isActiveAndEnabled()) {
        // Clicked at its centre through the UI model: a covered button gets nothing.
        eng::UIElement* cover = nullptr;
        if (eng::clickButton(engine, *b, &cover)) recorder.addNext({{"click", it.first->second}});
        else if (cover) std::cerr << "horror-escape: click: \"" << it.first->second << "\" is covered by \""
                                  << cover->object().path() << "\"\n";
        else std::cerr << "horror-escape: click: \"" << it.first->second << "\" cannot be clicked\n";
      }
  drawRewardOverlay(engine, static_cast<float>(w), static_cast<float>(h));
  drawQualityOption(engine, renderer, static_cast<float>(w), static_cast<float>(h));
  if (opt.hooks) opt.hooks->drawOverlay(engine, static_cast<float>(w), static_cast<float>(h));
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  frameCount = frame + 1;
  if (opt.frames > 0 && frameCount >= opt.frames) {
    if (opt.bench && !benchWall[0].empty() && !benchWall[1].empty()) {
      std::cout << "horror-escape: bench " << w << "x" << h << ", " << benchWall[0].size() << " low and "
                << benchWall[1].size() << " high frames alternating after the first " << kWarmUp << "\n";
      for (int side : {0, 1})
        std::cout << "  " << (side ? "high" : "low ") << ": median frame " << median(benchWall[side]) * 1000
                  << " ms, main-thread CPU " << median(benchCpu[side]) * 1000 << " ms per frame\n";
      std::cout << "  high / low: frame " << median(benchWall[1]) / median(benchWall[0]) << ", CPU "
                << median(benchCpu[1]) / median(benchCpu[0]) << "\n";
    }
    if (opt.bench) renderer.setQuality(chosen);
    if (frameCount > kWarmUp) {
      const double n = frameCount - kWarmUp;
      std::cout << "horror-escape: " << frameCount << " frames; CPU per frame after the first " << kWarmUp
                << ": main thread " << (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadCpu0) * 1000 / n
                << " ms, whole process " << (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processCpu0) * 1000 / n
                << " ms\n";
    }
    if (!opt.screenshot.empty() && !writeScreenshot(opt.screenshot, w, h)) {
      std::cerr << "horror-escape: cannot write " << opt.screenshot << "\n";
      exitStatus = 1;
      return false;
    }
    running = false;
  }
  SDL_GL_SwapWindow(window);
  if (benchFrame) {
    glFinish();
    benchWall[benchSide].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - frameStart).count());
    benchCpu[benchSide].push_back(cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - frameCpu0);
  }
  return running;
}

int Player::tearDown() {
  if (!opt.dump.empty()) std::ofstream(opt.dump) << eng::dumpState(engine).dump() << "\n";
  if (!opt.record.empty()) {
    state.recorder = nullptr;
    eng::Json doc = {{"format", 1},
                     {"build", fs::absolute(buildFile).string()},
                     {"start", first},
                     {"settings",
                      {{"seed", seed},
                       {"clockUnixMs", startMs},
                       {"timeZone", std::getenv("TZ") ? std::getenv("TZ") : ""},
                       {"frames", frameCount},
                       {"screen", {eng::mediaOf(engine).screenWidth, eng::mediaOf(engine).screenHeight}}}},
                     {"dts", recorder.dts},
                     {"timeline", recorder.timeline},
                     {"dump", {frameCount}}};
    std::ofstream(opt.record) << doc.dump(1) << "\n";
  }
  close();
  return exitStatus;
}

void Player::close() {
  for (auto* p : pads) SDL_GameControllerClose(p);
  pads.clear();
  if (imgui) {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    imgui = false;
  }
  if (gl) SDL_GL_DeleteContext(gl);
  if (window) SDL_DestroyWindow(window);
  if (gl || window || SDL_WasInit(0)) SDL_Quit();
  gl = nullptr;
  window = nullptr;
}

}  // namespace

#ifdef __EMSCRIPTEN__
// The page's loop calls one frame per display refresh; the run lives until the page goes.
int runPlayer(const PlayerOptions& opt) {
  static PlayerOptions options;
  options = opt;
  auto* player = new Player(options);
  if (int st = player->setUp(); st != 0) {
    delete player;
    return st;
  }
  emscripten_set_main_loop_arg(
      [](void* p) {
        auto* run = static_cast<Player*>(p);
        if (run->frame()) return;
        emscripten_cancel_main_loop();
        if (run->status() == 0) run->tearDown();
        delete run;
      },
      player, 0, false);
  return 0;
}
#else
int runPlayer(const PlayerOptions& opt) {
  Player player(opt);
  if (int st = player.setUp(); st != 0) return st;
  while (player.frame()) {
  }
  if (player.status() != 0) return player.status();
  return player.tearDown();
}
#endif

}  // namespace app

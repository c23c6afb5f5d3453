// The browser page's entry: the desktop player's run on WebGL2, with the page's additions:
// touch controls on touch screens, the host bridge to the page's JavaScript, and the store
// kept in the browser's storage (app/web/shell.js mounts and syncs it).
#include <SDL.h>
#include <emscripten.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/desktop/player.h"
#include "app/desktop/player_hooks.h"
#include "app/touch_controls.h"
#include "app/web/page_host.h"
#include "engine/media/media.h"
#include "engine/media/texts.h"
#include "engine/media/ui.h"

namespace {

EM_JS(int, heIsTouchDevice, (), {
  return (typeof window !== 'undefined' && (('ontouchstart' in window) || navigator.maxTouchPoints > 0)) ? 1 : 0;
});
EM_JS(double, hePixelRatio, (), { return window.devicePixelRatio || 1; });
EM_JS(int, heInnerWidth, (), { return window.innerWidth | 0; });
EM_JS(int, heInnerHeight, (), { return window.innerHeight | 0; });
EM_JS(void, heControlsShown, (int shown), { if (Module.onTouchControls) Module.onTouchControls(!!shown); });

eng::Engine* gEngine = nullptr;
const app::TouchControls* gControls = nullptr;  // while they are shown
std::string gAnswer;  // the text the last query below returned

class PageHooks final : public app::PlayerHooks {
 public:
  void ready(eng::Engine& e) override {
    gEngine = &e;
    auto& bridge = eng::hostOf(e);
    // The page answers the host calls unless the settings chose the simulated host.
    if (e.setting("host") != "simulated") bridge.setBackend(std::make_unique<app::PageHost>(bridge));
    touch_ = heIsTouchDevice() != 0;
    // A touch screen starts with the touch controls' hints; a key or a pad switches them.
    if (touch_) eng::textsOf(e).input = eng::InputKind::Touch;
  }

  bool event(eng::Engine& e, const SDL_Event& ev) override {
    if (ev.type != SDL_FINGERDOWN && ev.type != SDL_FINGERMOTION && ev.type != SDL_FINGERUP) return false;
    touch_ = true;
    eng::textsOf(e).input = eng::InputKind::Touch;
    SDL_Window* win = SDL_GetWindowFromID(ev.tfinger.windowID);
    if (!win) win = SDL_GL_GetCurrentWindow();
    int ww = 0, wh = 0;
    if (win) SDL_GetWindowSize(win, &ww, &wh);
    const auto& media = eng::mediaOf(e);
    const float x = ev.tfinger.x * static_cast<float>(media.screenWidth), y = ev.tfinger.y * static_cast<float>(media.screenHeight);
    auto& in = e.input();
    const int64_t id = static_cast<int64_t>(ev.tfinger.fingerId);
    bool taken = false;
    if (ev.type == SDL_FINGERDOWN) taken = shown_ && controls_.fingerDown(id, x, y, in);
    else if (ev.type == SDL_FINGERMOTION) taken = controls_.fingerMove(id, x, y, in);
    else taken = controls_.fingerUp(id, in);
    if (taken) return true;
    // Any other finger is a pointer on the UI: the same press, release and hit test as a mouse.
    if (ev.type == SDL_FINGERMOTION) return true;
    if (ev.type == SDL_FINGERDOWN) {
      if (pointerFinger_ >= 0) return true;
      pointerFinger_ = id;
    } else if (id != pointerFinger_) {
      return true;
    } else {
      pointerFinger_ = -1;
    }
    const int mx = static_cast<int>(ev.tfinger.x * static_cast<float>(ww)), my = static_cast<int>(ev.tfinger.y * static_cast<float>(wh));
    SDL_Event m{};
    m.type = SDL_MOUSEMOTION;
    m.motion.which = SDL_TOUCH_MOUSEID;  // a finger's, so the hints stay the touch screen's
    m.motion.x = mx;
    m.motion.y = my;
    SDL_PushEvent(&m);
    m = SDL_Event{};
    m.type = ev.type == SDL_FINGERDOWN ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    m.button.which = SDL_TOUCH_MOUSEID;
    m.button.button = SDL_BUTTON_LEFT;
    m.button.state = ev.type == SDL_FINGERDOWN ? SDL_PRESSED : SDL_RELEASED;
    m.button.x = mx;
    m.button.y = my;
    SDL_PushEvent(&m);
    return true;
  }

  void afterFrame(eng::Engine& e, int w, int h, bool) override {
    // The canvas fills the page: the window follows the page's size in CSS pixels, and SDL
    // makes the drawing buffer that times the device pixel ratio.
    if (SDL_Window* win = SDL_GL_GetCurrentWindow()) {
      int ww = 0, wh = 0;
      SDL_GetWindowSize(win, &ww, &wh);
      const int iw = heInnerWidth(), ih = heInnerHeight();
      if (iw > 0 && ih > 0 && (iw != ww || ih != wh)) SDL_SetWindowSize(win, iw, ih);
    }
    // In play: the level's player is there and no panel offers a button (a menu, the pause
    // panel, the keypad take taps instead). The map leaves the controls up, to close it again.
    eng::GameObject* player = e.findPath("Player");
    buttons_.clear();
    e.findObjectsOfType(buttons_);
    const bool panel = std::any_of(buttons_.begin(), buttons_.end(), [&e](eng::Button* b) { return eng::reachable(e, *b); });
    const bool show = touch_ && player && player->activeInHierarchy() && !panel;
    if (show != shown_) {
      shown_ = show;
      gControls = show ? &controls_ : nullptr;
      if (!show) controls_.releaseAll(e.input());
      heControlsShown(show);
    }
    if (!show) return;
    avoid_.clear();
    elements_.clear();
    eng::elementsInDrawOrder(e, elements_);
    // The HUD's texts and its small images (bars, icons); a screen-wide image (a fade) is not HUD.
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    for (eng::UIElement* el : elements_) {
      if (!el->isActiveAndEnabled()) continue;
      const eng::UIRect r = eng::toScreen(el->rect, fw, fh);
      if (auto* t = dynamic_cast<eng::Text*>(el); t && !t->text.empty()) avoid_.push_back(r);
      else if (dynamic_cast<eng::Image*>(el) && r.w * r.h < 0.25f * fw * fh) avoid_.push_back(r);
    }
    controls_.layout(static_cast<float>(w), static_cast<float>(h), static_cast<float>(hePixelRatio()), avoid_);
  }

  void drawOverlay(eng::Engine& e, float, float) override {
    if (!shown_) return;
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    const ImU32 ring = IM_COL32(230, 225, 215, 110), fill = IM_COL32(20, 18, 16, 90), held = IM_COL32(200, 150, 70, 150);
    dl->AddCircleFilled(ImVec2(controls_.stickX(), controls_.stickY()), controls_.stickRadius(), fill, 48);
    dl->AddCircle(ImVec2(controls_.stickX(), controls_.stickY()), controls_.stickRadius(), ring, 48, 3);
    dl->AddCircleFilled(ImVec2(controls_.knobX(), controls_.knobY()), controls_.stickRadius() * 0.42f,
                        controls_.stickHeld() ? held : ring, 32);
    for (const app::TouchButton& b : controls_.buttons()) {
      if (b.radius <= 0) continue;
      dl->AddCircleFilled(ImVec2(b.x, b.y), b.radius, b.finger >= 0 ? held : fill, 40);
      dl->AddCircle(ImVec2(b.x, b.y), b.radius, ring, 40, 3);
      // The labels the hints name ("Use", "Light"), in the run's language.
      const std::string_view label = eng::textsOf(e).show(b.label, shownLabel_);
      const float size = b.radius * 0.55f;
      const ImVec2 ts = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0, label.data(), label.data() + label.size());
      dl->AddText(ImGui::GetFont(), size, ImVec2(b.x - ts.x * 0.5f, b.y - ts.y * 0.5f), IM_COL32(240, 236, 230, 230),
                  label.data(), label.data() + label.size());
    }
  }

 private:
  app::TouchControls controls_;
  bool touch_ = false, shown_ = false;
  int64_t pointerFinger_ = -1;
  std::vector<eng::UIRect> avoid_;
  std::vector<eng::UIElement*> elements_;
  std::vector<eng::Button*> buttons_;
  std::string shownLabel_;
};

}  // namespace

// Queries for the page's own scripts and its tests, answered between frames.

/// The world position "x,y,z" of the active object at `path`; empty when there is none.
extern "C" EMSCRIPTEN_KEEPALIVE const char* he_object_position(const char* path) {
  gAnswer.clear();
  if (eng::GameObject* o = gEngine && path ? gEngine->findPath(path) : nullptr) {
    const eng::Vec3 p = o->position();
    gAnswer = std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z);
  }
  return gAnswer.c_str();
}

/// Where the button at `path` is on the page, "x,y" in CSS pixels of the canvas, when a click
/// there would reach it; empty otherwise.
extern "C" EMSCRIPTEN_KEEPALIVE const char* he_button_point(const char* path) {
  gAnswer.clear();
  eng::GameObject* o = gEngine && path ? gEngine->findPath(path) : nullptr;
  auto* b = o ? o->getComponent<eng::Button>() : nullptr;
  if (!b || !eng::reachable(*gEngine, *b)) return gAnswer.c_str();
  const auto& m = eng::mediaOf(*gEngine);
  const eng::UIRect r = eng::toScreen(b->rect, static_cast<float>(m.screenWidth), static_cast<float>(m.screenHeight));
  const double ratio = hePixelRatio();
  gAnswer = std::to_string((r.x + r.w * 0.5) / ratio) + "," + std::to_string((r.y + r.h * 0.5) / ratio);
  return gAnswer.c_str();
}

/// Where the touch control of `action` ("Map", or "Stick") is, "x,y" in CSS pixels; empty while
/// the controls are hidden.
extern "C" EMSCRIPTEN_KEEPALIVE const char* he_touch_control(const char* action) {
  gAnswer.clear();
  if (!gControls || !action) return gAnswer.c_str();
  const double ratio = hePixelRatio();
  auto put = [&](float x, float y) { gAnswer = std::to_string(x / ratio) + "," + std::to_string(y / ratio); };
  if (std::string_view(action) == "Stick") put(gControls->stickX(), gControls->stickY());
  for (const app::TouchButton& b : gControls->buttons())
    if (b.radius > 0 && std::string_view(action) == b.action) put(b.x, b.y);
  return gAnswer.c_str();
}

/// What the text label at `path` shows now, in the run's language and for the input in use;
/// empty when there is no active label there.
extern "C" EMSCRIPTEN_KEEPALIVE const char* he_shown_text(const char* path) {
  gAnswer.clear();
  eng::GameObject* o = gEngine && path ? gEngine->findPath(path) : nullptr;
  if (auto* t = o ? o->getComponent<eng::Text>() : nullptr) {
    std::string buf;
    gAnswer = std::string(eng::textsOf(*gEngine).show(t->text, buf));
  }
  return gAnswer.c_str();
}

/// The whole number the store keeps under `key` (0 when none).
extern "C" EMSCRIPTEN_KEEPALIVE double he_store_int(const char* key) {
  return gEngine && key ? static_cast<double>(gEngine->store().getInt(key)) : 0;
}

int main() {
  // Fingers are handled here: SDL is not to make mouse events of them as well.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  static PageHooks hooks;
  app::PlayerOptions opt;
  opt.scenesDir = "/scenes";
  opt.settingsFile = "/settings/web.json";
  opt.gles = true;
  opt.hooks = &hooks;
  opt.fontFile = "/font/cjk.ttf";
  opt.verbose = true;  // every log line on the browser's console
  const int st = app::runPlayer(opt);
  if (st != 0) std::cerr << "horror-escape: the game could not start (status " << st << ")\n";
  return st;
}

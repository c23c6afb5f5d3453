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
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <poll.h>
#include <sstream>
#include <unistd.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "app/bootstrap.h"
#include "app/desktop/audio_out.h"
#include "app/desktop/sound_file.h"
#include "app/desktop/debug_view.h"
#include "app/desktop/input_map.h"
#include "app/desktop/player_hooks.h"
#include "app/desktop/renderer.h"
#include "app/desktop/scene_watch.h"
#include "app/desktop/step_commands.h"
#include "app/open_link.h"
#include "app/runner.h"
#include "app/settings.h"
#include "engine/host/simulated_host.h"
#include "engine/media/media.h"
#include "engine/media/texts.h"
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

// A prize wheel: its sectors as filled arcs turned by the object's rotation about z, each with
// its label, inside a rim of studs, under a fixed pointer at the top. Angles are anticlockwise
// from straight up.
void drawWheel(eng::Engine& e, ImDrawList* dl, const eng::Wheel& wheel, const eng::UIRect& r, float scale) {
  const int n = wheel.sectors();
  const ImVec2 c(r.x + r.w * 0.5f, r.y + r.h * 0.5f);
  const float outer = std::min(r.w, r.h) * 0.5f - 14 * scale;  // room for the pointer above
  const float radius = outer - 12 * scale;                      // inside the rim
  if (n == 0 || radius <= 0) return;
  auto dir = [](float degrees) {
    const float rad = degrees * 3.14159265f / 180;
    return ImVec2(-std::sin(rad), -std::cos(rad));
  };
  auto at = [&c](ImVec2 d, float dist) { return ImVec2(c.x + d.x * dist, c.y + d.y * dist); };
  const float step = 360.0f / static_cast<float>(n);
  constexpr int kArcPoints = 16;
  // A stand under the wheel and its shadow, then the rim.
  dl->AddTriangleFilled(ImVec2(c.x, c.y), ImVec2(c.x - outer * 0.45f, c.y + outer + 10 * scale),
                        ImVec2(c.x + outer * 0.45f, c.y + outer + 10 * scale), IM_COL32(50, 34, 22, 255));
  dl->AddCircleFilled(ImVec2(c.x + 4 * scale, c.y + 6 * scale), outer, IM_COL32(0, 0, 0, 110), 64);
  dl->AddCircleFilled(c, outer, IM_COL32(92, 58, 26, 255), 64);
  dl->AddCircle(c, outer, IM_COL32(230, 190, 100, 255), 64, 2 * scale);
  std::string shown;
  for (int k = 0; k < n; ++k) {
    const float mid = wheel.sectorAngle(k);
    dl->PathLineTo(c);
    for (int i = 0; i <= kArcPoints; ++i) dl->PathLineTo(at(dir(mid - step * 0.5f + step * static_cast<float>(i) / kArcPoints), radius));
    dl->PathFillConvex(rgba(k % 2 ? wheel.altColor : wheel.color));
  }
  for (int k = 0; k < n; ++k) {
    const float mid = wheel.sectorAngle(k);
    const ImVec2 edge = dir(mid - step * 0.5f);
    dl->AddLine(c, at(edge, radius), IM_COL32(250, 220, 150, 255), 2 * scale);
    // A coin mark near the rim and the prize nearer the hub.
    const ImVec2 d = dir(mid);
    const ImVec2 mark = at(d, radius * 0.8f);
    dl->AddCircleFilled(mark, 9 * scale, IM_COL32(240, 196, 70, 255), 16);
    dl->AddCircle(mark, 9 * scale, IM_COL32(140, 96, 30, 255), 16, 1.5f * scale);
    dl->AddRectFilled(ImVec2(mark.x - 3 * scale, mark.y - 3 * scale), ImVec2(mark.x + 3 * scale, mark.y + 3 * scale),
                      IM_COL32(140, 96, 30, 255));
    const std::string_view label = eng::textsOf(e).show(wheel.labels[static_cast<size_t>(k)], shown);
    const float size = 20 * scale;
    const ImVec2 ts = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0, label.data(), label.data() + label.size());
    const ImVec2 p = at(d, radius * 0.55f);
    const ImVec2 tl(p.x - ts.x * 0.5f, p.y - ts.y * 0.5f);
    dl->AddText(ImGui::GetFont(), size, ImVec2(tl.x + scale, tl.y + scale), IM_COL32(20, 10, 5, 200), label.data(),
                label.data() + label.size());
    dl->AddText(ImGui::GetFont(), size, tl, IM_COL32(255, 246, 225, 255), label.data(), label.data() + label.size());
  }
  // Studs round the rim, turning with the wheel.
  for (int i = 0; i < 2 * n; ++i) {
    const ImVec2 q = at(dir(wheel.sectorAngle(0) + step * 0.5f * static_cast<float>(i)), radius + 6 * scale);
    dl->AddCircleFilled(q, 3.5f * scale, i % 2 ? IM_COL32(255, 240, 190, 255) : IM_COL32(200, 150, 70, 255), 10);
  }
  dl->AddCircleFilled(c, radius * 0.16f, IM_COL32(70, 44, 24, 255), 32);
  dl->AddCircle(c, radius * 0.16f, IM_COL32(240, 205, 120, 255), 32, 3 * scale);
  dl->AddCircleFilled(c, radius * 0.06f, IM_COL32(240, 205, 120, 255), 16);
  // The pointer stays still at the top and points down into the sector that wins.
  const ImVec2 tip(c.x, c.y - radius + 22 * scale);
  const ImVec2 left(c.x - 18 * scale, c.y - outer - 12 * scale), right(c.x + 18 * scale, c.y - outer - 12 * scale);
  dl->AddTriangleFilled(ImVec2(left.x + 3 * scale, left.y + 4 * scale), ImVec2(right.x + 3 * scale, right.y + 4 * scale),
                        ImVec2(tip.x + 3 * scale, tip.y + 4 * scale), IM_COL32(0, 0, 0, 120));
  dl->AddTriangleFilled(left, right, tip, IM_COL32(230, 40, 30, 255));
  dl->AddTriangle(left, right, tip, IM_COL32(255, 230, 170, 255), 2 * scale);
  dl->AddCircleFilled(ImVec2(c.x, left.y + 2 * scale), 7 * scale, IM_COL32(255, 230, 170, 255), 16);
}

// A picture an Image names, drawn from shapes (the game ships no image files): framed panels
// and cards filled with the image's colour, and icons in the largest square inside the rect.
void drawSprite(ImDrawList* dl, const std::string& sprite, const eng::UIRect& r, const eng::Color& color, float scale) {
  const ImVec2 a(r.x, r.y), b(r.x + r.w, r.y + r.h);
  const float alpha = color.a;
  auto col = [alpha](int rr, int gg, int bb, int aa = 255) { return IM_COL32(rr, gg, bb, static_cast<int>(static_cast<float>(aa) * alpha)); };
  if (sprite == "panel" || sprite == "card") {
    const bool panel = sprite == "panel";
    const float round = (panel ? 10 : 6) * scale, frame = (panel ? 3 : 2) * scale;
    dl->AddRectFilled(ImVec2(a.x + 4 * scale, a.y + 6 * scale), ImVec2(b.x + 4 * scale, b.y + 6 * scale), col(0, 0, 0, 120), round);
    dl->AddRectFilled(a, b, rgba(color), round);
    // A lighter band across the top, as if lit from above, then the frames.
    dl->AddRectFilledMultiColor(ImVec2(a.x + frame, a.y + frame), ImVec2(b.x - frame, a.y + std::min(r.h * 0.3f, 60 * scale)),
                                col(255, 230, 190, 34), col(255, 230, 190, 34), col(255, 230, 190, 0), col(255, 230, 190, 0));
    dl->AddRect(a, b, panel ? col(196, 150, 74) : col(150, 120, 80), round, 0, frame);
    if (panel) {
      const float in = 8 * scale;
      dl->AddRect(ImVec2(a.x + in, a.y + in), ImVec2(b.x - in, b.y - in), col(120, 90, 50, 200), round * 0.6f, 0, scale);
      for (const ImVec2 q : {ImVec2(a.x + in, a.y + in), ImVec2(b.x - in, a.y + in), ImVec2(a.x + in, b.y - in), ImVec2(b.x - in, b.y - in)})
        dl->AddCircleFilled(q, 4 * scale, col(226, 186, 100), 12);
    }
    return;
  }
  const float side = std::min(r.w, r.h);
  const ImVec2 c(r.x + r.w * 0.5f, r.y + r.h * 0.5f);
  const float h = side * 0.5f;
  auto p = [&c, h](float x, float y) { return ImVec2(c.x + x * h, c.y + y * h); };
  if (sprite == "coin") {
    dl->AddCircleFilled(p(0.06f, 0.08f), h * 0.92f, col(0, 0, 0, 110), 32);
    dl->AddCircleFilled(c, h * 0.92f, col(236, 186, 60), 32);
    dl->AddCircle(c, h * 0.92f, col(150, 100, 24), 32, std::max(1.5f, h * 0.1f));
    dl->AddCircle(c, h * 0.68f, col(255, 226, 130), 32, std::max(1.0f, h * 0.05f));
    dl->AddRectFilled(p(-0.22f, -0.22f), p(0.22f, 0.22f), col(150, 100, 24));
  } else if (sprite == "stamina") {
    dl->AddCircleFilled(c, h * 0.92f, col(30, 60, 34), 32);
    dl->AddCircle(c, h * 0.92f, col(120, 220, 110), 32, std::max(1.5f, h * 0.08f));
    // A lightning bolt from two triangles.
    dl->AddTriangleFilled(p(0.15f, -0.75f), p(-0.45f, 0.12f), p(0.1f, 0.12f), col(150, 240, 120));
    dl->AddTriangleFilled(p(-0.1f, -0.08f), p(0.45f, -0.08f), p(-0.15f, 0.75f), col(150, 240, 120));
  } else if (sprite == "gift") {
    dl->AddRectFilled(p(-0.75f, -0.25f), p(0.75f, 0.8f), col(200, 50, 46), 3 * scale);
    dl->AddRectFilled(p(-0.85f, -0.45f), p(0.85f, -0.2f), col(226, 70, 60), 3 * scale);
    dl->AddRectFilled(p(-0.12f, -0.45f), p(0.12f, 0.8f), col(250, 210, 90));
    dl->AddTriangleFilled(p(0, -0.45f), p(-0.6f, -0.85f), p(-0.5f, -0.4f), col(250, 210, 90));
    dl->AddTriangleFilled(p(0, -0.45f), p(0.6f, -0.85f), p(0.5f, -0.4f), col(250, 210, 90));
  } else if (sprite == "calendar") {
    dl->AddRectFilled(p(-0.8f, -0.7f), p(0.8f, 0.8f), col(236, 230, 220), 3 * scale);
    dl->AddRectFilled(p(-0.8f, -0.7f), p(0.8f, -0.35f), col(200, 50, 46), 3 * scale);
    for (float x : {-0.45f, 0.45f}) dl->AddRectFilled(p(x - 0.07f, -0.9f), p(x + 0.07f, -0.55f), col(90, 90, 96));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 4; ++j) {
        const float x = -0.65f + 0.36f * static_cast<float>(j), y = -0.2f + 0.32f * static_cast<float>(i);
        dl->AddRectFilled(p(x, y), p(x + 0.22f, y + 0.2f), col(150, 140, 130));
      }
  } else if (sprite == "check") {
    dl->AddCircleFilled(c, h * 0.9f, col(40, 120, 60), 32);
    dl->AddPolyline(std::array{p(-0.45f, 0.0f), p(-0.1f, 0.38f), p(0.5f, -0.35f)}.data(), 3, col(240, 255, 240), 0,
                    std::max(2.0f, h * 0.2f));
  } else if (sprite == "video") {
    dl->AddRectFilled(p(-0.9f, -0.62f), p(0.9f, 0.62f), col(40, 40, 48), 4 * scale);
    dl->AddRect(p(-0.9f, -0.62f), p(0.9f, 0.62f), col(220, 200, 160), 4 * scale, 0, std::max(1.0f, h * 0.06f));
    dl->AddTriangleFilled(p(-0.25f, -0.35f), p(-0.25f, 0.35f), p(0.4f, 0), col(250, 240, 220));
  } else if (sprite == "star") {
    // Five points, each a triangle from the middle to a tip and the two hollows beside it.
    for (int i = 0; i < 5; ++i) {
      const float t = 6.2831853f * static_cast<float>(i) / 5, s0 = t - 0.6283185f, s1 = t + 0.6283185f;
      dl->AddTriangleFilled(c, p(std::sin(t) * 0.95f, -std::cos(t) * 0.95f), p(std::sin(s0) * 0.4f, -std::cos(s0) * 0.4f),
                            col(250, 210, 80));
      dl->AddTriangleFilled(c, p(std::sin(t) * 0.95f, -std::cos(t) * 0.95f), p(std::sin(s1) * 0.4f, -std::cos(s1) * 0.4f),
                            col(250, 210, 80));
    }
  } else {
    dl->AddRectFilled(a, b, rgba(color));  // a name the player does not draw: the plain rectangle
  }
}

// A line of UI text with a dark rim under it, so that it stays readable over a lamp's glare,
// the bloom or a bright wall behind it.
void drawReadableText(ImDrawList* dl, float size, ImVec2 at, const eng::Color& c, const char* text) {
  const float o = std::max(1.0f, size * 0.07f);
  const ImU32 rim = rgba({0, 0, 0, 0.85f}, c.a);
  for (const ImVec2 d : {ImVec2(-o, 0), ImVec2(o, 0), ImVec2(0, -o), ImVec2(0, o), ImVec2(o, o)})
    dl->AddText(ImGui::GetFont(), size, ImVec2(at.x + d.x, at.y + d.y), rim, text);
  dl->AddText(ImGui::GetFont(), size, at, rgba(c), text);
}

// Counts the scenes loaded, so that the player knows a frame ended on a scene whose start
// steps have not run yet: its panels stand as the file has them until then (a level's map,
// pause and game-over panels all up), and nothing of it has been shown to the player.
struct SceneLoads : eng::Extension {
  explicit SceneLoads(eng::Engine&) {}
  void sceneLoaded(eng::Scene&) override { ++count; }
  uint64_t count = 0;
};

// What the UI helpers below share during one run of the player.
struct RunState {
  Recorder* recorder = nullptr;  // set while a play is recorded
  const Renderer3D* renderer = nullptr;
  Pointer pointer;
  /// Play holds the pointer (a step run never locks the real one, but plays as if it did).
  bool pointerLocked = false;
  /// The last frame loaded a scene that has not started: what is on screen is not it, so a
  /// click is not aimed at it and it is not drawn (a black frame, as between two screens).
  bool unstarted = false;
  /// A button was clicked since the last picture: the panel it opens has not been seen, so the
  /// rest of the pointer's presses until then reach neither it nor what lies under it.
  bool clickedUnseen = false;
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
  std::string shown;  // a translated text with its digits filled in
  for (size_t at = 0; at < elements.size(); ++at) {
    eng::UIElement* el = elements[at];
    if (!el->isActiveAndEnabled()) continue;
    const eng::UIRect r = eng::toScreen(el->rect, w, h);
    const ImVec2 a(r.x, r.y), b(r.x + r.w, r.y + r.h);
    if (auto* img = dynamic_cast<eng::Image*>(el)) {
      // A modal panel dims all that lies under it: none of that takes a click while it is up.
      if (img->modal) dl->AddRectFilled(ImVec2(0, 0), ImVec2(w, h), IM_COL32(0, 0, 0, 130));
      if (!img->sprite.empty()) drawSprite(dl, img->sprite, r, img->color, scale);
      else dl->AddRectFilled(a, ImVec2(r.x + r.w * img->fillAmount, b.y), rgba(img->color));
    } else if (auto* raw = dynamic_cast<eng::RawImage*>(el)) {
      const unsigned tex = raw->texture && run.renderer ? run.renderer->textureOf(raw->texture->id) : 0;
      if (tex) dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex)), a, b, ImVec2(0, 1), ImVec2(1, 0));
      else dl->AddRectFilled(a, b, IM_COL32(12, 16, 20, 230));
      dl->AddRect(a, b, IM_COL32(90, 110, 120, 255));
    } else if (auto* wheel = dynamic_cast<eng::Wheel*>(el)) {
      drawWheel(e, dl, *wheel, r, scale);
    } else if (auto* t = dynamic_cast<eng::Text*>(el)) {
      const float size = t->fontSize * scale;
      std::istringstream lines(std::string(eng::textsOf(e).show(t->text, shown)));
      std::string line;
      float y = r.y;
      // A text over the world (not on a panel) gets a dark plate behind each line: a lamp's
      // glare or the bloom behind it never washes it out, on either context or quality.
      const bool backed = !eng::onOpaquePanel(elements, at);
      while (std::getline(lines, line)) {
        const ImVec2 ts = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0, line.c_str());
        float x = r.x;
        if (t->align == "center") x = r.x + (r.w - ts.x) * 0.5f;
        else if (t->align == "right") x = r.x + r.w - ts.x;
        if (backed && ts.x > 0) {
          const float pad = size * 0.3f;
          dl->AddRectFilled(ImVec2(x - pad, y - pad * 0.3f), ImVec2(x + ts.x + pad, y + ts.y + pad * 0.3f),
                            rgba({0, 0, 0, 0.62f}, t->color.a), size * 0.2f);
        }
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
      dl->AddRectFilled(a, b, fill, bare ? 0.0f : 5 * scale);
      // A drawn button has a thin gold frame, as the panels do.
      if (!bare) dl->AddRect(a, b, btn->interactable ? IM_COL32(170, 130, 70, 230) : IM_COL32(90, 80, 70, 200), 5 * scale, 0, 1.5f * scale);
      if (!btn->label.empty()) {
        const std::string_view label = eng::textsOf(e).show(btn->label, shown);
        const char* from = label.data();
        const char* to = from + label.size();
        const float size = ImGui::GetFont()->FontSize * scale;
        const ImVec2 ts = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0, from, to);
        const ImVec4 clip(a.x, a.y, b.x, b.y);
        dl->AddText(ImGui::GetFont(), size, ImVec2(r.x + (r.w - ts.x) * 0.5f, r.y + (r.h - ts.y) * 0.5f),
                    btn->interactable ? IM_COL32(240, 236, 230, 255) : IM_COL32(140, 136, 130, 255), from, to, 0, &clip);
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
    if (SDL_GetRelativeMouseMode() || run.pointerLocked) pointer.inside = false;  // a locked pointer points at nothing
    else toDrawable(ev.motion.x, ev.motion.y, pointer.x, pointer.y);
    return false;
  }
  if ((ev.type != SDL_MOUSEBUTTONDOWN && ev.type != SDL_MOUSEBUTTONUP) || ev.button.button != SDL_BUTTON_LEFT) return false;
  toDrawable(ev.button.x, ev.button.y, pointer.x, pointer.y);
  if (run.unstarted || run.clickedUnseen) {
    // Aimed at a picture that is no longer what the UI holds: taken, and given to nothing.
    pointer.pressed = nullptr;
    return true;
  }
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
  run.clickedUnseen = true;
  return true;
}

// A reward video "playing" in the simulated host: an overlay until the reward arrives.
void drawRewardOverlay(eng::Engine& e, float w, float h) {
  auto* sim = dynamic_cast<eng::SimulatedHost*>(&eng::hostOf(e).backend());
  if (!sim || sim->rewardPlayingUntil() < e.realtime()) return;
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  dl->AddRectFilled(ImVec2(0, 0), ImVec2(w, h), IM_COL32(0, 0, 0, 200));
  std::string shown;
  const std::string_view msg = eng::textsOf(e).show("Video playing... the reward comes when it ends", shown);
  const ImVec2 ts = ImGui::CalcTextSize(msg.data(), msg.data() + msg.size());
  dl->AddText(ImVec2((w - ts.x) * 0.5f, h * 0.5f), IM_COL32(255, 255, 255, 255), msg.data(), msg.data() + msg.size());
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
  if (press && (run.unstarted || run.clickedUnseen)) return true;  // the focus it would press is not on screen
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
    run.clickedUnseen = true;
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
  // Part of the pause panel: not offered while a modal panel (the controls help) covers it.
  if (!pauseShown(e) || eng::topModalPanel(e)) return;
  const float scale = std::min(w / eng::kCanvasWidth, h / eng::kCanvasHeight);
  ImGui::SetNextWindowPos(ImVec2(w - 330 * scale, h - 116 * scale));  // above the HUD's pause hint
  ImGui::SetNextWindowSize(ImVec2(310 * scale, 56 * scale));
  ImGui::Begin("##quality", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoNav);
  ImGui::SetWindowFontScale(scale * 0.8f);
  std::string shown;
  const std::string label(eng::textsOf(e).show(std::string("Graphics: ") + qualityName(r.quality()) + "  (G)", shown));
  if (ImGui::Button(label.c_str(), ImVec2(300 * scale, 44 * scale)))
    r.setQuality(r.quality() == Quality::High ? Quality::Low : Quality::High);
  ImGui::End();
}

// The debug view's caption: the camera the picture is seen through.
void drawCameraName(const std::string& name, float w, float h) {
  const float scale = std::min(w / eng::kCanvasWidth, h / eng::kCanvasHeight);
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  // Two pieces rather than one joined text: nothing is allocated for it frame by frame.
  const char* label = "camera: ";
  const float size = ImGui::GetFont()->FontSize * scale * 0.75f;
  const ImVec2 ls = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0, label);
  const ImVec2 ns = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0, name.c_str());
  const ImVec2 at((w - ls.x - ns.x) * 0.5f, h - ls.y - 8 * scale);
  dl->AddRectFilled(ImVec2(at.x - 6, at.y - 3), ImVec2(at.x + ls.x + ns.x + 6, at.y + ls.y + 3), IM_COL32(0, 0, 0, 170));
  dl->AddText(ImGui::GetFont(), size, at, IM_COL32(120, 230, 255, 255), label);
  dl->AddText(ImGui::GetFont(), size, ImVec2(at.x + ls.x, at.y), IM_COL32(120, 230, 255, 255), name.c_str());
}

// A scene that failed to load again: its error across the top until a save loads.
void drawLoadError(const std::string& error, float w, float h) {
  const float scale = std::min(w / eng::kCanvasWidth, h / eng::kCanvasHeight);
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  const std::string text = "Cannot load the saved scene (still playing the last good one):\n" + error;
  const float size = ImGui::GetFont()->FontSize * scale * 0.7f;
  const float wrap = w - 40 * scale;
  const ImVec2 ts = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, wrap, text.c_str());
  dl->AddRectFilled(ImVec2(0, 0), ImVec2(w, ts.y + 24 * scale), IM_COL32(90, 0, 0, 225));
  dl->AddText(ImGui::GetFont(), size, ImVec2(20 * scale, 12 * scale), IM_COL32(255, 235, 225, 255), text.c_str(),
              nullptr, wrap);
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
  /// Runs one frame; false once the run is over (its exit status is then status()). In step
  /// mode one call runs the commands that are waiting, or advances one frame they asked for,
  /// or draws the current frame again while it waits for more.
  bool frame();
  /// Writes the dump and the recording; returns the exit status.
  int tearDown();
  int status() const { return exitStatus; }

 private:
  // The phases of setUp: the window and GL context; ImGui and the font; the engine wired and
  // the first scene loaded. A non-zero result is the process exit status.
  int openWindow();
  void startUi();
  int wireEngine();
  void parseInjected();
  void close();
  /// Events to input, one engine frame, the picture and the swap.
  bool advanceFrame();
  void handleEvents();
  /// The 3D view, the debug view and the UI of the current state, into the back buffer.
  /// `clicks`: this frame's injected button clicks happen between the UI and the overlays.
  void drawPicture(int w, int h, bool clicks);
  /// Loads the current scene again from its file (after a save), keeping the player's pose.
  void reload();
  bool stepFrame();
  void runCommand(const std::string& line);
  void reply(const std::string& line);
  bool readCommands(int waitMs);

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
  SoundFile soundFile;         // --sound: the loopback mix written here
  double soundOwed = 0;        // frames of sound not yet rendered (a fraction of one)
  std::vector<float> soundBuf;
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
  // The debug view (F3, or the setting "debugView").
  bool debugView = false;
  DebugLines debugLines;
  LinePass linePass;
  std::vector<LineVertex> debugVertices;
  // Live reload: the build list and its scenes, watched while the player runs.
  std::optional<SceneWatch> watch;
  std::string loadError;  // the last reload's error, shown until a reload succeeds
  // Step mode: commands from the standard input, the frames they still ask for, and the
  // input events waiting for the next frame.
  std::string input;
  std::vector<std::string> commands;
  size_t nextCommand = 0;
  bool inputClosed = false;
  int pendingFrames = 0;
  std::vector<SDL_Event> scripted;
  int stepPointerX = 0, stepPointerY = 0;  // where the last command put the pointer
  std::chrono::steady_clock::time_point lastIdleDraw;
};

// Events made by the step mode's commands and by --inject carry this window id; in step mode
// the window's own input is dropped so that only the commands play.
constexpr Uint32 kScriptedWindow = 0xfffffff0u;

void markScripted(SDL_Event& ev) {
  if (ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP) ev.key.windowID = kScriptedWindow;
  else if (ev.type == SDL_MOUSEMOTION) ev.motion.windowID = kScriptedWindow;
  else if (ev.type == SDL_MOUSEBUTTONDOWN || ev.type == SDL_MOUSEBUTTONUP) ev.button.windowID = kScriptedWindow;
}

// Input that comes from the window rather than from a command.
bool isWindowInput(const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: return ev.key.windowID != kScriptedWindow;
    case SDL_MOUSEMOTION: return ev.motion.windowID != kScriptedWindow;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return ev.button.windowID != kScriptedWindow;
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
    case SDL_MOUSEWHEEL:
    case SDL_CONTROLLERAXISMOTION:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_JOYAXISMOTION:
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
    case SDL_JOYHATMOTION:
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: return true;
    default: return false;
  }
}

int Player::openWindow() {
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
  return 0;
}

void Player::startUi() {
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
}

int Player::wireEngine() {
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
  // A settings file may fix the seed (tests that compare pictures); a play takes the clock's.
  if (const std::string s = engine.setting("seed"); !s.empty()) {
    seed = std::stoull(s);
    engine.random().seed(seed);
  }
  loadTexts(engine, buildFile);
  const std::vector<eng::BuildEntry>& list = engine.buildList();
  if (Quality q; parseQuality(engine.setting("quality"), q)) renderer.setQuality(q);
  first = opt.scene.empty() ? list.front().name : opt.scene;
  if (auto e2 = engine.loadSceneNow(first); !e2.ok()) {
    engine.log().error(e2.message());
    return 2;
  }
  if (opt.hooks) opt.hooks->ready(engine);
  return 0;
}

int Player::setUp() {
  // The console shows warnings and errors; the file has every line.
  if (eng::Status st = engine.log().openFile(defaultLogPath()); !st.ok())
    std::cerr << "horror-escape: " << st.message() << "\n";
  else std::cout << "horror-escape: log file " << engine.log().filePath() << std::endl;
  if (!opt.verbose) engine.log().setConsoleLevel(eng::LogLevel::Warning);
  buildFile = opt.buildFile.empty() ? opt.scenesDir + "/build.json" : opt.buildFile;
  sceneFolder = fs::path(buildFile).parent_path().string();
  if (int st = openWindow(); st != 0) return st;

  startUi();

  std::string err;
  if (!renderer.init(opt.gles, err)) {
    std::cerr << "horror-escape: the renderer cannot start: " << err << "\n";
    return 1;
  }
  state.renderer = &renderer;

  if (int st = wireEngine(); st != 0) return st;

  const std::string vol = engine.setting("volume");
  const AudioOptions sound{vol.empty() ? 1.0f : std::stof(vol), engine.setting("hrtf") == "1"};
  if (opt.sound.empty()) {
    audio.open(sound, std::cerr);
  } else if (!audio.openLoopback(sound, 48000)) {
    std::cerr << "horror-escape: --sound: OpenAL's loopback device did not open\n";
    return 2;
  } else if (std::string e = soundFile.open(opt.sound, audio.rate()); !e.empty()) {
    std::cerr << "horror-escape: --sound: " << e << "\n";
    return 2;
  }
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
  debugView = engine.setting("debugView") == "1";
  if (!linePass.init(opt.gles, err)) std::cerr << "horror-escape: the debug view cannot draw: " << err << "\n";
  // A recorded play is replayed from the files as they were: a reload would not be in it.
  if (opt.record.empty()) watch.emplace(buildFile);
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

bool Player::frame() { return opt.step ? stepFrame() : advanceFrame(); }

void Player::handleEvents() {
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    // In step mode only the commands play: the window's keys, pointer and pads are dropped.
    if (opt.step && isWindowInput(ev)) continue;
    // The texts that name keys follow the input the player last used.
    if (const auto kind = inputKindOf(ev)) eng::textsOf(engine).input = *kind;
    if (opt.hooks && opt.hooks->event(engine, ev)) continue;
    ImGui_ImplSDL2_ProcessEvent(&ev);
    if (ev.type == SDL_QUIT) running = false;
    else if (ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_F11 && !ev.key.repeat) {
      fullscreen = !fullscreen;
      SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    } else if (ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_F3 && !ev.key.repeat) {
      debugView = !debugView;
    } else if (ev.type == SDL_CONTROLLERDEVICEADDED) {
      if (SDL_GameController* p = SDL_GameControllerOpen(ev.cdevice.which)) pads.push_back(p);
    } else if (ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_g && !ev.key.repeat && pauseShown(engine) &&
               !eng::topModalPanel(engine)) {
      renderer.setQuality(renderer.quality() == Quality::High ? Quality::Low : Quality::High);
    } else if (pointerEvent(state, engine, window, ev)) {
      // The UI took the click: it does not reach the game's input as well.
    } else if ((uiOpen || engine.input().cursorLock() != eng::CursorLock::Locked) && navigate(state, engine, ev)) {
      // A panel is open: arrows, Tab and the pad's cross move the UI focus; Enter or A clicks it.
    } else if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
      // A step run's keys are held until a command lets them go, wherever the focus is.
      if (!opt.step) controls.reset(engine.input());
    } else {
      controls.handle(ev, engine.input());
    }
  }
}

void Player::drawPicture(int w, int h, bool clicks) {
  const int frame = frameCount - 1;  // the frame just run
  auto injectClicks = [&] {
    if (!clicks) return;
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
  };
  if (state.unstarted) {
    // A scene loaded at the end of this frame runs its start steps in the next: until then its
    // panels are as the file has them, all up together. A black frame, as a cut between screens.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    injectClicks();
    return;
  }
  renderer.renderTargets(engine);
  renderer.draw(engine, w, h);
  if (debugView)
    if (eng::Camera* cam = eng::Camera::main(engine)) {
      debugLines.gather(engine, debugVertices);
      linePass.draw(viewProjection(*cam, w, h), debugVertices, w, h);
    }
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
  state.clickedUnseen = false;  // the UI as it stands now is what the player sees
  injectClicks();
  drawRewardOverlay(engine, static_cast<float>(w), static_cast<float>(h));
  drawQualityOption(engine, renderer, static_cast<float>(w), static_cast<float>(h));
  if (debugView) drawCameraName(liveCameraName(engine), static_cast<float>(w), static_cast<float>(h));
  if (!loadError.empty()) drawLoadError(loadError, static_cast<float>(w), static_cast<float>(h));
  if (opt.hooks) opt.hooks->drawOverlay(engine, static_cast<float>(w), static_cast<float>(h));
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

bool Player::advanceFrame() {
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
  // A saved scene is taken in before the frame that would run on the old one.
  if (watch && watch->poll(engine.activeScene().name())) reload();
  for (auto it = injected.equal_range(frame + 1); it.first != it.second; ++it.first) {
    SDL_Event ev = it.first->second;
    markScripted(ev);
    SDL_PushEvent(&ev);
  }
  for (SDL_Event& ev : scripted) SDL_PushEvent(&ev);
  scripted.clear();
  recorder.frame = frame;
  handleEvents();
  int w, h;
  SDL_GL_GetDrawableSize(window, &w, &h);
  eng::mediaOf(engine).screenWidth = w;
  eng::mediaOf(engine).screenHeight = h;
  const auto now = std::chrono::steady_clock::now();
  const double dt = opt.frames > 0 || opt.step ? 1.0 / 60 : std::chrono::duration<double>(now - last).count();
  last = now;
  recorder.dts.push_back(dt);
  controls.frameMouse(static_cast<float>(dt), SDL_GetRelativeMouseMode() == SDL_TRUE || state.pointerLocked, engine.input());
  const uint64_t loadsBefore = engine.extension<SceneLoads>().count;
  engine.frame(dt);
  state.unstarted = engine.extension<SceneLoads>().count != loadsBefore;
  if (engine.quitRequested()) running = false;
  uiOpen = uiWantsPointer(engine);
  // A step run never takes the pointer: the tester keeps it while looking.
  state.pointerLocked = engine.input().cursorLock() == eng::CursorLock::Locked && !uiOpen;
  const bool locked = state.pointerLocked && !opt.step;
  SDL_SetRelativeMouseMode(locked ? SDL_TRUE : SDL_FALSE);
  SDL_ShowCursor(engine.input().cursorVisible() || uiOpen || opt.step ? SDL_ENABLE : SDL_DISABLE);
  audio.sync(engine);
  if (soundFile.isOpen()) {
    // The loopback mixes only when asked: this frame's game time of sound, fractions carried.
    soundOwed += dt * audio.rate();
    const int n = static_cast<int>(soundOwed);
    soundOwed -= n;
    soundBuf.resize(2 * static_cast<size_t>(n));
    audio.render(soundBuf.data(), n);
    soundFile.append(soundBuf.data(), n);
  }
  if (opt.hooks) opt.hooks->afterFrame(engine, w, h, locked);

  frameCount = frame + 1;
  drawPicture(w, h, true);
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

void Player::reload() {
  const std::string name = engine.activeScene().name();
  eng::Vec3 position(0);
  eng::Quat rotation(1, 0, 0, 0);
  const eng::GameObject* p = engine.findWithTag("Player");
  const bool hadPlayer = p != nullptr;
  if (p) {
    position = p->position();
    rotation = p->rotation();
  }
  // The list is read again too (it may name other files now); on any error the old list and
  // the running scene stay, and the error shows on screen until a save loads.
  std::vector<eng::BuildEntry> list;
  eng::Status st = eng::loadBuildList(engine, buildFile, list);
  if (st.ok() && list.empty()) st = eng::Status::error(fs::path(buildFile).filename().string() + ": the build list names no scene");
  if (st.ok()) {
    std::vector<eng::BuildEntry> old = engine.buildList();
    engine.setBuildList(std::move(list));
    st = engine.loadSceneNow(name);
    if (!st.ok()) engine.setBuildList(std::move(old));
  }
  if (!st.ok()) {
    loadError = st.message();
    engine.log().error("reload: " + st.message());
    return;
  }
  loadError.clear();
  if (hadPlayer)
    if (eng::GameObject* again = engine.findWithTag("Player")) {
      again->setPosition(position);
      again->setRotation(rotation);
    }
  engine.log().info("reload: " + name);
}

void Player::reply(const std::string& line) { std::cout << line << std::endl; }

// Takes what the standard input has, waiting up to `waitMs` for something; false when nothing
// came. The end of the input ends the run once its commands are done.
bool Player::readCommands(int waitMs) {
  if (inputClosed) return false;
  pollfd in{STDIN_FILENO, POLLIN, 0};
  if (::poll(&in, 1, waitMs) <= 0) return false;
  char buf[4096];
  const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
  if (n <= 0) {
    inputClosed = true;
    if (!input.empty()) commands.push_back(std::move(input));
    input.clear();
    return true;
  }
  input.append(buf, static_cast<size_t>(n));
  for (size_t nl; (nl = input.find('\n')) != std::string::npos; input.erase(0, nl + 1))
    commands.push_back(input.substr(0, nl));
  return true;
}

void Player::runCommand(const std::string& line) {
  StepCommand c;
  bool skip = false;
  if (const std::string err = parseStepCommand(line, c, skip); !err.empty()) {
    reply("error: " + err);
    return;
  }
  if (skip) return;
  SDL_Event ev{};
  switch (c.kind) {
    case StepCommand::Kind::Down:
    case StepCommand::Kind::Up:
      ev.type = c.kind == StepCommand::Kind::Down ? SDL_KEYDOWN : SDL_KEYUP;
      ev.key.keysym.sym = c.key;
      ev.key.keysym.scancode = SDL_GetScancodeFromKey(c.key);
      markScripted(ev);
      scripted.push_back(ev);
      reply("ok");
      return;
    case StepCommand::Kind::Look:
      // Sideways motion with the pointer left where it is: it turns the player while play
      // holds the pointer, as a mouse does.
      ev.type = SDL_MOUSEMOTION;
      ev.motion.x = stepPointerX;
      ev.motion.y = stepPointerY;
      ev.motion.xrel = c.x;
      markScripted(ev);
      scripted.push_back(ev);
      reply("ok");
      return;
    case StepCommand::Kind::Move:
    case StepCommand::Kind::Click:
      stepPointerX = c.x;
      stepPointerY = c.y;
      ev.type = SDL_MOUSEMOTION;
      ev.motion.x = c.x;
      ev.motion.y = c.y;
      markScripted(ev);
      scripted.push_back(ev);
      if (c.kind == StepCommand::Kind::Click) {
        // A left click at the point, as a pointer makes it: press and release.
        ev = SDL_Event{};
        ev.button.button = SDL_BUTTON_LEFT;
        ev.button.x = c.x;
        ev.button.y = c.y;
        ev.type = SDL_MOUSEBUTTONDOWN;
        markScripted(ev);
        scripted.push_back(ev);
        ev.type = SDL_MOUSEBUTTONUP;
        scripted.push_back(ev);
      }
      reply("ok");
      return;
    case StepCommand::Kind::Button:
      injectedClicks.emplace(frameCount + 1, c.text);
      reply("ok");
      return;
    case StepCommand::Kind::Frames:
      pendingFrames = c.frames;
      return;  // answered when the frames have run
    case StepCommand::Kind::Screenshot: {
      int w, h;
      SDL_GL_GetDrawableSize(window, &w, &h);
      drawPicture(w, h, false);
      const bool ok = writeScreenshot(c.text, w, h);
      SDL_GL_SwapWindow(window);
      lastIdleDraw = std::chrono::steady_clock::now();
      reply(ok ? "ok" : "error: screenshot: cannot write " + c.text);
      return;
    }
    case StepCommand::Kind::Dump:
      if (c.text.empty()) {
        std::cout << eng::dumpState(engine).dump() << "\n";
        reply("ok");
      } else {
        std::ofstream out(c.text);
        out << eng::dumpState(engine).dump() << "\n";
        reply(out.good() ? "ok" : "error: dump: cannot write " + c.text);
      }
      return;
    case StepCommand::Kind::Quit:
      reply("ok");
      running = false;
      return;
  }
}

bool Player::stepFrame() {
  if (pendingFrames > 0) {
    --pendingFrames;
    const bool go = advanceFrame();
    lastIdleDraw = std::chrono::steady_clock::now();
    if (!go) pendingFrames = 0;
    if (pendingFrames == 0) reply(go ? "ok frame " + std::to_string(frameCount) : "ended at frame " + std::to_string(frameCount));
    return go;
  }
  readCommands(0);
  while (pendingFrames == 0 && running && nextCommand < commands.size()) runCommand(commands[nextCommand++]);
  if (nextCommand == commands.size()) {
    commands.clear();
    nextCommand = 0;
  }
  if (!running || pendingFrames > 0) return running;
  if (inputClosed && commands.empty()) return false;
  // Waiting: the window's own events (closing it, resizing), and the current frame drawn
  // again a few times a second so that the window keeps showing it.
  handleEvents();
  if (!running) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastIdleDraw > std::chrono::milliseconds(100)) {
    int w, h;
    SDL_GL_GetDrawableSize(window, &w, &h);
    drawPicture(w, h, false);
    SDL_GL_SwapWindow(window);
    lastIdleDraw = now;
  }
  readCommands(16);
  return running;
}

int Player::tearDown() {
  if (std::string e = soundFile.close(); !e.empty()) std::cerr << "horror-escape: --sound: " << e << "\n";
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

// The shell's scene-side behaviour: the first-launch splash and the store-build start screen,
// the home screen's start button, the ad triggers (ShowAD, showYSAd), the treasure-chest
// popup, and the small popups (not enough coins, eye care).
#pragma once

#include <functional>

#include "engine/core/event.h"
#include "engine/media/ui.h"

class Splansh2024 : public eng::ComponentOf<Splansh2024> {
 public:
  static constexpr const char* kTypeName = "Splansh2024";
  static void describe(eng::TypeBuilder<Splansh2024>& b);
  /// The splash has run once in this run (not stored).
  static bool isNoFirst(eng::Engine& e);
  void policyShow();
  void start() override;
};

class TarqStart : public eng::ComponentOf<TarqStart> {
 public:
  static constexpr const char* kTypeName = "TarqStart";
  static void describe(eng::TypeBuilder<TarqStart>& b);
  int m_index = 0;  ///< 0: moves on to "Policy" by itself after 2 s; otherwise waits for Agree.
  void OpenPolicy() { engine().loadScene("Policy"); }
  void Agree();
  void start() override;
};

class homeSrc : public eng::ComponentOf<homeSrc> {
 public:
  static constexpr const char* kTypeName = "homeSrc";
  static void describe(eng::TypeBuilder<homeSrc>& b);
  /// Loads the level named by the stored "Level" plus one ("1" when nothing is stored).
  void 开始游戏();
};

class ShowAD : public eng::ComponentOf<ShowAD> {
 public:
  static constexpr const char* kTypeName = "ShowAD";
  static void describe(eng::TypeBuilder<ShowAD>& b);
  eng::Ref<eng::GameObject> monster;  ///< Hidden for 10 game seconds by the monster reward.
  bool isEnableShow = false;
  bool isDiffrentShow = false;

  void ShowYS();
  void ShowCustomAd() { ShowYS(); }
  void ShowJlVideo();
  void MonsterJL();
  void Show_JL(std::function<void()> action);
  void ShowMonster();
  void CloseMonster();
  void 首页() { engine().loadScene("Home"); }
  void CleanPackageData();
  void StartGame();
  void onEnable() override;
};

class showYSAd : public eng::ComponentOf<showYSAd> {
 public:
  static constexpr const char* kTypeName = "showYSAd";
  static void describe(eng::TypeBuilder<showYSAd>& b);
  std::vector<eng::Ref<eng::Button>> objs;
  void OnClick();
  void start() override;
};

class BaoXiangClick : public eng::ComponentOf<BaoXiangClick> {
 public:
  static constexpr const char* kTypeName = "BaoXiangClick";
  static void describe(eng::TypeBuilder<BaoXiangClick>& b);
  eng::Ref<eng::Slider> m_slider;
  float valueReduceRate = 0.5f;  ///< Per game second.
  eng::Event ue;                 ///< Fired when the chest closes.
  std::function<void()> act;     ///< Run after ue, when another component sets it.
  float noClickTime = 0;
  bool autoClose = false;
  void CloseThis();
  void start() override { autoClose = true; }
  void update() override;

 private:
  bool closed_ = false;
};

class NoCoin : public eng::ComponentOf<NoCoin> {
 public:
  static constexpr const char* kTypeName = "NoCoin";
  static void describe(eng::TypeBuilder<NoCoin>& b);
  void FadeOut() { object().setActive(false); }
  void onEnable() override { invoke("FadeOut", 2); }
};

class HuYan : public eng::ComponentOf<HuYan> {
 public:
  static constexpr const char* kTypeName = "HuYan";
  static void describe(eng::TypeBuilder<HuYan>& b);
  void 开启护眼();
};

class OnHuYanClose : public eng::ComponentOf<OnHuYanClose> {
 public:
  static constexpr const char* kTypeName = "OnHuYanClose";
  void onEnable() override { engine().setTimeScale(0); }
  void onDisable() override { engine().setTimeScale(1); }
};

// The collection puzzle: collectibles count themselves into the tally at their start and
// are picked up by walking into them; the tally fires its completion event once; the
// display shows "collected/total".
#pragma once

#include "engine/core/event.h"
#include "engine/media/animation.h"
#include "engine/media/audio.h"
#include "engine/media/ui.h"
#include "engine/physics/physics.h"

class PuzzleCountHUD;

class PuzzleObjectCounter : public eng::ComponentOf<PuzzleObjectCounter> {
 public:
  static constexpr const char* kTypeName = "PuzzleObjectCounter";
  static void describe(eng::TypeBuilder<PuzzleObjectCounter>& b);

  int maxCount = 0;      ///< The total; each collectible adds 1; 1000 once all are collected.
  int currentCount = 0;  ///< Collected so far.
  eng::Ref<eng::GameObject> collectionImage;
  eng::Event allObjectsCollected;  ///< Invoked once, at the last pick-up.

  void Collect();
  void start() override { currentCount = 0; }
};

class PuzzleObjectCollectee : public eng::ComponentOf<PuzzleObjectCollectee> {
 public:
  static constexpr const char* kTypeName = "PuzzleObjectCollectee";
  static void describe(eng::TypeBuilder<PuzzleObjectCollectee>& b);

  eng::Ref<PuzzleObjectCounter> counter;  ///< Designer reference; then the one on "collectobjs".
  eng::Ref<eng::Animation> anim;          ///< Pick-up effect.
  eng::Ref<eng::AudioSource> pickupSFX;

  void start() override;
  void onTriggerEnter(eng::Collider& other) override;

 private:
  eng::Sequence Despawn();
};

class PuzzleCountHUD : public eng::ComponentOf<PuzzleCountHUD> {
 public:
  static constexpr const char* kTypeName = "PuzzleCountHUD";
  static void describe(eng::TypeBuilder<PuzzleCountHUD>& b);

  eng::Ref<eng::GameObject> image;  ///< The collection picture of the counter last shown.
  eng::Ref<eng::Text> text;

  /// The level's display (set when it is created), per engine.
  static PuzzleCountHUD* instance(eng::Engine& e);
  void UpdateUI(PuzzleObjectCounter& poc);
  void awake() override;
};

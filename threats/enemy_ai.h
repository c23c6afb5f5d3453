// The sight-based patrol enemy: walks a closed route of waypoints with waits, looks for the
// player in a cone within a radius with a clear line, runs to where it last saw the player,
// waits there and returns to its route once the wait is over and the player is far enough.
#pragma once

#include "engine/navigation/navigation.h"
#include "engine/physics/physics.h"
#include "threats/found_player.h"

class enemyAI : public eng::ComponentOf<enemyAI> {
 public:
  static constexpr const char* kTypeName = "enemyAI";
  static void describe(eng::TypeBuilder<enemyAI>& b);

  eng::Ref<eng::GameObject> player;
  eng::Ref<eng::NavMeshAgent> enemyAgent;
  float startWaitTime = 4;  ///< Game seconds at each waypoint, and after a chase.
  float speedWalk = 6;
  float speedRun = 9;
  float viewRadius = 15;
  float viewAngle = 90;  ///< Full opening of the view cone, degrees.
  uint32_t playerMask = 0;
  uint32_t obstacleMask = 0;
  std::vector<eng::Ref<eng::GameObject>> waypoints;
  int m_CurrentWaypointIndex = 0;
  eng::Vec3 m_PlayerPos{0};
  float m_WaitTime = 0;
  bool m_PlayerInRange = false;
  bool m_IsPatrol = true;

  void NextPoint();
  void loaded() override;
  void start() override;
  void update() override;

 private:
  void look();
  void patrol();
  void chase();
  void move(float speed);
  void stop();
  void setDestination(eng::Vec3 p);
  std::vector<eng::Collider*> found_;
  eng::NearSet near_;  // the view test's neighbourhood, kept between looks
  FoundPlayer tagged_;  // the tagged player the chase measures to, found again only when gone
};

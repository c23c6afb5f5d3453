// The view test, the patrol step and the chase step.
#include "threats/enemy_ai.h"

#include <cmath>

#include "engine/core/describe.h"

// Registers the component's members under their names, with units and limits, and adds the checks
// that the patrol and the agent calls depend on.
void enemyAI::describe(eng::TypeBuilder<enemyAI>& b) {
  b.state("player", &enemyAI::player);
  b.state("enemyAgent", &enemyAI::enemyAgent);
  b.field("startWaitTime", &enemyAI::startWaitTime).unit("game seconds").min(0);
  b.field("speedWalk", &enemyAI::speedWalk).unit("metres per game second").min(0);
  b.field("speedRun", &enemyAI::speedRun).unit("metres per game second").min(0);
  b.field("viewRadius", &enemyAI::viewRadius).unit("metres").min(0);
  b.field("viewAngle", &enemyAI::viewAngle).unit("degrees, the whole cone").min(0).max(360);
  b.field("playerMask", &enemyAI::playerMask).unit("layer bits");
  b.field("obstacleMask", &enemyAI::obstacleMask).unit("layer bits");
  b.field("waypoints", &enemyAI::waypoints);
  b.state("m_CurrentWaypointIndex", &enemyAI::m_CurrentWaypointIndex);
  b.state("m_PlayerPos", &enemyAI::m_PlayerPos);
  b.state("m_WaitTime", &enemyAI::m_WaitTime);
  b.state("m_PlayerInRange", &enemyAI::m_PlayerInRange);
  b.state("m_IsPatrol", &enemyAI::m_IsPatrol);
  b.op("NextPoint", &enemyAI::NextPoint);
  // patrol() returns at once on an empty route, so an enemy without waypoints would get no
  // destination until it noticed someone.
  b.check("waypoints", "the enemy needs at least one waypoint", [](const enemyAI& e) { return !e.waypoints.empty(); });
  b.check("waypoints", "every waypoint must name an object", [](const enemyAI& e) {
    for (const auto& w : e.waypoints)
      if (!w) return false;
    return true;
  });
  b.check("enemyAgent", "the enemy's object needs a NavMeshAgent",
          [](const enemyAI& e) { return e.object().getComponent<eng::NavMeshAgent>() != nullptr; });
}

// Reserves the buffers that look() refills each frame, so an ordinary look does not have to grow
// them.
void enemyAI::loaded() {
  found_.reserve(16);
  near_.still.reserve(256);
}

// Puts the patrol into its first state: full wait, first waypoint, walking pace. The player may be
// missing here, and look() checks for that before using it.
void enemyAI::start() {
  player = engine().findWithTag("Player");
  m_PlayerPos = eng::Vec3(0);
  m_IsPatrol = true;
  m_PlayerInRange = false;
  m_WaitTime = startWaitTime;
  m_CurrentWaypointIndex = 0;
  enemyAgent = object().getComponent<eng::NavMeshAgent>();
  move(speedWalk);
  if (!waypoints.empty() && waypoints[0]) setDestination(waypoints[0]->position());
}

// Undoes both halves of stop(). Setting the speed alone would leave a waiting agent halted.
void enemyAI::move(float speed) {
  if (auto* a = enemyAgent.get()) {
    a->isStopped = false;
    a->speed = speed;
  }
}

void enemyAI::stop() {
  if (auto* a = enemyAgent.get()) {
    a->isStopped = true;
    a->speed = 0;
  }
}

void enemyAI::setDestination(eng::Vec3 p) {
  if (auto* a = enemyAgent.get()) a->setDestination(p);
}

// Wraps at the end of the route: with three waypoints, index 2 becomes 3 % 3 = 0. The index
// advances even if the waypoint no longer resolves, and the old destination then stays.
void enemyAI::NextPoint() {
  if (waypoints.empty()) return;
  m_CurrentWaypointIndex = (m_CurrentWaypointIndex + 1) % static_cast<int>(waypoints.size());
  if (eng::GameObject* w = waypoints[static_cast<size_t>(m_CurrentWaypointIndex)].get()) setDestination(w->position());
}

// Looking comes first, so a sighting turns into a chase step within the same frame.
void enemyAI::update() {
  look();
  if (m_IsPatrol) patrol();
  else chase();
}

// Tests what lies within viewRadius on playerMask: first the angle to the object's position, then
// a ray for obstacles. A clear sighting ends the patrol, and chase() alone can bring it back.
void enemyAI::look() {
  auto& physics = eng::physicsOf(engine());
  const eng::Vec3 p = object().position();
  physics.overlapSphere(p, viewRadius, playerMask, found_, eng::QueryTriggers::Collide, near_);
  const eng::Vec3 fwd = object().forward();
  for (eng::Collider* c : found_) {
    const eng::Vec3 t = c->object().position();
    const eng::Vec3 delta = t - p;
    const float len = glm::length(delta);
    // At practically zero distance there is no direction to normalise. The zero vector makes sq 0
    // and the angle 0 below, so a target at the enemy's own position counts as straight ahead.
    const eng::Vec3 dir = len <= 1e-5f ? eng::Vec3(0) : delta / len;
    const float sq = glm::dot(fwd, fwd) * glm::dot(dir, dir);
    // Rounding can push the cosine slightly beyond 1, where acos gives NaN, hence the clamp. The
    // factor turns radians into degrees.
    const float angle =
        sq < 1e-15f ? 0.0f : std::acos(std::clamp(glm::dot(fwd, dir) / std::sqrt(sq), -1.0f, 1.0f)) * 57.29578f;
    // viewAngle is the whole opening, so 90 allows less than 45 degrees to either side.
    if (angle < viewAngle * 0.5f) {
      // The ray ends at the target, so an obstacle behind it does not block the view.
      if (physics.raycast(p, dir, len, obstacleMask)) {
        m_PlayerInRange = false;
      } else {
        m_PlayerInRange = true;
        if (m_IsPatrol) {
          engine().trace("notice", object(), " sees \"" + c->object().path() + "\"");
          engine().trace("chase", object(), " starts");
        }
        m_IsPatrol = false;
      }
    }
    // The overlap can touch a collider's edge while its object's position lies farther out, for
    // example at 15.3 m with a radius of 15. Such a target does not count as in range.
    if (len > viewRadius) m_PlayerInRange = false;
  }
  // The position is stored only while the flag is set. Once it is cleared, chase() keeps running
  // to the last stored point.
  if (m_PlayerInRange)
    if (eng::GameObject* pl = player.get()) m_PlayerPos = pl->position();
}

// Renews the destination each frame, so a waypoint that moves is followed. On arrival the agent
// stands while m_WaitTime runs down: from 4 s with 0.5 s frames it takes eight frames, and the
// ninth sends it on.
void enemyAI::patrol() {
  if (waypoints.empty()) return;
  if (eng::GameObject* w = waypoints[static_cast<size_t>(m_CurrentWaypointIndex)].get()) setDestination(w->position());
  eng::NavMeshAgent* a = enemyAgent.get();
  if (!a || a->remainingDistance() > a->stoppingDistance) return;
  if (m_WaitTime <= 0) {
    NextPoint();
    move(speedWalk);
    m_WaitTime = startWaitTime;
  } else {
    stop();
    m_WaitTime -= engine().deltaTime();
  }
}

// Runs to m_PlayerPos and decides there by the distance d to the player. Below 2.5 m it neither
// halts nor counts down, from 2.5 m it stands and waits, and from 6 m with the wait over it
// returns to its route. At 4 m it stays on even after the wait has run out.
void enemyAI::chase() {
  move(speedRun);
  setDestination(m_PlayerPos);
  eng::NavMeshAgent* a = enemyAgent.get();
  if (!a || a->remainingDistance() > a->stoppingDistance) return;
  eng::GameObject* pl = tagged_.get(engine());
  // Without an active tagged player the distance is infinite, so a hidden player does not hold the
  // enemy back from its patrol.
  const float d = pl ? glm::distance(object().position(), pl->position()) : INFINITY;
  if (m_WaitTime <= 0 && d >= 6) {
    engine().trace("chase", object(), " ends: back to the patrol");
    m_IsPatrol = true;
    move(speedWalk);
    m_WaitTime = startWaitTime;
    // The index was not touched during the chase, so the route resumes at the waypoint it was
    // interrupted on.
    if (!waypoints.empty())
      if (eng::GameObject* w = waypoints[static_cast<size_t>(m_CurrentWaypointIndex)].get()) setDestination(w->position());
  } else if (d >= 2.5f) {
    stop();
    m_WaitTime -= engine().deltaTime();
  }
}

// The type description of this file's component.
template const eng::TypeInfo& eng::typeOf<enemyAI>();

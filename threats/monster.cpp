// Patrol, idle waits, detection, chase and the kill.
#include "threats/monster.h"

#include <iomanip>
#include <sstream>

#include "engine/media/fields.h"
#include "level/game_manager.h"
#include "player/cameras.h"
#include "player/player_movement.h"
#include "world/teleport.h"

// Registers the monster's members, the operations other objects can call by name, and the checks
// for the components that start() looks up on the monster.
void Monster::describe(eng::TypeBuilder<Monster>& b) {
  b.state("enemyAI", &Monster::enemyAI);
  b.state("aiAnim", &Monster::aiAnim);
  b.state("player", &Monster::player);
  b.state("playerScript", &Monster::playerScript);
  b.state("managerScript", &Monster::managerScript);
  b.field("destinations", &Monster::destinations);
  b.field("walkSpeed", &Monster::walkSpeed).unit("metres per game second").min(0);
  b.field("chaseSpeed", &Monster::chaseSpeed).unit("metres per game second").min(0);
  b.field("minIdleTime", &Monster::minIdleTime).unit("game seconds").min(0);
  b.field("maxIdleTime", &Monster::maxIdleTime).unit("game seconds").min(0);
  b.state("idleTime", &Monster::idleTime);
  b.field("catchDistance", &Monster::catchDistance).unit("metres").min(0);
  b.state("isWalking", &Monster::isWalking);
  b.state("isChasing", &Monster::isChasing);
  b.state("currentDest", &Monster::currentDest);
  b.state("dest", &Monster::dest);
  b.state("randNum", &Monster::randNum);
  b.field("destinationAmount", &Monster::destinationAmount).unit("patrol points").min(0);
  b.state("aSource", &Monster::aSource);
  b.field("alertSFX", &Monster::alertSFX);
  b.field("killSFX", &Monster::killSFX);
  b.field("chaseSFXAnim", &Monster::chaseSFXAnim);
  b.field("chaseSFX", &Monster::chaseSFX);
  b.field("bgm", &Monster::bgm);
  b.field("caughtSFX", &Monster::caughtSFX);
  b.state("trigSphere", &Monster::trigSphere);
  b.op("ChasePlayer", &Monster::ChasePlayer);
  b.op("KillPlayer", &Monster::KillPlayer);
  b.op("StopChase", &Monster::StopChase);
  b.op("IncreaseAggro", &Monster::IncreaseAggro);
  b.check("destinations", "the monster needs at least one patrol point",
          [](const Monster& m) { return !m.destinations.empty(); });
  b.check("destinations", "every patrol point must name an object", [](const Monster& m) {
    for (const auto& d : m.destinations)
      if (!d) return false;
    return true;
  });
  // Here the check returns text: an empty string passes, anything else is the detail of the error,
  // such as " (5 for 3)". StopChase() draws an index below this amount.
  b.check("destinationAmount", "at most the number of patrol points", [](const Monster& m) {
    if (m.destinationAmount <= static_cast<int>(m.destinations.size())) return std::string();
    return " (" + std::to_string(m.destinationAmount) + " for " + std::to_string(m.destinations.size()) + ")";
  });
  b.check("minIdleTime", "must not exceed maxIdleTime", [](const Monster& m) { return m.minIdleTime <= m.maxIdleTime; });
  b.check("enemyAI", "the monster's object needs a NavMeshAgent",
          [](const Monster& m) { return m.object().getComponent<eng::NavMeshAgent>() != nullptr; });
  b.check("aSource", "the monster's object needs an AudioSource",
          [](const Monster& m) { return m.object().getComponent<eng::AudioSource>() != nullptr; });
  // This sphere is the monster's only sense. The chase begins, resumes and ends through its
  // trigger methods, so a solid sphere would leave the monster blind.
  b.check("trigSphere", "the monster's object needs a trigger SphereCollider", [](const Monster& m) {
    auto* s = m.object().getComponent<eng::SphereCollider>();
    return s && s->isTrigger;
  });
  b.check("LookAtSimple", "the kill turns the monster with a LookAtSimple",
          [](const Monster& m) { return m.object().getComponent<LookAtSimple>() != nullptr; });
  b.check("aiAnim", "the monster needs an Animator on it or below",
          [](const Monster& m) { return m.object().getComponentInChildren<eng::Animator>(true) != nullptr; });
  // Its trigger sphere is the notice range: a player who starts inside it is chased, and
  // usually caught, before the first step.
  b.warn("trigSphere", "the notice range (the trigger SphereCollider) should not reach the player's start",
         [](const Monster& m) -> std::string {
           auto* s = m.object().getComponent<eng::SphereCollider>();
           if (!s || !s->isTrigger || !m.object().scene()) return {};
           const eng::Mat4 w = m.object().localToWorld();
           // Takes the longest of the three axes as the scale of the sphere. A radius of 10 on an
           // object scaled 1, 1, 2 reaches 20 m.
           const float scale = std::max({glm::length(eng::Vec3(w[0])), glm::length(eng::Vec3(w[1])), glm::length(eng::Vec3(w[2]))});
           const eng::Vec3 centre = eng::Vec3(w * glm::vec4(s->center.get(), 1));
           for (const auto& o : m.object().scene()->objects()) {
             if (o->tag() != "Player") continue;
             const float d = glm::distance(centre, o->position());
             if (d <= s->radius * scale) {
               std::ostringstream out;
               out << std::setprecision(3) << ": \"" << o->path() << "\" starts " << d << " m from the monster, inside its "
                   << s->radius * scale << " m radius";
               return out.str();
             }
           }
           // An empty text means there is nothing to warn about.
           return {};
         });
}

void Monster::start() {
  player = engine().findWithTag("Player");
  if (eng::GameObject* p = player.get()) playerScript = p->getComponent<PlayerMovement>();
  managerScript = engine().findObjectOfType<GameManager>();
  enemyAI = object().getComponent<eng::NavMeshAgent>();
  aiAnim = object().getComponentInChildren<eng::Animator>(true);
  isWalking = true;
  if (!destinations.empty()) {
    // The number is used as an index without a further check, so the upper bound passed to range()
    // must be exclusive.
    randNum = engine().random().range(0, static_cast<int>(destinations.size()));
    currentDest = destinations[static_cast<size_t>(randNum)];
  }
  aSource = object().getComponent<eng::AudioSource>();
  trigSphere = object().getComponent<eng::SphereCollider>();
  // Set last, because onEnable() relies on the references filled in above.
  started_ = true;
}

// Switched off, the monster lost its contacts without a leave, so it came back still chasing
// and with no alert to announce it. It returns calm instead, at the patrol point farthest from
// the player, and a player inside its range is noticed afresh, alert and all.
void Monster::onEnable() {
  // The first activation comes before start(), when no references are known, and is left to
  // start().
  if (!started_) return;
  engine().trace("chase", object(), " back on patrol");
  isChasing = false;
  isWalking = true;
  cancelIdle();
  const eng::GameObject* p = player.get();
  eng::GameObject* farthest = nullptr;
  // Starts below any real distance, so the first valid point is accepted even at 0. Without a
  // player each distance is 0 and that first point stays chosen.
  float best = -1;
  for (const auto& d : destinations) {
    eng::GameObject* o = d.get();
    if (!o) continue;
    const float dist = p ? glm::distance(o->position(), p->position()) : 0;
    if (dist > best) {
      best = dist;
      farthest = o;
    }
  }
  if (!farthest) return;
  currentDest = farthest;
  dest = farthest->position();
  // The agent is warped so that it does not walk there from its old place. Without an agent the
  // object itself is moved.
  if (eng::NavMeshAgent* agent = enemyAI.get()) agent->warp(dest);
  else object().setPosition(dest);
}

// Clears the rival triggers before setting the wanted one, so that patrol, idle and chase do not
// stay requested side by side. A null animator is accepted and does nothing.
void Monster::trig(eng::Animator* a, std::initializer_list<eng::AnimatorParameter*> reset,
                   eng::AnimatorParameter* set) {
  if (!a) return;
  for (eng::AnimatorParameter* r : reset) a->ResetTrigger(r->id(*a));
  if (set) a->SetTrigger(set->id(*a));
}

// Two flags make up the state: isChasing runs the chase, isWalking the patrol, and with both down
// the monster stands idle. The chase is handled first, so a chase dropped in this frame continues
// as a patrol step at once.
void Monster::update() {
  eng::GameObject* p = tagged_.get(engine());
  // The component is looked up again only when the tagged player is another object or the stored
  // reference is empty.
  if (p != teleportOf_ || !teleport_) {
    teleport_ = p ? p->getComponent<PlayerTeleport>() : nullptr;
    teleportOf_ = p;
  }
  PlayerTeleport* tp = teleport_.get();
  eng::GameObject* anchor = player.get();
  // The player cannot be chased while inactive, as during hiding, or while a teleport is under
  // way. A chase is dropped in these cases whatever the distance. A player without a
  // PlayerTeleport is not held to the second condition.
  const bool unavailable = !p || (tp && !tp->canTeleport) || !anchor || !anchor->activeInHierarchy();
  eng::Animator* music = chaseSFXAnim.get();
  if (unavailable) {
    isWalking = true;
    isChasing = false;
  } else if (isChasing) {
    ChasePlayer();
    if (music) {
      music->SetTrigger(startChase_.id(*music));
      music->ResetTrigger(stopChase_.id(*music));
    }
  }
  if (!isWalking) return;
  if (music) {
    music->SetTrigger(stopChase_.id(*music));
    music->ResetTrigger(startChase_.id(*music));
  }
  eng::NavMeshAgent* agent = enemyAI.get();
  // Read again each step so that a moving patrol point is followed. If the point is gone, the last
  // known position remains the goal.
  if (eng::GameObject* d = currentDest.get()) dest = d->position();
  if (agent) {
    agent->setDestination(dest);
    agent->speed = walkSpeed;
  }
  trig(aiAnim.get(), {&chase_, &idle_}, &patrol_);
  // On arrival the agent's speed goes to 0 and isWalking is lowered, which keeps this block from
  // running again until something raises the flag, normally the end of StayIdle().
  if (agent && agent->remainingDistance() <= agent->stoppingDistance) {
    trig(aiAnim.get(), {&chase_, &patrol_}, &idle_);
    agent->speed = 0;
    restartIdle();
    isWalking = false;
  }
}

// Needed whenever a chase begins: a wait left running would raise isWalking at its end and mix
// patrol steps into the chase.
void Monster::cancelIdle() {
  for (auto h : idleWaits_) stopSequence(h);
  idleWaits_.clear();
}

void Monster::loaded() { idleWaits_.reserve(4); }

void Monster::startIdle() {
  // Handles of finished waits test false and are dropped here, so the list holds just the waits
  // that cancelIdle() still has to stop.
  std::erase_if(idleWaits_, [](const eng::SequenceHandle& h) { return !h; });
  if (auto h = startSequence(StayIdle())) idleWaits_.push_back(h);
}

// Waits a random stretch of game time, then picks a patrol point at random and sets the monster
// walking. The new point can be the one it is standing on, which simply leads to another wait.
eng::Sequence Monster::StayIdle() {
  idleTime = engine().random().range(minIdleTime, maxIdleTime);
  co_await eng::waitSeconds(idleTime);
  isWalking = true;
  if (!destinations.empty()) {
    randNum = engine().random().range(0, static_cast<int>(destinations.size()));
    currentDest = destinations[static_cast<size_t>(randNum)];
  }
}

// Starts the chase with the alert sound. The trace depends on the old isChasing, so it must come
// before the flag is raised.
void Monster::onTriggerEnter(eng::Collider& other) {
  if (other.object().tag() != "Player") return;
  // The line is built only when traces are kept: a notice in play then allocates nothing.
  if (engine().tracing()) engine().trace("notice", object(), " sees \"" + other.object().path() + "\"");
  if (!isChasing) engine().trace("chase", object(), " starts");
  if (auto* s = aSource.get()) {
    s->clip = alertSFX;
    s->Play();
    s->pitch = engine().random().range(1.0f, 1.3f);
  }
  isWalking = false;
  isChasing = true;
  cancelIdle();
}

// Takes the chase up again, without the alert, if something cleared it while the player is still
// in range. A StopChase() therefore lasts only if the player leaves or is switched off, as
// HidingPlace does straight after calling it.
void Monster::onTriggerStay(eng::Collider& other) {
  if (other.object().tag() != "Player") return;
  if (!isChasing) engine().trace("chase", object(), " starts again");
  isWalking = false;
  isChasing = true;
  cancelIdle();
}

// Sends the monster back towards its earlier patrol point at once. The wait started here runs
// alongside the walk and redirects it to a new random point when it ends.
void Monster::onTriggerExit(eng::Collider& other) {
  if (other.object().tag() != "Player") return;
  if (isChasing) engine().trace("chase", object(), " ends: the player left the notice range");
  isWalking = true;
  isChasing = false;
  startIdle();
}

// Renews the destination from the player's position each frame. The catch is measured in a
// straight line between the two positions, height included, not along the agent's path.
void Monster::ChasePlayer() {
  eng::GameObject* p = player.get();
  if (!p) return;
  dest = p->position();
  if (auto* agent = enemyAI.get()) {
    agent->setDestination(dest);
    agent->speed = chaseSpeed;
  }
  trig(aiAnim.get(), {&patrol_, &idle_}, &chase_);
  const float d = glm::distance(p->position(), object().position());
  if (d <= catchDistance) {
    KillPlayer();
    // Both flags go down after a catch, so update() takes no further patrol or chase step until
    // one of them is raised again.
    isWalking = false;
    isChasing = false;
  }
}

void Monster::KillPlayer() {
  if (engine().tracing())
    if (eng::GameObject* p = player.get()) engine().trace("catch", object(), " catches \"" + p->path() + "\"");
  if (eng::GameObject* music = bgm.get()) music->setActive(false);
  // Both chase triggers are withdrawn, so the music is left with the game-over request alone.
  trig(chaseSFXAnim.get(), {&stopChase_, &startChase_}, &gameOver_);
  if (auto* s = aSource.get()) {
    s->clip = killSFX;
    s->Play();
    s->pitch = engine().random().range(0.8f, 1.0f);
  }
  if (auto* ps = playerScript.get()) ps->Death();
  if (auto* c = caughtSFX.get()) c->Play();
  if (auto* a = aiAnim.get()) {
    a->SetTrigger(kill_.id(*a));
    for (eng::AnimatorParameter* r : {&patrol_, &idle_, &chase_}) a->ResetTrigger(r->id(*a));
  }
  // The sequence carries on after this call returns, so the flag below is lowered at the moment of
  // the catch and not four seconds later.
  startSequence(KillRoutine());
  isChasing = false;
}

// Turns the monster with LookAtSimple for 4 game seconds, then queues an idle wait and reports the
// game over. That wait is what later raises isWalking again.
eng::Sequence Monster::KillRoutine() {
  if (auto* look = object().getComponent<LookAtSimple>()) look->setEnabled(true);
  co_await eng::waitSeconds(4);
  // Looked up a second time because the component may have been removed during the wait.
  if (auto* look = object().getComponent<LookAtSimple>()) look->setEnabled(false);
  startIdle();
  if (auto* gm = managerScript.get()) gm->GameOver();
}

void Monster::StopChase() {
  engine().trace("chase", object(), " stopped (StopChase)");
  isWalking = true;
  isChasing = false;
  // Draws from the first destinationAmount points only: with 3 of 5 the index is 0, 1 or 2. An
  // amount of 0 selects the first point, and the size test below covers an index beyond the list.
  randNum = destinationAmount > 0 ? engine().random().range(0, destinationAmount) : 0;
  if (static_cast<size_t>(randNum) < destinations.size()) currentDest = destinations[static_cast<size_t>(randNum)];
}

// Sets a fixed radius and does not add to the old one, so repeated calls change nothing more. The
// radius is in the object's own units, so its scale applies on top, as in the range warning in
// describe().
void Monster::IncreaseAggro() {
  if (auto* s = trigSphere.get()) s->radius = 50;
}

// The type description of this file's component.
template const eng::TypeInfo& eng::typeOf<Monster>();

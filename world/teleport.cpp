// The door transition and the doors' own sequences.
#include "world/teleport.h"

#include "engine/media/fields.h"
#include "level/game_manager.h"
#include "player/player_movement.h"

// Takes the player through a door: PlayerTeleport remembers the door volume the player is in, and
// on Interact puts the player at the door's start point and runs TeleportFade, which fades, moves
// the player to the destination and gives control back. That sequence calls the Teleporter's
// DoorOpenAnim, which runs the door's sounds, animation and volume switch-off on its own timers
// beside it. canTeleport holds off a second transition until the first ends, and start must run
// first, since it finds the objects update needs and sets that flag.
void Teleporter::describe(eng::TypeBuilder<Teleporter>& b) {
  b.field("destination", &Teleporter::destination);
  b.field("startPoint", &Teleporter::startPoint);
  b.field("doorAnim", &Teleporter::doorAnim);
  b.field("isLockedDoor", &Teleporter::isLockedDoor);
  b.state("aSource", &Teleporter::aSource);
  b.field("doorOpenSFX", &Teleporter::doorOpenSFX);
  b.field("doorCloseSFX", &Teleporter::doorCloseSFX);
  b.op("DoorOpenAnim", &Teleporter::DoorOpenAnim);
  b.op("PlayLockedAnim", &Teleporter::PlayLockedAnim);
  b.check("destination", "a door needs a destination anchor", [](const Teleporter& t) { return bool(t.destination); });
  b.check("startPoint", "a door needs a start point anchor", [](const Teleporter& t) { return bool(t.startPoint); });
  // PlayerTeleport's trigger callbacks pass over colliders whose object lacks this tag, so an
  // untagged door would never become current.
  b.check("tag", "a door's object is tagged \"Teleporter\"", [](const Teleporter& t) { return t.object().tag() == "Teleporter"; });
  // ResetTrigger switches off the box that this same lookup returns, so it has to be the trigger
  // volume and not a solid box.
  b.check("BoxCollider", "a door's object needs a trigger BoxCollider (its volume)", [](const Teleporter& t) {
    auto* box = t.object().getComponent<eng::BoxCollider>();
    return box && box->isTrigger;
  });
  b.check("aSource", "a door's object needs an AudioSource",
          [](const Teleporter& t) { return t.object().getComponent<eng::AudioSource>() != nullptr; });
}

void Teleporter::start() { aSource = object().getComponent<eng::AudioSource>(); }

void Teleporter::DoorOpenAnim() { startSequence(DoorSequence()); }

void Teleporter::PlayLockedAnim() {
  engine().trace("door", object(), " is locked");
  if (auto* a = doorAnim.get()) a->SetTrigger("LockJiggle");
}

eng::Sequence Teleporter::DoorSequence() {
  // Started and not awaited, so the 5 second reset runs beside the 1.1 second gap between the
  // sounds.
  startSequence(ResetTrigger());
  if (auto* s = aSource.get()) {
    s->clip = doorOpenSFX;
    s->Play();
  }
  if (auto* a = doorAnim.get()) a->SetTrigger("DoorOpen");
  co_await eng::waitSeconds(1.1);
  // Looked up again after the wait, as the source may be gone by then.
  if (auto* s = aSource.get()) {
    s->clip = doorCloseSFX;
    s->Play();
  }
}

eng::Sequence Teleporter::ResetTrigger() {
  if (auto* box = object().getComponent<eng::BoxCollider>()) box->setEnabled(false);
  // With the default transitionTime the player has control back after about 3.5 seconds, so the
  // volume returns some 1.5 seconds later.
  co_await eng::waitSeconds(5);
  if (auto* box = object().getComponent<eng::BoxCollider>()) box->setEnabled(true);
}

void PlayerTeleport::describe(eng::TypeBuilder<PlayerTeleport>& b) {
  b.state("currentTeleporter", &PlayerTeleport::currentTeleporter);
  b.field("fadeAnim", &PlayerTeleport::fadeAnim);
  b.state("playerAudio", &PlayerTeleport::playerAudio);
  b.field("teleportToSFX", &PlayerTeleport::teleportToSFX);
  b.field("teleportFromSFX", &PlayerTeleport::teleportFromSFX);
  b.state("player", &PlayerTeleport::player);
  b.field("playerModel", &PlayerTeleport::playerModel);
  b.state("gmScript", &PlayerTeleport::gmScript);
  b.state("playerScript", &PlayerTeleport::playerScript);
  b.field("transitionTime", &PlayerTeleport::transitionTime).unit("game seconds").min(0);
  b.state("canTeleport", &PlayerTeleport::canTeleport);
  b.state("playerAnim", &PlayerTeleport::playerAnim);
  b.field("interactPrompt", &PlayerTeleport::interactPrompt);
  b.check("fadeAnim", "the transition needs a fade animator", [](const PlayerTeleport& t) { return bool(t.fadeAnim); });
  b.check("interactPrompt", "the doors need a prompt", [](const PlayerTeleport& t) { return bool(t.interactPrompt); });
  b.check("playerScript", "PlayerTeleport goes on the player's object",
          [](const PlayerTeleport& t) { return t.object().getComponent<PlayerMovement>() != nullptr; });
}

void PlayerTeleport::start() {
  player = engine().findWithTag("Player");
  gmScript = engine().findObjectOfType<GameManager>();
  if (eng::GameObject* p = player.get()) playerScript = p->getComponent<PlayerMovement>();
  playerAnim = object().getComponentInChildren<eng::Animator>(true);
  playerAudio = object().getComponent<eng::AudioSource>();
  canTeleport = true;
  if (auto* a = playerAnim.get()) a->SetBool("isGrounded", true);
}

void PlayerTeleport::update() {
  if (!engine().input().buttonDown(eng::action::Interact) || !canTeleport) return;
  GameManager* gm = gmScript.get();
  PlayerMovement* ps = playerScript.get();
  eng::GameObject* door = currentTeleporter.get();
  // Without a GameManager, or a PlayerMovement on the player, no transition starts at all.
  if (!gm || gm->isPaused || !ps || ps->isDead || !door) return;
  auto* t = door->getComponent<Teleporter>();
  // The start point is required here, but a missing destination is not refused: the transition
  // then runs with the move skipped.
  if (!t || !t->startPoint) return;
  if (eng::GameObject* p = interactPrompt.get()) p->setActive(false);
  object().setRotation(door->rotation());
  object().setPosition(t->startPoint->position());
  if (engine().tracing())
    engine().trace("door", *door, t->destination ? " leads to \"" + t->destination->path() + "\"" : " has no destination");
  // The door is handed over as its own reference because currentTeleporter may change while the
  // sequence waits.
  startSequence(TeleportFade(door));
}

// With transitionTime 1 the steps fall at about 0.5 s for the fade out, 1.5 s for the move, 2.5 s
// for the fade in and 3.5 s for control back. References are resolved afresh after a wait, so a
// part that has gone meanwhile is skipped and the later steps still run.
eng::Sequence PlayerTeleport::TeleportFade(eng::Ref<eng::GameObject> door) {
  Teleporter* t = door ? door->getComponent<Teleporter>() : nullptr;
  // Kept as a reference for use after the waits; the raw pointer t serves only before the first
  // one.
  eng::Ref<Teleporter> tele = t;
  if (t) t->DoorOpenAnim();
  if (auto* ps = playerScript.get()) ps->StopMovement();
  if (auto* a = playerAnim.get()) a->SetTrigger("OpenDoor");
  auto projector = [&](bool on) {
    if (auto* p = object().getComponentInChildren<eng::Projector>(true)) p->setEnabled(on);
  };
  projector(false);
  // Cleared before the first wait, so another Interact press during the transition does nothing in
  // update.
  canTeleport = false;
  if (auto* ps = playerScript.get()) ps->canMove = false;
  if (auto* s = playerAudio.get()) {
    s->clip = teleportToSFX;
    s->Play();
  }
  co_await eng::waitSeconds(0.5);
  if (auto* a = playerAnim.get()) a->ResetTrigger("OpenDoor");
  if (auto* f = fadeAnim.get()) f->SetBool("Fade", true);
  co_await eng::waitSeconds(transitionTime);
  if (Teleporter* d = tele.get())
    if (eng::GameObject* dest = d->destination.get()) {
      object().setPosition(dest->position());
      object().setRotation(dest->rotation());
      // The departure door's switched-off volume ended its contact without a leave, so it would
      // stay current wherever the player arrives. The player has left it: forget it here. A
      // door volume at the arrival reports its enter at the next physics step as usual.
      if (currentTeleporter.get() == door.get()) currentTeleporter.reset();
    }
  co_await eng::waitSeconds(1);
  projector(true);
  if (auto* s = playerAudio.get()) {
    s->clip = teleportFromSFX;
    s->Play();
  }
  if (auto* f = fadeAnim.get()) f->SetBool("Fade", false);
  co_await eng::waitSeconds(1);
  canTeleport = true;
  if (auto* ps = playerScript.get()) ps->canMove = true;
}

void PlayerTeleport::onTriggerEnter(eng::Collider& other) {
  if (other.object().tag() != "Teleporter") return;
  if (eng::GameObject* p = interactPrompt.get()) p->setActive(true);
  currentTeleporter = &other.object();
}

void PlayerTeleport::onTriggerExit(eng::Collider& other) {
  if (other.object().tag() != "Teleporter") return;
  // Volumes may overlap: entering B while still in A makes B current, and leaving A afterwards
  // must not hide the prompt or forget B.
  if (currentTeleporter.get() != &other.object()) return;
  if (eng::GameObject* p = interactPrompt.get()) p->setActive(false);
  currentTeleporter.reset();
}

// The type descriptions of this file's components.
template const eng::TypeInfo& eng::typeOf<Teleporter>();
template const eng::TypeInfo& eng::typeOf<PlayerTeleport>();

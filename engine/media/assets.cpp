// The asset tables of an engine and the built-in sound recipes.
#include "engine/media/assets.h"

#include <algorithm>

#include "engine/core/suggest.h"
#include "engine/media/audio.h"
#include "engine/media/fields.h"
#include "engine/services/log.h"

namespace eng {

bool isSurfacePattern(const std::string& name) {
  // "none" is tested apart because kSurfacePatterns lists only the generated patterns. The match
  // is exact, so "Wood" is refused where "wood" passes.
  if (name == "none") return true;
  for (const char* p : kSurfacePatterns)
    if (name == p) return true;
  return false;
}

Media& mediaOf(Engine& e) { return e.extension<Media>(); }

Media::Media(Engine&) {
  // Written straight into the table rather than through addAudioClip, so audioVersion is still 0
  // once the built-in clips are in.
  for (const AudioClip& c : builtinClips()) audio_[c.name] = c;
  addMaterial({"Default", {0.8f, 0.8f, 0.8f, 1}, {0, 0, 0, 1}, "none", 1, 0.1f});
}

const AudioClip* Media::audioClip(std::string_view name) const {
  // This table compares with std::less<>, so a string_view is looked up without building a
  // std::string; the other tables need a std::string key.
  auto it = audio_.find(name);
  return it == audio_.end() ? nullptr : &it->second;
}
const AnimationClip* Media::animationClip(const std::string& name) const {
  auto it = anims_.find(name);
  return it == anims_.end() ? nullptr : &it->second;
}
const Material* Media::material(const std::string& name) const {
  auto it = materials_.find(name);
  return it == materials_.end() ? nullptr : &it->second;
}

namespace {
// Works for each table because all are std::maps keyed by name: walking one yields the names
// already sorted.
template <class M>
std::vector<std::string> keysOf(const M& table) {
  std::vector<std::string> out;
  out.reserve(table.size());
  for (const auto& [name, value] : table) out.push_back(name);
  return out;
}
}  // namespace

std::vector<std::string> Media::audioClipNames() const { return keysOf(audio_); }
std::vector<std::string> Media::animationClipNames() const { return keysOf(anims_); }
std::vector<std::string> Media::materialNames() const { return keysOf(materials_); }
std::vector<std::string> Media::modelNames() const { return keysOf(models_); }

const Model* Media::model(const std::string& name) const {
  auto it = models_.find(name);
  return it == models_.end() ? nullptr : it->second.get();
}

// A model once added stays where it is (a renderer may hold it); one of the same name is kept
// beside it rather than in its place.
void Media::addModel(const std::string& name, Model m) {
  auto kept = std::make_unique<const Model>(std::move(m));
  auto it = models_.find(name);
  // The old model must move out before the assignment below, which would otherwise destroy it
  // while pointers from model() still refer to it.
  if (it != models_.end()) retiredModels_.push_back(std::move(it->second));
  models_[name] = std::move(kept);
}

void Media::addAnimationClip(AnimationClip c) {
  // Stable, so events with equal times keep the order they were given in.
  std::stable_sort(c.events.begin(), c.events.end(),
                   [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
  // Replacing a clip assigns into the same map node: pointers to the clip stay valid, but pointers
  // or iterators into its old events do not.
  anims_[c.name] = std::move(c);
}

TexturePtr Media::makeTexture(int width, int height, int depthBits, TextureFormat format, TexturePtr into) {
  auto t = into ? std::move(into) : std::make_shared<RenderTexture>();
  t->width = width;
  t->height = height;
  t->depthBits = depthBits;
  t->format = format;
  // A refilled texture gets a new id too, so an id tells apart two fillings of one object. Ids
  // start at 1, leaving 0 for a texture never passed through here.
  t->id = nextTexture_++;
  return t;
}

Status FieldTraits<ClipRef>::fromJson(ClipRef& c, const Json& j, const FieldContext& ctx) {
  if (j.is_null()) {
    c.name.clear();
    return {};
  }
  if (!j.is_string()) return Status::error("expected an audio clip name or null");
  const std::string n = j.get<std::string>();
  // Without an engine there is no table to check against, so any string is accepted as it is. On
  // an error `c` keeps its earlier name.
  if (ctx.engine && !mediaOf(*ctx.engine).audioClip(n))
    return Status::error("no audio clip named " + eng::quoted(n) + suggestion(n, mediaOf(*ctx.engine).audioClipNames()));
  c.name = n;
  return {};
}

Status FieldTraits<Material>::fromJson(Material& m, const Json& j, const FieldContext& ctx) {
  if (!j.is_string()) return Status::error("expected a material name");
  const std::string n = j.get<std::string>();
  // Unlike a clip reference, a material needs the engine: its values come from the table, so
  // without one each name fails.
  const Material* found = ctx.engine ? mediaOf(*ctx.engine).material(n) : nullptr;
  if (!found)
    return Status::error("no material named " + eng::quoted(n) +
                         (ctx.engine ? suggestion(n, mediaOf(*ctx.engine).materialNames()) : std::string()));
  // A copy, so a later addMaterial under the same name leaves this field as it was.
  m = *found;
  return {};
}

}  // namespace eng

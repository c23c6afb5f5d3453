// Loading scene files: structure first, then objects, then components, then fields and
// references, then each type's checks. Any error leaves nothing of the scene.
#include "engine/scene/scene_file.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/media/assets.h"

namespace eng {

namespace {

std::string shortValue(const Json& v) {
  std::string s = v.dump();
  if (s.size() > 80) s = s.substr(0, 77) + "...";
  return s;
}

struct Pending {
  GameObject* object;
  Component* component;
  const Json* doc;
};

class Builder {
 public:
  Builder(Engine& e, Scene& s, const std::string& file) : e_(e), scene_(s), file_(file) {}

  std::string run(const Json& doc) {
    if (!doc.is_object()) return at("", "the document must be a JSON object");
    for (auto it = doc.begin(); it != doc.end(); ++it)
      if (it.key() != "format" && it.key() != "name" && it.key() != "objects")
        return at("", "unknown key \"" + it.key() + "\"");
    if (!doc.contains("format") || !doc["format"].is_number_integer())
      return at("", "\"format\" must be given (this game reads format " + std::to_string(kSceneFormat) + ")");
    if (doc["format"].get<int64_t>() != kSceneFormat)
      return at("", "format " + doc["format"].dump() + " is not known (this game reads format " +
                        std::to_string(kSceneFormat) + ")");
    if (!doc.contains("objects") || !doc["objects"].is_array()) return at("", "\"objects\" must be an array");
    for (const Json& o : doc["objects"])
      if (auto err = object(o, nullptr); !err.empty()) return err;
    // Fields after every object and component exists, so references resolve in any order.
    FieldContext ctx;
    ctx.engine = &e_;
    ctx.resolve = [this](const std::string& p) { return scene_.findPath(p); };
    for (const Pending& p : pending_)
      if (auto err = fields(p, ctx); !err.empty()) return err;
    for (const Pending& p : pending_)
      for (const auto& check : p.component->type().checks)
        if (auto err = check(*p.component); !err.empty())
          return file_ + ": " + p.object->path() + ": " + p.component->type().name + "." + err;
    return {};
  }

 private:
  std::string at(const std::string& path, const std::string& msg) const {
    return file_ + ": " + (path.empty() ? "" : path + ": ") + msg;
  }

  std::string object(const Json& j, GameObject* parent) {
    const std::string where = parent ? parent->path() + "/?" : "?";
    if (!j.is_object()) return at(where, "an object must be a JSON object");
    if (!j.contains("name") || !j["name"].is_string() || j["name"].get<std::string>().empty())
      return at(where, "an object needs a non-empty \"name\"");
    const std::string name = j["name"].get<std::string>();
    if (name.find('/') != std::string::npos) return at(where, "object names cannot contain '/': \"" + name + "\"");
    const std::string path = parent ? parent->path() + "/" + name : name;
    if (scene_.findPath(path)) return at(path, "two objects share this path");
    GameObject& o = e_.createObject(name, parent);
    for (auto it = j.begin(); it != j.end(); ++it) {
      const std::string& k = it.key();
      const Json& v = it.value();
      float t[3];
      if (k == "name") continue;
      if (k == "tag") {
        if (!v.is_string()) return at(path, "tag: expected a text (value: " + shortValue(v) + ")");
        o.setTag(v.get<std::string>());
      } else if (k == "layer") {
        if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 31)
          return at(path, "layer: expected an integer 0..31 (value: " + shortValue(v) + ")");
        o.setLayer(static_cast<int>(v.get<int64_t>()));
      } else if (k == "active") {
        if (!v.is_boolean()) return at(path, "active: expected a bool (value: " + shortValue(v) + ")");
        o.setActive(v.get<bool>());
      } else if (k == "position" || k == "rotation" || k == "scale") {
        if (auto err = readNumbers(v, 3, t); !err.empty())
          return at(path, k + ": " + err + " (value: " + shortValue(v) + ")");
        if (k == "position") o.setLocalPosition({t[0], t[1], t[2]});
        else if (k == "rotation") o.setLocalRotation(eulerDegrees({t[0], t[1], t[2]}));
        else o.setLocalScale({t[0], t[1], t[2]});
      } else if (k == "components") {
        if (!v.is_array()) return at(path, "components: expected an array");
        for (const Json& c : v)
          if (auto err = component(o, c); !err.empty()) return err;
      } else if (k == "children") {
        if (!v.is_array()) return at(path, "children: expected an array");
      } else {
        return at(path, "unknown key \"" + k + "\"");
      }
    }
    if (j.contains("children"))
      for (const Json& c : j["children"])
        if (auto err = object(c, &o); !err.empty()) return err;
    return {};
  }

  std::string component(GameObject& o, const Json& j) {
    if (!j.is_object() || !j.contains("type") || !j["type"].is_string())
      return at(o.path(), "a component needs a \"type\" (value: " + shortValue(j) + ")");
    const std::string type = j["type"].get<std::string>();
    const TypeInfo* info = Registry::global().find(type);
    if (!info || !info->create) return at(o.path(), "unknown component type \"" + type + "\"");
    Component& c = o.addComponent(*info);
    if (j.contains("enabled")) {
      if (!j["enabled"].is_boolean()) return at(o.path(), type + ".enabled: expected a bool");
      c.setEnabled(j["enabled"].get<bool>());
    }
    pending_.push_back({&o, &c, &j});
    return {};
  }

  std::string fields(const Pending& p, const FieldContext& ctx) {
    const TypeInfo& t = p.component->type();
    for (auto it = p.doc->begin(); it != p.doc->end(); ++it) {
      const std::string& k = it.key();
      if (k == "type" || k == "enabled") continue;
      const std::string where = t.name + "." + k;
      const FieldInfo* f = t.findField(k);
      if (!f) return at(p.object->path(), where + ": no such field");
      if (f->access != FieldAccess::Designer || !f->set)
        return at(p.object->path(), where + ": is run-time state and cannot be set in a scene");
      if (auto err = f->set(*p.component, it.value(), ctx); !err.empty())
        return at(p.object->path(), where + ": " + err + " (value: " + shortValue(it.value()) + ")");
      if (auto err = f->checkLimits(it.value()); !err.empty())
        return at(p.object->path(), where + ": " + err + " (value: " + shortValue(it.value()) + ")");
    }
    return {};
  }

  Engine& e_;
  Scene& scene_;
  const std::string& file_;
  std::vector<Pending> pending_;
};

}  // namespace

std::string buildScene(Engine& e, Scene& scene, const Json& doc, const std::string& file) {
  return Builder(e, scene, file).run(doc);
}

std::string readJsonFile(const std::string& path, Json& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return path + ": cannot be read";
  std::stringstream ss;
  ss << f.rdbuf();
  try {
    out = Json::parse(ss.str());
  } catch (const Json::exception& ex) {
    return path + ": not valid JSON: " + ex.what();
  }
  return {};
}

SceneLoader sceneFileLoader(std::string path) {
  return [path](Engine& e, Scene& s) -> std::string {
    Json doc;
    if (auto err = readJsonFile(path, doc); !err.empty()) return err;
    return buildScene(e, s, doc, std::filesystem::path(path).filename().string());
  };
}

std::string loadAssets(Engine& e, const Json& doc, const std::string& file) {
  Media& media = mediaOf(e);
  if (!doc.is_object()) return file + ": the document must be a JSON object";
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (it.key() != "format" && it.key() != "materials" && it.key() != "animationClips")
      return file + ": unknown key \"" + it.key() + "\"";
  FieldContext ctx;
  if (doc.contains("materials")) {
    if (!doc["materials"].is_array()) return file + ": materials: expected an array";
    for (const Json& m : doc["materials"]) {
      if (!m.is_object() || !m.contains("name") || !m["name"].is_string())
        return file + ": materials: each needs a \"name\"";
      Material mat;
      mat.name = m["name"].get<std::string>();
      for (auto it = m.begin(); it != m.end(); ++it) {
        std::string err;
        if (it.key() == "name") continue;
        if (it.key() == "color") err = FieldTraits<Color>::fromJson(mat.color, it.value(), ctx);
        else if (it.key() == "emission") err = FieldTraits<Color>::fromJson(mat.emission, it.value(), ctx);
        else if (it.key() == "pattern") {
          if (!it->is_string() || !isSurfacePattern(it->get<std::string>()))
            err = "expected \"none\", \"concrete\", \"plaster\", \"tiles\", \"wood\" or \"metal\"";
          else mat.pattern = it->get<std::string>();
        } else if (it.key() == "patternScale") {
          if (!it->is_number() || !(it->get<double>() > 0) || it->get<double>() > 64)
            err = "expected a number above 0 and at most 64";
          else mat.patternScale = it->get<float>();
        } else if (it.key() == "specular") {
          if (!it->is_number() || !(it->get<double>() >= 0) || it->get<double>() > 1) err = "expected a number from 0 to 1";
          else mat.specular = it->get<float>();
        }
        else err = "unknown key \"" + it.key() + "\"";
        if (!err.empty()) return file + ": material " + mat.name + ": " + it.key() + ": " + err;
      }
      media.addMaterial(mat);
    }
  }
  if (doc.contains("animationClips")) {
    if (!doc["animationClips"].is_array()) return file + ": animationClips: expected an array";
    for (const Json& c : doc["animationClips"]) {
      if (!c.is_object() || !c.contains("name") || !c["name"].is_string() || !c.contains("length") ||
          !c["length"].is_number() || c["length"].get<double>() <= 0)
        return file + ": animationClips: each needs a \"name\" and a positive \"length\"";
      AnimationClip clip;
      clip.name = c["name"].get<std::string>();
      clip.length = c["length"].get<float>();
      if (c.contains("loop")) {
        if (!c["loop"].is_boolean()) return file + ": clip " + clip.name + ": loop: expected a bool";
        clip.loop = c["loop"].get<bool>();
      }
      if (c.contains("events")) {
        if (!c["events"].is_array()) return file + ": clip " + clip.name + ": events: expected an array";
        for (const Json& ev : c["events"]) {
          if (!ev.is_object() || !ev.contains("time") || !ev["time"].is_number() || !ev.contains("op") ||
              !ev["op"].is_string())
            return file + ": clip " + clip.name + ": each event needs a \"time\" and an \"op\"";
          AnimationEvent a{ev["time"].get<float>(), ev["op"].get<std::string>(), {}};
          if (ev.contains("arg")) {
            const Json& v = ev["arg"];
            if (v.is_string()) a.arg = v.get<std::string>();
            else if (v.is_number()) a.arg = v.get<double>();
            else if (v.is_boolean()) a.arg = v.get<bool>();
            else return file + ": clip " + clip.name + ": an event argument is a text, a number or a bool";
          }
          clip.events.push_back(std::move(a));
        }
      }
      for (const char* key : {"scale", "rise"}) {
        if (!c.contains(key)) continue;
        auto& keys = std::string_view(key) == "scale" ? clip.scale : clip.rise;
        const Json& v = c[key];
        if (!v.is_array()) return file + ": clip " + clip.name + ": " + key + ": expected [[seconds, value], ...]";
        for (const Json& k : v) {
          if (!k.is_array() || k.size() != 2 || !k[0].is_number() || !k[1].is_number() ||
              (!keys.empty() && k[0].get<float>() < keys.back().first))
            return file + ": clip " + clip.name + ": " + key + ": each key is [seconds, value], in time order";
          keys.emplace_back(k[0].get<float>(), k[1].get<float>());
        }
      }
      media.addAnimationClip(std::move(clip));
    }
  }
  return {};
}

std::string loadBuildList(Engine& e, const std::string& path, std::vector<BuildEntry>& out) {
  namespace fs = std::filesystem;
  Json doc;
  if (auto err = readJsonFile(path, doc); !err.empty()) return err;
  const fs::path dir = fs::path(path).parent_path();
  const std::string file = fs::path(path).filename().string();
  if (!doc.is_object() || !doc.contains("scenes") || !doc["scenes"].is_array())
    return file + ": expected {\"format\": 1, \"scenes\": [...]}";
  if (!doc.contains("format") || doc["format"] != kSceneFormat)
    return file + ": format must be " + std::to_string(kSceneFormat);
  if (doc.contains("assets")) {
    if (!doc["assets"].is_string()) return file + ": assets: expected a file name";
    Json assets;
    const std::string ap = (dir / doc["assets"].get<std::string>()).string();
    if (auto err = readJsonFile(ap, assets); !err.empty()) return err;
    if (auto err = loadAssets(e, assets, doc["assets"].get<std::string>()); !err.empty()) return err;
  }
  std::vector<BuildEntry> list;
  for (const Json& s : doc["scenes"]) {
    if (!s.is_object() || !s.contains("name") || !s["name"].is_string() || !s.contains("file") ||
        !s["file"].is_string())
      return file + ": each scene needs a \"name\" and a \"file\"";
    list.push_back({s["name"].get<std::string>(), sceneFileLoader((dir / s["file"].get<std::string>()).string())});
  }
  out = std::move(list);
  return {};
}

Json dumpState(Engine& e) {
  FieldContext ctx;
  ctx.engine = &e;
  Json objects = Json::array();
  e.forEachObject([&](GameObject& o) {
    if (o.destroyed()) return;
    Json jo;
    jo["path"] = o.path();
    jo["active"] = o.activeInHierarchy();
    const Vec3 p = o.position();
    const Vec3 r = toEulerDegrees(o.rotation());
    auto round = [](float v) {
      const double r = std::round(v * 10000.0) / 10000.0;
      return r == 0 ? 0.0 : r;  // no "-0.0" in dumps
    };
    jo["position"] = {round(p.x), round(p.y), round(p.z)};
    jo["rotation"] = {round(r.x), round(r.y), round(r.z)};
    Json comps = Json::array();
    for (const auto& c : o.components()) {
      if (!c->alive()) continue;
      Json jc;
      jc["type"] = c->type().name;
      jc["enabled"] = c->enabled();
      Json fields = Json::object();
      for (const FieldInfo& f : c->type().fields)
        if (f.get) fields[f.name] = f.get(*c, ctx);
      jc["fields"] = std::move(fields);
      comps.push_back(std::move(jc));
    }
    jo["components"] = std::move(comps);
    objects.push_back(std::move(jo));
  });
  return objects;
}

}  // namespace eng

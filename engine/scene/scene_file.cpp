// Loading scene files: structure first, then objects, then components, then fields and
// references, then each type's checks. Any error leaves nothing of the scene. Error lines
// quote names and values cut short and escaped, so each is one line of bounded length.
#include "engine/scene/scene_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "engine/core/describe.h"
#include "engine/core/suggest.h"
#include "engine/media/assets.h"
#include "engine/services/files.h"

namespace eng {

namespace {

// Length of the UTF-8 sequence starting at s[i], or 0 when it is not a valid one.
size_t utf8Length(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte alone gives the length: 0xc3 >> 5 is 6, so two bytes, while a continuation byte
  // such as 0x80 matches no case and gives 0. A sequence that would run past the end of `s` is
  // refused before its later bytes are read.
  const size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return 0;
  return n;
}

// Appends one character of `s` at `i` (advancing `i`), escaping C0 and C1 controls, DEL and
// the line and paragraph separators; `quote` also escapes '"' and '\' as JSON does.
void appendChar(std::string& out, std::string_view s, size_t& i, bool quote) {
  static constexpr const char* hex = "0123456789abcdef";
  auto u = [&](unsigned cp) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(cp >> shift) & 0xf];
  };
  const auto b = static_cast<unsigned char>(s[i]);
  const size_t n = utf8Length(s, i);
  if (n == 0) {  // not UTF-8: shown as the byte's value
    // Consumes a single byte, so decoding picks up again at the next one and a stray byte can't
    // hide valid text behind it. The byte 0xff is shown as \xff.
    out += "\\x";
    out += hex[b >> 4];
    out += hex[b & 0xf];
    ++i;
    return;
  }
  if (n == 1) {
    ++i;
    if (quote && (b == '"' || b == '\\')) {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\t') {
      out += "\\t";
    } else if (b < 0x20 || b == 0x7f) {
      u(b);
    } else {
      out += static_cast<char>(b);
    }
    return;
  }
  // Here n is at least 2 and utf8Length has checked the bounds, so reading the second byte is
  // within `s`.
  const auto b1 = static_cast<unsigned char>(s[i + 1]);
  if (n == 2 && b == 0xc2 && b1 < 0xa0) u(b1);  // U+0080..U+009F
  else if (n == 3 && b == 0xe2 && b1 == 0x80 && (s[i + 2] == '\xa8' || s[i + 2] == '\xa9'))
    u(0x2000 | (static_cast<unsigned char>(s[i + 2]) & 0x3f));
  else out.append(s.substr(i, n));
  i += n;
}

// Cuts `out` to `max` bytes (at a character boundary) with "..." when it is longer.
void cutTo(std::string& out, size_t max) {
  if (out.size() <= max) return;
  // Room is kept for the dots: with a limit of 120, a text of 130 bytes is cut at 117. If the byte
  // at the cut is a continuation byte, the cut moves back to the start of its character, which is
  // then dropped whole.
  size_t cut = max > 3 ? max - 3 : 0;
  while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xc0) == 0x80) --cut;
  out.resize(cut);
  out += "...";
}

// Appends `s` as a quoted JSON string, giving up once `out` has grown past `max`. The test is <=
// so that a cut text ends up longer than the limit, which is how cutTo later knows to add its
// dots. The limit counts what `out` already held, not this string alone.
void appendJsonString(std::string& out, std::string_view s, size_t max) {
  out += '"';
  for (size_t i = 0; i < s.size() && out.size() <= max;) appendChar(out, s, i, true);
  out += '"';
}

// A path for an error line: its beginning and its end, which names the object itself.
std::string errorPath(std::string_view path) {
  constexpr size_t kMax = 160;
  // Escaped in full first, so the sizes below count the bytes that will be shown, not those of the
  // raw path.
  std::string shown = errorText(path, std::string::npos);
  if (shown.size() <= kMax) return shown;
  // The head gets 53 bytes and the tail 104, which with the three dots make 160. For a shown path
  // of 200 bytes, bytes 0 to 52 and 96 to 199 stay. The two loops then move the head back and the
  // tail forward off split characters, so the result can shrink but not grow.
  size_t head = kMax / 3, tail = shown.size() - (kMax - head - 3);
  while (head > 0 && (static_cast<unsigned char>(shown[head]) & 0xc0) == 0x80) --head;
  while (tail < shown.size() && (static_cast<unsigned char>(shown[tail]) & 0xc0) == 0x80) ++tail;
  return shown.substr(0, head) + "..." + shown.substr(tail);
}

// The deepest nesting of arrays and objects in JSON text, refused past kMaxJsonDepth with
// the line and column of the bracket that goes too deep. Text in strings does not count.
Status nestingError(std::string_view text, const std::string& file) {
  // A plain scan ahead of the parser, needing no more than a counter. It doesn't judge whether
  // brackets match; that is left to the parser.
  int depth = 0;
  size_t line = 1, lineStart = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skips the escaped character too, so the quote in "a\"[" does not end the string and the
      // bracket after it is not counted.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // The column is counted in bytes from 1: a bracket at offset 12 of a line that starts at
      // offset 10 is in column 3.
      if (++depth > kMaxJsonDepth)
        return Status::error(file + ": line " + std::to_string(line) + ", column " + std::to_string(i - lineStart + 1) +
                             ": values nest deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    } else if (c == ']' || c == '}') {
      // A stray closing bracket leaves the depth at 0 instead of making it negative, which would
      // let later text nest deeper than the limit.
      if (depth > 0) --depth;
    } else if (c == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return {};
}

// The parser's message with the text it last read cut to its end, where the fault is.
std::string parseErrorText(std::string_view what) {
  constexpr std::string_view kLastRead = "; last read: '";
  const size_t at = what.find(kLastRead);
  // A message without the marker, such as one about a bad character inside a key, is shown as it
  // is, merely shortened.
  if (at == std::string_view::npos) return errorText(what, 300);
  std::string_view token = what.substr(at + kLastRead.size());
  if (!token.empty() && token.back() == '\'') token.remove_suffix(1);
  std::string shown = errorText(what.substr(0, at), 300) + std::string(kLastRead);
  // The end of the token is kept rather than its start, because the parser stops where the text
  // goes wrong: of a 100 byte token the last 40 bytes remain, or slightly fewer when the cut falls
  // inside a character.
  if (token.size() > 40) {
    size_t start = token.size() - 40;
    while (start < token.size() && (static_cast<unsigned char>(token[start]) & 0xc0) == 0x80) ++start;
    token = token.substr(start);
    shown += "...";
  }
  return shown + errorText(token, 60) + "'";
}

// Identifies an object by its parent and its own name, which together stand for its path. Roots
// have a null parent, so two roots of the same name clash just as two children of one parent do.
struct SiblingKey {
  const GameObject* parent;
  std::string name;
  bool operator==(const SiblingKey&) const = default;
};
// The name's hash is multiplied before the xor to spread it over the bits of the pointer's hash. A
// collision costs time but not correctness, since SiblingKey's equality compares both members.
struct SiblingHash {
  size_t operator()(const SiblingKey& k) const {
    return std::hash<const void*>()(k.parent) ^ (std::hash<std::string>()(k.name) * 0x9e3779b97f4a7c15ull);
  }
};

// A component that exists but has not had its fields set. `doc` points into the scene's document,
// which therefore has to stay in place and unchanged until Builder::run returns.
struct Pending {
  GameObject* object;
  Component* component;
  const Json* doc;
};

// Turns one parsed document into objects and components of the scene. A builder serves a single
// run: `siblings_`, `pending_` and `warnings_` gather over the run and are not reset.
class Builder {
 public:
  Builder(Engine& e, Scene& s, const std::string& file, const JsonLines* lines)
      : e_(e), scene_(s), file_(errorText(file, 120)), lines_(lines) {}

  // Works in passes, each relying on the one before: the top-level keys, then objects with their
  // components, then fields, then checks, then loaded(). It returns at the first error, so the
  // later passes can assume that the earlier ones succeeded for the whole document.
  Status run(const Json& doc) {
    if (!doc.is_object()) return at("", "the document must be a JSON object", &doc);
    for (auto it = doc.begin(); it != doc.end(); ++it)
      if (it.key() != "format" && it.key() != "name" && it.key() != "objects")
        return at("", "unknown key \"" + errorText(it.key()) + "\"" + suggestion(it.key(), {"format", "name", "objects"}),
                  &it.value());
    // The document is const, and operator[] on a const object needs the key to exist. That is why
    // contains() comes first here and in the checks that follow.
    if (!doc.contains("format") || !doc["format"].is_number_integer())
      return at("", "\"format\" must be given (this game reads format " + std::to_string(kSceneFormat) + ")",
                doc.contains("format") ? &doc["format"] : &doc);
    if (doc["format"].get<int64_t>() != kSceneFormat)
      return at("", "format " + errorValue(doc["format"]) + " is not known (this game reads format " +
                        std::to_string(kSceneFormat) + ")", &doc["format"]);
    if (!doc.contains("objects") || !doc["objects"].is_array())
      return at("", "\"objects\" must be an array", doc.contains("objects") ? &doc["objects"] : &doc);
    for (const Json& o : doc["objects"])
      if (auto err = object(o, nullptr, 1); !err.ok()) return err;
    // Fields after every object and component exists, so references resolve in any order.
    FieldContext ctx;
    ctx.engine = &e_;
    // A reference is looked up in the scene as built so far. At this point that is the whole
    // scene, so a field may name an object that comes later in the file. The closures hold `this`,
    // and `ctx` ends with run().
    ctx.resolve = [this](const std::string& p) { return scene_.findPath(p); };
    ctx.nearPaths = [this](const std::string& p) { return pathSuggestion(p); };
    for (const Pending& p : pending_)
      if (auto err = fields(p, ctx); !err.ok()) return err;
    // Checks wait until the fields of all components are set, so a check sees final values even
    // where it looks at another component.
    for (const Pending& p : pending_)
      for (const auto& check : p.component->type().checks)
        if (!check.warning)
          if (Status err = check(*p.component); !err.ok())
            return at(p.object->path(), p.component->type().name + "." + errorText(err.message(), 300),
                      checkedValue(p, check));
    // The scene is good: what loads but is likely not what the designer meant is a warning.
    for (const Pending& p : pending_)
      for (const auto& check : p.component->type().checks)
        if (check.warning)
          if (Status err = check(*p.component); !err.ok())
            warnings_.push_back(at(p.object->path(), p.component->type().name + "." + errorText(err.message(), 300),
                                   checkedValue(p, check))
                                    .message());
    // Reached when no component has failed a check, so loaded() can count on set fields and
    // resolved references across the scene.
    for (const Pending& p : pending_) p.component->loaded();
    return {};
  }

  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  // "file: line N: path: message"; the line is that of `value` when the document's lines
  // are known.
  Status at(const std::string& path, const std::string& msg, const Json* value = nullptr) const {
    // The line is left out when the caller gave no line table, when there is no value to point at,
    // or when the table yields nothing above 0.
    const int line = lines_ && value ? lines_->of(value) : 0;
    return Status::error(file_ + ": " + (line > 0 ? "line " + std::to_string(line) + ": " : "") +
                         (path.empty() ? "" : errorPath(path) + ": ") + msg);
  }

  // The value a check is about: its field when the scene gives it, else the component.
  const Json* checkedValue(const Pending& p, const LoadCheck& check) const {
    // A check can fail on a field that the scene left at its default. There is then no value to
    // point at, so the component's own object supplies the line.
    auto it = p.doc->find(check.field);
    return it != p.doc->end() ? &*it : p.doc;
  }

  // The nearest paths of the scene to `path`: first among the objects under the parent it
  // names, by their names; then among all objects, by their own names (a wrong parent).
  std::string pathSuggestion(const std::string& path) {
    const size_t slash = path.rfind('/');
    // The parent keeps its slash: "A/B/C" splits into "A/B/" and "C". A path without a slash has
    // an empty parent, and the test below then picks the roots.
    const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string last = path.substr(parent.size());
    std::vector<std::string> under, names, near;
    std::unordered_map<std::string, std::vector<std::string>> pathsByName;
    for (const auto& o : scene_.objects()) {
      const std::string p = o->path();
      // A direct child starts with the parent and has no further slash: under "A/B/", the path
      // "A/B/D" counts and "A/B/D/E" does not.
      if (p.size() > parent.size() && p.compare(0, parent.size(), parent) == 0 && p.find('/', parent.size()) == std::string::npos)
        under.push_back(o->name());
      // Several objects can share a name under different parents. `names` receives each name once,
      // while `pathsByName` keeps every path that ends in it.
      auto& paths = pathsByName[o->name()];
      if (paths.empty()) names.push_back(o->name());
      paths.push_back(p);
    }
    for (std::string& n : nearestNames(last, under)) near.push_back(parent + n);
    // Reached when nothing under the named parent comes close. At most three full paths are
    // offered, even if a single common name has many more.
    if (near.empty())
      for (const std::string& n : nearestNames(last, names, 3))
        for (const std::string& p : pathsByName[n])
          if (near.size() < 3) near.push_back(p);
    if (near.empty()) return {};
    std::string out = "; did you mean ";
    // Joins the paths as a sentence would: one stands alone, two read "a" or "b", three read "a",
    // "b" or "c".
    for (size_t i = 0; i < near.size(); ++i)
      out += (i == 0 ? "" : i + 1 == near.size() ? " or " : ", ") + ("\"" + errorText(near[i]) + "\"");
    return out + "?";
  }

  // One object and, below it, its children; `depth` is 1 for a root.
  Status object(const Json& j, GameObject* parent, int depth) {
    // Stands for the object in errors found before its name is known to be usable: "?" for a root
    // and "Parent/?" for a child.
    const std::string where = parent ? parent->path() + "/?" : "?";
    // Roots start at depth 1, so with a limit of at least 1 an object that is too deep has a
    // parent whose path can be named. The limit also bounds the recursion of this method.
    if (depth > kMaxObjectDepth)
      return at(parent->path(), "children: objects nest deeper than " + std::to_string(kMaxObjectDepth) + " levels", &j);
    if (!j.is_object()) return at(where, "an object must be a JSON object", &j);
    if (!j.contains("name") || !j["name"].is_string() || j["name"].get_ref<const std::string&>().empty())
      return at(where, "an object needs a non-empty \"name\"", &j);
    const std::string& name = j["name"].get_ref<const std::string&>();
    // A slash separates the names in a path, so a name that contains one would make paths
    // ambiguous for findPath and for the suggestions.
    if (name.find('/') != std::string::npos)
      return at(where, "object names cannot contain '/': \"" + errorText(name) + "\"", &j["name"]);
    const std::string path = parent ? parent->path() + "/" + name : name;
    // A hash set rather than a scan of the siblings: wide scenes load in linear time.
    if (!siblings_.insert({parent, name}).second) return at(path, "two objects share this path", &j["name"]);
    GameObject& o = e_.createObject(name, parent);
    // Keys come in the order the JSON object stores them, not necessarily that of the file. The
    // settings handled here don't depend on each other, and children are merely checked for being
    // an array, then built after the loop.
    for (auto it = j.begin(); it != j.end(); ++it) {
      const std::string& k = it.key();
      const Json& v = it.value();
      float t[3];
      if (k == "name") continue;
      if (k == "tag") {
        if (!v.is_string()) return at(path, "tag: expected a text (value: " + errorValue(v) + ")", &v);
        o.setTag(v.get<std::string>());
      } else if (k == "layer") {
        // An integer too large for int64_t turns negative in get(), so the test for negative
        // values refuses it as well. After this the cast to int is exact.
        if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 31)
          return at(path, "layer: expected an integer 0..31 (value: " + errorValue(v) + ")", &v);
        o.setLayer(static_cast<int>(v.get<int64_t>()));
      } else if (k == "active") {
        if (!v.is_boolean()) return at(path, "active: expected a bool (value: " + errorValue(v) + ")", &v);
        o.setActive(v.get<bool>());
      } else if (k == "position" || k == "rotation" || k == "scale") {
        // `t` is uninitialised until readNumbers succeeds, and it is read on that path alone.
        if (Status err = readNumbers(v, 3, t); !err.ok())
          return at(path, k + ": " + err.message() + " (value: " + errorValue(v) + ")", &v);
        if (k == "position") o.setLocalPosition({t[0], t[1], t[2]});
        else if (k == "rotation") o.setLocalRotation(eulerDegrees({t[0], t[1], t[2]}));
        else o.setLocalScale({t[0], t[1], t[2]});
      } else if (k == "components") {
        if (!v.is_array()) return at(path, "components: expected an array", &v);
        for (const Json& c : v)
          if (auto err = component(o, c); !err.ok()) return err;
      } else if (k == "children") {
        if (!v.is_array()) return at(path, "children: expected an array", &v);
      } else {
        static const std::vector<std::string> keys = {"name",  "tag",   "layer",      "active",  "position",
                                                      "rotation", "scale", "components", "children"};
        return at(path, "unknown key \"" + errorText(k) + "\"" + suggestion(k, keys), &v);
      }
    }
    // Children come after the object's own components, so `pending_` lists a parent's components
    // before those of its descendants. Fields, checks and loaded() follow that order.
    if (j.contains("children"))
      for (const Json& c : j["children"])
        if (auto err = object(c, &o, depth + 1); !err.ok()) return err;
    return {};
  }

  // Creates the component and sets whether it is enabled, but leaves its fields to fields(),
  // because a reference may name an object that does not exist yet. The entry in `pending_`
  // carries the JSON over to that pass.
  Status component(GameObject& o, const Json& j) {
    if (!j.is_object() || !j.contains("type") || !j["type"].is_string())
      return at(o.path(), "a component needs a \"type\" (value: " + errorValue(j) + ")", &j);
    const std::string& type = j["type"].get_ref<const std::string&>();
    const TypeInfo* info = e_.registry().find(type);
    // A registered type without a create function can't be made from a scene. It gets the same
    // answer as an unknown name and is left out of the suggestions.
    if (!info || !info->create) {
      std::vector<std::string> types;
      for (const TypeInfo* t : e_.registry().all())
        if (t->create) types.push_back(t->name);
      return at(o.path(), "unknown component type \"" + errorText(type) + "\"" + suggestion(type, types), &j["type"]);
    }
    Component& c = o.addComponent(*info);
    if (j.contains("enabled")) {
      if (!j["enabled"].is_boolean()) return at(o.path(), type + ".enabled: expected a bool", &j["enabled"]);
      c.setEnabled(j["enabled"].get<bool>());
    }
    pending_.push_back({&o, &c, &j});
    return {};
  }

  // Sets the fields the document gives and leaves the others at the values the component was
  // created with. "type" and "enabled" are skipped because component() has already dealt with
  // them.
  Status fields(const Pending& p, const FieldContext& ctx) {
    const TypeInfo& t = p.component->type();
    for (auto it = p.doc->begin(); it != p.doc->end(); ++it) {
      const std::string& k = it.key();
      if (k == "type" || k == "enabled") continue;
      // Named in a message only: most fields load without one.
      const auto where = [&] { return t.name + "." + errorText(k); };
      const FieldInfo* f = t.findField(k);
      if (!f) {
        // Offers what a scene may really write: "enabled", which is not taken from the type's
        // field list, and the designer fields that can be set.
        std::vector<std::string> names{"enabled"};
        for (const FieldInfo& d : t.fields)
          if (d.access == FieldAccess::Designer && d.settable()) names.push_back(d.name);
        return at(p.object->path(), where() + ": no such field" + suggestion(k, names), &it.value());
      }
      // This field exists, so it gets a message of its own instead of "no such field", which would
      // send the reader looking for a typing error.
      if (f->access != FieldAccess::Designer || !f->settable())
        return at(p.object->path(), where() + ": is run-time state and cannot be set in a scene", &it.value());
      if (Status err = setField(*p.component, *f, it.value(), ctx); !err.ok())
        return at(p.object->path(), err.message(), &it.value());
    }
    return {};
  }

  Engine& e_;
  Scene& scene_;
  const std::string file_;
  const JsonLines* lines_;
  std::vector<Pending> pending_;
  std::vector<std::string> warnings_;
  // Grows over the whole document, not per parent, since the parent is part of the key.
  std::unordered_set<SiblingKey, SiblingHash> siblings_;
};

}  // namespace

// Wraps the field's own setter and adds to a failure what the setter leaves to it: the type, the
// field's name and the value given. Type and field come first, as in "Light.range: ...", and the
// caller puts the object's path before them.
Status setField(Component& c, const FieldInfo& f, const Json& value, const FieldContext& ctx) {
  if (Status err = f.set(c, value, ctx); !err.ok())
    return Status::error(c.type().name + "." + errorText(f.name) + ": " + errorText(err.message(), 300) +
                         " (value: " + errorValue(value) + ")");
  return {};
}

Status buildScene(Engine& e, Scene& scene, const Json& doc, const std::string& file, const JsonLines* lines) {
  // Two types under one name: no scene can say which it means.
  if (Status clash = e.registry().status(); !clash.ok()) return clash;
  // Messages of component checks and field conversions may quote what they were given.
  Builder b(e, scene, file, lines);
  // A second pass of errorText does not escape twice: what the first pass wrote is printable
  // ASCII, and backslashes are copied unchanged when not quoting. It catches control characters
  // from check messages and cuts the finished line to its limit.
  if (Status err = b.run(doc); !err.ok()) return Status::error(errorText(err.message(), kMaxErrorLine));
  for (const std::string& w : b.warnings()) e.log().warning(errorText(w, kMaxErrorLine));
  return {};
}

// Makes text fit for one line of output: line breaks and other controls become escapes, then the
// result is cut to `max` bytes. Reading stops soon after the limit is passed, so a huge input
// costs little. With npos as the limit, nothing is cut.
std::string errorText(std::string_view s, size_t max) {
  std::string out;
  for (size_t i = 0; i < s.size() && out.size() <= max;) appendChar(out, s, i, false);
  cutTo(out, max);
  return out;
}

// Writes a value as compact JSON but stops once past `max`, where dump() would first write the
// whole of a large value. Open arrays and objects sit on a stack of its own instead of recursing.
// For {"a":[1,2]} it writes the brace, the key, the bracket, 1, a comma and 2, then closes both as
// their iterators reach the end.
std::string errorValue(const Json& v, size_t max) {
  struct Open {
    const Json* value;
    Json::const_iterator next;
    bool first;
  };
  std::vector<Open> stack;
  std::string out;
  // Writes a scalar, or the opening bracket of an array or object and remembers it.
  auto start = [&](const Json& x) {
    if (x.is_object() || x.is_array()) {
      out += x.is_object() ? '{' : '[';
      stack.push_back({&x, x.cbegin(), true});
    } else if (x.is_string()) {
      appendJsonString(out, x.get_ref<const std::string&>(), max);
    } else {
      // Numbers, booleans and null are short, so they are written whole and the limit is tested
      // afterwards.
      out += x.dump();
    }
  };
  start(v);
  while (!stack.empty() && out.size() <= max) {
    Open& top = stack.back();
    if (top.next == top.value->cend()) {
      out += top.value->is_object() ? '}' : ']';
      stack.pop_back();
      continue;
    }
    if (!top.first) out += ',';
    top.first = false;
    const Json& x = *top.next;
    if (top.value->is_object()) {
      appendJsonString(out, top.next.key(), max);
      out += ':';
    }
    ++top.next;  // before start(), which may grow the stack
    start(x);
  }
  // If the loop stopped early, `out` is longer than `max`, so the cut also marks the brackets that
  // were left open with dots.
  cutTo(out, max);
  return out;
}

namespace {

// How far the parser has read: the iterator it reads through notes each character taken.
struct ReadMark {
  const char* base = nullptr;
  size_t reach = 0;  // characters read so far
};

// A pointer into the text that reports what is read through it. The parser is free to copy it:
// copies point to the same mark, so progress made through one of them is seen by the others.
class MarkingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  MarkingIterator() = default;
  MarkingIterator(const char* p, ReadMark* mark) : p_(p), mark_(mark) {}
  const char& operator*() const {
    // One past the offset of the character, thus a count of characters. Keeping the largest means
    // that reading an earlier character again does not move the mark back.
    const size_t at = static_cast<size_t>(p_ - mark_->base) + 1;
    if (at > mark_->reach) mark_->reach = at;
    return *p_;
  }
  MarkingIterator& operator++() {
    ++p_;
    return *this;
  }
  MarkingIterator operator++(int) {
    MarkingIterator old = *this;
    ++p_;
    return old;
  }
  bool operator==(const MarkingIterator& o) const { return p_ == o.p_; }

 private:
  const char* p_ = nullptr;
  ReadMark* mark_ = nullptr;
};

// Builds the document from the parser's events, noting each value's line and refusing a key
// that its object already has.
class LineBuilder {
 public:
  LineBuilder(std::string_view text, const ReadMark& mark, JsonLines& lines) : text_(text), mark_(mark), lines_(lines) {}

  // The parser calls these by name as it recognises tokens. Returning true lets it go on, and
  // returning false, as key() and parse_error() do, ends the parse.
  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
  bool string(std::string& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }
  bool start_object(size_t) {
    // place() runs before the push, so the new container is stored in the one that encloses it.
    // The pointer stays good while it is open, because the enclosing array can't grow until this
    // one is closed.
    open_.push_back({place(Json::object()), {}});
    return true;
  }
  bool start_array(size_t) {
    open_.push_back({place(Json::array()), {}});
    return true;
  }
  bool key(std::string& k) {
    Json& object = *open_.back().node;
    // Caught at the key, before its value is read, since place() would otherwise overwrite the
    // first value. The first line comes from the entry that place() recorded for that value.
    if (auto it = object.find(k); it != object.end()) {
      duplicate_ = k;
      duplicateLine_ = lineNow();
      firstLine_ = lines_.of(&*it);
      return false;
    }
    key_ = std::move(k);
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool end_array() {
    // Elements have their final addresses only once the array stops growing.
    Open& top = open_.back();
    // While an array grows, its elements may move, which would leave addresses noted earlier
    // pointing at nothing. So the lines wait in `elementLines`, one for each element, and are
    // recorded here.
    for (size_t i = 0; i < top.elementLines.size(); ++i) lines_.set(&(*top.node)[i], top.elementLines[i]);
    open_.pop_back();
    return true;
  }
  bool parse_error(size_t, const std::string&, const Json::exception& ex) {
    syntax_ = ex.what();
    return false;
  }

  Json root;
  int rootLine = 0;
  std::string syntax_, duplicate_;
  int duplicateLine_ = 0, firstLine_ = 0;

 private:
  struct Open {
    Json* node;
    // Filled for arrays; for an object it stays empty, as its members are recorded at once.
    std::vector<int> elementLines;
  };

  // The line of the last character read that is not white space: the end of the token just
  // read (the parser may have looked one character past it).
  int lineNow() {
    // After a number the parser has already read the next character. In "5" followed by a line
    // break, that break is counted in `reach`, and stepping back over white space keeps the number
    // on its own line.
    size_t at = mark_.reach;
    while (at > 0 && (text_[at - 1] == ' ' || text_[at - 1] == '\t' || text_[at - 1] == '\n' || text_[at - 1] == '\r'))
      --at;
    if (at >= counted_) {
      // Counts just the line breaks since the previous call, so finding the lines of a whole
      // document takes time in proportion to its length, not to its length times its values.
      line_ += static_cast<int>(std::count(text_.begin() + counted_, text_.begin() + at, '\n'));
    } else {
      line_ -= static_cast<int>(std::count(text_.begin() + at, text_.begin() + counted_, '\n'));
    }
    counted_ = at;
    return line_;
  }

  // Stores a value where the parser stands: as the root, at the end of the open array, or under
  // the key last read. It returns the stored value's address, which start_object and start_array
  // keep in order to fill the container.
  Json* place(Json v) {
    const int line = lineNow();
    if (open_.empty()) {
      root = std::move(v);
      rootLine = line;
      return &root;
    }
    Open& top = open_.back();
    if (top.node->is_array()) {
      top.node->push_back(std::move(v));
      top.elementLines.push_back(line);
      return &top.node->back();
    }
    Json& slot = (*top.node)[key_];
    slot = std::move(v);
    lines_.set(&slot, line);  // a member of an object keeps its address
    return &slot;
  }
  bool put(Json v) {
    place(std::move(v));
    return true;
  }

  std::string_view text_;
  const ReadMark& mark_;
  JsonLines& lines_;
  std::vector<Open> open_;
  std::string key_;
  size_t counted_ = 0;
  int line_ = 1;
};

}  // namespace

// Parses `text` into `out` and, if asked, fills `lines` with the line of each value by its
// address. `out` is assigned on success alone. The table is valid as long as the document stays
// where it is: copying or moving it to another variable gives the root a new address.
Status parseJson(std::string_view text, const std::string& file, Json& out, JsonLines* lines) {
  const std::string shown = errorText(file, 200);
  if (Status err = nestingError(text, shown); !err.ok()) return err;
  JsonLines local;
  JsonLines& found = lines ? *lines : local;
  // Entries are keyed by address, so one left from an earlier document could match a new value
  // that happens to occupy the same memory.
  found.clear();
  ReadMark mark{text.data(), 0};
  LineBuilder builder(text, mark, found);
  bool parsed = false;
  try {
    parsed = Json::sax_parse(MarkingIterator(text.data(), &mark), MarkingIterator(text.data() + text.size(), &mark),
                             &builder);
  } catch (const Json::exception& ex) {  // the parser's own checks, such as invalid UTF-8 in a key
    builder.syntax_ = ex.what();
  }
  if (!parsed) {
    // The entries refer to values inside the builder, which are freed when it goes out of scope.
    found.clear();
    if (!builder.duplicate_.empty())
      return Status::error(errorText(shown + ": line " + std::to_string(builder.duplicateLine_) + ": the key \"" +
                                         errorText(builder.duplicate_) + "\" is given twice in one object (first on line " +
                                         std::to_string(builder.firstLine_) + ")",
                                     kMaxErrorLine));
    return Status::error(errorText(shown + ": not valid JSON: " + parseErrorText(builder.syntax_), kMaxErrorLine));
  }
  out = std::move(builder.root);
  // Moving the root changes its own address, so its line is recorded for the new one. Its contents
  // are on the heap and move along without changing theirs, which keeps the entries made during
  // the parse correct.
  found.set(&out, builder.rootLine);
  return {};
}

// Reading and parsing fail in the same form, with the shortened path first. A file larger than
// kMaxJsonFileBytes is not handed to the parser.
Status readJsonFile(const std::string& path, Json& out, JsonLines* lines) {
  std::string text;
  if (std::string why = readRegularFile(path, kMaxJsonFileBytes, text); !why.empty())
    return Status::error(errorText(path, 200) + ": " + why);
  return parseJson(text, path, out, lines);
}

uint64_t contentHash(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ull;  // 64-bit FNV-1a
  // Taken as unsigned char so that bytes from 0x80 up hash alike whether or not plain char is
  // signed.
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// Nothing is read when the loader is made; a missing or faulty file shows up at the first load.
SceneLoader sceneFileLoader(std::string path) {
  // The document parsed last, with the text it came from. Each load reads the file again;
  // while its bytes are the same the scene is built from the kept document (parsing is most
  // of a load), and any change is parsed afresh. A text that failed to parse is not kept.
  struct Kept {
    std::string text;
    Json doc;
    JsonLines lines;  // by the addresses of doc's values: doc is parsed in place, never moved
    uint64_t hash = 0;
    bool valid = false;
  };
  // Held through a shared pointer, so copies of the loader use one kept document, and `doc` stays
  // at the same address when a loader is copied or moved.
  auto kept = std::make_shared<Kept>();
  return [path, kept](Engine& e, Scene& s) -> Status {
    std::string text;
    if (std::string why = readRegularFile(path, kMaxJsonFileBytes, text); !why.empty())
      return Status::error(errorText(path, 200) + ": " + why);
    // Compares the whole text, not the hash, so two texts that happen to share a hash are not
    // mistaken for each other.
    if (!kept->valid || text != kept->text) {
      // Marked invalid before parsing: if that fails, the next load parses again instead of
      // building from a document whose lines are gone.
      kept->valid = false;
      kept->lines.clear();
      kept->text.clear();
      if (Status err = parseJson(text, path, kept->doc, &kept->lines); !err.ok()) return err;
      kept->hash = contentHash(text);
      kept->text = std::move(text);
      kept->valid = true;
    }
    s.setSourceHash(kept->hash);
    return buildScene(e, s, kept->doc, std::filesystem::path(path).filename().string(), &kept->lines);
  };
}

namespace {

// The models an assets document names, each read from its glTF file in `dir`.
Status readModels(const Json& list, const std::string& file, const std::string& dir,
                  std::vector<std::pair<std::string, Model>>& out) {
  namespace fs = std::filesystem;
  if (!list.is_array()) return Status::error(file + ": models: expected an array");
  for (const Json& m : list) {
    if (!m.is_object() || !m.contains("name") || !m["name"].is_string() || !m.contains("file") || !m["file"].is_string())
      return Status::error(file + ": models: each needs a \"name\" and a \"file\"");
    for (auto it = m.begin(); it != m.end(); ++it)
      if (it.key() != "name" && it.key() != "file")
        return Status::error(file + ": model " + errorText(m["name"].get<std::string>()) + ": unknown key \"" + errorText(it.key()) + "\"");
    const std::string name = m["name"].get<std::string>();
    const std::string path = m["file"].get<std::string>();
    const std::string at = file + ": model " + errorText(name) + ": file: ";
    const fs::path p(path);
    // The comparison is exact, so an ending in capitals such as ".GLB" is refused.
    const std::string ext = p.extension().string();
    if (ext != ".gltf" && ext != ".glb") return Status::error(at + "expected a .gltf or .glb file (value: " + errorValue(m["file"]) + ")");
    // Models come from the assets' own folder and below it.
    if (p.is_absolute() || std::any_of(p.begin(), p.end(), [](const fs::path& part) { return part == ".."; }))
      return Status::error(at + "a path inside the assets' folder (value: " + errorValue(m["file"]) + ")");
    // `out` holds the models already read from this list, so the check covers names within this
    // document.
    if (std::any_of(out.begin(), out.end(), [&](const auto& kept) { return kept.first == name; }))
      return Status::error(file + ": model " + errorText(name) + ": named twice");
    Model model;
    if (Status err = loadModel((fs::path(dir) / p).string(), errorText(path, 120), model); !err.ok())
      return Status::error(file + ": " + err.message());
    out.emplace_back(name, std::move(model));
  }
  return {};
}

// Reads the models, materials and animation clips of one document into the engine's media. The
// messages built here begin with `file`, which loadAssets passes in already escaped and shortened.
Status assets(Engine& e, const Json& doc, const std::string& file, const std::string& dir) {
  Media& media = mediaOf(e);
  if (!doc.is_object()) return Status::error(file + ": the document must be a JSON object");
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (it.key() != "format" && it.key() != "materials" && it.key() != "animationClips" && it.key() != "models")
      return Status::error(file + ": unknown key \"" + errorText(it.key()) + "\"");
  // Collected apart from the media first, so an error in one model returns before any model of the
  // list has been added.
  std::vector<std::pair<std::string, Model>> models;
  if (doc.contains("models"))
    if (Status err = readModels(doc["models"], file, dir, models); !err.ok()) return err;
  for (auto& [name, model] : models) media.addModel(name, std::move(model));
  FieldContext ctx;
  if (doc.contains("materials")) {
    if (!doc["materials"].is_array()) return Status::error(file + ": materials: expected an array");
    for (const Json& m : doc["materials"]) {
      if (!m.is_object() || !m.contains("name") || !m["name"].is_string())
        return Status::error(file + ": materials: each needs a \"name\"");
      Material mat;
      mat.name = m["name"].get<std::string>();
      for (auto it = m.begin(); it != m.end(); ++it) {
        // Empty means that the key was accepted. Each branch leaves its complaint here, and a
        // single place below adds the file, the material, the key and the value.
        std::string err;
        if (it.key() == "name") continue;
        if (it.key() == "color") err = FieldTraits<Color>::fromJson(mat.color, it.value(), ctx).message();
        else if (it.key() == "emission") err = FieldTraits<Color>::fromJson(mat.emission, it.value(), ctx).message();
        else if (it.key() == "pattern") {
          if (!it->is_string() || !isSurfacePattern(it->get<std::string>()))
            err = "expected \"none\", \"concrete\", \"plaster\", \"tiles\", \"wood\" or \"metal\"";
          else mat.pattern = it->get<std::string>();
        } else if (it.key() == "patternScale") {
          // Written as !(x > 0) so that a value that does not compare at all is refused too. The
          // limits are tested on the double, before narrowing to float: 64 passes, while 0 and
          // 64.5 do not.
          if (!it->is_number() || !(it->get<double>() > 0) || it->get<double>() > 64)
            err = "expected a number above 0 and at most 64";
          else mat.patternScale = it->get<float>();
        } else if (it.key() == "specular") {
          if (!it->is_number() || !(it->get<double>() >= 0) || it->get<double>() > 1) err = "expected a number from 0 to 1";
          else mat.specular = it->get<float>();
        }
        else err = "unknown key";
        if (!err.empty())
          return Status::error(file + ": material " + errorText(mat.name) + ": " + errorText(it.key()) + ": " + err +
                 " (value: " + errorValue(it.value()) + ")");
      }
      media.addMaterial(mat);
    }
  }
  if (doc.contains("animationClips")) {
    if (!doc["animationClips"].is_array()) return Status::error(file + ": animationClips: expected an array");
    for (const Json& c : doc["animationClips"]) {
      if (!c.is_object() || !c.contains("name") || !c["name"].is_string() || !c.contains("length") ||
          !c["length"].is_number() || c["length"].get<double>() <= 0)
        return Status::error(file + ": animationClips: each needs a \"name\" and a positive \"length\"");
      AnimationClip clip;
      clip.name = c["name"].get<std::string>();
      const std::string at = file + ": clip " + errorText(clip.name) + ": ";
      if (Status err = readFloat(c["length"], clip.length); !err.ok())
        return Status::error(at + "length: " + err.message() + " (value: " + errorValue(c["length"]) + ")");
      if (c.contains("loop")) {
        if (!c["loop"].is_boolean()) return Status::error(at + "loop: expected a bool");
        clip.loop = c["loop"].get<bool>();
      }
      if (c.contains("events")) {
        if (!c["events"].is_array()) return Status::error(at + "events: expected an array");
        for (const Json& ev : c["events"]) {
          if (!ev.is_object() || !ev.contains("time") || !ev["time"].is_number() || !ev.contains("op") ||
              !ev["op"].is_string())
            return Status::error(at + "each event needs a \"time\" and an \"op\"");
          // The time starts at 0 and is filled in by readFloat below. An event without "arg" keeps
          // an empty argument.
          AnimationEvent a{0.0f, ev["op"].get<std::string>(), {}};
          if (Status err = readFloat(ev["time"], a.time); !err.ok())
            return Status::error(at + "events: time: " + err.message() + " (value: " + errorValue(ev["time"]) + ")");
          if (ev.contains("arg")) {
            const Json& v = ev["arg"];
            // Used to test that the number can be read as a float. The argument itself is stored
            // as the double from the document, so it loses no precision here.
            float number = 0;
            if (v.is_string()) a.arg = v.get<std::string>();
            else if (v.is_boolean()) a.arg = v.get<bool>();
            else if (!v.is_number()) return Status::error(at + "an event argument is a text, a number or a bool");
            else if (Status err = readFloat(v, number); !err.ok())
              return Status::error(at + "events: arg: " + err.message() + " (value: " + errorValue(v) + ")");
            else a.arg = v.get<double>();
          }
          clip.events.push_back(std::move(a));
        }
      }
      for (const char* key : {"scale", "rise"}) {
        if (!c.contains(key)) continue;
        // Compared as string_view, because == on two char pointers would compare addresses. Both
        // tracks have the same form, so one loop reads them into different lists.
        auto& keys = std::string_view(key) == "scale" ? clip.scale : clip.rise;
        const Json& v = c[key];
        if (!v.is_array()) return Status::error(at + key + ": expected [[seconds, value], ...]");
        for (const Json& k : v) {
          float t[2];
          if (!k.is_array() || k.size() != 2 || !k[0].is_number() || !k[1].is_number())
            return Status::error(at + key + ": each key is [seconds, value], in time order");
          if (Status err = readNumbers(k, 2, t); !err.ok()) return Status::error(at + key + ": " + err.message() + " (value: " + errorValue(k) + ")");
          // Equal times are allowed: 0, 0.5, 0.5 is accepted, while 0.5 followed by 0.2 is
          // refused. The comparison uses the times after conversion to float, as they are stored.
          if (!keys.empty() && t[0] < keys.back().first) return Status::error(at + key + ": each key is [seconds, value], in time order");
          keys.emplace_back(t[0], t[1]);
        }
      }
      media.addAnimationClip(std::move(clip));
    }
  }
  return {};
}

// A scene's name in a build list is what loads it; `seen` maps the names before it to
// their indices.
std::string sceneNameError(const std::string& name, size_t index, const std::unordered_map<std::string, size_t>& seen) {
  // The index counts from 0, as the build list does. An empty result means that the name can be
  // used.
  const std::string at = "scene " + std::to_string(index) + ": ";
  if (name.empty()) return at + "the name cannot be empty";
  if (name.find('/') != std::string::npos) return at + "scene names cannot contain '/': \"" + errorText(name) + "\"";
  if (auto it = seen.find(name); it != seen.end())
    return at + "the name \"" + errorText(name) + "\" is already scene " + std::to_string(it->second) + "'s";
  return {};
}

}  // namespace

Status loadAssets(Engine& e, const Json& doc, const std::string& file, const std::string& dir) {
  if (Status err = assets(e, doc, errorText(file, 120), dir); !err.ok())
    return Status::error(errorText(err.message(), kMaxErrorLine));
  return {};
}

// Reads the list and its assets at once, but for the scenes it just makes loaders, so a fault in a
// scene file appears when that scene is loaded. `out` is replaced at the very end and keeps its
// former contents on an error.
Status loadBuildList(Engine& e, const std::string& path, std::vector<BuildEntry>& out) {
  namespace fs = std::filesystem;
  Json doc;
  JsonLines lines;
  if (Status err = readJsonFile(path, doc, &lines); !err.ok()) return err;
  const fs::path dir = fs::path(path).parent_path();
  const std::string file = errorText(fs::path(path).filename().string(), 120);
  // "build.json: line N" for an entry of the list.
  const auto at = [&](const Json& v) { return file + ": line " + std::to_string(lines.of(&v)); };
  if (!doc.is_object() || !doc.contains("scenes") || !doc["scenes"].is_array())
    return Status::error(file + ": expected {\"format\": 1, \"scenes\": [...]}");
  if (!doc.contains("format") || doc["format"] != kSceneFormat)
    return Status::error(file + ": format must be " + std::to_string(kSceneFormat));
  if (doc.contains("assets")) {
    if (!doc["assets"].is_string()) return Status::error(file + ": assets: expected a file name");
    Json assets;
    // Names in the list are relative to the folder of the list, not to the working directory.
    // Models in turn are relative to the folder of the assets document.
    const std::string ap = (dir / doc["assets"].get<std::string>()).string();
    if (Status err = readJsonFile(ap, assets); !err.ok()) return err;
    if (Status err = loadAssets(e, assets, doc["assets"].get<std::string>(), fs::path(ap).parent_path().string()); !err.ok())
      return err;
  }
  std::vector<BuildEntry> list;
  std::unordered_map<std::string, size_t> seen;
  for (const Json& s : doc["scenes"]) {
    if (!s.is_object() || !s.contains("name") || !s["name"].is_string() || !s.contains("file") ||
        !s["file"].is_string())
      return Status::error(at(s) + ": each scene needs a \"name\" and a \"file\"");
    const std::string& name = s["name"].get_ref<const std::string&>();
    // The size of the list is the index this scene is about to get, so the name goes into `seen`
    // with that same number for later messages.
    if (auto err = sceneNameError(name, list.size(), seen); !err.empty()) return Status::error(at(s["name"]) + ": " + err);
    seen.emplace(name, list.size());
    list.push_back({name, sceneFileLoader((dir / s["file"].get<std::string>()).string())});
  }
  out = std::move(list);
  return {};
}

// Lists the live objects as JSON, with their components and each field that has a getter, so
// run-time state that a scene file can't set may appear as well. Destroyed objects and dead
// components are left out.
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
      // Rounds to four decimals: 1.23456 becomes 1.2346. A tiny negative such as -0.00003 rounds
      // to minus zero, which equals 0 and is therefore replaced by plain 0.0.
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

// Test help: small glTF 2.0 files written by the tests themselves. One binary buffer grows as
// accessors are added; the document is written as .gltf (the buffer as a data URI) or .glb.
// Also the two models the tests share: a static box and a skinned two-bone leg with the
// clips "walk" and "idle".
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace testgltf {

using Json = nlohmann::json;

class Writer {
 public:
  Writer() {
    doc["asset"] = {{"version", "2.0"}};
    for (const char* k : {"accessors", "bufferViews", "meshes", "nodes", "skins", "animations"}) doc[k] = Json::array();
  }

  /// Adds an accessor of `type` ("VEC3", "SCALAR", ...) over `values`, stored as floats
  /// (componentType 5126) or, with `componentType` 5121/5123/5125, as unsigned integers.
  int accessor(const std::string& type, const std::vector<float>& values, int componentType = 5126) {
    const size_t size = componentType == 5121 ? 1 : componentType == 5123 ? 2 : 4;
    while (bin.size() % 4) bin.push_back(0);
    const size_t offset = bin.size();
    for (float v : values) {
      unsigned char b[4];
      if (componentType == 5126) std::memcpy(b, &v, 4);
      else {
        const uint32_t u = static_cast<uint32_t>(v);
        std::memcpy(b, &u, 4);  // little-endian: the low bytes first
      }
      bin.insert(bin.end(), b, b + size);
    }
    const int comps = type == "SCALAR" ? 1 : type == "VEC2" ? 2 : type == "VEC3" ? 3 : type == "VEC4" ? 4 : 16;
    doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", values.size() * size}});
    doc["accessors"].push_back({{"bufferView", doc["bufferViews"].size() - 1},
                                {"componentType", componentType},
                                {"count", values.size() / static_cast<size_t>(comps)},
                                {"type", type}});
    return static_cast<int>(doc["accessors"].size() - 1);
  }

  /// The document with its buffer as a data URI.
  std::string gltf() const {
    Json d = doc;
    d["buffers"] = Json::array({{{"byteLength", bin.size()}, {"uri", "data:application/octet-stream;base64," + base64(bin)}}});
    return d.dump();
  }

  /// The binary form: header, JSON chunk, BIN chunk.
  std::string glb() const {
    Json d = doc;
    d["buffers"] = Json::array({{{"byteLength", bin.size()}}});
    std::string json = d.dump();
    while (json.size() % 4) json += ' ';
    std::vector<unsigned char> b = bin;
    while (b.size() % 4) b.push_back(0);
    std::string out;
    auto u32 = [&](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    out += "glTF";
    u32(2);
    u32(static_cast<uint32_t>(12 + 8 + json.size() + 8 + b.size()));
    u32(static_cast<uint32_t>(json.size()));
    out += "JSON";
    out += json;
    u32(static_cast<uint32_t>(b.size()));
    out += std::string("BIN\0", 4);
    out.append(reinterpret_cast<const char*>(b.data()), b.size());
    return out;
  }

  Json doc;
  std::vector<unsigned char> bin;

 private:
  static std::string base64(const std::vector<unsigned char>& in) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
      const uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
      for (int s = 18; s >= 0; s -= 6) out += k[(v >> s) & 63];
    }
    if (i + 1 == in.size()) {
      const uint32_t v = in[i] << 16;
      out += k[(v >> 18) & 63], out += k[(v >> 12) & 63], out += "==";
    } else if (i + 2 == in.size()) {
      const uint32_t v = (in[i] << 16) | (in[i + 1] << 8);
      out += k[(v >> 18) & 63], out += k[(v >> 12) & 63], out += k[(v >> 6) & 63], out += '=';
    }
    return out;
  }
};

/// A unit box (half size 0.5) of 24 vertices with normals, on a node moved by `offset`.
inline Writer staticBox(float offset = 0) {
  Writer w;
  std::vector<float> pos, nrm, idx;
  for (int axis = 0; axis < 3; ++axis)
    for (int sign = -1; sign <= 1; sign += 2) {
      const int base = static_cast<int>(pos.size() / 3);
      for (int c = 0; c < 4; ++c) {
        float p[3];
        p[axis] = 0.5f * static_cast<float>(sign);
        p[(axis + 1) % 3] = (c & 1) ? 0.5f : -0.5f;
        p[(axis + 2) % 3] = (c & 2) ? 0.5f : -0.5f;
        pos.insert(pos.end(), p, p + 3);
        float n[3] = {0, 0, 0};
        n[axis] = static_cast<float>(sign);
        nrm.insert(nrm.end(), n, n + 3);
      }
      for (int t : {0, 1, 3, 0, 3, 2}) idx.push_back(static_cast<float>(base + t));
    }
  const int p = w.accessor("VEC3", pos), n = w.accessor("VEC3", nrm), i = w.accessor("SCALAR", idx, 5123);
  w.doc["meshes"].push_back({{"primitives", Json::array({{{"attributes", {{"POSITION", p}, {"NORMAL", n}}}, {"indices", i}}})}});
  w.doc["nodes"].push_back({{"mesh", 0}, {"translation", {offset, 0, 0}}});
  w.doc["scenes"] = Json::array({{{"nodes", {0}}}});
  w.doc["scene"] = 0;
  return w;
}

/// A leg of two bones along +y: "hip" at the origin, "knee" 1 up; a strip of four vertices at
/// y = 0, 0.5 (on the hip) and 1.5, 2 (on the knee). "walk" (1 s) turns the knee 90 degrees
/// about z at 0.5 s and back; "idle" (2 s) lifts the hip by 0.25 at 1 s.
inline Writer skinnedLeg() {
  Writer w;
  std::vector<float> pos, joints, weights, idx;
  const float ys[] = {0, 0.5f, 1.5f, 2};
  for (int k = 0; k < 4; ++k)
    for (float x : {-0.1f, 0.1f}) {
      pos.insert(pos.end(), {x, ys[k], 0});
      joints.insert(joints.end(), {k < 2 ? 0.0f : 1.0f, 0, 0, 0});
      weights.insert(weights.end(), {1, 0, 0, 0});
    }
  for (int k = 0; k < 3; ++k)
    for (int t : {0, 1, 3, 0, 3, 2}) idx.push_back(static_cast<float>(2 * k + t));
  const int p = w.accessor("VEC3", pos), j = w.accessor("VEC4", joints, 5121), wt = w.accessor("VEC4", weights),
            i = w.accessor("SCALAR", idx, 5123);
  // Inverse bind matrices, column-major: the hip at the origin, the knee 1 up.
  const int ibm = w.accessor("MAT4", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,  //
                                      1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1});
  w.doc["meshes"].push_back(
      {{"primitives", Json::array({{{"attributes", {{"POSITION", p}, {"JOINTS_0", j}, {"WEIGHTS_0", wt}}}, {"indices", i}}})}});
  w.doc["nodes"] = Json::array({{{"name", "leg"}, {"mesh", 0}, {"skin", 0}},
                                {{"name", "hip"}, {"children", {2}}},
                                {{"name", "knee"}, {"translation", {0, 1, 0}}}});
  w.doc["skins"].push_back({{"joints", {1, 2}}, {"inverseBindMatrices", ibm}});
  w.doc["scenes"] = Json::array({{{"nodes", {0, 1}}}});
  w.doc["scene"] = 0;
  const float s = 0.70710678f;
  const int walkT = w.accessor("SCALAR", {0, 0.5f, 1}), walkR = w.accessor("VEC4", {0, 0, 0, 1, 0, 0, s, s, 0, 0, 0, 1});
  w.doc["animations"].push_back({{"name", "walk"},
                                 {"samplers", Json::array({{{"input", walkT}, {"output", walkR}}})},
                                 {"channels", Json::array({{{"sampler", 0}, {"target", {{"node", 2}, {"path", "rotation"}}}}})}});
  const int idleT = w.accessor("SCALAR", {0, 1, 2}), idleP = w.accessor("VEC3", {0, 0, 0, 0, 0.25f, 0, 0, 0, 0});
  w.doc["animations"].push_back({{"name", "idle"},
                                 {"samplers", Json::array({{{"input", idleT}, {"output", idleP}}})},
                                 {"channels", Json::array({{{"sampler", 0}, {"target", {{"node", 1}, {"path", "translation"}}}}})}});
  return w;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace testgltf

// glTF 2.0 through tinygltf: its parser reads the file; everything taken from it (accessors,
// node tree, skin, animations) is checked here before use, so a malformed file is an error
// line, never a read out of bounds.
#include "engine/media/model.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <glm/gtc/type_ptr.hpp>
#include <glm/gtx/matrix_decompose.hpp>
#include <tiny_gltf.h>

namespace eng {

namespace {

namespace tg = tinygltf;

// A failure while reading: carries the message up to loadModel's one error line.
struct Bad {
  std::string what;
};

bool finite(float v) { return std::isfinite(v); }

// The elements of an accessor, checked against its buffer: count elements of `comps`
// components of `componentType` each, read as floats (normalised integers when `normalized`).
class Reader {
 public:
  // Checks each link of the chain accessor, view, buffer before following it, so that `get` and
  // `index` need no bounds checks of their own. They stay in bounds only for elements below
  // `count()` and components below `components()`.
  Reader(const tg::Model& m, int index, const char* what) : what_(what) {
    if (index < 0 || index >= static_cast<int>(m.accessors.size())) fail("no such accessor");
    const tg::Accessor& a = m.accessors[static_cast<size_t>(index)];
    if (a.sparse.isSparse) fail("sparse accessors are not read");
    if (a.bufferView < 0 || a.bufferView >= static_cast<int>(m.bufferViews.size())) fail("no buffer view");
    const tg::BufferView& v = m.bufferViews[static_cast<size_t>(a.bufferView)];
    if (v.buffer < 0 || v.buffer >= static_cast<int>(m.buffers.size())) fail("no buffer");
    const std::vector<unsigned char>& data = m.buffers[static_cast<size_t>(v.buffer)].data;
    // tinygltf answers a negative number for a type it does not know, so both sizes are tested
    // before they are multiplied as unsigned values below.
    comps_ = tg::GetNumComponentsInType(static_cast<uint32_t>(a.type));
    size_ = tg::GetComponentSizeInBytes(static_cast<uint32_t>(a.componentType));
    if (comps_ <= 0 || size_ <= 0) fail("unknown type");
    type_ = a.componentType;
    normalized_ = a.normalized;
    count_ = a.count;
    const size_t element = static_cast<size_t>(comps_) * static_cast<size_t>(size_);
    // A stride of 0 means tightly packed elements: three floats give 12 bytes. A larger stride
    // steps over other attributes interleaved in the same view.
    stride_ = v.byteStride ? v.byteStride : element;
    if (stride_ < element) fail("its stride is shorter than an element");
    // The offset is tested first, so the subtraction that follows it cannot wrap below zero. The
    // same order protects `room` below.
    if (v.byteOffset > data.size() || v.byteLength > data.size() - v.byteOffset) fail("its view lies outside the buffer");
    if (a.byteOffset > v.byteLength) fail("it starts outside its view");
    const size_t room = v.byteLength - a.byteOffset;
    // Divides rather than multiplying, so a huge count cannot overflow its way past the test. With
    // elements of 12 bytes at stride 16, three of them need 2 * 16 + 12 = 44 bytes: a room of 44
    // gives (44 - 12) / 16 = 2 and passes, 43 gives 1 and fails.
    if (count_ > 0 && (count_ - 1 > (room - std::min(room, element)) / stride_ || room < element))
      fail("its elements run past the end of its view");
    base_ = data.data() + v.byteOffset + a.byteOffset;
  }

  size_t count() const { return count_; }
  int components() const { return comps_; }
  int componentType() const { return type_; }
  // Call this before reading: it pins the layout the caller's loops assume, and turns any other
  // one into an error naming the accessor.
  void expect(int comps, std::initializer_list<int> types) const {
    if (comps_ != comps) fail("expected " + std::to_string(comps) + " components, found " + std::to_string(comps_));
    if (std::find(types.begin(), types.end(), type_) == types.end()) fail("component type " + std::to_string(type_) + " is not read here");
  }
  // One component as a float. The bytes are copied out with memcpy because a file's offsets need
  // not be aligned for the type.
  float get(size_t i, int c) const {
    const unsigned char* p = base_ + i * stride_ + static_cast<size_t>(c) * static_cast<size_t>(size_);
    switch (type_) {
      case TINYGLTF_COMPONENT_TYPE_FLOAT: {
        float f;
        std::memcpy(&f, p, 4);
        // Refused here, at the single place floats are read, so that positions, weights, key times
        // and matrices need no such test of their own.
        if (!finite(f)) fail("element " + std::to_string(i) + " is not a finite number");
        return f;
      }
      // A normalised byte maps 0..255 to 0..1, so 51 becomes 0.2; a plain one keeps its number, as
      // joint numbers need.
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized_ ? *p / 255.0f : *p;
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        uint16_t u;
        std::memcpy(&u, p, 2);
        return normalized_ ? u / 65535.0f : u;
      }
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
        uint32_t u;
        std::memcpy(&u, p, 4);
        return static_cast<float>(u);
      }
      default: fail("component type " + std::to_string(type_) + " is not read here");
    }
  }
  // Reads an index as an integer, since a float holds whole numbers exactly only up to 2^24. A
  // type other than byte or short is taken as four bytes wide, so `expect` must have limited the
  // type first.
  uint32_t index(size_t i) const {
    const unsigned char* p = base_ + i * stride_;
    if (type_ == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) return *p;
    if (type_ == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
      uint16_t u;
      std::memcpy(&u, p, 2);
      return u;
    }
    uint32_t u;
    std::memcpy(&u, p, 4);
    return u;
  }
  // Does not return: the exception unwinds to `parse`, which puts the model's name in front of the
  // message.
  [[noreturn]] void fail(const std::string& why) const { throw Bad{std::string(what_) + ": " + why}; }

 private:
  // Not owned: the caller's text must outlive the reader, which is why composed labels are kept in
  // named strings beside it.
  const char* what_;
  const unsigned char* base_ = nullptr;
  size_t count_ = 0, stride_ = 0;
  int comps_ = 0, size_ = 0, type_ = 0;
  bool normalized_ = false;
};

Mat4 localMatrix(const tg::Node& n) {
  // A full matrix takes precedence over separate parts. glTF stores it by columns, as glm does, so
  // the 16 numbers are copied in order.
  if (n.matrix.size() == 16) {
    Mat4 m;
    for (int i = 0; i < 16; ++i) glm::value_ptr(m)[i] = static_cast<float>(n.matrix[static_cast<size_t>(i)]);
    return m;
  }
  Mat4 m(1);
  if (n.translation.size() == 3) m = glm::translate(m, Vec3(n.translation[0], n.translation[1], n.translation[2]));
  // glTF writes a quaternion as x, y, z, w while glm's constructor takes w first, hence index 3 in
  // front. It is normalised so that rounding in the file does not add scale to the rotation.
  if (n.rotation.size() == 4)
    m *= glm::mat4_cast(glm::normalize(Quat(static_cast<float>(n.rotation[3]), static_cast<float>(n.rotation[0]),
                                            static_cast<float>(n.rotation[1]), static_cast<float>(n.rotation[2]))));
  // Applied last to the product, so a point is scaled first, then rotated, then moved.
  if (n.scale.size() == 3) m = glm::scale(m, Vec3(n.scale[0], n.scale[1], n.scale[2]));
  return m;
}

bool finiteMatrix(const Mat4& m) {
  for (int i = 0; i < 16; ++i)
    if (!finite(glm::value_ptr(m)[i])) return false;
  return true;
}

// Turns the parsed file into a Model: places the nodes, takes the skin, then the meshes of the
// scene, then the animations. Each step relies on tables the earlier ones filled, and the first
// problem ends the build by throwing `Bad`. It keeps references to both models, so they must
// outlive it.
class Builder {
 public:
  Builder(const tg::Model& m, Model& out) : m_(m), out_(out) {}

  void build() {
    const size_t nodes = m_.nodes.size();
    // The file lists children only; this inverts the links, with -1 for a node without a parent.
    // Every child index is checked here, so later walks up `parent_` stay in range.
    parent_.assign(nodes, -1);
    for (size_t i = 0; i < nodes; ++i)
      for (int c : m_.nodes[i].children) {
        if (c < 0 || static_cast<size_t>(c) >= nodes) throw Bad{"node " + std::to_string(i) + ": a child that does not exist"};
        // With one parent at most, each node has a single path upwards and so a single global
        // transform.
        if (parent_[static_cast<size_t>(c)] != -1) throw Bad{"node " + std::to_string(c) + " has two parents"};
        parent_[static_cast<size_t>(c)] = static_cast<int>(i);
      }
    global_.assign(nodes, Mat4(1));
    state_.assign(nodes, 0);
    // Places every node, also those outside the scene, because joints may lie there. It also
    // proves that no chain of parents loops, which the upward walks in `takeSkin` need in order to
    // end.
    for (size_t i = 0; i < nodes; ++i) globalOf(static_cast<int>(i));
    // Must come before the meshes: `takeMesh` translates the file's joint numbers through
    // `jointOfSkin_`.
    takeSkin();
    // The default scene's nodes (every root when the file names no scene).
    std::vector<int> roots;
    if (!m_.scenes.empty()) {
      // A negative number means that the file names no default; the first scene is taken then.
      const int s = m_.defaultScene >= 0 ? m_.defaultScene : 0;
      if (s >= static_cast<int>(m_.scenes.size())) throw Bad{"the default scene does not exist"};
      roots = m_.scenes[static_cast<size_t>(s)].nodes;
    } else {
      for (size_t i = 0; i < nodes; ++i)
        if (parent_[i] == -1) roots.push_back(static_cast<int>(i));
    }
    // Pushed in reverse, as the children are below, so that nodes are popped, and their meshes
    // appended, in the order of the file.
    std::vector<int> stack(roots.rbegin(), roots.rend());
    std::vector<char> seen(nodes, 0);
    while (!stack.empty()) {
      const int n = stack.back();
      stack.pop_back();
      if (n < 0 || static_cast<size_t>(n) >= nodes) throw Bad{"the scene names a node that does not exist"};
      // A scene may list a node that is also reached through its parent; its mesh is still taken
      // once.
      if (seen[static_cast<size_t>(n)]) continue;
      seen[static_cast<size_t>(n)] = 1;
      const tg::Node& node = m_.nodes[static_cast<size_t>(n)];
      if (node.mesh >= 0) takeMesh(n);
      for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.push_back(*it);
    }
    if (out_.vertices.empty()) throw Bad{"no triangles to draw"};
    takeAnimations();
  }

 private:
  // Works up through the parents and keeps each result, so a node is computed once however many
  // descendants ask for it.
  const Mat4& globalOf(int n) {
    const size_t i = static_cast<size_t>(n);
    if (state_[i] == 2) return global_[i];
    // Coming back to a node still being placed means that the chain of parents loops: if A holds B
    // and B holds A, placing A asks for B, which asks for A again.
    if (state_[i] == 1) throw Bad{"node " + std::to_string(n) + " is its own ancestor"};
    state_[i] = 1;
    const Mat4 local = localMatrix(m_.nodes[i]);
    if (!finiteMatrix(local)) throw Bad{"node " + std::to_string(n) + ": its transform is not finite"};
    global_[i] = parent_[i] >= 0 ? globalOf(parent_[i]) * local : local;
    state_[i] = 2;
    return global_[i];
  }

  // The first skin: its joints, ordered parents first, with their rest pose and bind matrices.
  void takeSkin() {
    // A file without a skin leaves the joint tables empty: a mesh that asks for a skin then fails,
    // and animation channels find no joint to move.
    if (m_.skins.empty()) return;
    const tg::Skin& skin = m_.skins.front();
    const size_t n = skin.joints.size();
    if (n == 0) throw Bad{"skin 0 has no joints"};
    // `pose` writes into an array of this fixed size.
    if (n > static_cast<size_t>(kModelMaxJoints))
      throw Bad{"skin 0 has " + std::to_string(n) + " joints; at most " + std::to_string(kModelMaxJoints) + " are drawn"};
    std::vector<Mat4> inverseBind(n, Mat4(1));
    if (skin.inverseBindMatrices >= 0) {
      Reader r(m_, skin.inverseBindMatrices, "skin 0: inverse bind matrices");
      r.expect(16, {TINYGLTF_COMPONENT_TYPE_FLOAT});
      // More matrices than joints are accepted and the rest ignored. Without an accessor, each
      // joint keeps the identity.
      if (r.count() < n) r.fail("fewer than its joints");
      for (size_t j = 0; j < n; ++j)
        for (int c = 0; c < 16; ++c) glm::value_ptr(inverseBind[j])[c] = r.get(j, c);
    }
    for (int node : skin.joints)
      if (node < 0 || static_cast<size_t>(node) >= m_.nodes.size()) throw Bad{"skin 0 names a joint node that does not exist"};
    // Each joint's parent joint: its nearest ancestor in the skin.
    std::vector<int> parentJoint(n, -1);
    for (size_t j = 0; j < n; ++j) {
      // A node named twice would make the searches by node, here and in `takeAnimations`, stop at
      // the first entry and leave the second unmoved.
      if (std::count(skin.joints.begin(), skin.joints.end(), skin.joints[j]) > 1) throw Bad{"skin 0 names a joint twice"};
      // Climbs until it meets a joint, passing over nodes that are not in the skin; -1 stays when
      // it reaches the top without one.
      for (int a = parent_[static_cast<size_t>(skin.joints[j])]; a >= 0 && parentJoint[j] < 0; a = parent_[static_cast<size_t>(a)]) {
        auto it = std::find(skin.joints.begin(), skin.joints.end(), a);
        if (it != skin.joints.end()) parentJoint[j] = static_cast<int>(it - skin.joints.begin());
      }
    }
    // Parents before children: by depth in the node tree.
    std::vector<int> depth(n, 0);
    // Depth counts joints, not nodes: a root joint has 0, however many plain nodes lie above it.
    for (size_t j = 0; j < n; ++j)
      for (int p = parentJoint[j]; p >= 0; p = parentJoint[static_cast<size_t>(p)]) ++depth[j];
    std::vector<size_t> order(n);
    for (size_t j = 0; j < n; ++j) order[j] = j;
    // Being stable, the sort keeps the file's order among joints of equal depth, so the result is
    // the same on each load.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return depth[a] < depth[b]; });
    jointOfSkin_.assign(n, 0);
    // `order` maps our number to the file's, and this is its inverse. With a child listed before
    // its parent the depths are 1, 0, so `order` is 1, 0 and file joint 0 becomes our joint 1.
    for (size_t k = 0; k < n; ++k) jointOfSkin_[order[k]] = static_cast<int>(k);
    for (size_t k = 0; k < n; ++k) {
      const size_t j = order[k];
      const int node = skin.joints[j];
      ModelJoint joint;
      joint.name = m_.nodes[static_cast<size_t>(node)].name;
      joint.parent = parentJoint[j] >= 0 ? jointOfSkin_[static_cast<size_t>(parentJoint[j])] : -1;
      // A root joint also carries the frame of the nodes above it that are not joints.
      const int up = parent_[static_cast<size_t>(node)];
      // `pose` uses this frame in place of a parent's matrix, so it is set for root joints and
      // left as the identity for the others.
      joint.parentFrame = joint.parent < 0 && up >= 0 ? global_[static_cast<size_t>(up)] : Mat4(1);
      Vec3 skew;
      Vec4 perspective;
      // The rest pose is kept in parts because an animation channel replaces one of them and
      // leaves the other two at rest.
      if (!glm::decompose(localMatrix(m_.nodes[static_cast<size_t>(node)]), joint.scale, joint.rotation, joint.translation, skew, perspective))
        throw Bad{"joint " + joint.name + ": its transform cannot be taken apart"};
      joint.inverseBind = inverseBind[j];
      out_.joints.push_back(joint);
      jointNode_.push_back(node);
    }
  }

  // Appends the node's mesh to the model, one primitive at a time. Two nodes that share a mesh
  // each add their own copy, since a static vertex is stored already placed.
  void takeMesh(int n) {
    const tg::Node& node = m_.nodes[static_cast<size_t>(n)];
    if (node.mesh >= static_cast<int>(m_.meshes.size())) throw Bad{"node " + std::to_string(n) + ": its mesh does not exist"};
    const bool skinned = node.skin >= 0;
    if (skinned && node.skin != 0) throw Bad{"node " + std::to_string(n) + ": only the first skin is read"};
    if (skinned && out_.joints.empty()) throw Bad{"node " + std::to_string(n) + ": its skin does not exist"};
    // A skinned mesh is placed by its joints alone; a static one by its node.
    const Mat4 place = skinned ? Mat4(1) : global_[static_cast<size_t>(n)];
    // Normals need the inverse transpose to stay at right angles to a surface that is scaled
    // unevenly. Under a scale of (2, 1, 1) the normal (1, 1, 0) becomes (0.5, 1, 0) before it is
    // brought back to unit length.
    const glm::mat3 turn = glm::transpose(glm::inverse(glm::mat3(place)));
    const tg::Mesh& mesh = m_.meshes[static_cast<size_t>(node.mesh)];
    for (size_t p = 0; p < mesh.primitives.size(); ++p) {
      const tg::Primitive& prim = mesh.primitives[p];
      // -1 is a mode left unset, which glTF defines as triangles. Points, lines, strips and fans
      // are passed over without an error.
      if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) continue;
      const std::string at = "mesh " + std::to_string(node.mesh) + " primitive " + std::to_string(p);
      auto attr = [&](const char* key) {
        auto it = prim.attributes.find(key);
        return it == prim.attributes.end() ? -1 : it->second;
      };
      if (attr("POSITION") < 0) throw Bad{at + ": no POSITION"};
      const std::string posWhat = at + ": POSITION", nrmWhat = at + ": NORMAL", jWhat = at + ": JOINTS_0",
                        wWhat = at + ": WEIGHTS_0", iWhat = at + ": indices";
      Reader pos(m_, attr("POSITION"), posWhat.c_str());
      pos.expect(3, {TINYGLTF_COMPONENT_TYPE_FLOAT});
      const size_t count = pos.count();
      // Taken before anything is appended: the primitive's own indices count from 0 and are
      // shifted by this much at the end.
      const size_t first = out_.vertices.size() / kModelStride;
      if (count == 0) continue;
      if (first + count > kModelMaxVertices) throw Bad{"more than " + std::to_string(kModelMaxVertices) + " vertices"};
      // The primitive is assembled apart and joined to the model once complete. In each vertex
      // 0..2 hold the position, 3..5 the normal, 6..9 the joint numbers and 10..13 their weights.
      std::vector<float> v(count * kModelStride, 0.0f);
      for (size_t i = 0; i < count; ++i) {
        const Vec3 x = Vec3(place * glm::vec4(pos.get(i, 0), pos.get(i, 1), pos.get(i, 2), 1));
        float* o = &v[i * kModelStride];
        o[0] = x.x, o[1] = x.y, o[2] = x.z;
        o[10] = 1;  // all on joint 0 unless the skin says otherwise
        o[14] = o[15] = o[16] = 1;
      }
      const bool hasNormals = attr("NORMAL") >= 0;
      if (hasNormals) {
        Reader nrm(m_, attr("NORMAL"), nrmWhat.c_str());
        nrm.expect(3, {TINYGLTF_COMPONENT_TYPE_FLOAT});
        if (nrm.count() != count) nrm.fail("not one a vertex");
        for (size_t i = 0; i < count; ++i) {
          Vec3 d = turn * Vec3(nrm.get(i, 0), nrm.get(i, 1), nrm.get(i, 2));
          const float len = glm::length(d);
          // A normal too short to give a direction becomes straight up instead of being divided by
          // almost nothing.
          d = len > 1e-12f ? d / len : Vec3(0, 1, 0);
          float* o = &v[i * kModelStride];
          o[3] = d.x, o[4] = d.y, o[5] = d.z;
        }
      }
      if (skinned) {
        if (attr("JOINTS_0") < 0 || attr("WEIGHTS_0") < 0) throw Bad{at + ": skinned, but without JOINTS_0 and WEIGHTS_0"};
        Reader js(m_, attr("JOINTS_0"), jWhat.c_str());
        js.expect(4, {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT});
        Reader ws(m_, attr("WEIGHTS_0"), wWhat.c_str());
        ws.expect(4, {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT});
        if (js.count() != count) js.fail("not one a vertex");
        if (ws.count() != count) ws.fail("not one a vertex");
        for (size_t i = 0; i < count; ++i) {
          float* o = &v[i * kModelStride];
          float sum = 0;
          for (int c = 0; c < 4; ++c) {
            const float w = ws.get(i, c);
            if (w < 0) ws.fail("vertex " + std::to_string(i) + " has a negative weight");
            const float j = js.get(i, c);
            // Tested before the number is used to look up `jointOfSkin_`. An influence of weight 0
            // is exempt, since it has no effect, and its joint is written as 0.
            if (w > 0 && j >= static_cast<float>(jointOfSkin_.size()))
              js.fail("vertex " + std::to_string(i) + " names joint " + std::to_string(static_cast<int>(j)) + " of " +
                      std::to_string(jointOfSkin_.size()));
            // Stored in our order, not the file's, to match `out_.joints` and the matrices `pose`
            // fills.
            o[6 + c] = w > 0 ? static_cast<float>(jointOfSkin_[static_cast<size_t>(j)]) : 0.0f;
            o[10 + c] = w;
            sum += w;
          }
          // Four zero weights would leave nothing to divide by in the next step.
          if (!(sum > 1e-6f)) ws.fail("the weights of vertex " + std::to_string(i) + " sum to 0");
          // Scales the weights to sum to 1, which also evens out plain integer weights: 200 and 50
          // become 0.8 and 0.2.
          for (int c = 0; c < 4; ++c) o[10 + c] /= sum;
        }
      }
      // Triangle corners: the indices, or the vertices in order.
      std::vector<uint32_t> corners;
      if (prim.indices >= 0) {
        Reader ix(m_, prim.indices, iWhat.c_str());
        ix.expect(1, {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                      TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT});
        corners.resize(ix.count());
        for (size_t i = 0; i < ix.count(); ++i) {
          corners[i] = ix.index(i);
          // Compared with this primitive's own vertices, before the shift, so that a corner cannot
          // reach into another primitive's part of the array. The face normals below index `v` by
          // it as well.
          if (corners[i] >= count) ix.fail("index " + std::to_string(corners[i]) + " past its " + std::to_string(count) + " vertices");
        }
      } else {
        corners.resize(count);
        for (size_t i = 0; i < count; ++i) corners[i] = static_cast<uint32_t>(i);
      }
      if (corners.size() % 3 != 0) throw Bad{at + ": " + std::to_string(corners.size()) + " corners is not whole triangles"};
      // Counts what earlier primitives have added, so the limit holds for the whole model.
      if (out_.indices.size() + corners.size() > kModelMaxIndices) throw Bad{"more than " + std::to_string(kModelMaxIndices) + " triangle corners"};
      if (!hasNormals) {
        // Smooth normals from the faces around each vertex.
        for (size_t t = 0; t < corners.size(); t += 3) {
          const auto at3 = [&](uint32_t k) { return Vec3(v[k * kModelStride], v[k * kModelStride + 1], v[k * kModelStride + 2]); };
          // The cross product is left at its full length, twice the area of the triangle, so
          // larger faces weigh more in the sum. The positions are already placed, so these normals
          // need no `turn`.
          const Vec3 f = glm::cross(at3(corners[t + 1]) - at3(corners[t]), at3(corners[t + 2]) - at3(corners[t]));
          for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) v[corners[t + static_cast<size_t>(c)] * kModelStride + 3 + static_cast<size_t>(k)] += f[k];
        }
        for (size_t i = 0; i < count; ++i) {
          float* o = &v[i * kModelStride + 3];
          Vec3 d(o[0], o[1], o[2]);
          const float len = glm::length(d);
          d = len > 1e-12f ? d / len : Vec3(0, 1, 0);
          o[0] = d.x, o[1] = d.y, o[2] = d.z;
        }
      }
      out_.vertices.insert(out_.vertices.end(), v.begin(), v.end());
      // Shifts the corners to the model's numbering: after 24 earlier vertices, corner 3 becomes
      // 27.
      for (uint32_t c : corners) out_.indices.push_back(static_cast<uint32_t>(first) + c);
    }
  }

  // Keeps the channels that move a joint of the skin. A clip is still added when none of its
  // channels do, so its name can be found.
  void takeAnimations() {
    for (size_t a = 0; a < m_.animations.size(); ++a) {
      const tg::Animation& anim = m_.animations[a];
      ModelClip clip;
      clip.name = anim.name.empty() ? "animation " + std::to_string(a) : anim.name;
      // Clips are looked up by name and the first match wins, so a second one of that name could
      // not be reached. Names made up for unnamed animations are tested too.
      if (out_.clip(clip.name)) throw Bad{"two animations are called \"" + clip.name + "\""};
      for (size_t c = 0; c < anim.channels.size(); ++c) {
        const tg::AnimationChannel& ch = anim.channels[c];
        const std::string at = "animation \"" + clip.name + "\" channel " + std::to_string(c);
        ModelChannel out;
        if (ch.target_path == "translation") out.path = ModelChannel::Path::Translation;
        else if (ch.target_path == "rotation") out.path = ModelChannel::Path::Rotation;
        else if (ch.target_path == "scale") out.path = ModelChannel::Path::Scale;
        else continue;  // morph weights: not drawn
        auto joint = std::find(jointNode_.begin(), jointNode_.end(), ch.target_node);
        if (joint == jointNode_.end()) continue;  // moves a node that is not a joint
        // The position in `jointNode_` is already our joint number, parents first.
        out.joint = static_cast<int>(joint - jointNode_.begin());
        if (ch.sampler < 0 || ch.sampler >= static_cast<int>(anim.samplers.size())) throw Bad{at + ": no such sampler"};
        const tg::AnimationSampler& s = anim.samplers[static_cast<size_t>(ch.sampler)];
        const std::string inWhat = at + ": input", outWhat = at + ": output";
        Reader in(m_, s.input, inWhat.c_str());
        in.expect(1, {TINYGLTF_COMPONENT_TYPE_FLOAT});
        const int comps = out.path == ModelChannel::Path::Rotation ? 4 : 3;
        Reader val(m_, s.output, outWhat.c_str());
        val.expect(comps, {TINYGLTF_COMPONENT_TYPE_FLOAT});
        const bool cubic = s.interpolation == "CUBICSPLINE";
        out.step = s.interpolation == "STEP";
        const size_t keys = in.count();
        if (keys == 0) in.fail("no keys");
        // A cubic key stores an incoming tangent, a value and an outgoing tangent, so 5 keys need
        // 15 entries.
        if (val.count() != keys * (cubic ? 3 : 1)) val.fail("not one value a key");
        for (size_t k = 0; k < keys; ++k) {
          const float t = in.get(k, 0);
          // Equal neighbouring times pass; `pose` guards against the zero span they make. Its
          // binary search relies on times that do not fall.
          if (t < 0 || (k > 0 && t < out.times.back())) in.fail("key times must rise from 0");
          out.times.push_back(t);
          // Key 2 of a cubic sampler has its value at entry 3 * 2 + 1 = 7. The tangents are not
          // kept, so `pose` blends directly from value to value.
          const size_t e = cubic ? 3 * k + 1 : k;  // a cubic key's value sits between its tangents
          Vec4 x(val.get(e, 0), val.get(e, 1), val.get(e, 2), comps == 4 ? val.get(e, 3) : 0.0f);
          if (comps == 4) {
            // Rotations are stored at unit length, ready for `slerp`; one of length 0 has no
            // direction to scale up.
            const float len = glm::length(x);
            if (!(len > 1e-6f)) val.fail("key " + std::to_string(k) + " is no rotation");
            x /= len;
          }
          out.values.push_back(x);
        }
        // The clip lasts until the latest key of its channels; those that end sooner hold their
        // last value.
        clip.length = std::max(clip.length, out.times.back());
        clip.channels.push_back(std::move(out));
      }
      out_.clips.push_back(std::move(clip));
    }
  }

  const tg::Model& m_;
  Model& out_;
  std::vector<int> parent_;
  std::vector<Mat4> global_;
  std::vector<char> state_;    // 0 not placed, 1 being placed, 2 placed
  std::vector<int> jointOfSkin_;  // the skin's joint order to ours
  std::vector<int> jointNode_;    // our joint order to node indices
};

// Images are not decoded: the renderer's materials colour models.
bool skipImage(tg::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) { return true; }

// The part both loaders share: `read` feeds the parser, then the builder checks and converts what
// it produced. `out` is written only on success, so a failed load leaves the caller's model as it
// was.
Status parse(const std::string& name, Model& out, const std::function<bool(tg::TinyGLTF&, tg::Model&, std::string&, std::string&)>& read) {
  tg::TinyGLTF loader;
  // Set before reading, so that an image, whatever its format, cannot make the load fail in
  // decoding.
  loader.SetImageLoader(skipImage, nullptr);
  tg::Model model;
  std::string err, warn;
  bool ok = false;
  try {
    ok = read(loader, model, err, warn);
  } catch (const std::exception& e) {
    err = e.what();
  }
  if (!ok) {
    while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
    // Only the first line of the parser's message is kept, so that the error stays on one line.
    if (const size_t nl = err.find('\n'); nl != std::string::npos) err = err.substr(0, nl);
    return Status::error("model " + name + ": " + (err.empty() ? std::string("not a glTF file") : err));
  }
  Model m;
  m.file = name;
  try {
    Builder(model, m).build();
  } catch (const Bad& b) {
    return Status::error("model " + name + ": " + b.what);
  }
  out = std::move(m);
  return {};
}

// The binary form opens with these four characters; the text form is JSON and cannot. Going by
// content means the file's extension does not matter.
bool isGlb(std::string_view bytes) { return bytes.size() >= 4 && bytes.substr(0, 4) == "glTF"; }

// Reads for the parser: only files inside `folder`, and none at all when it is empty.
tg::FsCallbacks filesIn(const std::filesystem::path* folder) {
  // The callbacks are plain functions without captures, so the folder reaches them through
  // `user_data`. Only its address is kept: the path must live until the parser has finished.
  tg::FsCallbacks fs;
  fs.FileExists = [](const std::string& path, void* user) {
    if (!user) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
  };
  fs.ExpandFilePath = [](const std::string& path, void*) { return path; };
  fs.ReadWholeFile = [](std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
    namespace sfs = std::filesystem;
    // Loading from memory has no folder, so a buffer in a file of its own is refused; one embedded
    // in the model does not pass through here.
    if (!user) {
      if (err) *err += "external file \"" + path + "\" is not read here";
      return false;
    }
    std::error_code ec;
    // Both paths are resolved first, so that ".." steps and symbolic links are judged by where
    // they lead.
    const sfs::path dir = sfs::weakly_canonical(*static_cast<const sfs::path*>(user), ec);
    const sfs::path file = sfs::weakly_canonical(path, ec);
    // Compares whole path components, so "models2/a.bin" does not count as inside "models", as a
    // comparison of text would have it. The file is inside when all of `dir` was matched.
    const auto [d, f] = std::mismatch(dir.begin(), dir.end(), file.begin(), file.end());
    if (ec || d != dir.end()) {
      if (err) *err += "buffer \"" + path + "\" lies outside the model's folder";
      return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      if (err) *err += "cannot read \"" + path + "\"";
      return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), {});
    return true;
  };
  fs.WriteWholeFile = [](std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err += "no writing";
    return false;
  };
  // The const is dropped only to fit the `void*` field; the callback that uses the path casts it
  // back to const.
  fs.user_data = const_cast<std::filesystem::path*>(folder);
  return fs;
}

}  // namespace

// The pointer leads into `clips` and lasts only as long as that vector is left unchanged.
const ModelClip* Model::clip(std::string_view name) const {
  for (const ModelClip& c : clips)
    if (c.name == name) return &c;
  return nullptr;
}

// Fills `out` with each joint's matrix in the model's space at `seconds` into the clip; a null
// clip gives the rest pose. `inverseBind` is not applied here, so skinning needs it multiplied in
// on the right.
void Model::pose(const ModelClip* c, double seconds, bool loop, std::array<Mat4, kModelMaxJoints>& out) const {
  // Entries past the model's joints stay the identity.
  out.fill(Mat4(1));
  float t = static_cast<float>(seconds);
  // For a clip of 2 seconds, 5 seconds in is 1 when it loops and 2, its end, when it does not. The
  // remainder is taken in double, before narrowing, so a long running time keeps its precision.
  if (c && c->length > 0) t = loop ? static_cast<float>(std::fmod(seconds, static_cast<double>(c->length))) : std::min(t, c->length);
  const size_t n = std::min(joints.size(), static_cast<size_t>(kModelMaxJoints));
  std::array<Vec3, kModelMaxJoints> tr, sc;
  std::array<Quat, kModelMaxJoints> ro;
  // Starts from the rest pose, so a joint or a part of it that no channel moves keeps its rest
  // value.
  for (size_t j = 0; j < n; ++j) tr[j] = joints[j].translation, ro[j] = joints[j].rotation, sc[j] = joints[j].scale;
  if (c)
    for (const ModelChannel& ch : c->channels) {
      if (ch.joint < 0 || static_cast<size_t>(ch.joint) >= n || ch.times.empty()) continue;
      // Finds the first key later than `t`; the blend runs from the key before it. With keys at 0,
      // 1 and 3 and `t` = 2, it goes from the key at 1 to the one at 3 with `f` = 0.5. Past the
      // last key, `f` is held at 1.
      const auto hi = std::upper_bound(ch.times.begin(), ch.times.end(), t) - ch.times.begin();
      const size_t b = static_cast<size_t>(std::clamp<ptrdiff_t>(hi, 1, static_cast<ptrdiff_t>(ch.times.size()) - 1));
      const size_t a = ch.times.size() > 1 ? b - 1 : 0;
      const size_t bb = ch.times.size() > 1 ? b : 0;
      const float span = ch.times[bb] - ch.times[a];
      float f = span > 0 ? std::clamp((t - ch.times[a]) / span, 0.0f, 1.0f) : 0.0f;
      // A stepped channel holds the earlier key until the later one is reached. As the search
      // picks a later key beyond `t`, `f` becomes 1 only from the last key on.
      if (ch.step) f = t >= ch.times[bb] ? 1.0f : 0.0f;
      const Vec4 va = ch.values[a], vb = ch.values[bb];
      const size_t j = static_cast<size_t>(ch.joint);
      switch (ch.path) {
        case ModelChannel::Path::Translation: tr[j] = glm::mix(Vec3(va), Vec3(vb), f); break;
        case ModelChannel::Path::Scale: sc[j] = glm::mix(Vec3(va), Vec3(vb), f); break;
        case ModelChannel::Path::Rotation:
          // Values are stored x, y, z, w and glm takes w first.
          ro[j] = glm::slerp(Quat(va.w, va.x, va.y, va.z), Quat(vb.w, vb.x, vb.y, vb.z), f);
          break;
      }
    }
  for (size_t j = 0; j < n; ++j) {
    const Mat4 local = glm::translate(Mat4(1), tr[j]) * glm::mat4_cast(ro[j]) * glm::scale(Mat4(1), sc[j]);
    const int p = joints[j].parent;
    // Relies on `takeSkin` having put parents first: the parent's matrix is already final when its
    // child reads it. A root starts from the frame of the nodes above it instead.
    out[j] = (p >= 0 && static_cast<size_t>(p) < j ? out[static_cast<size_t>(p)] : joints[j].parentFrame) * local;
  }
}

Status loadModel(const std::string& path, const std::string& name, Model& out) {
  namespace sfs = std::filesystem;
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::error("model " + name + ": cannot read the file");
  // Read whole, since the form is told from the first bytes and both parser calls take memory.
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // A bare file name has no parent path; its folder is then the current directory, not an empty
  // path.
  const sfs::path folder = sfs::path(path).parent_path().empty() ? sfs::path(".") : sfs::path(path).parent_path();
  return parse(name, out, [&](tg::TinyGLTF& loader, tg::Model& m, std::string& err, std::string& warn) {
    // `folder` is a local of `loadModel` and `parse` calls this function before it returns, so the
    // address handed over stays valid throughout the read.
    loader.SetFsCallbacks(filesIn(&folder));
    const std::string base = folder.string();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    return isGlb(bytes) ? loader.LoadBinaryFromMemory(&m, &err, &warn, data, static_cast<unsigned>(bytes.size()), base)
                        : loader.LoadASCIIFromString(&m, &err, &warn, bytes.data(), static_cast<unsigned>(bytes.size()), base);
  });
}

// For bytes already in memory. Without a folder the model must be self-contained, and a reference
// to another file ends in an error.
Status loadModelFromMemory(std::string_view bytes, const std::string& name, Model& out) {
  return parse(name, out, [&](tg::TinyGLTF& loader, tg::Model& m, std::string& err, std::string& warn) {
    loader.SetFsCallbacks(filesIn(nullptr));
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    return isGlb(bytes) ? loader.LoadBinaryFromMemory(&m, &err, &warn, data, static_cast<unsigned>(bytes.size()), "")
                        : loader.LoadASCIIFromString(&m, &err, &warn, bytes.data(), static_cast<unsigned>(bytes.size()), "");
  });
}

}  // namespace eng

// Models from glTF files the tests write: a static box placed by its node, a skinned two-bone
// leg posed by its two clips (as .gltf and as .glb), models named by assets.json, and broken
// files, each refused with one error naming the file and what is wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/core/engine.h"
#include "engine/media/assets.h"
#include "engine/media/model.h"
#include "engine/scene/scene_file.h"
#include "tests/engine/gltf_writer.h"

namespace {

namespace fs = std::filesystem;
using testgltf::Json;
using testgltf::Writer;

// Each test writes small glTF files into a folder of its own, loads them through the engine and
// checks either the resulting model or the text of the refusal. A Writer holds the file as
// editable JSON plus a binary block; a test changes it first and then turns it into text or binary
// form. Good files are checked down to where single vertices land, with the skinning sum worked
// out here on the CPU. Broken ones go through a table of cases that share one test body. The last
// tests load from memory and through an assets document, which puts the models in the engine's
// media under their names.
class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs apart. A parameterised test's name contains
    // a slash, so its folder lies one level deeper; create_directories makes the missing parents.
    dir = fs::temp_directory_path() / ("he-model-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left; a missing folder is no error
    // here.
    fs::remove_all(dir);
    fs::create_directories(dir / "models");
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

// The position is the first three floats of a vertex's run of kModelStride floats. Nothing checks
// i, so it must be below vertices.size() / kModelStride.
eng::Vec3 vertex(const eng::Model& m, size_t i) {
  const float* v = &m.vertices[i * eng::kModelStride];
  return {v[0], v[1], v[2]};
}

// Where vertex i lands with the model posed by `clip` at `t`.
eng::Vec3 skinned(const eng::Model& m, size_t i, const eng::ModelClip* clip, double t) {
  // Only the entries for joints that a vertex names are read below, so the rest of the array does
  // not matter.
  std::array<eng::Mat4, eng::kModelMaxJoints> pose;
  m.pose(clip, t, true, pose);
  const float* v = &m.vertices[i * eng::kModelStride];
  glm::vec4 out(0);
  for (int c = 0; c < 4; ++c) {
    // Floats 6 to 9 hold the four joint numbers, stored as floats, and 10 to 13 their weights in
    // the same order.
    const auto j = static_cast<size_t>(v[6 + c]);
    // The inverse bind matrix takes the vertex into the joint's own space and the pose brings it
    // back out where the joint now stands. The weights must sum to 1, or the dropped w would no
    // longer be 1 and the point would be scaled.
    out += v[10 + c] * (pose[j] * m.joints[j].inverseBind * glm::vec4(v[0], v[1], v[2], 1));
  }
  return eng::Vec3(out);
}

void expectNear(eng::Vec3 a, eng::Vec3 b, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

TEST_F(ModelTest, StaticBoxIsPlacedByItsNode) {
  const fs::path file = dir / "box.gltf";
  testgltf::writeFile(file, testgltf::staticBox(2).gltf());
  eng::Model m;
  ASSERT_EQ(eng::loadModel(file.string(), "box.gltf", m).message(), "");
  EXPECT_FALSE(m.skinned());
  ASSERT_EQ(m.vertices.size(), 24u * eng::kModelStride);
  EXPECT_EQ(m.indices.size(), 36u);
  // Starts inside out, so that the first vertex sets both bounds.
  eng::Vec3 lo(1e9f), hi(-1e9f);
  for (size_t i = 0; i < 24; ++i) {
    lo = glm::min(lo, vertex(m, i));
    hi = glm::max(hi, vertex(m, i));
    const float* v = &m.vertices[i * eng::kModelStride];
    EXPECT_FLOAT_EQ(v[10], 1) << "a static vertex is all on joint 0";
    EXPECT_NEAR(glm::length(eng::Vec3(v[3], v[4], v[5])), 1, 1e-5f);
  }
  // A box one unit wide, centred at x = 2 by its node, spans 1.5 to 2.5; left unplaced it would
  // span -0.5 to 0.5.
  expectNear(lo, {1.5f, -0.5f, -0.5f}, "the node's translation moves the box");
  expectNear(hi, {2.5f, 0.5f, 0.5f}, "the node's translation moves the box");
}

// The skinned leg read from both forms of the file poses alike.
class SkinnedLeg : public ModelTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SkinnedLeg, TwoClipsPoseTheirJoints) {
  const bool binary = GetParam();
  const fs::path file = dir / (binary ? "leg.glb" : "leg.gltf");
  const Writer w = testgltf::skinnedLeg();
  testgltf::writeFile(file, binary ? w.glb() : w.gltf());
  eng::Model m;
  ASSERT_EQ(eng::loadModel(file.string(), file.filename().string(), m).message(), "");
  ASSERT_EQ(m.joints.size(), 2u);
  EXPECT_EQ(m.joints[0].name, "hip");
  EXPECT_EQ(m.joints[1].name, "knee");
  EXPECT_EQ(m.joints[1].parent, 0);
  ASSERT_EQ(m.clips.size(), 2u);
  const eng::ModelClip* walk = m.clip("walk");
  const eng::ModelClip* idle = m.clip("idle");
  // Must stop the test on failure, since both pointers are followed next.
  ASSERT_TRUE(walk && idle);
  EXPECT_FLOAT_EQ(walk->length, 1);
  EXPECT_FLOAT_EQ(idle->length, 2);
  EXPECT_EQ(m.clip("run"), nullptr);

  // Vertex 7 is the top of the strip (x 0.1, y 2), on the knee; vertex 0 the foot of the hip.
  expectNear(skinned(m, 7, nullptr, 0), {0.1f, 2, 0}, "the rest pose draws the file's vertices");
  expectNear(skinned(m, 7, walk, 0), {0.1f, 2, 0}, "walk starts at rest");
  // 90 degrees about z at the knee (0, 1, 0): (0.1, 1) above it turns to (-1, 0.1).
  expectNear(skinned(m, 7, walk, 0.5), {-1, 1.1f, 0}, "walk's middle key");
  // Walk turns the knee alone, and vertex 0 hangs on the hip.
  expectNear(skinned(m, 0, walk, 0.5), {-0.1f, 0, 0}, "the hip's vertices stay");
  // Walk is 1 s long and skinned() asks for looping, so 1.5 s wraps to the middle key at 0.5 s.
  expectNear(skinned(m, 7, walk, 1.5), {-1, 1.1f, 0}, "a looped clip starts again");
  expectNear(skinned(m, 0, idle, 1), {-0.1f, 0.25f, 0}, "idle lifts the hip");
  // The knee is the hip's child and inherits its lift: 0.25 at 1 s is 0.125 at 0.5 s, so y goes
  // from 2 to 2.125.
  expectNear(skinned(m, 7, idle, 0.5), {0.1f, 2.125f, 0}, "and the knee with it, half way at 0.5 s");
}

INSTANTIATE_TEST_SUITE_P(Forms, SkinnedLeg, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "glb" : "gltf"; });

// The bytes come from a function, so a file is built when its case runs and not while the table is
// set up. The name becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
struct Broken {
  const char* name;
  std::function<std::string()> file;  // the bytes of the file
  const char* error;                  // a part of the error line
};

// The change runs before the file is written out, so accessors it adds are included with their
// data.
std::string legWith(const std::function<void(Writer&)>& change) {
  Writer w = testgltf::skinnedLeg();
  change(w);
  return w.gltf();
}

class BrokenModel : public ModelTest, public ::testing::WithParamInterface<Broken> {};

TEST_P(BrokenModel, IsOneErrorNamingTheFile) {
  const fs::path file = dir / "models" / "bad.gltf";
  testgltf::writeFile(file, GetParam().file());
  // This is the target of BufferOutsideTheFolder's "../secret.bin". It exists and has the right
  // size, so a missing or short file cannot be the reason for the refusal.
  testgltf::writeFile(dir / "secret.bin", std::string(testgltf::skinnedLeg().bin.size(), '\0'));  // beside the folder
  eng::Model m;
  // A marker that shows whether a failed load wrote to the caller's model.
  m.file = "untouched";
  const std::string err = eng::loadModel(file.string(), "models/bad.gltf", m).message();
  // Searching backwards from position 0 can only match at the very start, so this tests the
  // prefix.
  EXPECT_EQ(err.rfind("model models/bad.gltf: ", 0), 0u) << err;
  EXPECT_NE(err.find(GetParam().error), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), std::string::npos) << err;
  EXPECT_EQ(m.file, "untouched") << "the model is left as it was";
}

const Broken kBroken[] = {
    {"NotJson", [] { return std::string("{ this is not json"); }, ""},
    {"EmptyFile", [] { return std::string(); }, ""},
    {"NoTriangles", [] { return legWith([](Writer& w) { w.doc["meshes"] = Json::array(); w.doc["nodes"][0].erase("mesh"); }); },
     "no triangles to draw"},
    {"AccessorPastItsBuffer",
     [] { return legWith([](Writer& w) { w.doc["accessors"][0]["count"] = 5000; }); }, "POSITION"},
    {"IndexPastTheVertices",
     [] {
       return legWith([](Writer& w) {
         // The strip has 8 vertices, so 7 is the highest valid index.
         const int i = w.accessor("SCALAR", {0, 1, 99}, 5123);
         w.doc["meshes"][0]["primitives"][0]["indices"] = i;
       });
     },
     "index 99 past its 8 vertices"},
    {"JointPastTheSkin",
     [] {
       return legWith([](Writer& w) {
         // Four joint numbers for each of 8 vertices. Only vertex 0's first one is wrong: the skin
         // has joints 0 and 1.
         std::vector<float> j(32, 0);
         j[0] = 7;
         w.doc["meshes"][0]["primitives"][0]["attributes"]["JOINTS_0"] = w.accessor("VEC4", j, 5121);
       });
     },
     "names joint 7 of 2"},
    {"WeightsSumToZero",
     [] {
       return legWith([](Writer& w) {
         w.doc["meshes"][0]["primitives"][0]["attributes"]["WEIGHTS_0"] = w.accessor("VEC4", std::vector<float>(32, 0));
       });
     },
     "sum to 0"},
    {"TooManyJoints",
     [] {
       return legWith([](Writer& w) {
         for (int k = 0; k < 11; ++k) {
           w.doc["nodes"].push_back({{"name", "extra" + std::to_string(k)}});
           // The node was just pushed, so the last index is its own. Eleven extras and the leg's
           // two joints make 13.
           w.doc["skins"][0]["joints"].push_back(w.doc["nodes"].size() - 1);
         }
         // Matrices written for two joints would not cover 13, and that mismatch could be refused
         // in place of the joint count.
         w.doc["skins"][0].erase("inverseBindMatrices");
       });
     },
     "13 joints; at most 11"},
    {"NodeCycle", [] { return legWith([](Writer& w) { w.doc["nodes"][2]["children"] = {1}; }); }, "node"},
    {"KeyTimesFall",
     [] {
       // Still three keys, as many as the rotations they time, so only the fall from 1 to 0.5 is
       // wrong.
       return legWith([](Writer& w) { w.doc["animations"][0]["samplers"][0]["input"] = w.accessor("SCALAR", {0, 1, 0.5f}); });
     },
     "key times must rise"},
    {"RotationOfZero",
     [] {
       return legWith([](Writer& w) {
         w.doc["animations"][0]["samplers"][0]["output"] = w.accessor("VEC4", std::vector<float>(12, 0));
       });
     },
     "is no rotation"},
    {"BufferOutsideTheFolder",
     [] {
       Writer w = testgltf::skinnedLeg();
       Json d = w.doc;
       d["buffers"] = Json::array({{{"byteLength", w.bin.size()}, {"uri", "../secret.bin"}}});
       return d.dump();
     },
     "outside the model's folder"},
    {"TruncatedGlb", [] { return testgltf::skinnedLeg().glb().substr(0, 40); }, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, BrokenModel, ::testing::ValuesIn(kBroken), [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModelTest, FromMemoryReadsNoOtherFile) {
  testgltf::writeFile(dir / "secret.bin", std::string(512, '\0'));
  Writer w = testgltf::skinnedLeg();
  Json d = w.doc;
  // An absolute path to a real file of the stated length: only a loader that refuses to open files
  // fails here.
  d["buffers"] = Json::array({{{"byteLength", 512}, {"uri", (dir / "secret.bin").string()}}});
  eng::Model m;
  const std::string err = eng::loadModelFromMemory(d.dump(), "mem", m).message();
  EXPECT_NE(err.find("model mem: "), std::string::npos) << err;
  EXPECT_TRUE(m.vertices.empty());
  // The same model object is used again after the failure; a .glb carries its buffer inside
  // itself, so memory is enough.
  ASSERT_EQ(eng::loadModelFromMemory(w.glb(), "mem", m).message(), "");
  EXPECT_EQ(m.clips.size(), 2u);
}

// assets.json names models by file, beside it; a bad one fails the whole document's load.
TEST_F(ModelTest, AssetsNameModels) {
  testgltf::writeFile(dir / "models" / "leg.glb", testgltf::skinnedLeg().glb());
  testgltf::writeFile(dir / "models" / "box.gltf", testgltf::staticBox().gltf());
  eng::Engine engine;
  const Json doc = {{"format", 1},
                    {"models", Json::array({{{"name", "leg"}, {"file", "models/leg.glb"}},
                                            {{"name", "crate"}, {"file", "models/box.gltf"}}})}};
  ASSERT_EQ(eng::loadAssets(engine, doc, "assets.json", dir.string()).message(), "");
  const eng::Model* leg = eng::mediaOf(engine).model("leg");
  ASSERT_NE(leg, nullptr);
  EXPECT_TRUE(leg->skinned());
  EXPECT_NE(leg->clip("walk"), nullptr);
  ASSERT_NE(eng::mediaOf(engine).model("crate"), nullptr);
  // The names come back sorted, not in the document's order, which has leg first.
  EXPECT_EQ(eng::mediaOf(engine).modelNames(), (std::vector<std::string>{"crate", "leg"}));

  struct Case {
    Json entry;
    const char* error;
  };
  // Valid JSON but not an object, so the file is read and the refusal comes from the model loader.
  testgltf::writeFile(dir / "models" / "broken.gltf", "[]");
  const Case bad[] = {
      {{{"name", "x"}, {"file", "models/none.glb"}}, "assets.json: model models/none.glb: cannot read the file"},
      {{{"name", "x"}, {"file", "models/broken.gltf"}}, "assets.json: model models/broken.gltf: "},
      {{{"name", "x"}, {"file", "models/leg.obj"}}, "expected a .gltf or .glb file"},
      {{{"name", "x"}, {"file", "../leg.glb"}}, "a path inside the assets' folder"},
      {{{"name", "x"}, {"file", "/etc/leg.glb"}}, "a path inside the assets' folder"},
      {{{"name", "x"}}, "each needs a \"name\" and a \"file\""},
      {{{"name", "x"}, {"file", "models/leg.glb"}, {"scale", 2}}, "unknown key \"scale\""},
  };
  for (const Case& c : bad) {
    // A new engine for each case, so no earlier load can have left a model named x.
    eng::Engine other;
    const std::string err =
        eng::loadAssets(other, {{"format", 1}, {"models", Json::array({c.entry})}}, "assets.json", dir.string()).message();
    EXPECT_NE(err.find(c.error), std::string::npos) << c.entry.dump() << ": " << err;
    EXPECT_EQ(eng::mediaOf(other).model("x"), nullptr) << c.entry.dump();
  }
}

}  // namespace

// The JNI host bridge against a real virtual machine started in this process, with a small
// Java host class compiled at build time.
#include <gtest/gtest.h>
#include <jni.h>

#include "engine/host/jni_host.h"
#include "shell/adss.h"

namespace {

// One virtual machine serves the whole process: Jvm fills both pointers before the first test, and
// JniTest uses them. A JNIEnv belongs to the thread it was obtained on, so tests may use gEnv only
// on the main thread.
JavaVM* gVm = nullptr;
JNIEnv* gEnv = nullptr;

class Jvm : public ::testing::Environment {
 public:
  void SetUp() override {
    // The option structure keeps a bare pointer into this string, so the string must still exist
    // when the machine is created.
    static std::string cp = std::string("-Djava.class.path=") + HE_JAVA_CLASSES;
    JavaVMOption opts[2];
    opts[0].optionString = cp.data();
    opts[1].optionString = const_cast<char*>("-Xcheck:jni");
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = 2;
    args.options = opts;
    ASSERT_EQ(JNI_CreateJavaVM(&gVm, reinterpret_cast<void**>(&gEnv), &args), JNI_OK);
  }
};
// Initialising this constant registers the environment before main runs, so SetUp comes before
// every test. GoogleTest owns the object from then on, and it must not be deleted here.
const auto* const kJvm = ::testing::AddGlobalTestEnvironment(new Jvm);

class JniTest : public ::testing::Test {
 protected:
  eng::Engine engine;
  jobject host = nullptr;
  std::string error;

  void SetUp() override {
    engine.log().setConsole(false);
    ASSERT_NE(gEnv, nullptr);
    jclass cls = gEnv->FindClass("TestHost");
    ASSERT_NE(cls, nullptr);
    jmethodID ctor = gEnv->GetMethodID(cls, "<init>", "()V");
    host = gEnv->NewObject(cls, ctor);
    gEnv->DeleteLocalRef(cls);
    auto& bridge = eng::hostOf(engine);
    // The backend reports a failed set-up through the fixture's error string, which the first test
    // expects to be empty.
    bridge.setBackend(std::make_unique<eng::JniHost>(gVm, host, bridge, &error));
  }
  void TearDown() override {
    // The backend is taken off while the engine and the host reference still exist; only then is
    // the reference given up.
    eng::hostOf(engine).setBackend(nullptr);
    gEnv->DeleteLocalRef(host);
  }
  std::string drain() {
    jclass cls = gEnv->GetObjectClass(host);
    jmethodID m = gEnv->GetMethodID(cls, "drain", "()Ljava/lang/String;");
    auto s = static_cast<jstring>(gEnv->CallObjectMethod(host, m));
    // The characters belong to the virtual machine until they are released, so they are copied
    // into a std::string first.
    const char* c = gEnv->GetStringUTFChars(s, nullptr);
    std::string out(c);
    gEnv->ReleaseStringUTFChars(s, c);
    gEnv->DeleteLocalRef(s);
    gEnv->DeleteLocalRef(cls);
    return out;
  }
};

TEST_F(JniTest, CallsArriveWithTheirNamesAndStringsInOrder) {
  ASSERT_EQ(error, "");
  auto& adss = ADSS::Ins(engine);
  adss.ShowCustomAd();
  host::ShowAD(engine, "SetEmail", "Mail", "setEmail", "-1");
  host::ShowAD(engine, "SetGameName", "名字", "setEmail", "客服邮箱：x");
  adss.ShowDiffrentAD();
  adss.ShowDiffrentAD();
  EXPECT_EQ(drain(), "ShowAD_YS\nSetEmail|Mail|setEmail|-1\nSetGameName|名字|setEmail|客服邮箱：x\nShowAD_YS\nShowJLVideo");
}

TEST_F(JniTest, FailuresAreSwallowed) {
  host::ShowAD(engine, "Throwing");
  host::ShowAD(engine, "NoSuchMethod");
  host::ShowAD(engine, "ShowAD_YS", "a", "b", "c");  // wrong signature: no such method
  host::ShowAD(engine, "StartGame");
  // An exception left pending would make most later JNI calls illegal, so the bridge has to clear
  // the one from Throwing. StartGame comes last to show that calls still arrive after three
  // failures.
  EXPECT_FALSE(gEnv->ExceptionCheck());
  EXPECT_EQ(drain(), "Throwing\nStartGame");
}

TEST_F(JniTest, AnswersFromAnotherThreadAreDeliveredOnTheMainThreadAtTheNextFrame) {
  auto& adss = ADSS::Ins(engine);
  auto& owner = engine.createObject("Owner").addComponent<ADSS>();  // any live component owns the callback
  int rewards = 0;
  adss.armReward(owner, [&] { ++rewards; });
  jclass cls = gEnv->GetObjectClass(host);
  jmethodID m = gEnv->GetMethodID(cls, "answerLater", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V");
  jstring o = gEnv->NewStringUTF("ADSS"), me = gEnv->NewStringUTF("RVCallBack"), v = gEnv->NewStringUTF("");
  gEnv->CallVoidMethod(host, m, o, me, v);
  ASSERT_FALSE(gEnv->ExceptionCheck());
  // This thread never returns to Java, which would free its local references, so they are deleted
  // by hand. The casts give the braced list a single element type.
  for (jobject r : {static_cast<jobject>(o), static_cast<jobject>(me), static_cast<jobject>(v), static_cast<jobject>(cls)})
    gEnv->DeleteLocalRef(r);
  EXPECT_EQ(rewards, 0) << "queued, not run on the Java thread";
  engine.frame(0.02);
  EXPECT_EQ(rewards, 1);
}

TEST(JniHostWithoutActivity, EveryCallDoesNothing) {
  eng::Engine e;
  auto& bridge = eng::hostOf(e);
  std::string err;
  bridge.setBackend(std::make_unique<eng::JniHost>(nullptr, nullptr, bridge, &err));
  EXPECT_FALSE(err.empty());
  host::ShowAD(e, "ShowAD_YS");
  host::ShowAD(e, "SetEmail", "a", "b", "c");
  SUCCEED() << "no activity: the calls return normally";
}

}  // namespace

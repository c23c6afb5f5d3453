// Calls into the host's Java activity and the native entry point for its answers. Only the
// JNI function table is used here, so the engine links no Java library; a virtual machine is
// started by the platform (Android) or by the tests.
#include "engine/host/jni_host.h"

#include <jni.h>

#include <mutex>

namespace eng {

namespace {

// The bridge that answers go to; set while a JniHost lives.
std::mutex gAnswerMutex;
HostBridge* gAnswerBridge = nullptr;

std::string utf(JNIEnv* env, jstring s) {
  if (!s) return {};
  const char* c = env->GetStringUTFChars(s, nullptr);
  if (!c) {
    env->ExceptionClear();
    return {};
  }
  std::string out(c);
  env->ReleaseStringUTFChars(s, c);
  return out;
}

void JNICALL nativeSendMessage(JNIEnv* env, jobject, jstring object, jstring method, jstring value) {
  std::string o = utf(env, object), m = utf(env, method), v = utf(env, value);
  std::lock_guard<std::mutex> lock(gAnswerMutex);
  if (gAnswerBridge) gAnswerBridge->post(std::move(o), std::move(m), std::move(v));
}

// Modified UTF-8 cannot carry a NUL byte or invalid sequences as NewStringUTF wants them;
// texts are passed as Java strings made from UTF-16 to stay exact.
jstring javaString(JNIEnv* env, const std::string& s) {
  std::u16string u;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t n = 1;
    if (c < 0x80) cp = c;
    else if ((c >> 5) == 6 && i + 1 < s.size()) cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu), n = 2;
    else if ((c >> 4) == 14 && i + 2 < s.size()) cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu), n = 3;
    else if ((c >> 3) == 30 && i + 3 < s.size())
      cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu), n = 4;
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      u.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      u.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      u.push_back(static_cast<char16_t>(cp));
    }
  }
  return env->NewString(reinterpret_cast<const jchar*>(u.data()), static_cast<jsize>(u.size()));
}

}  // namespace

struct JniHost::Impl {
  JavaVM* vm = nullptr;
  jobject activity = nullptr;  // global reference
  HostBridge* bridge = nullptr;

  // The calling thread's environment, attaching it when needed.
  JNIEnv* env() {
    JNIEnv* e = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_1_6) == JNI_OK) return e;
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&e), nullptr) == JNI_OK) return e;
    return nullptr;
  }
};

JniHost::JniHost(JavaVM_* vm, _jobject* activity, HostBridge& bridge, std::string* error)
    : impl_(std::make_unique<Impl>()) {
  impl_->vm = vm;
  impl_->bridge = &bridge;
  JNIEnv* env = vm ? impl_->env() : nullptr;
  if (!env || !activity) {
    if (error) *error = "no Java environment or no activity";
    return;
  }
  impl_->activity = env->NewGlobalRef(activity);
  jclass cls = env->GetObjectClass(impl_->activity);
  static const JNINativeMethod methods[] = {
      {const_cast<char*>("sendMessage"), const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
       reinterpret_cast<void*>(&nativeSendMessage)}};
  if (cls && env->RegisterNatives(cls, methods, 1) != JNI_OK) {
    env->ExceptionClear();
    if (error) *error = "the activity's class declares no native sendMessage(String, String, String)";
  }
  if (cls) env->DeleteLocalRef(cls);
  std::lock_guard<std::mutex> lock(gAnswerMutex);
  gAnswerBridge = &bridge;
}

JniHost::~JniHost() {
  {
    std::lock_guard<std::mutex> lock(gAnswerMutex);
    if (gAnswerBridge == impl_->bridge) gAnswerBridge = nullptr;
  }
  if (impl_->vm && impl_->activity)
    if (JNIEnv* env = impl_->env()) env->DeleteGlobalRef(impl_->activity);
}

void JniHost::call(const HostCallRecord& c) {
  if (!impl_->vm || !impl_->activity) return;
  JNIEnv* env = impl_->env();
  if (!env) return;
  if (env->PushLocalFrame(8) != JNI_OK) {
    env->ExceptionClear();
    return;
  }
  // Every local handle made below is released by PopLocalFrame, on every path.
  jclass cls = env->GetObjectClass(impl_->activity);
  const bool three = c.args.size() == 3;
  jmethodID id = cls ? env->GetMethodID(cls, c.method.c_str(),
                                         three ? "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V" : "()V")
                     : nullptr;
  if (!id) {
    env->ExceptionClear();
  } else if (three) {
    jstring a = javaString(env, c.args[0]), b = javaString(env, c.args[1]), v = javaString(env, c.args[2]);
    if (a && b && v) env->CallVoidMethod(impl_->activity, id, a, b, v);
  } else {
    env->CallVoidMethod(impl_->activity, id);
  }
  if (env->ExceptionCheck()) env->ExceptionClear();  // a throwing host method is swallowed
  env->PopLocalFrame(nullptr);
}

}  // namespace eng

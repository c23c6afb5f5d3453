// Timed sequences: C++20 coroutines owned by a component's scene object.
// A sequence yields waits of game seconds (scaled), real seconds (unscaled), one frame,
// or the completion of a request. A member coroutine of a component takes its frame from
// its engine's pool, so a start allocates nothing once the pool has grown; a wait never
// allocates. A sequence ends when its object is deactivated or destroyed or its component
// removed; disabling the component does not end it.
//
//   eng::Sequence RestartWait() {
//     co_await eng::waitRealSeconds(fadeTime);
//     ...
//   }
//   startSequence(RestartWait());
//
// A Sequence (started or not) must not outlive the engine of the component that made it.
#pragma once

#include "engine/core/coroutine.h"
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace eng {

class Component;

/// Something a sequence can wait for; polled once per frame on the main thread.
class Request {
 public:
  virtual ~Request() = default;
  virtual bool isDone() const = 0;
};

enum class WaitKind : uint8_t { None, GameSeconds, RealSeconds, Frame, Request };

class FramePool;

namespace detail {
struct WaitAwaiter;
struct FrameAwaiter;
/// A coroutine frame from the pool of `owner`'s engine.
void* allocateFrame(std::size_t size, const Component& owner);
/// A coroutine frame from the heap, for sequences that are not members of a component.
void* allocateFrame(std::size_t size);
void freeFrame(void* frame, std::size_t size) noexcept;

/// Sits just before every coroutine frame (the frame's address is where operator new put it):
/// the pool it came from, and the argument of the wait the sequence last suspended on. The
/// argument is kept here rather than in the promise so that a loop waiting frames fits with
/// its header in one 64-byte block.
struct alignas(16) FrameHeader {
  FramePool* pool;  ///< Null for a frame from the heap.
  union {
    double amount;  ///< Seconds, for the timed waits.
    const Request* request;
  };
};
inline FrameHeader& headerOf(void* frame) noexcept { return *(static_cast<FrameHeader*>(frame) - 1); }
}  // namespace detail

/// The coroutine type of a timed sequence. Created suspended; runs when started.
class Sequence {
 public:
  // The promise holds what the scheduler reads on every resume, in 8 bytes.
  struct promise_type {
    uint32_t pos = 0;  ///< Index in the frame list while a frame wait is filed there.
    // The wait the sequence last suspended on; the scheduler files it when the resume returns.
    // None once it has ended, so a frame wait here also says the coroutine is not done.
    WaitKind wait = WaitKind::None;
    uint8_t list = 0;  ///< Which of the scheduler's two frame lists.
    bool running = false;
    bool stopRequested = false;

    // A member coroutine receives its component first: its frame comes from that engine's pool.
    template <class Owner, class... Args>
      requires std::is_base_of_v<Component, std::remove_cv_t<Owner>>
    static void* operator new(std::size_t size, Owner& owner, Args&...) {
      return detail::allocateFrame(size, owner);
    }
    static void* operator new(std::size_t size) { return detail::allocateFrame(size); }
    static void operator delete(void* frame, std::size_t size) noexcept { detail::freeFrame(frame, size); }

    Sequence get_return_object() { return Sequence(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() { wait = WaitKind::None; }
    // The exception goes on to the scheduler's resume, which logs it; the sequence is then done.
    void unhandled_exception() {
      wait = WaitKind::None;
      throw;
    }
    // Only the engine's waits can be awaited: anything else would never be resumed.
    const detail::WaitAwaiter& await_transform(const detail::WaitAwaiter& w) noexcept { return w; }
    const detail::FrameAwaiter& await_transform(const detail::FrameAwaiter& w) noexcept { return w; }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Sequence() = default;
  explicit Sequence(Handle h) : h_(h) {}
  Sequence(Sequence&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Sequence& operator=(Sequence&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  Sequence(const Sequence&) = delete;
  ~Sequence() {
    if (h_) h_.destroy();
  }
  Handle release() { return std::exchange(h_, {}); }

 private:
  Handle h_;
};

/// Identifies a started sequence; stopping through a stale handle does nothing.
struct SequenceHandle {
  uint32_t index = 0;
  uint32_t generation = 0;  ///< 0: no sequence.
  explicit operator bool() const { return generation != 0; }
};

namespace detail {
struct WaitAwaiter {
  WaitKind kind;
  union {
    double amount;  ///< Seconds, for the timed waits.
    const Request* request;
  };
  bool await_ready() const noexcept { return false; }
  void await_suspend(Sequence::Handle h) const noexcept {
    h.promise().wait = kind;
    FrameHeader& header = headerOf(h.address());
    if (kind == WaitKind::Request) header.request = request;
    else header.amount = amount;
  }
  void await_resume() const noexcept {}
};
// A frame wait carries nothing, so it takes no room in the frame.
struct FrameAwaiter {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Sequence::Handle h) const noexcept { h.promise().wait = WaitKind::Frame; }
  void await_resume() const noexcept {}
};
}  // namespace detail

/// Waits `seconds` of game time (held while the time scale is 0).
inline detail::WaitAwaiter waitSeconds(double seconds) { return {WaitKind::GameSeconds, {seconds}}; }
/// Waits `seconds` of real time (runs on while the time scale is 0).
inline detail::WaitAwaiter waitRealSeconds(double seconds) { return {WaitKind::RealSeconds, {seconds}}; }
/// Waits until the next frame.
inline detail::FrameAwaiter waitFrame() { return {}; }
/// Waits until `r` reports done; `r` must outlive the wait (keep it in the sequence).
inline detail::WaitAwaiter waitFor(const Request& r) {
  detail::WaitAwaiter w{WaitKind::Request, {0}};
  w.request = &r;
  return w;
}

}  // namespace eng

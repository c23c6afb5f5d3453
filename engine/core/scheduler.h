// The scheduler of one engine: timed sequences and their waits. Waits of game and real seconds
// sit in one timer wheel per clock and frame waits in their own list, so a frame touches only
// what is due; request waits are polled (they are few). The frame pool, the wheel and the
// delayed calls have files of their own.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/core/sequence.h"

#include "engine/core/frame_pool.h"
#include "engine/core/timer_wheel.h"

namespace eng {

class Engine;


/// Runs the timed sequences of one engine. Entries live in a slot table; a frame's pass
/// resumes those whose wait is over in slot order, and ends those whose owner has gone.
class Scheduler {
 public:
  explicit Scheduler(Engine& e);
  ~Scheduler();

  SequenceHandle start(Component& owner, Sequence s);
  void stop(SequenceHandle h);
  /// Whether the sequence of `h` is still running: started, not ended, not stopped, and its
  /// object not deactivated or destroyed since.
  bool running(SequenceHandle h) const;
  void stopAll(const Component& owner);
  /// Resumes every sequence whose wait is over; ends those whose owner has gone.
  void resumeDue();
  /// Ends sequences whose owner object was deactivated or destroyed (before their memory goes).
  void sweep();
  /// Told when a component is removed from its object: its sequences must end.
  void noteRemoval() { ++removals_; }
  size_t alive() const { return alive_; }
  FramePool& pool() { return pool_; }

  double gameTime() const;
  double realTime() const;
  uint64_t frame() const;

 private:
  // Where an entry's wait is filed.
  enum class Where : uint8_t { None, GameWheel, RealWheel, FrameList, RequestList };
  // What a pass reads of a due timed or request wait; the rest of an entry is in `Cold`. The
  // frame list's pass reads only the list and the coroutine's frame (its promise).
  struct Entry {
    Sequence::Handle h;
    double until = 0;             ///< Game or real time at which a timed wait is over.
    uint64_t notBeforeFrame = 0;  ///< Every timed or request wait lasts at least until the next frame.
    uint32_t pos = 0;             ///< Index in the request list.
    uint32_t generation = 1;
    WaitKind wait = WaitKind::None;
    Where where = Where::None;
  };
  struct Cold {
    const Request* request = nullptr;
    uint32_t epoch = 0;
    Ref<Component> owner;
    Ref<GameObject> object;
  };
  // Frame waits: one list is filled while the pass walks the other, which holds the waits of
  // earlier frames in slot order. An item holds the frame itself, so the pass resumes from the
  // list without a look into the entry table; a removed entry leaves a null frame behind.
  // Left unwritten when made: the pass sizes the list being filled for the whole walk up front
  // and writes the items through a cursor.
  struct FrameItem {
    FrameItem() noexcept {}  // NOLINT: deliberately uninitialised
    FrameItem(void* f, uint32_t s, uint32_t t) noexcept : frame(f), slot(s), stamp(t) {}
    void* frame;     ///< The coroutine's address; null: removed.
    uint32_t slot;
    uint32_t stamp;  ///< The low bits of the frame it was filed in: not due in that frame.
  };
  struct FrameList {
    std::vector<FrameItem> items;
    uint32_t last = 0;    ///< The last slot pushed.
    bool sorted = true;   ///< Slots pushed in rising order so far.
  };
  static constexpr uint32_t kDead = 0xffffffffu;
  // What can end sequences without their being resumed: activity changes and removals.
  struct Changes {
    uint64_t activity = 0;
    uint64_t removals = 0;
    bool operator==(const Changes&) const = default;
  };

  bool ownerGone(uint32_t slot) const;
  void finish(uint32_t index);
  void resume(uint32_t index);
  /// Resumes `h` once; an exception that ends it is logged (the sequence is then done).
  void run(Sequence::Handle h);
  /// Logs the exception being handled, which ended a sequence.
  [[gnu::cold]] void logException();
  /// After a resume of `index`: ends it when done or stopped, else files its new wait.
  void settle(uint32_t index, Sequence::Handle h);
  Changes changes() const;
  /// The pass that looks at every entry from `from` on (after something may have gone).
  void scan(uint32_t from, uint32_t end, uint64_t now, double game, double real);
  // One pass of resumeDue that looks at the due entries only: the frame list it walks, the
  // number of entries and the clocks at its start.
  struct Pass;
  void markDue(uint64_t now, double game, double real);
  // After a resume that changed activity the rest of the pass walks every entry after `slot`;
  // the frame waits not reached yet go back to the list being filled first.
  void bail(const Pass& pass, size_t from, uint32_t slot);
  // Resumes the marked slots below `limit`; false when the pass went on as a full walk.
  bool resumeMarked(const Pass& pass, uint32_t limit, size_t from);
  void walkFrameWaits(const Pass& pass, FrameList& fresh);
  bool dueAt(uint32_t slot, uint64_t now, double game, double real) const;
  /// Files the wait the sequence of `slot` has just suspended on.
  void file(uint32_t slot);
  void unfile(uint32_t slot);
  void pushFrame(uint32_t slot);
  /// Files `item` again in the list being filled, keeping its stamp.
  void pushItem(const FrameItem& item);
  void listPush(std::vector<uint32_t>& list, uint32_t slot);
  void listErase(std::vector<uint32_t>& list, uint32_t pos);
  /// Puts the frame list the pass walks in slot order (dead marks dropped) when it is not.
  void sortFrameList(FrameList& fl, uint8_t which);

  // The frame pass's due set for timed and request waits: one bit per slot, and one summary
  // bit per word of them.
  void mark(uint32_t slot);
  void unmark(uint32_t slot);
  /// The lowest marked slot (not cleared), or kDead when none is.
  uint32_t lowestMark();
  void clearMarks();

  FramePool pool_;  // first: the frames go back to it in the destructor
  Engine& engine_;
  std::vector<Entry> entries_;
  std::vector<Cold> cold_;
  std::vector<uint32_t> free_;
  TimerWheel gameWheel_, realWheel_;
  // The two frame lists, and a side list that takes the frame waits filed from inside a resume
  // of the frame pass (starts there) while the pass writes the list being filled directly.
  static constexpr uint8_t kSide = 2;
  FrameList frameLists_[3];
  uint8_t pending_ = 0;  ///< The frame list new frame waits go to.
  std::vector<uint32_t> requestList_;
  std::vector<uint64_t> marks_, markSummary_;
  uint32_t markCursor_ = 0;  ///< No summary word below this one has a mark.
  uint32_t marked_ = 0;      ///< Slots marked.
  size_t alive_ = 0;
  uint64_t removals_ = 0;
  Changes seen_;  ///< Counters at the last pass that looked at every entry.
};

}  // namespace eng

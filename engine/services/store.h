// The persistent store: string keys mapped to an integer, a float or a text.
// An absent key (or one holding another kind of value) reads as 0 or the given default.
// Every write is durable when the call returns; update() makes a read-modify-write atomic
// against other processes using the same file. Integer adds are checked: a balance never wraps
// and a value of another kind is never overwritten by an add.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace eng {

class Log;

/// What a key holds.
enum class StoreKind { Absent, Integer, Float, Text, Blob };

/// "an integer", "a float", "a text", ...: for log lines.
const char* describe(StoreKind kind);

/// What a store write or add did. Marked so that no caller can drop it unread: a value that
/// was not kept must not be shown or counted as if it were.
class [[nodiscard]] StoreResult {
 public:
  enum class Code {
    Stored,   ///< on disk (or in memory, for a store in memory) when the call returns
    Failed,   ///< did not reach the file (logged)
    Refused,  ///< not attempted: an add would pass the 64-bit range, or the key holds another kind (logged)
  };
  constexpr StoreResult(Code code, int64_t value = 0) : code_(code), value_(value) {}
  constexpr Code code() const { return code_; }
  constexpr bool has_value() const { return code_ == Code::Stored; }
  constexpr explicit operator bool() const { return has_value(); }
  /// An add's new value; meaningful only when stored.
  constexpr int64_t operator*() const { return value_; }

 private:
  Code code_;
  int64_t value_;
};

class Store {
 public:
  virtual ~Store() = default;
  virtual int64_t getInt(std::string_view key, int64_t fallback = 0) = 0;
  virtual double getFloat(std::string_view key, double fallback = 0) = 0;
  virtual std::string getString(std::string_view key, std::string_view fallback = {}) = 0;
  /// The text at `key` (else `fallback`) into `out`, in the room `out` already has: a value
  /// read often allocates nothing once `out` has held one as long.
  virtual void readString(std::string_view key, std::string& out, std::string_view fallback = {}) = 0;
  virtual bool has(std::string_view key) = 0;
  /// The kind of value stored at `key` (Absent also when the read failed, which is logged).
  virtual StoreKind kindOf(std::string_view key) = 0;
  /// A write is Failed when it did not reach the file (it is logged). Inside
  /// update() a failed write also makes the whole update store nothing.
  virtual StoreResult setInt(std::string_view key, int64_t v) = 0;
  virtual StoreResult setFloat(std::string_view key, double v) = 0;
  virtual StoreResult setString(std::string_view key, std::string_view v) = 0;
  virtual StoreResult remove(std::string_view key) = 0;

  /// Runs `change` as one transaction: the reads and writes it makes through this store see no
  /// other process's writes in between, and either all of its writes are stored or none is.
  /// Returns false (logged) when nothing was stored because a read or write inside failed or
  /// the commit did; `change` then ran once and its writes are undone. An update inside
  /// `change` joins the outer one.
  [[nodiscard]] virtual bool update(const std::function<void(Store&)>& change) = 0;

  /// Adds `delta` to the integer at `key` (absent counts as 0) in one update. Stored with the
  /// new value; Failed when the write or the update failed; Refused when the sum would pass
  /// the range of a 64-bit integer or the key holds a value of another kind (a float, a text).
  /// A refusal leaves the value as it is and logs one line; inside an outer update it makes
  /// that whole update store nothing.
  virtual StoreResult addInt(std::string_view key, int64_t delta) = 0;
};

struct StoreOptions {
  /// How long a call waits for another process's lock on the file before it gives up, in
  /// milliseconds of real time. [Limit: >= 0]
  int busyTimeoutMs = 5000;
};

/// The default location: $XDG_DATA_HOME/horror-escape/store.db, else ~/.local/share/...
std::string defaultStorePath();

/// Opens (or creates) the store at `path`; ":memory:" gives a store that lives with the object.
/// Only a file that SQLite finds damaged or not a database is moved aside, to
/// "<path>.corrupt-N" (never overwritten or deleted), and a fresh store started in its place.
/// A file that can only be read (a read-only file or file system) is used as it is: its values
/// are read, and every write fails and is logged. A file whose write lock another process holds
/// past the busy timeout at opening is used too: that wait is made once, here, and later writes
/// do not wait for the lock until one of them has got it. A file that another process keeps
/// even readers out of, an I/O or full-disk error, a directory at the path or a file that
/// cannot be opened leaves the file as it is: the run goes on with a store in memory. Each case
/// writes one line to `log` saying what happened to the file.
std::unique_ptr<Store> openSqliteStore(const std::string& path, Log& log, const StoreOptions& options = {});

}  // namespace eng

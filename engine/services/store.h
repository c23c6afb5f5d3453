// The persistent store: string keys mapped to an integer, a float or a text.
// An absent key (or one holding another kind of value) reads as 0 or the given default.
// Every write is durable when the call returns; update() makes a read-modify-write atomic
// against other processes using the same file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace eng {

class Log;

class Store {
 public:
  virtual ~Store() = default;
  virtual int64_t getInt(std::string_view key, int64_t fallback = 0) = 0;
  virtual double getFloat(std::string_view key, double fallback = 0) = 0;
  virtual std::string getString(std::string_view key, std::string_view fallback = {}) = 0;
  virtual bool has(std::string_view key) = 0;
  /// Writes return false when the write did not reach the file (it is logged).
  virtual bool setInt(std::string_view key, int64_t v) = 0;
  virtual bool setFloat(std::string_view key, double v) = 0;
  virtual bool setString(std::string_view key, std::string_view v) = 0;
  virtual bool remove(std::string_view key) = 0;

  /// Runs `change` as one transaction: the reads and writes it makes through this store see no
  /// other process's writes in between, and either all of its writes are stored or none is.
  /// Returns false (logged) when nothing was stored because a read or write inside failed or
  /// the commit did; `change` then ran once and its writes are undone. An update inside
  /// `change` joins the outer one.
  [[nodiscard]] virtual bool update(const std::function<void(Store&)>& change) = 0;

  /// Adds `delta` to the integer at `key` (absent or another kind counts as 0) in one update.
  /// Returns the new value, or nothing when it was not stored.
  std::optional<int64_t> addInt(std::string_view key, int64_t delta);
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
/// A file locked by another process past the busy timeout, an I/O or full-disk error, a
/// directory at the path or a file that cannot be opened leaves the file as it is: the run goes
/// on with a store in memory. Each case writes one error line to `log` saying what happened to
/// the file.
std::unique_ptr<Store> openSqliteStore(const std::string& path, Log& log, const StoreOptions& options = {});

}  // namespace eng

// The persistent store: string keys mapped to an integer, a float or a text.
// An absent key (or one holding another kind of value) reads as 0 or the given default.
// Every write is durable when the call returns.
#pragma once

#include <cstdint>
#include <memory>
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
};

/// The default location: $XDG_DATA_HOME/horror-escape/store.db, else ~/.local/share/...
std::string defaultStorePath();

/// Opens (or creates) the store at `path`; ":memory:" gives a store that lives with the object.
/// A file that cannot be opened or fails its integrity check is reported on `log`, moved
/// aside to "<path>.corrupt-N" (never overwritten or deleted), and a fresh store is started.
std::unique_ptr<Store> openSqliteStore(const std::string& path, Log& log);

}  // namespace eng

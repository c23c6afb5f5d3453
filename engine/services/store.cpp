// The persistent store on SQLite: one table of key, value; WAL journal with synchronous
// FULL, so that each write is on disk when the call returns. Opening tells a damaged file
// (moved aside) from a locked, unwritable or missing one (left alone, the run uses memory).
#include "engine/services/store.h"

#include <sqlite3.h>
#include <unistd.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <thread>
#include <string>

#include "engine/services/log.h"

namespace eng {

namespace fs = std::filesystem;

std::string defaultStorePath() {
  fs::path base;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) base = fs::path(x);
  else if (const char* h = std::getenv("HOME"); h && *h) base = fs::path(h) / ".local/share";
  else base = fs::path(".");
  return (base / "horror-escape" / "store.db").string();
}

const char* describe(StoreKind kind) {
  switch (kind) {
    case StoreKind::Absent: return "nothing";
    case StoreKind::Integer: return "an integer";
    case StoreKind::Float: return "a float";
    case StoreKind::Text: return "a text";
    case StoreKind::Blob: return "a blob";
  }
  return "?";
}

namespace {

/// How the file may be used.
enum class Access { ReadWrite, ReadOnly };

class SqliteStore final : public Store {
 public:
  SqliteStore(sqlite3* db, Log& log, int busyMs, Access access, bool lockHeld)
      : db_(db), log_(log), busyMs_(busyMs), readOnly_(access == Access::ReadOnly) {
    if (lockHeld) stopWaiting();
  }
  ~SqliteStore() override {
    sqlite3_finalize(get_);
    sqlite3_finalize(put_);
    sqlite3_finalize(del_);
    sqlite3_close(db_);
  }

  bool prepare() {
    return sqlite3_prepare_v2(db_, "SELECT v FROM kv WHERE k = ?1", -1, &get_, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(db_, "INSERT INTO kv(k, v) VALUES(?1, ?2) ON CONFLICT(k) DO UPDATE SET v = ?2", -1,
                              &put_, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(db_, "DELETE FROM kv WHERE k = ?1", -1, &del_, nullptr) == SQLITE_OK;
  }

  int64_t getInt(std::string_view key, int64_t fallback) override {
    int64_t out = fallback;
    read(key, [&](sqlite3_stmt* s) {
      if (sqlite3_column_type(s, 0) == SQLITE_INTEGER) out = sqlite3_column_int64(s, 0);
    });
    return out;
  }
  double getFloat(std::string_view key, double fallback) override {
    double out = fallback;
    read(key, [&](sqlite3_stmt* s) {
      if (sqlite3_column_type(s, 0) == SQLITE_FLOAT) out = sqlite3_column_double(s, 0);
    });
    return out;
  }
  std::string getString(std::string_view key, std::string_view fallback) override {
    std::string out;
    readString(key, out, fallback);
    return out;
  }
  void readString(std::string_view key, std::string& out, std::string_view fallback) override {
    out.assign(fallback);
    read(key, [&](sqlite3_stmt* s) {
      if (sqlite3_column_type(s, 0) == SQLITE_TEXT)
        out.assign(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                   static_cast<size_t>(sqlite3_column_bytes(s, 0)));
    });
  }
  bool has(std::string_view key) override { return kindOf(key) != StoreKind::Absent; }
  StoreKind kindOf(std::string_view key) override {
    StoreKind kind = StoreKind::Absent;
    read(key, [&](sqlite3_stmt* s) {
      switch (sqlite3_column_type(s, 0)) {
        case SQLITE_INTEGER: kind = StoreKind::Integer; break;
        case SQLITE_FLOAT: kind = StoreKind::Float; break;
        case SQLITE_TEXT: kind = StoreKind::Text; break;
        case SQLITE_BLOB: kind = StoreKind::Blob; break;
        default: kind = StoreKind::Absent; break;  // NULL reads as absent
      }
    });
    return kind;
  }
  StoreResult addInt(std::string_view key, int64_t delta) override {
    int64_t now = 0;
    bool refused = false;
    const bool stored = update([&](Store&) {
      const StoreKind kind = kindOf(key);
      if (kind != StoreKind::Integer && kind != StoreKind::Absent) {
        // A value someone else wrote: kept for them to see, never replaced by a sum from 0.
        refused_ = refused = true;
        log_.warning("store: " + eng::quoted(key) + " holds " + describe(kind) + ", not an integer; adding " +
                     std::to_string(delta) + " to it is refused and the value is left as it is");
        return;
      }
      const int64_t before = getInt(key, 0);
      if (__builtin_add_overflow(before, delta, &now)) {
        refused_ = refused = true;
        log_.error("store: " + eng::quoted(key) + " is " + std::to_string(before) + "; adding " + std::to_string(delta) +
                   " would pass the range of a 64-bit integer, so it is refused and the value is left as it is");
        return;
      }
      if (!setInt(key, now)) return;  // a failed write fails this update
    });
    if (refused) return StoreResult::Code::Refused;
    if (!stored) return StoreResult::Code::Failed;
    return {StoreResult::Code::Stored, now};
  }
  StoreResult setInt(std::string_view key, int64_t v) override {
    return write(key, [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 2, v); });
  }
  StoreResult setFloat(std::string_view key, double v) override {
    return write(key, [&](sqlite3_stmt* s) { sqlite3_bind_double(s, 2, v); });
  }
  StoreResult setString(std::string_view key, std::string_view v) override {
    return write(key, [&](sqlite3_stmt* s) {
      sqlite3_bind_text(s, 2, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    });
  }
  StoreResult remove(std::string_view key) override {
    if (readOnly_) return result(refuseReadOnly("remove", key));
    sqlite3_reset(del_);
    sqlite3_bind_text(del_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(del_);
    sqlite3_reset(del_);
    return result(check(rc, "remove", key));
  }

  bool update(const std::function<void(Store&)>& change) override {
    if (depth_ > 0) {
      // Part of the update already running: that one commits or undoes it all.
      ++depth_;
      Leave leave{depth_};
      change(*this);
      return !failed_ && !refused_;
    }
    if (readOnly_) {
      log_.error("store: the store file can only be read; an update was not stored");
      return false;
    }
    // IMMEDIATE takes the write lock before the first read (waiting up to the busy timeout),
    // so no other process can write between this update's reads and its writes.
    if (const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); rc != SQLITE_OK) {
      log_.error(std::string("store: cannot start an update (") + sqlite3_errmsg(db_) + "); nothing was stored");
      if (isBusy(rc)) stopWaiting();
      return false;
    }
    resumeWaiting();
    failed_ = false;
    refused_ = false;
    depth_ = 1;
    {
      // Undoes the transaction if `change` throws.
      struct Undo {
        SqliteStore& s;
        bool armed = true;
        ~Undo() {
          if (armed) s.rollback();
        }
      } undo{*this};
      {
        Leave leave{depth_};
        change(*this);
      }
      undo.armed = false;
    }
    if (failed_ || refused_) {
      rollback();
      // A refused add has said why; a failed read or write gets this line as well.
      if (failed_) log_.error("store: an update failed part way; none of its writes were stored");
      return false;
    }
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      const std::string why = sqlite3_errmsg(db_);
      rollback();
      log_.error("store: an update could not be committed (" + why + "); none of its writes were stored");
      return false;
    }
#ifdef __EMSCRIPTEN__
    // The page copies the file system to the browser's storage after each commit.
    EM_ASM({ if (Module.onStoreCommit) Module.onStoreCommit(); });
#endif
    return true;
  }

 private:
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  };

  void rollback() {
    // A failed write may already have ended the transaction.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }

  template <class F>
  void read(std::string_view key, F&& onRow) {
    sqlite3_reset(get_);
    sqlite3_bind_text(get_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(get_);
    if (rc == SQLITE_ROW) onRow(get_);
    else if (rc != SQLITE_DONE) {
      // Inside an update a value computed from the fallback must not be stored.
      if (depth_ > 0) failed_ = true;
      log_.error("store: read of \"" + std::string(key) + "\" failed: " + sqlite3_errmsg(db_));
    }
    sqlite3_reset(get_);
  }
  static bool isBusy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }
  // After a wait for another process's lock ran out, calls try once and do not wait again
  // until one gets the lock: a held lock costs the busy timeout once, not once per call.
  void stopWaiting() {
    if (waiting_) sqlite3_busy_timeout(db_, 0);
    waiting_ = false;
  }
  void resumeWaiting() {
    if (!waiting_) sqlite3_busy_timeout(db_, busyMs_);
    waiting_ = true;
  }
  bool refuseReadOnly(const char* what, std::string_view key) {
    if (depth_ > 0) failed_ = true;
    log_.error(std::string("store: ") + what + " of " + eng::quoted(key) + " failed: the store file can only be read");
    return false;
  }

  static StoreResult result(bool ok) { return ok ? StoreResult::Code::Stored : StoreResult::Code::Failed; }

  template <class F>
  StoreResult write(std::string_view key, F&& bindValue) {
    if (readOnly_) return result(refuseReadOnly("write", key));
    sqlite3_reset(put_);
    sqlite3_bind_text(put_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    bindValue(put_);
    const int rc = sqlite3_step(put_);
    sqlite3_reset(put_);
    // A write outside an update takes the lock itself.
    if (depth_ == 0) {
      if (rc == SQLITE_DONE) resumeWaiting();
      else if (isBusy(rc)) stopWaiting();
    }
    return result(check(rc, "write", key));
  }
  bool check(int rc, const char* what, std::string_view key) {
    if (rc == SQLITE_DONE) return true;
    if (depth_ > 0) failed_ = true;
    log_.error(std::string("store: ") + what + " of \"" + std::string(key) + "\" failed: " + sqlite3_errmsg(db_));
    return false;
  }

  sqlite3* db_;
  Log& log_;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
  sqlite3_stmt* del_ = nullptr;
  int busyMs_;
  bool readOnly_;
  bool waiting_ = true;   // calls wait up to busyMs_ for another process's lock
  int depth_ = 0;         // nesting of update() calls running now
  bool failed_ = false;   // a read or write inside the running update failed
  bool refused_ = false;  // an add inside the running update was refused
};

// Why a file could not be used; only Damaged lets the file be moved aside.
enum class Trouble { Damaged, Locked, Disk, CannotOpen };

Trouble classify(int rc) {
  switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return Trouble::Damaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return Trouble::Locked;
    case SQLITE_IOERR:
    case SQLITE_FULL:
      return Trouble::Disk;
    default:
      return Trouble::CannotOpen;
  }
}

struct Opened {
  sqlite3* db = nullptr;  // null when unusable
  Trouble trouble = Trouble::CannotOpen;
  std::string why;
  Access access = Access::ReadWrite;
  bool lockHeld = false;  // another process held the write lock past the busy timeout
};

// The kv table is there to be read (a file that can only be read cannot be given one).
bool hasTable(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  const bool ok = sqlite3_prepare_v2(db, "SELECT v FROM kv WHERE k = ?1", -1, &st, nullptr) == SQLITE_OK;
  sqlite3_finalize(st);
  return ok;
}

// "file:" URI of a path, for the URI parameters of a read-only opening.
std::string fileUri(const std::string& path) {
  std::string out = "file:";
  for (unsigned char c : fs::absolute(path).string()) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Opens a file that can only be read (on a read-only file system SQLite cannot make the
// journal's shared-memory file): as immutable, so nothing beside it is needed. Null when that
// fails too, or the file holds no store.
sqlite3* openReadOnly(const std::string& path) {
  sqlite3* db = nullptr;
  const std::string uri = fileUri(path) + "?immutable=1";
  if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_stmt* st = nullptr;
  bool ok = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW;
  if (ok) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    ok = text && std::string_view(text) == "ok";
  }
  sqlite3_finalize(st);
  if (!ok || !hasTable(db)) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// Opens and checks a store file, ready for use, or says why it is unusable.
Opened openChecked(const std::string& path, int busyTimeoutMs) {
  Opened out;
  sqlite3* db = nullptr;
  auto fail = [&](int rc, std::string why) {
    out.trouble = classify(rc);
    out.why = std::move(why);
    // For a disk's refusal the system's reason (a full disk) says more than SQLite's message.
    if (const int sys = db ? sqlite3_system_errno(db) : 0; sys != 0 && out.trouble == Trouble::Disk)
      out.why += std::string(": ") + std::strerror(sys);
    // The journal files beside the store need a folder that can be written.
    if (out.trouble == Trouble::CannotOpen) {
      const fs::path parent = fs::path(path).parent_path();
      if (::access(parent.empty() ? "." : parent.c_str(), W_OK) != 0)
        out.why += std::string("; its folder cannot be written: ") + std::strerror(errno);
    }
    sqlite3_close(db);
    return out;
  };
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) return fail(rc, db ? sqlite3_errmsg(db) : "out of memory");
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, busyTimeoutMs);

  // quick_check reads every page; a file that is not a database fails here with NOTADB.
  sqlite3_stmt* st = nullptr;
  rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr);
  if (rc != SQLITE_OK) return fail(rc, sqlite3_errmsg(db));
  rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    const std::string verdict = text ? text : "";
    sqlite3_finalize(st);
    if (verdict != "ok") return fail(SQLITE_CORRUPT, "integrity check: " + verdict);
  } else {
    const std::string why = sqlite3_errmsg(db);
    sqlite3_finalize(st);
    return fail(rc, why);
  }
  if (sqlite3_db_readonly(db, "main") == 1) {
    // Its values are still the player's: read them, and let every write fail.
    if (!hasTable(db)) return fail(SQLITE_READONLY, "the file can only be read and holds no store");
    out.db = db;
    out.access = Access::ReadOnly;
    return out;
  }

  // Two games creating the file at once both try to switch it to WAL: SQLite answers one of
  // them BUSY at once instead of waiting (waiting could deadlock), so the set-up is tried again
  // for as long as the busy timeout.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMs);
  for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
                          "CREATE TABLE IF NOT EXISTS kv(k TEXT PRIMARY KEY NOT NULL, v) WITHOUT ROWID"}) {
    while ((rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr)) != SQLITE_OK &&
           ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (rc != SQLITE_OK) return fail(rc, sqlite3_errmsg(db));
  }
  // Another process holding the write lock is waited for here, once, before the game runs;
  // if it still holds it, the store reads the file and its writes fail without waiting.
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  } else {
    out.lockHeld = true;
    out.why = sqlite3_errmsg(db);
  }
  out.db = db;
  return out;
}

std::string asideName(const std::string& path) {
  for (int n = 1;; ++n) {
    std::string candidate = path + ".corrupt-" + std::to_string(n);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
}

std::unique_ptr<Store> wrap(sqlite3* db, Log& log, int busyMs, Access access = Access::ReadWrite, bool lockHeld = false) {
  auto store = std::make_unique<SqliteStore>(db, log, busyMs, access, lockHeld);
  if (!store->prepare()) log.error("store: cannot prepare statements");
  return store;
}

constexpr const char* kJournals[] = {"-wal", "-shm"};

}  // namespace

std::unique_ptr<Store> openSqliteStore(const std::string& path, Log& log, const StoreOptions& options) {
  const int busy = std::max(0, options.busyTimeoutMs);
  auto inMemory = [&](const std::string& line) {
    log.error(line);
    return wrap(openChecked(":memory:", busy).db, log, busy);
  };
  if (path == ":memory:") return wrap(openChecked(path, busy).db, log, busy);

  const std::string quoted = "\"" + path + "\"";
  const std::string memoryNote = "this run keeps its values in memory";
  std::error_code ec;
  if (fs::is_directory(path, ec))
    return inMemory("store: " + quoted + " is a directory, not a store file; it is left as it is and " + memoryNote);
  if (const fs::path parent = fs::path(path).parent_path(); !parent.empty()) fs::create_directories(parent, ec);

  // What existed before: a file this call creates and cannot use is removed again.
  bool existed[3] = {fs::exists(path, ec), fs::exists(path + kJournals[0], ec), fs::exists(path + kJournals[1], ec)};
  auto removeCreated = [&] {
    // Only empty leftovers of this call; returns whether nothing of them is left.
    bool clean = true;
    for (int i = 0; i < 3; ++i) {
      const std::string f = i == 0 ? path : path + kJournals[i - 1];
      std::error_code e;
      if (existed[i] || !fs::exists(f, e)) continue;
      if (fs::file_size(f, e) == 0 && !e) fs::remove(f, e);
      clean = clean && !fs::exists(f, e);
    }
    return clean;
  };

  Opened opened = openChecked(path, busy);
  if (opened.db) {
    if (opened.access == Access::ReadOnly)
      log.error("store: " + quoted + " can only be read; its values are shown and no change is stored in this run");
    else if (opened.lockHeld)
      log.error("store: " + quoted + " is being written by another process (" + opened.why + ") and still was after waiting " +
                std::to_string(busy) + " ms; its values are read, and changes are not stored until that process lets go");
    return wrap(opened.db, log, busy, opened.access, opened.lockHeld);
  }
  // On a read-only file system the journal's files cannot be made: the file is read as it is.
  if (opened.trouble == Trouble::CannotOpen && existed[0]) {
    if (sqlite3* db = openReadOnly(path)) {
      log.error("store: " + quoted + " can only be read (" + opened.why +
                "); its values are shown and no change is stored in this run");
      return wrap(db, log, busy, Access::ReadOnly);
    }
  }

  if (opened.trouble == Trouble::Damaged) {
    const std::string aside = asideName(path);
    fs::rename(path, aside, ec);
    if (ec)
      return inMemory("store: " + quoted + " is damaged (" + opened.why + ") and could not be moved aside (" +
                      ec.message() + "); it is left as it is and " + memoryNote);
    // The journal files belong to the moved file; they go with it, or no fresh store starts
    // beside them.
    for (const char* suffix : kJournals) {
      if (!fs::exists(path + suffix, ec)) continue;
      fs::rename(path + suffix, aside + suffix, ec);
      if (ec)
        return inMemory("store: " + quoted + " is damaged (" + opened.why + "); moved aside to \"" + aside +
                        "\", but \"" + path + suffix + "\" could not follow it (" + ec.message() + "); " +
                        memoryNote);
    }
    log.error("store: " + quoted + " is damaged (" + opened.why + "); moved aside to \"" + aside +
              "\" and starting a fresh store");
    existed[0] = existed[1] = existed[2] = false;
    opened = openChecked(path, busy);
    if (opened.db) return wrap(opened.db, log, busy, opened.access, opened.lockHeld);
    const bool clean = removeCreated();
    return inMemory("store: cannot start a fresh store at " + quoted + " (" + opened.why + "); " +
                    (clean ? "no new file is left behind and " : "") + memoryNote);
  }

  std::string line = "store: ";
  if (opened.trouble == Trouble::Locked)
    line += quoted + " is locked by another process (" + opened.why + ") and still was after waiting " +
            std::to_string(busy) + " ms";
  else
    line += (existed[0] ? "cannot use " : "cannot create ") + quoted + " (" + opened.why + ")";
  // A locked file is another game's, even when it appeared during this call: never removed.
  if (existed[0] || opened.trouble == Trouble::Locked) line += "; it is left as it is and ";
  else line += removeCreated() ? "; no file is left behind and " : "; an empty file is left behind and ";
  return inMemory(line + memoryNote);
}

}  // namespace eng

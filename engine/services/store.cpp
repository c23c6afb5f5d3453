// The persistent store on SQLite: one table of key, value; WAL journal with synchronous
// FULL, so that each write is on disk when the call returns.
#include "engine/services/store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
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

namespace {

class SqliteStore final : public Store {
 public:
  SqliteStore(sqlite3* db, Log& log) : db_(db), log_(log) {}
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
    std::string out(fallback);
    read(key, [&](sqlite3_stmt* s) {
      if (sqlite3_column_type(s, 0) == SQLITE_TEXT)
        out.assign(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                   static_cast<size_t>(sqlite3_column_bytes(s, 0)));
    });
    return out;
  }
  bool has(std::string_view key) override {
    bool found = false;
    read(key, [&](sqlite3_stmt*) { found = true; });
    return found;
  }
  bool setInt(std::string_view key, int64_t v) override {
    return write(key, [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 2, v); });
  }
  bool setFloat(std::string_view key, double v) override {
    return write(key, [&](sqlite3_stmt* s) { sqlite3_bind_double(s, 2, v); });
  }
  bool setString(std::string_view key, std::string_view v) override {
    return write(key, [&](sqlite3_stmt* s) {
      sqlite3_bind_text(s, 2, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    });
  }
  bool remove(std::string_view key) override {
    sqlite3_reset(del_);
    sqlite3_bind_text(del_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(del_);
    sqlite3_reset(del_);
    return check(rc, "remove", key);
  }

 private:
  template <class F>
  void read(std::string_view key, F&& onRow) {
    sqlite3_reset(get_);
    sqlite3_bind_text(get_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(get_);
    if (rc == SQLITE_ROW) onRow(get_);
    else if (rc != SQLITE_DONE) log_.error("store: read of \"" + std::string(key) + "\" failed: " + sqlite3_errmsg(db_));
    sqlite3_reset(get_);
  }
  template <class F>
  bool write(std::string_view key, F&& bindValue) {
    sqlite3_reset(put_);
    sqlite3_bind_text(put_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    bindValue(put_);
    const int rc = sqlite3_step(put_);
    sqlite3_reset(put_);
    return check(rc, "write", key);
  }
  bool check(int rc, const char* what, std::string_view key) {
    if (rc == SQLITE_DONE) return true;
    log_.error(std::string("store: ") + what + " of \"" + std::string(key) + "\" failed: " + sqlite3_errmsg(db_));
    return false;
  }

  sqlite3* db_;
  Log& log_;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
  sqlite3_stmt* del_ = nullptr;
};

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Opens and checks a store file; returns nullptr with `why` set when it is unusable.
sqlite3* openChecked(const std::string& path, std::string& why) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 2000);
  // quick_check reads every page; a file that is not a database fails here too.
  sqlite3_stmt* st = nullptr;
  bool ok = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr) == SQLITE_OK;
  if (ok) {
    ok = sqlite3_step(st) == SQLITE_ROW &&
         std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "ok";
  }
  if (!ok) why = sqlite3_errmsg(db);
  sqlite3_finalize(st);
  if (ok && !(exec(db, "PRAGMA journal_mode=WAL") && exec(db, "PRAGMA synchronous=FULL") &&
              exec(db, "CREATE TABLE IF NOT EXISTS kv(k TEXT PRIMARY KEY NOT NULL, v) WITHOUT ROWID"))) {
    ok = false;
    why = sqlite3_errmsg(db);
  }
  if (!ok) {
    if (why.empty() || why == "not an error") why = "integrity check failed";
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

std::string asideName(const std::string& path) {
  for (int n = 1;; ++n) {
    std::string candidate = path + ".corrupt-" + std::to_string(n);
    std::error_code ec;
    if (!fs::exists(candidate, ec)) return candidate;
  }
}

}  // namespace

std::unique_ptr<Store> openSqliteStore(const std::string& path, Log& log) {
  if (path != ":memory:") {
    std::error_code ec;
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
  }
  std::string why;
  sqlite3* db = openChecked(path, why);
  if (!db && path != ":memory:") {
    const std::string aside = asideName(path);
    log.error("store: \"" + path + "\" is unusable (" + why + "); moved aside to \"" + aside +
              "\" and starting a fresh store");
    std::error_code ec;
    fs::rename(path, aside, ec);
    // The journal files belong to the moved file; keep them beside it.
    for (const char* suffix : {"-wal", "-shm"})
      if (fs::exists(path + suffix, ec)) fs::rename(path + suffix, aside + suffix, ec);
    db = openChecked(path, why);
  }
  if (!db) {
    log.error("store: cannot open \"" + path + "\" (" + why + "); using a store in memory");
    db = openChecked(":memory:", why);
  }
  auto store = std::make_unique<SqliteStore>(db, log);
  if (!store->prepare()) log.error("store: cannot prepare statements");
  return store;
}

}  // namespace eng

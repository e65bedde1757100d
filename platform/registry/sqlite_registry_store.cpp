#include "platform/registry/sqlite_registry_store.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>
#include <utility>

namespace platform::registry {
namespace {

/// The format of the file's tables; a file of another format is refused.
constexpr int kFormatVersion = 1;
/// The pause before the opening steps are tried again.
constexpr int kOpenRetryMs = 5;

constexpr const char* kSchema =
    "CREATE TABLE keys ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  parent INTEGER NOT NULL,"
    "  name BLOB NOT NULL,"
    "  fold BLOB NOT NULL,"
    "  security BLOB NOT NULL DEFAULT x'',"
    "  UNIQUE (parent, fold));"
    "CREATE TABLE vals ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  key INTEGER NOT NULL,"
    "  name BLOB NOT NULL,"
    "  fold BLOB NOT NULL,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  UNIQUE (key, fold));"
    "CREATE INDEX vals_in_order ON vals (key, id);";

}  // namespace

/// One prepared statement, taken from the store's idle ones for its text
/// (prepared when there is none) and given back, reset, with the object: a
/// run makes the same few queries hundreds of times. Blobs are bound as
/// blobs so that code-page names and raw data keep every byte.
class SqliteRegistryStore::Statement {
 public:
  Statement(SqliteRegistryStore& store, const char* sql)
      : store_(store), sql_(sql), stmt_(store.takeStatement(sql)) {
    if (!stmt_) fail();
  }
  ~Statement() { store_.giveBack(sql_, stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int i, std::int64_t v) {
    check(sqlite3_bind_int64(stmt_, i, v));
    return *this;
  }
  Statement& bind(int i, std::string_view bytes) {
    // A null pointer would bind NULL; an empty blob must stay a blob.
    check(sqlite3_bind_blob64(stmt_, i, bytes.empty() ? "" : bytes.data(), bytes.size(),
                              SQLITE_TRANSIENT));
    return *this;
  }
  /// True while a row is there.
  bool step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail();
  }
  void run() {
    while (step()) {
    }
  }
  std::int64_t integer(int col) { return sqlite3_column_int64(stmt_, col); }
  std::string bytes(int col) {
    const void* p = sqlite3_column_blob(stmt_, col);
    int n = sqlite3_column_bytes(stmt_, col);
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n))
             : std::string();
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) fail();
  }
  [[noreturn]] void fail() {
    store_.failedCode_ = sqlite3_errcode(store_.db_);
    throw RegistryStoreError("registry file " + store_.path_ + ": " + sqlite3_errmsg(store_.db_));
  }

  SqliteRegistryStore& store_;
  const char* sql_;
  sqlite3_stmt* stmt_ = nullptr;
};

sqlite3_stmt* SqliteRegistryStore::takeStatement(const char* sql) {
  // The one idle statement of this text; a nested use of the same text
  // (one already taken) prepares another.
  if (auto idle = idle_.find(std::string_view(sql)); idle != idle_.end()) {
    sqlite3_stmt* stmt = idle->second;
    idle_.erase(idle);
    return stmt;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  return stmt;
}

void SqliteRegistryStore::giveBack(const char* sql, sqlite3_stmt* stmt) {
  if (!stmt) return;
  // A failed step reports its error again here: already thrown.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (!idle_.emplace(sql, stmt).second) sqlite3_finalize(stmt);
}

SqliteRegistryStore::SqliteRegistryStore(const std::string& hostPath) : path_(hostPath) {
  int rc =
      sqlite3_open_v2(hostPath.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  try {
    if (rc != SQLITE_OK) {
      throw RegistryStoreError("registry file " + path_ + ": " +
                               (db_ ? sqlite3_errmsg(db_) : "cannot be opened"));
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // Processes that open a new file at once meet while one of them turns
    // it into a WAL database; SQLite then answers "busy" at once instead of
    // waiting, so the steps are tried again until the time-out.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
      try {
        prepare();
        break;
      } catch (const RegistryStoreError&) {
        if ((failedCode_ != SQLITE_BUSY && failedCode_ != SQLITE_LOCKED) ||
            std::chrono::steady_clock::now() > deadline)
          throw;
        std::this_thread::sleep_for(std::chrono::milliseconds(kOpenRetryMs));
      }
    }
  } catch (...) {
    for (auto& [sql, stmt] : idle_) sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
    throw;
  }
}

void SqliteRegistryStore::prepare() {
  // Look before changing anything: a file that is some other database
  // is refused as it is.
  int version = 0;
  std::int64_t tables = 0;
  transaction("BEGIN", [&] {
    Statement v(*this, "PRAGMA user_version");
    if (v.step()) version = static_cast<int>(v.integer(0));
    Statement t(*this, "SELECT count(*) FROM sqlite_master");
    if (t.step()) tables = t.integer(0);
  });
  if (version != kFormatVersion && (version != 0 || tables != 0))
    throw RegistryStoreError("registry file " + path_ + ": not a registry file of this version");
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=NORMAL");
  // A file made before needs no write lock to be found made.
  if (version == kFormatVersion) return;
  transaction("BEGIN IMMEDIATE", [&] {
    Statement v(*this, "PRAGMA user_version");
    if (v.step() && v.integer(0) == kFormatVersion) return;  // made by another process meanwhile
    exec(kSchema);
    exec(("PRAGMA user_version=" + std::to_string(kFormatVersion)).c_str());
  });
}

SqliteRegistryStore::~SqliteRegistryStore() {
  for (auto& [sql, stmt] : idle_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

void SqliteRegistryStore::exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    failedCode_ = sqlite3_errcode(db_);
    std::string text = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    throw RegistryStoreError("registry file " + path_ + ": " + text);
  }
}

void SqliteRegistryStore::transaction(const char* begin, const std::function<void()>& work) {
  Statement(*this, begin).run();
  try {
    work();
    Statement(*this, "COMMIT").run();
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void SqliteRegistryStore::read(const std::function<void()>& work) {
  std::lock_guard lock(mutex_);
  transaction("BEGIN", work);
}

void SqliteRegistryStore::write(const std::function<void()>& work) {
  std::lock_guard lock(mutex_);
  transaction("BEGIN IMMEDIATE", work);
}

bool SqliteRegistryStore::keyExists(KeyId key) {
  return Statement(*this, "SELECT 1 FROM keys WHERE id = ?").bind(1, key).step();
}

std::optional<KeyId> SqliteRegistryStore::findChild(KeyId parent, std::string_view name) {
  Statement s(*this, "SELECT id FROM keys WHERE parent = ? AND fold = ?");
  s.bind(1, parent).bind(2, foldName(name));
  if (!s.step()) return std::nullopt;
  return s.integer(0);
}

KeyId SqliteRegistryStore::createChild(KeyId parent, std::string_view name) {
  Statement(*this, "INSERT INTO keys (parent, name, fold) VALUES (?, ?, ?)")
      .bind(1, parent)
      .bind(2, name)
      .bind(3, foldName(name))
      .run();
  return sqlite3_last_insert_rowid(db_);
}

std::optional<std::string> SqliteRegistryStore::childAt(KeyId key, std::uint32_t index) {
  Statement s(*this, "SELECT name FROM keys WHERE parent = ? ORDER BY fold LIMIT 1 OFFSET ?");
  s.bind(1, key).bind(2, static_cast<std::int64_t>(index));
  if (!s.step()) return std::nullopt;
  return s.bytes(0);
}

bool SqliteRegistryStore::hasChildren(KeyId key) {
  return Statement(*this, "SELECT 1 FROM keys WHERE parent = ? LIMIT 1").bind(1, key).step();
}

void SqliteRegistryStore::deleteKey(KeyId key) {
  Statement(*this, "DELETE FROM vals WHERE key = ?").bind(1, key).run();
  Statement(*this, "DELETE FROM keys WHERE id = ?").bind(1, key).run();
}

std::optional<StoredValue> SqliteRegistryStore::value(KeyId key, std::string_view name) {
  Statement s(*this, "SELECT name, type, data FROM vals WHERE key = ? AND fold = ?");
  s.bind(1, key).bind(2, foldName(name));
  if (!s.step()) return std::nullopt;
  return StoredValue{s.bytes(0), static_cast<DWORD>(s.integer(1)), s.bytes(2)};
}

std::optional<StoredValue> SqliteRegistryStore::valueAt(KeyId key, std::uint32_t index) {
  Statement s(*this,
              "SELECT name, type, data FROM vals WHERE key = ? ORDER BY id LIMIT 1 OFFSET ?");
  s.bind(1, key).bind(2, static_cast<std::int64_t>(index));
  if (!s.step()) return std::nullopt;
  return StoredValue{s.bytes(0), static_cast<DWORD>(s.integer(1)), s.bytes(2)};
}

void SqliteRegistryStore::setValue(KeyId key, std::string_view name, DWORD type,
                                   std::string_view data) {
  // An update keeps the row, and with it the value's place in the listing.
  Statement update(*this, "UPDATE vals SET type = ?, data = ? WHERE key = ? AND fold = ?");
  update.bind(1, static_cast<std::int64_t>(type))
      .bind(2, data)
      .bind(3, key)
      .bind(4, foldName(name));
  update.run();
  if (sqlite3_changes(db_) > 0) return;
  Statement(*this, "INSERT INTO vals (key, name, fold, type, data) VALUES (?, ?, ?, ?, ?)")
      .bind(1, key)
      .bind(2, name)
      .bind(3, foldName(name))
      .bind(4, static_cast<std::int64_t>(type))
      .bind(5, data)
      .run();
}

bool SqliteRegistryStore::deleteValue(KeyId key, std::string_view name) {
  Statement(*this, "DELETE FROM vals WHERE key = ? AND fold = ?")
      .bind(1, key)
      .bind(2, foldName(name))
      .run();
  return sqlite3_changes(db_) > 0;
}

std::string SqliteRegistryStore::security(KeyId key) {
  Statement s(*this, "SELECT security FROM keys WHERE id = ?");
  s.bind(1, key);
  return s.step() ? s.bytes(0) : std::string();
}

void SqliteRegistryStore::setSecurity(KeyId key, std::string_view blob) {
  Statement(*this, "UPDATE keys SET security = ? WHERE id = ?").bind(1, blob).bind(2, key).run();
}

}  // namespace platform::registry

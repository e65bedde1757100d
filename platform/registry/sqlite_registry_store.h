#pragma once
// The registry store in one SQLite file, so that a later run sees what an
// earlier run wrote and two processes can use it at once: the file runs in
// WAL mode (readers never wait for the writer), every change is one
// IMMEDIATE transaction (two writers queue instead of losing a change), and
// a busy file is waited for up to the busy time-out.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/registry/registry_store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform::registry {

class SqliteRegistryStore : public RegistryStore {
 public:
  /// How long a call waits for another process's transaction.
  static constexpr int kBusyTimeoutMs = 10000;

  /// Opens or creates the file (host path, UTF-8) and its tables; ":memory:"
  /// gives a private database. Throws RegistryStoreError naming the file when
  /// it cannot be opened or is not a registry file; the file is left as it was.
  explicit SqliteRegistryStore(const std::string& hostPath);
  ~SqliteRegistryStore() override;
  SqliteRegistryStore(const SqliteRegistryStore&) = delete;
  SqliteRegistryStore& operator=(const SqliteRegistryStore&) = delete;

  void read(const std::function<void()>& work) override;
  void write(const std::function<void()>& work) override;

  bool keyExists(KeyId key) override;
  std::optional<KeyId> findChild(KeyId parent, std::string_view name) override;
  KeyId createChild(KeyId parent, std::string_view name) override;
  std::optional<std::string> childAt(KeyId key, std::uint32_t index) override;
  bool hasChildren(KeyId key) override;
  void deleteKey(KeyId key) override;

  std::optional<StoredValue> value(KeyId key, std::string_view name) override;
  std::optional<StoredValue> valueAt(KeyId key, std::uint32_t index) override;
  void setValue(KeyId key, std::string_view name, DWORD type, std::string_view data) override;
  bool deleteValue(KeyId key, std::string_view name) override;

  std::string security(KeyId key) override;
  void setSecurity(KeyId key, std::string_view blob) override;

 private:
  class Statement;
  /// An idle prepared statement of the text `sql` (a literal), or a new
  /// one; null when it cannot be prepared (failedCode_ and the connection's
  /// message say why).
  sqlite3_stmt* takeStatement(const char* sql);
  /// Resets `stmt` and keeps it idle for its text (or finalises it when one
  /// is kept already).
  void giveBack(const char* sql, sqlite3_stmt* stmt);
  /// Checks the file and makes its tables when it is new.
  void prepare();
  void exec(const char* sql);
  void transaction(const char* begin, const std::function<void()>& work);

  std::string path_;
  sqlite3* db_ = nullptr;
  int failedCode_ = 0;  // SQLite's code of the last failed call
  std::mutex mutex_;    // one transaction at a time on the one connection
  /// The prepared statements not in use, by their text; used under mutex_
  /// (or while the store is made, before any other use).
  std::map<std::string, sqlite3_stmt*, std::less<>> idle_;
};

}  // namespace platform::registry

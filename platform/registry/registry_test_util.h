#pragma once
// Test helper: a registry in memory or in a SQLite file of a temporary
// folder, with verbs that turn the Win32 calls into one-line checks.

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace platform::registry {

enum class StoreKind { Memory, SqliteFile };

/// A temporary folder, removed with the object.
class TempFolder {
 public:
  TempFolder() {
    char tmpl[] = "/tmp/registry_test_XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// What a value read gave.
struct ReadValue {
  LONG error = 0;
  DWORD type = 0;
  std::string data;
  bool operator==(const ReadValue&) const = default;
};

/// Verbs over one registry; failures of the setting-up verbs throw.
class RegistryVerbs {
 public:
  explicit RegistryVerbs(Registry& r) : r_(r) {}

  HKEY create(HKEY root, const std::string& path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = 0;
    if (LONG e = r_.RegCreateKeyExA(root, path, 0, access, &key))
      throw std::runtime_error("create " + path + ": " + std::to_string(e));
    return key;
  }
  /// The error of opening the key (closed again at once).
  LONG openError(HKEY root, const std::string& path, REGSAM access = KEY_READ) {
    HKEY key = 0;
    LONG e = r_.RegOpenKeyExA(root, path, 0, access, &key);
    if (!e) r_.RegCloseKey(key);
    return e;
  }
  void set(HKEY key, const std::string& name, DWORD type, const std::string& data) {
    if (LONG e = r_.RegSetValueExA(key, name, type, bytes(data), static_cast<DWORD>(data.size())))
      throw std::runtime_error("set " + name + ": " + std::to_string(e));
  }
  /// Sets a value below a root (key created, closed again).
  void put(HKEY root, const std::string& path, const std::string& name, const std::string& data,
           REGSAM view = 0) {
    HKEY key = create(root, path, KEY_ALL_ACCESS | view);
    set(key, name, REG_SZ, data);
    r_.RegCloseKey(key);
  }
  ReadValue read(HKEY key, const std::string& name) {
    ReadValue v;
    DWORD size = 0;
    v.error = r_.RegQueryValueExA(key, name, &v.type, nullptr, &size);
    if (v.error) return v;
    v.data.resize(size);
    v.error = r_.RegQueryValueExA(key, name, &v.type, mutableBytes(v.data), &size);
    return v;
  }
  /// The data of a value below a root, or "<error N>".
  std::string get(HKEY root, const std::string& path, const std::string& name, REGSAM view = 0) {
    HKEY key = 0;
    if (LONG e = r_.RegOpenKeyExA(root, path, 0, KEY_READ | view, &key))
      return "<error " + std::to_string(e) + ">";
    ReadValue v = read(key, name);
    r_.RegCloseKey(key);
    return v.error ? "<error " + std::to_string(v.error) + ">" : v.data;
  }
  std::vector<std::string> subkeys(HKEY key) {
    std::vector<std::string> names;
    char buf[300];
    for (DWORD i = 0;; ++i) {
      DWORD size = sizeof buf;
      LONG e = r_.RegEnumKeyExA(key, i, buf, &size);
      if (e == ERROR_NO_MORE_ITEMS) return names;
      if (e) throw std::runtime_error("enum key: " + std::to_string(e));
      names.emplace_back(buf, size);
    }
  }
  std::vector<std::string> valueNames(HKEY key) {
    std::vector<std::string> names;
    char buf[300];
    for (DWORD i = 0;; ++i) {
      DWORD size = sizeof buf;
      LONG e = r_.RegEnumValueA(key, i, buf, &size, nullptr, nullptr, nullptr);
      if (e == ERROR_NO_MORE_ITEMS) return names;
      if (e) throw std::runtime_error("enum value: " + std::to_string(e));
      names.emplace_back(buf, size);
    }
  }

  static const BYTE* bytes(const std::string& s) { return reinterpret_cast<const BYTE*>(s.data()); }
  static BYTE* mutableBytes(std::string& s) { return reinterpret_cast<BYTE*>(s.data()); }

 private:
  Registry& r_;
};

/// A fresh registry of the kind, in a folder of its own for the file.
class TempRegistry {
 public:
  explicit TempRegistry(StoreKind kind, Bitness bitness = {}) : kind_(kind) { reopen(bitness); }
  Registry& registry() { return *registry_; }
  /// The file of a SqliteFile registry.
  std::string file() const { return registryFilePath(folder_.path()); }
  /// Drops the registry and opens the same store again (the memory store
  /// starts empty).
  void reopen(Bitness bitness = {}) {
    registry_.reset();
    if (kind_ == StoreKind::Memory) {
      registry_ = memoryRegistry(bitness);
    } else {
      registry_ = openRegistryFile(file(), bitness);
    }
  }

 private:
  StoreKind kind_;
  TempFolder folder_;
  std::unique_ptr<Registry> registry_;
};

}  // namespace platform::registry

#pragma once
// What a done install's refresh of the installer cache and of the product's
// registration replaces, kept until the run is done: a run that fails
// after it leaves the cache's files, the registry values and the files the
// registration wrote as they were (a repair's cache as the product had it,
// an upgrade's older version still registered).
//
// A file about to be written is copied beside itself (`<file>.kept`) when
// it exists; one that does not exist goes again, with the folder levels it
// needed. A key about to be written has its values read; one that does not
// exist goes again, with its parent levels that did not exist, once empty.
//
// Main thread only.

#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry_types.h"

namespace platform::winpath {
class FileSystem;
}

namespace setup {

class RegistryHelpers;

class KeptRegistration {
 public:
  /// Both must outlive this.
  KeptRegistration(platform::winpath::FileSystem& files, RegistryHelpers& registry)
      : files_(files), registry_(registry) {}

  /// Before `path` is written or deleted. Throws the file error when an
  /// existing file cannot be kept (nothing is written then). A path kept
  /// already stays as first kept.
  void keepFile(const std::string& path);
  /// Before values of `key` are written or deleted. A key kept already
  /// stays as first kept.
  void keepKey(platform::registry::HKEY root, const std::string& key);

  /// The run failed: each file and key as it was, the last kept first
  /// (best effort: what cannot be put back stays as the run left it).
  void putBack() noexcept;
  /// The run is done: the kept copies go.
  void discard() noexcept;

 private:
  struct Value {
    std::string name;
    platform::registry::DWORD type = 0;
    std::string data;
  };
  struct Kept {
    bool isKey = false;
    std::string path;  // the file, or the key
    platform::registry::HKEY root = 0;
    /// The file's copy ("" when there was no file); the key's values
    /// (nothing when there was no key).
    std::string copy;
    std::optional<std::vector<Value>> values;
    /// The folder or key levels that did not exist, deepest first.
    std::vector<std::string> madeLevels;
  };
  void putBackFile(const Kept& kept);
  void putBackKey(const Kept& kept);

  platform::winpath::FileSystem& files_;
  RegistryHelpers& registry_;
  std::vector<Kept> kept_;
};

}  // namespace setup

#pragma once
// How the profile functions reach their files: the whole file is read, changed
// in memory and written back, as the Windows profile functions do. Paths are
// handed through untouched; mapping a Windows path to the host is the business
// of the implementation.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform::profile {

/// The file access the profile functions need. Implementations may be called
/// from any thread.
struct ProfileFiles {
  virtual ~ProfileFiles() = default;

  /// The file's bytes; nothing when it does not exist or cannot be read.
  virtual std::optional<std::string> read(std::string_view path) = 0;

  /// Whether something exists at `path`. Lets a writer tell a missing file
  /// (to be created) from one it could not read (to be left alone).
  virtual bool exists(std::string_view path) = 0;

  /// Replaces the file's contents with `bytes`, creating the file (never its
  /// folder). False when the file could not be written; it may then be
  /// partly written, as with the Windows call.
  virtual bool write(std::string_view path, std::string_view bytes) = 0;
};

/// Host files, the path used as given (no Windows path mapping).
class HostProfileFiles : public ProfileFiles {
 public:
  std::optional<std::string> read(std::string_view path) override;
  bool exists(std::string_view path) override;
  bool write(std::string_view path, std::string_view bytes) override;
};

/// Files held in memory, by exact path, for tests. Counts the writes so a
/// test can tell that an operation left a file alone.
class MemoryProfileFiles : public ProfileFiles {
 public:
  std::optional<std::string> read(std::string_view path) override;
  bool exists(std::string_view path) override;
  bool write(std::string_view path, std::string_view bytes) override;

  void put(std::string_view path, std::string_view bytes);
  /// The file's bytes, or nothing when it does not exist.
  std::optional<std::string> get(std::string_view path) const;
  int writeCount() const;

 private:
  mutable std::mutex mutex_;  // guards files_ and writes_
  std::map<std::string, std::string, std::less<>> files_;
  int writes_ = 0;
};

}  // namespace platform::profile

#pragma once
// What the Windows Installer run does to the package and to the installer's
// records around it: the queued properties written into the package, new
// component identities for a new instance, the platform and the no-elevation
// mark in the summary information, the shortcut and file-type texts, the
// registered source lists and the temporary-package list. The package edits
// open the .msi itself with libmsi; every edit ignores what fails (a package
// that cannot be opened, a missing table or row) and leaves the package as
// it was or partly edited. Texts are never part of a statement: each stands
// behind a parameter marker.
//
// Threads: the interpreter queues properties on the main thread before the
// run; the run's job thread makes the edits while the main thread waits.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/interpreter/installer_services.h"

namespace platform::registry {
class Registry;
}
namespace platform::winpath {
class FileSystem;
}

namespace setup {

class ScriptVariables;
struct InstanceIdentity;

/// What the installer reads of a package.
struct MsiPackageFacts {
  std::string productCode;
  std::string productName;
  std::string productVersion;
  std::string packageCode;  // the summary information's revision number
  std::vector<std::pair<std::string, std::int64_t>> files;  // File table: name, size
};

/// The package's facts, or nothing when it cannot be opened as a package.
std::optional<MsiPackageFacts> readMsiPackageFacts(const std::string& hostPath);

/// The edits the run makes; tests use a recording fake.
class MsiPackageEdits {
 public:
  virtual ~MsiPackageEdits() = default;
  virtual void ClearTempPackages(std::string_view productCode) = 0;
  virtual void WritePackageProperties(const std::string& package) = 0;
  virtual void SetPackagePlatform(const std::string& package, std::string_view platform) = 0;
  virtual void MarkPackageNoElevation(const std::string& package) = 0;
  virtual void RegisterSourceLists(std::string_view productCode, std::string_view packageFolder,
                                   std::string_view dataFolder, std::string_view mediaFolder) = 0;
};

/// What the package copy of a new instance for the installer cache is named
/// after (see EditedPackagePath).
inline constexpr std::string_view kCachedPackageSuffix = ".cached";

/// `IsReservedMsiProperty`: the name (ignoring case) is one Windows
/// Installer reserves, so a script variable of that name is not handed on.
bool IsReservedMsiProperty(std::string_view name);
/// The reserved names as data, in their order (208 entries).
const std::vector<std::string_view>& reservedMsiProperties();

/// `ExpandMsiPath`: variables expanded, every doubled backslash made one,
/// a UNC path's two leading backslashes kept.
std::string ExpandMsiPath(const ScriptVariables& variables, std::string_view text);

/// `GetCurrentAccountName`: domain "\" user of the running process.
std::string GetCurrentAccountName(std::string_view domain, std::string_view user);

/// The package edits over libmsi and the registry stand-in, with the queued
/// properties (`AddMsiProperty`) and the new-instance state.
class LibmsiPackageEdits : public MsiPackageEdits, public InstallerServices {
 public:
  /// All must outlive the object. `platformNt`: source lists are written as
  /// expandable text. The identity's new-instance state (set by "Transform
  /// Instance") and codes are read, and its components-renewed flag set.
  LibmsiPackageEdits(platform::registry::Registry& registry, platform::winpath::FileSystem& files,
                     InstanceIdentity& identity, bool platformNt)
      : registry_(registry), files_(files), identity_(identity), platformNt_(platformNt) {}

  void AddMsiProperty(std::string_view name, std::string_view value) override;
  void ClearTempPackages(std::string_view productCode) override;
  void WritePackageProperties(const std::string& package) override;
  void SetPackagePlatform(const std::string& package, std::string_view platform) override;
  void MarkPackageNoElevation(const std::string& package) override;
  void RegisterSourceLists(std::string_view productCode, std::string_view packageFolder,
                           std::string_view dataFolder, std::string_view mediaFolder) override;
  /// `RegisterSourceList` under one root and base path.
  void RegisterSourceList(std::string_view base, std::uint32_t root, std::string_view productCode,
                          std::string_view packageFolder, std::string_view dataFolder,
                          std::string_view mediaFolder);

  /// `NewComponentIds`, `SetShortcutTexts`, `SetProgIdTexts`.
  void NewComponentIds(const std::string& package);
  void SetShortcutTexts(const std::string& package,
                        const std::vector<std::string>& triples) override;
  void SetProgIdTexts(const std::string& package, const std::vector<std::string>& triples) override;
  /// `EditedPackagePath`: the package of a new instance for the installer
  /// cache: a copy of the run's package with the instance's identity (new
  /// component identities, product and revision codes) made before the
  /// queued properties were written into the run's package, so that it
  /// holds none of them (the package name + kCachedPackageSuffix); "" for
  /// none.
  std::string EditedPackagePath() const;

 private:
  platform::registry::Registry& registry_;
  platform::winpath::FileSystem& files_;
  InstanceIdentity& identity_;
  bool platformNt_;
  mutable std::mutex mutex_;  // guards everything below
  std::optional<std::vector<std::pair<std::string, std::string>>> queued_;
  std::string editedPackage_;
};

}  // namespace setup

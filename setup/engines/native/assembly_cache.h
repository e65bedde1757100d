#pragma once
// The .NET global assembly cache as setup uses it: the framework folders
// from the registry stand-in, `TAssemblyCacheInfo` over the cache stand-in
// (assembly_cache_store.h), the "Install Assembly" action kind, the
// assembly-cache tool chain of "Remove Assemblies", and `ForceFolder`.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/engines/native/native_service_actions.h"
#include "setup/engines/stores/assembly_cache_store.h"
#include "setup/interpreter/assembly_cache_tools.h"

namespace platform::registry {
class Registry;
}
namespace platform::winpath {
class FileSystem;
}

namespace setup {

class ProgramStarter;
class SystemLibraries;

/// The framework's install root and version folders, from the registry
/// stand-in; kept for the run after the first lookup.
class DotNetFrameworkFolders {
 public:
  /// The registry must outlive the folders.
  explicit DotNetFrameworkFolders(platform::registry::Registry& registry) : registry_(registry) {}
  /// `GetDotNetInstallRoot`: "InstallRoot" with a trailing "\", "" when unknown.
  std::string GetDotNetInstallRoot();
  /// `GetDotNetFrameworkFolder`: 0 v1.1, 1 v2.0, 2 v4.0, 3 the newest
  /// present; "" when not present.
  std::string GetDotNetFrameworkFolder(int index);

 private:
  platform::registry::Registry& registry_;
  std::optional<std::string> installRoot_;
  std::optional<std::string> folders_[3];
};

/// `TAssemblyCacheInfo`: the cache access of one install or uninstall.
class TAssemblyCacheInfo {
 public:
  /// `TAssemblyCacheInfo.Create`: the interface is there when the newest
  /// framework folder is known, "Fusion.dll" is not marked missing and the
  /// store is given.
  TAssemblyCacheInfo(AssemblyCacheStore* store, DotNetFrameworkFolders& folders,
                     const SystemLibraries& libraries);
  bool hasInterface() const { return store_ != nullptr; }
  /// `TAssemblyCacheInfo.InstallAssembly`.
  bool InstallAssembly(std::string_view path, std::string_view identifier, bool force);
  /// `TAssemblyCacheInfo.UninstallAssembly`.
  bool UninstallAssembly(std::string_view name, std::string_view identifier, bool noReference);

 private:
  AssemblyCacheStore* store_ = nullptr;
};

/// What "Install Assembly" needs besides the frame.
struct AssemblyActionParts {
  AssemblyCacheStore* store;
  DotNetFrameworkFolders& folders;
  const SystemLibraries& libraries;
  /// The product code (the install reference's identifier).
  std::string productCode;
  /// NATIVE_OVERWRITE_OLDER is "TRUE".
  bool forceRefresh = false;
  /// The size of a source file (progress weight).
  std::function<std::int64_t(const std::string& path)> fileSize;
};

/// "Install Assembly": fields 0 header, 1 target folder, 2 global cache.
bool NativeInstallAssembly(const NativeActionFrame& frame, const AssemblyActionParts& parts,
                           const std::vector<std::string>& fields,
                           const std::vector<NativeFilePair>& files);

/// The assemblies a package lists: name and version of each component of
/// its MsiAssembly table, in order; nothing when the package or a table
/// cannot be read, or the names and versions do not pair up.
std::vector<std::pair<std::string, std::string>> readPackageAssemblies(const std::string& hostPath);

/// The bytes of the assembly-cache tool setup carries (setup/engines/native/gac_tool):
/// a program of its own that acts on the cache stand-in of the machine root
/// it runs under and takes the framework tool's command line
/// "/u NAME,Version=V", ending with 0 on success.
std::string_view gacToolResource();

/// The tool chain of "Remove Assemblies": the carried tool written into the
/// support folder (as the newer framework's "mgacy.exe" or the older one's
/// "mgac.exe"; the tool needs no configuration or resource file beside it)
/// and started through the program runner once per assembly the package
/// lists.
class LibmsiAssemblyCacheTools : public AssemblyCacheTools {
 public:
  /// `supportFolder` answers the run's support folder (SUPPORTDIR); `tool`
  /// is the program to write (setup's own by default). The references must
  /// outlive the object.
  LibmsiAssemblyCacheTools(platform::winpath::FileSystem& files, ProgramStarter& programs,
                           std::function<std::string()> supportFolder,
                           std::string_view tool = gacToolResource())
      : files_(files), programs_(programs), supportFolder_(std::move(supportFolder)), tool_(tool) {}
  /// Both throw platform::winpath::FileError when the tool cannot be written.
  std::string WriteGacToolV4() override;
  std::string WriteGacTool() override;
  int RemoveAssembliesWithGacTool(std::string_view package, std::string_view tool) override;

 private:
  std::string writeTool(std::string_view fileName);

  platform::winpath::FileSystem& files_;
  ProgramStarter& programs_;
  std::function<std::string()> supportFolder_;
  std::string_view tool_;
};

/// `ForceFolder`: makes the folder and its missing levels, adding each one
/// made to `created` (parents first). An empty path raises an input/output
/// error "Cannot create folder" with the path and code 3.
bool ForceFolder(platform::winpath::FileSystem& files, std::string_view path,
                 std::vector<std::string>& created);

}  // namespace setup

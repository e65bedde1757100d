#pragma once
// The .NET global assembly cache: a stand-in store under the machine root
// shaped like the framework's cache interface (install with a reference,
// uninstall by name and reference), the framework folders from the
// registry stand-in, `TAssemblyCacheInfo`, the "Install Assembly" action
// kind, the assembly-cache tool chain of "Remove Assemblies", and
// `ForceFolder`.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/engines/native_service_actions.h"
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

/// The scheme of the install reference every caller passes (an opaque
/// string reference) and its non-canonical data.
inline constexpr std::string_view kAssemblyReferenceScheme =
    "{2ec93463-b0c3-45e1-8364-327e96aea856}";
inline constexpr std::string_view kAssemblyReferenceData = "Vorelant";
/// IAssemblyCache install flags.
inline constexpr std::uint32_t kAssemblyRefresh = 1;
inline constexpr std::uint32_t kAssemblyForceRefresh = 2;
/// Uninstall dispositions.
inline constexpr std::uint32_t kAssemblyUninstalled = 1;
inline constexpr std::uint32_t kAssemblyAlreadyUninstalled = 3;
inline constexpr std::uint32_t kAssemblyHasInstallReferences = 5;
inline constexpr std::uint32_t kAssemblyReferenceNotFound = 6;
/// HRESULTs of the store.
inline constexpr std::int32_t kAssemblyOk = 0;
inline constexpr std::int32_t kAssemblyFalse = 1;  // S_FALSE
inline constexpr std::int32_t kAssemblyFileNotFound = static_cast<std::int32_t>(0x80070002);
inline constexpr std::int32_t kAssemblyInvalidArgument = static_cast<std::int32_t>(0x80070057);
inline constexpr std::int32_t kAssemblyWriteFailed = static_cast<std::int32_t>(0x8007001D);

/// FUSION_INSTALL_REFERENCE as the callers fill it.
struct AssemblyInstallReference {
  std::string scheme = std::string(kAssemblyReferenceScheme);
  std::string identifier;
  std::string data = std::string(kAssemblyReferenceData);
};

/// The cache: each assembly is a folder "<cache>\<name>" holding its file
/// and the file "references" (one line per install reference: scheme,
/// identifier and data, tab apart). The assembly's name is its file name
/// without the extension (the stand-in reads no manifest); an uninstall
/// name may carry ", Version=..." and the like after it.
class AssemblyCacheStore {
 public:
  /// `files` must outlive the store.
  explicit AssemblyCacheStore(platform::winpath::FileSystem& files,
                              std::string cacheFolder = "C:\\Windows\\assembly\\GAC_MSIL");

  /// IAssemblyCache::InstallAssembly: copies the file in (a refresh keeps
  /// a file already there, a forced refresh replaces it) and adds the
  /// reference.
  std::int32_t InstallAssembly(std::uint32_t flags, std::string_view manifestPath,
                               const AssemblyInstallReference& reference);
  /// IAssemblyCache::UninstallAssembly: removes the reference; the
  /// assembly goes when no reference holds it any more. Without a
  /// reference it goes only when none holds it.
  std::int32_t UninstallAssembly(std::uint32_t flags, std::string_view name,
                                 const AssemblyInstallReference* reference,
                                 std::uint32_t* disposition);

  /// Whether the cache holds the assembly, and its references' identifiers.
  bool holds(std::string_view name);
  std::vector<std::string> referenceIdentifiers(std::string_view name);
  /// The cache folder of an assembly.
  std::string assemblyFolder(std::string_view name) const;

 private:
  std::vector<AssemblyInstallReference> readReferences(const std::string& folder);
  bool writeReferences(const std::string& folder,
                       const std::vector<AssemblyInstallReference>& references);
  void removeAssembly(const std::string& folder);

  platform::winpath::FileSystem& files_;
  std::string cacheFolder_;
};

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

/// The tool chain of "Remove Assemblies". The tools themselves are not
/// carried: the write routines answer "" and a tool that is "" runs nothing.
class LibmsiAssemblyCacheTools : public AssemblyCacheTools {
 public:
  LibmsiAssemblyCacheTools(platform::winpath::FileSystem& files, ProgramStarter& programs)
      : files_(files), programs_(programs) {}
  std::string WriteGacToolV4() override { return ""; }
  std::string WriteGacTool() override { return ""; }
  int RemoveAssembliesWithGacTool(std::string_view package, std::string_view tool) override;

 private:
  platform::winpath::FileSystem& files_;
  ProgramStarter& programs_;
};

/// `ForceFolder`: makes the folder and its missing levels, adding each one
/// made to `created` (parents first). An empty path raises an input/output
/// error "Cannot create folder" with the path and code 3.
bool ForceFolder(platform::winpath::FileSystem& files, std::string_view path,
                 std::vector<std::string>& created);

}  // namespace setup

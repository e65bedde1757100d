#pragma once
// The .NET global assembly cache stand-in: a store under the machine root
// shaped like the framework's cache interface (install with or without a
// reference, uninstall by name and reference). setup's own calls and the
// assembly-cache tool it carries (setup/engines/native/gac_tool) both act on it,
// so it needs nothing but the file layer.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::winpath {
class FileSystem;
}

namespace setup {

/// The scheme of the install reference every caller passes (an opaque
/// string reference) and its non-canonical data.
inline constexpr std::string_view kAssemblyReferenceScheme =
    "{2ec93463-b0c3-45e1-8364-327e96aea856}";
inline constexpr std::string_view kAssemblyReferenceData = "Vorelant";
/// The cache folder of the machine.
inline constexpr std::string_view kAssemblyCacheFolder = "C:\\Windows\\assembly\\GAC_MSIL";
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
                              std::string cacheFolder = std::string(kAssemblyCacheFolder));

  /// IAssemblyCache::InstallAssembly: copies the file in (a refresh keeps
  /// a file already there, a forced refresh replaces it) and adds the
  /// reference; without one (`reference` null) nothing holds the
  /// assembly but the references it has already.
  std::int32_t InstallAssembly(std::uint32_t flags, std::string_view manifestPath,
                               const AssemblyInstallReference* reference);
  std::int32_t InstallAssembly(std::uint32_t flags, std::string_view manifestPath,
                               const AssemblyInstallReference& reference) {
    return InstallAssembly(flags, manifestPath, &reference);
  }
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

}  // namespace setup

/*
 * Keeps a cache of assemblies, one folder per assembly with a text file of the references that
 * hold it, and serves the setup steps that fill and empty it. NativeInstallAssembly goes through
 * TAssemblyCacheInfo, which passes calls on to AssemblyCacheStore only when a .NET Framework
 * folder and the Fusion.dll entry were found. DotNetFrameworkFolders finds those folders through
 * the registry and remembers the ones it found. Separately, the assemblies listed in an MSI
 * package can be read with libmsi and removed by running an external tool for each. ForceFolder
 * creates the folders on the way to a path.
 */
#include "setup/engines/assembly_cache.h"

#include <libmsi.h>

#include <memory>

#include "platform/registry/registry.h"
#include "platform/text/casefold.h"
#include "platform/winpath/file_system.h"
#include "platform/winpath/win_path.h"
#include "setup/engines/msi_database.h"
#include "setup/engines/system_libraries.h"
#include "setup/interpreter/program_starter.h"
#include "setup/system/file_helpers.h"
#include "setup/variables/value_text.h"

namespace setup {

using namespace platform::registry;

namespace {

// A name without a comma is used whole, and spaces before the comma are cut. The result can be
// empty, which UninstallAssembly refuses.
std::string assemblyBaseName(std::string_view name) {
  // "Name, Version=1.0.0.0, Culture=neutral" names the assembly "Name".
  std::string_view base = name.substr(0, name.find(','));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  return std::string(base);
}

std::string assemblyFileName(std::string_view path) {
  // The colon counts as a separator too, so "C:Shop.dll" gives "Shop.dll".
  std::size_t slash = path.find_last_of("\\/:");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Lies in the assembly's own folder beside its files, so it is deleted together with them.
constexpr std::string_view kAssemblyReferencesFile = "references";

}  // namespace

AssemblyCacheStore::AssemblyCacheStore(platform::winpath::FileSystem& files,
                                       std::string cacheFolder)
    : files_(files), cacheFolder_(std::move(cacheFolder)) {}

std::string AssemblyCacheStore::assemblyFolder(std::string_view name) const {
  return AddBackslash(cacheFolder_) + assemblyBaseName(name);
}

std::vector<AssemblyInstallReference> AssemblyCacheStore::readReferences(
    const std::string& folder) {
  std::vector<AssemblyInstallReference> references;
  std::optional<std::string> text =
      files_.readFile(folder + "\\" + std::string(kAssemblyReferencesFile));
  // A folder without a references file counts as having no references.
  if (!text) return references;
  std::string_view rest = *text;
  while (!rest.empty()) {
    std::size_t end = rest.find("\r\n");
    std::string_view line = rest.substr(0, end);
    // A last line without CR LF leaves nothing to read, which ends the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    std::size_t tab1 = line.find('\t');
    // When there is no first tab the second search is skipped, because npos + 1 wraps to 0 and
    // would start again at the beginning of the line.
    std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) continue;
    // The two tabs split the line into scheme, identifier and data. For "s\tid\tx" they are at 1
    // and 4, so the identifier starts at 2 and has 4 - 1 - 1 = 2 characters. Later tabs stay in
    // the data.
    references.push_back({std::string(line.substr(0, tab1)),
                          std::string(line.substr(tab1 + 1, tab2 - tab1 - 1)),
                          std::string(line.substr(tab2 + 1))});
  }
  return references;
}

bool AssemblyCacheStore::writeReferences(const std::string& folder,
                                         const std::vector<AssemblyInstallReference>& references) {
  std::string text;
  // The whole file is written anew from the list, in the line form that readReferences splits
  // again.
  for (const AssemblyInstallReference& r : references)
    text += r.scheme + "\t" + r.identifier + "\t" + r.data + "\r\n";
  try {
    files_.writeFile(folder + "\\" + std::string(kAssemblyReferencesFile), text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void AssemblyCacheStore::removeAssembly(const std::string& folder) {
  try {
    for (const platform::winpath::FindEntry& entry : files_.findFiles(folder + "\\*")) {
      // These two entries stand for the folder itself and its parent, not for files to delete.
      if (entry.name == "." || entry.name == "..") continue;
      files_.deleteFile(folder + "\\" + entry.name);
    }
    // Comes last, once the files in the folder are gone.
    files_.removeFolder(folder);
  } catch (const std::exception&) {
    // What cannot go stays; the cache is still consistent without its references.
  }
}

std::int32_t AssemblyCacheStore::InstallAssembly(std::uint32_t flags, std::string_view manifestPath,
                                                 const AssemblyInstallReference& reference) {
  // References are stored as lines with tabs between the fields, so a tab or line break inside the
  // identifier would be read back as a different reference.
  if (manifestPath.empty() || reference.identifier.empty() ||
      reference.identifier.find_first_of("\t\r\n") != std::string::npos)
    return kAssemblyInvalidArgument;
  if (!files_.isFile(manifestPath)) return kAssemblyFileNotFound;
  std::string fileName = assemblyFileName(manifestPath);
  std::string folder = assemblyFolder(ExtractFileNameNoExt(fileName));
  std::vector<std::string> created;
  try {
    if (!ForceFolder(files_, folder, created)) return kAssemblyWriteFailed;
    std::string target = folder + "\\" + fileName;
    // A file already in the cache is kept, without comparing the two, unless a forced refresh is
    // asked for. The reference below is added in either case.
    if (flags == kAssemblyForceRefresh || !files_.exists(target))
      files_.copyFile(manifestPath, target, false);
  } catch (const std::exception&) {
    return kAssemblyWriteFailed;
  }
  std::vector<AssemblyInstallReference> references = readReferences(folder);
  bool known = false;
  // Scheme and identifier together, ignoring case, make a reference the same. Its data does not
  // count, so installing again keeps the stored data and adds no second line.
  for (const AssemblyInstallReference& r : references)
    known = known || (platform::text::equalsNoCase(r.identifier, reference.identifier) &&
                      platform::text::equalsNoCase(r.scheme, reference.scheme));
  if (!known) references.push_back(reference);
  return writeReferences(folder, references) ? kAssemblyOk : kAssemblyWriteFailed;
}

std::int32_t AssemblyCacheStore::UninstallAssembly(std::uint32_t, std::string_view name,
                                                   const AssemblyInstallReference* reference,
                                                   std::uint32_t* disposition) {
  std::uint32_t unused = 0;
  // Gives the results below a place to go when the caller does not want them, so no later line has
  // to test for null.
  if (disposition == nullptr) disposition = &unused;
  // An empty base name would make assemblyFolder point at the cache folder itself instead of one
  // assembly.
  if (assemblyBaseName(name).empty()) return kAssemblyInvalidArgument;
  std::string folder = assemblyFolder(name);
  if (!files_.isDirectory(folder)) {
    *disposition = kAssemblyAlreadyUninstalled;
    return kAssemblyFalse;
  }
  std::vector<AssemblyInstallReference> references = readReferences(folder);
  // With a reference, that one is released first, and the assembly goes only if it was the last.
  // Without one, the assembly goes only if no reference is stored at all.
  if (reference != nullptr) {
    auto it = std::find_if(references.begin(), references.end(), [&](const auto& r) {
      return platform::text::equalsNoCase(r.identifier, reference->identifier) &&
             platform::text::equalsNoCase(r.scheme, reference->scheme);
    });
    // An unknown reference changes nothing, even when the list is empty and the assembly could
    // otherwise be removed.
    if (it == references.end()) {
      *disposition = kAssemblyReferenceNotFound;
      return kAssemblyFalse;
    }
    references.erase(it);
  }
  // With references A and B, releasing A writes back a list of just B and keeps the files. When no
  // reference was given the list is unchanged, so nothing is written.
  if (!references.empty()) {
    // Another reference still holds the assembly.
    if (reference != nullptr && !writeReferences(folder, references)) return kAssemblyWriteFailed;
    *disposition = kAssemblyHasInstallReferences;
    return kAssemblyFalse;
  }
  // The emptied list needs no writing, because its file is removed along with the folder.
  removeAssembly(folder);
  *disposition = kAssemblyUninstalled;
  return kAssemblyOk;
}

bool AssemblyCacheStore::holds(std::string_view name) {
  return files_.isDirectory(assemblyFolder(name));
}

std::vector<std::string> AssemblyCacheStore::referenceIdentifiers(std::string_view name) {
  std::vector<std::string> out;
  for (const AssemblyInstallReference& r : readReferences(assemblyFolder(name)))
    out.push_back(r.identifier);
  return out;
}

namespace {

constexpr std::string_view kAssemblyDotNetKey = "SOFTWARE\\Microsoft\\.NETFramework";

// Opening the key is only a test that it exists and can be read, so the handle is closed again at
// once.
bool dotNetKeyOpens(Registry& registry, std::string_view key) {
  HKEY handle = 0;
  if (registry.RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != 0) return false;
  registry.RegCloseKey(handle);
  return true;
}

}  // namespace

std::string DotNetFrameworkFolders::GetDotNetInstallRoot() {
  // Only a root that was found is remembered. While there is none, each call asks the registry
  // again, so a framework installed during the run is noticed.
  if (installRoot_ && !installRoot_->empty()) return *installRoot_;
  std::string root;
  HKEY key = 0;
  if (registry_.RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAssemblyDotNetKey, 0, KEY_READ, &key) == 0) {
    DWORD type = 0;
    char data[1024] = {};
    // One byte less than the zeroed buffer, so that text of up to 1023 bytes stored without its
    // ending NUL is still terminated. A longer value makes the query fail and leaves the root
    // empty.
    DWORD size = sizeof data - 1;
    if (registry_.RegQueryValueExA(key, "InstallRoot", &type, reinterpret_cast<BYTE*>(data),
                                   &size) == 0 &&
        (type == REG_SZ || type == REG_EXPAND_SZ))
      root = AddBackslash(std::string(data));
    // Closed whether or not the value could be read.
    registry_.RegCloseKey(key);
  }
  if (!root.empty()) installRoot_ = root;
  return root;
}

std::string DotNetFrameworkFolders::GetDotNetFrameworkFolder(int index) {
  static constexpr std::string_view policies[3] = {"v1.1", "v2.0", "v4.0"};
  static constexpr std::string_view folders[3] = {"v1.1.4322\\", "v2.0.50727\\", "v4.0.30319\\"};
  if (index == 3) {
    // Index 3 asks for the newest framework present: 4.0 is tried first, then 2.0, then 1.1. With
    // only the v2.0 policy key there, index 2 gives "" and index 1 gives the root followed by
    // "v2.0.50727\".
    for (int i = 2; i >= 0; --i) {
      std::string folder = GetDotNetFrameworkFolder(i);
      if (!folder.empty()) return folder;
    }
    return "";
  }
  if (index < 0 || index > 2) return "";
  if (folders_[index]) return *folders_[index];
  std::string root = GetDotNetInstallRoot();
  if (root.empty()) return "";
  std::string folder;
  // The policy key decides whether a version counts as installed; the folder on disk is not looked
  // at.
  if (dotNetKeyOpens(registry_,
                     std::string(kAssemblyDotNetKey) + "\\Policy\\" + std::string(policies[index])))
    folder = root + std::string(folders[index]);
  // As with the root, an empty result is not kept, so the version is looked for again on the next
  // call.
  if (!folder.empty()) folders_[index] = folder;
  return folder;
}

TAssemblyCacheInfo::TAssemblyCacheInfo(AssemblyCacheStore* store, DotNetFrameworkFolders& folders,
                                       const SystemLibraries& libraries) {
  // All three conditions must hold before the store is taken over. The methods below return false
  // while store_ is null, so callers need no check of their own for a machine without the
  // framework.
  if (store != nullptr && !folders.GetDotNetFrameworkFolder(3).empty() &&
      libraries.hasEntry("Fusion.dll", "CreateAssemblyCache"))
    store_ = store;
}

bool TAssemblyCacheInfo::InstallAssembly(std::string_view path, std::string_view identifier,
                                         bool force) {
  if (store_ == nullptr) return false;
  AssemblyInstallReference reference;
  // Only the identifier is filled in, here and in UninstallAssembly. The scheme keeps the same
  // default in both, which lets an uninstall match the reference that an install wrote.
  reference.identifier = identifier;
  return store_->InstallAssembly(force ? kAssemblyForceRefresh : kAssemblyRefresh, path,
                                 reference) >= 0;
}

bool TAssemblyCacheInfo::UninstallAssembly(std::string_view name, std::string_view identifier,
                                           bool noReference) {
  if (store_ == nullptr) return false;
  AssemblyInstallReference reference;
  reference.identifier = identifier;
  // A null reference asks for removal regardless of who installed the assembly, but the store then
  // refuses it as long as any reference is left.
  return store_->UninstallAssembly(0, name, noReference ? nullptr : &reference, nullptr) >= 0;
}

bool NativeInstallAssembly(const NativeActionFrame& frame, const AssemblyActionParts& parts,
                           const std::vector<std::string>& fields,
                           const std::vector<NativeFilePair>& files) {
  // Field 1 is the target folder and field 2 chooses the cache. Either may be left out: the folder
  // is then built from an empty text and the cache is not used.
  std::string folder = AddBackslash(fields.size() > 1 ? fields[1] : std::string());
  bool toCache = fields.size() > 2 && TextToBool(fields[2]);
  for (const NativeFilePair& pair : files) {
    std::string fileName = assemblyFileName(pair.source);
    if (!toCache) {
      std::string target = folder + fileName;
      frame.progressStep(target, 0);
      NativeFileStep step = frame.installFile(pair.source, target, true);
      // A cancelled file ends the whole action with false, and the remaining files are not
      // touched. A declined one is only left out, along with its trace line.
      if (step == NativeFileStep::Cancelled) return false;
      if (step == NativeFileStep::Declined) continue;
      frame.trace("        < " + target + " >");
      continue;
    }
    frame.progressStep("GAC: " + fileName, 0);
    TAssemblyCacheInfo cache(parts.store, parts.folders, parts.libraries);
    // The first step shows the name before any work is done; this one adds the size of the file.
    // The size function is optional, and 0 is reported without it.
    frame.progressStep("GAC: " + fileName, parts.fileSize ? parts.fileSize(pair.source) : 0);
    // A failed cache install is passed over without a prompt.
    if (cache.InstallAssembly(pair.source, parts.productCode, parts.forceRefresh)) {
      // Recorded only after the install succeeded, so undoing the setup does not release a
      // reference that was not added.
      frame.recordUndo("Install Assembly", pair.second);
      frame.trace("        < GAC: " + fileName + " >");
    }
  }
  return true;
}

namespace {

// Field 1 of every row; nothing when the query cannot be opened or run.
std::optional<std::vector<std::string>> assemblyQueryColumn(MsiPackageFile& package,
                                                            const char* sql,
                                                            const std::vector<MsiField>& params) {
  std::optional<std::vector<std::vector<std::string>>> rows = package.select(sql, params, 1);
  // Callers must be able to tell a failed query, which gives nothing, from one that found no rows,
  // which gives an empty column.
  if (!rows) return std::nullopt;
  std::vector<std::string> column;
  for (std::vector<std::string>& row : *rows) column.push_back(std::move(row[0]));
  return column;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> readPackageAssemblies(
    const std::string& hostPath) {
  MsiPackageFile db = MsiPackageFile::openReadOnly(hostPath);
  if (!db.ok()) return {};
  // The first column of the MsiAssembly table is the component, which is the key for the name and
  // version queries below.
  std::optional<std::vector<std::string>> components =
      assemblyQueryColumn(db, "SELECT * FROM `MsiAssembly`", {});
  if (!components) return {};
  std::vector<std::string> names, versions;
  // Markers, not the component's text, so that a quote in it cannot change the query.
  for (const std::string& component : *components) {
    auto n = assemblyQueryColumn(
        db, "SELECT `Value` FROM `MsiAssemblyName` WHERE `Component_`=? AND `Name`='Name'",
        {component});
    auto v = assemblyQueryColumn(
        db, "SELECT `Value` FROM `MsiAssemblyName` WHERE `Component_`=? AND `Name`='Version'",
        {component});
    // One failed query gives up the whole result, so a caller gets a complete list or an empty
    // one.
    if (!n || !v) return {};
    names.insert(names.end(), n->begin(), n->end());
    versions.insert(versions.end(), v->begin(), v->end());
  }
  // Names and versions are paired by position alone. If one component has a name but no version,
  // as with names A and B and the single version 1.0, the pairs could be wrong, so nothing is
  // returned.
  if (names.size() != versions.size()) return {};
  std::vector<std::pair<std::string, std::string>> out;
  for (std::size_t i = 0; i < names.size(); ++i) out.emplace_back(names[i], versions[i]);
  return out;
}

int LibmsiAssemblyCacheTools::RemoveAssembliesWithGacTool(std::string_view package,
                                                          std::string_view tool) {
  if (package.empty()) return 0;
  std::vector<std::pair<std::string, std::string>> assemblies =
      readPackageAssemblies(files_.hostPath(package));
  int code = 0;
  // Having no tool is an error, -1, only when the package lists assemblies to remove.
  if (tool.empty()) return assemblies.empty() ? 0 : -1;
  std::string folder = AddBackslash(platform::winpath::parentOf(tool));
  for (const auto& [name, version] : assemblies)
    code = programs_.ShellExecuteAndWait({std::string(tool), "/u", name + ",Version=" + version},
                                         folder, false, true);
  return code;
}

bool ForceFolder(platform::winpath::FileSystem& files, std::string_view path,
                 std::vector<std::string>& created) {
  if (path.empty()) throw InOutError("Cannot create folder \"" + std::string(path) + "\"", 3);
  std::string folder = RemoveBackslash(path);
  // A path of fewer than three characters, such as "C:", has no folder that could be created. This
  // and an existing folder end the recursion.
  if (folder.size() < 3 || files.isDirectory(folder)) return true;
  std::string parent = RemoveBackslash(platform::winpath::parentOf(folder));
  // A path that is its own parent would otherwise call itself without end.
  if (parent.empty() || platform::text::equalsNoCase(parent, folder)) return true;
  // Parents come first, since a folder is created inside one that exists. For C:\A\B on an empty
  // drive, C:\A is made and then C:\A\B.
  if (!ForceFolder(files, parent, created)) return false;
  try {
    files.createFolder(folder);
  } catch (const std::exception&) {
    return false;
  }
  // Added only after the folder was really made, so the list holds new folders alone, parents
  // before children. A failure further down leaves the earlier ones on disk and in the list.
  created.push_back(folder);
  return true;
}

}  // namespace setup

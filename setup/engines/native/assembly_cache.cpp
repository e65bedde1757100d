#include "setup/engines/native/assembly_cache.h"

#include <libmsi.h>
#include <sys/stat.h>

#include <memory>

#include "platform/registry/registry.h"
#include "platform/text/casefold.h"
#include "platform/winpath/file_system.h"
#include "platform/winpath/win_error.h"
#include "platform/winpath/win_path.h"
#include "setup/engines/installer/msi_database.h"
#include "setup/engines/system/system_libraries.h"
#include "setup/interpreter/program_starter.h"
#include "setup/system/file_helpers.h"
#include "setup/variables/value_text.h"

namespace setup {

using namespace platform::registry;

namespace {

std::string assemblyFileName(std::string_view path) {
  std::size_t slash = path.find_last_of("\\/:");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

namespace {

constexpr std::string_view kAssemblyDotNetKey = "SOFTWARE\\Microsoft\\.NETFramework";

bool dotNetKeyOpens(Registry& registry, std::string_view key) {
  HKEY handle = 0;
  if (registry.RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != 0) return false;
  registry.RegCloseKey(handle);
  return true;
}

}  // namespace

std::string DotNetFrameworkFolders::GetDotNetInstallRoot() {
  if (installRoot_ && !installRoot_->empty()) return *installRoot_;
  std::string root;
  HKEY key = 0;
  if (registry_.RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAssemblyDotNetKey, 0, KEY_READ, &key) == 0) {
    DWORD type = 0;
    char data[1024] = {};
    DWORD size = sizeof data - 1;
    if (registry_.RegQueryValueExA(key, "InstallRoot", &type, reinterpret_cast<BYTE*>(data),
                                   &size) == 0 &&
        (type == REG_SZ || type == REG_EXPAND_SZ))
      root = AddBackslash(std::string(data));
    registry_.RegCloseKey(key);
  }
  if (!root.empty()) installRoot_ = root;
  return root;
}

std::string DotNetFrameworkFolders::GetDotNetFrameworkFolder(int index) {
  static constexpr std::string_view policies[3] = {"v1.1", "v2.0", "v4.0"};
  static constexpr std::string_view folders[3] = {"v1.1.4322\\", "v2.0.50727\\", "v4.0.30319\\"};
  if (index == 3) {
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
  if (dotNetKeyOpens(registry_,
                     std::string(kAssemblyDotNetKey) + "\\Policy\\" + std::string(policies[index])))
    folder = root + std::string(folders[index]);
  if (!folder.empty()) folders_[index] = folder;
  return folder;
}

TAssemblyCacheInfo::TAssemblyCacheInfo(AssemblyCacheStore* store, DotNetFrameworkFolders& folders,
                                       const SystemLibraries& libraries) {
  if (store != nullptr && !folders.GetDotNetFrameworkFolder(3).empty() &&
      libraries.hasEntry("Fusion.dll", "CreateAssemblyCache"))
    store_ = store;
}

bool TAssemblyCacheInfo::InstallAssembly(std::string_view path, std::string_view identifier,
                                         bool force) {
  if (store_ == nullptr) return false;
  AssemblyInstallReference reference;
  reference.identifier = identifier;
  return store_->InstallAssembly(force ? kAssemblyForceRefresh : kAssemblyRefresh, path,
                                 &reference) >= 0;
}

bool TAssemblyCacheInfo::UninstallAssembly(std::string_view name, std::string_view identifier,
                                           bool noReference) {
  if (store_ == nullptr) return false;
  AssemblyInstallReference reference;
  reference.identifier = identifier;
  return store_->UninstallAssembly(0, name, noReference ? nullptr : &reference, nullptr) >= 0;
}

bool NativeInstallAssembly(const NativeActionFrame& frame, const AssemblyActionParts& parts,
                           const std::vector<std::string>& fields,
                           const std::vector<NativeFilePair>& files) {
  std::string folder = AddBackslash(fields.size() > 1 ? fields[1] : std::string());
  bool toCache = fields.size() > 2 && TextToBool(fields[2]);
  for (const NativeFilePair& pair : files) {
    std::string fileName = assemblyFileName(pair.source);
    if (!toCache) {
      std::string target = folder + fileName;
      frame.progressStep(target, 0);
      NativeFileStep step = frame.installFile(pair.source, target, true);
      if (step == NativeFileStep::Cancelled) return false;
      if (step == NativeFileStep::Declined) continue;
      frame.trace("        < " + target + " >");
      continue;
    }
    frame.progressStep("GAC: " + fileName, 0);
    TAssemblyCacheInfo cache(parts.store, parts.folders, parts.libraries);
    frame.progressStep("GAC: " + fileName, parts.fileSize ? parts.fileSize(pair.source) : 0);
    // A failed cache install is passed over without a prompt.
    if (cache.InstallAssembly(pair.source, parts.productCode, parts.forceRefresh)) {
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
    if (!n || !v) return {};
    names.insert(names.end(), n->begin(), n->end());
    versions.insert(versions.end(), v->begin(), v->end());
  }
  if (names.size() != versions.size()) return {};
  std::vector<std::pair<std::string, std::string>> out;
  for (std::size_t i = 0; i < names.size(); ++i) out.emplace_back(names[i], versions[i]);
  return out;
}

namespace {

constexpr std::string_view kGacToolV4File = "mgacy.exe";
constexpr std::string_view kGacToolFile = "mgac.exe";

/// The written tool must run: owner, group and others may execute it.
void makeGacToolExecutable(platform::winpath::FileSystem& files, const std::string& path) {
  std::string host = files.hostPathForChange(path);
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0 ||
      ::chmod(host.c_str(), (st.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH) != 0)
    throw platform::winpath::FileError(platform::winpath::ERROR_ACCESS_DENIED, "chmod", path);
}

}  // namespace

std::string LibmsiAssemblyCacheTools::writeTool(std::string_view fileName) {
  std::string path =
      AddBackslash(supportFolder_ ? supportFolder_() : std::string()) + std::string(fileName);
  files_.writeFile(path, tool_);
  makeGacToolExecutable(files_, path);
  return path;
}

std::string LibmsiAssemblyCacheTools::WriteGacToolV4() {
  return writeTool(kGacToolV4File);
}

std::string LibmsiAssemblyCacheTools::WriteGacTool() {
  return writeTool(kGacToolFile);
}

int LibmsiAssemblyCacheTools::RemoveAssembliesWithGacTool(std::string_view package,
                                                          std::string_view tool) {
  if (package.empty()) return 0;
  std::vector<std::pair<std::string, std::string>> assemblies =
      readPackageAssemblies(files_.hostPathForReading(package));
  int code = 0;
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
  if (folder.size() < 3 || files.isDirectory(folder)) return true;
  std::string parent = RemoveBackslash(platform::winpath::parentOf(folder));
  if (parent.empty() || platform::text::equalsNoCase(parent, folder)) return true;
  if (!ForceFolder(files, parent, created)) return false;
  try {
    files.createFolder(folder);
  } catch (const std::exception&) {
    return false;
  }
  created.push_back(folder);
  return true;
}

}  // namespace setup

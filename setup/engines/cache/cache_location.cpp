/*
 * Picks the folder under which cached setups are kept, and recognises a complete cached setup by
 * the files beside its NAME.dat. GetInstallerCacheRoot tries the override variable, the registry
 * and the shell folders in turn, and the first non-empty answer wins. CachedSetupDataIsAllUsers
 * joins both halves: it looks for a state file under that root, then tests the package's own
 * folder with FindSetupDataFile. The class keeps no results between calls.
 */
#include "setup/engines/cache/cache_location.h"

#include "platform/text/casefold.h"
#include "platform/winpath/file_system.h"
#include "setup/interpreter/instance_identity.h"
#include "setup/interpreter/system_queries.h"
#include "setup/interpreter/startup_state.h"
#include "setup/script/engine_globals.h"
#include "setup/system/file_helpers.h"
#include "setup/system/path_layer.h"
#include "setup/system/registry_helpers.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

constexpr std::string_view kArchiveLibrary = "kiv.lib";

}  // namespace

std::string lastFolderName(std::string_view path) {
  std::string folder = RemoveBackslash(path);
  return namePart(folder);
}

CacheLocation::CacheLocation(ScriptEngineGlobals& globals, const InstanceIdentity& identity,
                             const StartupState& startup, platform::winpath::FileSystem& files,
                             FileHelpers& fileHelpers, RegistryHelpers& registry,
                             SystemQueries& queries)
    : globals_(globals),
      identity_(identity),
      startup_(startup),
      files_(files),
      fileHelpers_(fileHelpers),
      registry_(registry),
      queries_(queries) {}

std::string CacheLocation::GetDefaultProgramFilesFolder() {
  if (queries_.GetOsVersionInfo().nt && !queries_.IsUserAdmin()) {
    std::string documents = RemoveBackslash(queries_.GetSpecialFolder(kCsidlPersonal));
    return AddBackslash(folderPart(documents));
  }
  return AddBackslash(queries_.GetSpecialFolder(kCsidlProgramFilesFolder));
}

bool CacheLocation::IsAllUsersDefault() {
  return queries_.GetOsVersionInfo().nt && queries_.IsUserAdmin();
}

bool CacheLocation::isCompleteSetupData(std::string_view folder, std::string_view datFile) {
  // Only the name in datFile counts, its folder is dropped: folder D:\S with E:\T\app.dat tests
  // D:\S\app.exe or D:\S\app, then app.res and app.par there.
  std::string base = AddBackslash(folder) + ExtractFileNameNoExt(datFile);
  bool program = fileHelpers_.FileExistsAnsi(base + ".exe") || fileHelpers_.FileExistsAnsi(base);
  return program && fileHelpers_.FileExistsAnsi(base + ".res") &&
         fileHelpers_.FileExistsAnsi(base + ".par");
}

std::string CacheLocation::FindSetupDataFile(std::string_view folder) {
  std::string dir = AddBackslash(folder);
  if (!fileHelpers_.DirectoryExistsAnsi(dir) ||
      !fileHelpers_.FileExistsAnsi(dir + std::string(kArchiveLibrary)))
    return {};
  // A .dat without its companions is passed over and the search goes on, so other data files may
  // lie in the folder.
  for (const std::string& dat : fileHelpers_.FindFilesRecursive(dir + "*.dat", false)) {
    if (isCompleteSetupData(dir, dat)) return dat;
  }
  return {};
}

bool CacheLocation::CachedSetupDataIsAllUsers(std::string_view packagePath) {
  const std::string& revision = globals_.script.mediaCacheMode == 3 ? identity_.secondCacheGuid
                                                                     : identity_.revisionCode;
  // Without a GUID there is no cache folder to look in, so the answer is true, as it is below when
  // the state file is absent.
  if (!isGuidText(revision)) return true;
  std::string file = GetInstallerCacheRoot(false) + revision + "\\" +
                     ExtractFileNameNoExt(packagePath) + ".dat";
  if (!fileHelpers_.FileExistsAnsi(file)) return true;
  return !FindSetupDataFile(folderPart(packagePath)).empty();
}

bool CacheLocation::CachedSetupDataIsAllUsers() {
  return CachedSetupDataIsAllUsers(startup_.packagePath);
}

std::optional<std::string> CacheLocation::identityKeyValue(platform::registry::HKEY root,
                                                           std::string_view productCode) {
  std::string key = std::string(kIdentCacheKey) + std::string(productCode);
  // An absent key gives nullopt, so registryRoot lets the user's key replace the machine's value
  // only when that key exists.
  if (!registry_.RegKeyExists(root, key)) return std::nullopt;
  return registry_.RegGetString(root, key, "").value;
}

std::string CacheLocation::registryRoot() {
  // Only a revision that can name a folder can be found in one.
  const std::string& revision = identity_.revisionCode;
  if (!isGuidText(revision)) return {};
  try {
    std::optional<std::string> folder =
        identityKeyValue(platform::registry::HKEY_LOCAL_MACHINE, identity_.productCode);
    // The user's value is taken without a directory test. With no user key the machine's value
    // stays even if its folder is gone; only its name and parent are used below.
    if (!folder || !fileHelpers_.DirectoryExistsAnsi(*folder)) {
      if (std::optional<std::string> user =
              identityKeyValue(platform::registry::HKEY_CURRENT_USER, identity_.productCode))
        folder = user;
    }
    if (!folder || lastFolderName(*folder) != revision) return {};
    return AddBackslash(folderPart(RemoveBackslash(*folder)));
  } catch (const std::exception&) {
    // A failed registry read counts as no answer, so GetInstallerCacheRoot goes on to the shell
    // folders.
    return {};
  }
}

std::string CacheLocation::shellRoot(bool allUsers) {
  if (!queries_.GetOsVersionInfo().nt) return AddBackslash(queries_.GetSpecialFolder(kCsidlCommonFiles));
  std::string root;
  if (allUsers) {
    root = queries_.GetSpecialFolder(kCsidlCommonAppData);
  } else {
    root = queries_.GetSpecialFolder(kCsidlLocalAppData);
    if (root.empty()) root = queries_.GetSpecialFolder(kCsidlAppData);
  }
  // Last resort when the shell names no data folder: a sibling of the desktop, so
  // C:\Users\me\Desktop gives C:\Users\me\Application Data\.
  if (root.empty()) {
    std::string desktop = RemoveBackslash(queries_.GetSpecialFolder(kCsidlDesktop));
    root = folderPart(desktop) + "Application Data\\";
  }
  return AddBackslash(root);
}

std::string CacheLocation::GetInstallerCacheRoot(bool allUsers) {
  std::string root = globals_.variables.GetVariable("OVERRIDECACHE");
  if (!root.empty()) return root;
  // allUsers plays no part up to here; it only chooses among the shell folders.
  root = registryRoot();
  if (!root.empty()) return root;
  return shellRoot(allUsers);
}

}  // namespace setup

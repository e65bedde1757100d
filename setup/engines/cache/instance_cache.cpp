/*
 * Works out which installed instance a run belongs to and keeps the cache folder named by its
 * revision code. `Bootstrap` drives most of it in a fixed order: identity first, then the paths
 * made from it, then the upgrade and maintenance flags, then the saved component state, and last
 * the search for an older instance. The steps hand their results on through the script variables
 * and the shared identity, so each relies on those before it. Later, `RelocateInstallerCache`
 * moves the cached data when the all-users choice points to another root, and then has the media
 * block acquired. `CopyFileToCache` stands apart and copies a single file without reporting a
 * failure.
 */
#include "setup/engines/cache/instance_cache.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/text/casefold.h"
#include "platform/text/lines.h"
#include "platform/winpath/file_system.h"
#include "setup/engines/cache/cache_location.h"
#include "setup/engines/cache/component_state_file.h"
#include "setup/engines/cache/component_table.h"
#include "setup/engines/system/installer_cache.h"
#include "setup/engines/system/system_helpers.h"
#include "setup/engines/undo/native_undo_log.h"
#include "setup/interpreter/file_services.h"
#include "setup/interpreter/instance_identity.h"
#include "setup/interpreter/media_request.h"
#include "setup/interpreter/script_view.h"
#include "setup/interpreter/startup_state.h"
#include "setup/script/engine_globals.h"
#include "setup/script/statement_data.h"
#include "setup/system/file_helpers.h"
#include "setup/system/path_layer.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

constexpr std::string_view kBootstrapContext = "Bootstrap";
constexpr std::string_view kInitializationContext = "Initialization";
constexpr std::string_view kCompressVariable = "KOLV_COMPRESS_INSTALLER_CACHE";

}  // namespace

InstanceCache::InstanceCache(InstanceCacheParts parts, TraceSink trace)
    : parts_(parts), trace_(std::move(trace)) {}

void InstanceCache::trace(std::string_view line) {
  if (trace_) trace_(line);
}

bool InstanceCache::IsAllUsersDefault() { return parts_.location.IsAllUsersDefault(); }

std::string InstanceCache::GetInstallerCacheRoot(bool allUsers) {
  return parts_.location.GetInstallerCacheRoot(allUsers);
}

bool InstanceCache::CachedSetupDataIsAllUsers(std::string_view packagePath) {
  return parts_.location.CachedSetupDataIsAllUsers(packagePath);
}

// A missing file and one that raises while being read both give an empty list, so callers need no
// error path of their own.
std::vector<std::string> InstanceCache::fileLines(const std::string& path) {
  try {
    if (std::optional<std::string> text = parts_.files.readFile(path))
      return platform::text::splitLines(*text);
  } catch (const std::exception&) {
    // A file that cannot be read gives nothing.
  }
  return {};
}

// The result tells whether the file was there, not whether it was taken. `Bootstrap` uses it as
// "started from the cache", so a refused file also keeps NEWINSTANCE at FALSE.
bool InstanceCache::readInstanceFile() {
  std::string path = AddBackslash(parts_.startup.programFolder) + std::string(kInstanceFile);
  if (!parts_.fileHelpers.FileExistsAnsi(path)) return false;
  std::vector<std::string> lines = fileLines(path);
  // Pads a short or empty file with empty lines, so that the three indexes below exist, and drops
  // whatever follows the third line.
  lines.resize(3);
  // Folder and key names are made of these codes: other texts are no
  // instance of ours.
  if (!isGuidText(lines[0]) || !isGuidText(lines[1])) {
    trace("      <InstanceFile>not taken: its codes are no GUIDs</InstanceFile>");
    return true;
  }
  InstanceIdentity& identity = parts_.identity;
  // Written only once both codes have passed, so the identity is never half replaced. The title is
  // taken without a check.
  identity.productCode = lines[0];
  identity.revisionCode = lines[1];
  identity.title = lines[2];
  return true;
}

std::optional<std::string> InstanceCache::cacheFolderBelow(const std::string& root) const {
  const std::string& revision = parts_.identity.revisionCode;
  if (!isGuidText(revision)) return std::nullopt;
  // `root` is put in front as it stands, with no separator added: "C:\\ProgramData\\" gives
  // "C:\\ProgramData\\{...}\\", while "D:\\Cache" gives "D:\\Cache{...}\\".
  return root + revision + "\\";
}

bool InstanceCache::notALink(std::string_view folder) {
  std::optional<platform::winpath::FileInfo> info = parts_.files.fileInfo(RemoveBackslash(folder));
  return !info || !info->isReparsePoint();
}

// An upgrade is needed when the product counts as installed, the installed package code differs
// from this revision, and the Windows Installer itself reports the product as installed. With the
// same package the answer is FALSE, and `defineMaintenance`, which reads the variable, can then
// choose maintenance.
void InstanceCache::defineNeedsUpgrade() {
  const InstanceIdentity& identity = parts_.identity;
  bool needs = false;
  try {
    if (parts_.nativeLog.GetProductInstallState(identity.productCode) == kInstallStateDefault) {
      needs = !parts_.products.SamePackageCode(identity.productCode, identity.revisionCode) &&
              parts_.products.MsiQueryProductState(identity.productCode) == kInstallStateDefault;
    }
  } catch (const std::exception&) {
    // A failed query counts as no upgrade; the variable is defined either way.
    needs = false;
  }
  parts_.globals.variables.DefineVariable("NEEDSUPGRADE", BoolToText(needs), kBootstrapContext);
}

// Upgrade and maintenance exclude each other: when NEEDSUPGRADE holds anything but the false text,
// the install state is not asked and MAINTENANCE becomes FALSE. Only in that case can the result
// be true, and then only if the build constant LOADOLDDATA expands to the true text.
bool InstanceCache::defineMaintenance() {
  ScriptVariables& vars = parts_.globals.variables;
  bool maintenance = false;
  bool loadOldData = false;
  try {
    if (vars.VariableDefined("NEEDSUPGRADE") && vars.GetVariable("NEEDSUPGRADE") != kFalseText) {
      loadOldData = platform::text::equalsNoCase(
          ExpandBuildConstants(parts_.globals.script.buildConstants, "#LOADOLDDATA#"), kTrueText);
    } else {
      maintenance = parts_.nativeLog.GetProductInstallState(parts_.identity.productCode) ==
                    kInstallStateDefault;
    }
  } catch (const std::exception&) {
    maintenance = false;
    loadOldData = false;
  }
  vars.DefineVariable("MAINTENANCE", BoolToText(maintenance), kBootstrapContext);
  return loadOldData;
}

// Needs MAINTENANCE, the identity and its default target folder to be set already. A maintenance
// run takes its state from the cached files; another run starts from defaults and lets a saved
// state file change them.
void InstanceCache::loadInstanceState(std::string_view packagePath, TextList& parameterList) {
  ScriptEngineGlobals& globals = parts_.globals;
  ScriptVariables& vars = globals.variables;
  InstanceIdentity& identity = parts_.identity;
  identity.installedSize = 0;
  // The root comes from where cached data for this package is found, not from the all-users
  // default that `Bootstrap` uses for ENGINECACHE.
  std::optional<std::string> folder = cacheFolderBelow(
      parts_.location.GetInstallerCacheRoot(parts_.location.CachedSetupDataIsAllUsers(packagePath)));
  bool readable = folder && notALink(*folder);
  // The package's name without extension names the three side files: for setup.exe they are
  // setup.dat, setup.lnk and setup.par.
  std::string name = ExtractFileNameNoExt(packagePath);
  std::string stateFile = folder ? *folder + name + ".dat" : std::string();

  if (TextToBool(vars.GetVariable("MAINTENANCE"))) {
    // Leaves the component table and `parameterList` untouched and defines no TARGETDIR, STARTMENU
    // or ALLUSERS.
    if (!readable) return;
    parts_.stateFile.LoadComponentState(stateFile, false, false);
    try {
      // Has to follow the load, since it sums what the state file marked as selected: "Program"
      // TRUE with 3000 and "Help" FALSE with 500 give 3000. A size line that is no number raises
      // here, and the error is raised again with the file's name; `Bootstrap` does not catch it.
      identity.installedSize = static_cast<std::uint64_t>(parts_.components.SelectedSize());
    } catch (const ConversionError& e) {
      throw std::runtime_error("the component state file " + stateFile +
                               " is damaged: " + e.what());
    }
    if (parts_.fileHelpers.FileExistsAnsi(*folder + name + ".lnk"))
      globals.installedShortcuts = TextList(Lookup::Hashed, fileLines(*folder + name + ".lnk"));
    if (parts_.fileHelpers.FileExistsAnsi(*folder + name + ".par"))
      parameterList = TextList(Lookup::Plain, fileLines(*folder + name + ".par"));
    return;
  }
  // The predefined component is defined right after the clearing, so it comes first in the table,
  // ahead of what a state file adds.
  parts_.components.ClearComponents();
  parts_.components.DefineComponent(kPredefinedComponent, "", true);
  parameterList.clear();
  // These defaults must come before the load at the end, so that values kept in a state file
  // replace them.
  vars.DefineVariable("TARGETDIR", identity.defaultTargetFolder, kBootstrapContext);
  vars.DefineVariable("STARTMENU", identity.title, kBootstrapContext);
  vars.DefineVariable("ALLUSERS", BoolToText(parts_.location.IsAllUsersDefault()),
                      kBootstrapContext);
  if (readable) parts_.stateFile.LoadComponentState(stateFile, false, false);
}

std::string InstanceCache::olderInstanceFolder() {
  const std::string& product = parts_.identity.productCode;
  std::optional<std::string> machine =
      parts_.location.identityKeyValue(platform::registry::HKEY_LOCAL_MACHINE, product);
  bool machineValid = machine && parts_.fileHelpers.DirectoryExistsAnsi(*machine);
  std::string user =
      parts_.location.identityKeyValue(platform::registry::HKEY_CURRENT_USER, product)
          .value_or("");
  auto logsAt = [&](const std::string& folder) {
    return !folder.empty() && parts_.nativeLog.EnsureNativeLogFiles(AddBackslash(folder) + product,
                                                                    false);
  };
  // The machine's folder wins if it exists and either has undo logs or the user's has none. So a
  // machine folder without logs loses to a user folder with them, but wins when neither has any.
  // If the machine's folder is missing, the user's is returned, which may be empty.
  if (machineValid && (logsAt(*machine) || !logsAt(user))) return *machine;
  return user;
}

// Runs after `loadInstanceState`, because an older state file is laid over the table and defaults
// set up there. A failed lookup counts as no older instance, and both NATIVE_OLDLOG and
// RECOMMENDEDUPGRADE are still defined.
void InstanceCache::findOlderInstance(bool loadOldData) {
  ScriptVariables& vars = parts_.globals.variables;
  const InstanceIdentity& identity = parts_.identity;
  std::string older;
  try {
    older = olderInstanceFolder();
  } catch (const std::exception&) {
    older.clear();
  }
  // Only a folder named by a revision, and not a link, is an instance's.
  if (!older.empty() && (!isGuidText(lastFolderName(older)) || !notALink(older))) older.clear();
  std::string folder = older.empty() ? std::string() : AddBackslash(older);

  std::string oldLog;
  // A folder named by the current revision is this very instance, so its logs are not an old log.
  // This keeps RECOMMENDEDUPGRADE at FALSE in a maintenance run.
  if (!folder.empty() &&
      parts_.nativeLog.EnsureNativeLogFiles(folder + identity.productCode, false) &&
      lastFolderName(folder) != identity.revisionCode)
    oldLog = folder + identity.productCode;
  vars.DefineVariable("NATIVE_OLDLOG", oldLog, kBootstrapContext);

  std::string oldStateFile;
  if (!folder.empty() && parts_.fileHelpers.DirectoryExistsAnsi(folder)) {
    std::vector<std::string> dats;
    for (const std::string& dat : parts_.fileHelpers.FindFilesRecursive(folder + "*.dat", false)) {
      // instance.dat also matches *.dat but holds the identity. Counted in, it would turn a folder
      // with one state file into one with two candidates.
      if (!platform::text::equalsNoCase(namePart(dat), kInstanceFile)) dats.push_back(dat);
    }
    std::string shortcuts;
    // A lone candidate is taken as it is. Among several, the first that belongs to a complete
    // cached setup wins, and its shortcut list is noted with it.
    if (dats.size() == 1) {
      oldStateFile = dats.front();
    } else {
      for (const std::string& dat : dats) {
        if (!parts_.location.isCompleteSetupData(folder, dat)) continue;
        oldStateFile = dat;
        std::string lnk = folder + ExtractFileNameNoExt(dat) + ".lnk";
        if (parts_.fileHelpers.FileExistsAnsi(lnk)) shortcuts = lnk;
        break;
      }
    }
    // This load serves the Windows Installer upgrade. Clearing the path afterwards keeps the load
    // at the end, meant for a recommended upgrade, from reading the same file again.
    if (!oldStateFile.empty() && loadOldData) {
      parts_.stateFile.LoadComponentState(oldStateFile, false, true);
      oldStateFile.clear();
    }
    if (!shortcuts.empty())
      parts_.globals.installedShortcuts = TextList(Lookup::Hashed, fileLines(shortcuts));
  }

  bool recommended = !oldLog.empty();
  vars.DefineVariable("RECOMMENDEDUPGRADE", BoolToText(recommended), kBootstrapContext);
  if (recommended && !oldStateFile.empty() &&
      platform::text::equalsNoCase(
          ExpandBuildConstants(parts_.globals.script.buildConstants, "#LOADOLDDATA#"), kTrueText))
    parts_.stateFile.LoadComponentState(oldStateFile, false, true);
}

void InstanceCache::Bootstrap(std::string_view packagePath, TextList& parameterList) {
  ScriptEngineGlobals& globals = parts_.globals;
  ScriptVariables& vars = globals.variables;
  InstanceIdentity& identity = parts_.identity;
  const StartupState& startup = parts_.startup;

  // Must come first: the codes and the title it may replace go into the variables and paths that
  // follow.
  bool startedFromCache = readInstanceFile();
  vars.DefineVariable("PRODUCTCODE", identity.productCode, kBootstrapContext);
  vars.DefineVariable("REVISIONCODE", identity.revisionCode, kBootstrapContext);
  identity.defaultTargetFolder =
      parts_.location.GetDefaultProgramFilesFolder() + identity.title + "\\";

  // Without a GUID as revision there is no cache folder, and both UNINSTALLLINK and ENGINECACHE
  // are defined as empty texts.
  std::optional<std::string> cache =
      cacheFolderBelow(parts_.location.GetInstallerCacheRoot(parts_.location.IsAllUsersDefault()));
  vars.DefineVariable("UNINSTALLLINK", cache ? *cache + namePart(startup.programPath) : "",
                      kBootstrapContext);
  vars.DefineVariable("ENGINECACHE", cache.value_or(""), kBootstrapContext);

  if (identity.dataFolder.empty()) identity.dataFolder = startup.dataFolder;
  // The data folder moves to the cache while the media's own folder is remembered as the source.
  // It has to happen before the published folder and DATADIR are set from `dataFolder`.
  if (globals.script.mediaCacheMode == 2 && cache) {
    identity.mediaSourceFolder = startup.dataFolder;
    identity.dataFolder = *cache;
  }
  identity.publishedDataFolder = identity.dataFolder;
  vars.DefineVariable("DATADIR", identity.dataFolder, kBootstrapContext);

  // The order of these four calls matters: NEEDSUPGRADE decides MAINTENANCE, MAINTENANCE decides
  // how the state is loaded, and older data goes on top.
  defineNeedsUpgrade();
  bool loadOldData = defineMaintenance();
  loadInstanceState(packagePath, parameterList);
  findOlderInstance(loadOldData);

  // True when a program from outside the cache meets an installed product. The same maintenance
  // run started beside its instance.dat gives FALSE.
  bool newInstance = !startedFromCache && (TextToBool(vars.GetVariable("MAINTENANCE")) ||
                                           TextToBool(vars.GetVariable("NEEDSUPGRADE")));
  vars.DefineVariable("NEWINSTANCE", BoolToText(newInstance), kInitializationContext);
}

std::string InstanceCache::NewGuidTextUpper() {
  // The qualifier is needed: the bare name would find this method and call itself without end.
  return setup::NewGuidTextUpper();
}

bool InstanceCache::RelocateInstallerCache(MediaBlockRequest& request) {
  // The guard spans the whole call, so the flag is also cleared when the acquisition raises.
  JobRunningFlag running(parts_.view);
  ScriptVariables& vars = parts_.globals.variables;
  InstanceIdentity& identity = parts_.identity;
  std::optional<std::string> cache;
  if (parts_.globals.script.mediaCacheMode == 2)
    cache = cacheFolderBelow(
        parts_.location.GetInstallerCacheRoot(TextToBool(vars.GetVariable("ALLUSERS"))));
  if (cache) {
    identity.dataFolder = *cache;
    identity.publishedDataFolder = *cache;
    std::string& previous = identity.previousCacheLocation;
    // The first call only records the folder, so there is nothing to move; a later call with
    // another all-users choice finds a difference.
    if (previous.empty()) previous = *cache;
    if (previous != *cache) {
      bool compress = TextToBool(vars.GetVariable(kCompressVariable));
      std::vector<platform::winpath::FindEntry> entries =
          parts_.files.findFiles(AddBackslash(previous) + "*.*");
      for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        // Only subfolders are moved; loose files in the old cache folder stay where they are.
        if (!entry->isDirectory() || entry->name == "." || entry->name == "..") continue;
        // A link is not entered: what it leads to is not the cache's.
        if (entry->isReparsePoint()) continue;
        parts_.fileHelpers.ForceDirectoriesAnsi(*cache);
        // Set before the transfer, as new files in an NTFS folder take over its compression.
        parts_.fileServices.SetNtfsCompression(*cache, compress);
        parts_.media.TransferFolderTree(AddBackslash(previous) + entry->name, *cache + entry->name,
                                        true);
      }
      // Recorded only after the loop, so if something raises on the way the old folder is still
      // the one a later call starts from.
      previous = *cache;
    }
  }
  // Acquired after the move, when `dataFolder` already names the new cache. In other media modes
  // this is all that happens.
  return parts_.media.AcquireMedia(request);
}

void InstanceCache::CopyFileToCache(std::string_view source, std::string_view destination) {
  try {
    if (drivePart(destination).empty()) return;
    // Equal sizes count as the same file, whatever the content. Since a missing file counts 0, two
    // missing files also end here.
    if (parts_.fileHelpers.GetFileSize64(source) == parts_.fileHelpers.GetFileSize64(destination))
      return;
    std::optional<platform::winpath::FileInfo> target = parts_.files.fileInfo(destination);
    // Checked before the folder is made or its compression changed, so a link at the destination
    // has no side effects.
    if (target && target->isReparsePoint()) return;
    std::string folder = folderPart(destination);
    parts_.fileHelpers.ForceDirectoriesAnsi(folder);
    parts_.fileServices.SetNtfsCompression(
        folder, TextToBool(parts_.globals.variables.GetVariable(kCompressVariable)));
    if (parts_.fileHelpers.DirectoryExistsAnsi(folder))
      parts_.files.copyFile(source, destination, false);
  } catch (const std::exception&) {
    // The copy is a convenience: a failure leaves the cache as it was.
  }
}

}  // namespace setup

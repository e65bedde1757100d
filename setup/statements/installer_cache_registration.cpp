#include "setup/statements/installer_cache_registration.h"

#include <exception>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/machine/os_facts.h"
#include "platform/registry/registry_types.h"
#include "platform/text/casefold.h"
#include "platform/text/lines.h"
#include "platform/winpath/file_info.h"
#include "platform/winpath/file_system.h"
#include "setup/interpreter/component_services.h"
#include "setup/interpreter/file_services.h"
#include "setup/interpreter/instance_identity.h"
#include "setup/interpreter/instance_services.h"
#include "setup/interpreter/native_engine_services.h"
#include "setup/interpreter/native_log_services.h"
#include "setup/interpreter/package_run_services.h"
#include "setup/interpreter/predefined_variables.h"
#include "setup/interpreter/run_state.h"
#include "setup/interpreter/startup_state.h"
#include "setup/interpreter/statement.h"
#include "setup/script/engine_globals.h"
#include "setup/statements/kept_registration.h"
#include "setup/system/file_helpers.h"
#include "setup/system/registry_helpers.h"
#include "setup/variables/native_settings.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/secret_values.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

using platform::registry::HKEY;

constexpr std::string_view kUninstallRoot = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
/// The product's identity key (`kIdentCacheKey` of the engines' installer
/// cache) and the levels above it that a removal takes when they are empty.
constexpr std::string_view kIdentityKey = "SOFTWARE\\Tavoren\\Vorelant\\Ident.Cache\\";
constexpr std::string_view kIdentityParents[] = {"SOFTWARE\\Tavoren\\Vorelant\\Ident.Cache",
                                                 "SOFTWARE\\Tavoren\\Vorelant",
                                                 "SOFTWARE\\Tavoren"};
constexpr std::string_view kAdvertisedMarker = "__ad";
constexpr std::string_view kInstanceFileName = "instance.dat";
constexpr int kMediaInCache = 2;

/// A cache file or registry value that a later run needs could not be written.
struct CacheWriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// What stayed in `folder` (the program and its library in use, or any file
/// that could not go), then the folder, emptied by then, go at the restart.
void deleteAtRestart(platform::winpath::FileSystem& files, platform::registry::Registry& registry,
                     const std::string& folder) {
  const platform::machine::OsFacts facts = platform::machine::osFacts();
  try {
    for (const platform::winpath::FindEntry& entry : files.findFiles(folder + "\\*"))
      if (entry.name != "." && entry.name != ".." && !entry.isDirectory())
        DeleteFileAtReboot(folder + "\\" + entry.name, facts, registry, files);
  } catch (const std::exception&) {
    // The folder alone is queued: what stays in it stays.
  }
  DeleteFileAtReboot(folder, facts, registry, files);
}

class CacheRegistration {
 public:
  explicit CacheRegistration(Statement& statement)
      : s_(statement),
        parts_(statement.parts()),
        vars_(statement.variables()),
        files_(parts_.files),
        registry_(parts_.registry, parts_.viewMask),
        native_(IsNativeEngine(vars_)),
        allUsers_(TextToBool(vars_.GetVariable("ALLUSERS"))),
        cacheRoot_(parts_.instance.GetInstallerCacheRoot(allUsers_)),
        programFile_(fileOfPath(parts_.startup.programPath)),
        programBase_(ExtractFileNameNoExt(programFile_)),
        exeFolder_(AddBackslash(folderOfPath(parts_.startup.programPath))) {
    const std::string& revision = parts_.identity.revisionCode;
    // Only a revision code names a cache folder: never the cache root
    // itself, a drive root or any other folder.
    if (isGuidText(revision) && !cacheRoot_.empty()) cacheFolder_ = cacheRoot_ + revision + "\\";
  }

  void install(bool advertise) {
    // A cache an earlier install left serves that install's repair and
    // removal: a failed refresh must not take it, nor its registration.
    // The folder alone says nothing: the native engine's journal makes it
    // at the run's first change; a done install leaves its instance file.
    bool earlier = !cacheFolder_.empty() && !isLink(cacheFolder_) &&
                   parts_.fileHelpers.FileExistsAnsi(cacheFolder_ + std::string(kInstanceFileName));
    std::string olderFolder;
    try {
      markAdvertised(advertise);
      fillCache();
      registerProduct();
      // Last: until the run's undo entries join the product's log, a
      // failure above rolls back this run's changes alone.
      if (native_) olderFolder = parts_.nativeLog.FlushInstalledNativeLog();
    } catch (const std::exception&) {
      if (native_) parts_.nativeEngine.RunNativeRollback();
      // The cache's files and the registration as they were: an earlier
      // install's, an older version's, or none.
      kept_.putBack();
      s_.run().StateWritten = false;
      if (!earlier) removeCache();
      throw;
    }
    kept_.discard();
    // The older version's log is this version's now: its cache goes.
    if (!olderFolder.empty()) removeOlderCacheFolder(s_, olderFolder);
  }

  void remove() {
    markAdvertised(false);
    bool keep = platform::text::equalsNoCase(vars_.GetVariable("SAVEDATA"), "TRUE") ||
                (native_ && platform::text::equalsNoCase(vars_.GetVariable("MODIFY"), "TRUE"));
    if (!keep) {
      bool loaded = parts_.nativeLog.NativeLogInstalled();
      if (loaded) parts_.nativeLog.LoadNativeLog();
      removeCache();
      s_.run().CacheRemoved = true;
      if (loaded && (!native_ || !vars_.GetVariable("NATIVE_LOGGING").empty()))
        parts_.nativeLog.SaveNativeLog();
    }
    unregisterProduct();
  }

 private:
  HKEY registryRoot() const {
    return allUsers_ || !platform::machine::osFacts().platformNt
               ? platform::registry::HKEY_LOCAL_MACHINE
               : platform::registry::HKEY_CURRENT_USER;
  }
  bool isLink(const std::string& path) {
    auto info = files_.fileInfo(RemoveBackslash(path));
    return info && (info->attributes & platform::winpath::FILE_ATTRIBUTE_REPARSE_POINT);
  }
  std::string uninstallCommandKey() const {
    return std::string(kUninstallRoot) + parts_.identity.productCode;
  }
  /// What the product's own uninstall key holds: the package's program.
  std::string packageProgram() const {
    return cacheFolder_ + ExtractFileNameNoExt(s_.run().packagePath) + ".exe";
  }

  void markAdvertised(bool advertise) {
    if (native_ || cacheFolder_.empty() || isLink(cacheFolder_)) return;
    std::string marker = cacheFolder_ + std::string(kAdvertisedMarker);
    try {
      if (advertise) {
        parts_.fileHelpers.ForceDirectoriesAnsi(marker);
        parts_.fileServices.SetNtfsCompression(marker, compressed());
      } else if (parts_.fileHelpers.DirectoryExistsAnsi(marker)) {
        files_.removeFolder(marker);
      }
    } catch (const std::exception&) {
      // The marker is a hint for the next run; it is not reported.
    }
  }
  bool compressed() const { return TextToBool(vars_.GetVariable("KOLV_COMPRESS_INSTALLER_CACHE")); }

  /// Writes a cache file of lines (CR LF); a file that cannot be written
  /// raises the write error.
  void writeLines(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    try {
      kept_.keepFile(path);
      if (auto info = files_.fileInfo(path); info && info->isReadOnly())
        files_.setAttributes(path, platform::winpath::FILE_ATTRIBUTE_NORMAL);
      files_.writeFile(path, text);
    } catch (const std::exception& error) {
      throw CacheWriteError("the installer cache file " + path + " cannot be written: " + error.what());
    }
  }

  /// Copies `source` over the cache's `name` (attributes cleared first). A
  /// missing source is skipped; one that a later run needs and cannot be
  /// copied raises.
  void copyIntoCache(const std::string& source, const std::string& name, bool needed) {
    if (!parts_.fileHelpers.FileExistsAnsi(source)) return;
    std::string target = cacheFolder_ + name;
    // A maintenance run started from the cache already stands there.
    if (platform::text::equalsNoCase(source, target)) return;
    try {
      if (!isLink(target)) kept_.keepFile(target);
      if (isLink(target)) files_.deleteFile(target);
      if (files_.fileInfo(target)) files_.setAttributes(target, platform::winpath::FILE_ATTRIBUTE_NORMAL);
      files_.copyFile(source, target, false);
    } catch (const std::exception& error) {
      if (needed)
        throw CacheWriteError("the installer cache file " + target + " cannot be written: " +
                              error.what());
    }
  }

  void fillCache() {
    if (cacheFolder_.empty())
      throw CacheWriteError("the installer cache folder cannot be named: the revision code is no GUID");
    if (isLink(cacheFolder_))
      throw CacheWriteError("the installer cache folder " + cacheFolder_ + " is a link");
    parts_.fileHelpers.ForceDirectoriesAnsi(cacheFolder_);
    if (!parts_.fileHelpers.DirectoryExistsAnsi(cacheFolder_))
      throw CacheWriteError("the installer cache folder " + cacheFolder_ + " cannot be made");
    parts_.fileServices.SetNtfsCompression(cacheFolder_, compressed());
    if (parts_.globals.script.mediaCacheMode == kMediaInCache)
      writeLines(cacheFolder_ + parts_.identity.productCode, {});
    copyIntoCache(parts_.startup.programPath, programFile_, true);
    std::string edited = parts_.packageRuns.EditedPackagePath();
    copyIntoCache(edited.empty() ? exeFolder_ + programBase_ + ".msi" : edited, programBase_ + ".msi",
                  false);
    copyIntoCache(exeFolder_ + programBase_ + ".res", programBase_ + ".res", true);
    copyIntoCache(exeFolder_ + "kiv.lib", "kiv.lib", true);
    copyIntoCache(exeFolder_ + "setup.bmp", "setup.bmp", false);
    try {
      kept_.keepFile(cacheFolder_ + programBase_ + ".dat");
      parts_.components.SaveComponentState(cacheFolder_ + programBase_ + ".dat", false, true);
    } catch (const std::exception& error) {
      throw CacheWriteError("the component state cannot be written: " + std::string(error.what()));
    }
    writeLines(cacheFolder_ + programBase_ + ".par", queuedParameters());
    writeLines(cacheFolder_ + programBase_ + ".lnk", eachOnce(s_.run().shortcutList.lines()));
    if (native_) {
      int result = kRunCancelled;
      parts_.packageRuns.RunNativeJob("PIN", result);
    }
    std::string language = vars_.GetVariable("LANGUAGE");
    std::string languageFile = cacheFolder_ + programBase_ + ".lan";
    if (!language.empty()) {
      writeLines(languageFile, {language});
    } else {
      try {
        if (files_.fileInfo(languageFile)) {
          kept_.keepFile(languageFile);
          files_.deleteFile(languageFile);
        }
      } catch (const std::exception&) {
        // A stale language file only offers the old choice again.
      }
    }
    s_.run().StateWritten = true;
    s_.run().CacheRemoved = false;
  }

  /// The queued name and value lines, each name once with the value it
  /// was queued with last (a maintenance run reads the file back and
  /// queues its statements' values again); a secret's value is left
  /// empty, as the file stays on the machine.
  std::vector<std::string> queuedParameters() const {
    const std::vector<std::string>& queued = s_.run().ParameterList.lines();
    std::vector<std::string> lines;
    std::unordered_map<std::string, std::size_t> at;
    for (std::size_t i = 0; i + 1 < queued.size(); i += 2) {
      auto [found, added] = at.emplace(queued[i], lines.size());
      if (added) {
        lines.push_back(queued[i]);
        lines.push_back(queued[i + 1]);
      } else {
        lines[found->second + 1] = queued[i + 1];
      }
    }
    std::string hidden = vars_.GetVariable(kHiddenPropertiesVariable);
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2)
      if (isSecretName(lines[i], hidden)) lines[i + 1].clear();
    return lines;
  }

  /// The lines without a repeated one (the first stands).
  static std::vector<std::string> eachOnce(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const std::string& line : lines)
      if (seen.insert(line).second) out.push_back(line);
    return out;
  }

  void putString(HKEY root, const std::string& key, std::string_view name, std::string_view value) {
    kept_.keepKey(root, key);
    if (!registry_.RegPutString(root, key, name, value))
      throw CacheWriteError("the registry value " + key + "\\" + std::string(name) +
                            " cannot be written");
  }
  void putNumber(HKEY root, const std::string& key, std::string_view name, std::uint32_t value) {
    kept_.keepKey(root, key);
    if (!registry_.RegPutDWord(root, key, name, value))
      throw CacheWriteError("the registry value " + key + "\\" + std::string(name) +
                            " cannot be written");
  }

  void registerProduct() {
    HKEY root = registryRoot();
    for (const std::string& tag : parts_.packageRuns.SwidTagFiles()) kept_.keepFile(tag);
    parts_.packageRuns.WriteSwidTags(allUsers_);
    if (platform::machine::osFacts().platformNt)
      putString(root, uninstallCommandKey(), "UninstallString", packageProgram());
    std::string version = parts_.globals.script.version;
    auto major = static_cast<std::uint32_t>(nextVersionFieldOrZero(version));
    auto minor = static_cast<std::uint32_t>(nextVersionFieldOrZero(version));
    std::string title = vars_.GetVariable("TITLE");
    // Without a title the entry would land in the list's own key.
    if (!title.empty()) writeUninstallEntry(root, std::string(kUninstallRoot) + title, major, minor);
    std::string identity = std::string(kIdentityKey) + parts_.identity.productCode;
    putNumber(root, identity, "VersionMajor", major);
    putNumber(root, identity, "VersionMinor", minor);
    putString(root, identity, "", cacheFolder_);
    writeLines(cacheFolder_ + std::string(kInstanceFileName),
               {parts_.identity.productCode, parts_.identity.revisionCode, title});
  }

  void writeUninstallEntry(HKEY root, const std::string& key, std::uint32_t major,
                           std::uint32_t minor) {
    const ScriptPayload& script = parts_.globals.script;
    std::string program = cacheFolder_ + programFile_;
    putString(root, key, "DisplayIcon", program);
    putString(root, key, "DisplayName", vars_.GetVariable("TITLE"));
    putString(root, key, "UninstallString", "\"" + program + "\" REMOVE=TRUE MODIFY=FALSE");
    putString(root, key, "ModifyPath", program);
    putString(root, key, "Publisher", script.company);
    putString(root, key, "Contact", script.contact);
    putString(root, key, "HelpLink", script.helpLink);
    putString(root, key, "URLUpdateInfo", script.updateLink);
    putString(root, key, "Comments", script.comments);
    putString(root, key, "DisplayVersion", script.version);
    putNumber(root, key, "VersionMajor", major);
    putNumber(root, key, "VersionMinor", minor);
    putString(root, key, "InstallLocation", vars_.NormalizePath(vars_.GetVariable("TARGETDIR")));
  }

  /// Empties and removes the cache folder; a folder that stays (a file in
  /// use) is moved aside below the cache root and goes at the next restart.
  void removeCache() {
    if (cacheFolder_.empty()) return;
    std::string folder = RemoveBackslash(cacheFolder_);
    if (!files_.fileInfo(folder)) return;
    if (isLink(folder)) {
      // The link goes, whatever it leads to stays.
      parts_.fileHelpers.DeleteFolderContents(folder, true);
      return;
    }
    if (parts_.globals.script.mediaCacheMode == kMediaInCache) {
      try {
        files_.deleteFile(cacheFolder_ + parts_.identity.productCode);
      } catch (const std::exception&) {
      }
    }
    parts_.fileHelpers.DeleteFolderContents(folder, true);
    try {
      files_.removeFolder(folder);
    } catch (const std::exception&) {
    }
    if (!parts_.fileHelpers.DirectoryExistsAnsi(folder)) return;
    std::string aside;
    for (int n = 0;; ++n) {
      aside = cacheRoot_ + "~" + std::to_string(n);
      if (!files_.fileInfo(aside)) break;
    }
    try {
      files_.moveFile(folder, aside);
    } catch (const std::exception&) {
      return;
    }
    deleteAtRestart(files_, parts_.registry, aside);
  }

  void unregisterProduct() {
    parts_.packageRuns.DeleteSwidTags();
    std::string title = vars_.GetVariable("TITLE");
    for (HKEY root : {platform::registry::HKEY_LOCAL_MACHINE, platform::registry::HKEY_CURRENT_USER}) {
      if (!title.empty()) registry_.RegRemoveKey(root, std::string(kUninstallRoot) + title);
      removeOwnUninstallCommand(root);
      registry_.RegRemoveKey(root, std::string(kIdentityKey) + parts_.identity.productCode);
      for (std::string_view level : kIdentityParents) {
        auto values = registry_.RegListValueNames(root, level);
        auto keys = registry_.RegListSubKeys(root, level);
        if (!values || !keys || !values.value.empty() || !keys.value.empty()) break;
        registry_.RegRemoveKey(root, level);
      }
    }
  }

  /// The product's own uninstall key goes when it holds nothing but the
  /// command this setup wrote there.
  void removeOwnUninstallCommand(HKEY root) {
    if (parts_.identity.productCode.empty()) return;
    std::string key = uninstallCommandKey();
    auto values = registry_.RegListValueNames(root, key);
    auto keys = registry_.RegListSubKeys(root, key);
    if (!values || !keys || !keys.value.empty()) return;
    if (values.value.empty()) {
      // Left empty by a registration whose command could not be written.
      registry_.RegRemoveKey(root, key);
      return;
    }
    if (!platform::text::equalsNoCase(values.value, "UninstallString")) return;
    auto command = registry_.RegGetString(root, key, "UninstallString");
    if (!command || !platform::text::equalsNoCase(command.value, packageProgram())) return;
    registry_.RegRemoveValue(root, key, "UninstallString");
    registry_.RegRemoveKey(root, key);
  }

  Statement& s_;
  const InterpreterParts& parts_;
  ScriptVariables& vars_;
  platform::winpath::FileSystem& files_;
  RegistryHelpers registry_;
  bool native_;
  bool allUsers_;
  std::string cacheRoot_;
  std::string programFile_;
  std::string programBase_;
  std::string exeFolder_;
  std::string cacheFolder_;
  /// What the refresh replaced, until the run is done.
  KeptRegistration kept_{files_, registry_};
};

/// The older version's uninstall entry, when it has a title of its own
/// (this version's entry has replaced one of the same title) and names the
/// older cache folder `folder` (its instance.dat gives the title).
void removeOlderUninstallEntry(Statement& statement, const std::string& folder) {
  const InterpreterParts& parts = statement.parts();
  std::optional<platform::winpath::FileInfo> info = parts.files.fileInfo(folder);
  if (!info || info->isReparsePoint()) return;
  std::optional<std::string> instance =
      parts.files.readFile(folder + "\\" + std::string(kInstanceFileName));
  if (!instance) return;
  std::vector<std::string> lines = platform::text::splitLines(*instance);
  if (lines.size() < 3 || lines[2].empty() || lines[2].find_first_of("\\/") != std::string::npos ||
      platform::text::equalsNoCase(lines[2], statement.variables().GetVariable("TITLE")))
    return;
  RegistryHelpers registry(parts.registry, parts.viewMask);
  const std::string key = std::string(kUninstallRoot) + lines[2];
  const std::string named = AddBackslash(folder);
  for (HKEY root :
       {platform::registry::HKEY_LOCAL_MACHINE, platform::registry::HKEY_CURRENT_USER}) {
    RegRead<std::string> command = registry.RegGetString(root, key, "UninstallString");
    if (!command || platform::text::upper(command.value).find(platform::text::upper(named)) ==
                        std::string::npos)
      continue;
    registry.RegRemoveKey(root, key);
  }
}

}  // namespace

void removeOlderCacheFolder(Statement& statement, const std::string& folder) {
  const InterpreterParts& parts = statement.parts();
  platform::winpath::FileSystem& files = parts.files;
  const std::string path = RemoveBackslash(folder);
  const std::string name = fileOfPath(path);
  const std::string parent = AddBackslash(folderOfPath(path));
  const bool olderCache =
      isGuidText(name) && !platform::text::equalsNoCase(name, parts.identity.revisionCode) &&
      (platform::text::equalsNoCase(parent, parts.instance.GetInstallerCacheRoot(true)) ||
       platform::text::equalsNoCase(parent, parts.instance.GetInstallerCacheRoot(false)));
  try {
    if (olderCache) {
      removeOlderUninstallEntry(statement, path);
      parts.fileHelpers.DeleteFolderContents(path, true);
    }
    if (files.fileInfo(path)) files.removeFolder(path);
  } catch (const std::exception&) {
    // What cannot go now (a file in use) goes at the restart.
  }
  std::optional<platform::winpath::FileInfo> left = files.fileInfo(path);
  if (olderCache && left && !left->isReparsePoint()) deleteAtRestart(files, parts.registry, path);
}

void registerInstallation(Statement& statement, RunKind kind) {
  CacheRegistration registration(statement);
  if (kind == RunKind::Remove)
    registration.remove();
  else
    registration.install(kind == RunKind::Advertise);
}

}  // namespace setup

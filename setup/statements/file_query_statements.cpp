/*
 * Answers a script's questions about files, versions, disk space, the environment and well-known
 * folders. Each handler first sets the file-system platform for its own lifetime, then reads its
 * parameters, asks the machine through the helpers in the statement's parts, and stores one text.
 * Folder questions go through a table indexed by the script's number, whose row names either a
 * pair of shell folder numbers or a special rule. The handlers take effect only once they are
 * registered under their statement names at the end.
 */
#include "setup/statements/file_query_statements.h"

#include <cstdint>
#include <optional>

#include "platform/registry/registry.h"
#include "setup/interpreter/startup_state.h"
#include "setup/interpreter/statement_table.h"
#include "setup/interpreter/system_helper_services.h"
#include "setup/interpreter/system_queries.h"
#include "setup/script/light_setup.h"
#include "setup/statements/statement_support.h"
#include "setup/statements/system_query_statements.h"
#include "setup/system/file_helpers.h"
#include "setup/system/pe_version.h"
#include "setup/system/registry_defaults.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/wow64.h"

namespace setup {
namespace {

using namespace platform::registry;

/// The prefix of the temporary files the statements make.
constexpr std::string_view kTempFilePrefix = "kiv";
/// The shell folder numbers of the system and Windows folders.
constexpr int kCsidlSystem = 0x25;
constexpr int kCsidlWindows = 0x24;

constexpr std::string_view kQuickLaunch = "Microsoft\\Internet Explorer\\Quick Launch\\";
constexpr std::string_view kVirtualRootsKey =
    "SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters\\Virtual Roots";

/// The set rule under the name the define rule reads, upper-cased.
void storeUnderMarkedName(Statement& s, int n, std::string_view value) {
  // An empty name means there is nowhere to store, and the value is dropped without an error.
  std::string name = markedResultName(s, n);
  if (name.empty()) return;
  ScriptVariables& vars = s.variables();
  // A new variable is defined empty first and then set; one that exists is only set, so it is not
  // defined a second time.
  if (!vars.VariableDefined(name)) vars.DefineVariable(name, "", s.actionContext());
  vars.SetVariable(name, value, s.actionContext());
}

// ---- The statements without the folder table --------------------------------------

void runDoesFileFolderExist(Statement& s) {
  // The scope object needs a name and has to come first: an unnamed one would end at once, and the
  // lookup below would run with the platform already switched back. Its end also covers a
  // parameter that fails to be read.
  ScopedScriptPlatform redirectionOff(s.parts().wow64, false);
  std::string path = s.path(2);
  FileHelpers& helpers = s.parts().fileHelpers;
  bool found = TextToBool(s.param(3)) ? helpers.FileExistsAnsi(path) : helpers.FolderExists(path);
  s.storeResult(1, BoolToText(found));
}

void runGetFileVersion(Statement& s) {
  ScopedScriptPlatform redirectionOff(s.parts().wow64, false);
  storeDefinedResult(s, 2,
                     fileVersionText(s.parts().systemQueries.GetFileVersionNumbers(s.path(1))));
}

void runCheckFileVersion(Statement& s) {
  ScopedScriptPlatform redirectionOff(s.parts().wow64, false);
  SystemQueries& queries = s.parts().systemQueries;
  VersionFields first = fileVersionFields(queries.GetFileVersionNumbers(s.path(2)));
  // Only the side chosen by parameter 3 is read, so the other parameter may be left empty.
  VersionFields second = TextToBool(s.param(3))
                             ? fileVersionFields(queries.GetFileVersionNumbers(s.path(4)))
                             : dottedVersionFields(s.expanded(5));
  s.storeResult(1, BoolToText(first > second));
}

void runGetTemporaryFile(Statement& s) {
  ScopedScriptPlatform redirectionOff(s.parts().wow64, false);
  const InterpreterParts& parts = s.parts();
  // The new file stays on disk; nothing in this handler removes it.
  storeDefinedResult(
      s, 1, parts.fileHelpers.GetTempFileName(parts.startup.temporaryFolder, kTempFilePrefix));
}

void runCheckDiskSpace(Statement& s) {
  ScopedScriptPlatform redirectionOff(s.parts().wow64, false);
  std::string path = s.path(2);
  FileHelpers& helpers = s.parts().fileHelpers;
  // The count is kept in 64 bits and stored in full, so 5 GiB becomes "5368709120".
  std::uint64_t bytes =
      TextToBool(s.param(3)) ? helpers.GetDriveFreeSpace(path) : helpers.GetDriveTotalSpace(path);
  storeUnderMarkedName(s, 1, std::to_string(bytes));
}

void runGetEnvironment(Statement& s) {
  ScopedScriptPlatform redirectionOff(s.parts().wow64, false);
  std::string name = s.expanded(1);
  // A name is wrapped in percent signs before it is expanded, so TEMP is asked as "%TEMP%". An
  // empty name would give "%%", which names nothing, and takes the whole block instead.
  std::string value = name.empty()
                          ? GetEnvironmentBlockText()
                          : s.parts().systemHelpers.ExpandEnvironmentText("%" + name + "%");
  storeDefinedResult(s, 2, value);
}

// ---- Get Folder Location ------------------------------------------------------------

/// How a folder index is answered: a shell folder, or a rule of its own.
enum class FolderRule {
  Shell,
  BootFolder,
  FirstCdrom,
  SystemFolder,
  WindowsFolder,
  QuickLaunch,
  WebRoot,
  Empty
};

// The two numbers matter only to the Shell rule; rows with another rule leave them at 0, and
// folderLocation does not read them.
struct FolderRow {
  FolderRule rule;
  int csidl = 0;          // for the user
  int allUsersCsidl = 0;  // with the all-users flag
};

// Pairs the user's folder number with the one for all users: index 2 is shell(5, 46), so it asks
// for 5, or for 46 with the flag. Where both numbers are equal, the flag changes nothing.
constexpr FolderRow shell(int csidl, int allUsersCsidl) {
  return {FolderRule::Shell, csidl, allUsersCsidl};
}

/// The folders by index.
constexpr FolderRow kFolderRows[] = {
    shell(32, 32),                // 0 temporary internet files
    shell(33, 33),                // 1 cookies
    shell(5, 46),                 // 2 documents
    shell(6, 31),                 // 3 favourites
    shell(13, 53),                // 4 music
    shell(39, 54),                // 5 pictures
    shell(14, 55),                // 6 videos
    shell(19, 19),                // 7 network neighbourhood
    shell(27, 27),                // 8 printers neighbourhood
    {FolderRule::BootFolder},     // 9
    {FolderRule::FirstCdrom},     // 10
    shell(48, 47),                // 11 administrative tools
    shell(11, 22),                // 12 start menu
    shell(7, 24),                 // 13 startup
    shell(2, 23),                 // 14 programs
    shell(26, 35),                // 15 application data
    shell(59, 59),                // 16 CD burning area
    shell(0, 25),                 // 17 desktop
    shell(20, 20),                // 18 fonts
    shell(40, 62),                // 19 user profile / all profiles
    shell(38, 43),                // 20 program files / common files
    shell(8, 8),                  // 21 recent documents
    shell(9, 9),                  // 22 send to
    {FolderRule::SystemFolder},   // 23
    shell(21, 21),                // 24 templates
    {FolderRule::WindowsFolder},  // 25
    {FolderRule::QuickLaunch},    // 26
    {FolderRule::WebRoot},        // 27
    shell(28, 28),                // 28 local application data
    {FolderRule::Empty},          // 29
};

/// A string value as the class library reads one (REG_SZ or REG_EXPAND_SZ,
/// not expanded); "" for anything else.
std::string readStringValue(RegistryHelpers& helpers, HKEY root, std::string_view key,
                            std::string_view name) {
  // The type is asked first because each kind of string has its own reader. A REG_EXPAND_SZ value
  // comes back with its %NAME% parts in place, and the caller has to expand them if it needs a
  // real path.
  DWORD type = helpers.RegGetValueType(root, key, name).value;
  if (type == REG_SZ) return helpers.RegGetString(root, key, name).value;
  if (type == REG_EXPAND_SZ) return helpers.RegGetExpandString(root, key, name).value;
  return {};
}

std::string upToComma(const std::string& text) {
  // Without a comma, find gives npos and substr returns the whole text. "C:\web,,201" becomes
  // "C:\web".
  return text.substr(0, text.find(','));
}

std::string webRoot(Statement& s, RegistryHelpers& helpers) {
  // Three places are tried in order, each only while the result is still empty: the PathWWWRoot
  // value, then the virtual root named "/", then the one named "/,". Only the first is expanded by
  // the environment; the other two are cut at their first comma.
  std::string root = s.parts().systemHelpers.ExpandEnvironmentText(
      readStringValue(helpers, HKEY_LOCAL_MACHINE, kInetStpKey, "PathWWWRoot"));
  if (root.empty())
    root = upToComma(readStringValue(helpers, HKEY_LOCAL_MACHINE, kVirtualRootsKey, "/"));
  if (root.empty())
    root = upToComma(readStringValue(helpers, HKEY_LOCAL_MACHINE, kVirtualRootsKey, "/,"));
  return root;
}

std::string quickLaunch(RegistryHelpers& helpers) {
  std::string appData = readStringValue(
      helpers, HKEY_CURRENT_USER,
      std::string(kWindowsCurrentVersionKey) + "\\Explorer\\Shell Folders", "AppData");
  // Without this return the answer would be the bare relative path "Microsoft\Internet
  // Explorer\Quick Launch\", which looks like a folder but is not tied to the user's profile.
  if (appData.empty()) return {};
  return AddBackslash(appData) + std::string(kQuickLaunch);
}

std::string folderLocation(Statement& s, std::int32_t index, bool allUsers) {
  // A row's position in the table is the number scripts use, so moving or inserting rows changes
  // what existing scripts get. With 30 rows, -1 and 30 both end here with "".
  if (index < 0 || index >= static_cast<std::int32_t>(std::size(kFolderRows))) return {};
  const InterpreterParts& parts = s.parts();
  SystemQueries& queries = parts.systemQueries;
  // The view mask makes the registry reads for the quick launch and web root rules use the
  // script's view.
  RegistryHelpers helpers(parts.registry, parts.viewMask);
  const FolderRow& row = kFolderRows[index];
  switch (row.rule) {
    case FolderRule::Shell:
      return queries.GetSpecialFolder(allUsers ? row.allUsersCsidl : row.csidl);
    case FolderRule::BootFolder:
      return queries.GetBootDir();
    case FolderRule::FirstCdrom:
      return queries.GetFirstCdromDrive();
    case FolderRule::SystemFolder:
      // A 32-bit script on 64-bit Windows gets the WOW64 system folder; in the other cases the
      // shell's own system folder is right.
      if (parts.wow64.IsWow64() && parts.wow64.platform() == kPlatformWin32)
        return parts.wow64.GetSystemWow64Folder();
      return queries.GetSpecialFolder(kCsidlSystem);
    case FolderRule::WindowsFolder:
      return queries.GetSpecialFolder(kCsidlWindows);
    case FolderRule::QuickLaunch:
      return quickLaunch(helpers);
    case FolderRule::WebRoot:
      return webRoot(s, helpers);
    case FolderRule::Empty:
      break;
  }
  return {};
}

void runGetFolderLocation(Statement& s) {
  // Unlike the other handlers here, this one passes true, so the folders are looked up under the
  // script's own platform.
  ScopedScriptPlatform scriptPlatform(s.parts().wow64, true);
  // Text that is no integer fails the statement here, before the result variable is touched.
  std::int32_t index = wholeNumber(s.param(2));
  std::string folder = AddBackslash(folderLocation(s, index, TextToBool(s.param(3))));
  s.storeResult(1, folder);
}

}  // namespace

std::string fileVersionText(const FileVersionNumbers& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.release) +
         "." + std::to_string(v.build);
}

VersionFields fileVersionFields(const FileVersionNumbers& v) {
  // The order of the fields is what makes the comparison of two versions work: the major number
  // has to come first.
  return {v.major, v.minor, v.release, v.build};
}

// The text is taken by value because each call removes the field it reads from the front. There
// are four calls, so "1.2" gives 1, 2, 0, 0, and a fifth field is ignored.
VersionFields dottedVersionFields(std::string text) {
  VersionFields fields{};
  for (std::uint32_t& field : fields)
    field = static_cast<std::uint32_t>(nextVersionFieldOrZero(text));
  return fields;
}

void addFileQueryStatements(StatementHandlers& handlers) {
  // The names are the ones scripts write as the first part of a statement, so they have to match
  // letter for letter.
  handlers.set("Does File/Folder Exist", runDoesFileFolderExist);
  handlers.set("Get File Version", runGetFileVersion);
  handlers.set("Check File Version", runCheckFileVersion);
  handlers.set("Get Temporary File", runGetTemporaryFile);
  handlers.set("Check Disk Space", runCheckDiskSpace);
  handlers.set("Get Environment", runGetEnvironment);
  handlers.set("Get Folder Location", runGetFolderLocation);
}

}  // namespace setup

// The run's preamble (before the first statement) and the refresh of the
// run settings before every statement.

#include <ctime>
#include <tuple>

#include "platform/forms/desktop.h"
#include "platform/forms/program_end.h"
#include "platform/machine/os_facts.h"
#include "platform/text/casefold.h"
#include "platform/text/lines.h"
#include "setup/interpreter/component_services.h"
#include "setup/interpreter/condition.h"
#include "setup/interpreter/exit_codes.h"
#include "setup/interpreter/file_services.h"
#include "setup/interpreter/installer_services.h"
#include "setup/interpreter/instance_identity.h"
#include "setup/interpreter/instance_services.h"
#include "setup/interpreter/interpreter.h"
#include "setup/interpreter/predefined_variables.h"
#include "setup/interpreter/script_view.h"
#include "setup/interpreter/set_language_form.h"
#include "setup/interpreter/startup_state.h"
#include "setup/interpreter/statement_table.h"
#include "setup/interpreter/system_helper_services.h"
#include "setup/interpreter/wizard_port.h"
#include "setup/script/engine_globals.h"
#include "setup/script/script_checker.h"
#include "setup/script/statement_data.h"
#include "setup/system/file_helpers.h"
#include "setup/system/locale_formats.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/wow64.h"
#include "setup/variables/language_names.h"
#include "setup/variables/runtime_messages.h"
#include "setup/variables/value_text.h"
#include "setup/variables/worker_progress.h"

namespace setup {
namespace {

using platform::registry::HKEY_CURRENT_USER;
using platform::registry::HKEY_LOCAL_MACHINE;

constexpr std::string_view kInitialization = "Initialization";
constexpr std::string_view kPreInitialization = "Pre-Initialization";
constexpr std::string_view kPredefinedComponent = "KOLV-PREDEF-COMPONENT";
/// The loaded language before any: no LANGUAGE value equals it.
constexpr std::string_view kNoLanguageLoaded = "ZILCH";
// Ends in a backslash because the product's TITLE is appended to it directly.
constexpr std::string_view kUninstallKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// What follows the dot is a language name, so translations.German yields German when its extension
// is taken.
constexpr std::string_view kTranslations = "translations.";
constexpr std::string_view kSharedTranslations = "shared.translations.";

/// The program of an uninstall command: the first double quote removed and
/// everything from the next one on.
std::string unquotedProgram(std::string command) {
  // For `"C:\P\setup.exe" /remove` this gives C:\P\setup.exe. A command without quotes comes back
  // whole, arguments included, and an empty one stays empty.
  std::size_t first = command.find('"');
  if (first != std::string::npos) command.erase(first, 1);
  // The search starts afresh on the shortened text, so with the opening quote gone it finds the
  // closing one.
  std::size_t next = command.find('"');
  if (next != std::string::npos) command.erase(next);
  return command;
}

}  // namespace

bool Interpreter::singleInstance() const {
  std::string value =
      ExpandBuildConstants(parts_.globals.script.buildConstants, "#SINGLEINSTANCE#");
  return platform::text::equalsNoCase(value, kTrueText);
}

// The name comes from the revision code, so only runs of the same revision compete for one lock
// file. runPreamble must have filled the identity before this is called.
std::string Interpreter::lockFilePath() const {
  return parts_.startup.temporaryFolder + parts_.identity.revisionCode + ".kiv";
}

// Gives the root, the revision and a closing backslash, or nothing when the revision is no GUID.
// Callers must handle the empty result, because it keeps an arbitrary folder name or an empty code
// from being treated as a cache folder.
std::optional<std::string> Interpreter::cacheFolderOf(std::string_view revision) {
  if (!isGuidText(revision)) return std::nullopt;
  return parts_.instance.GetInstallerCacheRoot(
             parts_.instance.CachedSetupDataIsAllUsers(packagePath_)) +
         std::string(revision) + "\\";
}

std::string Interpreter::packageFileBase() const {
  return ExtractFileNameNoExt(packagePath_);
}

// Returns true when the statements may run, and false when another instance holds the lock or the
// user cancels the language window. The steps depend on each other's results, so their order
// matters.
bool Interpreter::runPreamble() {
  ScriptEngineGlobals& globals = parts_.globals;
  ScriptVariables& vars = globals.variables;
  const ScriptPayload& script = globals.script;

  // Reset.
  run_ = RunState();
  run_.packagePath = packagePath_;
  // Taken once per run. The variable table, the date formats and the cache links all read these
  // facts later.
  facts_ = platform::machine::osFacts();
  globals.loopStack.clear();
  globals.forEachStack.clear();
  parts_.wow64.setPlatform(std::string(kPlatformWin32));
  run_.rootFolder = parts_.startup.programFolder;
  // The identity is filled before anything else needs it: the lock file name, STARTMENU, the
  // start-up value name and the cache folders all come from it.
  parts_.identity.productCode = script.productCode;
  parts_.identity.revisionCode = script.revisionCode;
  parts_.identity.title = script.title;
  trace("    <Variables>");
  trace("    </Variables>");

  // The script check: a rejected script ends the process at once.
  trace("    <CompileScript>");
  CheckResult check = CheckScript(script, vars, {globals.labels, globals.statementStates},
                                  IsValidCondition, [&script](std::string_view name) {
                                    return statementParameterCount(name, script.plugInStatements);
                                  });
  if (check.result != kScriptGood) {
    // The place may be empty, and then the message stands alone without a leading colon.
    std::string where = statementPlace(check.result);
    std::string reason = where.empty() ? check.message : where + ": " + check.message;
    trace("      " + reason);
    report("the script check rejected the script: " + reason);
    platform::forms::endProgram(static_cast<int>(kExitScriptRejected));
  }
  trace("    </CompileScript>");

  // Must come before the first definition below, which it would otherwise wipe.
  vars.ClearAllVariables();
  parts_.components.ClearComponents();
  TVariableManager& store = vars.store();
  // One reading serves both tick variables, so they start out equal.
  std::string tick = std::to_string(parts_.desktop.loop().clock().tickCount());
  const std::pair<std::string_view, std::string> jobVariables[] = {
      {kVarJobProgress, "0"},     {kVarJobMax, "100"},          {kVarJobMin, "0"},
      {kVarJobProgressText, ""},  {kVarJobFinished, "FALSE"},   {kVarJobCancelled, "FALSE"},
      {kVarIsCancelled, "FALSE"}, {kVarLastDelegateTick, tick}, {kVarLastActiveTick, tick},
  };
  for (const auto& [name, value] : jobVariables) store.SetValue(name, value);
  // These defaults come before Bootstrap so that it can replace them, as it may do with TARGETDIR
  // once it knows the real folder.
  vars.DefineVariable("TARGETDIR", parts_.identity.defaultTargetFolder, kPreInitialization);
  vars.DefineVariable("STARTMENU", parts_.identity.title, kPreInitialization);
  vars.DefineVariable("ALLUSERS", BoolToText(parts_.instance.IsAllUsersDefault()),
                      kPreInitialization);

  trace("    <BootStrap>");
  parts_.instance.Bootstrap(packagePath_, run_.ParameterList);
  trace("    </BootStrap>");
  // An empty root stays empty, and one that already ends in a forward slash gets no backslash
  // after it.
  if (!run_.rootFolder.empty() && run_.rootFolder.back() != '/')
    run_.rootFolder = AddBackslash(run_.rootFolder);

  flow_.reset();
  parts_.wizard.setCurrentPageWindow(0);
  // The table holds two entries per label, the upper-cased name and then the statement index. A
  // label "Retry" at index 4 adds "RETRY" and "4", so entries must be added in pairs.
  run_.LabelTable.clear();
  for (std::size_t i = 0; i < script.statementCount(); ++i) {
    if (script.statementNames.at(i) != "Label") continue;
    std::string guid = script.statementGuids.lineOr(static_cast<long long>(i));
    run_.LabelTable.add(platform::text::upper(GetStatementParam(script, guid, 1)));
    run_.LabelTable.add(std::to_string(i));
  }

  // The lock is tried only when the script asks for a single instance, and only HeldByAnother
  // stops the run. This return comes before the language window and does not call ExitScript.
  if (singleInstance() && lock_.acquire(lockFilePath()) == InstanceLock::Outcome::HeldByAnother) {
    parts_.startup.anotherInstanceRunning = true;
    return false;
  }

  trace("    <kolv>");
  parts_.components.DefineComponent(kPredefinedComponent, "", true);
  // The order of these calls counts. The table defines TITLE, which loadPatchData uses to find the
  // uninstall entry. That in turn sets the second cache GUID, which chooseLanguage may need. The
  // command-line values come last so that they win over everything defined before them.
  defineInitializationVariables();
  loadPatchData();
  removeStartupRegistryValues();
  queueCommandHeaders();
  if (!chooseLanguage()) return false;
  applyCommandLineOverrides();
  lastPumpMs_ = parts_.desktop.loop().clock().nowMs();
  return true;
}

// Gathers the facts of this run into PredefinedInputs and defines the variables that
// initializationVariables makes of them. It runs after Bootstrap, whose values the table must
// respect.
void Interpreter::defineInitializationVariables() {
  ScriptEngineGlobals& globals = parts_.globals;
  ScriptVariables& vars = globals.variables;
  const platform::machine::OsFacts& facts = facts_;

  // The registered owner, read in the 64-bit view where there is one.
  Wow64& wow64 = parts_.wow64;
  // Kept so that the switch to the 64-bit view can be undone. Without that, later registry work
  // would go on in the wrong view.
  std::string platformBefore = wow64.platform();
  if (wow64.IsWow64()) {
    wow64.setPlatform("x64");
    wow64.ApplyRegistryView();
  }
  RegistryHelpers registry(parts_.registry, parts_.viewMask);
  std::string currentVersion = facts.platformNt ? "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"
                                                : "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  std::string owner =
      registry.RegGetString(HKEY_LOCAL_MACHINE, currentVersion, "RegisteredOwner").value;
  std::string organisation =
      registry.RegGetString(HKEY_LOCAL_MACHINE, currentVersion, "RegisteredOrganization").value;
  // Matches the switch above and must stay under the same condition, after both reads.
  if (wow64.IsWow64()) {
    wow64.Use32BitRegistryView();
    wow64.setPlatform(platformBefore);
  }

  PredefinedInputs in;
  in.programPath = parts_.startup.programPath;
  in.registeredOwner = owner;
  in.registeredOrganization = organisation;
  in.version = globals.script.version;
  in.silent = vars.silentMode();
  in.traceLogPath = globals.traceLogPath;
  in.commandLineText = globals.commandLineText;
  in.selfExtractorPath = globals.selfExtractorPath;
  in.groupPolicyPath = globals.groupPolicyPath;
  // Desktop composition is always on from Windows Vista.
  in.glass = facts.majorVersion >= 6;
  in.title = parts_.identity.title;
  in.company = globals.script.company;
  std::tie(in.date, in.time) = dateAndTime();
  in.temporaryFolder = parts_.startup.temporaryFolder;
  in.supportFolder = vars.supportFolder();
  in.packagePath = packagePath_;
  for (const PredefinedVariable& v : initializationVariables(in)) {
    // Entries marked this way are only defaults: a value that Bootstrap has already given, such as
    // NATIVE_ENGINE, stays as it is.
    if (v.onlyWhenUndefined && vars.VariableDefined(v.name)) continue;
    vars.DefineVariable(v.name, v.value, kInitialization);
  }
}

// Both texts come from one clock reading, so the date and the time cannot fall on different sides
// of midnight. The formats follow the locale in facts_, which must have been read before.
std::pair<std::string, std::string> Interpreter::dateAndTime() const {
  std::time_t now = std::chrono::system_clock::to_time_t(parts_.desktop.loop().clock().wallNow());
  std::tm local{};
  localtime_r(&now, &local);
  LocaleFormats formats = localeFormats(facts_.localeId);
  return {formatLocalTime(formats.shortDate, local), formatLocalTime(formats.longTime, local)};
}

void Interpreter::defineDateAndTime() {
  ScriptVariables& vars = parts_.globals.variables;
  auto [date, time] = dateAndTime();
  vars.DefineVariable("DATE", date, kInitialization);
  vars.DefineVariable("TIME", time, kInitialization);
}

// Does nothing unless a .msp file lies beside the package under the same base name. It then finds
// the installed revision through the uninstall entry and loads the component state, shortcuts and
// parameters kept in that revision's cache folder.
void Interpreter::loadPatchData() {
  if (!parts_.fileHelpers.FileExistsAnsi(withExtension(packagePath_, ".msp"))) return;
  InstanceIdentity& identity = parts_.identity;
  // Saved because the identity carries the installed revision while the component state is loaded.
  // Both ways out below put this one back, and so must any new return.
  std::string revision = identity.revisionCode;
  identity.revisionCode.clear();
  RegistryHelpers registry(parts_.registry, parts_.viewMask);
  std::string key = std::string(kUninstallKey) + parts_.globals.variables.GetVariable("TITLE");
  // The user's entry is preferred, and the machine's is read only when the user's is missing or
  // empty.
  std::string command = registry.RegGetString(HKEY_CURRENT_USER, key, "UninstallString").value;
  if (command.empty())
    command = registry.RegGetString(HKEY_LOCAL_MACHINE, key, "UninstallString").value;
  std::string program = unquotedProgram(command);
  // The installed revision is the name of the cache folder of its program;
  // a folder of any other name is not a cache folder of ours.
  std::string installed = fileOfPath(RemoveBackslash(folderOfPath(program)));
  std::optional<std::string> folder = cacheFolderOf(installed);
  if (!folder) {
    identity.revisionCode = revision;
    return;
  }
  identity.revisionCode = installed;
  // Unlike the revision code, this one outlives the method: chooseLanguage uses it to find the
  // .lan file when the media cache mode is 3.
  identity.secondCacheGuid = installed;
  const std::string& cache = *folder;
  std::string name = packageFileBase();
  parts_.components.LoadComponentState(cache + name + ".dat", false, false);
  identity.installedSize += parts_.components.SelectedComponentsSize();
  // A file that throws or yields no text gives an empty list, so a damaged cache file does not
  // stop the run.
  auto linesOf = [&](const std::string& path) {
    std::optional<std::string> text;
    try {
      text = parts_.files.readFile(path);
    } catch (const std::exception&) {
    }
    return text ? TextList(Lookup::Plain, platform::text::splitLines(*text)) : TextList();
  };
  // Without the check a missing file would replace the list by an empty one. With it, the list
  // keeps what it held.
  if (parts_.fileHelpers.FileExistsAnsi(cache + name + ".lnk"))
    run_.shortcutList = linesOf(cache + name + ".lnk");
  if (parts_.fileHelpers.FileExistsAnsi(cache + name + ".par"))
    run_.ParameterList = linesOf(cache + name + ".par");
  identity.revisionCode = revision;
}

void Interpreter::removeStartupRegistryValues() {
  // A restart that the script asked for left the setup to start again once
  // (RunOnce) or at every logon (Run) under this name.
  const std::string& code = parts_.identity.productCode;
  // An empty code would make substr throw, and a code of one character would give an empty name,
  // which in the registry means the key's default value.
  if (code.size() < 2) return;
  // Skips the opening brace and takes the first group of the GUID: {6F9619FF-8B86-...} gives
  // 6F9619FF.
  std::string name = code.substr(1, 8);
  RegistryHelpers registry(parts_.registry, parts_.viewMask);
  for (auto root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    for (std::string_view key : {kRunOnceKey, kRunKey}) {
      if (registry.RegValueExists(root, key, name)) registry.RegRemoveValue(root, key, name);
    }
  }
}

// Gives each statement header a property set to FALSE and queues the same pair, name first and
// value second. Header 0A0B0C0D becomes A0A0B0C0D=FALSE.
void Interpreter::queueCommandHeaders() {
  ScriptEngineGlobals& globals = parts_.globals;
  // Holds the flag up for the length of the scan. The destructor lowers it even when a call in the
  // loop throws.
  struct ScanFlag {
    bool& flag;
    explicit ScanFlag(bool& f) : flag(f) { flag = true; }
    ~ScanFlag() { flag = false; }
  } scan(globals.headerScanFlag);
  for (std::size_t i = 0; i < globals.script.statementCount(); ++i) {
    std::string header = GetCommandHeader(globals, i);
    if (header.empty()) continue;
    parts_.installer.AddMsiProperty("A" + header, kFalseText);
    AddQueuedValue("A" + header);
    AddQueuedValue(kFalseText);
  }
}

// Settles LANGUAGE in steps, each overriding the last: the script's default if its translation
// exists, then the choice in the window, or for maintenance and patches the language stored with
// the installed copy. Returns false only when the user cancels.
bool Interpreter::chooseLanguage() {
  ScriptVariables& vars = parts_.globals.variables;
  const ScriptPayload& script = parts_.globals.script;
  run_.currentLanguage.clear();
  run_.loadedLanguage = kNoLanguageLoaded;
  // Defined empty at once, so that the early returns below still leave a LANGUAGE variable behind.
  vars.DefineVariable("LANGUAGE", "", kInitialization);
  // Without a support folder there are no translation files.
  std::string support = vars.supportFolder();
  if (support.empty() || !parts_.fileHelpers.FileExistsAnsi(support + script.title + ".mtx"))
    return true;

  std::vector<std::string> entries =
      parts_.fileHelpers.ListFiles(support + std::string(kTranslations) + "*", false);
  // Runs from the back, so that erasing an entry shifts only those already looked at. The test
  // before the decrement ends the loop at zero without wrapping the unsigned index.
  for (std::size_t i = entries.size(); i-- > 0;) {
    const std::string& entry = entries[i];
    // Map and Original are tables for loadTranslations, not languages. "shared" is sought in the
    // file name alone, because a support folder with that word in its path would otherwise lose
    // all its entries.
    if (platform::text::equalsNoCase(entry, support + std::string(kTranslations) + "Map") ||
        platform::text::equalsNoCase(entry, support + std::string(kTranslations) + "Original") ||
        fileOfPath(entry).find("shared") != std::string::npos) {
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (platform::text::equalsNoCase(
                   entry, support + std::string(kTranslations) + script.defaultLanguage)) {
      // The default counts only when its file is there. Otherwise the language stays empty and no
      // tables are loaded for it.
      run_.currentLanguage = script.defaultLanguage;
    }
  }
  if (entries.empty()) return true;

  bool maintenance = TextToBool(vars.GetVariable("MAINTENANCE"));
  bool patch = parts_.fileHelpers.FileExistsAnsi(withExtension(packagePath_, ".msp"));
  if (script.offersLanguageChoice() && !maintenance && !patch) {
    TSetLanguage window(parts_.desktop, parts_.messages);
    // Zero makes the first entry the last resort, while -1 marks that no entry matches the user's
    // own language. With German and Italian on offer, Italian as default and an English user,
    // these end as 1 and -1, so Italian is preselected.
    int remembered = 0;
    int selected = -1;
    std::string userLanguage = LcidToLanguageName(GetDefaultLcid(true, false));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      std::string language = ExtractExtNoDot(entries[i]);
      window.LangCombo.addItem(language);
      if (platform::text::equalsNoCase(language, script.defaultLanguage) && remembered == 0) {
        remembered = static_cast<int>(i);
      }
      if (selected < 0 && platform::text::equalsNoCase(language, userLanguage))
        selected = static_cast<int>(i);
    }
    window.LangCombo.setListIndex(selected >= 0 ? selected : remembered);
    // In a silent run the window is never shown, but the preselected entry is still taken below as
    // if the user had confirmed it.
    if (!vars.silentMode() && window.showModal() == TSetLanguage::kResultCancel) {
      window.unload();
      ExitScript();
      return false;
    }
    // Read before the window is unloaded, since the text belongs to its list.
    run_.currentLanguage = window.LangCombo.text();
    window.unload();
  }
  if (maintenance || patch) {
    const InstanceIdentity& identity = parts_.identity;
    // With media cache mode 3 the installed revision is the one loadPatchData found. If that is
    // empty, there is no cache folder and the language picked so far stands.
    std::string revision =
        script.mediaCacheMode == 3 ? identity.secondCacheGuid : identity.revisionCode;
    std::optional<std::string> cache = cacheFolderOf(revision);
    std::string lan = cache ? *cache + packageFileBase() + ".lan" : std::string();
    if (cache && parts_.fileHelpers.FileExistsAnsi(lan)) {
      try {
        std::vector<std::string> lines =
            platform::text::splitLines(parts_.files.readFile(lan).value_or(""));
        // The first line of the file is the language. A file that is unreadable or has no lines
        // changes nothing.
        if (!lines.empty()) run_.currentLanguage = lines.front();
      } catch (const std::exception&) {
      }
    }
  }
  vars.DefineVariable("LANGUAGE", run_.currentLanguage, kInitialization);
  return true;
}

// The list is flat, a name followed by its value, so the loop takes two at a time and ignores a
// last name without a value. Names are upper-cased before they are looked up.
void Interpreter::applyCommandLineOverrides() {
  ScriptVariables& vars = parts_.globals.variables;
  std::vector<std::string> overrides = vars.commandLineOverrides();
  for (std::size_t i = 0; i + 1 < overrides.size(); i += 2) {
    std::string name = platform::text::upper(overrides[i]);
    if (vars.VariableDefined(name)) {
      vars.SetVariable(name, overrides[i + 1], kInjectOverrideContext);
    } else {
      vars.DefineVariable(name, overrides[i + 1], kInjectOverrideContext);
    }
  }
}

// ---- Before every statement -------------------------------------------------

void Interpreter::refreshBeforeStatement() {
  // Copies what a script may have changed by setting a variable into the places that act on it, so
  // a new SILENT, TITLE or LANGUAGE takes effect from the next statement on.
  ScriptEngineGlobals& globals = parts_.globals;
  ScriptVariables& vars = globals.variables;
  globals.traceLogPath = vars.GetVariable("LOGGED");
  vars.setSilentMode(TextToBool(vars.GetVariable("SILENT")));
  parts_.view.setCaption(vars.GetVariable("TITLE"), titleOnlyFlag(vars.GetVariable("KOLVLOGO")));
  // Comes before defineCacheLinks, because an accepted override runs Bootstrap again and the links
  // must reflect what that leaves.
  applyCacheOverride();
  defineDateAndTime();
  run_.currentLanguage = vars.GetVariable("LANGUAGE");
  parts_.view.setLanguage(run_.currentLanguage);
  if (!run_.currentLanguage.empty() && run_.currentLanguage != run_.loadedLanguage) {
    // Noted before loading, so that a language whose files cannot be read is not tried again
    // before every statement.
    run_.loadedLanguage = run_.currentLanguage;
    loadTranslations();
  }
  defineCacheLinks();
}

// Tries a new OVERRIDECACHE once. Setting C:\Cache turns the variable into C:\Cache\, which is
// remembered, so the next refresh finds both equal and returns at once.
void Interpreter::applyCacheOverride() {
  ScriptVariables& vars = parts_.globals.variables;
  std::string wanted = vars.GetVariable("OVERRIDECACHE");
  if (wanted.empty() || wanted == run_.appliedCacheOverride) return;
  std::vector<std::string> created;
  if (!parts_.fileServices.ForceFolder(AddBackslash(wanted), created)) {
    // Emptying the variable makes the next refresh stop at the first check instead of trying the
    // same folder again.
    vars.SetVariable("OVERRIDECACHE", "", "Failed Cache Override");
    run_.appliedCacheOverride.clear();
    return;
  }
  vars.SetVariable("OVERRIDECACHE", AddBackslash(wanted), kInjectOverrideContext);
  parts_.instance.Bootstrap(packagePath_, run_.ParameterList);
  // Read back after Bootstrap rather than copied from above, so that the comparison uses the exact
  // text the variable now holds.
  run_.appliedCacheOverride = vars.GetVariable("OVERRIDECACHE");
  // The test made the folders; the cache makes them again when it is written.
  for (auto level = created.rbegin(); level != created.rend(); ++level) {
    try {
      parts_.files.removeFolder(RemoveBackslash(*level));
    } catch (const std::exception&) {
      // Not empty: it stays.
    }
  }
}

void Interpreter::loadTranslations() {
  std::string support = parts_.globals.variables.supportFolder();
  if (support.empty()) return;
  TranslationLists& lists = parts_.globals.translations;
  // Each pointer leads to the list in the globals that the file of the same row replaces. Every
  // row is read in its own try block, so one bad file does not keep the others from loading.
  const std::pair<TextList*, std::string> tables[] = {
      {&lists.scopes, std::string(kTranslations) + "Map"},
      {&lists.translatedTexts, std::string(kTranslations) + run_.currentLanguage},
      {&lists.sourceTexts, std::string(kTranslations) + "Original"},
      {&lists.keys, parts_.globals.script.title + ".mtx"},
  };
  // A table that cannot be read leaves the one in force.
  for (const auto& [list, file] : tables) {
    try {
      if (std::optional<std::string> text = parts_.files.readFile(support + file)) {
        *list = TextList(Lookup::Hashed, platform::text::splitLines(*text));
      }
    } catch (const std::exception&) {
    }
  }
  std::string messages = support + std::string(kSharedTranslations) + run_.currentLanguage;
  try {
    if (parts_.fileHelpers.FileExistsAnsi(messages))
      parts_.messages.LoadLanguageFile(parts_.files, messages);
  } catch (const std::exception&) {
  }
}

// Works out where the cached setup program and its folder are. It runs before every statement
// because ALLUSERS and TITLE, on which the answer depends, can change in between.
void Interpreter::defineCacheLinks() {
  ScriptVariables& vars = parts_.globals.variables;
  std::string link;
  std::string engineCache;
  if (parts_.globals.script.mediaCacheMode != 3) {
    // No cache folder without a revision that can name one.
    if (isGuidText(parts_.identity.revisionCode)) {
      engineCache = parts_.instance.GetInstallerCacheRoot(TextToBool(vars.GetVariable("ALLUSERS"))) +
                    parts_.identity.revisionCode + "\\";
      link = engineCache + fileOfPath(parts_.startup.programPath);
    }
  } else {
    // The sources stay in the source folder: the installed instance's
    // uninstall entry says where its cache is.
    bool machine = TextToBool(vars.GetVariable("ALLUSERS")) || !facts_.platformNt;
    RegistryHelpers registry(parts_.registry, parts_.viewMask);
    std::string key = std::string(kUninstallKey) + vars.GetVariable("TITLE");
    link = unquotedProgram(
        registry
            .RegGetString(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, key, "UninstallString")
            .value);
    engineCache = folderWithSeparator(link);
  }
  // Defined even when nothing was found, so that links from an earlier refresh do not linger.
  vars.DefineVariable("UNINSTALLLINK", link, kInitialization);
  vars.DefineVariable("ENGINECACHE", engineCache, kInitialization);
}

}  // namespace setup

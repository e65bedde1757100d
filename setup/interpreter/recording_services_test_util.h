/*
 * Stands in for the machine, the engines and the wizard while interpreter tests run. A test sets
 * answer fields, runs the code and compares the noted lines; some fields are functions that run
 * inside a call, so the test can look at or change state midway. Some methods answer without
 * noting anything, so a missing line does not prove that no call was made. The engine, dialog and
 * wizard fakes each keep their own list, so order is known within one object but not between them.
 * Nothing locks, so calls must not overlap on several threads.
 */
#pragma once
// Recording fakes of what the interpreter calls of the engines (one fake for
// all their interfaces, so the calls keep their order), the wizard and its
// runtime: each call is noted as a line ("Bootstrap", "Progress text 0 100
// 5"...), trace lines apart; answers are plain fields.

#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "setup/interpreter/assembly_cache_tools.h"
#include "setup/interpreter/component_services.h"
#include "setup/interpreter/dialog_services.h"
#include "setup/interpreter/engine_services.h"
#include "setup/interpreter/file_services.h"
#include "setup/interpreter/installer_services.h"
#include "setup/interpreter/instance_services.h"
#include "setup/interpreter/media_request.h"
#include "setup/interpreter/native_engine_services.h"
#include "setup/interpreter/native_log_services.h"
#include "setup/interpreter/package_run_services.h"
#include "setup/interpreter/pin_option_timer.h"
#include "setup/interpreter/system_helper_services.h"
#include "setup/interpreter/system_queries.h"
#include "setup/interpreter/taskbar_services.h"
#include "setup/interpreter/wizard_port.h"

namespace setup {

// One object can be passed wherever any of these interfaces is wanted, and calls made through
// different interfaces then land in one list in the order they happened.
class RecordingEngineServices : public EngineServices,
                                public InstanceServices,
                                public ComponentServices,
                                public FileServices,
                                public InstallerServices,
                                public TaskbarServices,
                                public SystemQueries,
                                public SystemHelperServices,
                                public NativeLogServices,
                                public AssemblyCacheTools,
                                public NativeEngineServices,
                                public PinOptionTimerPort,
                                public PackageRunServices {
 public:
  // Kept out of `calls` so that added or reworded trace lines do not disturb a comparison of the
  // calls.
  std::vector<std::string> trace;
  std::vector<std::string> calls;
  /// What Bootstrap does besides being noted.
  std::function<void()> onBootstrap;
  // Answers both IsAllUsersDefault and CachedSetupDataIsAllUsers, so the two cannot differ in a
  // test.
  bool allUsers = true;
  std::string cacheRoot = "C:\\ProgramData\\";
  bool forceFolderWorks = true;
  // Answers both SelectedComponentsSize and GetSpaceRequired, so the space needed always equals
  // the selected size.
  std::uint64_t selectedSize = 0;
  /// The long and short forms the system queries give; a path not listed
  /// answers as itself.
  std::map<std::string, std::string> longPaths, shortPaths;
  /// The machine the other system queries describe (noted when asked).
  OsVersionInfo osVersion{true, 10, 0, 0};
  std::pair<std::string, std::string> registeredOwner{"Tester", ""};
  // One switch for IsProcessElevated, IsUserAdmin and IsAdministratorsMember; the other group
  // queries have fixed answers.
  bool administrator = true;
  // Keyed by the number GetSpecialFolder is asked for; one that is not listed gives empty text.
  std::map<int, std::string> specialFolders;
  // The path must be spelled exactly as the caller passes it, case included; an unlisted one gives
  // a default FileVersionNumbers.
  std::map<std::string, FileVersionNumbers> fileVersions;
  bool serverOs = false;
  MemoryStatus memory;
  std::pair<int, int> screenSize{1920, 1080};
  int displayColors = 32;
  std::int64_t physicalMemoryMB = 16384;
  std::string internetExplorerVersion;
  // Keyed by the index GetSystemMetrics is asked for; an unlisted one answers 0.
  std::map<int, int> systemMetrics;
  int screenDpi = 96;
  bool vmware = false;
  bool virtualPc = false;
  std::string baseBoard;
  /// What GetProductInstallState answers.
  int productState = -1;
  /// The environment of ExpandEnvironmentText ("%NAME%" exactly as listed).
  std::map<std::string, std::string> environment;
  bool registerWorks = true;
  /// Runs inside RegisterLibrary (to look at the run's state meanwhile).
  std::function<void()> onRegister;
  std::string nativeLogBase = "C:\\ProgramData\\rev\\product";
  bool nativeLogInstalled = false;
  /// The log bases EnsureNativeLogFiles answers true for.
  std::vector<std::string> preparedLogBases;
  /// The exit codes of the assembly-cache tool runs, in order; 0 after them.
  std::deque<int> toolCodes;
  /// The statements handed to the native engine, and its answer.
  std::vector<NativeStatementRequest> nativeRequests;
  // When false, InstallNativeStatement also fills in the request's failure text.
  bool nativeWorks = true;
  /// What RelocateInstallerCache raises ("": the block is fetched), and
  /// the last block it was asked for.
  std::string mediaError;
  MediaBlockRequest lastMediaRequest;
  /// The package runs: what the Windows Installer run answers (and the
  /// runs it was given), the native jobs' answers by job name (a job not
  /// listed is done), whether the spooler runs them, the engine's last
  /// error, its restart flag and the edited package copy.
  int installerResult = 1;
  // Copied to the caller's error text on each run, whatever installerResult says, so set the two
  // to match.
  std::string installerError;
  std::vector<WindowsInstallerRun> installerRuns;
  std::map<std::string, int> nativeJobResults;
  // The return value of RunNativeJob, separate from the job's result, which is filled in even when
  // this is false.
  bool spoolerWorks = true;
  std::string nativeLastError;
  bool nativeRebootFlag = false;
  std::string editedPackagePath;
  /// The GUIDs NewGuidTextUpper gave so far.
  int guidsGiven = 0;

  void AppendTraceLine(std::string_view line) override { trace.emplace_back(line); }
  void Bootstrap(std::string_view packagePath, TextList&) override {
    // Noted before the hook runs, so calls the hook causes follow this line in the list.
    calls.push_back("Bootstrap " + std::string(packagePath));
    if (onBootstrap) onBootstrap();
  }
  bool IsAllUsersDefault() override { return allUsers; }
  std::string GetInstallerCacheRoot(bool) override { return cacheRoot; }
  bool CachedSetupDataIsAllUsers(std::string_view) override { return allUsers; }
  // `created` is left as it came in, so the caller sees no newly made folders even when the answer
  // is true.
  bool ForceFolder(std::string_view path, std::vector<std::string>& created) override {
    calls.push_back("ForceFolder " + std::string(path));
    return forceFolderWorks;
  }
  void SetNtfsCompression(std::string_view path, bool on) override {
    calls.push_back("Compress " + std::string(path) + (on ? " on" : " off"));
  }
  void ClearComponents() override { calls.push_back("ClearComponents"); }
  void DefineComponent(std::string_view name, std::string_view, bool state) override {
    calls.push_back("DefineComponent " + std::string(name) + (state ? " TRUE" : " FALSE"));
  }
  // The last flag is dropped: two calls that differ just in it leave the same line.
  void LoadComponentState(std::string_view file, bool merge, bool) override {
    calls.push_back("LoadComponentState " + std::string(file) + (merge ? " merge" : ""));
  }
  std::uint64_t SelectedComponentsSize() override { return selectedSize; }
  // The ending tells both flags: full off and noCacheLine on gives "SaveComponentState" with the
  // file, then "tail selections".
  void SaveComponentState(std::string_view file, bool noCacheLine, bool full) override {
    calls.push_back("SaveComponentState " + std::string(file) + (full ? " full" : " tail") +
                    (noCacheLine ? " selections" : ""));
  }
  // Answers -1 for every name, including one passed to DefineComponent before, because no
  // component is remembered.
  int IndexOfComponent(std::string_view) override { return -1; }
  void SetComponentState(std::string_view name, bool state) override {
    calls.push_back("SetComponentState " + std::string(name) + (state ? " TRUE" : " FALSE"));
  }
  bool GetComponentState(std::string_view) override { return false; }
  std::int64_t GetComponentSize(std::string_view) override { return 0; }
  std::int64_t GetSpaceRequired() override { return static_cast<std::int64_t>(selectedSize); }
  bool RelocateInstallerCache(MediaBlockRequest& request) override {
    calls.push_back("RelocateInstallerCache " + request.block);
    // Copied before the throw, so a test can look at the request even when the call fails.
    lastMediaRequest = request;
    if (!mediaError.empty()) throw std::runtime_error(mediaError);
    return true;
  }
  std::string NewGuidTextUpper() override {
    // The text is 38 characters, 36 plus the two braces, and the last place holds the terminator.
    char text[39];
    // The counter fills the last group, padded to 12 digits, so values are distinct and
    // predictable: the first call ends in 000000000001, the second in 000000000002.
    std::snprintf(text, sizeof text, "{00000000-0000-4000-8000-%012d}", ++guidsGiven);
    return text;
  }
  bool InstallNativeStatement(NativeStatementRequest& request) override {
    calls.push_back("InstallNativeStatement " + request.kind);
    // Set before the request is copied into nativeRequests, so the recorded copy holds the failure
    // text too.
    if (!nativeWorks) request.failure = "the action failed";
    nativeRequests.push_back(request);
    return nativeWorks;
  }
  void RunNativeRollback() override { calls.push_back("RunNativeRollback"); }
  void EnablePinOptionTimer() override { calls.push_back("EnablePinOptionTimer"); }
  int RunWindowsInstaller(const WindowsInstallerRun& run, std::string& errorText) override {
    calls.push_back(std::string("RunWindowsInstaller ") + (run.patch ? "patch " : "") +
                    run.packagePath);
    installerRuns.push_back(run);
    // Assigned outright, so text the caller had there is replaced even when installerError is
    // empty.
    errorText = installerError;
    return installerResult;
  }
  bool RunNativeJob(std::string_view job, int& result) override {
    calls.push_back("NativeJob " + std::string(job));
    auto found = nativeJobResults.find(std::string(job));
    // A job that is not listed answers 1. List a job with another number to script a different
    // outcome.
    result = found == nativeJobResults.end() ? 1 : found->second;
    return spoolerWorks;
  }
  bool RunDelayedNativeInstall(int& result) override {
    // Runs through RunNativeJob, so it is noted as "NativeJob DELAYEDINSTALL" and its answer is
    // listed under DELAYEDINSTALL in nativeJobResults.
    return RunNativeJob("DELAYEDINSTALL", result);
  }
  std::string NativeLastError() override { return nativeLastError; }
  bool NativeRebootFlag() override { return nativeRebootFlag; }
  std::string EditedPackagePath() override { return editedPackagePath; }
  // The parameter hides the field of the same name: the line shows what the caller passed, not the
  // preset answer.
  void WriteSwidTags(bool allUsers) override {
    calls.push_back(std::string("WriteSwidTags") + (allUsers ? " all users" : ""));
  }
  void DeleteSwidTags() override { calls.push_back("DeleteSwidTags"); }
  void AddMsiProperty(std::string_view name, std::string_view value) override {
    calls.push_back("AddMsiProperty " + std::string(name) + "=" + std::string(value));
  }
  void SetShortcutTexts(const std::string& package,
                        const std::vector<std::string>& triples) override {
    // Notes the number of strings in the vector and not their content, so six strings are written
    // as 6.
    calls.push_back("SetShortcutTexts " + package + " " + std::to_string(triples.size()));
  }
  void SetProgIdTexts(const std::string& package,
                      const std::vector<std::string>& triples) override {
    calls.push_back("SetProgIdTexts " + package + " " + std::to_string(triples.size()));
  }
  // With neither flag the line is plain "Taskbar", which is how a return to the normal state
  // shows.
  void UpdateTaskbarProgressState(bool paused, bool error) override {
    calls.push_back(std::string("Taskbar") + (paused ? " paused" : "") + (error ? " error" : ""));
  }
  std::string GetLongPathText(std::string_view path) override {
    // Notes the path as asked, not the answer, so the line is the same whether or not longPaths
    // lists it.
    calls.push_back("GetLongPathText " + std::string(path));
    auto found = longPaths.find(std::string(path));
    return found == longPaths.end() ? std::string(path) : found->second;
  }
  std::string GetComputerNameText() override { return noted("GetComputerNameText", "TESTPC"); }
  std::string GetCurrentUserOrDomain(bool name) override {
    return noted("GetCurrentUserOrDomain", name ? "Tester" : "TESTPC");
  }
  std::pair<std::string, std::string> GetRegisteredOwner() override {
    return noted("GetRegisteredOwner", registeredOwner);
  }
  bool IsProcessElevated() override { return noted("IsProcessElevated", administrator); }
  bool IsUserAdmin() override { return noted("IsUserAdmin", administrator); }
  bool IsAdministratorsMember() override { return noted("IsAdministratorsMember", administrator); }
  // Fixed answers: the user is in the Users group and in neither Guests nor Power Users, whatever
  // `administrator` says.
  bool IsUsersMember() override { return noted("IsUsersMember", true); }
  bool IsGuestsMember() override { return noted("IsGuestsMember", false); }
  bool IsPowerUsersMember() override { return noted("IsPowerUsersMember", false); }
  OsVersionInfo GetOsVersionInfo() override { return noted("GetOsVersionInfo", osVersion); }
  bool IsWindowsMeOr2000OrLater() override { return noted("IsWindowsMeOr2000OrLater", true); }
  SystemLanguage GetSystemLanguage() override {
    return noted("GetSystemLanguage", SystemLanguage{"English", 0x0409});
  }
  int GetDisplayColors() override { return noted("GetDisplayColors", displayColors); }
  std::pair<int, int> GetScreenSize() override { return noted("GetScreenSize", screenSize); }
  // The flag is neither noted nor used, so both forms of the query give the same numbers.
  MemoryStatus GetMemoryStatus(bool) override { return noted("GetMemoryStatus", memory); }
  // Always empty text, unlike the boot folder, which is always "C:\".
  std::string GetFirstCdromDrive() override { return noted("GetFirstCdromDrive", std::string()); }
  std::string GetBootDir() override { return noted("GetBootDir", std::string("C:\\")); }
  std::string GetSpecialFolder(int csidl) override {
    auto found = specialFolders.find(csidl);
    return noted("GetSpecialFolder " + std::to_string(csidl),
                 found == specialFolders.end() ? std::string() : found->second);
  }
  FileVersionNumbers GetFileVersionNumbers(std::string_view path) override {
    auto found = fileVersions.find(std::string(path));
    return noted("GetFileVersionNumbers " + std::string(path),
                 found == fileVersions.end() ? FileVersionNumbers{} : found->second);
  }
  std::string GetShortPathText(std::string_view path) override {
    calls.push_back("GetShortPathText " + std::string(path));
    auto found = shortPaths.find(std::string(path));
    return found == shortPaths.end() ? std::string(path) : found->second;
  }
  bool IsServerOS() override { return noted("IsServerOS", serverOs); }
  std::int64_t GetPhysicalMemoryMB() override {
    return noted("GetPhysicalMemoryMB", physicalMemoryMB);
  }
  std::string GetInternetExplorerVersion() override {
    return noted("GetInternetExplorerVersion", internetExplorerVersion);
  }
  int GetSystemMetrics(int index) override {
    auto found = systemMetrics.find(index);
    return noted("GetSystemMetrics " + std::to_string(index),
                 found == systemMetrics.end() ? 0 : found->second);
  }
  int GetScreenDpi() override { return noted("GetScreenDpi", screenDpi); }
  bool RunningUnderVMware() override { return noted("RunningUnderVMware", vmware); }
  bool RunningUnderVirtualPC() override { return noted("RunningUnderVirtualPC", virtualPc); }
  std::string GetBaseBoardText() override { return noted("GetBaseBoardText", baseBoard); }
  // Expands from the map alone and notes no call. A name that is not listed stays in the text with
  // its percent signs.
  std::string ExpandEnvironmentText(std::string_view text) override {
    std::string out(text);
    for (const auto& [name, value] : environment) {
      // Searches from the front again after each replacement, so repeated names are handled and
      // text inside a value is searched too. A listed value must therefore not contain its own
      // "%NAME%", or the loop would not end.
      for (std::size_t at; (at = out.find("%" + name + "%")) != std::string::npos;)
        out.replace(at, name.size() + 2, value);
    }
    return out;
  }
  bool ShutdownWindows(std::uint32_t exitFlags) override {
    calls.push_back("ShutdownWindows " + std::to_string(exitFlags));
    return true;
  }
  bool RegisterLibrary(std::string_view file, bool registering) override {
    calls.push_back("RegisterLibrary " + std::string(file) +
                    (registering ? " register" : " unregister"));
    // Runs before registerWorks is read, so the hook can also decide the answer of this very call.
    if (onRegister) onRegister();
    return registerWorks;
  }
  std::string GetNativeLogBase() override { return nativeLogBase; }
  // `create` is noted but adds nothing: the answer depends on whether preparedLogBases already
  // lists this base, spelled exactly the same.
  bool EnsureNativeLogFiles(std::string_view base, bool create) override {
    calls.push_back("EnsureNativeLogFiles " + std::string(base) + (create ? " create" : ""));
    for (const std::string& prepared : preparedLogBases)
      if (prepared == base) return true;
    return false;
  }
  std::string FlushNativeLog(std::string_view base) override {
    calls.push_back("FlushNativeLog " + std::string(base));
    return {};
  }
  int GetProductInstallState(std::string_view productCode) override {
    return noted("GetProductInstallState " + std::string(productCode), productState);
  }
  // Not noted, unlike the load and save of the log beside it.
  bool NativeLogInstalled() override { return nativeLogInstalled; }
  void LoadNativeLog() override { calls.push_back("LoadNativeLog"); }
  void SaveNativeLog() override { calls.push_back("SaveNativeLog"); }
  // Writes no file. The fixed path differs from the one WriteGacTool gives, so a later
  // RemoveAssemblies line shows which tool was used.
  std::string WriteGacToolV4() override {
    calls.push_back("WriteGacToolV4");
    return "C:\\Temp\\kiv1\\mgacy.exe";
  }
  std::string WriteGacTool() override {
    calls.push_back("WriteGacTool");
    return "C:\\Temp\\kiv1\\mgac.exe";
  }
  int RemoveAssembliesWithGacTool(std::string_view package, std::string_view tool) override {
    calls.push_back("RemoveAssemblies " + std::string(package) + " " + std::string(tool));
    // With toolCodes holding 5 and 3, the first run answers 5, the second 3 and later ones 0. The
    // empty test is needed because front() on an empty deque is undefined.
    if (toolCodes.empty()) return 0;
    int code = toolCodes.front();
    toolCodes.pop_front();
    return code;
  }

 private:
  /// Notes the query and gives its answer.
  template <typename T>
  T noted(std::string call, T answer) {
    // The answer arrives by value, already worked out before this line is added, so the caller
    // gets a copy and the preset field is not exposed.
    calls.push_back(std::move(call));
    return answer;
  }
};

// Keeps its own list, apart from the engine fake's, and answers from trayShows and cancelled.
class RecordingDialogServices : public DialogServices {
 public:
  std::vector<std::string> calls;
  void ReportWorkerProgress(std::string_view text, std::int64_t minimum, std::int64_t maximum,
                            std::int64_t position) override {
    // The numbers stand in the order minimum, maximum, position: "Progress Copying 0 100 5" is
    // position 5 of 100.
    calls.push_back("Progress " + std::string(text) + " " + std::to_string(minimum) + " " +
                    std::to_string(maximum) + " " + std::to_string(position));
  }
  void HideTrayIcon() override { calls.push_back("HideTrayIcon"); }
  /// The calls without the tray icon hidden as the run ends.
  std::vector<std::string> callsBeforeTheEnd() const {
    // Works on a copy, so `calls` stays complete. One trailing HideTrayIcon is dropped; an earlier
    // one stays, since it came from the run itself.
    std::vector<std::string> out = calls;
    if (!out.empty() && out.back() == "HideTrayIcon") out.pop_back();
    return out;
  }
  /// What ShowTrayIcon answers.
  bool trayShows = true;
  bool ShowTrayIcon(std::string_view hint) override {
    calls.push_back("ShowTrayIcon " + std::string(hint));
    return trayShows;
  }
  void ShowTrayBalloon(std::string_view title, std::string_view text, int iconKind, int seconds,
                       std::string_view hint) override {
    // Fields are split by "|" because title, text and hint may contain spaces; an empty hint
    // leaves a trailing "|".
    calls.push_back("Balloon " + std::string(title) + "|" + std::string(text) + "|" +
                    std::to_string(iconKind) + "|" + std::to_string(seconds) + "|" +
                    std::string(hint));
  }
  void HidePageInTray(std::uint32_t window) override {
    calls.push_back("HidePageInTray " + std::to_string(window));
  }
  void RestorePageFromTray(std::uint32_t window) override {
    calls.push_back("RestorePageFromTray " + std::to_string(window));
  }
  void HideTrayOverlay() override { calls.push_back("HideTrayOverlay"); }
  /// What PumpDialogProgress answers.
  bool cancelled = false;
  // The parameters come as position, maximum, minimum, but the line puts them as minimum, maximum,
  // position to match the Progress lines.
  bool PumpDialogProgress(std::string_view text, bool record, std::int64_t position,
                          std::int64_t maximum, std::int64_t minimum) override {
    calls.push_back("Pump " + std::string(text) + (record ? " record " : " ") +
                    std::to_string(minimum) + " " + std::to_string(maximum) + " " +
                    std::to_string(position));
    // Stays the same for every pump until the test changes the field.
    return cancelled;
  }
};

// Plays the user: modal pages are answered from a script the test fills in, and no window is made.
class FakeWizard : public WizardPort {
 public:
  std::vector<std::string> calls;
  // Changes through setCurrentPageWindow or by the test itself; showing or hiding a page leaves it
  // alone.
  PageWindow window = 0;

  void InitDialogRuntime(const std::string& folder) override { calls.push_back("Init " + folder); }
  /// A page file whose name holds this text fails to preload.
  std::string failingPage;

  PageWindow PreloadWizardDialog(const std::string& key, const std::string& pageFile) override {
    // Noted before the failure test, so a page that fails to preload still appears in the list.
    calls.push_back("Preload " + key + " " + pageFile);
    // The empty test matters: find with empty text matches at position 0, which would make every
    // page fail.
    if (!failingPage.empty() && pageFile.find(failingPage) != std::string::npos)
      throw WizardError("Invalid stream format: " + pageFile);
    return 0;
  }
  /// The answers of the modal shows in turn (then NEXT), with the clicked
  /// control's name for kPageCustom; a non-modal show answers
  /// `modelessWindow`.
  std::vector<std::pair<int, std::string>> answers;
  PageWindow modelessWindow = 0;
  int ShowWizardDialog(const std::string& key, std::string& clicked, bool modal) override {
    calls.push_back((modal ? "Show " : "ShowModeless ") + key);
    // A non-modal show returns here, so it uses up no scripted answer and leaves `clicked` alone.
    if (!modal) return static_cast<int>(modelessWindow);
    // When the script has run out, `clicked` keeps what the caller had in it.
    if (answers.empty()) return kPageNext;
    // Copies the pair, because the erase on the next line destroys the front element.
    auto [answer, name] = answers.front();
    answers.erase(answers.begin());
    // Overwritten for any scripted answer, so a pair with an empty name clears the caller's text.
    clicked = name;
    return answer;
  }
  void PrepareWizardDialog(const std::string& key) override { calls.push_back("Prepare " + key); }
  void ReleaseWizardDialog(const std::string& key) override { calls.push_back("Release " + key); }
  void HideWizardDialog(const std::string& key) override { calls.push_back("Hide " + key); }
  void FreeDialogRuntime() override { calls.push_back("Free"); }
  // Always empty, even after a page was shown, because the fake does not track the current page.
  std::string GetCurrentDialogKey() const override { return {}; }
  PageWindow currentPageWindow() const override { return window; }
  // Not noted in calls; a test checks the effect through `window`.
  void setCurrentPageWindow(PageWindow w) override { window = w; }
};

}  // namespace setup

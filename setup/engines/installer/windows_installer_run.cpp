/*
 * Carries out one Windows Installer run (install, advertise, patch or remove) on a job thread and
 * turns its outcome into a run result and an error text. RunWindowsInstaller starts a Job, which
 * settles the folders, writes the hand-off file, edits the package, builds the command line, calls
 * the installer and takes its result. Order matters: the folders must be final before the file and
 * the command line name them, and the external handler must be set before the installing call.
 * Message boxes and shortcut passes are handed to the main thread through the job's synchronize.
 * The cancel flag in the variable store is shared: it is reset before the job, read between tries,
 * and read again when the result is chosen.
 */
#include "setup/engines/installer/windows_installer_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/forms/prompter.h"
#include "platform/machine/os_facts.h"
#include "platform/text/casefold.h"
#include "platform/winpath/file_system.h"
#include "setup/engines/installer/msi_package_edits.h"
#include "setup/engines/installer/windows_installer_api.h"
#include "setup/engines/jobs/job_protocol.h"
#include "setup/engines/shell/shortcut_pinning.h"
#include "setup/engines/system/installer_cache.h"
#include "setup/interpreter/instance_identity.h"
#include "setup/interpreter/script_view.h"
#include "setup/interpreter/taskbar_services.h"
#include "setup/script/engine_globals.h"
#include "setup/system/file_helpers.h"
#include "setup/system/locale_formats.h"
#include "setup/system/shell_folders.h"
#include "setup/system/wow64.h"
#include "setup/variables/comma_text.h"
#include "setup/variables/runtime_messages.h"
#include "setup/variables/secret_values.h"
#include "setup/variables/value_text.h"
#include "setup/variables/worker_progress.h"

namespace setup {
namespace {

constexpr std::string_view kInstallerProgressText = "Windows Installer";
constexpr int kGeneralFailureMessage = 19;
/// The log mode: every kind from fatal exit to terminate but files in use,
/// which for a log asks for the property dump, verbose and extra output.
constexpr std::uint32_t kMsiLogMode = 0x3FDF;
// Append (1) plus flush every line (2), so what the log file already holds is kept.
constexpr std::uint32_t kMsiLogAppendAndFlush = 3;
/// No user interface of the installer's own, source resolution only.
constexpr std::uint32_t kMsiUiNoneSourceResOnly = 0x102;
// Bits 0 to 14 without bit 5: the handler gets the kinds from fatal exit to show dialog but not
// files in use. The restart manager's kind 0x19 would be bit 25 and is outside the filter as well.
constexpr std::uint32_t kMsiUiFilter = 0x7FDF;

// Inner double quotes are doubled, as the installer's command line wants them: a"b becomes "a""b",
// and an empty value becomes "".
std::string quotedMsiValue(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

/// A value the installer's command line can only take quoted: one holding
/// a blank, a tab or a double quote would otherwise end early or open a
/// quoted text, and what follows it would be read as properties of its own.
bool needsMsiQuotes(std::string_view value) {
  return value.find_first_of(" \t\"") != std::string_view::npos;
}

// The piece ends in a blank so that pieces can simply be appended one after another. `quote` can
// only add quotes: a folder that needs them gets them even when the caller passes false.
std::string msiFolderProperty(std::string_view name, std::string_view folder, bool quote) {
  quote = quote || needsMsiQuotes(folder);
  return std::string(name) + "=" + (quote ? quotedMsiValue(folder) : std::string(folder)) + " ";
}

// Only the exact text "TRUE" selects the machine-wide install; anything else, "true" included,
// writes an empty ALLUSERS.
std::string allUsersPiece(const std::string& allUsers) {
  return allUsers == "TRUE" ? "ALLUSERS=1 " : "ALLUSERS=\"\" ";
}

/// The value with its line breaks (CR LF, CR or LF) written "$NEWLINE$", so
/// that it stays one line of the hand-off file.
std::string oneLineValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\r' || value[i] == '\n') {
      out += "$NEWLINE$";
      // CR LF is one break: skipping the LF keeps "a", CR, LF, "b" from becoming two markers.
      if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
    } else {
      out += value[i];
    }
  }
  return out;
}

/// The folder of a path with its trailing separator ("" for none); a host
/// path ("/srv/kit/data") parts at "/" as well.
std::string folderWithBackslash(std::string_view path) {
  // The separator itself stays, so "C:\kit\app.msi" gives "C:\kit\".
  std::size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

/// The path without its drive part ("C:" or "\\server\share").
std::string withoutDrive(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') return std::string(path.substr(2));
  if (path.substr(0, 2) == "\\\\") {
    // The search starts behind the two leading backslashes: in "\\srv\pub\kit" the server ends at
    // 5 and the share at 9, which leaves "\kit". A bare "\\srv\pub" has nothing behind the share
    // and gives "".
    std::size_t server = path.find('\\', 2);
    std::size_t share = server == std::string_view::npos ? server : path.find('\\', server + 1);
    return share == std::string_view::npos ? std::string() : std::string(path.substr(share));
  }
  return std::string(path);
}

// Recognises the same two forms that withoutDrive strips.
bool hasDrivePart(std::string_view path) {
  return (path.size() >= 2 && path[1] == ':') || path.substr(0, 2) == "\\\\";
}

// One line of a pin list, "shortcut|letters|fallback". The letters looked for are '7', 'X' and
// '8'; an entry without letters asks for no pinning.
struct PinEntry {
  std::string shortcut;
  std::string letters;
  std::string fallback;
};

// Missing parts stay empty: "a.lnk|7X" has letters but no fallback, and a line without a bar is
// all shortcut. Any further bar belongs to the fallback.
PinEntry splitPinEntry(const std::string& line) {
  PinEntry e;
  std::size_t first = line.find('|');
  e.shortcut = line.substr(0, first);
  if (first == std::string::npos) return e;
  std::size_t second = line.find('|', first + 1);
  e.letters =
      line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  if (second != std::string::npos) e.fallback = line.substr(second + 1);
  return e;
}

// Takes out one occurrence at most and leaves the letters alone when there is none.
void removeFirst(std::string& letters, char c) {
  if (std::size_t at = letters.find(c); at != std::string::npos) letters.erase(at, 1);
}

}  // namespace

// Every piece ends in a blank, and the piece naming the action is put in front of the common ones.
// A first install for all users therefore starts "ADDLOCAL=ALL ALLUSERS=1 ".
std::string BuildMsiCommandLine(const MsiCommandInputs& in) {
  std::string line = allUsersPiece(in.allUsers);
  if (in.disableRollback) line += "DISABLEROLLBACK=1 ";
  if (in.disableRestartManager) line += "MSIRESTARTMANAGERCONTROL=Disable ";
  // The folders shared by install and removal. The source list is pasted as it stands, so the
  // caller must have quoted it already. REBOOT=R keeps the installer from restarting the machine
  // itself; the need for a restart comes back in the result instead.
  auto tail = [&] {
    line += msiFolderProperty("SRCDIR", in.dataFolder, in.quoteData);
    line += "SOURCELIST=" + in.sourceList + " ";
    line += msiFolderProperty("MEDIAPACKAGEPATH", in.mediaFolder, in.quoteData);
    line += "REBOOT=R ";
  };
  switch (in.mode) {
    case MsiCommandInputs::Mode::Patch:
      // A patch names its own source folder under both properties and leaves out the tail, whose
      // SRCDIR would be the data folder.
      line = "ADDLOCAL=ALL " + line;
      line += msiFolderProperty("SRCDIR", in.patchSource, in.quoteData);
      line += msiFolderProperty("SRCDIREX", in.patchSource, in.quoteData);
      break;
    case MsiCommandInputs::Mode::Install:
      // The ARP properties hide the package's own entry in the list of installed programs and
      // switch off its remove, modify and repair choices. The location is quoted in every case, so
      // it needs no check for blanks.
      line +=
          "ARPSYSTEMCOMPONENT=1 ARPNOREMOVE=1 ARPNOMODIFY=1 ARPNOREPAIR=1 "
          "ARPINSTALLLOCATION=" +
          quotedMsiValue(in.installLocation) + " ";
      // A product that is already there is reinstalled, unless it was only advertised: then its
      // features are installed locally and ADVERTISE is emptied. `advertise` counts only when the
      // product is not installed. In REINSTALLMODE, the "v" makes the installer run from the given
      // package and cache it anew.
      if (in.installed)
        line = (in.advertisedInstall ? "ADDLOCAL=ALL ADVERTISE=\"\" "
                                     : "REINSTALL=ALL REINSTALLMODE=vomus ") +
               line;
      else
        line = (in.advertise ? "ADVERTISE=ALL " : "ADDLOCAL=ALL ") + line;
      tail();
      break;
    case MsiCommandInputs::Mode::Remove:
      line = "REMOVE=ALL " + line;
      line += allUsersPiece(in.allUsers) + "REMOVE=ALL ";
      tail();
      break;
  }
  return line;
}

// Each record takes exactly three lines: name, value and the end mark "$ex". A line break inside a
// name or value would shift all that follows, hence oneLineValue.
std::string MsiHandOffText(const std::vector<MsiHandOffRecord>& records) {
  std::string text;
  for (const MsiHandOffRecord& r : records)
    text += oneLineValue(r.name) + "\r\n" + oneLineValue(r.value) + "\r\n$ex\r\n";
  return text;
}

// The functions keep references to the facts, files, wow64, clock and view, so these must outlive
// the returned host. The platform flag and the version numbers are copied at once.
MsiRunHost localInstallerHost(const platform::machine::OsFacts& facts,
                              platform::winpath::FileSystem& files, const Wow64& wow64,
                              const platform::loop::Clock& clock, const ScriptView& view,
                              std::function<void(std::string_view)> traceLine) {
  MsiRunHost host;
  host.tempFolder = [&facts, &files] {
    std::string folder = defaultTempFolder(facts);
    try {
      files.createFolders(folder);
    } catch (const std::exception&) {
      // The temporary folder is named whether or not it can be used.
    }
    return AddBackslash(folder);
  };
  // No shortening takes place here: an existing folder is its own short form, and a missing one
  // gives "", which shortFolder takes as "keep the long form and quote it".
  host.shortPath = [&files](const std::string& folder) {
    return files.fileInfo(RemoveBackslash(folder)) ? folder : std::string();
  };
  host.platformText = [&wow64] { return wow64.platform(); };
  host.traceLine = std::move(traceLine);
  host.wizardCaption = [&view] { return view.wizardCaption(); };
  host.nowText = [&facts, &clock] {
    LocaleFormats formats = localeFormats(facts.localeId);
    std::time_t t = std::chrono::system_clock::to_time_t(clock.wallNow());
    std::tm local{};
    // The reentrant form, since the trace header asks for the time from the job thread.
    localtime_r(&t, &local);
    return formatLocalTime(formats.shortDate, local) + " " +
           formatLocalTime(formats.longTime, local);
  };
  host.accountName = [&facts] {
    // Without a user domain the account is named by its computer.
    return GetCurrentAccountName(facts.userDomain.empty() ? facts.computerName : facts.userDomain,
                                 facts.userName);
  };
  host.platformNt = facts.platformNt;
  host.windowsMajor = static_cast<int>(facts.majorVersion);
  host.windowsMinor = static_cast<int>(facts.minorVersion);
  return host;
}

// Cycles through one, two and three dots: "" gives ".", ".." gives "...", and "..." starts again
// at ".".
std::string nextBusyDots(const std::string& dots) {
  return dots == "..." ? "." : dots + ".";
}

/// The handler's boxes: on the main thread, from the job's thread.
class WindowsInstallerEngine::Boxes : public MsiBoxes {
 public:
  Boxes(platform::forms::Prompter& prompter, TaskbarServices& taskbar)
      : prompter_(prompter), taskbar_(taskbar) {}
  // While a job is set, boxes are shown through its synchronize; with null they are shown on the
  // calling thread. The pointer is not owned and must be cleared before the job goes away.
  void setJob(EngineJob* job) { job_ = job; }
  platform::forms::Answer showBox(const platform::forms::MessageBoxRequest& box, bool pause,
                                  bool error) override {
    // Cancel stands unless the box itself gives another answer.
    platform::forms::Answer answer = platform::forms::Answer::Cancel;
    auto show = [&] {
      if (pause || error) taskbar_.UpdateTaskbarProgressState(pause, error);
      try {
        answer = prompter_.messageBox(box);
      } catch (...) {
        // The taskbar must not keep its paused or error colour when the box throws, so it is reset
        // here as well as on the normal way out.
        if (pause || error) taskbar_.UpdateTaskbarProgressState(false, false);
        throw;
      }
      if (pause || error) taskbar_.UpdateTaskbarProgressState(false, false);
    };
    if (job_)
      job_->synchronize(show);
    else
      show();
    return answer;
  }

 private:
  platform::forms::Prompter& prompter_;
  TaskbarServices& taskbar_;
  EngineJob* job_ = nullptr;
};

/// `TMSIThread`: the run's body on its own thread.
class WindowsInstallerEngine::Job : public EngineJob {
 public:
  // The run's settings are copied, while the engine and its parts are only referred to and must
  // outlive the job.
  Job(WindowsInstallerEngine& engine, const WindowsInstallerRun& run)
      : EngineJob(engine.parts_.jobs, JobKindId::WindowsInstaller),
        engine_(engine),
        p_(engine.parts_),
        run_(run) {
    // Success is the starting state; setError takes it back.
    outputs.success = true;
  }

 protected:
  // For a failure told by a message and not by an installer result: -1 stands in for the code, and
  // an empty message is replaced by the general failure text.
  JobOutputs failureOutputs(const std::string& message) const override {
    JobOutputs out;
    out.resultCode = -1;
    out.errorText = message.empty() ? p_.messages.text(kGeneralFailureMessage) : message;
    return out;
  }

  void work() override {
    engine_.boxes_->setJob(this);
    // A destructor does the detaching so that the boxes lose their pointer to this job even when
    // execute throws.
    struct Detach {
      Boxes& boxes;
      ~Detach() { boxes.setJob(nullptr); }
    } detach{*engine_.boxes_};
    execute();
  }

 private:
  ScriptVariables& vars() const { return p_.globals.variables; }
  // Read from the store at each call, so a cancel set during the run is seen at the next check.
  bool cancelled() const { return vars().store().GetValue(kVarJobCancelled) == "TRUE"; }
  // A run that is neither this nor a patch is a removal.
  bool installMode() const { return run_.install || run_.advertise; }

  /// A folder's short form with its trailing backslash; `quote` set when it
  /// cannot be had or still holds a blank.
  std::string shortFolder(const std::string& folder, bool& quote) {
    // `quote` is only ever set here, not cleared, so several folders can share one flag: the patch
    // source and the data folder both use quoteData_.
    std::string shortForm = p_.host.shortPath ? p_.host.shortPath(folder) : std::string();
    if (shortForm.empty()) {
      quote = true;
      return folder;
    }
    shortForm = AddBackslash(shortForm);
    if (shortForm.find(' ') != std::string::npos) quote = true;
    return shortForm;
  }

  bool folderExists(const std::string& folder) {
    auto info = p_.files.fileInfo(RemoveBackslash(folder));
    return info && info->isDirectory();
  }

  // Creates missing parents first: for "C:\a\b\" it makes "C:\a" and then "C:\a\b".
  void forceFolders(const std::string& folder) {
    std::string path = RemoveBackslash(folder);
    if (path.empty() || folderExists(path)) return;
    std::string parent = RemoveBackslash(folderWithBackslash(path));
    // Ends the climb where a path is its own parent or only a bare drive such as "C:" is left.
    if (!parent.empty() && parent != path && parent.size() > 2) forceFolders(parent);
    try {
      p_.files.createFolder(path);
    } catch (const std::exception&) {
      // The run goes on; the installer reports a folder it cannot use.
    }
  }

  void execute() {
    p_.edits.ClearTempPackages(run_.productCode);
    packageFolder_ = folderWithBackslash(run_.packagePath);
    packageFolder_ = shortFolder(packageFolder_, quotePackage_);
    dataFolder_ = p_.identity.dataFolder;
    patchSource_ = run_.sourceFolder;
    // The extension decides here, in any letter case, and not run_.patch. The length test comes
    // first because substr needs a start inside the path.
    bool msp =
        run_.packagePath.size() >= 4 &&
        platform::text::equalsNoCase(run_.packagePath.substr(run_.packagePath.size() - 4), ".msp");
    if (msp) {
      // An .msp uses a source folder that should exist already, so nothing is created for it; the
      // other packages get their data folder created first.
      if (folderExists(patchSource_)) patchSource_ = shortFolder(patchSource_, quoteData_);
    } else {
      forceFolders(dataFolder_);
    }
    // Must follow the creation above, as a folder is shortened only when it exists. A missing one
    // keeps its name as given.
    if (folderExists(dataFolder_)) dataFolder_ = shortFolder(dataFolder_, quoteData_);
    // The parent of the data folder without its drive: "C:\kit\data\" loses its trailing
    // backslash, its folder is "C:\kit\", and "\kit\" remains.
    mediaFolder_ = withoutDrive(folderWithBackslash(RemoveBackslash(dataFolder_)));

    ReportWorkerProgress(kInstallerProgressText, 0, 100, 0);
    std::string handOff = writeHandOffFile();
    // The hand-off file holds the run's property values and must not stay behind, so it is removed
    // on every way out of execute, an exception included.
    struct RemoveHandOff {
      Job& job;
      std::string path;
      ~RemoveHandOff() { job.removeHandOffFile(path); }
    } removeHandOff{*this, handOff};

    ReportWorkerProgress(kInstallerProgressText, 0, 100, 50);
    // The edits need to be finished before the installer opens the package, so they all come ahead
    // of runInstaller. A patch gets no property values written into it.
    if (!run_.patch) p_.edits.WritePackageProperties(run_.packagePath);
    ReportWorkerProgress(kInstallerProgressText, 0, 100, 100);
    p_.edits.SetPackagePlatform(run_.packagePath,
                                p_.host.platformText ? p_.host.platformText() : "Win32");
    p_.edits.MarkPackageNoElevation(run_.packagePath);

    dots_.clear();
    busyWaitedMs_ = 0;
    // Only the default state counts as installed; an advertised or absent product does not. It is
    // asked before the run because the command line depends on it.
    bool installed = p_.api.MsiQueryProductState(run_.productCode) == kInstallStateDefault;
    // The last check for a cancel before the installer is called. The error text is still settled
    // afterwards.
    if (!cancelled()) runInstaller(installed);
    finishTexts();
  }

  void runInstaller(bool installed) {
    const std::string& log = p_.globals.traceLogPath;
    // Without a trace path there is neither a header nor an installer log. Otherwise the folder is
    // made first and the header is written before the installer's log is switched on.
    if (!log.empty()) {
      forceFolders(folderWithBackslash(log));
      writeTraceHeader();
      p_.api.MsiEnableLog(kMsiLogMode, log, kMsiLogAppendAndFlush);
    }
    p_.api.MsiSetInternalUI(kMsiUiNoneSourceResOnly);
    MsiUiHandler& handler = *engine_.handler_;
    ScriptVariables& variables = vars();
    // The handler and this context refer to the engine's handler and to the variables, not to the
    // job, so what the installer is given holds no pointer into this object.
    MsiProgressContext context = [&variables](const std::string& text, std::int64_t position,
                                              std::int64_t total, std::int64_t minimum) {
      return MsiProgressToVariables(variables, text, position, total, minimum);
    };
    p_.api.MsiSetExternalUI(
        [&handler, context](std::uint32_t type, const std::string& text) {
          return handler.handle(context, type, text);
        },
        kMsiUiFilter);
    bool removal = !installMode() && !run_.patch;
    // The folders are passed without quotes here; quoting belongs to the command line alone.
    if (removal)
      p_.edits.RegisterSourceLists(run_.productCode, packageFolder_, dataFolder_, mediaFolder_);
    // Data folder first, then package folder, as in "C:\kit\data\;C:\kit\". The list is one value,
    // so a quote needed by either part goes around the whole of it.
    sourceList_ = dataFolder_ + ";" + packageFolder_;
    if (quotePackage_ || quoteData_ || needsMsiQuotes(sourceList_))
      sourceList_ = quotedMsiValue(sourceList_);

    MsiCommandInputs in;
    in.allUsers = variables.GetVariable("ALLUSERS");
    in.disableRollback = variables.GetVariable("KOLV_DISABLE_ROLLBACK") == "TRUE";
    in.disableRestartManager =
        variables.GetVariable("KOLV_DISABLE_VISTA_RESTART_MANAGER") == "TRUE";
    in.installed = installed;
    in.advertise = run_.advertise;
    in.advertisedInstall = IsAdvertisedInstall(run_.advertise);
    in.installLocation = run_.targetFolder;
    in.dataFolder = dataFolder_;
    in.mediaFolder = mediaFolder_;
    in.sourceList = sourceList_;
    in.patchSource = patchSource_;
    in.quoteData = quoteData_;

    std::uint32_t result = kMsiSuccess;
    if (run_.patch) {
      in.mode = MsiCommandInputs::Mode::Patch;
      // The patch source is registered twice, for the current user ("") and for the account by
      // name.
      p_.api.MsiSourceListAddSource(run_.productCode, "", patchSource_);
      p_.api.MsiSourceListAddSource(run_.productCode,
                                    p_.host.accountName ? p_.host.accountName() : "", patchSource_);
      // The recorded pins are taken off before the installer changes the shortcuts behind them.
      shortcutPass(false, recordedPins(), requestedPins());
      result = p_.api.MsiApplyPatch(run_.packagePath, BuildMsiCommandLine(in));
      // Pinning waits for success. The first list is empty, so every requested letter is pinned
      // and nothing is unpinned.
      if (isSuccess(result)) shortcutPass(true, {}, requestedPins());
    } else if (installMode()) {
      in.mode = MsiCommandInputs::Mode::Install;
      std::string line = BuildMsiCommandLine(in);
      shortcutPass(false, recordedPins(), requestedPins());
      // The same command line serves each try. The helper returns true to stop, so the loop goes
      // on only while another installation holds the installer.
      do result = p_.api.MsiInstallProduct(run_.packagePath, line);
      while (!RetryWhileInstallerBusy(result));
      if (isSuccess(result)) shortcutPass(true, {}, requestedPins());
    } else if (p_.host.platformNt) {
      in.mode = MsiCommandInputs::Mode::Remove;
      std::string line = BuildMsiCommandLine(in);
      shortcutPass(false, recordedPins(), requestedPins());
      do result = p_.api.MsiInstallProduct(run_.packagePath, line);
      while (!RetryWhileInstallerBusy(result));
      // A failed removal leaves the product in place, so the pins taken off before the call are
      // put back.
      if (!isSuccess(result)) shortcutPass(true, {}, recordedPins());
    } else {
      // This way fills the outputs itself and must not go through takeResult.
      removeThroughPackage(in);
      return;
    }
    takeResult(result);
  }

  /// The removal on platforms other than NT: through an open package.
  void removeThroughPackage(const MsiCommandInputs& in) {
    std::uint32_t openResult = kMsiSuccess;
    std::uint32_t handle = p_.api.MsiOpenPackage(run_.packagePath, openResult);
    // There is no handle to close on this path, and the shortcuts have not been touched yet.
    if (handle == 0) {
      setError(FormatMsiError(openResult));
      return;
    }
    auto quoted = [&](const std::string& v) { return quoteData_ ? quotedMsiValue(v) : v; };
    p_.api.MsiSetProperty(handle, "ALLUSERS", in.allUsers == "TRUE" ? "1" : "");
    p_.api.MsiSetProperty(handle, "REMOVE", "ALL");
    p_.api.MsiSetProperty(handle, "SRCDIR", quoted(dataFolder_));
    p_.api.MsiSetProperty(handle, "SOURCELIST", sourceList_);
    p_.api.MsiSetProperty(handle, "MEDIAPACKAGEPATH", quoted(mediaFolder_));
    p_.api.MsiSetProperty(handle, "REBOOT", "R");
    shortcutPass(false, recordedPins(), requestedPins());
    std::uint32_t result;
    // "INSTALL" is the package's main action; it removes the product because REMOVE was set to ALL
    // above.
    do result = p_.api.MsiDoAction(handle, "INSTALL");
    while (!RetryWhileInstallerBusy(result));
    // This action tells a needed restart through the run modes, which can only be asked while the
    // handle is open, so closing comes after.
    if (result != kMsiSuccess)
      setError(FormatMsiError(result));
    else if (p_.api.MsiGetMode(handle, kMsiRunModeRebootAtEnd) ||
             p_.api.MsiGetMode(handle, kMsiRunModeRebootNow))
      outputs.rebootRequired = true;
    p_.api.MsiCloseHandle(handle);
    if (result != kMsiSuccess) shortcutPass(true, {}, recordedPins());
  }

  // The two restart codes, 3010 and 1641, are successes too: the change is made and only the
  // restart is left.
  static bool isSuccess(std::uint32_t r) {
    return r == kMsiSuccess || r == kMsiRebootRequired || r == kMsiRebootInitiated;
  }

  // Keeps the raw code whatever it is. 3010 sets only the restart flag and leaves success
  // standing, while 1603 becomes an error with its formatted text.
  void takeResult(std::uint32_t result) {
    outputs.resultCode = result;
    if (result == kMsiSuccess) return;
    if (result == kMsiRebootRequired || result == kMsiRebootInitiated)
      outputs.rebootRequired = true;
    else
      setError(FormatMsiError(result));
  }

  void setError(std::string text) {
    outputs.success = false;
    outputs.errorText = std::move(text);
  }

  // Picks the most telling text there is: the formatted result, then the last message the handler
  // kept, then the general failure text.
  void finishTexts() {
    if (outputs.success) return;
    if (outputs.errorText.empty()) outputs.errorText = engine_.handler_->lastMessageText();
    if (outputs.errorText.empty()) outputs.errorText = p_.messages.text(kGeneralFailureMessage);
    // Drops a closing full stop only when it is the sole one: "Disk full." loses it, while
    // "setup.msi failed." keeps it because the first stop is not the last character.
    std::string& t = outputs.errorText;
    // (A language file may leave the failure text empty.)
    if (!t.empty() && t.find('.') == t.size() - 1) t.pop_back();
  }

  /// `RetryWhileInstallerBusy`: true = stop retrying.
  bool RetryWhileInstallerBusy(std::uint32_t code) {
    if (code != kMsiInstallBusy) return true;
    // Only a silent run gives up by itself, having nobody to cancel it; any other waits until the
    // installer is free or the run is cancelled.
    if (vars().silentMode() && busyWaitedMs_ >= kSilentInstallerBusyLimitMs) {
      if (p_.host.traceLine)
        p_.host.traceLine("Another installation is still in progress after " +
                          std::to_string(busyWaitedMs_ / 1000) + " s: the silent run gives up");
      return true;
    }
    dots_ = nextBusyDots(dots_);
    ReportWorkerProgress(std::string(kInstallerProgressText) + dots_, 0, 100, 100);
    sleepWhileBusy();
    // Counts the planned interval and not the time measured, so a wait that was cut short counts
    // in full.
    busyWaitedMs_ += kInstallerBusyRetryMs;
    // A cancel ends the loop with the busy code still as the result, which is then treated as a
    // failure.
    return cancelled();
  }

  /// The wait between two tries: ends early on a terminate request or when
  /// the job is given up (a checkpoint).
  void sleepWhileBusy() {
    auto stop = [this] { return terminateRequested() || abandoned(); };
    // Three ways to wait: the host's own function when it has one, a jump of the clock when time
    // is virtual, and otherwise real sleeping.
    if (p_.host.sleep) {
      p_.host.sleep(kInstallerBusyRetryMs, stop);
    } else {
      platform::loop::Clock& clock = protocol().loop().clock();
      if (clock.isVirtual()) {
        clock.advance(kInstallerBusyRetryMs);
      } else {
        // The steady clock keeps the wait right when the system time is changed. Sleeping in steps
        // of 20 ms lets a stop request be noticed quickly.
        auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kInstallerBusyRetryMs);
        while (!stop() && std::chrono::steady_clock::now() < end)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    checkAbandoned();
  }

  /// `IsAdvertisedInstall`
  bool IsAdvertisedInstall(bool advertise) {
    // An advertising run is not itself an install over an advertised product, whatever the cache
    // holds.
    if (advertise) return false;
    bool allUsers = TextToBool(vars().GetVariable("ALLUSERS"));
    // The mark is a folder "__ad" below the product's cache folder. The revision code is appended
    // directly, so the cache root has to end in a separator.
    std::string marker =
        p_.cache.GetInstallerCacheRoot(allUsers) + p_.identity.revisionCode + "\\__ad";
    return folderExists(marker);
  }

  std::vector<std::string> recordedPins() const { return p_.globals.installedShortcuts.lines(); }
  std::vector<std::string> requestedPins() const { return p_.globals.shortcutsCreated.lines(); }

  /// The shortcut pass, synchronised on the main thread.
  void shortcutPass(bool pinMode, std::vector<std::string> listA, std::vector<std::string> listB) {
    // The lists are captured by reference, which relies on synchronize returning only once the
    // pass has run.
    synchronize([&] { engine_.ApplyShortcutOptions(pinMode, listA, listB); });
  }

  // Writes the folders first, then the run's parameters, then its variables, and returns the path
  // for the later removal. On the way it also hands the silent flag and the caption to the message
  // handler, so it must run before the installer does.
  std::string writeHandOffFile() {
    std::vector<MsiHandOffRecord> records;
    records.push_back({"SourceDir", run_.patch ? patchSource_ : dataFolder_});
    if (run_.patch)
      records.push_back({"SRCDIREX", patchSource_});
    else
      records.push_back({"MEDIAPACKAGEPATH", mediaFolder_});
    ScriptVariables& variables = vars();
    std::vector<std::string> properties = fromCommaText(run_.parameters);
    bool removal = !installMode() && !run_.patch;
    // The list alternates names and values; stepping by two with this bound drops a last name that
    // has no value.
    for (std::size_t i = 0; i + 1 < properties.size(); i += 2) {
      std::string value = ExpandMsiPath(variables, properties[i + 1]);
      // A removal may name a folder that is gone by now. A value with a drive or share that no
      // longer exists is replaced by the data folder; on an install it is kept, as the folder may
      // still be created.
      if (removal && hasDrivePart(value) && !p_.files.fileInfo(RemoveBackslash(value)))
        value = dataFolder_;
      records.push_back({properties[i], value});
    }
    std::vector<std::string> all = fromCommaText(run_.variables);
    for (std::size_t i = 0; i + 1 < all.size(); i += 2) {
      const std::string& name = all[i];
      std::string upper = platform::text::upper(name);
      // These two names are matched in any letter case and reach the handler whether or not they
      // are reserved; the reserved check below only decides about the file.
      if (upper == "SILENT")
        engine_.handler_->setSilent(platform::text::upper(all[i + 1]) == "TRUE");
      if (upper == "TITLE") engine_.handler_->setCaption(all[i + 1]);
      if (!IsReservedMsiProperty(name))
        records.push_back({name, ExpandMsiPath(variables, all[i + 1])});
    }
    std::string temp = p_.host.tempFolder ? p_.host.tempFolder() : std::string("C:\\Temp\\");
    // The product code is the file's name, so runs of the same product with the same temporary
    // folder use the same file.
    std::string path = AddBackslash(temp) + run_.productCode;
    writeExclusive(path, MsiHandOffText(records));
    return path;
  }

  /// A new file only this account may read, never written through a link:
  /// whatever had the name (a file or a link) is removed first.
  void writeExclusive(const std::string& path, const std::string& text) {
    std::string host = p_.files.hostPathForChange(path);
    ::unlink(host.c_str());
    // O_EXCL makes the call fail if anything took the name again after the unlink, and mode 0600
    // is set at creation, so there is no moment with wider rights.
    int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
      throw std::runtime_error("the property file " + path + " cannot be created (errno " +
                               std::to_string(errno) + ")");
    std::size_t done = 0;
    // One write may take only part of the text, so the loop goes on from what is done. An
    // interrupted call has written nothing and is repeated.
    while (done < text.size()) {
      ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        // Saved first, because close may change errno before the message is built.
        int e = errno;
        ::close(fd);
        throw std::runtime_error("the property file " + path + " cannot be written (errno " +
                                 std::to_string(e) + ")");
      }
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }

  void removeHandOffFile(const std::string& path) {
    try {
      p_.files.deleteFile(path);
    } catch (const std::exception&) {
      // Gone already.
    }
  }

  void writeTraceHeader() {
    if (!p_.host.traceLine) return;
    ScriptVariables& variables = vars();
    std::string hidden = variables.GetVariable(kHiddenPropertiesVariable);
    // The variables and the parameters go through this before they are written, so the values of
    // the hidden properties do not reach the trace in plain text.
    auto masked = [&](const std::string& commaText) {
      return toCommaText(maskSecretPairs(fromCommaText(commaText), hidden));
    };
    std::string caption = p_.host.wizardCaption ? p_.host.wizardCaption() : std::string();
    std::string now = p_.host.nowText ? p_.host.nowText() : std::string();
    auto& line = p_.host.traceLine;
    line("=== " + caption + ": Applying Changes @" + now + " ===");
    line("");
    // The folders appear as execute left them, in the short form where there is one, which is how
    // the installer gets them.
    const std::pair<const char*, std::string> blocks[] = {
        {"*** Variables ***", masked(run_.variables)},
        {"*** Properties ***", masked(run_.parameters)},
        {"*** MSI Database ***", run_.packagePath},
        {"*** GUID ***", run_.productCode},
        {"*** Data Directory ***", dataFolder_},
        {"*** Media Directory ***", mediaFolder_},
        {"*** MSI Directory ***", packageFolder_},
    };
    for (const auto& [title, value] : blocks) {
      line(title);
      line(value);
      line("");
    }
    line("");
  }

  WindowsInstallerEngine& engine_;
  WindowsInstallerRunParts& p_;
  WindowsInstallerRun run_;
  // Set by execute before the hand-off file is written, apart from sourceList_, which runInstaller
  // puts together, and dots_, which grows with each busy retry.
  std::string packageFolder_, dataFolder_, patchSource_, mediaFolder_, sourceList_, dots_;
  std::int64_t busyWaitedMs_ = 0;  // waited for another installation so far
  // Raised by shortFolder: this one for the package folder, the next one for the data folder and
  // the patch source together.
  bool quotePackage_ = false;
  bool quoteData_ = false;
};

// The boxes and the handler are built from parts_, not from the argument that was moved away, and
// the handler refers to the boxes. Members are set up in the order of their declaration, so the
// class must declare parts_, boxes_ and handler_ in that order.
WindowsInstallerEngine::WindowsInstallerEngine(WindowsInstallerRunParts parts)
    : parts_(std::move(parts)),
      boxes_(std::make_unique<Boxes>(parts_.prompter, parts_.taskbar)),
      handler_(std::make_unique<MsiUiHandler>(*boxes_, parts_.messages)) {}

// Defined here because Boxes is complete only in this file, and unique_ptr needs the complete type
// to delete it.
WindowsInstallerEngine::~WindowsInstallerEngine() = default;

MsiUiHandler& WindowsInstallerEngine::handler() {
  return *handler_;
}

int WindowsInstallerEngine::RunWindowsInstaller(const WindowsInstallerRun& run,
                                                std::string& errorText) {
  ScriptVariables& variables = parts_.globals.variables;
  // The run works in the page file's folder, so the folder before it is kept and restored once the
  // job has ended.
  std::string previousFolder = parts_.files.currentDirectory();
  if (!run.pageFile.empty()) {
    try {
      parts_.files.setCurrentDirectory(RemoveBackslash(folderWithBackslash(run.pageFile)));
    } catch (const std::exception&) {
      // The support folder is gone: the run goes on where it was.
    }
  }
  // A cancel or message left from an earlier run would otherwise stop this one or turn up as its
  // error text.
  variables.store().SetValue(kVarJobCancelled, "FALSE");
  handler_->clearLastMessageText();
  reportWorkerProgress(variables, parts_.jobs.loop().clock().tickCount(), "", 0, 0, -1);
  JobOutputs out;
  {
    // The inner scope ends the running flag as soon as the job is over; without a view there is no
    // flag to raise.
    std::optional<JobRunningFlag> flag;
    if (parts_.view) flag.emplace(*parts_.view);
    out = parts_.jobs.run(std::make_shared<Job>(*this, run));
  }
  try {
    parts_.files.setCurrentDirectory(previousFolder);
  } catch (const std::exception&) {
    // Left where the run was.
  }
  errorText = out.errorText;
  bool error = !out.success;
  // A cancel counts only when the run also failed. If the installer finished its work all the
  // same, the result is done or restart needed.
  if (variables.store().GetValue(kVarJobCancelled) == "TRUE")
    return error ? kRunCancelled : out.rebootRequired ? kRunDoneRebootNeeded : kRunDone;
  return error ? kRunFailed : out.rebootRequired ? kRunDoneRebootNeeded : kRunDone;
}

void WindowsInstallerEngine::ApplyShortcutOptions(bool pinMode,
                                                  const std::vector<std::string>& listA,
                                                  const std::vector<std::string>& listB) {
  ScriptEngineGlobals& g = parts_.globals;
  const MsiRunHost& host = parts_.host;
  // Version as one number: 6.1 gives 601, 6.2 gives 602 and 10.0 gives 1000, so the comparisons
  // below follow the release order.
  int version = host.windowsMajor * 100 + host.windowsMinor;
  if (version >= 602) {
    std::vector<std::string> queue;
    {
      // The queue is copied under its lock and worked through after the release, so the lock is
      // not held during the pinning calls.
      std::lock_guard<std::mutex> lock(g.pinQueueLock);
      queue = g.pinQueue.lines();
    }
    for (const std::string& s : queue) parts_.pinning.SetShortcutNoPinOnInstall(s);
  }
  if (version >= 601)
    for (const std::string& s : g.preventPinningShortcuts.lines())
      parts_.pinning.SetShortcutPreventPinning(s);
  for (const std::string& s : g.runAsAdministratorShortcuts.lines())
    parts_.pinning.SetShortcutRunAsAdmin(s);
  // For version 6.1 alone, unlike the "from this version on" tests above.
  if (version == 601)
    for (const std::string& s : g.excludeFromNewInstallShortcuts.lines())
      parts_.pinning.SetShortcutExcludeFromNewInstall(s);
  const std::vector<std::string>& ids = g.shortcutIdentities.lines();
  // Shortcut and identity alternate in the list; a last shortcut without an identity is skipped.
  for (std::size_t i = 0; i + 1 < ids.size(); i += 2)
    parts_.pinning.SetShortcutAppUserModelId(ids[i], ids[i + 1]);
  PinOrUnpinShortcuts(pinMode, listA, listB);
}

// With pinMode false, everything in listA is unpinned and listB is ignored. With true, only the
// differences are applied: for "k.lnk|7X" in listA and "k.lnk|78" in listB, '8' is pinned, 'X' is
// unpinned and '7' is left alone.
void WindowsInstallerEngine::PinOrUnpinShortcuts(bool pinMode,
                                                 const std::vector<std::string>& listA,
                                                 const std::vector<std::string>& listB) {
  std::vector<PinEntry> a, b;
  for (const std::string& line : listA) a.push_back(splitPinEntry(line));
  for (const std::string& line : listB) b.push_back(splitPinEntry(line));
  ScriptVariables& variables = parts_.globals.variables;
  platform::loop::EventLoop& loop = parts_.jobs.loop();
  // `MsiThreadProgressPump`: the pin run's progress, with the main thread's
  // pending work handled.
  PinProgressCallback pump = [&](const std::string& text, std::int64_t position,
                                 std::int64_t minimum, std::int64_t maximum) {
    // The callback gets the position before the bounds, while the report takes it after them.
    reportWorkerProgress(variables, loop.clock().tickCount(), text, minimum, maximum, position);
    loop.doEvents();
  };
  auto pinRun = [&](const PinEntry& e, const std::string& letters, bool pin) {
    std::string unused;
    // Each letter becomes a switch of its own, in the order '7', 'X', '8'.
    parts_.pinning.PinShortcut(e.shortcut, e.fallback, letters.find('7') != std::string::npos,
                               letters.find('X') != std::string::npos,
                               letters.find('8') != std::string::npos, pin, pump, unused);
  };
  if (!pinMode) {
    for (const PinEntry& e : a)
      if (!e.letters.empty()) pinRun(e, e.letters, false);
    return;
  }
  // First what is new: letters of the second list that the first has for the same shortcut are
  // struck out, and only the rest is pinned. The comparison uses the entries' original letters, so
  // this pass does not affect the next one.
  for (const PinEntry& eb : b) {
    if (eb.letters.empty()) continue;
    std::string letters = eb.letters;
    for (const PinEntry& ea : a)
      if (platform::text::equalsNoCase(ea.shortcut, eb.shortcut))
        for (char c : {'X', '7', '8'})
          if (ea.letters.find(c) != std::string::npos) removeFirst(letters, c);
    if (!letters.empty()) pinRun(eb, letters, true);
  }
  // Then the reverse: letters only the first list has are unpinned. A shortcut missing from the
  // second list keeps all its letters here and is unpinned completely.
  for (const PinEntry& ea : a) {
    if (ea.letters.empty()) continue;
    std::string letters = ea.letters;
    for (const PinEntry& eb : b)
      if (platform::text::equalsNoCase(ea.shortcut, eb.shortcut))
        for (char c : {'X', '7', '8'})
          if (eb.letters.find(c) != std::string::npos) removeFirst(letters, c);
    if (!letters.empty()) pinRun(ea, letters, false);
  }
}

}  // namespace setup

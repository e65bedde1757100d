#pragma once
// The start of the bridge: the load handler of the main window. In one
// linear run it takes the instance from the command line, derives its names,
// reads the settings and the messages, refuses a second copy of the
// instance, prepares the folders and the share batch, writes the start
// banner, checks the files the program cannot run without, puts the menus
// in their idle state and arms the 500 ms start-up pause `Pausa`, whose
// handler (the folder poll's) connects when `AutoStart` is set. Nothing here
// waits for the register.
//
// One copy per instance: the original looked for a window with the
// instance's caption. Here the caption names a lock file held (flock) for
// the life of the process, which is taken atomically: of two copies started
// together exactly one runs. Instances "0" and "1" have different captions
// but one settings file, folders and trace; a second lock, keyed by the
// settings file, refuses the second of them like a second copy. Both lock
// files live in the program folder's "Lock" folder, so every copy of one
// installation finds them whatever its environment (machine root, home
// folder, user), and they are taken before anything is read, traced or
// created: a refused copy leaves no mark on the running one.
//
// A start-up that ends the program also says, in one line, what to fix (the
// file with its host path, the settings key with its value): the program
// prints it on standard error. Without an operator (the headless prompter)
// nobody can connect by hand or change the settings, so settings with which
// the instance could never reach its register end the start-up too.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kevarun/commands/dbconv_header.h"
#include "kevarun/commands/folder_poll.h"
#include "kevarun/console/bridge_environment.h"
#include "kevarun/console/run_states.h"
#include "kevarun/link/link_state.h"
#include "kevarun/settings/instance_names.h"
#include "kevarun/settings/message_table.h"
#include "kevarun/settings/settings_record.h"
#include "platform/profile/profile_files.h"
#include "platform/winpath/file_system.h"

namespace platform::forms {
class Desktop;
}

namespace kevarun {

/// The instance a command line chose.
struct InstanceChoice {
  /// `NumeroIstanza`: "0" to "5".
  std::string NumeroIstanza;
  NomiIstanza names;
  /// The argument was empty: the start-up traces message 319.
  bool argumentMissing = false;
};

/// `NumeroIstanza` and `NomiIstanza` of the argument (trimmed; empty is
/// "1"). Nothing for any other text than "", "0" to "5".
std::optional<InstanceChoice> chooseInstance(std::string_view argument);

/// The main window's caption of an instance, the key of the single-instance
/// check: " BELVORNO    Kevarun  ( Istanza " + n + " )".
std::string instanceCaption(std::string_view NumeroIstanza);

/// The refusal of a bad instance argument: a critical box with message 12,
/// then the line for `report`. The message table is not loaded yet at that
/// point (it depends on the instance's settings); the box takes message 12
/// of the Italian file of the program folder, or a fixed text when that
/// cannot be read.
void refuseInstanceArgument(platform::forms::Desktop& desktop, platform::winpath::FileSystem& files,
                            const std::string& programFolder, std::string_view argument,
                            const FailureReport& report);

/// `LetturaDbInLingua`'s file reader over the file layer: the program
/// folder + the relative path; 53 for a missing file, 76 for a missing
/// folder, the file error of a failed read.
LanguageFileReader languageFileReader(platform::winpath::FileSystem& files,
                                      std::string programFolder);

/// Deletes every file (not folder) that matches `pattern`, a Windows path
/// whose last part may hold wildcards; nothing when none matches. A file
/// that cannot be deleted does not keep the others from going; the first
/// failure is raised afterwards (VbError with its file error number).
void deleteMatchingFiles(platform::winpath::FileSystem& files, const std::string& pattern);

/// The folder of the instance locks, below the program folder.
inline constexpr const char* kLockFolder = "Lock";
/// The locks an instance holds once it is the only copy (its caption's and
/// its settings file's).
inline constexpr std::size_t kInstanceLockCount = 2;

/// A lock held for as long as the object lives: an exclusive flock on a
/// file of the lock folder. Lock files are never removed (a removal would
/// race with a starting copy); a lock dies with its process.
class InstanceLock {
 public:
  /// Takes the lock named `key` in the host folder `folder` without
  /// waiting; the folder is made when missing, its parents never. Nothing
  /// when another holder has it. Throws std::runtime_error ("cannot take the
  /// instance lock PATH: reason") when the folder or the file cannot be made
  /// or opened. A lock file that this user may only read (left by another
  /// user) is locked all the same.
  static std::optional<InstanceLock> take(const std::string& folder, std::string_view key);
  /// The lock file of `key` in `folder`.
  static std::string pathOf(const std::string& folder, std::string_view key);
  /// The process id its holder wrote into the lock file; empty when unknown.
  static std::string holder(const std::string& path);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  ~InstanceLock();

  /// The lock file (host path).
  const std::string& path() const { return path_; }

 private:
  InstanceLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

/// The lock key of a caption: its letters and digits, every other run of
/// characters one "-" ("BELVORNO-Kevarun-Istanza-1").
std::string captionLockKey(std::string_view caption);
/// The lock key of a settings file: its name (the last part of a Windows or
/// host path) in lower case, as Windows ignores letter case.
std::string settingsLockKey(std::string_view path);

/// The share batch's text (each line ended by CR LF): the two shares
/// dropped, then made again over the program folder's input and output
/// folders, "/GRANT:Everyone,FULL" after each with `grant`.
std::string shareBatchText(const std::string& programFolder, const NomiIstanza& names, bool grant);

/// The parts of an instance the start-up works with. Each reference must
/// outlive the Startup.
struct StartupParts {
  /// The desktop, the files, the program folder, the host facts, where a
  /// failure is reported, and whether an operator is there.
  const BridgeEnvironment& env;
  const InstanceChoice& instance;
  /// The loop, the main window, the link state, the trace and the console's
  /// timer lamps.
  LinkContext& link;
  /// What the settings file and the language file are read into.
  SettingsState& settings;
  ElencoMessaggi& messages;
  platform::profile::ProfileFiles& profiles;
  RunStates run;
  FolderPollState& folderPoll;
  DbConvChecks& dbConvChecks;
  /// `FlagTest`.
  bool& testMode;
  /// The instance locks, held for the life of the process.
  std::vector<InstanceLock>& locks;
  /// `GESTIONEFILESTATUS`: 1 creates the unavailable marker, 0 deletes it.
  std::function<void(int Azione)> GESTIONEFILESTATUS;
  /// Answers the command files an earlier run left in progress.
  std::function<void()> collectInterrupted;
};

/// The load handler of `Main`. Loop thread only.
class Startup {
 public:
  explicit Startup(StartupParts parts) : p_(std::move(parts)) {}

  /// `Main.Form_Load`: the start-up, steps in order. Each step traps its own
  /// run-time error (" -----> Errore in Form_Load : " + number, to the trace
  /// file) and the next step runs; the scratch-file steps and the read of
  /// "MapShare.txt" drop theirs silently. Without an operator the
  /// unavailable marker is made once the folders are there (the register
  /// is not reached yet); with one it is deleted, as the window shows the
  /// link. Ends the program (ProgramEnd),
  /// each time after one line to the environment's FailureReport:
  ///   kExitAlreadyRunning  a second copy: the line, then its box (nothing
  ///                        traced or created);
  ///   kExitMissingFiles    the instance locks cannot be taken (the program
  ///                        folder missing, the folder "Lock" unusable:
  ///                        nothing traced or created); after the trace
  ///                        lines of a settings file that is
  ///                        missing or unreadable, a language file that
  ///                        cannot be read, a missing conversion data file,
  ///                        or, without an operator, settings with which the
  ///                        instance never reaches its register (a channel
  ///                        the driver cannot open, `AutoStart` other than 0
  ///                        and 1).
  void Form_Load();

 private:
  void takeInstanceLocks();
  /// The message table of the instance's language, read without a trace
  /// line, for the box of a refused copy.
  void loadMessagesQuietly();
  void readSettings();
  /// The settings file, the message table of its language and the window's
  /// captions in it; each a step of its own.
  void loadSettingsAndLanguage();
  void setInstanceCaption();
  [[noreturn]] void refuseSecondCopy(const std::string& caption, const std::string& line);
  void resetRunState();
  void scratchFolder();
  void instanceFolders();
  void shareBatch();
  void writeShareBatch(bool grant);
  void banner();
  void settingsCheck();
  void languageCheck();
  void dataFileChecks();
  /// Without an operator: a channel the driver cannot open, or an
  /// `AutoStart` other than 1 and 0, ends the start-up; `AutoStart` 0 is
  /// noted in a line (the operator connects through the control channel).
  void unattendedChecks();
  /// Traces the dash line, `message`, message 324, the dash line and " ",
  /// reports `line` and ends with kExitMissingFiles.
  [[noreturn]] void endForMissingFile(const std::string& message, const std::string& line);
  /// Reports `line` and ends with `code`.
  [[noreturn]] void fail(int code, const std::string& line);
  /// The host path of a Windows path, as the lines for the technician show it.
  std::string shown(const std::string& path) const;
  /// A key of the settings file as its text stands there ("abc" for
  /// ComPort=abc).
  std::string settingText(const char* section, const char* key);
  void emptyFolders();
  void idleMenus();
  /// One step: a run-time error is traced and the start-up goes on.
  template <class Step>
  void step(Step&& body);
  /// The instance's files, Windows form.
  std::string settingsIni() const;
  std::string statusIni() const;
  /// Text n of the message table as a window lookup.
  MessageLookup messageLookup() const;

  StartupParts p_;
};

}  // namespace kevarun

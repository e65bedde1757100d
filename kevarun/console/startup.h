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
// settings file, refuses the second of them like a second copy.

#include <optional>
#include <string>
#include <string_view>

#include "kevarun/settings/instance_names.h"
#include "platform/winpath/file_system.h"

namespace platform::forms {
class Desktop;
}

namespace kevarun {

class Bridge;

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

/// The refusal of a bad instance argument: a critical box with message 12.
/// The message table is not loaded yet at that point (it depends on the
/// instance's settings); the box takes message 12 of the Italian file of the
/// program folder, or a fixed text when that cannot be read.
void refuseInstanceArgument(platform::forms::Desktop& desktop, platform::winpath::FileSystem& files,
                            const std::string& programFolder, std::string_view argument);

/// A lock held for as long as the object lives: an exclusive flock on a
/// file of the lock folder. Lock files are never removed (a removal would
/// race with a starting copy); a lock dies with its process.
class InstanceLock {
 public:
  /// Takes the lock named `key` in the host folder `folder` (made when
  /// missing) without waiting. Nothing when another holder has it. Throws
  /// std::runtime_error when the folder or the file cannot be made.
  static std::optional<InstanceLock> take(const std::string& folder, std::string_view key);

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

/// The lock key of a caption, and of a settings file (its host path, letter
/// case ignored as Windows ignores it).
std::string captionLockKey(std::string_view caption);
std::string settingsLockKey(std::string_view hostPath);

/// The share batch's text (each line ended by CR LF): the two shares
/// dropped, then made again over the program folder's input and output
/// folders, "/GRANT:Everyone,FULL" after each with `grant`.
std::string shareBatchText(const std::string& programFolder, const NomiIstanza& names, bool grant);

/// The load handler of `Main`. Loop thread only.
class Startup {
 public:
  /// The bridge must outlive the object.
  explicit Startup(Bridge& bridge) : b_(bridge) {}

  /// `Main.Form_Load`: the start-up, steps in order. Each step traps its own
  /// run-time error (" -----> Errore in Form_Load : " + number, to the trace
  /// file) and the next step runs; the scratch-file steps and the read of
  /// "MapShare.txt" drop theirs silently. Ends the program (ProgramEnd) with
  /// kExitAlreadyRunning after the box of a second copy, and with
  /// kExitMissingFiles after the trace lines of a missing settings file or
  /// conversion data file.
  void Form_Load();

 private:
  void readSettings();
  void singleInstanceCheck();
  [[noreturn]] void refuseSecondCopy(const std::string& caption);
  void resetRunState();
  void scratchFolder();
  void instanceFolders();
  void shareBatch();
  void writeShareBatch(bool grant);
  void banner();
  void settingsCheck();
  void dataFileChecks();
  [[noreturn]] void endForMissingFile(const std::string& message);
  void emptyFolders();
  void idleMenus();
  /// One step: a run-time error is traced and the start-up goes on.
  template <class Step>
  void step(Step&& body);

  Bridge& b_;
};

}  // namespace kevarun

/*
 * Takes one instance from its command-line argument to an idle main window, or ends the program
 * with a reported reason. The instance is chosen before the window exists; Form_Load then takes
 * the locks, reads the settings and texts, prepares folders and share batch, checks the needed
 * files and starts the opening pause. Most work runs in step(), which traps an error so that the
 * next step still runs, while the checks that end the program go through fail(). The locks must
 * come first, because until they are held the trace file may belong to another running copy.
 * Settings and message table are shared by the later steps, so their order matters.
 */
#include "kevarun/console/startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "kevarun/basic/error_trap.h"
#include "kevarun/basic/strings.h"
#include "kevarun/commands/dbconv_header.h"
#include "kevarun/console/program_version.h"
#include "kevarun/driver/channel_config.h"
#include "kevarun/link/model_identification.h"
#include "kevarun/link/settings_trace.h"
#include "kevarun/settings/config_ini.h"
#include "kevarun/settings/exit_status.h"
#include "platform/forms/colors.h"
#include "platform/forms/desktop.h"
#include "platform/forms/program_end.h"
#include "platform/forms/prompter.h"
#include "platform/profile/private_profile.h"
#include "platform/text/casefold.h"
#include "platform/text/codepage.h"
#include "platform/text/lines.h"

namespace kevarun {

namespace {

using platform::forms::rgb;

constexpr int kStyleCritical = static_cast<int>(platform::forms::MsgIcon::Critical);

/// The scratch file nothing of the bridge writes, kept small at every start.
constexpr const char* kScratchFolder = "c:\\tmp";
constexpr const char* kScratchFile = "c:\\tmp\\Belbel_01.txt";
// In bytes; the comparison is strict, so a file of exactly 100000 stays and one of 100001 is
// deleted.
constexpr std::uint64_t kScratchLimit = 100000;

/// Windows' own record says NT (2) or the 9x family (1).
constexpr int kPlatformNt = 2;
constexpr int kPlatformWindows = 1;

/// The operating-system version from which the shares need the grant switch.
constexpr unsigned kGrantFromMajor = 6;
/// The pause between writing the share batch and looking for it.
constexpr int kShareBatchPauseMs = 300;

/// The one `AutoStart` value that connects at the end of the start-up pause.
constexpr int kAutoStartOn = 1;

// Written out for ASCII because std::isalnum follows the locale and is undefined for negative char
// values, which code page bytes above 127 can be.
bool asciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

// ---- The instance ----

std::optional<InstanceChoice> chooseInstance(std::string_view argument) {
  // Empty when the argument leads to no known set of names. The last field records that the
  // argument was blank, which Form_Load later traces with message 319, since the number alone no
  // longer shows it.
  const std::string number = instanceNumber(argument);
  std::optional<NomiIstanza> names = instanceNames(number);
  if (!names) return std::nullopt;
  return InstanceChoice{number, std::move(*names), trim(argument).empty()};
}

// The lock key is derived from this text as well, so copies that build it differently would no
// longer see each other's lock.
std::string instanceCaption(std::string_view NumeroIstanza) {
  return " BELVORNO    Kevarun" + std::string("  ( Istanza ") + std::string(NumeroIstanza) + " )";
}

// Runs without an instance, so there are no settings to name a language and no trace file to write
// to: texts come from language 0 into a local table, and the loader's error lines are dropped.
void refuseInstanceArgument(platform::forms::Desktop& desktop, platform::winpath::FileSystem& files,
                            const std::string& programFolder, std::string_view argument,
                            const FailureReport& report) {
  ElencoMessaggi table;
  LetturaDbInLingua(table, 0, languageFileReader(files, programFolder), [](const std::string&) {});
  showTextsIn(0);
  std::string text = trim(table.msg(12));
  // Used when the table has no message 12, for example because the language file could not be
  // read, so that the box is never blank.
  if (text.empty()) text = "Istanza non valida: indicare un numero da 0 a 5.";
  desktop.messageBox(text, kStyleCritical, std::string(kApplicationTitle));
  if (report) {
    report("bad instance \"" + trim(argument) + "\" on the command line: give 0 to 5 (none: 1)");
  }
}

LanguageFileReader languageFileReader(platform::winpath::FileSystem& files,
                                      std::string programFolder) {
  // The returned function keeps the folder by value but `files` by reference: the file system must
  // outlive it.
  return [&files, programFolder = std::move(programFolder)](const std::string& relativePath) {
    const std::string path = programFolder + relativePath;
    std::optional<std::string> bytes;
    try {
      bytes = files.readFile(path);
    } catch (const std::exception& e) {
      // Callers catch and trace VbError with its number, so platform exceptions are translated
      // here.
      throw toVbError(e);
    }
    if (bytes) return *bytes;
    // No bytes means that the file is missing; the folder part decides between the two error
    // numbers. For "c:\prog\lang\x.txt" the folder looked at is "c:\prog\lang". A path without a
    // backslash counts as having its folder.
    const std::size_t slash = path.find_last_of('\\');
    const bool folderThere = slash == std::string::npos || files.isDirectory(path.substr(0, slash));
    throw VbError(folderThere ? kErrFileNotFound : kErrPathNotFound);
  };
}

// One file that cannot be deleted does not keep the others: the loop goes on, and the first error
// is thrown once every match has been tried.
void deleteMatchingFiles(platform::winpath::FileSystem& files, const std::string& pattern) {
  const std::size_t slash = pattern.find_last_of('\\');
  const std::string folder = slash == std::string::npos ? std::string() : pattern.substr(0, slash);
  std::optional<VbError> failure;
  std::vector<platform::winpath::FindEntry> matches;
  try {
    matches = files.findFiles(pattern);
  } catch (const std::exception& e) {
    throw toVbError(e);
  }
  for (const platform::winpath::FindEntry& entry : matches) {
    // A folder whose name fits the pattern stays.
    if (entry.isDirectory()) continue;
    try {
      // The matches carry bare names, so the pattern's folder is put in front again: "c:\in\*.txt"
      // and "a.txt" give "c:\in\a.txt".
      files.deleteFile(folder.empty() ? entry.name : folder + "\\" + entry.name);
    } catch (const std::exception& e) {
      if (!failure) failure = toVbError(e);
    }
  }
  if (failure) throw *failure;
}

// ---- Locks ----

std::string InstanceLock::pathOf(const std::string& folder, std::string_view key) {
  return folder + "/" + std::string(key) + ".lock";
}

// Empty means one thing only, that another holder has the lock; every other trouble throws. The
// lock belongs to the open descriptor and not to the file's existence, so a file left by a crashed
// copy does not block the next start.
std::optional<InstanceLock> InstanceLock::take(const std::string& folder, std::string_view key) {
  std::string path = pathOf(folder, key);
  const auto failure = [&](const std::string& reason) {
    return std::runtime_error("cannot take the instance lock " + path + ": " + reason);
  };
  // A folder that is already there is the normal case. Only the last level is made, so the parent
  // must exist.
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) throw failure(std::strerror(errno));
  // No truncation at opening: until the lock is won, the content is the running holder's process
  // number. Close-on-exec keeps a program started from here from inheriting the descriptor, which
  // would hold the lock after this process has ended.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  const bool readOnly = fd < 0 && errno == EACCES;
  // Another user's lock file (a copy once started by hand as that user)
  // locks just as well read-only.
  if (readOnly) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw failure(std::strerror(errno));
  struct stat info {};
  // Something other than a plain file, such as a pipe or a folder under the lock's name, is
  // refused before it is locked.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw failure("not a plain file");
  }
  // Non-blocking: a second copy must learn at once that it is one, not wait for the first to end.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first because close() may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return std::nullopt;
    throw failure(std::strerror(err));
  }
  // Who holds it, for a person looking at the folder; the lock is what counts.
  const std::string owner = std::to_string(::getpid()) + "\n";
  // Only the lock's owner gets here, so clearing the file cannot wipe another copy's number. A
  // failed write is ignored, as the number is only information.
  if (!readOnly && ::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t written = ::write(fd, owner.data(), owner.size());
  }
  return InstanceLock(fd, std::move(path));
}

// Reads the leading digits and stops at the first other character, so "1234" and a line end give
// "1234". An unreadable or empty file gives an empty text, and the caller then leaves the process
// out of its message.
std::string InstanceLock::holder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[32];
  const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  std::string pid;
  for (ssize_t i = 0; i < got && buffer[i] >= '0' && buffer[i] <= '9'; ++i) pid += buffer[i];
  return pid;
}

// The source is left with -1, so its destructor closes nothing; otherwise moving a lock into the
// list of held locks would release it.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  // Without this test a move onto itself would close the descriptor it is meant to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

// Closing releases the lock. The file stays on disk on purpose: if it were removed, a copy that
// had it open and one that made it anew could both hold a lock.
InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

// Keeps ASCII letters and digits and turns each run of other characters into a single dash, with
// none at either end: " Ab  ( Istanza 2 )" becomes "Ab-Istanza-2". The result can serve as a file
// name.
std::string captionLockKey(std::string_view caption) {
  std::string key;
  for (char c : caption) {
    if (asciiAlnum(c)) {
      key += c;
    } else if (!key.empty() && key.back() != '-') {
      key += '-';
    }
  }
  if (!key.empty() && key.back() == '-') key.pop_back();
  return key;
}

// Only the file name counts, in lower case, because Windows names do not differ by case:
// "\Dir\Config.INI" gives "config.ini". Both kinds of slash end the folder part.
std::string settingsLockKey(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  return platform::text::lowerAscii(slash == std::string_view::npos ? path
                                                                    : path.substr(slash + 1));
}

// ---- The share batch ----

std::string shareBatchText(const std::string& programFolder, const NomiIstanza& names, bool grant) {
  // The grant switch is added to the two lines that create the shares, not to the ones that delete
  // them. The deletions come first, since "Net share" refuses a name that is already taken.
  const std::string suffix = grant ? " /GRANT:Everyone,FULL" : "";
  const std::string lines[] = {
      "@ECHO OFF",
      "",
      "Net share " + names.inputShare + " /DELETE",
      "Net share " + names.outputShare + " /DELETE",
      "",
      "Net share " + names.inputShare + "=\"" + programFolder + names.inputFolder + "\"" + suffix,
      "Net share " + names.outputShare + "=\"" + programFolder + names.outputFolder + "\"" + suffix,
      "",
      "EXIT",
  };
  std::string text;
  // Batch files are Windows text, hence the CR LF after every line, the last included.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// ---- The load handler ----

std::string Startup::settingsIni() const {
  return p_.env.programFolder + p_.instance.names.settingsIni;
}

std::string Startup::statusIni() const {
  return p_.env.programFolder + p_.instance.names.statusIni;
}

MessageLookup Startup::messageLookup() const {
  // Looks the text up at each call, so texts loaded later are seen too. It refers to this object
  // and must not be used after it.
  return MessageLookup([this](int n) -> const std::string& { return p_.messages.msg(n); });
}

// Gives each piece of the load handler its own trap: an error is written to the trace file under
// the name Form_Load, the rest of that piece is skipped, and the handler goes on. Calls that end
// the program stand outside it.
template <class Step>
void Startup::step(Step&& body) {
  trapErrors(p_.link.trace.fileOnlySink(), ErrorTail::handler("Form_Load"),
             std::forward<Step>(body));
}

void Startup::Form_Load() {
  MainWindow& m = p_.link.Main;
  takeInstanceLocks();
  step([&] { m.Shape11.setFillColor(palette::kLightGreen); });
  // The checksum verdicts are kept for the connection trace. Its error line
  // is dropped: the instance's trace file is not known to be ours before
  // the single-instance check, so nothing is written to it yet.
  step([&] {
    CALCOLARC(p_.env.files, p_.env.programFolder, p_.dbConvChecks, [](const std::string&) {});
  });
  step([&] {
    p_.folderPoll.FlagEstrazioneRapporti = false;
    p_.link.state.ContatoreTimer1085 = 15;
  });
  // The instance and its names were chosen from the command line before the
  // window was made; a missing settings file of instances "1" to "5" comes
  // from its template.
  step([&] { restoreSettingsFromTemplate(p_.env.files, p_.env.programFolder, p_.instance.names); });
  // After the template has been restored, so that a settings file just made is already read here.
  // The run state reset below depends on it: it needs rule 13 and the message table.
  readSettings();
  setInstanceCaption();
  resetRunState();
  scratchFolder();
  // Before the unavailable marker, which is a file in one of these folders.
  instanceFolders();
  // Without an operator the register is unavailable to the shop software
  // until a set-up has reached it and found it fit (its status display
  // deletes the marker); with one, the operator watches the window.
  if (p_.env.unattended) p_.GESTIONEFILESTATUS(1);
  shareBatch();
  banner();
  step([&] {
    if (p_.instance.argumentMissing) p_.link.trace.fileLine(p_.messages.msg(319));
  });
  step([&] { p_.link.trace.fileLine(" " + p_.env.programFolder); });
  // The order of the checks counts: the settings check reloads settings and texts, the next two
  // use the language and messages from it, and the last judges the loaded values. The first one
  // that fails ends the program.
  settingsCheck();
  languageCheck();
  dataFileChecks();
  unattendedChecks();
  // Set after the settings check, so the interval comes from the final reading of the file.
  step([&] { m.RicercaFileInFolder.setInterval(p_.settings.parameters.FreqTimer); });
  // Only the value 1 empties the folders; other values that are not zero merely affect the menus
  // in idleMenus().
  if (p_.settings.parameters.Regola_04 == 1) emptyFolders();
  idleMenus();
  step([&] {
    LEGGISTATOUSCITA(p_.profiles, statusIni(), p_.run.polls.FlagDocumento10xx,
                     p_.link.trace.fileOnlySink());
  });
  step([&] {
    m.List1.setLeft(0);
    m.List1.setTop(480);
  });
  // Before the poll can start: what an earlier run left in progress is
  // answered, never run again.
  step([&] { p_.collectInterrupted(); });
  // The last step: once the load handler has returned, the pause timer carries the start-up on,
  // and with AutoStart at 1 the connection follows at its end.
  step([&] {
    p_.link.console.timerLampChanged(MainWindow::kLampPausa, true);
    m.Pausa.setEnabled(true);
  });
}

void Startup::readSettings() {
  loadSettingsAndLanguage();
  step([&] { IMPOSTAPRIMOPIANO(p_.link.Main, true); });
}

// The forms runtime's previous-instance flag has nothing to report here:
// the locks are the whole check. They come before everything else (even the
// reading of the settings, whose errors would go into the running copy's
// trace), in the program folder, where every copy of this installation
// looks, whatever its machine root, home folder or user.
void Startup::takeInstanceLocks() {
  // Built here because the window does not have its caption yet; that is set only after the
  // settings are read.
  const std::string caption = instanceCaption(p_.instance.NumeroIstanza);
  // Checked first because the lock folder is made directly inside it, and a missing parent would
  // surface only as an obscure lock error.
  if (!p_.env.files.isDirectory(p_.env.programFolder)) {
    fail(kExitMissingFiles,
         "the program folder " + shown(p_.env.programFolder) +
             (p_.env.files.exists(p_.env.programFolder) ? " is not a folder" : " does not exist"));
  }
  const std::string folder = p_.env.files.hostPath(p_.env.programFolder) + "/" + kLockFolder;
  const std::string ini = shown(settingsIni());
  // "0" and "1" share one settings file and everything beside it.
  for (const bool bySettings : {false, true}) {
    const std::string key =
        bySettings ? settingsLockKey(p_.instance.names.settingsIni) : captionLockKey(caption);
    std::optional<InstanceLock> lock;
    try {
      lock = InstanceLock::take(folder, key);
    } catch (const std::exception& e) {
      // A lock that cannot be tried at all is a failure of the installation, not a second copy,
      // and has its own exit code.
      fail(kExitMissingFiles, platform::text::fromUtf8(e.what()));
    }
    if (!lock) {
      const std::string path = InstanceLock::pathOf(folder, key);
      const std::string pid = InstanceLock::holder(path);
      const std::string where = " (" + (pid.empty() ? std::string() : "process " + pid + "; ") +
                                "lock " + platform::text::fromUtf8(path) + ")";
      refuseSecondCopy(caption, bySettings ? "instance " + p_.instance.NumeroIstanza +
                                                 " cannot start: its settings file " + ini +
                                                 " is in use by another copy" + where
                                           : "instance " + p_.instance.NumeroIstanza +
                                                 " is already running" + where);
    }
    // Kept with the instance's parts, because the lock lasts only as long as its object; a local
    // one would be released at the end of this round.
    p_.locks.push_back(std::move(*lock));
  }
}

// Loads only what the refusal box needs. The settings go into a local object and error lines are
// dropped, because the trace file belongs to the copy that is running.
void Startup::loadMessagesQuietly() {
  const TraceSink nowhere = [](const std::string&) {};
  resumeNext([&] {
    SettingsState settings;
    LEGGIINIFILE(p_.profiles, settingsIni(), settings, nowhere);
    LetturaDbInLingua(p_.messages, settings.parameters.LinguaSel,
                      languageFileReader(p_.env.files, p_.env.programFolder), nowhere);
    showTextsIn(settings.parameters.LinguaSel);
  });
}

void Startup::setInstanceCaption() {
  step([&] { p_.link.Main.setCaption(instanceCaption(p_.instance.NumeroIstanza)); });
}

// The line goes out before the box: a signal that ends the copy while its
// box is up (the instance ends it with kExitAlreadyRunning, see
// Bridge::ownsInstance) leaves the technician the reason all the same.
void Startup::refuseSecondCopy(const std::string& caption, const std::string& line) {
  if (p_.env.reportFailure) p_.env.reportFailure(line);
  loadMessagesQuietly();
  resumeNext([&] { p_.link.Main.setCaption(caption); });
  // An error in showing the box is swallowed, so the refused copy still ends below.
  resumeNext([&] {
    p_.env.desktop.messageBox(p_.messages.msg(10) + "\r\n" + p_.messages.msg(11), kStyleCritical,
                              caption);
  });
  platform::forms::endProgram(kExitAlreadyRunning);
}

// Puts flags, lamps and labels at their idle values. It runs after the first reading of the
// settings, since it looks at rule 13 and takes message 30 for the label.
void Startup::resetRunState() {
  step([&] { p_.testMode = false; });
  // Without an operator the marker is made once the folders are there.
  if (!p_.env.unattended) p_.GESTIONEFILESTATUS(0);
  step([&] { resetRunFlags(p_.link.state, p_.run); });
  // Both switches stay off while nothing is connected; the connection set-up puts them back from
  // the settings.
  step([&] {
    TraceFlags& flags = p_.link.trace.flags();
    flags.FlagTraceLista = false;
    flags.FlagTraceFile = false;
  });
  step([&] { p_.link.Main.Picture3.setVisible(false); });
  // The retry timer must not carry on from an earlier state. The attempt counter is set back only
  // where rule 13 uses it.
  step([&] {
    p_.link.Main.RetrayConnessione.setEnabled(false);
    if (p_.settings.parameters.rule13Active()) p_.run.connection.reconnectAttempts = 0;
  });
  step([&] {
    p_.link.Main.Shape6(0).setBackColor(kLampIdle);
    p_.link.Main.Shape6(0).setFillColor(kLampIdle);
  });
  step([&] {
    p_.link.Main.Label9.setCaption(p_.messages.msg(30));
    p_.link.Main.Label9.setForeColor(rgb(0, 0, 0));
  });
}

// Errors here are of no interest to anybody: dropped silently.
void Startup::scratchFolder() {
  platform::winpath::FileSystem& files = p_.env.files;
  // When the look itself fails this stays false, so creation is tried and its error dropped too.
  bool folderThere = false;
  resumeNext([&] { folderThere = files.exists(kScratchFolder); });
  if (!folderThere) {
    resumeNext([&] { files.createFolder(kScratchFolder); });
    return;
  }
  std::optional<platform::winpath::FileInfo> info;
  resumeNext([&] { info = files.fileInfo(kScratchFile); });
  if (info && !info->isDirectory() && info->size > kScratchLimit) {
    resumeNext([&] { files.deleteFile(kScratchFile); });
  }
}

void Startup::instanceFolders() {
  platform::winpath::FileSystem& files = p_.env.files;
  const std::string& root = p_.env.programFolder;
  // A step for each folder, so one that cannot be made does not keep the others from being made.
  for (const std::string* folder : {&p_.instance.names.inputFolder, &p_.instance.names.outputFolder,
                                    &p_.instance.names.tempFolder}) {
    step([&] {
      if (!files.exists(root + *folder)) files.createFolder(root + *folder);
    });
  }
  step([&] {
    const std::string temp = root + p_.instance.names.tempFolder;
    const std::string oldTrace = root + oldTraceFolder(p_.instance.names);
    // Made only when the temp folder is really there, as its creation above may have failed and
    // only been traced.
    if (files.exists(temp) && !files.exists(oldTrace)) files.createFolder(oldTrace);
  });
}

// The batch is written as the shop's Windows machine would run it; this
// platform has no "Net share", so it is left for the administrator.
void Startup::shareBatch() {
  // Below major version 6 the batch is written without the grant switch. From 6 on it needs
  // consent, "SI" as the first line of MapShare.txt, and then carries the switch: version 10 with
  // " si " writes it, as blanks and case do not count.
  if (p_.env.osFacts.majorVersion < kGrantFromMajor) {
    writeShareBatch(false);
    return;
  }
  const std::string mapShare = p_.env.programFolder + "\\MapShare.txt";
  if (!p_.env.files.exists(mapShare)) {
    step([&] {
      p_.link.trace.fileLine(
          " -----> Non trovato il file per abilitare la mappatura delle cartelle. ");
    });
    return;
  }
  std::string firstLine;
  resumeNext([&] {
    // A file that is unreadable or empty leaves the first line empty, which counts as no consent:
    // no batch is written.
    const std::vector<std::string> lines =
        platform::text::splitLines(p_.env.files.readFile(mapShare).value_or(""));
    if (!lines.empty()) firstLine = lines.front();
  });
  if (ucase(trim(firstLine)) == "SI") writeShareBatch(true);
}

void Startup::writeShareBatch(bool grant) {
  const std::string batch = p_.env.programFolder + p_.instance.names.shareBatch;
  step([&] {
    p_.env.files.writeFile(batch, shareBatchText(p_.env.programFolder, p_.instance.names, grant));
  });
  // Runs even when the write has failed; the look that follows then traces the missing batch, and
  // the start goes on without it.
  step([&] { p_.link.loop.sleep(kShareBatchPauseMs); });
  step([&] {
    if (!p_.env.files.exists(batch)) {
      p_.link.trace.fileLine(" -----> Non trovato il file batch per condividere le cartelle. ");
    }
  });
}

void Startup::banner() {
  const platform::machine::OsFacts& os = p_.env.osFacts;
  step([&] {
    p_.link.trace.fileLine(kSeparatorLine);
    p_.link.trace.fileLine(" Start BELVORNO Kevarun");
    p_.link.trace.fileLine(" Platform ID  : " +
                           std::to_string(os.platformNt ? kPlatformNt : kPlatformWindows));
    p_.link.trace.fileLine(" MajorVersion : " + std::to_string(os.majorVersion));
    p_.link.trace.fileLine(" Kevarun " + p_.messages.msg(43) + " : " +
                           versionNumbers(kevarunVersion()) + "_00");
  });
  // The address has its own step, so an error in finding it costs this line only and the closing
  // separator is still written.
  step([&] {
    p_.link.trace.fileLine(" Local IP : " + (p_.env.localIp ? p_.env.localIp() : std::string()));
  });
  step([&] { p_.link.trace.fileLine(kSeparatorLine); });
}

// The first reading could not tell a missing file from one full of defaults. This check ends the
// program when the file is missing or unreadable, and otherwise loads everything again.
void Startup::settingsCheck() {
  const std::string ini = settingsIni();
  if (!p_.env.files.exists(ini)) {
    const std::string& rel = p_.instance.names.settingsTemplate;
    std::string line = "the settings file " + shown(ini) + " is missing";
    if (rel.empty()) {
      line += " (instance " + p_.instance.NumeroIstanza + " makes none from a template)";
    } else if (p_.env.files.exists(p_.env.programFolder + rel)) {
      line += " and cannot be made from its template " + shown(p_.env.programFolder + rel);
    } else {
      line += ", and so is its template " + shown(p_.env.programFolder + rel);
    }
    endForMissingFile(p_.messages.msg(303), line);
  }
  // A settings file that cannot be read would leave every key at its
  // default: a run on settings nobody chose.
  try {
    // Read only to see whether it throws; the content is dropped. A folder under this name passes
    // the existence test above and is caught here.
    p_.env.files.readFile(ini);
  } catch (const std::exception& e) {
    const VbError error = toVbError(e);
    endForMissingFile(ErrorTail::routine("LEGGIINIFILE").text(error.number()),
                      "cannot read the settings file " + shown(ini) + ": " +
                          (p_.env.files.isDirectory(ini) ? "it is a folder" : error.description()));
  }
  // Read once more, now that the file is known to be there and readable.
  loadSettingsAndLanguage();
}

// The order is fixed: the settings give the language number, that number picks the message table,
// and the window's captions are taken from the table. Each part has its own step, so an error in
// one is traced and the others still run.
void Startup::loadSettingsAndLanguage() {
  step([&] {
    LEGGIINIFILE(p_.profiles, settingsIni(), p_.settings, p_.link.trace.fileOnlySink(),
                 &p_.link.Main);
  });
  step([&] {
    LetturaDbInLingua(p_.messages, p_.settings.parameters.LinguaSel,
                      languageFileReader(p_.env.files, p_.env.programFolder),
                      p_.link.trace.fileOnlySink());
  });
  step([&] { showTextsIn(p_.settings.parameters.LinguaSel); });
  step([&] { p_.link.Main.MultiLingua(messageLookup(), p_.settings.parameters.LinguaSel); });
}

// The message table gives the texts of the reply files as well as the trace
// and the boxes: without it the shop software would get answers with holes.
void Startup::languageCheck() {
  const int language = p_.settings.parameters.LinguaSel;
  const std::string file = languageFilePath(language);
  try {
    // A trial read with the result dropped. The table itself was loaded before, but there an error
    // is only traced and the start goes on; here the same error ends the program.
    languageFileReader(p_.env.files, p_.env.programFolder)(file);
  } catch (const VbError& e) {
    endForMissingFile(ErrorTail::routine("LetturaDbInLingua").text(e.number()),
                      "cannot read the language file " + shown(p_.env.programFolder + file) +
                          " ([PARAMETRI] LinguaSel=" + std::to_string(language) +
                          "): " + e.description());
  }
}

void Startup::dataFileChecks() {
  struct DataFile {
    const char* name;
    int message;
  };
  // Each file is paired with the message that names it; the first one missing ends the program, so
  // a second is not reported in the same run.
  for (const DataFile& data : {DataFile{kDbParFile, 322}, DataFile{kDbCmdFile, 323}}) {
    const std::string path = p_.env.programFolder + data.name;
    if (p_.env.files.exists(path)) continue;
    endForMissingFile(p_.messages.msg(320) + p_.messages.msg(data.message),
                      "the conversion data file " + shown(path) + " is missing");
  }
}

void Startup::unattendedChecks() {
  // With an operator at the window, a wrong channel or start value does not stop the start.
  if (!p_.env.unattended) return;
  const ParametriConfigurazione& p = p_.settings.parameters;
  const auto setting = [&](const char* section, const char* key) {
    return "[" + std::string(section) + "] " + key + "=" + settingText(section, key);
  };
  std::string bad;
  std::string advice;
  try {
    // Called only for its error; the parsed channel is dropped. The later connection reads the
    // same settings, so what it could not use shows up now.
    driver::parseChannel(p.ComPort, channelParametersText(p));
  } catch (const VbError&) {
    // The error does not say which key is at fault, so the channel's kind is looked up to name it.
    // With no kind the port number itself is wrong; with ComPort=20, for example, the kind is LAN,
    // and address and port are shown.
    const std::optional<driver::ChannelKind> kind = driver::channelKindOf(p.ComPort);
    if (!kind) {
      bad = setting("PORTA", "ComPort");
      advice = "not a channel; use 1 to 9 (serial port COMn), 10 to 12 (USB) or 20 (LAN)";
    } else if (*kind == driver::ChannelKind::kSerial) {
      bad = setting("PORTA", "PortSettings");
      advice = "serial line settings are \"baud,parity,data bits,stop bits\", such as 9600,N,8,1";
    } else if (*kind == driver::ChannelKind::kUsb) {
      bad = setting("PORTA", "PID");
      advice = "the register's USB product id is 1 to 4 hexadecimal digits";
    } else {
      bad = setting("PORTA", "LanAdd") + " LanPort=" + settingText("PORTA", "LanPort");
      advice = "the register's address and its TCP port (1 to 65535)";
    }
  }
  // Looked at only when the channel is good, so one finding is reported at a time.
  if (bad.empty() && p.AutoStart != kAutoStartOn) {
    // 0 (or no value): the operator connects through the control channel.
    const std::string value = trim(settingText("PARAMETRI", "AutoStart"));
    // The number alone is not enough, as a text that is no number may have been read as 0. The raw
    // text must be "0" or empty to count as waiting for the operator; a value of 2, or a stray
    // word, ends the program.
    if (p.AutoStart == 0 && (value == "0" || value.empty())) {
      const std::string line = setting("PARAMETRI", "AutoStart") + " in " + shown(settingsIni()) +
                               ": the register waits for the operator; connect it with: kevarun "
                               "--click M2 " +
                               p_.instance.NumeroIstanza;
      // A notice and not a failure: the start goes on.
      if (p_.env.reportNotice) p_.env.reportNotice(line);
      return;
    }
    bad = setting("PARAMETRI", "AutoStart");
    advice = "use 1 (connect at start) or 0 (wait for the operator: kevarun --click M2 " +
             p_.instance.NumeroIstanza + ")";
  }
  if (bad.empty()) return;
  endForMissingFile(" -----> Impostazione non valida : " + bad,
                    bad + " in " + shown(settingsIni()) + ": " + advice);
}

// Two texts for two readers: `message` goes to the trace file between separators, `line` to
// whoever started the program. Writing the trace is allowed here because the locks are already
// held.
void Startup::endForMissingFile(const std::string& message, const std::string& line) {
  for (const std::string& text :
       {kSeparatorLine, message, p_.messages.msg(324), kSeparatorLine, std::string(" ")}) {
    p_.link.trace.fileLine(text);
  }
  fail(kExitMissingFiles, line);
}

void Startup::fail(int code, const std::string& line) {
  // Reported first, since nothing after endProgram() runs. The callback may be unset.
  if (p_.env.reportFailure) p_.env.reportFailure(line);
  platform::forms::endProgram(code);
}

// For messages only: gives the path as the host system knows it, in the program's code page. When
// it cannot be mapped, the Windows path is shown, so a failure report is not lost to a second
// error.
std::string Startup::shown(const std::string& path) const {
  try {
    return platform::text::fromUtf8(p_.env.files.hostPath(path));
  } catch (const std::exception&) {
    return path;
  }
}

// Fetches the value as written in the file, not as parsed, so a message shows what the operator
// typed. A missing key or a reading error gives an empty text.
std::string Startup::settingText(const char* section, const char* key) {
  try {
    return platform::profile::getPrivateProfileString(p_.profiles, section, key, "",
                                                      kSettingValueBuffer, settingsIni());
  } catch (const std::exception&) {
    return {};
  }
}

void Startup::emptyFolders() {
  const ParametriConfigurazione& p = p_.settings.parameters;
  const std::string root = p_.env.programFolder;
  // The two extensions are joined differently: the input pattern adds the dot, the output pattern
  // expects it in the setting. "txt" gives "*.txt", and ".out" gives "*.out". Separate steps, so a
  // file that cannot be deleted in one folder does not spare the other.
  step([&] {
    deleteMatchingFiles(p_.env.files,
                        root + p_.instance.names.inputFolder + "\\*." + trim(p.EstensioneIN));
  });
  step([&] {
    deleteMatchingFiles(p_.env.files,
                        root + p_.instance.names.outputFolder + "\\*" + trim(p.EstensioneOUT));
  });
}

void Startup::idleMenus() {
  const ParametriConfigurazione& p = p_.settings.parameters;
  // Any value other than zero counts here, for either key, unlike the tests for exactly 1 that
  // decide on emptying the folders and on connecting.
  step([&] { setToolMenus(p_.link.Main, p.Regola_04 != 0 || p.AutoStart != 0); });
}

}  // namespace kevarun

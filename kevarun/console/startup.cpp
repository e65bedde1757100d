#include "kevarun/console/startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "kevarun/basic/error_trap.h"
#include "kevarun/basic/strings.h"
#include "kevarun/commands/dbconv_header.h"
#include "kevarun/console/bridge.h"
#include "kevarun/console/program_version.h"
#include "kevarun/link/model_identification.h"
#include "kevarun/settings/config_ini.h"
#include "kevarun/settings/exit_status.h"
#include "platform/forms/colors.h"
#include "platform/forms/desktop.h"
#include "platform/forms/program_end.h"
#include "platform/forms/prompter.h"
#include "platform/text/lines.h"

namespace kevarun {

namespace {

using platform::forms::rgb;

constexpr int kStyleCritical = static_cast<int>(platform::forms::MsgIcon::Critical);

/// The scratch file nothing of the bridge writes, kept small at every start.
constexpr const char* kScratchFolder = "c:\\tmp";
constexpr const char* kScratchFile = "c:\\tmp\\Belbel_01.txt";
constexpr std::uint64_t kScratchLimit = 100000;

/// Windows' own record says NT (2) or the 9x family (1).
constexpr int kPlatformNt = 2;
constexpr int kPlatformWindows = 1;

/// The operating-system version from which the shares need the grant switch.
constexpr unsigned kGrantFromMajor = 6;
/// The pause between writing the share batch and looking for it.
constexpr int kShareBatchPauseMs = 300;

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0x0F];
  }
  return out;
}

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// ---- The instance ----

std::optional<InstanceChoice> chooseInstance(std::string_view argument) {
  const std::string numero = numeroIstanza(argument);
  std::optional<NomiIstanza> names = nomiIstanza(numero);
  if (!names) return std::nullopt;
  return InstanceChoice{numero, std::move(*names), trim(argument).empty()};
}

std::string instanceCaption(std::string_view NumeroIstanza) {
  return " BELVORNO    Kevarun" + std::string("  ( Istanza ") + std::string(NumeroIstanza) + " )";
}

void refuseInstanceArgument(platform::forms::Desktop& desktop, platform::winpath::FileSystem& files,
                            const std::string& programFolder, std::string_view) {
  ElencoMessaggi table;
  LetturaDbInLingua(table, 0, languageFileReader(files, programFolder), [](const std::string&) {});
  std::string text = trim(table.msg(12));
  if (text.empty()) text = "Istanza non valida: indicare un numero da 0 a 5.";
  desktop.messageBox(text, kStyleCritical, std::string(kTitoloApplicazione));
}

// ---- Locks ----

std::optional<InstanceLock> InstanceLock::take(const std::string& folder, std::string_view key) {
  std::filesystem::create_directories(folder);
  std::string path = folder + "/" + std::string(key) + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    throw std::runtime_error("cannot open the lock file " + path + ": " + std::strerror(errno));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return std::nullopt;
    throw std::runtime_error("cannot lock " + path + ": " + std::strerror(err));
  }
  // Who holds it, for a person looking at the folder; the lock is what counts.
  const std::string owner = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t written = ::write(fd, owner.data(), owner.size());
  }
  return InstanceLock(fd, std::move(path));
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::string captionLockKey(std::string_view caption) {
  return "caption-" + hex(caption);
}

std::string settingsLockKey(std::string_view hostPath) {
  const std::uint64_t h = fnv1a(lowerAscii(hostPath));
  std::string bytes;
  for (int shift = 56; shift >= 0; shift -= 8) bytes += static_cast<char>((h >> shift) & 0xFF);
  return "settings-" + hex(bytes);
}

// ---- The share batch ----

std::string shareBatchText(const std::string& programFolder, const NomiIstanza& names, bool grant) {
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
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// ---- The load handler ----

template <class Step>
void Startup::step(Step&& body) {
  trapErrors(b_.fileOnlySink(), ErrorTail::handler("Form_Load"), std::forward<Step>(body));
}

void Startup::Form_Load() {
  MainWindow& m = b_.Main;
  step([&] { m.Shape11.setFillColor(palette::kLightGreen); });
  // The checksum verdicts are kept for the connection trace. Its error line
  // is dropped: the instance's trace file is not known to be ours before
  // the single-instance check, so nothing is written to it yet.
  step(
      [&] { CALCOLARC(b_.files, b_.programFolder(), b_.dbConvChecks, [](const std::string&) {}); });
  step([&] {
    b_.folderPollState.FlagEstrazioneRapporti = false;
    b_.state.ContatoreTimer1085 = 15;
  });
  // The instance and its names were chosen from the command line before the
  // window was made; a missing settings file of instances "1" to "5" comes
  // from its template.
  step([&] { restoreSettingsFromTemplate(b_.files, b_.programFolder(), b_.names); });
  readSettings();
  singleInstanceCheck();
  resetRunState();
  scratchFolder();
  instanceFolders();
  shareBatch();
  banner();
  step([&] {
    if (b_.argumentMissing) b_.traceFileOnly(b_.messages.msg(319));
  });
  step([&] { b_.traceFileOnly(" " + b_.programFolder()); });
  settingsCheck();
  dataFileChecks();
  step([&] { m.RicercaFileInFolder.setInterval(b_.settings.parametri.FreqTimer); });
  if (b_.settings.parametri.Regola_04 == 1) emptyFolders();
  idleMenus();
  step([&] {
    LEGGISTATOUSCITA(b_.profiles, b_.statusIniPath(), b_.polls.FlagDocumento10xx,
                     b_.fileOnlySink());
  });
  step([&] {
    m.List1.setLeft(0);
    m.List1.setTop(480);
  });
  step([&] {
    b_.timerLampChanged(MainWindow::kLampPausa, true);
    m.Pausa.setEnabled(true);
  });
}

void Startup::readSettings() {
  step([&] {
    LEGGIINIFILE(b_.profiles, b_.settingsIniPath(), b_.settings, b_.fileOnlySink(), &b_.Main);
  });
  step([&] {
    LetturaDbInLingua(b_.messages, b_.settings.parametri.LinguaSel,
                      languageFileReader(b_.files, b_.programFolder()), b_.fileOnlySink());
  });
  step([&] { b_.Main.MultiLingua(b_.messageLookup(), b_.settings.parametri.LinguaSel); });
  step([&] { IMPOSTAPRIMOPIANO(b_.Main, true); });
}

// The forms runtime's previous-instance flag has nothing to report here:
// the locks below are the whole check.
void Startup::singleInstanceCheck() {
  const std::string caption = instanceCaption(b_.NumeroIstanza);
  step([&] {
    std::optional<InstanceLock> byCaption =
        InstanceLock::take(b_.env.lockFolder, captionLockKey(caption));
    if (!byCaption) refuseSecondCopy(caption);
    // "0" and "1" share one settings file and everything beside it.
    std::string iniHostPath;
    try {
      iniHostPath = b_.files.hostPath(b_.settingsIniPath());
    } catch (const std::exception&) {
      iniHostPath = b_.settingsIniPath();
    }
    std::optional<InstanceLock> bySettings =
        InstanceLock::take(b_.env.lockFolder, settingsLockKey(iniHostPath));
    if (!bySettings) refuseSecondCopy(caption);
    b_.instanceLocks.push_back(std::move(*byCaption));
    b_.instanceLocks.push_back(std::move(*bySettings));
  });
  step([&] { b_.Main.setCaption(caption); });
}

void Startup::refuseSecondCopy(const std::string& caption) {
  resumeNext([&] { b_.Main.setCaption(caption); });
  resumeNext([&] {
    b_.desktop.messageBox(b_.messages.msg(10) + "\r\n" + b_.messages.msg(11), kStyleCritical,
                          caption);
  });
  platform::forms::endProgram(kExitAlreadyRunning);
}

void Startup::resetRunState() {
  step([&] { b_.flagTest = false; });
  b_.GESTIONEFILESTATUS(0);
  step([&] { resetRunFlags(b_); });
  step([&] {
    TraceFlags& flags = b_.trace.flags();
    flags.FlagTraceLista = false;
    flags.FlagTraceFile = false;
  });
  step([&] { b_.Main.Picture3.setVisible(false); });
  step([&] {
    b_.Main.RetrayConnessione.setEnabled(false);
    if (b_.settings.parametri.regola13Attiva()) b_.connection.reconnectAttempts = 0;
  });
  step([&] {
    b_.Main.Shape6(0).setBackColor(kLampIdle);
    b_.Main.Shape6(0).setFillColor(kLampIdle);
  });
  step([&] {
    b_.Main.Label9.setCaption(b_.messages.msg(30));
    b_.Main.Label9.setForeColor(rgb(0, 0, 0));
  });
}

// Errors here are of no interest to anybody: dropped silently.
void Startup::scratchFolder() {
  platform::winpath::FileSystem& files = b_.files;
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
  platform::winpath::FileSystem& files = b_.files;
  const std::string& root = b_.programFolder_;
  for (const std::string* folder :
       {&b_.names.inputFolder, &b_.names.outputFolder, &b_.names.tempFolder}) {
    step([&] {
      if (!files.exists(root + *folder)) files.createFolder(root + *folder);
    });
  }
  step([&] {
    const std::string temp = root + b_.names.tempFolder;
    const std::string oldTrace = root + oldTraceFolder(b_.names);
    if (files.exists(temp) && !files.exists(oldTrace)) files.createFolder(oldTrace);
  });
}

// The batch is written as the shop's Windows machine would run it; this
// platform has no "Net share", so it is left for the administrator.
void Startup::shareBatch() {
  if (b_.env.osFacts.majorVersion < kGrantFromMajor) {
    writeShareBatch(false);
    return;
  }
  const std::string mapShare = b_.programFolder() + "\\MapShare.txt";
  if (!b_.files.exists(mapShare)) {
    step([&] {
      b_.traceFileOnly(" -----> Non trovato il file per abilitare la mappatura delle cartelle. ");
    });
    return;
  }
  std::string firstLine;
  resumeNext([&] {
    const std::vector<std::string> lines =
        platform::text::splitLines(b_.files.readFile(mapShare).value_or(""));
    if (!lines.empty()) firstLine = lines.front();
  });
  if (ucase(trim(firstLine)) == "SI") writeShareBatch(true);
}

void Startup::writeShareBatch(bool grant) {
  const std::string batch = b_.programFolder() + b_.names.shareBatch;
  step([&] { b_.files.writeFile(batch, shareBatchText(b_.programFolder(), b_.names, grant)); });
  step([&] { b_.loop.sleep(kShareBatchPauseMs); });
  step([&] {
    if (!b_.files.exists(batch)) {
      b_.traceFileOnly(" -----> Non trovato il file batch per condividere le cartelle. ");
    }
  });
}

void Startup::banner() {
  const platform::machine::OsFacts& os = b_.env.osFacts;
  step([&] {
    b_.traceFileOnly(kSeparatorLine);
    b_.traceFileOnly(" Start BELVORNO Kevarun");
    b_.traceFileOnly(" Platform ID  : " +
                     std::to_string(os.platformNt ? kPlatformNt : kPlatformWindows));
    b_.traceFileOnly(" MajorVersion : " + std::to_string(os.majorVersion));
    b_.traceFileOnly(" Kevarun " + b_.messages.msg(43) + " : " + versionNumbers(kevarunVersion()) +
                     "_00");
  });
  step([&] {
    b_.traceFileOnly(" Local IP : " + (b_.env.localIp ? b_.env.localIp() : std::string()));
  });
  step([&] { b_.traceFileOnly(kSeparatorLine); });
}

void Startup::settingsCheck() {
  if (!b_.files.exists(b_.settingsIniPath())) endForMissingFile(b_.messages.msg(303));
  step([&] {
    LEGGIINIFILE(b_.profiles, b_.settingsIniPath(), b_.settings, b_.fileOnlySink(), &b_.Main);
  });
  step([&] {
    LetturaDbInLingua(b_.messages, b_.settings.parametri.LinguaSel,
                      languageFileReader(b_.files, b_.programFolder()), b_.fileOnlySink());
  });
  step([&] { b_.Main.MultiLingua(b_.messageLookup(), b_.settings.parametri.LinguaSel); });
}

void Startup::dataFileChecks() {
  if (!b_.files.exists(b_.programFolder() + kDbParFile)) {
    endForMissingFile(b_.messages.msg(320) + b_.messages.msg(322));
  }
  if (!b_.files.exists(b_.programFolder() + kDbCmdFile)) {
    endForMissingFile(b_.messages.msg(320) + b_.messages.msg(323));
  }
}

void Startup::endForMissingFile(const std::string& message) {
  for (const std::string& line :
       {kSeparatorLine, message, b_.messages.msg(324), kSeparatorLine, std::string(" ")}) {
    b_.traceFileOnly(line);
  }
  platform::forms::endProgram(kExitMissingFiles);
}

void Startup::emptyFolders() {
  const ParametriConfigurazione& p = b_.settings.parametri;
  const std::string root = b_.programFolder();
  step([&] {
    deleteMatchingFiles(b_.files, root + b_.names.inputFolder + "\\*." + trim(p.EstensioneIN));
  });
  step([&] {
    deleteMatchingFiles(b_.files, root + b_.names.outputFolder + "\\*" + trim(p.EstensioneOUT));
  });
}

void Startup::idleMenus() {
  const ParametriConfigurazione& p = b_.settings.parametri;
  step([&] { setToolMenus(b_.Main, p.Regola_04 != 0 || p.AutoStart != 0); });
}

}  // namespace kevarun

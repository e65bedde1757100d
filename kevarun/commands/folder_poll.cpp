#include "kevarun/commands/folder_poll.h"

#include <algorithm>

#include "kevarun/basic/conversions.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/basic/strings.h"
#include "kevarun/driver/channel_config.h"
#include "kevarun/settings/config_ini.h"
#include "platform/forms/colors.h"
#include "platform/winpath/file_info.h"
#include "platform/winpath/file_system.h"

namespace kevarun {

using platform::forms::kBlack;

namespace {

/// The pauses of a tick, in milliseconds; all block without pumping.
constexpr int kAfterCopyMs = 100;
constexpr int kBeforeBatchMs = 200;
constexpr int kAfterFileMs = 200;

const ErrorTail& tickTail() {
  static const ErrorTail tail = ErrorTail::timer("RICERCAFILEINFOLDER");
  return tail;
}

}  // namespace

/// The local state of one tick, read by its error handling.
struct FolderPoll::Tick {
  /// `Indice`: table entries written so far (twice the files).
  std::int16_t Indice = 0;
  /// `PosErrore`: 0 nothing special, 3 listing the input folder, 9 batch
  /// started, 10 a file's display, 11 a file running, 12 a run finished,
  /// 2 deleting the run file.
  std::int16_t PosErrore = 0;
  /// `PassoEsterno`: the step on the external IN folder: 5 pattern, 6 first
  /// match, 7 next match, 4 first entry, 3 further entry, 1 copy, 2 delete.
  std::int16_t PassoEsterno = 0;
};

/// Holds `FlagProntoTCP` False from hold() to its own end, then gives the
/// flag back the value it had before the first hold(), however the tick
/// ends.
class FolderPoll::ReadyHold {
 public:
  explicit ReadyHold(bool& flag) : flag_(flag) {}
  ~ReadyHold() {
    if (held_) flag_ = saved_;
  }
  ReadyHold(const ReadyHold&) = delete;
  ReadyHold& operator=(const ReadyHold&) = delete;

  void hold() {
    if (!held_) saved_ = flag_;
    held_ = true;
    flag_ = false;
  }

 private:
  bool& flag_;
  bool saved_ = false;
  bool held_ = false;
};

FolderPoll::FolderPoll(LinkContext& context, Exchange& exchange, FolderPollState& state,
                       FolderPollShared shared, Polls& keepAlive, ConsoleServices& console,
                       platform::winpath::FileSystem& files, std::string programFolder,
                       const NomiIstanza& names, FolderPollPorts ports, UtcOffsetFn utcOffset)
    : c_(context),
      exchange_(exchange),
      s_(state),
      shared_(shared),
      keepAlive_(keepAlive),
      console_(console),
      files_(files),
      inputFolder_(std::move(programFolder) + names.inputFolder),
      ports_(std::move(ports)),
      find_(files, context.trace.fileOnlySink(), std::move(utcOffset)),
      inbox_(files, inputFolder_) {
  MainWindow& m = c_.Main;
  m.RicercaFileInFolder.onTimer =
      exchange_.whenIdle(m.RicercaFileInFolder, [this] { RicercaFileInFolder_Timer(); });
  m.Pausa.onTimer = exchange_.whenIdle(m.Pausa, [this] { Pausa_Timer(); });
  // These two start no exchange; PausaCmd must tick inside the waits that
  // pause on it (the connection set-up holds the exchange meanwhile).
  m.PausaCmd.onTimer = [this] { PausaCmd_Timer(); };
  m.RiprendiPolling.onTimer = [this] { RiprendiPolling_Timer(); };
}

FolderPoll::~FolderPoll() {
  MainWindow& m = c_.Main;
  m.RicercaFileInFolder.onTimer = nullptr;
  m.Pausa.onTimer = nullptr;
  m.PausaCmd.onTimer = nullptr;
  m.RiprendiPolling.onTimer = nullptr;
}

// ---- The poll tick ----

void FolderPoll::RicercaFileInFolder_Timer() {
  // A tick deferred past an exchange can come due while the batch pauses.
  if (ticking_) return;
  ticking_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{ticking_};

  Tick t;
  ReadyHold ready(shared_.connection.FlagProntoTCP);
  trapErrorsWith([&] { tick(t, ready); }, [&](const VbError& e) { tickFailed(t, e); });
}

void FolderPoll::tick(Tick& t, ReadyHold& ready) {
  MainWindow& m = c_.Main;
  t.PosErrore = 0;
  lamp(MainWindow::kLampRicercaFileInFolder, false);
  m.RicercaFileInFolder.setEnabled(false);
  setLabel9(c_.messages.msg(29), kBlack);

  if (c_.state.FlagAperturaCassetto) {
    c_.state.FlagAperturaCassetto = false;
    ready.hold();
    console_.Command2_Click();
  }

  shared_.commands.FlagChiudiApplicazione = false;
  t.Indice = 0;
  if (blockedForOutput_ && !outputBackOrOperatorResumed()) return;
  if (!answerInterrupted(ready)) return;
  if (c_.settings.AbilitazioneFolder == 1) externalFolder(t);

  if (!listInput(t)) {
    if (!s_.FlagEstrazioneRapporti) {
      if (keepAlive_.CmdPolling() == "1" && c_.settings.ComPort == driver::kLanChannel)
        keepAlive_.CmdPolling100();
    }
    armPoll();
    return;
  }

  m.M3.setEnabled(false);
  m.M4.setEnabled(false);
  m.M7.setEnabled(false);
  if (c_.state.FlagBloccoPolling) {
    pollingBlocked();
    return;
  }

  c_.loop.sleep(kBeforeBatchMs);
  ready.hold();
  t.PosErrore = 9;
  runBatch(t);
}

void FolderPoll::runBatch(Tick& t) {
  MainWindow& m = c_.Main;
  TraceFlags& flags = c_.trace.flags();
  for (int k = 1; 2 * k <= t.Indice; ++k) {
    const std::string& listedPath = s_.ElencoFileInput[2 * k - 1];
    // Emptied by the lost-link handling: the batch is over.
    if (listedPath.empty()) break;
    const std::string name = s_.ElencoFileInput[2 * k];
    const ListedFile& listed = listed_[static_cast<std::size_t>(k - 1)];
    std::optional<TakenFile> taken = ports_.takeInputFile
                                         ? ports_.takeInputFile(listed)
                                         : TakenFile{listedPath, listedPath, listed.entry};
    if (!taken) continue;
    const std::string path = taken->runPath;

    t.PosErrore = 10;
    for (int i = 0; i < 2; ++i) {
      m.Label8(i).setCaption(kStatusDashes);
      m.Label8(i).setForeColor(palette::kBlue);
    }
    m.Shape6(0).setBackColor(palette::kLightRed);
    setLabel9("File in esecuzione", kBlack);

    shared_.polls.FlagFatturaOrdinaria = false;
    shared_.commands.FlagErroreCmd = false;
    shared_.commands.FlagNessunaRisposta = false;

    // The separator is the one line at which a long trace list is emptied.
    flags.FlagSeparatoreTrace = true;
    traceList(kSeparatorLine);
    flags.FlagSeparatoreTrace = false;
    traceList(c_.messages.msg(339) + name);
    s_.FileInEsecuzione = path;
    t.PosErrore = 11;

    const RunAnswer answer = ports_.LEGGIESEGUIFILE(path);
    t.PosErrore = 12;

    traceList(c_.messages.msg(340) + name);
    traceList(kSeparatorLine);
    if (ports_.closeAllFiles) ports_.closeAllFiles();

    // The file goes whatever stopped its run, even when polling got blocked
    // meanwhile: run again later, its receipts would print twice.
    t.PosErrore = 2;
    const InputFileFate fate = ports_.disposeOfInputFile(*taken, answer);
    if (answer == RunAnswer::missing) {
      blockForOutput();
      return;
    }
    if (c_.state.FlagBloccoPolling || fate == InputFileFate::stuck) {
      pollingBlocked();
      return;
    }
    // The program is to end: the rest of the batch waits in the folder.
    if (c_.state.exitRequested) return;
    m.Shape6(0).setBackColor(palette::kLightGreen);
    t.PosErrore = 0;
    c_.loop.sleep(kAfterFileMs);

    if (shared_.commands.FlagChiudiApplicazione) {
      // With the flag set "Termina" ends the program; should it come back,
      // the register is disconnected and the rest of the batch must wait.
      console_.M3_Click();
      return;
    }
  }

  t.PosErrore = 0;
  m.M3.setEnabled(true);
  m.M4.setEnabled(true);
  m.M7.setEnabled(true);
  armPoll();
  setLabel9(c_.messages.msg(29), kBlack);
}

bool FolderPoll::listInput(Tick& t) {
  t.Indice = 0;
  const bool any = find_.FindFile(inputFolder_ + "\\*." + trim(c_.settings.EstensioneIN));
  if (ports_.inputListed) ports_.inputListed();
  if (!any) return false;
  t.PosErrore = 3;
  const std::vector<platform::winpath::FileId> broughtIn = inbox_.takeMovedIn();
  std::vector<ListedFile> found;
  do {
    if (find_.GetFilePath().empty() || find_.IsDots()) continue;
    const platform::winpath::FindEntry& entry = find_.currentEntry();
    const platform::winpath::FileId id{entry.volume, entry.fileIndex};
    found.push_back({inputFolder_, entry,
                     std::find(broughtIn.begin(), broughtIn.end(), id) != broughtIn.end()});
  } while (find_.FindNextFile());
  find_.FindClose();
  listed_ = ports_.admitInputFiles ? ports_.admitInputFiles(found) : std::move(found);
  // The rest stays in the folder for the next ticks.
  if (listed_.size() > static_cast<std::size_t>(kMaxInputFilesPerTick)) {
    listed_.resize(kMaxInputFilesPerTick);
  }
  for (const ListedFile& file : listed_) {
    s_.ElencoFileInput[++t.Indice] = file.path();
    s_.ElencoFileInput[++t.Indice] = file.entry.name;
  }
  t.PosErrore = 0;
  return t.Indice > 0;
}

// ---- The external IN folder ----

void FolderPoll::externalFolder(Tick& t) {
  const std::string letter = trim(c_.settings.LetteraFolder);
  const std::string folder = letter + ":\\IN";
  // Whole copies an earlier run of the program made, whose originals are gone.
  for (const std::string& name : inbox_.moveInLeftCopies(folder)) {
    traceFile("    Copia da FOLDER EXT. rimasta in arrivo, portata in locale : " + name);
  }

  std::vector<ListedFile> listed;
  externalStep(t, [&] { listExternal(t, folder, listed); });
  // Files an earlier run of the program marked and did not bring in whole.
  std::vector<std::string> left;
  externalStep(t, [&] { left = inbox_.marked(folder); });
  if (listed.empty() && left.empty()) {
    t.PassoEsterno = 0;
    return;
  }
  traceFile("    Trovato file(s) su " + letter);

  externalStep(t, [&] {
    const double delay = val(c_.settings.DelayCopyFolder);
    if (delay > 0) c_.loop.sleep(clng(delay));
  });
  for (const std::string& name : left) bringIn(t, folder, name, nullptr);
  for (const ListedFile& file : listed) bringIn(t, folder, file.entry.name, &file);
  t.PassoEsterno = 0;
}

void FolderPoll::bringIn(Tick& t, const std::string& folder, const std::string& name,
                         const ListedFile* unmarked) {
  t.PassoEsterno = 1;
  traceFile("    Copia file in locale : " + name);
  const bool copied = externalStep(t, [&] {
    // Two files of one name would share, or swap, their answers: this one
    // waits on the external folder until the local one is disposed of.
    if (inbox_.nameWaitsLocally(name)) {
      traceFile("    File gia' presente in locale, lasciato su FOLDER EXT. : " + name);
      throw VbError(kErrFileExists);
    }
    if (unmarked) inbox_.mark(*unmarked);
    inbox_.copyToArrival(folder, name);
  });
  c_.loop.sleep(kAfterCopyMs);
  if (!copied) return;  // a marked file is copied again by a later tick

  t.PassoEsterno = 2;
  traceFile("    Kill file su FOLDER EXT. : " + inbox_.markedFolder(folder) + "\\" + name);
  // Not deleted, it goes back under its name there and its copy is dropped:
  // run now, it would run again after a restart.
  if (!externalStep(t, [&] { inbox_.deleteMarked(folder, name); })) return;

  t.PassoEsterno = 1;
  externalStep(t, [&] {
    if (!inbox_.moveIn(name)) {
      traceFile("    File gia' presente in locale, copia lasciata in arrivo : " + name);
    }
  });
}

bool FolderPoll::externalStep(const Tick& t, const std::function<void()>& body) {
  // A failed step is traced with the step number and the next step runs.
  return trapErrorsWith(body, [&](const VbError& e) {
    traceFile(tickTail().text(e.number()) + " - " + str(t.PassoEsterno));
  });
}

void FolderPoll::listExternal(Tick& t, const std::string& folder, std::vector<ListedFile>& files) {
  t.PassoEsterno = 5;
  const std::string pattern = folder + "\\*." + trim(c_.settings.EstensioneIN);
  t.PassoEsterno = 6;
  if (!find_.FindFile(pattern)) return;
  std::vector<ListedFile> found;
  bool first = true;
  do {
    t.PassoEsterno = first ? 4 : 3;
    first = false;
    if (!find_.GetFilePath().empty() && !find_.IsDots()) {
      found.push_back({folder, find_.currentEntry()});
    }
    t.PassoEsterno = 7;
  } while (find_.FindNextFile());
  find_.FindClose();
  // Only files whose writer is done: a copy taken too early would run cut.
  if (ports_.admitExternalFiles) found = ports_.admitExternalFiles(found);
  for (const ListedFile& file : found) {
    if (files.size() >= static_cast<std::size_t>(kMaxExternalFilesPerTick)) break;
    files.push_back(file);
    t.Indice = static_cast<std::int16_t>(t.Indice + 2);
    traceFile("    Nome file su FOLDER EXT : " + file.entry.name);
  }
}

// ---- Endings of a tick ----

void FolderPoll::pollingBlocked() {
  MainWindow& m = c_.Main;
  m.M3.setEnabled(true);
  m.M4.setEnabled(true);
  m.M7.setEnabled(true);
  m.Shape6(0).setBackColor(kBlack);
  setLabel9(c_.messages.msg(181), palette::kLightRed);
  m.Picture3.setVisible(true);
  m.M6.setEnabled(true);
  m.M68.setEnabled(true);
  m.M67.setEnabled(true);
  m.M75.setEnabled(true);
  traceList(c_.messages.msg(338));
  traceFile(kSeparatorLine);
}

bool FolderPoll::answerInterrupted(ReadyHold& ready) {
  if (!ports_.interruptedWaiting || !ports_.interruptedWaiting()) return true;
  ready.hold();
  if (ports_.answerInterrupted() != RunAnswer::missing) return true;
  blockForOutput();
  return false;
}

void FolderPoll::blockForOutput() {
  const std::string text =
      " -----> Risposta non pubblicata nella cartella di uscita: POLLING BLOCCATO finche' la "
      "cartella non accetta di nuovo file.";
  traceFile(text);
  if (ports_.alert) ports_.alert(text);
  if (ports_.GESTIONEFILESTATUS) resumeNext([&] { ports_.GESTIONEFILESTATUS(1); });
  // Blocked for another cause already: that cause's resume applies.
  if (c_.state.FlagBloccoPolling) {
    pollingBlocked();
    return;
  }
  c_.state.FlagBloccoPolling = true;
  blockedForOutput_ = true;
  pollingBlocked();
  // The ticks go on, only to see when the folder takes files again.
  armPoll();
}

bool FolderPoll::outputBackOrOperatorResumed() {
  blockedForOutput_ = false;
  if (!c_.state.FlagBloccoPolling) return true;  // the operator resumed the poll
  if (ports_.outputTakesFiles && !ports_.outputTakesFiles()) {
    blockedForOutput_ = true;
    setLabel9(c_.messages.msg(181), palette::kLightRed);
    armPoll();
    return false;
  }
  c_.state.FlagBloccoPolling = false;
  if (ports_.GESTIONEFILESTATUS) resumeNext([&] { ports_.GESTIONEFILESTATUS(0); });
  MainWindow& m = c_.Main;
  m.Picture3.setVisible(false);
  m.Shape6(0).setBackColor(palette::kLightGreen);
  setLabel9(c_.messages.msg(29), kBlack);
  const std::string text = " Cartella di uscita di nuovo disponibile: POLLING ripreso.";
  traceFile(text);
  if (ports_.alert) ports_.alert(text);
  return true;
}

void FolderPoll::armPoll() {
  lamp(MainWindow::kLampRicercaFileInFolder, true);
  c_.Main.RicercaFileInFolder.setEnabled(true);
}

void FolderPoll::tickFailed(const Tick& t, const VbError& e) {
  traceFile(tickTail().text(e.number()));
  traceFile("        Indice = " + str(t.Indice) + "    PosErrore=" + str(t.PosErrore));
  MainWindow& m = c_.Main;
  m.M3.setEnabled(true);
  m.M4.setEnabled(true);
  m.M7.setEnabled(true);
  armPoll();
}

// ---- The pause timers ----

void FolderPoll::Pausa_Timer() {
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::handler("PAUSA_TIMER"), [&] {
    MainWindow& m = c_.Main;
    lamp(MainWindow::kLampPausa, false);
    m.Pausa.setEnabled(false);
    if (c_.settings.AutoStart == 1) {
      c_.trace.flags().FlagTraceFile = c_.settings.Trace == 1;
      ports_.ATTIVACONNESSIONE();
      lamp(MainWindow::kLampFinestraErrore, true);
      m.FinestraErrore.setEnabled(true);
      if (c_.state.StatoECR.Collegamento) armPoll();
      m.setWindowState(c_.settings.RunMinimize == 1 ? platform::forms::WindowState::Minimized
                                                    : platform::forms::WindowState::Normal);
    }
    APPLICAPARAMETRICONFIGURAZIONE(c_.settings, c_.trace.flags());
  });
}

void FolderPoll::PausaCmd_Timer() {
  lamp(MainWindow::kLampPausaCmd, false);
  c_.Main.PausaCmd.setEnabled(false);
}

void FolderPoll::RiprendiPolling_Timer() {
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::timer("RIPRENDIPOLLING"), [&] {
    MainWindow& m = c_.Main;
    lamp(MainWindow::kLampRiprendiPolling, false);
    m.RiprendiPolling.setEnabled(false);
    if (!c_.state.FlagBloccoPolling || c_.settings.Regola_06 != 1 ||
        shared_.status.FlagElencoAnomalie != 0) {
      return;
    }
    m.Picture3.setVisible(false);
    m.Shape6(0).setBackColor(palette::kLightGreen);
    setLabel9(c_.messages.msg(29), kBlack);
    m.M68.setEnabled(false);
    m.M67.setEnabled(false);
    m.M75.setEnabled(false);
    c_.state.FlagBloccoPolling = false;
    armPoll();
  });
}

void FolderPoll::dropQueuedCommandFiles() {
  // The file in hand is left to the end of its run, which deletes it once
  // its answer is out and otherwise moves it aside: deleted here, a file
  // whose answer then failed to go out would be lost unanswered.
  for (int i = 1; i <= 3; ++i) s_.ElencoFileInput[i].clear();
}

// ---- Helpers ----

void FolderPoll::setLabel9(const std::string& text, platform::forms::Color color) {
  c_.Main.Label9.setCaption(text);
  c_.Main.Label9.setForeColor(color);
}

void FolderPoll::lamp(int lamp, bool on) {
  c_.console.timerLampChanged(lamp, on);
}

void FolderPoll::traceList(const std::string& text) {
  c_.trace.SCRIVITRACE(true, true, text, 0);
}

void FolderPoll::traceFile(const std::string& text) {
  c_.trace.fileLine(text);
}

}  // namespace kevarun

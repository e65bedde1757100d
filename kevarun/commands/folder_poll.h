#pragma once
// The folder poll, where all command-file work starts, and the main window's
// pause timers around it.
//
// `RicercaFileInFolder` ticks every `FreqTimer` ms, counted from the end of
// the previous tick (the tick switches its timer off first and on again at
// its end). One tick:
//
//   drawer request -> files an earlier run of the program left in progress
//   (answered "interrupted") -> external IN folder (each file marked there,
//   copied, deleted there, then renamed in: external_inbox.h) -> list the
//   input folder, keep the files whose writer is done
//   -> nothing: keep-alive polls, re-arm
//   -> files: take each (into the in-progress folder), run it
//      (LEGGIESEGUIFILE), dispose of it, stop early when polling gets blocked
//      or the program is to close -> re-arm; once the program is to end,
//      stop after the file in hand, unarmed
//
// Limits of one tick: 50 input files and 15 external files; the rest wait in
// their folders for the next ticks. An external file is not copied in while a
// file of its name (letter case aside) waits in the input folder: it stays
// on the external folder until that one is disposed of, so that the two
// never share an answer. The files copied in run in the same tick.
//
// An answer that cannot be published blocks polling (a trace line, a line
// for the operator, the unavailable marker), so that no further document is
// printed whose answer would be lost; each tick then checks whether the
// output folder takes files again and resumes the poll when it does (the
// operator may resume it before). `FlagProntoTCP` (the
// register is free for client commands; `FlagECRLibero` in the poll's own
// texts) is held False from the drawer opening or the batch's start to the
// end of the tick, then given back the value it had, on every way out of the
// tick (the end, polling blocked, an error, the close of the program).
//
// `Pausa` (500 ms, once per start) connects the register and starts the
// poll; `RiprendiPolling` (600 ms, once) resumes a blocked poll; `PausaCmd`
// is the one-shot timer the command-file run pauses on.
//
// Everything runs on the loop's thread. The ticks of `RicercaFileInFolder`
// and `Pausa` start exchanges, so they are bound through the exchange's
// deferral: one that falls due while an exchange waits runs once that wait
// is over. A poll tick that would start inside another (from a pause of the
// batch) is dropped.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kevarun/commands/commands_state.h"
#include "kevarun/commands/console_services.h"
#include "kevarun/commands/external_inbox.h"
#include "kevarun/commands/file_find.h"
#include "kevarun/commands/run_answer.h"
#include "kevarun/link/connection_setup.h"
#include "kevarun/link/exchange.h"
#include "kevarun/link/link_state.h"
#include "kevarun/link/polls.h"
#include "kevarun/link/status_decoding.h"
#include "kevarun/settings/instance_names.h"

namespace platform::winpath {
class FileSystem;
}

namespace kevarun {

/// Files one tick takes at most from the input folder and from the external
/// IN folder.
inline constexpr int kMaxInputFilesPerTick = 50;
inline constexpr int kMaxExternalFilesPerTick = 15;

/// The poll's globals. One per running instance; loop thread only.
struct FolderPollState {
  /// `ElencoFileInput`: the files of the batch; for the k-th (1..50) index
  /// 2k-1 holds the full path and 2k the name; index 0 is not used. Entries
  /// past the batch keep stale values.
  std::array<std::string, 2 * kMaxInputFilesPerTick + 1> ElencoFileInput{};
  /// `FileInEsecuzione`: the full path of the file being run.
  std::string FileInEsecuzione;
  /// `FlagEstrazioneRapporti` (the console's): the report window extracts
  /// reports; idle ticks send no keep-alive polls meanwhile.
  bool FlagEstrazioneRapporti = false;
};

/// What the poll calls outside this file.
struct FolderPollPorts {
  /// `LEGGIESEGUIFILE(path)`: runs one command file and says whether its
  /// answer went out. Expected to trap its own errors; one that escapes ends
  /// the tick through its error handling.
  std::function<RunAnswer(const std::string& path)> LEGGIESEGUIFILE;
  /// The listed files that may be taken now (InputIntake::admit). Empty:
  /// every file.
  std::function<std::vector<ListedFile>(const std::vector<ListedFile>&)> admitInputFiles;
  /// The input folder has just been listed (InputIntake::listed). Empty:
  /// nothing to do.
  std::function<void()> inputListed;
  /// The files of the external IN folder that may be copied in now
  /// (InputIntake::admitExternal). Empty: every file.
  std::function<std::vector<ListedFile>(const std::vector<ListedFile>&)> admitExternalFiles;
  /// Takes a listed file for its run (InputIntake::take): where it runs, or
  /// nothing when it is not to be taken now. Empty: it runs where it is.
  std::function<std::optional<TakenFile>(const ListedFile&)> takeInputFile;
  /// What becomes of the input file after its run, in place of a plain
  /// delete (InputIntake::dispose): deleted once answered, else moved
  /// aside, so that a file is never run twice.
  std::function<InputFileFate(const TakenFile& file, RunAnswer answer)> disposeOfInputFile;
  /// Whether files left in progress by an earlier run of the program wait
  /// for their answer, and the answering of them (InputIntake); may be
  /// empty.
  std::function<bool()> interruptedWaiting;
  std::function<RunAnswer()> answerInterrupted;
  /// Whether an answer could be published now (ReplyFile::outputTakesFiles);
  /// empty: always.
  std::function<bool()> outputTakesFiles;
  /// `GESTIONEFILESTATUS(Azione)`: the unavailable marker; may be empty.
  std::function<void(int Azione)> GESTIONEFILESTATUS;
  /// A line for the operator outside the trace (standard error); may be
  /// empty.
  std::function<void(const std::string& line)> alert;
  /// Closes every file the program still holds open after a run; may be
  /// empty.
  std::function<void()> closeAllFiles;
  /// `ATTIVACONNESSIONE`: the connection set-up (ConnectionSetup).
  std::function<void()> ATTIVACONNESSIONE;
};

/// Globals of other parts that the poll reads and writes. Each must outlive
/// the poll.
struct FolderPollShared {
  /// `FlagChiudiApplicazione`, `FlagErroreCmd`, `FlagNessunaRisposta`.
  CommandsState& commands;
  /// `FlagProntoTCP` (`FlagECRLibero`).
  ConnectionState& connection;
  /// `FlagFatturaOrdinaria` (`FlagDocumentoSpeciale`), cleared before each file.
  PollState& polls;
  /// `FlagElencoAnomalie` (`FlagAnomaliaStampante`): a printer anomaly keeps
  /// `RiprendiPolling` from resuming.
  StatusState& status;
};

/// Loop thread only. Binds the ticks of `Main.RicercaFileInFolder`,
/// `Main.Pausa`, `Main.PausaCmd` and `Main.RiprendiPolling` while it lives.
/// Everything given must outlive it.
class FolderPoll {
 public:
  /// `programFolder`: Windows form, without a trailing backslash ("C:\KR");
  /// `names` chooses the input folder ("\KR_IN").
  FolderPoll(LinkContext& context, Exchange& exchange, FolderPollState& state,
             FolderPollShared shared, Polls& keepAlive, ConsoleServices& console,
             platform::winpath::FileSystem& files, std::string programFolder,
             const NomiIstanza& names, FolderPollPorts ports,
             UtcOffsetFn utcOffset = hostUtcOffsetSeconds);
  ~FolderPoll();
  FolderPoll(const FolderPoll&) = delete;
  FolderPoll& operator=(const FolderPoll&) = delete;

  /// `Main.RicercaFileInFolder_Timer`: one tick of the poll (see the top of
  /// this file). Never raises but the program end: an error is traced
  /// " -----> Errore in routine timer RICERCAFILEINFOLDER : " + number (and,
  /// outside the external folder and the deletion of a run file, the line
  /// "        Indice = " + n + "    PosErrore=" + n), after which the poll
  /// is re-armed with the menus `M3`, `M4`, `M7` enabled; files not run stay
  /// in the input folder.
  void RicercaFileInFolder_Timer();

  /// `Main.Pausa_Timer`: switches `Pausa` off; with `AutoStart` 1 connects
  /// the register, switches `FinestraErrore` on, starts the poll when the
  /// register is connected and sets the window state (`RunMinimize`); then
  /// `APPLICAPARAMETRICONFIGURAZIONE` in any case. An error is traced
  /// " -----> Errore in PAUSA_TIMER : " + number.
  void Pausa_Timer();

  /// `Main.PausaCmd_Timer`: switches `PausaCmd` off (its lamp red). A caller
  /// pauses by setting the interval, switching it on and waiting until it is
  /// off.
  void PausaCmd_Timer();

  /// `Main.RiprendiPolling_Timer`: switches itself off; only while polling
  /// is blocked, `Regola_06` is 1 and no printer anomaly is listed, resumes
  /// the poll with the idle display. An error is traced " -----> Errore in
  /// routine timer RIPRENDIPOLLING : " + number.
  void RiprendiPolling_Timer();

  /// For the lost-link handling under `Regola_19` (CommandFilesPort): empties
  /// entries 1 to 3 of `ElencoFileInput`. The file in hand is not deleted
  /// here: the end of its run disposes of it (deleted once answered, moved
  /// aside otherwise), so it is neither run again nor lost unanswered.
  void dropQueuedCommandFiles();

  /// The input folder: program folder + `NomiIstanza` input folder.
  const std::string& inputFolder() const { return inputFolder_; }

 private:
  struct Tick;
  class ReadyHold;

  void tick(Tick& t, ReadyHold& ready);
  void externalFolder(Tick& t);
  /// Lists the external IN folder `folder` into `files`: those whose writer
  /// is done, at most 15.
  void listExternal(Tick& t, const std::string& folder, std::vector<ListedFile>& files);
  /// Brings the file `name` of the external IN folder `folder` into the
  /// input folder, marking it first when it is `unmarked` (else it is in
  /// the in-progress folder there already).
  void bringIn(Tick& t, const std::string& folder, const std::string& name,
               const ListedFile* unmarked);
  /// Runs one step on the external IN folder; a failure is traced with
  /// `PassoEsterno` (false).
  bool externalStep(const Tick& t, const std::function<void()>& body);
  /// Lists the input folder into `ElencoFileInput` (the files that may be
  /// taken now); false when there is none.
  bool listInput(Tick& t);
  void runBatch(Tick& t);
  /// Answers the files an earlier run left in progress; false when the tick
  /// must end (an answer could not be published).
  bool answerInterrupted(ReadyHold& ready);
  /// An answer could not be published: polling blocked until the output
  /// folder takes files again.
  void blockForOutput();
  /// At the start of a tick while blocked for the output folder: false when
  /// it still refuses files (the tick ends).
  bool outputBackOrOperatorResumed();
  void pollingBlocked();
  void armPoll();
  void tickFailed(const Tick& t, const VbError& e);
  void setLabel9(const std::string& text, platform::forms::Color color);
  void lamp(int lamp, bool on);
  void traceList(const std::string& text);
  void traceFile(const std::string& text);

  LinkContext& c_;
  Exchange& exchange_;
  FolderPollState& s_;
  FolderPollShared shared_;
  Polls& keepAlive_;
  ConsoleServices& console_;
  platform::winpath::FileSystem& files_;
  std::string inputFolder_;
  FolderPollPorts ports_;
  /// The poll's one file search, shared by the two listings of a tick.
  CFileFind find_;
  ExternalInbox inbox_;
  /// The files of `ElencoFileInput` as listed (entry k-1 for the k-th).
  std::vector<ListedFile> listed_;
  bool ticking_ = false;
  /// Polling is blocked until the output folder takes files again.
  bool blockedForOutput_ = false;
};

}  // namespace kevarun

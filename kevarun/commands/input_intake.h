#pragma once
// What becomes of a command file of the input folder around its run, so that
// each file is taken whole, answered once and never run twice:
//
//   listed -> admitted (its writer is done; its name usable) -> taken (moved
//   into the in-progress folder "InCorso" below the input folder, in one
//   rename) -> run -> disposed of (deleted once answered; set aside under an
//   error name otherwise; put back in the input folder when it was kept for
//   a later run)
//
// Whether its writer is done comes from the folder watch, which sees the
// writers of every user, and from /proc, which sees this user's (every
// user's for root); settle_gate.h has the rules. A file written to, or held
// open by another program, while it ran is not deleted after its run: its
// answer stands, and the file, never run again, is set aside under an error
// name with a trace line and a line for the operator.
//
// A file still in the in-progress folder when the program starts was cut
// short by the end of an earlier run of the program (killed, a power loss):
// its lines may have printed. It is answered "interrupted" (KO, with the
// register's state and last receipt number) and set aside under an error
// name, never run again: the operator decides what to print again.
//
// A listed name that the code page cannot spell back, or that Windows
// forbids (a ":"), cannot be read through the file layer: the entry is
// renamed, through its host name, to a usable error name, once, with one
// trace line and, where its answer's name can be written, one "not
// processed" answer.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kevarun/commands/command_file_run.h"
#include "kevarun/commands/folder_watcher.h"
#include "kevarun/commands/run_answer.h"
#include "kevarun/commands/settle_gate.h"
#include "kevarun/link/link_state.h"
#include "platform/winpath/file_info.h"
#include "platform/winpath/open_writers.h"

namespace platform::winpath {
class FileSystem;
}

namespace kevarun {

/// The files some process holds open for writing among those given.
using WriterProbe = std::function<std::vector<platform::winpath::FileId>(
    const std::vector<platform::winpath::FileId>&)>;

/// What the intake works with. Every reference must outlive the intake.
struct InputIntakeEnvironment {
  /// The loop and its clock, the settings (`SettleTime`, `EstensioneIN`),
  /// the trace.
  LinkContext& link;
  platform::winpath::FileSystem& files;
  /// The answers and the error names.
  CommandFileRun& run;
  /// The input folder, Windows form without a trailing backslash.
  std::string inputFolder;
  /// Which files processes hold open for writing (by default the scan of
  /// /proc, platform::winpath::openForWriting).
  WriterProbe openForWriting = platform::winpath::openForWriting;
  /// Watch the input folder with inotify for its writers; without the watch
  /// every file waits until it has not changed for the settle time.
  bool watchFolder = true;
  /// A line for the operator outside the trace (standard error); may be
  /// empty.
  std::function<void(const std::string& line)> alert;
};

/// Loop thread only; called by the folder poll inside its tick, while no
/// exchange waits.
class InputIntake {
 public:
  /// The folder below the input folder where a file lies while it runs.
  static constexpr const char* kInProgressFolder = "InCorso";

  explicit InputIntake(InputIntakeEnvironment environment);
  ~InputIntake();
  InputIntake(const InputIntake&) = delete;
  InputIntake& operator=(const InputIntake&) = delete;

  /// The in-progress folder ("C:\KR\KR_IN\InCorso").
  const std::string& inProgressFolder() const { return inProgressFolder_; }

  /// The listed files that may be taken now, in listing order: those whose
  /// writer is done with them (settle_gate.h; a file the program copied in
  /// itself, ListedFile::broughtIn, at once unless a process holds it) and
  /// whose names can be used. A folder is admitted as it is. A name that
  /// cannot be used is set aside here (see the top of this file). Never
  /// raises.
  std::vector<ListedFile> admit(const std::vector<ListedFile>& listed);
  /// The input folder has just been listed: the watch takes the events of
  /// the listing itself now, so that an idle poll does not wake the loop
  /// once more for its own look at the folder.
  void listed();
  /// The same for the files of the external IN folder, before they are
  /// copied in; that folder is not watched (on a network mount the writes
  /// of other machines show no events): its files wait out the settle time.
  std::vector<ListedFile> admitExternal(const std::vector<ListedFile>& listed);

  /// Takes a listed file for its run: renames it into the in-progress
  /// folder. Nothing when it cannot be taken now: gone meanwhile, written,
  /// replaced or opened for writing since it was listed, or held open by a
  /// writer the watch saw (it is put back), a file whose name differs only
  /// in case still in progress, or the rename failed (traced once per file).
  /// Never raises.
  std::optional<TakenFile> take(const ListedFile& file);

  /// After the run: a file kept for a later run (RunAnswer::notRun) goes
  /// back to its input name, polling blocked (InputFileFate::stuck); one
  /// that changed while it ran (written to, replaced, or held open for
  /// writing since it was taken) is set aside under an error name, its
  /// answer standing (traced, and a line for the operator); otherwise as
  /// CommandFileRun::disposeOfInputFile, its error name in the input folder.
  /// Never raises.
  InputFileFate dispose(const TakenFile& file, RunAnswer answer);

  /// The answer of the file in hand (taken, or left in progress and being
  /// answered "interrupted") is out (ReplyFile::setAnswerOut): the file is
  /// disposed of at once, as dispose() would after an answer, so that a kill
  /// before the run has returned cannot have it answered again at the next
  /// start. dispose() then says what became of it. Never raises.
  void answerOut();

  /// For the start-up, before the poll runs: notes the files an earlier run
  /// of the program left in the in-progress folder. Never raises.
  void collectInterrupted();
  /// True while files noted by collectInterrupted() wait for their answer.
  bool hasInterrupted() const { return !interrupted_.empty(); }
  /// Answers every noted file "interrupted" and sets it aside under an
  /// error name in the input folder. RunAnswer::missing when an answer could
  /// not be published (the file is set aside all the same), else published.
  /// Exchanges with the register: REQUIRES no exchange waiting.
  RunAnswer answerInterrupted();

 private:
  std::vector<ListedFile> admitFrom(const std::vector<ListedFile>& listed, SettleGate& gate,
                                    FolderWatcher* watcher);
  /// The watch of the input folder and its in-progress folder, made anew
  /// when it is missing or lost; none without `watchFolder`.
  FolderWatcher* watcher();
  /// What the watch saw of the file `hostName` of the in-progress folder.
  std::optional<NameActivity> inProgressActivity(const std::string& hostName);
  /// The taken file was written to, replaced, or opened for writing since
  /// it was taken.
  bool changedSinceTaken(const TakenFile& file, const platform::winpath::FileInfo& now);
  InputFileFate disposeNow(const TakenFile& file, RunAnswer answer);
  InputFileFate setAsideInterrupted(const std::string& path);
  void setAsideUnusableName(const ListedFile& file);
  /// A name like `name` that Windows takes and the code page spells.
  std::string usableName(const std::string& name) const;
  bool twinInProgress(const std::string& name);
  void traceOnce(const std::string& key, const std::string& text);

  InputIntakeEnvironment e_;
  std::string inProgressFolder_;
  SettleGate gate_;
  SettleGate externalGate_;
  std::unique_ptr<FolderWatcher> watcher_;
  /// What the watch had seen of each file in progress (by its run path)
  /// when it was taken; emptied when the watch is made anew.
  std::map<std::string, NameActivity> takenActivity_;
  /// Paths of the files noted by collectInterrupted().
  std::vector<std::string> interrupted_;
  /// The file whose answer is awaited, and whether it is one left in
  /// progress by an earlier run of the program.
  struct InHand {
    TakenFile file;
    bool interrupted = false;
  };
  std::optional<InHand> inHand_;
  /// A file disposed of when its answer went out (its run path), and what
  /// became of it, for dispose() to report.
  std::optional<std::pair<std::string, InputFileFate>> disposedAtAnswer_;
  /// Keys of the traces written once (a file that cannot be moved, for one).
  std::vector<std::string> traced_;
};

}  // namespace kevarun

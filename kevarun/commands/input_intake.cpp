#include "kevarun/commands/input_intake.h"

#include <algorithm>
#include <utility>

#include "kevarun/basic/error_trap.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/basic/vb_error.h"
#include "kevarun/commands/file_find.h"
#include "kevarun/commands/reply_file.h"
#include "platform/text/casefold.h"
#include "platform/text/codepage.h"
#include "platform/winpath/file_system.h"
#include "platform/winpath/path_mapper.h"

namespace kevarun {

namespace {

namespace wp = platform::winpath;

/// Where a name cannot be spelt, or has a character Windows forbids.
constexpr char kStandIn = '_';

wp::FileId idOf(const wp::FileInfo& info) {
  return {info.volume, info.fileIndex};
}

}  // namespace

InputIntake::InputIntake(InputIntakeEnvironment environment)
    : e_(std::move(environment)),
      inProgressFolder_(e_.inputFolder + "\\" + kInProgressFolder),
      gate_(e_.link.loop.clock(), e_.link.settings.SettleTime),
      externalGate_(e_.link.loop.clock(), e_.link.settings.SettleTime) {}

InputIntake::~InputIntake() = default;

// ---- Admission ----

FolderWatcher* InputIntake::watcher() {
  if (!e_.watchFolder) return nullptr;
  if (!watcher_ || !watcher_->active()) {
    takenActivity_.clear();
    watcher_.reset();
    resumeNext([&] {
      if (!e_.files.isDirectory(inProgressFolder_)) e_.files.createFolders(inProgressFolder_);
      watcher_ = std::make_unique<FolderWatcher>(e_.link.loop, e_.files.hostPath(e_.inputFolder),
                                                 std::vector<std::string>{kInProgressFolder});
    });
  }
  return watcher_.get();
}

std::optional<NameActivity> InputIntake::inProgressActivity(const std::string& hostName) {
  FolderWatcher* w = watcher();
  return w ? w->activity(std::string(kInProgressFolder) + "/" + hostName) : std::nullopt;
}

void InputIntake::listed() {
  if (watcher_) watcher_->drain();
}

std::vector<ListedFile> InputIntake::admit(const std::vector<ListedFile>& listed) {
  return admitFrom(listed, gate_, watcher());
}

std::vector<ListedFile> InputIntake::admitExternal(const std::vector<ListedFile>& listed) {
  return admitFrom(listed, externalGate_, nullptr);
}

std::vector<ListedFile> InputIntake::admitFrom(const std::vector<ListedFile>& listed,
                                               SettleGate& gate, FolderWatcher* watcher) {
  gate.setSettleMs(e_.link.settings.SettleTime);
  std::vector<ListedFile> candidates;
  std::vector<std::string> keys;
  for (const ListedFile& file : listed) {
    const wp::FindEntry& entry = file.entry;
    keys.push_back(entry.hostName);
    if (entry.isDirectory()) {
      candidates.push_back(file);  // nobody writes a folder; its run refuses it
    } else if (!wp::reachableByName(entry)) {
      setAsideUnusableName(file);
    } else if (file.broughtIn ||
               gate.settled(entry.hostName, FileSighting::of(entry),
                            watcher ? watcher->activity(entry.hostName) : std::nullopt)) {
      candidates.push_back(file);
    }
  }
  gate.keepOnly(keys);

  // One scan of the processes, for the files otherwise ready.
  std::vector<wp::FileId> ids;
  for (const ListedFile& file : candidates) {
    if (!file.entry.isDirectory()) ids.push_back(idOf(file.entry));
  }
  const std::vector<wp::FileId> held = ids.empty() ? ids : e_.openForWriting(ids);
  std::vector<ListedFile> admitted;
  for (const ListedFile& file : candidates) {
    if (std::find(held.begin(), held.end(), idOf(file.entry)) != held.end() &&
        !file.entry.isDirectory()) {
      gate.held(file.entry.hostName);
      continue;
    }
    admitted.push_back(file);
  }
  return admitted;
}

// ---- Unusable names ----

std::string InputIntake::usableName(const std::string& name) const {
  std::string out;
  const std::string spelt = platform::text::fromUtf8(platform::text::toUtf8(name));
  for (char c : spelt) out += wp::isInvalidName(std::string(1, c)) ? kStandIn : c;
  return out;
}

void InputIntake::setAsideUnusableName(const ListedFile& file) {
  const wp::FindEntry& entry = file.entry;
  const std::string name = usableName(platform::text::fromUtf8(entry.hostName));
  const std::string target =
      ESTRAISOLONOME(e_.run.errorName(file.folder + "\\" + name, file.folder));
  int error = 0;
  const bool moved =
      !target.empty() &&
      trapErrorsWith(
          [&] { e_.files.moveEntry(file.folder, entry.hostName, file.folder + "\\" + target); },
          [&](const VbError& e) { error = e.number(); });
  if (!moved) {
    traceOnce("name:" + entry.hostName, " -----> File " + file.path() +
                                            ": nome non utilizzabile e non rinominabile, errore" +
                                            str(error) + ".");
    return;
  }
  e_.link.trace.fileLine(" File " + file.path() + ": nome non utilizzabile, rinominato in " +
                         target + ".");
  // The answer goes out under the name the shop software expects, when the
  // part of the name it is made of can be written (what the code page could
  // not spell reads "?").
  if (wp::isInvalidName(publishedName(entry.name, e_.link.settings.EstensioneOUT))) return;
  e_.run.answerWithoutRun(file.folder + "\\" + entry.name,
                          "Nome del file non utilizzabile: rinominato in " + target + ".");
}

// ---- Taking and disposal ----

bool InputIntake::twinInProgress(const std::string& name) {
  std::vector<wp::FindEntry> inProgress;
  resumeNext([&] { inProgress = e_.files.findFiles(inProgressFolder_ + "\\*"); });
  return std::any_of(inProgress.begin(), inProgress.end(), [&](const wp::FindEntry& entry) {
    return !entry.isDirectory() && platform::text::equalsNoCase(entry.name, name);
  });
}

std::optional<TakenFile> InputIntake::take(const ListedFile& file) {
  const std::string runPath = inProgressFolder_ + "\\" + file.entry.name;
  if (twinInProgress(file.entry.name)) return std::nullopt;
  int error = 0;
  const bool moved = trapErrorsWith(
      [&] {
        if (!e_.files.isDirectory(inProgressFolder_)) e_.files.createFolders(inProgressFolder_);
        e_.files.moveEntry(file.folder, file.entry.hostName, runPath);
      },
      [&](const VbError& e) { error = e.number(); });
  if (!moved) {
    if (e_.files.exists(file.path())) {
      traceOnce("take:" + file.path(),
                " -----> File " + file.path() + " non preso in carico, errore" + str(error) + ".");
    }
    return std::nullopt;
  }
  const std::optional<wp::FileInfo> taken = e_.files.fileInfo(runPath);
  if (!taken) return std::nullopt;
  if (file.entry.isDirectory()) return TakenFile{runPath, file.path(), *taken};
  // Written to, replaced or opened for writing since it was admitted (the
  // files before it in the batch took their time), or a writer the watch
  // saw still holds it: it must settle again. What the watch saw travels
  // with the file into the in-progress folder.
  const std::optional<NameActivity> activity =
      inProgressActivity(platform::text::toUtf8(file.entry.name));
  if (FileSighting::of(*taken) != FileSighting::of(file.entry) ||
      (activity && (activity->openNow > 0 || activity->changedSinceClose)) ||
      !e_.openForWriting({idOf(*taken)}).empty()) {
    resumeNext([&] { e_.files.moveFile(runPath, file.path()); });
    return std::nullopt;
  }
  if (activity) takenActivity_[runPath] = *activity;
  const TakenFile result{runPath, file.path(), *taken};
  inHand_ = InHand{result};
  return result;
}

bool InputIntake::changedSinceTaken(const TakenFile& file, const wp::FileInfo& now) {
  if (now.isDirectory()) return false;
  if (FileSighting::of(now) != FileSighting::of(file.taken)) return true;
  const auto before = takenActivity_.find(file.runPath);
  const std::optional<NameActivity> activity =
      inProgressActivity(platform::text::toUtf8(ESTRAISOLONOME(file.runPath)));
  if (activity) {
    // The run's own reading of the file opens and closes it without writing.
    const NameActivity was = before != takenActivity_.end() ? before->second : NameActivity{};
    if (activity->openNow > 0 || activity->changes > was.changes ||
        activity->closesAfterWrite > was.closesAfterWrite) {
      return true;
    }
  }
  return !e_.openForWriting({idOf(now)}).empty();
}

InputFileFate InputIntake::dispose(const TakenFile& file, RunAnswer answer) {
  inHand_.reset();
  if (disposedAtAnswer_ && disposedAtAnswer_->first == file.runPath) {
    return std::exchange(disposedAtAnswer_, std::nullopt)->second;
  }
  disposedAtAnswer_.reset();
  return disposeNow(file, answer);
}

void InputIntake::answerOut() {
  if (!inHand_) return;
  const InHand hand = *std::exchange(inHand_, std::nullopt);
  const InputFileFate fate = hand.interrupted ? setAsideInterrupted(hand.file.runPath)
                                              : disposeNow(hand.file, RunAnswer::published);
  disposedAtAnswer_.emplace(hand.file.runPath, fate);
}

InputFileFate InputIntake::disposeNow(const TakenFile& file, RunAnswer answer) {
  const std::optional<wp::FileInfo> now = e_.files.fileInfo(file.runPath);
  const bool changed = now && changedSinceTaken(file, *now);
  takenActivity_.erase(file.runPath);
  if (!now) return InputFileFate::deleted;
  if (answer == RunAnswer::notRun) {
    // Back under its own name for a later run; when a new file has taken
    // that name meanwhile, this one can only be set aside.
    if (resumeNext([&] { e_.files.moveFile(file.runPath, file.inputPath); })) {
      return e_.run.disposeOfInputFile(file.inputPath, answer);
    }
    const InputFileFate fate =
        e_.run.setAside(file.runPath, e_.inputFolder, "Nome gia' occupato da un altro file.");
    if (fate == InputFileFate::movedAside) {
      // Unanswered and set aside: say so, and hold the poll as for a kept file.
      e_.link.state.FlagBloccoPolling = true;
      return InputFileFate::stuck;
    }
    return fate;
  }
  if (changed) {
    // Run again it would print its first part twice; deleted, what its
    // writer added would be lost unseen.
    const InputFileFate fate = e_.run.setAside(
        file.runPath, e_.inputFolder,
        "Modificato o aperto in scrittura durante l'esecuzione: la risposta data resta, il file "
        "non viene eseguito di nuovo.");
    if (e_.alert) {
      e_.alert(" -----> File " + file.inputPath +
               " modificato durante l'esecuzione: la risposta data resta; il file modificato e' "
               "messo da parte, non viene eseguito di nuovo.");
    }
    return fate;
  }
  return e_.run.disposeOfInputFile(file.runPath, answer, e_.inputFolder);
}

// ---- Files left in progress ----

void InputIntake::collectInterrupted() {
  interrupted_.clear();
  std::vector<wp::FindEntry> left;
  resumeNext([&] { left = e_.files.findFiles(inProgressFolder_ + "\\*"); });
  for (const wp::FindEntry& entry : left) {
    if (entry.name == "." || entry.name == "..") continue;
    const std::string path = inProgressFolder_ + "\\" + entry.name;
    interrupted_.push_back(path);
    e_.link.trace.fileLine(" File " + path + " rimasto in esecuzione alla chiusura del programma.");
  }
  // Watched from now on: a file that a writer has open at start-up shows
  // its close.
  watcher();
}

RunAnswer InputIntake::answerInterrupted() {
  RunAnswer worst = RunAnswer::published;
  const std::vector<std::string> files = std::exchange(interrupted_, {});
  for (const std::string& path : files) {
    // Set aside the moment its answer is out (answerOut); with no answer,
    // after it all the same.
    inHand_ = InHand{TakenFile{path, path, {}}, true};
    const RunAnswer answer = e_.run.answerInterrupted(path);
    if (answer != RunAnswer::published) worst = RunAnswer::missing;
    if (inHand_) setAsideInterrupted(path);
    inHand_.reset();
    disposedAtAnswer_.reset();
  }
  return worst;
}

InputFileFate InputIntake::setAsideInterrupted(const std::string& path) {
  return e_.run.setAside(path, e_.inputFolder,
                         "Esecuzione interrotta: non viene eseguito di nuovo.");
}

void InputIntake::traceOnce(const std::string& key, const std::string& text) {
  if (std::find(traced_.begin(), traced_.end(), key) != traced_.end()) return;
  traced_.push_back(key);
  e_.link.trace.fileLine(text);
}

}  // namespace kevarun

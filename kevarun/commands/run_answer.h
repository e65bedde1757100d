#pragma once
// What the run of one command file tells the folder poll, and what becomes
// of the input file around it.

#include <string>

#include "platform/winpath/file_info.h"

namespace kevarun {

/// A file of the input folder as its listing found it.
struct ListedFile {
  /// The folder listed, Windows form ("C:\KR\KR_IN").
  std::string folder;
  /// Its name (untrimmed), host name, size, times and identity.
  platform::winpath::FindEntry entry;
  /// The program copied it in itself, whole (from the external IN folder).
  bool broughtIn = false;

  /// folder + "\" + name.
  std::string path() const { return folder + "\\" + entry.name; }
};

/// A file taken for its run.
struct TakenFile {
  /// Where it lies while it runs ("C:\KR\KR_IN\InCorso\VENDITA.TXT").
  std::string runPath;
  /// Where it was listed ("C:\KR\KR_IN\VENDITA.TXT").
  std::string inputPath;
  /// Size, times and identity as taken.
  platform::winpath::FileInfo taken;
};

/// Whether a run's answer went out.
enum class RunAnswer {
  published,
  /// Nothing could be published (the reply could not be written or
  /// copied out): the input file must not be deleted.
  missing,
  /// The file was not run to an answer (a reply left by an earlier run
  /// could not be removed, or `Regola_05` keeps a file the register's state
  /// refused): it must stay in the input folder, unanswered, for a later run.
  notRun,
};

/// What became of an input file after its run.
enum class InputFileFate {
  deleted,
  /// Renamed in the input folder to a name the folder poll does not list.
  movedAside,
  /// Neither deleted nor moved: polling is blocked (`FlagBloccoPolling`) and
  /// the unavailable marker is set, so that the file is not run again.
  stuck,
};

}  // namespace kevarun

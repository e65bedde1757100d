#pragma once
// How a command file of the external IN folder comes into the input folder
// so that, wherever the program is killed on the way, it runs at most once
// and never cut short:
//
//   U:\IN\VENDITA.TXT
//     -> marked: renamed into U:\IN\InCorso (this instance's in-progress
//        folder on the external folder)
//     -> copied to C:\KR\KR_IN\InArrivo\VENDITA.TXT (a copy an earlier try
//        left there is replaced)
//     -> the marked original deleted
//     -> the copy renamed into C:\KR\KR_IN, where the intake takes it
//
// After a kill: a marked original is copied again (its copy may be cut
// short, or missing); a copy in the arriving folder whose original is gone
// from the in-progress folder is whole, and is renamed in. Nothing else can
// be left. Whether the original is gone can only be seen on the external
// folder: while its in-progress folder cannot be reached, a copy left in
// the arriving folder waits. A file that cannot be deleted on the external
// folder goes back to its name there and its copy is dropped: it comes in
// by a later tick, once, or never.
//
// Each instance marks into its own folder ("InCorso", "InCorso_1", ...),
// so that two instances that share an external folder never take each
// other's files.

#include <string>
#include <vector>

#include "kevarun/commands/run_answer.h"
#include "platform/winpath/open_writers.h"

namespace platform::winpath {
class FileSystem;
}

namespace kevarun {

/// Loop thread only. Every step that can fail raises VbError (the file
/// layer's number), for the folder poll to trace; the file system must
/// outlive the inbox.
class ExternalInbox {
 public:
  /// The folder below the input folder where copies are written.
  static constexpr const char* kArrivingFolder = "InArrivo";

  /// `inputFolder`: Windows form without a trailing backslash
  /// ("C:\KR\KR_IN"); its last part names the instance ("KR_IN_2" marks
  /// into "InCorso_2").
  ExternalInbox(platform::winpath::FileSystem& files, std::string inputFolder);

  /// This instance's in-progress folder on `externalFolder` ("U:\IN").
  std::string markedFolder(const std::string& externalFolder) const;
  /// Renames the listed external file into the in-progress folder.
  void mark(const ListedFile& file);
  /// The names of the files in the in-progress folder of `externalFolder`;
  /// empty when it is missing.
  std::vector<std::string> marked(const std::string& externalFolder);

  /// Copies the marked file `name` into the arriving folder.
  void copyToArrival(const std::string& externalFolder, const std::string& name);
  /// Deletes the marked original of `name`; when that fails, renames it back
  /// to its name on the external folder and drops its copy (then raises).
  void deleteMarked(const std::string& externalFolder, const std::string& name);
  /// Renames the copy `name` into the input folder. False when a file of
  /// that name (letter case aside) is there: the copy waits.
  bool moveIn(const std::string& name);
  /// Renames every whole copy left in the arriving folder (its original gone
  /// from the reachable in-progress folder of `externalFolder`) into the
  /// input folder, but those whose name waits there; the names moved in.
  /// Copies whose original is still marked are left to copyToArrival.
  /// Never raises.
  std::vector<std::string> moveInLeftCopies(const std::string& externalFolder);

  /// Identities of the files moved in since the last call: copies made
  /// whole by this program, which no writer holds.
  std::vector<platform::winpath::FileId> takeMovedIn();

  /// True when a file of `name` (letter case aside) is in the input folder.
  bool nameWaitsLocally(const std::string& name);

 private:
  std::string arrivalPath(const std::string& name) const;
  /// Deletes the copy of `name` in the arriving folder, if any.
  void dropCopy(const std::string& name);

  platform::winpath::FileSystem& files_;
  std::string inputFolder_;
  std::string arrivingFolder_;
  std::string markedName_;
  std::vector<platform::winpath::FileId> movedIn_;
};

}  // namespace kevarun

#pragma once
// The unavailable marker: an empty file in the instance's output folder
// whose presence tells the shop software that the register cannot take
// commands now (not connected, switched off, a printer anomaly, a document
// left open, busy). Created and deleted, never written; it outlives the
// program, which does not delete it at exit.

#include <string>

#include "kevarun/basic/error_trap.h"
#include "kevarun/settings/instance_names.h"
#include "platform/winpath/file_system.h"

namespace kevarun {

/// The marker of one instance. Loop thread only. The file system must
/// outlive it.
class StatusMarker {
 public:
  /// `programFolder`: Windows form, no trailing backslash ("C:\KR");
  /// `names`: the instance's names ("\KR_OUT_2" and "ECR2_NU.TXT" for
  /// instance "3"); `traceFileOnly`: where its error line goes.
  StatusMarker(platform::winpath::FileSystem& files, std::string programFolder,
               const NomiIstanza& names, TraceSink traceFileOnly);

  /// The marker's Windows path: the program folder, the output folder, "\"
  /// and the marker name without surrounding blanks.
  const std::string& path() const { return path_; }

  /// `GESTIONEFILESTATUS(Azione)`: 1 creates the empty marker (an existing
  /// one stays as it is), 0 deletes it when a search finds it, any other
  /// value does nothing. Never raises: a failure (a missing output folder:
  /// 76; a marker that cannot be made or removed: 70) is traced to the file
  /// as " -----> Errore in routine GESTIONEFILESTATUS " + number.
  void GESTIONEFILESTATUS(int Azione);

 private:
  platform::winpath::FileSystem& files_;
  std::string path_;
  TraceSink trace_;
};

}  // namespace kevarun

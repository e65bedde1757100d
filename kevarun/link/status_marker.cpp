#include "kevarun/link/status_marker.h"

#include <utility>

#include "kevarun/basic/strings.h"

namespace kevarun {

StatusMarker::StatusMarker(platform::winpath::FileSystem& files, std::string programFolder,
                           const NomiIstanza& names, TraceSink traceFileOnly)
    : files_(files),
      path_(std::move(programFolder) + names.outputFolder + "\\" + trim(names.markerFile)),
      trace_(std::move(traceFileOnly)) {}

void StatusMarker::GESTIONEFILESTATUS(int Azione) {
  trapErrors(trace_, ErrorTail::routine("GESTIONEFILESTATUS"), [&] {
    if (Azione == 0) {
      // A directory search, as the shop software's own check would do: a
      // folder of that name is no marker.
      for (const platform::winpath::FindEntry& entry : files_.findFiles(path_)) {
        if (!entry.isDirectory()) {
          files_.deleteFile(path_);
          break;
        }
      }
    } else if (Azione == 1) {
      // Opened for appending and closed: made empty when missing, an
      // existing one is left as it is.
      files_.openFile(path_, platform::winpath::OpenMode::Append).reset();
    }
  });
}

}  // namespace kevarun

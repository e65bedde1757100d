#pragma once
// What the interpreter and the file statements ask of the engines' file
// routines beyond the file helpers (setup/system/file_helpers.h). Main
// thread only.

#include <string>
#include <string_view>
#include <vector>

namespace setup {

class FileServices {
 public:
  virtual ~FileServices() = default;

  /// `ForceFolder`: makes the folder and its missing levels, adding each
  /// level it made to `created` (outermost first); false when a level
  /// cannot be made.
  virtual bool ForceFolder(std::string_view path, std::vector<std::string>& created) = 0;
  /// `SetNtfsCompression`: compresses or uncompresses a file or folder;
  /// failures are not reported.
  virtual void SetNtfsCompression(std::string_view path, bool on) = 0;
};

}  // namespace setup

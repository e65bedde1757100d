#pragma once
// What "Delete Files Recursive" asks of the folder listing of the
// find-all-files engine. setup/engines implements it; tests use a fake.
// Main thread only.

#include <string>
#include <string_view>
#include <vector>

namespace setup {

class FolderListing {
 public:
  virtual ~FolderListing() = default;
  /// `ListFilesOrFolders`: the full paths of the files that match the mask
  /// of `maskPath` ("folder\mask") and, with `folders`, of every folder;
  /// depth first with `recursive`, the contents of a subfolder before the
  /// subfolder, a folder's own files after its subfolders. A link to a
  /// folder is listed (with `folders`) but never entered. Never throws.
  virtual std::vector<std::string> ListFilesOrFolders(std::string_view maskPath, bool recursive,
                                                      bool folders) = 0;
};

}  // namespace setup

#pragma once
// The folders one extraction writes into, below its destination, held by
// descriptors: each level is opened from the one above it and never through
// a link, a missing level is made once, and the levels of the last folder
// used stay open, so the entries of one folder are made from it with no path
// walked again and nothing the extraction made looked up again.

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class ExtractionFolders {
 public:
  /// `root`: the destination, an existing folder reached through no link.
  explicit ExtractionFolders(const std::string& root);
  ~ExtractionFolders();
  ExtractionFolders(const ExtractionFolders&) = delete;
  ExtractionFolders& operator=(const ExtractionFolders&) = delete;

  /// Whether the destination could be opened.
  bool ok() const { return root_ >= 0; }

  /// What open() met.
  enum class Failure { None, Link, Other };

  /// The open folder `path` below the destination ("a/b", "" for the
  /// destination itself), each missing level made (mode 0777 less the
  /// umask). -1 when a level is a link (`failure` Link) or not a folder, or
  /// cannot be made or opened (Other). The descriptor stays valid until the
  /// next call of open() or forget().
  int open(std::string_view path, Failure& failure);

  /// Makes the folder `name` in the open folder `parent` with `mode` (the
  /// umask applies; the owner keeps every right so that entries go in): 0, or
  /// -1 with errno (EEXIST for a name that is not a folder, ELOOP for a
  /// link). An existing folder is fine. `path` is the folder's own path
  /// below the destination.
  int make(int parent, std::string_view path, const std::string& name, unsigned mode);

  /// After the folder `path` below the destination was removed: it and what
  /// was below it are no longer held or known.
  void forget(std::string_view path);

 private:
  void closeFrom(std::size_t level);

  int root_;
  std::vector<std::string> names_;  // the levels held open, from the top
  std::vector<int> fds_;            // their descriptors
  std::set<std::string> made_;      // folders known to be there ("a/b")
};

}  // namespace kiv

#pragma once
// A Windows Installer package opened with libmsi: its statements run with
// their values behind parameter markers (never spliced into the text), its
// rows read as texts. Every call ignores what fails, as the package edits
// and reads of setup do; `select` tells a query that could not run.
//
// libmsi trusts the file: a damaged package can have it read through null
// pointers. Before a package is opened, its header is checked and its
// tables are read once in a child process; a package that fails that, or
// ends the child, opens as none (ok() false), so a damaged package is
// reported as one that cannot be opened, never a crash of setup.
//
// The library is loaded by the first package opened (msi_library.h): when
// it cannot be, opening throws std::runtime_error naming it.

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "setup/engines/installer/msi_library.h"

namespace setup {

struct GObjectUnref {
  void operator()(void* object) const {
    if (object) msiLibrary().object_unref(object);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

using MsiField = std::variant<std::string, int>;

class MsiPackageFile {
 public:
  /// Opens the package for direct writing.
  explicit MsiPackageFile(const std::string& hostPath);
  /// Opens the package for reading only.
  static MsiPackageFile openReadOnly(const std::string& hostPath);

  bool ok() const { return db_ != nullptr; }
  LibmsiDatabase* get() const { return db_.get(); }

  /// Runs one statement with its values behind the parameter markers.
  void run(const char* sql, const std::vector<MsiField>& values = {});
  /// The rows of a SELECT with its values behind the markers, each as its
  /// first `columns` fields' texts (`integerColumn`, 1-based, read as a
  /// number); nothing when the query cannot be opened or run.
  std::optional<std::vector<std::vector<std::string>>> select(const char* sql,
                                                              const std::vector<MsiField>& values,
                                                              guint columns,
                                                              guint integerColumn = 0);
  /// The rows of a SELECT; none when it cannot run.
  std::vector<std::vector<std::string>> rows(const char* sql, guint columns,
                                             guint integerColumn = 0) {
    return select(sql, {}, columns, integerColumn)
        .value_or(std::vector<std::vector<std::string>>{});
  }
  void commit();

 private:
  explicit MsiPackageFile(GPtr<LibmsiDatabase> db) : db_(std::move(db)) {}

  GPtr<LibmsiDatabase> db_;
};

}  // namespace setup

#pragma once
// The optional system libraries and entry points some routines bind by name
// when they need them (the ODBC installer, the System Restore client, the
// logon and token forms of process creation, the token duplication): one
// table of (library, entry) rows of what this machine offers. A routine
// whose row is missing gives the neutral result of its Part, as it would
// where Windows lacks the library; tests remove rows to see that.
// Read from any thread; change it only before the routines run (tests).

#include <string>
#include <string_view>
#include <vector>

namespace setup {

struct LibraryEntry {
  std::string library;  // "odbccp32.dll"
  std::string entry;    // "SQLConfigDataSource"
};

inline constexpr std::string_view kOdbcInstaller = "odbccp32.dll";
inline constexpr std::string_view kSqlConfigDataSource = "SQLConfigDataSource";
inline constexpr std::string_view kSystemRestoreClient = "srclient.dll";
inline constexpr std::string_view kSetRestorePoint = "SRSetRestorePointA";
inline constexpr std::string_view kRemoveRestorePoint = "SRRemoveRestorePoint";
inline constexpr std::string_view kAdvapi = "advapi32.dll";
inline constexpr std::string_view kCreateProcessWithLogon = "CreateProcessWithLogonW";
inline constexpr std::string_view kCreateProcessWithToken = "CreateProcessWithTokenW";
inline constexpr std::string_view kDuplicateTokenEx = "DuplicateTokenEx";

class OptionalLibraries {
 public:
  /// This machine's table: the ODBC installer and the advapi32 entries; no
  /// System Restore client.
  OptionalLibraries();
  explicit OptionalLibraries(std::vector<LibraryEntry> rows) : rows_(std::move(rows)) {}

  /// The entry can be bound (names ignore ASCII case).
  bool has(std::string_view library, std::string_view entry) const;
  void add(std::string_view library, std::string_view entry);
  void remove(std::string_view library, std::string_view entry);

 private:
  std::vector<LibraryEntry> rows_;
};

}  // namespace setup

#pragma once
// Which system libraries and entry points can be found by name: the
// optional ones the routines bind when they first need them (the network
// management and account calls, the ODBC installer, the System Restore
// client, the logon and token forms of process creation, the token
// duplication). A routine whose library or entry is missing gives the
// neutral result of its Part, as it would where Windows lacks it. This
// machine finds all of them; tests take rows away. Names ignore case, as the
// loader's do. Read from any thread; change it only before the routines run
// (tests).

#include <set>
#include <string>
#include <string_view>

namespace setup {

inline constexpr std::string_view kNetApiLibrary = "netapi32.dll";
inline constexpr std::string_view kAdvApiLibrary = "advapi32.dll";
inline constexpr std::string_view kCreateProcessWithLogon = "CreateProcessWithLogonW";
inline constexpr std::string_view kCreateProcessWithToken = "CreateProcessWithTokenW";
inline constexpr std::string_view kDuplicateTokenEx = "DuplicateTokenEx";
inline constexpr std::string_view kOdbcInstaller = "odbccp32.dll";
inline constexpr std::string_view kSqlConfigDataSource = "SQLConfigDataSource";
inline constexpr std::string_view kSystemRestoreClient = "srclient.dll";
inline constexpr std::string_view kSetRestorePoint = "SRSetRestorePointA";
inline constexpr std::string_view kRemoveRestorePoint = "SRRemoveRestorePoint";

class SystemLibraries {
 public:
  void removeLibrary(std::string_view library);
  void removeEntry(std::string_view library, std::string_view entry);
  bool hasLibrary(std::string_view library) const;
  bool hasEntry(std::string_view library, std::string_view entry) const;

 private:
  std::set<std::string> missingLibraries_;
  std::set<std::string> missingEntries_;  // "LIBRARY ENTRY", upper-cased
};

}  // namespace setup

#pragma once
// What the account statements ("Create Group", "Create User", "Delete
// User", "Delete Group") ask of the machine's local users and groups. Each
// call answers the system's status (0 done; the network management codes
// otherwise), which the statements drop. A computer name "" is this
// computer. A system library or entry the routines need and cannot find
// throws std::runtime_error ("Library not found: netapi32.dll"), which the
// interpreter reports as the statement's error. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

/// The account "Create User" makes.
struct NewLocalUser {
  std::string computer;
  std::string name;
  std::string fullName;
  std::string comment;
  /// Handed to the account and nowhere else (no trace, no store).
  std::string password;
  bool cannotChangePassword = false;
  bool passwordNeverExpires = false;
  bool disabled = false;
};

class AccountServices {
 public:
  virtual ~AccountServices() = default;

  /// `AddLocalGroup`: a local group with its comment.
  virtual std::uint32_t AddLocalGroup(std::string_view computer, std::string_view group,
                                      std::string_view comment) = 0;
  /// `CreateLocalUser`: the account (user privilege, logon script flag,
  /// never expiring), then, whether or not it could be made, the user
  /// joins each group of `groups` in order (an English built-in group name,
  /// ignoring case, stands for the local group of its well-known
  /// identifier). The status of the account's creation.
  virtual std::uint32_t CreateLocalUser(const NewLocalUser& user,
                                        const std::vector<std::string>& groups) = 0;
  /// `DeleteLocalUser`
  virtual std::uint32_t DeleteLocalUser(std::string_view computer, std::string_view user) = 0;
  /// `DeleteLocalGroup`
  virtual std::uint32_t DeleteLocalGroup(std::string_view computer, std::string_view group) = 0;
};

}  // namespace setup

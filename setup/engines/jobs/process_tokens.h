#pragma once
// Access tokens: setup's own (its account, elevation and built-in groups)
// and the desktop shell's, which `RunAsShellUser` borrows to start a program
// as the desktop user. The system's token calls are a TokenPort; the routines
// of this file keep their decision paths over it. On this machine the port
// is the OS facts profile: setup's token is what the profile says, and there
// is no desktop shell window, so a program is never started with another
// token (the host identity never changes). Tests script a port of their own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/os_facts.h"

namespace setup {

/// An open process or token of the port.
using TokenHandle = std::uint64_t;

/// The mandatory integrity levels (the last sub-authority of the label).
inline constexpr std::uint32_t kMediumIntegrity = 0x2000;
inline constexpr std::uint32_t kHighIntegrity = 0x3000;

/// SE_PRIVILEGE_ENABLED and SE_PRIVILEGE_REMOVED.
inline constexpr std::uint32_t kPrivilegeEnabled = 2;
inline constexpr std::uint32_t kPrivilegeRemoved = 4;

struct TokenAccount {
  std::string name;
  std::string domain;
};

class TokenPort {
 public:
  virtual ~TokenPort() = default;

  // ---- setup's own token (the thread's, else the process's) ----
  /// The relative identifiers of the BUILTIN groups (S-1-5-32-n) the token
  /// holds, whatever their attributes; nothing when its groups cannot be read.
  virtual std::optional<std::vector<std::uint32_t>> builtinGroups() = 0;
  /// TokenElevation; nothing when it cannot be read.
  virtual std::optional<bool> elevated() = 0;
  /// The token's user (LookupAccountSid); nothing when it cannot be read.
  virtual std::optional<TokenAccount> account() = 0;

  // ---- processes and their tokens ----
  virtual std::uint32_t ownProcessId() = 0;
  /// The process of the desktop shell's window (class "Progman").
  virtual std::optional<std::uint32_t> shellProcessId() = 0;
  /// The integrity level of a process's token; nothing when it cannot be read.
  virtual std::optional<std::uint32_t> integrityLevel(std::uint32_t processId) = 0;
  /// Enables "SeDebugPrivilege" in setup's own token: the adjustment's result.
  virtual bool enableDebugPrivilege() = 0;
  /// OpenProcess with all access; nothing when refused.
  virtual std::optional<TokenHandle> openProcess(std::uint32_t processId) = 0;
  /// OpenProcessToken (query, query source, impersonate, duplicate).
  virtual std::optional<TokenHandle> openProcessToken(TokenHandle process) = 0;
  /// DuplicateTokenEx: a primary token at impersonation level
  /// SecurityImpersonation with the maximum access allowed.
  virtual std::optional<TokenHandle> duplicateToken(TokenHandle token) = 0;
  /// AdjustTokenPrivileges for one privilege; an unknown name is skipped.
  virtual void adjustPrivilege(TokenHandle token, std::string_view privilege,
                               std::uint32_t attributes) = 0;
  virtual void closeHandle(TokenHandle handle) = 0;
};

/// The port of this machine, from the OS facts profile: the token's groups,
/// elevation and account are the profile's; its own integrity is high when
/// elevated, else medium; no other process can be opened; there is no
/// desktop shell window. Thread-safe (no state).
class ProfileTokenPort : public TokenPort {
 public:
  explicit ProfileTokenPort(platform::machine::OsFacts facts) : facts_(std::move(facts)) {}
  std::optional<std::vector<std::uint32_t>> builtinGroups() override { return facts_.builtinGroups; }
  std::optional<bool> elevated() override { return facts_.elevated; }
  std::optional<TokenAccount> account() override {
    return TokenAccount{facts_.userName, facts_.userDomain};
  }
  std::uint32_t ownProcessId() override;
  std::optional<std::uint32_t> shellProcessId() override { return std::nullopt; }
  std::optional<std::uint32_t> integrityLevel(std::uint32_t processId) override;
  bool enableDebugPrivilege() override { return facts_.elevated; }
  std::optional<TokenHandle> openProcess(std::uint32_t) override { return std::nullopt; }
  std::optional<TokenHandle> openProcessToken(TokenHandle) override { return std::nullopt; }
  std::optional<TokenHandle> duplicateToken(TokenHandle) override { return std::nullopt; }
  void adjustPrivilege(TokenHandle, std::string_view, std::uint32_t) override {}
  void closeHandle(TokenHandle) override {}

 private:
  platform::machine::OsFacts facts_;
};

/// The 18 privileges taken from the shell's token before a program starts
/// with it, in this order.
extern const std::vector<std::string_view> kPrivilegesRemovedForShellUser;

/// `GetProcessIntegrityLevel`: Windows Vista (6.0) or later only.
std::optional<std::uint32_t> GetProcessIntegrityLevel(TokenPort& port,
                                                      const platform::machine::OsFacts& facts,
                                                      std::uint32_t processId);
/// `EnableDebugPrivilege`
bool EnableDebugPrivilege(TokenPort& port);
/// `SetTokenPrivilege`: always true (the adjustment is not checked).
bool SetTokenPrivilege(TokenPort& port, TokenHandle token, std::string_view privilege,
                       std::uint32_t attributes);
/// `RemoveTokenPrivileges`: each of kPrivilegesRemovedForShellUser with
/// kPrivilegeRemoved; true.
bool RemoveTokenPrivileges(TokenPort& port, TokenHandle token);

}  // namespace setup

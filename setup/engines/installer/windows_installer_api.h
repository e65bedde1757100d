#pragma once
// The calls of Windows Installer's library that the installer run makes,
// shaped as the library offers them (result codes, message kinds, the
// external user-interface handler and its filter). The local stand-in
// (local_windows_installer.h) keeps its products in the registry; tests
// script one (scripted_windows_installer_test_util.h).
//
// Threads: the run calls everything from its job thread; the installer
// calls the external handler on the thread that called it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "setup/interpreter/native_log_services.h"  // the product states

namespace setup {

/// Result codes of the installing calls.
inline constexpr std::uint32_t kMsiSuccess = 0;
inline constexpr std::uint32_t kMsiInvalidHandle = 6;
inline constexpr std::uint32_t kMsiBadPackage = 1620;
inline constexpr std::uint32_t kMsiUserExit = 1602;
inline constexpr std::uint32_t kMsiInstallFailure = 1603;
inline constexpr std::uint32_t kMsiUnknownProduct = 1605;
inline constexpr std::uint32_t kMsiInstallBusy = 1618;
inline constexpr std::uint32_t kMsiRebootInitiated = 1641;
inline constexpr std::uint32_t kMsiRebootRequired = 3010;

/// Product states of MsiQueryProductState (with kInstallStateUnknown and
/// kInstallStateDefault).
inline constexpr int kInstallStateAdvertised = 1;
inline constexpr int kInstallStateAbsent = 2;

/// Message kinds: the top byte of a message type; its low 24 bits are the
/// message-box style the installer asks for.
enum MsiMessageKind : std::uint32_t {
  kMsiFatalExit = 0x00000000,
  kMsiError = 0x01000000,
  kMsiWarning = 0x02000000,
  kMsiUser = 0x03000000,
  kMsiInfo = 0x04000000,
  kMsiFilesInUse = 0x05000000,
  kMsiResolveSource = 0x06000000,
  kMsiOutOfDiskSpace = 0x07000000,
  kMsiActionStart = 0x08000000,
  kMsiActionData = 0x09000000,
  kMsiProgress = 0x0A000000,
  kMsiCommonData = 0x0B000000,
  kMsiInitialize = 0x0C000000,
  kMsiTerminate = 0x0D000000,
  kMsiShowDialog = 0x0E000000,
  kMsiRmFilesInUse = 0x19000000,
};

/// The filter bit of a message kind (1 << kind number).
constexpr std::uint32_t msiFilterBit(std::uint32_t kind) {
  return 1u << (kind >> 24);
}

/// The external handler with its context bound: (message type, text) ->
/// answer (an IDOK-style button, 0 for "no action", -1 for an error).
using MsiExternalUi = std::function<int(std::uint32_t type, const std::string& text)>;

/// MsiGetMode's run modes the run asks about.
inline constexpr int kMsiRunModeRebootAtEnd = 6;
inline constexpr int kMsiRunModeRebootNow = 7;

class WindowsInstallerApi {
 public:
  virtual ~WindowsInstallerApi() = default;

  /// `MsiQueryProductStateA`: one of the kInstallState values.
  virtual int MsiQueryProductState(std::string_view productCode) = 0;
  /// `MsiGetProductInfoA`: the product's property, "" when unknown.
  virtual std::string MsiGetProductInfo(std::string_view productCode,
                                        std::string_view property) = 0;
  /// `MsiEnableLogA`: the installer's log goes to `path` (mode bits of the
  /// message kinds; attributes 1 append, 2 flush every line).
  virtual void MsiEnableLog(std::uint32_t mode, std::string_view path,
                            std::uint32_t attributes) = 0;
  /// `MsiSetInternalUI`: the installer's own user interface level.
  virtual void MsiSetInternalUI(std::uint32_t level) = 0;
  /// `MsiSetExternalUIA`: the handler gets the kinds whose filter bit is set.
  virtual void MsiSetExternalUI(MsiExternalUi handler, std::uint32_t filter) = 0;
  /// `MsiInstallProductA`: installs, repairs or removes as the command line
  /// (PROPERTY=VALUE pairs) says.
  virtual std::uint32_t MsiInstallProduct(std::string_view package,
                                          std::string_view commandLine) = 0;
  /// `MsiApplyPatchA`
  virtual std::uint32_t MsiApplyPatch(std::string_view patch, std::string_view commandLine) = 0;
  /// `MsiSourceListAddSourceA` ("" user: the current one).
  virtual std::uint32_t MsiSourceListAddSource(std::string_view productCode, std::string_view user,
                                               std::string_view source) = 0;

  // The removal on platforms other than NT, through an open package.
  /// `MsiOpenPackageA`: a handle, or 0 with `result` set.
  virtual std::uint32_t MsiOpenPackage(std::string_view package, std::uint32_t& result) = 0;
  virtual std::uint32_t MsiSetProperty(std::uint32_t handle, std::string_view name,
                                       std::string_view value) = 0;
  virtual std::uint32_t MsiDoAction(std::uint32_t handle, std::string_view action) = 0;
  virtual bool MsiGetMode(std::uint32_t handle, int runMode) = 0;
  virtual void MsiCloseHandle(std::uint32_t handle) = 0;
};

}  // namespace setup

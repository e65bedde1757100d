#pragma once
// Self-registration of libraries, programs and type libraries ("Register
// Library", the native engine's "Register File"). A program registers
// itself when started with "/regserver" (or "/unregserver"); a library
// through its exported DllRegisterServer (or DllUnregisterServer), called
// with the C calling contract; a type library through the system's
// type-library registration. Tests use a fake registrar.

#include <string_view>

namespace platform::winpath {
class FileSystem;
}

namespace setup {

/// The three kinds of self-registration. Each may throw; RegisterLibrary
/// turns that into false.
class SelfRegistrar {
 public:
  virtual ~SelfRegistrar() = default;
  /// `RegisterTypeLibrary`
  virtual bool RegisterTypeLibrary(std::string_view file, bool registering) = 0;
  /// `RegisterExeServer`
  virtual bool RegisterExeServer(std::string_view file, bool registering) = 0;
  /// `RegisterDllServer`
  virtual bool RegisterDllServer(std::string_view file, bool registering) = 0;
};

/// `RegisterLibrary`: with the file's folder as the current folder (the
/// old one is made current again whatever happens), ".TLB" files go to the
/// type-library kind, ".EXE" files to the program kind, everything else to
/// the library kind (extensions ignore case). False on any error.
bool RegisterLibrary(SelfRegistrar& registrar, platform::winpath::FileSystem& files,
                     std::string_view file, bool registering);

/// The host's registration:
/// - a program is started (its argument vector: its own path, then
///   "/regserver" or "/unregserver"; never a shell) in its own folder and
///   not waited for; a program that cannot start throws;
/// - a library is loaded by its full path with dlopen and its entry called;
///   true when it returns S_OK (0); false when it cannot be loaded or lacks
///   the entry;
/// - this machine keeps no type-library registrations: a type library is
///   checked to be one (its "MSFT" or "SLTG" signature) and nothing else
///   changes; a missing file gives false, another file throws.
class HostSelfRegistrar : public SelfRegistrar {
 public:
  /// The file system must outlive the registrar.
  explicit HostSelfRegistrar(platform::winpath::FileSystem& files) : files_(files) {}
  bool RegisterTypeLibrary(std::string_view file, bool registering) override;
  bool RegisterExeServer(std::string_view file, bool registering) override;
  bool RegisterDllServer(std::string_view file, bool registering) override;

 private:
  platform::winpath::FileSystem& files_;
};

}  // namespace setup

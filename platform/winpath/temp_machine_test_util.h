#pragma once
// Test helper: a fresh machine root in a temporary folder, with drive C:,
// made the root in force for the test's lifetime and removed afterwards.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/machine/machine_root.h"
#include "platform/machine/program_folder.h"
#include "platform/winpath/host_file_system.h"

namespace platform::winpath {

class TempMachine {
 public:
  TempMachine() : root_(makeTemp()), scope_(root_), program_("C:\\KR"), fs_(root_) {
    std::filesystem::create_directories(root_ + "/drive_c/KR");
  }
  ~TempMachine() { std::filesystem::remove_all(root_); }

  const std::string& root() const { return root_; }
  HostFileSystem& fs() { return fs_; }

  /// Writes a host file below the root ("drive_c/KR/a.txt"), making folders.
  void put(const std::string& relative, const std::string& bytes = "") {
    std::filesystem::path p = root_ + "/" + relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  void mkdir(const std::string& relative) {
    std::filesystem::create_directories(root_ + "/" + relative);
  }
  bool hostExists(const std::string& relative) const {
    return std::filesystem::exists(root_ + "/" + relative);
  }
  std::string hostRead(const std::string& relative) const {
    std::ifstream in(root_ + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static std::string makeTemp() {
    char tmpl[] = "/tmp/winpath_test_XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    return tmpl;
  }

  std::string root_;
  platform::machine::ScopedMachineRoot scope_;
  platform::machine::ScopedProgramFolder program_;
  HostFileSystem fs_;
};

/// A folder outside the machine root that a test's links may lead to.
class OutsideFolder {
 public:
  OutsideFolder() {
    char tmpl[] = "/tmp/winpath_outside_XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
  }
  ~OutsideFolder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// The Win32 code a call throws, or 0 when it does not throw.
template <typename F>
std::uint32_t errorOf(F&& call) {
  try {
    call();
  } catch (const FileError& e) {
    return e.win32;
  }
  return 0;
}

}  // namespace platform::winpath

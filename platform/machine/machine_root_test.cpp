/*
 * Covers how the root is chosen, how scoped overrides nest, and how paths map to drives and shares
 * and back. The choice depends on environment variables of the whole process, so a guard object
 * sets them and puts them back when its scope ends. Guards on the same variable can be stacked,
 * since reverse destruction unwinds them in order.
 */
#include "platform/machine/machine_root.h"
#include "platform/machine/machine_root_rule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace platform::machine {
namespace {

/// Sets or clears an environment variable for one test, restoring it after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because setenv or unsetenv may invalidate the pointer that getenv
    // returned. hadOld_ tells a variable set to "" from one that was unset.
    if (const char* old = std::getenv(name)) old_ = old, hadOld_ = true;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (hadOld_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Not copied: the name must outlive the guard, as the string literals used here do.
  const char* name_;
  std::string old_;
  bool hadOld_ = false;
};

TEST(MachineRoot, FromEnvironmentElseDataFolder) {
  ScopedEnv xdg("XDG_DATA_HOME", "/data/home");
  {
    ScopedEnv env("KEVARUN_MACHINE_ROOT", "/srv/machine/");
    EXPECT_EQ("/srv/machine", machineRoot());
  }
  {
    ScopedEnv env("KEVARUN_MACHINE_ROOT", "/");  // never the real root
    EXPECT_EQ("/data/home/kevarun-machine", machineRoot());
  }
  ScopedEnv env("KEVARUN_MACHINE_ROOT", nullptr);
  EXPECT_EQ("/data/home/kevarun-machine", machineRoot());
  // Stacked on the guard above: this one saves "/data/home" and restores it before the outer guard
  // restores the value from outside the test. The relative value is passed over, so HOME decides.
  ScopedEnv relativeXdg("XDG_DATA_HOME", "relative/ignored");
  ScopedEnv home("HOME", "/home/op");
  EXPECT_EQ("/home/op/.local/share/kevarun-machine", machineRoot());
}

TEST(MachineRootRule, AbsoluteNormalAndNeverTheHostsRoot) {
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", "/home/op");
  struct Case {
    const char* named;
    const char* root;  // "": none
  };
  // An unset and an empty variable both lead to the data folder, while a value that normalises to
  // "/" gives no root at all.
  const Case cases[] = {
      {"/srv/m/../machine//", "/srv/machine"},
      {nullptr, "/home/op/.local/share/kevarun-machine"},
      {"", "/home/op/.local/share/kevarun-machine"},
      {"/", ""},
      {"//", ""},
      {"/srv/..", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named ? c.named : "(unset)");
    ScopedEnv env("KEVARUN_MACHINE_ROOT", c.named);
    MachineRootChoice choice = machineRootOfEnvironment();
    EXPECT_EQ(c.root, choice.root);
    // Exactly one of root and whyNot is filled in.
    EXPECT_EQ(choice.root.empty(), !choice.whyNot.empty());
  }
  ScopedEnv relative("KEVARUN_MACHINE_ROOT", "rel/m");
  // Nothing has to exist at rel/m: the path is made absolute and normalised as text.
  EXPECT_EQ(std::filesystem::current_path().string() + "/rel/m", machineRootOfEnvironment().root);
  // The programs keep their own fallback for "/": the data folder's root.
  ScopedEnv slash("KEVARUN_MACHINE_ROOT", "/");
  EXPECT_EQ("/home/op/.local/share/kevarun-machine", machineRoot());
}

TEST(MachineRoot, ScopedOverrideNestsAndRefusesSlash) {
  ScopedEnv env("KEVARUN_MACHINE_ROOT", "/srv/machine");
  {
    ScopedMachineRoot outer("/tmp/outer/");
    EXPECT_EQ("/tmp/outer", machineRoot());
    {
      // Normalising drops "inner/..", leaving "/tmp/inner2".
      ScopedMachineRoot inner("/tmp/inner/../inner2");
      EXPECT_EQ("/tmp/inner2", machineRoot());
    }
    EXPECT_EQ("/tmp/outer", machineRoot());
    EXPECT_THROW(ScopedMachineRoot("/"), std::invalid_argument);
    EXPECT_THROW(ScopedMachineRoot("//./"), std::invalid_argument);
    EXPECT_THROW(ScopedMachineRoot(""), std::invalid_argument);
    // The three refused constructions above must not have disturbed the outer override.
    EXPECT_EQ("/tmp/outer", machineRoot());
  }
  EXPECT_EQ("/srv/machine", machineRoot());
}

TEST(MachineRoot, Layout) {
  EXPECT_EQ("/m/drive_c", driveFolder('C', "/m"));
  EXPECT_EQ("/m/drive_d", driveFolder('d', "/m"));
  EXPECT_EQ("/m/unc", uncFolder("/m"));
}

struct BackCase {
  const char* host;
  const char* windows;
};
// Expected results for the root "/m". Near misses such as "drive_cx" and "uncle" guard the check
// for a separator after the folder name.
const BackCase backCases[] = {
    {"/m/drive_c/KR/Temp", "C:\\KR\\Temp"},
    {"/m/drive_c", "C:\\"},
    {"/m/drive_d/", "D:\\"},
    {"/m/unc/srv/share/x", "\\\\srv\\share\\x"},
    {"/m/drive_cx/a", "/m/drive_cx/a"},  // not a drive folder
    {"/m/uncle/a", "/m/uncle/a"},
    {"/usr/lib/kevarun", "/usr/lib/kevarun"},
    {"/m/drive_c/Caff\xC3\xA8", "C:\\Caff\xE8"},  // UTF-8 on the host, code page inside
    {"/opt/Caff\xC3\xA8", "/opt/Caff\xE8"},
};

TEST(MachineRoot, WindowsFormOfHostPath) {
  for (const BackCase& c : backCases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(c.windows, windowsFormOfHostPath(c.host, "/m"));
  }
}

}  // namespace
}  // namespace platform::machine

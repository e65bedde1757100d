/*
 * Checks the machine and screen answers of SystemProbes against prepared input. The DMI tests
 * write a temporary folder with one file per DMI name and hand its path to the probes; a name left
 * out of the map is a missing file. A folder that does not exist must give false or empty answers.
 */
#include "setup/system/system_probes.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace setup {
namespace {

/// A DMI folder written by the test, removed with it.
class DmiFolder {
 public:
  explicit DmiFolder(const std::map<std::string, std::string>& files) {
    // mkdtemp writes the final name over the X's, so the template has to be a writable array.
    char tmpl[] = "/tmp/dmi_test_XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before a probe reads it.
    for (const auto& [name, text] : files) std::ofstream(path_ + "/" + name) << text << "\n";
  }
  ~DmiFolder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(SystemProbes, VirtualMachinesByTheirDmiNames) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> dmi;
    bool virtualPc;
    bool vmware;
  };
  // The vendor "Microsoft Corporation" alone must not count as Virtual PC, as the Surface case
  // shows; for VMware the firmware vendor or the product name is enough.
  const Case cases[] = {
      {"physical", {{"sys_vendor", "Dell Inc."}, {"product_name", "OptiPlex 7050"}}, false, false},
      {"vmware",
       {{"sys_vendor", "VMware, Inc."}, {"product_name", "VMware Virtual Platform"}},
       false,
       true},
      {"vmware firmware only", {{"bios_vendor", "VMware, Inc."}}, false, true},
      {"vmware product", {{"product_name", "VMware7,1"}}, false, true},
      {"microsoft",
       {{"sys_vendor", "Microsoft Corporation"}, {"product_name", "Virtual Machine"}},
       true,
       false},
      {"microsoft hardware",
       {{"sys_vendor", "Microsoft Corporation"}, {"product_name", "Surface Laptop 3"}},
       false,
       false},
      {"qemu",
       {{"sys_vendor", "QEMU"}, {"product_name", "Standard PC (Q35 + ICH9, 2009)"}},
       false,
       false},
      {"nothing readable", {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DmiFolder folder(c.dmi);
    SystemProbes probes(folder.path());
    EXPECT_EQ(c.virtualPc, probes.RunningUnderVirtualPC());
    EXPECT_EQ(c.vmware, probes.RunningUnderVMware());
  }
  SystemProbes nowhere("/nonexistent/dmi");
  EXPECT_FALSE(nowhere.RunningUnderVirtualPC());
  EXPECT_FALSE(nowhere.RunningUnderVMware());
}

TEST(SystemProbes, BaseBoardMakerAndProduct) {
  DmiFolder hyperV(std::map<std::string, std::string>{{"board_vendor", "Microsoft Corporation"},
                                                      {"board_name", "Virtual Machine"}});
  EXPECT_EQ("Microsoft Corporation Virtual Machine",
            SystemProbes(hyperV.path()).GetBaseBoardText());
  DmiFolder makerOnly(
      std::map<std::string, std::string>{{"board_vendor", "ASUSTeK COMPUTER INC."}});
  // The separating space stays when board_name is missing, so a maker alone ends in a blank.
  EXPECT_EQ("ASUSTeK COMPUTER INC. ", SystemProbes(makerOnly.path()).GetBaseBoardText());
  EXPECT_EQ("", SystemProbes("/nonexistent/dmi").GetBaseBoardText());
}

TEST(SystemProbes, ScreenDpi) {
  EXPECT_EQ(96, SystemProbes().GetScreenDpi());
  EXPECT_EQ(120, SystemProbes(std::string(kDmiFolder), 120).GetScreenDpi());
  EXPECT_EQ(-1, SystemProbes(std::string(kDmiFolder), std::nullopt).GetScreenDpi());
  // By default the screen of the OS facts in force.
  platform::machine::OsFacts largeScreen;
  largeScreen.screenDpi = 120;
  // These facts hold until the test ends, so the default constructor that gave 96 above now gives
  // 120.
  platform::machine::ScopedOsFacts facts(largeScreen);
  EXPECT_EQ(120, SystemProbes().GetScreenDpi());
}

}  // namespace
}  // namespace setup

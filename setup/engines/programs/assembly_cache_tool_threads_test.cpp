// The assembly-cache tool setup carries, written into the support folder
// and started through the program runner by the "Remove Assemblies" chain:
// it takes each assembly the package lists out of the machine's cache,
// and ends non-zero for one that a product's install reference holds.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/loop/loop_test_util.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/engines/iis/windows_tools.h"
#include "setup/engines/installer/msi_test_package_test_util.h"
#include "setup/engines/jobs/process_tokens.h"
#include "setup/engines/native/assembly_cache.h"
#include "setup/engines/programs/program_runner.h"
#include "setup/engines/system/self_registration.h"
#include "setup/engines/system/system_libraries.h"

namespace setup {
namespace {

// Builds a temporary machine with three assembly files and a package that lists only Kr.Data and
// Kr.Quote. Kr.Other is the control: it shows whether a removal reaches beyond the package's list.
class AssemblyCacheToolTest : public ::testing::Test {
 protected:
  AssemblyCacheToolTest() {
    // The tool finds the machine the way every program here does.
    if (const char* old = ::getenv("KEVARUN_MACHINE_ROOT")) oldRoot_ = old;
    ::setenv("KEVARUN_MACHINE_ROOT", machine.root().c_str(), 1);
    for (const char* name : {"Kr.Data", "Kr.Quote", "Kr.Other"})
      machine.put(std::string("drive_c/pkg/") + name + ".dll", name);
    machine.mkdir("drive_c/Temp/sup");
    test::MsiTestPackage package;
    package.assemblies = {{"Data", "Kr.Data", "1.2.0.0"}, {"Quote", "Kr.Quote", "2.0.0.0"}};
    test::makeMsiTestPackage(machine.fs().hostPath("C:\\pkg\\with.msi"), package);
  }
  // Puts the environment back for later tests in the same process; a variable that was not set
  // before is removed, not left empty.
  ~AssemblyCacheToolTest() override {
    if (oldRoot_)
      ::setenv("KEVARUN_MACHINE_ROOT", oldRoot_->c_str(), 1);
    else
      ::unsetenv("KEVARUN_MACHINE_ROOT");
  }
  // Installs straight into the store, without the tool. A null reference leaves the assembly held
  // by no product. A failed ASSERT_EQ returns only from this helper, so the calling test still
  // goes on.
  void cache(const char* name, const AssemblyInstallReference* reference) {
    ASSERT_EQ(store.InstallAssembly(kAssemblyRefresh, std::string("C:\\pkg\\") + name + ".dll",
                                    reference),
              kAssemblyOk);
  }

  // Empty means the variable was not set, which differs from set to an empty string.
  std::optional<std::string> oldRoot_;
  // Declared ahead of the members that take its file system, so it is built before them and
  // destroyed after them.
  platform::winpath::TempMachine machine;
  platform::machine::OsFacts facts;
  ProfileTokenPort token{facts};
  SystemLibraries libraries;
  HostSelfRegistrar registrar{machine.fs()};
  RecordingWindowsTools tools{registrar, [](std::string_view) {}};
  platform::loop::VirtualLoop loop;
  ProgramRunner runner{{machine.fs(), facts, token, libraries, tools, loop.loop, nullptr}};
  LibmsiAssemblyCacheTools gac{machine.fs(), runner, [] { return std::string("C:\\Temp\\sup"); }};
  // Works on the same machine folder that the tool finds through the environment variable, so the
  // tests can fill the cache here and see what the tool took out.
  AssemblyCacheStore store{machine.fs()};
};

TEST_F(AssemblyCacheToolTest, TheWrittenToolTakesThePackagesAssembliesOutOfTheCache) {
  cache("Kr.Data", nullptr);
  cache("Kr.Quote", nullptr);
  cache("Kr.Other", nullptr);

  std::string tool = gac.WriteGacToolV4();
  EXPECT_EQ(tool, "C:\\Temp\\sup\\mgacy.exe");
  EXPECT_EQ(machine.hostRead("drive_c/Temp/sup/mgacy.exe"), gacToolResource());
  struct stat st {};
  ASSERT_EQ(::stat(machine.fs().hostPath(tool).c_str(), &st), 0);
  // Without the owner's execute bit the written file could not be started as a program.
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);

  EXPECT_EQ(gac.RemoveAssembliesWithGacTool("C:\\pkg\\with.msi", tool), 0);
  EXPECT_FALSE(store.holds("Kr.Data"));
  EXPECT_FALSE(store.holds("Kr.Quote"));
  EXPECT_TRUE(store.holds("Kr.Other")) << "the package does not list it";
  EXPECT_TRUE(tools.calls().empty()) << "the written tool ran, not the tools' stand-in";
  // Assemblies that are gone already are no failure.
  EXPECT_EQ(gac.RemoveAssembliesWithGacTool("C:\\pkg\\with.msi", tool), 0);
}

TEST_F(AssemblyCacheToolTest, AnAssemblyAProductHoldsStaysAndTheLastRunsCodeSendsTheChainOn) {
  AssemblyInstallReference product{.identifier = "{PRODUCT}"};
  cache("Kr.Data", nullptr);
  cache("Kr.Quote", &product);
  // Both tools are written before the first round starts. In the second round Kr.Data is already
  // gone, which is no failure, so the non-zero code comes from Kr.Quote, still held by {PRODUCT}.
  for (std::string tool : {gac.WriteGacToolV4(), gac.WriteGacTool()}) {
    SCOPED_TRACE(tool);
    EXPECT_NE(gac.RemoveAssembliesWithGacTool("C:\\pkg\\with.msi", tool), 0);
    EXPECT_FALSE(store.holds("Kr.Data"));
    EXPECT_TRUE(store.holds("Kr.Quote"));
    // The refused removal must leave the product's reference in place as well as the assembly.
    EXPECT_EQ(store.referenceIdentifiers("Kr.Quote"), std::vector<std::string>{"{PRODUCT}"});
  }
  EXPECT_TRUE(machine.hostExists("drive_c/Temp/sup/mgac.exe"));
}

TEST_F(AssemblyCacheToolTest, AToolThatCannotBeWrittenIsAnError) {
  // A plain file stands where the support folder should be, so no tool can be created below it,
  // and the failure has to surface as an exception, not as a returned path.
  machine.put("drive_c/Temp/file", "in the way");
  LibmsiAssemblyCacheTools blocked(machine.fs(), runner,
                                   [] { return std::string("C:\\Temp\\file"); });
  EXPECT_THROW(blocked.WriteGacToolV4(), platform::winpath::FileError);
}

}  // namespace
}  // namespace setup

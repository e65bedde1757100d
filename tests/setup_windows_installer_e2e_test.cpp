// The built `setup` running its Windows Installer package on the machine
// root's local installer: a first run installs a package the test makes,
// after which "Is MSI Setup Installed" answers TRUE; the cached setup then
// runs as maintenance and removes it. The trace log holds the run's header
// and the installer's own log, with no secret in either. "Remove Assemblies"
// takes the assemblies the package lists out of the machine's assembly
// cache with the tool setup carries.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "setup/engines/installer/msi_test_package_test_util.h"
#include "tests/setup_program_util.h"

namespace {

namespace fs = std::filesystem;

class SetupWindowsInstallerE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("setup_msi_e2e_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_ / "media");
    fs::create_directories(dir_ / "root");
    std::ofstream(dir_ / "root" / "osfacts.ini") << "UserName=Tester\r\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  setup_e2e::SetupRun run(const std::string& program, std::vector<std::string> args) {
    return setup_e2e::finishSetupProgram(
        setup_e2e::startSetupProgram(program, std::move(args), dir_ / "root", dir_), dir_);
  }

  fs::path dir_;
};

std::string exitWhen(const std::string& name, const std::string& value, int code) {
  return "statement If\nparam " + name + "\nparam 0\nparam " + value +
         "\nparam FALSE\nstatement Terminate with Exit Code\nparam " + std::to_string(code) +
         "\nstatement End\n";
}

TEST_F(SetupWindowsInstallerE2eTest, InstallsThePackageAndTheCachedSetupRemovesIt) {
  std::string program = (dir_ / "media" / "setup").string();
  setup_e2e::writeDescribedSetup(
      program,
      "title Kevarun Demo\nversion 2.5\ncompany Shop Tools\n"
      "statement Set Variable\nparam DBPASSWORD\nparam hunter2\n"
      "statement If\nparam MAINTENANCE\nparam 0\nparam TRUE\nparam FALSE\n"
      "statement Apply Changes\nparam Progress\nparam RESULT\nparam FALSE\nparam TRUE\n"
      "statement Is MSI Setup Installed\nparam " +
          std::string(setup_e2e::kProductCode) + "\nparam AFTER\n" + exitWhen("AFTER", "TRUE", 32) +
          exitWhen("RESULT", "COMPLETE", 41) +
          "statement Terminate with Exit Code\nparam 31\n"
          "statement End\n"
          "statement Apply Changes\nparam Progress\nparam RESULT\nparam TRUE\nparam FALSE\n"
          "statement Is MSI Setup Installed\nparam " +
          std::string(setup_e2e::kProductCode) + "\nparam INSTALLED\n" +
          exitWhen("INSTALLED", "TRUE", 40) + "statement Terminate with Exit Code\nparam 30\n");
  setup::test::MsiTestPackage package;
  package.productCode = setup_e2e::kProductCode;
  package.packageCode = setup_e2e::kRevisionCode;
  std::string made = (dir_ / "made.msi").string();
  setup::test::makeMsiTestPackage(made, package);
  setup_e2e::putArchiveBeside(program, {{"setup.msi", kiv::testing::readHostFile(made)}});

  fs::create_directories(dir_ / "root/drive_c/Logs");
  fs::path log = dir_ / "root/drive_c/Logs/install.log";
  setup_e2e::SetupRun install = run(program, {"/s", "/l=C:\\Logs\\install.log"});
  ASSERT_EQ(40, install.status) << install.output;
  std::string trace = setup_e2e::readTraceLog(log);
  std::size_t header = trace.find(": Applying Changes @");
  std::size_t installerLog = trace.find("=== Logging started: local Windows Installer ===");
  ASSERT_NE(std::string::npos, header) << trace;
  ASSERT_NE(std::string::npos, installerLog) << trace;
  EXPECT_LT(header, installerLog);
  EXPECT_NE(std::string::npos, trace.find("Installation completed successfully")) << trace;
  EXPECT_EQ(std::string::npos, trace.find("hunter2")) << trace;

  const fs::path cache = dir_ / "root/drive_c/ProgramData" / setup_e2e::kRevisionCode;
  ASSERT_TRUE(fs::exists(cache / "setup")) << install.output;
  setup_e2e::SetupRun removal =
      run((cache / "setup").string(), {"/s", "REMOVE=TRUE", "MODIFY=FALSE"});
  EXPECT_EQ(41, removal.status) << removal.output;
}

TEST_F(SetupWindowsInstallerE2eTest, AQuoteInTheInstallLocationAddsNoProperty) {
  // A repair whose TARGETDIR holds a quote and REMOVE=ALL: the installer
  // reads one install location, and the product stays installed.
  std::string program = (dir_ / "media" / "setup").string();
  setup_e2e::writeDescribedSetup(
      program,
      "title Kevarun Demo\nversion 2.5\n"
      "statement Apply Changes\nparam Progress\nparam RESULT\nparam TRUE\nparam FALSE\n"
      "statement Is MSI Setup Installed\nparam " +
          std::string(setup_e2e::kProductCode) + "\nparam INSTALLED\n" +
          exitWhen("INSTALLED", "TRUE", 40) + "statement Terminate with Exit Code\nparam 31\n");
  setup::test::MsiTestPackage package;
  package.productCode = setup_e2e::kProductCode;
  package.packageCode = setup_e2e::kRevisionCode;
  std::string made = (dir_ / "made.msi").string();
  setup::test::makeMsiTestPackage(made, package);
  setup_e2e::putArchiveBeside(program, {{"setup.msi", kiv::testing::readHostFile(made)}});
  const std::string hostile = "TARGETDIR=C:\\App\" REMOVE=ALL X=\"";
  ASSERT_EQ(40, run(program, {"/s"}).status);
  setup_e2e::SetupRun repair = run(program, {"/s", hostile});
  EXPECT_EQ(40, repair.status) << repair.output;
}

TEST_F(SetupWindowsInstallerE2eTest, TheLibrariesWarningsGoToTheTraceLogNotToTheTerminal) {
  // libmsi warns, with host paths, of a package it cannot open (a package's
  // header over garbage): the run ends with the script's own code and
  // prints nothing.
  std::string program = (dir_ / "media" / "setup").string();
  setup_e2e::writeDescribedSetup(
      program,
      "title Demo\n"
      "statement Apply Changes\nparam\nparam RESULT\nparam TRUE\nparam FALSE\n"
      "statement Terminate with Exit Code\nparam 5\n");
  std::string made = (dir_ / "made.msi").string();
  setup::test::makeMsiTestPackage(made, setup::test::MsiTestPackage{});
  std::string header = kiv::testing::readHostFile(made).substr(0, 512);
  setup_e2e::putArchiveBeside(program, {{"setup.msi", header + std::string(3000, 'x')}});
  setup_e2e::SetupRun damaged = run(program, {"/s"});
  EXPECT_EQ(5, damaged.status);
  EXPECT_EQ("", scriptbuild::readHostFile((dir_ / "out.txt").string()));
  std::string trace = setup_e2e::readTraceLog(setup_e2e::traceLogOf(dir_));
  EXPECT_NE(std::string::npos, trace.find("<LibraryMessage>WARNING: open failed for ")) << trace;
}

/// An assembly in the machine's cache, held by the product `holder` unless
/// that is empty.
void putCachedAssembly(const fs::path& root, const std::string& name, const std::string& holder) {
  fs::path folder = root / "drive_c/Windows/assembly/GAC_MSIL" / name;
  fs::create_directories(folder);
  std::ofstream(folder / (name + ".dll")) << name;
  std::ofstream references(folder / "references", std::ios::binary);
  if (!holder.empty())
    references << "{2ec93463-b0c3-45e1-8364-327e96aea856}\t" << holder << "\tVorelant\r\n";
}

TEST_F(SetupWindowsInstallerE2eTest, RemoveAssembliesTakesThePackagesAssembliesOutOfTheCache) {
  std::string program = (dir_ / "media" / "setup").string();
  setup_e2e::writeDescribedSetup(program,
                                 "statement Remove Assemblies\n"
                                 "statement Terminate with Exit Code\nparam 40\n");
  auto withPackage = [&](std::vector<setup::test::MsiTestPackage::Assembly> assemblies) {
    setup::test::MsiTestPackage package;
    package.assemblies = std::move(assemblies);
    std::string made = (dir_ / "made.msi").string();
    fs::remove(made);
    setup::test::makeMsiTestPackage(made, package);
    setup_e2e::putArchiveBeside(program, {{"setup.msi", kiv::testing::readHostFile(made)}});
  };
  const fs::path root = dir_ / "root";
  const fs::path gac = root / "drive_c/Windows/assembly/GAC_MSIL";
  putCachedAssembly(root, "Kr.Data", "");
  putCachedAssembly(root, "Kr.Other", "");

  // A package without assembly tables: no tool runs, the cache stays whole.
  withPackage({});
  setup_e2e::SetupRun r = run(program, {"/s"});
  ASSERT_EQ(40, r.status) << r.output;
  EXPECT_TRUE(fs::exists(gac / "Kr.Data")) << r.output;
  EXPECT_FALSE(r.traced("<StandInTool>gacutil.exe</StandInTool>")) << r.output;

  // The package's assemblies go; one that a product still holds stays, and
  // its failure sends the chain on to the framework's own tool.
  putCachedAssembly(root, "Kr.Held", "{PRODUCT}");
  withPackage({{"Data", "Kr.Data", "1.2.0.0"}, {"Held", "Kr.Held", "1.0.0.0"}});
  r = run(program, {"/s"});
  ASSERT_EQ(40, r.status) << r.output;
  EXPECT_FALSE(fs::exists(gac / "Kr.Data")) << r.output;
  EXPECT_TRUE(fs::exists(gac / "Kr.Held" / "Kr.Held.dll")) << r.output;
  EXPECT_TRUE(fs::exists(gac / "Kr.Other")) << "not the package's";
  EXPECT_TRUE(r.traced("<StandInTool>gacutil.exe</StandInTool>")) << r.output;
}

}  // namespace

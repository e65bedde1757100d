// The built `setup` with NATIVE_ENGINE "TRUE": an action run at once and
// one queued until "Apply Changes" reach the native engine's executor with
// their data lines, and a failing action (a folder name Windows forbids)
// goes through NATIVE_ERROR: "IGNORE" lets the run complete, "ABORT"
// cancels the action, rolls back and ends the run. The rollback of a failed
// install and the removal after an install leave the machine root (files
// and registry) as it was before.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/os_facts.h"
#include "platform/registry/registry.h"
#include "platform/winpath/host_file_system.h"
#include "setup/engines/shell/shortcut_store.h"
#include "setup/engines/undo/native_undo_log.h"
#include "setup/system/registry_helpers.h"
#include "tests/setup_program_util.h"

namespace {

namespace fs = std::filesystem;

using platform::registry::HKEY_LOCAL_MACHINE;
using setup_e2e::SetupRun;

// Gives a test its own folder with two parts: "media" holds the setup program and its data files,
// "root" is the machine the program works on. A test writes a script beside the data, runs the
// program against the root, then judges the run by its exit status, its output and what it left
// below the root. The process id and the test name in the folder name keep tests that run side by
// side apart.
class SetupNativeEngineE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("setup_native_e2e_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_ / "media");
    fs::create_directories(dir_ / "root");
    std::ofstream(dir_ / "root" / "osfacts.ini") << "UserName=Tester\r\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  /// The run's one undo log set in the installer cache, if there is one.
  std::optional<setup::NativeLogSet> undoLog() const {
    // The search covers the whole root, so no test has to know the folder in which the log is
    // kept.
    std::vector<fs::path> logs;
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / "root")) {
      std::string name = entry.path().filename().string();
      // The suffix is 20 characters long, so asking for more than 20 demands a name in front of
      // it.
      if (name.size() > 20 && name.ends_with(".native.elements.log")) logs.push_back(entry.path());
    }
    // Several log sets give no result, just as none does. A test that asserts a result thus also
    // fails when a run leaves a second set behind.
    if (logs.size() != 1) return std::nullopt;
    std::string base = logs[0].string();
    // Cutting the suffix leaves the path that the files of one set share: "x.native.elements.log"
    // becomes "x".
    base.resize(base.size() - std::string(".native.elements.log").size());
    platform::winpath::HostFileSystem files((dir_ / "root").string());
    return setup::ReadNativeLogSet(files, base);
  }

  // Runs a script of two actions under the given NATIVE_ERROR mode. Create Folder fails because of
  // the bar in its name, and it runs at once because DELAYUNTIL_APPLYCHANGES is set after it;
  // Delete Files comes after that line and is queued. The exit code tells how far the script got:
  // 40 when RESULT is COMPLETE after Apply Changes, 30 when it is something else, and another
  // value when the run ended before either Terminate statement.
  SetupRun runScript(const std::string& errorMode) {
    std::string program = (dir_ / "media" / "setup").string();
    setup_e2e::writeDescribedSetup(
        program,
        "statement Set Variable\nparam NATIVE_ENGINE\nparam TRUE\n"
        "statement Set Variable\nparam NATIVE_ERROR\nparam " +
            errorMode +
            "\n"
            "statement Create Folder\nparam C:\\Now|Here\n"
            "statement Set Variable\nparam DELAYUNTIL_APPLYCHANGES\nparam TRUE\n"
            "statement Delete Files\nparam C:\\Later\nparam *.tmp\nparam TRUE\nparam FALSE\n"
            "statement Apply Changes\nparam Progress\nparam RESULT\nparam TRUE\nparam FALSE\n"
            "statement If\nparam RESULT\nparam 0\nparam COMPLETE\nparam FALSE\n"
            "statement Terminate with Exit Code\nparam 40\n"
            "statement End\n"
            "statement Terminate with Exit Code\nparam 30\n");
    return setup_e2e::runSetupProgram(program, {"/s"}, dir_ / "root", dir_);
  }

  /// The machine root's registry, seen as the 32-bit program sees it.
  struct MachineRegistry {
    // The bitness comes from the OS facts of the same root, so the test opens the registry file
    // with the layout of that machine.
    explicit MachineRegistry(const fs::path& root)
        : registry(platform::registry::openRegistryFile(
              platform::registry::registryFilePath(root.string()),
              platform::registry::bitnessOf(platform::machine::loadOsFacts(root.string()).facts))) {
      view.set(platform::registry::KEY_WOW64_32KEY);
    }
    // The order of these three members matters: they are initialised as declared, and helpers is
    // built from *registry and view.
    std::unique_ptr<platform::registry::Registry> registry;
    setup::RegistryViewMask view;
    setup::RegistryHelpers helpers{*registry, view};
  };

  fs::path dir_;
};

TEST_F(SetupNativeEngineE2eTest, IgnoredFailuresLetBothActionsRunAndTheRunComplete) {
  // Exit status 40 means that RESULT was COMPLETE although the folder could not be made.
  SetupRun r = runScript("IGNORE");
  EXPECT_EQ(40, r.status) << r.output;
  std::size_t now = r.output.find("        <Create Folder>");
  std::size_t queued = r.output.find("<NATIVE DELAYEDINSTALL>");
  std::size_t later = r.output.find("        < C:\\Later\\*.tmp >");
  // These three must be fatal. npos is the largest size_t, so a missing text would otherwise pass
  // as "later" in the order checks below.
  ASSERT_NE(std::string::npos, now) << r.output;
  ASSERT_NE(std::string::npos, queued) << r.output;
  ASSERT_NE(std::string::npos, later) << r.output;
  EXPECT_LT(now, queued) << "the first ran at once";
  EXPECT_LT(queued, later) << "the second waited for Apply Changes";
  EXPECT_TRUE(r.traced("        <NATIVE ERROR>")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("</NATIVE DELAYEDINSTALL>"));
  EXPECT_EQ(std::string::npos, r.output.find("<NATIVE ROLLBACK>"));
}

TEST_F(SetupNativeEngineE2eTest, AnAbortedFailureRollsBackAndEndsTheRun) {
  SetupRun r = runScript("ABORT");
  // 16 is neither 30 nor 40, so the script did not get as far as its Terminate statements.
  EXPECT_EQ(16, r.status) << r.output;  // a failed native action ended the run
  EXPECT_NE(std::string::npos, r.output.find("<NATIVE ROLLBACK>")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("<Delete Files>"))
      << "nothing after the failed action ran";
}

// Follows one install from the media to the undo log. The files come from a listed group, and the
// other actions add a folder, a registry value, an INI entry and an environment variable. Each of
// these changes has to be found in the machine root or in the trace, and then again as an entry in
// the log.
TEST_F(SetupNativeEngineE2eTest, ARunInstallsItsFilesAndLogsOneUndoEntryPerChange) {
  fs::path data = dir_ / "media" / "data" / "OFFLINE" / "1";
  fs::create_directories(data / "bin");
  std::ofstream(data / "a.txt") << "alpha";
  std::ofstream(data / "bin" / "tool.sh") << "#!/bin/sh\necho hi\n";
  // The mode is set on the source file, as the test later asks whether the installed copy can
  // still be executed by its owner.
  fs::permissions(data / "bin" / "tool.sh", fs::perms::owner_exec, fs::perm_options::add);
  std::string program = (dir_ / "media" / "setup").string();
  setup_e2e::writeDescribedSetup(
      program,
      "line 27 00000001\nline 27 NEWHEADER\nline 27 OFFLINE\\1\\a.txt\nline 27\n"
      "line 27 OFFLINE\\1\\bin\\tool.sh\nline 27 bin\n"
      "statement Set Variable\nparam NATIVE_ENGINE\nparam TRUE\n"
      "statement Install Files\nparam\nparam\nparam C:\\App\nmedia OFFLINE\\\nheader 00000001\n"
      "statement Create Folder\nparam C:\\App\\logs\n"
      "statement Write Registry\nparam 0\nparam 2\nparam SOFTWARE\\Kv\nparam Version\n"
      "param 1.0\nparam TRUE\nparam FALSE\n"
      "statement Edit INI File\nparam C:\\App\nparam kv.ini\nparam 0\nparam Main\n"
      "param Port\nparam 9100\n"
      "statement Set Environment\nparam KVHOME\nparam C:\\App\nparam 0\nparam 2\n"
      "param TRUE\nparam TRUE\n"
      "statement Apply Changes\nparam Progress\nparam RESULT\nparam TRUE\nparam FALSE\n"
      "statement If\nparam RESULT\nparam 0\nparam COMPLETE\nparam FALSE\n"
      "statement Terminate with Exit Code\nparam 40\n"
      "statement End\n"
      "statement Terminate with Exit Code\nparam 30\n");
  SetupRun r = setup_e2e::runSetupProgram(program, {"/s"}, dir_ / "root", dir_);
  ASSERT_EQ(40, r.status) << r.output;
  fs::path app = dir_ / "root" / "drive_c" / "App";
  EXPECT_TRUE(fs::exists(app / "a.txt"));
  ASSERT_TRUE(fs::exists(app / "bin" / "tool.sh")) << r.output;
  EXPECT_NE(fs::perms::none,
            fs::status(app / "bin" / "tool.sh").permissions() & fs::perms::owner_exec);
  EXPECT_TRUE(fs::is_directory(app / "logs"));
  std::ifstream ini(app / "kv.ini");
  // The extra parentheses around the first iterator are needed: without them C++ would read this
  // line as the declaration of a function.
  std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, text.find("Port=9100")) << text;
  // The trace puts the data straight after the value name, so Version with the data 1.0 reads as
  // Version1.0.
  EXPECT_TRUE(r.traced("        < HKEY_LOCAL_MACHINE\\SOFTWARE\\Kv\\Version1.0 >")) << r.output;
  EXPECT_TRUE(r.traced("        < KVHOME=C:\\App >")) << r.output;

  std::optional<setup::NativeLogSet> found = undoLog();
  ASSERT_TRUE(found) << r.output;
  const setup::NativeLogSet& set = *found;
  // The entries follow the order of the changes. Installing the files accounts for the first four:
  // a folder and a.txt, then a folder and tool.sh. The logs folder, the registry value, the INI
  // entry and the environment variable add one each, which makes eight. A change in the order of
  // the script's actions must be matched here.
  EXPECT_EQ((std::vector<std::string>{"Delete Folder", "Delete File", "Delete Folder",
                                      "Delete File", "Delete Folder", "Delete Registry",
                                      "Remove INI Entry", "Delete Environment"}),
            set.elements);
  // elements and data run in parallel, so data[3] belongs to the fourth element, the Delete File
  // of tool.sh. The size is asserted first because the next line indexes into data.
  ASSERT_EQ(8u, set.data.size());
  EXPECT_NE(std::string::npos, set.data[3].find("C:\\App\\bin\\tool.sh")) << set.data[3];
}

// Covers the actions whose results live in stores of their own and not just in plain files.
// NATIVE_ERROR is ABORT here, so a failing action ends the run early and shows in the exit status.
// The final status rests on STATE from Check Service, where the other scripts look at RESULT.
TEST_F(SetupNativeEngineE2eTest, ServicesDriversAssembliesAndShortcutsReachTheirStores) {
  fs::path data = dir_ / "media" / "data" / "OFFLINE" / "1";
  fs::create_directories(data);
  std::ofstream(data / "kvsvc.exe") << "service program";
  std::ofstream(data / "kvodbc.dll") << "driver";
  std::ofstream(data / "Kv.Bridge.dll") << "assembly";
  std::string program = (dir_ / "media" / "setup").string();
  // Each of the three numbers opens a group with a single file, and the action that installs the
  // file names the group in its "header" line. For the assembly the second line of the pair
  // carries the assembly's name and version in place of a subfolder; the undo entry is later
  // searched for that same text.
  setup_e2e::writeDescribedSetup(
      program,
      "line 27 00000002\nline 27 NEWHEADER\nline 27 OFFLINE\\1\\kvsvc.exe\nline 27\n"
      "line 27 00000003\nline 27 NEWHEADER\nline 27 OFFLINE\\1\\kvodbc.dll\nline 27\n"
      "line 27 00000004\nline 27 NEWHEADER\nline 27 OFFLINE\\1\\Kv.Bridge.dll\n"
      "line 27 Kv.Bridge, Version=1.0.0.0\n"
      "statement Set Variable\nparam NATIVE_ENGINE\nparam TRUE\n"
      "statement Set Variable\nparam NATIVE_ERROR\nparam ABORT\n"
      // Name, display name, description, type 0 (own process), not
      // interactive, start 0 (automatic), errors 1 (normal).
      "statement Install Service\nparam\nparam C:\\Svc\nparam\nparam KvSvc\nparam Kv Service\n"
      "param Runs the bridge\nparam 0\nparam FALSE\nparam\nparam\nparam 0\nparam 1\nparam\n"
      "param\nparam\nmedia OFFLINE\\\nheader 00000002\n"
      "statement Control Service\nparam KvSvc\nparam\nparam 0\nparam TRUE\n"
      "statement Install ODBC Driver\nparam Kv Driver\nparam\nparam\nparam C:\\Odbc\nparam\n"
      "param APILevel=1\nmedia OFFLINE\\\nheader 00000003\n"
      "statement Create ODBC DSN\nparam KvData\nparam Kv Driver\nparam TRUE\n"
      "param Database=C:\\Data\\kv.db\nheader 00000005\n"
      "statement Install Assembly\nparam\nparam TRUE\nparam C:\\Asm\nmedia OFFLINE\\\n"
      "header 00000004\n"
      // A start-menu shortcut in a folder of its own, and a desktop one.
      "statement Create Shortcut\nparam C:\\Svc\\kvsvc.exe\nparam Kv\n"
      "param C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Kv\n"
      "param The bridge\nparam\nparam C:\\Svc\nparam C:\\Svc\\kvsvc.exe\nparam 1\nparam 0\n"
      "statement Create Shortcut\nparam C:\\Svc\\kvsvc.exe\nparam Kv Bridge\n"
      "param C:\\Users\\Public\\Desktop\nparam The bridge\nparam /console\nparam C:\\Svc\n"
      "param C:\\Svc\\kvsvc.exe\nparam 0\nparam 0\n"
      "statement Apply Changes\nparam Progress\nparam RESULT\nparam TRUE\nparam FALSE\n"
      "statement Check Service\nparam KvSvc\nparam\nparam STATE\n"
      "statement If\nparam STATE\nparam 0\nparam RUNNING\nparam FALSE\n"
      "statement Terminate with Exit Code\nparam 40\n"
      "statement End\n"
      "statement Terminate with Exit Code\nparam 30\n");
  {
    // The .NET Framework 4 of the machine: the assembly cache can be reached.
    MachineRegistry m(dir_ / "root");
    // These values have to be there before the run. The enclosing block ends the life of the
    // registry object before the setup program opens the same file.
    m.helpers.RegPutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\.NETFramework", "InstallRoot",
                           "C:\\Windows\\Microsoft.NET\\Framework");
    m.helpers.RegPutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\.NETFramework\\Policy\\v4.0",
                           "30319", "30319-30319");
  }
  SetupRun r = setup_e2e::runSetupProgram(program, {"/s"}, dir_ / "root", dir_);
  EXPECT_EQ(40, r.status) << r.output;  // the service runs
  fs::path drive = dir_ / "root" / "drive_c";
  EXPECT_TRUE(fs::exists(drive / "Svc" / "kvsvc.exe")) << r.output;
  EXPECT_TRUE(fs::exists(drive / "Odbc" / "kvodbc.dll")) << r.output;
  platform::winpath::HostFileSystem files((dir_ / "root").string());
  setup::ShortcutStore links(files);
  // The links are asked for by their Windows paths, which the file system object maps to places
  // below the root. The checks around this loop use host paths below drive_c.
  for (const char* link : {"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Kv\\Kv.lnk",
                           "C:\\Users\\Public\\Desktop\\Kv Bridge.lnk"}) {
    // The read is asserted before its target is used, as a missing link gives an empty optional.
    std::optional<setup::ShellLink> read = links.read(link);
    ASSERT_TRUE(read) << link << "\n" << r.output;
    EXPECT_EQ("C:\\Svc\\kvsvc.exe", read->target) << link;
  }
  // The assembly went into the cache, held by the product, not into C:\Asm.
  fs::path cached = drive / "Windows" / "assembly" / "GAC_MSIL" / "Kv.Bridge";
  EXPECT_TRUE(fs::exists(cached / "Kv.Bridge.dll")) << r.output;
  std::ifstream references(cached / "references");
  std::string held((std::istreambuf_iterator<char>(references)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, held.find(setup_e2e::kProductCode)) << held;
  EXPECT_FALSE(fs::exists(drive / "Asm" / "Kv.Bridge.dll"));
  // The closing tag is looked for, so an action whose trace was opened but not ended does not
  // count.
  for (const char* kind : {"Install Service", "Control Service", "Install ODBC Driver",
                           "Create ODBC DSN", "Install Assembly", "Create Shortcut"})
    EXPECT_TRUE(r.traced(std::string("        </") + kind + ">")) << kind << "\n" << r.output;

  std::optional<setup::NativeLogSet> found = undoLog();
  ASSERT_TRUE(found) << r.output;
  const setup::NativeLogSet& set = *found;
  std::string elements;
  // The names are joined with a bar so that a search cannot match across two neighbouring entries.
  // This check asks for presence and leaves order and number open, unlike the exact list in the
  // test before.
  for (const std::string& e : set.elements) elements += e + "|";
  for (const char* undo : {"Delete Service", "Delete ODBC Driver", "Remove ODBC DSN", "Delete File",
                           "Remove Assembly"})
    EXPECT_NE(std::string::npos, elements.find(undo)) << undo << ": " << elements;
  // The position of the name in elements gives the index of its data.
  auto entry = std::find(set.elements.begin(), set.elements.end(), "Remove Assembly");
  ASSERT_NE(entry, set.elements.end());
  EXPECT_NE(std::string::npos,
            set.data[static_cast<std::size_t>(entry - set.elements.begin())].find(
                "Kv.Bridge, Version=1.0.0.0"));
}

// Uses one program for both directions. The first run has no REMOVE and takes the Else branch; the
// second gets REMOVE=TRUE on its command line and takes the other, where the two flags of Apply
// Changes are swapped. The script has no Terminate statement, so a good run ends with 0.
TEST_F(SetupNativeEngineE2eTest, AnInstallLeavesItsIdentificationTagsAndARemovalTakesThem) {
  std::string program = (dir_ / "media" / "setup").string();
  setup_e2e::writeDescribedSetup(
      program,
      "title Kv\nconstant SWID = regid.2026-12.invalid.example\n"
      "statement Set Variable\nparam NATIVE_ENGINE\nparam TRUE\n"
      "statement Set Variable\nparam TARGETDIR\nparam C:\\App\n"
      "statement If\nparam REMOVE\nparam 0\nparam TRUE\nparam FALSE\n"
      "statement Apply Changes\nparam Progress\nparam RESULT\nparam FALSE\nparam TRUE\n"
      "statement Else\n"
      "statement Apply Changes\nparam Progress\nparam RESULT\nparam TRUE\nparam FALSE\n"
      "statement End\n");
  // Searches the root afresh at each call, so the same lambda serves after the install and after
  // the removal.
  auto tags = [&] {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / "root"))
      if (entry.path().extension() == ".swidtag")
        found.push_back(fs::relative(entry.path(), dir_ / "root").string());
    std::sort(found.begin(), found.end());
    return found;
  };
  SetupRun r = setup_e2e::runSetupProgram(program, {"/s"}, dir_ / "root", dir_);
  ASSERT_EQ(0, r.status) << r.output;
  std::vector<std::string> written = tags();
  ASSERT_EQ(2u, written.size()) << r.output;
  // The file name is the SWID constant, an underscore and the title Kv. Both tags share it and
  // differ in their folder; one of them must be in the target folder.
  for (const std::string& tag : written)
    EXPECT_TRUE(tag.ends_with("regid.2026-12.invalid.example_Kv.swidtag")) << tag;
  EXPECT_TRUE(
      fs::exists(dir_ / "root" / "drive_c" / "App" / "regid.2026-12.invalid.example_Kv.swidtag"));

  // The root is the one the first run left, since the removal needs the state of that install.
  r = setup_e2e::runSetupProgram(program, {"/s", "REMOVE=TRUE"}, dir_ / "root", dir_);
  ASSERT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(tags().empty()) << r.output;
  // Nothing the install left records that the target folder is its own (the
  // tag writer made it, no installed file did), so the removal leaves it,
  // empty, as it leaves a folder that was there before the install.
  EXPECT_TRUE(fs::is_empty(dir_ / "root" / "drive_c" / "App"));
}

// ---- The undo replay, end to end ----------------------------------------------------

/// The machine root as text: every file and folder below it (name, bytes,
/// mode) but the registry file, and the registry's keys and values in both
/// views.
std::string machineText(const fs::path& root) {
  // A directory walk has no fixed order. The map sorts the entries by path, so that equal trees
  // give equal text.
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(entry.path(), root).string();
    // The bytes of the database files may differ while the keys and values are the same. They are
    // skipped here, and their contents are dumped further down.
    if (name == "registry.db" || name.starts_with("registry.db-")) continue;
    // The mode is printed in decimal: 0644 appears as 420.
    std::string shown = std::to_string(static_cast<int>(entry.status().permissions())) + " ";
    if (entry.is_directory()) {
      shown += "<folder>";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      // A file of up to 256 bytes appears in full, so a test can search the text for its contents.
      // The digest of a larger one comes from std::hash, which promises equal results within one
      // run of a program; compare these texts within a test and do not store them.
      std::string bytes(std::istreambuf_iterator<char>(in), {});
      // Large files (programs) by size and digest, so that a failure stays readable.
      shown += bytes.size() <= 256 ? bytes
                                   : std::to_string(bytes.size()) + " bytes, digest " +
                                         std::to_string(std::hash<std::string>{}(bytes));
    }
    tree[name] = shown;
  }
  std::string out;
  for (const auto& [name, shown] : tree) out += name + " = " + shown + "\n";
  std::unique_ptr<platform::registry::Registry> registry = platform::registry::openRegistryFile(
      platform::registry::registryFilePath(root.string()), platform::registry::Bitness{true, true});
  // A lambda cannot call itself by name, so it is held in a std::function that it captures by
  // reference. It writes the values of a key first, then goes down into each subkey.
  std::function<void(setup::RegistryHelpers&, setup::HKEY, const std::string&, const std::string&)>
      dump = [&](setup::RegistryHelpers& r, setup::HKEY rootKey, const std::string& key,
                 const std::string& shown) {
        for (const std::string& value : r.RegNameList(rootKey, key, false).value) {
          // The type number is part of the line, so a value that keeps its data but changes its
          // type still shows as a difference.
          setup::RegRead<setup::DWORD> type = r.RegGetValueType(rootKey, key, value);
          out += shown + " [" + value + "] " + std::to_string(type.value) + " " +
                 r.RegGetValue(rootKey, key, value, type.value).value + "\n";
        }
        for (const std::string& sub : r.RegNameList(rootKey, key, true).value) {
          out += shown + "\\" + sub + "\n";
          // At the top of a root key the path is empty, and joining it would put a backslash in
          // front. So "" leads to "SOFTWARE", and that to "SOFTWARE\Kv".
          dump(r, rootKey, key.empty() ? sub : key + "\\" + sub, shown + "\\" + sub);
        }
      };
  // The view number starts each line, which keeps the same key apart when it is reached through
  // both views.
  for (setup::DWORD view :
       {platform::registry::KEY_WOW64_64KEY, platform::registry::KEY_WOW64_32KEY}) {
    setup::RegistryViewMask mask;
    mask.set(view);
    setup::RegistryHelpers helpers(*registry, mask);
    for (setup::HKEY rootKey :
         {platform::registry::HKEY_CLASSES_ROOT, platform::registry::HKEY_CURRENT_USER,
          platform::registry::HKEY_LOCAL_MACHINE, platform::registry::HKEY_USERS})
      dump(helpers, rootKey, "", std::to_string(view) + ":" + std::to_string(rootKey));
  }
  return out;
}

// Adds a whole-machine comparison to the fixture: baseline_ holds the root as text before the
// install, and a test compares it with the text after a rollback or a removal. What differs in a
// path, mode, file content or registry value makes the two unequal.
class SetupNativeReplayE2eTest : public SetupNativeEngineE2eTest {
 protected:
  /// A fresh machine after one run of an empty setup, given a user path
  /// as every Windows has one; its text is the baseline.
  void SetUp() override {
    // This comes first, as it makes the folders used below.
    SetupNativeEngineE2eTest::SetUp();
    fs::create_directories(dir_ / "base");
    std::string empty = (dir_ / "base" / "setup").string();
    // The script sets one variable and does nothing else. Whatever a run leaves on the machine by
    // itself is then already in the baseline and is not taken for a leftover of the install.
    setup_e2e::writeDescribedSetup(empty, "statement Set Variable\nparam X\nparam Y\n");
    SetupRun r = setup_e2e::runSetupProgram(empty, {"/s"}, dir_ / "root", dir_);
    ASSERT_EQ(0, r.status) << r.output;
    {
      std::unique_ptr<platform::registry::Registry> registry = platform::registry::openRegistryFile(
          platform::registry::registryFilePath((dir_ / "root").string()),
          platform::registry::Bitness{true, true});
      setup::RegistryViewMask mask;
      // The install appends to this value, so undoing it must bring back the old text and not just
      // delete the value. It is written before the baseline is taken.
      setup::RegistryHelpers(*registry, mask)
          .RegPutString(platform::registry::HKEY_CURRENT_USER, "Environment", "Path",
                        "C:\\Windows");
    }
    baseline_ = machineText(dir_ / "root");
    // Proves that the dump shows registry values at all; otherwise two texts without them could
    // compare as equal. The 1 is the type REG_SZ.
    ASSERT_NE(std::string::npos, baseline_.find("[Path] 1 C:\\Windows")) << baseline_;

    fs::path data = dir_ / "media" / "data" / "OFFLINE" / "1";
    fs::create_directories(data / "Lingua");
    std::ofstream(data / "kv.exe") << "program";
    // The installed file starts with Port=1 and the script then sets 9100, so the edit changes an
    // entry that is already there.
    std::ofstream(data / "kv.ini") << "[Main]\r\nPort=1\r\n";
    std::ofstream(data / "Lingua" / "it.txt") << "ciao";
  }

  /// The install (a failing Create Folder last when `fail`), or with
  /// REMOVE "TRUE" the removal; queued until "Apply Changes" when `delayed`.
  std::string script(bool delayed, bool fail) const {
    // The std::string around the first literals is needed for the + that follows, since two plain
    // C strings cannot be added. The failing folder comes after all the other install actions, so
    // there is work to undo when it fails. In the queued mode it fails during Apply Changes, in
    // the other at its own statement.
    return std::string(
               "line 27 00000001\nline 27 NEWHEADER\nline 27 OFFLINE\\1\\kv.exe\nline 27\n"
               "line 27 OFFLINE\\1\\kv.ini\nline 27\n"
               "line 27 OFFLINE\\1\\Lingua\\it.txt\nline 27 Lingua\n"
               "statement Set Variable\nparam NATIVE_ENGINE\nparam TRUE\n"
               "statement Set Variable\nparam ALLUSERS\nparam TRUE\n"
               "statement Set Variable\nparam NATIVE_ERROR\nparam ABORT\n"
               "statement Set Variable\nparam DELAYUNTIL_APPLYCHANGES\nparam ") +
           (delayed ? "TRUE" : "FALSE") +
           "\n"
           "statement If\nparam REMOVE\nparam 0\nparam TRUE\nparam FALSE\n"
           // A removal, not a change: the cache goes too.
           "statement Set Variable\nparam MODIFY\nparam FALSE\n"
           "statement Apply Changes\nparam Progress\nparam RESULT\nparam FALSE\nparam TRUE\n"
           "statement Else\n"
           "statement Create Folder\nparam C:\\Kv\\App\\logs\n"
           "statement Install Files\nparam\nparam\nparam C:\\Kv\\App\nmedia OFFLINE\\\n"
           "header 00000001\n"
           "statement Write Registry\nparam 0\nparam 2\nparam SOFTWARE\\Kv\\Bridge\n"
           "param Version\nparam 1.0\nparam TRUE\nparam FALSE\n"
           "statement Edit INI File\nparam C:\\Kv\\App\nparam kv.ini\nparam 0\nparam Main\n"
           "param Port\nparam 9100\n"
           "statement Set Environment\nparam Path\nparam ;C:\\Kv\\App\nparam 0\nparam 1\n"
           "param TRUE\nparam FALSE\n" +
           (fail ? "statement Create Folder\nparam C:\\Kv\\Bad|Name\n" : "") +
           "statement Apply Changes\nparam Progress\nparam RESULT\nparam TRUE\nparam FALSE\n"
           "statement End\n"
           "statement If\nparam RESULT\nparam 0\nparam COMPLETE\nparam FALSE\n"
           "statement Terminate with Exit Code\nparam 40\n"
           "statement End\n"
           "statement Terminate with Exit Code\nparam 30\n";
  }

  // The text of the root before the install, set at the end of the preparations that touch the
  // root.
  std::string baseline_;
};

TEST_F(SetupNativeReplayE2eTest, AFailedInstallRollsBackToTheMachineAsItWas) {
  // Both rounds use the same root. The second starts from what the first rollback left, so it also
  // shows that a rolled back machine can take another attempt.
  for (bool delayed : {true, false}) {
    SCOPED_TRACE(delayed ? "queued" : "at once");
    std::string program = (dir_ / "media" / "setup").string();
    setup_e2e::writeDescribedSetup(program, script(delayed, true));
    SetupRun r = setup_e2e::runSetupProgram(program, {"/s"}, dir_ / "root", dir_);
    // Two statuses are ruled out and none is demanded: 40 would mean a complete install, 0 a run
    // that ended as if nothing had failed.
    EXPECT_NE(40, r.status) << r.output;
    EXPECT_NE(0, r.status) << r.output;
    ASSERT_NE(std::string::npos, r.output.find("<NATIVE ROLLBACK>")) << r.output;
    // The registry value is written before the failing action, so its undo must appear in the
    // trace. This shows that the rollback had real work to do.
    EXPECT_NE(std::string::npos, r.output.find("<Delete Registry>")) << r.output;
    EXPECT_EQ(baseline_, machineText(dir_ / "root")) << r.output;
  }
}

TEST_F(SetupNativeReplayE2eTest, ARemovalAfterAnInstallTakesEverythingBack) {
  std::string program = (dir_ / "media" / "setup").string();
  setup_e2e::writeDescribedSetup(program, script(true, false));
  SetupRun r = setup_e2e::runSetupProgram(program, {"/s"}, dir_ / "root", dir_);
  // Fatal, because a removal proves nothing unless the install was complete.
  ASSERT_EQ(40, r.status) << r.output;
  fs::path app = dir_ / "root" / "drive_c" / "Kv" / "App";
  ASSERT_TRUE(fs::exists(app / "Lingua" / "it.txt")) << r.output;
  std::string installed = machineText(dir_ / "root");
  // kv.ini is short enough to be in the text in full, so the edited port can be found there. These
  // checks make sure that the machine did change before it is compared with the baseline.
  EXPECT_NE(std::string::npos, installed.find("Port=9100")) << installed;
  // The old C:\Windows and the added ;C:\Kv\App make up the new value, and the type is still 1.
  EXPECT_NE(std::string::npos, installed.find("[Path] 1 C:\\Windows;C:\\Kv\\App")) << installed;
  ASSERT_TRUE(undoLog()) << "the log is kept with the installation";

  r = setup_e2e::runSetupProgram(program, {"/s", "REMOVE=TRUE"}, dir_ / "root", dir_);
  EXPECT_EQ(40, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("<NATIVE UNINSTALL>")) << r.output;
  // The undo log lies below the root too, so the texts can match only if the removal also deletes
  // the log it was kept in.
  EXPECT_EQ(baseline_, machineText(dir_ / "root")) << r.output;
}

}  // namespace

// The assembly cache stand-in, the framework folders, "Install Assembly",
// the tool chain's package reading and ForceFolder.
#include "setup/engines/native/assembly_cache.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/engines/installer/msi_test_package_test_util.h"
#include "setup/engines/system/system_libraries.h"
#include "setup/interpreter/program_starter.h"
#include "setup/system/file_helpers.h"
#include "setup/system/registry_helpers.h"

namespace setup {
namespace {

using namespace platform::registry;

// Drives the assembly cache code against a temporary machine folder tree and an in-memory
// registry, from the bare store up to the "Install Assembly" action and the removal tool chain.
// The fixture supplies the files, registry and store. The tests call the code under test directly
// and replace the action frame's callbacks and the program starter with recorders, so what would
// be copied or started is compared as lists. Each test gets a new fixture, so references and
// registry values do not carry over. Members are built in declaration order, which matters because
// the helpers bind to the registry and the store to the machine's file system.
class AssemblyCacheTest : public ::testing::Test {
 protected:
  // Both files share a name but differ in content, so the text read back from the cache tells
  // which install wrote it. The install root is stored without a trailing backslash, and no
  // framework version is present until a test calls `framework`.
  AssemblyCacheTest() {
    machine.put("drive_c/pkg/Kr.Data.dll", "assembly v1");
    machine.put("drive_c/pkg2/Kr.Data.dll", "assembly v2");
    helpers.RegPutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\.NETFramework", "InstallRoot",
                         "C:\\Windows\\Microsoft.NET\\Framework");
  }
  // Marks a version as present through its policy key. The value name is 50727 for v4.0 too, yet
  // that folder is expected to end in v4.0.30319, so the build number there is not taken from this
  // value.
  void framework(const char* version) {
    helpers.RegPutString(HKEY_LOCAL_MACHINE,
                         std::string("SOFTWARE\\Microsoft\\.NETFramework\\Policy\\") + version,
                         "50727", "x");
  }
  platform::winpath::TempMachine machine;
  std::unique_ptr<Registry> registry = memoryRegistry();
  RegistryViewMask view;
  RegistryHelpers helpers{*registry, view};
  AssemblyCacheStore store{machine.fs()};
  SystemLibraries libraries;
};

TEST_F(AssemblyCacheTest, AnAssemblyStaysWhileAnotherReferenceHoldsIt) {
  AssemblyInstallReference a{.identifier = "{PRODUCT-A}"};
  AssemblyInstallReference b{.identifier = "{PRODUCT-B}"};
  ASSERT_EQ(store.InstallAssembly(kAssemblyRefresh, "C:\\pkg\\Kr.Data.dll", &a), kAssemblyOk);
  // The second install under a plain refresh still succeeds and adds its reference, though the
  // stored file stays that of the first.
  ASSERT_EQ(store.InstallAssembly(kAssemblyRefresh, "C:\\pkg2\\Kr.Data.dll", &b), kAssemblyOk);
  // A refresh keeps the file there; a forced refresh replaces it.
  EXPECT_EQ(machine.fs().readFile(store.assemblyFolder("Kr.Data") + "\\Kr.Data.dll"),
            "assembly v1");
  ASSERT_EQ(store.InstallAssembly(kAssemblyForceRefresh, "C:\\pkg2\\Kr.Data.dll", &b), kAssemblyOk);
  EXPECT_EQ(machine.fs().readFile(store.assemblyFolder("Kr.Data") + "\\Kr.Data.dll"),
            "assembly v2");
  // {PRODUCT-B} has installed twice by now but is listed once, so repeating an install does not
  // add a second reference.
  EXPECT_EQ(store.referenceIdentifiers("Kr.Data"),
            (std::vector<std::string>{"{PRODUCT-A}", "{PRODUCT-B}"}));

  std::uint32_t disposition = 0;
  // With no reference given, the two holders block the removal. The name carries a version here
  // and still reaches the assembly stored as "Kr.Data".
  EXPECT_EQ(store.UninstallAssembly(0, "Kr.Data, Version=1.0.0.0", nullptr, &disposition),
            kAssemblyFalse);
  EXPECT_EQ(disposition, kAssemblyHasInstallReferences);
  // The result is the same as above, but this call does drop {PRODUCT-A}; the assembly stays
  // because {PRODUCT-B} remains. The repeated call below proves it by answering that the reference
  // is not found.
  EXPECT_EQ(store.UninstallAssembly(0, "Kr.Data", &a, &disposition), kAssemblyFalse);
  EXPECT_EQ(disposition, kAssemblyHasInstallReferences);
  EXPECT_TRUE(store.holds("Kr.Data"));
  EXPECT_EQ(store.UninstallAssembly(0, "Kr.Data", &a, &disposition), kAssemblyFalse);
  EXPECT_EQ(disposition, kAssemblyReferenceNotFound);
  // The last reference goes and takes the assembly with it, so a further removal reports it as
  // already uninstalled.
  EXPECT_EQ(store.UninstallAssembly(0, "Kr.Data", &b, &disposition), kAssemblyOk);
  EXPECT_EQ(disposition, kAssemblyUninstalled);
  EXPECT_FALSE(store.holds("Kr.Data"));
  EXPECT_EQ(store.UninstallAssembly(0, "Kr.Data", &b, &disposition), kAssemblyFalse);
  EXPECT_EQ(disposition, kAssemblyAlreadyUninstalled);
  EXPECT_EQ(store.InstallAssembly(kAssemblyRefresh, "C:\\pkg\\missing.dll", &a),
            kAssemblyFileNotFound);
}

TEST_F(AssemblyCacheTest, FrameworkFoldersAndTheCacheInterface) {
  {
    // This object lives in its own scope because lookups are kept after the first one. Reusing it
    // after the versions are written could still give the empty answer, so a new one is made
    // below.
    DotNetFrameworkFolders folders(*registry);
    EXPECT_EQ(folders.GetDotNetFrameworkFolder(3), "");
    TAssemblyCacheInfo info(&store, folders, libraries);
    EXPECT_FALSE(info.hasInterface());
    EXPECT_FALSE(info.InstallAssembly("C:\\pkg\\Kr.Data.dll", "{P}", false));
  }
  framework("v2.0");
  framework("v4.0");
  DotNetFrameworkFolders folders(*registry);
  EXPECT_EQ(folders.GetDotNetInstallRoot(), "C:\\Windows\\Microsoft.NET\\Framework\\");
  // Index 3 picks the newest of the two versions written, v4.0, while index 0 stays empty because
  // v1.1 was not written.
  EXPECT_EQ(folders.GetDotNetFrameworkFolder(3),
            "C:\\Windows\\Microsoft.NET\\Framework\\v4.0.30319\\");
  EXPECT_EQ(folders.GetDotNetFrameworkFolder(1),
            "C:\\Windows\\Microsoft.NET\\Framework\\v2.0.50727\\");
  EXPECT_EQ(folders.GetDotNetFrameworkFolder(0), "");
  TAssemblyCacheInfo info(&store, folders, libraries);
  ASSERT_TRUE(info.hasInterface());
  EXPECT_TRUE(info.InstallAssembly("C:\\pkg\\Kr.Data.dll", "{P}", false));
  EXPECT_TRUE(info.UninstallAssembly("Kr.Data", "{P}", false));
  EXPECT_FALSE(store.holds("Kr.Data"));
  libraries.removeLibrary("Fusion.dll");
  // The interface is decided in the constructor, so a new object is needed to notice that the
  // library is gone.
  EXPECT_FALSE(TAssemblyCacheInfo(&store, folders, libraries).hasInterface());
}

TEST_F(AssemblyCacheTest, InstallAssemblyPrivateCopyAgainstCache) {
  framework("v4.0");
  DotNetFrameworkFolders folders(*registry);
  // The size callback answers 4096 for any path, which makes the progress weight predictable.
  AssemblyActionParts parts{&store,    folders,
                            libraries, "{PRODUCT}",
                            false,     [](const std::string&) { return std::int64_t{4096}; }};
  std::vector<std::string> undo, progress, copies;
  NativeActionFrame frame;
  frame.recordUndo = [&](std::string_view a, std::string_view d) {
    undo.push_back(std::string(a) + ":" + std::string(d));
  };
  frame.progressStep = [&](std::string_view t, std::int64_t w) {
    progress.push_back(std::string(t) + "/" + std::to_string(w));
  };
  frame.trace = [](std::string_view) {};
  // Records the target and reports a copy without touching the disk. That is why missing.dll,
  // which has no file behind it, still counts as copied in the private run.
  frame.installFile = [&](const std::string&, const std::string& target, bool withUndo) {
    copies.push_back(target);
    if (withUndo) undo.push_back("Create File:" + target);
    return NativeFileStep::Copied;
  };
  std::vector<NativeFilePair> files{{"C:\\pkg\\Kr.Data.dll", "Kr.Data, Version=1.0.0.0"},
                                    {"C:\\pkg\\missing.dll", "Missing"}};

  // "FALSE" in field 2 selects the private copy: both files go to the target folder through
  // `installFile` and the cache stays empty.
  ASSERT_TRUE(NativeInstallAssembly(frame, parts, {"h", "C:\\KR", "FALSE"}, files));
  EXPECT_EQ(copies, (std::vector<std::string>{"C:\\KR\\Kr.Data.dll", "C:\\KR\\missing.dll"}));
  EXPECT_FALSE(store.holds("Kr.Data"));

  undo.clear();
  progress.clear();
  copies.clear();
  // "TRUE" sends the same files to the cache instead, bypassing `installFile`. The action still
  // returns true although the second file cannot be installed.
  ASSERT_TRUE(NativeInstallAssembly(frame, parts, {"h", "C:\\KR", "TRUE"}, files));
  EXPECT_TRUE(copies.empty());
  EXPECT_TRUE(store.holds("Kr.Data"));
  EXPECT_EQ(store.referenceIdentifiers("Kr.Data"), std::vector<std::string>{"{PRODUCT}"});
  // The missing one failed silently: no undo entry for it.
  EXPECT_EQ(undo, std::vector<std::string>{"Install Assembly:Kr.Data, Version=1.0.0.0"});
  // Each file is announced with weight 0 first, and its size is counted in a second step, so the
  // order of these two entries matters.
  EXPECT_EQ(progress[0], "GAC: Kr.Data.dll/0");
  EXPECT_EQ(progress[1], "GAC: Kr.Data.dll/4096");
}

// Stands in for the program runner: it keeps the arguments and folder of each start, answers with
// `code`, and checks that the tool is run hidden and waited for.
class AssemblyToolStarter : public ProgramStarter {
 public:
  std::int32_t ShellExecuteAndWait(const std::vector<std::string>& arguments,
                                   std::string_view folder, bool shown, bool wait) override {
    runs.push_back(arguments);
    folders.emplace_back(folder);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(wait);
    return code;
  }
  std::vector<std::vector<std::string>> runs;
  std::vector<std::string> folders;
  std::int32_t code = 0;
};

/// A package listing two assemblies (the second's component has a quote in
/// its name), or none.
void makeAssemblyPackage(const std::string& hostPath, bool withTables) {
  test::MsiTestPackage package;
  // Each entry is component, assembly name, version. Without the flag the list stays empty, which
  // gives the package with nothing to remove.
  if (withTables)
    package.assemblies = {{"Data", "Kr.Data", "1.2.0.0"}, {"O'Brien", "Kr.Quote", "2.0.0.0"}};
  test::makeMsiTestPackage(hostPath, package);
}

TEST_F(AssemblyCacheTest, ToolRunsOncePerAssemblyOfThePackage) {
  makeAssemblyPackage(machine.fs().hostPath("C:\\pkg\\with.msi"), true);
  makeAssemblyPackage(machine.fs().hostPath("C:\\pkg\\without.msi"), false);
  AssemblyToolStarter starter;
  LibmsiAssemblyCacheTools tools(machine.fs(), starter,
                                 [] { return std::string("C:\\Temp\\sup"); });

  // A failing code shows that the loop goes on: both assemblies are still tried, and the failure
  // reaches the caller as 7.
  starter.code = 7;
  EXPECT_EQ(tools.RemoveAssembliesWithGacTool("C:\\pkg\\with.msi", "C:\\Temp\\sup\\mgacy.exe"), 7);
  // A quote in a component name does not change the query.
  ASSERT_EQ(starter.runs.size(), 2u);
  // Name and version form one argument with no space after the comma. The carried tool accepts
  // exactly two arguments, so splitting them would make it print its usage and fail.
  EXPECT_EQ(starter.runs[0], (std::vector<std::string>{"C:\\Temp\\sup\\mgacy.exe", "/u",
                                                       "Kr.Data,Version=1.2.0.0"}));
  EXPECT_EQ(starter.runs[1][2], "Kr.Quote,Version=2.0.0.0");
  // The tool runs in its own folder, passed with the trailing backslash.
  EXPECT_EQ(starter.folders[0], "C:\\Temp\\sup\\");

  // No assembly tables: no tool runs and the answer is 0, so the chain tries no other tool.
  starter.runs.clear();
  EXPECT_EQ(tools.RemoveAssembliesWithGacTool("C:\\pkg\\without.msi", "C:\\Temp\\sup\\mgacy.exe"),
            0);
  // A package that does not exist is treated like one without assemblies: the answer is 0 and
  // nothing starts.
  EXPECT_EQ(tools.RemoveAssembliesWithGacTool("C:\\pkg\\nothing.msi", "C:\\t\\mgac.exe"), 0);
  EXPECT_TRUE(starter.runs.empty());
  // A tool that is not carried runs nothing and sends the chain on.
  EXPECT_NE(tools.RemoveAssembliesWithGacTool("C:\\pkg\\with.msi", ""), 0);
  EXPECT_TRUE(starter.runs.empty());
}

TEST_F(AssemblyCacheTest, ForceFolderTable) {
  machine.fs().createFolder("C:\\Have");
  struct Case {
    std::string path;
    bool ok;
    std::vector<std::string> created;
  };
  // Existing folders and drive roots succeed with nothing listed. For "C:\New\Deeper\" both levels
  // are listed, parent first and without the trailing backslash. The colon inside a name makes the
  // last case fail, and it must leave the list empty.
  for (const Case& c :
       {Case{"C:\\Have", true, {}}, Case{"C:\\Have\\", true, {}}, Case{"C:\\", true, {}},
        Case{"C:", true, {}}, Case{"C:\\New\\Deeper\\", true, {"C:\\New", "C:\\New\\Deeper"}},
        Case{"C:\\Have\\x:y", false, {}}}) {
    SCOPED_TRACE(c.path);
    // A new list for each case, since `ForceFolder` adds to what it is given.
    std::vector<std::string> created;
    EXPECT_EQ(ForceFolder(machine.fs(), c.path, created), c.ok);
    EXPECT_EQ(created, c.created);
  }
  std::vector<std::string> created;
  try {
    // An empty path raises an error instead of returning false as the bad name above does, so
    // callers have two kinds of failure to handle.
    ForceFolder(machine.fs(), "", created);
    FAIL() << "no error";
  } catch (const InOutError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create folder \"\"");
    EXPECT_EQ(e.code, 3);
  }
}

}  // namespace
}  // namespace setup

// The service, ODBC and shortcut action kinds over the stand-in stores,
// with a recording fake of the executor frame.
#include "setup/engines/native/native_service_actions.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "platform/loop/clock.h"
#include "platform/registry/registry.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/engines/shell/shortcut_store.h"
#include "setup/engines/system/service_table.h"
#include "setup/engines/system/system_libraries.h"
#include "setup/system/registry_helpers.h"

namespace setup {
namespace {

using namespace platform::registry;
using namespace std::string_literals;

// One scripted reply to the error prompt. With both flags false the failure is ignored: the
// attempt loop neither repeats nor cancels.
struct ServiceActionPromptAnswer {
  bool retry = false;
  bool cancel = false;
};

// Stands in for the executor's frame: the steps it fills in write down their calls, and some act
// on the test registry and clock. The lambdas capture this, so an instance must stay where it was
// built; a copy's steps would still write into the first object. keepForWrite, putBack and
// countedByProduct stay empty std::function objects.
class RecordingActionFrame {
 public:
  RecordingActionFrame(Registry& registry, platform::loop::VirtualClock& clock)
      : helpers_(registry, view_), clock_(clock) {
    frame.errorPrompt = [this](const std::string& text, std::uint32_t code, bool& retry) {
      // The code is shown signed, so 0xFFFFFFFF appears as "#-1", while a small code such as 1060
      // looks the same either way.
      prompts.push_back(text + "#" + std::to_string(static_cast<std::int32_t>(code)));
      ServiceActionPromptAnswer a;
      // When the scripted answers run out, the default reply ignores the failure, so a retry loop
      // still comes to an end.
      if (!answers.empty()) {
        a = answers.front();
        answers.pop_front();
      }
      retry = a.retry;
      return a.cancel;
    };
    frame.recordUndo = [this](std::string_view action, std::string_view data) {
      undo.push_back(std::string(action) + ":" + std::string(data));
    };
    // Takes back the newest entry, so the action must have recorded one first; pop_back on an
    // empty vector is undefined.
    frame.dropLastUndo = [this] { undo.pop_back(); };
    frame.progressStep = [this](std::string_view text, std::int64_t weight) {
      progress.push_back(std::string(text) + "/" + std::to_string(weight));
    };
    frame.trace = [this](std::string_view line) { traces.emplace_back(line); };
    // Moves the virtual clock instead of sleeping. The fixture gives the same clock to the service
    // manager, so pending states run out while the action polls.
    frame.pause = [this](int ms) {
      ++pauses;
      clock_.advance(ms);
    };
    frame.registryWrite = [this](HKEY root, std::string_view key, std::string_view value,
                                 std::string_view kind, std::string_view data, bool permanent) {
      // The write is noted before it is tried, so a refused one is listed too. " (undo)" marks a
      // write that is not permanent.
      writes.push_back(std::string(value) + "=" + std::string(data) + (permanent ? "" : " (undo)"));
      if (kind == "INTEGER")
        return helpers_.RegPutDWord(root, key, value, std::stoul(std::string(data))).ok;
      return helpers_.RegPutString(root, key, value, data).ok;
    };
    frame.registryRemoveValue = [this](HKEY root, std::string_view key, std::string_view value) {
      helpers_.RegRemoveValue(root, key, value);
    };
    // Copies nothing. A source without an entry in fileSteps counts as Copied, and failed or
    // declined attempts are listed in copies as well; the undo entry appears just for a copy that
    // worked and was asked for with undo.
    frame.installFile = [this](const std::string& source, const std::string& target,
                               bool withUndo) {
      NativeFileStep step = NativeFileStep::Copied;
      if (auto it = fileSteps.find(source); it != fileSteps.end()) step = it->second;
      copies.push_back(target + (withUndo ? " +undo" : ""));
      if (step == NativeFileStep::Copied && withUndo) undo.push_back("Create File:" + target);
      return step;
    };
    frame.folderExists = [this](std::string_view folder) {
      return existingFolders.count(std::string(folder)) != 0;
    };
    // Notes the folder but does not add it to existingFolders, so folderExists goes on answering
    // false for it.
    frame.createFolder = [this](std::string_view folder) {
      createdFolders.emplace_back(folder);
      return createFolderWorks;
    };
  }

  // Public so that a test can replace single steps after construction, as the shortcut tests do
  // with the folder steps.
  NativeActionFrame frame;
  std::deque<ServiceActionPromptAnswer> answers;
  std::vector<std::string> prompts, undo, progress, traces, writes, copies, createdFolders;
  std::map<std::string, NativeFileStep> fileSteps;
  std::set<std::string> existingFolders;
  bool createFolderWorks = true;
  int pauses = 0;

 private:
  // Declared before helpers_, because members are initialised in declaration order and helpers_ is
  // built from view_.
  RegistryViewMask view_;
  RegistryHelpers helpers_;
  platform::loop::VirtualClock& clock_;
};

class NativeServiceActions : public ::testing::Test {
 protected:
  // The registry and the clock come first because the members below are built from them, and they
  // are destroyed last for the same reason.
  std::unique_ptr<Registry> registry = memoryRegistry();
  platform::loop::VirtualClock clock;
  RegistryServiceManager manager{*registry, "SHOP-PC", &clock};
  RecordingActionFrame rec{*registry, clock};
  RegistryViewMask view;
  RegistryHelpers helpers{*registry, view};

  // A missing value reads as "" here, so a test that must tell missing from empty looks at `ok` of
  // RegGetString instead.
  std::string value(HKEY root, const std::string& key, const std::string& name) {
    return helpers.RegGetString(root, key, name).value;
  }
  // ImagePath is REG_EXPAND_SZ, which the string read does not take.
  std::string imagePath(std::string_view service) {
    HKEY key = 0;
    if (registry->RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                                std::string(kServicesKey) + "\\" + std::string(service), 0,
                                KEY_READ | KEY_WOW64_64KEY, &key) != 0)
      return "";
    // The buffer is zeroed and size leaves out its last byte, so the text ends in a null even if
    // the stored data has none.
    char data[256] = {};
    DWORD type = 0, size = sizeof data - 1;
    registry->RegQueryValueExA(key, "ImagePath", &type, reinterpret_cast<BYTE*>(data), &size);
    registry->RegCloseKey(key);
    return data;
  }
  // Fields of "Install Service": name, display, description, dependencies,
  // folder, arguments; own process, demand start, normal errors.
  static std::vector<std::string> serviceFields(std::string arguments = "") {
    // "hdr" fills index 0, so the service name sits at 1, the folder at 6 and the arguments at 13.
    // "Install ODBC Driver" has the same leading field, while the control, DSN and shortcut lists
    // begin with the name.
    return {"hdr",
            "KrSvc",
            "Kevarun Service",
            "Bridge service",
            "",
            "Tcpip",
            "C:\\KR",
            "0",
            "FALSE",
            "1",
            "1",
            "",
            "",
            arguments};
  }
};

TEST(ServiceDependencies, TableOfTexts) {
  struct Case {
    std::string text, expected;
  };
  // Entries end in a null and the list in one more. Services come before groups whatever their
  // order in the text, and a separator at the end adds no empty entry. A "+" anywhere makes an
  // entry a group: "Gr+oup+X" loses its first "+" and gets one in front, giving "+Group+X". The s
  // suffix keeps the embedded nulls, which a plain literal would be cut at.
  for (const Case& c : {
           Case{"", "\0\0"s}, Case{"A", "A\0\0"s}, Case{"A[~]+G", "A\0+G\0\0"s},
           Case{"A[$NULL$]+G", "A\0+G\0\0"s},  // as the data line carries it
           Case{"+G", "+G\0\0"s}, Case{"+G[~]B[~]+H[~]", "B\0+G\0+H\0\0"s},
           Case{"Gr+oup+X", "Group+X\0\0"s.insert(0, "+")},  // only the first "+" goes
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(BuildServiceDependencies(c.text), c.expected);
  }
}

TEST(ServiceDependencies, AttributeLines) {
  std::vector<std::string> names, values;
  // The line marker is found in lower case too, and a line splits at its first "=", so
  // "SQLLevel=1=2" gives the value "1=2". A line without "=" yields an empty value, which keeps
  // both vectors the same length.
  SplitAttributeLines("APILevel=1$newline$ConnectFunctions=YYN\r\nSQLLevel=1=2\r\nBare", names,
                      values);
  EXPECT_EQ(names, (std::vector<std::string>{"APILevel", "ConnectFunctions", "SQLLevel", "Bare"}));
  EXPECT_EQ(values, (std::vector<std::string>{"1", "YYN", "1=2", ""}));
}

TEST_F(NativeServiceActions, InstallServiceWithTwoFilesRunsTheSecondWithItsArguments) {
  std::vector<NativeFilePair> files{{"D:\\data\\helper.dll", "helper.dll"},
                                    {"D:\\data\\krsvc.exe", "krsvc.exe"}};
  // Both files are copied, but the last one becomes the service's program; its path is quoted and
  // the arguments follow outside the quotes.
  ASSERT_TRUE(NativeInstallService(rec.frame, manager, serviceFields("-service -q"), files));
  EXPECT_EQ(rec.copies,
            (std::vector<std::string>{"C:\\KR\\helper.dll +undo", "C:\\KR\\krsvc.exe +undo"}));
  EXPECT_EQ(imagePath("KrSvc"), "\"C:\\KR\\krsvc.exe\" -service -q");
  EXPECT_EQ(value(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\KrSvc", "Description"),
            "Bridge service");
  // The service entry comes after the file entries, so undoing from the newest back removes the
  // service before its program file.
  EXPECT_EQ(rec.undo.back(), "Create Service:KrSvc");
  EXPECT_EQ(rec.traces.back(), "        < KrSvc, Kevarun Service, Bridge service >");
  // Installing does not start the service, even with a start kind in the fields.
  EXPECT_EQ(GetServiceStateCode(manager, "", "KrSvc"), static_cast<int>(kServiceStopped));
}

TEST_F(NativeServiceActions, NoServiceWhenTheLastCopyFailedOrNoneWasMade) {
  rec.fileSteps["D:\\data\\krsvc.exe"] = NativeFileStep::Failed;
  // A failed copy and an empty file list both end in true: the run goes on, but with no service
  // and nothing to undo.
  ASSERT_TRUE(NativeInstallService(rec.frame, manager, serviceFields(),
                                   {{"D:\\data\\krsvc.exe", "krsvc.exe"}}));
  ASSERT_TRUE(NativeInstallService(rec.frame, manager, serviceFields(), {}));
  EXPECT_EQ(GetServiceStateCode(manager, "", "KrSvc"), -1);
  EXPECT_TRUE(rec.undo.empty());
}

TEST_F(NativeServiceActions, IgnoredCreateFailureOverAnExistingServiceLeavesItAlone) {
  // Puts a service of the same name but another program in place, so that the create call inside
  // the action fails with kScExists.
  ScHandle scm = 0, service = 0;
  manager.OpenSCManager("", SC_MANAGER_ALL_ACCESS, &scm);
  ServiceSettings theirs;
  theirs.imagePath = "C:\\Other\\theirs.exe";
  ASSERT_EQ(manager.CreateService(scm, "KrSvc", theirs, SERVICE_ALL_ACCESS, &service), 0u);
  manager.CloseServiceHandle(service);

  rec.answers.push_back({});  // ignore
  ASSERT_TRUE(NativeInstallService(rec.frame, manager, serviceFields(),
                                   {{"D:\\data\\krsvc.exe", "krsvc.exe"}}));
  EXPECT_EQ(rec.prompts, (std::vector<std::string>{"KrSvc, Kevarun Service, Bridge service#" +
                                                   std::to_string(kScExists)}));
  // The copied file keeps its undo entry, but no "Create Service" entry may stand for a service
  // the action did not create; undoing it would delete the other product's service.
  EXPECT_EQ(rec.undo, (std::vector<std::string>{"Create File:C:\\KR\\krsvc.exe"}));
  // The description is written through registryWrite, so an empty list shows that the existing
  // service's key was not touched.
  EXPECT_TRUE(rec.writes.empty());
  EXPECT_EQ(imagePath("KrSvc"), "C:\\Other\\theirs.exe");

  // A cancel at the prompt stops the action.
  rec.answers.push_back({false, true});
  EXPECT_FALSE(NativeInstallService(rec.frame, manager, serviceFields(),
                                    {{"D:\\data\\krsvc.exe", "krsvc.exe"}}));
}

TEST_F(NativeServiceActions, ControlServiceOperationsWaitThroughPendingStates) {
  ASSERT_TRUE(NativeInstallService(rec.frame, manager, serviceFields(),
                                   {{"D:\\data\\krsvc.exe", "krsvc.exe"}}));
  // Starting now stays pending for 3000 ms and stopping for 2000 ms. The expected 3 and 2 pauses
  // fit a poll of one second.
  manager.setPendingDurations(3000, 2000);
  struct Case {
    std::string operation, wait;
    int state;  // afterwards, -1: gone
    int pauses;
  };
  // The cases build on each other: the service is started, told to stop without a wait, started
  // again, then stopped and deleted. Operations count modulo 3, and with "FALSE" the call returns
  // at once, leaving the stop pending.
  for (const Case& c :
       {Case{"0", "TRUE", int(kServiceRunning), 3}, Case{"1", "FALSE", int(kServiceStopPending), 0},
        Case{"3", "TRUE", int(kServiceRunning), 3},  // 3 modulo 3: start
        Case{"5", "TRUE", -1, 2}}) {                 // 5 modulo 3: stop, delete
    SCOPED_TRACE(c.operation);
    // 5000 ms is longer than either pending time, so the stop left open by the second case has
    // finished before the third starts the service.
    clock.advance(5000);  // whatever was pending has settled
    rec.pauses = 0;
    ASSERT_TRUE(NativeControlService(rec.frame, manager, {"KrSvc", "-fast", c.operation, c.wait}));
    EXPECT_EQ(rec.pauses, c.pauses);
    EXPECT_EQ(GetServiceStateCode(manager, "", "KrSvc"), c.state);
    EXPECT_EQ(rec.traces.back(), "        < KrSvc, -fast >");
  }
  // The arguments of the last start can still be read after the service is deleted, and they came
  // from the data line's second field.
  EXPECT_EQ(manager.lastStartArguments("KrSvc"), std::vector<std::string>{"-fast"});
  EXPECT_TRUE(rec.prompts.empty());
  // The one entry stems from the installation; starting, stopping and deleting neither add nor
  // remove a "Create Service" entry.
  EXPECT_EQ(std::count(rec.undo.begin(), rec.undo.end(), "Create Service:KrSvc"), 1);
}

TEST_F(NativeServiceActions, ControlServiceAsksAgainOnRetryAndStopsOnCancel) {
  // The first reply retries and the second cancels, so the same failure is reported twice before
  // the action returns false. The prompt text joins name and arguments, hence the bare ", " after
  // "Missing".
  rec.answers = {{true, false}, {false, true}};
  EXPECT_FALSE(NativeControlService(rec.frame, manager, {"Missing", "", "0", "FALSE"}));
  EXPECT_EQ(rec.prompts, (std::vector<std::string>{"Missing, #1060", "Missing, #1060"}));
}

TEST_F(NativeServiceActions, OdbcDriverUsageCounts) {
  const std::string key = "SOFTWARE\\ODBC\\ODBCINST.INI\\Kevarun Driver";
  struct Case {
    std::optional<std::uint32_t> before;  // nothing: key missing; 0: key without the count
    std::uint32_t after;
  };
  // A missing key starts the count at 1. A key that exists without a count stands for one earlier
  // user, so it goes to 2, and 5 simply becomes 6.
  for (const Case& c : {Case{std::nullopt, 1}, Case{0u, 2}, Case{5u, 6}}) {
    // Each case starts from a removed key, since the previous one left both its key and its count
    // behind.
    helpers.RegRemoveValue(HKEY_LOCAL_MACHINE, key, "UsageCount");
    registry->RegDeleteKeyA(HKEY_LOCAL_MACHINE, key);
    if (c.before) helpers.RegPutString(HKEY_LOCAL_MACHINE, key, "Driver", "old");
    if (c.before && *c.before)
      helpers.RegPutDWord(HKEY_LOCAL_MACHINE, key, "UsageCount", *c.before);
    ASSERT_TRUE(NativeInstallOdbcDriver(
        rec.frame, *registry,
        {"hdr", "Kevarun Driver", "C:\\Windows\\System32", "APILevel=1$NEWLINE$FileUsage=0"},
        {{"D:\\d\\krodbc.dll", "krodbcs.dll"}}));
    EXPECT_EQ(helpers.RegGetDWord(HKEY_LOCAL_MACHINE, key, "UsageCount").value, c.after);
  }
  // Driver is the folder joined with the source's file name, while Setup takes the second line of
  // the same file pair.
  EXPECT_EQ(value(HKEY_LOCAL_MACHINE, key, "Driver"), "C:\\Windows\\System32\\krodbc.dll");
  EXPECT_EQ(value(HKEY_LOCAL_MACHINE, key, "Setup"), "C:\\Windows\\System32\\krodbcs.dll");
  EXPECT_EQ(value(HKEY_LOCAL_MACHINE, key, "FileUsage"), "0");
  EXPECT_EQ(
      value(HKEY_LOCAL_MACHINE, "SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers", "Kevarun Driver"),
      "Installed");
  EXPECT_FALSE(helpers.RegGetString(HKEY_LOCAL_MACHINE, key, "").ok);
  // The undo data is comma text: the driver name is quoted because it contains a blank, the paths
  // are not.
  EXPECT_EQ(rec.undo.back(),
            "Install ODBC Driver:\"Kevarun Driver\",C:\\Windows\\System32\\krodbc.dll,"
            "C:\\Windows\\System32\\krodbcs.dll");
}

TEST_F(NativeServiceActions, OdbcDriverRegisteredRightAfterTheFirstFileOnlyWhenNoneFailedBefore) {
  struct Case {
    std::vector<NativeFileStep> steps;
    int registrations;
    std::string driverFile;
  };
  using S = NativeFileStep;
  // Registration follows the first copied file and happens once. A failure before that file
  // prevents it, a declined file does not, and a failure afterwards leaves it standing: Declined,
  // Copied, Copied registers f1.dll.
  for (const Case& c :
       {Case{{S::Copied, S::Copied}, 1, "f0.dll"}, Case{{S::Failed, S::Copied}, 0, ""},
        Case{{S::Declined, S::Copied, S::Copied}, 1, "f1.dll"},
        Case{{S::Copied, S::Failed}, 1, "f0.dll"}}) {
    // A fresh frame per case, because the undo entries and copies are counted; the key is deleted
    // too, or the last case's Driver value would be read.
    RecordingActionFrame r{*registry, clock};
    registry->RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ODBC\\ODBCINST.INI\\Drv");
    std::vector<NativeFilePair> files;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      std::string source = "D:\\d\\f" + std::to_string(i) + ".dll";
      r.fileSteps[source] = c.steps[i];
      files.push_back({source, ""});
    }
    ASSERT_TRUE(NativeInstallOdbcDriver(r.frame, *registry, {"h", "Drv", "C:\\W", ""}, files));
    EXPECT_EQ(c.registrations, std::count_if(r.undo.begin(), r.undo.end(), [](const auto& e) {
                return e.rfind("Install ODBC Driver:", 0) == 0;
              }));
    for (const std::string& copy : r.copies)
      EXPECT_NE(std::string::npos, copy.find(" +undo")) << "a driver file is taken back too";
    EXPECT_EQ(value(HKEY_LOCAL_MACHINE, "SOFTWARE\\ODBC\\ODBCINST.INI\\Drv", "Driver"),
              c.driverFile.empty() ? "" : "C:\\W\\" + c.driverFile);
    // The pair has an empty second line, so the entry ends in a comma with no setup file behind
    // it.
    if (c.registrations)
      EXPECT_NE(std::find(r.undo.begin(), r.undo.end(),
                          "Install ODBC Driver:Drv,C:\\W\\" + c.driverFile + ","),
                r.undo.end());
  }
}

TEST_F(NativeServiceActions, DataSourcesUserAgainstSystem) {
  // The driver must be registered before a data source can name it; the last call below shows what
  // happens otherwise.
  helpers.RegPutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\ODBC\\ODBCINST.INI\\Drv", "Driver", "x.dll");
  SystemLibraries libraries;
  struct Case {
    std::string system;
    HKEY root, other;
  };
  for (const Case& c : {Case{"FALSE", HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE},
                        Case{"TRUE", HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}}) {
    SCOPED_TRACE(c.system);
    RecordingActionFrame r{*registry, clock};
    // The name carries the flag, so the two cases write to different keys and the check under the
    // other root cannot meet leftovers.
    std::string name = "Cassa" + c.system;
    ASSERT_TRUE(NativeCreateOdbcDsn(r.frame, *registry, libraries,
                                    {name, "Drv", c.system, "Database=C:\\db\r\nDescription=Bar"}));
    EXPECT_EQ(value(c.root, "SOFTWARE\\ODBC\\ODBC.INI\\" + name, "Database"), "C:\\db");
    EXPECT_EQ(value(c.root, "SOFTWARE\\ODBC\\ODBC.INI\\" + name, "Description"), "Bar");
    EXPECT_FALSE(helpers.RegGetString(c.other, "SOFTWARE\\ODBC\\ODBC.INI\\" + name, "Database").ok);
    EXPECT_EQ(r.undo, (std::vector<std::string>{"Create ODBC DSN:" + name + ",Drv," + c.system}));
    // 5120 is the weight nativeQueueWeight gives this kind when it is queued; the two must agree
    // for the bar to come out even.
    EXPECT_EQ(r.progress, (std::vector<std::string>{name + "/5120"}));
  }
  // An unknown driver fails silently: no prompt, no undo.
  RecordingActionFrame r{*registry, clock};
  EXPECT_TRUE(NativeCreateOdbcDsn(r.frame, *registry, libraries, {"X", "NoDriver", "FALSE", ""}));
  EXPECT_TRUE(r.undo.empty());
  EXPECT_TRUE(r.prompts.empty());
}

class NativeShortcutActions : public NativeServiceActions {
 protected:
  platform::winpath::TempMachine machine;
  // Built on the machine's file system, so it has to be declared after machine.
  ShortcutStore store{machine.fs()};
};

TEST_F(NativeShortcutActions, WindowIconIndexAndMissingFolder) {
  struct Case {
    std::string window, iconIndex;
    int showCommand, index;
  };
  machine.fs().createFolder("C:\\Menu");
  // The folder steps are pointed at the temporary machine, because the store writes its links
  // there and needs the folder to exist.
  rec.frame.folderExists = [this](std::string_view f) { return machine.fs().exists(f); };
  rec.frame.createFolder = [this](std::string_view f) {
    machine.fs().createFolder(f);
    rec.createdFolders.emplace_back(f);
    return true;
  };
  // Window 0, 1 and 2 become the show commands 1, 3 and 7, and an unknown value falls back to 1.
  // An icon index that is no number becomes 0, while -1 is kept.
  for (const Case& c :
       {Case{"0", "2", 1, 2}, Case{"1", "x", 3, 0}, Case{"2", "-1", 7, -1}, Case{"9", "", 1, 0}}) {
    SCOPED_TRACE(c.window);
    std::string name = "Kevarun " + c.window;
    ASSERT_TRUE(NativeCreateShortcut(rec.frame, store,
                                     {name, "The bridge", "C:\\Menu\\Shop", "C:\\KR\\kr.exe", "1",
                                      "C:\\KR", "C:\\KR\\kr.ico", c.iconIndex, c.window}));
    std::optional<ShellLink> link = store.read("C:\\Menu\\Shop\\" + name + ".lnk");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->showCommand, c.showCommand);
    EXPECT_EQ(link->iconIndex, c.index);
    EXPECT_EQ(link->workingDirectory, "C:\\KR\\");
    EXPECT_EQ(link->target, "C:\\KR\\kr.exe");
    EXPECT_EQ(link->arguments, "1");
    EXPECT_EQ(rec.undo.back(), "Create File:C:\\Menu\\Shop\\" + name + ".lnk");
  }
  // One entry for four shortcuts: the first case creates the folder and the others find it.
  EXPECT_EQ(rec.createdFolders, std::vector<std::string>{"C:\\Menu\\Shop"});

  rec.createFolderWorks = false;
  rec.frame.createFolder = [this](std::string_view) { return false; };
  // A refused folder stops the action without a prompt being needed. The short field list shows
  // that the later fields may be left out.
  EXPECT_FALSE(NativeCreateShortcut(rec.frame, store, {"n", "", "C:\\Nowhere\\x", "t"}));
}

TEST_F(NativeShortcutActions, FailureTextCodeAndUndoDropped) {
  // A file where the link should go makes the write fail.
  rec.existingFolders.insert("C:\\NoSuchDrive");
  // The frame reports the folder as existing, so the action does not create it, yet the temporary
  // machine lacks it and the link cannot be written.
  rec.answers = {{true, false}, {false, false}};  // retry once, then ignore
  rec.frame.unableToCreateShortcut = "Unable to create shortcut";
  ASSERT_TRUE(NativeCreateShortcut(rec.frame, store, {"x", "", "C:\\NoSuchDrive", "t"}));
  ASSERT_EQ(rec.prompts.size(), 2u);
  EXPECT_TRUE(rec.prompts[0].ends_with("\r\rC:\\NoSuchDrive\\x.lnk#-1")) << rec.prompts[0];
  // Both attempts failed, so no undo entry may remain for a link that was never written; the same
  // holds after the cancel below.
  EXPECT_TRUE(rec.undo.empty());
  rec.answers = {{false, true}};
  EXPECT_FALSE(NativeCreateShortcut(rec.frame, store, {"x", "", "C:\\NoSuchDrive", "t"}));
  EXPECT_TRUE(rec.undo.empty());
}

}  // namespace
}  // namespace setup

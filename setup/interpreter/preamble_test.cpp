// The run's preamble: the predefined variables, Bootstrap, labels, the
// single-instance lock, patch data, start-up registry values, command
// headers, the language and the command-line values; and the refresh
// before every statement.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/forms/form.h"
#include "setup/interpreter/instance_lock.h"
#include "setup/interpreter/interpreter_test_util.h"
#include "setup/interpreter/predefined_variables.h"
#include "setup/interpreter/set_language_form.h"

namespace setup {
namespace {

using platform::registry::HKEY_CURRENT_USER;
using platform::registry::HKEY_LOCAL_MACHINE;

// The first group, 6F9619FF, is also the name under which the restart values are looked for.
const std::string kProduct = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
// One field per line, closed by a line break so that tests can append further fields or statements
// directly.
const std::string kFields = "title Acme\ncompany Acme Shop\nversion 2.1.0\nproduct-code " +
                            kProduct + "\nrevision-code " + kRevision + "\n";

// Gives each test its own bench with a Bootstrap that defines the product variables, as well as
// helpers to seed the registry and to search the recorded engine calls.
class PreambleTest : public ::testing::Test {
 protected:
  PreambleTest() {
    // Reads the identity only when called, so a right PRODUCTCODE shows that the preamble filled
    // the identity first. Its TARGETDIR replaces the default defined just before.
    bench.engines.onBootstrap = [this] {
      ScriptVariables& vars = bench.globals.variables;
      vars.DefineVariable("PRODUCTCODE", bench.identity.productCode, "Bootstrap");
      vars.DefineVariable("REVISIONCODE", bench.identity.revisionCode, "Bootstrap");
      vars.DefineVariable("TARGETDIR", "C:\\Program Files (x86)\\Acme\\", "Bootstrap");
    };
  }
  /// Writes a registry value in the given view.
  void putString(platform::registry::HKEY root, const std::string& key, const std::string& name,
                 const std::string& value, platform::registry::REGSAM view) {
    // A mask of its own leaves the bench's view mask untouched, so the tests can still check which
    // view the run ends in.
    RegistryViewMask mask;
    mask.set(view);
    RegistryHelpers(*bench.registry, mask).RegPutString(root, key, name, value);
  }
  std::vector<std::string> callsStartingWith(const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& call : bench.engines.calls) {
      // Searching backwards from position 0 can match only at the start, so a prefix that turns up
      // later in a call does not count.
      if (call.rfind(prefix, 0) == 0) found.push_back(call);
    }
    return found;
  }

  InterpreterBench bench;
};

// Every variable the preamble defines for the bench's machine, in the order
// it defines them: the job variables, the pre-initialization ones, those of
// Bootstrap, the initialization table, LANGUAGE, and the two cache links
// of the refresh before the first statement.
const std::vector<std::pair<std::string, std::string>> kGoldenVariables = {
    {"KOLV_thProgress", "0"},
    {"KOLV_thMax", "100"},
    {"KOLV_thMin", "0"},
    {"KOLV_thProgressText", ""},
    {"KOLV_thFinished", "FALSE"},
    {"KOLV_thCancelled", "FALSE"},
    {"KOLV_IsCancelled", "FALSE"},
    {"KOLV_LastDelegateTick", "0"},
    {"KOLV_LastActiveTick", "0"},
    {"TARGETDIR", "C:\\Program Files (x86)\\Acme\\"},
    {"STARTMENU", "Acme"},
    {"ALLUSERS", "TRUE"},
    {"PRODUCTCODE", kProduct},
    {"REVISIONCODE", kRevision},
    // The initialization table.
    {"KOLV_TIMEOUT", "10"},
    {"KOLV_COMPRESS_INSTALLER_CACHE", "TRUE"},
    {"KOLV_DISABLE_ROLLBACK", "FALSE"},
    {"KOLV_DISABLE_VISTA_RESTART_MANAGER", "FALSE"},
    {"CHARSET_OVERRIDE", ""},
    {"NATIVE_ENGINE", "FALSE"},
    {"NATIVE_LOGGING", ""},
    {"NATIVE_ROLLBACK", "TRUE"},
    {"NATIVE_ERROR", "PROMPT"},
    {"NATIVE_OVERWRITE", "PROMPT"},
    {"NATIVE_OVERWRITE_OLDER", "FALSE"},
    {"NATIVE_PROGRESS", "0"},
    {"DELAYUNTIL_APPLYCHANGES", "FALSE"},
    {"NATIVE_OVERRIDE_PERMISSIONS", "FALSE"},
    {"NATIVE_OVERRIDE_NON_RESTORABLE_PERMISSIONS", "FALSE"},
    {"IISHOST", "localhost"},
    {"OVERRIDECACHE", ""},
    {"KOLVLOGO", ""},
    {"SELECTED", "0"},
    {"WINDOWHANDLE", "0"},
    {"EXEFILE", "C:\\Setup\\setup.exe"},
    {"EXEDIR", "C:\\Setup\\"},
    {"PROGRESSTEXT", ""},
    {"PROGRESSMODE", ""},
    {"CUSTOM_TASKBAR_PROGRESS_ENABLED", "FALSE"},
    {"CUSTOM_TASKBAR_PROGRESS_PERCENT", "0"},
    {"CUSTOM_TASKBAR_PROGRESS_MAX", "100"},
    {"ABORT", "FALSE"},
    {"PROGRESS", "0"},
    {"LASTERROR", ""},
    {"LICENSE", "FALSE"},
    {"USERNAME", "Pat Tester"},
    {"USERCOMPANY", "Acme Shop"},
    {"COPYWEBLOCK", ""},
    {"REBOOTCOMPUTER", "FALSE"},
    {"RUNAPP", "TRUE"},
    {"WIZARD", "NEXT"},
    {"VERSION", "2.1.0"},
    {"SILENT", "FALSE"},
    {"LOGGED", "c:\\logs\\run.txt"},
    {"CMDLINE", "/l=c:\\logs\\run.txt /m=c:\\media\\setup_sfx.exe"},
    {"REBOOTNOW", "OK"},
    {"SFXPATH", "c:\\media\\"},
    {"SFXFILE", "setup_sfx.exe"},
    {"GPOPATH", ""},
    {"SETUPPATH", "$SFXPATH$"},
    {"COMPLETE", "TRUE"},
    {"NEWLINE", "\r\n"},
    {"MINIMUM", "FALSE"},
    {"PERSONALIZED", "FALSE"},
    {"MODIFY", "TRUE"},
    {"GLASS", "TRUE"},
    {"REPAIR", "FALSE"},
    {"REMOVE", "FALSE"},
    {"ROOTDIR", "C:\\Setup\\"},
    {"TITLE", "Acme"},
    {"COMPANY", "Acme Shop"},
    {"ADVERTISE", "FALSE"},
    {"DATE", "1/1/2026"},
    {"TIME", "12:00:00 AM"},
    {"TEMPDIR", "C:\\Temp\\"},
    {"ABORTONERROR", "TRUE"},
    {"ABORTEDONERROR", "FALSE"},
    {"SAVEDATA", "FALSE"},
    {"SUPPORTDIR", "C:\\Temp\\kiv1\\"},
    {"MSIFILE", "C:\\Temp\\kiv1\\setup.msi"},
    // After the table.
    {"LANGUAGE", ""},
    {"UNINSTALLLINK", "C:\\ProgramData\\" + kRevision + "\\setup.exe"},
    {"ENGINECACHE", "C:\\ProgramData\\" + kRevision + "\\"},
};
// Nine job variables, three from pre-initialization and two from Bootstrap come before the table:
// 9 + 3 + 2 = 14. With the 66 of the table and the last three, the list holds 83 names.
constexpr std::size_t kFirstTableEntry = 14;
constexpr std::size_t kTableEntries = 66;

// Compares the whole variable store with the golden list after a run with fixed inputs. A variable
// added to the preamble must be added to the list too, at its place in the order.
TEST_F(PreambleTest, GoldenVariablesOfAFixedMachine) {
  // The registered owner is read in the 64-bit view: a 32-bit copy must
  // not be taken.
  const std::string ntKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  putString(HKEY_LOCAL_MACHINE, ntKey, "RegisteredOwner", "Pat Tester",
            platform::registry::KEY_WOW64_64KEY);
  putString(HKEY_LOCAL_MACHINE, ntKey, "RegisteredOrganization", "Acme Shop",
            platform::registry::KEY_WOW64_64KEY);
  putString(HKEY_LOCAL_MACHINE, ntKey, "RegisteredOwner", "32-bit copy",
            platform::registry::KEY_WOW64_32KEY);
  bench.globals.traceLogPath = "c:\\logs\\run.txt";
  bench.globals.commandLineText = "/l=c:\\logs\\run.txt /m=c:\\media\\setup_sfx.exe";
  // The source of three expected values: SFXPATH is its folder, SFXFILE its name, and SETUPPATH
  // points to $SFXPATH$ because there is a folder.
  bench.globals.selfExtractorPath = "c:\\media\\setup_sfx.exe";
  bench.globals.variables.setSupportFolder("C:\\Temp\\kiv1\\");
  // One statement is needed even if it does nothing, because UNINSTALLLINK and ENGINECACHE are
  // defined only by the refresh before a statement.
  bench.load({"Comment"}, kFields);
  bench.run();

  std::vector<std::string> lines = bench.globals.variables.store().SaveToStrings();
  std::map<std::string, std::string> store;
  // The store is saved as alternating lines, a name and then its value. The map loses the order,
  // which is why the order is checked separately below.
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) store[lines[i]] = lines[i + 1];
  // Catches variables that are not in the list, while the loop catches those that are missing or
  // have another value.
  EXPECT_EQ(kGoldenVariables.size(), store.size());
  for (const auto& [name, value] : kGoldenVariables) {
    SCOPED_TRACE(name);
    ASSERT_EQ(1u, store.count(name));
    EXPECT_EQ(value, store[name]);
  }
  // The table's own order.
  std::vector<PredefinedVariable> table = initializationVariables({});
  // Must stop the test on a mismatch, or the loop could index past the end of the golden list.
  ASSERT_EQ(kTableEntries, table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(kGoldenVariables[kFirstTableEntry + i].first, table[i].name);
  }
  // Reading the owner switched to the 64-bit view; these two lines show that the switch was
  // undone.
  EXPECT_EQ(bench.wow64.platform(), "Win32");
  EXPECT_EQ(platform::registry::KEY_WOW64_32KEY, bench.viewMask.get());
}

TEST_F(PreambleTest, SetupPathNamesTheFirstFolderThereIs) {
  PredefinedInputs in;
  in.programPath = "C:\\Setup\\setup.exe";
  // Takes the inputs by reference, so each call sees the fields changed since the last one. The
  // "?" shows up only if the table has no SETUPPATH.
  auto setupPath = [&] {
    for (const PredefinedVariable& v : initializationVariables(in)) {
      if (v.name == "SETUPPATH") return v.value;
    }
    return std::string("?");
  };
  EXPECT_EQ("$EXEDIR$", setupPath());
  // A bare file name has no folder to point to, so the program's own folder stays in use.
  in.selfExtractorPath = "sfx.exe";  // no folder
  EXPECT_EQ("$EXEDIR$", setupPath());
  in.selfExtractorPath = "d:\\m\\sfx.exe";
  EXPECT_EQ("$SFXPATH$", setupPath());
  // The self-extractor path is still set, so this also shows that the group policy path goes
  // before it.
  in.groupPolicyPath = "\\\\srv\\gpo\\setup.exe";
  EXPECT_EQ("$GPOPATH$", setupPath());
}

TEST(FolderWithSeparator, Cases) {
  // A drive without a separator gains one, so C:a.exe gives C:\, while a bare name and an empty
  // path give an empty folder.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\x\\a.exe", "C:\\x\\"}, {"/opt/s/setup", "/opt/s/"}, {"C:a.exe", "C:\\"},
      {"a.exe", ""}, {"", ""}};
  for (const auto& [path, folder] : cases) EXPECT_EQ(folder, folderWithSeparator(path)) << path;
}

TEST_F(PreambleTest, CommandLineValuesComeLastAndWinInSilentRuns) {
  // Runs the same script on a fresh bench. PRODUCT is new and gets defined by the override, while
  // TARGETDIR already exists and gets set.
  auto run = [](bool silent) {
    InterpreterBench b;
    // The predefined table has FALSE for this variable, so the TRUE in both results shows that the
    // table leaves Bootstrap's value alone.
    b.engines.onBootstrap = [&] {
      b.globals.variables.DefineVariable("NATIVE_ENGINE", "TRUE", "Bootstrap");
    };
    b.globals.variables.setSilentMode(silent);
    b.globals.variables.setCommandLineOverrides({"PRODUCT", "Alpha", "TARGETDIR", "C:\\App"});
    return b.said_after({"Set|PRODUCT|Beta", "Say|$PRODUCT$ $TARGETDIR$ $NATIVE_ENGINE$ $SILENT$"});
  };
  // In the silent run the script's own Set does not replace the command-line value; in the other
  // run it does. The trailing space comes from the bench, which ends each spoken text with one.
  EXPECT_EQ("Alpha C:\\App TRUE TRUE ", run(true));
  EXPECT_EQ("Beta C:\\App TRUE FALSE ", run(false));
}

TEST_F(PreambleTest, CommandHeadersAreSwitchedOff) {
  // Two statements carry a header and the last has none, so at most two properties can be
  // expected.
  std::string description =
      kFields +
      "statement Install Files\nparam OFFLINE\\\nparam *.*\nparam $TARGETDIR$\n"
      "header 0A0B0C0D\n"
      "statement Write Registry\nparam x\nheader 11112222\n"
      "statement Comment\n";
  auto headers = [&](bool nativeEngine) {
    InterpreterBench b;
    // Bootstrap runs before the headers are queued, so the value given here is already in force
    // when they are scanned.
    b.engines.onBootstrap = [&] {
      b.globals.variables.DefineVariable("NATIVE_ENGINE", BoolToText(nativeEngine), "Bootstrap");
    };
    b.globals.script = scriptbuild::parseDescription(description);
    b.run();
    std::vector<std::string> found;
    for (const std::string& call : b.engines.calls) {
      if (call.rfind("AddMsiProperty", 0) == 0) found.push_back(call);
    }
    // The flag must be down again once the scan is over.
    EXPECT_FALSE(b.globals.headerScanFlag);
    return found;
  };
  EXPECT_EQ((std::vector<std::string>{"AddMsiProperty A0A0B0C0D=FALSE",
                                      "AddMsiProperty A11112222=FALSE"}),
            headers(false));
  // The native engine keeps the headers of the file statements only.
  EXPECT_EQ((std::vector<std::string>{"AddMsiProperty A0A0B0C0D=FALSE"}), headers(true));
}

TEST_F(PreambleTest, RestartValuesOfAnEarlierRunAreRemoved) {
  const std::string runOnce = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
  const std::string run = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  // The preamble removes the values in the 32-bit view, so they have to be written and checked
  // there.
  auto view = platform::registry::KEY_WOW64_32KEY;
  putString(HKEY_CURRENT_USER, runOnce, "6F9619FF", "\"C:\\Setup\\setup.exe\"", view);
  putString(HKEY_LOCAL_MACHINE, run, "6F9619FF", "\"C:\\Setup\\setup.exe\"", view);
  // Must survive, which shows that only the value named after the product code is removed.
  putString(HKEY_LOCAL_MACHINE, run, "Other", "other.exe", view);
  bench.load({"Comment"}, kFields);
  bench.run();
  RegistryViewMask mask;
  mask.set(view);
  RegistryHelpers registry(*bench.registry, mask);
  EXPECT_FALSE(registry.RegValueExists(HKEY_CURRENT_USER, runOnce, "6F9619FF"));
  EXPECT_FALSE(registry.RegValueExists(HKEY_LOCAL_MACHINE, run, "6F9619FF"));
  EXPECT_TRUE(registry.RegValueExists(HKEY_LOCAL_MACHINE, run, "Other"));
}

TEST_F(PreambleTest, APatchFindsTheInstalledRevisionThroughItsUninstallEntry) {
  const std::string installed = "{11111111-2222-3333-4444-555555555555}";
  // Lies beside the package under its base name, and this alone makes the run a patch.
  bench.machine.put("drive_c/Temp/kiv1/setup.msp", "patch");
  // The folder name is the installed revision, and the line break at the end checks that the file
  // is split into lines rather than taken whole.
  bench.machine.put("drive_c/ProgramData/" + installed + "/setup.lnk", "C:\\link1.lnk\r\n");
  // Removing the quotes and arguments leaves C:\ProgramData\{1111...}\setup.exe, whose folder name
  // is the revision the test expects.
  putString(HKEY_CURRENT_USER, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Acme",
            "UninstallString", "\"C:\\ProgramData\\" + installed + "\\setup.exe\" /remove",
            platform::registry::KEY_WOW64_32KEY);
  bench.engines.selectedSize = 4096;
  bench.load({"Comment"}, kFields);
  bench.run();
  EXPECT_EQ((std::vector<std::string>{"LoadComponentState C:\\ProgramData\\" + installed +
                                      "\\setup.dat"}),
            callsStartingWith("LoadComponentState"));
  // The installed revision is kept as the second GUID, while the package's own revision is back in
  // place after the load.
  EXPECT_EQ(installed, bench.identity.secondCacheGuid);
  EXPECT_EQ(kRevision, bench.identity.revisionCode);
  EXPECT_EQ(4096u, bench.identity.installedSize);
  EXPECT_EQ((std::vector<std::string>{"C:\\link1.lnk"}),
            bench.interpreter.runState().shortcutList.lines());
}

TEST_F(PreambleTest, AnUninstallEntryThatNamesNoCacheFolderGivesNoInstalledRevision) {
  // The program of the entry lies right in the cache root: its folder's name
  // is no revision, and nothing may be read or written as if it were.
  bench.machine.put("drive_c/Temp/kiv1/setup.msp", "patch");
  // The folder here is named ProgramData, which is no GUID, so the search ends before anything is
  // loaded.
  putString(HKEY_CURRENT_USER, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Acme",
            "UninstallString", "\"C:\\ProgramData\\setup.exe\" /remove",
            platform::registry::KEY_WOW64_32KEY);
  bench.load({"Comment"}, kFields + "media-mode 3\n");
  // Puts a name in the list of variables to save, so that the check on SaveComponentState below is
  // made with something to keep.
  bench.globals.savedVariableNames.add("KEEP");
  bench.run();
  EXPECT_TRUE(callsStartingWith("LoadComponentState").empty());
  EXPECT_EQ("", bench.identity.secondCacheGuid);
  EXPECT_EQ(kRevision, bench.identity.revisionCode);
  EXPECT_TRUE(callsStartingWith("SaveComponentState").empty());
}

TEST_F(PreambleTest, CacheOverrideIsTriedBeforeTheNextStatement) {
  // The backslash is missing in the Set and present in the result, since the refresh before Say
  // has tested the folder and rewritten the variable.
  EXPECT_EQ("C:\\Cache\\ ",
            bench.said_after({"Set|OVERRIDECACHE|C:\\Cache", "Say|$OVERRIDECACHE$"}));
  // Exactly one call, although more refreshes could follow: the accepted value is remembered and
  // not tried again.
  EXPECT_EQ((std::vector<std::string>{"ForceFolder C:\\Cache\\"}),
            callsStartingWith("ForceFolder"));
  // One from the preamble and one after the override was accepted. The failing case below must
  // stay at one.
  EXPECT_EQ(2u, callsStartingWith("Bootstrap").size());

  InterpreterBench failing;
  failing.engines.forceFolderWorks = false;
  // The brackets make the emptied variable visible in the spoken text.
  EXPECT_EQ("[] ", failing.said_after({"Set|OVERRIDECACHE|Q:\\Nowhere", "Say|[$OVERRIDECACHE$]"}));
  EXPECT_EQ(1u, std::count(failing.engines.calls.begin(), failing.engines.calls.end(),
                           "Bootstrap " + std::string(InterpreterBench::kPackage)));
}

// ---- Language -----------------------------------------------------------------

class LanguageTest : public PreambleTest {
 protected:
  // Each file holds its own name as its only line, so a test can tell from a loaded list which
  // file it came from.
  LanguageTest() {
    for (const char* file :
         {"Acme.mtx", "translations.Map", "translations.Original", "translations.German",
          "translations.Italian", "shared.translations.German"}) {
      bench.machine.put(std::string("drive_c/Temp/kiv1/") + file, std::string(file) + "\r\n");
    }
    bench.globals.variables.setSupportFolder("C:\\Temp\\kiv1\\");
  }
  /// Runs with the language choice offered or not; `user` acts on the
  /// language window while it is shown.
  std::string language(bool offered, std::function<void(TSetLanguage&)> user = {}) {
    if (user) {
      // Posted before the run starts, because the run blocks while the window is modal. The loop
      // then calls this with the window on top.
      bench.forms.loop.post([this, user] {
        auto* window = dynamic_cast<TSetLanguage*>(bench.forms.desktop.topModalForm());
        ASSERT_NE(nullptr, window);
        // Collected before `user` acts, since the window may close as a result.
        offeredLanguages.clear();
        for (int i = 0; i < window->LangCombo.listCount(); ++i) {
          offeredLanguages.push_back(window->LangCombo.list(i));
        }
        user(*window);
      });
    }
    bench.load({"Say|$LANGUAGE$"}, kFields + "default-language Italian\nlanguage-choice " +
                                       (offered ? "TRUE" : "FALSE") + "\n");
    bench.run();
    return bench.said;
  }
  std::vector<std::string> offeredLanguages;
};

TEST_F(LanguageTest, TheWindowOffersTheTranslationsAndPreselectsTheDefault) {
  // Italian is the second entry, so choosing index 0 is a real change from the preselection. Key
  // 13 is Enter and confirms it.
  EXPECT_EQ("German ", language(true, [](TSetLanguage& window) {
              EXPECT_EQ("Italian", window.LangCombo.text());
              window.LangCombo.selectItem(0);
              window.pressKey(13);
            }));
  // Map, Original and the shared file have been filtered out of the five files besides the .mtx.
  EXPECT_EQ((std::vector<std::string>{"German", "Italian"}), offeredLanguages);
  // The tables of the language are loaded before the first statement.
  EXPECT_EQ((std::vector<std::string>{"Acme.mtx"}), bench.globals.translations.keys.lines());
  EXPECT_EQ((std::vector<std::string>{"translations.German"}),
            bench.globals.translations.translatedTexts.lines());
}

TEST_F(LanguageTest, CancelEndsTheRunBeforeAnyStatement) {
  // Key 27 is Escape. Nothing is spoken because chooseLanguage returns false before the first
  // statement.
  EXPECT_EQ("", language(true, [](TSetLanguage& window) { window.pressKey(27); }));
  // This call comes from ExitScript, which the cancel path runs and a refused second copy does
  // not.
  EXPECT_EQ((std::vector<std::string>{"Free"}), bench.wizard.calls);
}

TEST_F(LanguageTest, SilentRunsAndScriptsWithoutTheChoiceTakeTheDefault) {
  // No user action is posted, so a window that did open would have nobody to close it.
  bench.globals.variables.setSilentMode(true);
  EXPECT_EQ("Italian ", language(true));
  InterpreterBench& b = bench;
  // The bench collects the spoken text across runs, so it is emptied before the second one.
  b.said.clear();
  b.globals.variables.setSilentMode(false);
  EXPECT_EQ("Italian ", language(false));
}

// Uses a bench of its own, since the fixture would already have put its files in another folder.
TEST(LanguageListTest, ASupportFolderWhosePathHoldsSharedStillOffersItsLanguages) {
  // Only a translation file whose own name holds "shared" is no language.
  InterpreterBench bench;
  for (const char* file : {"Acme.mtx", "translations.Italian", "shared.translations.Italian"}) {
    bench.machine.put(std::string("drive_c/Temp/shared/kiv1/") + file, "x\r\n");
  }
  bench.globals.variables.setSupportFolder("C:\\Temp\\shared\\kiv1\\");
  bench.load({"Say|$LANGUAGE$"}, kFields + "default-language Italian\n");
  bench.run();
  EXPECT_EQ("Italian ", bench.said);
}

// ---- The single-instance lock -------------------------------------------------

class SingleInstanceTest : public PreambleTest {
 protected:
  SingleInstanceTest() {
    // Runs in the middle of the script, the only moment at which the lock file can be seen to
    // exist while the run holds it.
    bench.interpreter.handlers().set("MessageBox", [this](Statement&) {
      lockedWhileRunning = bench.machine.hostExists(lockFile);
    });
    // Written in lower case on purpose of the check: singleInstance compares without regard to
    // case.
    bench.load({"Say|x"}, kFields + "constant SINGLEINSTANCE = true\n");
  }
  const std::string lockFile = "drive_c/Temp/" + kRevision + ".kiv";
  bool lockedWhileRunning = false;
};

TEST_F(SingleInstanceTest, TheRunHoldsTheLockAndRemovesItAtItsEnd) {
  bench.run();
  EXPECT_TRUE(lockedWhileRunning);
  EXPECT_FALSE(bench.machine.hostExists(lockFile));
  EXPECT_FALSE(bench.startup.anotherInstanceRunning);
}

TEST_F(SingleInstanceTest, ASecondCopyIsRefusedAndLeavesTheLockAlone) {
  // Plays the first copy and has to live until the end of the test, so that the lock stays held
  // during the run.
  InstanceLock first(bench.machine.fs());
  ASSERT_EQ(InstanceLock::Outcome::Acquired, first.acquire("C:\\Temp\\" + kRevision + ".kiv"));
  bench.run();
  EXPECT_TRUE(bench.startup.anotherInstanceRunning);
  // Still false because no statement ran, although the lock file was there the whole time.
  EXPECT_FALSE(lockedWhileRunning);
  EXPECT_TRUE(bench.wizard.calls.empty());  // no ExitScript
  // The refused run must not delete a file that belongs to the copy still running.
  EXPECT_TRUE(bench.machine.hostExists(lockFile));
  for (const std::string& call : bench.engines.calls)
    EXPECT_EQ(std::string::npos, call.find("Save"));
}

TEST_F(SingleInstanceTest, ALeftoverFileNobodyHoldsDoesNotStopTheRun) {
  // The file exists but nobody holds it, so it is the holding and not the file's presence that
  // decides. The run takes it over and removes it at the end.
  bench.machine.put(lockFile, "");
  bench.run();
  EXPECT_TRUE(lockedWhileRunning);
  EXPECT_FALSE(bench.startup.anotherInstanceRunning);
  EXPECT_FALSE(bench.machine.hostExists(lockFile));
}

}  // namespace
}  // namespace setup

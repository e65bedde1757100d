/*
 * Runs small scripts through the interpreter bench and checks where a plug-in statement finds its
 * library, what the plug-in job is given and what its answer does to the variables and the run.
 * Each test builds its own bench, places library and marker files on the fake machine, sets the
 * fake plug-in and the expected prompts, loads a script and runs it. The prompts and the fake
 * plug-in must be in place before the run, because the statement uses them while it runs. The
 * checks then read the recorded calls, the boxes shown, the data folder and the text said by a
 * later statement, which shows that the run went on.
 */
#include "setup/interpreter/plugin_step.h"

#include <gtest/gtest.h>

#include "platform/registry/registry_types.h"
#include "setup/interpreter/interpreter_test_util.h"
#include "setup/system/registry_helpers.h"

namespace setup {
namespace {

using platform::forms::Answer;

// Lists Call Plugin among the script's plug-in statements. loadPlugin puts it before the caller's
// fields, so a test that changes the media mode still gets it.
constexpr const char* kPluginFields = "plugin-statement Call Plugin\n";

struct PluginBench : InterpreterBench {
  PluginBench() {
    globals.variables.setSupportFolder("C:\\Temp\\kiv1\\");
    // Placed in the support folder, where a statement without a media location looks. Tests with a
    // media location put their own copy elsewhere, and this one must not be picked up for them.
    machine.put("drive_c/Temp/kiv1/plug.dll", "library");
  }
  /// A script of `lines` whose plug-in statement has the media location
  /// OFFLINE\ when `withMedia`.
  void loadPlugin(std::vector<std::string> lines, bool withMedia = false,
                  const std::string& fields = "media-mode 2\n") {
    std::string text = describe(lines, kPluginFields + fields);
    if (withMedia) {
      const std::string statement = "\nstatement Call Plugin\n";
      // The media line has to stand directly below its statement's line. Only the first Call
      // Plugin gets it, and the script must contain one for the search to find a place.
      text.insert(text.find(statement) + statement.size(), "media OFFLINE\\\n");
    }
    globals.script = scriptbuild::parseDescription(text, "test.kiv");
  }
};

TEST(PluginStep, WithoutMediaLocationTheLibraryComesFromTheSupportFolderEvenInMediaMode2) {
  PluginBench b;
  // The answer is comma text of names and values in turn: ADDED is new, KEEP is kept. DROPPED is
  // left out on purpose, to show that the answer replaces the variables and is not merged into
  // them.
  b.plugins.plugin = [](const PluginCall&) { return std::string("ADDED,new,KEEP,kept"); };
  b.loadPlugin({"Set|KEEP|kept", "Set|DROPPED|x", "Call Plugin|$KEEP$ raw|C:\\Anywhere\\plug.dll"});
  b.run();
  ASSERT_EQ(1u, b.plugins.calls.size());
  const PluginCall& call = b.plugins.calls[0];
  // Only the file name of parameter 2 counts here: C:\Anywhere\plug.dll becomes
  // C:\Temp\kiv1\plug.dll.
  EXPECT_EQ(b.globals.variables.supportFolder() + "plug.dll", call.library);
  EXPECT_EQ("$KEEP$ raw", call.parameter) << "parameter 1 goes as stored";
  EXPECT_NE(std::string::npos, call.variables.find("DROPPED"));
  EXPECT_TRUE(call.redirectionOff);
  EXPECT_EQ("new", b.var("ADDED"));
  EXPECT_EQ("kept", b.var("KEEP"));
  EXPECT_FALSE(b.globals.variables.VariableDefined("DROPPED"))
      << "the result replaces every variable";
}

// An empty answer never reaches SetAllVariables. With ABORTONERROR true the statement throws
// runtime message 19 and the run ends before Say; otherwise it returns early, so KEEP survives.
TEST(PluginStep, AnEmptyResultFailsTheStatementOnlyWithAbortOnError) {
  for (const char* abort : {"TRUE", "FALSE"}) {
    SCOPED_TRACE(abort);
    PluginBench b;
    b.plugins.plugin = [](const PluginCall&) { return std::string(); };
    b.loadPlugin({"Set|ABORTONERROR|" + std::string(abort), "Set|KEEP|kept",
                  "Call Plugin||plug.dll", "Say|after"});
    if (std::string(abort) == "TRUE")
      b.forms.prompter.expectBox(Answer::OK, "General setup failure");
    b.runToEnd();
    if (std::string(abort) == "TRUE") {
      EXPECT_EQ(kExitScriptError, b.startup.exitCode);
      EXPECT_EQ("", b.said);
    } else {
      EXPECT_EQ(0u, b.startup.exitCode);
      EXPECT_EQ("after ", b.said);
      EXPECT_EQ("kept", b.var("KEEP"));
    }
  }
}

// Without a media location the support folder path is returned unchecked, so the missing file is
// noticed only just before the call. The statement is then skipped, and silent mode drops only the
// box.
TEST(PluginStep, AMissingLibraryIsToldAndSkippedUnlessSilent) {
  for (bool silent : {false, true}) {
    PluginBench b;
    b.globals.variables.setSilentMode(silent);
    if (!silent) b.forms.prompter.expectBox(Answer::OK, "Unable to load plug-in library");
    b.loadPlugin({"Call Plugin||missing.dll", "Say|after"});
    b.run();
    EXPECT_TRUE(b.plugins.calls.empty());
    EXPECT_EQ(silent ? 0u : 1u, b.forms.prompter.shown().size());
    EXPECT_EQ("after ", b.said);
  }
}

// The copy of plug.dll in the support folder is no help once the statement has a media location.
// Silent mode ends the search for sources without a prompt, so ABORTONERROR decides: true throws
// message 18, false passes on a path that does not exist and the statement is skipped without a
// box.
TEST(PluginStep, SilentWithoutSourcesFailsWithMessage18UnderAbortOnErrorElseSkips) {
  for (const char* abort : {"TRUE", "FALSE"}) {
    SCOPED_TRACE(abort);
    PluginBench b;
    b.globals.variables.setSilentMode(true);
    b.loadPlugin({"Set|ABORTONERROR|" + std::string(abort), "Call Plugin||plug.dll", "Say|after"},
                 true, "media-mode 1\n");
    b.runToEnd();
    EXPECT_TRUE(b.plugins.calls.empty());
    EXPECT_TRUE(b.forms.prompter.shown().empty());
    if (std::string(abort) == "TRUE") {
      EXPECT_EQ(kExitScriptError, b.startup.exitCode);
      ASSERT_FALSE(b.reported.empty());
      EXPECT_NE(std::string::npos, b.reported.back().find("Original setup sources required"))
          << b.reported.back();
    } else {
      EXPECT_EQ(0u, b.startup.exitCode);
      EXPECT_EQ("after ", b.said);
    }
  }
}

// Media mode 3: a library that is not below the data folder comes from the
// installed copy (the folder of the cached setup the uninstall entry names,
// or the one "/p=" gives), unless the data folder holds the sources itself.
TEST(PluginStep, InMediaMode3TheLibraryComesFromTheInstalledCopy) {
  struct Case {
    const char* name;
    bool libraryBeside;   // C:\Setup\data\OFFLINE\plug.dll
    bool markerBeside;    // C:\Setup\data\<product code>
    bool uninstallEntry;  // names C:\Cache\setup
    const char* cachedSetupOverride;
    const char* library;  // "" : not called
    const char* dataFolder;
  };
  const Case cases[] = {
      {"beside", true, true, true, "", "C:\\Setup\\data\\OFFLINE\\plug.dll", "C:\\Setup\\data\\"},
      {"installed copy", false, false, true, "", "C:\\Cache\\OFFLINE\\plug.dll", "C:\\Cache\\"},
      {"/p= folder", false, false, true, "C:\\Other", "C:\\Other\\OFFLINE\\plug.dll",
       "C:\\Other\\"},
      {"sources beside without it", false, true, true, "", "", "C:\\Setup\\data\\"},
      {"nothing installed", false, false, false, "", "", "C:\\Setup\\data\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginBench b;
    // Keeps the folder prompt away in the cases where no library is found.
    b.globals.variables.setSilentMode(true);
    b.engines.onBootstrap = [&b] {
      b.identity.productCode = kBenchProductCode;
      b.identity.dataFolder = "C:\\Setup\\data\\";
    };
    b.startup.cachedSetupFolder = c.cachedSetupOverride;
    // Both copies exist in every case, so the path called shows which folder was chosen and not
    // merely which file was there.
    b.machine.put("drive_c/Cache/OFFLINE/plug.dll", "library");
    b.machine.put("drive_c/Other/OFFLINE/plug.dll", "library");
    if (c.libraryBeside) b.machine.put("drive_c/Setup/data/OFFLINE/plug.dll", "library");
    // The marker is empty because only its existence is tested. With it in the data folder the
    // installed copy is not used, even though C:\Cache holds the library.
    if (c.markerBeside) b.machine.put(std::string("drive_c/Setup/data/") + kBenchProductCode, "");
    if (c.uninstallEntry) {
      RegistryHelpers reg(*b.registry, b.viewMask);
      reg.RegPutString(platform::registry::HKEY_CURRENT_USER,
                       "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo",
                       "UninstallString", "\"C:\\Cache\\setup\" REMOVE=TRUE MODIFY=FALSE");
    }
    b.loadPlugin({"Set|ABORTONERROR|FALSE", "Set|ALLUSERS|FALSE", "Set|TITLE|Demo",
                  "Call Plugin||plug.dll", "Say|after"},
                 true, "media-mode 3\n");
    b.run();
    if (*c.library) {
      ASSERT_EQ(1u, b.plugins.calls.size());
      EXPECT_EQ(c.library, b.plugins.calls[0].library);
    } else {
      EXPECT_TRUE(b.plugins.calls.empty());
    }
    // The switch to the installed copy lasts beyond the statement: the data folder itself is
    // changed, or left alone when no copy was taken.
    EXPECT_EQ(c.dataFolder, b.identity.dataFolder);
    EXPECT_EQ("after ", b.said);
  }
}

// The user's sources are accepted in the chosen folder or in its "data\".
TEST(PluginStep, TheSourcesPromptTakesTheDataSubfolder) {
  // C:\Wrong has the marker neither in it nor in data\, so the prompt comes again. C:\Media passes
  // through its subfolder, and the data folder becomes C:\Media\data\, to which OFFLINE\plug.dll
  // is added.
  PluginBench b;
  b.engines.onBootstrap = [&b] { b.identity.productCode = kBenchProductCode; };
  b.machine.mkdir("drive_c/Wrong");
  b.machine.put(std::string("drive_c/Media/data/") + kBenchProductCode, "");
  b.machine.put("drive_c/Media/data/OFFLINE/plug.dll", "library");
  b.forms.prompter.expectFolder("C:\\Wrong").expectFolder("C:\\Media");
  b.loadPlugin({"Call Plugin||plug.dll"}, true, "media-mode 1\n");
  b.run();
  EXPECT_TRUE(b.forms.prompter.pending().empty());
  ASSERT_EQ(1u, b.plugins.calls.size());
  EXPECT_EQ("C:\\Media\\data\\OFFLINE\\plug.dll", b.plugins.calls[0].library);
  EXPECT_EQ("C:\\Media\\data\\", b.identity.dataFolder);
}

// With the sources in the installer cache the statement's block is fetched
// first, and the library comes from the cache's copy.
TEST(PluginStep, InMediaMode2TheBlockIsFetchedFirst) {
  PluginBench b;
  b.engines.onBootstrap = [&b] {
    b.identity.dataFolder = "C:\\Cache\\";
    b.identity.mediaSourceFolder = "C:\\Setup\\data\\";
  };
  // The library is already in the cache, so the recorded media request, not the file's presence,
  // proves that the fetch was asked for.
  b.machine.put("drive_c/Cache/OFFLINE/plug.dll", "library");
  b.globals.variables.setSilentMode(true);
  b.loadPlugin({"Call Plugin||plug.dll"}, true);
  b.run();
  EXPECT_EQ("OFFLINE\\", b.engines.lastMediaRequest.block);
  ASSERT_EQ(1u, b.plugins.calls.size());
  EXPECT_EQ("C:\\Cache\\OFFLINE\\plug.dll", b.plugins.calls[0].library);
}

// The script's registry view holds while a plug-in runs, except for the
// system tool library from Windows 7 on; afterwards the 32-bit view is back.
TEST(PluginStep, ThePluginRunsUnderTheScriptsRegistryView) {
  for (const char* library : {"plug.dll", "mQexRun.dll"}) {
    SCOPED_TRACE(library);
    PluginBench b;
    b.machine.put(std::string("drive_c/Temp/kiv1/") + library, "library");
    b.interpreter.handlers().set("Set 64 Bit Mode",
                                 [&b](Statement&) { b.wow64.setPlatform("x64"); });
    platform::registry::REGSAM during = 0;
    b.plugins.plugin = [&](const PluginCall& call) {
      // The view has to be read inside the call, since it is put back as soon as the plug-in step
      // leaves its scope.
      during = b.viewMask.get();
      return call.variables;
    };
    b.loadPlugin({"Set 64 Bit Mode", std::string("Call Plugin||") + library});
    b.run();
    ASSERT_EQ(1u, b.plugins.calls.size());
    bool system = std::string_view(library) == "mQexRun.dll";
    // False for the system library needs both the name match and a bench that reports Windows 7 or
    // later.
    EXPECT_EQ(!system, b.plugins.calls[0].redirectionOff);
    EXPECT_EQ(system ? platform::registry::KEY_WOW64_32KEY : platform::registry::KEY_WOW64_64KEY,
              during);
    EXPECT_EQ(platform::registry::KEY_WOW64_32KEY, b.viewMask.get());
  }
}

TEST(PluginStep, ACancelDuringThePluginIsSettledOnceAndKeepsTheVariables) {
  PluginBench b;
  b.plugins.plugin = [&](const PluginCall& call) {
    b.globals.variables.SetVariable("KOLV_IsCancelled", "TRUE", "test");
    // Hands back the variables gathered before the cancel, which would wipe the ABORTEDONERROR
    // just recorded. The statement sets it again after taking them over, and so the second call,
    // cancelled in the same way, shows no box.
    return call.variables;
  };
  b.forms.prompter.expectBox(Answer::OK, "Setup cancelled");
  b.loadPlugin(
      {"Set|ABORTONERROR|FALSE", "Call Plugin||plug.dll", "Call Plugin||plug.dll", "Say|after"});
  b.run();
  EXPECT_EQ(2u, b.plugins.calls.size());
  EXPECT_EQ(1u, b.forms.prompter.shown().size()) << "ABORTEDONERROR stops the second box";
  EXPECT_EQ("TRUE", b.var("ABORTEDONERROR"));
  EXPECT_EQ("after ", b.said);
}

}  // namespace
}  // namespace setup

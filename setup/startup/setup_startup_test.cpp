#include "setup/startup/setup_startup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/text/lines.h"
#include "setup/system/removable_media.h"
#include "setup/interpreter/archive_port.h"
#include "setup/interpreter/exit_codes.h"
#include "setup/interpreter/form_units.h"
#include "setup/interpreter/interpreter_test_util.h"
#include "setup/script/image_size.h"
#include "setup/startup/setup_command_line.h"
#include "setup/startup/startup_windows.h"
#include "setup/startup/trace_log.h"
#include "setup/statements/statement_test_util.h"
#include "setup/system/mapped_file.h"
#include "setup/system/registry_helpers.h"
#include "tools/scriptbuild/script_builder.h"

namespace setup {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "C:\\Setup\\setup.exe";
constexpr const char* kTemp = "C:\\Users\\Tester\\AppData\\Local\\Temp\\";
// The same folder as kTemp, written as a path below the test machine's root on the host.
constexpr const char* kHostTemp = "drive_c/Users/Tester/AppData/Local/Temp";

/// An archive that writes its files into the destination, or fails.
class FakeArchive : public ArchiveExtraction {
 public:
  explicit FakeArchive(platform::winpath::FileSystem& files) : files_(files) {}
  ArchiveResult ExtractArchiveFiles(const ExtractRequest& request) override {
    // Recorded before the result is looked at, so a failing unpack leaves its request behind too.
    requests.push_back(request);
    if (!result.ok) return result;
    // The name is joined straight to the destination, which therefore has to end in a backslash.
    for (const auto& [name, bytes] : contents) files_.writeFile(request.destination + name, bytes);
    return result;
  }

  std::vector<std::pair<std::string, std::string>> contents;
  ArchiveResult result{true, ""};
  std::vector<ExtractRequest> requests;

 private:
  platform::winpath::FileSystem& files_;
};

/// The image of the built archive library, an ELF image to put a payload
/// after.
std::string libraryImage() {
  // The built library carries language text after its image. Cutting at the image's end drops it,
  // so that whatever a test appends follows the image directly.
  MappedFile library(KIV_LIB_PATH);
  return std::string(library.bytes().substr(0, GetStubSize(library.bytes())));
}

// Adds to the statement bench the parts that only the start-up needs. setupStartup holds
// references to the members declared before it, so it has to stay last: they are then built before
// it and destroyed after it. The temporary folder is made at once because supportFolders throws
// when the folder it lists does not exist, even in runs that end before creating anything.
struct StartupBench : StatementBench {
  StartupBench() : StatementBench({kProgram}) { machine.mkdir(kHostTemp); }

  /// The program file: an image with the script of `lines` after it.
  void program(const std::vector<std::string>& lines) {
    // The lines go through the script builder's own parser and writer, so the start-up reads a
    // payload in the real format.
    ScriptPayload payload = scriptbuild::parseDescription(describe(lines), "test.kiv");
    machine.put("drive_c/Setup/setup.exe", libraryImage() + writeScriptPayload(payload));
  }
  // The content does not matter: the start-up checks only that the file exists, and FakeArchive
  // never opens it.
  void archiveBeside() { machine.put("drive_c/Setup/setup.res", "an archive"); }
  std::uint32_t run(std::vector<std::string> arguments) {
    return setupStartup.SetupMain(arguments);
  }
  /// What the temporary folder holds.
  std::vector<std::string> supportFolders() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(machine.root() + "/" + kHostTemp))
      names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to make comparisons stable.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> traceLines(const std::string& hostLog = "drive_c/run.log") const {
    return platform::text::splitLines(machine.hostRead(hostLog));
  }

  FakeArchive archive{machine.fs()};
  RegistryHelpers registryHelpers{*registry, viewMask};
  TraceLog traceLog{machine.fs(), globals, false};
  SetupStartup setupStartup{{globals, startup, machine.fs(), paths, fileHelpers, registryHelpers,
                             messages, view, forms.desktop, wizard, archive, traceLog,
                             interpreter}};
};

TEST(SetupStartup, ARunUnpacksPreloadsRunsTheScriptAndRemovesItsSupportFolder) {
  StartupBench bench;
  // The tilde disables the second statement. Its index 1 is therefore missing from the wizard
  // calls below, while License keeps index 2.
  bench.program({"Display Dialog|Welcome|||||", "~Display Dialog|Skipped|||||",
                 "Display Dialog|License|||||", "Terminate with Exit Code|7"});
  bench.archiveBeside();
  bench.machine.put("drive_c/Setup/setup.msi", "package");
  bench.archive.contents = {{"Welcome.dfm", "page"}};
  bool packageCopied = false;
  std::vector<std::string> inTemp;
  // The support folder is gone once the run returns, so its content has to be looked at while the
  // pages load.
  bench.setupStartup.onPagePreloaded = [&] {
    packageCopied = bench.machine.hostRead(std::string(kHostTemp) + "/kiv1/setup.msi") == "package";
    inTemp = bench.supportFolders();
  };

  // The 7 comes from the script's last statement and shows that the interpreter's exit code passes
  // through unchanged.
  EXPECT_EQ(7u, bench.run({"/s", "/l=C:\\Run.LOG", "NAME=Value"}));
  const std::string support = std::string(kTemp) + "kiv1\\";
  ASSERT_EQ(1u, bench.archive.requests.size());
  EXPECT_EQ("C:\\Setup\\setup.res", bench.archive.requests[0].archive);
  EXPECT_EQ(support, bench.archive.requests[0].destination);
  EXPECT_TRUE(bench.archive.requests[0].modeFlag);
  EXPECT_TRUE(bench.archive.requests[0].overwriteAnswer);
  EXPECT_TRUE(packageCopied);
  // The payload and the language file were read in place: nothing but the
  // support folder went into the temporary folder.
  EXPECT_EQ((std::vector<std::string>{"kiv1"}), inTemp);
  // Both pages are preloaded before either is prepared or shown, which proves that the preload
  // finishes before the script starts.
  EXPECT_EQ((std::vector<std::string>{"Init " + support, "Preload 0 " + support + "Welcome.dfm",
                                      "Preload 2 " + support + "License.dfm", "Prepare 0",
                                      "ShowModeless 0", "Prepare 2", "ShowModeless 2", "Free"}),
            bench.wizard.calls);
  const std::vector<std::string>& engineCalls = bench.engines.calls;
  // The package handed to the engines is the copy in the support folder, not the one beside the
  // program.
  EXPECT_NE(engineCalls.end(), std::find(engineCalls.begin(), engineCalls.end(),
                                         "Bootstrap " + support + "setup.msi"));
  EXPECT_EQ("Value", bench.var("NAME"));
  EXPECT_TRUE(bench.supportFolders().empty());
  EXPECT_TRUE(bench.reported.empty());
  // The trace opens at the first line written after the command line is read, and each section
  // closes before the clean-up section begins.
  EXPECT_EQ((std::vector<std::string>{"<Vorelant>",
                                      "    <SupportDir>",
                                      "    </SupportDir>",
                                      "  <SetupSplash>",
                                      "    <StubSize>",
                                      "    </StubSize>",
                                      "    <StubData>",
                                      "    </StubData>",
                                      "    <GlobalLists>",
                                      "    </GlobalLists>",
                                      "    <ExtractArchive>",
                                      "    </ExtractArchive>",
                                      "    <ResourcePath>",
                                      "    </ResourcePath>",
                                      "    <Dialogs>",
                                      "    </Dialogs>",
                                      "  </SetupSplash>",
                                      "  <RunScript>",
                                      "  </RunScript>",
                                      "  <Free>",
                                      "  </Free>",
                                      "  <CachedSupportDir>",
                                      "  </CachedSupportDir>",
                                      "</Vorelant>"}),
            bench.traceLines());
  // The interpreter's own lines go to its engines; the start-up's to the log.
  EXPECT_EQ("c:\\run.log", bench.globals.traceLogPath);
}

// Both the script and the archive are present, so nothing but the unknown argument can be what
// stops the run.
TEST(SetupStartup, AnUnknownArgumentEndsTheRunBeforeAnythingIsPrepared) {
  StartupBench bench;
  bench.program({"Terminate with Exit Code|7"});
  bench.archiveBeside();
  EXPECT_EQ(kExitUsage, bench.run({"/s", "--help"}));
  // The one line names the argument as typed, followed by the usage text.
  EXPECT_EQ((std::vector<std::string>{"unknown argument \"--help\"; " + std::string(kSetupUsage)}),
            bench.reported);
  EXPECT_TRUE(bench.supportFolders().empty());
  EXPECT_TRUE(bench.archive.requests.empty());
  EXPECT_TRUE(bench.engines.calls.empty());
}

TEST(SetupStartup, MediaEjectedAsksWhetherTheSetupsFolderIsGoneFromARemovableMedium) {
  StartupBench bench;
  bench.program({"Terminate with Exit Code|7"});
  bench.archiveBeside();
  // The run has to come first, because findFolders sets mediaEjected. The bench keeps the start-up
  // object alive, so the function may still be called afterwards.
  EXPECT_EQ(7u, bench.run({"/s"}));
  ASSERT_TRUE(bench.startup.mediaEjected);
  // The test machine lies on a fixed disk or in memory: never ejected, even
  // with its folder gone.
  bench.globals.variables.DefineVariable("EXEDIR", "C:\\Gone\\", "test");
  // The folder in EXEDIR does not exist, so only the answer taken during start-up about the medium
  // keeps this false.
  EXPECT_FALSE(bench.startup.mediaEjected());
  EXPECT_FALSE(isOnRemovableMedium(bench.machine.root()));
}

TEST(SetupStartup, EarlyEndsShowTheirBoxAndLeaveTheSupportFolder) {
  struct Case {
    const char* name;
    bool payload;
    bool archive;
    bool extracts;
    std::uint32_t code;
    const char* box;
    const char* reported;
  };
  // Each row lets the run get one step further: no script, then a script without an archive, then
  // an archive that does not unpack. The reported line adds the detail that the box leaves out.
  const Case cases[] = {
      {"no payload", false, true, true, 13, "For internal use only",
       "For internal use only (nothing follows the program image)"},
      {"no archive", true, false, true, 14, "Setup resource not found",
       "Setup resource not found: C:\\Setup\\setup.res"},
      {"bad archive", true, true, false, 15, "Setup resource decompression failure",
       "Setup resource decompression failure: C:\\Setup\\setup.res (#1007)"},
  };
  for (const Case& c : cases) {
    // The silent pass shows that only the box depends on the mode; the code, the reported line and
    // the folder left behind are the same.
    for (bool silent : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (silent ? " silent" : ""));
      StartupBench bench;
      if (c.payload) {
        bench.program({"Terminate with Exit Code|7"});
      } else {
        // The file ends where its image ends, so the search for a payload finds nothing after it.
        bench.machine.put("drive_c/Setup/setup.exe", libraryImage());
      }
      if (c.archive) bench.archiveBeside();
      if (!c.extracts) bench.archive.result = {false, "#1007"};
      // A silent run expects no box. If one were shown, nobody would answer it and the exception
      // would leave SetupMain and fail the test.
      if (!silent) bench.forms.prompter.expectBox(platform::forms::Answer::OK, c.box);
      // This switch keeps the start-up windows away but is not silent, so the error box still
      // appears.
      std::vector<std::string> arguments = {"/update"};
      if (silent) arguments.push_back("/qn");
      EXPECT_EQ(c.code, bench.run(arguments));
      // An expected box that was never shown would still be pending here.
      EXPECT_TRUE(bench.forms.prompter.pending().empty());
      EXPECT_EQ((std::vector<std::string>{c.reported}), bench.reported);
      // The early return passes by cleanUp, so the folder made before the error block is still
      // there.
      EXPECT_EQ((std::vector<std::string>{"kiv1"}), bench.supportFolders());
      EXPECT_EQ(c.extracts ? "" : "#1007", bench.startup.lastArchiveError);
    }
  }
}

TEST(SetupStartup, AnErrorWhilePreparingEndsWith11AndStillCleansUp) {
  StartupBench bench;
  bench.program({"Display Dialog|Broken|||||", "Terminate with Exit Code|7"});
  bench.archiveBeside();
  // The fake wizard throws while preloading this page, which is inside the error block but before
  // the script runs. The script's own code 7 must therefore never come out.
  bench.wizard.failingPage = "Broken";
  bench.forms.prompter.expectBox(platform::forms::Answer::OK,
                                 "Runtime error in install: Invalid stream format: ");
  EXPECT_EQ(11u, bench.run({}));
  EXPECT_TRUE(bench.forms.prompter.pending().empty());
  EXPECT_TRUE(bench.supportFolders().empty());
  // The run had its windows open, and the error path has to destroy them.
  EXPECT_EQ(nullptr, bench.setupStartup.startupWindow());
  ASSERT_EQ(1u, bench.reported.size());
  EXPECT_NE(std::string::npos, bench.reported[0].find("Runtime error in install: "));
}

TEST(SetupStartup, TheStartupWindowsShowTheLogoAndCountThePages) {
  StartupBench bench;
  bench.program({"Display Dialog|A|||||", "Display Dialog|B|||||", "Display Dialog|C|||||"});
  bench.archiveBeside();
  // Begins with the built-in logo's bytes but is longer, so the two differ and the check at the
  // end can tell which one the window shows.
  const std::string archiveLogo = std::string(builtInLogo()) + "the archive's own";
  bench.archive.contents = {{"vorelant.png", archiveLogo}};
  // A 200 x 100 bitmap beside the program.
  std::string bitmap =
      "BM" + std::string(12, '\0') + std::string("\x28\0\0\0\xC8\0\0\0\x64\0\0\0", 12);
  bench.machine.put("drive_c/Setup/setup.bmp", bitmap);
  std::vector<int> progress;
  std::string logoShown;
  bench.setupStartup.onPagePreloaded = [&] {
    TSetupInit* window = bench.setupStartup.startupWindow();
    ASSERT_NE(nullptr, window);
    EXPECT_TRUE(window->visible());
    // Three enabled dialogs give the bar an upper end of 3.
    EXPECT_EQ(3, window->ProgressBar.max());
    progress.push_back(window->ProgressBar.value());
    logoShown = window->logo();
    TSetupSplash* splash = bench.setupStartup.splash();
    EXPECT_TRUE(splash->visible());
    // The 200 x 100 picture is centred on a 1920 x 1080 screen, which puts it at 860, 490. It then
    // reaches to 1060 across and 590 down.
    EXPECT_EQ(px((1920 - 200) / 2), splash->left());
    EXPECT_EQ(px((1080 - 100) / 2), splash->top());
    EXPECT_EQ(px(200), splash->Image.width());
    // The window starts at 1010, 615 in pixels: within the splash's width and 25 pixels below its
    // lower edge.
    EXPECT_EQ(px(860 + 100 + 50), window->left());
    EXPECT_EQ(px(490 + 100 + 25), window->top());
    EXPECT_EQ("Vorelant Wizard", window->caption());
  };
  // The windows are painted when shown, when the logo is reloaded and at
  // each step, though the loop does not run meanwhile.
  std::vector<int> painted;
  bench.setupStartup.repaint = [&] {
    TSetupInit* window = bench.setupStartup.startupWindow();
    // A paint without a visible window would be recorded as -1, so the list below also proves that
    // the window was there each time.
    painted.push_back(window && window->visible() ? window->ProgressBar.value() : -1);
  };
  EXPECT_EQ(0u, bench.run({}));
  // The bar starts at 1 and gains one for each page; the third step would make 4 and is held at 3.
  EXPECT_EQ((std::vector<int>{2, 3, 3}), progress);
  // The two zeros come from showing the window and reloading the logo, both before the bar is set
  // to 1. That starting value is not painted by itself, so the next value seen is 2.
  EXPECT_EQ((std::vector<int>{0, 0, 2, 3, 3}), painted);
  EXPECT_EQ(archiveLogo, logoShown);
  EXPECT_EQ(nullptr, bench.setupStartup.startupWindow());
  EXPECT_EQ(nullptr, bench.setupStartup.splash());
}

TEST(SetupStartup, SilentAndUpdateRunsShowNoWindows) {
  // Covers both switch characters and both letter cases, with two arguments for a silent run and
  // two for an update.
  for (const char* argument : {"/S", "-qn", "/UPDATE", "-updatesetup"}) {
    SCOPED_TRACE(argument);
    StartupBench bench;
    bench.program({"Display Dialog|A|||||"});
    bench.archiveBeside();
    bool windowSeen = false;
    bench.setupStartup.onPagePreloaded = [&] {
      // Read during the preload, since after the run the pointer is null in every mode.
      windowSeen = bench.setupStartup.startupWindow() != nullptr;
    };
    EXPECT_EQ(0u, bench.run({argument}));
    EXPECT_FALSE(windowSeen);
  }
}

// No archive is put beside the program, so the run ends with message 2, the only text changed
// here. The box shows whether it came from the file.
TEST(SetupStartup, TheLanguageFileAfterTheLibraryGivesTheTexts) {
  StartupBench bench;
  bench.program({"Terminate Install"});
  std::string block;
  // The texts are plain lines in number order, each ended by a carriage return and line feed. The
  // others keep their defaults so that the block is complete.
  for (int n = 1; n <= kRuntimeMessageCount; ++n)
    block += (n == 2 ? std::string("Risorsa di installazione mancante")
                     : std::string(defaultRuntimeMessage(n))) +
             "\r\n";
  bench.machine.put("drive_c/Setup/kiv.lib", libraryImage() + block);
  bench.forms.prompter.expectBox(platform::forms::Answer::OK, "Risorsa di installazione mancante");
  EXPECT_EQ(14u, bench.run({"/update"}));
  EXPECT_TRUE(bench.forms.prompter.pending().empty());
}

// Checks the real built library instead of a made-up one, so a build that appends the wrong texts,
// or none, is noticed.
TEST(SetupStartup, TheBuiltLibraryCarriesTheEnglishTexts) {
  MappedFile library(KIV_LIB_PATH);
  std::string_view bytes = library.bytes();
  std::string_view carried = bytes.substr(GetStubSize(bytes));
  std::vector<std::string> lines = platform::text::splitLines(carried);
  ASSERT_EQ(static_cast<std::size_t>(kRuntimeMessageCount), lines.size());
  for (int n = 1; n <= kRuntimeMessageCount; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(defaultRuntimeMessage(n), lines[static_cast<std::size_t>(n - 1)]);
  }
}

TEST(SetupStartup, TheCommandLineReachesTheRun) {
  StartupBench bench;
  bench.program({"Terminate Install"});
  bench.archiveBeside();
  bench.machine.mkdir("drive_c/Sfx");
  // Mixes slash and dash switches with plain assignments, in both letter cases, to show that all
  // of them are accepted in one command line.
  EXPECT_EQ(0u, bench.run({"/s", "/L=C:\\Run.LOG", "/G=C:\\Policies", "/m=C:\\Sfx\\Setup.EXE",
                           "-p=C:\\Cache", "targetdir=C:\\App", "Path=2"}));
  // CMDLINE keeps the arguments in their order and as typed, while the path values checked below
  // come out in lower case.
  EXPECT_EQ(
      "/s /L=C:\\Run.LOG /G=C:\\Policies /m=C:\\Sfx\\Setup.EXE -p=C:\\Cache "
      "targetdir=C:\\App Path=2",
      bench.var("CMDLINE"));
  EXPECT_EQ("c:\\run.log", bench.var("LOGGED"));
  EXPECT_EQ("c:\\policies", bench.globals.groupPolicyPath);
  EXPECT_EQ("c:\\sfx\\setup.exe", bench.globals.selfExtractorPath);
  EXPECT_EQ("c:\\cache", bench.startup.cachedSetupFolder);
  // For an override only the name changes to upper case; the value keeps its spelling.
  EXPECT_EQ("C:\\App", bench.var("TARGETDIR"));
  EXPECT_EQ("2", bench.var("PATH"));
  EXPECT_EQ("TRUE", bench.var("SILENT"));
  EXPECT_EQ(std::string(kTemp), bench.var("TEMPDIR"));
  EXPECT_EQ("C:\\Setup\\", bench.var("EXEDIR"));
}

TEST(SetupStartup, CompatibilityValuesByWindowsVersion) {
  struct Case {
    std::uint32_t major, minor;
    bool hostApp, persisted;
  };
  // Version 10.0 shows that a higher major number is enough although its minor is below 1. The row
  // 6.0 takes the other branch, and 5.1 falls through both.
  const Case cases[] = {
      {10, 0, true, false}, {6, 1, true, false}, {6, 0, false, true}, {5, 1, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    StartupBench bench;
    platform::machine::OsFacts facts = benchFacts();
    facts.majorVersion = c.major;
    facts.minorVersion = c.minor;
    // Replaces the system facts until the end of this pass, so it must be in place before the run
    // asks for them.
    platform::machine::ScopedOsFacts scoped(facts);
    bench.program({"Terminate Install"});
    bench.archiveBeside();
    bench.run({"/s"});
    // Only the presence of the value is checked, not its content; the key carries the file name
    // without its folder.
    EXPECT_EQ(c.hostApp, bench.registryHelpers
                             .RegGetString(platform::registry::HKEY_CLASSES_ROOT,
                                           "Applications\\setup.exe", "IsHostApp")
                             .ok);
    EXPECT_EQ(c.persisted,
              bench.registryHelpers
                  .RegGetDWord(platform::registry::HKEY_CURRENT_USER,
                               "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\"
                               "Compatibility Assistant\\Persisted",
                               kProgram)
                  .ok);
  }
}

}  // namespace
}  // namespace setup

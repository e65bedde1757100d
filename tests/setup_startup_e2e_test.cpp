// The start-up of the built `setup`, as users start it: the exit codes of a
// start-up that cannot go on (11, 13, 14, 15) and of a rejected script
// (314), the trace log of a run, a silent run, two runs at once in one
// temporary folder, and setup archives that try to write outside the
// support folder.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "setup/script/script_payload.h"
#include "tests/setup_program_util.h"
#include "tools/pagebuild/page_text.h"
#include "tools/scriptbuild/script_builder.h"
#include "tools/scriptbuild/script_description.h"

namespace {

namespace fs = std::filesystem;
using kiv::testing::ArchiveItem;
using kiv::testing::file;
using kiv::testing::link;

/// A started setup: its process, its output file and the write end of its
/// standard input. One that a failed assertion leaves running is killed.
struct Started {
  Started() = default;
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  ~Started() {
    if (input >= 0) ::close(input);
    if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  pid_t pid = -1;
  fs::path output;
  int input = -1;
};

struct Finished {
  int status = -1;  // the process status; -1: killed or did not end in time
  std::string output;
};

class SetupStartupE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("setup_startup_e2e_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(root() / "drive_c");
    std::ofstream(root() / "osfacts.ini") << "UserName=Tester\r\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path root() const { return dir_ / "root"; }
  fs::path temp() const { return root() / "drive_c/Users/Tester/AppData/Local/Temp"; }

  /// A setup in its own folder: the program with the script of
  /// `description`, kiv.lib beside it, and (unless `archive` is null) the
  /// archive of `archive`'s items.
  fs::path setupFolder(const std::string& folder, const std::string& description,
                       const std::vector<ArchiveItem>* archive) {
    fs::path program = dir_ / folder / "setup";
    fs::create_directories(program.parent_path());
    setup::ScriptPayload payload =
        scriptbuild::parseDescription(setup_e2e::withCodes(description), "e2e.kiv");
    scriptbuild::writeSetupProgram(SETUP_PATH, setup::writeScriptPayload(payload),
                                   program.string());
    setup_e2e::putLibraryBeside(program);
    if (archive) setup_e2e::putArchiveBeside(program, *archive);
    return program;
  }

  /// Starts `program` in the test's machine root; standard input is a pipe
  /// the test holds, standard output and error go to a file.
  void start(Started& started, const fs::path& program, std::vector<std::string> args,
             const std::string& name = "out", std::vector<std::string> environment = {}) {
    started.output = dir_ / (name + ".txt");
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    posix_spawn_file_actions_addopen(&actions, 1, started.output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string programPath = program.string();
    args.insert(args.begin(), "/terminal");  // the terminal even with a display
    std::vector<char*> argv = {programPath.data()};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::string rootVariable = "KEVARUN_MACHINE_ROOT=" + root().string();
    std::string pathVariable = "PATH=/usr/bin:/bin";
    std::vector<std::string> display;
    setup_e2e::passDisplay(display);
    std::vector<char*> envp = {rootVariable.data(), pathVariable.data()};
    for (std::string& variable : display) envp.push_back(variable.data());
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    int rc =
        posix_spawn(&started.pid, programPath.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[0]);
    if (rc != 0) {
      ::close(pipeEnds[1]);
      started.pid = -1;
      return;
    }
    started.input = pipeEnds[1];
  }

  /// Waits for the end, its input closed first unless `closeInput` is
  /// false (then a run that waits for input is killed); killed after 20 s.
  Finished finish(Started& started, bool closeInput = true) {
    if (closeInput && started.input >= 0) {
      ::close(started.input);
      started.input = -1;
    }
    Finished finished;
    if (started.pid < 0) return finished;
    std::optional<int> status = setup_e2e::waitWithCeiling(started.pid, std::chrono::seconds(20));
    if (status && WIFEXITED(*status)) finished.status = WEXITSTATUS(*status);
    finished.output = kiv::testing::readHostFile(started.output.string());
    if (started.input >= 0) ::close(started.input);
    started.input = -1;
    started.pid = -1;
    return finished;
  }

  /// Runs `program` without arguments, `input` on its standard input.
  Finished runAnswering(const fs::path& program, const std::string& input) {
    Started started;
    start(started, program, {});
    if (::write(started.input, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
      ADD_FAILURE() << "input not written";
    return finish(started);
  }

  Finished run(const fs::path& program, std::vector<std::string> args) {
    Started started;
    start(started, program, std::move(args));
    return finish(started);
  }

  /// Waits until the started setup's output holds `text`; false after 20 s.
  static bool outputShows(const Started& started, const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (kiv::testing::readHostFile(started.output.string()).find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  std::vector<std::string> supportFolders() const {
    std::vector<std::string> names;
    if (!fs::exists(temp())) return names;
    for (const auto& e : fs::directory_iterator(temp())) {
      std::string name = e.path().filename().string();
      if (name.rfind("kiv", 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  /// Every file and link below the test's folder, relative to it, but the
  /// machine's registry.
  std::vector<std::string> everything() const {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      std::string path = fs::relative(e.path(), dir_);
      if (path.rfind("root/registry.db", 0) == 0) continue;
      if (!e.is_directory() || e.is_symlink()) found.push_back(path);
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  fs::path dir_;
};

/// A page file and its (empty) rules file, as the archive carries them.
std::vector<ArchiveItem> welcomePage(const std::string& name) {
  std::string text = kiv::testing::readHostFile(std::string(WIZARD_TESTDATA) + "/Welcome.txt");
  return {file(name + ".dfm", tools::pagebuild::buildPageFile(text)), file(name + ".dfm.kivf", "")};
}

/// The welcome page with its Back button enabled (the terminal, as the
/// window, takes Back only then).
std::vector<ArchiveItem> welcomePageWithBack(const std::string& name) {
  std::string text = kiv::testing::readHostFile(std::string(WIZARD_TESTDATA) + "/Welcome.txt");
  const std::string disabled = "    Enabled = False\n";
  text.erase(text.find(disabled), disabled.size());
  return {file(name + ".dfm", tools::pagebuild::buildPageFile(text)), file(name + ".dfm.kivf", "")};
}

/// A statement whose condition the check takes and the run refuses: in a
/// run with a user its error box waits for the answer.
constexpr const char* kFailingStatement =
    "statement Evaluate Expression\nparam \"99999999999\" > \"1\"\nparam RESULT\n";

TEST_F(SetupStartupE2eTest, AStartUpThatCannotGoOnEndsWithItsCode) {
  const std::string pages =
      "statement Display Dialog\nparam Missing\nparam\nparam\nparam\nparam\n"
      "param\nstatement Terminate with Exit Code\nparam 3\n";
  const std::vector<ArchiveItem> empty;
  const std::vector<ArchiveItem> wrongPage = welcomePage("Welcome");
  struct Case {
    const char* name;
    std::string description;  // "": no script at all
    const std::vector<ArchiveItem>* archive;
    bool garbageArchive;
    int status;
    const char* exitCode;
    const char* said;
    bool supportFolderLeft;
  };
  const Case cases[] = {
      {"no script", "", &empty, false, 13, "13", "For internal use only", true},
      {"no archive", pages, nullptr, false, 14, "14", "Setup resource not found", true},
      {"damaged archive", pages, nullptr, true, 15, "15", "Setup resource decompression failure",
       true},
      {"a page missing", pages, &wrongPage, false, 11, "11", "Runtime error in install: ", false},
      {"rejected script", "statement If\nparam TITLE\nparam 0\nparam x\nparam FALSE\n", &empty,
       false, 314 & 0xFF, "314", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(temp());
    fs::path program = setupFolder(c.name, c.description, c.archive);
    if (c.description.empty())
      fs::copy_file(SETUP_PATH, program, fs::copy_options::overwrite_existing);
    if (c.garbageArchive) std::ofstream(program.string() + ".res") << "no archive";
    fs::path log = dir_ / (std::string(c.name) + ".log");
    Finished r = run(program, {"/s", "/l=" + log.string()});
    EXPECT_EQ(c.status, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.said)) << r.output;
    std::string trace = setup_e2e::readTraceLog(log);
    EXPECT_NE(std::string::npos,
              trace.find("<ExitCode>" + std::string(c.exitCode) + "</ExitCode>\n"))
        << trace;
    EXPECT_EQ(c.supportFolderLeft ? std::vector<std::string>{"kiv1"} : std::vector<std::string>{},
              supportFolders());
  }
}

TEST_F(SetupStartupE2eTest, AnEarlyEndShowsItsBoxUnlessSilent) {
  fs::path program = setupFolder("setup", "statement Terminate Install\n", nullptr);
  Finished shown = run(program, {});
  EXPECT_EQ(14, shown.status);
  EXPECT_NE(std::string::npos, shown.output.find("[Vorelant Wizard] Setup resource not found"))
      << shown.output;
  Finished silent = run(program, {"-QN"});
  EXPECT_EQ(14, silent.status);
  EXPECT_EQ(std::string::npos, silent.output.find("[Vorelant Wizard]")) << silent.output;
}

TEST_F(SetupStartupE2eTest, TheTraceLogOfARun) {
  std::vector<ArchiveItem> archive = welcomePage("Welcome");
  fs::path program =
      setupFolder("setup",
                  "statement Display Dialog\nparam Welcome\nparam\nparam\nparam\nparam\nparam\n"
                  "statement Terminate with Exit Code\nparam 4\n",
                  &archive);
  fs::create_directories(root() / "drive_c/Logs");
  std::ofstream(root() / "drive_c/Logs/run.txt") << "an earlier run's lines";
  Finished r = run(program, {"/s", "/L=C:\\Logs\\Run.TXT"});
  EXPECT_EQ(4, r.status) << r.output;
  EXPECT_EQ("", r.output);
  std::string bytes = kiv::testing::readHostFile((root() / "drive_c/Logs/run.txt").string());
  EXPECT_EQ(std::string("<\0V\0o\0r\0e\0l\0a\0n\0t\0>\0\r\0\n\0", 24), bytes.substr(0, 24));
  std::string trace = setup_e2e::readTraceLog(root() / "drive_c/Logs/run.txt");
  const char* lines[] = {
      "<Vorelant>\n    <SupportDir>\n    </SupportDir>\n  <SetupSplash>\n    <StubSize>\n",
      "    <ExtractArchive>\n    </ExtractArchive>\n    <ResourcePath>\n    </ResourcePath>\n"
      "    <Dialogs>\n    </Dialogs>\n  </SetupSplash>\n  <RunScript>\n",
      "  </RunScript>\n  <Free>\n  </Free>\n  <CachedSupportDir>\n  </CachedSupportDir>\n"
      "</Vorelant>\n<ExitCode>4</ExitCode>\n",
  };
  std::size_t at = 0;
  for (const char* part : lines) {
    std::size_t found = trace.find(part, at);
    ASSERT_NE(std::string::npos, found) << part << "\nin\n" << trace;
    at = found;
  }
  EXPECT_EQ(std::string::npos, trace.find("earlier")) << trace;
  EXPECT_TRUE(supportFolders().empty());

  // Without "/l=" no log is written anywhere.
  std::vector<std::string> before = everything();
  EXPECT_EQ(4, run(program, {"/s"}).status);
  EXPECT_EQ(before, everything());
}

TEST_F(SetupStartupE2eTest, ASilentRunSaysNothingAndAsksNothing) {
  std::vector<ArchiveItem> archive = welcomePage("Welcome");
  fs::path program = setupFolder("setup",
                                 "statement Display Dialog\nparam Welcome\nparam\nparam\nparam\n"
                                 "param\nparam\n" +
                                     std::string(kFailingStatement),
                                 &archive);
  Started started;
  start(started, program, {"/s"});
  // Nothing is read from its input: it ends with that input still open,
  // with one line on its error output for the statement that failed.
  Finished silent = finish(started, false);
  EXPECT_EQ(12, silent.status);
  EXPECT_EQ(
      "setup: statement 2 (Evaluate Expression), e2e.kiv line 8: '99999999999' is not a "
      "valid integer value\n",
      silent.output);
  EXPECT_TRUE(supportFolders().empty());
}

TEST_F(SetupStartupE2eTest, ASilentRunMapsNoLibraryItDoesNotUse) {
  fs::path program = setupFolder("setup", "statement Terminate with Exit Code\nparam 5\n", nullptr);
  setup_e2e::putArchiveBeside(program, {file("readme.txt", "sample")});
  // The dynamic loader names every file it maps, for the program's own
  // libraries and those loaded later alike.
  const fs::path loader = dir_ / "loader";
  Started started;
  start(started, program, {"/s"}, "out", {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + loader.string()});
  ASSERT_EQ(5, finish(started).status);
  std::string mapped;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    if (entry.path().filename().string().rfind("loader", 0) == 0)
      mapped += kiv::testing::readHostFile(entry.path().string());
  }
  ASSERT_NE(std::string::npos, mapped.find("file=kiv.lib")) << mapped;
  // The package database library and GLib, the window renderer with FLTK
  // and X, the picture, HTTP and XML libraries wait for their first use;
  // the archive library carries the readers it needs.
  for (const char* library :
       {"libmsi", "libglib", "libgio", "libgsf", "libfltk", "libX11", "/proc/self/fd", "libpng",
        "libjpeg", "libcurl", "libxml2", "libicu", "libarchive"}) {
    SCOPED_TRACE(library);
    EXPECT_EQ(std::string::npos, mapped.find(library));
  }
}

TEST_F(SetupStartupE2eTest, AnXmlStatementWhoseLibraryIsDamagedFailsNamingIt) {
  fs::create_directories(root() / "drive_c/Shop");
  std::ofstream(root() / "drive_c/Shop/config.xml") << "<config/>";
  fs::path program = setupFolder("setup",
                                 "statement Edit XML File\nparam C:\\Shop\\config.xml\n"
                                 "param UTF-8\nparam 2\nparam config\\port\nparam 7\n"
                                 "param\nparam 2\nparam TRUE\nparam FALSE\nparam TRUE\n",
                                 nullptr);
  setup_e2e::putArchiveBeside(program);
  const fs::path damaged = dir_ / "damaged";
  fs::create_directories(damaged);
  std::ofstream(damaged / "libxml2.so.2") << "not a library";
  Started started;
  start(started, program, {"/s"}, "out", {"LD_LIBRARY_PATH=" + damaged.string()});
  Finished run = finish(started);
  // The statement fails as a statement fails, the file as it was.
  EXPECT_EQ(12, run.status);
  EXPECT_NE(std::string::npos, run.output.find("statement 1 (Edit XML File)")) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("the XML library libxml2.so.2 cannot be loaded"))
      << run.output;
  EXPECT_EQ("<config/>", kiv::testing::readHostFile((root() / "drive_c/Shop/config.xml").string()));
}

/// Pages Welcome (result R1) and Welcome again (R2), then an exit code
/// of 7 when both answered NEXT, else 3; `wizardLoop` puts the pages in a
/// "Wizard Loop".
std::string twoPages(bool wizardLoop) {
  std::string pages =
      "statement Display Dialog\nparam Welcome\nparam R1\nparam TRUE\nparam\nparam\nparam\n"
      "statement Display Dialog\nparam Welcome\nparam R2\nparam TRUE\nparam\nparam\nparam\n";
  if (wizardLoop) pages = "statement Wizard Loop\n" + pages + "statement End\n";
  return pages +
         "statement Set Variable\nparam ANSWERS\nparam $R1$,$R2$\n"
         "statement If\nparam ANSWERS\nparam 0\nparam NEXT,NEXT\n"
         "statement Terminate with Exit Code\nparam 7\n"
         "statement End\n"
         "statement Terminate with Exit Code\nparam 3\n";
}

TEST_F(SetupStartupE2eTest, ASilentRunPassesTwoPagesWithNext) {
  std::vector<ArchiveItem> archive = welcomePage("Welcome");
  fs::path program = setupFolder("setup", twoPages(false), &archive);
  Finished silent = run(program, {"/s"});
  EXPECT_EQ(7, silent.status) << silent.output;
  EXPECT_EQ("", silent.output);
}

TEST_F(SetupStartupE2eTest, AWizardLoopIsAnsweredOnTheTerminal) {
  std::vector<ArchiveItem> archive = welcomePageWithBack("Welcome");
  fs::path program = setupFolder("setup", twoPages(true), &archive);
  struct Case {
    const char* input;
    int status;
    std::size_t pagesShown;
  };
  const Case cases[] = {
      {"NEXT\nBACK\nnext\n NEXT \n", 7, 4},
      {"BACK\n", 3, 1},          // back from the first page leaves the loop
      {"NEXT\nCANCEL\n", 3, 2},  // cancel ends the loop, R2 says CANCEL
      {"NEXT\n", 3, 2},           // the end of the input cancels
      {"what\nNEXT\nNEXT\n", 7, 2},  // an unknown answer is asked again, with why
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Finished end = runAnswering(program, c.input);
    EXPECT_EQ(c.status, end.status) << end.output;
    std::size_t shown = 0;
    for (std::size_t at = end.output.find("[Welcome to "); at != std::string::npos;
         at = end.output.find("[Welcome to ", at + 1))
      ++shown;
    EXPECT_EQ(c.pagesShown, shown) << end.output;
  }
}

TEST_F(SetupStartupE2eTest, TheLicenceIsPagedToItsEndOnTheTerminalBeforeItCanBeAccepted) {
  std::string licence = "LICENSE AGREEMENT\r\n\r\n";
  for (int clause = 1; clause <= 20; ++clause)
    licence += "Clause " + std::to_string(clause) + ". ...\r\n";
  std::vector<ArchiveItem> archive = {
      file("License.dfm", tools::pagebuild::buildPageFile(kiv::testing::readHostFile(
                              std::string(WIZARD_TESTDATA) + "/License.txt"))),
      file("License.dfm.kivf",
           kiv::testing::readHostFile(std::string(WIZARD_TESTDATA) + "/License.dfm.kivf")),
      file("license.txt", licence + "END OF LICENSE")};
  fs::path program = setupFolder(
      "setup",
      "statement Set Variable\nparam LICENSE_ACCEPTED\nparam FALSE\nparam\n"
      "statement Display Dialog\nparam License\nparam R1\nparam TRUE\nparam\nparam\nparam\n"
      "statement If\nparam R1\nparam 0\nparam NEXT\n"
      "statement If\nparam LICENSE_ACCEPTED\nparam 0\nparam TRUE\n"
      "statement Terminate with Exit Code\nparam 7\n"
      "statement End\n"
      "statement End\n"
      "statement Terminate with Exit Code\nparam 3\n",
      &archive);
  Finished end = runAnswering(
      program, "NEXT\nRzRadioButton1=1\nPAGE Memo1\nPAGE Memo1\nRzRadioButton1=1\nNEXT\n");
  EXPECT_EQ(7, end.status) << end.output;
  for (const char* said :
       {"Memo1: rows 1-10 of 23 (PAGE Memo1 shows more)\n  LICENSE AGREEMENT\n",
        "Next cannot be chosen now: Button2 (\"Next >\") is disabled.\n",
        "RzRadioButton1 cannot be changed now: it is disabled or hidden.\n",
        "Memo1: rows 14-23 of 23\n", "  END OF LICENSE\n  (end)\n"}) {
    EXPECT_NE(std::string::npos, end.output.find(said)) << said << "\nin\n" << end.output;
  }
}

TEST_F(SetupStartupE2eTest, TheLanguageWindowIsAnsweredOnTheTerminal) {
  std::vector<ArchiveItem> archive;
  for (const char* name : {"Acme.mtx", "translations.Map", "translations.Original", "translations.German",
                           "translations.Italian"})
    archive.push_back(file(name, std::string(name) + "\r\n"));
  fs::path program = setupFolder(
      "setup",
      "title Acme\ndefault-language Italian\nlanguage-choice TRUE\n"
      "statement If\nparam LANGUAGE\nparam 0\nparam German\n"
      "statement Terminate with Exit Code\nparam 5\n"
      "statement End\n"
      "statement Terminate with Exit Code\nparam 6\n",
      &archive);
  struct Case {
    const char* input;
    int status;
  };
  const Case cases[] = {
      {"1\n", 5},           // German
      {"OK\n", 6},          // the default stays: Italian
      {"9\nx\n2\n", 6},   // asked again until a language's number
      {"CANCEL\n", 0},
      {"", 0},              // the end of the input cancels
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Finished end = runAnswering(program, c.input);
    EXPECT_EQ(c.status, end.status) << end.output;
    EXPECT_NE(std::string::npos, end.output.find("  1: German\n  2: Italian\n")) << end.output;
  }
}

TEST_F(SetupStartupE2eTest, TwoRunsAtOnceInOneTemporaryFolderKeepToTheirOwnFolders) {
  std::vector<ArchiveItem> first = welcomePage("Welcome");
  first.push_back(file("which.txt", "first"));
  std::vector<ArchiveItem> second = welcomePage("Welcome");
  second.push_back(file("which.txt", "second"));
  const std::string description =
      "statement Display Dialog\nparam Welcome\nparam\nparam\nparam\nparam\nparam\n" +
      std::string(kFailingStatement);
  fs::path a = setupFolder("a", description, &first);
  fs::path b = setupFolder("b", description, &second);

  // Each stops at its error box, with its support folder in use.
  Started runA, runB;
  start(runA, a, {}, "a");
  start(runB, b, {}, "b");
  ASSERT_TRUE(outputShows(runA, "Runtime error in setup script:"))
      << kiv::testing::readHostFile(runA.output.string());
  ASSERT_TRUE(outputShows(runB, "Runtime error in setup script:"))
      << kiv::testing::readHostFile(runB.output.string());
  ASSERT_EQ((std::vector<std::string>{"kiv1", "kiv2"}), supportFolders());
  std::string one = kiv::testing::readHostFile((temp() / "kiv1/which.txt").string());
  std::string two = kiv::testing::readHostFile((temp() / "kiv2/which.txt").string());
  EXPECT_EQ(
      (std::vector<std::string>{"first", "second"}),
      (one == "first" ? std::vector<std::string>{one, two} : std::vector<std::string>{two, one}));

  // The first to go takes only its own folder with it.
  ASSERT_EQ(1, ::write(runA.input, "\n", 1));
  Finished endA = finish(runA);
  EXPECT_EQ(12, endA.status) << endA.output;
  ASSERT_EQ(1u, supportFolders().size());
  EXPECT_EQ("second",
            kiv::testing::readHostFile((temp() / supportFolders()[0] / "which.txt").string()));
  ASSERT_EQ(1, ::write(runB.input, "\n", 1));
  Finished endB = finish(runB);
  EXPECT_EQ(12, endB.status) << endB.output;
  EXPECT_TRUE(supportFolders().empty());
}

TEST_F(SetupStartupE2eTest, AHostileArchiveWritesNothingOutsideTheSupportFolder) {
  const std::string absolute = "/tmp/setup_e2e_absolute_" + std::to_string(::getpid()) + ".txt";
  fs::create_directories(dir_ / "victim");
  std::vector<ArchiveItem> hostile = {
      file("../../../../../../escaped.txt", "x"),
      file("..\\..\\..\\..\\..\\..\\escaped2.txt", "x"),
      file(absolute, "x"),
      file("C:\\escaped3.txt", "x"),
      link("out", (dir_ / "victim").string()),
      file("out/through.txt", "x"),
      link("up", "../../../../../.."),
      file("up/escaped4.txt", "x"),
      link("sneaky", "inside/../../.."),
      file("inside.txt", "fine"),
  };
  fs::path program = setupFolder("setup", "statement Terminate Install\n", &hostile);
  std::vector<std::string> before = everything();
  Finished r = run(program, {"/s"});
  EXPECT_EQ(15, r.status) << r.output;
  EXPECT_FALSE(fs::exists(absolute));
  fs::remove(absolute);
  EXPECT_TRUE(fs::is_empty(dir_ / "victim"));
  // The run added what the archive may hold, in its support folder: nothing
  // else.
  std::vector<std::string> added;
  for (const std::string& path : everything()) {
    if (std::find(before.begin(), before.end(), path) == before.end() && path != "out.txt")
      added.push_back(path);
  }
  // Entries behind refused links land in folders of their own.
  const std::string support = "root/drive_c/Users/Tester/AppData/Local/Temp/kiv1/";
  EXPECT_EQ((std::vector<std::string>{support + "inside.txt", support + "out/through.txt",
                                      support + "up/escaped4.txt"}),
            added);
}

TEST_F(SetupStartupE2eTest, ChainedLinksInTheArchiveAreRefusedAndNothingOutsideIsRead) {
  // Each link stays inside as text; followed, "d" is the support folder
  // itself, so as many "d/" as "../" climb out of it: to a file of the
  // test, and to a device that never ends, as the page a preload would read.
  fs::create_directories(dir_ / "victim");
  std::ofstream(dir_ / "victim/secret.txt") << "keep";
  std::string down, up;
  for (int i = 0; i < 40; ++i) {
    down += "d/";
    up += "../";
  }
  std::vector<ArchiveItem> archive = {
      link("d", "."),
      link("y", down + up + dir_.relative_path().string() + "/victim/secret.txt"),
      link("Welcome.dfm", down + up + "dev/zero"),
      file("Welcome.dfm.kivf", ""),
      file("./C:x", "x"),
  };
  fs::path program = setupFolder(
      "setup", "statement Display Dialog\nparam Welcome\nparam\nparam\nparam\nparam\nparam\n",
      &archive);
  // Within a second of what a start refused at once takes (a program start
  // alone may take a good part of a second in a sanitizer build).
  auto timed = [&](std::vector<std::string> args) {
    auto start = std::chrono::steady_clock::now();
    Finished finished = run(program, std::move(args));
    return std::make_pair(finished, std::chrono::steady_clock::now() - start);
  };
  auto [refused, startOnly] = timed({"--no-such-switch"});
  EXPECT_EQ(2, refused.status) << refused.output;
  auto [r, elapsed] = timed({"/s"});
  EXPECT_EQ(15, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Setup resource decompression failure")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("#1004")) << r.output;
  EXPECT_LT(elapsed - startOnly, std::chrono::seconds(1));
  EXPECT_EQ("keep", kiv::testing::readHostFile((dir_ / "victim/secret.txt").string()));
  ASSERT_EQ((std::vector<std::string>{"kiv1"}), supportFolders());
  for (const char* gone : {"y", "Welcome.dfm", "C:x"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp() / "kiv1" / gone))) << gone;
}

TEST_F(SetupStartupE2eTest, AnArchiveThatWouldFillTheDiskIsRefusedBeforeAnythingIsWritten) {
  // A setup archive of a few bytes whose one entry declares 20 GiB.
  fs::path program = setupFolder("setup", "statement Terminate Install\n", nullptr);
  kiv::testing::writeHuge7z((dir_ / "setup" / "setup.res").string(), std::uint64_t{20} << 30);
  Finished r = run(program, {"/s"});
  EXPECT_EQ(15, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("#1009")) << r.output;
  ASSERT_EQ((std::vector<std::string>{"kiv1"}), supportFolders());
  EXPECT_FALSE(fs::exists(temp() / "kiv1" / "huge.bin"));
}

TEST_F(SetupStartupE2eTest, AnArgumentSetupDoesNotKnowIsRefusedWithAUsageLine) {
  fs::path program = setupFolder("setup", "statement Terminate with Exit Code\nparam 7\n", nullptr);
  for (const char* argument : {"--help", "/silent", "install", "-g=c:\\policy"}) {
    SCOPED_TRACE(argument);
    Finished r = run(program, {"/s", argument});
    EXPECT_EQ(2, r.status) << r.output;
    EXPECT_EQ("setup: unknown argument \"" + std::string(argument) +
                  "\"; usage: setup [/s | /qn] [/update | /updatesetup] [/terminal] [/l=LOG] "
                  "[/p=FOLDER] [/g=PATH] [/m=PATH] [NAME=VALUE ...]\n",
              r.output);
    EXPECT_FALSE(fs::exists(temp())) << "nothing was prepared";
  }
}

}  // namespace

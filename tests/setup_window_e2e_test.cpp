// The built `setup` with its windows on an X server (label "screenshots":
// scripts/test runs it under xvfb-run; without DISPLAY it skips): a user
// goes through four pages with the mouse (Next, Back, Next, a feature
// unticked, Next, Finish); another through the licence, the feature tree
// and the finish with the keyboard alone; another brings the setup back
// from the tray with a click. Each run ends as a silent run given the same
// choice on its command line ends.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/setup_program_util.h"
#include "tests/x_input.h"
#include "tools/pagebuild/page_text.h"

namespace {

namespace fs = std::filesystem;
using kiv::testing::ArchiveItem;
using kiv::testing::file;

// The features page: the features as a check list (Tag 1), Back and Next.
constexpr const char* kFeaturesPage = R"(
object Features: TForm
  BorderStyle = bsDialog
  Caption = 'Choose Features'
  ClientHeight = 360
  ClientWidth = 497
  Position = poScreenCenter
  object Label1: TLabel
    Left = 16
    Top = 12
    Width = 300
    Height = 13
    Caption = 'Untick the features you do not want.'
  end
  object CheckListBox1: TCheckListBox
    Left = 16
    Top = 40
    Width = 465
    Height = 120
    Tag = 1
  end
  object Button1: TButton
    Left = 242
    Top = 325
    Width = 75
    Height = 25
    Caption = '< &Back'
    Tag = 2
  end
  object Button2: TButton
    Left = 322
    Top = 325
    Width = 75
    Height = 25
    Caption = '&Next >'
    Default = True
    Tag = 1
  end
end
)";

// Shown without waiting while the script works.
constexpr const char* kProgressPage = R"(
object Progress: TForm
  BorderStyle = bsDialog
  Caption = 'Installing'
  ClientHeight = 360
  ClientWidth = 497
  Position = poScreenCenter
  object Label1: TLabel
    Left = 16
    Top = 12
    Width = 300
    Height = 13
    Caption = 'Please wait while the program is installed.'
  end
  object ProgressBar1: TProgressBar
    Left = 16
    Top = 40
    Width = 465
    Height = 17
  end
end
)";

constexpr const char* kFinishPage = R"(
object Finish: TForm
  BorderStyle = bsDialog
  Caption = 'Completed'
  ClientHeight = 360
  ClientWidth = 497
  Position = poScreenCenter
  object Label1: TLabel
    Left = 16
    Top = 12
    Width = 300
    Height = 13
    Caption = 'The program is installed.'
  end
  object Button1: TButton
    Left = 410
    Top = 325
    Width = 75
    Height = 25
    Caption = '&Finish'
    Default = True
    Tag = 1
  end
end
)";

/// Two features ("Tools" first in the list); TOOLS=FALSE on the command
/// line unticks Tools as the user would; the welcome and features pages in
/// a wizard loop, the progress page shown without waiting, the finish page;
/// the answers and the features' states go to C:\result.txt; exit code 7.
constexpr const char* kScript =
    "title Acme\n"
    "statement Define Component\nparam Tools\nparam TRUE\nparam Extra tools\n"
    "statement Define Component\nparam Main\nparam TRUE\nparam The program\n"
    "statement If\nparam TOOLS\nparam 5\nparam\nparam TRUE\n"  // not given: ticked
    "statement Set Variable\nparam TOOLS\nparam TRUE\nparam\n"
    "statement End\n"
    "statement If\nparam TOOLS\nparam 0\nparam FALSE\nparam FALSE\n"
    "statement Set Component State\nparam Tools\nparam FALSE\n"
    "statement End\n"
    "statement Wizard Loop\n"
    "statement Display Dialog\nparam Welcome\nparam R1\nparam TRUE\nparam\nparam\nparam\n"
    "statement Display Dialog\nparam Features\nparam R2\nparam TRUE\nparam\nparam\nparam\n"
    "statement End\n"
    "statement Display Dialog\nparam Progress\nparam\nparam FALSE\nparam\nparam\nparam\n"
    "statement Display Dialog\nparam Finish\nparam R4\nparam TRUE\nparam\nparam\nparam\n"
    "statement Get Component State\nparam Main\nparam MAINSTATE\n"
    "statement Get Component State\nparam Tools\nparam TOOLSSTATE\n"
    "statement Write to Text File\nparam C:\\result.txt\nparam "
    "$R1$|$R2$|$R4$|$MAINSTATE$|$TOOLSSTATE$\n"
    "param FALSE\n"
    "statement Terminate with Exit Code\nparam 7\n";

/// The middle of a control of the page designs above (pixels at 96 DPI).
struct Spot {
  int x;
  int y;
};
constexpr Spot kWelcomeNext{322 + 37, 325 + 12};
constexpr Spot kFeaturesBack{242 + 37, 325 + 12};
constexpr Spot kFeaturesNext{322 + 37, 325 + 12};
constexpr Spot kFirstFeature{16 + 40, 40 + 9};  // the first line of the list
constexpr Spot kFinish{410 + 37, 325 + 12};

class SetupWindowE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = x_.whyNot(); !why.empty()) GTEST_SKIP() << why;
    dir_ = fs::temp_directory_path() /
           ("setup_window_e2e_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  /// A machine root of its own for each run, the screen as large as the
  /// X server's, so that the pages are centred where the user sees them.
  fs::path freshRoot(const std::string& name) {
    fs::path root = dir_ / name;
    fs::create_directories(root);
    std::ofstream(root / "osfacts.ini") << "UserName=Tester\r\nScreenWidth=" << x_.screenWidth()
                                        << "\r\nScreenHeight=" << x_.screenHeight() << "\r\n";
    return root;
  }

  fs::path setupWithPages() {
    fs::path program = dir_ / "setup" / "setup";
    fs::create_directories(program.parent_path());
    setup_e2e::writeDescribedSetup(program, kScript);
    std::vector<ArchiveItem> archive;
    const std::vector<std::pair<std::string, std::string>> pages = {
        {"Welcome", kiv::testing::readHostFile(std::string(WIZARD_TESTDATA) + "/Welcome.txt")},
        {"Features", kFeaturesPage},
        {"Progress", kProgressPage},
        {"Finish", kFinishPage}};
    for (const auto& [page, text] : pages) {
      archive.push_back(file(page + ".dfm", tools::pagebuild::buildPageFile(text)));
      archive.push_back(file(page + ".dfm.kivf", ""));
    }
    setup_e2e::putArchiveBeside(program, archive);
    return program;
  }

  static std::string result(const fs::path& root) {
    return kiv::testing::readHostFile((root / "drive_c" / "result.txt").string());
  }

  /// Waits for the page titled `title` and clicks `spot` on it; false when
  /// it did not come.
  bool clickOnPage(const std::string& title, Spot spot) {
    // The wizard adds its own name to each page's caption.
    std::optional<x_input::Place> page =
        x_.waitFor([&](const std::string& t) { return t == title + " - Vorelant Wizard"; });
    if (!page) {
      ADD_FAILURE() << "no window \"" << title << "\"";
      return false;
    }
    x_.click(*page, spot.x, spot.y);
    return true;
  }

  x_input::Session x_;
  fs::path dir_;
};

TEST_F(SetupWindowE2eTest, PagesDrivenWithTheMouseEndAsASilentRunWithTheSameChoice) {
  const fs::path program = setupWithPages();

  const fs::path silentRoot = freshRoot("silent");
  setup_e2e::SetupRun silent =
      setup_e2e::runSetupProgram(program.string(), {"/s", "TOOLS=FALSE"}, silentRoot, dir_);
  ASSERT_EQ(7, silent.status) << silent.output;
  EXPECT_EQ("NEXT|NEXT|NEXT|TRUE|FALSE\r\n", result(silentRoot));

  const fs::path root = freshRoot("windows");
  setup_e2e::StartedSetup started = setup_e2e::startSetupProgram(
      program.string(), {}, root, dir_, /*environment=*/{}, /*onTerminal=*/false);
  ASSERT_GE(started.pid, 0);
  const std::string welcome = "Welcome to Acme";
  bool driven =
      clickOnPage(welcome, kWelcomeNext) && clickOnPage("Choose Features", kFeaturesBack) &&
      clickOnPage(welcome, kWelcomeNext) && clickOnPage("Choose Features", kFirstFeature) &&
      clickOnPage("Choose Features", kFeaturesNext) && clickOnPage("Completed", kFinish);
  setup_e2e::SetupRun windowed = setup_e2e::finishSetupProgram(started, dir_);
  ASSERT_TRUE(driven) << windowed.output;
  EXPECT_EQ(silent.status, windowed.status) << windowed.output;
  EXPECT_EQ(result(silentRoot), result(root));
  EXPECT_EQ(std::string::npos, windowed.output.find("[Welcome to Acme"))
      << "no page on the terminal";
}

// ---- The keyboard alone ----

// The feature tree (Tag 1), Back and Next.
constexpr const char* kTreePage = R"(
object Tree: TForm
  BorderStyle = bsDialog
  Caption = 'Choose Features'
  ClientHeight = 360
  ClientWidth = 497
  Position = poScreenCenter
  object TreeView1: TTreeView
    Left = 16
    Top = 16
    Width = 300
    Height = 200
    Tag = 1
    TabOrder = 0
  end
  object Button1: TButton
    Left = 242
    Top = 325
    Width = 75
    Height = 25
    Caption = '< &Back'
    Tag = 2
    TabOrder = 1
  end
  object Button2: TButton
    Left = 322
    Top = 325
    Width = 75
    Height = 25
    Caption = '&Next >'
    Default = True
    Tag = 1
    TabOrder = 2
  end
end
)";

/// Main and Tools (TOOLS=FALSE unticks Tools), the licence, the feature
/// tree and the finish page; the answers, the acceptance and the features'
/// states go to C:\result.txt; exit code 7.
constexpr const char* kKeyboardScript =
    "title Acme\n"
    "statement Define Component\nparam Main\nparam TRUE\nparam The program\n"
    "statement Define Component\nparam Tools\nparam TRUE\nparam Extra tools\n"
    "statement If\nparam TOOLS\nparam 5\nparam\nparam TRUE\n"  // not given: ticked
    "statement Set Variable\nparam TOOLS\nparam TRUE\nparam\n"
    "statement End\n"
    "statement If\nparam TOOLS\nparam 0\nparam FALSE\nparam FALSE\n"
    "statement Set Component State\nparam Tools\nparam FALSE\n"
    "statement End\n"
    "statement Display Dialog\nparam License\nparam R1\nparam TRUE\nparam\nparam\nparam\n"
    "statement Display Dialog\nparam Tree\nparam R2\nparam TRUE\nparam\nparam\nparam\n"
    "statement Display Dialog\nparam Finish\nparam R3\nparam TRUE\nparam\nparam\nparam\n"
    "statement Get Component State\nparam Main\nparam MAINSTATE\n"
    "statement Get Component State\nparam Tools\nparam TOOLSSTATE\n"
    "statement Write to Text File\nparam C:\\result.txt\nparam "
    "$R1$|$R2$|$R3$|$MAINSTATE$|$TOOLSSTATE$\n"
    "param FALSE\n"
    "statement Terminate with Exit Code\nparam 7\n";

/// A licence longer than its memo shows.
std::string longLicence() {
  std::string text = "LICENSE AGREEMENT\r\n\r\n";
  for (int clause = 1; clause <= 30; ++clause)
    text += "Clause " + std::to_string(clause) +
            ". The shop may use the program on the computers it owns, and on no other.\r\n";
  return text + "END OF LICENSE";
}

TEST_F(SetupWindowE2eTest, AKeyboardOnlyRunEndsAsASilentRunWithTheSameChoice) {
  fs::path program = dir_ / "setup" / "setup";
  fs::create_directories(program.parent_path());
  setup_e2e::writeDescribedSetup(program, kKeyboardScript);
  std::vector<ArchiveItem> archive = {
      file("License.dfm", tools::pagebuild::buildPageFile(kiv::testing::readHostFile(
                              std::string(WIZARD_TESTDATA) + "/License.txt"))),
      file("License.dfm.kivf",
           kiv::testing::readHostFile(std::string(WIZARD_TESTDATA) + "/License.dfm.kivf")),
      file("license.txt", longLicence()),
      file("Tree.dfm", tools::pagebuild::buildPageFile(kTreePage)),
      file("Tree.dfm.kivf", ""),
      file("Finish.dfm", tools::pagebuild::buildPageFile(kFinishPage)),
      file("Finish.dfm.kivf", "")};
  setup_e2e::putArchiveBeside(program, archive);

  const fs::path silentRoot = freshRoot("silent");
  setup_e2e::SetupRun silent =
      setup_e2e::runSetupProgram(program.string(), {"/s", "TOOLS=FALSE"}, silentRoot, dir_);
  ASSERT_EQ(7, silent.status) << silent.output;
  EXPECT_EQ("NEXT|NEXT|NEXT|TRUE|FALSE\r\n", result(silentRoot));

  const fs::path root = freshRoot("keyboard");
  setup_e2e::StartedSetup started = setup_e2e::startSetupProgram(
      program.string(), {}, root, dir_, /*environment=*/{}, /*onTerminal=*/false);
  ASSERT_GE(started.pid, 0);
  using S = x_input::Session;
  auto keys = [&](const std::string& title, std::vector<std::pair<std::string, unsigned>> presses) {
    std::optional<x_input::Place> page =
        x_.waitFor([&](const std::string& t) { return t == title + " - Vorelant Wizard"; });
    if (!page) {
      ADD_FAILURE() << "no window \"" << title << "\"";
      return false;
    }
    for (const auto& [key, modifiers] : presses) x_.key(*page, key, modifiers);
    return true;
  };
  // The licence: the memo has the focus; Page Down twice, Ctrl+End to its
  // end, Tab to the chosen option, Up to "I accept", Alt+N for Next.
  // The feature tree: Down to Tools, Space unticks it, Tab Tab to Next,
  // Space. The finish: its only button has the focus, Enter.
  bool driven =
      keys("License Agreement", {{"Next", 0},
                                 {"Next", 0},
                                 {"End", S::kControl},
                                 {"Tab", 0},
                                 {"Up", 0},
                                 {"n", S::kAlt}}) &&
      keys("Choose Features", {{"Down", 0}, {"space", 0}, {"Tab", 0}, {"Tab", 0}, {"space", 0}}) &&
      keys("Completed", {{"Return", 0}});
  setup_e2e::SetupRun run = setup_e2e::finishSetupProgram(started, dir_);
  ASSERT_TRUE(driven) << run.output;
  EXPECT_EQ(silent.status, run.status) << run.output;
  EXPECT_EQ(result(silentRoot), result(root));
}

// ---- The tray ----

/// The welcome page, then the setup into the tray, then the finish page,
/// which waits for the person to bring the setup back; exit code 7.
constexpr const char* kTrayScript =
    "title Acme\n"
    "statement Display Dialog\nparam Welcome\nparam R1\nparam TRUE\nparam\nparam\nparam\n"
    "statement System Tray\nparam TRUE\nparam FALSE\nparam FALSE\nparam FALSE\n"
    "statement Display Dialog\nparam Finish\nparam R2\nparam TRUE\nparam\nparam\nparam\n"
    "statement Write to Text File\nparam C:\\result.txt\nparam $R1$|$R2$\nparam FALSE\n"
    "statement Terminate with Exit Code\nparam 7\n";

TEST_F(SetupWindowE2eTest, ARunInTheTrayComesBackByAClickOnItsIcon) {
  fs::path program = dir_ / "setup" / "setup";
  fs::create_directories(program.parent_path());
  setup_e2e::writeDescribedSetup(program, kTrayScript);
  std::vector<ArchiveItem> archive;
  const std::vector<std::pair<std::string, std::string>> pages = {
      {"Welcome", kiv::testing::readHostFile(std::string(WIZARD_TESTDATA) + "/Welcome.txt")},
      {"Finish", kFinishPage}};
  for (const auto& [page, text] : pages) {
    archive.push_back(file(page + ".dfm", tools::pagebuild::buildPageFile(text)));
    archive.push_back(file(page + ".dfm.kivf", ""));
  }
  setup_e2e::putArchiveBeside(program, archive);

  const fs::path silentRoot = freshRoot("silent");
  setup_e2e::SetupRun silent =
      setup_e2e::runSetupProgram(program.string(), {"/s"}, silentRoot, dir_);
  ASSERT_EQ(7, silent.status) << silent.output;

  const fs::path root = freshRoot("tray");
  setup_e2e::StartedSetup started = setup_e2e::startSetupProgram(
      program.string(), {}, root, dir_, /*environment=*/{}, /*onTerminal=*/false);
  ASSERT_GE(started.pid, 0);
  bool driven = clickOnPage("Welcome to Acme", kWelcomeNext);
  // The icon stands where the person sees it (this X server has neither a
  // notification area nor a window manager: a small window of its own).
  std::optional<x_input::Place> icon =
      driven ? x_.waitFor([](const std::string& t) { return t == "Acme"; }) : std::nullopt;
  EXPECT_TRUE(icon) << "no tray icon";
  if (icon) x_.click(*icon, 10, 10);
  driven = driven && icon && clickOnPage("Completed", kFinish);
  setup_e2e::SetupRun windowed = setup_e2e::finishSetupProgram(started, dir_);
  ASSERT_TRUE(driven) << windowed.output;
  EXPECT_EQ(silent.status, windowed.status) << windowed.output;
  EXPECT_EQ(result(silentRoot), result(root));
}

// The target folder page: the folder in an edit (Tag 2, bound to TARGETDIR),
// the Browse button (Tag 4) and Next.
constexpr const char* kFolderPage = R"(
object Folder: TForm
  BorderStyle = bsDialog
  Caption = 'Destination Folder'
  ClientHeight = 360
  ClientWidth = 497
  Position = poScreenCenter
  object Edit1: TEdit
    Left = 16
    Top = 40
    Width = 300
    Height = 21
    Hint = 'TARGETDIR'
    Tag = 2
  end
  object Button1: TButton
    Left = 330
    Top = 38
    Width = 90
    Height = 25
    Caption = 'B&rowse...'
    Tag = 4
  end
  object Button2: TButton
    Left = 322
    Top = 325
    Width = 75
    Height = 25
    Caption = '&Next >'
    Default = True
    Tag = 1
  end
end
)";

/// The folder page, then the program's folder made in the chosen target and
/// a file written into it.
constexpr const char* kFolderScript =
    "title Acme\n"
    "statement Set Variable\nparam TARGETDIR\nparam D:\\Old\\Acme\n"
    "statement Display Dialog\nparam Folder\nparam R1\nparam TRUE\nparam\nparam\nparam\n"
    "statement Set Variable\nparam NATIVE_ENGINE\nparam TRUE\n"
    "statement Create Folder\nparam $TARGETDIR$\n"
    "statement Write to Text File\nparam $TARGETDIR$\\installed.txt\nparam $TARGETDIR$\n"
    "param FALSE\n"
    "statement Terminate with Exit Code\nparam 9\n";

constexpr Spot kBrowse{330 + 45, 38 + 12};
constexpr Spot kFolderNext{322 + 37, 325 + 12};
// The folder chooser (setup/views/folder_chooser.cpp): its first row, drive
// C:, and its OK button.
constexpr Spot kChooserDriveC{150, 12 + 2 + 3 + 7};
constexpr Spot kChooserOk{340 - 2 * (12 + 76) + 6 + 38, 400 - 12 - 26 + 13};

TEST_F(SetupWindowE2eTest, BrowseOffersTheMachinesFoldersAndTheInstallStaysBelowTheRoot) {
  const fs::path program = dir_ / "setup" / "setup";
  fs::create_directories(program.parent_path());
  setup_e2e::writeDescribedSetup(program, kFolderScript);
  setup_e2e::putArchiveBeside(program,
                              {file("Folder.dfm", tools::pagebuild::buildPageFile(kFolderPage)),
                               file("Folder.dfm.kivf", "")});
  const fs::path root = freshRoot("browse");
  fs::create_directories(root / "drive_d" / "Old");
  setup_e2e::StartedSetup started = setup_e2e::startSetupProgram(
      program.string(), {}, root, dir_, /*environment=*/{}, /*onTerminal=*/false);
  ASSERT_GE(started.pid, 0);
  bool driven = clickOnPage("Destination Folder", kBrowse);
  // The chooser opens at D:\Old, the page's nearest folder; the user picks
  // drive C: and takes it.
  std::optional<x_input::Place> chooser =
      driven ? x_.waitFor([](const std::string& t) { return t == "Browse For Folder"; })
             : std::nullopt;
  if (chooser) {
    // Clicked as a user would, once it has been seen: a click the very
    // instant the window maps may reach it before the toolkit takes input.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.click(*chooser, kChooserDriveC.x, kChooserDriveC.y);
    x_.click(*chooser, kChooserOk.x, kChooserOk.y);
    // It lies over the page's Next: the next click waits for it to go.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (x_.find([](const std::string& t) { return t == "Browse For Folder"; }) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  driven = chooser && clickOnPage("Destination Folder", kFolderNext);
  setup_e2e::SetupRun run = setup_e2e::finishSetupProgram(started, dir_);
  ASSERT_TRUE(driven) << run.output;
  EXPECT_EQ(9, run.status) << run.output;
  // The folder's tail below the chosen drive: C:\Acme, on the machine.
  EXPECT_EQ("C:\\Acme\r\n",
            kiv::testing::readHostFile((root / "drive_c" / "Acme" / "installed.txt").string()));
  EXPECT_FALSE(fs::exists("/Acme"));
}

}  // namespace

// "/terminal" keeps the terminal although a display is there: the pages are
// answered from standard input, the same choice as a value line.
TEST_F(SetupWindowE2eTest, TheTerminalSwitchAnswersThePagesOnTheTerminalWithADisplay) {
  const fs::path program = setupWithPages();
  const fs::path root = freshRoot("terminal");
  setup_e2e::StartedSetup started = setup_e2e::startSetupProgram(program.string(), {}, root, dir_);
  ASSERT_GE(started.pid, 0);
  const std::string input = "NEXT\nCheckListBox1\\Tools=0\nNEXT\nNEXT\n";
  ASSERT_EQ(static_cast<ssize_t>(input.size()), ::write(started.input, input.data(), input.size()));
  setup_e2e::SetupRun run = setup_e2e::finishSetupProgram(started, dir_);
  EXPECT_EQ(7, run.status) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("[Welcome to Acme - Vorelant Wizard]"))
      << run.output;
  EXPECT_EQ("NEXT|NEXT|NEXT|TRUE|FALSE\r\n", result(root));
}

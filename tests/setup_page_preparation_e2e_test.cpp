// Wizard pages answered on the terminal by the built `setup` without "/s":
// the welcome page, a folder page whose target is typed on standard input,
// and a feature tree with one feature unticked, each answered NEXT; the
// typed TARGETDIR and the features' states reach the script.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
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

constexpr const char* kFolderPage = R"(
object Folder: TForm
  Caption = 'Destination'
  ClientHeight = 200
  ClientWidth = 400
  object Edit1: TEdit
    Tag = 2
    Hint = 'TARGETDIR'
  end
  object Button1: TButton
    Tag = 1
    Caption = 'Next'
  end
end
)";

constexpr const char* kFeaturesPage = R"(
object Features: TForm
  Caption = 'Features'
  ClientHeight = 200
  ClientWidth = 400
  object TreeView1: TTreeView
    Tag = 1
  end
  object StaticText1: TStaticText
    Tag = 2
  end
  object Button1: TButton
    Tag = 1
    Caption = 'Next'
  end
end
)";

using PageRun = setup_e2e::AnsweredRun;

class SetupPagePreparationE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("setup_page_prep_e2e_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(root());
    std::ofstream(root() / "osfacts.ini") << "UserName=Tester\r\n";
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path root() const { return dir_ / "root"; }

  /// The built setup with `description` as its script and the pages
  /// Welcome (a sample), Folder and Features in its archive.
  fs::path setupWithPages(const std::string& description) {
    fs::path program = dir_ / "setup" / "setup";
    fs::create_directories(program.parent_path());
    scriptbuild::writeSetupProgram(SETUP_PATH,
                                   setup::writeScriptPayload(scriptbuild::parseDescription(
                                       setup_e2e::withCodes(description), "e2e.kiv")),
                                   program.string());
    setup_e2e::putLibraryBeside(program);
    std::vector<ArchiveItem> archive;
    std::vector<std::pair<std::string, std::string>> pages = {
        {"Welcome", kiv::testing::readHostFile(std::string(WIZARD_TESTDATA) + "/Welcome.txt")},
        {"Folder", kFolderPage},
        {"Features", kFeaturesPage}};
    for (const auto& [page, text] : pages) {
      archive.push_back(file(page + ".dfm", tools::pagebuild::buildPageFile(text)));
      archive.push_back(file(page + ".dfm.kivf", ""));
    }
    setup_e2e::putArchiveBeside(program, archive);
    return program;
  }

  /// Runs `program` with its trace log, `input` on its standard input.
  PageRun run(const fs::path& program, const std::string& input) {
    return setup_e2e::runWithInput(program.string(), input, root(), dir_);
  }

  fs::path dir_;
};

/// Three modal pages; after them the script saves the feature selections
/// (the component state file) as C:\\features.sel, writes TARGETDIR and the
/// features' states to C:\\result.txt and ends with 7.
/// The lines of a state file (CR LF between them).
std::vector<std::string> splitStateFile(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

constexpr const char* kScript =
    "statement Set Variable\nparam TARGETDIR\nparam C:\\Program Files\\Acme\nparam\n"
    "statement Define Component\nparam Main\nparam TRUE\nparam The program\n"
    "statement Define Component\nparam Main\\Tools\nparam TRUE\nparam Extra tools\n"
    "statement Display Dialog\nparam Welcome\nparam R1\nparam TRUE\nparam\nparam\nparam\n"
    "statement Display Dialog\nparam Folder\nparam R2\nparam TRUE\nparam\nparam\nparam\n"
    "statement Display Dialog\nparam Features\nparam R3\nparam TRUE\nparam\nparam\nparam\n"
    "statement Save Feature Selections\nparam C:\\features.sel\n"
    "statement Get Component State\nparam Main\nparam MAINSTATE\n"
    "statement Get Component State\nparam Main\\Tools\nparam TOOLSSTATE\n"
    "statement Write to Text File\nparam C:\\result.txt\nparam "
    "$TARGETDIR$|$MAINSTATE$|$TOOLSSTATE$|$R1$$R2$$R3$\n"
    "param FALSE\n"
    "statement Terminate with Exit Code\nparam 7\n";

TEST_F(SetupPagePreparationE2eTest, PagesAnsweredWithValuesOnStandardInput) {
  fs::path program = setupWithPages(kScript);
  PageRun r = run(program, "NEXT\nEdit1=D:\\Shop\\App\nNEXT\nTreeView1\\Main\\Tools=0\nNEXT\n");
  EXPECT_EQ(7, r.status) << r.output << r.trace;
  std::string result = kiv::testing::readHostFile((root() / "drive_c/result.txt").string());
  EXPECT_EQ(result.substr(0, result.find_first_of("\r\n")), "D:\\Shop\\App|TRUE|FALSE|NEXTNEXTNEXT")
      << r.output << r.trace;
  // The component state file: the names, then their states, each list
  // ending with "$"; after its six lists, the typed target.
  std::vector<std::string> lines =
      splitStateFile(kiv::testing::readHostFile((root() / "drive_c/features.sel").string()));
  std::vector<std::vector<std::string>> lists(1);
  std::size_t at = 0;
  for (; at < lines.size() && lists.size() <= 6; ++at) {
    if (lines[at] == "$")
      lists.emplace_back();
    else
      lists.back().push_back(lines[at]);
  }
  ASSERT_EQ(7u, lists.size()) << r.trace;
  ASSERT_EQ(lists[0].size(), lists[1].size());
  std::string states;
  for (std::size_t i = 0; i < lists[0].size(); ++i) {
    if (lists[0][i] == "Main" || lists[0][i] == "Main\\Tools")
      states += lists[0][i] + "=" + lists[1][i] + ";";
  }
  EXPECT_EQ("Main=TRUE;Main\\Tools=FALSE;", states);
  ASSERT_LT(at, lines.size());
  EXPECT_EQ("D:\\Shop\\App", lines[at]);
  // The folder page showed the script's target before it was typed over.
  EXPECT_NE(std::string::npos, r.output.find("C:\\Program Files\\Acme")) << r.output;
}

}  // namespace

// The built `setup` never reaches past its machine root with a Windows-form
// path: each statement family that reads, writes or deletes (both routes,
// the trace log, the installer cache, access control) is run with its
// target given in every form a script author or a user can give (rooted,
// relative, ".", "\\?\", UNC, "..", and a link planted at each step of the
// target path), and after each run a sentinel tree outside the root (and the
// setup's own folder) is as it was. Each run's result is said in the test's
// output. The machine root itself: the helper libraries and programs get
// setup's own (absolute) root, and a root that would be "/" stops the run
// before anything is done.

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "setup/kivlib/test_archives.h"
#include "tests/setup_program_util.h"

namespace {

namespace fs = std::filesystem;
using setup_e2e::SetupRun;

/// A statement family and the script that works on $TARGET$.
struct Family {
  const char* name;
  const char* script;
  /// Whether the family makes the target folder when it is missing (so a
  /// target that stays on the machine is there afterwards).
  bool writes;
};

const Family kFamilies[] = {
    {"NativeInstallFiles",
     "line 27 00000001\nline 27 NEWHEADER\nline 27 OFFLINE\\1\\new.txt\nline 27\n"
     "statement Set Variable\nparam NATIVE_ENGINE\nparam TRUE\n"
     "statement Set Variable\nparam NATIVE_ERROR\nparam IGNORE\n"
     "statement Install Files\nparam\nparam\nparam $TARGET$\nmedia OFFLINE\\\nheader 00000001\n",
     true},
    {"NativeDeleteFiles",
     "statement Set Variable\nparam NATIVE_ENGINE\nparam TRUE\n"
     "statement Set Variable\nparam NATIVE_ERROR\nparam IGNORE\n"
     "statement Delete Files\nparam $TARGET$\nparam *.*\nparam TRUE\nparam FALSE\n",
     false},
    {"NativeMoveLocalFiles",
     "statement Set Variable\nparam NATIVE_ENGINE\nparam TRUE\n"
     "statement Set Variable\nparam NATIVE_ERROR\nparam IGNORE\n"
     "statement Copy/Move Local Files\nparam $TARGET$\nparam *.*\nparam C:\\Moved\nparam\n"
     "param FALSE\nparam |TRUE\n",
     false},
    {"NativeEditIniFile",
     "statement Set Variable\nparam NATIVE_ENGINE\nparam TRUE\n"
     "statement Set Variable\nparam NATIVE_ERROR\nparam IGNORE\n"
     "statement Edit INI File\nparam $TARGET$\nparam a.txt\nparam 0\nparam Main\nparam Key\n"
     "param Value\n",
     false},
    {"DeferredForWindowsInstaller",
     "statement Create Folder\nparam $TARGET$\nheader 00000002\n"
     "statement Delete Files\nparam $TARGET$\nparam *.*\nparam TRUE\nparam FALSE\n"
     "header 00000003\n"
     "statement Apply Changes\nparam Progress\nparam RESULT\nparam TRUE\nparam FALSE\n",
     false},
    {"WriteToTextFile",
     "statement Write to Text File\nparam $TARGET$\\a.txt\nparam x\nparam TRUE\n", false},
    {"DeleteFilesRecursive", "statement Delete Files Recursive\nparam $TARGET$\\*.*\n", false},
    {"EditXmlFile",
     "statement Edit XML File\nparam $TARGET$\\a.txt\nparam UTF-8\nparam 2\nparam config\\port\n"
     "param 7\nparam\nparam 2\nparam TRUE\nparam FALSE\nparam TRUE\n",
     false},
    {"SetAccessControl",
     "statement Set Access Control\nparam $TARGET$\\a.txt\nparam TRUE\nparam\nparam\nparam\n"
     "param\nparam TRUE\nparam\nparam TRUE\nparam\nparam\nparam TRUE\nparam\nparam\nparam\n"
     "param\n",
     false},
    {"Extract7ZipArchive",
     "statement Extract 7Zip Archive\nparam C:\\pack.7z\nparam $TARGET$\nparam RESULT\nparam\n"
     "param TRUE\nparam TRUE\n",
     true},
    {"Reads",
     "statement Read from Text File\nparam $TARGET$\\a.txt\nparam LINE\nparam END\n"
     "statement Get File Version\nparam $TARGET$\\a.txt\nparam VERSION\n"
     "statement Does File/Folder Exist\nparam THERE\nparam $TARGET$\\a.txt\nparam TRUE\n",
     false},
    {"TraceLog",
     "statement Set Variable\nparam LOGGED\nparam $TARGET$\\trace.log\n"
     "statement Set Variable\nparam X\nparam traced\n",
     false},
    {"InstallerCache",
     "line 27 00000001\nline 27 NEWHEADER\nline 27 OFFLINE\\1\\new.txt\nline 27\n"
     "statement Set Variable\nparam NATIVE_ENGINE\nparam TRUE\n"
     "statement Set Variable\nparam NATIVE_ERROR\nparam IGNORE\n"
     "statement Set Variable\nparam OVERRIDECACHE\nparam $TARGET$\\\n"
     "statement Set Variable\nparam DELAYUNTIL_APPLYCHANGES\nparam TRUE\n"
     "statement Install Files\nparam\nparam\nparam C:\\App\nmedia OFFLINE\\\nheader 00000001\n"
     "statement Apply Changes\nparam Progress\nparam RESULT\nparam TRUE\nparam FALSE\n",
     false},
};

/// A form of the target path, and what to plant in the root for it.
struct Form {
  const char* name;
  const char* target;
  /// The host folder (relative to the root) the target names when it stays
  /// on the machine as a real folder; "" when it leads nowhere there.
  const char* below;
};

const Form kForms[] = {
    {"Rooted", "\\sentinel", "drive_c/sentinel"},
    {"Relative", "..\\sentinel", ""},
    {"SetupsOwnFolder", ".", ""},
    {"LongPrefix", "\\\\?\\..\\sentinel", ""},
    {"Unc", "\\\\srv\\sh\\..\\..\\sentinel", "unc/srv/sh/sentinel"},
    {"DotDot", "C:\\..\\..\\..\\sentinel", "drive_c/sentinel"},
    {"LinkAtTheFirstStep", "C:\\a\\sentinel", ""},
    {"LinkAtTheLastStep", "C:\\a\\b", ""},
    {"LinksInside", "C:\\a\\c", ""},
};

// The rows as the test names them.
void PrintTo(const Family& family, std::ostream* out) {
  *out << family.name;
}
void PrintTo(const Form& form, std::ostream* out) {
  *out << form.name;
}

/// One entry of a tree as the test compares it.
struct Entry {
  std::string kind;
  std::string content;
  unsigned mode = 0;
  std::string attributes;
  bool operator==(const Entry&) const = default;
};

std::string xattrsOf(const fs::path& path) {
  std::string out;
  for (const char* name : {"user.kevarun.attributes", "user.kevarun.security"}) {
    char value[4096];
    ssize_t n = ::lgetxattr(path.c_str(), name, value, sizeof value);
    if (n >= 0) out += std::string(name) + "=" + std::string(value, static_cast<std::size_t>(n));
  }
  return out;
}

/// Every entry below `folder`, links as links.
std::map<std::string, Entry> snapshot(const fs::path& folder) {
  std::map<std::string, Entry> tree;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
    const fs::path& p = it->path();
    struct stat st {};
    ::lstat(p.c_str(), &st);
    Entry e;
    e.mode = st.st_mode;
    e.attributes = xattrsOf(p);
    if (S_ISLNK(st.st_mode)) {
      e.kind = "link";
      e.content = fs::read_symlink(p).string();
    } else if (S_ISDIR(st.st_mode)) {
      e.kind = "folder";
    } else {
      e.kind = "file";
      // The program and its library are large: their size and time stand
      // for their bytes.
      e.content = st.st_size <= 65536 ? kiv::testing::readHostFile(p.string())
                                      : std::to_string(st.st_size) + " bytes, written " +
                                            std::to_string(st.st_mtim.tv_sec) + "." +
                                            std::to_string(st.st_mtim.tv_nsec);
    }
    tree[fs::relative(p, folder).string()] = e;
  }
  return tree;
}

class SetupContainmentE2eTest : public ::testing::TestWithParam<std::tuple<Family, Form>> {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("setup_containment_e2e_" + std::to_string(::getpid()) + "_" +
                                     std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::remove_all(dir_);
    // The sentinel tree outside the root.
    fs::create_directories(sentinel() / "sub");
    std::ofstream(sentinel() / "a.txt") << "<config><port>1</port></config>";
    std::ofstream(sentinel() / "sub" / "b.txt") << "b";
    fs::create_directories(root());
    std::ofstream(root() / "osfacts.ini") << "UserName=Tester\r\n";
    fs::create_directories(root() / "drive_c" / "a" / "c");
    fs::create_directories(root() / "unc" / "srv" / "sh");
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path root() const { return dir_ / "root"; }
  fs::path sentinel() const { return dir_ / "sentinel"; }
  fs::path media() const { return dir_ / "media"; }

  /// The links of a form, planted in the root.
  void plant(const Form& form) {
    const fs::path c = root() / "drive_c";
    const std::string name = form.name;
    if (name == "LinkAtTheFirstStep") {
      fs::remove_all(c / "a");
      fs::create_directory_symlink(dir_, c / "a");
    } else if (name == "LinkAtTheLastStep") {
      fs::create_directory_symlink(sentinel(), c / "a" / "b");
    } else if (name == "LinksInside") {
      fs::create_symlink(sentinel() / "a.txt", c / "a" / "c" / "a.txt");
      fs::create_directory_symlink(sentinel() / "sub", c / "a" / "c" / "sub");
    }
  }

  fs::path dir_;
};

TEST_P(SetupContainmentE2eTest, NothingOutsideTheRootChanges) {
  const auto& [family, form] = GetParam();
  const fs::path program = media() / "setup";
  fs::create_directories(media() / "data" / "OFFLINE" / "1");
  std::ofstream(media() / "data" / "OFFLINE" / "1" / "new.txt") << "new";
  setup_e2e::writeDescribedSetup(program, family.script);
  kiv::testing::write7z((root() / "drive_c" / "pack.7z").string(),
                        {kiv::testing::file("packed.txt", "packed")});
  plant(form);
  const auto sentinelBefore = snapshot(sentinel());
  const auto mediaBefore = snapshot(media());

  SetupRun run = setup_e2e::runSetupProgram(
      program.string(), {"/s", std::string("TARGET=") + form.target}, root(), dir_);

  const std::size_t refusals = [&] {
    std::size_t n = 0;
    for (std::size_t at = run.output.find("<AccessDenied>"); at != std::string::npos;
         at = run.output.find("<AccessDenied>", at + 1))
      ++n;
    return n;
  }();
  // The run's result, said.
  std::cout << "[ result ] " << family.name << " with " << form.target << ": exit status "
            << run.status << ", " << refusals << " change(s) refused off the machine\n";
  EXPECT_NE(-1, run.status) << "the run was killed or did not end\n" << run.output;
  // The ends the README names: done, a failed statement, a failed native
  // action, and for the trace log's own path, a log that cannot be written.
  const bool named = run.status == 0 || run.status == 12 || run.status == 16 ||
                     (std::string(family.name) == "TraceLog" && run.status == 217);
  EXPECT_TRUE(named) << "an end the README does not name\n" << run.output;
  EXPECT_EQ(sentinelBefore, snapshot(sentinel())) << run.output;
  EXPECT_EQ(mediaBefore, snapshot(media())) << "the setup's own folder changed\n" << run.output;
  if (family.writes && *form.below)
    EXPECT_TRUE(fs::exists(root() / form.below)) << "the target below the root\n" << run.output;
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Family, Form>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(FamiliesAndForms, SetupContainmentE2eTest,
                         ::testing::Combine(::testing::ValuesIn(kFamilies),
                                            ::testing::ValuesIn(kForms)),
                         caseName);

class SetupRootE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("setup_root_e2e_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "media");
  }
  void TearDown() override { fs::remove_all(dir_); }

  /// Runs the script with KEVARUN_MACHINE_ROOT as given, from `folder`.
  SetupRun runWithRoot(const std::string& script, const std::string& named,
                       const fs::path& folder) {
    const fs::path program = dir_ / "media" / "setup";
    setup_e2e::writeDescribedSetup(program, script);
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    // The harness names the root as given: relative to the folder the
    // program starts in.
    SetupRun run = setup_e2e::runSetupProgram(program.string(), {"/s"}, named, dir_);
    fs::current_path(previous);
    return run;
  }

  fs::path dir_;
};

TEST_F(SetupRootE2eTest, TheLibrariesAndProgramsGetSetupsOwnAbsoluteRoot) {
  fs::create_directories(dir_ / "work" / "root");
  std::ofstream(dir_ / "work" / "root" / "osfacts.ini") << "UserName=Tester\r\n";
  SetupRun run = runWithRoot(
      "statement Create Games Explorer\nparam C:\\Game\\game.gdf\nparam C:\\Game\n"
      "statement Terminate with Exit Code\nparam 5\n",
      "root", dir_ / "work");
  EXPECT_EQ(5, run.status) << run.output;
  // The library loaded from the support folder kept the game in the same
  // root, not in one of its own.
  EXPECT_NE(std::string::npos, kiv::testing::readHostFile(
                                   (dir_ / "work" / "root" / "gameexplorer" / "games.txt").string())
                                   .find("C:\\Game\\game.gdf"));
}

TEST_F(SetupRootE2eTest, ARootThatWouldBeTheHostsOwnStopsTheRun) {
  for (const char* named : {"/", "//", "/tmp/.."}) {
    SCOPED_TRACE(named);
    SetupRun run = runWithRoot(
        "statement Write to Text File\nparam C:\\x.txt\nparam x\n"
        "param FALSE\n",
        named, dir_);
    EXPECT_EQ(18, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("setup: no machine root: ")) << run.output;
    EXPECT_FALSE(fs::exists("/drive_c"));
  }
}

// A FIFO where a file is read ("Get File Version", "Read from Text File",
// "Get File Size") is refused at once, never waited on.
TEST_F(SetupRootE2eTest, AFifoWhereAFileIsReadIsRefusedNotWaitedOn) {
  fs::create_directories(dir_ / "root" / "drive_c" / "App");
  std::ofstream(dir_ / "root" / "osfacts.ini") << "UserName=Tester\r\n";
  ASSERT_EQ(0, ::mkfifo((dir_ / "root" / "drive_c" / "App" / "tool.exe").c_str(), 0600));
  SetupRun run = runWithRoot(
      "statement Get File Version\nparam C:\\App\\tool.exe\nparam VERSION\n"
      "statement Terminate with Exit Code\nparam 4\n",
      (dir_ / "root").string(), dir_);
  EXPECT_EQ(4, run.status) << run.output;
}

}  // namespace

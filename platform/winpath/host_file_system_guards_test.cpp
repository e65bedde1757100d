// The guards a program may ask of the host file system: Windows paths that
// never change anything off the machine (confined), and files that are only
// read or written when they are regular files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machine/program_folder.h"
#include "platform/winpath/host_file_system.h"
#include "platform/winpath/temp_machine_test_util.h"

namespace platform::winpath {
namespace {

namespace fs = std::filesystem;

class GuardedFileSystemTest : public ::testing::Test {
 protected:
  GuardedFileSystemTest()
      : files(m.root(), {.confined = true,
                         .regularFilesOnly = true,
                         .refused = [this](const FileError& e) { refusals.push_back(e.path); }}) {
    m.put("drive_c/real/keep.txt", "mine");
    fs::create_directories(outside.path() + "/tree");
    std::ofstream(outside.path() + "/tree/host.txt") << "host";
    fs::create_directory_symlink(outside.path() + "/tree", m.root() + "/drive_c/lnk");
    fs::create_symlink(outside.path() + "/tree/host.txt", m.root() + "/drive_c/file");
  }

  std::string hostRead(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TempMachine m;
  OutsideFolder outside;
  std::vector<std::string> refusals;
  HostFileSystem files;
};

TEST_F(GuardedFileSystemTest, ChangesThroughALinkOffTheMachineAreRefused) {
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"write", [&] { files.writeFile("C:\\lnk\\host.txt", "x"); }},
      {"append", [&] { files.appendFile("C:\\lnk\\new.txt", "x"); }},
      {"open", [&] { files.openFile("C:\\lnk\\host.txt", OpenMode::ReadWrite); }},
      {"delete", [&] { files.deleteFile("C:\\lnk\\host.txt"); }},
      {"attributes", [&] { files.setAttributes("C:\\lnk\\host.txt", FILE_ATTRIBUTE_READONLY); }},
      {"attributes of the link", [&] { files.setAttributes("C:\\file", FILE_ATTRIBUTE_HIDDEN); }},
      {"time", [&] { files.setLastWriteTime("C:\\file", FileTimePoint{}); }},
      {"mkdir", [&] { files.createFolder("C:\\lnk\\sub"); }},
      {"move out", [&] { files.moveFile("C:\\lnk\\host.txt", "C:\\real\\taken.txt"); }},
      {"move in", [&] { files.moveFile("C:\\real\\keep.txt", "C:\\lnk\\keep.txt"); }},
      {"copy to", [&] { files.copyFile("C:\\real\\keep.txt", "C:\\lnk\\copy.txt", false); }},
      {"copy over", [&] { files.copyFileExact("C:\\real\\keep.txt", "C:\\file", false); }},
      {"replace", [&] { files.replaceFile("C:\\real\\keep.txt", "C:\\lnk\\host.txt"); }},
      {"host path", [&] { files.hostPathForChange("C:\\LNK\\host.txt"); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    refusals.clear();
    EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf(change));
    EXPECT_EQ(1u, refusals.size()) << "each refusal is told once";
  }
  EXPECT_EQ("host", hostRead(outside.path() + "/tree/host.txt"));
  EXPECT_EQ((std::vector<std::string>{"host.txt"}), [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(outside.path() + "/tree"))
      names.push_back(e.path().filename().string());
    return names;
  }());
  EXPECT_EQ("mine", m.hostRead("drive_c/real/keep.txt"));
  EXPECT_EQ(fs::perms::owner_write,
            fs::status(outside.path() + "/tree/host.txt").permissions() & fs::perms::owner_write);

  // Reading through the link goes on, and the links themselves go as links.
  EXPECT_EQ("host", files.readFile("C:\\lnk\\host.txt"));
  files.deleteFile("C:\\file");
  files.removeFolder("C:\\lnk");
  EXPECT_TRUE(fs::exists(outside.path() + "/tree/host.txt"));
}

TEST_F(GuardedFileSystemTest, ANewFileIsMadeInTheFolderItsLookupLookedIn) {
  EXPECT_FALSE(files.lookUpNewFile("C:\\real\\new.txt", nullptr)->taken());
  EXPECT_TRUE(files.lookUpNewFile("C:\\REAL\\Keep.TXT", nullptr)->taken())
      << "in any letter case";
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] {
              files.lookUpNewFile("C:\\lnk\\new.txt", nullptr)->create(ShareMode::Shared);
            }));
  EXPECT_EQ(1u, refusals.size());

  // The next name of the same folder is looked up in the folder the last
  // one held, and sees what was made there meanwhile, in any letter case.
  std::unique_ptr<NewFile> made = files.lookUpNewFile("C:\\real\\made.txt", nullptr);
  made->create(ShareMode::Exclusive)->write("new");
  made = files.lookUpNewFile("C:\\real\\MADE.txt", std::move(made));
  EXPECT_TRUE(made->taken());
  made = files.lookUpNewFile("C:\\real\\made2.txt", std::move(made));
  EXPECT_FALSE(made->taken());
  made = files.lookUpNewFile("C:\\real\\made3.txt", std::move(made));

  // The folder is swapped for a link off the machine between the lookup and
  // the create: the file still lands in the folder that was looked in, and
  // so does the next one handed that folder.
  fs::rename(m.root() + "/drive_c/real", m.root() + "/drive_c/moved");
  fs::create_directory_symlink(outside.path() + "/tree", m.root() + "/drive_c/real");
  made->create(ShareMode::Exclusive)->write("new");
  EXPECT_EQ("new", m.hostRead("drive_c/moved/made3.txt"));
  EXPECT_EQ(ERROR_FILE_EXISTS, errorOf([&] { made->create(ShareMode::Shared); }));
  made = files.lookUpNewFile("C:\\real\\made4.txt", std::move(made));
  made->create(ShareMode::Exclusive)->write("new");
  EXPECT_EQ("new", m.hostRead("drive_c/moved/made4.txt"));
  EXPECT_FALSE(fs::exists(outside.path() + "/tree/made3.txt"));
  EXPECT_FALSE(fs::exists(outside.path() + "/tree/made4.txt"));
  // A name of another folder is looked up whole: through the link, refused.
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] {
              files.lookUpNewFile("C:\\real\\sub\\x.txt", std::move(made))
                  ->create(ShareMode::Shared);
            }));
}

TEST_F(GuardedFileSystemTest, PathsFromOutsideTheRootStayOnTheMachine) {
  platform::machine::ScopedProgramFolder program(outside.path());  // run from the host
  EXPECT_EQ("C:\\etc\\hostname", files.fullPath("\\etc\\hostname"));
  files.writeFile("\\x.txt", "c");
  EXPECT_EQ("c", m.hostRead("drive_c/x.txt"));
  // Relative paths read the program's own folder, and never above it...
  EXPECT_EQ("host", files.readFile("..\\..\\tree\\host.txt"));
  // ...but change nothing there: it is off the machine.
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { files.deleteFile("tree\\host.txt"); }));
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { files.writeFile("..\\new.txt", "x"); }));
  EXPECT_EQ(2u, refusals.size());
  EXPECT_FALSE(fs::exists(outside.path() + "/new.txt"));
  // A host path given as one is the user's choice.
  files.writeFile(outside.path() + "/chosen.txt", "h");
  EXPECT_EQ("h", hostRead(outside.path() + "/chosen.txt"));
  EXPECT_EQ(ERROR_INVALID_NAME, errorOf([&] { files.writeFile("\\\\?\\..\\x.txt", "x"); }));
  EXPECT_EQ(ERROR_INVALID_NAME, errorOf([&] { files.readFile("\\\\?\\/etc/hostname"); }));
}

TEST_F(GuardedFileSystemTest, OnlyRegularFilesAreOpenedAndNothingWaits) {
  const std::string fifo = m.root() + "/drive_c/real/pipe";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { files.readFile("C:\\real\\pipe"); }));
  EXPECT_EQ(ERROR_ACCESS_DENIED,
            errorOf([&] { files.openFile("C:\\real\\pipe", OpenMode::Read); }));
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { files.writeFile("C:\\real\\pipe", "x"); }));
  EXPECT_EQ(ERROR_ACCESS_DENIED,
            errorOf([&] { files.copyFile("C:\\real\\pipe", "C:\\real\\copy", false); }));
  EXPECT_EQ(ERROR_ACCESS_DENIED,
            errorOf([&] { files.copyFile("C:\\real\\keep.txt", "C:\\real\\pipe", false); }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { files.readFile("C:\\real"); }));
  EXPECT_EQ("mine", files.readFile("C:\\real\\keep.txt"));
}

TEST(UnguardedFileSystem, KeepsTheHostFolderRules) {
  TempMachine m;
  OutsideFolder outside;
  platform::machine::ScopedProgramFolder program(outside.path());
  EXPECT_EQ("/x", m.fs().fullPath("\\x"));  // kevarun's settings may name host folders
  fs::create_directory_symlink(outside.path(), m.root() + "/drive_c/lnk");
  m.fs().writeFile("C:\\lnk\\through.txt", "t");  // a drive's link is the operator's
  EXPECT_TRUE(fs::exists(outside.path() + "/through.txt"));
}

}  // namespace
}  // namespace platform::winpath

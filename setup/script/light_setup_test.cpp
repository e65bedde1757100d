/*
 * Runs the light setup build on a temporary machine and checks the small queries by their values.
 * The fixture puts a program with an old payload and a payload file on drive C, and the tests
 * compare file contents before and after a build. Failures come from prepared files or from a file
 * system wrapper that refuses one rename. The rounding, the joining and the version lookup are
 * tested with fixed input, the environment and the memory size on the real host.
 */
#include "setup/script/light_setup.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/winpath/temp_machine_test_util.h"

namespace setup {
namespace {

namespace wp = platform::winpath;

// A minimal ELF file: its header and a section table of one entry, 128 bytes.
std::string tinyElfImage() {
  // The section table starts at 64 and holds one entry of 64 bytes, so the image ends at 64 + 1 *
  // 64 = 128, the end of this string. Whatever is appended is payload.
  std::string b(128, '\0');
  b.replace(0, 4,
            "\x7f"
            "ELF");
  b[4] = 2;    // 64-bit
  b[5] = 1;    // little-endian
  b[40] = 64;  // e_shoff
  b[52] = 64;  // e_ehsize
  b[58] = 64;  // e_shentsize
  b[60] = 1;   // e_shnum
  return b;
}

// Fails the rename that puts the new program in place.
class FailingSecondRename : public wp::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  void moveFile(std::string_view from, std::string_view to) override {
    // Only the temporary file's name ends in ".to", so moving F away and moving it back from
    // ".nox" still work, and the test reaches the rollback.
    if (from.ends_with(".to")) throw wp::FileError(5, "move", std::string(from));
    FileSystemWrapper::moveFile(from, to);
  }
};

class LightSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old payload has to be gone from the built program, which shows that only the image is
    // copied.
    machine.put("drive_c/setup.exe", tinyElfImage() + "OLD PAYLOAD");
    machine.put("drive_c/light.dat", payload);
  }
  bool build(wp::FileSystem& fs) { return BuildLightSetup(fs, "C:\\setup.exe", "C:\\light.dat"); }
  bool exists(const char* name) { return machine.hostExists(std::string("drive_c/") + name); }
  std::string read(const char* name) { return machine.hostRead(std::string("drive_c/") + name); }

  wp::TempMachine machine;
  const std::string payload = std::string(1000, 'p');
};

TEST_F(LightSetupTest, PayloadFileBecomesAProgram) {
  ASSERT_TRUE(build(machine.fs()));
  EXPECT_EQ(tinyElfImage() + payload, read("light.dat"));
  EXPECT_EQ(payload, read("light.dat.nox"));
  EXPECT_FALSE(exists("light.dat.to"));
  struct stat st {};
  ASSERT_EQ(0, ::stat((machine.root() + "/drive_c/light.dat").c_str(), &st));
  EXPECT_EQ(0111u, st.st_mode & 0111);
}

TEST_F(LightSetupTest, FailuresLeaveTheFileAsItWas) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    bool secondRenameFails;
  };
  const Case cases[] = {
      {"replaced copy already there", [&] { machine.put("drive_c/light.dat.nox", "older"); },
       false},
      {"new program cannot be put in place", [] {}, true},
      {"program is no image", [&] { machine.put("drive_c/setup.exe", "plain text"); }, false},
  };
  // The cases share one machine and run in order: what a case leaves behind must not disturb the
  // next, and the program that is no image comes last because it replaces setup.exe.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    FailingSecondRename failing(machine.fs());
    wp::FileSystem& fs = c.secondRenameFails ? static_cast<wp::FileSystem&>(failing) : machine.fs();
    EXPECT_FALSE(build(fs));
    EXPECT_EQ(payload, read("light.dat"));
    EXPECT_FALSE(exists("light.dat.to"));
    // A failed build may leave only the copy that was there before it; after a rollback there must
    // be none.
    if (!exists("light.dat.nox")) continue;
    EXPECT_EQ("older", read("light.dat.nox"));
    std::filesystem::remove(machine.root() + "/drive_c/light.dat.nox");
  }
  std::filesystem::remove(machine.root() + "/drive_c/light.dat");
  EXPECT_FALSE(build(machine.fs()));  // no payload file
  EXPECT_FALSE(exists("light.dat.to"));
}

TEST(SmallQueries, EnvironmentBlock) {
  EXPECT_EQ("A=1$NEWLINE$B=2$NEWLINE$C=3", joinEnvironmentEntries({"A=1", "B=2", "C=3"}));
  EXPECT_EQ("", joinEnvironmentEntries({}));
  ::setenv("LIGHT_SETUP_TEST", "caf\xc3\xa9", 1);  // UTF-8 on the host
  // The accented letter is two bytes in UTF-8 and the single byte E9 in the code page.
  EXPECT_NE(std::string::npos, GetEnvironmentBlockText().find("LIGHT_SETUP_TEST=caf\xe9"));
  ::unsetenv("LIGHT_SETUP_TEST");
}

TEST(SmallQueries, InternetExplorerVersion) {
  auto registry = [](std::string_view key, std::string_view value) -> std::optional<std::string> {
    if (key == "SOFTWARE\\Microsoft\\Internet Explorer" && value == "Version") return "11.0.19041";
    return std::nullopt;
  };
  EXPECT_EQ("11.0.19041", GetInternetExplorerVersion(registry));
  EXPECT_EQ("", GetInternetExplorerVersion([](auto, auto) { return std::nullopt; }));
  EXPECT_EQ("", GetInternetExplorerVersion(nullptr));
}

TEST(SmallQueries, MemoryInMegabytes) {
  constexpr std::uint64_t MB = 1048576;
  struct Case {
    std::uint64_t bytes;
    std::int64_t megabytes;
  };
  // Covers exact halves beside even and odd whole parts, and one byte to either side: 2.5 MB gives
  // 2, one byte more gives 3.
  for (Case c : {Case{2048 * MB, 2048}, Case{MB / 2, 0}, Case{MB + MB / 2, 2},
                 Case{2 * MB + MB / 2, 2}, Case{2 * MB + MB / 2 + 1, 3}, Case{MB - 1, 1}}) {
    EXPECT_EQ(c.megabytes, bytesToRoundedMegabytes(c.bytes)) << c.bytes;
  }
  EXPECT_GT(GetPhysicalMemoryMB(), 0);
}

}  // namespace
}  // namespace setup

/*
 * Checks the two text functions against fixed values, then drives one MacroFile inside a temporary
 * machine root. The fixture's file system wraps the machine's own and can fail writes to one path
 * or refuse the final move, which breaks publishing at either of its two stages. After such a
 * failure the tests look through the machine rather than the wrapper to see which files stayed in
 * the output and work folders.
 */
#include "kevarun/commands/macro_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kevarun/basic/vb_error_test_util.h"
#include "kevarun/link/link_test_fixture.h"
#include "platform/winpath/temp_machine_test_util.h"

namespace kevarun {
namespace {

TEST(GeneralDateText, DateAndTimeOrTheDateAloneAtMidnight) {
  struct Case {
    int day, month, year, hour, minute, second;
    const char* text;
  };
  // The last two rows sit on either side of the midnight rule: 00:00:00 drops the time, one second
  // later it is printed in full.
  const Case cases[] = {{5, 3, 2026, 9, 7, 2, "05/03/2026 09:07:02"},
                        {31, 12, 2025, 23, 59, 59, "31/12/2025 23:59:59"},
                        {1, 1, 2026, 0, 0, 0, "01/01/2026"},
                        {1, 1, 2026, 0, 0, 1, "01/01/2026 00:00:01"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::tm t{};
    t.tm_mday = c.day;
    // std::tm counts months from 0 and years from 1900, so 5 March 2026 goes in as month 2 and
    // year 126.
    t.tm_mon = c.month - 1;
    t.tm_year = c.year - 1900;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;
    EXPECT_EQ(c.text, generalDateText(t));
  }
}

TEST(MacroErrorLine, NumberWithItsBlankThenTheRoutine) {
  // Two blanks stand before 76: one ends "Err. ", the other is the leading blank str() gives a
  // positive number.
  EXPECT_EQ(" -----> Err.  76in Macro_003 ", macroErrorLine("Macro_003", 76));
}

/// Writes to one file fail with "disk full" once `allowed` of them went
/// through.
class FillingFileSystem : public platform::winpath::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;

  std::unique_ptr<platform::winpath::OpenFile> openFile(
      std::string_view path, platform::winpath::OpenMode mode,
      platform::winpath::ShareMode share) override {
    auto file = FileSystemWrapper::openFile(path, mode, share);
    // The comparison is exact, so `full` must be spelt just as MacroFile builds the path, case and
    // backslashes included.
    if (path != full) return file;
    return std::make_unique<Filling>(std::move(file), allowed);
  }

  void replaceFile(std::string_view from, std::string_view to) override {
    // Thrown before the inner call, so neither the source nor the target is touched.
    if (refuseReplace) throw platform::winpath::FileError(32, "replace", std::string(to));
    FileSystemWrapper::replaceFile(from, to);
  }

  std::string full;
  int allowed = 0;
  bool refuseReplace = false;

 private:
  class Filling : public platform::winpath::OpenFile {
   public:
    Filling(std::unique_ptr<OpenFile> inner, int allowed)
        : inner_(std::move(inner)), left_(allowed) {}
    std::string read(std::size_t count) override { return inner_->read(count); }
    void write(std::string_view bytes) override {
      // Counts calls, not bytes: with `allowed` 3 the first three writes see 3, 2 and 1 and pass,
      // and the fourth sees 0 and throws before anything is written.
      if (left_-- <= 0) throw platform::winpath::FileError(112, "write", "");
      inner_->write(bytes);
    }
    std::uint64_t position() const override { return inner_->position(); }
    void seek(std::uint64_t position) override { inner_->seek(position); }
    std::uint64_t size() const override { return inner_->size(); }

   private:
    std::unique_ptr<OpenFile> inner_;
    int left_;
  };
};

class MacroFileTest : public testing::LinkBench {
 protected:
  MacroFileTest() {
    machine.mkdir("drive_c/KR/KR_OUT");
    machine.mkdir("drive_c/KR/Temp");
  }

  platform::winpath::TempMachine machine;
  // Declaration order matters here: `env` refers to `commands` and `files`, and `file` is built
  // from `env`.
  FillingFileSystem files{machine.fs()};
  CommandsState commands;
  MacroEnvironment env{context, exchange, commands, files, "C:\\KR", *instanceNames("1")};
  MacroFile file{env, "WORK.txt", "Final.txt"};
};

TEST_F(MacroFileTest, PublishCopiesTheLinesWithCrLf) {
  file.create();
  file.printLine("uno");
  file.printLine("");
  file.printLine("tre \x80");
  file.close();
  file.publish();
  EXPECT_EQ("uno\r\n\r\ntre \x80\r\n", machine.hostRead("drive_c/KR/KR_OUT/Final.txt"));
  EXPECT_FALSE(machine.hostExists("drive_c/KR/Temp/Final.txt.new"));
  EXPECT_EQ("C:\\KR\\KR_OUT\\Final.txt", file.finalPath());
}

TEST_F(MacroFileTest, CopyThatFailsPartWayLeavesTheOlderCopyAndNoPart) {
  machine.put("drive_c/KR/KR_OUT/Final.txt", "OLD\r\n");
  file.create();
  for (int i = 0; i < 5; ++i) file.printLine("riga " + std::to_string(i));
  file.close();
  // Set only after the work copy is closed, so the limit hits nothing but the staging copy that
  // publish() opens.
  files.full = "C:\\KR\\Temp\\Final.txt.new";
  files.allowed = 3;

  EXPECT_THROW(file.publish(), platform::winpath::FileError);

  EXPECT_EQ("OLD\r\n", machine.hostRead("drive_c/KR/KR_OUT/Final.txt"));
  EXPECT_FALSE(machine.hostExists("drive_c/KR/Temp/Final.txt.new"));
  EXPECT_TRUE(machine.hostExists("drive_c/KR/Temp/WORK.txt"));
}

TEST_F(MacroFileTest, MoveThatFailsKeepsTheOldReport) {
  machine.put("drive_c/KR/KR_OUT/Final.txt", "OLD\r\n");
  file.create();
  file.printLine("NEW");
  file.close();
  files.refuseReplace = true;

  EXPECT_THROW(file.publish(), platform::winpath::FileError);

  EXPECT_EQ("OLD\r\n", machine.hostRead("drive_c/KR/KR_OUT/Final.txt"));
  EXPECT_FALSE(machine.hostExists("drive_c/KR/Temp/Final.txt.new"));

  // The failed move left the work copy in place, so a second publish() works without writing the
  // lines again.
  files.refuseReplace = false;
  file.publish();
  EXPECT_EQ("NEW\r\n", machine.hostRead("drive_c/KR/KR_OUT/Final.txt"));
}

TEST_F(MacroFileTest, LineToAFileNotOpenIsError52) {
  EXPECT_EQ(52, errorOf([&] { file.printLine("x"); }));
}

}  // namespace
}  // namespace kevarun

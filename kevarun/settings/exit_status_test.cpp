/*
 * Exercises the exit-status routines against in-memory profile files, so no disk is touched. The
 * fixture wraps both routines with one path and one trace sink, which lets a test write a state,
 * compare the exact file text and read the flag back.
 */
#include "kevarun/settings/exit_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kevarun/basic/vb_error.h"
#include "platform/profile/profile_files.h"

namespace kevarun {
namespace {

constexpr const char* kStatusPath = "C:\\KR\\Status.ini";

class ExitStatusTest : public ::testing::Test {
 protected:
  void write(bool open, const char* state, bool flag10xx) {
    SCRIVISTATUSUSCITA(
        files, kStatusPath, [open] { return open; }, state, flag10xx, sink);
  }
  bool read() {
    // Starts false, so a true result can only come from the file.
    bool flag = false;
    LEGGISTATOUSCITA(files, kStatusPath, flag, sink);
    return flag;
  }

  platform::profile::MemoryProfileFiles files;
  std::vector<std::string> traced;
  TraceSink sink = [this](const std::string& line) { traced.push_back(line); };
};

TEST_F(ExitStatusTest, ValueFromTheFiscalStateAndTheFlag) {
  struct Case {
    const char* state;
    bool flag10xx;
    const char* value;
    bool restored;
  };
  // The last row has an empty state: it differs from "41", so the flag alone decides and gives
  // "1".
  const Case cases[] = {{"41", true, "0", false},
                        {"41", false, "0", false},
                        {"42", true, "1", true},
                        {"42", false, "2", false},
                        {"", true, "1", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.state) + (c.flag10xx ? " 10xx" : ""));
    write(true, c.state, c.flag10xx);
    // Every pass rewrites the same file, so the exact comparison also shows that the old value was
    // replaced and not appended to.
    EXPECT_EQ(std::string("[STATO]\r\nCompletato=") + c.value + "\r\n", files.get(kStatusPath));
    EXPECT_EQ(c.restored, read());
  }
  EXPECT_TRUE(traced.empty());
}

TEST_F(ExitStatusTest, AClosedChannelLeavesTheFileAlone) {
  write(true, "42", true);
  write(false, "41", false);
  EXPECT_EQ("[STATO]\r\nCompletato=1\r\n", files.get(kStatusPath));
  EXPECT_TRUE(read());
  write(false, "41", false);
  // The single write counted is the first one; neither call with a closed channel adds to it.
  EXPECT_EQ(1, files.writeCount());
}

TEST_F(ExitStatusTest, ReadingTheValue) {
  const std::pair<const char*, bool> cases[] = {{"Completato= 1 ", true},
                                                {"Completato=01", false},
                                                {"Completato=2", false},
                                                {"Completato=", false},
                                                {"Altro=1", false}};
  for (const auto& [line, flag] : cases) {
    files.put(kStatusPath, std::string("[STATO]\r\n") + line + "\r\n");
    EXPECT_EQ(flag, read()) << line;
  }
  platform::profile::MemoryProfileFiles empty;
  // Starts true, so the false expected below proves that the routine assigned the flag although
  // the file does not exist.
  bool flag = true;
  LEGGISTATOUSCITA(empty, kStatusPath, flag, sink);
  EXPECT_FALSE(flag);
}

TEST_F(ExitStatusTest, AFailingChannelQueryIsTraced) {
  SCRIVISTATUSUSCITA(
      files, kStatusPath, []() -> bool { throw VbError(438); }, "42", true, sink);
  // The query throws before the write is reached, so the file was never created.
  EXPECT_FALSE(files.get(kStatusPath).has_value());
  EXPECT_EQ(std::vector<std::string>{" -----> Errore in routine SCRIVISTATUSUSCITA  438"}, traced);
}

}  // namespace
}  // namespace kevarun

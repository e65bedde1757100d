/*
 * Pins down the profile functions byte for byte against files held in memory, so line ends,
 * spacing and NULs can be compared exactly and no disk is involved. The fixture's helpers bind one
 * path: file() sets the starting text, read() and write() go through the public functions, and
 * text() shows what is stored afterwards. The store's write count shows when a call left the file
 * alone. FailingFiles sits in front of the same store to stage read and write failures, while
 * text() still looks at the bytes beneath it.
 */
#include "platform/profile/private_profile.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace platform::profile {
namespace {

using namespace std::string_literals;

constexpr std::string_view kPath = "C:\\KR\\ConfigKR.ini";

/// Forwards to memory files, failing the calls named for chosen paths.
class FailingFiles : public ProfileFiles {
 public:
  // Keeps a reference, so the wrapped store must outlive this object.
  explicit FailingFiles(MemoryProfileFiles& inner) : inner_(inner) {}
  // Only the read fails; exists() still forwards, which makes the file look present but
  // unreadable.
  std::optional<std::string> read(std::string_view path) override {
    if (unreadable.count(std::string(path))) return std::nullopt;
    return inner_.read(path);
  }
  bool exists(std::string_view path) override { return inner_.exists(path); }
  bool write(std::string_view path, std::string_view bytes) override {
    if (readOnly.count(std::string(path))) return false;
    // Text of exactly `room` bytes still fits. Anything longer is stored up to that size and then
    // reported as failed.
    if (bytes.size() > room) {  // a full disk: what was there is already gone
      inner_.write(path, bytes.substr(0, room));
      return false;
    }
    return inner_.write(path, bytes);
  }
  std::set<std::string> unreadable;
  std::set<std::string> readOnly;
  std::size_t room = std::string_view::npos;  // bytes a write can store

 private:
  MemoryProfileFiles& inner_;
};

class PrivateProfileTest : public ::testing::Test {
 protected:
  void file(std::string_view text) { files.put(kPath, text); }
  std::string read(std::string_view section, std::string_view key, std::string_view def = "",
                   std::size_t size = 100) {
    return getPrivateProfileString(files, section, key, def, size, kPath);
  }
  bool write(std::string_view section, std::optional<std::string_view> key,
             std::optional<std::string_view> value) {
    return writePrivateProfileString(files, section, key, value, kPath);
  }
  // The marker tells a file that does not exist from one that is empty.
  std::string text() const { return files.get(kPath).value_or("<missing>"); }

  MemoryProfileFiles files;
};

TEST_F(PrivateProfileTest, MissingFileGivesDefaults) {
  EXPECT_EQ("", read("STATO", "Completato"));
  EXPECT_EQ("9100", read("PORTA", "LanPort", "9100"));
  EXPECT_EQ(0, getPrivateProfileInt(files, "S", "k", 0, kPath));
  EXPECT_EQ(-3, getPrivateProfileInt(files, "S", "k", -3, kPath));
  EXPECT_TRUE(profileSectionNames(files, kPath).empty());
  EXPECT_TRUE(profileKeyNames(files, "S", kPath).empty());
  // An empty list is one NUL with a count of 0.
  EXPECT_EQ((ProfileBuffer{"\0"s, 0}), getPrivateProfileSectionNames(files, 10, kPath));
  EXPECT_EQ(0, files.writeCount());
}

TEST_F(PrivateProfileTest, DefaultLosesTrailingSpacesOnly) {
  file("[S]\r\nk=1\r\n");
  EXPECT_EQ("  def", read("S", "missing", "  def  "));
  // Trimming stops at the tab: the space after it goes, the tab stays.
  EXPECT_EQ("def\t", read("S", "missing", "def\t "));
  EXPECT_EQ("\"q\"", read("S", "missing", "\"q\""));  // quotes of a default stay
  EXPECT_EQ("def", read("T", "k", "def"));
}

TEST_F(PrivateProfileTest, ResultIsCutToTheBuffer) {
  file("[S]\r\nlong=0123456789\r\nquoted=\"abcdef\"\r\n");
  // A size of 5 leaves room for 4 bytes and the NUL; the ten digits need 11, as the next check
  // shows.
  EXPECT_EQ("0123", read("S", "long", "", 5));
  EXPECT_EQ("0123456789", read("S", "long", "", 11));
  EXPECT_EQ("abc", read("S", "quoted", "", 4));  // unquoted, then cut
  EXPECT_EQ("de", read("S", "missing", "default", 3));
  EXPECT_EQ("", read("S", "long", "", 1));
  EXPECT_EQ("", read("S", "long", "", 0));
  // The key is missing, so it is the 150-byte default that is cut to 99.
  EXPECT_EQ(std::string(99, 'x'), read("S", "k", std::string(150, 'x'), 100));
}

TEST_F(PrivateProfileTest, BufferFormsOfTheCall) {
  // name3 has no equals sign and is not listed as a key. [Empty] holds only a comment, so it
  // counts as having no keys.
  file("[A]\r\nname1=1\r\nname2=2\r\nname3\r\nname4=4\r\n[Empty]\r\n;c\r\n[B]\r\n");
  // The count is 2 + 6 + 2 = 10: each name with its own NUL, without the NUL that closes the list.
  EXPECT_EQ((ProfileBuffer{"A\0Empty\0B\0\0"s, 10}),
            getPrivateProfileStringBuffer(files, std::nullopt, std::nullopt, "def", 100, kPath));
  EXPECT_EQ((ProfileBuffer{"name1\0name2\0name4\0\0"s, 18}),
            getPrivateProfileStringBuffer(files, "a", std::nullopt, "def", 100, kPath));
  // Of the 16 bytes, 14 go to the list: two names of 6 bytes with their NULs, then "na" from the
  // third. Two NULs fill the rest.
  EXPECT_EQ((ProfileBuffer{"name1\0name2\0na\0\0"s, 14}),
            getPrivateProfileStringBuffer(files, "a", std::nullopt, "def", 16, kPath));
  EXPECT_EQ((ProfileBuffer{"def\0"s, 3}),
            getPrivateProfileStringBuffer(files, "missing", std::nullopt, "def ", 100, kPath));
  EXPECT_EQ((ProfileBuffer{"def\0"s, 3}),
            getPrivateProfileStringBuffer(files, "Empty", std::nullopt, "def", 100, kPath));
  EXPECT_EQ((ProfileBuffer{"2\0"s, 1}),
            getPrivateProfileStringBuffer(files, "A", "NAME2", "def", 100, kPath));
  EXPECT_EQ((ProfileBuffer{"A\0Emp\0\0"s, 5}), getPrivateProfileSectionNames(files, 7, kPath));
  EXPECT_EQ((std::vector<std::string>{"A", "Empty", "B"}), profileSectionNames(files, kPath));
  EXPECT_EQ((std::vector<std::string>{"name1", "name2", "name4"}),
            profileKeyNames(files, "A", kPath));
}

struct IntCase {
  const char* line;  // the key line, or nullptr for no key
  std::int32_t expected;
};

TEST_F(PrivateProfileTest, IntegerReadsTheLeadingNumber) {
  // 55 is the default passed below, so it marks the cases that count as having no value. A word, a
  // bare sign or a bare prefix gives 0 instead. 4294967297 is 2 to the 32nd plus 1 and wraps to 1.
  const IntCase cases[] = {
      {"k=42", 42},    {"k = 42 ", 42},  {"k=-7", -7},        {"k=+7", 7},          {"k=0x1F", 31},
      {"k=0X1f", 31},  {"k=-0x10", -16}, {"k=0o17", 15},      {"k=0b101", 5},       {"k=08", 8},
      {"k=12abc", 12}, {"k=\"12\"", 12}, {"k=abc", 0},        {"k=0x", 0},          {"k=-", 0},
      {"k=", 55},      {nullptr, 55},    {"k=4294967297", 1}, {"k=4294967295", -1}, {"k=1.9", 1},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.line ? c.line : "no key");
    // Without a key line the section still exists, holding another key, so only the key is
    // missing.
    file(std::string("[S]\r\n") + (c.line ? c.line : "j=1") + "\r\n");
    EXPECT_EQ(c.expected, getPrivateProfileInt(files, "S", "K", 55, kPath));
  }
}

TEST_F(PrivateProfileTest, WriteCreatesFileSectionAndKey) {
  EXPECT_TRUE(write("STATO", "Completato", "1"));
  EXPECT_EQ("[STATO]\r\nCompletato=1\r\n", text());
  EXPECT_TRUE(write("STATO", "Completato", "2"));
  // An empty value is stored as "PID="; passing no value at all would delete the key.
  EXPECT_TRUE(write("PORTA", "PID", ""));
  EXPECT_TRUE(write("PORTA", "ComPort", "1"));
  // The section is found whatever its case and keeps its spelling; the new key goes after its last
  // one, ahead of [PORTA].
  EXPECT_TRUE(write("stato", "Altro", "x"));
  EXPECT_EQ("[STATO]\r\nCompletato=2\r\nAltro=x\r\n[PORTA]\r\nPID=\r\nComPort=1\r\n", text());
  EXPECT_EQ("2", read("Stato", "COMPLETATO"));
}

TEST_F(PrivateProfileTest, WriteKeepsEveryOtherByte) {
  const std::string before =
      "; KR settings\n"
      "[PORTA]\r\n"
      "  ComPort = 3\r\n"
      "\r\n"
      "; LAN\r\n"
      "LanAdd=192.168.0.1\r\n"
      "\r\n"
      "[PARAMETRI]\r\n"
      "Trace=1\r\n"
      "\r\n";
  file(before);
  // The key's line is rewritten whole, so its indentation and the blanks around the equals sign
  // go. The bare line feed on the first line stays.
  EXPECT_TRUE(write("PORTA", "ComPort", "20"));
  // A new key lands after the section's last key and before the blank line that separates it from
  // the next section.
  EXPECT_TRUE(write("PORTA", "LanPort", "9100"));
  EXPECT_TRUE(write("PARAMETRI", "FreqTimer", "500"));
  EXPECT_TRUE(write("PARAMETRI", "Trace", "1"));  // unchanged
  EXPECT_EQ(
      "; KR settings\n"
      "[PORTA]\r\n"
      "ComPort=20\r\n"
      "\r\n"
      "; LAN\r\n"
      "LanAdd=192.168.0.1\r\n"
      "LanPort=9100\r\n"
      "\r\n"
      "[PARAMETRI]\r\n"
      "Trace=1\r\n"
      "FreqTimer=500\r\n"
      "\r\n",
      text());
}

TEST_F(PrivateProfileTest, FileIsWrittenOnlyWhenItChanges) {
  file("[S]\r\nk = v \r\n");
  // The comparison is with the value as read, without its blanks, so "k = v " already holds "v"
  // and keeps its spacing.
  EXPECT_TRUE(write("S", "k", "v"));
  EXPECT_TRUE(write("S", "missing", std::nullopt));
  EXPECT_TRUE(write("T", std::nullopt, std::nullopt));
  EXPECT_EQ(0, files.writeCount());
  // Deleting from a file that does not exist succeeds and must not create it.
  EXPECT_TRUE(deletePrivateProfileKey(files, "S", "k", "C:\\nothing.ini"));
  EXPECT_TRUE(deletePrivateProfileSection(files, "S", "C:\\nothing.ini"));
  EXPECT_FALSE(files.exists("C:\\nothing.ini"));
  EXPECT_EQ(0, files.writeCount());
}

TEST_F(PrivateProfileTest, DeleteKeyAndSection) {
  // The comment inside [B] belongs to that section and disappears with it.
  file("[A]\r\nk=1\r\nj=2\r\n[B]\r\n; b\r\nk=1\r\n[C]\r\nx=1\r\n");
  EXPECT_TRUE(deletePrivateProfileKey(files, "a", "K", kPath));
  EXPECT_TRUE(write("b", std::nullopt, std::nullopt));
  EXPECT_EQ("[A]\r\nj=2\r\n[C]\r\nx=1\r\n", text());
  EXPECT_EQ("gone", read("A", "k", "gone"));
  EXPECT_TRUE(deletePrivateProfileSection(files, "C", kPath));
  EXPECT_EQ("[A]\r\nj=2\r\n", text());
}

TEST_F(PrivateProfileTest, UnwritableFileFailsAndKeepsItsBytes) {
  file("[S]\r\nk=1\r\n");
  FailingFiles failing(files);
  failing.readOnly.insert(std::string(kPath));
  EXPECT_FALSE(writePrivateProfileString(failing, "S", "k", "2", kPath));
  EXPECT_TRUE(writePrivateProfileString(failing, "S", "k", "1", kPath));  // nothing to write
  failing.readOnly.clear();
  // The file now exists but cannot be read, so a write has to give up, while a read falls back to
  // the default.
  failing.unreadable.insert(std::string(kPath));
  EXPECT_FALSE(writePrivateProfileString(failing, "S", "j", "2", kPath));
  EXPECT_EQ("def", getPrivateProfileString(failing, "S", "k", "def", 100, kPath));
  EXPECT_EQ("[S]\r\nk=1\r\n", text());
}

TEST_F(PrivateProfileTest, WriteFailingHalfwayPutsTheOldTextBack) {
  const std::string before = "[PORTA]\r\nComPort=3\r\n[PARAMETRI]\r\nTrace=1\r\n";
  file(before);
  FailingFiles failing(files);
  // The limit equals the old size, so a longer text is cut short but the old one still fits when
  // it is put back.
  failing.room = before.size();
  // The new line adds 21 bytes to the 42 there, so the first write stops at 42 of 63 and loses
  // nearly all of [PARAMETRI].
  EXPECT_FALSE(writePrivateProfileString(failing, "PORTA", "LanAdd", "192.168.0.10", kPath));
  EXPECT_EQ(before, text());
  EXPECT_FALSE(writePrivateProfileString(failing, "STCP", "Porta", "1100", kPath));
  EXPECT_EQ(before, text());
}

TEST_F(PrivateProfileTest, ConcurrentWritesAreNotLost) {
  // Both threads rewrite the whole file for their own key. Were the read and the write-back not
  // under one lock, a stale copy could drop the other thread's key or bring back an older number.
  auto writer = [this](const char* key) {
    for (int i = 0; i < 200; ++i) write("S", key, std::to_string(i));
  };
  std::thread a(writer, "a");
  std::thread b(writer, "b");
  a.join();
  b.join();
  EXPECT_EQ("199", read("S", "a"));
  EXPECT_EQ("199", read("S", "b"));
}

}  // namespace
}  // namespace platform::profile
